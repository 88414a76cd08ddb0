#include "MorvaneAlgorithm/Shape/bvhTree.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include <omp.h>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Utility/HostMemory.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Shape/bvhTree";

// A leaf's count is 16 bits wide.
constexpr int32_t kMaxLeafPrimitives = 65535;
// Builds of at least this many primitives run on every core. The whole build is
// one parallel region in which a single thread runs the steps and hands pieces of
// work to the others as tasks (subtrees of at least kTaskGrain primitives or nodes,
// loop chunks of kLoopGrain elements): a step waits for its tasks, never for a
// thread that the system has not scheduled yet, so a busy machine costs one join
// per build instead of one per step.
constexpr int32_t kParallelThreshold = 32768;
constexpr int32_t kTaskGrain = 4096;
constexpr int64_t kLoopGrain = 16384;

// Build nodes that exist in the process, for the build's log lines.
std::atomic<int64_t> g_BuildNodeCount{0};

struct BVHPrimitiveInfo {
    uint64_t primitiveNumber;  // index into the input list
    Bounds3 bounds;
    float3 centroid;
};

// What the median selection moves around: a primitive's centroid and its input
// index (the full info stays in input order, where leaves read its box).
struct CentroidRef {
    float3 centroid;
    uint32_t primitiveNumber;
};

struct BVHBuildNode {
    Bounds3 bounds;
    BVHBuildNode* children[2];
    int32_t splitAxis;
    int32_t firstPrimOffset;
    int32_t nPrimitives;
    int32_t nodeCount;  // nodes of the subtree rooted here, itself included
};

