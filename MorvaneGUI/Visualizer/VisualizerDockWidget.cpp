/*
 * Builds the visualizer settings dock: the shared settings frame hands back a grid layout, and the
 * renderer page, sharing the dock's scene preset, is placed in it.
 */
#include "MorvaneGUI/Visualizer/VisualizerDockWidget.h"

#include <QGridLayout>

#include <utility>

#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Visualizer/VisualizerWidget.h"

namespace MorvaneGUI {

VisualizerDockWidget::VisualizerDockWidget(QWidget* parent,
                                           std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QDockWidget(parent), m_ScenePreset(std::move(scenePreset)) {
    m_Layout = buildSettingsDockFrame(this, QStringLiteral("Visualizer Settings"),
                                      QStringLiteral("Resources/qss/VisualizerDockWidget.qss"), kDisplayDockFeatures);
    // Made without a parent; adding it to the layout makes it a child of the frame's widget.
    m_VisualizerWidget = new VisualizerWidget(nullptr, m_ScenePreset);
    m_Layout->addWidget(m_VisualizerWidget);
}

}  // namespace MorvaneGUI
