// The panels edit the shared scene description on the GUI thread while a render
// loop serves their change flags on a thread of its own, as in a running display
// window. Edits come faster than the loop's passes, some of them while it applies
// the previous ones; afterwards the scene holds the last value of every field a
// panel wrote, the loop never worked with half of an edit (a bound with the new
// lower end and the old upper one), a panel edit returns while a frame is being
// rendered, and a save made while a dropped volume loads sees a whole volume
// block. ThreadSanitizer runs these with the loop live.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "LoopSceneFixture.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/Camera/FilmWidget.h"
#include "MorvaneGUI/DataMapper/DataMapperDockWidget.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Display/SceneBindings.h"
#include "MorvaneGUI/Light/HDREnvironmentLightWidget.h"
#include "MorvaneGUI/Light/LightDockWidget.h"
#include "MorvaneGUI/Light/Vis_DirectionalLightWidget.h"
#include "MorvaneGUI/Light/Vis_PointLightWidget.h"
#include "MorvaneGUI/Main/DemoAssets.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Visualizer/VisualizerWidget.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"
#include "support/FlagBlock.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
using namespace MorvaneAlgorithm;
using Flag = ChangeFlag RenderingStatus::*;

namespace {

// Generous: the loop serves a burst of edits in a few passes of milliseconds.
constexpr int kWaitMs = 20000;
// Edits in one round of a burst; each edit of a round stores other values.
constexpr int kEdits = 24;

// Reads every byte of the blocks the panels edit, one byte at a time, under the
// edit lock. ThreadSanitizer does not see the loop's block copies as reads of the
// fields in them; these reads it sees, so a panel store made outside the lock is
// a race it reports.
void readPanelBlocks(const ScenePreset& preset) {
    const auto read = [](const auto& block) {
        const volatile unsigned char* bytes = reinterpret_cast<const volatile unsigned char*>(&block);
        unsigned sum = 0;
        for (size_t k = 0; k < sizeof(block); ++k) sum += bytes[k];
        return sum;
    };
    WithEditLock(preset, [&] {
        return read(preset.m_CameraPreset) + read(preset.m_FilmPreset) + read(preset.m_VisualizerPreset) +
               read(preset.m_MedicalVolumeDataPreset) + read(preset.m_HdrEnvironmentLightPreset) +
               read(preset.m_VisLightManagerPreset) + read(preset.m_DataMapperPreset) +
               read(preset.m_DL_GenerateImageDataPreset);
    });
}

// The real progressive steps, with the passes counted at their end and each
// update of a flag shown to `afterUpdate` and each frame to `duringRender`, both
// on the loop's thread (set them before the loop starts). After each update the
// panels' blocks are read under the edit lock (readPanelBlocks).
class WatchedBinding : public ProgressiveSceneBinding {
public:
    WatchedBinding(Scene_morvane& scene, Visualizer& visualizer, ScenePreset& preset)
        : ProgressiveSceneBinding(scene, visualizer, preset), m_Shared(preset) {}

    bool update(Flag flag) override {
        const bool result = ProgressiveSceneBinding::update(flag);
        readPanelBlocks(m_Shared);
        if (afterUpdate) afterUpdate(flag);
        return result;
    }
    bool render() override {
        if (duringRender) duringRender();
        return ProgressiveSceneBinding::render();
    }
    bool trainingFrameStep() override {
        const bool next = ProgressiveSceneBinding::trainingFrameStep();
        passes.fetch_add(1);
        return next;
    }

    std::function<void(Flag)> afterUpdate;
    std::function<void()> duringRender;
    std::atomic<int> passes{0};

private:
    const ScenePreset& m_Shared;
};

bool anyFlagRaised() {
    for (const ChangeFlagInfo& info : kChangeFlags) {
        if ((g_RenderingStatus.*info.flag).isRaised()) return true;
    }
    return false;
}

void expectSame(const float3& actual, const float3& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
}

// The volume files and their size as a saved scene document names them.
nlohmann::json savedVolumeFiles(const std::string& path) {
    std::ifstream in(path);
    const nlohmann::json document = nlohmann::json::parse(in);
    const nlohmann::json& volume = document.at("MedicalVolumeData");
    return nlohmann::json::array({volume.at("DataFiles"), volume.at("DataDim")});
}

bool sameMatrix(const Transform& a, const Transform& b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(a.m[r][c] - b.m[r][c]) > 1e-5f) return false;
        }
    }
    return true;
}

