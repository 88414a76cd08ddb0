#pragma once
// The iso-surface renderer's per-ray work: the first place where the raw intensity
// rises through the iso value (or where the ray enters the mask-1 region), found
// by fixed steps of one voxel and seven bisections, and the lit colour there.
#include <cstdint>

#include "MorvaneAlgorithm/DataMapper/DataMapper.h"
#include "MorvaneAlgorithm/Device/DeviceTexture.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Light/VisLightManager.h"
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

// Steps of h from tNear through the raw values of `texture` along the ray: the
// first step from a value that is `below` to one that is `above` brackets the
// surface, which seven bisections narrow to 1/128 of a step (a midpoint that is
// below moves the near end, any other the far end); the hit is the middle of the
// last bracket. The sample at tNear + h is always taken; the search ends without
// a surface once t passes tFar.
template <typename Below, typename Above>
MV_HOST_DEVICE bool BracketAndBisect(const VolumeInfo& v, DevTextureObject texture, const CameraRay& ray, float tNear,
                                     float tFar, float h, Below below, Above above, float& tHit) {
    auto value = [&](float t) {
        const float3 c = VolumeTextureCoordinates(v, ray.origin + t * ray.direction);
        return devTex3D<float>(texture, c.x, c.y, c.z);
    };
    float previous = value(tNear);
    float a = tNear, t = tNear + h;
    for (;;) {
        const float s = value(t);
        if (above(s) && below(previous)) break;
        previous = s;
        a = t;
        const float next = t + h;
        if (!(next <= tFar) || !(next > t)) return false;
        t = next;
    }
    float lo = a, hi = t;
    for (int i = 0; i < 7; ++i) {
        const float m = 0.5f * (lo + hi);
        if (below(value(m))) {
            lo = m;
        } else {
            hi = m;
        }
    }
    tHit = 0.5f * (lo + hi);
    return true;
}

// The surface along [tNear, tFar] by the iso-surface mode: modes below Mask, or
// any mode without a mask-1 channel, search the raw intensity for a rise through
// `isoValue` (from below it to above it: a ray that starts above the value finds
// the surface only after it has fallen below, and a fall through the value is no
// surface); Mask with a mask-1 channel searches for the entry into the region
// where mask 1 is above 0; other modes with a mask-1 channel find nothing. The
// step h is the smallest voxel spacing.
MV_HOST_DEVICE bool FindIsoSurface(const VolumeInfo& v, int mode, float isoValue, const CameraRay& ray, float tNear,
                                   float tFar, float& tHit) {
    const float h = fminf(v.m_VoxelSpacing.x, fminf(v.m_VoxelSpacing.y, v.m_VoxelSpacing.z));
    if (!(h > 0.0f)) return false;
    if (mode < IsoSurfaceModeCode::Mask || !v.m_Mask1.present) {
        if (!v.m_Intensity.present) return false;
        return BracketAndBisect(
            v, v.m_Intensity.texture, ray, tNear, tFar, h, [isoValue](float s) { return s < isoValue; },
            [isoValue](float s) { return s > isoValue; }, tHit);
    }
    if (mode > IsoSurfaceModeCode::Mask) return false;
    return BracketAndBisect(
        v, v.m_Mask1.texture, ray, tNear, tFar, h, [](float s) { return s == 0.0f; }, [](float s) { return s > 0.0f; },
        tHit);
}

// The lit colour of the surface point x seen along direction d: the properties of
// the shading model at x (in mode DM_Mode_CLTF; all 0 otherwise, and black for
// None and Emission), the normal and gradient factor of the intensity gradient,
// and one light of the set (none when it is switched off or empty: black). No
// shadow ray.
MV_HOST_DEVICE float3 ShadeIsoSurface(const VolumeInfo& v, const DataMapper& mapper, const VisLightManager& lights,
                                      const float3& x, const float3& d, RNG& rng) {
    float3 kd{0.0f, 0.0f, 0.0f}, ks{0.0f, 0.0f, 0.0f};
    float roughness = 0.0f;
    const int sdf = mapper.cltf.SDF_type;
    const VolumeGradientSample g = VolumeGradient(v, x);
    if (mapper.DataMapperMode == DataMapperMode::DM_Mode_CLTF && sdf >= ShadingModel::PhongShading &&
        sdf <= ShadingModel::KroesScattering) {
        ChannelValues s = SampleVolumeChannels(v, x, false);
        if (v.m_GradientMagnitude.present) s.gradient = GradientChannelValue(v, g.length);
        const CLTF& c = mapper.cltf;
        kd = FetchTransferProperty<TransferProperty::Diffuse>(c, s);
        if (sdf != ShadingModel::SphereScattering && sdf != ShadingModel::Lambertian) {
            ks = FetchTransferProperty<TransferProperty::Specular>(c, s);
            roughness = FetchTransferScalar<TransferProperty::Roughness>(c, s);
        }
    }
    LightSample light{};
    if (!SampleOneLight(x, rng, lights, light)) return float3{0.0f, 0.0f, 0.0f};
    const float3 n = normalizeOrZero(g.g);
    const float P = GradientFactor(g.length, v.m_GradientMagnitude.maxGradientMagnitude);
    return EvaluateShadingModel(sdf, n, light.wi, -d, kd, ks, roughness, P) * light.Li;
}

}  // namespace MorvaneAlgorithm
