#pragma once
// Volume sampling: where along a ray segment the next scattering event lies (free
// flight) and how much light survives along a shadow segment (transmittance), for
// the volume path tracers, the single-scattering ray caster and the
// non-photorealistic renderer.
//
// Three methods, each modelling its own medium, with the opacity α of the
// transfer functions and the density-scale product G (DensityScaleProduct):
//   delta / ratio tracking ("NullScattering"): extinction 3·G·α, sampled against
//     the majorant 3·G; one opacity lookup per tentative collision, no step;
//   Kroes ray marching: optical depth Σ α′·G in fixed steps, compared with an
//     exponential target −ln(u)/G; the event is the last sampled point, the
//     transmittance all or nothing;
//   ray marching ("RayMarching"): each step accepted with probability α′/G.
// α′ = 1 − (1 − α)^ratio corrects the opacity to the step length (ratio = step /
// StepLengthBenchMark). The two marching methods perturb their sample points with
// the volume's noise (PerturbSamplePosition).
//
// With the octree structure and the Traversal_3D_DDA sampling way, delta, ratio
// and both Kroes routines walk the octree's macro cells of the display level and
// skip the cells whose maxDensity is 0: inside a cell delta and ratio tracking use
// the majorant maxDensity·3·G, and the Kroes routines start a fresh march. Every
// other structure and way (Traversal_Octree included) takes the plain variants.
//
// A majorant that is not a positive finite number (G = 0, or a negative or NaN
// GlobalDensityScale) gives no event and transmittance 1 without marching; a Kroes
// free flight whose target is not positive gives no event without marching. A
// marching step that no longer advances t (a step below the float resolution of
// t) ends the march as if the segment ended.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "MorvaneAlgorithm/DataMapper/DataMapper.h"
#include "MorvaneAlgorithm/Device/DeviceTexture.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Shape/Bounds3.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/EmptySpaceSkip.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/ShadingModels.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"
#include "MorvaneAlgorithm/Visualizer/VolumeIntersection.h"
#include "MorvaneAlgorithm/Volume/MedicalVolumeDataPreset.h"
#include "MorvaneAlgorithm/Volume/Octree.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"
#include "MorvaneAlgorithm/Volume/Volume_morvane.h"

