/*
 * Turns the G-buffer matrix record into parallel name/value attribute lists and formats a 4 x 4
 * float matrix as one bracketed line of text, with formatFloat producing every number.
 */
#include "MorvaneAlgorithm/Camera/GBufferMatrices.h"

#include <utility>

#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {

void GBufferMatrices::ToJson(std::vector<std::string>& names, std::vector<std::string>& values) const {
    // This table fixes the attribute order: camera matrices first, then the volume matrices, then
    // the bounds. The strings are copied out, so the record may be discarded afterwards.
    const std::pair<const char*, const std::string*> pairs[] = {
        {"Camera2World", &Camera2World},         {"World2Camera", &World2Camera},
        {"Camera2Screen", &Camera2Screen},       {"Screen2Raster", &Screen2Raster},
        {"Raster2Screen", &Raster2Screen},       {"Raster2Camera", &Raster2Camera},
        {"VolumeToVisSpace", &VolumeToVisSpace}, {"VisSpaceToVolume", &VisSpaceToVolume},
        {"VolumeToWorld", &VolumeToWorld},       {"WorldToVolume", &WorldToVolume},
        {"VolumeBoundMin", &VolumeBoundMin},     {"VolumeBoundMax", &VolumeBoundMax},
    };
    for (const auto& [name, value] : pairs) {
        names.emplace_back(name);
        values.push_back(*value);
    }
    // fov is the only field held as a number, so it is formatted here and always appended last.
    // The lists are appended to and never cleared, so two calls give 26 entries.
    names.emplace_back("fov");
    values.push_back(formatFloat(fov));
}

std::string MatrixToString(const float (&m)[4][4]) {
    std::string text = "[";
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // A comma goes before every entry except row 0, column 0, so the 16 entries carry 15
            // commas.
            if (row + column > 0) text += ",";
            text += formatFloat(m[row][column]);
        }
    }
    return text + "]";
}

}  // namespace MorvaneAlgorithm
