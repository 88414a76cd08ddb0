#pragma once
// Point clouds as ASCII PLY files, for point-cloud viewers and reconstruction
// tools: one "vertex" element with float x, y, z and uchar red, green, blue,
// one vertex per line after the header, LF line ends. Coordinates are written
// in the shortest form that reads back to the same float, independent of the
// process locale. Log lines name "MorvaneAlgorithm/Scene/Scene_morvane".
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// Writes the points with their colours (channels in [0, 1]; each byte is c * 255
// truncated and clamped to 0 ... 255), replacing `path`. "Inconsistent number of
// points and colors" when the lists differ in length, "Cannot open the file " +
// path when it cannot be written; false in both cases.
bool WritePlyPoints(const std::string& path, const std::vector<float3>& points, const std::vector<float3>& colors);

}  // namespace MorvaneAlgorithm