// The small scene of the update tests (4 × 3 × 2 volume with a mask and an octree,
// one light of each kind, a 24 × 16 film, ray casting) with its Visualizer and a
// render loop that runs the real steps on a thread of its own.
class PanelEditsWhileRendering : public ::testing::Test, protected LoopSceneTest::LoopScene {
protected:
    void SetUp() override {
        MorvaneTest::LowerAllFlags();
        ASSERT_NO_FATAL_FAILURE(build(VisualizerType::RayCasting));
        scene->SetEnable(true);
        thread.m_ScenePreset = preset;
    }
    void TearDown() override {
        stopLoop();
        MorvaneTest::LowerAllFlags();
    }

    void startLoop() {
        thread.m_IsRunning.store(true);
        loop = std::thread([this] { thread.runProgressiveLoop(binding); });
    }
    void stopLoop() {
        if (!loop.joinable()) return;
        thread.requestStop();
        loop.join();
    }
    // Waits until the loop has finished `count` more passes.
    bool waitForPasses(int count) {
        const int target = binding.passes.load() + count;
        return QTest::qWaitFor([&] { return binding.passes.load() >= target; }, kWaitMs);
    }
    // A burst of edits on this (the GUI) thread while the loop works: `edit(i)`
    // for i = 0, 1, ... kEdits − 1 over and over without a pause, until the loop
    // has finished `passes` passes meanwhile and a round of kEdits is complete, so
    // that the last edit is edit(kEdits − 1). The passes are counted without
    // synchronising with the loop: only the edit lock orders the panel's stores
    // and the loop's copies, and ThreadSanitizer sees every store the lock does
    // not order. Then waits until the loop has taken every flag and finished the
    // pass in which it applied them, and stops it, so that the scene can be read.
    // A failed wait is fatal (check HasFatalFailure).
    void editWhileRendering(const std::function<void(int)>& edit, int passes = 3) {
        startLoop();
        const int passesBefore = binding.passes.load(std::memory_order_relaxed);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        bool loopWorked = false;
        for (int i = 0; !loopWorked || i % kEdits != 0; ++i) {
            edit(i % kEdits);
            loopWorked = binding.passes.load(std::memory_order_relaxed) >= passesBefore + passes;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loop finished no passes";
        }
        ASSERT_TRUE(QTest::qWaitFor([] { return !anyFlagRaised(); }, kWaitMs)) << "flags left raised";
        ASSERT_TRUE(waitForPasses(2));
        stopLoop();
    }

    RenderingThread thread{nullptr};
    WatchedBinding binding{*scene, visualizer, *preset};
    std::thread loop;
};

constexpr int kLast = kEdits - 1;

}  // namespace

TEST_F(PanelEditsWhileRendering, CameraPanel) {
    CameraWidget panel(nullptr, preset);
    editWhileRendering([&](int i) {
        panel.m_ExposureSetter->setValue(0.10f + 0.02f * static_cast<float>(i));
        panel.m_FovSetter->setValue(20.0f + static_cast<float>(i));
        panel.m_LensRadiusSetter->setValue(0.01f * static_cast<float>(i));
        panel.m_FocalDistanceSetter->setValue(20.0f + static_cast<float>(i));
        panel.m_BackgroundLensRadiusSetter->setValue(0.02f * static_cast<float>(i));
        panel.m_PixelJitteringSetter->m_CheckBox.setChecked(i % 2 == 0);
    });
    ASSERT_FALSE(HasFatalFailure());
    const Camera& camera = scene->m_Camera;
    EXPECT_NEAR(camera.m_Exposure, 0.10f + 0.02f * kLast, 1e-5f);
    EXPECT_NEAR(scene->m_Film.exposure, 0.10f + 0.02f * kLast, 1e-5f);
    EXPECT_NEAR(camera.m_Fov, 20.0f + kLast, 1e-5f);
    EXPECT_NEAR(camera.m_LensRadius, 0.01f * kLast, 1e-5f);
    EXPECT_NEAR(camera.m_FocalDistance, 20.0f + kLast, 1e-5f);
    EXPECT_NEAR(camera.m_BackgroundLensRadius, 0.02f * kLast, 1e-5f);
    EXPECT_EQ(camera.m_PixelJittering, kLast % 2 == 0);
}

