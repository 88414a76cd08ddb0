/*
 * Builds the "Scene Settings" dock: the shared settings frame with its style sheet and
 * display-dock features, holding one SceneWidget that uses the same scene description as the dock.
 */
#include "MorvaneGUI/Scene/SceneDockWidget.h"

#include <QGridLayout>

#include <utility>

#include "MorvaneGUI/Scene/SceneWidget.h"
#include "MorvaneGUI/Utility/SettingsDock.h"

namespace MorvaneGUI {

SceneDockWidget::SceneDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QDockWidget(parent), m_ScenePreset(std::move(scenePreset)) {
    m_Layout = buildSettingsDockFrame(this, QStringLiteral("Scene Settings"),
                                      QStringLiteral("Resources/qss/SceneDockWidget.qss"), kDisplayDockFeatures);
    // Made without a parent; adding it to the frame's layout reparents it into the dock.
    m_SceneWidget = new SceneWidget(nullptr, m_ScenePreset);
    m_Layout->addWidget(m_SceneWidget);
}

}  // namespace MorvaneGUI
