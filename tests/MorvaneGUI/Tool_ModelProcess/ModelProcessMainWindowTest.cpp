// The model tool window: its parts and the style sheets they read. (The close
// question and the life cycle are tested on a display: the window holds an
// OpenGL view.)
#include <gtest/gtest.h>

#include <QPushButton>

#include "MorvaneGUI/Tool_ModelProcess/DisplayModelProcessWidget.h"
#include "MorvaneGUI/Tool_ModelProcess/ModelProcessMainWindow.h"
#include "MorvaneGUI/Tool_ModelProcess/ProcessModelDockWidget.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;

// Only these four sheets are provided; each is compared below with the style sheet of the part
// that reads it.
TEST(ModelProcessMainWindow, HoldsTheViewAndTheDockEachWithItsStyleSheet) {
    MorvaneTest::StyleSheetFolder sheets{"DisplayMainWindow", "DisplayWindow", "ProcessVolumeDockWidget",
                                         "QPushButtonInProcessVolumeDockWidget"};
    QWidget someParent;
    // Built with a parent, the window is still expected to have none.
    ModelProcessMainWindow window(&someParent);
    EXPECT_EQ(window.parent(), nullptr);
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_EQ(window.minimumSize(), QSize(350, 200));
    // m_CentralWidget is the window's central widget and holds the view.
    EXPECT_EQ(window.centralWidget(), window.m_CentralWidget);
    EXPECT_EQ(window.m_DisplayWidget->parentWidget(), window.m_CentralWidget);
    // The view's minimum, 800 by 800, is larger than the window's own 350 by 200.
    EXPECT_EQ(window.m_DisplayWidget->minimumSize(), QSize(800, 800));
    EXPECT_EQ(window.dockWidgetArea(window.m_ProcessDock), Qt::LeftDockWidgetArea);

    const ProcessModelDockWidget& dock = *window.m_ProcessDock;
    struct Case {
        const char* part;
        const QWidget* widget;
        const char* sheet;
    };
    // All three buttons share the one button sheet; the part name only labels a failure.
    const Case cases[] = {
        {"window", &window, "DisplayMainWindow"},
        {"view", window.m_DisplayWidget, "DisplayWindow"},
        {"dock", &dock, "ProcessVolumeDockWidget"},
        {"Read Model", dock.m_Parts.readButton, "QPushButtonInProcessVolumeDockWidget"},
        {"To Xml (Absolute)", dock.m_SaveAbsoluteButton, "QPushButtonInProcessVolumeDockWidget"},
        {"To Xml (Relative)", dock.m_SaveRelativeButton, "QPushButtonInProcessVolumeDockWidget"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.widget->styleSheet().toStdString(), MorvaneTest::StyleSheetText(c.sheet)) << c.part;
    }
}
