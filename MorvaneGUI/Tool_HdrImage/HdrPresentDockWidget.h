#pragma once
// The status dock of the HDR-image tool ("HDR image Present"): a data tree fed by
// g_HdrProcessStatus. Nothing reports to it yet, so the tree stays empty.
#include <QDockWidget>

class QFrame;
class QVBoxLayout;

namespace MorvaneGUI {

class DataTreeWidget;

class HdrPresentDockWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit HdrPresentDockWidget(QWidget* parent = nullptr);

    QVBoxLayout* m_Layout = nullptr;
    QFrame* m_Frame = nullptr;
    DataTreeWidget* m_DataTree = nullptr;

protected:
    // Does nothing: the dock is only movable, the user cannot close it.
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace MorvaneGUI
