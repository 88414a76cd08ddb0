#pragma once
// The cinematic renderer: the volume as a participating medium whose opacity and
// colours come from the transfer functions, rendered by volumetric path tracing
// with multiple scattering.
//
// Per pixel and frame the kernel traces SppOneFrame camera paths. A path scatters
// up to maxScattering times inside the volume; at every event it takes one sample
// of the light set and one of the environment through shadow rays
// (ShadeScatteringEvent), then continues in a direction sampled from the shading
// model SDF_type. The free-flight and transmittance methods follow the renderer
// mode (NullScatteringMode):
//   Normal (0), KroesRayMarching (2) and any unknown value: Kroes optical-depth
//     marching (so modes 0 and 2 give the same image for the same seed);
//   RayMarching (1): stochastic step acceptance;
//   NullScattering (3): delta tracking and ratio tracking, over the octree's macro
//     cells when the volume is an octree walked with Traversal_3D_DDA.
//
// Besides the running mean of the colour the kernel keeps the film's hit counter
// (samples whose path had a first event) and, when the film has them, the 22
// G-buffer planes:
//   Illumin, Sdf, SingleRadi  the last light sample taken at the first event: its
//                             weight T·Le/pdf, the shading value f and their product
//                             (blocked samples included);
//   MultiRadi                 light gathered at the second and later events;
//   Background                the environment's background along the pixel, for
//                             every pixel;
//   Pos, Normal               position and normal of the first event, averaged over
//                             the hit counter;
//   Alpha                     1 when the first free flight found an event.
//
// Octree displays (octree structure only): with showValidOctreeNodes each pixel
// shows the colour of the first non-empty macro cell of the display level along
// its ray (alpha 1); with showAOctreeNode only the box of one node is rendered.
//
// A path ends after an event whose shading model gives no direction to go on in
// (None, Emission, a data mapper not in mode DM_Mode_CLTF, a direction with
// density 0): the event's light samples count, nothing after them does.
#include <cstdint>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/EnvironmentSampling.h"
#include "MorvaneAlgorithm/Visualizer/FilmAccumulation.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/SceneLights.h"
#include "MorvaneAlgorithm/Visualizer/ShadingModels.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"
#include "MorvaneAlgorithm/Visualizer/VolumeIntersection.h"
#include "MorvaneAlgorithm/Visualizer/VolumeSampling.h"