namespace MorvaneAlgorithm {

// Finer majorants inside the display level's cells: the nodes of level
// F = min(L + 2, top) below a display cell bound the opacity of their own part of
// it, so where a display cell is dense only in part (a bone shell through a cell
// of soft tissue and air) the tracking takes its tentative collisions at the
// part's own rate. They are read from the octree's packed majorants (four bytes a
// node rather than the whole node), which the refresh keeps equal to the nodes'
// maxDensity.
struct FinerMajorants {
    const float* densities;  // level F, cell (x, y, z) at (z·R + y)·R + x; null: not used
    int32_t resolution;      // R of level F
    int32_t factor;          // finer cells per display cell along an axis
    float3 cellSize;         // of level F
    float3 invCellSize;
};

constexpr int kFinerMajorantLevels = 2;
// The finer cells are walked only through a part of a display cell where its own
// majorant expects at least this many tentative collisions.
constexpr float kFinerWalkCollisions = 1.0f;

MV_HOST_DEVICE FinerMajorants ChooseFinerMajorants(const Octree& o) {
    FinerMajorants f{nullptr, 0, 1, float3{0.0f, 0.0f, 0.0f}, float3{0.0f, 0.0f, 0.0f}};
    const int L = o.m_ShowLevel;
    if (o.m_DeviceDensities == nullptr || L < 0 || L >= o.m_TopLevel || o.m_TopLevel >= kOctreeLevels) return f;
    const int F = L + kFinerMajorantLevels < o.m_TopLevel ? L + kFinerMajorantLevels : o.m_TopLevel;
    const int R = o.m_LevelResolution[L], RF = o.m_LevelResolution[F];
    if (R < 1 || RF != R << (F - L) || o.m_DeviceLevelNodes[L] == nullptr) return f;
    f.densities = o.m_DeviceDensities + o.m_LevelFirstNode[F];
    f.resolution = RF;
    f.factor = RF / R;
    f.cellSize = o.m_LevelCellSize[F];
    f.invCellSize = o.m_LevelInvCellSize[F];
    return f;
}

// What the routines read of a scene, gathered once per thread (MakeVolumeMedium).
struct VolumeMedium {
    const VolumeInfo* volume;
    const Octree* octree;
    const DataMapper* mapper;
    int32_t sdf;           // SDF_type of the transfer functions
    float densityScale;    // G
    float samplingStep;    // stepS
    float samplingRatio;   // ratioS
    float shadowStep;      // stepH
    float shadowRatio;     // ratioH
    bool macroCells;       // octree structure with Traversal_3D_DDA
    bool withGradient;     // a transfer function reads the gradient magnitude
    // When the opacity is one table read at one sampled channel's value (fetch mode
    // OnlyIntensity or OnlyMask1 with the table and the channel present): that
    // table and channel, so that a lookup reads just them; otherwise null.
    DevTextureObject opacityTable;
    const VolumeChannelData* opacityChannel;
    uint64_t* lookups;     // counts opacity lookups when set (benchmarks)
    FinerMajorants finer;  // for the macro-cell variants of delta and ratio tracking
};

// The single table and channel the opacity reads, when it reads just one (see
// VolumeMedium::opacityTable).
MV_HOST_DEVICE void ChooseOpacityLookup(VolumeMedium& m) {
    m.opacityTable = nullptr;
    m.opacityChannel = nullptr;
    const DataMapper& mapper = *m.mapper;
    if (mapper.DataMapperMode != DataMapperMode::DM_Mode_CLTF) return;
    const CLTF& c = mapper.cltf;
    int channel = -1;
    if (c.CLTF_FetchMode == CLTF_FetchMode::OnlyIntensity) channel = VolumeType::Intensity;
    if (c.CLTF_FetchMode == CLTF_FetchMode::OnlyMask1) channel = VolumeType::Mask1;
    if (channel < 0 || !c.OpacityAvailable(channel)) return;
    const VolumeChannelData* data = channel == VolumeType::Intensity ? &m.volume->m_Intensity : &m.volume->m_Mask1;
    if (!data->present) return;
    m.opacityTable = c.sltf[channel].texture[SltfTable::Opacity];
    m.opacityChannel = data;
}

MV_HOST_DEVICE VolumeMedium MakeVolumeMedium(const Volume_morvane& volume, const DataMapper& mapper,
                                             float samplingStep, float samplingRatio, float shadowStep,
                                             float shadowRatio) {
    VolumeMedium m;
    m.volume = &volume.m_VolumeInfo;
    m.octree = &volume.m_Octree;
    m.mapper = &mapper;
    m.sdf = mapper.cltf.SDF_type;
    m.densityScale = DensityScaleProduct(mapper);
    m.samplingStep = samplingStep;
    m.samplingRatio = samplingRatio;
    m.shadowStep = shadowStep;
    m.shadowRatio = shadowRatio;
    m.macroCells = volume.m_Structure == VolumeStructure::Octree &&
                   volume.m_VolumeSamplingWay == VolumeTraversal::Traversal_3D_DDA;
    m.withGradient = ReadsGradient(mapper);
    m.lookups = nullptr;
    ChooseOpacityLookup(m);
    m.finer = volume.m_Structure == VolumeStructure::Octree ? ChooseFinerMajorants(volume.m_Octree)
                                                            : FinerMajorants{};
    return m;
}

// ---- points ----------------------------------------------------------------------------------

// The opacity α at a volume-space point (1 when the data mapper is not in mode
// DM_Mode_CLTF).
MV_FORCE_INLINE float OpacityAt(const VolumeMedium& m, const float3& x) {
    if (m.lookups != nullptr) ++*m.lookups;
    if (m.opacityTable != nullptr) {
        const float v = SampledChannelValue(*m.opacityChannel, VolumeTextureCoordinates(*m.volume, x));
        return devTex1D<float>(m.opacityTable, v);
    }
    return VolumeOpacity(*m.mapper, SampleVolumeChannels(*m.volume, x, m.withGradient));
}

// Starts loading the texels that OpacityAt(m, x) will read, when that is the
// single-table lookup on a clamp-linear volume: the four rows of its 2 × 2 × 2
// neighbourhood. Tracking calls it for the next collision while it evaluates the
// current one, so that the two memory accesses overlap.
MV_FORCE_INLINE void PrefetchOpacity(const VolumeMedium& m, const float3& x) {
#if defined(__SSE2__)
    if (m.opacityChannel == nullptr) return;
    const DevTexture* t = m.opacityChannel->texture;
    if (t == nullptr || !(t->clampLinear || t->clampLinearShort)) return;
    const float3 c = VolumeTextureCoordinates(*m.volume, x);
    devDetail::Address3 a;
    devDetail::clampLinearAddress(t, c.x, c.y, c.z, a);
    const ptrdiff_t size = t->clampLinear ? ptrdiff_t(sizeof(float)) : ptrdiff_t(sizeof(unsigned short));
    const ptrdiff_t row = t->axis[1].stride, slice = t->axis[2].stride;
    const unsigned char* base = t->data + a.i0[0] * size;
    __builtin_prefetch(base + (a.i0[1] * row + a.i0[2] * slice) * size);
    __builtin_prefetch(base + (a.i1[1] * row + a.i0[2] * slice) * size);
    __builtin_prefetch(base + (a.i0[1] * row + a.i1[2] * slice) * size);
    __builtin_prefetch(base + (a.i1[1] * row + a.i1[2] * slice) * size);
#else
    (void)m;
    (void)x;
#endif
}

// The opacity of one step of `ratio` reference steps: 1 − 2^(ratio·log2(1 − α)).
MV_HOST_DEVICE float StepOpacity(float alpha, float ratio) {
    return 1.0f - std::exp2(ratio * std::log2(1.0f - alpha));
}

// The point moved by the volume's noise: with c its normalised texture coordinates,
// s0·N0(4c) + s1·N2(2c) + s2·N2(c) + s3·N2(c/2) of the first and third noise volumes
// (their first three components). A weight of 0 costs no fetch, so with all
// weights 0 the point stays as it is.
MV_HOST_DEVICE float3 PerturbSamplePosition(const VolumeInfo& v, const float3& x) {
    const float* s = v.m_PerturbationScales;
    if (s[0] == 0.0f && s[1] == 0.0f && s[2] == 0.0f && s[3] == 0.0f) return x;
    const float3 c = VolumeTextureCoordinates(v, x);
    const DevTextureObject n0 = v.m_PerturbationTextures[0], n2 = v.m_PerturbationTextures[2];
    float3 offset{0.0f, 0.0f, 0.0f};
    const float scale[4] = {4.0f, 2.0f, 1.0f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        if (s[i] == 0.0f) continue;
        const float4 n = devTex3D<float4>(i == 0 ? n0 : n2, c.x * scale[i], c.y * scale[i], c.z * scale[i]);
        offset = offset + s[i] * float3{n.x, n.y, n.z};
    }
    return x + offset;
}

// The common tail of every free flight that found an event at x on a ray of
// direction d: position, normal and gradient factor from the intensity gradient,
// the incident direction, and in mode DM_Mode_CLTF the properties of the shading
// model (Diffuse; Specular and the exponent for PhongShading, BlinnMicrofacet and
// KroesScattering, whose exponent is KroesExponent of the Roughness). Fields a
// model has no use for keep what the caller wrote (zero).
MV_HOST_DEVICE void FillScatteringEvent(const VolumeMedium& m, const float3& x, const float3& d,
                                        VolumeIntersection& e) {
    const VolumeInfo& v = *m.volume;
    e.position = x;
    const VolumeGradientSample g = VolumeGradient(v, x);
    e.normal = normalizeOrZero(g.g);
    e.gradientFactor = GradientFactor(g.length, v.m_GradientMagnitude.maxGradientMagnitude);
    e.incident = d;
    if (m.mapper->DataMapperMode != DataMapperMode::DM_Mode_CLTF) return;
    const int sdf = m.sdf;
    if (sdf < ShadingModel::PhongShading || sdf > ShadingModel::KroesScattering) return;
    ChannelValues s = SampleVolumeChannels(v, x, false);
    if (v.m_GradientMagnitude.present) s.gradient = GradientChannelValue(v, g.length);
    const CLTF& c = m.mapper->cltf;
    e.diffuse = FetchTransferProperty<TransferProperty::Diffuse>(c, s);
    if (sdf == ShadingModel::SphereScattering || sdf == ShadingModel::Lambertian) return;
    e.specular = FetchTransferProperty<TransferProperty::Specular>(c, s);
    const float r = FetchTransferScalar<TransferProperty::Roughness>(c, s);
    e.exponent = sdf == ShadingModel::KroesScattering ? KroesExponent(r) : r;
}

// ---- macro cells -------------------------------------------------------------------------------

// A majorant usable for tracking: a positive finite number.
MV_HOST_DEVICE bool UsableMajorant(float sigma) {
    return sigma > 0.0f && sigma <= std::numeric_limits<float>::max();
}

// The macro cells of the octree's display level L along o + t·d from tMin, one at
// a time: each pass probes 0.05·d past the current point (a probe outside `box`
// ends the walk), takes the cell holding the probe (the same cell twice in a row
// ends it), clips the ray [rayTMin, rayTMax] to the cell's box (a miss ends it)
// and moves to the end of the part [max(entry, tMin), min(exit, tMax)]; Next
// returns the cells with maxDensity > 0 with that part. At most 3·R passes (R the
// level's cells per axis): a ray crosses up to 3·R − 2 cells of the grid, so the
// bound only stops walks that no longer advance (a bound of 2·R would cut oblique
// rays short and lose the far part of the volume).
struct MacroCellWalk {
    const OctreeNode* nodes;
    const Bounds3* box;
    float3 org, d, invD, invCell;
    float3 probeStep;  // 0.05·d
    float rayTMin, rayTMax, tMin, tMax;
    float lastIndex;   // R − 1
    int R, previous, passesLeft;
    int cell;  // the cell of the next pass (its probe inside the box), −1: the walk ends there
    int3 next;     // the coordinates of `cell`
    int3 current;  // the coordinates of the cell Next returned last

