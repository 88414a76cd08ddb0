#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume";

// Arrays below this many voxels are handled on the calling thread: thread start-up
// would cost more than the pass.
constexpr int64_t kParallelThreshold = int64_t{1} << 18;

template <typename T>
T clampedBound(float bound);
template <>
float clampedBound<float>(float bound) { return bound; }
template <>
int16_t clampedBound<int16_t>(float bound) { return saturateToShort(bound); }

template <typename T>
bool clampImpl(T* data, float windowMin, float windowMax, const uint3& resolution, float& outMin, float& outMax,
               float& range, float& invRange) {
    const int64_t n = static_cast<int64_t>(voxelCount(resolution));
    const T low = clampedBound<T>(windowMin);
    const T high = clampedBound<T>(windowMax);
    uint64_t lowCount = 0;
    uint64_t highCount = 0;
    if (data != nullptr) {
#pragma omp parallel for reduction(+ : lowCount, highCount) if (n >= kParallelThreshold) schedule(static)
        for (int64_t i = 0; i < n; ++i) {
            const float v = static_cast<float>(data[i]);
            if (windowMin > v) {
                data[i] = low;
                ++lowCount;
            } else if (v > windowMax) {
                data[i] = high;
                ++highCount;
            }
        }
    }
    if (lowCount != 0 || highCount != 0) {
        MV_LOG_WARNING(std::to_string(lowCount) + " voxel value lower the bound, and " + std::to_string(highCount) +
                       " voxel value higher the bound.");
    }
    outMin = windowMin;
    outMax = windowMax;
    range = windowMax - windowMin;
    invRange = 1.0f / range;
    return true;
}

template <typename T>
bool flipImpl(T* data, const uint3& resolution, const uint3& flip) {
    if (data == nullptr) {
        MV_LOG_ERROR("Null data pointer, flip failed.");
        return false;
    }
    const uint64_t X = resolution.x;
    const uint64_t Y = resolution.y;
    const int64_t Z = resolution.z;
    const bool parallel = static_cast<int64_t>(voxelCount(resolution)) >= kParallelThreshold;
    if (flip.x != 0) {
#pragma omp parallel for if (parallel) schedule(static)
        for (int64_t z = 0; z < Z; ++z) {
            for (uint64_t y = 0; y < Y; ++y) {
                T* row = data + X * (y + Y * static_cast<uint64_t>(z));
                std::reverse(row, row + X);
            }
        }
    }
    if (flip.y != 0) {
#pragma omp parallel for if (parallel) schedule(static)
        for (int64_t z = 0; z < Z; ++z) {
            T* slice = data + X * Y * static_cast<uint64_t>(z);
            for (uint64_t y = 0; y < Y / 2; ++y) {
                std::swap_ranges(slice + X * y, slice + X * (y + 1), slice + X * (Y - 1 - y));
            }
        }
    }
    if (flip.z != 0) {
        const uint64_t sliceSize = X * Y;
#pragma omp parallel for if (parallel) schedule(static)
        for (int64_t z = 0; z < Z / 2; ++z) {
            T* a = data + sliceSize * static_cast<uint64_t>(z);
            T* b = data + sliceSize * static_cast<uint64_t>(Z - 1 - z);
            std::swap_ranges(a, a + sliceSize, b);
        }
    }
    return true;
}

// Copies 4 x 4 floats: rows r of `in` (stride inStride) become columns of `out`
// (stride outStride), so that both sides move whole 16-byte vectors.
inline void transpose4x4(const float* in, ptrdiff_t inStride, float* out, ptrdiff_t outStride) {
#if defined(__SSE2__)
    __m128 r0 = _mm_loadu_ps(in);
    __m128 r1 = _mm_loadu_ps(in + inStride);
    __m128 r2 = _mm_loadu_ps(in + 2 * inStride);
    __m128 r3 = _mm_loadu_ps(in + 3 * inStride);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(out, r0);
    _mm_storeu_ps(out + outStride, r1);
    _mm_storeu_ps(out + 2 * outStride, r2);
    _mm_storeu_ps(out + 3 * outStride, r3);
#else
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[c * outStride + r] = in[r * inStride + c];
#endif
}

