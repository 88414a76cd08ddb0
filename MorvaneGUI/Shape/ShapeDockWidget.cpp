/*
 * Builds the dock's frame through buildSettingsDockFrame, then adds up to two pages to the
 * returned grid, each in the next free row, and hands every page the same scene preset the dock
 * holds.
 */
#include "MorvaneGUI/Shape/ShapeDockWidget.h"

#include <QGridLayout>

#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Shape/MedicalShapeWidget.h"
#include "MorvaneGUI/Shape/SceneShapeWidget.h"
#include "MorvaneGUI/Utility/SettingsDock.h"

namespace MorvaneGUI {

ShapeDockWidget::ShapeDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QDockWidget(parent), m_ScenePreset(std::move(scenePreset)) {
    m_Layout = buildSettingsDockFrame(this, QStringLiteral("Shape Settings"),
                                      QStringLiteral("Resources/qss/ShapeDockWidget.qss"), kDisplayDockFeatures);
    const MorvaneAlgorithm::ScenePreset& scene = *m_ScenePreset;
    // row advances only when a page is added, so the scene-shape page takes row 0 when the medical
    // page is absent.
    int row = 0;
    if (!scene.m_MedicalMeshDataPresetGroups.empty() || !scene.m_MedicalSphereDataPresetGroups.empty()) {
        // Made without a parent; adding it to the layout reparents it into the dock's frame.
        m_MedicalShapeWidget = new MedicalShapeWidget(nullptr, m_ScenePreset);
        m_Layout->addWidget(m_MedicalShapeWidget, row++, 0);
    }
    if (!scene.m_SceneMeshDataPresetGroups.empty() || !scene.m_SceneSphereDataPresetGroups.empty()) {
        m_SceneShapeWidget = new SceneShapeWidget(nullptr, m_ScenePreset);
        m_Layout->addWidget(m_SceneShapeWidget, row++, 0);
    }
}

}  // namespace MorvaneGUI
