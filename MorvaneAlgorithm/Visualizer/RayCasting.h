#pragma once
// The ray-casting renderer, the fast volume renderer. Its kernel has two
// behaviours, chosen by RayCastingMode:
//   Normal (0) and EmissionAbsorption (1), the same march: each camera ray steps
//   front to back through the volume, every step adding the transfer functions'
//   emission (or, with gradient shading, one light's reflection) weighted by its
//   opacity, until the ray is opaque or leaves the volume;
//   SingleScattering (2): one scattering event per sample by Kroes ray marching,
//   lit by one light of the set, optionally darkened by ambient occlusion.
// The march can show slices of the volume, and the octree's macro cells in place
// of the opacity of the transfer functions.
//
// Empty space: when the opacity is one table read at one channel's value, the
// frame hands the kernel which texels of that table are not zero
// (OpacityTexelMask). The march then steps over every block of 8³ voxels whose
// value range reads only zero texels without fetching anything: those steps
// would add nothing, draw no random number and not stop the march, so the image
// is the same.
//
// On a CPU with AVX2 the frame runs the packet kernel of RayCastingPacket.h,
// which marches eight neighbouring pixels in vector lanes with the arithmetic of
// the one-pixel march below, and falls back to it for what it does not serve.
#include <cmath>
#include <cstdint>
#include <limits>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/EmptySpaceSkip.h"
#include "MorvaneAlgorithm/Visualizer/FilmAccumulation.h"
#include "MorvaneAlgorithm/Visualizer/IsoSurfaceSearch.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/SceneLights.h"
#include "MorvaneAlgorithm/Visualizer/ShadingModels.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"
#include "MorvaneAlgorithm/Visualizer/VolumeSampling.h"