// A block of a reordering that moves the old x axis: out[ia·outA + i] =
// in[ia + i·inX] for i < rows and ia < length. Four destination rows at a time
// receive their whole piece of the block, so each destination line is written in
// one go.
template <typename T>
void transposeBlock(const T* in, ptrdiff_t inX, T* out, ptrdiff_t outA, uint64_t rows, uint64_t length) {
    uint64_t ia = 0;
    if constexpr (std::is_same_v<T, float>) {
        for (; ia + 4 <= length; ia += 4) {
            T* o = out + ptrdiff_t(ia) * outA;
            uint64_t i = 0;
            for (; i + 4 <= rows; i += 4) transpose4x4(in + ia + ptrdiff_t(i) * inX, inX, o + ptrdiff_t(i), outA);
            for (; i < rows; ++i) {
                for (uint64_t q = 0; q < 4; ++q) o[ptrdiff_t(q) * outA + ptrdiff_t(i)] = in[ia + q + ptrdiff_t(i) * inX];
            }
        }
    }
    for (; ia < length; ++ia) {
        for (uint64_t i = 0; i < rows; ++i) out[ptrdiff_t(ia) * outA + ptrdiff_t(i)] = in[ia + ptrdiff_t(i) * inX];
    }
}

// Writes `in` (resolution before reordering) reordered into `out`: new axis i is
// old axis p[i]. The writes run along new x, each destination cache line filled
// by one thread in one go.
template <typename T>
void permuteInto(const T* in, T* out, const uint3& resolution, const uint3& p, bool parallel) {
    const uint64_t oldStride[3] = {1, resolution.x, uint64_t{resolution.x} * resolution.y};
    const uint3 nr = permuteResolution(resolution, p);
    const uint64_t newSize[3] = {nr.x, nr.y, nr.z};
    const uint64_t srcStride[3] = {oldStride[p.x], oldStride[p.y], oldStride[p.z]};
    const uint64_t dstStride[3] = {1, nr.x, uint64_t{nr.x} * nr.y};
    if (p.x == 0) {
        // New x is old x: rows stay contiguous on both sides.
#pragma omp parallel for if (parallel) schedule(static)
        for (int64_t k = 0; k < static_cast<int64_t>(nr.z); ++k) {
            for (uint64_t j = 0; j < nr.y; ++j) {
                std::memcpy(out + nr.x * (j + uint64_t{nr.y} * static_cast<uint64_t>(k)),
                            in + j * srcStride[1] + static_cast<uint64_t>(k) * srcStride[2], nr.x * sizeof(T));
            }
        }
        return;
    }
    // The old x axis (contiguous in the source) became new axis a. Each work item
    // takes a block of source rows (whole rows along old x, one per new x in the
    // block), copies them into a per-thread buffer, which reads the source in long
    // runs the prefetchers follow (the rows lie a slice or more apart, and short
    // pieces of them would be read one cache miss at a time), and transposes the
    // block from the buffer 4 × 4 at a time, writing each destination row's piece
    // of the block in one go.
    const int a = p.y == 0 ? 1 : 2;
    const int b = 3 - a;
    const uint64_t rowLength = newSize[a];
    // Buffer rows a little longer than the source rows, so that rows of the
    // buffer do not all map to the same cache sets.
    const uint64_t bufferStride = rowLength + 16;
    // About 128 KiB of buffer: a block of up to 64 rows.
    const uint64_t blockRows =
        std::clamp<uint64_t>((uint64_t{128} << 10) / (bufferStride * sizeof(T)) / 4 * 4, 4, 64);
    const int threads = parallel ? omp_get_max_threads() : 1;
    std::unique_ptr<T[]> buffers = allocateVoxels<T>(static_cast<size_t>(threads) * blockRows * bufferStride);
    const uint64_t blocks = (newSize[0] + blockRows - 1) / blockRows;
    const int64_t work = static_cast<int64_t>(newSize[b] * blocks);
#pragma omp parallel for if (parallel) schedule(static)
    for (int64_t w = 0; w < work; ++w) {
        const uint64_t ib = static_cast<uint64_t>(w) / blocks;
        const uint64_t x0 = (static_cast<uint64_t>(w) % blocks) * blockRows;
        const uint64_t x1 = std::min(x0 + blockRows, newSize[0]);
        const T* src = in + ib * srcStride[b];
        T* dst = out + ib * dstStride[b] + x0;
        if (!buffers) {
            // No room for the buffers: the same transposition straight from the source.
            transposeBlock(src + x0 * srcStride[0], ptrdiff_t(srcStride[0]), dst, ptrdiff_t(dstStride[a]), x1 - x0,
                           rowLength);
            continue;
        }
        T* buffer = buffers.get() + static_cast<size_t>(parallel ? omp_get_thread_num() : 0) * blockRows * bufferStride;
        for (uint64_t i = x0; i < x1; ++i)
            std::memcpy(buffer + (i - x0) * bufferStride, src + i * srcStride[0], rowLength * sizeof(T));
        transposeBlock(buffer, ptrdiff_t(bufferStride), dst, ptrdiff_t(dstStride[a]), x1 - x0, rowLength);
    }
}

