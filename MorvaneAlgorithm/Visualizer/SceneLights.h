#pragma once
// The lights as kernels see them: the visible light proxies a camera ray may hit,
// the environment's background along a direction, and one sample of the light
// set for shading a point.
#include <cmath>
#include <cstdint>

#include "MorvaneAlgorithm/Device/DeviceTexture.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLight.h"
#include "MorvaneAlgorithm/Light/VisLightManager.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"

namespace MorvaneAlgorithm {

// ---- visible lights --------------------------------------------------------------------

// Hits a ray against the light proxies: the point lights as spheres of their
// radius (radius 0 is never hit), then the quads, each kind in index order, within
// (0, tMax). The first light hit in that order wins, not the nearest: its radiance
// becomes `radiance` and its distance `tMax`. False without a hit (nothing
// changes then).
MV_HOST_DEVICE bool IntersectLightProxies(const CameraRay& ray, const VisLightManager& lights, float3& radiance,
                                          float& tMax) {
    const float3 o = ray.origin, d = ray.direction;
    for (uint32_t i = 0; i < lights.pointLightCount; ++i) {
        const Vis_PointLight& l = lights.pointLights[i];
        if (l.radius == 0.0f) continue;
        const float3 oc = o - l.worldPosition;
        const float b = dot(d, oc);
        const float c = dot(oc, oc) - l.radius * l.radius;
        const float a = dot(d, d);
        const float disc = b * b - a * c;
        if (disc < 0.0f) continue;
        const float t = (-b - std::sqrt(disc)) / a;
        if (t > 0.0f && t < tMax) {
            radiance = l.radiance;
            tMax = t;
            return true;
        }
    }
    for (uint32_t i = 0; i < lights.quadAreaLightCount; ++i) {
        const Vis_QuadAreaLight& q = lights.quadAreaLights[i];
        const float den = dot(d, q.worldNormal);
        if (std::fabs(den) < 1e-6f) continue;
        const float t = dot(q.worldPosition - o, q.worldNormal) / den;
        if (t < 0.0f || t > tMax) continue;
        const float3 offset = o + t * d - q.worldPosition;
        if (std::fabs(dot(offset, q.worldEdgeU)) <= 0.5f * q.size.x &&
            std::fabs(dot(offset, q.worldEdgeV)) <= 0.5f * q.size.y) {
            radiance = q.radiance;
            tMax = t;
            return true;
        }
    }
    return false;
}

// The camera ray against the drawn lights when the light set shows them
// (IntersectLightProxies from tMax = 999999): the light hides what lies behind it.
// tMax is 999999 without a hit.
MV_HOST_DEVICE bool IntersectVisibleLights(const CameraRay& ray, const VisLightManager& lights, float3& radiance,
                                           float& tMax) {
    tMax = kCameraRayReach;
    if (!lights.showVisLight) return false;
    return IntersectLightProxies(ray, lights, radiance, tMax);
}

// ---- background --------------------------------------------------------------------------

// Longitude and latitude of a direction as texture coordinates of the environment
// maps: u = φ/360 with φ = atan2(z, x) in degrees taken in (0, 360] (+X gives 1, +Z
// 0.25; a direction with x = z = 0 gives 0.5); v = θ/180 with θ the angle from +Y.
// Both angles come from atan2, which is accurate everywhere; the arcsine and
// arccosine forms of the same angles lose up to 2·10⁻⁴ of v near the horizon and
// of u near ±Z.
MV_HOST_DEVICE float2 LatLongCoordinates(const float3& w) {
    constexpr float kToDegrees = 180.0f / 3.1415925f;
    const float horizontal = std::sqrt(w.x * w.x + w.z * w.z);
    float u = 0.5f;
    if (horizontal > 0.0f) {
        float phi = std::atan2(w.z, w.x) * kToDegrees;
        phi = phi > 0.0f ? phi : phi + 360.0f;
        u = phi / 360.0f;
    }
    const float theta = std::atan2(horizontal, w.y) * kToDegrees;
    return float2{u, theta / 180.0f};
}

// The environment's background radiance along a world direction: the constant
// background for a constant environment (or a constant background mode), else the
// background map at the direction turned back by the background's own rotation
// (when it has one) or the light's, times the background scale.
MV_HOST_DEVICE float3 LookupBackground(const float3& worldDirection, const HdrEnvironmentLight& env) {
    if (env.samplingType == 0 || !env.useBackgroundMap)
        return env.backgroundRadianceScale * env.constBackgroundRadiance;
    const Transform& turn = env.backgroundRotate ? env.backgroundRotationInverse : env.lightRotationInverse;
    const float2 uv = LatLongCoordinates(turn.ApplyToVector(worldDirection));
    const float4 c = devTex2D<float4>(env.backgroundMapTexture, uv.x, uv.y);
    return env.backgroundRadianceScale * float3{c.x, c.y, c.z};
}

// ---- one light sample ----------------------------------------------------------------------

// One light of the set, chosen uniformly, sampled for a shaded point.
struct LightSample {
    float3 wi;        // unit direction from the point towards the light
    float3 Li;        // radiance · N / density: the estimate's weight for one light
    float3 radiance;  // the light's radiance (colour × scale)
    float density;    // the sampling density of the chosen light (1 for point and directional)
    float pdf;        // density / N: the density of selection and sampling together
    float distance;   // to the light (the quad sample point); 999999 for directional lights
};

// Distance that stands for "at infinity" for directional lights.
constexpr float kDirectionalLightDistance = 999999.0f;

// Chooses one of the N = point + directional + quad lights with one draw (index
// = truncation of (u − 0.0001)·N, never N) and samples it: point lights from their
// position, directional lights from their direction, quads at a uniform point
// (two draws) with density dist²/(cosL·width·height), or 1 when cosL < 0.0001,
// cosL taken against the quad's stored normal. No visibility test. False (no draw)
// when the light set is switched off or empty.
MV_HOST_DEVICE bool SampleOneLight(const float3& p, RNG& rng, const VisLightManager& lights, LightSample& s) {
    const uint32_t n = lights.pointLightCount + lights.directionalLightCount + lights.quadAreaLightCount;
    if (!lights.useVisLight || n == 0) return false;
    const float nf = static_cast<float>(n);
    const float pick = (rng.Next() - 0.0001f) * nf;
    uint32_t index = pick > 0.0f ? static_cast<uint32_t>(pick) : 0u;
    index = index < n ? index : n - 1;
    float density = 1.0f;
    if (index < lights.pointLightCount) {
        const Vis_PointLight& l = lights.pointLights[index];
        const float3 toLight = l.worldPosition - p;
        s.distance = length(toLight);
        s.wi = normalizeOrZero(toLight);
        s.radiance = l.radiance;
    } else if ((index -= lights.pointLightCount) < lights.directionalLightCount) {
        const Vis_DirectionalLight& l = lights.directionalLights[index];
        s.wi = -l.worldDirection;
        s.distance = kDirectionalLightDistance;
        s.radiance = l.radiance;
    } else {
        const Vis_QuadAreaLight& q = lights.quadAreaLights[index - lights.directionalLightCount];
        const float u1 = rng.Next(), u2 = rng.Next();
        const float3 point = q.worldPosition + ((u1 - 0.5f) * q.size.x) * q.worldEdgeU +
                             ((u2 - 0.5f) * q.size.y) * q.worldEdgeV;
        const float3 toLight = point - p;
        s.distance = length(toLight);
        s.wi = normalizeOrZero(toLight);
        s.radiance = q.radiance;
        const float cosL = std::fabs(dot(s.wi, q.worldNormal));
        if (cosL >= 0.0001f) density = s.distance * s.distance / (cosL * q.size.x * q.size.y);
    }
    s.density = density;
    s.pdf = density / nf;
    s.Li = s.radiance * (nf / density);
    return true;
}

}  // namespace MorvaneAlgorithm
