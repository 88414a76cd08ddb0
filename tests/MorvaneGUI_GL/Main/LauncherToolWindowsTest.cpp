// The launcher's tool windows on a display (they hold OpenGL views): one window
// per kind, released after a confirmed close and opened again, and destroyed
// without a question when the launcher goes.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "MorvaneGUI/Main/LauncherTestSupport.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataProcessMainWindow.h"

using namespace MorvaneGUI;
using MorvaneTest::LauncherTest;

TEST_F(LauncherTest, VolumeToolIsOpenedOnceAndReleasedAfterYes) {
    InitialMainWindow& w = open();
    w.m_ProcessVolumeDataAction->trigger();
    ASSERT_TRUE(w.m_VolumeDataProcessMainWindow.open);
    QPointer<QWidget> first = w.m_VolumeDataProcessMainWindow.window;
    ASSERT_NE(qobject_cast<VolumeDataProcessMainWindow*>(first.data()), nullptr);
    EXPECT_EQ(first->parent(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.data()));

    w.m_ProcessVolumeDataAction->trigger();
    EXPECT_EQ(w.m_VolumeDataProcessMainWindow.window, first.data()) << "a second volume tool";

    dialogs.answer = QMessageBox::No;
    EXPECT_FALSE(first->close());
    EXPECT_TRUE(w.m_VolumeDataProcessMainWindow.open);
    EXPECT_TRUE(first->isVisible());

    dialogs.answer = QMessageBox::Yes;
    EXPECT_TRUE(first->close());
    EXPECT_FALSE(w.m_VolumeDataProcessMainWindow.open);
    MorvaneTest::RunDeferredDeletes();
    EXPECT_TRUE(first.isNull());

    w.m_ProcessVolumeDataAction->trigger();
    EXPECT_TRUE(w.m_VolumeDataProcessMainWindow.open);
    EXPECT_NE(w.m_VolumeDataProcessMainWindow.window, nullptr);
}

TEST_F(LauncherTest, ClosingTheLauncherDestroysItsToolsWithoutAskingThem) {
    InitialMainWindow& w = open();
    w.show();
    w.m_ProcessVolumeDataAction->trigger();
    w.m_AboutAction->trigger();
    QPointer<QWidget> tool = w.m_VolumeDataProcessMainWindow.window;
    QPointer<QWidget> board = w.m_DisplayBoard.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tool.data()));

    dialogs.answer = QMessageBox::No;
    EXPECT_FALSE(w.close());
    EXPECT_FALSE(tool.isNull());

    dialogs.answer = QMessageBox::Yes;
    EXPECT_TRUE(w.close());
    MorvaneTest::RunDeferredDeletes();
    EXPECT_TRUE(launcher.isNull());
    EXPECT_TRUE(tool.isNull());
    EXPECT_TRUE(board.isNull());
    EXPECT_EQ(dialogs.boxes, (std::vector<std::string>(2, "QMessageBox close: Really close Morvane?")));
}