namespace MorvaneAlgorithm {

// RayCastingMode values.
struct RayCastingModeCode {
    enum : int32_t { Normal = 0, EmissionAbsorption = 1, SingleScattering = 2 };
};

// Rays of the ambient-occlusion estimate, and where the first one starts when
// its clip against the volume box fails.
constexpr int kAmbientOcclusionRays = 55;
constexpr float kAmbientOcclusionReach = 1.0f;

// ---- emission-absorption ---------------------------------------------------------------------

// Whether a march position lies on a slice: c its coordinate on `axis` (volume
// units), k = c truncated, r = k remainder `interval`; on a slice when
// |c − (k − r)| < 0.02 or > interval − 0.02. An interval below 1 or an axis
// other than 0 to 2 shows no slice (and takes no remainder by zero).
MV_HOST_DEVICE bool OnSlice(const float3& q, int32_t axis, int32_t interval) {
    if (interval < 1 || axis < 0 || axis > 2) return false;
    const float c = axis == 0 ? q.x : (axis == 1 ? q.y : q.z);
    const int64_t k = static_cast<int64_t>(SaturateToInt32(c));
    const int64_t r = k % interval;
    const float f = std::fabs(c - static_cast<float>(k - r));
    return f < 0.02f || f > static_cast<float>(interval) - 0.02f;
}

// The macro cell of the octree's display level (limited to its top level) that
// holds q, or null when the level has no device nodes.
MV_HOST_DEVICE const OctreeNode* MacroCellAt(const Octree& o, const float3& q) {
    int level = o.m_ShowLevel < o.m_TopLevel ? o.m_ShowLevel : o.m_TopLevel;
    if (level < 0 || level >= kOctreeLevels) return nullptr;
    const OctreeNode* nodes = o.m_DeviceLevelNodes[level];
    const int R = o.m_LevelResolution[level];
    if (nodes == nullptr || R < 1) return nullptr;
    const float3 inv = o.m_LevelInvCellSize[level];
    const int x = clamp(SaturateToInt32(q.x * inv.x), 0, R - 1);
    const int y = clamp(SaturateToInt32(q.y * inv.y), 0, R - 1);
    const int z = clamp(SaturateToInt32(q.z * inv.z), 0, R - 1);
    return &nodes[(z * R + y) * R + x];
}

// What the march reads once per sample.
struct EmissionAbsorptionMarch {
    const Scene_morvane* scene;
    VolumeMedium medium;
    bool macroCellDisplay;  // ShowMacroCellMaxDensity on an octree volume with device nodes
    bool singleComplete;    // the opacity channel is the only sampled channel the volume has
    BlockOpacityRanges empty;  // the opacity channel's blocks that read zero opacity (see the top of this file)
    // Which specialised march serves (SingleTableMarchKind), chosen once per launch.
    int32_t singleTable;
};

// The channel values at a march position as far as the step needs them: with the
// opacity read from one channel's table (VolumeMedium::opacityChannel), every
// property in that fetch mode reads the same channel, so only its value is taken;
// otherwise all four.
struct MarchPoint {
    ChannelValues values;
    bool single;  // only the opacity channel's value is set
};

// The opacity of one march step at q: the transfer functions' (1 without the CLTF
// data mapper), 0 off the slices when they are shown, MaxDensityScale × the macro
// cell's maxDensity when the macro cells are shown.
MV_FORCE_INLINE float MarchOpacity(const EmissionAbsorptionMarch& m, const float3& q, MarchPoint& point) {
    const VisualizerParameters& p = m.scene->m_VisualizerParameters;
    if (m.macroCellDisplay) return p.MaxDensityScale * MacroCellAt(m.scene->m_Volume.m_Octree, q)->maxDensity;
    if (p.isShowSlice && !OnSlice(q, p.Axis, p.Interval)) return 0.0f;
    const VolumeMedium& medium = m.medium;
    if (medium.opacityTable != nullptr) {
        const float v = SampledChannelValue(*medium.opacityChannel, VolumeTextureCoordinates(*medium.volume, q));
        point.single = true;
        point.values = ChannelValues{0.0f, 0.0f, 0.0f, 0.0f};
        if (medium.opacityChannel == &medium.volume->m_Mask1) {
            point.values.mask1 = v;
        } else {
            point.values.intensity = v;
        }
        return devTex1D<float>(medium.opacityTable, v);
    }
    point.single = false;
    point.values = SampleVolumeChannels(*medium.volume, q, medium.withGradient);
    return VolumeOpacity(*medium.mapper, point.values);
}

// The Emission property at a march position whose opacity MarchOpacity took.
MV_FORCE_INLINE float3 MarchEmission(const EmissionAbsorptionMarch& m, const float3& q, const MarchPoint& point) {
    const DataMapper& mapper = *m.medium.mapper;
    if (mapper.DataMapperMode != DataMapperMode::DM_Mode_CLTF) return float3{1.0f, 1.0f, 1.0f};
    const CLTF& c = mapper.cltf;
    if (point.single) {
        return c.CLTF_FetchMode == CLTF_FetchMode::OnlyMask1
                   ? FetchTransferPropertyInMode<TransferProperty::Emission, CLTF_FetchMode::OnlyMask1>(c, point.values)
                   : FetchTransferPropertyInMode<TransferProperty::Emission, CLTF_FetchMode::OnlyIntensity>(
                         c, point.values);
    }
    // Slices and macro cells leave the values unread.
    const ChannelValues values =
        m.macroCellDisplay || m.scene->m_VisualizerParameters.isShowSlice
            ? SampleVolumeChannels(*m.medium.volume, q, m.medium.withGradient)
            : point.values;
    return FetchTransferProperty<TransferProperty::Emission>(c, values);
}

// The colour weight of a step with opacity a > 0 at q on a ray of direction d:
// with gradient shading, one light of the set reflected by the shading model (no
// shadow; black without a light); otherwise the Emission property (white without
// the CLTF data mapper), or mid grey, not scaled by the step ratio, where the
// macro cells are shown.
MV_FORCE_INLINE float3 MarchColour(const EmissionAbsorptionMarch& m, const float3& q, const float3& d,
                                  const MarchPoint& point, RNG& rng, bool& scaled) {
    const Scene_morvane& s = *m.scene;
    scaled = true;
    if (s.m_VisualizerParameters.usingGradientBasedShading) {
        const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
        // The values the opacity took are all the channel values at q unless the
        // macro cells stood in for them or other channels were left unread.
        if (!m.macroCellDisplay && (!point.single || m.singleComplete))
            return ShadeIsoSurfaceWith(v, s.m_DataMapper, s.m_VisLightManager, q, d, rng,
                                       [&] { return point.values; });
        return ShadeIsoSurface(v, s.m_DataMapper, s.m_VisLightManager, q, d, rng);
    }
    if (m.macroCellDisplay) {
        scaled = false;
        return float3{0.5f, 0.5f, 0.5f};
    }
    return MarchEmission(m, q, point);
}

// The march ends once its alpha is within 2^-20 of 1: the rest of the ray could
// change the colour by at most a millionth of its weight, while a ray that has
// passed a dense layer would otherwise go on through everything behind it (A
// approaches 1 without reaching it: after ten steps of opacity 0.8, 1 − A is
// 10^-7, still above the rounding of A).
constexpr float kMarchOpaque = 1.0f - 1.0f / 1048576.0f;

// Where a march along [tNear, ·) of `ray` starts: t0 (moved by up to ±0.6·h with
// jittering, one draw), the perturbed start q0 (the noise offset is taken once and
// kept for the whole ray) and the empty-block skip on the ray through q0.
struct MarchStart {
    float h, ratio, t0;
    float3 q0;
    EmptyBlockSkip skip;

    MV_HOST_DEVICE MarchStart(const EmissionAbsorptionMarch& m, const CameraRay& ray, float tNear, RNG& rng)
        : MarchStart(m, ray, m.scene->m_VisualizerParameters, Jittered(m.scene->m_VisualizerParameters, tNear, rng)) {}

