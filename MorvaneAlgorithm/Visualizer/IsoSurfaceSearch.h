#pragma once
// The iso-surface renderer's per-ray work: the first place where the raw intensity
// rises through the iso value (or where the ray enters the mask-1 region), found
// by fixed steps of one voxel and seven bisections, and the lit colour there.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "MorvaneAlgorithm/DataMapper/DataMapper.h"
#include "MorvaneAlgorithm/Device/DeviceTexture.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Light/VisLightManager.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/SceneLights.h"
#include "MorvaneAlgorithm/Visualizer/ShadingModels.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"

namespace MorvaneAlgorithm {

// IsoSurfaceMode values.
struct IsoSurfaceModeCode {
    enum : int32_t { Normal = 0, IsoValue = 1, Mask = 2 };
};

// Where a search may step over samples without reading them, made once per frame
// for one channel, mode and iso value (IsoSurfaceSkipBuffer): per block of the
// channel's block grid (blocks of kVolumeBlockSide voxels, x fastest) and per
// octant of ray directions, the chessboard distance, in blocks, to the nearest
// block ahead in that octant whose value range may hold what the search looks
// for, capped at kIsoSkipReach. For the octant with signs (sx, sy, sz) (octant
// index: bit 0 set for sx < 0, bit 1 for sy < 0, bit 2 for sz < 0), a distance
// D > 0 says that every block c + (i·sx, j·sy, k·sz) with 0 ≤ i, j, k ≤ D − 1 holds
// only values that are `below` (the grid's edge blocks standing for the space
// beyond them, as the texture's clamp addressing does). A ray only moves forward,
// so only the blocks ahead of it need to be below. Without distances (null) every
// sample is read.
constexpr uint8_t kIsoSkipReach = 255;
constexpr int kIsoSkipOctants = 8;

struct IsoSurfaceSkip {
    const uint8_t* distance = nullptr;  // kIsoSkipOctants planes of count[0]·count[1]·count[2] bytes
    int count[3] = {0, 0, 0};           // blocks per axis
    float blockSize[3] = {0, 0, 0};     // volume units
    float invBlockSize[3] = {0, 0, 0};
};

// The octant of a direction (a zero component counts as positive).
MV_HOST_DEVICE int IsoSkipOctant(const float3& d) {
    return (d.x < 0.0f ? 1 : 0) | (d.y < 0.0f ? 2 : 0) | (d.z < 0.0f ? 4 : 0);
}

// The raw texel value of `texture` at distance t along the ray.
MV_FORCE_INLINE float RawValueAlong(const VolumeInfo& v, DevTextureObject texture, const CameraRay& ray, float t) {
    const float3 c = VolumeTextureCoordinates(v, ray.origin + t * ray.direction);
    return devTex3D<float>(texture, c.x, c.y, c.z);
}

// With skip distances (`plane`: the distances of the ray's octant): the distance
// at which the ray leaves the box of blocks ahead of the block of the point at
// distance t that holds only values below (+∞ when it never does), or −1 when that
// block itself may hold what the search looks for; then `blockExit` is where the
// ray leaves that block (+∞ at the far edge of the grid), the distance up to which
// its samples are read without asking again. A sample before the returned distance
// lies inside the box or within rounding of its faces, which the blocks'
// one-voxel margin and the filter's 1/256 weight steps cover.
MV_FORCE_INLINE float BelowUntil(const IsoSurfaceSkip& skip, const uint8_t* plane, const CameraRay& ray,
                                 const float3& invD, float t, float& blockExit) {
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z}, d[3] = {ray.direction.x, ray.direction.y,
                                                                          ray.direction.z};
    const float inv[3] = {invD.x, invD.y, invD.z};
    int cell[3];
    for (int a = 0; a < 3; ++a) {
        // The block index by truncation (floor inside the grid), clamped to the
        // grid; a NaN coordinate counts as 0.
        float c = (o[a] + t * d[a]) * skip.invBlockSize[a];
        c = c > 0.0f ? c : 0.0f;
        const float last = static_cast<float>(skip.count[a] - 1);
        cell[a] = static_cast<int>(c < last ? c : last);
    }
    const int D = plane[(static_cast<int64_t>(cell[2]) * skip.count[1] + cell[1]) * skip.count[0] + cell[0]];
    const int r = D > 0 ? D - 1 : 0;
    float exit = std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a) {
        // The face the ray leaves through; none on an edge of the grid.
        float face;
        if (d[a] > 0.0f) {
            const int last = cell[a] + r;
            if (last >= skip.count[a] - 1) continue;
            face = static_cast<float>(last + 1) * skip.blockSize[a];
        } else if (d[a] < 0.0f) {
            const int first = cell[a] - r;
            if (first <= 0) continue;
            face = static_cast<float>(first) * skip.blockSize[a];
        } else {
            continue;
        }
        const float ta = (face - o[a]) * inv[a];
        exit = ta < exit ? ta : exit;
    }
    if (D == 0) {
        blockExit = exit;
        return -1.0f;
    }
    return exit > 0.0f ? exit : 0.0f;
}

