// Left drags with momentum on a display window whose render loop is running on
// the demo head: the volume turns over the following passes and stops, having
// turned by the angle its momentum scale gives, for every scale the volume panel
// offers (a scale of 1 or more decays like 0.99), with the angles kept within
// ±180° across the wrap. Panel edits of the pose made while the loop applies the
// momentum land, and "Reset" in the scene dock puts the view back and keeps it
// there. Grabbing the view, unticking the momentum switch or switching the drag
// mode stops the turn within the pass under way. Once a drag or a coast has
// come to rest, the volume and camera docks show the pose the loop holds. The
// windows are not shown; their loops render all the same.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DisplayWindowTestSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Main/DemoAssets.h"
#include "MorvaneGUI/Scene/SceneDockWidget.h"
#include "MorvaneGUI/Scene/SceneWidget.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Volume/VolumeDockWidget.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using DisplayTest::DisplayWindowFixture;
using DisplayTest::kWaitMs;
using DisplayTest::waitForFrames;
using DisplayTest::waitUntilServed;
using MorvaneAlgorithm::ScenePose;
using Texts = std::vector<std::string>;

namespace {

// The folder the test started in (the repository), taken before the window
// fixture makes its temporary folder the working folder.
struct StartFolder {
    const std::filesystem::path repository = std::filesystem::current_path();
};

class MomentumDrag : public StartFolder, public DisplayWindowFixture {
protected:
    MomentumDrag() { MorvaneTest::LowerAllFlags(); }
    ~MomentumDrag() override { MorvaneTest::LowerAllFlags(); }

    // A display window on the demo head (ray casting on a 32 × 24 film), with one
    // finished frame.
    void openDemoHead() {
        const std::filesystem::path raw = repository / "Resources" / kDemoHeadIntensity;
        ASSERT_TRUE(std::filesystem::exists(raw)) << "the build writes the demo data: " << raw;
        DisplayTest::SceneSpec spec;
        spec.visualizer = "RayCasting";
        spec.dataFile = "<DataFile type=\"Intensity\" fileType=\"raw\" pathType=\"Absolute\" filePath=\"" +
                        raw.string() + "\" datatype=\"Short\" resolution=\"128,128,128\" interpolation=\"TriLinear\"/>";
        window = open(spec);
        ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
        ASSERT_NE(window->m_DisplayWidget, nullptr);
        thread = window->m_DisplayWidget->renderingThread();
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(waitForFrames(*window));
        volume = window->m_VolumeDockWidget->m_VolumeWidget;
        preset = window->m_ParserScene.scenePreset.get();
        ASSERT_TRUE(preset->m_MedicalVolumeDataPreset.UseRotateMomentum) << "momentum is on by default";
    }

