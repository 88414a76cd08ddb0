#pragma once
// Small hand-made inputs for the kernels' routines: a float volume with its
// textures, lookup tables of the transfer functions, and a macro-cell grid, all
// released when the fixture goes away.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "MorvaneAlgorithm/DataMapper/DataMapper.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Volume/Octree.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"

namespace MorvaneTest {

using MorvaneAlgorithm::CLTF;
using MorvaneAlgorithm::DataMapper;
using MorvaneAlgorithm::Octree;
using MorvaneAlgorithm::OctreeNode;
using MorvaneAlgorithm::VolumeChannelData;
using MorvaneAlgorithm::VolumeInfo;

class DeviceScene {
public:
    VolumeInfo volume{};
    DataMapper mapper{};
    Octree octree{};
    std::vector<OctreeNode> nodes;
    std::vector<float> packed;

    DeviceScene() {
        mapper.DataMapperMode = 0;
        mapper.cltf.CLTF_FetchMode = 0;
    }
    ~DeviceScene() {
        for (DevTextureObject t : m_Textures) devDestroyTextureObject(t);
        for (DevArray_t a : m_Arrays) devFreeArray(a);
        for (VolumeChannelData* c : {&volume.m_Intensity, &volume.m_Mask1, &volume.m_Mask2}) {
            if (c->blockRange != nullptr) devFree(c->blockRange);
            c->data = nullptr;  // the fixture's
        }
    }
    DeviceScene(const DeviceScene&) = delete;
    DeviceScene& operator=(const DeviceScene&) = delete;

    // The volume's grid: resolution, spacing and bounds over the whole grid.
    void SetGrid(uint3 resolution, float3 spacing) {
        volume.m_Resolution = resolution;
        volume.m_InvResolution = float3{1.0f / resolution.x, 1.0f / resolution.y, 1.0f / resolution.z};
        volume.m_VoxelSpacing = spacing;
        volume.m_InvVoxelSpacing = float3{1.0f / spacing.x, 1.0f / spacing.y, 1.0f / spacing.z};
        volume.m_Bound = MorvaneAlgorithm::Bounds3(
            float3{0, 0, 0}, float3{resolution.x * spacing.x, resolution.y * spacing.y, resolution.z * spacing.z});
    }

    // A sampled channel (trilinear, clamp) with voxel (i, j, k) = value(i, j, k)
    // and its statistics: values are normalised by (v − min)·invRange.
    void SetChannel(VolumeChannelData& c, const std::function<float(int, int, int)>& value, float min,
                    float invRange) {
        const uint3 r = volume.m_Resolution;
        std::vector<float> voxels(size_t(r.x) * r.y * r.z);
        for (unsigned k = 0; k < r.z; ++k)
            for (unsigned j = 0; j < r.y; ++j)
                for (unsigned i = 0; i < r.x; ++i) voxels[i + r.x * (j + size_t(r.y) * k)] = value(i, j, k);
        c.present = true;
        c.min = min;
        c.invRange = invRange;
        c.texture = Texture3D(voxels.data(), r);
        m_Voxels.push_back(std::move(voxels));
        c.data = m_Voxels.back().data();  // host voxels, for the block ranges
    }

    // A transfer-function table of `channel` for `table` (SltfTable order) with
    // entry k = value(k / 128), present in the CLTF. Colour tables hold (r, g, b, 0).
    void SetScalarTable(int channel, int table, int presence, const std::function<float(float)>& value) {
        std::vector<float> entries(128);
        for (int k = 0; k < 128; ++k) entries[k] = value(k / 128.0f);
        Enable(channel, table, presence, Texture1D(entries));
    }
    void SetColourTable(int channel, int table, int presence, const std::function<float3(float)>& value) {
        std::vector<float4> entries(128);
        for (int k = 0; k < 128; ++k) {
            const float3 c = value(k / 128.0f);
            entries[k] = float4{c.x, c.y, c.z, 0.0f};
        }
        Enable(channel, table, presence, Texture1D(entries));
    }

    // A regular macro-cell grid over the volume bounds at level `level` (2^level
    // cells per axis), every node's maxDensity from `density(i, j, k)`, shown at
    // that level; the tree's top level is `top`.
    void SetMacroCells(int level, int top, const std::function<float(int, int, int)>& density) {
        const int R = 1 << level;
        nodes.assign(size_t(R) * R * R, OctreeNode{});
        const float3 lo = volume.m_Bound.Min, hi = volume.m_Bound.Max;
        const float3 cell{(hi.x - lo.x) / R, (hi.y - lo.y) / R, (hi.z - lo.z) / R};
        for (int k = 0; k < R; ++k)
            for (int j = 0; j < R; ++j)
                for (int i = 0; i < R; ++i) {
                    OctreeNode& n = nodes[(size_t(k) * R + j) * R + i];
                    n.min = float3{lo.x + i * cell.x, lo.y + j * cell.y, lo.z + k * cell.z};
                    n.max = float3{lo.x + (i + 1) * cell.x, lo.y + (j + 1) * cell.y, lo.z + (k + 1) * cell.z};
                    n.maxDensity = density(i, j, k);
                }
        octree.m_TopLevel = top;
        octree.m_ShowLevel = level;
        for (int l = 0; l < MorvaneAlgorithm::kOctreeLevels; ++l) {
            const float cells = float(1 << l);
            octree.m_LevelInvCellSize[l] = float3{cells / (hi.x - lo.x), cells / (hi.y - lo.y), cells / (hi.z - lo.z)};
            octree.m_DeviceLevelNodes[l] = nullptr;
        }
        octree.m_DeviceLevelNodes[level] = nodes.data();
    }

