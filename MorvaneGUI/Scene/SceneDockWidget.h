#pragma once
// The "Scene Settings" dock of the display window: the scene page in the shared
// scrolling settings frame.
#include <QDockWidget>

#include <memory>

class QGridLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class SceneWidget;

class SceneDockWidget : public QDockWidget {
    Q_OBJECT

public:
    SceneDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QGridLayout* m_Layout = nullptr;
    SceneWidget* m_SceneWidget = nullptr;

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
