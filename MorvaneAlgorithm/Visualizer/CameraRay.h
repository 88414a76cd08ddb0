#pragma once
// The start of every kernel thread: which pixel it renders, and the ray record
// that renderers carry through the volume.
#include <cstdint>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"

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
    CameraRay r = worldToVolume.ApplyToCameraRay(world);
    r.direction = normalizeOrZero(r.direction);
    return r;
}

// ---- camera rays ---------------------------------------------------------------------------
// The routines read these members of the camera: m_CameraType (0 perspective,
// else orthographic), Raster2Camera, Camera2World, m_PixelJittering, m_LensRadius,
// m_FocalDistance, m_BackgroundLensRadius.

// The primary ray through the film point (fx, fy) (raster units) in world space,
// with the lens draws u3, u4:
//   through Raster2Camera; perspective: from the camera's origin towards the point
//   (normalised), orthographic: from the point along +Z;
//   a thin lens (radius > 0): origin on the lens at the radius times the concentric
//   disk point of (2·u3 − 1, 2·u4 − 1), aimed at where the pinhole ray meets the
//   plane of focus;
//   through Camera2World (the direction by the 3 × 3 block, not renormalised).
template <typename Camera>
MV_HOST_DEVICE CameraRay CameraRayThroughFilmPoint(const Camera& camera, float fx, float fy, float u3, float u4) {
    const float3 pCamera = camera.Raster2Camera.ApplyToPoint(float3{fx, fy, 0.0f});
    float3 origin{0.0f, 0.0f, 0.0f}, direction{0.0f, 0.0f, 1.0f};
    if (camera.m_CameraType == 0) {
        direction = normalizeOrZero(pCamera);
    } else {
        origin = pCamera;
    }
    if (camera.m_LensRadius > 0.0f) {
        const float2 disk = ConcentricSampleDisk(2.0f * u3 - 1.0f, 2.0f * u4 - 1.0f);
        const float2 lens{camera.m_LensRadius * disk.x, camera.m_LensRadius * disk.y};
        const float ft = camera.m_FocalDistance / direction.z;
        const float3 focus = origin + ft * direction;
        origin = float3{lens.x, lens.y, 0.0f};
        direction = normalizeOrZero(focus - origin);
    }
    return camera.Camera2World.ApplyToCameraRay(CameraRay{origin, direction, kFirstSegmentStart, kCameraRayReach, 0});
}

// The primary ray of pixel (x, y) in world space: the film point (x + u1, y + u2)
// with pixel jittering (two draws), else the centre; two more draws u3, u4,
// always, for the lens (CameraRayThroughFilmPoint).
template <typename Camera>
MV_HOST_DEVICE CameraRay GenerateCameraRay(int x, int y, const Camera& camera, RNG& rng) {
    float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
    if (camera.m_PixelJittering) {
        fx = static_cast<float>(x) + rng.Next();
        fy = static_cast<float>(y) + rng.Next();
    }
    const float u3 = rng.Next(), u4 = rng.Next();
    return CameraRayThroughFilmPoint(camera, fx, fy, u3, u4);
}

// The world direction of pixel (x, y) for the background only: through the pixel
// centre, moved on a small lens of radius 0.0005 × the background lens radius
// (two draws, concentric disk), which softens the background without a focus.
template <typename Camera>
MV_HOST_DEVICE float3 GenerateBackgroundRay(int x, int y, const Camera& camera, RNG& rng) {
    const float3 pC = camera.Raster2Camera.ApplyToPoint(
        float3{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0.0f});
    const float u1 = rng.Next(), u2 = rng.Next();
    const float2 disk = ConcentricSampleDisk(2.0f * u1 - 1.0f, 2.0f * u2 - 1.0f);
    const float r = camera.m_BackgroundLensRadius * 0.0005f;
    const float3 direction = camera.m_CameraType == 0 ? normalizeOrZero(pC - float3{r * disk.x, r * disk.y, 0.0f})
                                                       : normalizeOrZero(float3{r * disk.x, r * disk.y, 1.0f});
    return camera.Camera2World.ApplyToVector(direction);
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
