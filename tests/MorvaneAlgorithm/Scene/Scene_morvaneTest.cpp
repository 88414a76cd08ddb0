// The progressive scene: its shared owner, initialisation order, release and the
// render-enable rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "support/LogCapture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using Messages = std::vector<std::string>;

namespace {

// TearDown clears any device fault plan, so a test that stops between devSetFaultPlan and
// devClearFaultPlan cannot make allocations fail in the tests after it.
class SceneMorvane : public ::testing::Test {
protected:
    void TearDown() override { devClearFaultPlan(); }

    // A small device scene with one transfer function and one point light.
    static void smallScene(ScenePreset& preset) {
        preset.m_FilmPreset.width = 24;
        preset.m_FilmPreset.height = 16;
        // Test InitialisesEveryMemberAndReleasesTwiceHarmlessly expects this choice to show up as
        // m_IsGPU.
        preset.m_VisualizerPreset.device = "GPU";
        // One intensity transfer function, which after initialisation is expected to mark
        // channelPresent[Intensity] and to own a device opacity array.
        preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
        preset.m_VisLightManagerPreset.PointLights.emplace_back();
        // Inspect prints to stdout, so the output is captured and then discarded; the capture must
        // be ended before the next capture can start.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(preset.m_DataMapperPreset.m_CltfManagerPreset.Inspect());
        testing::internal::GetCapturedStdout();
    }
};

}  // namespace

TEST_F(SceneMorvane, LastOwnerReleasesTheMembers) {
    ScenePreset preset;
    preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(preset.m_DataMapperPreset.m_CltfManagerPreset.Inspect());
    testing::internal::GetCapturedStdout();
    // Kept outside the block so the handle can still be probed after both owners are gone.
    DevArray_t array = nullptr;
    {
        std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
        ASSERT_TRUE(scene->m_DataMapper.Initialize(preset));
        array = scene->m_DataMapper.cltf.sltf[0].array[SltfTable::Opacity];
        ASSERT_NE(array, nullptr);
        // Declared last, this second owner is destroyed first at the closing brace; the release is
        // expected only when scene, the last owner, goes.
        std::shared_ptr<Scene_morvane> other = scene;
    }
    // A second free of the same handle reports InvalidResourceHandle, which is how the test sees
    // that the members' release already ran.
    EXPECT_EQ(devFreeArray(array), DevError::InvalidResourceHandle);  // already freed
}

TEST_F(SceneMorvane, InitialisesEveryMemberAndReleasesTwiceHarmlessly) {
    ScenePreset preset;
    smallScene(preset);
    // Handed through to the image generator and read back below as saveSpp 64.
    preset.m_DL_GenerateImageDataPreset.saveSpp = 64;
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    bool ok = false;
    // CaptureLog runs the lambda and returns the log text and, separately, the error lines.
    const auto log = CaptureLog([&] { ok = scene->Initialize(preset); });
    ASSERT_TRUE(ok) << log.text;
    EXPECT_EQ(log.errors, Messages{});
    EXPECT_TRUE(scene->m_IsGPU);
    EXPECT_FALSE(scene->m_Enable) << "initialisation does not start rendering";
    EXPECT_EQ(scene->m_Film.width, 24u);
    EXPECT_NE(scene->m_Film.accumulation_device, nullptr);
    EXPECT_EQ(scene->m_Filter.m_Width, 24u);
    EXPECT_NE(scene->m_Volume.m_VolumeInfo.m_Resolution.x, 0u);
    EXPECT_EQ(scene->m_VisLightManager.pointLightCount, 1u);
    EXPECT_TRUE(scene->m_DataMapper.cltf.channelPresent[VolumeType::Intensity]);
    EXPECT_EQ(scene->m_DL_GenerateImageData.saveSpp, 64u);
    ASSERT_NE(scene->m_DL_GenerateImageData.host, nullptr);
    EXPECT_EQ(scene->m_DL_GenerateImageData.host->imageName, "img_0");
    EXPECT_FALSE(scene->m_DL_GenerateImageData.NextFrame(preset, 65, 1)) << "an idle generator applies no pose";

    const DevArray_t table = scene->m_DataMapper.cltf.sltf[0].array[SltfTable::Opacity];
    // The second pass finds every pointer already null and must still log no error.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(CaptureLog([&] { scene->ReleaseResources(); }).errors, Messages{});
        EXPECT_EQ(scene->m_Film.accumulation_device, nullptr);
        EXPECT_EQ(scene->m_Film.displayBuffer_host, nullptr);
        EXPECT_EQ(scene->m_Filter.m_Colour1.device, nullptr);
        EXPECT_EQ(scene->m_DataMapper.cltf.sltf[0].array[SltfTable::Opacity], nullptr);
    }
    EXPECT_EQ(devFreeArray(table), DevError::InvalidResourceHandle) << "freed once, by the first release";
    EXPECT_NE(scene->m_DL_GenerateImageData.host, nullptr) << "the generator lives until the last owner";
}

