/*
 * Assembles the model tool window: the display view becomes the centre of the shared frame, and
 * the Process Model dock is docked on the left. Closing is gated by the shared close question.
 */
#include "MorvaneGUI/Tool_ModelProcess/ModelProcessMainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>

#include "MorvaneGUI/Tool_ModelProcess/DisplayModelProcessWidget.h"
#include "MorvaneGUI/Tool_ModelProcess/ProcessModelDockWidget.h"
#include "MorvaneGUI/Utility/CloseQuestion.h"
#include "MorvaneGUI/Utility/ToolWindowFrame.h"

namespace MorvaneGUI {

ModelProcessMainWindow::ModelProcessMainWindow(QWidget* /*parent*/) : QMainWindow(nullptr) {
    m_DisplayWidget = new DisplayModelProcessWidget;
    const ToolWindowCentre centre = buildToolWindowFrame(this, m_DisplayWidget);
    m_CentralWidget = centre.widget;
    m_CentralLayout = centre.layout;
    // Created without a parent; addDockWidget then places it in this window.
    m_ProcessDock = new ProcessModelDockWidget;
    addDockWidget(Qt::LeftDockWidgetArea, m_ProcessDock);
}

void ModelProcessMainWindow::closeEvent(QCloseEvent* event) {
    if (confirmWindowClose(this, event, QStringLiteral("Really close Model Process Window?"))) emit windowClosed();
}

}  // namespace MorvaneGUI
