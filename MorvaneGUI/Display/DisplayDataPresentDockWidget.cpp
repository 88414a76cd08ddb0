/*
 * Builds the "Data Present" dock with the shared builder, which ties its data tree to
 * g_RenderingStatus. It keeps the layout, frame and tree that the builder returns and reports
 * memory use once at construction.
 */
#include "MorvaneGUI/Display/DisplayDataPresentDockWidget.h"

#include "MorvaneGUI/Utility/DataPresentDock.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StatusReports.h"

namespace MorvaneGUI {

DisplayDataPresentDockWidget::DisplayDataPresentDockWidget() {
    setFeatures(kDisplayDockFeatures);
    const DataPresentParts parts = buildDataPresentDock(this, QStringLiteral("Data Present"), &g_RenderingStatus);
    m_Layout = parts.layout;
    m_Frame = parts.frame;
    m_DataTree = parts.tree;
    reportMemoryUse();
    setMinimumWidth(400);
}

}  // namespace MorvaneGUI
