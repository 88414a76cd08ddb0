// The renderer, scene and volume docks of a display window whose render loop is
// running: an edit made in a dock reaches the rendered scene on the loop's next
// pass, and a request that only the progressive loop serves waits under the
// real-time loop. The windows are not shown; their loops render all the same.
#include <gtest/gtest.h>

#include <QObject>
#include <QRadioButton>
#include <QPushButton>

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DisplayWindowTestSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneGUI/Camera/CameraDockWidget.h"
#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Scene/SceneDockWidget.h"
#include "MorvaneGUI/Scene/SceneWidget.h"
#include "MorvaneGUI/Visualizer/VisualizerDockWidget.h"
#include "MorvaneGUI/Visualizer/VisualizerWidget.h"
#include "MorvaneGUI/Volume/VolumeDockWidget.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using DisplayTest::DisplayWindowFixture;
using DisplayTest::SceneSpec;
using DisplayTest::waitForFrames;
using DisplayTest::waitUntilServed;
using Texts = std::vector<std::string>;

namespace {

// The translation part of a transform.
std::array<float, 3> translation(const MorvaneAlgorithm::Transform& t) { return {t.m[0][3], t.m[1][3], t.m[2][3]}; }

bool isIdentity(const MorvaneAlgorithm::Transform& t) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(t.m[r][c] - (r == c ? 1.0f : 0.0f)) > 1e-6f) return false;
        }
    }
    return true;
}

}  // namespace

class PanelsInARunningWindow : public DisplayWindowFixture {
protected:
    PanelsInARunningWindow() { MorvaneTest::LowerAllFlags(); }
    ~PanelsInARunningWindow() override { MorvaneTest::LowerAllFlags(); }
};

// The head CT as the display window opens it: "Nearest" in the intensity
// interpolation group turns the intensity texture's filtering off on the next
// pass, "TriLinear" on again.
TEST_F(PanelsInARunningWindow, HeadCtInterpolationEditReachesTheTextureOnTheNextPass) {
    MORVANE_REQUIRE_SHARED_DATA();
    SceneSpec spec;
    spec.volumeFolder = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    auto window = open(spec);
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    ASSERT_TRUE(waitForFrames(w));
    MorvaneAlgorithm::ScenePreset& preset = *w.m_ParserScene.scenePreset;
    const MorvaneAlgorithm::VolumeChannelData& intensity = w.m_Scene_morvane->m_Volume.m_VolumeInfo.m_Intensity;

    VolumeWidget& volume = *w.m_VolumeDockWidget->m_VolumeWidget;
    ASSERT_NE(intensity.texture, nullptr);
    EXPECT_TRUE(intensity.texture->linear);
    MorvaneTest::ChooseItem(volume.m_InterpolationSetters[0], "Nearest");
    const auto& block = preset.m_MedicalVolumeDataPreset;
    EXPECT_EQ(block.ChannelFiles[0].interpolation, MorvaneAlgorithm::InterpolationType::Nearest);
    ASSERT_EQ(block.DataFiles.size(), 1u);
    EXPECT_EQ(block.DataFiles[0].interpolation, MorvaneAlgorithm::InterpolationType::Nearest);
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_VolumeInterpolationChanged));
    ASSERT_NE(intensity.texture, nullptr);
    EXPECT_FALSE(intensity.texture->linear);

    // And back: the renderer keeps going on the new texture each time.
    MorvaneTest::ChooseItem(volume.m_InterpolationSetters[0], "TriLinear");
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_VolumeInterpolationChanged));
    EXPECT_TRUE(intensity.texture->linear);
    EXPECT_TRUE(waitForFrames(w, 2));
}

// "Save Mask1" is a request of the progressive loop: it takes it on its next
// pass; the real-time loop leaves it raised while its window renders, and the
// request dies with that loop instead of reaching the next scene.
TEST_F(PanelsInARunningWindow, SaveMask1IsTakenOnlyByTheProgressiveLoop) {
    for (const bool realTime : {false, true}) {
        SCOPED_TRACE(realTime ? "real-time" : "progressive");
        SceneSpec spec = DisplayTest::withContent(true, false);
        if (realTime) spec.visualizer = "RealTimeRealisticDVR";
        auto window = open(spec);
        ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
        DisplayMainWindow& w = *window;
        ASSERT_TRUE(waitForFrames(w));

        w.m_VolumeDockWidget->m_VolumeWidget->m_SaveMask1Button->click();
        ASSERT_TRUE(g_RenderingStatus.m_SaveMask1.isRaised());
        if (!realTime) {
            EXPECT_TRUE(waitUntilServed(w, &RenderingStatus::m_SaveMask1));
            continue;
        }
        ASSERT_TRUE(waitForFrames(w, 3));
        EXPECT_TRUE(g_RenderingStatus.m_SaveMask1.isRaised());
        ASSERT_TRUE(w.m_DisplayWidget->renderingThread()->isRunning());
        window.reset();
        EXPECT_FALSE(g_RenderingStatus.m_SaveMask1.isRaised());
    }
}

