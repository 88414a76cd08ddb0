#pragma once
// The "Environment Light Settings" dock of the display window: the
// environment-light page in the shared scrolling settings frame, with the light
// dock's style sheet.
#include <QDockWidget>

#include <memory>

class QGridLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class HDREnvironmentLightWidget;

class HdrEnvironmentLightDockWidget : public QDockWidget {
    Q_OBJECT

public:
    HdrEnvironmentLightDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QGridLayout* m_Layout = nullptr;
    HDREnvironmentLightWidget* m_HDREnvironmentLightWidget = nullptr;

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
