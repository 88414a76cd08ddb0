#pragma once
// The scene page of the display window: chooses what a left-button drag in the
// render view turns (the volume or the camera) and puts the view back to the
// front: camera back to the front of the volume at its current distance
// (rotation and x, y of the position zeroed, z kept), volume rotation and
// translation zeroed. Both controls stop the rotation that momentum still had to
// apply, post that view to the pose's owner (ScenePreset::m_PoseEdits; the render
// loop while it runs) and raise the volume rotation, volume translation and
// camera flags, which the render loop serves together on its next pass. Choosing
// "Camera" also starts the orbit over (no pitch or yaw, radius the camera's
// distance); "Reset" does so too.
//
// The page always opens on "Volume", whatever the scene description holds; a fresh
// description holds the volume mode too. Switching the mode, also to the mode
// already chosen, resets the view, so a drag in the new mode starts from the front.
// After each reset the page announces the pose it put the view back to, so that
// the volume and camera pages can show it.
#include <QGroupBox>

#include <memory>

#include "MorvaneAlgorithm/Scene/PoseEdits.h"

class QPushButton;
class QVBoxLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class TwoChooseOneSetter;

class SceneWidget : public QGroupBox {
    Q_OBJECT

public:
    SceneWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QVBoxLayout* m_MainLayout = nullptr;
    QGroupBox* m_ViewingSettingsGroup = nullptr;
    QVBoxLayout* m_ViewingSettingsLayout = nullptr;
    QPushButton* m_ResetButton = nullptr;
    // "Volume" (0) or "Camera" (1).
    TwoChooseOneSetter* m_InteractionSetter = nullptr;

signals:
    // The view was put back to `pose`, the front view from the camera's distance.
    void viewReset(const MorvaneAlgorithm::ScenePose& pose);

private slots:
    void onResetViewing();
    void onCam_Vol_InteractionSetterChanged(int val);

private:
    // Rotation and translation of the volume, then the camera transform.
    static void raiseViewFlags();
    // Emits viewReset with the front view of the pose the view has now.
    void announceFrontView();

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