    // A left drag on the view by (dx, dy) pixels, y growing downwards.
    void drag(int dx, int dy) {
        QWidget& view = *window->m_DisplayWidget;
        const QPoint from(100, 100), to(100 + dx, 100 + dy);
        send(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(view, QEvent::MouseMove, to, Qt::LeftButton);
        send(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // A left click on the view, without motion.
    void press() {
        QWidget& view = *window->m_DisplayWidget;
        send(view, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
        send(view, QEvent::MouseButtonRelease, QPoint(100, 100), Qt::NoButton);
    }
    static void send(QWidget& view, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          held, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }

    bool moving() const { return thread->pendingRotateX() != 0.0f || thread->pendingRotateY() != 0.0f; }
    ScenePose pose() const { return preset->m_PoseEdits.Read(); }
    // The camera's orbit angles (pitch, yaw).
    std::pair<float, float> orbit() const {
        const std::unique_lock<std::mutex> lock = preset->m_PoseEdits.Lock();
        return {preset->m_CameraPreset.OrbitPitch, preset->m_CameraPreset.OrbitYaw};
    }

    // Waits (handling events) until the momentum has stopped; every pose seen on
    // the way must keep its volume angles within ±180°.
    bool waitUntilStill() {
        return QTest::qWaitFor(
            [&] {
                const ScenePose p = pose();
                EXPECT_LE(std::abs(p.volumeRotateXY.x), 180.0f);
                EXPECT_LE(std::abs(p.volumeRotateXY.y), 180.0f);
                return !moving();
            },
            kWaitMs);
    }

    // Through the panel (which reports only a change of its shown value).
    void setRotateX(float degrees) {
        volume->m_RotateXSetter->setValue(degrees - 1.0f);
        volume->m_RotateXSetter->setValue(degrees);
        ASSERT_TRUE(waitUntilServed(*window, &RenderingStatus::m_VolumeRotationChanged));
        ASSERT_EQ(pose().volumeRotateXY.x, degrees);
    }

    std::unique_ptr<DisplayMainWindow> window;
    RenderingThread* thread = nullptr;
    VolumeWidget* volume = nullptr;
    MorvaneAlgorithm::ScenePreset* preset = nullptr;
};

}  // namespace

// Two pixels up from 179.5° turn the volume about X by 0.1° per pixel of pending
// motion, which shrinks by the scale's factor f every 1/30 s until what is left
// falls within [−1, 1]; whatever the pass rate, the whole turn is
// 0.1 · (2 − e) / (1 − f) degrees, with e in [f, 1] what the stop leaves: 0.2° to
// 0.3° at 0.5, 10° to 10.1° at 0.99, across the wrap at 180°. Scales of 1 and 2,
// which would spin for ever or speed up, behave like 0.99.
TEST_F(MomentumDrag, DragTurnsTheHeadAndStopsForEveryScale) {
    ASSERT_NO_FATAL_FAILURE(openDemoHead());
    struct Case {
        double scale;
        double factor;  // the decay per 1/30 s
    };
    const Case cases[] = {{0.5, 0.5}, {0.99, 0.99}, {1.0, 0.99}, {2.0, 0.99}};
    for (const Case& c : cases) {
        SCOPED_TRACE("momentum scale " + std::to_string(c.scale));
        volume->m_MomentumScaleSetter->setValue(static_cast<float>(c.scale));
        ASSERT_NO_FATAL_FAILURE(setRotateX(179.5f));
        ASSERT_TRUE(waitForFrames(*window, 2));  // past the restart of that edit

        drag(0, -2);
        ASSERT_TRUE(waitUntilStill());

        const double least = 0.1 * (2.0 - 1.0) / (1.0 - c.factor), most = 0.1 * (2.0 - c.factor) / (1.0 - c.factor);
        const double expected = std::remainder(179.5 + 0.5 * (least + most), 360.0);
        const ScenePose end = pose();
        EXPECT_NEAR(end.volumeRotateXY.x, expected, 0.5 * (most - least) + 0.01);
        EXPECT_EQ(end.volumeRotateXY.y, 0.0f);
        // Still: a few more passes change nothing.
        ASSERT_TRUE(waitForFrames(*window, 3));
        EXPECT_EQ(pose().volumeRotateXY.x, end.volumeRotateXY.x);
    }
}

// While a long drag with momentum turns the volume, the panel moves it and
// changes the drag scale; then "Reset" stops the motion and the view stays at the
// front. A drag with the momentum switch off turns it at once by the new scale.
TEST_F(MomentumDrag, PanelEditsAndResetDuringTheMotion) {
    ASSERT_NO_FATAL_FAILURE(openDemoHead());
    volume->m_MomentumScaleSetter->setValue(0.99f);
    const float startX = pose().volumeRotateXY.x;
    drag(0, -40);  // some 12 s of motion
    ASSERT_TRUE(waitForFrames(*window, 3));
    ASSERT_TRUE(moving());
    EXPECT_NE(pose().volumeRotateXY.x, startX) << "the volume turns";

    // Panel edits while the loop applies the momentum, which turns about X only.
    volume->m_TranslateXSetter->setValue(12.5f);
    volume->m_RotateYSetter->setValue(30.0f);
    volume->m_RotateScaleSetter->setValue(0.2f);
    ASSERT_TRUE(waitUntilServed(*window, &RenderingStatus::m_VolumeTranslationChanged));
    ASSERT_TRUE(waitUntilServed(*window, &RenderingStatus::m_VolumeRotationChanged));
    ScenePose p = pose();
    EXPECT_EQ(p.volumeTranslate.x, 12.5f);
    EXPECT_EQ(p.volumeRotateXY.y, 30.0f);
    ASSERT_TRUE(moving()) << "the edits leave the motion running";

    MorvaneTest::Click(window->m_SceneDockWidget->m_SceneWidget->m_ResetButton);
    ASSERT_TRUE(waitUntilServed(*window, &RenderingStatus::m_VolumeRotationChanged));
    EXPECT_FALSE(moving());
    for (int check = 0; check < 2; ++check) {
        p = pose();
        EXPECT_EQ(p.volumeRotateXY.x, 0.0f);
        EXPECT_EQ(p.volumeRotateXY.y, 0.0f);
        EXPECT_EQ(p.volumeTranslate.x, 0.0f);
        EXPECT_EQ(p.cameraRotateXY.x, 0.0f);
        EXPECT_EQ(p.cameraTranslate.x, 0.0f);
        ASSERT_TRUE(waitForFrames(*window, 5));  // the loop's next passes keep it there
    }

    volume->m_UseRotateMomentumSetter->m_CheckBox.setChecked(false);
    ASSERT_FALSE(preset->m_MedicalVolumeDataPreset.UseRotateMomentum);
    drag(0, -10);
    ASSERT_TRUE(waitUntilServed(*window, &RenderingStatus::m_VolumeRotationChanged));
    EXPECT_FALSE(moving());
    EXPECT_FLOAT_EQ(pose().volumeRotateXY.x, 2.0f);
}

// A long coast (scale 0.99, some 12 s) stops at once when the user presses a
// button in the view, unticks "Use Rotate Momentum" or chooses a drag mode (the
// other one, or the one already chosen): nothing is left pending, and after the
// pass under way the pose stays where it is. Choosing "Camera" does not hand the
// volume's leftover turn to the camera's orbit.
TEST_F(MomentumDrag, GrabbingStopsTheCoastWithinOnePass) {
    ASSERT_NO_FATAL_FAILURE(openDemoHead());
    volume->m_MomentumScaleSetter->setValue(0.99f);
    TwoChooseOneSetter& mode = *window->m_SceneDockWidget->m_SceneWidget->m_InteractionSetter;
    QCheckBox& momentum = volume->m_UseRotateMomentumSetter->m_CheckBox;
    struct Case {
        const char* name;
        std::function<void()> act;
        bool toCamera;
    };
    const Case cases[] = {
        {"press in the view", [&] { press(); }, false},
        {"untick Use Rotate Momentum", [&] { momentum.setChecked(false); }, false},
        {"choose Camera", [&] { mode.m_RadioButton2.click(); }, true},
        {"choose Volume again", [&] { mode.m_RadioButton1.click(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        momentum.setChecked(true);
        if (preset->m_InteractionMode != 0) {
            mode.m_RadioButton1.click();
            ASSERT_TRUE(waitUntilServed(*window, &RenderingStatus::m_VolumeRotationChanged));
        }
        const float startX = pose().volumeRotateXY.x;
        drag(0, -40);
        ASSERT_TRUE(waitForFrames(*window, 2));
        ASSERT_TRUE(moving());
        ASSERT_NE(pose().volumeRotateXY.x, startX) << "the volume turns";

        c.act();
        EXPECT_FALSE(moving()) << "nothing left to turn";
        ASSERT_TRUE(waitForFrames(*window, 2));  // the pass under way, then one more
        const ScenePose held = pose();
        const std::pair<float, float> heldOrbit = orbit();
        ASSERT_TRUE(waitForFrames(*window, 3));
        const ScenePose later = pose();
        EXPECT_EQ(later.volumeRotateXY.x, held.volumeRotateXY.x);
        EXPECT_EQ(later.volumeRotateXY.y, held.volumeRotateXY.y);
        EXPECT_EQ(later.cameraRotateXY.x, held.cameraRotateXY.x);
        EXPECT_EQ(later.cameraRotateXY.y, held.cameraRotateXY.y);
        EXPECT_EQ(orbit(), heldOrbit);
        if (c.toCamera) {
            EXPECT_EQ(later.cameraRotateXY.x, 0.0f) << "the camera stays at the front";
            EXPECT_EQ(later.cameraRotateXY.y, 0.0f);
            EXPECT_EQ(orbit(), std::make_pair(0.0f, 0.0f));
        }
    }
}

// The volume and camera docks show the pose the running loop holds once a drag
// or a coast has come to rest, quietly: the values they show are not posted
// back (the pose keeps its unrounded angles), and a value typed afterwards turns
// from where the view is. The loop is the window's scene run again by a thread
// timed by the test's clock, which moves on by 10 ms at every reading, so a
// coast takes the same passes whatever the machine's speed.
TEST_F(MomentumDrag, DocksShowThePoseAfterADragAndACoast) {
    ASSERT_NO_FATAL_FAILURE(openDemoHead());
    window->m_DisplayWidget->stopRendering();
    RenderingThread loop(nullptr);
    loop.m_ScenePreset = window->m_ParserScene.scenePreset;
    loop.m_Scene_morvane = window->m_Scene_morvane;
    loop.m_Clock = [now = std::chrono::steady_clock::time_point{}]() mutable {
        return now += std::chrono::milliseconds(10);
    };
    ASSERT_TRUE(loop.initialize(loop.m_ScenePreset));
    loop.start();
    thread = &loop;
    // Frames counted on this thread, where the loop's announcements arrive queued.
    int frames = 0;
    QObject context;
    QObject::connect(&loop, &RenderingThread::finishRenderAFrame, &context, [&] { ++frames; });
    const auto expectShown = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !moving(); }, kWaitMs));
        const ScenePose rest = pose();
        ASSERT_TRUE(QTest::qWaitFor([&] { return DisplayTest::docksShow(*window, rest); }, kWaitMs))
            << ::testing::PrintToString(DisplayTest::dockedPoseNumbers(*window)) << " for "
            << ::testing::PrintToString(DisplayTest::poseNumbers(rest));
        // Shown quietly: after the loop's next passes the pose still has what the
        // docks round to two decimals.
        const int seen = frames;
        ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= seen + 2; }, kWaitMs));
        EXPECT_EQ(DisplayTest::poseNumbers(pose()), DisplayTest::poseNumbers(rest));
    };

