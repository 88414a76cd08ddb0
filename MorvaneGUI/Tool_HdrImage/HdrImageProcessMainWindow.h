#pragma once
// The HDR-image tool window: the picture viewer in the centre, the
// "Process HDR Image" dock on the left and the "HDR image Present" dock on the
// right. The launcher opens it and releases it after windowClosed(), which the
// window emits only when the user confirms the close question.
#include <QMainWindow>

class QHBoxLayout;

namespace MorvaneGUI {

class DisplayHDRImageWidget;
class HdrPresentDockWidget;
class ProcessHDRImageDockWidget;

class HdrImageProcessMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit HdrImageProcessMainWindow(QWidget* parent = nullptr);

    QHBoxLayout* m_CentralLayout = nullptr;
    QWidget* m_CentralWidget = nullptr;
    DisplayHDRImageWidget* m_DisplayWidget = nullptr;
    ProcessHDRImageDockWidget* m_ProcessDock = nullptr;
    HdrPresentDockWidget* m_PresentDock = nullptr;

signals:
    void windowClosed();

protected:
    // Asks "Really close HDR Image Process Window?"; only Yes closes.
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace MorvaneGUI
