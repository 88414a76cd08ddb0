#pragma once
// The surface materials of the mesh renderers on the device: reading a texture
// reference of the material table at a texture coordinate, fetching the
// properties a material type uses at a hit, the fraction of a light sample it
// reflects, and the direction a path continues in.
//
// At each surface hit a path tracer calls FetchMeshMaterial and BuildShadingFrame
// once, EvaluateMeshMaterial once per light sample and SampleMeshMaterial once.
#include <cmath>
#include <cstdint>

#include "MorvaneAlgorithm/Device/DeviceTexture.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/ShadingModels.h"

namespace MorvaneAlgorithm {

// ---- texture references ------------------------------------------------------------------

MV_HOST_DEVICE float Luminance(const float3& c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }

// A reference read as a colour at (u, v): a constant scalar in all three channels,
// a constant colour, a grey map's first channel × mapAlbedoScale in all three, a
// colour map's texel × mapAlbedoScale. Maps are sampled through their texture
// object (wrap, linear); a map without one reads 0. An absent texture reads 1; any
// other kind, and an index past its table, read 0.
MV_HOST_DEVICE float3 EvaluateTextureRef(const MaterialTable& table, const TextureRef& ref, float u, float v) {
    if (ref.kind == TextureKind::Absent) return float3{1.0f, 1.0f, 1.0f};
    if (ref.index >= MaterialTable::kMaxTexturesPerKind) return float3{0.0f, 0.0f, 0.0f};
    switch (ref.kind) {
        case TextureKind::ConstantScalar: return make_float3(table.scalars[ref.index]);
        case TextureKind::ConstantColor: return make_float3(table.colors[ref.index]);
        case TextureKind::GreyMap: {
            const ImageTexture& map = table.greyMaps[ref.index];
            return make_float3(devTex2D<float>(map.texture, u, v) * map.mapAlbedoScale);
        }
        case TextureKind::ColorMap: {
            const ImageTexture& map = table.colorMaps[ref.index];
            return make_float3(devTex2D<float4>(map.texture, u, v)) * map.mapAlbedoScale;
        }
        default: return float3{0.0f, 0.0f, 0.0f};
    }
}

// The same reference read as one value: scalars as they are, colours (constant or
// scaled texels) by their luminance 0.299 R + 0.587 G + 0.114 B.
MV_HOST_DEVICE float EvaluateTextureRefScalar(const MaterialTable& table, const TextureRef& ref, float u, float v) {
    if (ref.kind == TextureKind::Absent) return 1.0f;
    if (ref.index >= MaterialTable::kMaxTexturesPerKind) return 0.0f;
    switch (ref.kind) {
        case TextureKind::ConstantScalar: return table.scalars[ref.index];
        case TextureKind::ConstantColor: return Luminance(make_float3(table.colors[ref.index]));
        case TextureKind::GreyMap: {
            const ImageTexture& map = table.greyMaps[ref.index];
            return devTex2D<float>(map.texture, u, v) * map.mapAlbedoScale;
        }
        case TextureKind::ColorMap: return Luminance(EvaluateTextureRef(table, ref, u, v));
        default: return 0.0f;
    }
}

// The record of material `index`, or null for an index without one.
MV_HOST_DEVICE const MaterialRecord* FindMaterial(const MaterialTable& table, int32_t index) {
    if (index < 0 || static_cast<unsigned int>(index) >= table.materialCount ||
        static_cast<unsigned int>(index) >= MaterialTable::kMaxMaterials)
        return nullptr;
    return &table.materials[index];
}

// The alpha of material `index` at (u, v) (the scalar form of its alpha slot), as
// the intersection routines cut surfaces away with it; 1 for an index without a
// record.
MV_HOST_DEVICE float MaterialAlpha(const MaterialTable& table, int32_t index, float2 uv) {
    const MaterialRecord* m = FindMaterial(table, index);
    return m == nullptr ? 1.0f : EvaluateTextureRefScalar(table, m->alpha, uv.x, uv.y);
}

// The MaterialType of material `index`; Color for an index without a record.
MV_HOST_DEVICE int32_t MaterialTypeOf(const MaterialTable& table, int32_t index) {
    const MaterialRecord* m = FindMaterial(table, index);
    return m == nullptr ? static_cast<int32_t>(MaterialType::Color) : m->type;
}

// ---- the material sample of a hit ------------------------------------------------------------

// What a hit's material gives at its texture coordinate. Fields a type does not
// fetch keep what they held (no type reads a field it does not fetch).
struct SurfaceMaterial {
    int32_t type;
    float3 kd;
    float3 ks;
    float roughness;  // AlphaWithPhong: weight between the diffuse and the specular term
    float alpha;      // AlphaWithPhong: opacity
    float etaOut;     // Glasses: refractive indices outside and inside
    float etaIn;
};

// Fetches the properties of material `index` at uv by its type and updates
// `specularBounce`:
//   Lambertian: kd; cleared.          AlphaWithPhong: kd, ks, roughness, alpha; set.
//   Mirror: ks; set.                  DifSpecMixed: kd, ks; cleared.
//   Glasses: ks, etaIn, etaOut; set.  Metal: ks; set.
//   Plastics, FrostedGlass: ks; cleared.
//   Color, any other type, an index without a record: nothing; unchanged.
// The metallic slot is never read.
MV_HOST_DEVICE void FetchMeshMaterial(const MaterialTable& table, int32_t index, float2 uv, SurfaceMaterial& m,
                                      bool& specularBounce) {
    const MaterialRecord* r = FindMaterial(table, index);
    m.type = r == nullptr ? static_cast<int32_t>(MaterialType::Color) : r->type;
    if (r == nullptr) return;
    const float u = uv.x, v = uv.y;
    switch (r->type) {
        case MaterialType::Lambertian:
            m.kd = EvaluateTextureRef(table, r->diffuse, u, v);
            specularBounce = false;
            break;
        case MaterialType::AlphaWithPhong:
            m.kd = EvaluateTextureRef(table, r->diffuse, u, v);
            m.ks = EvaluateTextureRef(table, r->specular, u, v);
            m.roughness = EvaluateTextureRefScalar(table, r->roughness, u, v);
            m.alpha = EvaluateTextureRefScalar(table, r->alpha, u, v);
            specularBounce = true;
            break;
        case MaterialType::Mirror:
        case MaterialType::Metal:
            m.ks = EvaluateTextureRef(table, r->specular, u, v);
            specularBounce = true;
            break;
        case MaterialType::DifSpecMixed:
            m.kd = EvaluateTextureRef(table, r->diffuse, u, v);
            m.ks = EvaluateTextureRef(table, r->specular, u, v);
            specularBounce = false;
            break;
        case MaterialType::Glasses:
            m.ks = EvaluateTextureRef(table, r->specular, u, v);
            m.etaIn = EvaluateTextureRefScalar(table, r->etaIn, u, v);
            m.etaOut = EvaluateTextureRefScalar(table, r->etaOut, u, v);
            specularBounce = true;
            break;
        case MaterialType::Plastics:
        case MaterialType::FrostedGlass:
            m.ks = EvaluateTextureRef(table, r->specular, u, v);
            specularBounce = false;
            break;
        default: break;
    }
}

// The fraction of the light arriving from wi (unit, towards the light) that the
// surface reflects towards wo (minus the incoming ray direction):
//   Lambertian: kd/π·max(0, n·wi);
//   AlphaWithPhong: the Phong model kd·(0.1 + 0.9·r·max(0, n·wi)) +
//     ks·0.9·(1 − r)·max(0, wo·R)^32 with r the roughness, R = −wi mirrored about n;
//   DifSpecMixed: kd/(2π)·max(0, n·wi) (the diffuse half);
//   every other type: 0.
MV_HOST_DEVICE float3 EvaluateMeshMaterial(const SurfaceMaterial& m, const float3& n, const float3& wi,
                                           const float3& wo) {
    switch (m.type) {
        case MaterialType::Lambertian:
            return EvaluateShadingModelWithParameter(ShadingModel::Lambertian, n, wi, wo, m.kd, m.ks, 0.0f, 0.0f);
        case MaterialType::AlphaWithPhong:
            return EvaluateShadingModelWithParameter(ShadingModel::PhongShading, n, wi, wo, m.kd, m.ks, m.roughness,
                                                     0.0f);
        case MaterialType::DifSpecMixed:
            return 0.5f *
                   EvaluateShadingModelWithParameter(ShadingModel::Lambertian, n, wi, wo, m.kd, m.ks, 0.0f, 0.0f);
        default: return float3{0.0f, 0.0f, 0.0f};
    }
}

// Floor of the cosine lobe's density, so that a grazing sample never divides by 0.
constexpr float kMinCosinePdf = 0.0001f;

// The mirror direction of d about n.
MV_HOST_DEVICE float3 Reflect(const float3& d, const float3& n) { return d - (2.0f * dot(n, d)) * n; }

// The direction a path continues in after a hit (d the unit incoming direction, n
// the unit normal used as it is, t1 and t2 its frame), with its value and density;
// the caller multiplies its throughput by value/pdf.
//   Lambertian: the cosine lobe about n, pdf max(|z|/π, 0.0001).
//   AlphaWithPhong: straight on, value 1 − alpha, pdf 1.
//   Mirror: d mirrored about n, value ks, pdf 1.
//   DifSpecMixed: one draw picks the cosine lobe (pdf halved) or the mirror
//     direction (pdf 0.5); value max(0, n·next)·kd/(2π) + 0.5·ks either way.
//   Glasses: refraction with η = etaOut/etaIn entering against n, etaIn/etaOut
//     leaving, or the reflection under total internal reflection; value ks, pdf 1.
//   Metal, Plastics, FrostedGlass, Color and any other type: no direction; value
//     0 and pdf 0, and false, so that the caller ends the path.
// True when a direction came out.
MV_HOST_DEVICE bool SampleMeshMaterial(const SurfaceMaterial& m, const float3& n, const float3& t1, const float3& t2,
                                       const float3& d, RNG& rng, DirectionSample& s) {
    switch (m.type) {
        case MaterialType::Lambertian:
            s = SampleCosineLobe(rng, n, t1, t2, m.kd);
            s.pdf = s.pdf > kMinCosinePdf ? s.pdf : kMinCosinePdf;
            return true;
        case MaterialType::AlphaWithPhong:
            s.next = d;
            s.value = make_float3(1.0f - m.alpha);
            s.pdf = 1.0f;
            return true;
        case MaterialType::Mirror:
            s.next = Reflect(d, n);
            s.value = m.ks;
            s.pdf = 1.0f;
            return true;
        case MaterialType::DifSpecMixed: {
            if (rng.Next() < 0.5f) {
                s = SampleCosineLobe(rng, n, t1, t2, m.kd);
                s.pdf = 0.5f * (s.pdf > kMinCosinePdf ? s.pdf : kMinCosinePdf);
            } else {
                s.next = Reflect(d, n);
                s.pdf = 0.5f;
            }
            const float c = dot(n, s.next);
            s.value = ((c > 0.0f ? c : 0.0f) * 0.5f * kInvPi) * m.kd + 0.5f * m.ks;
            return true;
        }
        case MaterialType::Glasses: {
            const float c = dot(d, n);
            const float eta = c < 0.0f ? m.etaOut / m.etaIn : m.etaIn / m.etaOut;
            const float3 nf = c > 0.0f ? -n : n;
            const float cf = dot(d, nf);
            const float sin2 = 1.0f - cf * cf;
            const float k = eta * eta * (sin2 > 0.0f ? sin2 : 0.0f);
            if (k >= 1.0f) {
                s.next = d - (2.0f * cf) * nf;
            } else {
                s.next = eta * d + (-eta * cf - std::sqrt(1.0f - k)) * nf;
            }
            s.value = m.ks;
            s.pdf = 1.0f;
            return true;
        }
        default:
            s.next = d;
            s.value = float3{0.0f, 0.0f, 0.0f};
            s.pdf = 0.0f;
            return false;
    }
}

}  // namespace MorvaneAlgorithm