    // The distance of step k, and its march position along direction d.
    MV_HOST_DEVICE float At(int64_t k) const { return t0 + static_cast<float>(k) * h; }
    MV_HOST_DEVICE float3 Position(int64_t k, const float3& d) const { return q0 + (static_cast<float>(k) * h) * d; }

    // t0 and q0 alone, with the same draw (for marches that set up their walk over
    // the blocks themselves, from the ray through q0 that the skip walks).
    MV_HOST_DEVICE static void Begin(const EmissionAbsorptionMarch& m, const CameraRay& ray, float tNear, RNG& rng,
                                     float& t0, float3& q0) {
        t0 = Jittered(m.scene->m_VisualizerParameters, tNear, rng);
        q0 = StartPoint(m, ray, t0);
    }

private:
    MV_HOST_DEVICE static float3 StartPoint(const EmissionAbsorptionMarch& m, const CameraRay& ray, float t0) {
        return PerturbSamplePosition(m.scene->m_Volume.m_VolumeInfo, ray.origin + t0 * ray.direction);
    }
    MV_HOST_DEVICE static float Jittered(const VisualizerParameters& p, float tNear, RNG& rng) {
        const float h = p.SamplingStepLength;
        return p.rayMarchingJittering ? tNear + 1.2f * h * (0.5f - rng.Next()) : tNear;
    }
    MV_HOST_DEVICE MarchStart(const EmissionAbsorptionMarch& m, const CameraRay& ray, const VisualizerParameters& p,
                              float start)
        : h(p.SamplingStepLength),
          ratio(p.SamplingStepRatio),
          t0(start),
          q0(StartPoint(m, ray, start)),
          skip(m.empty, CameraRay{q0 - start * ray.direction, ray.direction, ray.tMin, ray.tMax, ray.flag}, start) {}
};

// One step of opacity a > 0 and colour weight w composited front to back: the
// step opacity a′ = 1 − (1 − a)^ratio adds (1 − A)·a′·w to C and (1 − A)·a′ to A.
// True once A is opaque.
MV_FORCE_INLINE bool CompositeStep(float3& C, float& A, float a, float ratio, const float3& w) {
    const float ap = ratio == 1.0f ? a : StepOpacity(a, ratio);
    const float weight = (1.0f - A) * ap;
    C = C + weight * w;
    A = A + weight;
    return A >= kMarchOpaque;
}

// Front-to-back emission and absorption along [tNear, tFar] of `ray` (volume
// space). Step k samples t = t0 + k·h (h = SamplingStepLength; t0 = tNear, moved
// by up to ±0.6·h with jittering), at q = the perturbed start + k·h·d: the noise
// offset is taken once at the start and kept for the whole ray. Each step with
// opacity a > 0 and colour c adds, with a′ = 1 − (1 − a)^k (k =
// SamplingStepRatio), (1 − A)·a′·k·c to C and (1 − A)·a′ to A; the march stops
// once A is opaque (kMarchOpaque) or t reaches tFar (or a step would not advance t).
MV_HOST_DEVICE float4 MarchEmissionAbsorption(const EmissionAbsorptionMarch& m, const CameraRay& ray, float tNear,
                                              float tFar, RNG& rng) {
    MarchStart start(m, ray, tNear, rng);
    const float h = start.h, ratio = start.ratio, t0 = start.t0;
    const float3 d = ray.direction;
    EmptyBlockSkip& skip = start.skip;
    float3 C{0.0f, 0.0f, 0.0f};
    float A = 0.0f;

    int64_t k = 0;
    for (;;) {
        if (skip.Active()) k = skip.FirstStep(k, t0, h);
        const float t = start.At(k);
        if (!(t < tFar)) break;
        const float3 q = start.Position(k, d);
        MarchPoint point;
        const float a = MarchOpacity(m, q, point);
        if (a > 0.0f) {
            bool scaled = true;
            const float3 c = MarchColour(m, q, d, point, rng, scaled);
            if (CompositeStep(C, A, a, ratio, scaled ? ratio * c : c)) break;
        }
        if (!(start.At(k + 1) > t)) break;
        ++k;
    }
    return float4{C.x, C.y, C.z, A};
}

// ---- the march of one table read at one float channel ---------------------------------------

// The common case gets a march of its own: the opacity one table read at the value
// of one float channel (trilinear, Clamp), no slices, no macro cells. Its steps do
// what MarchEmissionAbsorption's do in that case, in the same order and with the
// same arithmetic, so the images are the same bit for bit; what it leaves out is
// the per-step choice among the cases, and with gradient shading the six
// neighbour fetches of the gradient share their texel addresses.
struct SingleTableMarchKind {
    enum : int32_t { None = 0, Emission = 1, Shaded = 2 };
};

#if defined(__SSE2__)
// Two trilinear fetches of a clamp-linear float volume, A and B, given their
// eight texel offsets each (r00, r10, r01, r11 at the lower x index, then at the
// upper one, as blendTrilinear orders them) and their weights per axis; blended
// along x, y and z as blendTrilinear blends, so each is what devTex3D returns.
MV_FORCE_INLINE __m128 TrilinearPair(const float* d, const ptrdiff_t* a, const ptrdiff_t* b, __m128 fxA, __m128 fxB,
                                     __m128 fy, __m128 fz) {
    const __m128 loA = _mm_set_ps(d[a[3]], d[a[2]], d[a[1]], d[a[0]]);
    const __m128 hiA = _mm_set_ps(d[a[7]], d[a[6]], d[a[5]], d[a[4]]);
    const __m128 loB = _mm_set_ps(d[b[3]], d[b[2]], d[b[1]], d[b[0]]);
    const __m128 hiB = _mm_set_ps(d[b[7]], d[b[6]], d[b[5]], d[b[4]]);
    const __m128 vxA = _mm_add_ps(loA, _mm_mul_ps(fxA, _mm_sub_ps(hiA, loA)));  // (v00, v10, v01, v11) of A
    const __m128 vxB = _mm_add_ps(loB, _mm_mul_ps(fxB, _mm_sub_ps(hiB, loB)));
    const __m128 ya = _mm_shuffle_ps(vxA, vxB, _MM_SHUFFLE(2, 0, 2, 0));  // (v00, v01) of A, then of B
    const __m128 yb = _mm_shuffle_ps(vxA, vxB, _MM_SHUFFLE(3, 1, 3, 1));  // (v10, v11)
    const __m128 vy = _mm_add_ps(ya, _mm_mul_ps(fy, _mm_sub_ps(yb, ya)));  // (w0, w1) of A, then of B
    const __m128 w0 = _mm_shuffle_ps(vy, vy, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 w1 = _mm_shuffle_ps(vy, vy, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_ps(w0, _mm_mul_ps(fz, _mm_sub_ps(w1, w0)));  // lane 0 A, lane 1 B
}

// The eight texel offsets of a fetch whose x, y and z addresses come from the
// given Address3 lanes.
MV_FORCE_INLINE void TexelOffsets(ptrdiff_t row, ptrdiff_t slice, const devDetail::Address3& ax,
                                  const devDetail::Address3& ay, const devDetail::Address3& az, ptrdiff_t* o) {
    const ptrdiff_t y0 = ay.i0[1] * row, y1 = ay.i1[1] * row, z0 = az.i0[2] * slice, z1 = az.i1[2] * slice;
    const ptrdiff_t r00 = y0 + z0, r10 = y1 + z0, r01 = y0 + z1, r11 = y1 + z1;
    const ptrdiff_t x0 = ax.i0[0], x1 = ax.i1[0];
    o[0] = r00 + x0, o[1] = r10 + x0, o[2] = r01 + x0, o[3] = r11 + x0;
    o[4] = r00 + x1, o[5] = r10 + x1, o[6] = r01 + x1, o[7] = r11 + x1;
}

// Lane `L` of a register in every lane.
template <int L>
MV_FORCE_INLINE __m128 Broadcast(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(L, L, L, L));
}

// VolumeGradient at a point of a clamp-linear float intensity texture `t` whose
// centre address (the address of the point itself) is known: the six neighbour
// fetches take their addresses from the addresses of the points 1.1 voxels either
// side (computed as TextureGradient computes their coordinates) and from the
// centre's, and are blended two at a time. The same values as TextureGradient.
MV_FORCE_INLINE VolumeGradientSample SharedAddressGradient(const DevTexture* t, const float3& invSpacing,
                                                           const float3& invResolution, const float3& p,
                                                           const devDetail::Address3& centre) {
    const float vx = p.x * invSpacing.x, vy = p.y * invSpacing.y, vz = p.z * invSpacing.z;
    devDetail::Address3 minus, plus;
    devDetail::clampLinearAddress(t, (vx - 1.1f + 0.5f) * invResolution.x, (vy - 1.1f + 0.5f) * invResolution.y,
                                  (vz - 1.1f + 0.5f) * invResolution.z, minus);
    devDetail::clampLinearAddress(t, (vx + 1.1f + 0.5f) * invResolution.x, (vy + 1.1f + 0.5f) * invResolution.y,
                                  (vz + 1.1f + 0.5f) * invResolution.z, plus);
    const float* d = reinterpret_cast<const float*>(t->data);
    const ptrdiff_t row = t->axis[1].stride, slice = t->axis[2].stride;
    ptrdiff_t a[8], b[8];
    const __m128 cx = Broadcast<0>(centre.f), cy = Broadcast<1>(centre.f), cz = Broadcast<2>(centre.f);
    // x − 1.1 and x + 1.1: the centre's rows.
    TexelOffsets(row, slice, minus, centre, centre, a);
    TexelOffsets(row, slice, plus, centre, centre, b);
    const __m128 gx = TrilinearPair(d, a, b, Broadcast<0>(minus.f), Broadcast<0>(plus.f), cy, cz);
    // y ∓ 1.1: the centre's x and z.
    TexelOffsets(row, slice, centre, minus, centre, a);
    TexelOffsets(row, slice, centre, plus, centre, b);
    const __m128 fy = _mm_shuffle_ps(minus.f, plus.f, _MM_SHUFFLE(1, 1, 1, 1));  // (fy−, fy−, fy+, fy+)
    const __m128 gy = TrilinearPair(d, a, b, cx, cx, fy, cz);
    // z ∓ 1.1: the centre's x and y.
    TexelOffsets(row, slice, centre, centre, minus, a);
    TexelOffsets(row, slice, centre, centre, plus, b);
    const __m128 fz = _mm_unpackhi_ps(minus.f, plus.f);  // (fz−, fz+, …)
    const __m128 gz = TrilinearPair(d, a, b, cx, cx, cy, fz);
    auto difference = [](__m128 v) { return _mm_cvtss_f32(v) - _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0x01)); };
    const float3 g{difference(gx), difference(gy), difference(gz)};
    return VolumeGradientSample{g, std::sqrt(dot(g, g))};
}

