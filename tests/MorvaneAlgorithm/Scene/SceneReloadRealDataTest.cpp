// A volume dropped on a running progressive scene: the VTK head (raw voxels with a
// ".info" written here) is replaced by the Visible Human head CT series, and the
// lights are placed around the new volume at the next first sample.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using VolumeInfoTest::indexOf;
using Messages = std::vector<std::string>;

namespace {

bool Near(const float3& a, const float3& b, float tolerance) {
    return std::abs(a.x - b.x) < tolerance && std::abs(a.y - b.y) < tolerance && std::abs(a.z - b.z) < tolerance;
}

// Points the volume block at a dropped file or folder, as the display widget does,
// and prepares the reload; false when the preparation refused it.
bool drop(ScenePreset& preset, const std::string& path) {
    MedicalVolumeDataPreset& block = preset.m_MedicalVolumeDataPreset;
    block.ReloadPath = path;
    bool full = false;
    bool ok = false;
    const auto log = CaptureLog([&] { ok = block.PrepareReload(full); });
    EXPECT_TRUE(ok) << log.text;
    EXPECT_TRUE(full) << "intensity data";
    return ok && full;
}

}  // namespace

TEST(SceneReloadRealData, TheHeadCtReplacesTheRawHeadAndTheLightsFollowItsCentre) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir dir;
    // The raw voxels stay where they are; the description beside the link names them.
    std::filesystem::create_symlink(MorvaneTest::SharedData("raw_vtk_headsq/headsq_64x64x93_int16le.raw"),
                                    dir.path() / "headsq.raw");
    MorvaneTest::WriteFile(dir.file("headsq.info"),
                           "resolution 64 64 93\nspacing 3.2 3.2 1.5\ndataformat short\ndata headsq.raw\n");

    ScenePreset preset;
    ASSERT_TRUE(drop(preset, dir.file("headsq.info")));
    preset.m_MedicalVolumeDataPreset.IntensityClamp = float2{-3000.0f, 5000.0f};
    preset.m_VisualizerPreset.VisualizerType = VisualizerType::FullScenePathTracing;
    preset.m_VisualizerPreset.device = "GPU";
    preset.m_FilmPreset.width = 16;
    preset.m_FilmPreset.height = 16;
    preset.m_VisLightManagerPreset.PointLights.emplace_back();
    Visualizer v;
    v.m_Scene_morvane = Scene_morvane::Create();
    Scene_morvane& scene = *v.m_Scene_morvane;
    const VolumeInfo& info = scene.m_Volume.m_VolumeInfo;
    bool ok = false;
    auto log = CaptureLog([&] { ok = scene.Initialize(preset) && v.Initialize(preset) && v.Render(); });
    ASSERT_TRUE(ok) << log.text;
    ASSERT_EQ(info.m_Resolution.z, 93u);
    ASSERT_EQ(info.m_Intensity.data[indexOf(info.m_Resolution, 32, 32, 50)], 872.0f);
    const Vis_PointLight& light = scene.m_VisLightManager.pointLights[0];
    const float3 aroundRawHead = light.worldPosition;
    ASSERT_TRUE(Near(aroundRawHead, info.m_VisSpaceToVolume.ApplyToPoint(light.position), 1e-3f));

    ASSERT_TRUE(drop(preset, MorvaneTest::SharedData("ct_vhp_male_head_jpegll")));
    scene.m_VisLightManager.needsTransform = false;
    log = CaptureLog([&] { ok = scene.ReloadVolumeData(preset); });
    ASSERT_TRUE(ok) << log.text;
    EXPECT_EQ(log.errors, Messages{});
    const uint3 r = info.m_Resolution;
    EXPECT_EQ(r.x, 512u);
    EXPECT_EQ(r.y, 512u);
    EXPECT_EQ(r.z, 245u);
    EXPECT_EQ(preset.m_MedicalVolumeDataPreset.LoadedResolution.z, 245u);
    // vhm.1123 is slice 122; its voxel at row 256, column 256 is 59 HU.
    EXPECT_EQ(info.m_Intensity.data[indexOf(r, 256, 256, 122)], 59.0f);
    EXPECT_EQ(VolumeInfoTest::fetchVoxel(info.m_Intensity.texture, r, 256, 256, 122), 59.0f);
    // Bounds and placement follow the new grid: the whole box, centred.
    const float3 extent{r.x * info.m_VoxelSpacing.x, r.y * info.m_VoxelSpacing.y, r.z * info.m_VoxelSpacing.z};
    EXPECT_TRUE(Near(info.m_Bound.Max, extent, 1e-3f));
    EXPECT_TRUE(Near(info.m_VolumeToVisSpace.ApplyToPoint(float3{extent.x / 2, extent.y / 2, extent.z / 2}),
                     float3{0, 0, 0}, 1e-3f));

    // The next first sample places the lights around the CT.
    EXPECT_TRUE(scene.m_VisLightManager.needsTransform);
    scene.m_Film.spp = 0;
    log = CaptureLog([&] { ok = v.Render(); });
    ASSERT_TRUE(ok) << log.text;
    const float3 aroundCt = info.m_VisSpaceToVolume.ApplyToPoint(light.position);
    EXPECT_TRUE(Near(light.worldPosition, aroundCt, 1e-3f));
    EXPECT_FALSE(Near(aroundCt, aroundRawHead, 1.0f)) << "the two heads have different centres";
}

TEST(SceneReloadRealData, ARawFileGoneBeforeTheReloadFailsWithTheVolumesMessage) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir dir;
    std::filesystem::create_symlink(MorvaneTest::SharedData("raw_vtk_headsq/headsq_64x64x93_int16le.raw"),
                                    dir.path() / "headsq.raw");
    MorvaneTest::WriteFile(dir.file("headsq.info"),
                           "resolution 64 64 93\nspacing 3.2 3.2 1.5\ndataformat short\ndata headsq.raw\n");
    ScenePreset preset;
    ASSERT_TRUE(drop(preset, dir.file("headsq.info")));
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    bool ok = false;
    auto log = CaptureLog([&] { ok = scene->Initialize(preset); });
    ASSERT_TRUE(ok) << log.text;

    // The description was read while its raw file existed; the file is gone
    // when the render loop reloads.
    MorvaneTest::WriteFile(dir.file("next.raw"), std::string(2 * 2 * 2 * sizeof(int16_t), '\0'));
    MorvaneTest::WriteFile(dir.file("next.info"), "resolution 2 2 2\nspacing 1 1 1\ndataformat short\ndata next.raw\n");
    ASSERT_TRUE(drop(preset, dir.file("next.info")));
    std::filesystem::remove(dir.file("next.raw"));
    log = CaptureLog([&] { ok = scene->ReloadVolumeData(preset); });
    EXPECT_FALSE(ok);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), "reload new data error");
}
