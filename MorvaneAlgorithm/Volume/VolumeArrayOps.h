#pragma once
// Operations on host volume arrays of X·Y·Z voxels (x fastest, then y, then z)
// that the volume loaders run before upload: clamping into a window, finding the
// value range, mirroring along axes and reordering axes. Each exists for 32-bit
// float voxels and for signed 16-bit voxels. Log lines name
// "MorvaneAlgorithm/Volume/Volume".
#include <cstddef>
#include <cstdint>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// Number of voxels of a resolution, in 64 bits.
inline uint64_t voxelCount(const uint3& resolution) {
    return uint64_t{resolution.x} * resolution.y * resolution.z;
}

// Truncates toward zero and saturates to [-32768, 32767]; NaN gives 0.
int16_t saturateToShort(double value);

// Replaces voxels below windowMin by windowMin and above windowMax by windowMax
// (NaN stays), warns with the two counts when anything was replaced, and writes
// the window, its width and the reciprocal of the width. Always true.
bool clampVolumeData(float* data, float windowMin, float windowMax, const uint3& resolution, float& outMin,
                     float& outMax, float& range, float& invRange);
// 16-bit form: voxels are compared as floats; a replaced voxel gets the bound
// truncated toward zero (saturated to the 16-bit range).
bool clampVolumeData(int16_t* data, float windowMin, float windowMax, const uint3& resolution, float& outMin,
                     float& outMax, float& range, float& invRange);

// Mirrors in place along every axis whose flag is non-zero (x, then y, then z).
// False only for a null array.
bool flipVolumeData(float* data, const uint3& resolution, const uint3& flip);
bool flipVolumeData(int16_t* data, const uint3& resolution, const uint3& flip);

// Reorders the axes so that new axis i is old axis permutation[i] (a valid
// permutation of 0, 1, 2). `resolution` is the one before reordering; the caller
// replaces it by permuteResolution. `data` is an owned array from new[]
// (allocateVoxels). When the x axis stays (permutation[0] is 0), whole rows of
// voxels change places within the array; otherwise the voxels are written once,
// reordered, into a new array of the same size, which replaces it, and the old
// one is freed. False, with `data` and its voxels unchanged, when the memory
// needed cannot be allocated, the array is null or the permutation is not one of
// 0, 1, 2.
bool permuteVolumeData(float*& data, const uint3& resolution, const uint3& permutation);
bool permuteVolumeData(int16_t*& data, const uint3& resolution, const uint3& permutation);

// The voxels that permuteVolumeData and then flipVolumeData (on the new axes)
// give, with the same arguments and failures. When the x axis stays the rows
// move in one pass, each mirrored as it moves when x is flipped, and nothing is
// left for a second pass.
bool reorderVolumeData(float*& data, const uint3& resolution, const uint3& permutation, const uint3& flip);
bool reorderVolumeData(int16_t*& data, const uint3& resolution, const uint3& permutation, const uint3& flip);

// Minimum and maximum over all voxels (NaN ignored); when the maximum is greater,
// also range and its reciprocal, and true. Otherwise logs both values and returns
// false with only min and max written.
bool computeVolumeMinMax(const float* data, float& outMin, float& outMax, float& range, float& invRange,
                         const uint3& resolution);
bool computeVolumeMinMax(const int16_t* data, float& outMin, float& outMax, float& range, float& invRange,
                         const uint3& resolution);

// Minimum and maximum of `count` floats (NaN ignored); the largest finite float
// and the lowest finite float when none is a number. Logs nothing.
void findVolumeMinMax(const float* data, uint64_t count, float& outMin, float& outMax);

// Copies `bytes` bytes, in blocks spread over the cores for large arrays.
void copyVoxelsParallel(const void* source, void* destination, size_t bytes);

// (res[p0], res[p1], res[p2]); the resolution itself for an invalid permutation.
uint3 permuteResolution(const uint3& resolution, const uint3& permutation);

// The permutation that undoes `permutation` (q[p[i]] = i); an invalid one itself.
uint3 inversePermutation(const uint3& permutation);

}  // namespace MorvaneAlgorithm