// Host arrays: uninitialised storage (malloc) for records that are written whole
// before they are read; the records are trivially copyable. Large arrays ask for
// huge pages, which makes their first touch far cheaper.
template <typename T>
T* AllocateHost(size_t count) {
    T* p = static_cast<T*>(std::malloc(count * sizeof(T)));
    if (p != nullptr && count * sizeof(T) >= (size_t{4} << 20)) adviseHugePages(p, count * sizeof(T));
    return p;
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

float Component(const float3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Runs body(begin, end) over [0, count) in chunks, as tasks when called inside the
// build's parallel region, else in order on the calling thread; returns the sum of
// what the chunks return.
template <typename Body>
int64_t SumOverChunks(int64_t count, Body&& body) {
    const int64_t chunks = (count + kLoopGrain - 1) / kLoopGrain;
    std::atomic<int64_t> sum{0};
#pragma omp taskloop default(none) shared(body, sum) firstprivate(count, chunks) grainsize(1)
    for (int64_t c = 0; c < chunks; ++c)
        sum.fetch_add(body(c * kLoopGrain, std::min(count, (c + 1) * kLoopGrain)), std::memory_order_relaxed);
    return sum.load();
}

// The build tree of one Build call. Its nodes live in one arena of 2n - 1 slots
// (the most a tree over n primitives can have): the subtree over a range of m
// primitives owns 2m - 1 consecutive slots, its root in the last, its lower half's
// slots first. Slots and ordered positions are therefore fixed by the ranges alone,
// and threads build disjoint subtrees without coordination. Destroying the build
// tree destroys all its nodes at once.
class BuildTree {
public:
    // `ordered` receives, for each position of the leaf order, the input index of
    // the primitive there (one entry per primitive).
    BuildTree(const BVHPrimitiveInfo* infos, CentroidRef* refs, int32_t count, uint64_t* ordered,
              int32_t maxPrimsInNode)
        : m_Infos(infos),
          m_Refs(refs),
          m_Count(count),
          m_Ordered(ordered),
          m_MaxPrimsInNode(std::min(std::max(maxPrimsInNode, 1), kMaxLeafPrimitives)) {}
    ~BuildTree() { g_BuildNodeCount.fetch_sub(m_Created); }
    BuildTree(const BuildTree&) = delete;
    BuildTree& operator=(const BuildTree&) = delete;

    // The root of the tree over every primitive, or null when its nodes cannot be
    // allocated.
    BVHBuildNode* Build() {
        m_Arena.reset(AllocateHost<BVHBuildNode>(2 * static_cast<size_t>(m_Count) - 1));
        if (!m_Arena) return nullptr;
        BVHBuildNode* root = RecursiveBuild(0, m_Count, 0, 0);
        m_Created = root->nodeCount;
        g_BuildNodeCount.fetch_add(m_Created);
        return root;
    }

private:
    // The subtree over infos [start, end), its nodes in the arena from `slotBase`,
    // its primitives at ordered positions from `orderedBase`.
    BVHBuildNode* RecursiveBuild(int32_t start, int32_t end, size_t slotBase, int32_t orderedBase) {
        const int32_t n = end - start;
        BVHBuildNode* node = &m_Arena[slotBase + 2 * static_cast<size_t>(n) - 2];
        if (n <= m_MaxPrimsInNode) return MakeLeaf(node, start, end, orderedBase);

        Bounds3 centroidBounds;
        for (int32_t i = start; i < end; ++i) centroidBounds = Union(centroidBounds, m_Refs[i].centroid);
        const float3 d = centroidBounds.Max - centroidBounds.Min;
        const int axis = (d.x > d.y && d.x > d.z) ? 0 : (d.y > d.z ? 1 : 2);

        const int32_t mid = (start + end) / 2;
        if (Component(centroidBounds.Max, axis) == Component(centroidBounds.Min, axis)) {
            // Coinciding centroids: one leaf, unless its count would not fit a node;
            // then halves by position, each again a leaf or split further.
            if (n <= kMaxLeafPrimitives) return MakeLeaf(node, start, end, orderedBase);
        } else {
            SelectMedian(start, mid, end, axis);
        }

        // The upper half takes the first ordered positions.
        const size_t upperSlots = slotBase + 2 * static_cast<size_t>(mid - start) - 1;
        const int32_t lowerOrdered = orderedBase + (end - mid);
        BVHBuildNode* upper = nullptr;
        BVHBuildNode* lower = nullptr;
        if (n >= kTaskGrain && omp_in_parallel()) {
#pragma omp task default(none) shared(upper) firstprivate(mid, end, upperSlots, orderedBase)
            upper = RecursiveBuild(mid, end, upperSlots, orderedBase);
            lower = RecursiveBuild(start, mid, slotBase, lowerOrdered);
#pragma omp taskwait
        } else {
            upper = RecursiveBuild(mid, end, upperSlots, orderedBase);
            lower = RecursiveBuild(start, mid, slotBase, lowerOrdered);
        }

        node->children[0] = lower;
        node->children[1] = upper;
        node->bounds = Union(lower->bounds, upper->bounds);
        node->splitAxis = axis;
        node->firstPrimOffset = 0;
        node->nPrimitives = 0;
        node->nodeCount = 1 + lower->nodeCount + upper->nodeCount;
        return node;
    }

    // Places at `mid` the element an ascending sort by the axis' centroid component
    // would put there, with no larger one before and no smaller one after.
    void SelectMedian(int32_t start, int32_t mid, int32_t end, int axis) {
        CentroidRef *first = m_Refs + start, *nth = m_Refs + mid, *last = m_Refs + end;
        if (axis == 0)
            std::nth_element(first, nth, last, [](const CentroidRef& a, const CentroidRef& b) {
                return a.centroid.x < b.centroid.x;
            });
        else if (axis == 1)
            std::nth_element(first, nth, last, [](const CentroidRef& a, const CentroidRef& b) {
                return a.centroid.y < b.centroid.y;
            });
        else
            std::nth_element(first, nth, last, [](const CentroidRef& a, const CentroidRef& b) {
                return a.centroid.z < b.centroid.z;
            });
    }

    BVHBuildNode* MakeLeaf(BVHBuildNode* node, int32_t start, int32_t end, int32_t orderedBase) {
        Bounds3 bounds;
        for (int32_t i = start; i < end; ++i) {
            const BVHPrimitiveInfo& info = m_Infos[m_Refs[i].primitiveNumber];
            bounds = Union(bounds, info.bounds);
            m_Ordered[orderedBase + (i - start)] = info.primitiveNumber;
        }
        node->bounds = bounds;
        node->children[0] = node->children[1] = nullptr;
        node->splitAxis = 0;
        node->firstPrimOffset = orderedBase;
        node->nPrimitives = end - start;
        node->nodeCount = 1;
        return node;
    }

    const BVHPrimitiveInfo* m_Infos;
    CentroidRef* m_Refs;
    const int32_t m_Count;
    uint64_t* m_Ordered;
    const int32_t m_MaxPrimsInNode;
    HostBuffer<BVHBuildNode> m_Arena;
    int64_t m_Created = 0;
};

// Writes the subtree of `node` depth first, first child first, with the node itself
// at `index`; the first child lands at index + 1 and the second after the first
// child's subtree. Large subtrees are written by several threads.
void FlattenSubtree(const BVHBuildNode* node, int32_t index, LinearBVHNode* nodes) {
    LinearBVHNode& out = nodes[index];
    out.bounds = node->bounds;
    if (node->nPrimitives > 0) {
        out.primitivesOffset = node->firstPrimOffset;
        out.nPrimitives = static_cast<uint16_t>(node->nPrimitives);
        out.axis = 0;
        return;
    }
    out.axis = static_cast<uint8_t>(node->splitAxis);
    out.nPrimitives = 0;
    const int32_t second = index + 1 + node->children[0]->nodeCount;
    out.secondChildOffset = second;
    if (node->nodeCount >= kTaskGrain && omp_in_parallel()) {
#pragma omp task default(none) firstprivate(node, index, nodes)
        FlattenSubtree(node->children[0], index + 1, nodes);
        FlattenSubtree(node->children[1], second, nodes);
#pragma omp taskwait
    } else {
        FlattenSubtree(node->children[0], index + 1, nodes);
        FlattenSubtree(node->children[1], second, nodes);
    }
}

// Flattens the tree of `node` at the running offset and advances it; returns the
// node's index.
int32_t FlattenBVHTree(const BVHBuildNode* node, int32_t* offset, LinearBVHNode* nodes) {
    const int32_t index = *offset;
    FlattenSubtree(node, index, nodes);
    *offset += node->nodeCount;
    return index;
}

// Allocates a device array and copies `count` records into it. False after logging
// the runtime's text; a device array that was allocated stays recorded in `device`.
template <typename T>
bool CopyToDevice(const T* host, size_t count, T*& device) {
    DevError err = devMalloc(&device, count * sizeof(T));
    err = devRequireResult(err, device);
    if (err == DevError::Success) err = devMemcpy(device, host, count * sizeof(T), DevMemcpyKind::HostToDevice);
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

// Fills `out` (in leaf order) with the records held by the listed primitives.
template <typename Holder, typename Record>
void CopyRecords(const PrimitiveList& primitives, const uint64_t* ordered, int32_t count, Record* out) {
    SumOverChunks(count, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) out[i] = static_cast<const Holder&>(*primitives[ordered[i]]).record;
        return int64_t{0};
    });
}

bool SameBox(const Bounds3& a, const Bounds3& b) {
    return a.Min.x == b.Min.x && a.Min.y == b.Min.y && a.Min.z == b.Min.z && a.Max.x == b.Max.x &&
           a.Max.y == b.Max.y && a.Max.z == b.Max.z;
}

// Leaves whose box differs from the box of their first primitive.
template <typename Record>
int64_t CountBoundErrors(const LinearBVHNode* nodes, int32_t totalNodes, const Record* records) {
    return SumOverChunks(totalNodes, [&](int64_t begin, int64_t end) {
        int64_t errors = 0;
        for (int64_t i = begin; i < end; ++i) {
            const LinearBVHNode& node = nodes[i];
            if (node.nPrimitives != 0 && !SameBox(node.bounds, records[node.primitivesOffset].WorldBound())) ++errors;
        }
        return errors;
    });
}

// The wide form of a flattened tree (see WideBVHNode), written depth first.
// Given the vertex array of a triangle tree, small subtrees become leaf groups
// and their triangles' paths and leaf boxes are written. Without storage (`out`
// null) it writes nothing and only counts the wide nodes, so that storage of the
// exact size can be had for a second pass.
class WideForm {
public:
    WideForm(const LinearBVHNode* nodes, WideBVHNode* out, TriangleVertices* vertices, LeafBoxBlock* boxes)
        : m_Nodes(nodes), m_Out(out), m_Vertices(vertices), m_Boxes(boxes) {}

    // Makes the wide node of binary node b and everything below it; returns its
    // index. A leaf b makes a wide node with b in slot 0.
    int32_t Make(int32_t b) {
        const int32_t w = m_Count++;
        WideBVHNode node;
        const Bounds3 none;
        for (int s = 0; s < kWideSlots; ++s) {
            SetBox(node, s, none);
            node.child[s] = -1;
            node.count[s] = 0;
            node.path[s] = 0;
        }
        node.used = 0;
        int32_t below[kWideSlots];  // binary interior nodes in slots, -1 elsewhere
        std::fill_n(below, kWideSlots, -1);
        int slots = 0;
        Cut(node, b, 0, 0u, slots, below);
        for (int s = 0; s < kWideSlots; ++s)
            if (below[s] >= 0) node.child[s] = Make(below[s]);
        if (m_Out != nullptr) m_Out[w] = node;
        return w;
    }

    int32_t Count() const { return m_Count; }

private:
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
    // leaf group, or as an interior node `level` is kWideLevels (its wide node is
    // made later, from `below`); otherwise its children are cut in turn.
    void Cut(WideBVHNode& node, int32_t c, int level, uint32_t path, int& slots, int32_t* below) {
        const LinearBVHNode& n = m_Nodes[c];
        if (n.nPrimitives > 0) {
            Fill(node, slots++, n.bounds, path, n.primitivesOffset, n.nPrimitives, false);
            return;
        }
        if (level > 0) {
            int32_t first = 0, count = 0;
            if (Group(c, first, count)) {
                Fill(node, slots++, n.bounds, path, first, static_cast<uint16_t>(count), true);
                return;
            }
            if (level == kWideLevels) {
                below[slots] = c;
                Fill(node, slots++, n.bounds, path, -1, 0, false);
                return;
            }
        }
        const uint32_t axisBit = 1u << (4 + 4 * n.axis + 3 - level);
        const uint32_t sideBit = 1u << (3 - level);
        Cut(node, c + 1, level + 1, path | axisBit, slots, below);
        Cut(node, n.secondChildOffset, level + 1, path | axisBit | sideBit, slots, below);
    }

    // The leaves below interior node c, at most kMaxLeafGroup, each with its path
    // (TriangleVertices::groupPath); false when a leaf holds more than one
    // primitive, lies more than four levels down or there are too many.
    struct GroupLeaf {
        int32_t primitive;
        uint32_t path;
        const Bounds3* box;
    };
    bool CollectLeaves(int32_t c, int level, uint32_t path, GroupLeaf* leaves, int32_t& count) const {
        const LinearBVHNode& n = m_Nodes[c];
        if (n.nPrimitives > 0) {
            if (n.nPrimitives != 1 || count == kMaxLeafGroup) return false;
            leaves[count++] = GroupLeaf{n.primitivesOffset, path, &n.bounds};
            return true;
        }
        if (level == 4) return false;
        const uint32_t axisBit = 1u << (4 + 4 * n.axis + 3 - level);
        const uint32_t sideBit = 1u << (3 - level);
        return CollectLeaves(c + 1, level + 1, path | axisBit, leaves, count) &&
               CollectLeaves(n.secondChildOffset, level + 1, path | axisBit | sideBit, leaves, count);
    }

    // Whether interior node c becomes a leaf group, and then its first primitive
    // and leaf count; with storage, writes its triangles' paths and leaf boxes.
    bool Group(int32_t c, int32_t& first, int32_t& count) {
        if (m_Vertices == nullptr) return false;
        GroupLeaf leaves[kMaxLeafGroup];
        count = 0;
        if (!CollectLeaves(c, 0, 0u, leaves, count)) return false;
        first = leaves[0].primitive;
        for (int32_t k = 1; k < count; ++k) first = std::min(first, leaves[k].primitive);
        // A subtree's primitives are consecutive in leaf order.
        for (int32_t k = 0; k < count; ++k)
            if (leaves[k].primitive - first >= count) return false;
        if (m_Out == nullptr) return true;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t i = leaves[k].primitive;
            m_Vertices[i].groupPath = static_cast<uint16_t>(leaves[k].path);
            LeafBoxBlock& block = m_Boxes[i / 8];
            const Bounds3& b = *leaves[k].box;
            block.lo[0][i % 8] = b.Min.x;
            block.lo[1][i % 8] = b.Min.y;
            block.lo[2][i % 8] = b.Min.z;
            block.hi[0][i % 8] = b.Max.x;
            block.hi[1][i % 8] = b.Max.y;
            block.hi[2][i % 8] = b.Max.z;
        }
        return true;
    }

    const LinearBVHNode* m_Nodes;
    WideBVHNode* m_Out;
    TriangleVertices* m_Vertices;
    LeafBoxBlock* m_Boxes;
    int32_t m_Count = 0;
};