    MV_HOST_DEVICE void Start(const Octree& o, const Bounds3& bounds, const float3& origin, const float3& direction,
                              const float3& inverseDirection, float rayStart, float rayEnd, float from, float to) {
        box = &bounds;
        org = origin;
        d = direction;
        invD = inverseDirection;
        probeStep = float3{0.05f * direction.x, 0.05f * direction.y, 0.05f * direction.z};
        rayTMin = rayStart;
        rayTMax = rayEnd;
        tMin = from;
        tMax = to;
        previous = -1;
        passesLeft = 0;
        nodes = nullptr;
        R = 0;
        lastIndex = 0.0f;
        cell = -1;
        next = current = int3{0, 0, 0};
        invCell = float3{0.0f, 0.0f, 0.0f};
        const int level = o.m_ShowLevel;
        if (level < 0 || level >= kOctreeLevels) return;
        R = o.m_LevelResolution[level];
        nodes = o.m_DeviceLevelNodes[level];
        if (R < 1 || nodes == nullptr) return;
        lastIndex = static_cast<float>(R - 1);
        invCell = o.m_LevelInvCellSize[level < o.m_TopLevel ? level : o.m_TopLevel];
        passesLeft = 3 * R;
        cell = CellAt(from);
    }

    // The next cell with maxDensity > 0 and its part [c0, c1]; null once the walk
    // has ended.
    MV_HOST_DEVICE const OctreeNode* Next(float& c0, float& c1) {
        while (passesLeft > 0 && cell >= 0) {
            --passesLeft;
            const int k = cell;
            if (k == previous) break;
            previous = k;
            const int3 at = next;
            const OctreeNode& node = nodes[k];
            float entry = 0.0f, exit = 0.0f;
            if (!IntersectBoxInv(org, invD, node.min, node.max, rayTMin, rayTMax, entry, exit)) break;
            c0 = entry > tMin ? entry : tMin;
            c1 = exit < tMax ? exit : tMax;
            // The next pass's cell is known now: its node loads while this one is used.
            cell = CellAt(c1);
            if (cell >= 0 && passesLeft > 0) Prefetch(nodes + cell);
            if (node.maxDensity > 0.0f) {
                current = at;
                return &node;
            }
        }
        passesLeft = 0;
        return nullptr;
    }

