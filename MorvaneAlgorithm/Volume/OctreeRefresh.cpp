// The refresh of the octree's majorants: the kernel that computes maxDensity level
// by level, the per-leaf summaries of the voxel values that let a refresh after a
// transfer-function edit skip the voxels, and UpdateOctreeNodes around them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneAlgorithm/Volume/Octree.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Octree";

constexpr int kBlockSide = 8;        // threads per block along each axis
constexpr int kIntervals = 128;      // texel intervals of a lookup table (tableSize)
constexpr int kFirstHostLevel = 3;   // levels 3..0 below the top are done on the host

// How the top-level kernel finds a leaf's majorant (Octree::m_LeafRule).
enum LeafRule : int32_t {
    kLeafEveryVoxel = 0,  // the opacity of every voxel
    kLeafConstant = 1,    // every voxel has the opacity of all-zero channel values
    kLeafSummary = 2,     // the leaf summary of m_LeafChannel
};

// ---- device code ---------------------------------------------------------------------

// The opacity of a voxel from its normalised channel values (0 for a channel the
// volume does not have): the kernels' opacity of the transfer functions.
MV_HOST_DEVICE float VoxelOpacity(const DataMapper& mapper, float intensity, float gradient, float mask1,
                                  float mask2) {
    return VolumeOpacity(mapper, ChannelValues{intensity, gradient, mask1, mask2});
}

// The channels (bit per VolumeType) whose values the opacity depends on: those the
// fetch mode reads and the volume has. An absent channel's value is the constant 0.
MV_HOST_DEVICE unsigned DependentChannels(const DataMapper& mapper, const VolumeInfo& volume) {
    if (mapper.DataMapperMode != DataMapperMode::DM_Mode_CLTF) return 0u;
    const CLTF& c = mapper.cltf;
    unsigned used = 0u;
    const unsigned intensityAndGradient = (c.OpacityAvailable(0) ? 1u : 0u) | (c.OpacityAvailable(1) ? 2u : 0u);
    switch (c.CLTF_FetchMode) {
        case CLTF_FetchMode::OnlyIntensity:
            used = c.OpacityAvailable(0) ? 1u : 0u;
            break;
        case CLTF_FetchMode::OnlyGradientMagnitude:
            used = c.OpacityAvailable(1) ? 2u : 0u;
            break;
        case CLTF_FetchMode::OnlyMask1:
            used = c.OpacityAvailable(2) ? 4u : 0u;
            break;
        case CLTF_FetchMode::ValueMultiplied:
            for (int ch = 0; ch < 4; ++ch) used |= c.OpacityAvailable(ch) ? (1u << ch) : 0u;
            break;
        case CLTF_FetchMode::Mask1Prior:
            used = (c.OpacityAvailable(2) ? 4u : 0u) | intensityAndGradient;
            break;
        case CLTF_FetchMode::Mask1AsOpacity:
            used = c.OpacityAvailable(2) ? 4u : intensityAndGradient;
            break;
        default:
            break;
    }
    const unsigned present = (volume.m_Intensity.present ? 1u : 0u) | (volume.m_GradientMagnitude.present ? 2u : 0u) |
                             (volume.m_Mask1.present ? 4u : 0u) | (volume.m_Mask2.present ? 8u : 0u);
    return used & present;
}

// The normalised value of a present channel at voxel (i, j, k), sampled at the
// voxel centre ((i + 0.5) / X, ...).
MV_HOST_DEVICE float ChannelValue(const VolumeInfo& v, int channel, int i, int j, int k) {
    const float fi = static_cast<float>(i) + 0.5f;
    const float fj = static_cast<float>(j) + 0.5f;
    const float fk = static_cast<float>(k) + 0.5f;
    const float u = fi * v.m_InvResolution.x;
    const float w = fj * v.m_InvResolution.y;
    const float s = fk * v.m_InvResolution.z;
    switch (channel) {
        case VolumeType::Intensity:
            return (devTex3D<float>(v.m_Intensity.texture, u, w, s) - v.m_Intensity.min) * v.m_Intensity.invRange;
        case VolumeType::GradientMagnitude: {
            // Raw intensity differences 1.1 voxels either side of the centre.
            const DevTextureObject t = v.m_Intensity.texture;
            const float dx = devTex3D<float>(t, (fi + 1.1f) * v.m_InvResolution.x, w, s) -
                             devTex3D<float>(t, (fi - 1.1f) * v.m_InvResolution.x, w, s);
            const float dy = devTex3D<float>(t, u, (fj + 1.1f) * v.m_InvResolution.y, s) -
                             devTex3D<float>(t, u, (fj - 1.1f) * v.m_InvResolution.y, s);
            const float dz = devTex3D<float>(t, u, w, (fk + 1.1f) * v.m_InvResolution.z) -
                             devTex3D<float>(t, u, w, (fk - 1.1f) * v.m_InvResolution.z);
            const float g = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float n = (g - v.m_GradientMagnitude.min) * v.m_GradientMagnitude.invRange;
            return n < 0.0f ? 0.0f : (n > 1.0f ? 1.0f : n);
        }
        case VolumeType::Mask1:
            return (devTex3D<float>(v.m_Mask1.texture, u, w, s) - v.m_Mask1.min) * v.m_Mask1.invRange;
        default:
            return (devTex3D<float>(v.m_Mask2.texture, u, w, s) - v.m_Mask2.min) * v.m_Mask2.invRange;
    }
}

// The opacity when only `channel` varies and has the value `value`.
MV_HOST_DEVICE float OpacityOfChannel(const DataMapper& mapper, int channel, float value) {
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    c[channel] = value;
    return VoxelOpacity(mapper, c[0], c[1], c[2], c[3]);
}

MV_HOST_DEVICE bool EmptyRange(const OctreeNode& n) {
    return n.firstVoxel.x > n.lastVoxel.x || n.firstVoxel.y > n.lastVoxel.y || n.firstVoxel.z > n.lastVoxel.z;
}