// "Camera" in the scene dock puts a turned and shifted view back to the front:
// the loop serves the volume rotation, the volume translation and the camera in
// the same pass, so no frame shows the volume reset under the old camera; the
// volume and camera docks show the front view.
TEST_F(PanelsInARunningWindow, ViewResetIsServedInOnePass) {
    // Per finished frame, on the rendering thread: which of the three flags were
    // still raised. Outlives the window, whose loop reports to it.
    QObject probe;
    std::mutex snapshotsMutex;
    std::vector<std::array<bool, 3>> snapshots;

    auto window = open(DisplayTest::withContent(true, false));
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    MorvaneAlgorithm::ScenePreset& preset = *w.m_ParserScene.scenePreset;
    MorvaneAlgorithm::Scene_morvane& scene = *w.m_Scene_morvane;
    ASSERT_TRUE(waitForFrames(w));

    // Turn and shift the volume in its dock, pan the camera in its dock.
    VolumeWidget& volume = *w.m_VolumeDockWidget->m_VolumeWidget;
    volume.m_RotateXSetter->setValue(30.0f);
    volume.m_TranslateXSetter->setValue(10.0f);
    w.m_CameraDockWidget->m_CameraWidget->m_TranslateXSetter->setValue(5.0f);
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_VolumeRotationChanged));
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_VolumeTranslationChanged));
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_CameraTransformChanged));
    ASSERT_FALSE(isIdentity(scene.m_Volume.m_VolumeInfo.m_RotateX));
    ASSERT_FALSE(isIdentity(scene.m_Volume.m_VolumeInfo.m_Translate));
    ASSERT_EQ(translation(scene.m_Camera.m_Translate)[0], 5.0f);

    QObject::connect(
        w.m_DisplayWidget->renderingThread(), &RenderingThread::finishRenderAFrame, &probe,
        [&] {
            const RenderingStatus& s = g_RenderingStatus;
            std::lock_guard<std::mutex> lock(snapshotsMutex);
            snapshots.push_back({s.m_VolumeRotationChanged.isRaised(), s.m_VolumeTranslationChanged.isRaised(),
                                 s.m_CameraTransformChanged.isRaised()});
        },
        Qt::DirectConnection);
    w.m_SceneDockWidget->m_SceneWidget->m_InteractionSetter->m_RadioButton2.click();
    EXPECT_EQ(preset.m_InteractionMode, 1);
    // The volume and camera docks show the front view at once.
    EXPECT_EQ(volume.m_RotateXSetter->m_SpinBox.value(), 0.0);
    EXPECT_EQ(volume.m_TranslateXSetter->m_SpinBox.value(), 0.0);
    const CameraWidget& camera = *w.m_CameraDockWidget->m_CameraWidget;
    EXPECT_EQ(camera.m_TranslateXSetter->m_SpinBox.value(), 0.0);
    EXPECT_EQ(camera.m_TranslateZSetter->m_SpinBox.value(), -100.0);

    for (auto flag : {&RenderingStatus::m_VolumeRotationChanged, &RenderingStatus::m_VolumeTranslationChanged,
                      &RenderingStatus::m_CameraTransformChanged}) {
        ASSERT_TRUE(waitUntilServed(w, flag));
    }
    {
        // The loop owns the orbit while it runs.
        const std::unique_lock<std::mutex> pose = preset.m_PoseEdits.Lock();
        EXPECT_EQ(preset.m_CameraPreset.OrbitRadius, -100.0f);
    }
    {
        std::lock_guard<std::mutex> lock(snapshotsMutex);
        for (const std::array<bool, 3>& raised : snapshots) {
            // Before the pass all three are up, after it all three are down.
            EXPECT_TRUE(raised[0] == raised[1] && raised[1] == raised[2])
                << "a frame between the volume and the camera reset: " << raised[0] << raised[1] << raised[2];
        }
    }
    EXPECT_TRUE(isIdentity(scene.m_Volume.m_VolumeInfo.m_RotateX));
    EXPECT_TRUE(isIdentity(scene.m_Volume.m_VolumeInfo.m_RotateY));
    EXPECT_TRUE(isIdentity(scene.m_Volume.m_VolumeInfo.m_Translate));
    EXPECT_TRUE(isIdentity(scene.m_Camera.m_RotateX));
    EXPECT_TRUE(isIdentity(scene.m_Camera.m_RotateY));
    EXPECT_EQ(translation(scene.m_Camera.m_Translate), (std::array<float, 3>{0.0f, 0.0f, -100.0f}));
    window.reset();
}

