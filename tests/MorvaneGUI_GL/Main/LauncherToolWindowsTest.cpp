// The launcher's tool windows on a display (they hold OpenGL views): one window
// per kind, released after a confirmed close and opened again, and destroyed
// with the display window, without a question, when the launcher goes.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <string>
#include <vector>

#include "MorvaneGUI/Main/LauncherTestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::LauncherTest;

// Every tool kind follows the same rule: a second trigger while the tool is open
// does nothing, No to its close question keeps it, Yes releases it, and the
// action then opens a new one.
TEST_F(LauncherTest, EachToolIsOpenedOnceAndReleasedAfterYes) {
    // The launcher's record for this kind of window: the test reads its open flag and window
    // pointer to see what the launcher holds.
    InitialMainWindow& w = open();
    struct Case {
        const char* tool;
        QAction* action;
        LauncherChildWindow& child;
        const char* className;
        const char* question;
    };
    const Case cases[] = {
        {"volume data", w.m_ProcessVolumeDataAction, w.m_VolumeDataProcessMainWindow,
         "MorvaneGUI::VolumeDataProcessMainWindow", "Really close VolumeData Process Window?"},
        {"HDR image", w.m_ProcessHdrAction, w.m_HdrImageProcessMainWindow, "MorvaneGUI::HdrImageProcessMainWindow",
         "Really close HDR Image Process Window?"},
        {"model", w.m_ProcessModelAction, w.m_ModelProcessMainWindow, "MorvaneGUI::ModelProcessMainWindow",
         "Really close Model Process Window?"},
        {"mesh optimisation", w.m_MeshOptimizationAction, w.m_MeshOptimizationMainWindow,
         "MorvaneGUI::MeshOptimizationMainWindow", "Really close Mesh Optimization Window?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // Cleared for each kind, so the list compared after the Yes holds only this kind's
        // questions.
        dialogs.boxes.clear();
        c.action->trigger();
        ASSERT_TRUE(c.child.open);
        // A guarded pointer turns null when the widget is destroyed, so it can show the release
        // without dangling.
        QPointer<QWidget> first = c.child.window;
        ASSERT_FALSE(first.isNull());
        EXPECT_TRUE(first->inherits(c.className));
        EXPECT_EQ(first->parent(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(first.data()));

        c.action->trigger();
        // The second trigger leaves the same window in the record, and the later check of the
        // questions shows it asked nothing either.
        EXPECT_EQ(c.child.window, first.data()) << "a second window of the kind";

        dialogs.answer = QMessageBox::No;
        // With No, close() reports the close as refused, and the window stays open and visible.
        EXPECT_FALSE(first->close());
        EXPECT_TRUE(c.child.open);
        EXPECT_TRUE(first->isVisible());

        dialogs.answer = QMessageBox::Yes;
        EXPECT_TRUE(first->close());
        EXPECT_FALSE(c.child.open);
        // The window is gone only once the deferred deletions have run, while the open flag
        // already dropped at the Yes.
        MorvaneTest::RunDeferredDeletes();
        EXPECT_TRUE(first.isNull());
        const std::string asked = std::string("QMessageBox close: ") + c.question;
        // Two identical questions: one from the refused close and one from the accepted close.
        EXPECT_EQ(dialogs.boxes, (std::vector<std::string>{asked, asked}));

        c.action->trigger();
        EXPECT_TRUE(c.child.open);
        EXPECT_NE(c.child.window, nullptr);
        EXPECT_NE(c.child.window, first.data());
    }
}

TEST_F(LauncherTest, ClosingTheLauncherDestroysItsWindowsWithoutAskingThem) {
    InitialMainWindow& w = open();
    w.show();
    std::vector<QPointer<QWidget>> held;
    // The file the next file dialog answers with; the scene action opens its display window from
    // it.
    dialogs.nextFile = QString::fromStdString(file("Resources/Examples-Demo/RC/DemoHead-RC.xml"));
    // The actions are in the same order as the records checked below, with the About action
    // pairing with the display board.
    for (QAction* action : {w.m_RunSceneXmlAction, w.m_ProcessVolumeDataAction, w.m_ProcessHdrAction,
                            w.m_ProcessModelAction, w.m_MeshOptimizationAction, w.m_AboutAction}) {
        action->trigger();
    }
    for (const LauncherChildWindow* child :
         {&w.m_DisplayMainWindow, &w.m_VolumeDataProcessMainWindow, &w.m_HdrImageProcessMainWindow,
          &w.m_ModelProcessMainWindow, &w.m_MeshOptimizationMainWindow, &w.m_DisplayBoard}) {
        ASSERT_TRUE(child->open);
        held.emplace_back(child->window);
    }
    // Only the first held window, the display window, is waited for until it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(held.front().data()));

    dialogs.answer = QMessageBox::No;
    // No to the launcher's question leaves every held window alive.
    EXPECT_FALSE(w.close());
    for (const QPointer<QWidget>& window : held) EXPECT_FALSE(window.isNull());

    dialogs.answer = QMessageBox::Yes;
    EXPECT_TRUE(w.close());
    MorvaneTest::RunDeferredDeletes();
    EXPECT_TRUE(launcher.isNull());
    for (const QPointer<QWidget>& window : held) EXPECT_TRUE(window.isNull());
    // Only the launcher asks, once for each close attempt; none of its windows puts its own close
    // question when it is destroyed with it.
    EXPECT_EQ(dialogs.boxes, (std::vector<std::string>(2, "QMessageBox close: Really close Morvane?")));
}