// Makes the device arrays of the wide form and, for triangles, of the vertices.
// False after logging when a device call fails or host staging memory is missing.
bool CopyWideFormToDevice(BVHTree& tree) {
    const bool triangles = tree.primType == PrimitiveKind::Triangle;
    const int32_t n = tree.primCount;
    HostBuffer<TriangleVertices> vertices;
    HostBuffer<LeafBoxBlock> boxes;
    const size_t blocks = (static_cast<size_t>(n) + 7) / 8;
    if (triangles) {
        vertices.reset(AllocateHost<TriangleVertices>(static_cast<size_t>(n)));
        boxes.reset(static_cast<LeafBoxBlock*>(std::aligned_alloc(alignof(LeafBoxBlock), blocks * sizeof(LeafBoxBlock))));
        if (!vertices || !boxes) {
            MV_LOG_ERROR("Unable to apply for sufficient memory");
            return false;
        }
        SumOverChunks(n, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) {
                const Triangle& t = tree.triangles[i];
                const bool small = t.materialIndex > TriangleVertices::kMaterialInRecord && t.materialIndex <= INT16_MAX;
                vertices[i] = TriangleVertices{
                    t.p0, t.p1, t.p2, 0u,
                    small ? static_cast<int16_t>(t.materialIndex) : TriangleVertices::kMaterialInRecord};
            }
            return int64_t{0};
        });
        std::fill_n(reinterpret_cast<char*>(boxes.get()), blocks * sizeof(LeafBoxBlock), char{0});
    }

    WideForm counting(tree.nodes, nullptr, vertices.get(), boxes.get());
    counting.Make(0);
    const size_t capacity = static_cast<size_t>(counting.Count());
    HostBuffer<WideBVHNode> wide(static_cast<WideBVHNode*>(
        std::aligned_alloc(alignof(WideBVHNode), capacity * sizeof(WideBVHNode))));
    if (!wide) {
        MV_LOG_ERROR("Unable to apply for sufficient memory");
        return false;
    }
    WideForm form(tree.nodes, wide.get(), vertices.get(), boxes.get());
    form.Make(0);
    tree.totalWideNodes = form.Count();
    if (!CopyToDevice(wide.get(), static_cast<size_t>(form.Count()), tree.deviceWideNodes)) return false;
    if (!triangles) return true;
    return CopyToDevice(vertices.get(), static_cast<size_t>(n), tree.deviceTriangleVertices) &&
           CopyToDevice(boxes.get(), blocks, tree.deviceLeafBoxes);
}

}  // namespace