// c ? x : y, by masks rather than a branch: the bisection's choices go either way
// with equal odds, which no branch predictor guesses.
MV_FORCE_INLINE float SelectFloat(bool c, float x, float y) {
    const uint32_t mask = 0u - static_cast<uint32_t>(c);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(x) & mask) | (std::bit_cast<uint32_t>(y) & ~mask));
}

// The distance of sample k of a search that starts at tNear with steps of h.
MV_FORCE_INLINE float IsoSampleDistance(float tNear, int64_t k, float h) { return tNear + static_cast<float>(k) * h; }

// What one question to the skip distances at sample k (distance t) gives: Read when
// the sample lies in a block that may hold the surface (`readUntil` then holds where
// the ray leaves that block), Jumped when k and t moved to the first sample past
// the box of blocks ahead that lie below, Ended when no sample within tFar is left.
enum class IsoSkipStep { Read, Jumped, Ended };

// The step past `end`, the distance BelowUntil gave (≥ 0): up to it every sample
// is below. Goes to the first sample past it (the guess only saves steps of the
// two corrections).
MV_FORCE_INLINE IsoSkipStep JumpPast(float end, float tNear, float tFar, float h, float invH, int64_t& k, float& t) {
    if (!(end < std::numeric_limits<float>::infinity())) return IsoSkipStep::Ended;
    int64_t next = k + 1;
    const float guess = (end - tNear) * invH;
    if (guess >= static_cast<float>(next) && guess < 1.0e15f) next = static_cast<int64_t>(guess) + 1;
    float tNext = IsoSampleDistance(tNear, next, h);
    while (next > k + 1) {
        const float before = IsoSampleDistance(tNear, next - 1, h);
        if (before < end) break;
        --next;
        tNext = before;
    }
    while (tNext < end) tNext = IsoSampleDistance(tNear, ++next, h);
    if (next >= 2 && !(tNext <= tFar)) return IsoSkipStep::Ended;
    k = next;
    t = tNext;
    return IsoSkipStep::Jumped;
}

MV_FORCE_INLINE IsoSkipStep SkipAhead(const IsoSurfaceSkip& skip, const uint8_t* plane, const CameraRay& ray,
                                      const float3& invD, float tNear, float tFar, float h, float invH, int64_t& k,
                                      float& t, float& readUntil) {
    const float end = BelowUntil(skip, plane, ray, invD, t, readUntil);
    if (end < 0.0f) return IsoSkipStep::Read;
    return JumpPast(end, tNear, tFar, h, invH, k, t);
}

// The skip distances of the octant of a ray's direction (null without distances).
MV_FORCE_INLINE const uint8_t* IsoSkipPlane(const IsoSurfaceSkip* skip, const float3& direction) {
    if (skip == nullptr || skip->distance == nullptr) return nullptr;
    return skip->distance +
           static_cast<int64_t>(IsoSkipOctant(direction)) * skip->count[0] * skip->count[1] * skip->count[2];
}

// Asks the skip distances until sample k is one to read: false when the search
// ends there without a surface. A jump leaves the sample before the new one below.
MV_FORCE_INLINE bool SkipToRead(const IsoSurfaceSkip& skip, const uint8_t* plane, const CameraRay& ray,
                                const float3& invD, float tNear, float tFar, float h, float invH, int64_t& k,
                                float& t, float& readUntil, bool& previousBelow) {
    IsoSkipStep step = IsoSkipStep::Read;
    while (!(t < readUntil) &&
           (step = SkipAhead(skip, plane, ray, invD, tNear, tFar, h, invH, k, t, readUntil)) == IsoSkipStep::Jumped)
        previousBelow = true;
    return step != IsoSkipStep::Ended;
}

