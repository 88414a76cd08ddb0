/*
 * Turns a list of points and a matching list of colours, paired by index, into ASCII PLY text. The
 * whole file is built in memory first, header and then one line per point, and is then written
 * over path with a single ReplaceFileText call. No file is touched when the lists differ in
 * length.
 */
#include "MorvaneAlgorithm/Scene/PointCloudPly.h"

#include <charconv>

#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Scene/Scene_morvane";

void AppendFloat(std::string& text, float value) {
    char buffer[32];
    // to_chars writes the shortest text that reads back to the same float without using the
    // locale; 32 characters are enough for any float.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    text.append(buffer, result.ptr);
}

// For example, 0.5 becomes 127.5, which is truncated to 127.
void AppendByte(std::string& text, float channel) { text += std::to_string(SaturateToUInt8(channel * 255.0f)); }

}  // namespace

bool WritePlyPoints(const std::string& path, const std::vector<float3>& points, const std::vector<float3>& colors) {
    if (points.size() != colors.size()) {
        MV_LOG_ERROR("Inconsistent number of points and colors");
        return false;
    }
    // The vertex count in the header comes from points.size() and must equal the number of lines
    // appended below.
    std::string text =
        "ply\nformat ascii 1.0\nelement vertex " + std::to_string(points.size()) +
        "\nproperty float x\nproperty float y\nproperty float z\n"
        "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
    // An estimate of about 48 characters per line; it affects only capacity, not the output.
    text.reserve(text.size() + points.size() * 48);
    for (size_t i = 0; i < points.size(); ++i) {
        AppendFloat(text, points[i].x);
        text += ' ';
        AppendFloat(text, points[i].y);
        text += ' ';
        AppendFloat(text, points[i].z);
        text += ' ';
        AppendByte(text, colors[i].x);
        text += ' ';
        AppendByte(text, colors[i].y);
        text += ' ';
        AppendByte(text, colors[i].z);
        text += '\n';
    }
    bool opened = false;
    // Any failure of ReplaceFileText is reported as "Cannot open the file".
    if (!ReplaceFileText(path, text, opened)) {
        MV_LOG_ERROR("Cannot open the file " + path);
        return false;
    }
    return true;
}

}  // namespace MorvaneAlgorithm
