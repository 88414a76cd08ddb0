#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"

#include <cmath>
#include <cstdint>

#include "MorvaneAlgorithm/DataMapper/DataMapper.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"

namespace MorvaneAlgorithm {

namespace {

// The transfer-function tables of one property as the host holds them: a table
// exists where the kernels' table exists and its host array is there; it is read
// with LerpTable4 (colours) or LerpTable1 (scalars). The channel combination is
// the kernels' own (FetchTransferProperty), over these tables.
template <TransferProperty P>
struct HostPropertyTables {
    static constexpr bool kColour = PropertyTables<P>::kColour;

    static bool Has(const CLTF& c, int channel) {
        if (!PropertyTables<P>::Has(c, channel)) return false;
        const SltfHostTable& t = c.sltf[channel].table[static_cast<int>(P)];
        if constexpr (kColour) {
            return t.color != nullptr;
        } else {
            return t.scalar != nullptr;
        }
    }
    static float3 Fetch(const CLTF& c, int channel, float value) {
        const SLTF& slot = c.sltf[channel];
        const SltfHostTable& t = slot.table[static_cast<int>(P)];
        if constexpr (kColour) {
            const float4 v = LerpTable4(t.color, slot.tableSize, value);
            return float3{v.x, v.y, v.z};
        } else {
            const float v = LerpTable1(t.scalar, slot.tableSize, value);
            return float3{v, v, v};
        }
    }
};

// A normalised sampled channel at p, 0 when the volume does not have it.
float HostChannelValue(const VolumeInfo& v, const VolumeChannelData& c, int channel, const float3& p) {
    if (!c.present) return 0.0f;
    return (v.SampleTrilinear(channel, p) - c.min) * c.invRange;
}

// The channel values at a volume-space point from the host voxels: intensity and
// the masks trilinearly sampled and normalised; the gradient magnitude is not
// computed on the host: it reads 1 when the volume has the channel, else 0.
ChannelValues HostChannelValues(const VolumeInfo& v, const float3& p) {
    return ChannelValues{HostChannelValue(v, v.m_Intensity, VolumeType::Intensity, p),
                         v.m_GradientMagnitude.present ? 1.0f : 0.0f,
                         HostChannelValue(v, v.m_Mask1, VolumeType::Mask1, p),
                         HostChannelValue(v, v.m_Mask2, VolumeType::Mask2, p)};
}

// The opacity of one step of k reference lengths, a′ = 1 − (1 − a)^k (without
// the power where k = 1, the usual setting, which gives a itself).
float OpacityOfStep(float a, float k) { return k == 1.0f ? a : 1.0f - std::pow(1.0f - a, k); }

}  // namespace

float DataMapper::LookupOpacity(float vI, float vG, float vM1, float vM2) const {
    return FetchTransferProperty<TransferProperty::Opacity, HostPropertyTables>(cltf, ChannelValues{vI, vG, vM1, vM2})
        .x;
}

float3 DataMapper::LookupColor(float vI, float vG, float vM1, float vM2) const {
    return FetchTransferProperty<TransferProperty::Emission, HostPropertyTables>(cltf, ChannelValues{vI, vG, vM1, vM2});
}

CameraRay PreviewCameraRay(const Scene_morvane& scene, int x, int y) {
    // Lens draws (0, 0) are the disk point (−√½, −√½).
    const CameraRay world =
        CameraRayThroughFilmPoint(scene.m_Camera, static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f);
    return ToVolumeSpace(world, scene.m_Volume.m_VolumeInfo.m_WorldToVolume);
}

Spectrum4 EmissionAbsorptionHostSample(const Scene_morvane& scene, int x, int y) {
    const CameraRay ray = PreviewCameraRay(scene, x, y);
    const VolumeInfo& volume = scene.m_Volume.m_VolumeInfo;
    float tNear = 0.0f, tFar = 0.0f;
    if (!IntersectVolumeBox(ray, volume.m_Bound, kCameraRayReach, tNear, tFar) || !(tNear < tFar))
        return Spectrum4{0.0f, 0.0f, 0.0f, 0.0f};

    const VisualizerParameters& parameters = scene.m_VisualizerParameters;
    const float k = parameters.SamplingStepRatio;
    const float step = parameters.SamplingStepLength;
    const DataMapper& mapper = scene.m_DataMapper;
    const bool withTables = mapper.DataMapperMode == DataMapperMode::DM_Mode_CLTF;
    float3 C{0.0f, 0.0f, 0.0f};
    float A = 0.0f;
    // Sample i sits at tNear + i·step, taken from i rather than by adding the step
    // up: far from the camera a short step falls below the float spacing of t, and
    // an added-up t would stop moving and never leave the box.
    for (int64_t i = 0;; ++i) {
        const float t = tNear + static_cast<float>(i) * step;
        if (i > 0 && !(t < tFar)) break;
        const float3 p = ray.origin + t * ray.direction;
        ChannelValues s{};
        float a = 1.0f;
        if (withTables) {
            s = HostChannelValues(volume, p);
            a = mapper.LookupOpacity(s.intensity, s.gradient, s.mask1, s.mask2);
        }
        const float aStep = OpacityOfStep(a, k);
        // A sample without opacity adds nothing: its colour is not looked up.
        if (aStep != 0.0f) {
            const float3 c = withTables ? mapper.LookupColor(s.intensity, s.gradient, s.mask1, s.mask2)
                                        : float3{1.0f, 1.0f, 1.0f};
            C += k * c * ((1.0f - A) * aStep);
            A += (1.0f - A) * aStep;
        }
        if (A >= 1.0f || !(step > 0.0f)) break;  // a step that does not advance samples once
    }
    return Spectrum4{C.x, C.y, C.z, A};
}

Spectrum4 MeshNormalHostSample(const Scene_morvane& scene, int x, int y) {
    const CameraRay r = PreviewCameraRay(scene, x, y);
    ShapeRay ray{r.origin, r.direction, r.tMin, r.tMax};
    ShapeHit hit;
    bool any = false;
    const ShapeContainer& shapes = scene.m_ShapeContainer;
    const uint32_t aggregates =
        shapes.aggregateCount < ShapeContainer::kMaxAggregates ? shapes.aggregateCount : ShapeContainer::kMaxAggregates;
    for (uint32_t i = 0; i < aggregates; ++i) {
        const int32_t tree = shapes.aggregates[i].treeIndex;
        if (tree < 0 || static_cast<uint32_t>(tree) >= shapes.treeCount) continue;
        // Each hit lowers ray.tMax, so the nearest hit over all trees wins.
        if (shapes.trees[tree].Intersect(ray, hit, scene.m_MaterialTable, false)) any = true;
    }
    if (!any) return Spectrum4{0.0f, 0.0f, 0.0f, 0.0f};
    const float3 n = normalizeOrZero(hit.normal);
    return Spectrum4{0.5f * n.x + 0.5f, 0.5f * n.y + 0.5f, 0.5f * n.z + 0.5f, 1.0f};
}

Spectrum4 VolumeBoxHostSample(const Scene_morvane& scene, int x, int y) {
    const CameraRay ray = PreviewCameraRay(scene, x, y);
    float tNear = 0.0f, tFar = 0.0f;
    if (!IntersectVolumeBox(ray, scene.m_Volume.m_VolumeInfo.m_Bound, kCameraRayReach, tNear, tFar))
        return Spectrum4{0.0f, 0.0f, 0.0f, 0.0f};
    return Spectrum4{1.0f, 1.0f, 1.0f, 1.0f};
}

}  // namespace MorvaneAlgorithm