// The node of `level` that thread t works on, or null for a surplus thread.
MV_HOST_DEVICE OctreeNode* ThreadNode(const DevThread& t, const Octree& o, int level, int* leafIndex) {
    const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
    const unsigned z = t.blockIdx.z * t.blockDim.z + t.threadIdx.z;
    const unsigned r = static_cast<unsigned>(o.m_LevelResolution[level]);
    if (x >= r || y >= r || z >= r) return nullptr;
    const int index = static_cast<int>(x + r * (y + r * z));
    if (leafIndex != nullptr) *leafIndex = index;
    return &o.m_DeviceLevelNodes[level][index];
}

// The largest opacity of the voxels a leaf covers (0 when it covers none).
MV_HOST_DEVICE float LeafMajorant(const Scene_morvane& scene, const OctreeNode& n, int leafIndex) {
    if (EmptyRange(n)) return 0.0f;
    const Octree& o = scene.m_Volume.m_Octree;
    const DataMapper& mapper = scene.m_DataMapper;
    float m = 0.0f;
    if (o.m_LeafRule == kLeafConstant) {
        const float a = VoxelOpacity(mapper, 0.0f, 0.0f, 0.0f, 0.0f);
        return a > m ? a : m;
    }
    if (o.m_LeafRule == kLeafSummary) {
        const int channel = o.m_LeafChannel;
        const OctreeLeafValues& values = o.m_LeafValues[channel];
        const uint32_t end = values.offsets[leafIndex + 1];
        for (uint32_t e = values.offsets[leafIndex]; e < end; ++e) {
            const float2 r = values.ranges[e];
            const float a = OpacityOfChannel(mapper, channel, r.x);
            if (a > m) m = a;
            if (r.y == r.x) continue;  // one value in this interval
            const float b = OpacityOfChannel(mapper, channel, r.y);
            if (b > m) m = b;
        }
        return m;
    }
    const VolumeInfo& v = scene.m_Volume.m_VolumeInfo;
    const unsigned deps = DependentChannels(mapper, v);
    // A voxel with the channel values of the one before it has its opacity too.
    float previous[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool havePrevious = false;
    for (int k = n.firstVoxel.z; k <= n.lastVoxel.z; ++k) {
        for (int j = n.firstVoxel.y; j <= n.lastVoxel.y; ++j) {
            for (int i = n.firstVoxel.x; i <= n.lastVoxel.x; ++i) {
                float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                for (int ch = 0; ch < 4; ++ch) {
                    if ((deps >> ch) & 1u) c[ch] = ChannelValue(v, ch, i, j, k);
                }
                if (havePrevious && c[0] == previous[0] && c[1] == previous[1] && c[2] == previous[2] &&
                    c[3] == previous[3])
                    continue;
                havePrevious = true;
                for (int ch = 0; ch < 4; ++ch) previous[ch] = c[ch];
                const float a = VoxelOpacity(mapper, c[0], c[1], c[2], c[3]);
                if (a > m) m = a;
            }
        }
    }
    return m;
}

// Per-leaf table of the texel intervals its values fall in, with the smallest and
// largest value met in each.
struct IntervalTable {
    float lo[kIntervals];
    float hi[kIntervals];
    uint32_t hit[kIntervals / 32];

    MV_HOST_DEVICE bool Has(int b) const { return ((hit[b >> 5] >> (b & 31)) & 1u) != 0u; }
};

// The value range (min, 1 / range) a sampled channel's values are normalised with.
MV_HOST_DEVICE float2 ChannelNormalisation(const VolumeInfo& v, int channel) {
    switch (channel) {
        case VolumeType::Intensity: return float2{v.m_Intensity.min, v.m_Intensity.invRange};
        case VolumeType::Mask1: return float2{v.m_Mask1.min, v.m_Mask1.invRange};
        default: return float2{v.m_Mask2.min, v.m_Mask2.invRange};
    }
}

// `stored`: a point-filtered texture of the channel's float voxels, read texel by
// texel (a linear fetch at a voxel centre returns the same texel, its weights
// being multiples of 1/256 and zero there, for eight reads and the addressing);
// null for the gradient magnitude, which is derived from the intensity around
// each voxel, and for a channel whose texture could not be made.
MV_HOST_DEVICE uint32_t ScanLeaf(const Scene_morvane& scene, const OctreeNode& n, int channel,
                                 DevTextureObject stored, IntervalTable& table) {
    for (uint32_t& word : table.hit) word = 0u;
    if (EmptyRange(n)) return 0u;
    const Octree& o = scene.m_Volume.m_Octree;
    const VolumeInfo& v = scene.m_Volume.m_VolumeInfo;
    uint32_t count = 0u;
    // Runs of one value (air, background, labels) need no second look.
    bool havePrevious = false;
    float previous = 0.0f;
    auto add = [&](float value) {
        // NaN reads a table like −∞ (its first texel) and, unlike NaN, orders.
        if (!(value == value)) value = -std::numeric_limits<float>::infinity();
        if (havePrevious && value == previous) return;
        havePrevious = true;
        previous = value;
        // The interval texture holds k in texel k: a fetch gives the lower
        // texel of the pair a table fetch of this value blends, plus the weight.
        int b = static_cast<int>(devTex1D<float>(o.m_IntervalTexture, value));
        b = b < 0 ? 0 : (b >= kIntervals ? kIntervals - 1 : b);
        if (!table.Has(b)) {
            table.hit[b >> 5] |= 1u << (b & 31);
            table.lo[b] = value;
            table.hi[b] = value;
            ++count;
        } else {
            if (value < table.lo[b]) table.lo[b] = value;
            if (value > table.hi[b]) table.hi[b] = value;
        }
    };
    if (stored != nullptr) {
        // The leaf's voxels held inside the array, as Clamp addressing would hold
        // them (the clamped reads would only repeat values of the range).
        const float* texels = reinterpret_cast<const float*>(stored->data);
        const int last[3] = {stored->axis[0].size - 1, stored->axis[1].size - 1, stored->axis[2].size - 1};
        const auto clampTo = [](int i, int hi) { return i < 0 ? 0 : (i > hi ? hi : i); };
        const int i0 = clampTo(n.firstVoxel.x, last[0]), i1 = clampTo(n.lastVoxel.x, last[0]);
        const int j0 = clampTo(n.firstVoxel.y, last[1]), j1 = clampTo(n.lastVoxel.y, last[1]);
        const int k0 = clampTo(n.firstVoxel.z, last[2]), k1 = clampTo(n.lastVoxel.z, last[2]);
        const ptrdiff_t sx = stored->axis[0].stride, sy = stored->axis[1].stride, sz = stored->axis[2].stride;
        const float2 norm = ChannelNormalisation(v, channel);
        for (int k = k0; k <= k1; ++k) {
            for (int j = j0; j <= j1; ++j) {
                const float* row = texels + k * sz + j * sy;
                for (int i = i0; i <= i1; ++i) add((row[i * sx] - norm.x) * norm.y);
            }
        }
        return count;
    }
    for (int k = n.firstVoxel.z; k <= n.lastVoxel.z; ++k) {
        for (int j = n.firstVoxel.y; j <= n.lastVoxel.y; ++j) {
            for (int i = n.firstVoxel.x; i <= n.lastVoxel.x; ++i) add(ChannelValue(v, channel, i, j, k));
        }
    }
    return count;
}

// Writes the (smallest, largest) pairs of a scanned leaf in interval order.
MV_HOST_DEVICE void WriteIntervals(const IntervalTable& table, float2* out, uint32_t capacity) {
    uint32_t e = 0u;
    for (int b = 0; b < kIntervals && e < capacity; ++b) {
        if (table.Has(b)) out[e++] = float2{table.lo[b], table.hi[b]};
    }
}

// Pass 1 of a summary: every leaf's interval count, and its pairs when they fit
// the `capacity` slots it has in `fixed`.
MV_HOST_DEVICE void ScanLeafIntervals_DEVICE(const DevThread& t, const Scene_morvane* scene, int channel,
                                             DevTextureObject stored, uint32_t* counts, float2* fixed,
                                             uint32_t capacity) {
    const Octree& o = scene->m_Volume.m_Octree;
    int leaf = 0;
    const OctreeNode* n = ThreadNode(t, o, o.m_TopLevel, &leaf);
    if (n == nullptr) return;
    IntervalTable table;
    const uint32_t count = ScanLeaf(*scene, *n, channel, stored, table);
    counts[leaf] = count;
    if (count <= capacity) WriteIntervals(table, fixed + static_cast<size_t>(leaf) * capacity, capacity);
}

// A pair's code (OctreeLeafValues::codes): the texel interval both its values fall
// in and their blend weights, as a read of a table with the interval texture's
// addressing computes them; kNoCode when the two values are addressed to different
// intervals.
constexpr uint32_t kNoCode = 0x80000000u;

MV_HOST_DEVICE uint32_t PairCode(const DevTextureAxis& axis, const float2& r) {
    const devDetail::AxisLinear lo = devDetail::clampAxisLinear(axis, r.x);
    const devDetail::AxisLinear hi = devDetail::clampAxisLinear(axis, r.y);
    if (lo.o0 != hi.o0 || axis.stride != 1 || lo.o0 < 0 || lo.o0 >= kIntervals) return kNoCode;
    // The weights are multiples of 1/256 below 1.
    const uint32_t wLo = static_cast<uint32_t>(lo.f * 256.0f);
    const uint32_t wHi = static_cast<uint32_t>(hi.f * 256.0f);
    return static_cast<uint32_t>(lo.o0) | (wLo << 8) | (wHi << 16);
}

// Pass 2: each leaf's pairs at its offset, copied from the fixed slots or, for a
// leaf that had more, scanned again; and each pair's code beside it.
MV_HOST_DEVICE void PackLeafIntervals_DEVICE(const DevThread& t, const Scene_morvane* scene, int channel,
                                             DevTextureObject stored, const uint32_t* offsets, const float2* fixed,
                                             uint32_t capacity, float2* ranges, uint32_t* codes) {
    const Octree& o = scene->m_Volume.m_Octree;
    int leaf = 0;
    const OctreeNode* n = ThreadNode(t, o, o.m_TopLevel, &leaf);
    if (n == nullptr) return;
    const uint32_t first = offsets[leaf];
    const uint32_t count = offsets[leaf + 1] - first;
    if (count <= capacity) {
        const float2* slots = fixed + static_cast<size_t>(leaf) * capacity;
        for (uint32_t e = 0; e < count; ++e) ranges[first + e] = slots[e];
    } else {
        IntervalTable table;
        ScanLeaf(*scene, *n, channel, stored, table);
        WriteIntervals(table, ranges + first, count);
    }
    const DevTextureAxis& axis = o.m_IntervalTexture->axis[0];
    for (uint32_t e = 0; e < count; ++e) codes[first + e] = PairCode(axis, ranges[first + e]);
}

// maxDensity of every node into a packed array.
MV_HOST_DEVICE void GatherDensities_DEVICE(const DevThread& t, const Scene_morvane* scene, float* out) {
    const Octree& o = scene->m_Volume.m_Octree;
    const unsigned i = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    if (i < o.m_NodeCount) out[i] = o.m_DeviceNodes[i].maxDensity;
}

// The first `count` nodes' maxDensity from a packed array.
MV_HOST_DEVICE void ScatterDensities_DEVICE(const DevThread& t, const Scene_morvane* scene, const float* in,
                                            unsigned count) {
    const Octree& o = scene->m_Volume.m_Octree;
    const unsigned i = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    if (i < count) o.m_DeviceNodes[i].maxDensity = in[i];
}

// A node's new majorant m, with `packed` its entry in the packed majorants, which
// holds what the node holds: the node is written only when the value changed, so
// that a refresh reads and writes the packed array and touches only the nodes
// whose majorant an edit moved (a node is 100 bytes, its entry 4).
MV_HOST_DEVICE void StoreMajorant(OctreeNode& node, float& packed, float m) {
    if (packed == m) return;
    packed = m;
    node.maxDensity = m;
}

// Upper bounds of an opacity table over its texel intervals: entry k is the larger
// of texels k and k + 1 (the last texel's own value for the last interval). A
// table read at a value of interval k is at most one rounding step above it.
struct IntervalBounds {
    float bound[kIntervals];
};

// The leaf majorants of a refresh after a transfer-function edit, from the leaf
// summaries of the one channel the opacity varies with: the fetch mode is fixed
// for the whole launch (a template argument) and the opacity table is read inline,
// so that each summary pair costs two table reads. With `prune` (the opacity is
// that channel's table itself) a pair whose interval bound is 0, or below the
// leaf's majorant so far, cannot raise it and is not read. Same values as
// LeafMajorant. Each majorant also goes into `packed` (maxDensity of every node
// side by side), where the levels above read it. The bounds are the launch's own
// copy of the argument, read in place rather than copied by every thread.
// The leaf kernels run one thread per leaf in node order (blocks of kLinearBlock
// consecutive leaves), so that every worker streams through its stretch of the
// summaries and of the packed majorants.
MV_HOST_DEVICE int LinearLeaf(const DevThread& t, const Octree& o) {
    const unsigned leaf = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    return leaf < static_cast<unsigned>(o.m_LevelNodeCount[o.m_TopLevel]) ? static_cast<int>(leaf) : -1;
}

template <int Mode>
MV_HOST_DEVICE void SummaryLeafMajorants_DEVICE(const DevThread& t, Scene_morvane* scene, int channel,
                                                float* packed, bool prune, const IntervalBounds& bounds) {
    const Octree& o = scene->m_Volume.m_Octree;
    const int leaf = LinearLeaf(t, o);
    if (leaf < 0) return;
    OctreeNode* n = o.m_DeviceLevelNodes[o.m_TopLevel] + leaf;
    float m = 0.0f;
    {  // a leaf without voxels has no pairs
        const CLTF& c = scene->m_DataMapper.cltf;
        const DevTextureObject table = c.sltf[channel].texture[SltfTable::Opacity];
        auto opacity = [&](float value) {
            float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            values[channel] = value;
            return FetchTransferPropertyInMode<TransferProperty::Opacity, Mode>(
                       c, ChannelValues{values[0], values[1], values[2], values[3]})
                .x;
        };
        const OctreeLeafValues& summary = o.m_LeafValues[channel];
        const uint32_t end = summary.offsets[leaf + 1];
        for (uint32_t e = summary.offsets[leaf]; e < end; ++e) {
            const float2 r = summary.ranges[e];
            if (prune) {
                // The interval the pair lies in, addressed as the table read addresses it.
                const ptrdiff_t k = devDetail::clampAxisLinear(table->axis[0], r.x).o0 / table->axis[0].stride;
                const float b = bounds.bound[k];
                if (!(b > 0.0f) || b < m) continue;
            }
            const float a = opacity(r.x);
            if (a > m) m = a;
            if (r.y == r.x) continue;  // one value in this interval
            const float b = opacity(r.y);
            if (b > m) m = b;
        }
    }
    StoreMajorant(*n, packed[o.m_LevelFirstNode[o.m_TopLevel] + leaf], m);
}

// An opacity table, when the opacity is that table itself, in the form the coded
// leaf kernel reads it: for texel interval k, the lower texel, the difference to
// the upper one, and the shift that picks the weight of the pair's value where
// the blend is largest (the largest value's when the table rises, the smallest's
// when it falls; the blend is monotone in its weight).
struct IntervalLines {
    float base[kIntervals];
    float slope[kIntervals];
    uint8_t shift[kIntervals];
};

// The leaf majorants from the pair codes: one table blend per pair, computed as
// the table read computes it (texel + weight · difference), so the same values as
// SummaryLeafMajorants_DEVICE. A pair without a code is read from its values.
MV_HOST_DEVICE void CodedLeafMajorants_DEVICE(const DevThread& t, Scene_morvane* scene, int channel, float* packed,
                                              const IntervalLines& lines) {
    const Octree& o = scene->m_Volume.m_Octree;
    const int leaf = LinearLeaf(t, o);
    if (leaf < 0) return;
    const OctreeLeafValues& summary = o.m_LeafValues[channel];
    const uint32_t end = summary.offsets[leaf + 1];
    float m = 0.0f;
    for (uint32_t e = summary.offsets[leaf]; e < end; ++e) {
        const uint32_t code = summary.codes[e];
        if ((code & kNoCode) != 0u) {
            const float2 r = summary.ranges[e];
            const float a = OpacityOfChannel(scene->m_DataMapper, channel, r.x);
            if (a > m) m = a;
            const float b = OpacityOfChannel(scene->m_DataMapper, channel, r.y);
            if (b > m) m = b;
            continue;
        }
        const uint32_t k = code & 0xFFu;
        const float w = static_cast<float>((code >> lines.shift[k]) & 0xFFu) * (1.0f / 256.0f);
        const float a = lines.base[k] + w * lines.slope[k];
        m = a > m ? a : m;
    }
    StoreMajorant(o.m_DeviceLevelNodes[o.m_TopLevel][leaf], packed[o.m_LevelFirstNode[o.m_TopLevel] + leaf], m);
}

// The inner levels from the one below the top down to kFirstHostLevel + 1, in one
// launch: a thread per node of that lowest level computes its whole subtree,
// level by level from the finest up, each node the largest majorant of its
// children (and 0) in child order, as GenerateOctreeNodesInfo_DEVICE computes it
// from the children's nodes. The children of cell (x, y, z) are cells
// (2x + dx, 2y + dy, 2z + dz) of the level above, as Build links them. Values are
// read from and written to `packed`; a node is written when its value changed.
MV_HOST_DEVICE void PackedSubtreeMajorants_DEVICE(const DevThread& t, Scene_morvane* scene, float* packed) {
    const Octree& o = scene->m_Volume.m_Octree;
    constexpr int kRootLevel = kFirstHostLevel + 1;
    constexpr int rootSide = OctreeLevelResolution(kRootLevel);
    const int root = static_cast<int>(t.blockIdx.x * t.blockDim.x + t.threadIdx.x);
    if (root >= OctreeLevelNodeCount(kRootLevel)) return;
    const int rx = root % rootSide, ry = root / rootSide % rootSide, rz = root / (rootSide * rootSide);
    for (int level = o.m_TopLevel - 1; level >= kRootLevel; --level) {
        const int side = 1 << (level - kRootLevel);  // cells of this level per axis in the subtree
        const int r = o.m_LevelResolution[level];
        const int r2 = 2 * r;
        const float* children = packed + o.m_LevelFirstNode[level + 1];
        float* own = packed + o.m_LevelFirstNode[level];
        OctreeNode* nodes = o.m_DeviceLevelNodes[level];
        for (int cz = 0; cz < side; ++cz) {
            const int z = rz * side + cz;
            for (int cy = 0; cy < side; ++cy) {
                const int y = ry * side + cy;
                for (int cx = 0; cx < side; ++cx) {
                    const int x = rx * side + cx;
                    float m = 0.0f;
                    for (int c = 0; c < 8; ++c) {
                        const int dx = c & 1, dy = (c >> 1) & 1, dz = (c >> 2) & 1;
                        const float d = children[(2 * x + dx) + r2 * ((2 * y + dy) + r2 * (2 * z + dz))];
                        if (d > m) m = d;
                    }
                    const int index = x + r * (y + r * z);
                    StoreMajorant(nodes[index], own[index], m);
                }
            }
        }
    }
}

// ---- host side ------------------------------------------------------------------------

void LogError(const char* prefix, DevError error) { MV_LOG_ERROR(std::string(prefix) + devGetErrorString(error)); }

dim3 GridFor(const Octree& o, int level) {
    const unsigned blocks = static_cast<unsigned>((o.m_LevelResolution[level] + kBlockSide - 1) / kBlockSide);
    return dim3(blocks, blocks, blocks);
}

// Launches and synchronises; logs "Cuda run error: " on a failure.
template <typename Kernel, typename... Args>
bool LaunchShaped(dim3 grid, dim3 block, Kernel kernel, Args... args) {
    DevError err = devLaunchKernel(grid, block, kernel, args...);
    const DevError sync = devDeviceSynchronize();
    if (err == DevError::Success) err = sync;
    if (err != DevError::Success) {
        LogError("Cuda run error: ", err);
        return false;
    }
    return true;
}

// Blocks of 8 × 8 × 8 threads, one per node of a level.
template <typename Kernel, typename... Args>
bool Launch(dim3 grid, Kernel kernel, Args... args) {
    return LaunchShaped(grid, dim3(kBlockSide, kBlockSide, kBlockSide), kernel, args...);
}

// One thread per element of a packed array.
constexpr unsigned kLinearBlock = 512;
dim3 LinearGrid(unsigned count, unsigned block = kLinearBlock) { return dim3((count + block - 1) / block); }
// The subtree launch has few threads with more work each: small blocks spread it
// over the workers.
constexpr unsigned kSubtreeBlock = 64;

bool CopyScene(Scene_morvane* device, const Scene_morvane& host) {
    const DevError err = devMemcpy(device, &host, sizeof(Scene_morvane), DevMemcpyKind::HostToDevice);
    if (err != DevError::Success) {
        LogError("Cuda run error: ", err);
        return false;
    }
    return true;
}

// The interval texture: 128 float texels holding 0 … 127, read like a lookup table.
bool EnsureIntervalTexture(Octree& o) {
    if (o.m_IntervalTexture != nullptr) return true;
    const DevChannelFormatDesc format = devCreateChannelDesc<float>();
    DevArray_t array = nullptr;
    DevError err = devMallocArray(&array, &format, kIntervals, 1);
    err = devRequireResult(err, array);
    if (err != DevError::Success) {
        LogError("Cuda memory error: ", err);
        return false;
    }
    float texels[kIntervals];
    for (int k = 0; k < kIntervals; ++k) texels[k] = static_cast<float>(k);
    err = devMemcpy2DToArray(array, 0, 0, texels, sizeof(texels), sizeof(texels), 1, DevMemcpyKind::HostToDevice);
    if (err != DevError::Success) {
        LogError("Cuda memcpy error: ", err);
        devFreeArray(array);
        return false;
    }
    DevTextureObject texture = nullptr;
    err = devCreateArrayTexture(&texture, array, DevAddressMode::Clamp, DevAddressMode::Clamp, DevAddressMode::Clamp,
                                DevFilterMode::Linear, DevReadMode::ElementType);
    if (err != DevError::Success) {
        LogError("Cuda memory error: ", err);
        devFreeArray(array);
        return false;
    }
    o.m_IntervalArray = array;
    o.m_IntervalTexture = texture;
    return true;
}

// The inputs a summary of `channel` depends on, besides the leaves' voxel ranges.
OctreeLeafValues SummaryKey(const Octree& o, const VolumeInfo& v, int channel) {
    OctreeLeafValues key;
    key.geometryVersion = o.m_GeometryVersion;
    key.resolution = v.m_Resolution;
    const VolumeChannelData* sampled = channel == VolumeType::Intensity ? &v.m_Intensity
                                       : channel == VolumeType::Mask1   ? &v.m_Mask1
                                       : channel == VolumeType::Mask2   ? &v.m_Mask2
                                                                        : nullptr;
    if (sampled != nullptr) {
        key.texture = sampled->texture;
        key.min = sampled->min;
        key.invRange = sampled->invRange;
    } else {
        key.texture = v.m_Intensity.texture;
        key.min = v.m_GradientMagnitude.min;
        key.invRange = v.m_GradientMagnitude.invRange;
    }
    key.intensityMin = v.m_Intensity.min;
    key.intensityInvRange = v.m_Intensity.invRange;
    return key;
}

bool SameSource(const OctreeLeafValues& a, const OctreeLeafValues& b) {
    return a.geometryVersion == b.geometryVersion && a.resolution.x == b.resolution.x &&
           a.resolution.y == b.resolution.y && a.resolution.z == b.resolution.z && a.texture == b.texture &&
           a.min == b.min && a.invRange == b.invRange && a.intensityMin == b.intensityMin &&
           a.intensityInvRange == b.intensityInvRange;
}

void FreeLeafValues(OctreeLeafValues& values) {
    if (values.offsets != nullptr) devFree(values.offsets);
    if (values.ranges != nullptr) devFree(values.ranges);
    if (values.codes != nullptr) devFree(values.codes);
    values = OctreeLeafValues();
}

// Device memory of `count` elements, or null after logging.
template <typename T>
T* DeviceArray(size_t count) {
    T* p = nullptr;
    DevError err = devMalloc(&p, sizeof(T) * count);
    err = devRequireResult(err, p);
    if (err != DevError::Success) {
        LogError("Cuda memory error: ", err);
        return nullptr;
    }
    return p;
}

// A point-filtered texture of a sampled channel's float array (one read per
// voxel), or null for the gradient magnitude or a channel without an array; a
// failure to make it only costs speed (the scan then fetches at the voxel centres).
struct StoredVoxels {
    DevTextureObject texture = nullptr;
    StoredVoxels(const VolumeInfo& v, int channel) {
        const VolumeChannelData* data = channel == VolumeType::Intensity ? &v.m_Intensity
                                        : channel == VolumeType::Mask1   ? &v.m_Mask1
                                        : channel == VolumeType::Mask2   ? &v.m_Mask2
                                                                         : nullptr;
        if (data == nullptr || data->array == nullptr) return;
        if (devCreateArrayTexture(&texture, data->array, DevAddressMode::Clamp, DevAddressMode::Clamp,
                                  DevAddressMode::Clamp, DevFilterMode::Point,
                                  DevReadMode::ElementType) != DevError::Success) {
            texture = nullptr;
            return;
        }
        // The scan reads the texels as floats: only a texture of one float channel.
        if (texture->scalarPath != devDetail::kPathF32 || texture->channels != 1) {
            devDestroyTextureObject(texture);
            texture = nullptr;
        }
    }
    ~StoredVoxels() { devDestroyTextureObject(texture); }
    StoredVoxels(const StoredVoxels&) = delete;
    StoredVoxels& operator=(const StoredVoxels&) = delete;
};

// Makes the summary of `channel` for the volume the device scene copy holds: one
// scan of every leaf's voxels into a few slots per leaf, then the pairs packed
// behind each other (leaves with more pairs than slots are scanned again). False
// (logged) on a device failure; nothing is kept then.
bool BuildLeafValues(Scene_morvane& scene, Scene_morvane* device, int channel) {
    Octree& o = scene.m_Volume.m_Octree;
    OctreeLeafValues& values = o.m_LeafValues[channel];
    FreeLeafValues(values);
    if (!EnsureIntervalTexture(o)) return false;
    // The device copy must carry the interval texture.
    if (!CopyScene(device, scene)) return false;
    const StoredVoxels stored(scene.m_Volume.m_VolumeInfo, channel);

    const int top = o.m_TopLevel;
    const size_t leaves = static_cast<size_t>(o.m_LevelNodeCount[top]);
    // About 32 MiB of slots: 16 per leaf at the default depth.
    const uint32_t capacity = static_cast<uint32_t>(std::clamp<size_t>((size_t{4} << 20) / leaves, 1, 64));
    OctreeLeafValues made = SummaryKey(o, scene.m_Volume.m_VolumeInfo, channel);
    float2* fixed = nullptr;
    auto fail = [&] {
        if (fixed != nullptr) devFree(fixed);
        FreeLeafValues(made);
        return false;
    };
    made.offsets = DeviceArray<uint32_t>(leaves + 1);
    if (made.offsets == nullptr) return fail();
    fixed = DeviceArray<float2>(leaves * capacity);
    if (fixed == nullptr) return fail();
    if (!Launch(GridFor(o, top), MV_KERNEL(ScanLeafIntervals_DEVICE), static_cast<const Scene_morvane*>(device),
                channel, stored.texture, made.offsets, fixed, capacity))
        return fail();

    std::vector<uint32_t> offsets(leaves + 1, 0u);
    DevError err = devMemcpy(offsets.data(), made.offsets, sizeof(uint32_t) * leaves, DevMemcpyKind::DeviceToHost);
    if (err != DevError::Success) {
        LogError("Cuda memory error: ", err);
        return fail();
    }
    uint64_t total = 0;
    for (size_t i = 0; i < leaves; ++i) {
        const uint32_t count = offsets[i];
        offsets[i] = static_cast<uint32_t>(total);
        total += count;
    }
    if (total > std::numeric_limits<uint32_t>::max()) return fail();
    offsets[leaves] = static_cast<uint32_t>(total);
    err = devMemcpy(made.offsets, offsets.data(), sizeof(uint32_t) * (leaves + 1), DevMemcpyKind::HostToDevice);
    if (err != DevError::Success) {
        LogError("Cuda memory error: ", err);
        return fail();
    }
    made.ranges = DeviceArray<float2>(std::max<uint64_t>(total, 1));
    if (made.ranges == nullptr) return fail();
    made.codes = DeviceArray<uint32_t>(std::max<uint64_t>(total, 1));
    if (made.codes == nullptr) return fail();
    if (!Launch(GridFor(o, top), MV_KERNEL(PackLeafIntervals_DEVICE), static_cast<const Scene_morvane*>(device),
                channel, stored.texture, static_cast<const uint32_t*>(made.offsets),
                static_cast<const float2*>(fixed), capacity, made.ranges, made.codes))
        return fail();
    devFree(fixed);
    made.rangeCount = total;
    made.valid = true;
    values = made;
    return true;
}

// The packed majorants on both sides, made with the values the nodes hold: the
// device array from the device nodes, the host mirror from the host nodes (and a
// second host half that receives downloads). False (logged) on a failure; nothing
// is kept then.
bool EnsureDensityBuffers(Octree& o, Scene_morvane* device) {
    if (o.m_DeviceDensities != nullptr && o.m_HostDensities != nullptr) return true;
    auto fail = [&o] {
        delete[] o.m_HostDensities;
        o.m_HostDensities = nullptr;
        if (o.m_DeviceDensities != nullptr) devFree(o.m_DeviceDensities);
        o.m_DeviceDensities = nullptr;
        return false;
    };
    delete[] o.m_HostDensities;
    o.m_HostDensities = new (std::nothrow) float[2 * size_t(o.m_NodeCount)];
    if (o.m_HostDensities == nullptr) {
        MV_LOG_ERROR("Unable to apply for sufficient memory");
        return fail();
    }
    for (uint32_t i = 0; i < o.m_NodeCount; ++i) o.m_HostDensities[i] = o.m_Nodes[i].maxDensity;
    if (o.m_DeviceDensities == nullptr) o.m_DeviceDensities = DeviceArray<float>(o.m_NodeCount);
    if (o.m_DeviceDensities == nullptr) return fail();
    if (!LaunchShaped(LinearGrid(o.m_NodeCount), dim3(kLinearBlock), MV_KERNEL(GatherDensities_DEVICE),
                      static_cast<const Scene_morvane*>(device), o.m_DeviceDensities))
        return fail();
    return true;
}

// True when the opacity at a value of `channel` (the others held at 0) is that
// channel's opacity table read at the value: a single-channel fetch mode of that
// channel, or mask 1 in mode Mask1AsOpacity. Then `bounds` receives the table's
// interval bounds, from the host copy of the table the texture was made from.
bool OpacityIsItsTable(const CLTF& c, int channel, IntervalBounds& bounds) {
    const int mode = c.CLTF_FetchMode;
    const bool single = (mode == CLTF_FetchMode::OnlyIntensity && channel == VolumeType::Intensity) ||
                        (mode == CLTF_FetchMode::OnlyGradientMagnitude && channel == VolumeType::GradientMagnitude) ||
                        ((mode == CLTF_FetchMode::OnlyMask1 || mode == CLTF_FetchMode::Mask1AsOpacity) &&
                         channel == VolumeType::Mask1);
    const SLTF& slot = c.sltf[channel];
    const float* texels = slot.table[SltfTable::Opacity].scalar;
    if (!single || !c.OpacityAvailable(channel) || texels == nullptr || slot.tableSize != kIntervals ||
        slot.texture[SltfTable::Opacity] == nullptr)
        return false;
    for (int k = 0; k < kIntervals; ++k) {
        const float a = texels[k], b = texels[k + 1 < kIntervals ? k + 1 : k];
        bounds.bound[k] = a > b ? a : b;
    }
    return true;
}

// The lines of the opacity table for the coded leaf kernel, when the opacity is
// that table itself (OpacityIsItsTable) and the table's texture addresses values
// as the interval texture that made the codes does.
bool CodedTableLines(const Octree& o, const CLTF& c, int channel, IntervalLines& lines) {
    IntervalBounds unused;
    if (!OpacityIsItsTable(c, channel, unused) || o.m_IntervalTexture == nullptr) return false;
    const DevTextureObject table = c.sltf[channel].texture[SltfTable::Opacity];
    const DevTextureAxis& a = table->axis[0];
    const DevTextureAxis& b = o.m_IntervalTexture->axis[0];
    if (!table->linear1D || a.size != kIntervals || a.size != b.size || a.scale256 != b.scale256 ||
        a.last256 != b.last256)
        return false;
    const float* texels = c.sltf[channel].table[SltfTable::Opacity].scalar;
    for (int k = 0; k < kIntervals; ++k) {
        const float lower = texels[k];
        const float upper = texels[k + 1 < kIntervals ? k + 1 : k];
        lines.base[k] = lower;
        lines.slope[k] = upper - lower;
        lines.shift[k] = upper > lower ? 16 : 8;
    }
    return true;
}

// Chooses how the top-level kernel finds leaf majorants, making or reusing the
// summary it needs.
void ChooseLeafRule(Scene_morvane& scene, Scene_morvane* device, OctreeRefresh what) {
    Octree& o = scene.m_Volume.m_Octree;
    const VolumeInfo& v = scene.m_Volume.m_VolumeInfo;
    if (what == OctreeRefresh::VolumeChanged) o.ReleaseLeafValues();
    const unsigned deps = DependentChannels(scene.m_DataMapper, v);
    o.m_LeafChannel = -1;
    if (deps == 0u) {
        o.m_LeafRule = kLeafConstant;
        return;
    }
    o.m_LeafRule = kLeafEveryVoxel;
    if ((deps & (deps - 1u)) != 0u) return;  // several channels vary together
    int channel = 0;
    while (((deps >> channel) & 1u) == 0u) ++channel;
    OctreeLeafValues& values = o.m_LeafValues[channel];
    if (!values.valid || !SameSource(values, SummaryKey(o, v, channel))) {
        // Without a summary the refresh reads every voxel: slower, same result.
        if (!BuildLeafValues(scene, device, channel)) return;
    }
    o.m_LeafRule = kLeafSummary;
    o.m_LeafChannel = channel;
}

}  // namespace