    // The packed majorants (Octree::m_DeviceDensities) of a finer level, cell
    // (i, j, k) = density(i, j, k); the other levels' entries are 0. Call after
    // SetMacroCells.
    void SetFinerMajorants(int level, const std::function<float(int, int, int)>& density) {
        const int R = 1 << level;
        packed.assign(size_t(octree.m_LevelFirstNode[level]) + size_t(R) * R * R, 0.0f);
        float* cells = packed.data() + octree.m_LevelFirstNode[level];
        for (int k = 0; k < R; ++k)
            for (int j = 0; j < R; ++j)
                for (int i = 0; i < R; ++i) cells[(size_t(k) * R + j) * R + i] = density(i, j, k);
        const float3 lo = volume.m_Bound.Min, hi = volume.m_Bound.Max;
        octree.m_LevelCellSize[level] = float3{(hi.x - lo.x) / R, (hi.y - lo.y) / R, (hi.z - lo.z) / R};
        octree.m_DeviceDensities = packed.data();
    }

    // Noise volume `index` of the perturbation: n³ float4 texels all `value` (wrap).
    void SetNoise(int index, int n, float4 value) {
        std::vector<float4> texels(size_t(n) * n * n, value);
        const DevChannelFormatDesc format = devCreateChannelDesc<float4>();
        DevArray_t array = nullptr;
        EXPECT_EQ(devMalloc3DArray(&array, &format, make_devExtent(n, n, n)), DevError::Success);
        DevMemcpy3DParms p{};
        p.srcPtr = make_devPitchedPtr(texels.data(), n * sizeof(float4), n, n);
        p.dstArray = array;
        p.extent = make_devExtent(n, n, n);
        p.kind = DevMemcpyKind::HostToDevice;
        EXPECT_EQ(devMemcpy3D(&p), DevError::Success);
        volume.m_PerturbationTextures[index] = Keep(array, DevAddressMode::Wrap);
    }

private:
    std::vector<std::vector<float>> m_Voxels;
    std::vector<DevArray_t> m_Arrays;
    std::vector<DevTextureObject> m_Textures;

    void Enable(int channel, int table, int presence, DevTextureObject t) {
        CLTF& c = mapper.cltf;
        c.channelPresent[channel] = true;
        c.sltf[channel].hasTable[presence] = true;
        c.sltf[channel].texture[table] = t;
    }

    DevTextureObject Texture3D(const float* voxels, uint3 r) {
        const DevChannelFormatDesc format = devCreateChannelDesc<float>();
        DevArray_t array = nullptr;
        EXPECT_EQ(devMalloc3DArray(&array, &format, make_devExtent(r.x, r.y, r.z)), DevError::Success);
        DevMemcpy3DParms p{};
        p.srcPtr = make_devPitchedPtr(const_cast<float*>(voxels), r.x * sizeof(float), r.x, r.y);
        p.dstArray = array;
        p.extent = make_devExtent(r.x, r.y, r.z);
        p.kind = DevMemcpyKind::HostToDevice;
        EXPECT_EQ(devMemcpy3D(&p), DevError::Success);
        return Keep(array, DevAddressMode::Clamp);
    }

    template <typename T>
    DevTextureObject Texture1D(const std::vector<T>& entries) {
        const DevChannelFormatDesc format = devCreateChannelDesc<T>();
        DevArray_t array = nullptr;
        EXPECT_EQ(devMallocArray(&array, &format, entries.size(), 1), DevError::Success);
        EXPECT_EQ(devMemcpy2DToArray(array, 0, 0, entries.data(), entries.size() * sizeof(T),
                                     entries.size() * sizeof(T), 1, DevMemcpyKind::HostToDevice),
                  DevError::Success);
        return Keep(array, DevAddressMode::Clamp);
    }

    DevTextureObject Keep(DevArray_t array, DevAddressMode mode) {
        DevTextureObject t = nullptr;
        EXPECT_EQ(devCreateArrayTexture(&t, array, mode, mode, mode, DevFilterMode::Linear, DevReadMode::ElementType),
                  DevError::Success);
        m_Arrays.push_back(array);
        m_Textures.push_back(t);
        return t;
    }
};

}  // namespace MorvaneTest
