#include "MorvaneAlgorithm/Shape/bvhTree.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <omp.h>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Utility/HostMemory.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Shape/bvhTree";

// A leaf's count is 16 bits wide.
constexpr int32_t kMaxLeafPrimitives = 65535;

// A build runs on one thread per kParallelThreshold primitives, up to every core:
// a small build would be over before more threads had woken up and met at its
// steps, which on a busy machine, where some of them wait for a core, takes
// longer than the build itself. The build is one parallel region in which a
// single thread runs the steps and hands pieces of work to the others as tasks;
// a step waits for its own tasks only, and threads without work take others':
//   - subtrees of at least kTaskGrain primitives are split and written as tasks;
//   - a range of at least kParallelSplit primitives is split by all threads: its
//     bucket counts and partition run in chunks of at least kLoopGrain
//     primitives, at most kMaxChunks of them;
//   - wide subtrees of at least kWideTaskGrain wide nodes are made as tasks;
//   - device copies of more than kCopyPiece bytes run in pieces of that size.
constexpr int32_t kParallelThreshold = 32768;
constexpr int32_t kTaskGrain = 4096;
constexpr int32_t kParallelSplit = 65536;
constexpr int64_t kLoopGrain = 16384;
constexpr int64_t kMaxChunks = 32;
constexpr int32_t kWideTaskGrain = 64;
constexpr size_t kCopyPiece = size_t{4} << 20;

// Nodes of hierarchies being built in the process, for the build's log lines: a
// build counts its nodes once the splits have fixed them and uncounts them once
// they are written to the node array, or when it fails before.
std::atomic<int64_t> g_BuildNodeCount{0};

struct CountedBuildNodes {
    int64_t count = 0;
    ~CountedBuildNodes() { Drop(); }
    // The counter after adding `n` nodes.
    int64_t Add(int64_t n) {
        count += n;
        return g_BuildNodeCount += n;
    }
    // The counter after taking this build's nodes off.
    int64_t Drop() { return g_BuildNodeCount -= std::exchange(count, 0); }
};

