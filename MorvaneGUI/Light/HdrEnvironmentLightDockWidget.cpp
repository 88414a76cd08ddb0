/*
 * Builds the "Environment Light Settings" dock: the shared settings frame with the light dock's
 * style sheet, holding one environment-light page at row 0, column 0 of its grid.
 */
#include "MorvaneGUI/Light/HdrEnvironmentLightDockWidget.h"

#include <QGridLayout>

#include <utility>

#include "MorvaneGUI/Light/HDREnvironmentLightWidget.h"
#include "MorvaneGUI/Utility/SettingsDock.h"

namespace MorvaneGUI {

HdrEnvironmentLightDockWidget::HdrEnvironmentLightDockWidget(
    QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QDockWidget(parent), m_ScenePreset(std::move(scenePreset)) {
    m_Layout = buildSettingsDockFrame(this, QStringLiteral("Environment Light Settings"),
                                      QStringLiteral("Resources/qss/LightDockWidget.qss"), kDisplayDockFeatures);
    // Created without a parent; adding it to the grid layout reparents it into the frame.
    m_HDREnvironmentLightWidget = new HDREnvironmentLightWidget(nullptr, m_ScenePreset);
    m_Layout->addWidget(m_HDREnvironmentLightWidget, 0, 0);
}

}  // namespace MorvaneGUI
