/*
 * Builds the mesh-optimisation dock from the shared mesh-tool layout, then wires its read and
 * write buttons to slots whose bodies are empty.
 */
#include "MorvaneGUI/Tool_MeshOptimization/MeshOptimizationDockWidget.h"

#include <QPushButton>

namespace MorvaneGUI {

MeshOptimizationDockWidget::MeshOptimizationDockWidget(QWidget* /*parent*/)
    : m_Parts(buildMeshToolDock(this, QStringLiteral("Mesh Optimization"), {QStringLiteral("Write to OBJs")})) {
    // Only one output label was passed, so outputButtons holds just this button.
    m_WriteObjsButton = m_Parts.outputButtons[0];
    connect(m_Parts.readButton, &QPushButton::clicked, this, &MeshOptimizationDockWidget::onReadModelData);
    connect(m_WriteObjsButton, &QPushButton::clicked, this, &MeshOptimizationDockWidget::onSaveToObjs);
}

void MeshOptimizationDockWidget::onReadModelData() {}

void MeshOptimizationDockWidget::onSaveToObjs() {}

}  // namespace MorvaneGUI
