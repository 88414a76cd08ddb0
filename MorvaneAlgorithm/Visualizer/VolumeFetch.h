#pragma once
// What kernels read of the volume and its transfer functions: the ray's segment
// inside the volume box, the four channel values at a point, the intensity
// gradient, and a property of the transfer functions at given channel values.
//
// The routines take the members they read (VolumeInfo, CLTF, DataMapper), not a
// scene object, so that both scene kinds and the serial paths can use them.
#include <cmath>
#include <cstdint>

#include "MorvaneAlgorithm/DataMapper/DataMapper.h"
#include "MorvaneAlgorithm/Device/DeviceTexture.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Shape/Bounds3.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"

namespace MorvaneAlgorithm {

// ---- the volume box ----------------------------------------------------------------------

// The part [tNear, tFar] of a ray inside an axis-aligned box, with the slab test:
// per axis t1 = (min − o)/d, t2 = (max − o)/d, tNear the largest entry, tFar the
// smallest exit, starting from [tNearStart, tMax]. False when they cross (or tNear
// passes tMax). A direction component of 0 gives infinite slab distances; a NaN
// one (origin on a face plane of a parallel ray) leaves the range as it was.
// `invD` holds 1/d per axis, so that a walk over many boxes divides once.
MV_HOST_DEVICE bool IntersectBoxInv(const float3& o, const float3& invD, const float3& lo, const float3& hi,
                                    float tNearStart, float tMax, float& tNear, float& tFar) {
    // Axis by axis; t0 only grows and t1 only shrinks, so the ranges cross at some
    // axis exactly when they have crossed after the last one: one test at the end.
    float t0 = tNearStart, t1 = tMax;
    auto slab = [&t0, &t1](float l, float h, float origin, float inverse) {
        const float ta = (l - origin) * inverse;
        const float tb = (h - origin) * inverse;
        const float entry = ta < tb ? ta : tb;
        const float exit = ta < tb ? tb : ta;
        t0 = entry > t0 ? entry : t0;
        t1 = exit < t1 ? exit : t1;
    };
    slab(lo.x, hi.x, o.x, invD.x);
    slab(lo.y, hi.y, o.y, invD.y);
    slab(lo.z, hi.z, o.z, invD.z);
    if (t0 > t1 || t0 > tMax) return false;
    tNear = t0 > 0.0f ? t0 : 0.0f;
    tFar = t1;
    return true;
}

MV_HOST_DEVICE float3 InverseDirection(const float3& d) { return float3{1.0f / d.x, 1.0f / d.y, 1.0f / d.z}; }

MV_HOST_DEVICE bool IntersectBox(const float3& o, const float3& d, const float3& lo, const float3& hi,
                                 float tNearStart, float tMax, float& tNear, float& tFar) {
    return IntersectBoxInv(o, InverseDirection(d), lo, hi, tNearStart, tMax, tNear, tFar);
}

// The segment of a volume-space ray inside the volume's bounds, from 0.001 (a ray
// that starts inside begins there) to tMax.
MV_HOST_DEVICE bool IntersectVolumeBox(const CameraRay& ray, const Bounds3& bounds, float tMax, float& tNear,
                                       float& tFar) {
    return IntersectBox(ray.origin, ray.direction, bounds.Min, bounds.Max, kFirstSegmentStart, tMax, tNear, tFar);
}

// ---- channel values ------------------------------------------------------------------------

// The normalised values of the four channels at one point; an absent channel reads 0.
struct ChannelValues {
    float intensity;  // vI
    float gradient;   // vG
    float mask1;      // vM1
    float mask2;      // vM2
};

// The unnormalised intensity gradient at a point: six raw fetches 1.1 voxels either
// side along each axis, g = (I(x − 1.1) − I(x + 1.1), …), so it points from high to
// low intensity; and its length.
struct VolumeGradientSample {
    float3 g;
    float length;
};

// Normalised texture coordinates of a volume-space point: (p · 1/spacing + 0.5) · 1/resolution.
MV_FORCE_INLINE float3 VolumeTextureCoordinates(const VolumeInfo& v, const float3& p) {
    return float3{(p.x * v.m_InvVoxelSpacing.x + 0.5f) * v.m_InvResolution.x,
                  (p.y * v.m_InvVoxelSpacing.y + 0.5f) * v.m_InvResolution.y,
                  (p.z * v.m_InvVoxelSpacing.z + 0.5f) * v.m_InvResolution.z};
}

// The same from any intensity texture of a grid with the given inverse spacing and
// inverse resolution, in the texture's own units.
MV_HOST_DEVICE VolumeGradientSample TextureGradient(DevTextureObject t, const float3& invSpacing,
                                                    const float3& invResolution, const float3& p) {
    const float vx = p.x * invSpacing.x, vy = p.y * invSpacing.y, vz = p.z * invSpacing.z;
    const float cx = (vx + 0.5f) * invResolution.x, cy = (vy + 0.5f) * invResolution.y,
                cz = (vz + 0.5f) * invResolution.z;
    const float xm = (vx - 1.1f + 0.5f) * invResolution.x, xp = (vx + 1.1f + 0.5f) * invResolution.x;
    const float ym = (vy - 1.1f + 0.5f) * invResolution.y, yp = (vy + 1.1f + 0.5f) * invResolution.y;
    const float zm = (vz - 1.1f + 0.5f) * invResolution.z, zp = (vz + 1.1f + 0.5f) * invResolution.z;
    // The x and y pairs in one four-point fetch, whose texel loads overlap (the
    // same values as four single fetches); the z pair on its own.
    const float4 xy = devTex3Dx4(t, float4{xm, xp, cx, cx}, float4{cy, cy, ym, yp}, float4{cz, cz, cz, cz});
    const float3 g{xy.x - xy.y, xy.z - xy.w, devTex3D<float>(t, cx, cy, zm) - devTex3D<float>(t, cx, cy, zp)};
    return VolumeGradientSample{g, std::sqrt(dot(g, g))};
}

MV_HOST_DEVICE VolumeGradientSample VolumeGradient(const VolumeInfo& v, const float3& p) {
    return TextureGradient(v.m_Intensity.texture, v.m_InvVoxelSpacing, v.m_InvResolution, p);
}

// The normalised gradient-magnitude value of a gradient length: clamp((|g| − min) · 1/range, 0, 1).
MV_HOST_DEVICE float GradientChannelValue(const VolumeInfo& v, float gradientLength) {
    return clamp((gradientLength - v.m_GradientMagnitude.min) * v.m_GradientMagnitude.invRange, 0.0f, 1.0f);
}

// The value of a sampled channel: (texel − min) · 1/range, 0 when absent.
MV_FORCE_INLINE float SampledChannelValue(const VolumeChannelData& c, const float3& coords) {
    if (!c.present) return 0.0f;
    return (devTex3D<float>(c.texture, coords.x, coords.y, coords.z) - c.min) * c.invRange;
}

// The channel values at a volume-space point. The gradient-magnitude value costs
// six fetches, so it is computed only when `withGradient` asks for it (a transfer
// function reads it) and the volume has the channel; otherwise it reads 0.
MV_HOST_DEVICE ChannelValues SampleVolumeChannels(const VolumeInfo& v, const float3& p, bool withGradient) {
    const float3 c = VolumeTextureCoordinates(v, p);
    ChannelValues s{SampledChannelValue(v.m_Intensity, c), 0.0f, SampledChannelValue(v.m_Mask1, c),
                    SampledChannelValue(v.m_Mask2, c)};
    if (withGradient && v.m_GradientMagnitude.present) s.gradient = GradientChannelValue(v, VolumeGradient(v, p).length);
    return s;
}

// The gradient factor P of the shading models: 1 − exp(−5 · min(|g| / GradientClamp, 1)),
// 0 when the ratio is negative (or not a number).
MV_HOST_DEVICE float GradientFactor(float gradientLength, float gradientClamp) {
    float s = gradientLength / gradientClamp;
    s = s > 0.0f ? s : 0.0f;
    s = s < 1.0f ? s : 1.0f;
    return 1.0f - std::exp(-5.0f * s);
}

// ---- transfer-function properties ---------------------------------------------------------

// A property of the transfer functions, numbered like the tables of an SLTF slot
// (SltfTable): colours before DensityScale, scalars from it on.
enum class TransferProperty : int {
    Emission = SltfTable::Emission,
    Absorption = SltfTable::Absorption,
    Scattering = SltfTable::Scattering,
    Diffuse = SltfTable::Diffuse,
    Specular = SltfTable::Specular,
    DensityScale = SltfTable::DensityScale,
    Opacity = SltfTable::Opacity,
    HG_Phase = SltfTable::HG_Phase,
    Roughness = SltfTable::Roughness,
    Metallic = SltfTable::Metallic,
};

// The presence flag (SltfShading order) of a property's table.
MV_HOST_DEVICE int PresenceSlot(TransferProperty p) {
    switch (p) {
        case TransferProperty::Emission: return SltfShading::Emission;
        case TransferProperty::Absorption: return SltfShading::Absorption;
        case TransferProperty::Scattering: return SltfShading::Scattering;
        case TransferProperty::Diffuse: return SltfShading::Diffuse;
        case TransferProperty::Specular: return SltfShading::Specular;
        case TransferProperty::DensityScale: return SltfShading::DensityScale;
        case TransferProperty::Opacity: return SltfShading::Opacity;
        case TransferProperty::HG_Phase: return SltfShading::HG_Phase;
        case TransferProperty::Roughness: return SltfShading::Roughness;
        case TransferProperty::Metallic: return SltfShading::Metallic;
    }
    return SltfShading::Opacity;
}

// Table lookups of one property, each a float3 (a scalar property fills all three
// components with its value), so that one combination rule serves both kinds.
// These read the device textures; the CPU previews read the host tables through
// a policy of the same shape (Has, Fetch).
template <TransferProperty P>
struct PropertyTables {
    static constexpr bool kColour = static_cast<int>(P) < SltfTable::FirstScalar;