// In-place reordering that keeps the x axis: new row (y', z') is old row
// source(y', z'), mirrored when flip.x. The rows' permutation falls into cycles,
// each followed once: along a cycle c0, c1, ... every row takes the one after it
// and the last takes the saved first. Short cycles are moved whole, several per
// work item with one spare row per thread; long ones (a transposition of the y
// and z axes makes a few cycles of almost all rows) are cut into pieces that
// threads move at the same time: each piece first saves the row it starts at,
// which the piece before it along the cycle takes last.
template <typename T>
class RowReorder {
public:
    RowReorder(const uint3& resolution, const uint3& p, const uint3& flip)
        : m_X(resolution.x), m_OldY(resolution.y), m_FlipX(flip.x != 0), m_FlipY(flip.y != 0), m_FlipZ(flip.z != 0),
          m_SwapYZ(p.y == 2) {
        const uint3 n = permuteResolution(resolution, p);
        m_NewY = n.y;
        m_NewZ = n.z;
        m_Rows = uint64_t{n.y} * n.z;
    }

    // Plans the moves; false when the memory for the plan is not there (or the
    // volume has more rows than a plan can count).
    bool Plan(int threads) {
        if (m_Rows > std::numeric_limits<uint32_t>::max()) return false;
        const size_t rows = static_cast<size_t>(m_Rows);
        m_Order.reset(new (std::nothrow) uint32_t[rows]);
        std::unique_ptr<uint64_t[]> visited(new (std::nothrow) uint64_t[rows / 64 + 1]());
        if (!m_Order || !visited) return false;
        try {
            size_t end = 0;
            size_t shortRun = 0;  // rows of whole cycles gathered into the open item
            for (size_t start = 0; start < rows; ++start) {
                if ((visited[start / 64] >> (start % 64)) & 1u) continue;
                const size_t first = end;
                size_t row = start;
                do {
                    visited[row / 64] |= uint64_t{1} << (row % 64);
                    m_Order[end++] = static_cast<uint32_t>(row);
                    row = Source(row);
                } while (row != start);
                if (end - first <= kPieceRows) {
                    if (shortRun == 0) m_Items.push_back(Item{first, end, kWholeCycles});
                    m_Items.back().end = end;
                    shortRun += end - first;
                    if (shortRun >= kPieceRows) shortRun = 0;
                    continue;
                }
                shortRun = 0;
                const size_t firstPiece = m_Items.size();
                for (size_t a = first; a < end; a += kPieceRows) m_Items.push_back(Item{a, std::min(a + kPieceRows, end), 0});
                for (size_t i = firstPiece; i < m_Items.size(); ++i) {
                    m_Items[i].next = i + 1 < m_Items.size() ? i + 1 : firstPiece;
                    m_Items[i].saved = m_Saved++;
                }
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_Spare = allocateVoxels<T>((m_Saved + static_cast<size_t>(threads)) * m_X);
        return m_Spare != nullptr;
    }

    void Apply(T* data, int threads) const {
        const int64_t items = static_cast<int64_t>(m_Items.size());
        T* saved = m_Spare.get();
#pragma omp parallel for if (threads > 1) num_threads(threads) schedule(static)
        for (int64_t i = 0; i < items; ++i) {
            const Item& item = m_Items[static_cast<size_t>(i)];
            if (item.next != kWholeCycles) std::memcpy(saved + item.saved * m_X, Row(data, item.begin), m_X * sizeof(T));
        }
#pragma omp parallel for if (threads > 1) num_threads(threads) schedule(dynamic)
        for (int64_t i = 0; i < items; ++i) {
            const Item& item = m_Items[static_cast<size_t>(i)];
            if (item.next != kWholeCycles) {
                for (size_t k = item.begin; k + 1 < item.end; ++k) Move(Row(data, k + 1), Row(data, k));
                Move(saved + m_Items[item.next].saved * m_X, Row(data, item.end - 1));
                continue;
            }
            T* spare = saved + (m_Saved + static_cast<size_t>(threads > 1 ? omp_get_thread_num() : 0)) * m_X;
            for (size_t first = item.begin; first < item.end;) {
                // One cycle: it ends where the row after the last is the first again.
                size_t last = first;
                while (Source(m_Order[last]) != m_Order[first]) ++last;
                std::memcpy(spare, Row(data, first), m_X * sizeof(T));
                for (size_t k = first; k < last; ++k) Move(Row(data, k + 1), Row(data, k));
                Move(spare, Row(data, last));
                first = last + 1;
            }
        }
    }

private:
    static constexpr size_t kPieceRows = 256;
    static constexpr size_t kWholeCycles = std::numeric_limits<size_t>::max();

    // Rows order[begin, end): a piece of a long cycle (next: the piece after it
    // along the cycle; saved: its slot among the saved rows), or whole cycles
    // (next kWholeCycles).
    struct Item {
        size_t begin, end, next;
        size_t saved = 0;
    };

    // The old row that new row `row` takes.
    size_t Source(size_t row) const {
        const uint64_t y = row % m_NewY, z = row / m_NewY;
        const uint64_t u = m_FlipY ? m_NewY - 1 - y : y;
        const uint64_t v = m_FlipZ ? m_NewZ - 1 - z : z;
        return static_cast<size_t>(m_SwapYZ ? v + m_OldY * u : u + m_OldY * v);
    }
    T* Row(T* data, size_t orderIndex) const { return data + size_t{m_Order[orderIndex]} * m_X; }
    void Move(const T* from, T* to) const {
        if (m_FlipX) {
            std::reverse_copy(from, from + m_X, to);
        } else {
            std::memcpy(to, from, m_X * sizeof(T));
        }
    }

    size_t m_X;
    uint64_t m_OldY;
    uint64_t m_NewY = 0, m_NewZ = 0, m_Rows = 0;
    bool m_FlipX, m_FlipY, m_FlipZ, m_SwapYZ;
    std::unique_ptr<uint32_t[]> m_Order;
    std::vector<Item> m_Items;
    size_t m_Saved = 0;
    std::unique_ptr<T[]> m_Spare;
};

template <typename T>
bool reorderImpl(T*& data, const uint3& resolution, const uint3& p, const uint3& flip) {
    // A bad permutation would address voxels outside the array.
    if (!isPermutation(p)) {
        MV_LOG_ERROR("Invalid permutation: [" + formatUInt3(p) + "]");
        return false;
    }
    const uint64_t n = voxelCount(resolution);
    if (data == nullptr && n != 0) {
        MV_LOG_ERROR("Null data pointer, permute failed.");
        return false;
    }
    const bool mirrored = flip.x != 0 || flip.y != 0 || flip.z != 0;
    if (n == 0 || (isIdentityPermutation(p) && !mirrored)) return true;
    const bool parallel = static_cast<int64_t>(n) >= kParallelThreshold;
    if (p.x == 0 && !isIdentityPermutation(p)) {
        const int threads = parallel ? omp_get_max_threads() : 1;
        RowReorder<T> reorder(resolution, p, flip);
        if (!reorder.Plan(threads)) {
            MV_LOG_ERROR("Unable to request sufficient amount of memory!");
            return false;
        }
        reorder.Apply(data, threads);
        return true;
    }
    if (!isIdentityPermutation(p)) {
        std::unique_ptr<T[]> reordered = allocateVoxels<T>(n);
        if (!reordered) {
            MV_LOG_ERROR("Unable to request sufficient amount of memory!");
            return false;
        }
        // One pass into the new array, which then takes the old one's place.
        permuteInto(data, reordered.get(), resolution, p, parallel);
        delete[] data;
        data = reordered.release();
    }
    return !mirrored || flipImpl(data, permuteResolution(resolution, p), flip);
}

// Running minimum and maximum over n voxels, starting from lo and hi; NaN ignored.
// Each thread keeps one running pair per lane of a block, so that the compiler
// can compare whole vectors at a time; the lanes are combined at the end.
template <typename T>
void reduceMinMax(const T* data, int64_t n, float& lo, float& hi) {
    if (data == nullptr) return;
    constexpr int64_t kLanes = 16;
    const int64_t blocks = n / kLanes;
    // The threads start from copies: lo and hi are written in the critical section
    // while other threads may still be starting.
    const float startLo = lo;
    const float startHi = hi;
#pragma omp parallel if (n >= kParallelThreshold)
    {
        float laneLo[kLanes];
        float laneHi[kLanes];
        std::fill(laneLo, laneLo + kLanes, startLo);
        std::fill(laneHi, laneHi + kLanes, startHi);
#pragma omp for schedule(static) nowait
        for (int64_t b = 0; b < blocks; ++b) {
            const T* block = data + b * kLanes;
            for (int64_t k = 0; k < kLanes; ++k) {
                const float v = static_cast<float>(block[k]);
                laneLo[k] = v < laneLo[k] ? v : laneLo[k];
                laneHi[k] = v > laneHi[k] ? v : laneHi[k];
            }
        }
#pragma omp critical(MorvaneVolumeMinMax)
        {
            for (int64_t k = 0; k < kLanes; ++k) {
                if (laneLo[k] < lo) lo = laneLo[k];
                if (laneHi[k] > hi) hi = laneHi[k];
            }
        }
    }
    for (int64_t i = blocks * kLanes; i < n; ++i) {
        const float v = static_cast<float>(data[i]);
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
}

template <typename T>
bool minMaxImpl(const T* data, float& outMin, float& outMax, float& range, float& invRange, const uint3& resolution) {
    float lo = std::is_same_v<T, float> ? std::numeric_limits<float>::max() : 32767.0f;
    float hi = std::is_same_v<T, float> ? -std::numeric_limits<float>::max() : -32768.0f;
    reduceMinMax(data, static_cast<int64_t>(voxelCount(resolution)), lo, hi);
    outMin = lo;
    outMax = hi;
    if (!(hi > lo)) {
        MV_LOG_ERROR("Cannot calculate min value and max value correctly! dataMin:" + formatFloat(lo) +
                     " dataMax:" + formatFloat(hi));
        return false;
    }
    range = hi - lo;
    invRange = 1.0f / range;
    return true;
}

}  // namespace

int16_t saturateToShort(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t <= -32768.0) return std::numeric_limits<int16_t>::min();
    if (t >= 32767.0) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(t);
}

bool clampVolumeData(float* data, float windowMin, float windowMax, const uint3& resolution, float& outMin,
                     float& outMax, float& range, float& invRange) {
    return clampImpl(data, windowMin, windowMax, resolution, outMin, outMax, range, invRange);
}
bool clampVolumeData(int16_t* data, float windowMin, float windowMax, const uint3& resolution, float& outMin,
                     float& outMax, float& range, float& invRange) {
    return clampImpl(data, windowMin, windowMax, resolution, outMin, outMax, range, invRange);
}

bool flipVolumeData(float* data, const uint3& resolution, const uint3& flip) {
    return flipImpl(data, resolution, flip);
}
bool flipVolumeData(int16_t* data, const uint3& resolution, const uint3& flip) {
    return flipImpl(data, resolution, flip);
}

bool permuteVolumeData(float*& data, const uint3& resolution, const uint3& permutation) {
    return reorderImpl(data, resolution, permutation, uint3{0, 0, 0});
}
bool permuteVolumeData(int16_t*& data, const uint3& resolution, const uint3& permutation) {
    return reorderImpl(data, resolution, permutation, uint3{0, 0, 0});
}

bool reorderVolumeData(float*& data, const uint3& resolution, const uint3& permutation, const uint3& flip) {
    return reorderImpl(data, resolution, permutation, flip);
}
bool reorderVolumeData(int16_t*& data, const uint3& resolution, const uint3& permutation, const uint3& flip) {
    return reorderImpl(data, resolution, permutation, flip);
}

bool computeVolumeMinMax(const float* data, float& outMin, float& outMax, float& range, float& invRange,
                         const uint3& resolution) {
    return minMaxImpl(data, outMin, outMax, range, invRange, resolution);
}
bool computeVolumeMinMax(const int16_t* data, float& outMin, float& outMax, float& range, float& invRange,
                         const uint3& resolution) {
    return minMaxImpl(data, outMin, outMax, range, invRange, resolution);
}

void findVolumeMinMax(const float* data, uint64_t count, float& outMin, float& outMax) {
    outMin = std::numeric_limits<float>::max();
    outMax = -std::numeric_limits<float>::max();
    reduceMinMax(data, static_cast<int64_t>(count), outMin, outMax);
}

void copyVoxelsParallel(const void* source, void* destination, size_t bytes) {
    constexpr size_t kBlock = size_t{4} << 20;
    const int64_t blocks = static_cast<int64_t>((bytes + kBlock - 1) / kBlock);
    const auto* in = static_cast<const unsigned char*>(source);
    auto* out = static_cast<unsigned char*>(destination);
#pragma omp parallel for schedule(static) if (bytes >= size_t{4} * kParallelThreshold)
    for (int64_t b = 0; b < blocks; ++b) {
        const size_t first = static_cast<size_t>(b) * kBlock;
        std::memcpy(out + first, in + first, std::min(kBlock, bytes - first));
    }
}

uint3 permuteResolution(const uint3& resolution, const uint3& permutation) {
    if (!isPermutation(permutation)) return resolution;
    const unsigned int r[3] = {resolution.x, resolution.y, resolution.z};
    return uint3{r[permutation.x], r[permutation.y], r[permutation.z]};
}

uint3 inversePermutation(const uint3& permutation) {
    if (!isPermutation(permutation)) return permutation;
    unsigned int inverse[3] = {0, 1, 2};
    const unsigned int p[3] = {permutation.x, permutation.y, permutation.z};
    for (unsigned int i = 0; i < 3; ++i) inverse[p[i]] = i;
    return uint3{inverse[0], inverse[1], inverse[2]};
}

}  // namespace MorvaneAlgorithm
