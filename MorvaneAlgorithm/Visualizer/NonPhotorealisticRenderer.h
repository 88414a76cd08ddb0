#pragma once
// The non-photorealistic renderer: the volume as an illustration. Each sample
// finds one scattering event by Kroes ray marching and colours it flat: the
// Diffuse colour, the light's own colour where the surface faces the light
// (n·wi > 0.95, about 18°, without a smooth transition), black where a shadow ray
// finds the light blocked, and black contour lines where the view grazes the
// surface, as wide as the surface's curvature along the view and the volume's
// ContourScale make them. Rays without an event show the background. The film's
// hitCount counts, per pixel, the samples that found an event since the
// accumulation restarted.
#include <cmath>
#include <cstdint>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/EmptySpaceSkip.h"
#include "MorvaneAlgorithm/Visualizer/FilmAccumulation.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/SceneLights.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"
#include "MorvaneAlgorithm/Visualizer/VolumeSampling.h"

namespace MorvaneAlgorithm {

// Cosine above which a surface takes the light's colour, and the gradient factor
// below which no contour is drawn.
constexpr float kFacingLight = 0.95f;
constexpr float kContourMinGradient = 0.01f;

// Whether the event at x, seen along the unit direction v, lies on a contour line.
// From the intensity texture: the centre, the six neighbours 1.1 voxels away on
// each axis and the twelve diagonal neighbours 1.1 voxels away on two axes:
//   g = (I(x − 1.1) − I(x + 1.1), …), m = |g| (1 when 0), nc = g/m;
//   P⊥ = I − nc·ncᵀ; the Hessian H (diagonal I(a+) + I(a−) − 2·I(centre),
//   off-diagonal (I(a+,b+) + I(a−,b−) − I(a+,b−) − I(a−,b+))/4, no spacing);
//   G = −P⊥·H·P⊥/m; κv = vᵀGv / vᵀP⊥v, the curvature along the view;
//   c = T·min(|κv|, 1/T) with T = contourScale;
// on a contour when |nc·v| < √(c·(2 − c)) and the gradient factor P ≥ 0.01. A
// larger T widens the lines up to c = 1 (|nc·v| < 1) once |κv| ≥ 1/T.
MV_HOST_DEVICE bool OnContour(const VolumeInfo& vol, const float3& x, const float3& v, float contourScale, float P) {
    if (!(P >= kContourMinGradient)) return false;
    const DevTextureObject tex = vol.m_Intensity.texture;
    const float c[3] = {x.x * vol.m_InvVoxelSpacing.x, x.y * vol.m_InvVoxelSpacing.y,
                        x.z * vol.m_InvVoxelSpacing.z};
    const float inv[3] = {vol.m_InvResolution.x, vol.m_InvResolution.y, vol.m_InvResolution.z};
    // The intensity at the centre moved by (da, db, dc) steps of 1.1 voxels.
    auto I = [&](int da, int db, int dc) {
        return devTex3D<float>(tex, (c[0] + 1.1f * static_cast<float>(da) + 0.5f) * inv[0],
                               (c[1] + 1.1f * static_cast<float>(db) + 0.5f) * inv[1],
                               (c[2] + 1.1f * static_cast<float>(dc) + 0.5f) * inv[2]);
    };
    const float centre = I(0, 0, 0);
    float minus[3], plus[3];
    for (int a = 0; a < 3; ++a) {
        minus[a] = I(a == 0 ? -1 : 0, a == 1 ? -1 : 0, a == 2 ? -1 : 0);
        plus[a] = I(a == 0 ? 1 : 0, a == 1 ? 1 : 0, a == 2 ? 1 : 0);
    }
    float g[3] = {minus[0] - plus[0], minus[1] - plus[1], minus[2] - plus[2]};
    float m = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (m == 0.0f) m = 1.0f;
    const float nc[3] = {g[0] / m, g[1] / m, g[2] / m};

    float H[3][3];
    for (int a = 0; a < 3; ++a) H[a][a] = plus[a] + minus[a] - 2.0f * centre;
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            int pp[3] = {0, 0, 0}, mm[3] = {0, 0, 0}, pm[3] = {0, 0, 0}, mp[3] = {0, 0, 0};
            pp[a] = 1, pp[b] = 1;
            mm[a] = -1, mm[b] = -1;
            pm[a] = 1, pm[b] = -1;
            mp[a] = -1, mp[b] = 1;
            H[a][b] = H[b][a] = (I(pp[0], pp[1], pp[2]) + I(mm[0], mm[1], mm[2]) - I(pm[0], pm[1], pm[2]) -
                                 I(mp[0], mp[1], mp[2])) /
                                4.0f;
        }
    }
    // P⊥ = I − nc·ncᵀ and G = −P⊥·H·P⊥/m.
    float Pp[3][3], PH[3][3], G[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Pp[i][j] = (i == j ? 1.0f : 0.0f) - nc[i] * nc[j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) PH[i][j] = Pp[i][0] * H[0][j] + Pp[i][1] * H[1][j] + Pp[i][2] * H[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) G[i][j] = -(PH[i][0] * Pp[0][j] + PH[i][1] * Pp[1][j] + PH[i][2] * Pp[2][j]) / m;
    const float w[3] = {v.x, v.y, v.z};
    float vGv = 0.0f, vPv = 0.0f;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            vGv += w[i] * G[i][j] * w[j];
            vPv += w[i] * Pp[i][j] * w[j];
        }
    }
    const float kappaV = vGv / vPv;
    const float limit = 1.0f / contourScale;
    float kappa = std::fabs(kappaV);
    kappa = kappa < limit ? kappa : limit;  // a NaN curvature (view along the normal) takes the limit
    const float cw = contourScale * kappa;
    const float ncv = std::fabs(nc[0] * w[0] + nc[1] * w[1] + nc[2] * w[2]);
    return ncv < std::sqrt(cw * (2.0f - cw));
}

