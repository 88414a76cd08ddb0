#pragma once
// The launcher: the start window for real work. Its menus and tool bars open
// example scenes, scene files and quick-start scenes built around the user's own
// DICOM folder or raw volume in a display window, open the data-preparation tool
// windows and the introduction window, open the program's working folders in the
// desktop's file manager and choose the default scene-geometry folder. Its left
// dock shows the process statistics (memory, GPU devices, libraries).
//
// At start it creates the output folders below "Save/" in the working directory.
// It keeps at most one window of each kind. Each such window asks for
// confirmation in its own close handler and emits windowClosed() only when the
// user agreed; the launcher then releases it by deferred deletion and may open
// that kind again. Closing the launcher (after its own question) destroys every
// window it still holds without asking again.
//
// The window deletes itself when it has been closed. GUI thread only.
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QAction;
class QCloseEvent;
class QMenu;
class QToolBar;

namespace MorvaneGUI {

class DataPresentDockWidget;

// One example collection as read from its list file: scenes[i] (with the
// collection's sub-folder in front) is shown under titles[i]. Position 0 is the
// "Not selected" entry with an empty scene.
struct ExampleList {
    QStringList scenes;
    QStringList titles;
};

// One kind of window the launcher opens: the window while it is held, and
// whether it is open (set on opening, cleared when the window reports its close).
struct LauncherChildWindow {
    QWidget* window = nullptr;
    bool open = false;
};

class InitialMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit InitialMainWindow(QWidget* parent = nullptr);
    ~InitialMainWindow() override;

    // Makes "Save/RenderedImages", "Save/TestInfo", "Save/NewExamples",
    // "Save/VolumeData" and "Save/Output" with any missing parents; each folder
    // that cannot be made gives one warning line, and the next one is tried.
    static void createSaveDirectories();

    // Reads the example list file `path`: the keywords "XmlFile" and "Name" (any
    // letter case) each take the rest of their line after one character; the
    // first other token ends the list. `list` is refilled: the "Not selected"
    // entry first, then the scenes (each with `prefix` in front) and titles read.
    static void readExampleList(const QString& path, const QString& prefix, ExampleList& list);
    // Shows the example chooser for `list` (unless a display window is open) and
    // opens the example that is current when the chooser ends.
    void chooseExample(const ExampleList& list);

    // "Resources/Examples/" when the example type is "Examples", otherwise
    // "Resources/Examples-Demo/".
    QString exampleTypeFolder() const;

    QString m_ExamplesType;
    QString m_SceneDir;  // start folder of the scene XML dialog
    QString m_SceneJsonDir;  // start folder of the scene JSON dialog
    QString m_InfoDir;   // start folder of the ".info" dialog
    QString m_DicomDir;  // start folder of the DICOM dialog

    // The ten example collections, in the order of their actions.
    ExampleList m_RayCastingExamples;
    ExampleList m_NullScatteringExamples;
    ExampleList m_NonPhotorealisticRendererExamples;
    ExampleList m_MPTExamples;
    ExampleList m_VolumeMeshPathTracingExamples;
    ExampleList m_FullScenePathTracingExamples;
    ExampleList m_RealTimeRealisticDVRExamples;
    ExampleList m_MedicalExamples;
    ExampleList m_SegR3DExamples;
    ExampleList m_PaperUsedExamples;

    LauncherChildWindow m_DisplayMainWindow;
    LauncherChildWindow m_VolumeDataProcessMainWindow;
    LauncherChildWindow m_HdrImageProcessMainWindow;
    LauncherChildWindow m_ModelProcessMainWindow;
    LauncherChildWindow m_MeshOptimizationMainWindow;
    LauncherChildWindow m_DisplayBoard;

    DataPresentDockWidget* m_DataPresentDock = nullptr;

    // Menus, sub-menus and tool bars (owned by the window).
    QMenu* m_FileMenu = nullptr;
    QMenu* m_OpenFoldersMenu = nullptr;
    QMenu* m_RunDVRMenu = nullptr;
    QMenu* m_PresetMenu = nullptr;
    QMenu* m_ProcessMenu = nullptr;
    QMenu* m_ExamplesMenu = nullptr;
    QMenu* m_ViewMenu = nullptr;
    QMenu* m_HelpMenu = nullptr;
    QToolBar* m_FileToolBar = nullptr;
    QToolBar* m_ProcessToolBar = nullptr;
    QToolBar* m_ExamplesToolBar = nullptr;

