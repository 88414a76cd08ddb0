/*
 * Assembles the volume-data tool window and guards its close. The slice view sits alone in a
 * horizontal layout as the central widget, with the processing dock docked left and the statistics
 * dock docked right.
 */
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataProcessMainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>

#include "MorvaneGUI/Tool_MedicalImage/DisplayMedicalImageWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/ProcessVolumeDockWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataPresentDockWidget.h"
#include "MorvaneGUI/Utility/CloseQuestion.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {

VolumeDataProcessMainWindow::VolumeDataProcessMainWindow() : QMainWindow(nullptr) {
    setMinimumSize(350, 200);
    setWindowIcon(QIcon(QStringLiteral("Resources/Icons/sIcon.png")));
    setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/DisplayMainWindow.qss")));

    m_CentralWidget = new QWidget;
    m_CentralLayout = new QHBoxLayout(m_CentralWidget);
    m_DisplayWidget = new DisplayMedicalImageWidget;
    m_CentralLayout->addWidget(m_DisplayWidget);
    setCentralWidget(m_CentralWidget);

    m_ProcessDock = new ProcessVolumeDockWidget;
    addDockWidget(Qt::LeftDockWidgetArea, m_ProcessDock);
    m_PresentDock = new VolumeDataPresentDockWidget;
    addDockWidget(Qt::RightDockWidgetArea, m_PresentDock);

    // Each slice image the processing dock emits, including the null image that sends the view
    // back to its start picture, reaches the view through this connection.
    connect(m_ProcessDock, &ProcessVolumeDockWidget::setDisplayImage, m_DisplayWidget,
            &DisplayMedicalImageWidget::onDisplayImage);
}

void VolumeDataProcessMainWindow::closeEvent(QCloseEvent* event) {
    // windowClosed is emitted only when confirmWindowClose returns true, so the launcher releases
    // the window only after a confirmed close.
    if (confirmWindowClose(this, event, QStringLiteral("Really close VolumeData Process Window?"))) {
        emit windowClosed();
    }
}

}  // namespace MorvaneGUI
