#pragma once
// The direct-light sample from the HDR environment: uniform over the sphere for a
// constant environment, importance-sampled from the light map's distribution
// otherwise.
#include <cmath>

#include "MorvaneAlgorithm/Device/DeviceTexture.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLight.h"
#include "MorvaneAlgorithm/Utility/SamplingDistribution2D.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"

namespace MorvaneAlgorithm {

struct EnvironmentSample {
    float3 wi;           // unit direction towards the environment, volume space
    float3 L;            // radiance
    float pdf;           // solid-angle density (map: with the factor 10000, see below)
    float shadowLength;  // how far the shadow ray reaches
    float u, v;          // map samples: the sampled cell coordinates (column, row)
};

constexpr float kEnvironmentShadowLength = 10000.0f;

// A direction of the light map's parameterisation: θ = π·v/nv from +Y, φ = 2π·u/nu
// from +X towards +Z, e = (sin θ cos φ, cos θ, sin θ sin φ), the inverse of the
// background lookup's (LatLongCoordinates). π is the kernels' 3.1415925.
MV_HOST_DEVICE float3 LatLongDirection(float u, float v, float nu, float nv, float& sinTheta) {
    const float theta = 3.1415925f * v / nv;
    const float phi = 2.0f * 3.1415925f * u / nu;
    sinTheta = std::sin(theta);
    return float3{sinTheta * std::cos(phi), std::cos(theta), sinTheta * std::sin(phi)};
}

// One light sample of the environment, or false when its illumination is switched
// off (nothing is drawn then). Two draws in either case.
//   Constant (type or illumination mode): wi uniform over the sphere, L = scale ×
//   the constant radiance, pdf = 1/(4π).
//   Map (SphericalSampling and DirectionalSampling alike): a cell (u, v) of the
//   distribution, row first; L = scale × the map at ((u + 0.5)/nu, (v + 0.5)/nv);
//   wi = the volume's world-to-volume rotation of the light rotation of the map
//   direction; pdf = 10000·pU·pV/(2π²·sin θ) (10000 alone when pU·pV is not
//   positive). The factor 10000 makes a sample's weight L/pdf 10000 times smaller
//   than the plain estimate: the scales of stored scenes are set for it. At a pole
//   (sin θ = 0) the pdf is infinite and the sample weighs nothing.
MV_HOST_DEVICE bool SampleEnvironmentLight(RNG& rng, const HdrEnvironmentLight& env, const Transform& worldToVolume,
                                           EnvironmentSample& s) {
    if (!env.usingIllumin) return false;
    const float u1 = rng.Next(), u2 = rng.Next();
    s.shadowLength = kEnvironmentShadowLength;
    if (env.samplingType == 0 || !env.useLightMap) {
        s.wi = UniformSphereDirection(u1, u2);
        s.L = env.illuminRadianceScale * env.constIlluminRadiance;
        s.pdf = kInvFourPi;
        s.u = s.v = 0.0f;
        return true;
    }
    const SamplingDistribution2D& d = env.distribution;
    const DistributionSample2D cell = SampleDistributionTables(d.deviceFunc, d.deviceMarginalFunc,
                                                               d.deviceConditionalCdf, d.deviceMarginalCdf, d.nu, d.nv,
                                                               d.marginalIntegral, u1, u2);
    const float nu = static_cast<float>(d.nu), nv = static_cast<float>(d.nv);
    s.u = cell.column.x;
    s.v = cell.row.x;
    const float4 c = devTex2D<float4>(env.lightMapTexture, (s.u + 0.5f) / nu, (s.v + 0.5f) / nv);
    s.L = env.illuminRadianceScale * float3{c.x, c.y, c.z};
    float sinTheta = 0.0f;
    const float3 e = LatLongDirection(s.u, s.v, nu, nv, sinTheta);
    s.wi = worldToVolume.ApplyToVector(env.lightRotation.ApplyToVector(e));
    const float p = cell.column.pdf * cell.row.pdf;
    s.pdf = (p > 0.0f ? 10000.0f * p : 10000.0f) / (19.7392063f * sinTheta);
    return true;
}

}  // namespace MorvaneAlgorithm