    // Actions (parentless, owned through m_Actions).
    QAction* m_OpenSceneDirAction = nullptr;
    QAction* m_OpenExampleDirAction = nullptr;
    QAction* m_OpenSaveDirAction = nullptr;
    QAction* m_OpenOutputDirAction = nullptr;
    QAction* m_RunSceneXmlAction = nullptr;
    QAction* m_RunSceneJsonAction = nullptr;
    QAction* m_RunRC_DicomAction = nullptr;
    QAction* m_RunRC_RawAction = nullptr;
    QAction* m_RunNS_DicomAction = nullptr;
    QAction* m_RunNS_RawAction = nullptr;
    QAction* m_PresetDefaultGeometryPathAction = nullptr;
    QAction* m_ProcessVolumeDataAction = nullptr;
    QAction* m_ProcessHdrAction = nullptr;
    QAction* m_ProcessModelAction = nullptr;
    QAction* m_MeshOptimizationAction = nullptr;
    QAction* m_ExamplesTypeAction = nullptr;
    QAction* m_RunRayCastingExampleAction = nullptr;
    QAction* m_RunNullScatteringExampleAction = nullptr;
    QAction* m_RunNonPhotorealisticRendererExampleAction = nullptr;
    QAction* m_RunMPTExampleAction = nullptr;
    QAction* m_RunVolumeMeshPathTracingExampleAction = nullptr;
    QAction* m_RunFullScenePathTracingExampleAction = nullptr;
    QAction* m_RunRealTimeRealisticDVRExampleAction = nullptr;
    QAction* m_RunMedicalExampleAction = nullptr;
    QAction* m_RunSegR3DExampleAction = nullptr;
    QAction* m_RunPaperUsedExampleAction = nullptr;
    QAction* m_ShowDataPresentAction = nullptr;
    QAction* m_HelpAction = nullptr;
    QAction* m_AboutAction = nullptr;

public slots:
    void OpenSceneDir();
    void OpenExampleDir();
    void OpenSaveDir();
    void OpenOutputDir();
    void SetPresetDefaultGeometryPathAction();
    void RunSceneXml();
    void RunSceneJson();
    void RunRC_DicomFiles();
    void RunRC_RawFile();
    void RunNS_DicomFiles();
    void RunNS_RawFile();
    void ChangeExamplesType();
    void RunRayCastingExample();
    void RunNullScatteringExample();
    void RunNonPhotorealisticRendererExample();
    void RunMPTExample();
    void RunVolumeMeshPathTracingExample();
    void RunFullScenePathTracingExample();
    void RunRealTimeRealisticDVRExample();
    void RunMedicalExample();
    void RunSegR3DExample();
    void RunPaperUsedExample();
    void DisplayMainWindowClosed();
    void RunVolumeDataProcess();
    void VolumeDataProcessMainWindowClosed();
    void RunHdrImageProcess();
    void HdrImageProcessMainWindowClosed();
    void RunModelProcess();
    void ModelProcessMainWindowClosed();
    void RunMeshOptimizationProcess();
    void MeshOptimizationMainWindowClosed();
    void DisplayDataPresentDock();
    void onDisplayBoard();
    void onDisplayBoardClosed();

protected:
    // Asks "Really close Morvane?"; only Yes closes (and so deletes) the launcher.
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    // Standard icons where icon files are missing, two-line labels and tooltips
    // for the actions of the tool bars.
    void dressToolBarActions();
    void createToolBars();
    // A new parentless action kept by the window, connected to `slot`.
    QAction* makeAction(const char* icon, const char* text, void (InitialMainWindow::*slot)());

    // The window-kind rule: nothing while `child` is open; otherwise a new
    // parentless Window built from `args`, stored, shown, its windowClosed()
    // connected to `released`, and the open flag set.
    template <class Window, class... Args>
    void openChild(LauncherChildWindow& child, void (InitialMainWindow::*released)(), Args&&... args);
    // Stores, shows and connects a window built for `child`, and sets its open flag.
    template <class Window>
    void showChild(LauncherChildWindow& child, Window* window, void (InitialMainWindow::*released)());
    // Clears the open flag and hands the window to deferred deletion; once it has
    // been destroyed, the freed heap is handed back and the memory reported again.
    static void releaseChild(LauncherChildWindow& child);
    // Opens the display window on a scene file by the window-kind rule, with the
    // wait cursor while the scene loads. When the scene cannot be set up (its
    // volume does not load, say), no window opens: one error box names
    // `loadedFile` (the scene file when empty), the file the user chose, with
    // `earlierReasons` (faults found while the scene was built, such as a
    // damaged volume description) and then the errors the set-up logged.
    void openDisplayWindow(const QString& sceneFilePath, const QString& loadedFile = QString(),
                           const QStringList& earlierReasons = QStringList());
    // The error box of a scene or volume that could not be loaded.
    static void reportLoadFailure(const QString& loadedFile, const QStringList& reasons);

    // Reads the list of one collection and shows its chooser.
    void runExamples(const QString& listFile, const QString& prefix, ExampleList& list);

    // The four quick starts; `nullScattering` picks the null-scattering templates.
    void runDicomQuickStart(bool nullScattering);
    void runRawQuickStart(bool nullScattering);

    std::vector<std::unique_ptr<QAction>> m_Actions;
};

}  // namespace MorvaneGUI
