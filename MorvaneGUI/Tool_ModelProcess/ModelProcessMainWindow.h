#pragma once
// The model tool window: the picture view in the centre and the "Process Model"
// dock on the left. The launcher opens it and releases it after windowClosed(),
// which the window emits only when the user confirms the close question.
#include <QMainWindow>

class QHBoxLayout;

namespace MorvaneGUI {

class DisplayModelProcessWidget;
class ProcessModelDockWidget;

class ModelProcessMainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The window has no Qt parent; the argument is not used.
    explicit ModelProcessMainWindow(QWidget* parent = nullptr);

    QHBoxLayout* m_CentralLayout = nullptr;
    QWidget* m_CentralWidget = nullptr;
    DisplayModelProcessWidget* m_DisplayWidget = nullptr;
    ProcessModelDockWidget* m_ProcessDock = nullptr;

signals:
    void windowClosed();

protected:
    // Asks "Really close Model Process Window?"; only Yes closes.
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace MorvaneGUI