// The colour weight of a step of the specialised march with opacity a > 0 at q,
// the channel value `value` there: the Emission property, or with gradient
// shading what MarchColour's ShadeIsoSurfaceWith gives (the channel values of the
// opacity read being all the volume has, see singleComplete).
template <int32_t Kind, int Mode>
MV_FORCE_INLINE float3 SingleTableColour(const EmissionAbsorptionMarch& m, const float3& q, const float3& d,
                                         const ChannelValues& values, const devDetail::Address3& address,
                                         RNG& rng) {
    const Scene_morvane& s = *m.scene;
    const CLTF& c = s.m_DataMapper.cltf;
    if constexpr (Kind == SingleTableMarchKind::Emission) {
        (void)q, (void)d, (void)address, (void)rng;
        return FetchTransferPropertyInMode<TransferProperty::Emission, Mode>(c, values);
    } else {
        const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
        const VolumeGradientSample g =
            SharedAddressGradient(v.m_Intensity.texture, v.m_InvVoxelSpacing, v.m_InvResolution, q, address);
        float3 kd{0.0f, 0.0f, 0.0f}, ks{0.0f, 0.0f, 0.0f};
        float roughness = 0.0f;
        const int sdf = c.SDF_type;
        if (sdf >= ShadingModel::PhongShading && sdf <= ShadingModel::KroesScattering) {
            // These fetch modes read no gradient-magnitude value.
            kd = FetchTransferPropertyInMode<TransferProperty::Diffuse, Mode>(c, values);
            if (sdf != ShadingModel::SphereScattering && sdf != ShadingModel::Lambertian) {
                ks = FetchTransferPropertyInMode<TransferProperty::Specular, Mode>(c, values);
                roughness = FetchTransferPropertyInMode<TransferProperty::Roughness, Mode>(c, values).x;
            }
        }
        LightSample light{};
        if (!SampleOneLight(q, rng, s.m_VisLightManager, light)) return float3{0.0f, 0.0f, 0.0f};
        const float3 n = normalizeOrZero(g.g);
        const float P = sdf == ShadingModel::KroesScattering
                            ? GradientFactor(g.length, v.m_GradientMagnitude.maxGradientMagnitude)
                            : 0.0f;
        return EvaluateShadingModel(sdf, n, light.wi, -d, kd, ks, roughness, P) * light.Li;
    }
}

