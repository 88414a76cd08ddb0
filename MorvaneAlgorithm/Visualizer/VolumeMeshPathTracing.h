#pragma once
// The volume-mesh path tracer: the medical volume and the shapes of the shape
// container in one path. Every segment is first tested against the shapes; the
// part of it before the nearest surface is then searched for a volume event by
// Kroes optical-depth marching (whatever the renderer mode says), and the path goes
// on from whichever comes first. Volume events are shaded as the null-scattering
// tracer shades its events (ShadeScatteringEvent) and surfaces as the mesh tracer
// shades its hits (ShadeSurfaceHit); every shadow ray is dimmed by the shapes
// (MeshOccluded) and by the volume (Kroes transmittance). The kernel writes the
// running mean of the film and no G-buffers.
//
// A path ends when it leaves the scene, at an edge hit (also behind a volume event),
// when its throughput falls below the cut-off, after an event or surface that
// gives no direction to go on in (a volume without the CLTF data mapper, shading
// models None and Emission, Metal and the other path-ending materials, a density
// that is not positive), or after maxScattering bounces.
#include <cstdint>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/MeshPathTracing.h"
#include "MorvaneAlgorithm/Visualizer/NullScattering.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"
#include "MorvaneAlgorithm/Visualizer/VolumeSampling.h"

namespace MorvaneAlgorithm {

// How far rays reach after a volume event.
constexpr float kVolumeEventRayReach = 10000.0f;

// The volume as shadow rays see it: the transmittance of p + t·w over
// [0.001, length] clipped to the box (T = 1 when the ray misses the box or the
// volume has no intensity), by Kroes marching.
struct VolumeShadow {
    const VolumeMedium* medium;
    const Bounds3* box;
    bool intensity;
    RNG* rng;

    MV_HOST_DEVICE float operator()(const float3& p, const float3& w, float length) const {
        if (!intensity) return 1.0f;
        float tNear = 0.0f, tFar = 0.0f;
        if (!IntersectBox(p, w, box->Min, box->Max, kFirstSegmentStart, length, tNear, tFar)) return 1.0f;
        return getTransmittance_KroesRayMarching_All_DEVICE(*medium, *rng, *box, p, w, tNear, tFar);
    }
};

// What one sample of a pixel produced.
struct VolumeMeshSample {
    float3 colour;
    bool hit;  // the path met the volume or a (non-edge) surface
};

// The path of one sample from its primary ray.
MV_HOST_DEVICE VolumeMeshSample TraceVolumeMeshPath(const Scene_morvane& s, const VolumeMedium& medium,
                                                     const Bounds3& box, PrimaryRay primary, RNG& rng) {
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    const bool intensity = v.m_Intensity.present;
    const int32_t sdf = medium.sdf;
    const int32_t dataMapperMode = s.m_DataMapper.DataMapperMode;
    const VolumeShadow volume{&medium, &box, intensity, &rng};
    // Shadow rays of volume events: blocked by the shapes, dimmed by the volume.
    const auto eventShadow = [&](const float3& p, const float3& w, float length, float& T) {
        const float V = MeshOccluded(s.m_ShapeContainer, s.m_MaterialTable, p, w, length);
        T = V > 0.0f ? V * volume(p, w, length) : 0.0f;
        return true;
    };
    const LightPassRules rules{kLightShadowGap, false};

    VolumeMeshSample out{float3{0.0f, 0.0f, 0.0f}, false};
    float3 beta{1.0f, 1.0f, 1.0f};
    bool specularBounce = false;
    SurfaceMaterial material{};
    CameraRay& ray = primary.ray;
    for (int b = 0; b < s.m_VisualizerParameters.maxScattering; ++b) {
        // The nearest surface shortens the segment; the volume is searched before it.
        const MeshHit hit = IntersectMeshes(s.m_ShapeContainer, s.m_MaterialTable, ray);
        if (hit.hit) ray.tMax = hit.t;
        VolumeIntersection e{};
        bool volumeEvent = false;
        float tNear = 0.0f, tFar = 0.0f;
        if (intensity && IntersectBox(ray.origin, ray.direction, box.Min, box.Max,
                                      b == 0 ? kFirstSegmentStart : kSurfaceRayStart, ray.tMax, tNear, tFar)) {
            volumeEvent = getScatteringLocation_KroesRayMarching_All_DEVICE(medium, rng, box, ray, tNear, tFar, e) != 0;
        }
        if (volumeEvent) {
            BuildShadingFrame(e.normal, e.tangent1, e.tangent2);
            out.hit = true;
        }
        if (hit.hit && hit.isEdge) {
            out.colour += beta * hit.edgeColor;
            break;
        }
        SurfaceShading frame{};
        if (hit.hit) {
            out.hit = true;
            frame = PrepareSurfaceHit(s, hit, material, specularBounce);
        }
        if (volumeEvent) {
            const EventLighting lit = ShadeScatteringEvent(rng, s.m_VisLightManager, s.m_HdrEnvironmentLight,
                                                           v.m_WorldToVolume, dataMapperMode, sdf, e, rules,
                                                           eventShadow);
            out.colour += beta * lit.radiance;
            if (!SampleShadingDirection(rng, sdf, dataMapperMode, e)) break;
            beta = beta * e.value / e.pdf;
            if (ThroughputSpent(beta)) break;
            ray = CameraRay{e.position, e.next, kSurfaceRayStart, kVolumeEventRayReach, ray.flag};
            specularBounce = false;
            continue;
        }
        if (!hit.hit) {
            if (b == 0)
                out.colour += beta * primary.firstColour;
            else if (specularBounce)
                out.colour += beta * EscapeRadiance(s, ray);
            break;
        }
        if (!ContinueFromSurface(s, hit, material, frame, ray, beta, out.colour, rng, volume)) break;
    }
    return out;
}

// The kernel: one thread per pixel over 16 × 16 blocks; surplus threads, and every
// thread when SppOneFrame is 0, write nothing. With the octree structure and
// showAOctreeNode only the box of the shown node is rendered (kept per thread).
MV_HOST_DEVICE void Rendering_VolumeMeshPathTracing_DEVICE(const DevThread& t, const Scene_morvane* scene) {
    const Scene_morvane& s = *scene;
    const Film_morvane& film = s.m_Film;
    PixelIndex pixel{};
    int samples = 0;
    RNG rng{};
    if (!BeginProgressivePixel(t, s, pixel, samples, rng)) return;
    const VisualizerParameters& p = s.m_VisualizerParameters;
    const VolumeMedium medium = MakeVolumeMedium(s.m_Volume, s.m_DataMapper, p.SamplingStepLength,
                                                 p.SamplingStepRatio, p.ShadowStepLength, p.ShadowStepRatio);
    Bounds3 box = s.m_Volume.m_VolumeInfo.m_Bound;
    if (s.m_Volume.m_Structure == VolumeStructure::Octree && s.m_Volume.m_Octree.m_ShowANode)
        ShownNodeBox(s.m_Volume.m_Octree, box);
    const float maximum = film.oneChannelMax;
    for (int k = 1; k <= samples; ++k) {
        const PrimaryRay primary = GeneratePrimaryRay(s, pixel.x, pixel.y, rng);
        const VolumeMeshSample sample = TraceVolumeMeshPath(s, medium, box, primary, rng);
        float alpha = sample.hit || !film.alphaBackground ? 1.0f : 0.0f;
        alpha = alpha < maximum ? alpha : maximum;
        AccumulateSample(film, pixel.index, make_float4(sample.colour, alpha), k, true);
    }
}

}  // namespace MorvaneAlgorithm
