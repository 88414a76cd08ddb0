#pragma once
// The statistics dock of the volume-data tool ("VolumeData Present"): a data tree
// that shows what the processing dock publishes through g_VolumeProcessStatus
// (resolution, spacing, value range, mask) and empties it before each read.
#include <QDockWidget>

class QFrame;
class QVBoxLayout;

namespace MorvaneGUI {

class DataTreeWidget;

class VolumeDataPresentDockWidget : public QDockWidget {
    Q_OBJECT

public:
    VolumeDataPresentDockWidget();

    QVBoxLayout* m_Layout = nullptr;
    QFrame* m_Frame = nullptr;
    DataTreeWidget* m_DataTree = nullptr;
};

}  // namespace MorvaneGUI