// Every renderer the "Type" list offers takes over the running progressive window
// on the next pass and renders there.
TEST_F(PanelsInARunningWindow, EachRendererTypeTakesOverOnTheNextPass) {
    SceneSpec spec = DisplayTest::withContent(true, true);
    spec.visualizer = "RayCasting";
    auto window = open(spec);
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    ASSERT_TRUE(waitForFrames(w));
    VisualizerWidget& renderer = *w.m_VisualizerDockWidget->m_VisualizerWidget;
    RenderingThread& thread = *w.m_DisplayWidget->renderingThread();

    const Texts types = MorvaneTest::ItemTexts(renderer.m_VisualizerTypeSetter);
    ASSERT_GE(types.size(), 2u);
    // From the last to the first, so that every type is a change.
    for (auto type = types.rbegin(); type != types.rend(); ++type) {
        SCOPED_TRACE(*type);
        const MorvaneTest::CapturedLog served = MorvaneTest::CaptureLog([&] {
            MorvaneTest::ChooseItem(renderer.m_VisualizerTypeSetter, QString::fromStdString(*type));
            ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_VisualizerTypeChanged));
            // A second frame shows the renderer keeps rendering, not only once.
            EXPECT_TRUE(waitForFrames(w, 1));
        });
        EXPECT_EQ(MorvaneAlgorithm::visualizerTypeToName(thread.m_Visualizer->m_VisualizerType), *type);
        EXPECT_EQ(served.guiErrors, Texts{}) << served.text;
        EXPECT_TRUE(thread.isRunning());
    }
}

// Flip and permute buttons reorder the loaded voxels on the next pass; a flip of
// an empty sub-box is refused by the description and the pass that still serves
// its flag leaves the voxels as they are.
TEST_F(PanelsInARunningWindow, FlipAndPermuteReachTheVoxelsOnTheNextPass) {
    auto window = open(DisplayTest::withContent(true, false));
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    ASSERT_TRUE(waitForFrames(w));
    VolumeWidget& page = *w.m_VolumeDockWidget->m_VolumeWidget;
    MorvaneAlgorithm::MedicalVolumeDataPreset& block = w.m_ParserScene.scenePreset->m_MedicalVolumeDataPreset;
    const MorvaneAlgorithm::VolumeInfo& volume = w.m_Scene_morvane->m_Volume.m_VolumeInfo;
    // The 4 × 4 × 3 ramp: x runs fastest.
    const auto voxel = [&](unsigned x, unsigned y, unsigned z) {
        return volume.m_Intensity.data[(z * volume.m_Resolution.y + y) * volume.m_Resolution.x + x];
    };
    const float firstOfRow = voxel(0, 1, 2);
    const float lastOfRow = voxel(3, 1, 2);
    ASSERT_LT(firstOfRow, lastOfRow);

    page.m_FlipXButton->click();
    EXPECT_EQ(block.Flip.x, 1u);
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_VolumeFlipChanged));
    EXPECT_EQ(voxel(0, 1, 2), lastOfRow);
    EXPECT_EQ(voxel(3, 1, 2), firstOfRow);

    // An empty x range: nothing to mirror.
    block.Bound.start.x = 0.5f;
    block.Bound.end.x = 0.5f;
    const MorvaneTest::CapturedLog refused = MorvaneTest::CaptureLog([&] {
        page.m_FlipXButton->click();
        ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_VolumeFlipChanged));
    });
    EXPECT_NE(refused.text.find("invalid bound in MedicalVolumeDataPreset"), std::string::npos) << refused.text;
    EXPECT_EQ(block.Flip.x, 1u);
    EXPECT_EQ(voxel(0, 1, 2), lastOfRow);
    EXPECT_EQ(voxel(3, 1, 2), firstOfRow);
    block.Bound.start.x = 0.0f;
    block.Bound.end.x = 1.0f;

    // "Y-Z" swaps the second and third axes: 4 × 3 × 4, voxel (x, y, z) now at (x, z, y).
    page.m_PermuteYZButton->click();
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_VolumePermuteChanged));
    EXPECT_EQ(volume.m_Resolution.x, 4u);
    EXPECT_EQ(volume.m_Resolution.y, 3u);
    EXPECT_EQ(volume.m_Resolution.z, 4u);
    EXPECT_EQ(voxel(0, 2, 1), lastOfRow);
    EXPECT_EQ(voxel(3, 2, 1), firstOfRow);
    EXPECT_TRUE(waitForFrames(w, 2)) << "renders on after the reorder";
}

