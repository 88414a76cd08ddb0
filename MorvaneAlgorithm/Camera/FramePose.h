#pragma once
// FramePose: where the camera and the volume stood when a frame was drawn. The
// film keeps the pose of the frame it holds (Film_morvane::framePose), so that
// what is saved with an image (the G-buffer matrices, point clouds placed in
// world space) describes that image, not a pose the user has turned to since:
// the first frame after an edit may be cancelled, and the film then still holds
// the frame before the edit.
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

namespace MorvaneAlgorithm {

struct FramePose {
    // The volume's placement ...
    Transform volumeToVisSpace;
    Transform visSpaceToVolume;
    Transform volumeToWorld;
    Transform worldToVolume;
    // ... the camera's chain from raster to world ...
    Transform camera2World;
    Transform world2Camera;
    Transform camera2Screen;
    Transform screen2Raster;
    Transform raster2Screen;
    Transform raster2Camera;
    // ... the corners of the volume's box ...
    float3 volumeBoundMin{0.0f, 0.0f, 0.0f};
    float3 volumeBoundMax{0.0f, 0.0f, 0.0f};
    // ... and the full vertical field of view in degrees, which only a
    // perspective camera has.
    bool perspective = true;
    float fov = 0.0f;
};

}  // namespace MorvaneAlgorithm
