/*
 * Builds the Data Present dock from shared parts and keeps the layout, frame and tree they return.
 */
#include "MorvaneGUI/Main/DataPresentDockWidget.h"

#include <QCloseEvent>

#include "MorvaneGUI/Utility/DataPresentDock.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StatusReports.h"

namespace MorvaneGUI {

DataPresentDockWidget::DataPresentDockWidget() : QDockWidget(nullptr) {
    const DataPresentParts parts = buildDataPresentDock(this, QStringLiteral("Data Present"), &g_GuiStatus);
    m_Layout = parts.layout;
    m_Frame = parts.frame;
    m_DataTree = parts.tree;
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    reportMemoryUse();
    setMinimumWidth(400);
}

// The close event is left accepted, so Qt hides the dock and keeps its widgets.
void DataPresentDockWidget::closeEvent(QCloseEvent* event) { (void)event; }

}  // namespace MorvaneGUI
