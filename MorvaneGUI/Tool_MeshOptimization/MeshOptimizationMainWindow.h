#pragma once
// The mesh-optimisation tool window: the picture view in the centre and the
// "Mesh Optimization" dock on the left. The launcher opens it and releases it
// after windowClosed(), which the window emits only when the user confirms the
// close question.
#include <QMainWindow>

class QHBoxLayout;

namespace MorvaneGUI {

class DisplayMeshOptimizationWidget;
class MeshOptimizationDockWidget;

class MeshOptimizationMainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The window has no Qt parent; the argument is not used.
    explicit MeshOptimizationMainWindow(QWidget* parent = nullptr);

    QHBoxLayout* m_CentralLayout = nullptr;
    QWidget* m_CentralWidget = nullptr;
    DisplayMeshOptimizationWidget* m_DisplayWidget = nullptr;
    MeshOptimizationDockWidget* m_Dock = nullptr;

signals:
    void windowClosed();

protected:
    // Asks "Really close Mesh Optimization Window?"; only Yes closes.
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace MorvaneGUI