float Component(const float3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// What the splits move around: a primitive's centroid and its input index.
struct CentroidRef {
    float3 centroid;
    uint32_t primitiveNumber;
};

static_assert(sizeof(CentroidRef) == 16);

// The order in which a split ranks primitives along an axis: by the centroid's
// component, ties broken by input index. It is a total order, so the primitives a
// split sends to each side, and with them the whole tree, do not depend on how
// the selection runs or on how many threads run it. Components compare as floats
// (-0 equals +0); one that is not a number ranks first.
uint32_t OrderBits(float v) {
    const uint32_t u = std::bit_cast<uint32_t>(v + 0.0f);
    return v != v ? 0u : ((u & 0x80000000u) != 0 ? ~u : (u | 0x80000000u));
}

template <int Axis>
float ComponentOf(const CentroidRef& r) {
    return Axis == 0 ? r.centroid.x : (Axis == 1 ? r.centroid.y : r.centroid.z);
}

template <int Axis>
struct RanksBefore {
    static uint64_t Key(const CentroidRef& r) {
        return (uint64_t{OrderBits(ComponentOf<Axis>(r))} << 32) | r.primitiveNumber;
    }
    bool operator()(const CentroidRef& a, const CentroidRef& b) const { return Key(a) < Key(b); }
};

// Which of `count` equal slices of [lo, hi] along an axis holds a centroid in that
// interval: monotone in the split order (a component that is not a number is in
// the first), so that the primitives of a lower bucket all rank before those of a
// higher one.
constexpr int32_t kMaxBuckets = 256;

template <int Axis>
struct BucketOf {
    float lo;
    float scale;  // count / (hi - lo)
    float last;   // count - 1

    int32_t operator()(const CentroidRef& r) const {
        const float v = (ComponentOf<Axis>(r) - lo) * scale;
        return static_cast<int32_t>(std::min(v > 0.0f ? v : 0.0f, last));
    }
};

// The box of the centroids of refs [first, last), as Union would make it.
Bounds3 CentroidBoundsOf(const CentroidRef* first, const CentroidRef* last) {
#if defined(__SSE2__)
    // min(p, lo) and max(p, hi) keep lo and hi where p is not a number, as Union
    // does; the fourth lane (the index) is not used.
    __m128 lo = _mm_set1_ps(900000.0f), hi = _mm_set1_ps(-900000.0f);
    for (const CentroidRef* r = first; r != last; ++r) {
        const __m128 p = _mm_loadu_ps(&r->centroid.x);
        lo = _mm_min_ps(p, lo);
        hi = _mm_max_ps(p, hi);
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    return Bounds3(float3{l[0], l[1], l[2]}, float3{h[0], h[1], h[2]});
#else
    Bounds3 b;
    for (const CentroidRef* r = first; r != last; ++r) b = Union(b, r->centroid);
    return b;
#endif
}

// Widens `box` to hold `part`, which may be empty (then `box` stays as it is;
// Union would take the empty box's corners for points).
void Enclose(Bounds3& box, const Bounds3& part) {
    if (part.Min.x <= part.Max.x) box = Union(box, part);
}

// [begin, end) cut into consecutive chunks: one chunk, or when `parallel` at most
// kMaxChunks of at least `grain` elements.
struct Chunks {
    int64_t begin, end, size, count;

    Chunks(int64_t first, int64_t last, int64_t grain, bool parallel) : begin(first), end(last) {
        const int64_t n = last - first;
        size = parallel ? std::max(grain, (n + kMaxChunks - 1) / kMaxChunks) : std::max<int64_t>(n, 1);
        count = n > 0 ? (n + size - 1) / size : 0;
    }
    int64_t First(int64_t c) const { return begin + c * size; }
    int64_t Last(int64_t c) const { return std::min(end, begin + (c + 1) * size); }
};

// Runs body(chunk, first, last) for every chunk, as tasks when there are several.
template <typename Body>
void ForEachChunk(const Chunks& chunks, Body&& body) {
    const int64_t count = chunks.count;
    if (count == 1) {
        body(int64_t{0}, chunks.First(0), chunks.Last(0));
        return;
    }
#pragma omp taskloop default(none) shared(chunks, body) firstprivate(count) grainsize(1)
    for (int64_t c = 0; c < count; ++c) body(c, chunks.First(c), chunks.Last(c));
}

// Host arrays: uninitialised storage (malloc) for records that are written whole
// before they are read; the records are trivially copyable. Large arrays ask for
// huge pages, which makes their first touch far cheaper.
void* AllocateHostBytes(size_t bytes, size_t alignment = alignof(std::max_align_t)) {
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(bytes)
                  : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    if (p != nullptr && bytes >= (size_t{4} << 20)) adviseHugePages(p, bytes);
    return p;
}

template <typename T>
T* AllocateHost(size_t count) {
    return static_cast<T*>(AllocateHostBytes(count * sizeof(T), alignof(T)));
}

template <typename T>
void FreeHost(T*& p) {
    std::free(p);
    p = nullptr;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using HostBuffer = std::unique_ptr<T[], FreeDeleter>;

// What a split records, at the range's middle index (s + e) / 2, which no other
// range of at least two primitives shares: a leaf, or the split axis of an interior
// node and whether it becomes a leaf group of the wide form.
constexpr uint8_t kLeafCode = 3;
constexpr uint8_t kGroupBit = 4;

// What the splits know of a subtree: its size and shape, for the node array and
// the wide form.
struct SubtreeShape {
    int32_t nodes;
    int32_t leaves;
    int32_t height;  // levels below the subtree's root
    bool singles;    // every leaf holds one primitive
    // reach[j]: the wide nodes that hang below the subtree's root when the root lies
    // kWideLevels - j levels below a wide node's binary node (see WideForm::Cut).
    int32_t reach[kWideLevels];
};

// The top of a pass over the tree, where the halves of a node are made as tasks.
// A node's result needs both of its halves' results, but nobody waits for them:
// the half that finishes last makes the node, and then, when that finishes its
// parent's last half, the parent, and so on up, so that a thread whose half is
// done goes on with other work. `Rest` is what making the node needs besides the
// halves' results.
template <typename Result, typename Rest>
struct Junction {
    using ResultType = Result;
    int32_t waiting;   // halves not finished yet (used atomically)
    int32_t side;      // 0: its parent's lower half, 1: the upper one
    Junction* parent;  // null at the root
    Result halves[2];  // lower, upper
    Rest rest;
};

// The junctions of one pass, one per node of at least kTaskGrain primitives: at
// most 2 n / kTaskGrain of them, since the ranges of one depth do not overlap and
// halve from one depth to the next.
template <typename J>
class JunctionPool {
public:
    static size_t Capacity(int32_t primitives) { return 2 * (static_cast<size_t>(primitives) / kTaskGrain + 1); }

    JunctionPool(J* items, int32_t primitives) : m_Items(items), m_Capacity(Capacity(primitives)) {}

    // A junction below `parent`, or null when none is left (then the caller makes
    // its subtree in one task).
    template <typename Rest>
    J* New(J* parent, int32_t side, const Rest& rest) {
        const size_t i = std::atomic_ref<size_t>(m_Used).fetch_add(1, std::memory_order_relaxed);
        if (i >= m_Capacity) return nullptr;
        J* j = m_Items + i;
        j->waiting = 2;
        j->side = side;
        j->parent = parent;
        j->rest = rest;
        return j;
    }

    // Hands the result of `side` of `j` in; true when that was the last half, and
    // then the halves' results are there to read.
    static bool Arrive(J* j, int32_t side, const typename J::ResultType& result) {
        j->halves[side] = result;
        return std::atomic_ref<int32_t>(j->waiting).fetch_sub(1, std::memory_order_acq_rel) == 1;
    }

private:
    J* m_Items;
    size_t m_Capacity;
    size_t m_Used = 0;
};

// The splits of the build: the median split of every range, from the top down.
// They reorder the references and record, per split, what the node pass and the
// wide form need (the codes above, the node count of the lower half and the wide
// nodes of the subtree), so that those passes can place every subtree without
// walking it first.
class SplitPass {
public:
    struct Arrays {
        CentroidRef* refs;
        CentroidRef* spare;  // as many, for the partitions
        uint8_t* buckets;    // as many, for the partitions
        uint8_t* code;
        int32_t* lowerNodes;
        int32_t* wideNodes;  // null when no wide form is made
    };

    struct Rest {
        int32_t mid;
        int axis;
    };
    using Junction = MorvaneAlgorithm::Junction<SubtreeShape, Rest>;

    SplitPass(const Arrays& arrays, Junction* junctions, int32_t count, int32_t maxPrimsInNode, bool leafGroups)
        : m_A(arrays),
          m_Junctions(junctions, count),
          m_Count(count),
          m_MaxPrimsInNode(std::min(std::max(maxPrimsInNode, 1), kMaxLeafPrimitives)),
          m_LeafGroups(leafGroups) {}

    // The whole tree, whose centroids lie in `centroids`: in the build's parallel
    // region its top as tasks that wait for nobody, the rest in one task per
    // subtree.
    SubtreeShape SplitAll(const Bounds3& centroids) {
        if (!omp_in_parallel()) return Split(0, m_Count, centroids);
        SubtreeShape root{};
#pragma omp taskgroup
        SplitTop(0, m_Count, centroids, false, nullptr, 0, root);
        return root;
    }

private:
    // The centroid boxes of the two halves of a split.
    struct Halves {
        Bounds3 lower, upper;
    };

    // How a range splits: a leaf (with its shape), or its axis and the centroid
    // boxes of its halves, which are in place.
    struct Cut {
        bool leaf;
        SubtreeShape shape;
        int axis;
        Halves halves;
    };

    // The ranges that all threads split move between the references and their
    // spare (`inSpare`: the range is in the spare); the rest of a subtree is split
    // in the references.
    Cut CutRange(int32_t s, int32_t e, const Bounds3& centroids, bool& inSpare) {
        const int32_t n = e - s;
        const int32_t mid = s + n / 2;
        if (inSpare && !SplitByAll(n)) {
            std::memcpy(m_A.refs + s, m_A.spare + s, sizeof(CentroidRef) * static_cast<size_t>(n));
            inSpare = false;
        }
        Cut cut{};
        if (n <= m_MaxPrimsInNode) {
            cut.leaf = true;
            cut.shape = Leaf(s, e, mid);
            return cut;
        }
        const float3 d = centroids.Max - centroids.Min;
        cut.axis = (d.x > d.y && d.x > d.z) ? 0 : (d.y > d.z ? 1 : 2);
        const float lo = Component(centroids.Min, cut.axis), hi = Component(centroids.Max, cut.axis);
        // Coinciding centroids make one leaf, unless its count would not fit a node;
        // then the split order halves them by input index.
        if (hi == lo && n <= kMaxLeafPrimitives) {
            cut.leaf = true;
            cut.shape = Leaf(s, e, mid);
            return cut;
        }
        cut.halves = cut.axis == 0   ? Select<0>(s, e, mid - s, lo, hi, inSpare)
                     : cut.axis == 1 ? Select<1>(s, e, mid - s, lo, hi, inSpare)
                                     : Select<2>(s, e, mid - s, lo, hi, inSpare);
        return cut;
    }

    // The subtree over [s, e) on this thread.
    SubtreeShape Split(int32_t s, int32_t e, const Bounds3& centroids, bool inSpare = false) {
        const Cut cut = CutRange(s, e, centroids, inSpare);
        if (cut.leaf) return cut.shape;
        const int32_t mid = s + (e - s) / 2;
        const SubtreeShape upper = Split(mid, e, cut.halves.upper, inSpare);
        const SubtreeShape lower = Split(s, mid, cut.halves.lower, inSpare);
        return Join(mid, cut.axis, lower, upper);
    }

    // The subtree over [s, e), `side` of `parent`: a range of at least kTaskGrain
    // primitives hands its upper half to another task and goes on with its lower
    // half; the last half to finish makes the node.
    void SplitTop(int32_t s, int32_t e, const Bounds3& centroids, bool inSpare, Junction* parent, int32_t side,
                  SubtreeShape& root) {
        if (e - s >= kTaskGrain) {
            const Cut cut = CutRange(s, e, centroids, inSpare);
            const int32_t mid = s + (e - s) / 2;
            Junction* j = cut.leaf ? nullptr : m_Junctions.New(parent, side, Rest{mid, cut.axis});
            if (cut.leaf) {
                Finish(parent, side, cut.shape, root);
            } else if (j == nullptr) {
                Finish(parent, side,
                       Join(mid, cut.axis, Split(s, mid, cut.halves.lower, inSpare),
                            Split(mid, e, cut.halves.upper, inSpare)),
                       root);
            } else {
                const Bounds3 upper = cut.halves.upper;
#pragma omp task default(none) shared(root) firstprivate(mid, e, upper, inSpare, j)
                SplitTop(mid, e, upper, inSpare, j, 1, root);
                SplitTop(s, mid, cut.halves.lower, inSpare, j, 0, root);
            }
            return;
        }
        Finish(parent, side, Split(s, e, centroids, inSpare), root);
    }

    // Hands a subtree's shape to its junction, makes the nodes whose halves are
    // then all done, and gives the root's shape.
    void Finish(Junction* j, int32_t side, SubtreeShape shape, SubtreeShape& root) {
        for (; j != nullptr; side = j->side, j = j->parent) {
            if (!JunctionPool<Junction>::Arrive(j, side, shape)) return;
            shape = Join(j->rest.mid, j->rest.axis, j->halves[0], j->halves[1]);
        }
        root = shape;
    }

    // Bucket rounds before the rest of a range is left to a plain selection, and the
    // ranges that are small enough for it from the start.
    static constexpr int kSelectRounds = 4;
    static constexpr int32_t kSmallSelect = 24;

    // What a partition round leaves: the primitives below the bucket of the k-th,
    // in it and above it, with their centroid boxes.
    struct Parts {
        int32_t below = 0, inBucket = 0;
        Bounds3 less, same, more;
    };

    static bool SplitByAll(int32_t n) { return n >= kParallelSplit && omp_in_parallel(); }

    SubtreeShape Leaf(int32_t s, int32_t e, int32_t mid) {
        const int32_t n = e - s;
        if (n > 1) {
            // A leaf's primitives in input order.
            std::sort(m_A.refs + s, m_A.refs + e, [](const CentroidRef& a, const CentroidRef& b) {
                return a.primitiveNumber < b.primitiveNumber;
            });
            m_A.code[mid] = kLeafCode;
        }
        return SubtreeShape{1, 1, 0, n == 1, {0, 0, 0, 0}};
    }

    SubtreeShape Join(int32_t mid, int axis, const SubtreeShape& lower, const SubtreeShape& upper) {
        SubtreeShape t;
        t.nodes = 1 + lower.nodes + upper.nodes;
        t.leaves = lower.leaves + upper.leaves;
        t.height = 1 + std::max(lower.height, upper.height);
        t.singles = lower.singles && upper.singles;
        // The conditions of a leaf group (WideBVHNode).
        const bool group = m_LeafGroups && t.leaves <= kMaxLeafGroup && t.singles && t.height <= kWideLevels;
        const int32_t wide = 1 + lower.reach[kWideLevels - 1] + upper.reach[kWideLevels - 1];
        t.reach[0] = group ? 0 : wide;
        for (int j = 1; j < kWideLevels; ++j) t.reach[j] = group ? 0 : lower.reach[j - 1] + upper.reach[j - 1];
        m_A.code[mid] = static_cast<uint8_t>(axis | (group ? kGroupBit : 0));
        m_A.lowerNodes[mid] = lower.nodes;
        if (m_A.wideNodes != nullptr) m_A.wideNodes[mid] = wide;
        return t;
    }

    // Moves the k first of [s, e) in the split order along Axis to [s, s + k) and
    // gives the centroid boxes of both halves; the centroids' component lies in
    // [lo, hi]. Each round counts the range's primitives per bucket of [lo, hi],
    // partitions them into those below, in and above the bucket of the k-th, and
    // goes on in that bucket alone. A first round by all threads moves the range
    // to the other array (`inSpare` turns over); later rounds stay where they are.
    template <int Axis>
    Halves Select(int32_t s, int32_t e, int32_t k, float lo, float hi, bool& inSpare) {
        Halves halves;
        for (int round = 0;; ++round) {
            const int32_t n = e - s;
            const CentroidRef* at = inSpare ? m_A.spare : m_A.refs;
            if (k <= 0 || k >= n) {
                Bounds3& all = k <= 0 ? halves.upper : halves.lower;
                Enclose(all, CentroidBoundsOf(at + s, at + e));
                return halves;
            }
            // About eight primitives per bucket.
            const int32_t buckets = std::clamp(static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(n) / 8)), 8,
                                               kMaxBuckets);
            const float scale = n <= kSmallSelect ? 0.0f : static_cast<float>(buckets) / (hi - lo);
            if (n <= kSmallSelect || round == kSelectRounds || !std::isfinite(lo) || !std::isfinite(hi) ||
                !(hi > lo) || !std::isfinite(scale)) {
                CentroidRef* first = inSpare ? m_A.spare + s : m_A.refs + s;
                if (n <= kSmallSelect)
                    SelectFew<Axis>(first, n, k);
                else
                    std::nth_element(first, first + k, first + n, RanksBefore<Axis>{});
                Enclose(halves.lower, CentroidBoundsOf(first, first + k));
                Enclose(halves.upper, CentroidBoundsOf(first + k, first + n));
                return halves;
            }
            const BucketOf<Axis> bucket{lo, scale, static_cast<float>(buckets - 1)};
            Parts parts;
            if (round == 0 && SplitByAll(n)) {
                PartitionByAll(s, e, k, bucket, buckets, inSpare, parts);
                inSpare = !inSpare;
            } else {
                Partition(s, e, k, bucket, buckets, inSpare, parts);
            }
            Enclose(halves.lower, parts.less);
            Enclose(halves.upper, parts.more);
            // The bucket of the k-th, now at [s + below, s + below + inBucket).
            s += parts.below;
            e = s + parts.inBucket;
            k -= parts.below;
            lo = Component(parts.same.Min, Axis);
            hi = Component(parts.same.Max, Axis);
        }
    }

    // Select for a range of at most kSmallSelect: the same, on keys made once.
    template <int Axis>
    static void SelectFew(CentroidRef* first, int32_t n, int32_t k) {
        struct Keyed {
            uint64_t key;
            CentroidRef ref;
        };
        Keyed items[kSmallSelect];
        for (int32_t i = 0; i < n; ++i) items[i] = Keyed{RanksBefore<Axis>::Key(first[i]), first[i]};
        std::nth_element(items, items + k, items + n, [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        for (int32_t i = 0; i < n; ++i) first[i] = items[i].ref;
    }

    // The bucket that holds the k-th of a range with `counts` per bucket, and how
    // many primitives rank in lower buckets.
    static int32_t KthBucket(const int32_t* counts, int32_t k, int32_t& below) {
        int32_t b = 0;
        below = 0;
        while (below + counts[b] <= k) below += counts[b++];
        return b;
    }

    // One round of Select on one thread, in place.
    template <typename Bucket>
    void Partition(int32_t s, int32_t e, int32_t k, const Bucket& bucket, int32_t buckets, bool inSpare,
                   Parts& parts) {
        CentroidRef* from = inSpare ? m_A.spare : m_A.refs;
        CentroidRef* to = inSpare ? m_A.refs : m_A.spare;
        // Two sets of counts, for the even and the odd primitives, so that
        // neighbours in the same bucket do not wait for each other's count.
        int32_t counts[2][kMaxBuckets];
        std::fill_n(counts[0], buckets, 0);
        std::fill_n(counts[1], buckets, 0);
        uint8_t* tags = m_A.buckets;
        int32_t i = s;
        for (; i + 1 < e; i += 2) {
            const int32_t b0 = bucket(from[i]), b1 = bucket(from[i + 1]);
            tags[i] = static_cast<uint8_t>(b0);
            tags[i + 1] = static_cast<uint8_t>(b1);
            ++counts[0][b0];
            ++counts[1][b1];
        }
        if (i < e) ++counts[0][tags[i] = static_cast<uint8_t>(bucket(from[i]))];
        for (int32_t b = 0; b < buckets; ++b) counts[0][b] += counts[1][b];
        const int32_t kth = KthBucket(counts[0], k, parts.below);
        parts.inBucket = counts[0][kth];
        Scatter(from, to, s, e, kth, s, s + parts.below, s + parts.below + parts.inBucket);
        std::memcpy(from + s, to + s, sizeof(CentroidRef) * static_cast<size_t>(e - s));
        const int32_t same = s + parts.below, more = same + parts.inBucket;
        parts.less = CentroidBoundsOf(from + s, from + same);
        parts.same = CentroidBoundsOf(from + same, from + more);
        parts.more = CentroidBoundsOf(from + more, from + e);
    }

    // One round of Select on all threads, chunk by chunk: the same partition, into
    // the other array.
    template <typename Bucket>
    [[gnu::noinline]] void PartitionByAll(int32_t s, int32_t e, int32_t k, const Bucket& bucket, int32_t buckets,
                                          bool inSpare, Parts& parts) {
        const CentroidRef* from = inSpare ? m_A.spare : m_A.refs;
        CentroidRef* to = inSpare ? m_A.refs : m_A.spare;
        const Chunks chunks(s, e, kLoopGrain, true);
        int32_t counts[kMaxChunks][kMaxBuckets];
        ForEachChunk(chunks, [&](int64_t c, int64_t first, int64_t last) {
            int32_t* own = counts[c];
            std::fill_n(own, buckets, 0);
            for (int64_t i = first; i < last; ++i) {
                const int32_t b = bucket(from[i]);
                m_A.buckets[i] = static_cast<uint8_t>(b);
                ++own[b];
            }
        });
        int32_t total[kMaxBuckets] = {};
        for (int64_t c = 0; c < chunks.count; ++c)
            for (int32_t b = 0; b < buckets; ++b) total[b] += counts[c][b];
        const int32_t kth = KthBucket(total, k, parts.below);
        parts.inBucket = total[kth];
        // Each chunk's first place and count in each part.
        int64_t lessAt[kMaxChunks], sameAt[kMaxChunks], moreAt[kMaxChunks];
        int64_t less = s, same = s + parts.below, more = s + parts.below + parts.inBucket;
        for (int64_t c = 0; c < chunks.count; ++c) {
            int32_t l = 0;
            for (int32_t b = 0; b < kth; ++b) l += counts[c][b];
            const int64_t size = chunks.Last(c) - chunks.First(c);
            lessAt[c] = less;
            sameAt[c] = same;
            moreAt[c] = more;
            less += l;
            same += counts[c][kth];
            more += size - l - counts[c][kth];
        }
        Bounds3 boxes[kMaxChunks][3];
        ForEachChunk(chunks, [&](int64_t c, int64_t first, int64_t last) {
            Scatter(from, to, first, last, kth, lessAt[c], sameAt[c], moreAt[c]);
            const int64_t lessEnd = c + 1 < chunks.count ? lessAt[c + 1] : s + parts.below;
            const int64_t sameEnd = c + 1 < chunks.count ? sameAt[c + 1] : s + parts.below + parts.inBucket;
            const int64_t moreEnd = c + 1 < chunks.count ? moreAt[c + 1] : e;
            boxes[c][0] = CentroidBoundsOf(to + lessAt[c], to + lessEnd);
            boxes[c][1] = CentroidBoundsOf(to + sameAt[c], to + sameEnd);
            boxes[c][2] = CentroidBoundsOf(to + moreAt[c], to + moreEnd);
        });
        for (int64_t c = 0; c < chunks.count; ++c) {
            Enclose(parts.less, boxes[c][0]);
            Enclose(parts.same, boxes[c][1]);
            Enclose(parts.more, boxes[c][2]);
        }
    }

    // Copies [first, last) of `from` to `to` in order, by the buckets that the
    // counting pass noted: those below bucket kth from `less` on, those in it from
    // `same` on, those above from `more` on.
    void Scatter(const CentroidRef* from, CentroidRef* to, int64_t first, int64_t last, int32_t kth, int64_t less,
                 int64_t same, int64_t more) const {
        for (int64_t i = first; i < last; ++i) {
            const CentroidRef r = from[i];
            const int32_t b = m_A.buckets[i];
            const bool isLess = b < kth, isMore = b > kth;
            const int64_t at = isLess ? less : (isMore ? more : same);
            to[at] = r;
            less += isLess;
            more += isMore;
            same += !isLess && !isMore;
        }
    }

    Arrays m_A;
    JunctionPool<Junction> m_Junctions;
    const int32_t m_Count;
    const int32_t m_MaxPrimsInNode;
    const bool m_LeafGroups;
};

void SetLeafBox(LeafBoxBlock* boxes, int32_t i, const Bounds3& b) {
    LeafBoxBlock& block = boxes[i / 8];
    block.lo[0][i % 8] = b.Min.x;
    block.lo[1][i % 8] = b.Min.y;
    block.lo[2][i % 8] = b.Min.z;
    block.hi[0][i % 8] = b.Max.x;
    block.hi[1][i % 8] = b.Max.y;
    block.hi[2][i % 8] = b.Max.z;
}

TriangleVertices VerticesOf(const Triangle& t) {
    const bool small = t.materialIndex > TriangleVertices::kMaterialInRecord && t.materialIndex <= INT16_MAX;
    return TriangleVertices{t.p0, t.p1, t.p2, 0u,
                            small ? static_cast<int16_t>(t.materialIndex) : TriangleVertices::kMaterialInRecord};
}

bool SameBox(const Bounds3& a, const Bounds3& b) {
    return a.Min.x == b.Min.x && a.Min.y == b.Min.y && a.Min.z == b.Min.z && a.Max.x == b.Max.x &&
           a.Max.y == b.Max.y && a.Max.z == b.Max.z;
}

// The node pass: writes the flattened tree that the splits fixed, depth first,
// first child first, and with each leaf the records of its primitives in leaf
// order (and, for the wide form of a triangle tree, their vertex records, with
// no group paths yet, and their leaf boxes). A node's box is the union of its
// children's; a leaf's, the union of its primitives' boxes. Where the caller
// holds the list's primitives too, the pass lets go of each one as soon as its
// record is copied, while its memory is at hand (that only drops a count).
template <typename Holder>
class NodePass {
public:
    using Record = std::remove_cv_t<decltype(Holder::record)>;

    struct Output {
        LinearBVHNode* nodes;
        Record* records;
        TriangleVertices* vertices;  // triangle trees with a wide form, else null
        LeafBoxBlock* boxes;         // likewise
    };

    // An interior node of the top, made when both its halves' boxes are there.
    struct Rest {
        int32_t index, second, mid;
    };
    using Junction = MorvaneAlgorithm::Junction<Bounds3, Rest>;

    NodePass(PrimitiveList& primitives, bool letGo, const SplitPass::Arrays& splits, Junction* junctions,
             const Output& out)
        : m_Primitives(primitives),
          m_LetGo(letGo),
          m_Count(static_cast<int32_t>(primitives.size())),
          m_Splits(splits),
          m_Junctions(junctions, m_Count),
          m_Out(out) {}

    // The whole tree: in the build's parallel region its top as tasks that wait for
    // nobody, the rest in one task per subtree.
    void WriteAll() {
        if (!omp_in_parallel()) {
            Write(0, 0, m_Count, 0, m_Count);
            return;
        }
#pragma omp taskgroup
        WriteTop(0, 0, m_Count, 0, nullptr, 0);
    }

    // Leaves whose box differs from the box of their first primitive.
    int64_t BoundErrors() const { return m_BoundErrors.load(); }

private:
    // The subtree over refs [s, e) with its root at node `index` and its primitives
    // from record `ordered` on, on this thread, whose task ends at reference `end`;
    // returns its box. The upper half takes the first records, so a second child's
    // primitives precede its first child's.
    Bounds3 Write(int32_t index, int32_t s, int32_t e, int32_t ordered, int32_t end) {
        const int32_t n = e - s;
        const int32_t mid = s + n / 2;
        if (n == 1 || m_Splits.code[mid] == kLeafCode) return Leaf(index, s, e, ordered, end);
        const int32_t second = index + 1 + m_Splits.lowerNodes[mid];
        const Bounds3 lower = Write(index + 1, s, mid, ordered + (e - mid), end);
        const Bounds3 upper = Write(second, mid, e, ordered, end);
        return Interior(index, second, mid, lower, upper);
    }

    // The subtree over [s, e) as `side` of `parent`: a range of at least kTaskGrain
    // primitives hands its upper half to another task and goes on with its lower
    // half; the last half to finish makes the node.
    void WriteTop(int32_t index, int32_t s, int32_t e, int32_t ordered, Junction* parent, int32_t side) {
        const int32_t n = e - s;
        const int32_t mid = s + n / 2;
        Junction* j = nullptr;
        if (n >= kTaskGrain && m_Splits.code[mid] != kLeafCode)
            j = m_Junctions.New(parent, side, Rest{index, index + 1 + m_Splits.lowerNodes[mid], mid});
        if (j == nullptr) {
            Finish(parent, side, Write(index, s, e, ordered, e));
            return;
        }
        const int32_t second = j->rest.second;
#pragma omp task default(none) firstprivate(second, mid, e, ordered, j)
        WriteTop(second, mid, e, ordered, j, 1);
        WriteTop(index + 1, s, mid, ordered + (e - mid), j, 0);
    }

    void Finish(Junction* j, int32_t side, Bounds3 box) {
        for (; j != nullptr; side = j->side, j = j->parent) {
            if (!JunctionPool<Junction>::Arrive(j, side, box)) return;
            box = Interior(j->rest.index, j->rest.second, j->rest.mid, j->halves[0], j->halves[1]);
        }
    }

    Bounds3 Interior(int32_t index, int32_t second, int32_t mid, const Bounds3& lower, const Bounds3& upper) {
        LinearBVHNode& node = m_Out.nodes[index];
        node.bounds = Union(lower, upper);
        node.secondChildOffset = second;
        node.nPrimitives = 0;
        node.axis = static_cast<uint8_t>(m_Splits.code[mid] & 3);
        return node.bounds;
    }

    Bounds3 Leaf(int32_t index, int32_t s, int32_t e, int32_t ordered, int32_t end) {
        const int32_t n = e - s;
        // Leaves come in the order of the references: fetch the list entry and then
        // the record of the primitive some leaves ahead, whose reads would otherwise
        // each wait for memory; within this task, whose entries no other task lets
        // go of.
        if (s + kFetchAhead < end)
            __builtin_prefetch(&m_Primitives[m_Splits.refs[s + kFetchAhead].primitiveNumber]);
        if (s + kFetchAhead / 2 < end) {
            const char* p =
                reinterpret_cast<const char*>(m_Primitives[m_Splits.refs[s + kFetchAhead / 2].primitiveNumber].get());
            __builtin_prefetch(p);
            __builtin_prefetch(p + 64);
            __builtin_prefetch(p + sizeof(Holder) - 1);
        }
        Bounds3 box;
        for (int32_t i = s; i < e; ++i) {
            std::shared_ptr<Primitive>& entry = m_Primitives[m_Splits.refs[i].primitiveNumber];
            const Record& r = static_cast<const Holder&>(*entry).record;
            const int32_t at = ordered + (i - s);
            m_Out.records[at] = r;
            const Bounds3 b = r.WorldBound();
            box = Union(box, b);
            if constexpr (std::is_same_v<Record, Triangle>) {
                if (m_Out.vertices != nullptr) {
                    m_Out.vertices[at] = VerticesOf(r);
                    // Only leaves of one triangle can be in a leaf group.
                    SetLeafBox(m_Out.boxes, at, n == 1 ? b : Bounds3(float3{0, 0, 0}, float3{0, 0, 0}));
                }
            }
            if (m_LetGo) entry.reset();
        }
        LinearBVHNode& node = m_Out.nodes[index];
        node.bounds = box;
        node.primitivesOffset = ordered;
        node.nPrimitives = static_cast<uint16_t>(n);
        node.axis = 0;
        if (n > 1 && !SameBox(box, m_Out.records[ordered].WorldBound()))
            m_BoundErrors.fetch_add(1, std::memory_order_relaxed);
        return box;
    }

    static constexpr int32_t kFetchAhead = 32;

    PrimitiveList& m_Primitives;
    const bool m_LetGo;
    const int32_t m_Count;
    const SplitPass::Arrays m_Splits;
    JunctionPool<Junction> m_Junctions;
    const Output m_Out;
    std::atomic<int64_t> m_BoundErrors{0};
};

// Allocates a device array and copies `count` records into it, in pieces on
// several threads when it is large. False after logging the runtime's text; a
// device array that was allocated stays recorded in `device`.
template <typename T>
bool CopyToDevice(const T* host, size_t count, T*& device) {
    const size_t bytes = count * sizeof(T);
    DevError err = devMalloc(&device, bytes);
    err = devRequireResult(err, device);
    if (err == DevError::Success && bytes <= kCopyPiece) {
        err = devMemcpy(device, host, bytes, DevMemcpyKind::HostToDevice);
    } else if (err == DevError::Success) {
        std::atomic<DevError> first{DevError::Success};
        char* to = reinterpret_cast<char*>(device);
        const char* from = reinterpret_cast<const char*>(host);
        const size_t piece = kCopyPiece;
        const int64_t pieces = static_cast<int64_t>((bytes + piece - 1) / piece);
#pragma omp taskloop default(none) shared(first, to, from) firstprivate(pieces, piece, bytes) grainsize(1)
        for (int64_t p = 0; p < pieces; ++p) {
            const size_t at = static_cast<size_t>(p) * piece;
            const DevError e =
                devMemcpy(to + at, from + at, std::min(piece, bytes - at), DevMemcpyKind::HostToDevice);
            DevError expected = DevError::Success;
            if (e != DevError::Success) first.compare_exchange_strong(expected, e);
        }
        err = first.load();
    }
    if (err != DevError::Success) {
        MV_LOG_ERROR(std::string("Cuda memory error: ") + devGetErrorString(err));
        return false;
    }
    return true;
}

template <typename T>
void FreeDevice(T*& device) {
    if (device == nullptr) return;
    const DevError err = devFree(device);
    if (err != DevError::Success) MV_LOG_ERROR(std::string("Cuda memory error: ") + devGetErrorString(err));
    device = nullptr;
}

// The wide form of a flattened tree (see WideBVHNode), written depth first from
// what the splits recorded: which subtrees are leaf groups, and how many wide
// nodes each wide node's subtree holds, so that every wide node knows its index
// before its parent is done and wide subtrees are made side by side. Writes the
// group paths into the vertex records of a triangle tree.
class WideForm {
public:
    WideForm(const LinearBVHNode* nodes, const SplitPass::Arrays& splits, WideBVHNode* out,
             TriangleVertices* vertices)
        : m_Nodes(nodes), m_Splits(splits), m_Out(out), m_Vertices(vertices) {}

    // Makes wide node w for binary node b, which spans refs [s, e), and everything
    // below it. A leaf b makes a wide node with b in slot 0.
    void Make(int32_t b, int32_t s, int32_t e, int32_t w) {
        WideBVHNode node;
        const Bounds3 none;
        for (int slot = 0; slot < kWideSlots; ++slot) {
            SetBox(node, slot, none);
            node.child[slot] = -1;
            node.count[slot] = 0;
            node.path[slot] = 0;
        }
        node.used = 0;
        Below below[kWideSlots];
        int slots = 0, belowCount = 0;
        Cut(node, Span{b, s, e}, 0, 0u, slots, below, belowCount);
        int32_t next = w + 1;
        for (int k = 0; k < belowCount; ++k) {
            node.child[below[k].slot] = next;
            below[k].wide = next;
            next += m_Splits.wideNodes[Middle(below[k].span)];
        }
        m_Out[w] = node;
#pragma omp taskgroup
        for (int k = 0; k < belowCount; ++k) {
            const Below c = below[k];
            if (m_Splits.wideNodes[Middle(c.span)] >= kWideTaskGrain && omp_in_parallel()) {
#pragma omp task default(none) firstprivate(c)
                Make(c.span.node, c.span.s, c.span.e, c.wide);
            } else {
                Make(c.span.node, c.span.s, c.span.e, c.wide);
            }
        }
    }

private:
    struct Span {
        int32_t node;  // binary node
        int32_t s, e;  // its refs
    };
    struct Below {
        Span span;
        int slot;
        int32_t wide;
    };

    static int32_t Middle(const Span& span) { return span.s + (span.e - span.s) / 2; }

    static void SetBox(WideBVHNode& node, int s, const Bounds3& b) {
        node.lo[0][s] = b.Min.x;
        node.lo[1][s] = b.Min.y;
        node.lo[2][s] = b.Min.z;
        node.hi[0][s] = b.Max.x;
        node.hi[1][s] = b.Max.y;
        node.hi[2][s] = b.Max.z;
    }

    static void Fill(WideBVHNode& node, int s, const Bounds3& box, uint32_t path, int32_t child, uint16_t count,
                     bool group) {
        SetBox(node, s, box);
        node.path[s] = static_cast<uint16_t>(path);
        node.child[s] = child;
        node.count[s] = count;
        node.used |= (group ? 0x10001u : 1u) << s;
    }

    // Fills the slots of a wide node, in the binary walk's order, with a cut of
    // the binary subtree below it: binary node c, `level` levels below the wide
    // node's own with `path` (as TriangleVertices::groupPath), takes the next
    // slot as a leaf (the wide node's own binary node too, when it is one), as a
    // leaf group, or as an interior node when `level` is kWideLevels (its wide node
    // is made later, from `below`); otherwise its children are cut in turn.
    void Cut(WideBVHNode& node, const Span& c, int level, uint32_t path, int& slots, Below* below,
             int& belowCount) {
        const LinearBVHNode& n = m_Nodes[c.node];
        if (n.nPrimitives > 0) {
            Fill(node, slots++, n.bounds, path, n.primitivesOffset, n.nPrimitives, false);
            return;
        }
        const int32_t mid = Middle(c);
        if (level > 0) {
            if ((m_Splits.code[mid] & kGroupBit) != 0) {
                int32_t first = INT32_MAX, count = 0;
                GroupLeaves(c.node, 0, 0u, first, count);
                Fill(node, slots++, n.bounds, path, first, static_cast<uint16_t>(count), true);
                return;
            }
            if (level == kWideLevels) {
                below[belowCount++] = Below{c, slots, -1};
                Fill(node, slots++, n.bounds, path, -1, 0, false);
                return;
            }
        }
        const uint32_t axisBit = 1u << (4 + 4 * n.axis + 3 - level);
        const uint32_t sideBit = 1u << (3 - level);
        Cut(node, Span{c.node + 1, c.s, mid}, level + 1, path | axisBit, slots, below, belowCount);
        Cut(node, Span{n.secondChildOffset, mid, c.e}, level + 1, path | axisBit | sideBit, slots, below,
            belowCount);
    }

    // The leaves of a leaf group below binary node c (each of one triangle, at most
    // four levels down): writes each triangle's path from the group's node into its
    // vertex record, and gives the first triangle and the leaf count.
    void GroupLeaves(int32_t c, int level, uint32_t path, int32_t& first, int32_t& count) {
        const LinearBVHNode& n = m_Nodes[c];
        if (n.nPrimitives > 0) {
            m_Vertices[n.primitivesOffset].groupPath = static_cast<uint16_t>(path);
            first = std::min(first, n.primitivesOffset);
            ++count;
            return;
        }
        const uint32_t axisBit = 1u << (4 + 4 * n.axis + 3 - level);
        const uint32_t sideBit = 1u << (3 - level);
        GroupLeaves(c + 1, level + 1, path | axisBit, first, count);
        GroupLeaves(n.secondChildOffset, level + 1, path | axisBit | sideBit, first, count);
    }

    const LinearBVHNode* m_Nodes;
    const SplitPass::Arrays m_Splits;
    WideBVHNode* m_Out;
    TriangleVertices* m_Vertices;
};

// Everything a build needs beyond the tree's own arrays: the split arrays,
// allocated at once, the junctions of the passes' tops and the host staging of
// the wide form.
template <typename Holder>
struct BuildScratch {
    HostBuffer<char> splits;
    HostBuffer<SplitPass::Junction> splitJunctions;
    HostBuffer<typename NodePass<Holder>::Junction> nodeJunctions;
    HostBuffer<WideBVHNode> wide;
    HostBuffer<TriangleVertices> vertices;
    HostBuffer<LeafBoxBlock> boxes;
};

// Steps 2 onwards of a build over a non-empty list into an empty tree; see
// BVHTree::Build.
template <typename Holder>
bool BuildSteps(BVHTree& tree, PrimitiveList& primitives, int32_t type) {
    using Record = typename NodePass<Holder>::Record;
    const int32_t n = static_cast<int32_t>(primitives.size());
    const size_t count = static_cast<size_t>(n);
    const bool wideForm = tree.isGPU;
    const bool leafGroups = wideForm && std::is_same_v<Record, Triangle>;

    // The split arrays: references, their spare, per split its lower node count,
    // (for the wide form) wide node count and code, and the references' buckets.
    BuildScratch<Holder> scratch;
    const size_t splitBytes = count * (2 * sizeof(CentroidRef) + sizeof(int32_t) * (wideForm ? 2 : 1) + 2);
    scratch.splits.reset(static_cast<char*>(AllocateHostBytes(splitBytes)));
    scratch.splitJunctions.reset(AllocateHost<SplitPass::Junction>(JunctionPool<SplitPass::Junction>::Capacity(n)));
    using NodeJunction = typename NodePass<Holder>::Junction;
    scratch.nodeJunctions.reset(AllocateHost<NodeJunction>(JunctionPool<NodeJunction>::Capacity(n)));
    if (!scratch.splits || !scratch.splitJunctions || !scratch.nodeJunctions) {
        MV_LOG_ERROR("Unable to apply for sufficient memory");
        return false;
    }
    SplitPass::Arrays arrays{};
    {
        char* p = scratch.splits.get();
        arrays.refs = reinterpret_cast<CentroidRef*>(p);
        arrays.spare = arrays.refs + count;
        arrays.lowerNodes = reinterpret_cast<int32_t*>(arrays.spare + count);
        arrays.wideNodes = wideForm ? arrays.lowerNodes + count : nullptr;
        arrays.code = reinterpret_cast<uint8_t*>(arrays.lowerNodes + count * (wideForm ? 2 : 1));
        arrays.buckets = arrays.code + count;
    }

    // Each primitive's reference (its centroid: 0.5 Min + 0.5 Max of its box), and
    // the box of all centroids.
    const Chunks chunks(0, n, kLoopGrain, omp_in_parallel());
    Bounds3 parts[kMaxChunks];
    int64_t foreign[kMaxChunks] = {};
    ForEachChunk(chunks, [&](int64_t c, int64_t first, int64_t last) {
        Bounds3 centroids;
        for (int64_t i = first; i < last; ++i) {
            const Primitive& p = *primitives[i];
            if (p.Kind() != type) ++foreign[c];
            const Bounds3 b = p.WorldBound();
            const float3 centroid = 0.5f * b.Min + 0.5f * b.Max;
            arrays.refs[i] = CentroidRef{centroid, static_cast<uint32_t>(i)};
            centroids = Union(centroids, centroid);
        }
        parts[c] = centroids;
    });
    Bounds3 centroids;
    for (int64_t c = 0; c < chunks.count; ++c) {
        if (foreign[c] != 0) {
            MV_LOG_ERROR("Primitive array holds primitives of another kind than the tree");
            return false;
        }
        Enclose(centroids, parts[c]);
    }

    SplitPass splits(arrays, scratch.splitJunctions.get(), n, tree.maxPrimsInNode, leafGroups);
    const SubtreeShape shape = splits.SplitAll(centroids);
    const int32_t total = shape.nodes;
    CountedBuildNodes counted;
    MV_LOG_INFO("Create " + std::to_string(counted.Add(total)) + " BVHNodes");
    MV_LOG_INFO("totalNodes=[" + std::to_string(total) + "]");

    // The tree's arrays and the wide form's staging, each of its exact size.
    tree.totalNodes = total;
    tree.nodes = AllocateHost<LinearBVHNode>(static_cast<size_t>(total));
    Record* records = AllocateHost<Record>(count);
    if constexpr (std::is_same_v<Record, Triangle>)
        tree.triangles = records;
    else
        tree.spheres = records;
    const int32_t wideNodes = shape.nodes == 1 ? 1 : arrays.wideNodes != nullptr ? arrays.wideNodes[n / 2] : 0;
    const size_t blocks = (count + 7) / 8;
    if (wideForm) {
        scratch.wide.reset(AllocateHost<WideBVHNode>(static_cast<size_t>(wideNodes)));
        if (leafGroups) {
            scratch.vertices.reset(AllocateHost<TriangleVertices>(count));
            scratch.boxes.reset(AllocateHost<LeafBoxBlock>(blocks));
        }
    }
    if (tree.nodes == nullptr || records == nullptr || (wideForm && !scratch.wide) ||
        (leafGroups && (!scratch.vertices || !scratch.boxes))) {
        MV_LOG_ERROR("Unable to apply for sufficient memory");
        return false;
    }

    // Where the caller holds the primitives too (the first one tells), letting go of
    // them only drops counts, which the node pass does on all threads as it goes.
    const bool shared = primitives.front().use_count() > 1;
    NodePass<Holder> nodePass(primitives, shared, arrays, scratch.nodeJunctions.get(),
                              {tree.nodes, records, scratch.vertices.get(), scratch.boxes.get()});
    if (leafGroups) std::memset(&scratch.boxes[blocks - 1], 0, sizeof(LeafBoxBlock));
    nodePass.WriteAll();
    // Where the list holds the last references, their frees go no faster on
    // several threads (they all return memory to the allocator that one thread
    // took it from), so one thread does them while the others go on.
    if (!shared) {
#pragma omp task default(none) shared(primitives)
        for (std::shared_ptr<Primitive>& p : primitives) p.reset();
    }
    MV_LOG_INFO("Node has primitives count:[" + std::to_string(shape.leaves) + "]");
    MV_LOG_INFO("Now, " + std::to_string(counted.Drop()) + " BVHNodes lefts");
    tree.primCount = n;
    tree.primType = type;

    if (wideForm) {
        WideForm(tree.nodes, arrays, scratch.wide.get(), scratch.vertices.get()).Make(0, 0, n, 0);
        tree.totalWideNodes = wideNodes;
    }
    scratch.splits.reset();

    if (tree.isGPU) {
        if (!CopyToDevice(tree.nodes, static_cast<size_t>(total), tree.deviceNodes)) return false;
        if constexpr (std::is_same_v<Record, Triangle>) {
            if (!CopyToDevice(records, count, tree.deviceTriangles)) return false;
        } else {
            if (!CopyToDevice(records, count, tree.deviceSpheres)) return false;
        }
    }
    MV_LOG_INFO("Error bounds count:[" + std::to_string(nodePass.BoundErrors()) + "]");
    if (wideForm) {
        if (!CopyToDevice(scratch.wide.get(), static_cast<size_t>(wideNodes), tree.deviceWideNodes)) return false;
        if (leafGroups && (!CopyToDevice(scratch.vertices.get(), count, tree.deviceTriangleVertices) ||
                           !CopyToDevice(scratch.boxes.get(), blocks, tree.deviceLeafBoxes)))
            return false;
    }
    MV_LOG_INFO("Successfully constructed BVH tree!");
    return true;
}

// Moves the hierarchy (arrays, counts, kind and device switch) of `from` into
// `to`; the instances and the leaf size of `to` stay.
void TakeHierarchy(BVHTree& to, BVHTree& from) {
    to.isGPU = from.isGPU;
    to.totalNodes = from.totalNodes;
    to.nodes = std::exchange(from.nodes, nullptr);
    to.deviceNodes = std::exchange(from.deviceNodes, nullptr);
    to.primType = from.primType;
    to.primCount = from.primCount;
    to.spheres = std::exchange(from.spheres, nullptr);
    to.deviceSpheres = std::exchange(from.deviceSpheres, nullptr);
    to.triangles = std::exchange(from.triangles, nullptr);
    to.deviceTriangles = std::exchange(from.deviceTriangles, nullptr);
    to.totalWideNodes = from.totalWideNodes;
    to.deviceWideNodes = std::exchange(from.deviceWideNodes, nullptr);
    to.deviceTriangleVertices = std::exchange(from.deviceTriangleVertices, nullptr);
    to.deviceLeafBoxes = std::exchange(from.deviceLeafBoxes, nullptr);
}

}  // namespace

bool BVHTree::Build(PrimitiveList& primitives, int32_t type, bool gpu) {
    // The list is consumed whatever the outcome.
    struct ConsumeList {
        PrimitiveList& list;
        ~ConsumeList() { PrimitiveList().swap(list); }
    } consume{primitives};

    if (primitives.empty()) {
        MV_LOG_ERROR("Primitive array is an empty array");
        return false;
    }
    // The new hierarchy is built beside the one the tree holds, which stays in
    // place when the build fails.
    BVHTree next;
    next.isGPU = gpu;
    next.maxPrimsInNode = maxPrimsInNode;
    bool ok = false;
    const int threads = static_cast<int>(std::clamp<size_t>(primitives.size() / kParallelThreshold, 1,
                                                            static_cast<size_t>(omp_get_max_threads())));
#pragma omp parallel if (threads > 1) num_threads(threads)
#pragma omp single
    ok = type == PrimitiveKind::Sphere ? BuildSteps<SpherePrimitive>(next, primitives, type)
                                       : BuildSteps<TrianglePrimitive>(next, primitives, type);
    if (!ok) {
        next.Release();
        return false;
    }
    Release();
    TakeHierarchy(*this, next);
    return true;
}

void BVHTree::Release() {
    FreeHost(nodes);
    FreeDevice(deviceNodes);
    FreeHost(spheres);
    FreeDevice(deviceSpheres);
    FreeHost(triangles);
    FreeDevice(deviceTriangles);
    FreeDevice(deviceWideNodes);
    FreeDevice(deviceTriangleVertices);
    FreeDevice(deviceLeafBoxes);
}

namespace {

// Slab test of a node box against the ray, with the inverse direction and its
// signs computed once per ray: entered when the entry lies before tMax and the
// exit after 0.
bool EnterBox(const Bounds3& b, const float3& o, const float3& invDir, const int dirIsNeg[3], float tMax) {
    const float3 lo = b.Min, hi = b.Max;
    float t0 = ((dirIsNeg[0] ? hi.x : lo.x) - o.x) * invDir.x;
    float t1 = ((dirIsNeg[0] ? lo.x : hi.x) - o.x) * invDir.x;
    const float ty0 = ((dirIsNeg[1] ? hi.y : lo.y) - o.y) * invDir.y;
    const float ty1 = ((dirIsNeg[1] ? lo.y : hi.y) - o.y) * invDir.y;
    if (t0 > ty1 || ty0 > t1) return false;
    if (ty0 > t0) t0 = ty0;
    if (ty1 < t1) t1 = ty1;
    const float tz0 = ((dirIsNeg[2] ? hi.z : lo.z) - o.z) * invDir.z;
    const float tz1 = ((dirIsNeg[2] ? lo.z : hi.z) - o.z) * invDir.z;
    if (t0 > tz1 || tz0 > t1) return false;
    if (tz0 > t0) t0 = tz0;
    if (tz1 < t1) t1 = tz1;
    return t0 < tMax && t1 > 0.0f;
}

template <typename Record, typename Test>
bool Traverse(const LinearBVHNode* nodes, const Record* records, ShapeRay& ray, Test&& test) {
    const float3 invDir{1.0f / ray.direction.x, 1.0f / ray.direction.y, 1.0f / ray.direction.z};
    const int dirIsNeg[3] = {invDir.x < 0.0f, invDir.y < 0.0f, invDir.z < 0.0f};
    int32_t stack[BVHTree::kStackSize];
    int32_t top = 0;
    int32_t current = 0;
    bool hit = false;
    for (;;) {
        const LinearBVHNode& node = nodes[current];
        if (EnterBox(node.bounds, ray.origin, invDir, dirIsNeg, ray.tMax)) {
            if (node.nPrimitives > 0) {
                const Record* r = records + node.primitivesOffset;
                for (int32_t i = 0; i < node.nPrimitives; ++i)
                    if (test(r[i])) hit = true;
            } else {
                // Near child now, far child later. A full stack (never reached by a
                // tree this file builds) drops the far child instead of overrunning.
                const bool secondFirst = dirIsNeg[node.axis] != 0;
                const int32_t nearChild = secondFirst ? node.secondChildOffset : current + 1;
                const int32_t farChild = secondFirst ? current + 1 : node.secondChildOffset;
                if (top < BVHTree::kStackSize) stack[top++] = farChild;
                current = nearChild;
                continue;
            }
        }
        if (top == 0) break;
        current = stack[--top];
    }
    return hit;
}

}  // namespace

bool BVHTree::Intersect(ShapeRay& ray, ShapeHit& hit, const MaterialTable& materials, bool shadow) const {
    if (nodes == nullptr || totalNodes <= 0) return false;
    if (primType == PrimitiveKind::Triangle) {
        if (triangles == nullptr) return false;
        return Traverse(nodes, triangles, ray, [&](const Triangle& t) {
            return IntersectTriangle(t, ray, hit, materials, shadow);
        });
    }
    if (spheres == nullptr) return false;
    return Traverse(nodes, spheres, ray,
                    [&](const Sphere& s) { return IntersectSphere(s, ray, hit, materials, shadow); });
}

}  // namespace MorvaneAlgorithm
