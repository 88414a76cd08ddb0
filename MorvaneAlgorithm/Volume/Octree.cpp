#include "MorvaneAlgorithm/Volume/Octree.h"

#include <algorithm>
#include <new>
#include <string>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Octree";

constexpr float kFarCoordinate = 900000.0f;
constexpr int kFarVoxel = 900000;

void LogMemoryError(DevError error) { MV_LOG_ERROR(std::string("Cuda memory error: ") + devGetErrorString(error)); }

int ClampVoxel(int v, unsigned size) {
    const int last = static_cast<int>(size) - 1;
    return std::min(std::max(v, 0), last);
}

}  // namespace

bool Octree::CheckTopLevel(const OctreeAttribute& attribute) {
    if (attribute.topLevel >= 8u) {
        MV_LOG_ERROR("topLevel cannot be greater than or equal to 8.");
        return false;
    }
    if (attribute.topLevel <= 3u) {
        MV_LOG_ERROR("topLevel cannot be less than 4.");
        return false;
    }
    return true;
}

bool Octree::UpdateDisplay(const ScenePreset& preset) {
    const OctreeAttribute& a = preset.m_MedicalVolumeDataPreset.OctreeAttribute;
    m_ShowANode = a.showAOctreeNode;
    m_ShowValidNodes = a.showValidOctreeNodes;
    // The renderers index the level's node array with these: keep them inside the
    // tree (level 0 to the top level, cells 0 to 2^level − 1).
    m_ShowLevel = std::min(std::max(a.showOctreeNodeLevel, 0), static_cast<int32_t>(m_TopLevel));
    const unsigned last = static_cast<unsigned>(m_LevelResolution[m_ShowLevel]) - 1u;
    m_NodeIndex = uint3{std::min(a.nodeIndex.x, last), std::min(a.nodeIndex.y, last), std::min(a.nodeIndex.z, last)};
    return true;
}

bool Octree::Build(const ScenePreset& preset, const VolumeInfo& volume) {
    return Build(preset, volume.m_Resolution, volume.m_VoxelSpacing);
}