// Renderer dock edits reach the renderer's parameters on the next pass, as the
// dock stored them.
TEST_F(PanelsInARunningWindow, RendererDockEditsReachTheRenderersParameters) {
    auto window = open(DisplayTest::withContent(true, false));
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    ASSERT_TRUE(waitForFrames(w));
    VisualizerWidget& page = *w.m_VisualizerDockWidget->m_VisualizerWidget;
    const MorvaneAlgorithm::VisualizerParameters& scene = w.m_Scene_morvane->m_VisualizerParameters;
    struct Case {
        const char* what;
        std::function<void()> edit;
        ChangeFlag RenderingStatus::*flag;
        std::function<bool()> arrived;
    };
    const Case cases[] = {
        {"BenchMark 0.005 is stored as the least step, 0.01",
         [&] { MorvaneTest::TypeInto(page.m_BenchMarkSetter->m_SpinBox, "0.005"); },
         &RenderingStatus::m_VisualizerParametersChanged, [&] { return scene.StepLengthBenchMark == 0.01f; }},
        {"AO type LightShading", [&] { MorvaneTest::ChooseItem(page.m_AmbientOcclusionModeSetter, "LightShading"); },
         &RenderingStatus::m_VisualizerShadingChanged, [&] { return scene.AmbientOcclusionMode == 2; }},
        {"iso value", [&] { page.m_IsoValueSetter->setValue(500.0f); }, &RenderingStatus::m_VisualizerParametersChanged,
         [&] { return scene.IsoSurfaceValue == 500.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.arrived());
        c.edit();
        ASSERT_TRUE(waitUntilServed(w, c.flag));
        EXPECT_TRUE(c.arrived());
    }
}

// An octree volume: the octree traversal and the node shown by the "Octree Node"
// group reach the rendered volume on the next pass.
TEST_F(PanelsInARunningWindow, OctreeTraversalAndShownNodeReachTheVolumeOnTheNextPass) {
    std::string document = DisplayTest::sceneDocument(DisplayTest::withContent(true, false));
    const size_t clamp = document.find("<IntensityClamp");
    ASSERT_NE(clamp, std::string::npos);
    document.insert(clamp, "<Structure type=\"Octree\"/><OctreeAttribute topLevel=\"4\"/>");
    MorvaneTest::WriteFile((folder() / "octree.xml").string(), document);
    auto window = openFile(path("octree.xml"));
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    ASSERT_TRUE(waitForFrames(w));
    VolumeWidget& page = *w.m_VolumeDockWidget->m_VolumeWidget;
    ASSERT_NE(page.m_OctreeGroup, nullptr);
    const MorvaneAlgorithm::Volume_morvane& volume = w.m_Scene_morvane->m_Volume;

    MorvaneTest::ChooseItem(page.m_VolumeSamplingSetter, "Traversal_Octree");
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_VolumeSamplingChanged));
    EXPECT_EQ(volume.m_VolumeSamplingWay, MorvaneAlgorithm::VolumeTraversal::Traversal_Octree);

    page.m_ShowAOctreeNodeSetter->m_CheckBox.click();
    MorvaneTest::ChooseItem(page.m_NodeLevelSetter, "3");
    page.m_NodeXIndexSetter->m_SpinBox.setValue(7);
    page.m_NodeZIndexSetter->m_SpinBox.setValue(1);
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_OctreeDisplayChanged));
    EXPECT_TRUE(volume.m_Octree.m_ShowANode);
    EXPECT_FALSE(volume.m_Octree.m_ShowValidNodes);
    EXPECT_EQ(volume.m_Octree.m_ShowLevel, 3);
    EXPECT_EQ(volume.m_Octree.m_NodeIndex.x, 7u);
    EXPECT_EQ(volume.m_Octree.m_NodeIndex.y, 0u);
    EXPECT_EQ(volume.m_Octree.m_NodeIndex.z, 1u);
    EXPECT_TRUE(waitForFrames(w, 2)) << "renders on with the octree traversal";
}
