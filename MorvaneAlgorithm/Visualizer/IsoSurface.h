#pragma once
// The iso-surface renderer: the volume as an opaque surface, where the raw
// intensity first rises through IsoSurfaceValue (or where a ray enters the mask-1
// region), lit by one light of the set with the shading model of the transfer
// functions. One thread per pixel folds SppOneFrame samples into the film; each
// sample is one camera ray (jittered when the camera asks for it), so with
// jittering off all samples of a pixel find the same surface point and differ
// only in the light chosen.
#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/FilmAccumulation.h"
#include "MorvaneAlgorithm/Visualizer/IsoSurfaceSearch.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/SceneLights.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"

namespace MorvaneAlgorithm {

// One sample of pixel (x, y): colour and alpha.
//   camera ray into volume space; a visible light it hits becomes the background
//   and ends the ray there; otherwise the environment's background along it;
//   outside the volume box: the background (black with the film's alpha
//   background on), alpha 0;
//   no surface: the background (black with alpha background), alpha 0;
//   a surface: its lit colour (ShadeIsoSurface), alpha 1.
// `skip` (null, or made for the scene's volume, mode and value) saves reads only.
MV_HOST_DEVICE float4 IsoSurfaceSample(const Scene_morvane& s, int x, int y, RNG& rng,
                                       const IsoSurfaceSkip* skip = nullptr) {
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    const VisualizerParameters& p = s.m_VisualizerParameters;
    const CameraRay world = GenerateCameraRay(x, y, s.m_Camera, rng);
    const CameraRay ray = ToVolumeSpace(world, v.m_WorldToVolume);
    float3 background{0.0f, 0.0f, 0.0f};
    float tMax = kCameraRayReach;
    if (!IntersectVisibleLights(ray, s.m_VisLightManager, background, tMax))
        background = LookupBackground(world.direction, s.m_HdrEnvironmentLight);
    const float3 behind = s.m_Film.alphaBackground ? float3{0.0f, 0.0f, 0.0f} : background;
    float tNear = 0.0f, tFar = 0.0f, tHit = 0.0f;
    if (!IntersectVolumeBox(ray, v.m_Bound, tMax, tNear, tFar) ||
        !FindIsoSurface(v, p.IsoSurfaceMode, p.IsoSurfaceValue, ray, tNear, tFar, tHit, skip))
        return make_float4(behind, 0.0f);
    const float3 hit = ray.origin + tHit * ray.direction;
    return make_float4(ShadeIsoSurface(v, s.m_DataMapper, s.m_VisLightManager, hit, ray.direction, rng), 1.0f);
}

// The kernel: one thread per pixel over 16 × 16 blocks; surplus threads, and every
// thread when SppOneFrame is 0, write nothing. `skip` as for IsoSurfaceSample.
MV_HOST_DEVICE void IsoSurface_DEVICE(const DevThread& t, const Scene_morvane* scene,
                                      const IsoSurfaceSkip* skip = nullptr) {
    const Scene_morvane& s = *scene;
    const Film_morvane& film = s.m_Film;
    PixelIndex pixel{};
    int samples = 0;
    RNG rng{};
    if (!BeginProgressivePixel(t, s, pixel, samples, rng)) return;
    for (int k = 1; k <= samples; ++k)
        AccumulateSample(film, pixel.index, IsoSurfaceSample(s, pixel.x, pixel.y, rng, skip), k, false);
}

// The skip distances of one frame in device memory, made by one launch over the
// channel's block ranges, one thread per octant (freed with the object). Without block ranges, or
// when the device fails, there are none and Get() is null: every sample is read,
// with the same image.
class IsoSurfaceSkipBuffer {
public:
    IsoSurfaceSkipBuffer() = default;
    ~IsoSurfaceSkipBuffer();
    IsoSurfaceSkipBuffer(const IsoSurfaceSkipBuffer&) = delete;
    IsoSurfaceSkipBuffer& operator=(const IsoSurfaceSkipBuffer&) = delete;

    // For the search FindIsoSurface makes with this mode and value.
    void Make(const VolumeInfo& v, int mode, float isoValue);
    const IsoSurfaceSkip* Get() const { return m_Skip.distance != nullptr ? &m_Skip : nullptr; }

private:
    void Release();

    uint8_t* m_Distance = nullptr;
    IsoSurfaceSkip m_Skip;
};

}  // namespace MorvaneAlgorithm
