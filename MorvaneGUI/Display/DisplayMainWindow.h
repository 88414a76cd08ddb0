#pragma once
// The display window: one scene, described by scene files, rendered in the
// middle and surrounded by its settings docks.
//
// The launcher opens it on the path of a scene document. The window reads the
// scene through its own ParserScene, checks the description, creates and
// initialises the scene object of the description's kind, builds its menus,
// tool bar and docks, and starts rendering in a DisplayWidget. When one of the
// three set-up steps fails it logs which and stays open, empty: no menus, no
// docks, nothing renders, and it still closes as usual; sceneReady() then says
// false and setUpErrors() holds the error messages the failed step logged, for
// a caller that shows them instead of the empty window. One window shows one
// scene for its whole life.
//
// Docks, left: data mapper, lights, environment light (tabbed, the data mapper
// in front); right: camera, renderer, scene, volume, shapes, training data and
// "Data Present" (tabbed, the camera in front). The data-mapper and volume docks
// exist for a scene without an intensity file too, but stay closed and their
// View actions do nothing; likewise the shape dock for a scene without shapes.
// The volume and camera docks show the pose the view has: the view the scene
// page's reset puts back at once, a drag or a coast a few times a second while
// it runs and where it comes to rest (PoseWatch). The pose the scene opened in is
// recorded when it has been checked; the reset brings it back.
//
// Closing asks "Really close Display Window?" (naming the saves that would be
// dropped because no frame has been rendered yet); only Yes publishes the memory
// report, stops the rendering thread and emits windowClosed(), after which the
// launcher releases the window. The stop cancels the frame in progress (it waits
// for a row of that frame's tiles, not for the pass) and then waits while the
// loop writes the saves and exports still waiting, from the last whole frame.
//
// Log lines name "MorvaneGUI/Display/DisplayMainWindow".
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "MorvaneGUI/Parser/ParserScene.h"

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QVBoxLayout;

namespace MorvaneAlgorithm {
struct Scene_morvane;
struct Scene_realtime;
}  // namespace MorvaneAlgorithm

namespace MorvaneGUI {

class CameraDockWidget;
class DataMapperDockWidget;
class DeepLearningDockWidget;
class DisplayDataPresentDockWidget;
class DisplayWidget;
class HdrEnvironmentLightDockWidget;
class LightDockWidget;
class PoseWatch;
class SceneDockWidget;
class ShapeDockWidget;
class VisualizerDockWidget;
class VolumeDockWidget;

class DisplayMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit DisplayMainWindow(const QString& sceneFilePath);
    ~DisplayMainWindow() override;

    // The docks in their order of creation: left area (data mapper, light,
    // environment light), then right area (camera, renderer, scene, volume,
    // shape, training data, data present). A dock that does not exist is left out.
    std::vector<QDockWidget*> leftDocks() const;
    std::vector<QDockWidget*> rightDocks() const;

    // The scene was read, checked and initialised.
    bool sceneReady() const { return m_SceneReady; }
    // After a failed set-up: the messages of the error lines the failed step
    // wrote, in order, each once (a missing path preset is left out).
    const QStringList& setUpErrors() const { return m_SetUpErrors; }

    QWidget* m_CentralWidget = nullptr;
    QVBoxLayout* m_CentralLayout = nullptr;

    QToolBar* m_ToolBar = nullptr;
    QMenuBar* m_MenuBar = nullptr;
    QMenu* m_FileMenu = nullptr;
    QMenu* m_ViewMenu = nullptr;