  private:
    // The cell index along one axis of a probe coordinate q (in cells): q truncated
    // and limited to 0 .. R − 1, NaN reading 0. Limiting q before the truncation
    // gives what limiting the saturated integer gives, without the range checks.
    MV_HOST_DEVICE int AxisCell(float q) const {
        q = q > 0.0f ? q : 0.0f;
        q = q < lastIndex ? q : lastIndex;
        return static_cast<int>(q);
    }

    // The cell holding the probe 0.05·d past o + t·d, −1 when the probe lies
    // outside the box; its coordinates go to `next`.
    MV_HOST_DEVICE int CellAt(float t) {
        const float px = (org.x + t * d.x) + probeStep.x;
        const float py = (org.y + t * d.y) + probeStep.y;
        const float pz = (org.z + t * d.z) + probeStep.z;
        // All six comparisons at once (NaN fails them): one branch instead of six.
        const bool inside = (px >= box->Min.x) & (px <= box->Max.x) & (py >= box->Min.y) & (py <= box->Max.y) &
                            (pz >= box->Min.z) & (pz <= box->Max.z);
        if (!inside) return -1;
        next = int3{AxisCell(px * invCell.x), AxisCell(py * invCell.y), AxisCell(pz * invCell.z)};
        return (next.z * R + next.y) * R + next.x;
    }

    MV_HOST_DEVICE static void Prefetch(const OctreeNode* node) {
#if defined(__SSE2__)
        // The box and maxDensity: the first 52 bytes of the node, on one or two lines.
        __builtin_prefetch(node);
        __builtin_prefetch(reinterpret_cast<const unsigned char*>(node) + offsetof(OctreeNode, maxDensity));
#else
        (void)node;
#endif
    }
};

// Hands the cells of a MacroCellWalk to `visit(node, c0, c1)`, which returns 0 to
// go on, above 0 for an event, below 0 to end the walk without one; the walk
// returns what ended it (0 when it ran out).
template <typename Visit>
MV_HOST_DEVICE int WalkMacroCells(const Octree& o, const Bounds3& box, const float3& org, const float3& d,
                                  float rayTMin, float rayTMax, float tMin, float tMax, Visit&& visit) {
    MacroCellWalk walk;
    walk.Start(o, box, org, d, InverseDirection(d), rayTMin, rayTMax, tMin, tMax);
    float c0 = 0.0f, c1 = 0.0f;
    while (const OctreeNode* node = walk.Next(c0, c1)) {
        const int result = visit(*node, c0, c1);
        if (result != 0) return result > 0 ? 1 : -1;
    }
    return 0;
}

// ---- delta and ratio tracking ----------------------------------------------------------------

// A transmittance this small no longer changes any result: the light it weights
// is below the smallest normal float. Ratio tracking ends there with T = 0, so
// that it neither walks on through a wall that has already stopped the light nor
// multiplies subnormal numbers. Every later factor lies in [0, 1] for a majorant
// that bounds the opacity, so the T it would have returned is smaller still.
constexpr float kNegligibleTransmittance = std::numeric_limits<float>::min();

MV_HOST_DEVICE bool NegligibleTransmittance(float T) { return std::fabs(T) < kNegligibleTransmittance; }

// ---- tracking over macro cells ---------------------------------------------------------------

// Delta and ratio tracking over macro cells draw the optical distance to the next
// tentative collision, τ = −ln(u), and spend it piece by piece along the ray, each
// piece with its own majorant: a piece of majorant σ and length ℓ uses up σ·ℓ of
// it, and the collision lies where τ runs out. Since the distance is memoryless
// this samples the same collisions as a fresh draw at every piece, with one
// logarithm per collision instead of one per piece. A negative τ means "not drawn
// yet", so that a walk through empty cells draws nothing.
MV_HOST_DEVICE float OpticalDistanceLeft(RNG& rng, float& tau) {
    if (tau < 0.0f) tau = -std::log(rng.Next());
    return tau;
}

// The pieces of constant majorant along a ray, in ray order: the parts of the
// display cells with maxDensity > 0 (MacroCellWalk), each split at the boundaries
// of the finer cells it crosses (a 3D DDA over its f³ finer cells, skipping those
// with majorant 0) when the medium has finer majorants and the cell's own majorant
// expects at least kFinerWalkCollisions tentative collisions in it; where it
// expects fewer, the finer walk would cost more than it saves.
struct MajorantPieces {
    MacroCellWalk cells;
    const FinerMajorants* finer;
    float majorant;  // 3·G: a piece of density ρ (in maxDensity units) has majorant ρ·3·G
    float o[3], d[3], invD[3];
    // One piece of density 1 over the whole segment (tracking without macro cells).
    bool single, singleDone;
    float singleT0, singleT1;
    // Per axis, fixed for the ray: the step of the finer cell index (+1 along a
    // positive direction component, else −1), which of a cell's two planes the ray
    // meets next (its upper one when the component is positive), whether the ray
    // is parallel to the axis (a component of 0 or NaN: no boundary), the finer
    // cell size, and the step of the linear cell index.
    int step[3], upper[3], stride[3];
    bool parallel[3];
    float cellSize[3];
    // The finer walk through the current display cell: cell coordinates i and
    // linear index, the index per axis at which the ray leaves the display cell,
    // and the boundary distances.
    bool inCell;
    int i[3], leave[3], index;
    float next[3];
    float t, c1;
    int passesLeft;

