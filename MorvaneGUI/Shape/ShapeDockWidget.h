#pragma once
// The "Shape Settings" dock of the display window, in the shared scrolling
// settings frame: the medical-shape page when the scene has medical mesh or sphere
// groups, below it the scene-shape page when it has scene meshes or spheres.
// Which pages exist is decided when the dock is built.
#include <QDockWidget>

#include <memory>

class QGridLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class MedicalShapeWidget;
class SceneShapeWidget;

class ShapeDockWidget : public QDockWidget {
    Q_OBJECT

public:
    ShapeDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QGridLayout* m_Layout = nullptr;
    // Null when the scene has no shapes of the page's kind.
    MedicalShapeWidget* m_MedicalShapeWidget = nullptr;
    SceneShapeWidget* m_SceneShapeWidget = nullptr;

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