// The new size is committed with both of its sides, also in the shared preset
// that the view and the saves read.
TEST_F(PanelEditsWhileRendering, FilmPanel) {
    FilmWidget panel(nullptr, preset);
    editWhileRendering([&](int i) {
        panel.m_SppNeedLimitationSetter->m_CheckBox.setChecked(i % 2 == 1);
        panel.m_SppLimitationNumSetter->m_SpinBox.setValue(1000 + i);
        panel.m_OneChannelMaxValueSetter->setValue(1.0f + 0.5f * static_cast<float>(i));
        panel.m_AlphaBackgroundSetter->m_CheckBox.setChecked(i % 2 == 0);
        panel.m_AlphaWeightedSetter->m_CheckBox.setChecked(i % 2 == 1);
        panel.m_FilmTypeSetter->m_ComboBox.setCurrentIndex(i % 2);
        panel.m_WidthSetter->m_SpinBox.setValue(100 + i);
        panel.m_HeightSetter->m_SpinBox.setValue(100 + 2 * i);
        panel.m_ResetResolutionButton->click();
    });
    ASSERT_FALSE(HasFatalFailure());
    const Film_morvane& film = scene->m_Film;
    EXPECT_EQ(film.sppLimitOn, kLast % 2 == 1);
    EXPECT_EQ(film.maxSpp, 1000 + kLast);
    EXPECT_NEAR(film.oneChannelMax, 1.0f + 0.5f * kLast, 1e-5f);
    EXPECT_EQ(film.alphaBackground, kLast % 2 == 0);
    EXPECT_EQ(film.alphaWeighted, kLast % 2 == 1);
    EXPECT_EQ(film.type, kLast % 2);
    EXPECT_EQ(film.width, 100u + kLast);
    EXPECT_EQ(film.height, 100u + 2 * kLast);
    EXPECT_EQ(preset->m_FilmPreset.width, 100u + kLast);
    EXPECT_EQ(preset->m_FilmPreset.height, 100u + 2 * kLast);
}

TEST_F(PanelEditsWhileRendering, RendererPanel) {
    VisualizerWidget panel(nullptr, preset);
    editWhileRendering([&](int i) {
        const float f = static_cast<float>(i);
        panel.m_BenchMarkSetter->setValue(1.0f + 0.1f * f);
        panel.m_SamplingSetter->setValue(2.0f + 0.1f * f);
        panel.m_ShadowSetter->setValue(3.0f + 0.1f * f);
        panel.m_MaxScatteringSetter->m_SpinBox.setValue(1 + i % 10);
        panel.m_RayMarchingJitteringSetter->m_CheckBox.setChecked(i % 2 == 0);
        panel.m_SppSetter->m_SpinBox.setValue(1 + i % 4);
        panel.m_AmbientOcclusionSetter->m_CheckBox.setChecked(i % 2 == 1);
        panel.m_AmbientOcclusionModeSetter->m_ComboBox.setCurrentIndex(i % 3);
        panel.m_GradientShadingSetter->m_CheckBox.setChecked(i % 2 == 0);
        panel.m_ShowSliceSetter->m_CheckBox.setChecked(i % 2 == 1);
        panel.m_SliceAxisSetter->m_SpinBox.setValue(i % 3);
        panel.m_SliceIntervalSetter->m_SpinBox.setValue(i);
        panel.m_ShowMacroCellSetter->m_CheckBox.setChecked(i % 2 == 0);
        panel.m_MaxDensityScaleSetter->setValue(0.01f * f);
    });
    ASSERT_FALSE(HasFatalFailure());
    const VisualizerParameters& p = scene->m_VisualizerParameters;
    EXPECT_NEAR(p.StepLengthBenchMark, 1.0f + 0.1f * kLast, 1e-5f);
    EXPECT_NEAR(p.SamplingStepLength, 2.0f + 0.1f * kLast, 1e-5f);
    EXPECT_NEAR(p.ShadowStepLength, 3.0f + 0.1f * kLast, 1e-5f);
    EXPECT_EQ(p.maxScattering, 1 + kLast % 10);
    EXPECT_EQ(p.rayMarchingJittering, kLast % 2 == 0);
    EXPECT_EQ(p.SppOneFrame, 1 + kLast % 4);
    EXPECT_EQ(p.usingAmbientOcclusion, kLast % 2 == 1);
    EXPECT_EQ(p.AmbientOcclusionMode, kLast % 3);
    EXPECT_EQ(p.usingGradientBasedShading, kLast % 2 == 0);
    EXPECT_EQ(p.isShowSlice, kLast % 2 == 1);
    EXPECT_EQ(p.Axis, kLast % 3);
    EXPECT_EQ(p.Interval, kLast);
    EXPECT_EQ(p.ShowMacroCellMaxDensity, kLast % 2 == 0);
    EXPECT_NEAR(p.MaxDensityScale, 0.01f * kLast, 1e-5f);
}

