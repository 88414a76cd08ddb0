#pragma once
// The "Visualizer Settings" dock of the display window: the renderer page in the
// shared scrolling settings frame.
#include <QDockWidget>

#include <memory>

class QGridLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class VisualizerWidget;

class VisualizerDockWidget : public QDockWidget {
    Q_OBJECT

public:
    VisualizerDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QGridLayout* m_Layout = nullptr;
    VisualizerWidget* m_VisualizerWidget = nullptr;

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