bool Octree::Build(const ScenePreset& preset, uint3 resolution, float3 spacing) {
    Release();
    const OctreeAttribute& attribute = preset.m_MedicalVolumeDataPreset.OctreeAttribute;
    // The block's check has normally refused such a level already; the arrays of
    // eight levels must never be indexed beyond it.
    if (!CheckTopLevel(attribute)) return false;
    m_IsGPU = preset.IsGPUDevice();
    m_TopLevel = static_cast<int32_t>(attribute.topLevel);
    UpdateDisplay(preset);
    m_NodeCount = OctreeNodeCount(m_TopLevel);

    m_Nodes = new (std::nothrow) OctreeNode[m_NodeCount];
    if (m_Nodes == nullptr) {
        MV_LOG_ERROR("Unable to apply for sufficient memory");
        m_NodeCount = 0;
        return false;
    }
    for (uint32_t i = 0; i < m_NodeCount; ++i) {
        OctreeNode& n = m_Nodes[i];
        n.min = float3{kFarCoordinate, kFarCoordinate, kFarCoordinate};
        n.max = float3{-kFarCoordinate, -kFarCoordinate, -kFarCoordinate};
        n.firstVoxel = int3{kFarVoxel, kFarVoxel, kFarVoxel};
        n.lastVoxel = int3{-kFarVoxel, -kFarVoxel, -kFarVoxel};
        // No majorant until the first refresh: nothing is skipped as empty before it.
        n.maxDensity = 0.0f;
        n.colour = float3{0.0f, 0.0f, 0.0f};
    }
    for (int level = 0; level <= m_TopLevel; ++level) m_LevelNodes[level] = m_Nodes + m_LevelFirstNode[level];

    for (uint32_t i = 0; i < m_NodeCount; ++i) {
        const float r1 = static_cast<float>(HostRand()) / 32768.0f;
        const float r2 = static_cast<float>(HostRand()) / 32768.0f;
        const float r3 = static_cast<float>(HostRand()) / 32768.0f;
        m_Nodes[i].colour = float3{r3, r2, r1};
    }

    // Links.
    for (int level = 0; level <= m_TopLevel; ++level) {
        const int d = m_LevelResolution[level];
        const int half = d / 2;
        for (int z = 0; z < d; ++z) {
            for (int y = 0; y < d; ++y) {
                for (int x = 0; x < d; ++x) {
                    OctreeNode& n = Node(level, x, y, z);
                    n.parent = level == 0 ? -1
                                          : m_LevelFirstNode[level - 1] + x / 2 + half * (y / 2 + half * (z / 2));
                    for (int c = 0; c < 8; ++c) {
                        if (level == m_TopLevel) {
                            n.children[c] = -1;
                            continue;
                        }
                        const int dx = c & 1, dy = (c >> 1) & 1, dz = (c >> 2) & 1;
                        n.children[c] = m_LevelFirstNode[level + 1] + (2 * x + dx) +
                                        2 * d * ((2 * y + dy) + 2 * d * (2 * z + dz));
                    }
                }
            }
        }
    }
    SetGeometry(resolution, spacing);

    if (!CheckTopology()) {
        Release();
        return false;
    }
    if (!m_IsGPU) return true;

    OctreeNode* device = nullptr;
    DevError err = devMalloc(&device, sizeof(OctreeNode) * m_NodeCount);
    err = devRequireResult(err, device);
    if (err != DevError::Success) {
        LogMemoryError(err);
        Release();
        return false;
    }
    m_DeviceNodes = device;
    for (int level = 0; level <= m_TopLevel; ++level) m_DeviceLevelNodes[level] = m_DeviceNodes + m_LevelFirstNode[level];
    if (!CopyNodesToDevice()) {
        Release();
        return false;
    }
    return true;
}

void Octree::SetGeometry(uint3 resolution, float3 spacing) {
    const float3 extent{static_cast<float>(resolution.x) * spacing.x, static_cast<float>(resolution.y) * spacing.y,
                        static_cast<float>(resolution.z) * spacing.z};
    for (int level = 0; level < kOctreeLevels; ++level) {
        const float k = 1.0f / static_cast<float>(m_LevelResolution[level]);
        const float3 cell{extent.x * k, extent.y * k, extent.z * k};
        m_LevelCellSize[level] = cell;
        m_LevelInvCellSize[level] = float3{1.0f / cell.x, 1.0f / cell.y, 1.0f / cell.z};
    }
    for (int level = 0; level <= m_TopLevel; ++level) {
        const int d = m_LevelResolution[level];
        const float k = 1.0f / static_cast<float>(d);
        const float3 c{k * extent.x, k * extent.y, k * extent.z};
        const float3 v{k * static_cast<float>(resolution.x), k * static_cast<float>(resolution.y),
                       k * static_cast<float>(resolution.z)};
        for (int z = 0; z < d; ++z) {
            const float fz = static_cast<float>(z), fz1 = static_cast<float>(z + 1);
            for (int y = 0; y < d; ++y) {
                const float fy = static_cast<float>(y), fy1 = static_cast<float>(y + 1);
                for (int x = 0; x < d; ++x) {
                    const float fx = static_cast<float>(x), fx1 = static_cast<float>(x + 1);
                    OctreeNode& n = Node(level, x, y, z);
                    n.min = float3{fx * c.x, fy * c.y, fz * c.z};
                    n.max = float3{fx1 * c.x, fy1 * c.y, fz1 * c.z};
                    n.firstVoxel = int3{static_cast<int>(fx * v.x), static_cast<int>(fy * v.y),
                                        static_cast<int>(fz * v.z)};
                    n.lastVoxel = int3{ClampVoxel(static_cast<int>(fx1 * v.x), resolution.x),
                                       ClampVoxel(static_cast<int>(fy1 * v.y), resolution.y),
                                       ClampVoxel(static_cast<int>(fz1 * v.z), resolution.z)};
                }
            }
        }
    }
    m_GridResolution = resolution;
    m_GridSpacing = spacing;
    ++m_GeometryVersion;  // leaf summaries of the old geometry are stale
}

