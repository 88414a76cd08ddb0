/*
 * Sets the dock features, lets buildDataPresentDock build the frame, layout and tree tied to
 * g_HdrProcessStatus, keeps those three parts, reports memory use once and fixes a 200-pixel
 * minimum width.
 */
#include "MorvaneGUI/Tool_HdrImage/HdrPresentDockWidget.h"

#include "MorvaneGUI/Utility/DataPresentDock.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StatusReports.h"

namespace MorvaneGUI {

HdrPresentDockWidget::HdrPresentDockWidget(QWidget* parent) : QDockWidget(parent) {
    setFeatures(kToolDockFeatures);
    const DataPresentParts parts = buildDataPresentDock(this, QStringLiteral("HDR image Present"), &g_HdrProcessStatus);
    m_Layout = parts.layout;
    m_Frame = parts.frame;
    m_DataTree = parts.tree;
    reportMemoryUse();
    setMinimumWidth(200);
}

void HdrPresentDockWidget::closeEvent(QCloseEvent* /*event*/) {}

}  // namespace MorvaneGUI
