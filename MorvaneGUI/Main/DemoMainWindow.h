#pragma once
// The window the program opens: a complete scene built in code, without any scene
// file, rendered continuously in a DisplayWidget.
//
// The scene: a 1024 × 1024 film without sample limit, the null-scattering
// renderer, one quad-area light, the demo environment map lighting the volume
// (the background stays a constant grey), and the mask transfer function of
// "Resources/Preset/brain-mask-tf.txt". It lists no volume: the progressive
// scene's placeholder shows the environment and the light until the user drops a
// ".info" file or a DICOM folder on the view. The tool bar saves the current image
// ("Save/RenderedImages/" + the dropped file's name, or "image", + ".png") and
// opens that folder, which only "Open Save Dir" creates.
//
// When the scene cannot be set up the window still opens, empty, without view or
// tool bar; the log says why. Closing asks for confirmation and stops rendering.
//
// Log lines name "MorvaneGUI/Main/DemoMainWindow".
#include <QMainWindow>

#include <memory>

class QAction;
class QCloseEvent;
class QToolBar;
class QVBoxLayout;
class QWidget;

namespace MorvaneAlgorithm {
struct ScenePreset;
struct Scene_morvane;
struct Scene_realtime;
}  // namespace MorvaneAlgorithm

namespace MorvaneGUI {

class DisplayWidget;

class DemoMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit DemoMainWindow(QWidget* parent = nullptr);
    ~DemoMainWindow() override;

    // Null when the scene could not be set up.
    DisplayWidget* displayWidget() const { return m_DisplayWidget; }
    const std::shared_ptr<MorvaneAlgorithm::ScenePreset>& scenePreset() const { return m_ScenePreset; }

public slots:
    void OpenSaveDir();
    void SaveImage();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Steps 3 to 6 of the construction: the scene description, its check, the
    // scene object and the camera. False (logged) when the window stays empty.
    bool setUpScene();
    void createToolBar();

    QWidget* m_CentralWidget = nullptr;
    QVBoxLayout* m_Layout = nullptr;
    QToolBar* m_ToolBar = nullptr;
    QAction* m_SaveImageAction = nullptr;
    QAction* m_OpenSaveDirAction = nullptr;
    DisplayWidget* m_DisplayWidget = nullptr;
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
    std::shared_ptr<MorvaneAlgorithm::Scene_morvane> m_Scene_morvane;
    // Stays empty: the demo's renderer selects the progressive scene.
    std::shared_ptr<MorvaneAlgorithm::Scene_realtime> m_Scene_realtime;
};

}  // namespace MorvaneGUI
