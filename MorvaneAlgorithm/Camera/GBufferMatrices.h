#pragma once
// GBufferMatrices: the camera and volume transforms, the volume's bounds and the
// field of view as text, written as string attributes beside saved G-buffers so
// that a reader can map every G-buffer pixel back to camera and world space. The
// progressive scene fills a fresh record before each G-buffer save.
#include <string>
#include <vector>

namespace MorvaneAlgorithm {

struct GBufferMatrices {
    // Forward matrices (MatrixToString) of the volume placement ...
    std::string VolumeToVisSpace;
    std::string VisSpaceToVolume;
    std::string VolumeToWorld;
    std::string WorldToVolume;
    // ... and of the camera.
    std::string Camera2World;
    std::string World2Camera;
    std::string Camera2Screen;
    std::string Screen2Raster;
    std::string Raster2Screen;
    std::string Raster2Camera;
    float fov = 0.0f;  // the camera block's full vertical field of view, degrees
    // Corners of the volume's bounding box, "x,y,z" with six decimals.
    std::string VolumeBoundMin;
    std::string VolumeBoundMax;

    // Appends the 13 (name, value) attribute pairs to the two parallel lists: the
    // six camera matrices, the four volume matrices, "VolumeBoundMin",
    // "VolumeBoundMax", then "fov" with six decimals ("29.000000").
    void ToJson(std::vector<std::string>& names, std::vector<std::string>& values) const;
};

// "[" + the sixteen entries row by row, each with six decimals, joined by "," + "]".
// Independent of the process locale.
std::string MatrixToString(const float (&m)[4][4]);

}  // namespace MorvaneAlgorithm