// Steps of h from tNear through the raw values of `channel` along the ray, sample
// k at tNear + k·h: the first step from a value that is `below` to one that is
// `above` brackets the surface, which seven bisections narrow to 1/128 of a step
// (a midpoint that is below moves the near end, any other the far end); the hit
// is the middle of the last bracket. The sample at tNear + h is always taken; the
// search ends without a surface once the next sample lies beyond tFar.
// With skip distances, the samples inside a box of blocks ahead that lie below
// are stepped over without reading them, with the same outcome as reading them (their
// values are below, which is all the search asks of them).
template <typename Below, typename Above>
MV_HOST_DEVICE bool BracketAndBisect(const VolumeInfo& v, const VolumeChannelData& channel, const CameraRay& ray,
                                     float tNear, float tFar, float h, Below below, Above above,
                                     const IsoSurfaceSkip* skip, float& tHit) {
    const DevTextureObject texture = channel.texture;
    auto at = [tNear, h](int64_t k) { return IsoSampleDistance(tNear, k, h); };
    const uint8_t* plane = IsoSkipPlane(skip, ray.direction);
    const float3 invD = InverseDirection(ray.direction);
    const float invH = 1.0f / h;
    bool previousBelow = true;
    // Samples before this distance lie in a block that may hold the surface: they
    // are read without asking the skip distances again.
    float readUntil = -std::numeric_limits<float>::infinity();
    int64_t k = 0;
    float t = at(0);  // at(k)
    for (;;) {
        if (plane != nullptr &&
            !SkipToRead(*skip, plane, ray, invD, tNear, tFar, h, invH, k, t, readUntil, previousBelow))
            return false;
        const float s = RawValueAlong(v, texture, ray, t);
        if (k > 0 && above(s) && previousBelow) break;
        previousBelow = below(s);
        const float tNext = at(k + 1);
        if (k > 0 && (!(tNext <= tFar) || !(tNext > t))) return false;
        ++k;
        t = tNext;
    }
    // The bisections two at a time: the midpoint m of the bracket and the midpoints
    // of both its halves are read together, since they do not depend on one
    // another, and the second halving takes the one of the half the first keeps.
    // The brackets, and so the hit, are those of seven bisections one by one.
    float lo = at(k - 1), hi = t;
    auto isBelow = [&](float t) { return below(RawValueAlong(v, texture, ray, t)); };
    for (int i = 0; i < 3; ++i) {
        const float m = 0.5f * (lo + hi);
        const float a = 0.5f * (lo + m), b = 0.5f * (m + hi);
        const bool belowM = isBelow(m), belowA = isBelow(a), belowB = isBelow(b);
        const float lo1 = SelectFloat(belowM, m, lo), hi1 = SelectFloat(belowM, hi, m);
        const float next = SelectFloat(belowM, b, a);
        const bool belowNext = (belowM && belowB) || (!belowM && belowA);
        lo = SelectFloat(belowNext, next, lo1);
        hi = SelectFloat(belowNext, hi1, next);
    }
    const float m = 0.5f * (lo + hi);
    if (isBelow(m)) {
        lo = m;
    } else {
        hi = m;
    }
    tHit = 0.5f * (lo + hi);
    return true;
}

// The channel an iso-surface mode searches (null: no surface): modes below Mask,
// or any mode without a mask-1 channel, the intensity (when present); Mask with a
// mask-1 channel the mask; other modes with a mask-1 channel nothing.
MV_HOST_DEVICE const VolumeChannelData* IsoSurfaceChannel(const VolumeInfo& v, int mode) {
    if (mode < IsoSurfaceModeCode::Mask || !v.m_Mask1.present) return v.m_Intensity.present ? &v.m_Intensity : nullptr;
    return mode == IsoSurfaceModeCode::Mask ? &v.m_Mask1 : nullptr;
}

// Whether a block's value range [r.x, r.y] lies below what the search looks for:
// the intensity search, below the value when its largest voxel does by more than a
// filter's rounding step; the mask search, all zero.
MV_HOST_DEVICE bool IsoBlockBelow(const float2& r, bool mask, float isoValue) {
    if (mask) return r.x == 0.0f && r.y == 0.0f;
    return r.y + std::fabs(r.y) * 1.0e-6f < isoValue;
}

// The search an iso-surface mode makes: `search(channel, h, below, above)` with
// the channel (IsoSurfaceChannel), the step h (the smallest voxel spacing) and the
// tests of a value; false without a channel or a positive step. Modes below Mask, or any mode without a mask-1
// channel, search the raw intensity for a rise through `isoValue` (from below it
// to above it: a ray that starts above the value finds the surface only after it
// has fallen below, and a fall through the value is no surface); Mask with a
// mask-1 channel searches for the entry into the region where mask 1 is above 0;
// other modes with a mask-1 channel find nothing.
template <typename Search>
MV_FORCE_INLINE bool WithIsoSearch(const VolumeInfo& v, int mode, float isoValue, Search search) {
    const float h = fminf(v.m_VoxelSpacing.x, fminf(v.m_VoxelSpacing.y, v.m_VoxelSpacing.z));
    if (!(h > 0.0f)) return false;
    const VolumeChannelData* channel = IsoSurfaceChannel(v, mode);
    if (channel == nullptr) return false;
    if (channel == &v.m_Intensity)
        return search(
            *channel, h, [isoValue](float s) __attribute__((always_inline)) { return s < isoValue; },
            [isoValue](float s) __attribute__((always_inline)) { return s > isoValue; });
    return search(
        *channel, h, [](float s) __attribute__((always_inline)) { return s == 0.0f; },
        [](float s) __attribute__((always_inline)) { return s > 0.0f; });
}

