// Both scene kinds built from the Visible Human head CT with the Venice sunset as
// the environment and one light of each kind; the progressive scene renders
// frames and gives every device resource back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "tests/MorvaneAlgorithm/RealTimeMoudle/Volume_rtFixture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using Messages = std::vector<std::string>;

namespace {

// Fills a preset for either scene kind. It sets the head CT as the intensity channel, a small 64 x
// 48 GPU film, the HDR map for both illumination and background, one default light of each of the
// three kinds, and one scalar transfer function for intensity. The environment and
// transfer-function blocks are inspected here, and their stdout is captured so that a failed
// inspection prints what they logged.
void headScene(ScenePreset& preset, int32_t rendererType) {
    Volume_rtTest::setDicomSlot(preset, VolumeType::Intensity, MorvaneTest::SharedData("ct_vhp_male_head_jpegll"));
    preset.m_MedicalVolumeDataPreset.IntensityClamp = float2{-3000.0f, 5000.0f};
    preset.m_VisualizerPreset.VisualizerType = rendererType;
    preset.m_VisualizerPreset.device = "GPU";
    preset.m_FilmPreset.width = 64;
    preset.m_FilmPreset.height = 48;
    HdrEnvironmentLightPreset& environment = preset.m_HdrEnvironmentLightPreset;
    environment.samplingType = EnvironmentSamplingType::SphericalSampling;
    environment.illuminMode = EnvironmentMapMode::Map;
    environment.backgroundMode = EnvironmentMapMode::Map;
    environment.filePath = MorvaneTest::SharedData("envmaps/venice_sunset_1k.hdr");
    environment.lightPathType = PathType::Absolute;
    environment.backgroundFilePath.clear();
    preset.m_VisLightManagerPreset.PointLights.emplace_back();
    preset.m_VisLightManagerPreset.DirectionalLights.emplace_back();
    preset.m_VisLightManagerPreset.QuadAreaLights.emplace_back();
    // This scalar transfer function for the intensity channel is what later gives the real-time
    // scene its channelPresent flag and the progressive scene its opacity table.
    preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    testing::internal::CaptureStdout();
    // The && stops at the first failing inspection, so the transfer-function block is only
    // inspected when the environment block passed.
    const bool ok = environment.Inspect() && preset.m_DataMapperPreset.m_CltfManagerPreset.Inspect();
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << log;
}

// The environment light writes its check images below "Save/TestInfo" of the
// working directory: a temporary one here.
class SceneRealData : public ::testing::Test {
protected:
    // SetUp runs after the members below are constructed, so this relative folder is created
    // inside the temporary working directory, not the one the test binary started in.
    void SetUp() override { std::filesystem::create_directories("Save/TestInfo"); }
    // Members are constructed in declaration order, so the temporary folder exists before m_Cwd
    // takes its path. They are destroyed in the reverse order, so m_Cwd goes first.
    MorvaneTest::TempDir m_Dir;
    MorvaneTest::ScopedWorkingDirectory m_Cwd{m_Dir.path()};
};

}  // namespace

