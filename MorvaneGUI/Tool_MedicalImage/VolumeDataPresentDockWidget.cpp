/*
 * Builds the statistics dock with the shared data-present builder, handing it
 * g_VolumeProcessStatus as the status to show, and keeps the layout, frame and data tree the
 * builder returns.
 */
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataPresentDockWidget.h"

#include "MorvaneGUI/Utility/DataPresentDock.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StatusReports.h"

namespace MorvaneGUI {

VolumeDataPresentDockWidget::VolumeDataPresentDockWidget() {
    setFeatures(kToolDockFeatures);
    const DataPresentParts parts =
        buildDataPresentDock(this, QStringLiteral("VolumeData Present"), &g_VolumeProcessStatus);
    m_Layout = parts.layout;
    m_Frame = parts.frame;
    m_DataTree = parts.tree;
    reportMemoryUse();
    setMinimumWidth(200);
}

}  // namespace MorvaneGUI
