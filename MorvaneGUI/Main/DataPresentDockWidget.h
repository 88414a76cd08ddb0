#pragma once
// The launcher's "Data Present" dock: a tree of everything the process-wide
// GuiStatus publishes (memory use, GPU devices, the libraries the program is
// built on). Closing it only hides it; the launcher's "Show DataPresent" shows
// it again with its rows.
#include <QDockWidget>

class QCloseEvent;
class QFrame;
class QVBoxLayout;

namespace MorvaneGUI {

class DataTreeWidget;

class DataPresentDockWidget : public QDockWidget {
    Q_OBJECT
public:
    // Builds the dock, connects it to GuiStatus and publishes the memory report
    // once, so the memory rows show at once.
    DataPresentDockWidget();

    QVBoxLayout* m_Layout = nullptr;
    QFrame* m_Frame = nullptr;
    DataTreeWidget* m_DataTree = nullptr;

protected:
    // Accepts the close, which hides the dock; nothing is destroyed.
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace MorvaneGUI
