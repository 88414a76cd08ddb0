#pragma once
// The "Data Present" dock of the display window: a data tree fed by
// g_RenderingStatus, so the running scene's frame times ("Performance"), sample
// count and accumulated time ("Status") and volume figures ("Volume") appear
// here as the rendering thread publishes them.
#include <QDockWidget>

class QFrame;
class QVBoxLayout;

namespace MorvaneGUI {

class DataTreeWidget;

class DisplayDataPresentDockWidget : public QDockWidget {
    Q_OBJECT

public:
    DisplayDataPresentDockWidget();

    QVBoxLayout* m_Layout = nullptr;
    QFrame* m_Frame = nullptr;
    DataTreeWidget* m_DataTree = nullptr;
};

}  // namespace MorvaneGUI
