#pragma once
// The surface shading models that SDF_type names: the fraction of the light from
// direction wi that a point reflects towards wo (EvaluateShadingModel), and, for
// the volume path tracers, the frame around a normal and the sampling of the
// direction a path continues in (SampleShadingDirection).
//
// Notation: n the shading normal, wi the direction towards the light, wo the
// direction towards the viewer (minus the ray direction), kd and ks the Diffuse
// and Specular colours, P the gradient factor (GradientFactor).
#include <cmath>
#include <cstdint>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/VolumeIntersection.h"

namespace MorvaneAlgorithm {

// The values of SDF_type.
struct ShadingModel {
    enum : int32_t {
        None = 0,
        Emission = 1,
        PhongShading = 2,
        SphereScattering = 3,
        Lambertian = 4,
        BlinnMicrofacet = 5,
        KroesScattering = 6,
    };
};

// The Blinn exponent of KroesScattering from a roughness: max(1 − r, 0.01)·100.
MV_HOST_DEVICE float KroesExponent(float roughness) {
    const float s = 1.0f - roughness;
    return (s > 0.01f ? s : 0.01f) * 100.0f;
}

// The microfacet part D·G/(4·|n·wi|·|n·wo|) of the Blinn lobe with exponent e:
// h = (wi + wo) normalised, D = (e + 2)/(2π)·|n·h|^e, G = min(1, 2|n·h||n·wo|/|wo·h|,
// 2|n·h||n·wi|/|wo·h|). The quotient G/(4·…) is 1 when 4·|n·wi|·|n·wo| is 0 and
// never below 0; G is 1 when |wo·h| is 0. `Real` is the precision of D: float for
// shading a light sample, double for the value of a sampled direction.
template <typename Real = float>
MV_HOST_DEVICE float MicrofacetTerm(const float3& n, const float3& wi, const float3& wo, float e) {
    const float3 h = normalizeOrZero(wi + wo);
    const float nh = std::fabs(dot(n, h)), nwo = std::fabs(dot(n, wo)), nwi = std::fabs(dot(n, wi));
    const float woh = std::fabs(dot(wo, h));
    const Real d = (static_cast<Real>(e) + Real(2)) * static_cast<Real>(0.15915494309189535) *
                   std::pow(static_cast<Real>(nh), static_cast<Real>(e));
    float g = 1.0f;
    if (woh > 0.0f) {
        const float a = 2.0f * nh * nwo / woh, b = 2.0f * nh * nwi / woh;
        g = a < g ? a : g;
        g = b < g ? b : g;
    }
    const float denominator = 4.0f * nwi * nwo;
    float f = denominator == 0.0f ? 1.0f : g / denominator;
    f = f > 0.0f ? f : 0.0f;
    return static_cast<float>(d) * f;
}

// The reflected fraction of a model whose parameter is given as the model uses it:
// the Phong weight of PhongShading, the Blinn exponent of BlinnMicrofacet and of
// KroesScattering (already converted, KroesExponent). The path tracers evaluate
// their event records (VolumeIntersection::exponent) with it.
//   None, Emission: 0
//   PhongShading: kd·(0.1 + 0.9·r·max(0, n·wi)) + ks·0.9·(1 − r)·max(0, wo·R)^32, R = −wi mirrored about n
//   SphereScattering: kd/(4π)
//   Lambertian: kd/π·max(0, n·wi)
//   BlinnMicrofacet: max(0, n·wi)·ks·MicrofacetTerm
//   KroesScattering: (1 − P)·kd/(4π) + P·0.5·max(0, n·wi)·(kd/π + ks·MicrofacetTerm)
template <typename Real = float>
MV_HOST_DEVICE float3 EvaluateShadingModelWithParameter(int sdf, const float3& n, const float3& wi, const float3& wo,
                                                        const float3& kd, const float3& ks, float parameter, float P) {
    const float nwi = dot(n, wi);
    const float cosine = nwi > 0.0f ? nwi : 0.0f;
    switch (sdf) {
        case ShadingModel::PhongShading: {
            const float3 reflected = 2.0f * nwi * n - wi;
            const float rv = dot(wo, reflected);
            // max(0, wo·R)^32 by five squarings: within a few units in the last
            // place of std::pow, without a library call per shaded step.
            const float r1 = rv > 0.0f ? rv : 0.0f, r2 = r1 * r1, r4 = r2 * r2, r8 = r4 * r4, r16 = r8 * r8;
            const float highlight = r16 * r16;
            return kd * (0.1f + 0.9f * parameter * cosine) + ks * (0.9f * (1.0f - parameter) * highlight);
        }
        case ShadingModel::SphereScattering: return kd * kInvFourPi;
        case ShadingModel::Lambertian: return kd * (kInvPi * cosine);
        case ShadingModel::BlinnMicrofacet: return ks * (cosine * MicrofacetTerm<Real>(n, wi, wo, parameter));
        case ShadingModel::KroesScattering:
            return (1.0f - P) * kd * kInvFourPi +
                   (P * 0.5f * cosine) * (kd * kInvPi + ks * MicrofacetTerm<Real>(n, wi, wo, parameter));
        default: return float3{0.0f, 0.0f, 0.0f};
    }
}

// The reflected fraction for a model with the Roughness r as fetched (the Phong
// weight, the Blinn exponent, or converted to the Kroes exponent).
MV_HOST_DEVICE float3 EvaluateShadingModel(int sdf, const float3& n, const float3& wi, const float3& wo,
                                           const float3& kd, const float3& ks, float roughness, float P) {
    const float parameter = sdf == ShadingModel::KroesScattering ? KroesExponent(roughness) : roughness;
    return EvaluateShadingModelWithParameter(sdf, n, wi, wo, kd, ks, parameter, P);
}

// Two unit tangents completing an orthonormal frame with n: the auxiliary axis is
// +Y when |n.x| > 0.9, else +X; tangent2 = n × axis, tangent1 = n × tangent2
// (tested and crossed in double precision). A zero normal gives a zero frame.
MV_HOST_DEVICE void BuildShadingFrame(const float3& n, float3& tangent1, float3& tangent2) {
    const bool nearX = std::fabs(static_cast<double>(n.x)) > 0.9;
    const float3 axis = nearX ? float3{0.0f, 1.0f, 0.0f} : float3{1.0f, 0.0f, 0.0f};
    tangent2 = normalizeOrZero(crossInDouble(n, axis));
    tangent1 = normalizeOrZero(crossInDouble(n, tangent2));
}

// ---- direction sampling ---------------------------------------------------------------------

// One sampled lobe: direction, value and density.
struct DirectionSample {
    float3 next;
    float3 value;
    float pdf;
};

// Cosine-weighted about n in the frame (t1, t2, n) (two draws through the
// concentric disk): pdf |cos|/π (double precision), value kd/π·max(0, n·next).
MV_HOST_DEVICE DirectionSample SampleCosineLobe(RNG& rng, const float3& n, const float3& t1, const float3& t2,
                                                const float3& kd) {
    const float u1 = rng.Next(), u2 = rng.Next();
    const float2 disk = ConcentricSampleDisk(2.0f * u1 - 1.0f, 2.0f * u2 - 1.0f);
    const float s = 1.0f - disk.x * disk.x - disk.y * disk.y;
    const float dz = std::sqrt(s > 0.0f ? s : 0.0f);
    DirectionSample d;
    d.next = disk.x * t1 + disk.y * t2 + dz * n;
    d.pdf = static_cast<float>(std::fabs(static_cast<double>(dz)) / 3.14159265358979323846);
    const float c = dot(n, d.next);
    d.value = kd * (kInvPi * (c > 0.0f ? c : 0.0f));
    return d;
}

// The cosine lobe about the event's normal, in its frame, valued with its Diffuse.
MV_HOST_DEVICE DirectionSample SampleCosineLobe(RNG& rng, const VolumeIntersection& e) {
    return SampleCosineLobe(rng, e.normal, e.tangent1, e.tangent2, e.diffuse);
}

// Uniform over the sphere, in volume coordinates: pdf 1/(4π), value kd/(4π).
MV_HOST_DEVICE DirectionSample SampleSphereLobe(RNG& rng, const VolumeIntersection& e) {
    const float u1 = rng.Next(), u2 = rng.Next();
    return DirectionSample{UniformSphereDirection(u1, u2), e.diffuse * kInvFourPi, kInvFourPi};
}

// The Blinn lobe with exponent e: a half vector h with cos θh = u1^(1/(e + 1))
// about n, turned towards wo when it faces away, and the incident direction
// mirrored about it. pdf (e + 1)·cos θh^e/(8π·(wo·h)) when the drawn h faced wo,
// else 0. The value is left to the caller.
MV_HOST_DEVICE DirectionSample SampleBlinnLobe(RNG& rng, const VolumeIntersection& e) {
    const float u1 = rng.Next(), u2 = rng.Next();
    const float exponent = e.exponent;
    const float cosH = std::exp2(std::log2(u1) / (exponent + 1.0f));
    const float s = 1.0f - cosH * cosH;
    const float sinH = std::sqrt(s > 0.0f ? s : 0.0f);
    const float phi = 6.28318501f * u2;
    float3 h = (sinH * std::cos(phi)) * e.tangent1 + (sinH * std::sin(phi)) * e.tangent2 + cosH * e.normal;
    const float3 wo = -e.incident;
    const float facing = dot(wo, h);
    if (facing <= 0.0f) h = -h;
    const float woh = dot(wo, h);
    DirectionSample d;
    d.next = e.incident + (2.0f * woh) * h;
    d.pdf = facing > 0.0f ? (exponent + 1.0f) * std::pow(cosH, exponent) / (25.13274f * facing) : 0.0f;
    d.value = float3{0.0f, 0.0f, 0.0f};
    return d;
}

// Samples the direction a path continues in after the event `e` (its normal,
// frame, incident direction and properties filled) by the shading model, and
// writes next, value and pdf into it:
//   PhongShading, Lambertian: the cosine lobe;
//   SphereScattering: the sphere;
//   BlinnMicrofacet: the Blinn lobe, valued with the model's own term
//     (EvaluateShadingModel) for the sampled direction;
//   KroesScattering: with probability P/2 the Blinn lobe, else with probability P
//     the cosine lobe, else the sphere; the value is the whole mixture for the
//     sampled direction, the pdf that of the lobe that produced it (1 when 0);
//   None, Emission: nothing.
// Nothing is sampled when the data mapper is not in mode DM_Mode_CLTF. True when a
// direction came out with pdf > 0 and a value above 0 in some channel: the only
// case in which a path can go on (the caller multiplies its throughput by
// value/pdf).
MV_HOST_DEVICE bool SampleShadingDirection(RNG& rng, int sdf, int dataMapperMode, VolumeIntersection& e) {
    if (dataMapperMode != DataMapperMode::DM_Mode_CLTF) return false;
    DirectionSample d;
    switch (sdf) {
        case ShadingModel::PhongShading:
        case ShadingModel::Lambertian: d = SampleCosineLobe(rng, e); break;
        case ShadingModel::SphereScattering: d = SampleSphereLobe(rng, e); break;
        case ShadingModel::BlinnMicrofacet:
            d = SampleBlinnLobe(rng, e);
            d.value = EvaluateShadingModelWithParameter<double>(sdf, e.normal, d.next, -e.incident, e.diffuse,
                                                                e.specular, e.exponent, e.gradientFactor);
            break;
        case ShadingModel::KroesScattering: {
            const float P = e.gradientFactor;
            if (rng.Next() < 0.5f * P) {
                d = SampleBlinnLobe(rng, e);
            } else {
                d = rng.Next() < P ? SampleCosineLobe(rng, e) : SampleSphereLobe(rng, e);
            }
            d.pdf = d.pdf > 0.0f ? d.pdf : 1.0f;
            d.value = EvaluateShadingModelWithParameter<double>(sdf, e.normal, d.next, -e.incident, e.diffuse,
                                                                e.specular, e.exponent, P);
            break;
        }
        default: return false;
    }
    e.next = d.next;
    e.value = d.value;
    e.pdf = d.pdf;
    return d.pdf > 0.0f && (d.value.x > 0.0f || d.value.y > 0.0f || d.value.z > 0.0f);
}

}  // namespace MorvaneAlgorithm
