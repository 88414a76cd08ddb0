#pragma once
// The control dock of the mesh-optimisation tool ("Mesh Optimization"): a model
// file to read, an output folder and name, "Read Model" and "Write to OBJs".
// The tool does no processing yet: both buttons reach empty slots, and the
// paths are only shown (their browse buttons fill them).
#include <QDockWidget>

#include "MorvaneGUI/Utility/MeshToolDock.h"

namespace MorvaneGUI {

class MeshOptimizationDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // The parent is not used (the window adds the dock).
    explicit MeshOptimizationDockWidget(QWidget* parent = nullptr);

    MeshToolDockParts m_Parts;
    QPushButton* m_WriteObjsButton = nullptr;  // "Write to OBJs"

signals:
    // Declared for a picture of the model; nothing sends it yet.
    void setDisplayImage(uchar* img, int width, int height, int channels);

public slots:
    // Both do nothing.
    void onReadModelData();
    void onSaveToObjs();
};

}  // namespace MorvaneGUI
