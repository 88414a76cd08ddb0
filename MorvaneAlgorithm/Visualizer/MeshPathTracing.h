#pragma once
// The mesh path tracer: the shapes of the shape container with their materials,
// lit by the light set and the environment, traced in the volume's space (the
// volume itself is not drawn). Per pixel SppOneFrame paths per frame; each path
// bounces from surface to surface up to maxScattering times, takes one light-set
// sample and one environment sample at every surface it meets, and goes on in the
// direction its material chooses. No Russian roulette: a path ends when it leaves
// the scene, at an edge hit, when its throughput falls below the cut-off, when
// its material gives no direction to go on in, or after maxScattering bounces.
//
// The surface steps (direct light, the next direction, the escape radiance) are
// shared with the volume-mesh path tracer.
#include <cstdint>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/DeviceTexture.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/EnvironmentSampling.h"
#include "MorvaneAlgorithm/Visualizer/FilmAccumulation.h"
#include "MorvaneAlgorithm/Visualizer/MeshIntersection.h"
#include "MorvaneAlgorithm/Visualizer/MeshMaterials.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/SceneLights.h"
#include "MorvaneAlgorithm/Visualizer/ShadingModels.h"

namespace MorvaneAlgorithm {

// Where rays start after a surface (as after a volume event), and how far they reach.
constexpr float kSurfaceRayStart = 0.0001f;
constexpr float kSurfaceRayReach = 100000.0f;
// A path ends when its throughput's squared length falls below this.
constexpr double kThroughputCutoff = 0.0004;
// Shadow rays towards a light of the set stop this short of it.
constexpr float kLightShadowGap = 0.001f;

// β·β below the cut-off (compared in double precision). A throughput that is not a
// number also ends the path.
MV_HOST_DEVICE bool ThroughputSpent(const float3& beta) {
    const double b2 = double(beta.x) * beta.x + double(beta.y) * beta.y + double(beta.z) * beta.z;
    return !(b2 >= kThroughputCutoff);
}

// The camera ray of a sample in volume space (tMin 0.001, tMax 999999, or the
// distance of a visible light it hits), and what it sees when it meets nothing:
// the light's radiance, else the background along the background ray (whose two
// draws are always taken).
struct PrimaryRay {
    CameraRay ray;
    float3 firstColour;
};

MV_HOST_DEVICE PrimaryRay GeneratePrimaryRay(const Scene_morvane& s, int x, int y, RNG& rng) {
    const CameraRay world = GenerateCameraRay(x, y, s.m_Camera, rng);
    PrimaryRay p;
    p.ray = ToVolumeSpace(world, s.m_Volume.m_VolumeInfo.m_WorldToVolume);
    float tMax = kCameraRayReach;
    const bool lightHit = IntersectVisibleLights(p.ray, s.m_VisLightManager, p.firstColour, tMax);
    p.ray.tMax = tMax;
    const float3 background = GenerateBackgroundRay(x, y, s.m_Camera, rng);
    if (!lightHit) p.firstColour = LookupBackground(background, s.m_HdrEnvironmentLight);
    return p;
}

// The radiance a later ray (after a bounce) brings back when it leaves the scene:
// a light proxy it hits within its range (whether or not lights are shown), else
// the environment's illumination (constant, or the background map along the ray's
// world direction turned back by the light rotation, times the illumination
// scale) when the environment illuminates, else 0.
MV_HOST_DEVICE float3 EscapeRadiance(const Scene_morvane& s, const CameraRay& ray) {
    float3 radiance{0.0f, 0.0f, 0.0f};
    float tMax = ray.tMax;
    if (IntersectLightProxies(ray, s.m_VisLightManager, radiance, tMax)) return radiance;
    const HdrEnvironmentLight& env = s.m_HdrEnvironmentLight;
    if (!env.usingIllumin) return float3{0.0f, 0.0f, 0.0f};
    if (env.samplingType == 0 || !env.useLightMap) return env.illuminRadianceScale * env.constIlluminRadiance;
    const float3 world = s.m_Volume.m_VolumeInfo.m_VolumeToWorld.ApplyToVector(ray.direction);
    const float2 uv = LatLongCoordinates(env.lightRotationInverse.ApplyToVector(world));
    const float4 c = devTex2D<float4>(env.backgroundMapTexture, uv.x, uv.y);
    return env.illuminRadianceScale * float3{c.x, c.y, c.z};
}

// What the next ray of a path sees in the volume, for the direct light at a
// surface: the mesh tracer's shadow rays cross no volume.
struct NoVolumeTransmittance {
    MV_HOST_DEVICE float operator()(const float3&, const float3&, float) const { return 1.0f; }
};

// The two light passes at a surface point p (the light set, then the environment):
// each pass adds β·f·V·T·Le/pdf, with f the material's value (EvaluateMeshMaterial)
// for wo = −d, V the mesh visibility (MeshOccluded) and T = transmittance(p, w,
// shadow length). A pass whose f is 0 (a light below the surface, a material that
// reflects no light samples) adds nothing whatever V and T are, so its shadow ray
// is not traced.
template <typename Transmittance>
MV_HOST_DEVICE float3 SurfaceDirectLight(const Scene_morvane& s, const float3& p, const float3& n, const float3& d,
                                         const SurfaceMaterial& m, RNG& rng, const Transmittance& transmittance) {
    float3 sum{0.0f, 0.0f, 0.0f};
    const auto pass = [&](const float3& w, const float3& weight, float length) {
        const float3 f = EvaluateMeshMaterial(m, n, w, -d);
        if (!(f.x > 0.0f || f.y > 0.0f || f.z > 0.0f)) return;
        const float V = MeshOccluded(s.m_ShapeContainer, s.m_MaterialTable, p, w, length);
        if (!(V > 0.0f)) return;
        const float VT = V * transmittance(p, w, length);
        if (VT > 0.0f) sum += (VT * f) * weight;
    };
    LightSample light;
    if (SampleOneLight(p, rng, s.m_VisLightManager, light)) pass(light.wi, light.Li, light.distance - kLightShadowGap);
    EnvironmentSample env;
    if (SampleEnvironmentLight(rng, s.m_HdrEnvironmentLight, s.m_Volume.m_VolumeInfo.m_WorldToVolume, env))
        pass(env.wi, env.L / env.pdf, env.shadowLength);
    return sum;
}

// The material of a surface hit (not an edge) and the shading frame about its
// normal; FetchMeshMaterial updates specularBounce.
struct SurfaceShading {
    float3 tangent1;
    float3 tangent2;
};

MV_HOST_DEVICE SurfaceShading PrepareSurfaceHit(const Scene_morvane& s, const MeshHit& hit, SurfaceMaterial& material,
                                                bool& specularBounce) {
    FetchMeshMaterial(s.m_MaterialTable, hit.materialIndex, hit.uv, material, specularBounce);
    SurfaceShading frame;
    BuildShadingFrame(hit.normal, frame.tangent1, frame.tangent2);
    return frame;
}

// The rest of a surface hit once its material is fetched: its direct light added
// to L, the next direction with β := β·value/pdf, and the next ray. False when the
// path ends here: the material gives no direction (or a density that is not
// positive), or the throughput falls below the cut-off.
template <typename Transmittance>
MV_HOST_DEVICE bool ContinueFromSurface(const Scene_morvane& s, const MeshHit& hit, const SurfaceMaterial& material,
                                        const SurfaceShading& frame, CameraRay& ray, float3& beta, float3& L,
                                        RNG& rng, const Transmittance& transmittance) {
    L += beta * SurfaceDirectLight(s, hit.point, hit.normal, ray.direction, material, rng, transmittance);
    DirectionSample next;
    if (!SampleMeshMaterial(material, hit.normal, frame.tangent1, frame.tangent2, ray.direction, rng, next) ||
        !(next.pdf > 0.0f))
        return false;
    beta = beta * next.value / next.pdf;
    if (ThroughputSpent(beta)) return false;
    ray = CameraRay{hit.point, next.next, kSurfaceRayStart, kSurfaceRayReach, ray.flag};
    return true;
}

// The path of one sample from its primary ray: the radiance it gathers.
MV_HOST_DEVICE float3 TraceMeshPath(const Scene_morvane& s, PrimaryRay primary, RNG& rng) {
    const int bounces = s.m_VisualizerParameters.maxScattering;
    float3 L{0.0f, 0.0f, 0.0f};
    float3 beta{1.0f, 1.0f, 1.0f};
    bool specularBounce = false;
    SurfaceMaterial material{};
    CameraRay& ray = primary.ray;
    for (int b = 0; b < bounces; ++b) {
        const MeshHit hit = IntersectMeshes(s.m_ShapeContainer, s.m_MaterialTable, ray);
        if (!hit.hit) {
            if (b == 0)
                L += beta * primary.firstColour;
            else if (specularBounce)
                L += beta * EscapeRadiance(s, ray);
            break;
        }
        if (hit.isEdge) {
            L += beta * hit.edgeColor;
            break;
        }
        const SurfaceShading frame = PrepareSurfaceHit(s, hit, material, specularBounce);
        if (!ContinueFromSurface(s, hit, material, frame, ray, beta, L, rng, NoVolumeTransmittance{})) break;
    }
    return L;
}

// One sample of pixel (x, y): colour and alpha (min(1, the film's one-channel
// maximum), whatever the path met).
MV_HOST_DEVICE float4 MeshPathSample(const Scene_morvane& s, int x, int y, RNG& rng) {
    const float alpha = s.m_Film.oneChannelMax < 1.0f ? s.m_Film.oneChannelMax : 1.0f;
    const PrimaryRay primary = GeneratePrimaryRay(s, x, y, rng);
    return make_float4(TraceMeshPath(s, primary, rng), alpha);
}

// The kernel: one thread per pixel over 16 × 16 blocks; surplus threads, and every
// thread when SppOneFrame is 0, write nothing.
MV_HOST_DEVICE void Rendering_MeshPathTracing_DEVICE(const DevThread& t, const Scene_morvane* scene) {
    const Scene_morvane& s = *scene;
    const Film_morvane& film = s.m_Film;
    PixelIndex pixel{};
    int samples = 0;
    RNG rng{};
    if (!BeginProgressivePixel(t, s, pixel, samples, rng)) return;
    for (int k = 1; k <= samples; ++k)
        AccumulateSample(film, pixel.index, MeshPathSample(s, pixel.x, pixel.y, rng), k, true);
}

}  // namespace MorvaneAlgorithm
