#pragma once
// Point clouds in the binary "points3D" layout of sparse reconstruction models:
// a 64-bit count, then per point its 64-bit id (from 0), x, y, z as doubles, red,
// green and blue bytes, an error (0) and a track length (0) with that many 8-byte
// track elements. Little-endian, no padding. The training-data replay writes one
// file per frame; the sparse-model writer merges them and thins the result per
// voxel.
#include <cstdint>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// Writes the points with their colours (channels in [0, 1]; each byte is
// c * 255 truncated and clamped to 0 … 255). "Inconsistent number of points and
// colors" when the lists differ in length, "Cannot open the file " + path when it
// cannot be written; false in both cases.
bool WriteColmapPoints3D(const std::string& path, const std::vector<float3>& points,
                         const std::vector<float3>& colors);

// Reads a points file; colours come back as byte / 255. Ids and errors are
// ignored, tracks skipped. A failure is logged with the field and the point it
// stopped at; the lists then hold what was read so far (zeros after it). A count
// larger than the file can hold is refused before anything is allocated.
bool ReadColmapPoints3D(const std::string& path, std::vector<float3>& points, std::vector<float3>& colors);

// Keeps at most `maxPerVoxel` points (with their colours, in input order) in
// each cube of edge `voxelSize`. Dropped points are counted and logged. A voxel
// size that is not a finite number above 0 leaves the cloud as it is; a point
// whose voxel index does not fit a 32-bit int (or is not a number) is dropped.
void PackPointCloud(std::vector<float3>& points, std::vector<float3>& colors, float voxelSize, int32_t maxPerVoxel);

}  // namespace MorvaneAlgorithm