    MV_HOST_DEVICE static bool Has(const CLTF& c, int channel) {
        return c.channelPresent[channel] && c.sltf[channel].hasTable[PresenceSlot(P)];
    }
    MV_HOST_DEVICE static float3 Fetch(const CLTF& c, int channel, float value) {
        const DevTextureObject t = c.sltf[channel].texture[static_cast<int>(P)];
        if constexpr (kColour) {
            const float4 v = devTex1D<float4>(t, value);
            return float3{v.x, v.y, v.z};
        } else {
            const float v = devTex1D<float>(t, value);
            return float3{v, v, v};
        }
    }
};

// A property at the channel values s by the fetch mode of the CLTF:
//   OnlyIntensity, OnlyGradientMagnitude, OnlyMask1: that channel's table, 1 without one;
//   ValueMultiplied: the product (from 1) of every channel's table at its own value;
//   Mask1Prior: the mask-1 table where the mask-1 opacity is above 0 (both tables
//     present), elsewhere the intensity table (1 without) times the gradient one;
//   Mask1AsOpacity: the opacity from mask 1 (when it has a table), every other
//     property the intensity table (1 without) times the gradient one;
//   any other mode: 0.
// Callers fetch only in data-mapper mode DM_Mode_CLTF. The mode is a template
// argument here, for loops that run under one mode throughout (the octree
// refresh); FetchTransferProperty below picks it at run time. `Tables` says where
// the tables are read (PropertyTables: the device textures).
template <TransferProperty P, int Mode, template <TransferProperty> class Tables = PropertyTables>
MV_HOST_DEVICE float3 FetchTransferPropertyInMode(const CLTF& c, const ChannelValues& s) {
    using T = Tables<P>;
    using OpacityTables = Tables<TransferProperty::Opacity>;
    const float3 one{1.0f, 1.0f, 1.0f};
    const float values[4] = {s.intensity, s.gradient, s.mask1, s.mask2};
    auto table = [&](int channel) { return T::Fetch(c, channel, values[channel]); };
    auto intensityTimesGradient = [&]() {
        float3 r = T::Has(c, VolumeType::Intensity) ? table(VolumeType::Intensity) : one;
        if (T::Has(c, VolumeType::GradientMagnitude)) r = r * table(VolumeType::GradientMagnitude);
        return r;
    };
    if constexpr (Mode == CLTF_FetchMode::OnlyIntensity) {
        return T::Has(c, VolumeType::Intensity) ? table(VolumeType::Intensity) : one;
    } else if constexpr (Mode == CLTF_FetchMode::OnlyGradientMagnitude) {
        return T::Has(c, VolumeType::GradientMagnitude) ? table(VolumeType::GradientMagnitude) : one;
    } else if constexpr (Mode == CLTF_FetchMode::OnlyMask1) {
        return T::Has(c, VolumeType::Mask1) ? table(VolumeType::Mask1) : one;
    } else if constexpr (Mode == CLTF_FetchMode::ValueMultiplied) {
        float3 r = one;
        for (int channel = 0; channel < 4; ++channel)
            if (T::Has(c, channel)) r = r * table(channel);
        return r;
    } else if constexpr (Mode == CLTF_FetchMode::Mask1Prior) {
        if (T::Has(c, VolumeType::Mask1) && OpacityTables::Has(c, VolumeType::Mask1) &&
            OpacityTables::Fetch(c, VolumeType::Mask1, s.mask1).x > 0.0f)
            return table(VolumeType::Mask1);
        return intensityTimesGradient();
    } else if constexpr (Mode == CLTF_FetchMode::Mask1AsOpacity) {
        if (P == TransferProperty::Opacity && T::Has(c, VolumeType::Mask1)) return table(VolumeType::Mask1);
        return intensityTimesGradient();
    } else {
        return float3{0.0f, 0.0f, 0.0f};
    }
}

// Calls f.template operator()<Mode>() with the fetch mode as a compile-time
// value (modes outside 0 to 5 as −1).
template <typename F>
MV_HOST_DEVICE decltype(auto) WithFetchMode(int mode, F&& f) {
    switch (mode) {
        case CLTF_FetchMode::OnlyIntensity: return f.template operator()<CLTF_FetchMode::OnlyIntensity>();
        case CLTF_FetchMode::OnlyGradientMagnitude:
            return f.template operator()<CLTF_FetchMode::OnlyGradientMagnitude>();
        case CLTF_FetchMode::OnlyMask1: return f.template operator()<CLTF_FetchMode::OnlyMask1>();
        case CLTF_FetchMode::ValueMultiplied: return f.template operator()<CLTF_FetchMode::ValueMultiplied>();
        case CLTF_FetchMode::Mask1Prior: return f.template operator()<CLTF_FetchMode::Mask1Prior>();
        case CLTF_FetchMode::Mask1AsOpacity: return f.template operator()<CLTF_FetchMode::Mask1AsOpacity>();
        default: return f.template operator()<-1>();
    }
}

template <TransferProperty P, template <TransferProperty> class Tables = PropertyTables>
MV_HOST_DEVICE float3 FetchTransferProperty(const CLTF& c, const ChannelValues& s) {
    return WithFetchMode(c.CLTF_FetchMode,
                         [&]<int Mode>() { return FetchTransferPropertyInMode<P, Mode, Tables>(c, s); });
}

// A scalar property's value.
template <TransferProperty P>
MV_HOST_DEVICE float FetchTransferScalar(const CLTF& c, const ChannelValues& s) {
    static_assert(!PropertyTables<P>::kColour, "a colour property has three components");
    return FetchTransferProperty<P>(c, s).x;
}

// Whether a transfer function reads the gradient-magnitude channel.
MV_HOST_DEVICE bool ReadsGradient(const DataMapper& mapper) {
    return mapper.DataMapperMode == DataMapperMode::DM_Mode_CLTF &&
           mapper.cltf.channelPresent[VolumeType::GradientMagnitude];
}

// The opacity at the channel values: the Opacity property, or 1 when the data
// mapper is not in mode DM_Mode_CLTF.
MV_HOST_DEVICE float VolumeOpacity(const DataMapper& mapper, const ChannelValues& s) {
    if (mapper.DataMapperMode != DataMapperMode::DM_Mode_CLTF) return 1.0f;
    return FetchTransferScalar<TransferProperty::Opacity>(mapper.cltf, s);
}

// The density-scale product G: GlobalDensityScale multiplied over the channel slots
// that hold a transfer function (1 when none does, and when the data mapper is not
// in mode DM_Mode_CLTF).
MV_HOST_DEVICE float DensityScaleProduct(const CLTF& cltf) {
    float g = 1.0f;
    for (int channel = 0; channel < 4; ++channel)
        if (cltf.channelPresent[channel]) g *= cltf.sltf[channel].GlobalDensityScale;
    return g;
}

MV_HOST_DEVICE float DensityScaleProduct(const DataMapper& mapper) {
    if (mapper.DataMapperMode != DataMapperMode::DM_Mode_CLTF) return 1.0f;
    return DensityScaleProduct(mapper.cltf);
}

}  // namespace MorvaneAlgorithm
