#pragma once
// The real-time realistic volume renderer, on the real-time scene (16-bit volume
// of intensity and mask 1, its own transfer functions, lights, environment,
// camera and film). Per pixel and frame:
//   1. the primary ray through the pixel centre, its background b (along the
//      background ray) and whether it hits a visible light;
//   2. a coarse pre-pass in steps of 1.1 voxels finds the non-empty stretch
//      [tStart, tEnd] of the ray and a coarse opacity Ac along it;
//   3. SppOneFrame single-scattering samples inside that stretch, each event lit
//      by one light of the set and one environment sample with all-or-nothing
//      shadow rays: F sums the shading values, L the lit radiance;
//   4. one running-mean update per film plane: the composite colour
//      Ac·L/max(events, 1) + (1 − Ac)·b′ (b′ the visible light's colour where the
//      ray hit one) into accumulation, the mean shading value F/SppOneFrame into
//      spectrum1 (the plane the window shows), L/SppOneFrame into spectrum2, 0
//      into spectrum3, the fraction of samples with an event into scalar1, all
//      over spp; the background b into spectrum4 over frame, which no restart
//      resets.
// There is no CPU path.
#include <cmath>
#include <cstdint>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/EmptySpaceSkip.h"
#include "MorvaneAlgorithm/Visualizer/EnvironmentSampling.h"
#include "MorvaneAlgorithm/Visualizer/FilmAccumulation.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"
#include "MorvaneAlgorithm/Visualizer/SceneLights.h"
#include "MorvaneAlgorithm/Visualizer/ShadingModels.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"
#include "MorvaneAlgorithm/Visualizer/VolumeSampling.h"