    // File actions.
    QAction* m_OpenExamplesDirAction = nullptr;
    QAction* m_OpenSaveDirAction = nullptr;
    QAction* m_SaveDataMapperAction = nullptr;
    QAction* m_SaveGeometryAction = nullptr;
    QAction* m_SaveAllAction = nullptr;
    QAction* m_SaveSceneToJsonAction = nullptr;
    QAction* m_SaveSceneToJsonsAction = nullptr;
    QAction* m_RenameSceneAction = nullptr;
    QAction* m_LocateSceneFileAction = nullptr;
    QAction* m_LocateSceneGeometryFileAction = nullptr;
    QAction* m_LocateDataMapperFileAction = nullptr;
    // View actions.
    QAction* m_ShowAllDockAction = nullptr;
    QAction* m_CloseAllDockAction = nullptr;
    QAction* m_DataMapperDockAction = nullptr;
    QAction* m_LightDockAction = nullptr;
    QAction* m_HdrEnvironmentLightDockAction = nullptr;
    QAction* m_CameraDockAction = nullptr;
    QAction* m_VisualizerDockAction = nullptr;
    QAction* m_VolumeDockAction = nullptr;
    QAction* m_ShapeDockAction = nullptr;
    QAction* m_DeepLearningDockAction = nullptr;
    QAction* m_DataPresentDockAction = nullptr;

    // The render view in the middle; null when the set-up failed.
    DisplayWidget* m_DisplayWidget = nullptr;

    DataMapperDockWidget* m_DataMapperDockWidget = nullptr;
    LightDockWidget* m_LightDockWidget = nullptr;
    HdrEnvironmentLightDockWidget* m_HdrEnvironmentLightDockWidget = nullptr;
    CameraDockWidget* m_CameraDockWidget = nullptr;
    VisualizerDockWidget* m_VisualizerDockWidget = nullptr;
    VolumeDockWidget* m_VolumeDockWidget = nullptr;
    ShapeDockWidget* m_ShapeDockWidget = nullptr;
    DeepLearningDockWidget* m_DeepLearningDockWidget = nullptr;
    DisplayDataPresentDockWidget* m_DisplayDataPresentDockWidget = nullptr;
    SceneDockWidget* m_SceneDockWidget = nullptr;
    // Shows the pose the view has in the volume and camera docks.
    PoseWatch* m_PoseWatch = nullptr;

    // Reads, writes and renames the scene's files; owns the scene description.
    ParserScene m_ParserScene;
    // The scene object of the description's kind (the other stays empty).
    std::shared_ptr<MorvaneAlgorithm::Scene_morvane> m_Scene_morvane;
    std::shared_ptr<MorvaneAlgorithm::Scene_realtime> m_Scene_realtime;

signals:
    void windowClosed();

public slots:
    void OpenSaveDir();
    void OpenExamplesDir();
    void SaveDataMapper();
    void SaveGeometry();
    void SaveAll();
    void SaveSceneToJson();
    void SaveSceneToJsons();
    void RenameScene();
    void closeAllDock();
    void showAllDock();
    void onLocateSceneFile();
    void onLocateSceneGeometryFile();
    void onLocateDataMapperFile();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Reads, checks and initialises the scene, logging each step; false after
    // the first step that failed.
    bool setUpScene(const QString& sceneFilePath);
    // Runs one set-up step and keeps the errors it logs in m_SetUpErrors.
    void collectSetUpErrors(const std::function<void()>& step);
    void createActions();
    void createToolBar();
    void createMenus();
    void createDocks();
    void arrangeDocks();
    // The render view in the central layout, given the scene, rendering.
    void createDisplayWidget();
    // The volume block names an intensity file (the scene check found one).
    bool hasIntensity() const;
    // Whether `dock` may be shown: the data-mapper and volume docks need an
    // intensity file, the shape dock shapes.
    bool mayShow(const QDockWidget* dock) const;
    bool m_SceneReady = false;
    QStringList m_SetUpErrors;

    // Saves the description as JSON to "./Save/Output/" + base name + ".json";
    // with `separateDataMapper` the data mapper goes to base name + "_DataMapper.json".
    void saveSceneJson(bool separateDataMapper);
    // Shows the outcome of a save; a success box names the files `written`.
    void reportSave(bool saved, const QString& what, const QStringList& written);
    // sceneDirectory/fileName.
    QString sceneFolderPath(const QString& fileName) const;
    // Opens sceneDirectory/fileName with the desktop's application for it.
    void locateFile(const QString& fileName);
};

}  // namespace MorvaneGUI