// MarchEmissionAbsorption for a march with singleTable ≠ None (fetch mode `Mode`).
template <int32_t Kind, int Mode>
MV_HOST_DEVICE float4 MarchSingleTable(const EmissionAbsorptionMarch& m, const CameraRay& ray, float tNear,
                                       float tFar, RNG& rng) {
    MarchStart start(m, ray, tNear, rng);
    const VolumeInfo& v = m.scene->m_Volume.m_VolumeInfo;
    const float h = start.h, ratio = start.ratio, t0 = start.t0;
    const float3 d = ray.direction;
    EmptyBlockSkip& skip = start.skip;
    float3 C{0.0f, 0.0f, 0.0f};
    float A = 0.0f;

    const VolumeChannelData& channel = *m.medium.opacityChannel;
    const DevTexture* const texture = channel.texture;
    const DevTexture* const table = m.medium.opacityTable;
    const float channelMin = channel.min, channelInvRange = channel.invRange;
    const float3 invSpacing = v.m_InvVoxelSpacing, invResolution = v.m_InvResolution;

    int64_t k = 0;
    for (;;) {
        // Up to the end of the block the skip stands in (no end once it has
        // stopped), every step is sampled.
        float blockEnd = std::numeric_limits<float>::infinity();
        if (skip.Active()) {
            k = skip.FirstStep(k, t0, h);
            if (skip.Active()) blockEnd = skip.BlockExit();
        }
        for (;;) {
            const float t = start.At(k);
            if (!(t < tFar)) return float4{C.x, C.y, C.z, A};
            if (!(t < blockEnd)) break;
            const float3 q = start.Position(k, d);
            const float3 c{(q.x * invSpacing.x + 0.5f) * invResolution.x,
                           (q.y * invSpacing.y + 0.5f) * invResolution.y,
                           (q.z * invSpacing.z + 0.5f) * invResolution.z};
            devDetail::Address3 address;
            devDetail::clampLinearAddress(texture, c.x, c.y, c.z, address);
            const float* texels = reinterpret_cast<const float*>(texture->data);
            const float raw = devDetail::blendTrilinear(texture, address, [texels](const ptrdiff_t* o, __m128& lo,
                                                                                   __m128& hi) {
                lo = _mm_set_ps(texels[o[3]], texels[o[2]], texels[o[1]], texels[o[0]]);
                hi = _mm_set_ps(texels[o[7]], texels[o[6]], texels[o[5]], texels[o[4]]);
            });
            const float value = (raw - channelMin) * channelInvRange;
            const float a = devDetail::sampleLinear1(table, value);
            if (a > 0.0f) {
                ChannelValues values{0.0f, 0.0f, 0.0f, 0.0f};
                (Mode == CLTF_FetchMode::OnlyMask1 ? values.mask1 : values.intensity) = value;
                const float3 colour = SingleTableColour<Kind, Mode>(m, q, d, values, address, rng);
                if (CompositeStep(C, A, a, ratio, ratio * colour)) return float4{C.x, C.y, C.z, A};
            }
            if (!(start.At(k + 1) > t)) return float4{C.x, C.y, C.z, A};
            ++k;
        }
    }
}