namespace MorvaneAlgorithm {

// The values of NullScatteringMode.
struct NullScatteringMethod {
    enum : int32_t { Normal = 0, RayMarching = 1, KroesRayMarching = 2, NullScattering = 3 };
};

// Where a later segment of a path starts (the first starts at kFirstSegmentStart).
constexpr float kLaterSegmentStart = 0.0001f;

// ---- the method table ----------------------------------------------------------------------

// Free flight on [tMin, tMax] of `ray` by the method of `mode`.
MV_HOST_DEVICE int FreeFlightByMode(int32_t mode, const VolumeMedium& m, RNG& rng, const Bounds3& box,
                                    const CameraRay& ray, float tMin, float tMax, VolumeIntersection& e) {
    switch (mode) {
        case NullScatteringMethod::NullScattering:
            return getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(m, rng, box, ray, tMin, tMax, e);
        case NullScatteringMethod::RayMarching:
            return getScatteringLocation_RayMarching_All_DEVICE(m, rng, box, ray, tMin, tMax, e);
        default: return getScatteringLocation_KroesRayMarching_All_DEVICE(m, rng, box, ray, tMin, tMax, e);
    }
}

// Transmittance along p + t·w on [tNear, tFar] by the method of `mode`.
MV_HOST_DEVICE float TransmittanceByMode(int32_t mode, const VolumeMedium& m, RNG& rng, const Bounds3& box,
                                         const float3& p, const float3& w, float tNear, float tFar) {
    switch (mode) {
        case NullScatteringMethod::NullScattering:
            return getTransmittance_NullScattering_All_DEVICE(m, rng, box, p, w, tNear, tFar);
        case NullScatteringMethod::RayMarching:
            return getTransmittance_RayMarching_All_DEVICE(m, rng, box, p, w, tNear, tFar);
        default: return getTransmittance_KroesRayMarching_All_DEVICE(m, rng, box, p, w, tNear, tFar);
    }
}

// ---- direct light at a scattering event ------------------------------------------------------

// One light pass that was taken: the weight T·Le/pdf of its sample, the shading
// value f for its direction, and their product.
struct LightPassValues {
    float3 illumin;
    float3 sdf;
    float3 single;
};

// What the two light passes of one event gathered.
struct EventLighting {
    float3 radiance;       // Σ f·T·Le/pdf over the passes taken
    bool taken;            // a pass was taken: `last` holds its values
    LightPassValues last;  // the last pass taken (the environment one when both were)
};

// Where the light passes of an event differ between the renderers that share them.
struct LightPassRules {
    // The light-set sample's shadow ray stops this far before the light.
    float lightShadowOffset;
    // Take a pass whose transmittance is 0 too (its values still count as the last
    // pass; its radiance adds nothing).
    bool keepBlocked;
};

// Direct light at the event `e` (position, normal, incident direction and shading
// properties filled), two passes:
//   k = 0, when the light set is on and has lights: SampleOneLight, with the
//     light's radiance and its selection-and-sampling density, the shadow ray
//     reaching the light's distance less rules.lightShadowOffset;
//   k = 1, when the environment illuminates: SampleEnvironmentLight, shadow length
//     10000.
// `transmittance(p, w, shadowLength, T)` sets the transmittance T of a shadow ray;
// false skips the pass altogether. A pass is taken when T > 0 (or always with
// rules.keepBlocked): the record's `next` becomes the light direction w, and with
// f = the shading model SDF_type for wi = w, wo = −incident and the record's
// properties (0 when the data mapper is not in mode DM_Mode_CLTF), the pass adds
// f·T·Le/pdf to the radiance.
template <typename Transmittance>
MV_HOST_DEVICE EventLighting ShadeScatteringEvent(RNG& rng, const VisLightManager& lights,
                                                  const HdrEnvironmentLight& env, const Transform& worldToVolume,
                                                  int32_t dataMapperMode, int32_t sdf, VolumeIntersection& e,
                                                  const LightPassRules& rules, Transmittance&& transmittance) {
    EventLighting out{float3{0.0f, 0.0f, 0.0f}, false, LightPassValues{}};
    const float3 p = e.position;
    const bool shade = dataMapperMode == DataMapperMode::DM_Mode_CLTF;
    auto pass = [&](const float3& w, const float3& Le, float pdf, float shadowLength) {
        float T = 0.0f;
        if (!transmittance(p, w, shadowLength, T)) return;
        if (!(T > 0.0f) && !rules.keepBlocked) return;
        e.next = w;
        const float3 weight = (T / pdf) * Le;
        const float3 f = shade ? EvaluateShadingModelWithParameter(sdf, e.normal, w, -e.incident, e.diffuse,
                                                                   e.specular, e.exponent, e.gradientFactor)
                               : float3{0.0f, 0.0f, 0.0f};
        const float3 single = f * weight;
        out.radiance = out.radiance + single;
        out.taken = true;
        out.last = LightPassValues{weight, f, single};
    };
    LightSample light;
    if (SampleOneLight(p, rng, lights, light))
        pass(light.wi, light.radiance, light.pdf, light.distance - rules.lightShadowOffset);
    EnvironmentSample sky;
    if (SampleEnvironmentLight(rng, env, worldToVolume, sky)) pass(sky.wi, sky.L, sky.pdf, sky.shadowLength);
    return out;
}

// ---- one camera path -------------------------------------------------------------------------

// What one sample of a pixel produced.
struct PathSample {
    float3 colour;
    float alpha;            // pixel alpha: 1 with a first event (or a macro-cell hit)
    bool firstHit;          // an event (or a macro cell) was found
    float gbufferAlpha;     // the Alpha plane: 1 when the first free flight found an event
    float3 position;        // first event, volume space (zero for a macro-cell hit)
    float3 normal;
    float3 background;
    LightPassValues first;  // last light pass of the first event
    float3 multiple;        // light gathered at the second and later events
};

// What a thread reads of the scene for all its samples.
struct NullScatteringContext {
    const Scene_morvane* scene;
    VolumeMedium medium;
    int32_t mode;
    int32_t maxScattering;
    bool gbuffers;
};

MV_HOST_DEVICE NullScatteringContext MakeNullScatteringContext(const Scene_morvane& s) {
    const VisualizerParameters& p = s.m_VisualizerParameters;
    NullScatteringContext c;
    c.scene = &s;
    c.medium = MakeVolumeMedium(s.m_Volume, s.m_DataMapper, p.SamplingStepLength, p.SamplingStepRatio,
                                p.ShadowStepLength, p.ShadowStepRatio);
    c.mode = p.NullScatteringMode;
    c.maxScattering = p.maxScattering;
    c.gbuffers = s.m_Film.hasGBuffers;
    return c;
}

// The macro-cell view along `ray`: the first cell of the display level with
// maxDensity > 0 gives its colour. False when the ray misses the box or meets no
// such cell.
MV_HOST_DEVICE bool FirstMacroCell(const Octree& o, const Bounds3& box, const CameraRay& ray, float3& colour) {
    float tNear = 0.0f, tFar = 0.0f;
    if (!IntersectVolumeBox(ray, box, ray.tMax, tNear, tFar)) return false;
    tNear = tNear > kFirstSegmentStart ? tNear : kFirstSegmentStart;
    const int r = WalkMacroCells(o, box, ray.origin, ray.direction, ray.tMin, ray.tMax, tNear, tFar,
                                 [&](const OctreeNode& node, float, float) {
                                     colour = node.colour;
                                     return 1;
                                 });
    return r > 0;
}

// The box of node `nodeIndex` of the display level, or false when the level has no
// nodes on this side.
MV_HOST_DEVICE bool ShownNodeBox(const Octree& o, Bounds3& box) {
    const int level = o.m_ShowLevel;
    if (level < 0 || level >= kOctreeLevels) return false;
    const OctreeNode* nodes = o.m_DeviceLevelNodes[level];
    const int R = o.m_LevelResolution[level];
    if (nodes == nullptr || R < 1) return false;
    const uint3 i = o.m_NodeIndex;
    if (i.x >= uint32_t(R) || i.y >= uint32_t(R) || i.z >= uint32_t(R)) return false;
    const OctreeNode& node = nodes[(size_t(i.z) * R + i.y) * R + i.x];
    box.Min = node.min;
    box.Max = node.max;
    return true;
}

// One camera path of pixel (x, y).
MV_HOST_DEVICE PathSample TraceNullScatteringPath(const NullScatteringContext& c, int x, int y, RNG& rng) {
    const Scene_morvane& s = *c.scene;
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    PathSample out{};
    // Camera ray, visible lights, background.
    const CameraRay world = GenerateCameraRay(x, y, s.m_Camera, rng);
    CameraRay ray = ToVolumeSpace(world, v.m_WorldToVolume);
    ray.tMin = kFirstSegmentStart;
    float3 lightColour{0.0f, 0.0f, 0.0f};
    const bool lightHit = IntersectVisibleLights(ray, s.m_VisLightManager, lightColour, ray.tMax);
    const float3 backgroundDirection = GenerateBackgroundRay(x, y, s.m_Camera, rng);
    out.background = LookupBackground(backgroundDirection, s.m_HdrEnvironmentLight);
    out.colour = lightHit ? lightColour : out.background;

    // Octree displays; a volume without intensity shows the background only.
    Bounds3 box = v.m_Bound;
    const bool intensity = v.m_Intensity.present;
    if (s.m_Volume.m_Structure == VolumeStructure::Octree) {
        const Octree& o = s.m_Volume.m_Octree;
        if (o.m_ShowValidNodes && intensity) {
            float3 colour{0.0f, 0.0f, 0.0f};
            if (FirstMacroCell(o, box, ray, colour)) {
                out.firstHit = true;
                out.alpha = 1.0f;
                out.colour = colour;
            }
            return out;
        }
        if (!intensity) return out;
        // Only this node's box is rendered; every thread keeps its own copy.
        if (o.m_ShowANode) ShownNodeBox(o, box);
    } else if (!intensity) {
        return out;
    }
    if (c.maxScattering <= 0) return out;

    const LightPassRules rules{kLaterSegmentStart, c.gbuffers};
    auto shadow = [&](const float3& p, const float3& w, float shadowLength, float& T) {
        float tNear = 0.0f, tFar = 0.0f;
        if (!IntersectBox(p, w, box.Min, box.Max, kFirstSegmentStart, shadowLength, tNear, tFar)) return false;
        T = TransmittanceByMode(c.mode, c.medium, rng, box, p, w, tNear, tFar);
        return true;
    };
    const int32_t sdf = c.medium.sdf;
    const int32_t dataMapperMode = s.m_DataMapper.DataMapperMode;
    float3 beta{1.0f, 1.0f, 1.0f}, L{0.0f, 0.0f, 0.0f}, M{0.0f, 0.0f, 0.0f};
    for (int b = 0; b < c.maxScattering; ++b) {
        float tNear = 0.0f, tFar = 0.0f;
        if (!IntersectBox(ray.origin, ray.direction, box.Min, box.Max, b == 0 ? kFirstSegmentStart : kLaterSegmentStart,
                          ray.tMax, tNear, tFar))
            break;
        VolumeIntersection e{};
        if (!FreeFlightByMode(c.mode, c.medium, rng, box, ray, tNear, tFar, e)) break;
        if (b == 0) {
            out.firstHit = true;
            out.alpha = 1.0f;
            out.gbufferAlpha = 1.0f;
            out.position = e.position;
            out.normal = e.normal;
        }
        BuildShadingFrame(e.normal, e.tangent1, e.tangent2);
        const EventLighting lit = ShadeScatteringEvent(rng, s.m_VisLightManager, s.m_HdrEnvironmentLight,
                                                       v.m_WorldToVolume, dataMapperMode, sdf, e, rules, shadow);
        L = L + beta * lit.radiance;
        if (b > 0) M = M + beta * lit.radiance;
        if (b == 0 && lit.taken) out.first = lit.last;
        // No direction to go on in: nothing after this event's light samples counts.
        if (!SampleShadingDirection(rng, sdf, dataMapperMode, e)) break;
        beta = beta * e.value * (1.0f / e.pdf);
        ray.origin = e.position;
        ray.direction = e.next;
        ray.tMin = kLaterSegmentStart;
    }
    if (out.firstHit) out.colour = L;
    out.multiple = M;
    return out;
}

// ---- the film --------------------------------------------------------------------------------

// A float3 folded into the running mean of three film planes (the film's one
// running mean, on their values side by side).
MV_HOST_DEVICE void BlendPlanes(float* const* planes, int first, int index, const float3& value, uint64_t n) {
    float* r = planes[first];
    float* g = planes[first + 1];
    float* b = planes[first + 2];
    const Spectrum4 blended =
        BlendRunningMean(Spectrum4{r[index], g[index], b[index], 0.0f}, Spectrum4{value.x, value.y, value.z, 0.0f}, n);
    r[index] = blended.x;
    g[index] = blended.y;
    b[index] = blended.z;
}

MV_HOST_DEVICE float3 ClampColour(const float3& c, float max) {
    return float3{ClampChannel(c.x, max), ClampChannel(c.y, max), ClampChannel(c.z, max)};
}

// The G-buffer planes of sample s of pixel `index`: running means over spp + s,
// Pos and Normal over the pixel's hit count h (only for samples with a first hit).
MV_HOST_DEVICE void AccumulateGBuffers(const Film_morvane& film, int index, const PathSample& p, int s, float h) {
    float* const* planes = film.gbuffer_device;
    const uint64_t n = film.spp + static_cast<uint64_t>(s);
    const float max = film.oneChannelMax;
    BlendPlanes(planes, GBufferPlane::Illumin_R, index, p.first.illumin, n);
    BlendPlanes(planes, GBufferPlane::Sdf_R, index, p.first.sdf, n);
    BlendPlanes(planes, GBufferPlane::SingleRadi_R, index, ClampColour(p.first.single, max), n);
    BlendPlanes(planes, GBufferPlane::MultiRadi_R, index, ClampColour(p.multiple, max), n);
    BlendPlanes(planes, GBufferPlane::Background_R, index, p.background, n);
    float* alpha = planes[GBufferPlane::Alpha];
    alpha[index] = BlendRunningMean(Spectrum4{alpha[index], 0.0f, 0.0f, 0.0f},
                                    Spectrum4{p.gbufferAlpha, 0.0f, 0.0f, 0.0f}, n)
                       .x;
    if (!p.firstHit) return;
    const uint64_t hits = h > 1.0f ? static_cast<uint64_t>(h) : 1u;
    BlendPlanes(planes, GBufferPlane::Pos_X, index, p.position, hits);
    BlendPlanes(planes, GBufferPlane::Normal_X, index, p.normal, hits);
}

// Whether the film has every device plane the kernel writes.
MV_HOST_DEVICE bool HasDeviceGBuffers(const Film_morvane& film) {
    if (!film.hasGBuffers) return false;
    for (int i = 0; i < kGBufferPlaneCount; ++i)
        if (film.gbuffer_device[i] == nullptr) return false;
    return true;
}

// Sample s of pixel `pixel` into the film: colour (the background or a visible
// light's colour without a first hit; black with the film's alpha background on)
// clamped to [0, oneChannelMax], alpha, hit counter and G-buffers.
MV_HOST_DEVICE void AccumulatePathSample(const Film_morvane& film, const PixelIndex& pixel, const PathSample& p,
                                         int s, bool gbuffers) {
    float3 colour = p.colour;
    float alpha = 0.0f;
    float hits = 0.0f;
    if (p.firstHit) {
        hits = film.hitCount_device[pixel.index] + 1.0f;
        film.hitCount_device[pixel.index] = hits;
        alpha = 1.0f;
    } else if (film.alphaBackground) {
        colour = float3{0.0f, 0.0f, 0.0f};
    }
    alpha = alpha < film.oneChannelMax ? alpha : film.oneChannelMax;
    AccumulateSample(film, pixel.index, make_float4(colour, alpha), s, true);
    if (gbuffers) AccumulateGBuffers(film, pixel.index, p, s, hits);
}

// The kernel: one thread per pixel over 16 × 16 blocks. Surplus threads write
// nothing; SppOneFrame 0 writes nothing but the hit counter's restart.
MV_HOST_DEVICE void Rendering_NullScattering_DEVICE(const DevThread& t, const Scene_morvane* scene) {
    const Scene_morvane& s = *scene;
    const Film_morvane& film = s.m_Film;
    PixelIndex pixel{};
    if (!PixelFromThread(t, static_cast<int>(film.width), static_cast<int>(film.height), pixel)) return;
    if (film.spp == 0) film.hitCount_device[pixel.index] = 0.0f;
    const int samples = s.m_VisualizerParameters.SppOneFrame;
    if (samples <= 0) return;
    RNG rng = SeedRNG(film.frame, film.randomBuffer_device[pixel.index], static_cast<uint32_t>(pixel.x),
                      static_cast<uint32_t>(pixel.y));
    const NullScatteringContext c = MakeNullScatteringContext(s);
    const bool gbuffers = HasDeviceGBuffers(film);
    for (int k = 1; k <= samples; ++k)
        AccumulatePathSample(film, pixel, TraceNullScatteringPath(c, pixel.x, pixel.y, rng), k, gbuffers);
}

}  // namespace MorvaneAlgorithm
