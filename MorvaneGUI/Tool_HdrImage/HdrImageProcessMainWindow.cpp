/*
 * Builds everything in the constructor: the viewer goes to buildToolWindowFrame, which returns the
 * centre widget and layout kept here, and the two docks go to their sides. closeEvent passes the
 * event to confirmWindowClose and emits windowClosed only when that returns true.
 */
#include "MorvaneGUI/Tool_HdrImage/HdrImageProcessMainWindow.h"

#include <QCloseEvent>

#include "MorvaneGUI/Tool_HdrImage/DisplayHDRImageWidget.h"
#include "MorvaneGUI/Tool_HdrImage/HdrPresentDockWidget.h"
#include "MorvaneGUI/Tool_HdrImage/ProcessHDRImageDockWidget.h"
#include "MorvaneGUI/Utility/CloseQuestion.h"
#include "MorvaneGUI/Utility/ToolWindowFrame.h"

namespace MorvaneGUI {

HdrImageProcessMainWindow::HdrImageProcessMainWindow(QWidget* parent) : QMainWindow(parent) {
    m_DisplayWidget = new DisplayHDRImageWidget;
    const ToolWindowCentre centre = buildToolWindowFrame(this, m_DisplayWidget);
    m_CentralWidget = centre.widget;
    m_CentralLayout = centre.layout;
    // Made without a parent; addDockWidget places the docks in the window, which then holds them.
    m_ProcessDock = new ProcessHDRImageDockWidget;
    addDockWidget(Qt::LeftDockWidgetArea, m_ProcessDock);
    m_PresentDock = new HdrPresentDockWidget;
    addDockWidget(Qt::RightDockWidgetArea, m_PresentDock);
}

void HdrImageProcessMainWindow::closeEvent(QCloseEvent* event) {
    if (confirmWindowClose(this, event, QStringLiteral("Really close HDR Image Process Window?"))) {
        emit windowClosed();
    }
}

}  // namespace MorvaneGUI