    MV_HOST_DEVICE void Start(const VolumeMedium& m, const Bounds3& box, const float3& org, const float3& dir,
                              float rayTMin, float rayTMax, float tMin, float tMax, float majorantScale) {
        const float3 inv = InverseDirection(dir);
        cells.Start(*m.octree, box, org, dir, inv, rayTMin, rayTMax, tMin, tMax);
        finer = &m.finer;
        majorant = majorantScale;
        o[0] = org.x, o[1] = org.y, o[2] = org.z;
        d[0] = dir.x, d[1] = dir.y, d[2] = dir.z;
        invD[0] = inv.x, invD[1] = inv.y, invD[2] = inv.z;
        const FinerMajorants& f = m.finer;
        const int strides[3] = {1, f.resolution, f.resolution * f.resolution};
        const float sizes[3] = {f.cellSize.x, f.cellSize.y, f.cellSize.z};
        for (int a = 0; a < 3; ++a) {
            step[a] = d[a] > 0.0f ? 1 : -1;
            upper[a] = d[a] > 0.0f ? 1 : 0;
            parallel[a] = !(d[a] > 0.0f) && !(d[a] < 0.0f);
            stride[a] = step[a] * strides[a];
            cellSize[a] = sizes[a];
        }
        inCell = false;
        single = false;
    }

    // The segment [tMin, tMax] as one piece of density 1 with majorant
    // `majorantScale`, without macro cells.
    MV_HOST_DEVICE void StartSingle(float tMin, float tMax, float majorantScale) {
        finer = nullptr;
        majorant = majorantScale;
        inCell = false;
        single = true;
        singleDone = false;
        singleT0 = tMin;
        singleT1 = tMax;
    }

    // The next piece [t0, t1] with its density (majorant in maxDensity units),
    // false once the ray has no more.
    MV_HOST_DEVICE bool Next(float& density, float& t0, float& t1) {
        if (single) {
            if (singleDone) return false;
            singleDone = true;
            density = 1.0f;
            t0 = singleT0;
            t1 = singleT1;
            return true;
        }
        for (;;) {
            if (inCell && NextFinerCell(density, t0, t1)) return true;
            inCell = false;
            float c0 = 0.0f, end = 0.0f;
            const OctreeNode* node = cells.Next(c0, end);
            if (node == nullptr) return false;
            if (finer->densities == nullptr || node->maxDensity * majorant * (end - c0) < kFinerWalkCollisions) {
                density = node->maxDensity;
                t0 = c0;
                t1 = end;
                return true;
            }
            EnterCell(c0, end);
        }
    }

  private:
    // The boundary of the current finer cell along axis a that the ray meets next:
    // (plane − o)/d with the plane at i or i + 1 cells; +∞ for a ray parallel to the axis.
    MV_HOST_DEVICE float Boundary(int a) const {
        if (parallel[a]) return std::numeric_limits<float>::infinity();
        return (static_cast<float>(i[a] + upper[a]) * cellSize[a] - o[a]) * invD[a];
    }

    // The finer walk through the display cell the walk returned last, from c0: the
    // finer cell holding o + c0·d (floor of its coordinate, limited to the display
    // cell's finer cells) and the boundaries the ray meets next.
    MV_HOST_DEVICE void EnterCell(float c0, float end) {
        const FinerMajorants& f = *finer;
        const int n = f.factor;
        const int lo[3] = {cells.current.x * n, cells.current.y * n, cells.current.z * n};
        const float invCell[3] = {f.invCellSize.x, f.invCellSize.y, f.invCellSize.z};
        for (int a = 0; a < 3; ++a) {
            // Limited to [lo, lo + n − 1] before the truncation (NaN reading lo):
            // the floor of a coordinate at least lo ≥ 0 is its truncation.
            const float first = static_cast<float>(lo[a]), last = static_cast<float>(lo[a] + n - 1);
            float q = (o[a] + c0 * d[a]) * invCell[a];
            q = q > first ? q : first;
            q = q < last ? q : last;
            i[a] = static_cast<int>(q);
            // The index moves by one cell at a time from inside the display cell, so it
            // leaves it exactly at one past either end.
            leave[a] = step[a] > 0 ? lo[a] + n : lo[a] - 1;
            next[a] = Boundary(a);
        }
        index = (i[2] * f.resolution + i[1]) * f.resolution + i[0];
        t = c0;
        c1 = end;
        // A ray crosses at most 3·n − 2 of the f³ cells; the bound only guards the loop.
        passesLeft = 3 * n;
        inCell = true;
    }

