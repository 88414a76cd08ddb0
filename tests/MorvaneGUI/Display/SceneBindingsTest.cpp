// The render loops' steps on real scenes: every flag a loop takes reaches an
// update of its scene kind, and the steps that do more than call one update (the
// film resolution with its failure, single lights by index, a dropped volume with
// the octree following the new grid) change what they should.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LoopSceneFixture.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneGUI/Display/SceneBindings.h"
#include "MorvaneGUI/Main/DemoAssets.h"
#include "support/FlagBlock.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Scene/SceneUpdateFixture.h"

using namespace MorvaneGUI;
using namespace MorvaneAlgorithm;
using RS = RenderingStatus;
using Flag = ChangeFlag RenderingStatus::*;

namespace {

constexpr const char* kNoUpdate = "This scene has no update for";

bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// The flags the real-time loop takes (the single-light flags go through
// updateLight); every other flag stays raised while it runs.
const Flag kRealtimeFlags[] = {
    &RS::m_VolumeRotationChanged,  &RS::m_VolumeTranslationChanged,    &RS::m_VolumeBoundChanged,
    &RS::m_VolumePermuteChanged,   &RS::m_VolumeFlipChanged,           &RS::m_FilmResolutionChanged,
    &RS::m_FilmOptionsChanged,     &RS::m_TransferFunctionChanged,     &RS::m_PointLightListChanged,
    &RS::m_DirectionalLightListChanged, &RS::m_QuadAreaLightListChanged, &RS::m_LightSwitchesChanged,
    &RS::m_EnvironmentLightChanged, &RS::m_EnvironmentLightRotationChanged, &RS::m_CameraTransformChanged,
    &RS::m_ExposureChanged,        &RS::m_CameraProjectionChanged,     &RS::m_VisualizerParametersChanged,
    &RS::m_VisualizerShadingChanged,
};

bool isSingleLightFlag(Flag flag) {
    return flag == &RS::m_PointLightChanged || flag == &RS::m_DirectionalLightChanged ||
           flag == &RS::m_QuadAreaLightChanged;
}

// The small scene of the update tests (4 × 3 × 2 volume with a mask, one light of
// each kind, 24 × 16 film) with an octree, in a folder of its own with the
// program's output folders, and a Visualizer with its device copy.
class ProgressiveBinding : public ::testing::Test, protected LoopSceneTest::LoopScene {
protected:
    void SetUp() override {
        MorvaneTest::LowerAllFlags();
        ASSERT_NO_FATAL_FAILURE(build(VisualizerType::IsoSurface));
        ASSERT_TRUE(binding.refreshOctree());
        std::filesystem::create_directories("Save/Output");
        std::filesystem::create_directories("Save/RenderedImages");
    }
    void TearDown() override {
        devClearFaultPlan();
        MorvaneTest::LowerAllFlags();
    }

    ProgressiveSceneBinding binding{*scene, visualizer, *preset};
};

}  // namespace

// A flag without a step would be taken and cleared with nothing applied: the
// edit would be lost without a trace.
TEST_F(ProgressiveBinding, EveryFlagReachesAnUpdate) {
    for (const ChangeFlagInfo& info : kChangeFlags) {
        if (info.flag == &RS::m_ResetAccumulation || info.flag == &RS::m_VolumeFileDropped) continue;
        SCOPED_TRACE(info.name);
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] {
            if (isSingleLightFlag(info.flag)) {
                binding.updateLight(info.flag, 0);
            } else {
                binding.update(info.flag);
            }
        });
        EXPECT_FALSE(mentions(log.guiErrors, kNoUpdate)) << log.text;
    }
    EXPECT_TRUE(binding.render());
}

TEST_F(ProgressiveBinding, StepsChangeTheSceneTheirFlagNames) {
    // Exposure: camera and film, without touching the samples.
    scene->m_Film.spp = 9;
    preset->m_CameraPreset.Exposure = 0.625f;
    EXPECT_TRUE(binding.update(&RS::m_ExposureChanged));
    EXPECT_FLOAT_EQ(scene->m_Camera.m_Exposure, 0.625f);
    EXPECT_FLOAT_EQ(scene->m_Film.exposure, 0.625f);
    EXPECT_EQ(binding.sampleCount(), 9u);

    // The film takes the pending size.
    preset->m_FilmPreset.PendingWidth = 40;
    preset->m_FilmPreset.PendingHeight = 30;
    EXPECT_TRUE(binding.update(&RS::m_FilmResolutionChanged));
    EXPECT_EQ(preset->m_FilmPreset.width, 40u);
    EXPECT_EQ(scene->m_Film.width, 40u);
    EXPECT_EQ(scene->m_Film.height, 30u);

    // A single-light edit updates the light at its index.
    preset->m_VisLightManagerPreset.QuadAreaLights.emplace_back();
    ASSERT_TRUE(binding.update(&RS::m_QuadAreaLightListChanged));
    ASSERT_EQ(scene->m_VisLightManager.quadAreaLightCount, 2u);
    preset->m_VisLightManagerPreset.QuadAreaLights[1].distance = 77.0f;
    binding.updateLight(&RS::m_QuadAreaLightChanged, 1);
    EXPECT_FLOAT_EQ(scene->m_VisLightManager.quadAreaLights[1].distance, 77.0f);
    EXPECT_NE(scene->m_VisLightManager.quadAreaLights[0].distance, 77.0f);
}