// A colour arrives with its three channels together.
TEST_F(PanelEditsWhileRendering, EnvironmentLightPanel) {
    HDREnvironmentLightWidget panel(nullptr, preset);
    const auto colour = [](int i, float base) {
        return float3{base, base + 0.01f * static_cast<float>(i), 0.5f - 0.01f * static_cast<float>(i)};
    };
    editWhileRendering([&](int i) {
        const float f = static_cast<float>(i);
        panel.m_IlluminRadianceScaleSetter->setValue(1.0f + f);
        panel.m_BackgroundRadianceScaleSetter->setValue(2.0f + f);
        const float3 illumin = colour(i, 0.1f), background = colour(i, 0.2f);
        const float illuminRgb[3] = {illumin.x, illumin.y, illumin.z};
        const float backgroundRgb[3] = {background.x, background.y, background.z};
        emit panel.m_ConstIlluminRadianceSetter->signal_valueChanged(illuminRgb);
        emit panel.m_ConstBackgroundRadianceSetter->signal_valueChanged(backgroundRgb);
        panel.m_RotateXSetter->setValue(-90.0f + f);
        panel.m_RotateYSetter->setValue(10.0f + f);
        panel.m_BackgroundRotateXSetter->setValue(30.0f - f);
        panel.m_BackgroundRotateYSetter->setValue(40.0f + f);
        panel.m_UsingEnvironmentLightSetter->m_CheckBox.setChecked(i % 2 == 0);
        panel.m_BackgroundRotateModeSetter->m_CheckBox.setChecked(i % 2 == 1);
    });
    ASSERT_FALSE(HasFatalFailure());
    const HdrEnvironmentLight& light = scene->m_HdrEnvironmentLight;
    EXPECT_NEAR(light.illuminRadianceScale, 1.0f + kLast, 1e-5f);
    EXPECT_NEAR(light.backgroundRadianceScale, 2.0f + kLast, 1e-5f);
    const float3 illumin = colour(kLast, 0.1f), background = colour(kLast, 0.2f);
    EXPECT_NEAR(light.constIlluminRadiance.y, illumin.y, 1e-6f);
    EXPECT_NEAR(light.constIlluminRadiance.z, illumin.z, 1e-6f);
    EXPECT_NEAR(light.constBackgroundRadiance.y, background.y, 1e-6f);
    EXPECT_NEAR(light.constBackgroundRadiance.z, background.z, 1e-6f);
    EXPECT_TRUE(sameMatrix(light.lightRotateX, RotateX(-90.0f + kLast)));
    EXPECT_TRUE(sameMatrix(light.lightRotateY, RotateY(10.0f + kLast)));
    EXPECT_TRUE(sameMatrix(light.backgroundRotateX, RotateX(30.0f - kLast)));
    EXPECT_TRUE(sameMatrix(light.backgroundRotateY, RotateY(40.0f + kLast)));
    EXPECT_EQ(light.usingIllumin, kLast % 2 == 0);
    EXPECT_EQ(light.backgroundRotate, kLast % 2 == 1);
}