    MV_HOST_DEVICE bool NextFinerCell(float& density, float& t0, float& t1) {
        const FinerMajorants& f = *finer;
        while (passesLeft > 0) {
            --passesLeft;
            const int a = next[0] <= next[1] ? (next[0] <= next[2] ? 0 : 2) : (next[1] <= next[2] ? 1 : 2);
            const float exit = next[a] < c1 ? next[a] : c1;
            const float rho = f.densities[index];
            const float start = t;
            if (!(exit < c1)) {
                passesLeft = 0;
            } else {
                i[a] += step[a];
                if (i[a] == leave[a]) {
                    passesLeft = 0;
                } else {
                    index += stride[a];
                    next[a] = Boundary(a);
                    t = exit;
#if defined(__SSE2__)
                    // The next cell's majorant loads while this piece is tracked.
                    __builtin_prefetch(f.densities + index);
#endif
                }
            }
            if (rho > 0.0f && exit > start) {
                density = rho;
                t0 = start;
                t1 = exit;
                return true;
            }
        }
        return false;
    }
};

// A tentative collision of tracking over macro cells: where it lies, the density
// of its piece, the acceptance draw u′ (delta tracking) and the random state after
// its draws.
struct TentativeCollision {
    float t;
    float density;
    float u;
    RNG after;
};

// The tentative collisions along a ray, produced ahead of their evaluation with a
// copy of the caller's random state: the draws come in the order tracking makes
// them (τ of each collision, then u′ for delta tracking), and the caller takes
// over the state of the collision where it stops, so that looking ahead changes
// no random number.
template <bool kAcceptanceDraw>
struct TentativeCollisions {
    MajorantPieces pieces;
    RNG rng;
    float tau, t, t1, sigma, density;
    bool inPiece;

    MV_HOST_DEVICE void Start(const VolumeMedium& m, const RNG& state, const Bounds3& box, const float3& org,
                              const float3& dir, float rayTMin, float rayTMax, float tMin, float tMax,
                              float majorant) {
        pieces.Start(m, box, org, dir, rayTMin, rayTMax, tMin, tMax, majorant);
        rng = state;
        tau = -1.0f;
        inPiece = false;
    }

    // The collisions on [tMin, tMax) against the constant majorant, without macro
    // cells (see MajorantPieces::StartSingle).
    MV_HOST_DEVICE void StartSingle(const RNG& state, float tMin, float tMax, float majorant) {
        pieces.StartSingle(tMin, tMax, majorant);
        rng = state;
        tau = -1.0f;
        inPiece = false;
    }

