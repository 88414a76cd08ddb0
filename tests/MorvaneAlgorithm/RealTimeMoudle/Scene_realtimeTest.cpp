// The real-time scene: its seven announced initialisation steps, release and the
// render-enable rule.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "Volume_rtFixture.h"
#include "support/LogCapture.h"

using namespace MorvaneAlgorithm;
using namespace Volume_rtTest;
using MorvaneTest::CaptureLog;
using Messages = std::vector<std::string>;

namespace {

// Initialize must log these seven messages in this order, even when one of its steps fails.
const Messages kAnnouncements = {
    "Initialize Visualizer...",    "Initialize Scene Camera...",
    "Initialize Scene Film...",    "Initialize Volume...",
    "Initialize Scalar Linear TransferFunction...", "Initialize Light...",
    "Initialize HDR Environment...",
};

// A real-time scene description: a 4 x 3 x 2 volume, one transfer function and
// one light of each kind, on a 20 x 12 device film.
void realTimeScene(ScenePreset& preset, const MorvaneTest::TempDir& dir) {
    setIntensity(preset, dir, uint3{4, 3, 2}, positionVoxels(uint3{4, 3, 2}));
    preset.m_VisualizerPreset.VisualizerType = VisualizerType::RealTimeRealisticDVR;
    preset.m_VisualizerPreset.device = "GPU";
    preset.m_FilmPreset.width = 20;
    preset.m_FilmPreset.height = 12;
    // One intensity transfer function is added, and Inspect must accept it before Initialize reads
    // it. Stdout is captured around Inspect so its printed output is discarded.
    preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    preset.m_VisLightManagerPreset.PointLights.emplace_back();
    preset.m_VisLightManagerPreset.DirectionalLights.emplace_back();
    preset.m_VisLightManagerPreset.QuadAreaLights.emplace_back();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(preset.m_DataMapperPreset.m_CltfManagerPreset.Inspect());
    testing::internal::GetCapturedStdout();
}

// The Info lines the scene itself logged (its members log their own).
Messages sceneAnnouncements(const std::string& text) {
    // Only lines whose source location is Scene_realtime are kept, so messages that the scene's
    // members log from their own sources are dropped.
    Messages lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" in MorvaneAlgorithm/RealTimeMoudle/Scene_realtime at ") == std::string::npos) continue;
        const Messages m = MorvaneTest::MessagesAfter(line, "Algorithm-Info: \x1b[m");
        lines.insert(lines.end(), m.begin(), m.end());
    }
    return lines;
}

}  // namespace

// Settings from the visualizer preset must reach m_VisualizerParameters. Film, volume, transfer
// function and light values must also arrive. ReleaseResources is called twice, and both passes
// must leave the volume array, the opacity table, a film device plane and the display set to null.
TEST(SceneRealtime, InitialisesInSevenAnnouncedStepsAndReleasesTwiceHarmlessly) {
    MorvaneTest::TempDir dir;
    ScenePreset preset;
    realTimeScene(preset, dir);
    preset.m_VisualizerPreset.SppOneFrame = 3;
    preset.m_VisualizerPreset.usingAmbientOcclusion = true;
    std::shared_ptr<Scene_realtime> scene = Scene_realtime::Create();
    bool ok = false;
    const auto log = CaptureLog([&] { ok = scene->Initialize(preset); });
    ASSERT_TRUE(ok) << log.text;
    EXPECT_EQ(sceneAnnouncements(log.text), kAnnouncements) << log.text;
    EXPECT_EQ(scene->m_VisualizerParameters.SppOneFrame, 3) << "parameter group";
    EXPECT_TRUE(scene->m_VisualizerParameters.usingAmbientOcclusion) << "shading group";
    EXPECT_EQ(scene->m_Film.width, 20u);
    EXPECT_NE(scene->m_Volume.m_IntensityArray, nullptr);
    EXPECT_TRUE(scene->m_CLTF.channelPresent[VolumeType::Intensity]);
    EXPECT_EQ(scene->m_VisLightManager.quadAreaLightCount, 1u);

    // The handle is copied before release so the final free can show the array was freed only
    // once.
    const DevArray_t volume = scene->m_Volume.m_IntensityArray;
    for (int pass = 0; pass < 2; ++pass) {
        scene->ReleaseResources();
        EXPECT_EQ(scene->m_Volume.m_IntensityArray, nullptr);
        EXPECT_EQ(scene->m_CLTF.sltf[0].array[SltfTable::Opacity], nullptr);
        EXPECT_EQ(scene->m_Film.spectrum1_device, nullptr);
        EXPECT_EQ(scene->m_Film.displayBuffer_host, nullptr);
    }
    // A second free of the copied handle must report InvalidResourceHandle.
    EXPECT_EQ(devFreeArray(volume), DevError::InvalidResourceHandle) << "freed once";
}

// Pointing the intensity channel at a missing file makes the volume step fail, so Initialize
// returns false but still logs all seven messages. The film, which comes before the volume, is set
// up. The transfer function, lights and HDR environment after it stay in their default state.
TEST(SceneRealtime, AFailingVolumeStillAnnouncesTheLaterStepsButRunsNone) {
    MorvaneTest::TempDir dir;
    ScenePreset preset;
    realTimeScene(preset, dir);
    preset.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Intensity].filePath = dir.file("missing.raw");
    std::shared_ptr<Scene_realtime> scene = Scene_realtime::Create();
    bool ok = true;
    const auto log = CaptureLog([&] { ok = scene->Initialize(preset); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(sceneAnnouncements(log.text), kAnnouncements) << log.text;
    EXPECT_FALSE(log.errors.empty()) << "the volume says why";
    EXPECT_EQ(scene->m_Film.width, 20u) << "the steps before the volume ran";
    EXPECT_FALSE(scene->m_CLTF.channelPresent[VolumeType::Intensity]);
    EXPECT_EQ(scene->m_VisLightManager.pointLightCount, 0u);
    EXPECT_EQ(scene->m_VisLightManager.quadAreaLightCount, 0u);
    EXPECT_FALSE(scene->m_HdrEnvironmentLight.onGPU);
}

// sppLimitOn with maxSpp 0 is set, yet KeepRendering still returns true for both enable values.
// SetEnable only stores the flag in m_Enable.
TEST(SceneRealtime, KeepsRenderingWhateverTheEnableFlagSays) {
    Scene_realtime scene;
    scene.m_Film.sppLimitOn = true;
    scene.m_Film.maxSpp = 0;
    for (const bool enable : {true, false}) {
        scene.SetEnable(enable);
        EXPECT_EQ(scene.m_Enable, enable) << "the base flag stores it";
        EXPECT_TRUE(scene.KeepRendering());
    }
}
