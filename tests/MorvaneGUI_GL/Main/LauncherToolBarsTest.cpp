// The launcher's tool bars as a user sees them on screen.
#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>

#include "MorvaneGUI/Main/LauncherTestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::LauncherWithoutResourcesTest;

// Every tool-bar button is on screen inside its bar and shows its action's text
// (on two lines under the icon), an icon and a tooltip. An icon file of
// Resources/Icons is the action's icon; where it is missing (the repository
// ships none) the desktop theme's standard icon stands in.
TEST_F(LauncherWithoutResourcesTest, ToolBarButtonsShowTheirTextAndATooltip) {
    std::filesystem::create_directories(folder() / "Resources/Icons");
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(file("Resources/Icons/RunSceneXml.png"))));
    InitialMainWindow& w = open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    int buttons = 0;
    for (QToolBar* bar : {w.m_FileToolBar, w.m_ProcessToolBar, w.m_ExamplesToolBar}) {
        EXPECT_TRUE(w.rect().contains(bar->geometry())) << bar->geometry().width() << " wide";
        for (QAction* action : bar->actions()) {
            if (action->isSeparator()) continue;
            SCOPED_TRACE(action->text().toStdString());
            ++buttons;
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible()) << "hidden behind the bar's extension";
            EXPECT_TRUE(bar->rect().contains(button->geometry())) << "cut off by its bar";
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            QString shown = button->text();
            EXPECT_LE(shown.count(QLatin1Char('\n')), 1);
            EXPECT_EQ(shown.replace(QLatin1Char('\n'), QLatin1Char(' ')), action->text());
            EXPECT_FALSE(button->toolTip().isEmpty());
            EXPECT_NE(button->toolTip(), action->text()) << "a tooltip that says more than the label";
            EXPECT_FALSE(button->icon().isNull());
        }
    }
    EXPECT_EQ(buttons, 24);
    // The icon file wins over the theme.
    const QImage shown = w.m_RunSceneXmlAction->icon().pixmap(16, 16).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(8, 8), QColor(Qt::red));
}
