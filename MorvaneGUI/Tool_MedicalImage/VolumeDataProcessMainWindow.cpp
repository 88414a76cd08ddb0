#include "MorvaneGUI/Tool_MedicalImage/VolumeDataProcessMainWindow.h"

#include <QCloseEvent>

#include "MorvaneGUI/Tool_MedicalImage/DisplayMedicalImageWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/ProcessVolumeDockWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataPresentDockWidget.h"
#include "MorvaneGUI/Utility/CloseQuestion.h"
#include "MorvaneGUI/Utility/ToolWindowFrame.h"

namespace MorvaneGUI {

VolumeDataProcessMainWindow::VolumeDataProcessMainWindow() : QMainWindow(nullptr) {
    m_DisplayWidget = new DisplayMedicalImageWidget;
    const ToolWindowCentre centre = buildToolWindowFrame(this, m_DisplayWidget);
    m_CentralWidget = centre.widget;
    m_CentralLayout = centre.layout;

    m_ProcessDock = new ProcessVolumeDockWidget;
    addDockWidget(Qt::LeftDockWidgetArea, m_ProcessDock);
    m_PresentDock = new VolumeDataPresentDockWidget;
    addDockWidget(Qt::RightDockWidgetArea, m_PresentDock);

    connect(m_ProcessDock, &ProcessVolumeDockWidget::setDisplayImage, m_DisplayWidget,
            &DisplayMedicalImageWidget::onDisplayImage);
}

void VolumeDataProcessMainWindow::closeEvent(QCloseEvent* event) {
    if (confirmWindowClose(this, event, QStringLiteral("Really close VolumeData Process Window?"))) {
        emit windowClosed();
    }
}

}  // namespace MorvaneGUI
