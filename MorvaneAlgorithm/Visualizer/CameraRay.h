#pragma once
// The start of every kernel thread: which pixel it renders, and the ray record
// that renderers carry through the volume.
#include <cstdint>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

namespace MorvaneAlgorithm {

// A ray with its valid range and the camera's flag byte. Renderers generate it in
// world space and work with it in volume space (ToVolumeSpace).
struct CameraRay {
    float3 origin;
    float3 direction;
    float tMin;
    float tMax;
    uint8_t flag;
};

// Distances of the kernels' rays: where a first segment starts, and how far a
// camera ray reaches.
constexpr float kFirstSegmentStart = 0.001f;
constexpr float kCameraRayReach = 999999.0f;

// A world-space ray in the volume's space: the origin as a point, the direction
// through the 3 × 3 block and normalised (a zero direction stays zero). Range and
// flag are kept.
MV_HOST_DEVICE CameraRay ToVolumeSpace(const CameraRay& world, const Transform& worldToVolume) {
    CameraRay r = world;
    r.origin = worldToVolume.ApplyToPoint(world.origin);
    r.direction = normalizeOrZero(worldToVolume.ApplyToVector(world.direction));
    return r;
}

// The pixel of a thread of a launch over the film in 16 × 16 blocks.
struct PixelIndex {
    int x;
    int y;
    int index;  // y · width + x
};

// False for the surplus threads of the edge blocks (x ≥ width, y ≥ height, or an
// index beyond width · height, compared as signed numbers).
MV_HOST_DEVICE bool PixelFromThread(const DevThread& t, int width, int height, PixelIndex& pixel) {
    const int x = static_cast<int>(t.blockIdx.x * t.blockDim.x + t.threadIdx.x);
    const int y = static_cast<int>(t.blockIdx.y * t.blockDim.y + t.threadIdx.y);
    const int64_t index = static_cast<int64_t>(y) * width + x;
    if (x >= width || y >= height || index >= static_cast<int64_t>(width) * height) return false;
    pixel = PixelIndex{x, y, static_cast<int>(index)};
    return true;
}

}  // namespace MorvaneAlgorithm