TEST_F(SceneRealData, HeadCtProgressiveSceneRendersAndReleasesEveryDeviceResource) {
    MORVANE_REQUIRE_SHARED_DATA();
    ScenePreset preset;
    headScene(preset, VisualizerType::FullScenePathTracing);
    // The FullScenePathTracing renderer must select the progressive scene kind. This is checked
    // before anything is built, so a wrong kind stops the test at once.
    ASSERT_EQ(preset.SceneKind(), SceneKindCode::Morvane);
    Visualizer v;
    v.m_Scene_morvane = Scene_morvane::Create();
    Scene_morvane& scene = *v.m_Scene_morvane;
    bool ok = false;
    // The scene is initialised before the visualizer that holds it, and the && skips the
    // visualizer when the scene failed.
    auto log = CaptureLog([&] { ok = scene.Initialize(preset) && v.Initialize(preset); });
    ASSERT_TRUE(ok) << log.text;
    EXPECT_EQ(log.errors, Messages{});
    // These sizes tie the loaded grid and the light map to the shared data files, so a partly read
    // series or map shows up here.
    EXPECT_EQ(scene.m_Volume.m_VolumeInfo.m_Resolution.x, 512u);
    EXPECT_EQ(scene.m_Volume.m_VolumeInfo.m_Resolution.z, 245u);
    EXPECT_EQ(scene.m_HdrEnvironmentLight.lightMapWidth, 1024u);
    // Each of the three lights that headScene added reaches the manager, whatever its kind.
    EXPECT_EQ(scene.m_VisLightManager.pointLightCount + scene.m_VisLightManager.directionalLightCount +
                  scene.m_VisLightManager.quadAreaLightCount,
              3u);

    // Three frames in a row, stopping at the first one that fails. Each frame adds one sample, so
    // a full run leaves spp at 3.
    log = CaptureLog([&] { ok = v.Render() && v.Render() && v.Render(); });
    ASSERT_TRUE(ok) << log.text;
    EXPECT_EQ(scene.m_Film.spp, 3u);
    EXPECT_FALSE(scene.m_VisLightManager.needsTransform) << "the first frame placed the lights";
    // This is the last pixel of the 64 x 48 display buffer, index 64 * 48 - 1 = 3071, read back on
    // the host.
    const uchar4 shown = scene.m_Film.displayBuffer_host[64 * 48 - 1];
    EXPECT_EQ(shown.x, 0);
    EXPECT_GT(shown.z, 0);

    // The handles are copied before the release so they can be freed again afterwards. The two
    // non-null asserts make sure that later check is not run on null handles.
    const DevArray_t voxels = scene.m_Volume.m_VolumeInfo.m_Intensity.array;
    const DevArray_t lightMap = scene.m_HdrEnvironmentLight.lightMapArray;
    ASSERT_NE(voxels, nullptr);
    ASSERT_NE(lightMap, nullptr);
    log = CaptureLog([&] { scene.ReleaseResources(); });
    EXPECT_EQ(log.errors, Messages{});
    const Film_morvane& film = scene.m_Film;
    // Each device pointer is cast to const void* so one initializer list can hold all of them.
    // ReleaseResources must have reset every one of them to null.
    for (const void* p : {(const void*)film.accumulation_device, (const void*)film.displayBuffer_device,
                          (const void*)film.randomBuffer_device, (const void*)film.hitCount_device,
                          (const void*)scene.m_Filter.m_Colour1.device, (const void*)scene.m_Filter.m_Scalar1.device,
                          (const void*)scene.m_Volume.m_VolumeInfo.m_Intensity.array,
                          (const void*)scene.m_Volume.m_VolumeInfo.m_Intensity.texture,
                          (const void*)scene.m_Volume.m_VolumeInfo.m_PerturbationArrays[0],
                          (const void*)scene.m_Volume.m_Octree.m_DeviceNodes,
                          (const void*)scene.m_DataMapper.cltf.sltf[0].array[SltfTable::Opacity],
                          (const void*)scene.m_HdrEnvironmentLight.lightMapArray,
                          (const void*)scene.m_HdrEnvironmentLight.distribution.deviceFunc}) {
        EXPECT_EQ(p, nullptr);
    }
    // A second free of the copied handle must be refused. This shows the release freed the array
    // on the device, not only cleared the member.
    EXPECT_EQ(devFreeArray(voxels), DevError::InvalidResourceHandle) << "already freed";
    EXPECT_EQ(devFreeArray(lightMap), DevError::InvalidResourceHandle);
    // Reads back the device error left by the two deliberate failed frees.
    devGetLastError();
}

TEST_F(SceneRealData, HeadCtRealTimeSceneInitialises) {
    MORVANE_REQUIRE_SHARED_DATA();
    ScenePreset preset;
    headScene(preset, VisualizerType::RealTimeRealisticDVR);
    // RealTimeRealisticDVR must select the real-time scene kind, which builds a Scene_realtime
    // instead of a Scene_morvane.
    ASSERT_EQ(preset.SceneKind(), SceneKindCode::RealTime);
    Visualizer v;
    v.m_Scene_realtime = Scene_realtime::Create();
    Scene_realtime& scene = *v.m_Scene_realtime;
    bool ok = false;
    const auto log = CaptureLog([&] { ok = scene.Initialize(preset) && v.Initialize(preset); });
    ASSERT_TRUE(ok) << log.text;
    EXPECT_EQ(log.errors, Messages{});
    EXPECT_EQ(scene.m_Volume.m_Resolution.y, 512u);
    EXPECT_NE(scene.m_Volume.m_IntensityArray, nullptr);
    EXPECT_NE(scene.m_HdrEnvironmentLight.lightMapArray, nullptr);
    EXPECT_TRUE(scene.m_CLTF.channelPresent[VolumeType::Intensity]);
    // Initialising the visualizer with this scene also creates the scene's device copy.
    EXPECT_NE(v.m_Scene_realtime_GPU, nullptr);
    // Only the host-side members are checked after the release; they must all return to null.
    scene.ReleaseResources();
    EXPECT_EQ(scene.m_Volume.m_IntensityArray, nullptr);
    EXPECT_EQ(scene.m_HdrEnvironmentLight.lightMapArray, nullptr);
    EXPECT_EQ(scene.m_Film.spectrum1_device, nullptr);
}