    MV_HOST_DEVICE bool Next(TentativeCollision& c) {
        for (;;) {
            if (!inPiece) {
                if (!pieces.Next(density, t, t1)) return false;
                sigma = density * pieces.majorant;
                if (!UsableMajorant(sigma)) continue;
                inPiece = true;
            }
            const float next = t + OpticalDistanceLeft(rng, tau) / sigma;
            if (!(next < t1)) {
                const float left = tau - sigma * (t1 - t);
                tau = left > 0.0f ? left : 0.0f;
                inPiece = false;
                continue;
            }
            t = next;
            tau = -1.0f;
            c.t = t;
            c.density = density;
            c.u = kAcceptanceDraw ? rng.Next() : 0.0f;
            c.after = rng;
            return true;
        }
    }
};

// How many tentative collisions tracking keeps in flight: their texels load while
// the earlier ones are evaluated, so that the memory accesses of several
// collisions overlap instead of following one another. Delta tracking looks less
// far ahead than ratio tracking over macro cells with finer majorants, since it
// often stops at the first collision there and every collision loaded beyond
// that is wasted; over the display cells alone (no finer majorants) it takes
// several collisions a ray, and against the constant majorant (no macro cells)
// tens.
constexpr int kRatioCollisionsAhead = 4;
constexpr int kDeltaCollisionsAhead = 2;
constexpr int kDeltaCellCollisionsAhead = 4;
constexpr int kPlainCollisionsAhead = 4;

// Runs `stop(collision)` on the collisions of `s` in order until it returns true
// (then true) and leaves `rng` where tracking that evaluates one collision at a
// time would leave it: after the stopping collision's draws and `drawsAfterStop`
// more, or after the last draw of the ray. kAhead collisions are in flight.
template <int kAhead, bool kAcceptanceDraw, typename Stop>
MV_HOST_DEVICE bool TrackCollisions(const VolumeMedium& m, RNG& rng, TentativeCollisions<kAcceptanceDraw>& s,
                                    const float3& o, const float3& d, int drawsAfterStop, Stop&& stop) {
    static_assert(kAhead > 0 && (kAhead & (kAhead - 1)) == 0, "a power of two");
    TentativeCollision ring[kAhead];
    int head = 0, count = 0;
    bool more = true;
    auto fill = [&] {
        while (more && count < kAhead) {
            TentativeCollision& c = ring[(head + count) & (kAhead - 1)];
            if (!s.Next(c)) {
                more = false;
                return;
            }
            PrefetchOpacity(m, o + c.t * d);
            ++count;
        }
    };
    fill();
    while (count > 0) {
        const TentativeCollision c = ring[head];
        if (stop(c)) {
            rng = c.after;
            for (int k = 0; k < drawsAfterStop; ++k) rng.Next();
            return true;
        }
        head = (head + 1) & (kAhead - 1);
        --count;
        fill();
    }
    rng = s.rng;
    return false;
}

// Free flight by delta tracking (mode NullScattering) on [tMin, tMax] of `ray`
// (volume space, clipped to `box`). 1 with the event in `e`, 0 when the ray leaves
// the segment (`e` untouched).
MV_HOST_DEVICE int getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(const VolumeMedium& m, RNG& rng,
                                                                                  const Bounds3& box,
                                                                                  const CameraRay& ray, float tMin,
                                                                                  float tMax, VolumeIntersection& e) {
    const float majorant = 3.0f * m.densityScale;
    if (!UsableMajorant(majorant)) return 0;
    const float3 o = ray.origin, d = ray.direction;
    TentativeCollisions<true> s;
    if (m.macroCells)
        s.Start(m, rng, box, o, d, ray.tMin, ray.tMax, tMin, tMax, majorant);
    else
        s.StartSingle(rng, tMin, tMax, majorant);
    float3 x{0.0f, 0.0f, 0.0f};
    // A real collision with probability α/σ̄ exactly: u < ratio, so that a draw of
    // exactly 0 never makes an event where the medium is empty.
    auto accept = [&](const TentativeCollision& c) {
        x = o + c.t * d;
        return c.u < OpacityAt(m, x) / c.density;
    };
    const bool hit = !m.macroCells ? TrackCollisions<kPlainCollisionsAhead>(m, rng, s, o, d, 0, accept)
                     : m.finer.densities != nullptr
                         ? TrackCollisions<kDeltaCollisionsAhead>(m, rng, s, o, d, 0, accept)
                         : TrackCollisions<kDeltaCellCollisionsAhead>(m, rng, s, o, d, 0, accept);
    if (!hit) return 0;
    FillScatteringEvent(m, x, d, e);
    return 1;
}

// Transmittance by ratio tracking (mode NullScattering) along p + t·w on
// [tNear, tFar] (clipped to `box`). Over macro cells tracking draws the distance
// to the next collision before it evaluates the current one, against the constant
// majorant after it (a collision at tFar itself still counts there); either ends
// once T is negligible, since nothing further can raise it.
MV_HOST_DEVICE float getTransmittance_NullScattering_All_DEVICE(const VolumeMedium& m, RNG& rng, const Bounds3& box,
                                                                const float3& p, const float3& w, float tNear,
                                                                float tFar) {
    const float majorant = 3.0f * m.densityScale;
    if (!UsableMajorant(majorant)) return 1.0f;
    TentativeCollisions<false> s;
    if (m.macroCells)
        s.Start(m, rng, box, p, w, tNear, tFar, tNear, tFar, majorant);
    else  // a collision exactly at tFar still counts
        s.StartSingle(rng, tNear, std::nextafter(tFar, std::numeric_limits<float>::infinity()), majorant);
    float T = 1.0f;
    // Over macro cells the distance to the next collision is drawn before the
    // current one is evaluated; without them only after it.
    const int drawsAfterStop = m.macroCells ? 1 : 0;
    auto factor = [&](const TentativeCollision& c) {
        T = T * (1.0f - OpacityAt(m, p + c.t * w) / c.density);
        return NegligibleTransmittance(T);
    };
    const bool negligible = m.macroCells
                                ? TrackCollisions<kRatioCollisionsAhead>(m, rng, s, p, w, drawsAfterStop, factor)
                                : TrackCollisions<kPlainCollisionsAhead>(m, rng, s, p, w, drawsAfterStop, factor);
    return negligible ? 0.0f : T;
}

// ---- Kroes ray marching ----------------------------------------------------------------------

// Start of a march: t0 + scale·u·step, evaluated in double precision.
MV_HOST_DEVICE float JitteredStart(float t0, float scale, float u, float step) {
    return static_cast<float>(static_cast<double>(t0) + static_cast<double>(scale) * static_cast<double>(u) *
                                                            static_cast<double>(step));
}

// Whether PerturbSamplePosition leaves every point where it is.
MV_HOST_DEVICE bool PerturbsNothing(const VolumeInfo& v) {
    const float* s = v.m_PerturbationScales;
    return s[0] == 0.0f && s[1] == 0.0f && s[2] == 0.0f && s[3] == 0.0f;
}

// One Kroes march on [t0, t1] of o + t·d: target S = −ln(u)/G (not positive: no
// event, no march), start t0 + 0.99·u′·step (free flight) or t0 + u′·step
// (transmittance, `jitter` 1), then Σ α′·G over perturbed points every `step`.
// 1 when the sum reached S (the last sampled point in `x`), 0 at the end of the
// segment, −1 for a target that is not positive.
//
// A point of zero opacity adds exactly nothing to the sum when the ratio is
// finite (α′ = 1 − 2^(ratio·0) = 0, and G is finite once S is positive), so such
// points skip the correction; and with `empty` (the opacity channel's block
// ranges and table mask) and no perturbation the march steps over the blocks
// that read zero opacity without fetching, its distances still growing step by
// step as they would: the same sum, the same event, bit for bit.
template <bool kSkip>
MV_HOST_DEVICE int KroesMarchIn(const VolumeMedium& m, RNG& rng, const float3& o, const float3& d, float t0, float t1,
                                float step, float ratio, float jitter, float3& x, const BlockOpacityRanges* empty) {
    const float G = m.densityScale;
    const float S = -std::log(rng.Next()) / G;
    if (!(S > 0.0f)) return -1;
    float t = JitteredStart(t0, jitter, rng.Next(), step);
    const bool zeroAddsNothing = std::isfinite(ratio);
    float sum = 0.0f;
    auto march = [&](auto& skip) {
        for (;;) {
            if (!(t <= t1)) return 0;
            if constexpr (kSkip) {
                const float end = skip.EmptyRunEnd(t);
                if (end > t) {
                    // Steps inside the empty run: nothing to add, nothing to stop.
                    while (t < end) {
                        if (!(t <= t1)) return 0;
                        const float next = t + step;
                        if (!(next > t)) return 0;
                        t = next;
                    }
                    continue;
                }
            }
            x = PerturbSamplePosition(*m.volume, o + t * d);
            const float a = OpacityAt(m, x);
            if (!(a == 0.0f && zeroAddsNothing)) sum = sum + StepOpacity(a, ratio) * G;
            const float next = t + step;
            if (sum >= S) return 1;
            if (!(next > t)) return 0;
            t = next;
        }
    };
    if constexpr (kSkip) {
        EmptyBlockSkip skip(*empty, CameraRay{o, d, t0, t1, 0}, t);
        return march(skip);
    } else {
        const int none = 0;
        return march(none);
    }
}

MV_HOST_DEVICE int KroesMarch(const VolumeMedium& m, RNG& rng, const float3& o, const float3& d, float t0, float t1,
                              float step, float ratio, float jitter, float3& x,
                              const BlockOpacityRanges* empty = nullptr) {
    if (empty != nullptr && empty->ranges != nullptr && empty->mask.texels > 0 && std::isfinite(ratio) &&
        PerturbsNothing(*m.volume))
        return KroesMarchIn<true>(m, rng, o, d, t0, t1, step, ratio, jitter, x, empty);
    return KroesMarchIn<false>(m, rng, o, d, t0, t1, step, ratio, jitter, x, nullptr);
}

// Free flight by Kroes ray marching (modes Normal and KroesRayMarching, the
// single-scattering ray caster, the non-photorealistic and volume-mesh renderers):
// the event is the last sampled (perturbed) point of the march that reached its
// target.
MV_HOST_DEVICE int getScatteringLocation_KroesRayMarching_All_DEVICE(const VolumeMedium& m, RNG& rng,
                                                                     const Bounds3& box, const CameraRay& ray,
                                                                     float tMin, float tMax, VolumeIntersection& e,
                                                                     const BlockOpacityRanges* empty = nullptr) {
    const float3 o = ray.origin, d = ray.direction;
    float3 x{0.0f, 0.0f, 0.0f};
    int r = 0;
    if (!m.macroCells) {
        r = KroesMarch(m, rng, o, d, tMin, tMax, m.samplingStep, m.samplingRatio, 0.99f, x, empty);
    } else {
        r = WalkMacroCells(*m.octree, box, o, d, ray.tMin, ray.tMax, tMin, tMax,
                           [&](const OctreeNode&, float c0, float c1) {
                               return KroesMarch(m, rng, o, d, c0, c1, m.samplingStep, m.samplingRatio, 0.99f, x,
                                                 empty);
                           });
    }
    if (r <= 0) return 0;
    FillScatteringEvent(m, x, d, e);
    return 1;
}

// All-or-nothing transmittance by Kroes ray marching: 0 when a march reaches its
// target (or the target is not positive), 1 otherwise.
MV_HOST_DEVICE float getTransmittance_KroesRayMarching_All_DEVICE(const VolumeMedium& m, RNG& rng, const Bounds3& box,
                                                                  const float3& p, const float3& w, float tNear,
                                                                  float tFar, const BlockOpacityRanges* empty = nullptr) {
    float3 x{0.0f, 0.0f, 0.0f};
    int r = 0;
    if (!m.macroCells) {
        r = KroesMarch(m, rng, p, w, tNear, tFar, m.shadowStep, m.shadowRatio, 1.0f, x, empty);
    } else {
        r = WalkMacroCells(*m.octree, box, p, w, tNear, tFar, tNear, tFar, [&](const OctreeNode&, float c0, float c1) {
            return KroesMarch(m, rng, p, w, c0, c1, m.shadowStep, m.shadowRatio, 1.0f, x, empty);
        });
    }
    return r != 0 ? 0.0f : 1.0f;
}

// ---- stochastic step acceptance ------------------------------------------------------------------

// Free flight with mode RayMarching: from tMin + 0.99·u·stepS, every perturbed
// point accepted with probability α′/G (divided by G: a larger scale accepts less
// often); steps of 0.5 to 1 sampling step.
MV_HOST_DEVICE int getScatteringLocation_RayMarching_All_DEVICE(const VolumeMedium& m, RNG& rng, const Bounds3&,
                                                                const CameraRay& ray, float tMin, float tMax,
                                                                VolumeIntersection& e) {
    const float3 o = ray.origin, d = ray.direction;
    const float step = m.samplingStep;
    float t = JitteredStart(tMin, 0.99f, rng.Next(), step);
    for (;;) {
        if (!(t <= tMax)) return 0;
        const float3 x = PerturbSamplePosition(*m.volume, o + t * d);
        const float a = StepOpacity(OpacityAt(m, x), m.samplingRatio);
        if (rng.Next() < a / m.densityScale) {
            FillScatteringEvent(m, x, d, e);
            return 1;
        }
        const float next = t + 0.5f * step * (1.0f + rng.Next());
        if (!(next > t)) return 0;
        t = next;
    }
}

// Transmittance with mode RayMarching: 0 at the first accepted step, 1 past tFar.
MV_HOST_DEVICE float getTransmittance_RayMarching_All_DEVICE(const VolumeMedium& m, RNG& rng, const Bounds3&,
                                                             const float3& p, const float3& w, float tNear,
                                                             float tFar) {
    const float step = m.shadowStep;
    float t = JitteredStart(tNear, 1.0f, rng.Next(), step);
    for (;;) {
        if (!(t <= tFar)) return 1.0f;
        const float3 x = PerturbSamplePosition(*m.volume, p + t * w);
        const float a = StepOpacity(OpacityAt(m, x), m.shadowRatio);
        if (rng.Next() < a / m.densityScale) return 0.0f;
        const float next = t + 0.5f * step * (1.0f + rng.Next());
        if (!(next > t)) return 1.0f;
        t = next;
    }
}

}  // namespace MorvaneAlgorithm
