#pragma once
// The scene-shape page of the "Shape Settings" dock: an empty "Scene Shape" box,
// shown when the scene has scene-space meshes or spheres. Those groups are only
// counted by the scene reader, so there is nothing to edit in them.
#include <QGroupBox>

#include <memory>

class QVBoxLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class SceneShapeWidget : public QGroupBox {
    Q_OBJECT

public:
    SceneShapeWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QVBoxLayout* m_MainLayout = nullptr;

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
