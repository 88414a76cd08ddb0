/*
 * Builds the "DeepLearning Data" dock by putting the common-data group in row 0 and the
 * training-data group in row 1 of the dock's shared settings frame, which comes with its
 * stylesheet and display-dock features.
 */
#include "MorvaneGUI/DeepLearning/DeepLearningDockWidget.h"

#include <QGridLayout>

#include <utility>

#include "MorvaneGUI/DeepLearning/DL_DenoisingDataWidget.h"
#include "MorvaneGUI/DeepLearning/GenerateCommonDataWidget.h"
#include "MorvaneGUI/Utility/SettingsDock.h"

namespace MorvaneGUI {

DeepLearningDockWidget::DeepLearningDockWidget(QWidget* parent,
                                               std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QDockWidget(parent), m_ScenePreset(std::move(scenePreset)) {
    m_Layout = buildSettingsDockFrame(this, QStringLiteral("DeepLearning Data"),
                                      QStringLiteral("Resources/qss/DeepLearningDockWidget.qss"), kDisplayDockFeatures);
    m_GenerateCommonDataWidget = new GenerateCommonDataWidget(nullptr, m_ScenePreset);
    // Both groups get the same shared preset, so their requests go into one scene description.
    // They are created without a parent, and adding them to the grid reparents them into the dock.
    m_DL_DenoisingDataWidget = new DL_DenoisingDataWidget(nullptr, m_ScenePreset);
    m_Layout->addWidget(m_GenerateCommonDataWidget, 0, 0);
    m_Layout->addWidget(m_DL_DenoisingDataWidget, 1, 0);
}

}  // namespace MorvaneGUI