// A film that cannot be rebuilt stops the frames (the loop keeps applying flags).
TEST_F(ProgressiveBinding, FailedFilmResolutionStopsRendering) {
    scene->SetEnable(true);
    ASSERT_TRUE(binding.keepRendering());
    preset->m_FilmPreset.PendingWidth = 64;
    preset->m_FilmPreset.PendingHeight = 64;
    DevFaultPlan plan;
    plan.failAllocationAt = 1;
    devSetFaultPlan(plan);
    bool ok = true;
    MorvaneTest::CaptureLog([&] { ok = binding.update(&RS::m_FilmResolutionChanged); });
    devClearFaultPlan();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(binding.keepRendering());
}

// A dropped ".info" of another size: the scene holds the new voxels and the
// octree is fitted to the new grid before the next frame, so its empty-space
// skipping never works from the old volume's cells.
TEST_F(ProgressiveBinding, DroppedVolumeReplacesTheVoxelsAndTheOctreeFollows) {
    ASSERT_TRUE(std::filesystem::exists(demoHead)) << "the build writes the demo data";
    preset->m_MedicalVolumeDataPreset.ReloadPath = demoHead.string();
    bool full = false;
    ASSERT_TRUE(binding.prepareReload(full));
    EXPECT_TRUE(full);
    bool reloaded = false;
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { reloaded = binding.reload(full); });
    ASSERT_TRUE(reloaded) << log.text;
    const uint3 size = scene->m_Volume.m_VolumeInfo.m_Resolution;
    EXPECT_EQ(size.x, kDemoHeadResolution.x);
    EXPECT_EQ(size.z, kDemoHeadResolution.z);
    const uint3 grid = scene->m_Volume.m_Octree.m_GridResolution;
    EXPECT_EQ(grid.x, kDemoHeadResolution.x);
    EXPECT_EQ(grid.y, kDemoHeadResolution.y);
    EXPECT_EQ(grid.z, kDemoHeadResolution.z);
    EXPECT_TRUE(binding.render());

    // A drop that names no usable file is refused and the volume stays.
    preset->m_MedicalVolumeDataPreset.ReloadPath = dir.path().string() + "/missing.info";
    MorvaneTest::CaptureLog([&] { EXPECT_FALSE(binding.prepareReload(full)); });
    EXPECT_EQ(scene->m_Volume.m_VolumeInfo.m_Resolution.x, kDemoHeadResolution.x);
}

TEST(RealtimeBinding, EveryFlagOfItsLoopReachesAnUpdate) {
    MorvaneTest::TempDir dir;
    auto preset = std::make_shared<ScenePreset>();
    ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::smallScene(*preset, dir, VisualizerType::RealTimeRealisticDVR));
    auto scene = Scene_realtime::Create();
    ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::initialize(*scene, *preset));
    Visualizer visualizer;
    visualizer.m_Scene_realtime = scene;
    ASSERT_TRUE(visualizer.Initialize(*preset));
    RealtimeSceneBinding binding(*scene, visualizer, *preset);

    std::vector<Flag> flags(std::begin(kRealtimeFlags), std::end(kRealtimeFlags));
    flags.push_back(&RS::m_PointLightChanged);
    flags.push_back(&RS::m_DirectionalLightChanged);
    flags.push_back(&RS::m_QuadAreaLightChanged);
    for (const Flag flag : flags) {
        SCOPED_TRACE(findChangeFlag(flag)->name);
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] {
            if (isSingleLightFlag(flag)) {
                binding.updateLight(flag, 0);
            } else {
                binding.update(flag);
            }
        });
        EXPECT_FALSE(mentions(log.guiErrors, kNoUpdate)) << log.text;
    }
    preset->m_CameraPreset.Exposure = 0.5f;
    EXPECT_TRUE(binding.update(&RS::m_ExposureChanged));
    EXPECT_FLOAT_EQ(scene->m_Camera.m_Exposure, 0.5f);
    EXPECT_TRUE(binding.render());
}
