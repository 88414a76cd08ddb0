// The program's two ways in: "--launcher" opens the launcher and nothing else;
// without it the start window is the demo window, as before. (On a display: the
// demo window renders into an OpenGL view.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

#include "MorvaneGUI/Main/LauncherTestSupport.h"
#include "MorvaneGUI/Main/StartWindow.h"

using namespace MorvaneGUI;

namespace {

// The top-level windows of one class that exist now.
int windowsOf(const char* className) {
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits(className)) ++count;
    }
    return count;
}

}  // namespace

TEST(StartWindow, LauncherOnlyWhenAsked) {
    MorvaneTest::InTempWorkingFolder folder;
    const int launchers = windowsOf("MorvaneGUI::InitialMainWindow");
    QPointer<QMainWindow> window;
    MorvaneTest::CaptureLog([&] { window = openStartWindow({"morvane", "--launcher"}); });
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->inherits("MorvaneGUI::InitialMainWindow"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(windowsOf("MorvaneGUI::InitialMainWindow"), launchers + 1);
    EXPECT_EQ(QApplication::topLevelWidgets().count(window.data()), 1);
    delete window.data();

    MorvaneTest::CaptureLog([&] { window = openStartWindow({"morvane"}); });
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->inherits("MorvaneGUI::DemoMainWindow"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(windowsOf("MorvaneGUI::InitialMainWindow"), launchers);
    delete window.data();
}

TEST(StartWindow, OnlyAnArgumentAfterTheProgramNameCounts) {
    struct Case {
        QStringList arguments;
        bool launcher;
    };
    const Case cases[] = {
        {{"morvane"}, false},
        {{"morvane", "--launcher"}, true},
        {{"morvane", "-platform", "offscreen", "--launcher"}, true},
        {{"--launcher"}, false},
        {{"morvane", "--Launcher"}, false},
        {{"morvane", "--launcher=1"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcherRequested(c.arguments), c.launcher) << c.arguments.join(' ').toStdString();
    }
}
