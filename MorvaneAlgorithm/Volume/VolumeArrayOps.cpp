#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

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

template <typename T>
bool permuteImpl(T* data, const uint3& resolution, const uint3& p) {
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
    std::unique_ptr<T[]> temp = allocateVoxels<T>(n);
    if (!temp) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    if (n != 0) std::memcpy(temp.get(), data, n * sizeof(T));
    const uint64_t oldStride[3] = {1, resolution.x, uint64_t{resolution.x} * resolution.y};
    const uint3 nr = permuteResolution(resolution, p);
    const uint64_t newSize[3] = {nr.x, nr.y, nr.z};
    const uint64_t srcStride[3] = {oldStride[p.x], oldStride[p.y], oldStride[p.z]};
    const uint64_t dstStride[3] = {1, nr.x, uint64_t{nr.x} * nr.y};
    const bool parallel = static_cast<int64_t>(n) >= kParallelThreshold;
    const T* in = temp.get();
    if (p.x == 0) {
        // New x is old x: rows stay contiguous on both sides.
#pragma omp parallel for if (parallel) schedule(static)
        for (int64_t k = 0; k < static_cast<int64_t>(nr.z); ++k) {
            for (uint64_t j = 0; j < nr.y; ++j) {
                T* out = data + nr.x * (j + uint64_t{nr.y} * static_cast<uint64_t>(k));
                const T* src = in + j * srcStride[1] + static_cast<uint64_t>(k) * srcStride[2];
                for (uint64_t i = 0; i < nr.x; ++i) out[i] = src[i * srcStride[0]];
            }
        }
        return true;
    }
    // The old x axis (contiguous in the source) became new axis a; reading along
    // new x jumps by a whole row or slice. Tiles of kTile × kTile over (new x,
    // new a) make every source cache line fetched for one new-x step serve the
    // next kTile steps along a, while the output is still written in rows.
    constexpr uint64_t kTile = 32;
    const int a = p.y == 0 ? 1 : 2;
    const int b = 3 - a;
    const uint64_t tilesX = (newSize[0] + kTile - 1) / kTile;
    const uint64_t tilesA = (newSize[a] + kTile - 1) / kTile;
    const int64_t work = static_cast<int64_t>(newSize[b] * tilesA);
#pragma omp parallel for if (parallel) schedule(static)
    for (int64_t w = 0; w < work; ++w) {
        const uint64_t ib = static_cast<uint64_t>(w) / tilesA;
        const uint64_t a0 = (static_cast<uint64_t>(w) % tilesA) * kTile;
        const uint64_t a1 = std::min(a0 + kTile, newSize[a]);
        for (uint64_t tx = 0; tx < tilesX; ++tx) {
            const uint64_t x0 = tx * kTile;
            const uint64_t x1 = std::min(x0 + kTile, newSize[0]);
            for (uint64_t ia = a0; ia < a1; ++ia) {
                T* out = data + ia * dstStride[a] + ib * dstStride[b];
                const T* src = in + ia * srcStride[a] + ib * srcStride[b];
                for (uint64_t i = x0; i < x1; ++i) out[i] = src[i * srcStride[0]];
            }
        }
    }
    return true;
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

bool permuteVolumeData(float* data, const uint3& resolution, const uint3& permutation) {
    return permuteImpl(data, resolution, permutation);
}
bool permuteVolumeData(int16_t* data, const uint3& resolution, const uint3& permutation) {
    return permuteImpl(data, resolution, permutation);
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

uint3 permuteResolution(const uint3& resolution, const uint3& permutation) {
    if (!isPermutation(permutation)) return resolution;
    const unsigned int r[3] = {resolution.x, resolution.y, resolution.z};
    return uint3{r[permutation.x], r[permutation.y], r[permutation.z]};
}

}  // namespace MorvaneAlgorithm
