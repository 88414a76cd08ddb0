#pragma once
// Octree of macro cells over the volume, and its settings record.
//
// A complete octree from level 0 (one cell for the whole volume) down to a top
// level T of 4 to 7, stored level after level in one flat node array: the node of
// level L in cell (x, y, z) is at LevelFirstNode(L) + x + 2^L·(y + 2^L·z). Nodes
// refer to each other by index. Every node knows its box in volume space, the
// inclusive range of voxels it covers (neighbouring cells share one layer of
// voxels), its parent and children, a random display colour, and maxDensity, the
// highest opacity the current transfer functions give any voxel it covers: the
// majorant that lets the renderers skip empty space.
//
// The geometry is built once per volume grid (Build). The majorants are refreshed
// by UpdateOctreeNodes after every transfer-function or data-mapper edit and every
// change of the voxels; when the volume's resolution or spacing has changed since
// the build, the refresh first fits the geometry to the new grid.
//
// The octree is a member of the scene volume and travels with the scene object
// that is copied byte for byte to the device, so it is a trivially copyable
// aggregate with no destructor: its owner calls Release (repeatable). On the
// device the node array is a copy in device memory, and the kernels read it
// through m_DeviceNodes and m_DeviceLevelNodes.
//
// Log lines name "MorvaneAlgorithm/Volume/Octree".
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

// Device-layer handles (Device/DeviceRuntime.h, Device/DeviceTexture.h), named here
// without pulling the layer into every user of the volume block.
struct DevArray;
struct DevTexture;
struct DevThread;

namespace MorvaneAlgorithm {

struct ScenePreset;
struct Scene_morvane;
struct VolumeInfo;
struct Visualizer;

// Octree settings of the volume block: the depth of the tree, and which nodes the
// renderers draw for the octree display.
struct OctreeAttribute {
    // Deepest level of the tree; 4 to 7 are valid (level L has 8^L nodes).
    uint32_t topLevel = 6;
    bool showAOctreeNode = false;
    bool showValidOctreeNodes = false;
    int32_t showOctreeNodeLevel = 0;
    uint3 nodeIndex{0, 0, 0};

    void Reset() { *this = OctreeAttribute(); }
};

// One macro cell. Host and device share this layout: the node array is copied
// between them whole.
struct OctreeNode {
    float3 min;        // box corner with the smallest coordinates, volume space
    float3 max;        // opposite corner
    int3 firstVoxel;   // first voxel covered, per axis
    int3 lastVoxel;    // last voxel covered, per axis, inclusive
    float maxDensity;  // highest voxel opacity inside the node
    int32_t parent;    // −1 for the root
    int32_t children[8];  // child dx + 2·dy + 4·dz; all −1 at the top level
    float3 colour;     // display colour, each component in [0, 1)
};

static_assert(sizeof(OctreeNode) == 100, "every node field is four bytes wide");
static_assert(std::is_trivially_copyable_v<OctreeNode>);

constexpr int kOctreeLevels = 8;

// What changed since the previous refresh of the majorants.
enum class OctreeRefresh {
    // The voxels may have changed (the first refresh, a reload, flip or permute,
    // a grid or block effect, an interpolation or gradient edit): everything is
    // computed from the voxels again.
    VolumeChanged,
    // Only transfer functions or the data-mapper mode changed: the per-leaf
    // summaries of the voxel values from an earlier refresh are reused as long as
    // the volume's grid, textures and statistics are those they were made from.
    TransferFunction,
};

// Per-leaf summary of one channel's normalised voxel values, made once per volume
// and reused by every refresh that only a transfer-function edit caused. A lookup
// table of 128 texels is piecewise linear between texel centres, so within one
// texel interval the opacity of a value is monotone in the value; the largest
// opacity of a leaf's voxels is therefore the largest at the smallest or largest
// value it holds in each interval. For each leaf the summary keeps exactly those
// pairs: the refresh then reads a few values per leaf instead of every voxel, with
// the same result.
struct OctreeLeafValues {
    uint32_t* offsets = nullptr;  // device: leaf i owns ranges[offsets[i] .. offsets[i + 1])
    float2* ranges = nullptr;     // device: smallest and largest value met in one interval
    // device, beside each pair: the pair as a 128-texel table read addresses it,
    // texel index in bits 0-7 and the blend weights (in 1/256) of the smallest and
    // largest value in bits 8-15 and 16-23; bit 31 marks a pair that has no such
    // code (read from `ranges` instead).
    uint32_t* codes = nullptr;
    uint64_t rangeCount = 0;
    bool valid = false;
    // What the summary was made from; any difference makes it stale.
    uint32_t geometryVersion = 0;
    uint3 resolution{0, 0, 0};
    const DevTexture* texture = nullptr;  // the sampled texture (intensity for the gradient)
    float min = 0.0f;
    float invRange = 0.0f;
    float intensityMin = 0.0f;  // the gradient's other inputs
    float intensityInvRange = 0.0f;
};

// Cells per axis, nodes and index of the first node of level L (0..7).
constexpr int32_t OctreeLevelResolution(int level) { return 1 << level; }
constexpr int32_t OctreeLevelNodeCount(int level) { return 1 << (3 * level); }
constexpr int32_t OctreeLevelFirstNode(int level) {
    return level == 0 ? 0 : OctreeLevelFirstNode(level - 1) + OctreeLevelNodeCount(level - 1);
}
// Nodes of a tree with top level T.
constexpr uint32_t OctreeNodeCount(int topLevel) {
    return static_cast<uint32_t>(OctreeLevelFirstNode(topLevel) + OctreeLevelNodeCount(topLevel));
}

struct Octree {
    bool m_IsGPU = false;
    int32_t m_TopLevel = 0;
    uint32_t m_NodeCount = 0;
    int32_t m_LevelResolution[kOctreeLevels] = {1, 2, 4, 8, 16, 32, 64, 128};
    int32_t m_LevelNodeCount[kOctreeLevels] = {1, 8, 64, 512, 4096, 32768, 262144, 2097152};
    int32_t m_LevelFirstNode[kOctreeLevels] = {0, 1, 9, 73, 585, 4681, 37449, 299593};
    OctreeNode* m_Nodes = nullptr;                             // host, N nodes
    OctreeNode* m_LevelNodes[kOctreeLevels] = {};              // m_Nodes + first[L], L ≤ T
    OctreeNode* m_DeviceNodes = nullptr;                       // device copy (GPU only)
    OctreeNode* m_DeviceLevelNodes[kOctreeLevels] = {};        // m_DeviceNodes + first[L], L ≤ T
    float3 m_LevelCellSize[kOctreeLevels] = {};                // volume space
    float3 m_LevelInvCellSize[kOctreeLevels] = {};
    bool m_ShowANode = false;
    bool m_ShowValidNodes = false;
    int32_t m_ShowLevel = 0;
    uint3 m_NodeIndex{0, 0, 0};

