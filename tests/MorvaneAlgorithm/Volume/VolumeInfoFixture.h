#pragma once
// Small generated volumes for the VolumeInfo tests: raw float files in a test's
// temporary folder, a scene description whose volume block names them, and
// direct reads of the device copy.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"
#include "support/TestSupport.h"

namespace VolumeInfoTest {

using namespace MorvaneAlgorithm;

inline size_t indexOf(const uint3& r, unsigned x, unsigned y, unsigned z) {
    return x + size_t{r.x} * (y + size_t{r.y} * z);
}

// Voxels whose value tells their position: x + 1000·y + 1000000·z.
inline std::vector<float> positionVoxels(const uint3& r) {
    std::vector<float> v(size_t{r.x} * r.y * r.z);
    for (unsigned z = 0; z < r.z; ++z)
        for (unsigned y = 0; y < r.y; ++y)
            for (unsigned x = 0; x < r.x; ++x) v[indexOf(r, x, y, z)] = float(x) + 1000.0f * y + 1000000.0f * z;
    return v;
}

inline void writeFloats(const std::string& path, const std::vector<float>& voxels) {
    std::string bytes(voxels.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), voxels.data(), bytes.size());
    MorvaneTest::WriteFile(path, bytes);
}

// Points a channel slot of the volume block at a raw float file.
inline void setRawChannel(ScenePreset& scene, int channel, const std::string& path, const uint3& resolution,
                          int32_t interpolation = InterpolationType::TriLinear) {
    VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[static_cast<size_t>(channel)];
    slot.fileType = VolumeFileType::raw;
    slot.present = true;
    slot.dataFormat = DataFormat::Float;
    slot.interpolation = interpolation;
    slot.filePath = path;
    slot.resolution = resolution;
}

// A scene whose volume block has the given intensity voxels (written as a raw
// file below `dir`), spacing scale 1 and a clamp window wide enough for them.
inline void setIntensity(ScenePreset& scene, const MorvaneTest::TempDir& dir, const uint3& resolution,
                         const std::vector<float>& voxels, const float3& spacing = float3{1.0f, 1.0f, 1.0f}) {
    const std::string path = dir.file("intensity.raw");
    writeFloats(path, voxels);
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    setRawChannel(scene, VolumeType::Intensity, path, resolution);
    block.Resolution = resolution;
    block.VoxelSpacing = spacing;
    block.SpacingScale = 1.0f;
    block.IntensityClamp = float2{-1.0e9f, 1.0e9f};
}

inline void setMask(ScenePreset& scene, const MorvaneTest::TempDir& dir, int channel, const uint3& resolution,
                    const std::vector<float>& voxels, const std::string& name) {
    const std::string path = dir.file(name);
    writeFloats(path, voxels);
    setRawChannel(scene, channel, path, resolution);
}

// The texel at voxel (x, y, z), fetched at its centre through the texture.
inline float fetchVoxel(DevTextureObject texture, const uint3& r, unsigned x, unsigned y, unsigned z) {
    return devTex3D<float>(texture, (x + 0.5f) / float(r.x), (y + 0.5f) / float(r.y), (z + 0.5f) / float(r.z));
}

// The texture's extent.
inline uint3 textureExtent(DevTextureObject texture) {
    return uint3{unsigned(texture->axis[0].size), unsigned(texture->axis[1].size), unsigned(texture->axis[2].size)};
}

// A VolumeInfo that is released when the test ends, whatever it asserted.
struct ScopedVolume {
    VolumeInfo info;
    explicit ScopedVolume(bool gpu = true) { info.m_IsGPU = gpu; }
    ~ScopedVolume() {
        info.ReleaseData();
        info.ReleaseGeneratedVolume();
        info.ReleasePristineIntensity();
        info.ReleasePerturbation();
    }
    ScopedVolume(const ScopedVolume&) = delete;
    ScopedVolume& operator=(const ScopedVolume&) = delete;
};

// Clears any injected device fault when the test ends.
struct FaultPlanGuard {
    explicit FaultPlanGuard(const DevFaultPlan& plan) { devSetFaultPlan(plan); }
    ~FaultPlanGuard() { devClearFaultPlan(); }
};

// The last non-empty line of captured output.
inline std::string lastLine(const std::string& output) {
    size_t end = output.find_last_not_of("\r\n");
    if (end == std::string::npos) return "";
    const size_t start = output.find_last_of('\n', end);
    const size_t first = start == std::string::npos ? 0 : start + 1;
    return output.substr(first, end - first + 1);
}

inline bool equal(const uint3& a, const uint3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// All 48 arrangements of a volume's axes: six axis orders, eight mirrorings.
inline std::vector<VolumeReorder> everyArrangement() {
    const uint3 orders[] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    std::vector<VolumeReorder> all;
    for (const uint3& order : orders) {
        for (unsigned m = 0; m < 8; ++m) all.push_back(VolumeReorder{order, uint3{m & 1u, (m >> 1) & 1u, (m >> 2) & 1u}});
    }
    return all;
}

}  // namespace VolumeInfoTest
