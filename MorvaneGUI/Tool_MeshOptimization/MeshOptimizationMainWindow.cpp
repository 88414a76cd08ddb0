/*
 * Assembles the mesh-optimisation tool window: the display widget becomes the centre of the shared
 * tool-window frame, and the tool's dock is added on the left. Closing goes through the shared
 * close question.
 */
#include "MorvaneGUI/Tool_MeshOptimization/MeshOptimizationMainWindow.h"

#include <QCloseEvent>

#include "MorvaneGUI/Tool_MeshOptimization/DisplayMeshOptimizationWidget.h"
#include "MorvaneGUI/Tool_MeshOptimization/MeshOptimizationDockWidget.h"
#include "MorvaneGUI/Utility/CloseQuestion.h"
#include "MorvaneGUI/Utility/ToolWindowFrame.h"

namespace MorvaneGUI {

MeshOptimizationMainWindow::MeshOptimizationMainWindow(QWidget* /*parent*/) : QMainWindow(nullptr) {
    m_DisplayWidget = new DisplayMeshOptimizationWidget;
    // The frame helper takes the display widget and hands back the centre widget and its layout;
    // both are kept as members.
    const ToolWindowCentre centre = buildToolWindowFrame(this, m_DisplayWidget);
    m_CentralWidget = centre.widget;
    m_CentralLayout = centre.layout;
    m_Dock = new MeshOptimizationDockWidget;
    addDockWidget(Qt::LeftDockWidgetArea, m_Dock);
}

void MeshOptimizationMainWindow::closeEvent(QCloseEvent* event) {
    if (confirmWindowClose(this, event, QStringLiteral("Really close Mesh Optimization Window?"))) emit windowClosed();
}

}  // namespace MorvaneGUI