    // The grid the geometry was built for, and a count of geometry changes.
    uint3 m_GridResolution{0, 0, 0};
    float3 m_GridSpacing{0.0f, 0.0f, 0.0f};
    uint32_t m_GeometryVersion = 0;
    // How the top-level kernel of the running refresh finds a leaf's majorant (0
    // from every voxel, 1 one opacity for all voxels, 2 from the leaf summary of
    // m_LeafChannel); set by the refresh before it copies the scene.
    int32_t m_LeafRule = 0;
    int32_t m_LeafChannel = -1;
    // A 128 × 1 texture whose texel k holds k, read like a lookup table: it names
    // the texel interval a value falls in (created with the first summary).
    DevArray* m_IntervalArray = nullptr;
    const DevTexture* m_IntervalTexture = nullptr;
    OctreeLeafValues m_LeafValues[4];  // by channel (VolumeType)
    // maxDensity of every node side by side, on the device and on the host: the
    // refresh moves only these between host and device, since every other node
    // field is the same on both sides. Once made, each holds what its side's nodes
    // hold (the refresh writes node and entry together); the host buffer has a
    // second half of N entries for downloads. The renderers read the device array
    // for the majorants of levels finer than the display level.
    float* m_DeviceDensities = nullptr;
    float* m_HostDensities = nullptr;

    // True for a topLevel of 4 to 7; otherwise logs which bound it breaks and
    // returns false.
    static bool CheckTopLevel(const OctreeAttribute& attribute);

    // Builds the tree over the volume's grid with the block's topLevel and display
    // settings: host nodes with random colours, boxes, voxel ranges and links, the
    // topology check, and on the GPU the device copy. An earlier tree is released
    // first. False (logged) on a bad topLevel, a memory failure or a failed check;
    // nothing is kept then. maxDensity stays 0 until the first refresh.
    bool Build(const ScenePreset& preset, const VolumeInfo& volume);
    bool Build(const ScenePreset& preset, uint3 resolution, float3 spacing);

    // When the volume's resolution or spacing differs from the grid the tree was
    // built for, recomputes every node's box and voxel range and the cell sizes
    // for the new grid (links and colours stay) and, on the GPU, copies the nodes
    // to the device. True when nothing had to change. False (logged) when there is
    // no tree or the copy fails.
    bool FitGeometry(uint3 resolution, float3 spacing);

    // The display settings from the block's OctreeAttribute, the level limited to
    // the tree's levels and the node index to that level's cells. Always true.
    bool UpdateDisplay(const ScenePreset& preset);

    // Frees the host and device nodes and the leaf summaries. Repeatable.
    void Release();
    // Frees the leaf summaries only.
    void ReleaseLeafValues();

    // Counts leaf slots and parent links of the host nodes: logs and returns false
    // when the leaf slots are not 8 · 8^T or a child does not name its parent.
    bool CheckTopology() const;

    // The host node of level L in cell (x, y, z).
    OctreeNode& Node(int level, int x, int y, int z) {
        const int r = m_LevelResolution[level];
        return m_LevelNodes[level][x + r * (y + r * z)];
    }
    const OctreeNode& Node(int level, int x, int y, int z) const {
        const int r = m_LevelResolution[level];
        return m_LevelNodes[level][x + r * (y + r * z)];
    }

private:
    void SetGeometry(uint3 resolution, float3 spacing);
    bool CopyNodesToDevice();
};

static_assert(std::is_trivially_copyable_v<Octree>, "the octree is copied byte for byte to the device");

// Refreshes every node's maxDensity from the current volume and transfer functions
// of the visualizer's progressive scene: the levels from the top down to 4 on the
// device (GenerateOctreeNodesInfo_DEVICE over blocks of 8 × 8 × 8 nodes), the
// levels below on the host, then the nodes are copied back to the device. When the
// volume's resolution or spacing changed since the octree was built, its geometry
// is first fitted to the new grid. True without work for a volume of structure
// Texture3D. False (logged) without a visualizer, a scene or its device copy, an
// intensity channel, or a device scene; and when a device call fails.
bool UpdateOctreeNodes(Visualizer* visualizer, OctreeRefresh what = OctreeRefresh::VolumeChanged);

// One thread per node of `level`: an inner node takes the largest maxDensity of its
// children (and 0); a leaf the largest opacity of the voxels it covers.
void GenerateOctreeNodesInfo_DEVICE(const DevThread& thread, Scene_morvane* scene, int level);

}  // namespace MorvaneAlgorithm
