// The volume-data tool window: its parts and their wiring. (Shown windows hold an
// OpenGL view, which the offscreen platform cannot show: the close question and
// the life cycle are tested on a display, beside the view's own tests.)
#include <gtest/gtest.h>

#include <QDockWidget>

#include <vector>

#include "MorvaneGUI/Tool_MedicalImage/DisplayMedicalImageWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/ProcessVolumeDockWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataPresentDockWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataProcessMainWindow.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "VolumeToolTestSupport.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;

// A top-level window with no title. The slice view sits in the central widget, the process dock is
// on the left and the present dock on the right.
TEST(VolumeDataProcessMainWindow, HoldsTheViewBetweenItsTwoDocks) {
    VolumeDataProcessMainWindow window;
    EXPECT_EQ(window.parent(), nullptr);
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_EQ(window.centralWidget(), window.m_CentralWidget);
    EXPECT_EQ(window.m_DisplayWidget->parentWidget(), window.m_CentralWidget);
    EXPECT_EQ(window.dockWidgetArea(window.m_ProcessDock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(window.m_PresentDock), Qt::RightDockWidgetArea);
    for (QDockWidget* dock : std::vector<QDockWidget*>{window.m_ProcessDock, window.m_PresentDock}) {
        // Exactly DockWidgetMovable, so neither dock can be closed or floated. The dock's title
        // names which one failed.
        EXPECT_EQ(dock->features(), QDockWidget::DockWidgetMovable) << dock->windowTitle().toStdString();
    }
    EXPECT_EQ(window.m_ProcessDock->windowTitle(), QStringLiteral("Process Volume"));
    EXPECT_EQ(window.m_PresentDock->windowTitle(), QStringLiteral("VolumeData Present"));

    // The dock's slice images reach the view; the statistics reach the tree.
    uchar pixels[2 * 3 * 4] = {};
    // Emitting the dock's signal directly shows the view takes the real width (20.0) from the
    // signal.
    emit window.m_ProcessDock->setDisplayImage(pixels, 2, 3, 4, 20.0f, 30.0f);
    EXPECT_FLOAT_EQ(window.m_DisplayWidget->realWidth(), 20.0f);
    // A null image of size zero still updates the real width, to 1.0 here.
    emit window.m_ProcessDock->setDisplayImage(nullptr, 0, 0, 4, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(window.m_DisplayWidget->realWidth(), 1.0f);
    // Rows reach the present dock's tree through the global status object, not through the process
    // dock.
    emit g_VolumeProcessStatus.setDataChanged(QStringLiteral("Volume Resolution"), QStringLiteral("Res-X"),
                                              QStringLiteral("64"));
    EXPECT_EQ(MorvaneTest::TreeValue(*window.m_PresentDock->m_DataTree, "Volume Resolution", "Res-X"), "64");
    // Clear removes every top-level group from the tree.
    emit g_VolumeProcessStatus.Clear();
    EXPECT_EQ(window.m_PresentDock->m_DataTree->topLevelItemCount(), 0);
}

TEST(VolumeDataProcessMainWindow, EachPartReadsItsStyleSheet) {
    // The sheet folder is made before the window. The sheets are compared right after
    // construction, with no later reload.
    MorvaneTest::StyleSheetFolder sheets{"DisplayMainWindow", "DisplayWindow", "ProcessVolumeDockWidget",
                                         "QPushButtonInProcessVolumeDockWidget",
                                         "OutputFormatGroupInProcessVolumeDockWidget", "DataPresentDock"};
    VolumeDataProcessMainWindow window;
    const ProcessVolumeDockWidget& dock = *window.m_ProcessDock;
    // `part` only labels a failing case in the output.
    struct Case {
        const char* part;
        const QWidget* widget;
        const char* sheet;
    };
    // The four buttons share one sheet, and the three radio groups share the output-format group
    // sheet.
    const Case cases[] = {
        {"window", &window, "DisplayMainWindow"},
        {"slice view", window.m_DisplayWidget, "DisplayWindow"},
        {"processing dock", &dock, "ProcessVolumeDockWidget"},
        {"statistics dock", window.m_PresentDock, "DataPresentDock"},
        {"Read Dicoms", dock.m_ReadDicomsButton, "QPushButtonInProcessVolumeDockWidget"},
        {"Get Statistics", dock.m_GetStatisticsButton, "QPushButtonInProcessVolumeDockWidget"},
        {"MaskFusion", dock.m_MaskFusionButton, "QPushButtonInProcessVolumeDockWidget"},
        {"Write to Xml Format", dock.m_WriteXmlButton, "QPushButtonInProcessVolumeDockWidget"},
        {"Select Axis", dock.m_SelectAxisGroup, "OutputFormatGroupInProcessVolumeDockWidget"},
        {"Display Mode", dock.m_DisplayModeGroup, "OutputFormatGroupInProcessVolumeDockWidget"},
        {"Output Format", dock.m_OutputFormatGroup, "OutputFormatGroupInProcessVolumeDockWidget"},
    };
    for (const Case& c : cases) {
        // Each widget's own style sheet must equal the full text of its named sheet.
        EXPECT_EQ(c.widget->styleSheet().toStdString(), MorvaneTest::StyleSheetText(c.sheet)) << c.part;
    }
}
