#pragma once
// The scene page of the display window: chooses what a left-button drag in the
// render view turns (the volume or the camera) and puts the view back to the
// one the scene opened in: the volume's rotation and translation as placed when
// the scene was opened, the camera's rotation and x, y as it opened, and the
// camera's z at the distance it was viewing from (after an orbit the orbit's
// radius, so the camera stands in front of the volume again; a camera that was
// only moved keeps its z). Both controls stop the rotation that momentum still
// had to apply, post that view to the pose's owner (ScenePreset::m_PoseEdits;
// the render loop while it runs), which also starts the orbit over from there,
// and raise the volume rotation, volume translation and camera flags, which the
// render loop serves together on its next pass.
//
// The page always opens on "Volume", whatever the scene description holds; a fresh
// description holds the volume mode too. Switching the mode, also to the mode
// already chosen, resets the view, so a drag in the new mode starts from the
// opening view. After each reset the page announces the pose it put the view
// back to, so that the volume and camera pages can show it.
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
    // The view was put back to `pose`, the view the scene opened in.
    void viewReset(const MorvaneAlgorithm::ScenePose& pose);

private slots:
    void onResetViewing();
    void onCam_Vol_InteractionSetterChanged(int val);

private:
    // Stops the motion and posts the view reset.
    void postViewReset();
    // Raises the volume rotation and translation flags, then the camera transform
    // flag, and emits viewReset.
    void announceViewReset();

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