#endif  // __SSE2__

// Which specialised march serves a march (host or device, once per launch): none
// without the vector fetches.
MV_HOST_DEVICE int32_t ChooseSingleTableMarch(const EmissionAbsorptionMarch& m) {
    const Scene_morvane& s = *m.scene;
    const VisualizerParameters& p = s.m_VisualizerParameters;
    const VolumeMedium& medium = m.medium;
#if !defined(__SSE2__)
    return SingleTableMarchKind::None;
#endif
    if (medium.opacityTable == nullptr || m.macroCellDisplay || p.isShowSlice) return SingleTableMarchKind::None;
    const DevTexture* texture = medium.opacityChannel->texture;
    if (texture == nullptr || !texture->clampLinear || !medium.opacityTable->linear1D)
        return SingleTableMarchKind::None;
    if (!p.usingGradientBasedShading) return SingleTableMarchKind::Emission;
    const DevTexture* intensity = medium.volume->m_Intensity.texture;
    if (!m.singleComplete || medium.opacityChannel != &medium.volume->m_Intensity || intensity == nullptr ||
        !intensity->clampLinear)
        return SingleTableMarchKind::None;
    return SingleTableMarchKind::Shaded;
}

// The march of `m`: the specialised one where it serves, else the general one.
MV_FORCE_INLINE float4 MarchRayCasting(const EmissionAbsorptionMarch& m, const CameraRay& ray, float tNear,
                                       float tFar, RNG& rng) {
#if defined(__SSE2__)
    const bool mask1 = m.medium.opacityChannel == &m.medium.volume->m_Mask1;
    switch (m.singleTable) {
        case SingleTableMarchKind::Emission:
            return mask1 ? MarchSingleTable<SingleTableMarchKind::Emission, CLTF_FetchMode::OnlyMask1>(m, ray, tNear,
                                                                                                        tFar, rng)
                         : MarchSingleTable<SingleTableMarchKind::Emission, CLTF_FetchMode::OnlyIntensity>(
                               m, ray, tNear, tFar, rng);
        case SingleTableMarchKind::Shaded:
            return mask1 ? MarchSingleTable<SingleTableMarchKind::Shaded, CLTF_FetchMode::OnlyMask1>(m, ray, tNear,
                                                                                                      tFar, rng)
                         : MarchSingleTable<SingleTableMarchKind::Shaded, CLTF_FetchMode::OnlyIntensity>(
                               m, ray, tNear, tFar, rng);
        default: break;
    }
#endif
    return MarchEmissionAbsorption(m, ray, tNear, tFar, rng);
}

// ---- single scattering -----------------------------------------------------------------------