namespace MorvaneAlgorithm {

// The 16-bit textures read v / 32767; this brings a read back to the voxel's units.
constexpr float kShortTextureScale = 32767.0f;
// Gradient length at which the gradient factor of the real-time shading saturates.
constexpr float kRealTimeGradientLimit = 10000.0f;

// The primary ray of pixel (x, y) in world space, through the pixel centre, with
// no draw: perspective from the camera's origin, orthographic from the film point
// along +Z. A thin lens would aim it from the lens centre through the same point
// of focus, which is the same ray.
template <typename Camera>
MV_HOST_DEVICE CameraRay PixelCentreRay(int x, int y, const Camera& camera) {
    const float3 pCamera = camera.Raster2Camera.ApplyToPoint(
        float3{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, 0.0f});
    float3 origin{0.0f, 0.0f, 0.0f}, direction{0.0f, 0.0f, 1.0f};
    if (camera.m_CameraType == 0) {
        direction = normalizeOrZero(pCamera);
    } else {
        origin = pCamera;
    }
    return CameraRay{camera.Camera2World.ApplyToPoint(origin), camera.Camera2World.ApplyToVector(direction),
                     kFirstSegmentStart, kCameraRayReach, 0};
}

// What the renderer reads of the real-time scene, once per thread.
struct RealTimeMedium {
    const Volume_rt* volume;
    const CLTF* cltf;
    float G2;  // the square of the density-scale product
    // The opacity table when the opacity is the intensity table alone (fetch mode
    // OnlyIntensity with an intensity opacity table), else null.
    DevTextureObject intensityOpacity;
    // With that table: the intensity blocks that read zero opacity, which the
    // marches step over (no ranges otherwise).
    BlockOpacityRanges empty;
    // With that table, when the intensity texture is the 16-bit clamp-linear kind
    // and the table a linear float table: both, so that every opacity goes
    // straight to those two fetches instead of choosing them per read (null
    // otherwise).
    DevTextureObject shortIntensity;
    DevTextureObject linearOpacity;
};

// `mask` is that of the intensity opacity table (MakeRealTimeOpacityMask).
MV_HOST_DEVICE RealTimeMedium MakeRealTimeMedium(const Scene_realtime& s, const OpacityTexelMask& mask) {
    const CLTF& c = s.m_CLTF;
    const Volume_rt& v = s.m_Volume;
    const float G = DensityScaleProduct(c);
    RealTimeMedium m{&v, &c, G * G, nullptr,
                     BlockOpacityRanges{nullptr, v.m_Intensity.min, v.m_Intensity.invRange, mask, v.m_Resolution,
                                        v.m_VoxelSpacing},
                     nullptr, nullptr};
    if (c.CLTF_FetchMode == CLTF_FetchMode::OnlyIntensity && c.OpacityAvailable(VolumeType::Intensity) &&
        v.m_Intensity.present) {
        m.intensityOpacity = c.sltf[VolumeType::Intensity].texture[SltfTable::Opacity];
        m.empty.ranges = v.m_IntensityBlockRange;
        const DevTextureObject volume = v.m_IntensityTexture;
        if (volume != nullptr && volume->clampLinearShort && m.intensityOpacity != nullptr &&
            m.intensityOpacity->linear1D) {
            m.shortIntensity = volume;
            m.linearOpacity = m.intensityOpacity;
        }
    }
    return m;
}

// The mask of the intensity opacity table when the opacity is that table alone
// (host side, before a launch); no mask otherwise.
inline OpacityTexelMask MakeRealTimeOpacityMask(const Scene_realtime& s) {
    if (MakeRealTimeMedium(s, OpacityTexelMask{}).intensityOpacity == nullptr)
        return OpacityTexelMask{};
    return MakeOpacityTexelMask(s.m_CLTF, VolumeType::Intensity);
}

// A 16-bit channel's normalised value at normalised texture coordinates: the read
// back in voxel units, (v − min)·invRange; 0 when the channel is absent.
MV_FORCE_INLINE float ShortChannelValue(const ShortChannelData& c, DevTextureObject texture, const float3& coords) {
    if (!c.present) return 0.0f;
    return (devTex3D<float>(texture, coords.x, coords.y, coords.z) * kShortTextureScale - c.min) * c.invRange;
}

MV_FORCE_INLINE float3 RealTimeTextureCoordinates(const Volume_rt& v, const float3& p) {
    return float3{(p.x * v.m_InvVoxelSpacing.x + 0.5f) * v.m_InvResolution.x,
                  (p.y * v.m_InvVoxelSpacing.y + 0.5f) * v.m_InvResolution.y,
                  (p.z * v.m_InvVoxelSpacing.z + 0.5f) * v.m_InvResolution.z};
}

// The channel values at a volume-space point: intensity and mask 1; the gradient
// magnitude and mask 2 do not exist in this volume and read 0.
MV_HOST_DEVICE ChannelValues RealTimeChannelValues(const Volume_rt& v, const float3& p) {
    const float3 c = RealTimeTextureCoordinates(v, p);
    return ChannelValues{ShortChannelValue(v.m_Intensity, v.m_IntensityTexture, c), 0.0f,
                         ShortChannelValue(v.m_Mask1, v.m_Mask1Texture, c), 0.0f};
}

// The opacity of the real-time transfer functions at a volume-space point.
MV_FORCE_INLINE float RealTimeOpacity(const RealTimeMedium& m, const float3& p) {
    const Volume_rt& v = *m.volume;
    if (m.shortIntensity != nullptr) {
        // What the general path below reads through devTex3D and devTex1D.
        const float3 c = RealTimeTextureCoordinates(v, p);
        const float raw = devDetail::sampleClampLinearShort3(m.shortIntensity, c.x, c.y, c.z);
        return devDetail::sampleLinear1(m.linearOpacity,
                                        (raw * kShortTextureScale - v.m_Intensity.min) * v.m_Intensity.invRange);
    }
    if (m.intensityOpacity != nullptr)
        return devTex1D<float>(m.intensityOpacity,
                               ShortChannelValue(v.m_Intensity, v.m_IntensityTexture, RealTimeTextureCoordinates(v, p)));
    return FetchTransferScalar<TransferProperty::Opacity>(*m.cltf, RealTimeChannelValues(v, p));
}

// The non-empty stretch of a ray and its coarse opacity.
struct RealTimeStretch {
    bool found;
    float tStart;
    float tEnd;
    float Ac;
};

// Steps of H = 1.1 × the smallest voxel spacing from tNear while t < tFar: the
// first point with opacity a > 0 starts the stretch at t − H/2, the last one ends
// it at t, and every one adds G²·(1 − Ac)·a to Ac (at most 1).
//
// Once Ac is within 2^-20 of 1 the steps after it could raise it by less than
// that, and only the last non-empty step is left to find: the march keeps Ac as
// it is and looks for that step from the far end backwards, which gives the same
// step without crossing what lies between. Ac then differs from the full sum in
// its last bits at most; it weights only the composite colour (not the shading
// value the window shows), by less than a millionth of the background.
constexpr float kRealTimeOpaque = 1.0f - 1.0f / 1048576.0f;

// The pre-pass step length: 1.1 × the smallest voxel spacing.
MV_FORCE_INLINE float RealTimeCoarseStep(const Volume_rt& v) {
    const float3 s = v.m_VoxelSpacing;
    return 1.1f * fminf(s.x, fminf(s.y, s.z));
}

// Whether every step of the segment [tNear, tFar) lies past the one before it,
// which the backward search needs (it counts the steps from the far end).
MV_FORCE_INLINE bool RealTimeStepsCountable(float tNear, float tFar, float H) {
    return tFar - tNear < 1.0e6f * H && fabsf(tNear) + fabsf(tFar) < 1.0e6f * H;
}

// The last step t(last) = tNear + last·H before tFar of a pre-pass that has
// reached step k (k itself when no later step lies before tFar).
MV_HOST_DEVICE int64_t LastStepBefore(float tNear, float tFar, float H, int64_t k) {
    auto at = [tNear, H](int64_t i) { return tNear + static_cast<float>(i) * H; };
    int64_t last = static_cast<int64_t>((tFar - tNear) / H) + 1;
    while (last > k && !(at(last) < tFar)) --last;
    while (at(last + 1) < tFar) ++last;
    return last;
}

// Once the pre-pass has turned opaque at step k: the last step before tFar, then
// backwards to the last non-empty one after k, which becomes r.tEnd (unchanged
// when there is none).
MV_HOST_DEVICE void FindStretchEndBackwards(const RealTimeMedium& m, const CameraRay& ray, float tNear, float tFar,
                                            float H, int64_t k, RealTimeStretch& r) {
    auto at = [tNear, H](int64_t i) { return tNear + static_cast<float>(i) * H; };
    const int64_t last = LastStepBefore(tNear, tFar, H, k);
    // The backward search steps over empty blocks too: it walks the reversed ray,
    // on which step i (step last − i of the march) lies at distance
    // −t(last) + i·H, up to rounding.
    const CameraRay back{ray.origin, -ray.direction, 0.0f, 0.0f, 0};
    const float backStart = -at(last);
    EmptyBlockSkip backSkip(m.empty, back, backStart);
    for (int64_t i = 0; last - i > k; ++i) {
        if (!backSkip.Keeps(backStart + static_cast<float>(i) * H)) i = backSkip.FirstStep(i, backStart, H);
        const int64_t j = last - i;
        if (j <= k) break;
        const float tj = at(j);
        if (RealTimeOpacity(m, ray.origin + tj * ray.direction) > 0.0f) {
            r.tEnd = tj;
            break;
        }
    }
}

MV_HOST_DEVICE RealTimeStretch FindNonEmptyStretch(const RealTimeMedium& m, const CameraRay& ray, float tNear,
                                                   float tFar) {
    const float H = RealTimeCoarseStep(*m.volume);
    RealTimeStretch r{false, 0.0f, 0.0f, 0.0f};
    if (!(H > 0.0f)) return r;
    auto at = [tNear, H](int64_t k) { return tNear + static_cast<float>(k) * H; };
    const bool countable = RealTimeStepsCountable(tNear, tFar, H);
    EmptyBlockSkip skip(m.empty, ray, tNear);
    for (int64_t k = 0;; ++k) {
        float t = at(k);
        if (!skip.Keeps(t)) {
            k = skip.FirstStep(k, tNear, H);
            t = at(k);
        }
        if (!(t < tFar)) break;
        const float a = RealTimeOpacity(m, ray.origin + t * ray.direction);
        if (a > 0.0f) {
            if (!r.found) r.tStart = t - 0.5f * H;
            r.found = true;
            r.tEnd = t;
            const float Ac = r.Ac + m.G2 * (1.0f - r.Ac) * a;
            r.Ac = Ac < 1.0f ? Ac : 1.0f;
            if (r.Ac >= kRealTimeOpaque && countable) {
                FindStretchEndBackwards(m, ray, tNear, tFar, H, k, r);
                break;
            }
        }
        if (!(at(k + 1) > t)) break;
    }
    return r;
}

// Optical depth Σ G²·a in steps of `step` from `start` while t ≤ `end` along
// p + t·w, up to the target τ: true (with the last sampled point in `x`) once the
// sum reaches τ, false at the end of the segment.
MV_HOST_DEVICE bool MarchToDepth(const RealTimeMedium& m, const float3& p, const float3& w, float start, float end,
                                 float step, float tau, float3& x) {
    float sigma = 0.0f;
    EmptyBlockSkip skip(m.empty, CameraRay{p, w, 0.0f, 0.0f, 0}, start);
    for (int64_t k = 0;; ++k) {
        float t = start + static_cast<float>(k) * step;
        if (!skip.Keeps(t)) {
            k = skip.FirstStep(k, start, step);
            t = start + static_cast<float>(k) * step;
        }
        if (!(t <= end)) return false;
        x = p + t * w;
        sigma += m.G2 * RealTimeOpacity(m, x);
        if (sigma >= tau) return true;
        if (!(start + static_cast<float>(k + 1) * step > t)) return false;
    }
}

// All-or-nothing shadow from x along w inside the volume box up to `reach`:
// target τ = −ln(u), start tNear + u′·ShadowStepLength. True when the light gets
// through (also when the ray misses the box).
MV_HOST_DEVICE bool RealTimeUnshadowed(const Scene_realtime& s, const RealTimeMedium& m, const float3& x,
                                       const float3& w, float reach, RNG& rng) {
    const Bounds3& box = s.m_Volume.m_Bound;
    const float tau = -std::log(rng.Next());
    const float u = rng.Next();
    float tNear = 0.0f, tFar = 0.0f;
    if (!IntersectBox(x, w, box.Min, box.Max, kFirstSegmentStart, reach, tNear, tFar)) return true;
    const float step = s.m_VisualizerParameters.ShadowStepLength;
    float3 blocker{0.0f, 0.0f, 0.0f};
    return !MarchToDepth(m, x, w, tNear + u * step, tFar, step, tau, blocker);
}

// The shading of an event: its properties by the shading model, the normal
// g/max(|g|, 1) of the raw intensity gradient and the gradient factor
// min(|g|, 10000)/10000.
struct RealTimeEvent {
    float3 x;
    float3 normal;
    float3 kd;
    float3 ks;
    float parameter;  // the roughness, or the Kroes exponent
    float P;
};

MV_HOST_DEVICE RealTimeEvent MakeRealTimeEvent(const RealTimeMedium& m, const float3& x) {
    const Volume_rt& v = *m.volume;
    const CLTF& c = *m.cltf;
    RealTimeEvent e{x, float3{0.0f, 0.0f, 0.0f}, float3{0.0f, 0.0f, 0.0f}, float3{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f};
    const VolumeGradientSample raw = TextureGradient(v.m_IntensityTexture, v.m_InvVoxelSpacing, v.m_InvResolution, x);
    const float3 g = kShortTextureScale * raw.g;
    const float length = kShortTextureScale * raw.length;
    e.normal = g * (1.0f / (length > 1.0f ? length : 1.0f));
    e.P = (length < kRealTimeGradientLimit ? length : kRealTimeGradientLimit) / kRealTimeGradientLimit;
    const int sdf = c.SDF_type;
    if (sdf < ShadingModel::PhongShading || sdf > ShadingModel::KroesScattering) return e;
    const ChannelValues values = RealTimeChannelValues(v, x);
    e.kd = FetchTransferProperty<TransferProperty::Diffuse>(c, values);
    if (sdf == ShadingModel::SphereScattering || sdf == ShadingModel::Lambertian) return e;
    e.ks = FetchTransferProperty<TransferProperty::Specular>(c, values);
    const float r = FetchTransferScalar<TransferProperty::Roughness>(c, values);
    e.parameter = sdf == ShadingModel::KroesScattering ? KroesExponent(r) : r;
    return e;
}

// Sums of one pixel's samples in a frame.
struct RealTimeSums {
    float3 F;  // shading values
    float3 L;  // lit radiance
    int events;
};

// The two light samples of an event seen along d: the light set (when it is on
// and not empty) and the environment (when its illumination is on). Each adds its
// shading value f to F and, when its shadow ray gets through, f·Li to L.
MV_HOST_DEVICE void LightRealTimeEvent(const Scene_realtime& s, const RealTimeMedium& m, const RealTimeEvent& e,
                                       const float3& d, RNG& rng, RealTimeSums& sums) {
    const int sdf = m.cltf->SDF_type;
    const float3 wo = -d;
    LightSample light{};
    if (SampleOneLight(e.x, rng, s.m_VisLightManager, light)) {
        const float3 f = EvaluateShadingModelWithParameter(sdf, e.normal, light.wi, wo, e.kd, e.ks, e.parameter, e.P);
        sums.F = sums.F + f;
        if (RealTimeUnshadowed(s, m, e.x, light.wi, light.distance, rng)) sums.L = sums.L + f * light.Li;
    }
    EnvironmentSample env{};
    if (SampleEnvironmentLight(rng, s.m_HdrEnvironmentLight, s.m_Volume.m_WorldToVolume, env)) {
        const float3 f = EvaluateShadingModelWithParameter(sdf, e.normal, env.wi, wo, e.kd, e.ks, e.parameter, e.P);
        sums.F = sums.F + f;
        if (RealTimeUnshadowed(s, m, e.x, env.wi, env.shadowLength, rng)) sums.L = sums.L + f * (env.L / env.pdf);
    }
}

// A Spectrum3 plane's running mean: the film's mean (BlendRunningMean) on the
// colour channels.
MV_HOST_DEVICE void BlendPlane(Spectrum3& element, const float3& value, uint64_t n) {
    const Spectrum4 blended =
        BlendRunningMean(Spectrum4{element.x, element.y, element.z, 0.0f}, make_float4(value, 0.0f), n);
    element = Spectrum3{blended.x, blended.y, blended.z};
}

// One pixel of a frame up to the pre-pass: its random numbers, primary ray (in
// volume space), the visible light it hits, its background and its segment
// through the volume box.
struct RealTimePixel {
    PixelIndex pixel;
    RNG rng;
    CameraRay ray;
    float3 lightColour;
    bool hitLight;
    float3 b;
    bool inBox;  // the ray meets the box on [tNear, tFar]
    float tNear;
    float tFar;
};

MV_HOST_DEVICE RealTimePixel BeginRealTimePixel(const Scene_realtime& s, const PixelIndex& pixel) {
    const Film_rt& film = s.m_Film;
    RealTimePixel px{pixel,
                     SeedRNG(film.spp, film.randomBuffer_device[pixel.index], static_cast<uint32_t>(pixel.x),
                             static_cast<uint32_t>(pixel.y)),
                     CameraRay{},
                     float3{0.0f, 0.0f, 0.0f},
                     false,
                     float3{0.0f, 0.0f, 0.0f},
                     false,
                     0.0f,
                     0.0f};
    const Volume_rt& v = s.m_Volume;
    const CameraRay world = PixelCentreRay(pixel.x, pixel.y, s.m_Camera);
    px.ray = ToVolumeSpace(world, v.m_WorldToVolume);
    float tMax = kCameraRayReach;
    px.hitLight = IntersectVisibleLights(px.ray, s.m_VisLightManager, px.lightColour, tMax);
    px.b = LookupBackground(GenerateBackgroundRay(pixel.x, pixel.y, s.m_Camera, px.rng), s.m_HdrEnvironmentLight);
    px.inBox = IntersectVolumeBox(px.ray, v.m_Bound, tMax, px.tNear, px.tFar);
    return px;
}

// A sample's march inside the stretch: target τ = −ln(u), start jittered from
// tStart (the draws in that order).
struct RealTimeSampleMarch {
    float tau;
    float start;
};

MV_HOST_DEVICE RealTimeSampleMarch BeginRealTimeSample(const Scene_realtime& s, const RealTimeStretch& stretch,
                                                       RNG& rng) {
    const float tau = -std::log(rng.Next());
    const float start = JitteredStart(stretch.tStart, 0.99f, rng.Next(), s.m_VisualizerParameters.SamplingStepLength);
    return RealTimeSampleMarch{tau, start};
}

// The film update of a pixel from its sums.
MV_HOST_DEVICE void WriteRealTimePixel(const Scene_realtime& s, const RealTimePixel& px, const RealTimeStretch& stretch,
                                       const RealTimeSums& sums) {
    const Film_rt& film = s.m_Film;
    const int samples = s.m_VisualizerParameters.SppOneFrame;
    const float Ac = stretch.Ac;
    const float3 behind = px.hitLight ? px.lightColour : px.b;
    const float3 lit = sums.L * (1.0f / static_cast<float>(sums.events > 1 ? sums.events : 1));
    const float3 composite{ClampChannel(Ac * lit.x + (1.0f - Ac) * behind.x, film.oneChannelMax),
                           ClampChannel(Ac * lit.y + (1.0f - Ac) * behind.y, film.oneChannelMax),
                           ClampChannel(Ac * lit.z + (1.0f - Ac) * behind.z, film.oneChannelMax)};
    const float perSample = 1.0f / static_cast<float>(samples > 1 ? samples : 1);
    const int i = px.pixel.index;
    film.accumulation_device[i] = BlendRunningMean(film.accumulation_device[i], make_float4(composite, 0.0f), film.spp);
    const Spectrum4 eventShare = BlendRunningMean(Spectrum4{film.scalar1_device[i], 0.0f, 0.0f, 0.0f},
                                                  Spectrum4{static_cast<float>(sums.events) * perSample, 0.0f, 0.0f, 0.0f},
                                                  film.spp);
    film.scalar1_device[i] = eventShare.x;
    BlendPlane(film.spectrum1_device[i], sums.F * perSample, film.spp);
    BlendPlane(film.spectrum2_device[i], sums.L * perSample, film.spp);
    BlendPlane(film.spectrum3_device[i], float3{0.0f, 0.0f, 0.0f}, film.spp);
    BlendPlane(film.spectrum4_device[i], px.b, film.frame);
}

// The rest of the pixel after the pre-pass: its samples and its film update.
MV_HOST_DEVICE void FinishRealTimePixel(const Scene_realtime& s, const RealTimeMedium& m, RealTimePixel& px,
                                        const RealTimeStretch& stretch) {
    const VisualizerParameters& p = s.m_VisualizerParameters;
    const CameraRay& ray = px.ray;
    RealTimeSums sums{float3{0.0f, 0.0f, 0.0f}, float3{0.0f, 0.0f, 0.0f}, 0};
    if (stretch.found) {
        for (int k = 0; k < p.SppOneFrame; ++k) {
            const RealTimeSampleMarch march = BeginRealTimeSample(s, stretch, px.rng);
            float3 x{0.0f, 0.0f, 0.0f};
            if (!MarchToDepth(m, ray.origin, ray.direction, march.start, stretch.tEnd, p.SamplingStepLength, march.tau,
                              x))
                continue;
            ++sums.events;
            LightRealTimeEvent(s, m, MakeRealTimeEvent(m, x), ray.direction, px.rng, sums);
        }
    }
    WriteRealTimePixel(s, px, stretch, sums);
}

// The kernel: one thread per pixel over 16 × 16 blocks; surplus threads write
// nothing. Every pixel gets its one update per frame, also when SppOneFrame is
// below 1 (no samples; the sums are then divided by 1).
MV_HOST_DEVICE void Rendering_RealTimeRealisticDVR_DEVICE(const DevThread& t, const Scene_realtime* scene,
                                                           const OpacityTexelMask& mask) {
    const Scene_realtime& s = *scene;
    const Film_rt& film = s.m_Film;
    PixelIndex pixel{};
    if (!PixelFromThread(t, static_cast<int>(film.width), static_cast<int>(film.height), pixel)) return;
    const RealTimeMedium m = MakeRealTimeMedium(s, mask);
    RealTimePixel px = BeginRealTimePixel(s, pixel);
    RealTimeStretch stretch{false, 0.0f, 0.0f, 0.0f};
    if (px.inBox) stretch = FindNonEmptyStretch(m, px.ray, px.tNear, px.tFar);
    FinishRealTimePixel(s, m, px, stretch);
}

// The same without a mask: every step is sampled.
MV_HOST_DEVICE void Rendering_RealTimeRealisticDVR_DEVICE(const DevThread& t, const Scene_realtime* scene) {
    Rendering_RealTimeRealisticDVR_DEVICE(t, scene, OpacityTexelMask{});
}

}  // namespace MorvaneAlgorithm