// The light dock's switches and the point and directional light editors: the
// scene's lights are what their records give.
TEST_F(PanelEditsWhileRendering, LightPanel) {
    LightDockWidget dock(nullptr, preset);
    editWhileRendering([&](int i) {
        const float f = static_cast<float>(i);
        dock.m_ShowLightSetter->m_CheckBox.setChecked(i % 2 == 0);
        dock.m_UseLightSetter->m_CheckBox.setChecked(i % 2 == 1);
        Vis_LightWidget* const editors[] = {dock.m_PointLightWidget, dock.m_DirectionalLightWidget};
        for (Vis_LightWidget* editor : editors) {
            editor->m_LatitudeSetter->setValue(10.0f + f);
            editor->m_LongitudeSetter->setValue(100.0f + 2.0f * f);
            editor->m_ScaleSetter->setValue(1.0f + f);
            const float rgb[3] = {0.5f, 0.01f * f, 1.0f - 0.01f * f};
            emit editor->m_RadianceSetter->signal_valueChanged(rgb);
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    const VisLightManager& lights = scene->m_VisLightManager;
    EXPECT_EQ(lights.showVisLight, kLast % 2 == 0);
    EXPECT_EQ(lights.useVisLight, kLast % 2 == 1);
    const VisLightManagerPreset& records = preset->m_VisLightManagerPreset;
    ASSERT_EQ(records.PointLights.size(), 1u);
    EXPECT_NEAR(records.PointLights[0].latitude, 10.0f + kLast, 1e-5f);
    Vis_PointLight point{};
    ASSERT_TRUE(point.FromPreset(records.PointLights[0]));
    expectSame(lights.pointLights[0].radiance, point.radiance, "point light radiance");
    expectSame(lights.pointLights[0].position, point.position, "point light position");
    ASSERT_EQ(records.DirectionalLights.size(), 1u);
    Vis_DirectionalLight directional{};
    ASSERT_TRUE(directional.FromPreset(records.DirectionalLights[0]));
    expectSame(lights.directionalLights[0].radiance, directional.radiance, "directional light radiance");
    expectSame(lights.directionalLights[0].direction, directional.direction, "directional light direction");
}

TEST_F(PanelEditsWhileRendering, VolumePanel) {
    VolumeWidget panel(nullptr, preset);
    editWhileRendering([&](int i) {
        const float f = static_cast<float>(i);
        panel.m_MaxGradientMagnitudeSetter->setValue(100.0f + f);
        panel.m_ContourScaleSetter->setValue(0.2f + 0.02f * f);
        for (size_t k = 0; k < 4; ++k) panel.m_PerturbationSetters[k]->setValue(0.1f * f + static_cast<float>(k));
        panel.m_VolumeSamplingSetter->m_ComboBox.setCurrentIndex(i % 3);
        panel.m_DDALevelSetter->m_ComboBox.setCurrentIndex(i % 5);
        emit panel.m_BoundXSetter->signal_valueChanged(0.01 * i, 0.5 + 0.01 * i);
        emit panel.m_BoundZSetter->signal_valueChanged(0.3, 0.9 - 0.01 * i);
        panel.m_GridXSetter->m_SpinBox.setValue(i % 3);
        panel.m_GridThicknessSetter->m_SpinBox.setValue(1 + i % 2);
        panel.m_NodeLevelSetter->m_ComboBox.setCurrentIndex(1 + i % 3);
        panel.m_ShowAOctreeNodeSetter->m_CheckBox.setChecked(i % 2 == 0);
        panel.m_NodeXIndexSetter->m_SpinBox.setValue(1);
    });
    ASSERT_FALSE(HasFatalFailure());
    const Volume_morvane& volume = scene->m_Volume;
    const VolumeInfo& info = volume.m_VolumeInfo;
    EXPECT_NEAR(info.m_GradientMagnitude.maxGradientMagnitude, 100.0f + kLast, 1e-4f);
    EXPECT_NEAR(volume.m_ContourScale, 0.2f + 0.02f * kLast, 1e-5f);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(info.m_PerturbationScales[k], 0.1f * kLast + static_cast<float>(k), 1e-5f);
    }
    EXPECT_EQ(volume.m_VolumeSamplingWay, kLast % 3);
    EXPECT_EQ(volume.m_DDALevel, kLast % 5);
    const float width = static_cast<float>(info.m_Resolution.x) * info.m_VoxelSpacing.x;
    EXPECT_NEAR(info.m_Bound.Min.x, width * 0.01f * kLast, 1e-4f);
    EXPECT_NEAR(info.m_Bound.Max.x, width * (0.5f + 0.01f * kLast), 1e-4f);
    const float depth = static_cast<float>(info.m_Resolution.z) * info.m_VoxelSpacing.z;
    EXPECT_NEAR(info.m_Bound.Max.z, depth * (0.9f - 0.01f * kLast), 1e-4f);
    const Octree& octree = volume.m_Octree;
    EXPECT_EQ(octree.m_ShowANode, kLast % 2 == 0);
    EXPECT_EQ(octree.m_ShowLevel, 1 + kLast % 3);
    EXPECT_EQ(octree.m_NodeIndex.x, 1u);
}

TEST_F(PanelEditsWhileRendering, DataMapperPanel) {
    ParserScene parser;
    parser.scenePreset = preset;
    DataMapperDockWidget dock(nullptr, &parser);
    ASSERT_NE(dock.modeComboBox(), nullptr);
    editWhileRendering([&](int i) {
        dock.fetchModeComboBox()->m_ComboBox.setCurrentIndex(i % 6);
        dock.modeComboBox()->m_ComboBox.setCurrentIndex(i % 3);
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(scene->m_DataMapper.DataMapperMode, kLast % 3);
    // Back in DM_Mode_CLTF every table is baked again, with the last fetch mode.
    dock.modeComboBox()->m_ComboBox.setCurrentIndex(DataMapperMode::DM_Mode_CLTF);
    editWhileRendering([&](int) {});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(scene->m_DataMapper.DataMapperMode, DataMapperMode::DM_Mode_CLTF);
    EXPECT_EQ(scene->m_DataMapper.cltf.CLTF_FetchMode, kLast % 6);
}

// A bound is moved as a whole: the loop applies many of these moves while they
// come, and never one with the new lower end and the old upper end (which would
// be an empty box, start beyond end).
TEST_F(PanelEditsWhileRendering, BoundIsNeverSeenWithItsStartBeyondItsEnd) {
    VolumeWidget panel(nullptr, preset);
    std::atomic<int> applied{0}, inverted{0};
    binding.afterUpdate = [&](Flag flag) {
        if (flag != &RenderingStatus::m_VolumeBoundChanged) return;
        const Bounds3& box = scene->m_Volume.m_VolumeInfo.m_Bound;
        applied.fetch_add(1);
        if (box.Min.x > box.Max.x || box.Min.y > box.Max.y) inverted.fetch_add(1);
    };
    editWhileRendering([&](int i) {
        const bool high = i % 2 == 0;
        emit panel.m_BoundXSetter->signal_valueChanged(high ? 0.8 : 0.1, high ? 0.9 : 0.2);
        emit panel.m_BoundYSetter->signal_valueChanged(high ? 0.7 : 0.0, high ? 1.0 : 0.3);
    }, 10);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(applied.load(), 8) << "the loop applied too few bound edits for the test to say anything";
    EXPECT_EQ(inverted.load(), 0);
    // The last move is the one shown.
    const Bounds3& box = scene->m_Volume.m_VolumeInfo.m_Bound;
    const VolumeInfo& info = scene->m_Volume.m_VolumeInfo;
    EXPECT_NEAR(box.Min.x, static_cast<float>(info.m_Resolution.x) * info.m_VoxelSpacing.x * 0.1f, 1e-4f);
}

// "Permute X-Y" clicks while the interpolation of the intensity changes: each
// permutation of the 4 × 3 × 2 volume gives it another extent, so the loop makes
// the device copies anew, with the interpolation the loop last took. Every round
// clicks an even number of times, so the voxels end as loaded.
TEST_F(PanelEditsWhileRendering, PermuteClicksWhileTheInterpolationChanges) {
    VolumeWidget panel(nullptr, preset);
    const VolumeInfo& info = scene->m_Volume.m_VolumeInfo;
    const uint3 loaded = info.m_Resolution;
    const std::vector<float> voxels(info.m_Intensity.data, info.m_Intensity.data + voxelCount(loaded));
    ComboBoxSetWidget* interpolation = panel.m_InterpolationSetters[VolumeType::Intensity];
    ASSERT_NE(interpolation, nullptr);
    editWhileRendering([&](int i) {
        panel.m_PermuteXYButton->click();
        interpolation->m_ComboBox.setCurrentIndex(i % 2);
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(info.m_Resolution.x, loaded.x);
    EXPECT_EQ(info.m_Resolution.y, loaded.y);
    EXPECT_EQ(std::vector<float>(info.m_Intensity.data, info.m_Intensity.data + voxelCount(loaded)), voxels);
    const MedicalVolumeDataPreset& block = preset->m_MedicalVolumeDataPreset;
    EXPECT_TRUE(block.Placement().IsIdentity());
    EXPECT_TRUE(block.PendingReorder().IsIdentity());
    EXPECT_EQ(block.LoadedResolution.x, loaded.x);
}

// The loop held inside a frame: every panel edit still returns, and the loop
// takes them after the frame.
TEST_F(PanelEditsWhileRendering, AnEditDuringAFrameReturnsAtOnce) {
    CameraWidget camera(nullptr, preset);
    VolumeWidget volume(nullptr, preset);
    std::mutex latch;
    std::condition_variable changed;
    bool inFrame = false, release = false;
    binding.duringRender = [&] {
        std::unique_lock<std::mutex> lock(latch);
        if (release) return;
        inFrame = true;
        changed.notify_all();
        // Let go after a while in any case, so that a fault ends the test instead of hanging it.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        inFrame = false;
    };
    startLoop();
    {
        std::unique_lock<std::mutex> lock(latch);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return inFrame; }));
    }
    camera.m_FovSetter->setValue(33.0f);
    emit volume.m_BoundXSetter->signal_valueChanged(0.25, 0.75);
    volume.m_ContourScaleSetter->setValue(2.0f);
    bool stillInFrame = false;
    {
        std::lock_guard<std::mutex> lock(latch);
        stillInFrame = inFrame;
        release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(stillInFrame) << "the edits waited until the frame was done";
    ASSERT_TRUE(QTest::qWaitFor([] { return !anyFlagRaised(); }, kWaitMs));
    ASSERT_TRUE(waitForPasses(1));
    stopLoop();
    EXPECT_NEAR(scene->m_Camera.m_Fov, 33.0f, 1e-5f);
    EXPECT_NEAR(scene->m_Volume.m_ContourScale, 2.0f, 1e-5f);
}

// A dropped volume is read on the loop's thread while the GUI saves the scene
// again and again: each save names a whole volume (the old files with their
// size, or the dropped ones with theirs, never a mixture), and once the load is
// served the shared block holds what it found.
TEST_F(PanelEditsWhileRendering, SavesDuringADroppedVolumesLoad) {
    ASSERT_TRUE(std::filesystem::exists(demoHead)) << "the build writes the demo data";
    const std::string saved = (dir.path() / "scene.json").string();
    ASSERT_TRUE(preset->SaveToJsonFile(saved, ""));
    const nlohmann::json before = savedVolumeFiles(saved);

    bool loaded = false;
    QObject context;
    QObject::connect(&g_RenderingStatus, &RenderingStatus::volumeDataReload, &context, [&] { loaded = true; });
    std::vector<nlohmann::json> during;
    startLoop();
    {
        std::lock_guard<std::mutex> lock(preset->m_EditMutex);
        preset->m_MedicalVolumeDataPreset.ReloadPath = demoHead.string();
    }
    g_RenderingStatus.m_VolumeFileDropped.raise();
    const auto start = std::chrono::steady_clock::now();
    while (!loaded && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kWaitMs)) {
        ASSERT_TRUE(preset->SaveToJsonFile(saved, ""));
        during.push_back(savedVolumeFiles(saved));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(waitForPasses(1));
    stopLoop();

    const MedicalVolumeDataPreset& block = preset->m_MedicalVolumeDataPreset;
    EXPECT_EQ(block.LoadedResolution.x, kDemoHeadResolution.x);
    EXPECT_EQ(block.LoadedResolution.z, kDemoHeadResolution.z);
    EXPECT_NE(block.Histogram.ChannelBins(VolumeType::Intensity), nullptr);
    ASSERT_TRUE(preset->SaveToJsonFile(saved, ""));
    const nlohmann::json after = savedVolumeFiles(saved);
    ASSERT_NE(before, after);
    EXPECT_FALSE(during.empty());
    for (const nlohmann::json& files : during) EXPECT_TRUE(files == before || files == after) << files.dump();
}
