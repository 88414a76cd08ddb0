#pragma once
// The "Light Settings" dock of the display window: the point, directional and
// quad-area light editors one below the other in the shared scrolling settings
// frame, and two switches for all lights: "Show Light" (the renderers draw the
// lights themselves) and "Use Light" (the lights illuminate the scene). Each
// switch stores 1 or 0 and raises the light-switch flag.
#include <QDockWidget>

#include <memory>

class QGridLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class SingleSelectedSetter;
class Vis_DirectionalLightWidget;
class Vis_PointLightWidget;
class Vis_QuadAreaLightWidget;

class LightDockWidget : public QDockWidget {
    Q_OBJECT

public:
    LightDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QGridLayout* m_Layout = nullptr;
    Vis_PointLightWidget* m_PointLightWidget = nullptr;
    Vis_DirectionalLightWidget* m_DirectionalLightWidget = nullptr;
    Vis_QuadAreaLightWidget* m_QuadAreaLightWidget = nullptr;
    SingleSelectedSetter* m_ShowLightSetter = nullptr;
    SingleSelectedSetter* m_UseLightSetter = nullptr;

public slots:
    void onShowLightChanged(bool checked);
    void onUseLightChanged(bool checked);

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
