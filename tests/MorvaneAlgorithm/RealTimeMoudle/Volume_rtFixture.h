#pragma once
// Small generated 16-bit volumes for the Volume_rt tests: raw files in a test's
// temporary folder, a scene description whose volume block names them, a volume
// that is released whatever the test asserted, and reads through its textures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/RealTimeMoudle/Volume_rt.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/VolumeInfoFixture.h"

namespace Volume_rtTest {

using namespace MorvaneAlgorithm;
using VolumeInfoTest::equal;
using VolumeInfoTest::FaultPlanGuard;
using VolumeInfoTest::fetchVoxel;
using VolumeInfoTest::indexOf;
using VolumeInfoTest::lastLine;
using VolumeInfoTest::textureExtent;

template <typename T>
void writeElements(const std::string& path, const std::vector<T>& values) {
    std::string bytes(values.size() * sizeof(T), '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    MorvaneTest::WriteFile(path, bytes);
}

// Points a channel slot of the volume block at a raw file.
inline void setRawSlot(ScenePreset& scene, int channel, const std::string& path, const uint3& resolution,
                       int32_t dataFormat = DataFormat::Short, int32_t interpolation = InterpolationType::TriLinear) {
    VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[static_cast<size_t>(channel)];
    slot.fileType = VolumeFileType::raw;
    slot.present = true;
    slot.dataFormat = dataFormat;
    slot.interpolation = interpolation;
    slot.filePath = path;
    slot.resolution = resolution;
}

// Points a channel slot at a DICOM folder.
inline void setDicomSlot(ScenePreset& scene, int channel, const std::string& folder) {
    VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[static_cast<size_t>(channel)];
    slot.fileType = VolumeFileType::dcms;
    slot.present = true;
    slot.interpolation = InterpolationType::TriLinear;
    slot.fileDir = folder;
}

// A scene whose volume block has the given 16-bit intensity voxels (written
// below `dir`), spacing scale 1 and a clamp window that keeps every 16-bit value.
inline void setIntensity(ScenePreset& scene, const MorvaneTest::TempDir& dir, const uint3& resolution,
                         const std::vector<int16_t>& voxels, const float3& spacing = float3{1.0f, 1.0f, 1.0f}) {
    const std::string path = dir.file("intensity.raw");
    writeElements(path, voxels);
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    setRawSlot(scene, VolumeType::Intensity, path, resolution);
    block.Resolution = resolution;
    block.VoxelSpacing = spacing;
    block.SpacingScale = 1.0f;
    block.IntensityClamp = float2{-40000.0f, 40000.0f};
}

inline void setMask(ScenePreset& scene, const MorvaneTest::TempDir& dir, const uint3& resolution,
                    const std::vector<int16_t>& voxels, int32_t interpolation = InterpolationType::TriLinear) {
    const std::string path = dir.file("mask1.raw");
    writeElements(path, voxels);
    setRawSlot(scene, VolumeType::Mask1, path, resolution, DataFormat::Short, interpolation);
}

// Voxels that tell their position within the 16-bit range.
inline int16_t positionValue(unsigned x, unsigned y, unsigned z) {
    return static_cast<int16_t>((x * 7 + y * 131 + z * 1031) % 30011);
}

inline std::vector<int16_t> positionVoxels(const uint3& r) {
    std::vector<int16_t> v(size_t{r.x} * r.y * r.z);
    for (unsigned z = 0; z < r.z; ++z)
        for (unsigned y = 0; y < r.y; ++y)
            for (unsigned x = 0; x < r.x; ++x) v[indexOf(r, x, y, z)] = positionValue(x, y, z);
    return v;
}

// The voxel value at (x, y, z) as a kernel recovers it from the texture.
inline float voxelThroughTexture(DevTextureObject texture, const uint3& r, unsigned x, unsigned y, unsigned z) {
    return fetchVoxel(texture, r, x, y, z) * 32767.0f;
}

// A Volume_rt released when the test ends, whatever it asserted.
struct ScopedVolume {
    Volume_rt volume{};
    ScopedVolume() = default;
    ~ScopedVolume() { volume.Release(); }
    ScopedVolume(const ScopedVolume&) = delete;
    ScopedVolume& operator=(const ScopedVolume&) = delete;
};

// Initialize with its log captured.
inline bool initializeQuietly(Volume_rt& volume, ScenePreset& scene, std::string* log = nullptr) {
    testing::internal::CaptureStdout();
    const bool ok = volume.Initialize(scene);
    const std::string out = testing::internal::GetCapturedStdout();
    if (log != nullptr) *log = out;
    return ok;
}

inline void setCpu(ScenePreset& scene) { scene.m_VisualizerPreset.device = "CPU"; }

}  // namespace Volume_rtTest