namespace {

// Steps 2 onwards of a build over a non-empty list; see BVHTree::Build.
bool BuildSteps(BVHTree& tree, const PrimitiveList& primitives, int32_t type) {
    const int32_t n = static_cast<int32_t>(primitives.size());

    HostBuffer<BVHPrimitiveInfo> infos(AllocateHost<BVHPrimitiveInfo>(static_cast<size_t>(n)));
    HostBuffer<CentroidRef> refs(AllocateHost<CentroidRef>(static_cast<size_t>(n)));
    HostBuffer<uint64_t> ordered(AllocateHost<uint64_t>(static_cast<size_t>(n)));
    if (!infos || !refs || !ordered) {
        MV_LOG_ERROR("Unable to apply for sufficient memory");
        return false;
    }
    const int64_t foreign = SumOverChunks(n, [&](int64_t begin, int64_t end) {
        int64_t others = 0;
        for (int64_t i = begin; i < end; ++i) {
            const Primitive& p = *primitives[i];
            if (p.Kind() != type) ++others;
            const Bounds3 b = p.WorldBound();
            infos[i] = BVHPrimitiveInfo{static_cast<uint64_t>(i), b, 0.5f * b.Min + 0.5f * b.Max};
            refs[i] = CentroidRef{infos[i].centroid, static_cast<uint32_t>(i)};
        }
        return others;
    });
    if (foreign != 0) {
        MV_LOG_ERROR("Primitive array holds primitives of another kind than the tree");
        return false;
    }

    auto buildTree = std::make_unique<BuildTree>(infos.get(), refs.get(), n, ordered.get(), tree.maxPrimsInNode);
    const BVHBuildNode* root = buildTree->Build();
    if (root == nullptr) {
        MV_LOG_ERROR("RecursiveBuild error");
        return false;
    }
    MV_LOG_INFO("Create " + std::to_string(g_BuildNodeCount.load()) + " BVHNodes");

    const int32_t total = root->nodeCount;
    MV_LOG_INFO("totalNodes=[" + std::to_string(total) + "]");
    tree.totalNodes = total;
    tree.nodes = AllocateHost<LinearBVHNode>(static_cast<size_t>(total));
    if (tree.nodes == nullptr) {
        MV_LOG_ERROR("Unable to apply for sufficient memory");
        return false;
    }
    int32_t offset = 0;
    FlattenBVHTree(root, &offset, tree.nodes);

    const int64_t leaves = SumOverChunks(total, [&](int64_t begin, int64_t end) {
        int64_t count = 0;
        for (int64_t i = begin; i < end; ++i) count += tree.nodes[i].nPrimitives != 0 ? 1 : 0;
        return count;
    });
    MV_LOG_INFO("Node has primitives count:[" + std::to_string(leaves) + "]");

    buildTree.reset();
    MV_LOG_INFO("Now, " + std::to_string(g_BuildNodeCount.load()) + " BVHNodes lefts");

    tree.primCount = n;
    tree.primType = type;
    if (tree.isGPU && !CopyToDevice(tree.nodes, static_cast<size_t>(total), tree.deviceNodes)) return false;

    int64_t boundErrors = 0;
    if (type == PrimitiveKind::Sphere) {
        tree.spheres = AllocateHost<Sphere>(static_cast<size_t>(n));
        if (tree.spheres == nullptr) {
            MV_LOG_ERROR("Unable to apply for sufficient memory");
            return false;
        }
        CopyRecords<SpherePrimitive>(primitives, ordered.get(), n, tree.spheres);
        if (tree.isGPU && !CopyToDevice(tree.spheres, static_cast<size_t>(n), tree.deviceSpheres)) return false;
        boundErrors = CountBoundErrors(tree.nodes, total, tree.spheres);
    } else {
        tree.triangles = AllocateHost<Triangle>(static_cast<size_t>(n));
        if (tree.triangles == nullptr) {
            MV_LOG_ERROR("Unable to apply for sufficient memory");
            return false;
        }
        CopyRecords<TrianglePrimitive>(primitives, ordered.get(), n, tree.triangles);
        if (tree.isGPU && !CopyToDevice(tree.triangles, static_cast<size_t>(n), tree.deviceTriangles)) return false;
        boundErrors = CountBoundErrors(tree.nodes, total, tree.triangles);
    }
    MV_LOG_INFO("Error bounds count:[" + std::to_string(boundErrors) + "]");
    if (tree.isGPU && !CopyWideFormToDevice(tree)) return false;
    MV_LOG_INFO("Successfully constructed BVH tree!");
    return true;
}

}  // namespace

bool BVHTree::Build(PrimitiveList& primitives, int32_t type, bool gpu) {
    Release();
    isGPU = gpu;
    // The list is consumed whatever the outcome.
    struct ConsumeList {
        PrimitiveList& list;
        ~ConsumeList() { PrimitiveList().swap(list); }
    } consume{primitives};

    if (primitives.empty()) {
        MV_LOG_ERROR("Primitive array is an empty array");
        return false;
    }
    bool ok = false;
#pragma omp parallel if (primitives.size() >= static_cast<size_t>(kParallelThreshold))
#pragma omp single
    ok = BuildSteps(*this, primitives, type);
    return ok;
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