// The surface along [tNear, tFar] by the iso-surface mode (WithIsoSearch).
// `skip` (made for the same mode and value, or null) only saves reads.
MV_HOST_DEVICE bool FindIsoSurface(const VolumeInfo& v, int mode, float isoValue, const CameraRay& ray, float tNear,
                                   float tFar, float& tHit, const IsoSurfaceSkip* skip = nullptr) {
    return WithIsoSearch(v, mode, isoValue,
                         [&](const VolumeChannelData& channel, float h, const auto& below, const auto& above) {
                             return BracketAndBisect(v, channel, ray, tNear, tFar, h, below, above, skip, tHit);
                         });
}

// The lit colour of the surface point x seen along direction d: the properties of
// the shading model at x (in mode DM_Mode_CLTF; all 0 otherwise, and black for
// None and Emission), the normal and gradient factor of the intensity gradient,
// and one light of the set (none when it is switched off or empty: black). No
// shadow ray. `values()` gives the sampled channel values at x (its gradient lane
// is not read), for callers that read them already.
// ShadeIsoSurfaceGiven takes `g`, VolumeGradient(v, x), from the caller.
template <typename Values>
MV_FORCE_INLINE float3 ShadeIsoSurfaceGiven(const VolumeInfo& v, const DataMapper& mapper,
                                            const VisLightManager& lights, const float3& x, const float3& d,
                                            RNG& rng, const Values& values, const VolumeGradientSample& g) {
    float3 kd{0.0f, 0.0f, 0.0f}, ks{0.0f, 0.0f, 0.0f};
    float roughness = 0.0f;
    const int sdf = mapper.cltf.SDF_type;
    if (mapper.DataMapperMode == DataMapperMode::DM_Mode_CLTF && sdf >= ShadingModel::PhongShading &&
        sdf <= ShadingModel::KroesScattering) {
        ChannelValues s = values();
        s.gradient = v.m_GradientMagnitude.present ? GradientChannelValue(v, g.length) : 0.0f;
        const CLTF& c = mapper.cltf;
        WithFetchMode(c.CLTF_FetchMode, [&]<int Mode>() {
            kd = FetchTransferPropertyInMode<TransferProperty::Diffuse, Mode>(c, s);
            if (sdf != ShadingModel::SphereScattering && sdf != ShadingModel::Lambertian) {
                ks = FetchTransferPropertyInMode<TransferProperty::Specular, Mode>(c, s);
                roughness = FetchTransferPropertyInMode<TransferProperty::Roughness, Mode>(c, s).x;
            }
        });
    }
    LightSample light{};
    if (!SampleOneLight(x, rng, lights, light)) return float3{0.0f, 0.0f, 0.0f};
    const float3 n = normalizeOrZero(g.g);
    // Only the Kroes model reads the gradient factor.
    const float P = sdf == ShadingModel::KroesScattering
                        ? GradientFactor(g.length, v.m_GradientMagnitude.maxGradientMagnitude)
                        : 0.0f;
    return EvaluateShadingModel(sdf, n, light.wi, -d, kd, ks, roughness, P) * light.Li;
}

template <typename Values>
MV_FORCE_INLINE float3 ShadeIsoSurfaceWith(const VolumeInfo& v, const DataMapper& mapper,
                                           const VisLightManager& lights, const float3& x, const float3& d,
                                           RNG& rng, const Values& values) {
    return ShadeIsoSurfaceGiven(v, mapper, lights, x, d, rng, values, VolumeGradient(v, x));
}

MV_HOST_DEVICE float3 ShadeIsoSurface(const VolumeInfo& v, const DataMapper& mapper, const VisLightManager& lights,
                                      const float3& x, const float3& d, RNG& rng) {
    return ShadeIsoSurfaceWith(v, mapper, lights, x, d, rng, [&] { return SampleVolumeChannels(v, x, false); });
}

}  // namespace MorvaneAlgorithm