TEST_F(SceneMorvane, AFailingFilmStopsBeforeTheLaterMembers) {
    ScenePreset preset;
    smallScene(preset);
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    DevFaultPlan plan;
    plan.failAllocationAt = 1;  // the film's first device buffer
    devSetFaultPlan(plan);
    bool ok = true;
    const auto log = CaptureLog([&] { ok = scene->Initialize(preset); });
    // Cleared at once so that only the initialisation sees the failing allocation.
    devClearFaultPlan();
    EXPECT_FALSE(ok);
    // The device error is expected first and the scene's summary line last, with possibly others
    // between.
    ASSERT_GE(log.errors.size(), 2u);
    EXPECT_EQ(log.errors.front(), "Cuda memory error: out of memory");
    EXPECT_EQ(log.errors.back(), "Error Found in Scene Morvane Initialization!");
    EXPECT_EQ(scene->m_Camera.m_Exposure, preset.m_CameraPreset.Exposure) << "the camera ran before the film";
    // The filter, volume, lights and data mapper are still at their defaults, so initialisation
    // stops at the first member that fails.
    EXPECT_EQ(scene->m_Filter.m_Width, 0u);
    EXPECT_EQ(scene->m_Volume.m_VolumeInfo.m_Resolution.x, 0u);
    EXPECT_EQ(scene->m_VisLightManager.pointLightCount, 0u);
    EXPECT_FALSE(scene->m_DataMapper.cltf.channelPresent[VolumeType::Intensity]);
}

TEST_F(SceneMorvane, KeepRenderingFollowsTheEnableFlagAndTheSampleLimit) {
    struct Case {
        bool enable;
        bool limitOn;
        int32_t limit;
        uint64_t spp;
        bool keep;
    };
    // Rows read as: rendering goes on while spp is below the limit, so with limit 2052 it stops at
    // spp 2052 but not at 2051; a limit of 0 stops at spp 0; a negative limit keeps going even at
    // UINT64_MAX - 1; and a disabled scene never renders, whatever the limit.
    const Case cases[] = {
        {true, false, 0, 5000, true},  // no limit
        {true, true, 0, 0, false},     // limit 0: not even a first frame
        {true, true, 2052, 2052, false},
        {true, true, 2052, 2051, true},
        {true, true, -1, UINT64_MAX - 1, true},  // a negative limit never stops
        {false, false, 30, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " at " + std::to_string(c.spp));
        // A plain object is enough here, since only the enable flag and the film's counters are
        // read.
        Scene_morvane scene;
        scene.SetEnable(c.enable);
        scene.m_Film.sppLimitOn = c.limitOn;
        scene.m_Film.maxSpp = c.limit;
        scene.m_Film.spp = c.spp;
        EXPECT_EQ(scene.KeepRendering(), c.keep);
        // With enable true in most rows, the base Scene's m_Enable reached through the cast still
        // reads false, so SetEnable and KeepRendering use a different flag.
        EXPECT_FALSE(static_cast<Scene&>(scene).m_Enable) << "the base flag is not this kind's";
    }
}
