// The display view without rendering: where the frame goes (crop and letter-box
// rules), wheel zoom, middle-button pan, left drags that turn the volume or the
// camera, keys, drag and drop of volume files, and the thread's result boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <string>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneGUI/Display/FrameHandOff.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "support/FlagBlock.h"
#include "support/WindowTestSupport.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::ScenePreset;

namespace {

// Fixture that feeds synthetic Qt input events straight to a 400 × 300 view and reads back its
// zoom, pan, preset and the global change flags. The flags live in the global g_RenderingStatus
// and outlive a test, so they are lowered both before and after each one.
class DisplayWidgetInput : public ::testing::Test {
protected:
    void SetUp() override {
        MorvaneTest::LowerAllFlags();
        // The view and the fixture share one preset, so whatever the view writes (rotations, the
        // reload path) can be read back through `preset`.
        view.m_ScenePreset = preset;
        view.resize(400, 300);
    }
    void TearDown() override { MorvaneTest::LowerAllFlags(); }

    void mouse(QEvent::Type type, Qt::MouseButton button, QPoint pos) {
        // The held-buttons mask is empty on release and holds the button otherwise, so a move
        // between press and release looks like a real drag.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        // For moves the changing button is NoButton, while the held mask still names the button,
        // as Qt reports it for moves.
        QMouseEvent event(type, QPointF(pos), QPointF(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    void drag(Qt::MouseButton button, QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, button, from);
        mouse(QEvent::MouseMove, button, to);
        mouse(QEvent::MouseButtonRelease, button, to);
    }
    // Returns whether the view accepted the wheel event, so the test can tell a consumed turn from
    // an ignored one.
    bool wheel(QPoint angleDelta) {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Cleared first so that a true result means the view accepted the event itself.
        event.setAccepted(false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }
    // Sends a drag entry and then a drop with the same data; with `withUrls` false the data holds
    // only text, to check that non-file drops are refused.
    bool drop(const QList<QUrl>& urls, bool withUrls = true) {
        QMimeData data;
        if (withUrls) {
            data.setUrls(urls);
        } else {
            data.setText("not a file");
        }
        // Qt delivers a drop only to the widget that took the drag's entry.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }

    std::shared_ptr<ScenePreset> preset = std::make_shared<ScenePreset>();
    DisplayWidget view;
};

}  // namespace

TEST(DisplayWidgetGeometry, FrameKeepsItsAspectAndFillsTheHeight) {
    struct Case {
        const char* name;
        float aspect;
        int width, height;
        float zoom, panX, panY;
        FrameQuad expected;
    };
    const Case cases[] = {
        {"same shape fills the view", 4.0f / 3.0f, 400, 300, 1.0f, 0.0f, 0.0f, {-1, 1, 1, -1}},
        {"wider view: grey at both sides", 1.0f, 600, 300, 1.0f, 0.0f, 0.0f, {-0.5f, 0.5f, 1, -1}},
        {"narrower view: image cut at both sides", 2.0f, 300, 300, 1.0f, 0.0f, 0.0f, {-2, 2, 1, -1}},
        {"zoom and pan", 1.0f, 300, 300, 1.1f, 0.2f, -0.1f, {-0.9f, 1.3f, 1.0f, -1.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameQuad q = frameQuad(c.aspect, c.width, c.height, c.zoom, c.panX, c.panY);
        EXPECT_NEAR(q.left, c.expected.left, 1e-6f);
        EXPECT_NEAR(q.right, c.expected.right, 1e-6f);
        EXPECT_NEAR(q.top, c.expected.top, 1e-6f);
        EXPECT_NEAR(q.bottom, c.expected.bottom, 1e-6f);
    }
    // Unlike the quad, the viewport letter-boxes: the largest centred rectangle of the aspect. An
    // aspect of 2 in 400 × 300 gives 400 × 200 at y = (300 − 200) / 2 = 50.
    EXPECT_EQ(aspectViewport(2.0f, 400, 300), QRect(0, 50, 400, 200));
    EXPECT_EQ(aspectViewport(1.0f, 400, 300), QRect(50, 0, 300, 300));
}

// The delta is turned into whole degrees (eighths / 8, halves away from zero). Fifteen or more
// degrees up zooms in by 1.1 once, however many notches. Any other non-zero turn zooms out by 0.9,
// and zero degrees is left unaccepted.
TEST_F(DisplayWidgetInput, WheelZoomsInOnlyFromOneNotchUp) {
    struct Case {
        const char* name;
        QPoint delta;  // eighths of a degree
        float factor;
        bool accepted;
    };
    const Case cases[] = {
        {"half a notch up", {0, 60}, 0.9f, true},
        {"one notch up", {0, 120}, 1.1f, true},
        {"two notches up, one step", {0, 240}, 1.1f, true},
        {"one notch down", {0, -120}, 0.9f, true},
        {"horizontal only", {120, 0}, 0.9f, true},
        {"below half a degree", {0, 3}, 1.0f, false},
        // Half a degree rounds away from zero: a turn, so it zooms out.
        {"half a degree down", {0, -4}, 0.9f, true},
        // 116 eighths round to 15 degrees (14.5 → 15): one notch.
        {"just short of a notch rounds up to one", {0, 116}, 1.1f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The zoom carries over from case to case, so each factor is checked against the zoom just
        // before it.
        const float before = view.zoom();
        EXPECT_EQ(wheel(c.delta), c.accepted);
        EXPECT_FLOAT_EQ(view.zoom(), before * c.factor);
    }
}

// From (100,100) to (110,80) the pointer moves 10 right and 20 up. At 0.002 per pixel that gives
// 0.02 in x and 0.04 in y, so up counts as positive pan.
TEST_F(DisplayWidgetInput, MiddleDragPansBy0002PerPixel) {
    drag(Qt::MiddleButton, QPoint(100, 100), QPoint(110, 80));  // right and up
    EXPECT_FLOAT_EQ(view.panX(), 0.02f);
    EXPECT_FLOAT_EQ(view.panY(), 0.04f);
    // A right drag only records positions; a left drag does not pan.
    drag(Qt::RightButton, QPoint(0, 0), QPoint(50, 50));
    EXPECT_FLOAT_EQ(view.panX(), 0.02f);
    // The zoom is checked as well, so the right drag is shown to change nothing else.
    EXPECT_FLOAT_EQ(view.zoom(), 1.0f);
}

// A left drag with the momentum switch off turns what the interaction mode names
// at once and raises its flag (drags with momentum: MomentumDragTest.cpp).
TEST_F(DisplayWidgetInput, LeftDragTurnsVolumeOrCamera) {
    struct Case {
        const char* name;
        int32_t mode;
        ChangeFlag RenderingStatus::*flag;
    };
    const Case cases[] = {
        {"volume", 0, &RenderingStatus::m_VolumeRotationChanged},
        {"camera", 1, &RenderingStatus::m_CameraTransformChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::LowerAllFlags();
        // The preset is reset for each case, so one case's rotation does not carry into the next
        // one's expectations.
        preset->ResetToDefaults();
        preset->m_InteractionMode = c.mode;
        preset->m_MedicalVolumeDataPreset.UseRotateMomentum = false;
        preset->m_CameraPreset.CameraInertia = false;
        // 30 pixels right and 12 up.
        ScenePreset expected;
        if (c.mode == 0) {
            // For the volume the vertical amount (12) comes first and the horizontal 30 keeps its
            // sign.
            expected.m_MedicalVolumeDataPreset.RotateByMouse(12.0f, 30.0f);
        } else {
            // For the camera the horizontal amount is negated.
            expected.m_CameraPreset.RotateByMouse(12.0f, -30.0f);
        }

        drag(Qt::LeftButton, QPoint(100, 100), QPoint(130, 88));

        // Both rotations and the camera translation are compared in every case, so the mode that
        // is not chosen is proven untouched.
        EXPECT_FLOAT_EQ(preset->m_MedicalVolumeDataPreset.RotateXY.x, expected.m_MedicalVolumeDataPreset.RotateXY.x);
        EXPECT_FLOAT_EQ(preset->m_MedicalVolumeDataPreset.RotateXY.y, expected.m_MedicalVolumeDataPreset.RotateXY.y);
        EXPECT_FLOAT_EQ(preset->m_CameraPreset.rotateXY.x, expected.m_CameraPreset.rotateXY.x);
        EXPECT_FLOAT_EQ(preset->m_CameraPreset.rotateXY.y, expected.m_CameraPreset.rotateXY.y);
        EXPECT_FLOAT_EQ(preset->m_CameraPreset.translate.x, expected.m_CameraPreset.translate.x);
        // Each known change flag is checked: only the mode's own flag may be raised.
        for (const ChangeFlagInfo& info : kChangeFlags) {
            EXPECT_EQ((g_RenderingStatus.*info.flag).isRaised(), info.flag == c.flag) << info.name;
        }
    }
}

TEST_F(DisplayWidgetInput, KeysDoNothingAndStayInTheView) {
    // A parent that counts key presses: a press that reached it would mean the view let the key
    // propagate.
    struct Parent : QWidget {
        int keys = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    } parent;
    view.setParent(&parent);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, "+");
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(parent.keys, 0);
    EXPECT_FLOAT_EQ(view.zoom(), 1.0f);
    // The parent is a local that dies first; left attached, it would delete the fixture's member
    // view as its child.
    view.setParent(nullptr);
}

// Of three URLs, the last local one wins and the web URL is skipped, so the reload path ends up
// "/data/series".
TEST_F(DisplayWidgetInput, DropKeepsTheLastLocalPathAndRaisesTheReload) {
    EXPECT_TRUE(drop({QUrl::fromLocalFile("/data/first.info"), QUrl::fromLocalFile("/data/series"),
                      QUrl("https://example.org/remote.info")}));
    EXPECT_EQ(preset->m_MedicalVolumeDataPreset.ReloadPath, "/data/series");
    EXPECT_TRUE(g_RenderingStatus.m_VolumeFileDropped.isRaised());

    // Non-ASCII names arrive as UTF-8.
    MorvaneTest::LowerAllFlags();
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromUtf8("/data/Schädel.info"))}));
    EXPECT_EQ(preset->m_MedicalVolumeDataPreset.ReloadPath, "/data/Schädel.info");

    // Without URLs nothing changes.
    MorvaneTest::LowerAllFlags();
    // A text-only drop is refused, and both the path and the flag stay as they were.
    EXPECT_FALSE(drop({}, false));
    EXPECT_EQ(preset->m_MedicalVolumeDataPreset.ReloadPath, "/data/Schädel.info");
    EXPECT_FALSE(g_RenderingStatus.m_VolumeFileDropped.isRaised());

    QMimeData files, text;
    files.setUrls({QUrl::fromLocalFile("/data/a.info")});
    text.setText("x");
    QDragEnterEvent withFiles(QPoint(1, 1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent withText(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Cleared so that its later true state can only come from the view accepting a drag that
    // carries files.
    withFiles.setAccepted(false);
    QApplication::sendEvent(&view, &withFiles);
    QApplication::sendEvent(&view, &withText);
    EXPECT_TRUE(withFiles.isAccepted());
    EXPECT_FALSE(withText.isAccepted());
}

// Each slot that reports a thread's result must open exactly one message box, of the right class
// and with the right title and text.
TEST_F(DisplayWidgetInput, ThreadResultsBecomeMessageBoxes) {
    struct ShownBox {
        std::string kind, title, text;
    };
    struct Case {
        std::function<void()> slot;
        ShownBox expected;
    };
    const Case cases[] = {
        {[&] { view.onFinishRenderSetSpp(); },
         {"MorvaneGUI::InfoMessageBox", "Finished rendering", "The set spp has been completed."}},
        {[&] { view.onSaveRenderedBuffers(true); },
         {"MorvaneGUI::InfoMessageBox", "Save Successfully", "Successfully save rendered buffers."}},
        {[&] { view.onSaveRenderedBuffers(false); },
         {"MorvaneGUI::ErrorMessageBox", "Save Error", "Failed to save rendered buffers."}},
        {[&] { view.onSaveTrajectoryFinished(true); },
         {"MorvaneGUI::InfoMessageBox", "Save Successfully", "Successfully save the trajectory."}},
        {[&] { view.onSaveTrajectoryFinished(false); },
         {"MorvaneGUI::ErrorMessageBox", "Save Error", "Failed to save trajectory."}},
        {[&] { view.onGenerateDataStatus(true); },
         {"MorvaneGUI::InfoMessageBox", "Generate Successfully", "Successfully Generate Volume File."}},
        {[&] { view.onGenerateDataStatus(false); },
         {"MorvaneGUI::ErrorMessageBox", "Generate Error", "Failed to Generate Volume File."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.text);
        // A fresh recorder for each case, so only the box opened by this slot is counted.
        MorvaneTest::AnsweredDialogs dialogs;
        c.slot();
        // An assertion, so the [0] reads below never index an empty record.
        ASSERT_EQ(dialogs.titles.size(), 1u);
        EXPECT_EQ(dialogs.kinds[0], c.expected.kind);
        EXPECT_EQ(dialogs.titles[0], c.expected.title);
        EXPECT_EQ(dialogs.texts[0], c.expected.text);
    }
}

// Starting: the red start frame at the film's size, a running thread; without a
// scene the thread starts and ends at once; a renderer that cannot be set up
// starts no thread. Stopping lets go of the thread and the scene.
TEST(DisplayWidgetStart, StartsOnlyWhatCanRender) {
    // Flags from earlier tests are lowered, since starting the renderer may raise them.
    MorvaneTest::LowerAllFlags();
    struct Case {
        const char* name;
        bool withScene;
        bool failDeviceCopy;
        const char* message;  // GUI error expected, or nullptr
        bool runs;
    };
    const Case cases[] = {
        {"initialised scene", true, false, nullptr, true},
        {"no scene", false, false, "m_Scene_morvane is a nullptr", false},
        {"renderer set-up fails", true, true, "Failed to initialize Visualizer", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto preset = std::make_shared<ScenePreset>();
        preset->m_FilmPreset.width = 64;
        preset->m_FilmPreset.height = 48;
        // The film is set to 64 × 48, and the preset must pass its own check before a scene or
        // renderer is built on it.
        ASSERT_TRUE(preset->Inspect());
        std::shared_ptr<MorvaneAlgorithm::Scene_morvane> scene;
        if (c.withScene) {
            scene = MorvaneAlgorithm::Scene_morvane::Create();
            ASSERT_TRUE(scene->Initialize(*preset));
        }
        DisplayWidget view;
        view.m_ScenePreset = preset;
        view.m_Scene_morvane = scene;
        if (c.failDeviceCopy) {
            DevFaultPlan plan;
            // The first device allocation fails, which is how the renderer's set-up is made to
            // fail.
            plan.failAllocationAt = 1;
            devSetFaultPlan(plan);
        }
        // Start-up errors are printed to stdout as "Gui-Error: [message]", so the output is
        // captured and searched.
        testing::internal::CaptureStdout();
        view.startRendering();
        const std::string log = testing::internal::GetCapturedStdout();
        // Cleared right away, so later allocations (and the next cases) are unaffected.
        devClearFaultPlan();

        // The minimum keeps the film's 4 : 3 shape at a height of 200: 200 × 64 / 48 = 266.67,
        // truncated to 266.
        EXPECT_EQ(view.minimumSize(), QSize(266, 200));
        // A thread object exists in every case, even when it never ran.
        ASSERT_NE(view.renderingThread(), nullptr);
        if (c.message != nullptr) {
            EXPECT_NE(log.find(std::string("Gui-Error: [") + c.message + "]"), std::string::npos) << log;
        }
        if (c.runs) {
            EXPECT_TRUE(view.renderingThread()->isRunning());
            FrameHandOff::Frame frame;
            ASSERT_TRUE(view.frameHandOff().takeNewest(frame));
            EXPECT_EQ(frame.width, 64);
            EXPECT_EQ(frame.height, 48);
            // The first pixel of the start frame is red: its first byte is 255, the second 0 and
            // the fourth 255.
            EXPECT_EQ(frame.pixels[0], 255);
            EXPECT_EQ(frame.pixels[1], 0);
            EXPECT_EQ(frame.pixels[3], 255);
        } else if (c.failDeviceCopy) {
            EXPECT_FALSE(view.renderingThread()->isRunning());
            // Not finished either, which tells a thread that never started from one that ran and
            // ended.
            EXPECT_FALSE(view.renderingThread()->isFinished()) << "never started";
        } else {
            EXPECT_TRUE(view.renderingThread()->wait(10000)) << "ends at once";
        }
        view.stopRendering();
        EXPECT_EQ(view.renderingThread(), nullptr);
        if (scene) {
            // A count of 1 means only this local pointer still holds the scene after the stop.
            EXPECT_EQ(scene.use_count(), 1) << "the view and its thread let go of the scene";
        }
    }
    MorvaneTest::LowerAllFlags();
}
