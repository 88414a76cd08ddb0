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

// The start of one sample of pixel (x, y): the camera ray in volume space, what
// the sample shows without a surface, and the ray's segment inside the volume box.
struct IsoSurfaceRay {
    CameraRay ray;
    float3 behind;  // the background (black with the film's alpha background on)
    float tNear, tFar;
    bool inBox;
};

//   camera ray into volume space; a visible light it hits becomes the background
//   and ends the ray there; otherwise the environment's background along it.
MV_FORCE_INLINE IsoSurfaceRay StartIsoSurfaceRay(const Scene_morvane& s, int x, int y, RNG& rng) {
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    const CameraRay world = GenerateCameraRay(x, y, s.m_Camera, rng);
    IsoSurfaceRay r{ToVolumeSpace(world, v.m_WorldToVolume), float3{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, false};
    float3 background{0.0f, 0.0f, 0.0f};
    float tMax = kCameraRayReach;
    if (!IntersectVisibleLights(r.ray, s.m_VisLightManager, background, tMax))
        background = LookupBackground(world.direction, s.m_HdrEnvironmentLight);
    r.behind = s.m_Film.alphaBackground ? float3{0.0f, 0.0f, 0.0f} : background;
    r.inBox = IntersectVolumeBox(r.ray, v.m_Bound, tMax, r.tNear, r.tFar);
    return r;
}

// The end of the sample: outside the volume box or without a surface the
// background, alpha 0; at a surface its lit colour (ShadeIsoSurface), alpha 1.
// `gradient`, when given, is VolumeGradient at the hit point, computed already.
MV_FORCE_INLINE float4 FinishIsoSurfaceSample(const Scene_morvane& s, const IsoSurfaceRay& r, bool found, float tHit,
                                              RNG& rng, const VolumeGradientSample* gradient = nullptr) {
    if (!found) return make_float4(r.behind, 0.0f);
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    const float3 hit = r.ray.origin + tHit * r.ray.direction;
    return make_float4(ShadeIsoSurfaceGiven(v, s.m_DataMapper, s.m_VisLightManager, hit, r.ray.direction, rng,
                                            [&] { return SampleVolumeChannels(v, hit, false); },
                                            gradient != nullptr ? *gradient : VolumeGradient(v, hit)),
                       1.0f);
}

// One sample of pixel (x, y): colour and alpha (StartIsoSurfaceRay, the search
// along the segment, FinishIsoSurfaceSample).
// `skip` (null, or made for the scene's volume, mode and value) saves reads only.
MV_HOST_DEVICE float4 IsoSurfaceSample(const Scene_morvane& s, int x, int y, RNG& rng,
                                       const IsoSurfaceSkip* skip = nullptr) {
    const VisualizerParameters& p = s.m_VisualizerParameters;
    const IsoSurfaceRay r = StartIsoSurfaceRay(s, x, y, rng);
    float tHit = 0.0f;
    const bool found = r.inBox && FindIsoSurface(s.m_Volume.m_VolumeInfo, p.IsoSurfaceMode, p.IsoSurfaceValue, r.ray,
                                                 r.tNear, r.tFar, tHit, skip);
    return FinishIsoSurfaceSample(s, r, found, tHit, rng);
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

// The kernels a device frame can run: one thread per pixel (IsoSurface_DEVICE),
// or, on processors with AVX2, one per packet of 4 × 2 pixels
// (IsoSurfacePacket.h). Both give the same frame bit for bit.
enum class IsoSurfaceKernel { OnePixel, PacketAvx2 };

// Whether this processor runs the AVX2 packet kernel (asked once per process).
bool IsoSurfaceHasAvx2();
// The kernel device frames run: the packet kernel where the processor has AVX2,
// else the one-pixel kernel. SetIsoSurfaceKernel(OnePixel) forces the one-pixel
// kernel (for tests and benchmarks; PacketAvx2 returns to the default); it holds
// for later frames of every visualiser of the process.
IsoSurfaceKernel IsoSurfaceFrameKernel();
void SetIsoSurfaceKernel(IsoSurfaceKernel kernel);

// The kernel pass of a device frame: makes the skip distances for the volume,
// mode and value of `host` (the scene whose device copy `device` is), launches
// `kernel` over its film and returns the launch's result (PacketAvx2 runs the
// one-pixel kernel on processors without AVX2). The kernel stops early, with
// LaunchCancelled, when `cancel` asks.
DevError LaunchIsoSurface(const Scene_morvane& host, const Scene_morvane* device, IsoSurfaceKernel kernel,
                          const DevCancel& cancel = DevCancel{});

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