void GenerateOctreeNodesInfo_DEVICE(const DevThread& thread, Scene_morvane* scene, int level) {
    const Octree& o = scene->m_Volume.m_Octree;
    int leaf = 0;
    OctreeNode* n = ThreadNode(thread, o, level, &leaf);
    if (n == nullptr) return;
    if (n->children[0] >= 0) {
        float m = 0.0f;
        for (int c = 0; c < 8; ++c) {
            const float d = o.m_DeviceNodes[n->children[c]].maxDensity;
            if (d > m) m = d;
        }
        n->maxDensity = m;
        return;
    }
    n->maxDensity = LeafMajorant(*scene, *n, leaf);
}

void Octree::ReleaseLeafValues() {
    for (OctreeLeafValues& values : m_LeafValues) FreeLeafValues(values);
}

bool UpdateOctreeNodes(Visualizer* visualizer, OctreeRefresh what) {
    if (visualizer == nullptr) {
        MV_LOG_ERROR("m_Visualizer is a nullptr");
        return false;
    }
    Scene_morvane* scene = visualizer->m_Scene_morvane.get();
    if (scene == nullptr) {
        MV_LOG_ERROR("m_Scene_morvane or m_Scene_morvane_GPU is a nullptr");
        return false;
    }
    if (scene->m_Volume.m_Structure != VolumeStructure::Octree) return true;
    const VolumeInfo& volume = scene->m_Volume.m_VolumeInfo;
    if (!volume.m_Intensity.present) {
        MV_LOG_ERROR("This function requires intensity data");
        return false;
    }
    MV_LOG_INFO("Update Octree Nodes...");
    if (!scene->m_IsGPU) {
        MV_LOG_ERROR("There is currently no implementation of this function on the CPU");
        return false;
    }
    Scene_morvane* device = visualizer->m_Scene_morvane_GPU;
    if (device == nullptr) {
        MV_LOG_ERROR("m_Scene_morvane or m_Scene_morvane_GPU is a nullptr");
        return false;
    }
    Octree& o = scene->m_Volume.m_Octree;
    if (o.m_Nodes == nullptr || o.m_DeviceNodes == nullptr) {
        MV_LOG_ERROR("The octree has not been built");
        return false;
    }
    // A reload, resize or permute may have changed the grid since the build.
    if (!o.FitGeometry(volume.m_Resolution, volume.m_VoxelSpacing)) return false;

    ChooseLeafRule(*scene, device, what);
    if (!CopyScene(device, *scene)) return false;

    if (!EnsureDensityBuffers(o, device)) return false;
    const int top = o.m_TopLevel;
    if (o.m_LeafRule == kLeafSummary) {
        // After a transfer-function edit: the leaves from their summaries, the levels
        // above from the packed majorants, which then travel down as they are.
        const int channel = o.m_LeafChannel;
        const CLTF& cltf = scene->m_DataMapper.cltf;
        const dim3 leafGrid = LinearGrid(static_cast<unsigned>(o.m_LevelNodeCount[top]));
        IntervalLines lines;
        bool ok = false;
        if (o.m_LeafValues[channel].codes != nullptr && CodedTableLines(o, cltf, channel, lines)) {
            ok = LaunchShaped(leafGrid, dim3(kLinearBlock), MV_KERNEL(CodedLeafMajorants_DEVICE), device, channel,
                              o.m_DeviceDensities, lines);
        } else {
            IntervalBounds bounds{};
            const bool prune = OpacityIsItsTable(cltf, channel, bounds);
            ok = WithFetchMode(cltf.CLTF_FetchMode, [&]<int Mode>() {
                return LaunchShaped(leafGrid, dim3(kLinearBlock), MV_KERNEL(SummaryLeafMajorants_DEVICE<Mode>),
                                    device, channel, o.m_DeviceDensities, prune, bounds);
            });
        }
        if (!ok) return false;
        if (top - 1 >= kFirstHostLevel + 1 &&
            !LaunchShaped(LinearGrid(static_cast<unsigned>(o.m_LevelNodeCount[kFirstHostLevel + 1]), kSubtreeBlock),
                          dim3(kSubtreeBlock), MV_KERNEL(PackedSubtreeMajorants_DEVICE), device,
                          o.m_DeviceDensities))
            return false;
    } else {
        for (int level = top; level >= kFirstHostLevel + 1; --level) {
            if (!Launch(GridFor(o, level), MV_KERNEL(GenerateOctreeNodesInfo_DEVICE), device, level)) return false;
        }
        // Down: every node's maxDensity (the other fields are the same on both sides).
        if (!LaunchShaped(LinearGrid(o.m_NodeCount), dim3(kLinearBlock), MV_KERNEL(GatherDensities_DEVICE),
                          static_cast<const Scene_morvane*>(device), o.m_DeviceDensities))
            return false;
    }
    // The download goes into the second half of the host buffer; the first half
    // mirrors the host nodes, so that only nodes whose majorant changed are written
    // (most survive an edit, and reading every node would cost the memory traffic
    // of the whole tree).
    float* mirror = o.m_HostDensities;
    float* downloaded = o.m_HostDensities + o.m_NodeCount;
    DevError err =
        devMemcpy(downloaded, o.m_DeviceDensities, sizeof(float) * o.m_NodeCount, DevMemcpyKind::DeviceToHost);
    if (err != DevError::Success) {
        LogError("Cuda memory error: ", err);
        return false;
    }
    for (uint32_t i = 0; i < o.m_NodeCount; ++i) {
        const float d = downloaded[i];
        if (mirror[i] == d) continue;
        mirror[i] = d;
        o.m_Nodes[i].maxDensity = d;
    }
    // The levels below on the host, from the downloaded level 4.
    for (int level = kFirstHostLevel; level >= 0; --level) {
        OctreeNode* nodes = o.m_LevelNodes[level];
        for (int i = 0; i < o.m_LevelNodeCount[level]; ++i) {
            float m = 0.0f;
            for (int c = 0; c < 8; ++c) {
                const float d = mirror[nodes[i].children[c]];
                if (d > m) m = d;
            }
            nodes[i].maxDensity = m;
            mirror[o.m_LevelFirstNode[level] + i] = m;
        }
    }
    // Up: the host levels.
    const unsigned hostNodes = static_cast<unsigned>(o.m_LevelFirstNode[kFirstHostLevel + 1]);
    err = devMemcpy(o.m_DeviceDensities, o.m_HostDensities, sizeof(float) * hostNodes, DevMemcpyKind::HostToDevice);
    if (err != DevError::Success) {
        LogError("Cuda memory error: ", err);
        return false;
    }
    return LaunchShaped(LinearGrid(hostNodes), dim3(kLinearBlock), MV_KERNEL(ScatterDensities_DEVICE),
                        static_cast<const Scene_morvane*>(device), static_cast<const float*>(o.m_DeviceDensities),
                        hostNodes);
}

}  // namespace MorvaneAlgorithm
