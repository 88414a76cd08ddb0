/*
 * Titles the box and installs an empty vertical layout on it; the shared scene preset is stored
 * but not read here.
 */
#include "MorvaneGUI/Shape/SceneShapeWidget.h"

#include <QVBoxLayout>

#include <utility>

namespace MorvaneGUI {

SceneShapeWidget::SceneShapeWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    setTitle(QStringLiteral("Scene Shape"));
    m_MainLayout = new QVBoxLayout(this);
}

}  // namespace MorvaneGUI