    // A drag without momentum turns the volume at once: 0.1° per pixel.
    volume->m_UseRotateMomentumSetter->m_CheckBox.setChecked(false);
    drag(123, -37);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pose().volumeRotateXY.y != 0.0f; }, kWaitMs));
    expectShown("after a drag");
    EXPECT_NEAR(volume->m_RotateXSetter->m_SpinBox.value(), 3.7, 1e-9);
    EXPECT_NEAR(volume->m_RotateYSetter->m_SpinBox.value(), 12.3, 1e-9);

    // A coast: the view's drag with momentum, then the loop's inertia.
    volume->m_UseRotateMomentumSetter->m_CheckBox.setChecked(true);
    loop.addPendingRotation(-29.0f, 41.0f);
    expectShown("after a coast of the volume");
    const ScenePose coasted = pose();
    EXPECT_NE(coasted.volumeRotateXY.y, 12.3f);

    // A value typed afterwards turns from where the view is.
    volume->m_RotateYSetter->m_SpinBox.stepUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pose().volumeRotateXY.y != coasted.volumeRotateXY.y; }, kWaitMs));
    EXPECT_NEAR(pose().volumeRotateXY.y, coasted.volumeRotateXY.y + 0.5f, 0.006f);
    EXPECT_EQ(pose().volumeRotateXY.x, coasted.volumeRotateXY.x);

    // The camera's orbit coasts too, and its dock follows.
    window->m_SceneDockWidget->m_SceneWidget->m_InteractionSetter->m_RadioButton2.click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pose().volumeRotateXY.y == 0.0f; }, kWaitMs));
    loop.addPendingRotation(24.0f, -300.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pose().cameraRotateXY.y != 0.0f; }, kWaitMs));
    expectShown("after a coast of the camera");
    EXPECT_LT(std::abs(pose().cameraRotateXY.y), 180.0f);
    EXPECT_NE(window->m_CameraDockWidget->m_CameraWidget->m_TranslateXSetter->m_SpinBox.value(), 0.0);

    loop.stopAndWait();
}
