// The tool windows (volume data, model, mesh optimisation, HDR image) on a display: the close
// question, and the life cycle the launcher drives (open, confirmed close,
// deferred release, open again).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>

#include <string>
#include <vector>

#include "MorvaneGUI/Tool_HdrImage/HdrImageProcessMainWindow.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataProcessMainWindow.h"
#include "MorvaneGUI/Tool_MeshOptimization/MeshOptimizationMainWindow.h"
#include "MorvaneGUI/Tool_ModelProcess/ModelProcessMainWindow.h"
#include "support/MessageBoxRecorder.h"

using namespace MorvaneGUI;
using MorvaneTest::ShownBox;

namespace {

// Only the specialisations are defined, one per window type in ToolWindows, and each holds the
// exact text that window's close question must show; a window type added without one fails to
// link.
template <class Window>
const char* CloseQuestion();
template <>
const char* CloseQuestion<VolumeDataProcessMainWindow>() {
    return "Really close VolumeData Process Window?";
}
template <>
const char* CloseQuestion<ModelProcessMainWindow>() {
    return "Really close Model Process Window?";
}
template <>
const char* CloseQuestion<MeshOptimizationMainWindow>() {
    return "Really close Mesh Optimization Window?";
}
template <>
const char* CloseQuestion<HdrImageProcessMainWindow>() {
    return "Really close HDR Image Process Window?";
}

template <class Window>
class ToolWindowCloseTest : public ::testing::Test {};

using ToolWindows = ::testing::Types<VolumeDataProcessMainWindow, ModelProcessMainWindow, MeshOptimizationMainWindow,
                                     HdrImageProcessMainWindow>;
// Each TYPED_TEST below runs once for each of the four window types.
TYPED_TEST_SUITE(ToolWindowCloseTest, ToolWindows);

}  // namespace

TYPED_TEST(ToolWindowCloseTest, ClosesOnlyWhenTheUserSaysYes) {
    MorvaneTest::BoxRecorder recorder;
    TypeParam window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int closedSignals = 0;
    QObject::connect(&window, &TypeParam::windowClosed, [&] { ++closedSignals; });
    // Each close attempt shows this question once, so recorder.boxes grows by one entry per
    // close() call.
    const ShownBox question{"question", "close", CloseQuestion<TypeParam>()};

    recorder.answer = QMessageBox::No;
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(closedSignals, 0);
    EXPECT_EQ(recorder.boxes, std::vector<ShownBox>{question});

    recorder.answer = QMessageBox::Yes;
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closedSignals, 1);
    EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{question, question}));
}

// The launcher keeps one window of each kind: it opens one, releases it with
// deferred deletion from windowClosed(), and may then open a new one.
TYPED_TEST(ToolWindowCloseTest, ReleasedAfterAConfirmedCloseAndOpenedAgain) {
    MorvaneTest::BoxRecorder recorder;
    QPointer<TypeParam> open;
    bool isOpen = false;
    // runTool acts as the launcher: isOpen stays true until windowClosed arrives, and deleteLater
    // defers deletion so the window is not destroyed while it is still emitting that signal.
    const auto runTool = [&] {
        if (isOpen) return;
        open = new TypeParam;
        open->show();
        QObject::connect(open.data(), &TypeParam::windowClosed, [&] {
            isOpen = false;
            open->deleteLater();
        });
        isOpen = true;
    };

    runTool();
    QPointer<TypeParam> first = open;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.data()));
    recorder.answer = QMessageBox::No;
    first->close();
    // The refused close emitted nothing, so isOpen is still true and runTool keeps the first
    // window instead of opening another.
    runTool();
    EXPECT_EQ(open.data(), first.data()) << "a second window opened beside the first";

    recorder.answer = QMessageBox::Yes;
    first->close();
    // This runs the pending deleteLater now rather than waiting for an event loop; the QPointer
    // turns null once the window is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // windowClosed cleared isOpen, so this opens a new window; it is deleted directly at the end
    // so that it does not outlive the test.
    runTool();
    ASSERT_FALSE(open.isNull());
    EXPECT_NE(open.data(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(open.data()));
    delete open.data();
}