// The fraction of 55 rays from x, uniform over the sphere, that leave a unit
// distance unoccluded. Each starts where its clip against the volume box (from
// 0.001, at most 1) begins, plus a random fraction of a shadow step; a ray whose
// clip fails starts where the previous one did (the first from 0.001). Along a
// ray every perturbed point with opacity a occludes with probability
// (1 − (1 − a)^ShadowStepRatio)/G, and the ray moves on by half to one shadow step.
MV_HOST_DEVICE float AmbientOcclusion(const VolumeMedium& m, const Bounds3& box, const float3& x, RNG& rng) {
    const float step = m.shadowStep;
    float start = kFirstSegmentStart;
    int visible = 0;
    for (int r = 0; r < kAmbientOcclusionRays; ++r) {
        const float u1 = rng.Next(), u2 = rng.Next();
        const float3 w = UniformSphereDirection(u1, u2);
        float tNear = 0.0f, tFar = 0.0f;
        if (IntersectBox(x, w, box.Min, box.Max, kFirstSegmentStart, kAmbientOcclusionReach, tNear, tFar))
            start = tNear;
        float t = start + rng.Next() * step;
        bool occluded = false;
        while (t <= kAmbientOcclusionReach) {
            const float3 point = PerturbSamplePosition(*m.volume, x + t * w);
            const float a = StepOpacity(OpacityAt(m, point), m.shadowRatio);
            if (rng.Next() < a / m.densityScale) {
                occluded = true;
                break;
            }
            const float next = t + step * (1.0f + rng.Next()) * 0.5f;
            if (!(next > t)) break;
            t = next;
        }
        if (!occluded) ++visible;
    }
    return static_cast<float>(visible) / static_cast<float>(kAmbientOcclusionRays);
}

// One single-scattering sample on [tNear, tFar] of `ray`: the Kroes free flight
// (macro cells with the octree and Traversal_3D_DDA); at an event, with gradient
// shading and a light, the light's reflection by the shading model (no shadow),
// else black; times the ambient occlusion when it is on. `event` tells whether
// the flight found one. `empty` (or null) lets the flight step over empty blocks.
MV_HOST_DEVICE float3 SingleScatteringSample(const Scene_morvane& s, const VolumeMedium& m, const CameraRay& ray,
                                             float tNear, float tFar, RNG& rng, bool& event,
                                             const BlockOpacityRanges* empty = nullptr) {
    const VisualizerParameters& p = s.m_VisualizerParameters;
    const Bounds3& box = s.m_Volume.m_VolumeInfo.m_Bound;
    VolumeIntersection e{};
    event = getScatteringLocation_KroesRayMarching_All_DEVICE(m, rng, box, ray, tNear, tFar, e, empty) != 0;
    if (!event) return float3{0.0f, 0.0f, 0.0f};
    float3 L{0.0f, 0.0f, 0.0f};
    LightSample light{};
    if (p.usingGradientBasedShading && SampleOneLight(e.position, rng, s.m_VisLightManager, light))
        L = EvaluateShadingModelWithParameter(m.sdf, e.normal, light.wi, -ray.direction, e.diffuse, e.specular,
                                              e.exponent, e.gradientFactor) *
            light.Li;
    if (p.usingAmbientOcclusion) L = L * AmbientOcclusion(m, box, e.position, rng);
    return L;
}

// ---- the kernel ----------------------------------------------------------------------------------

// The start of a sample shared by the one-pixel kernel and the packets: the
// camera ray in volume space (with tMax set), the background and the ray's segment
// [tNear, tFar] in the box. False when the sample is the background only (`only`
// then holds it).
MV_FORCE_INLINE bool RayCastingSampleStart(const EmissionAbsorptionMarch& m, int x, int y, RNG& rng, CameraRay& ray,
                                           float3& background, float& tNear, float& tFar, float4& only) {
    const Scene_morvane& s = *m.scene;
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    const CameraRay world = GenerateCameraRay(x, y, s.m_Camera, rng);
    ray = ToVolumeSpace(world, v.m_WorldToVolume);
    background = float3{0.0f, 0.0f, 0.0f};
    float tMax = kCameraRayReach;
    if (!IntersectVisibleLights(ray, s.m_VisLightManager, background, tMax))
        background = LookupBackground(world.direction, s.m_HdrEnvironmentLight);
    tNear = 0.0f, tFar = 0.0f;
    if (!v.m_Intensity.present || !IntersectVolumeBox(ray, v.m_Bound, tMax, tNear, tFar)) {
        only = s.m_Film.alphaBackground ? float4{0.0f, 0.0f, 0.0f, 0.0f} : make_float4(background, 0.0f);
        return false;
    }
    ray.tMax = tMax;
    return true;
}

// The end of an emission-absorption sample: the background composited behind
// (C, A) as C·A + (1 − A)·background when the alpha background is off and A < 1.
MV_FORCE_INLINE float4 RayCastingComposite(const EmissionAbsorptionMarch& m, float4 c, const float3& background) {
    if (!m.scene->m_Film.alphaBackground && c.w < 1.0f) {
        const float keep = 1.0f - c.w;
        c.x = c.x * c.w + keep * background.x;
        c.y = c.y * c.w + keep * background.y;
        c.z = c.z * c.w + keep * background.z;
    }
    return c;
}

