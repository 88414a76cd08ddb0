#pragma once
// The "Camera Settings" dock of the display window: the camera, film and
// post-processing groups, top to bottom, in the shared scrolling settings frame.
#include <QDockWidget>

#include <memory>

class QGridLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class CameraWidget;
class FilmWidget;
class PostprocessWidget;

class CameraDockWidget : public QDockWidget {
    Q_OBJECT

public:
    CameraDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QGridLayout* m_Layout = nullptr;
    CameraWidget* m_CameraWidget = nullptr;
    FilmWidget* m_FilmWidget = nullptr;
    PostprocessWidget* m_PostprocessWidget = nullptr;

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