bool Octree::CheckTopology() const {
    if (m_Nodes == nullptr) return false;
    uint64_t leafSlots = 0;
    uint64_t errors = 0;
    for (uint32_t m = 0; m < m_NodeCount; ++m) {
        for (int c = 0; c < 8; ++c) {
            const int32_t child = m_Nodes[m].children[c];
            if (child == -1) {
                ++leafSlots;
            } else if (child < 0 || static_cast<uint32_t>(child) >= m_NodeCount ||
                       m_Nodes[child].parent != static_cast<int32_t>(m)) {
                ++errors;
            }
        }
    }
    bool ok = true;
    const uint64_t expected = 8ull * static_cast<uint64_t>(m_LevelNodeCount[m_TopLevel]);
    if (leafSlots != expected) {
        MV_LOG_ERROR("The number of nodes without child nodes (" + std::to_string(leafSlots) +
                     ") is incorrect (correct=" + std::to_string(expected) + ")");
        ok = false;
    }
    if (errors >= 1) {
        MV_LOG_ERROR(std::to_string(errors) + " parent nodes have calculation errors");
        return false;
    }
    return ok;
}

bool Octree::CopyNodesToDevice() {
    const DevError err =
        devMemcpy(m_DeviceNodes, m_Nodes, sizeof(OctreeNode) * m_NodeCount, DevMemcpyKind::HostToDevice);
    if (err != DevError::Success) {
        LogMemoryError(err);
        return false;
    }
    return true;
}

bool Octree::FitGeometry(uint3 resolution, float3 spacing) {
    if (m_Nodes == nullptr) {
        MV_LOG_ERROR("The octree has not been built");
        return false;
    }
    const bool sameGrid = resolution.x == m_GridResolution.x && resolution.y == m_GridResolution.y &&
                          resolution.z == m_GridResolution.z && spacing.x == m_GridSpacing.x &&
                          spacing.y == m_GridSpacing.y && spacing.z == m_GridSpacing.z;
    if (sameGrid) return true;
    SetGeometry(resolution, spacing);
    if (m_IsGPU && m_DeviceNodes != nullptr) return CopyNodesToDevice();
    return true;
}

void Octree::Release() {
    ReleaseLeafValues();
    if (m_IntervalTexture != nullptr) {
        const DevError err = devDestroyTextureObject(m_IntervalTexture);
        if (err != DevError::Success) LogMemoryError(err);
        m_IntervalTexture = nullptr;
    }
    if (m_IntervalArray != nullptr) {
        const DevError err = devFreeArray(m_IntervalArray);
        if (err != DevError::Success) LogMemoryError(err);
        m_IntervalArray = nullptr;
    }
    delete[] m_HostDensities;
    m_HostDensities = nullptr;
    if (m_DeviceDensities != nullptr) {
        const DevError err = devFree(m_DeviceDensities);
        if (err != DevError::Success) LogMemoryError(err);
        m_DeviceDensities = nullptr;
    }
    delete[] m_Nodes;
    m_Nodes = nullptr;
    if (m_DeviceNodes != nullptr) {
        const DevError err = devFree(m_DeviceNodes);
        if (err != DevError::Success) LogMemoryError(err);
        m_DeviceNodes = nullptr;
    }
    for (int level = 0; level < kOctreeLevels; ++level) {
        m_LevelNodes[level] = nullptr;
        m_DeviceLevelNodes[level] = nullptr;
    }
    m_NodeCount = 0;
    m_GridResolution = uint3{0, 0, 0};
    m_GridSpacing = float3{0.0f, 0.0f, 0.0f};
}

}  // namespace MorvaneAlgorithm