// One sample of pixel (x, y): camera ray into volume space; a visible light it
// hits becomes the background and ends the ray there, otherwise the environment's
// background along it. Outside the volume box, or without an intensity channel:
// the background (black with the film's alpha background), alpha 0. Otherwise
// mode 2 the single-scattering sample, every other mode the emission-absorption
// march.
//   Emission-absorption: (C, A), with the background composited as
//   C·A + (1 − A)·background when the alpha background is off and A < 1.
//   Single scattering: the scattered colour, or the background for a ray without
//   event (alpha background off), each channel clamped to [0, oneChannelMax];
//   alpha 0.
MV_HOST_DEVICE float4 RayCastingSample(const EmissionAbsorptionMarch& m, int x, int y, RNG& rng) {
    const Scene_morvane& s = *m.scene;
    CameraRay ray{};
    float3 background{};
    float tNear = 0.0f, tFar = 0.0f;
    float4 only{};
    if (!RayCastingSampleStart(m, x, y, rng, ray, background, tNear, tFar, only)) return only;
    if (s.m_VisualizerParameters.RayCastingMode == RayCastingModeCode::SingleScattering) {
        bool event = false;
        const float3 L = SingleScatteringSample(s, m.medium, ray, tNear, tFar, rng, event, &m.empty);
        return make_float4(!event && !s.m_Film.alphaBackground ? background : L, 0.0f);
    }
    return RayCastingComposite(m, MarchRayCasting(m, ray, tNear, tFar, rng), background);
}

// What a thread of the kernel reads of the scene, once. `mask` is that of the
// opacity table (no mask: nothing is skipped); `emptyBits`, where given, are the
// empty-block bits of that table and the opacity channel's ranges
// (RayCastingEmptyBlocks).
MV_HOST_DEVICE EmissionAbsorptionMarch MakeRayCastingMarch(const Scene_morvane& s, const OpacityTexelMask& mask,
                                                           const uint32_t* emptyBits = nullptr) {
    const VisualizerParameters& p = s.m_VisualizerParameters;
    EmissionAbsorptionMarch m;
    m.scene = &s;
    m.medium = MakeVolumeMedium(s.m_Volume, s.m_DataMapper, p.SamplingStepLength, p.SamplingStepRatio,
                                p.ShadowStepLength, p.ShadowStepRatio);
    m.macroCellDisplay = p.ShowMacroCellMaxDensity && s.m_Volume.m_Structure == VolumeStructure::Octree &&
                         MacroCellAt(s.m_Volume.m_Octree, float3{0.0f, 0.0f, 0.0f}) != nullptr;
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    const VolumeChannelData* channel = m.medium.opacityChannel;
    int sampled = 0;
    for (const VolumeChannelData* c : {&v.m_Intensity, &v.m_Mask1, &v.m_Mask2}) sampled += c->present ? 1 : 0;
    m.singleComplete = channel != nullptr && channel->present && sampled == 1;
    m.empty = MakeBlockOpacityRanges(v, channel, mask);
    m.empty.emptyBits = emptyBits;
    if (m.macroCellDisplay) m.empty.ranges = nullptr;
    m.singleTable = ChooseSingleTableMarch(m);
    return m;
}

// The kernel: one thread per pixel over 16 × 16 blocks; surplus threads, and every
// thread when SppOneFrame is 0, write nothing. `mask` lets the march step over
// empty space (a mask of 0 texels: it samples every step), `emptyBits` (where
// given) tell it the empty blocks faster.
MV_HOST_DEVICE void EmissionAbsorption_RayCasting_DEVICE(const DevThread& t, const Scene_morvane* scene,
                                                         const OpacityTexelMask& mask,
                                                         const uint32_t* emptyBits = nullptr) {
    const Scene_morvane& s = *scene;
    const Film_morvane& film = s.m_Film;
    PixelIndex pixel{};
    int samples = 0;
    RNG rng{};
    if (!BeginProgressivePixel(t, s, pixel, samples, rng)) return;
    const EmissionAbsorptionMarch m = MakeRayCastingMarch(s, mask, emptyBits);
    const bool clampColour = s.m_VisualizerParameters.RayCastingMode == RayCastingModeCode::SingleScattering;
    for (int k = 1; k <= samples; ++k)
        AccumulateSample(film, pixel.index, RayCastingSample(m, pixel.x, pixel.y, rng), k, clampColour);
}

MV_HOST_DEVICE void EmissionAbsorption_RayCasting_DEVICE(const DevThread& t, const Scene_morvane* scene) {
    EmissionAbsorption_RayCasting_DEVICE(t, scene, OpacityTexelMask{});
}

// The mask of the scene's opacity table (host side, before a launch): no mask
// (0 texels) unless the opacity is one table read at one sampled channel.
OpacityTexelMask MakeOpacityTexelMask(const Scene_morvane& s);

// The block ranges the march of `s` walks with `mask` (host side, before a
// launch), as MakeRayCastingMarch makes them: null ranges where nothing is skipped.
BlockOpacityRanges RayCastingEmptyBlocks(const Scene_morvane& s, const OpacityTexelMask& mask);

}  // namespace MorvaneAlgorithm