// The colour of the event `e` (found along direction d): black without a light
// (light set off or empty) or when the shadow ray towards the chosen light is
// blocked or has no room (a light closer than 0.002); otherwise black on a
// contour, the light's own colour where n·wi > 0.95, else the Diffuse colour.
MV_HOST_DEVICE float3 NonPhotorealisticColour(const Scene_morvane& s, const VolumeMedium& m,
                                              const VolumeIntersection& e, const float3& d, RNG& rng,
                                              const BlockOpacityRanges* empty = nullptr) {
    const float3 black{0.0f, 0.0f, 0.0f};
    LightSample light{};
    if (!SampleOneLight(e.position, rng, s.m_VisLightManager, light)) return black;
    const Bounds3& box = s.m_Volume.m_VolumeInfo.m_Bound;
    float tNear = 0.0f, tFar = 0.0f;
    if (!IntersectBox(e.position, light.wi, box.Min, box.Max, kFirstSegmentStart, light.distance - kFirstSegmentStart,
                      tNear, tFar))
        return black;
    if (getTransmittance_KroesRayMarching_All_DEVICE(m, rng, box, e.position, light.wi, tNear, tFar, empty) == 0.0f)
        return black;
    if (OnContour(s.m_Volume.m_VolumeInfo, e.position, d, s.m_Volume.m_ContourScale, e.gradientFactor)) return black;
    if (dot(e.normal, light.wi) > kFacingLight) return light.radiance;
    return e.diffuse;
}

// One sample of pixel (x, y): camera ray, visible lights, then the background
// along the background ray (a visible light's colour in its place). Outside the
// volume box, without an intensity channel or without an event: the background,
// whatever the film's alpha background says. An event (plain Kroes free flight)
// adds 1 to the pixel's hit count and takes its colour. Alpha 0.
MV_HOST_DEVICE float4 NonPhotorealisticSample(const Scene_morvane& s, const VolumeMedium& m, int x, int y,
                                              int index, RNG& rng, const BlockOpacityRanges* empty = nullptr) {
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    const CameraRay world = GenerateCameraRay(x, y, s.m_Camera, rng);
    CameraRay ray = ToVolumeSpace(world, v.m_WorldToVolume);
    float3 lightColour{0.0f, 0.0f, 0.0f};
    float tMax = kCameraRayReach;
    const bool hitLight = IntersectVisibleLights(ray, s.m_VisLightManager, lightColour, tMax);
    const float3 backgroundDirection = GenerateBackgroundRay(x, y, s.m_Camera, rng);
    const float3 background =
        hitLight ? lightColour : LookupBackground(backgroundDirection, s.m_HdrEnvironmentLight);
    float tNear = 0.0f, tFar = 0.0f;
    if (!v.m_Intensity.present || !IntersectVolumeBox(ray, v.m_Bound, tMax, tNear, tFar))
        return make_float4(background, 0.0f);
    ray.tMax = tMax;
    VolumeIntersection e{};
    if (getScatteringLocation_KroesRayMarching_All_DEVICE(m, rng, v.m_Bound, ray, tNear, tFar, e, empty) == 0)
        return make_float4(background, 0.0f);
    s.m_Film.hitCount_device[index] += 1.0f;
    return make_float4(NonPhotorealisticColour(s, m, e, ray.direction, rng, empty), 0.0f);
}

// The kernel: one thread per pixel over 16 × 16 blocks; surplus threads, and every
// thread when SppOneFrame is 0, write nothing. The first frame of an accumulation
// (spp 0) clears the pixel's hit count. Samples are clamped to [0, oneChannelMax].
// `mask`, that of the opacity table (MakeOpacityTexelMask), lets the marches step
// over empty blocks (a mask of 0 texels: they sample every step).
MV_HOST_DEVICE void Rendering_NonPhotorealisticRenderer_DEVICE(const DevThread& t, const Scene_morvane* scene,
                                                               const OpacityTexelMask& mask) {
    const Scene_morvane& s = *scene;
    const Film_morvane& film = s.m_Film;
    PixelIndex pixel{};
    int samples = 0;
    RNG rng{};
    if (!BeginProgressivePixel(t, s, pixel, samples, rng)) return;
    if (film.spp == 0) film.hitCount_device[pixel.index] = 0.0f;
    const VisualizerParameters& p = s.m_VisualizerParameters;
    VolumeMedium m = MakeVolumeMedium(s.m_Volume, s.m_DataMapper, p.SamplingStepLength, p.SamplingStepRatio,
                                      p.ShadowStepLength, p.ShadowStepRatio);
    m.macroCells = false;  // this renderer always marches the plain volume
    const BlockOpacityRanges empty = MakeBlockOpacityRanges(s.m_Volume.m_VolumeInfo, m.opacityChannel, mask);
    for (int k = 1; k <= samples; ++k)
        AccumulateSample(film, pixel.index,
                         NonPhotorealisticSample(s, m, pixel.x, pixel.y, pixel.index, rng, &empty), k, true);
}

MV_HOST_DEVICE void Rendering_NonPhotorealisticRenderer_DEVICE(const DevThread& t, const Scene_morvane* scene) {
    Rendering_NonPhotorealisticRenderer_DEVICE(t, scene, OpacityTexelMask{});
}

}  // namespace MorvaneAlgorithm
