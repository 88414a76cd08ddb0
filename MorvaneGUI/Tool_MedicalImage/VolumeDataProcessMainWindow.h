#pragma once
// The volume-data tool window: the slice view in the centre, the processing dock
// on the left and the statistics dock on the right. The launcher opens it and
// releases it after windowClosed(), which the window emits only when the user
// confirms the close question.
#include <QMainWindow>

class QHBoxLayout;

namespace MorvaneGUI {

class DisplayMedicalImageWidget;
class ProcessVolumeDockWidget;
class VolumeDataPresentDockWidget;

class VolumeDataProcessMainWindow : public QMainWindow {
    Q_OBJECT

public:
    VolumeDataProcessMainWindow();

    QHBoxLayout* m_CentralLayout = nullptr;
    QWidget* m_CentralWidget = nullptr;
    DisplayMedicalImageWidget* m_DisplayWidget = nullptr;
    ProcessVolumeDockWidget* m_ProcessDock = nullptr;
    VolumeDataPresentDockWidget* m_PresentDock = nullptr;

signals:
    void windowClosed();

protected:
    // Asks "Really close VolumeData Process Window?"; only Yes closes.
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace MorvaneGUI
