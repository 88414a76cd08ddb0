// The launcher window itself: construction, menus and tool bars, the output
// folders, the folder actions, the example type, the default geometry path and
// the life cycle of the windows it opens. The example actions are in
// InitialMainWindowExamples.cpp, the scene-opening and quick-start actions in
// InitialMainWindowQuickStart.cpp.
#include "MorvaneGUI/Main/InitialMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <algorithm>
#include <cstdlib>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Display/DisplayMainWindow.h"
#include "MorvaneGUI/Main/DataPresentDockWidget.h"
#include "MorvaneGUI/Main/DisplayBoard.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Tool_HdrImage/HdrImageProcessMainWindow.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataProcessMainWindow.h"
#include "MorvaneGUI/Tool_MeshOptimization/MeshOptimizationMainWindow.h"
#include "MorvaneGUI/Tool_ModelProcess/ModelProcessMainWindow.h"
#include "MorvaneGUI/Utility/BusyCursor.h"
#include "MorvaneGUI/Utility/CloseQuestion.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/FolderOpening.h"
#include "MorvaneGUI/Utility/StatusReports.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Main/InitialMainWindow";

// The value of m_ExamplesType that selects the full example folder; any other value, such as
// "Demo", selects the demo folder in exampleTypeFolder.
constexpr const char* kExamples = "Examples";
// Room beside the widest top tool bar (the main window's frame around its area).
constexpr int kToolBarSlack = 8;
// Logged as a warning for each folder that cannot be made; construction goes on.
constexpr const char* kSaveDirectoryWarning =
    "Fail to create Save directory. Unable to successfully save the rendered image files.";

// The icon file `file` of "Resources/Icons/"; no icon when the file is missing.
QIcon icon(const char* file) {
    // Relative to the working directory; the isFile check turns a missing file into a null QIcon,
    // which dressForToolBar later replaces with a theme icon.
    const QString path = QString::fromLatin1("Resources/Icons/") + QLatin1String(file);
    return QFileInfo(path).isFile() ? QIcon(path) : QIcon();
}

// The standard icon `name` of the desktop's icon theme. A bare X server leaves Qt
// with the "hicolor" theme, which holds almost no icons, so the freedesktop theme
// that scripts/install-deps.sh installs stands behind it.
QIcon themeIcon(const char* name) {
    // The fallback theme changes only when none or just hicolor is set, so a fallback chosen
    // elsewhere is kept; once it is set, later calls change nothing.
    const QString fallback = QIcon::fallbackThemeName();
    if (fallback.isEmpty() || fallback == QLatin1String("hicolor")) {
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    }
    // This can still be a null icon when neither theme has the name.
    return QIcon::fromTheme(QLatin1String(name));
}

// The label of a tool-bar button: the action's text on two lines, broken at the
// blank nearest its middle, so that the buttons of a row fit the window.
QString twoLineLabel(const QString& text) {
    // best holds the index of the chosen blank, and stays -1 while none has been found.
    qsizetype best = -1;
    const qsizetype middle = text.size() / 2;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The strict < keeps the first of two equally near blanks. Example: "Open Save Dir" has 13
        // characters and middle 6, with blanks at 4 and 9 (distances 2 and 3), so it breaks at 4
        // into "Open" and "Save Dir".
        if (text[i] == QLatin1Char(' ') && (best < 0 || std::abs(i - middle) < std::abs(best - middle))) best = i;
    }
    // A text without blanks, such as "Help", stays on one line.
    if (best < 0) return text;
    QString label = text;
    label[best] = QLatin1Char('\n');
    return label;
}

// A tool-bar look for `action`: the standard icon `themeName` where its icon file
// is missing, the two-line label, and `toolTip`.
void dressForToolBar(QAction* action, const char* themeName, const QString& toolTip) {
    // Only a null icon is replaced, so an icon read from Resources/Icons takes priority.
    if (action->icon().isNull()) action->setIcon(themeIcon(themeName));
    // setIconText rather than setText: menus keep the one-line text while tool buttons show the
    // two-line label.
    action->setIconText(twoLineLabel(action->text()));
    action->setToolTip(toolTip);
}

// After a window and what it held are gone: the freed heap goes back to the
// system, and the dock shows the smaller figures.
void giveMemoryBack() {
    releaseFreedMemory();
    reportMemoryUse();
}

// Tool bars show every button with its label under its icon.
void labelButtons(QToolBar* bar) {
    // Text under the icon is the style that shows the two-line icon texts set by dressForToolBar.
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));
}

}  // namespace

InitialMainWindow::InitialMainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowIcon(icon("sIcon.png"));
    setWindowTitle(QStringLiteral("Morvane: A Modern Medical Visualization Tool with Cinematic Rendering."));
    // An accepted close deletes the launcher, and its destructor then deletes any child windows
    // still open.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/InitialMainWindow.qss")));

    // Starts in demo mode, so createActions makes the three full-folder example actions disabled.
    m_ExamplesType = QStringLiteral("Demo");
    // Where the quick starts and the display window's XML and JSON saves write.
    m_SceneDir = QStringLiteral("Save/NewExamples/");
    m_SceneJsonDir = QStringLiteral("Save/Output/");
    m_InfoDir = QStringLiteral("Resources/");
    m_DicomDir = QStringLiteral("Resources/");

    // Actions come first because the menus and tool bars are built from these pointers.
    createActions();
    createToolBars();
    // Fixed size, as wide as the top tool bars need to show every labelled button.
    ensurePolished();
    const int toolBarsWidth = std::max(m_FileToolBar->sizeHint().width(), m_ExamplesToolBar->sizeHint().width());
    // Example: tool bars 700 pixels wide give a 708 × 693 window; below 623 pixels the 631 minimum
    // wins.
    setFixedSize(std::max(631, toolBarsWidth + kToolBarSlack), 693);

    // Added before the reports below, which are shown in this dock.
    m_DataPresentDock = new DataPresentDockWidget;
    addDockWidget(Qt::LeftDockWidgetArea, m_DataPresentDock);
    reportThirdPartyLibs();
    reportMemoryUse();
    reportGpuInfo();

    // Done last; a failure only logs a warning, so the launcher opens anyway.
    createSaveDirectories();
}

InitialMainWindow::~InitialMainWindow() {
    // Windows still open go with the launcher, without their close question.
    for (LauncherChildWindow* child : {&m_DisplayMainWindow, &m_VolumeDataProcessMainWindow,
                                       &m_HdrImageProcessMainWindow, &m_ModelProcessMainWindow,
                                       &m_MeshOptimizationMainWindow, &m_DisplayBoard}) {
        // Only windows still marked open are deleted here; released ones were already handed to
        // deleteLater and their pointers cleared by releaseChild.
        if (child->open) delete child->window;
        child->window = nullptr;
        child->open = false;
    }
}

// The actions get no Qt parent; m_Actions owns them through unique_ptr, so they are deleted with
// the launcher. A null slot leaves the action unconnected, as for Help.
QAction* InitialMainWindow::makeAction(const char* iconFile, const char* text, void (InitialMainWindow::*slot)()) {
    m_Actions.push_back(std::make_unique<QAction>(icon(iconFile), tr(text)));
    QAction* action = m_Actions.back().get();
    if (slot != nullptr) connect(action, &QAction::triggered, this, slot);
    return action;
}

void InitialMainWindow::createActions() {
    using W = InitialMainWindow;
    m_OpenSceneDirAction = makeAction("OpenScene.png", "Open Scene Dir", &W::OpenSceneDir);
    m_OpenExampleDirAction = makeAction("OpenExamples.png", "Open Example Dir", &W::OpenExampleDir);
    m_OpenSaveDirAction = makeAction("OpenSave.png", "Open Save Dir", &W::OpenSaveDir);
    m_OpenOutputDirAction = makeAction("OpenOutput.png", "Open Output Dir", &W::OpenOutputDir);
    m_RunSceneXmlAction = makeAction("RunSceneXml.png", "Run Scene XML", &W::RunSceneXml);
    m_RunSceneJsonAction = makeAction("RunSceneJson.png", "Run Scene Json", &W::RunSceneJson);
    m_RunRC_DicomAction = makeAction("RunRC_Dicom.png", "Run RC using DCM", &W::RunRC_DicomFiles);
    m_RunRC_RawAction = makeAction("RunRC_Raw.png", "Run RC using Raw", &W::RunRC_RawFile);
    m_RunNS_DicomAction = makeAction("RunNS_Dicom.png", "Run NS using DCM", &W::RunNS_DicomFiles);
    m_RunNS_RawAction = makeAction("RunNS_Raw.png", "Run NS using Raw", &W::RunNS_RawFile);
    m_PresetDefaultGeometryPathAction = makeAction("PresetDefaultGeometryPath.png", "Default Geometry Path",
                                                   &W::SetPresetDefaultGeometryPathAction);

    m_ProcessVolumeDataAction = makeAction("ProcessVolume.png", "Process VolumeData", &W::RunVolumeDataProcess);
    m_ProcessHdrAction = makeAction("ProcessHDR.png", "Process HDR", &W::RunHdrImageProcess);
    m_ProcessModelAction = makeAction("ProcessModel.png", "Process Model", &W::RunModelProcess);
    m_MeshOptimizationAction = makeAction("MeshOptimization.png", "Mesh Optimization", &W::RunMeshOptimizationProcess);

    // Created with an empty text and then given m_ExamplesType, so its caption shows the current
    // example type.
    m_ExamplesTypeAction = makeAction("ExamplesType.png", "", &W::ChangeExamplesType);
    m_ExamplesTypeAction->setText(m_ExamplesType);
    m_RunRayCastingExampleAction = makeAction("Run-RC-Example.png", "Run RC Examples", &W::RunRayCastingExample);
    m_RunNullScatteringExampleAction =
        makeAction("Run-NS-Example.png", "Run NS Examples", &W::RunNullScatteringExample);
    m_RunNonPhotorealisticRendererExampleAction =
        makeAction("Run-NRR-Example.png", "Run NRR Examples", &W::RunNonPhotorealisticRendererExample);
    m_RunMPTExampleAction = makeAction("Run-MPT-Example.png", "Run MPT Examples", &W::RunMPTExample);
    m_RunVolumeMeshPathTracingExampleAction =
        makeAction("Run-VMPT-Example.png", "Run VMPT Examples", &W::RunVolumeMeshPathTracingExample);
    m_RunFullScenePathTracingExampleAction =
        makeAction("Run-FSPT-Example.png", "Run FSPT Examples", &W::RunFullScenePathTracingExample);
    m_RunRealTimeRealisticDVRExampleAction =
        makeAction("Run-RTR-Example.png", "Run RTR Examples", &W::RunRealTimeRealisticDVRExample);
    m_RunMedicalExampleAction = makeAction("Run-Medical-Example.png", "Run Medical Examples", &W::RunMedicalExample);
    m_RunSegR3DExampleAction = makeAction("Run-SegR3D-Example.png", "Run SegR3D Examples", &W::RunSegR3DExample);
    m_RunPaperUsedExampleAction =
        makeAction("Run-PaperUsed-Example.png", "Run Paper Used Examples", &W::RunPaperUsedExample);
    // The collections of the full example folder only.
    for (QAction* action : {m_RunMedicalExampleAction, m_RunSegR3DExampleAction, m_RunPaperUsedExampleAction}) {
        // Disabled in demo mode; ChangeExamplesType switches the same three actions.
        action->setEnabled(m_ExamplesType == QLatin1String(kExamples));
    }

    m_ShowDataPresentAction = makeAction("Show.png", "Show DataPresent", &W::DisplayDataPresentDock);
    // No slot is connected, so triggering Help does nothing.
    m_HelpAction = makeAction("Help.png", "Help", nullptr);
    m_AboutAction = makeAction("About.png", "About Morvane", &W::onDisplayBoard);

    m_FileMenu = menuBar()->addMenu(tr("File"));
    m_OpenFoldersMenu = m_FileMenu->addMenu(icon("Open.png"), tr("Open Folders"));
    m_OpenFoldersMenu->addAction(m_OpenSceneDirAction);
    m_OpenFoldersMenu->addAction(m_OpenExampleDirAction);
    m_OpenFoldersMenu->addAction(m_OpenSaveDirAction);
    m_OpenFoldersMenu->addAction(m_OpenOutputDirAction);
    m_FileMenu->addSeparator();
    m_FileMenu->addAction(m_RunSceneXmlAction);
    m_FileMenu->addAction(m_RunSceneJsonAction);
    m_FileMenu->addSeparator();
    m_RunDVRMenu = m_FileMenu->addMenu(icon("RunDVR.png"), tr("Run DVR"));
    m_RunDVRMenu->addAction(m_RunRC_DicomAction);
    m_RunDVRMenu->addAction(m_RunRC_RawAction);
    m_RunDVRMenu->addSeparator();
    m_RunDVRMenu->addAction(m_RunNS_DicomAction);
    m_RunDVRMenu->addAction(m_RunNS_RawAction);
    m_RunDVRMenu->addSeparator();
    m_FileMenu->addSeparator();
    m_PresetMenu = m_FileMenu->addMenu(icon("Preset.png"), tr("Preset"));
    m_PresetMenu->addAction(m_PresetDefaultGeometryPathAction);
    m_FileMenu->addSeparator();

    m_ProcessMenu = menuBar()->addMenu(tr("Process"));
    m_ProcessMenu->addAction(m_ProcessVolumeDataAction);
    m_ProcessMenu->addAction(m_ProcessHdrAction);
    m_ProcessMenu->addAction(m_ProcessModelAction);
    m_ProcessMenu->addAction(m_MeshOptimizationAction);

    m_ExamplesMenu = menuBar()->addMenu(tr("Examples"));
    // Each of these actions gets its own separator; the three full-folder actions below share one.
    for (QAction* action : {m_ExamplesTypeAction, m_RunRayCastingExampleAction, m_RunNullScatteringExampleAction,
                            m_RunNonPhotorealisticRendererExampleAction, m_RunMPTExampleAction,
                            m_RunVolumeMeshPathTracingExampleAction, m_RunFullScenePathTracingExampleAction,
                            m_RunRealTimeRealisticDVRExampleAction}) {
        m_ExamplesMenu->addAction(action);
        m_ExamplesMenu->addSeparator();
    }
    m_ExamplesMenu->addAction(m_RunMedicalExampleAction);
    m_ExamplesMenu->addAction(m_RunSegR3DExampleAction);
    m_ExamplesMenu->addAction(m_RunPaperUsedExampleAction);
    m_ExamplesMenu->addSeparator();

    m_ViewMenu = menuBar()->addMenu(tr("View"));
    m_ViewMenu->addAction(m_ShowDataPresentAction);

    m_HelpMenu = menuBar()->addMenu(tr("Help"));
    m_HelpMenu->addAction(m_HelpAction);
    m_HelpMenu->addAction(m_AboutAction);
}

// Gives a look to every action placed on a tool bar; the example-type, geometry-path, DataPresent,
// Help and About actions sit on no bar and keep their plain form.
void InitialMainWindow::dressToolBarActions() {
    struct Look {
        QAction* action;
        const char* themeName;
        const char* toolTip;
    };
    const Look looks[] = {
        {m_OpenSceneDirAction, "folder", "Open the default scene-geometry folder in the file manager"},
        {m_OpenExampleDirAction, "folder", "Open the folder of the example lists in the file manager"},
        {m_OpenSaveDirAction, "folder", "Open the Save folder, where results are written, in the file manager"},
        {m_OpenOutputDirAction, "folder", "Open the Save/Output folder in the file manager"},
        {m_RunSceneXmlAction, "document-open", "Open a scene XML file in a display window"},
        {m_RunSceneJsonAction, "document-open", "Open a scene JSON file in a display window"},
        {m_RunRC_DicomAction, "media-playback-start", "Ray-cast a DICOM series: choose one of its files"},
        {m_RunRC_RawAction, "media-playback-start", "Ray-cast a raw volume: choose its \".info\" description"},
        {m_RunNS_DicomAction, "media-playback-start",
         "Path-trace a DICOM series (null scattering): choose one of its files"},
        {m_RunNS_RawAction, "media-playback-start",
         "Path-trace a raw volume (null scattering): choose its \".info\" description"},
        {m_ProcessVolumeDataAction, "applications-science",
         "Open the volume-data tool: load, inspect, clamp, fuse masks and save volumes"},
        {m_ProcessHdrAction, "image-x-generic", "Open the HDR-image tool window (its buttons do nothing)"},
        {m_ProcessModelAction, "applications-graphics",
         "Open the model tool: import a mesh model and write its description"},
        {m_MeshOptimizationAction, "applications-engineering",
         "Open the mesh-optimisation tool window (its buttons do nothing)"},
        {m_RunRayCastingExampleAction, "media-playback-start", "Choose a ray-casting example"},
        {m_RunNullScatteringExampleAction, "media-playback-start", "Choose a null-scattering (path-traced) example"},
        {m_RunNonPhotorealisticRendererExampleAction, "media-playback-start",
         "Choose a non-photorealistic rendering example"},
        {m_RunMPTExampleAction, "media-playback-start", "Choose a mesh path-tracing example"},
        {m_RunVolumeMeshPathTracingExampleAction, "media-playback-start",
         "Choose a volume-and-mesh path-tracing example"},
        {m_RunFullScenePathTracingExampleAction, "media-playback-start",
         "Full-scene path-tracing examples (none: that renderer is a placeholder)"},
        {m_RunRealTimeRealisticDVRExampleAction, "media-playback-start", "Choose a real-time volume rendering example"},
        {m_RunMedicalExampleAction, "media-playback-start",
         "Choose a medical example of the full example folder (switch Examples to \"Examples\" first)"},
        {m_RunSegR3DExampleAction, "media-playback-start",
         "Choose a segmentation example of the full example folder (switch Examples to \"Examples\" first)"},
        {m_RunPaperUsedExampleAction, "media-playback-start",
         "Choose an example of the full example folder (switch Examples to \"Examples\" first)"},
    };
    // The tool tips go through tr so they can be translated like the action texts.
    for (const Look& look : looks) dressForToolBar(look.action, look.themeName, tr(look.toolTip));
}

void InitialMainWindow::createToolBars() {
    // Done before the bars are built so that fallback icons and two-line labels are in place when
    // the buttons are made.
    dressToolBarActions();
    m_FileToolBar = new QToolBar(this);
    for (QAction* action : {m_OpenSceneDirAction, m_OpenExampleDirAction, m_OpenSaveDirAction, m_OpenOutputDirAction}) {
        m_FileToolBar->addAction(action);
    }
    m_FileToolBar->addSeparator();
    m_FileToolBar->addAction(m_RunSceneXmlAction);
    m_FileToolBar->addAction(m_RunSceneJsonAction);
    m_FileToolBar->addSeparator();
    for (QAction* action : {m_RunRC_DicomAction, m_RunRC_RawAction, m_RunNS_DicomAction, m_RunNS_RawAction}) {
        m_FileToolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_FileToolBar);
    // The break starts the next top bar on a new row below the file bar.
    addToolBarBreak(Qt::TopToolBarArea);

    m_ProcessToolBar = new QToolBar(this);
    for (QAction* action :
         {m_ProcessVolumeDataAction, m_ProcessHdrAction, m_ProcessModelAction, m_MeshOptimizationAction}) {
        m_ProcessToolBar->addAction(action);
    }
    // The process bar goes to the left area; the break after it applies to the top area, so the
    // examples bar also starts a new row.
    addToolBar(Qt::LeftToolBarArea, m_ProcessToolBar);
    addToolBarBreak(Qt::TopToolBarArea);

    m_ExamplesToolBar = new QToolBar(this);
    for (QAction* action :
         {m_RunRayCastingExampleAction, m_RunNullScatteringExampleAction, m_RunNonPhotorealisticRendererExampleAction,
          m_RunMPTExampleAction, m_RunVolumeMeshPathTracingExampleAction, m_RunFullScenePathTracingExampleAction,
          m_RunRealTimeRealisticDVRExampleAction}) {
        m_ExamplesToolBar->addAction(action);
        m_ExamplesToolBar->addSeparator();
    }
    m_ExamplesToolBar->addAction(m_RunMedicalExampleAction);
    m_ExamplesToolBar->addAction(m_RunSegR3DExampleAction);
    m_ExamplesToolBar->addAction(m_RunPaperUsedExampleAction);
    m_ExamplesToolBar->addSeparator();
    addToolBar(Qt::TopToolBarArea, m_ExamplesToolBar);

    // Set after all actions are added; the style governs how every button of each bar is shown.
    for (QToolBar* bar : {m_FileToolBar, m_ProcessToolBar, m_ExamplesToolBar}) labelButtons(bar);
}

void InitialMainWindow::createSaveDirectories() {
    // Relative to the working directory; each folder that already exists is skipped.
    for (const char* folder : {"Save/RenderedImages", "Save/TestInfo", "Save/NewExamples", "Save/VolumeData",
                               "Save/Output"}) {
        const QString path = QString::fromLatin1(folder);
        if (QFileInfo(path).isDir()) continue;
        // mkpath also creates a missing Save parent; a second isDir confirms the result.
        if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) MV_GUI_WARNING(kSaveDirectoryWarning);
    }
}

QString InitialMainWindow::exampleTypeFolder() const {
    // Example: "Examples" gives Resources/Examples/, and "Demo" gives Resources/Examples-Demo/.
    return m_ExamplesType == QLatin1String(kExamples) ? QStringLiteral("Resources/Examples/")
                                                      : QStringLiteral("Resources/Examples-Demo/");
}

// ---- folders ----

void InitialMainWindow::OpenSceneDir() {
    ParserScene parser;
    // Fills defaultGeometryPath from the stored path preset; openFolderMakingIt then creates that
    // folder when it is missing.
    parser.readPathPreset();
    openFolderMakingIt(parser.defaultGeometryPath, QStringLiteral("Open Error"),
                       QStringLiteral("Fail to create SceneGeometry directory. Unable to open the SceneGeometry "
                                      "directory."));
}

void InitialMainWindow::OpenExampleDir() {
    openFolderMakingIt(exampleTypeFolder(), QStringLiteral("Open Error"),
                       QStringLiteral("Fail to create Examples directory. Unable to open the Examples directory."));
}

void InitialMainWindow::OpenSaveDir() {
    openFolderMakingIt(QStringLiteral("Save/"), QStringLiteral("Open Error"),
                       QStringLiteral("Fail to create Save directory. Unable to save the Save directory."));
}

void InitialMainWindow::OpenOutputDir() {
    openFolderMakingIt(QStringLiteral("Save/Output/"), QStringLiteral("Open Error"),
                       QStringLiteral("Fail to create Output directory. Unable to save the Output directory."));
}

void InitialMainWindow::SetPresetDefaultGeometryPathAction() {
    ParserScene parser;
    parser.readPathPreset();
    const QDir current(parser.defaultGeometryPath);
    // An empty start lets the dialog pick its own directory when the stored one no longer exists.
    const QString start = current.exists() ? current.absolutePath() : QString();
    const QString chosen = getExistingDirectory(nullptr, QStringLiteral("Select Directory"), start,
                                                QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // Cancelling gives an empty string, and the stored preset is left as it was.
    if (chosen.isEmpty()) return;
    // Only the geometry path changes; writePathPreset writes back the other values readPathPreset
    // loaded along with it.
    parser.defaultGeometryPath = chosen;
    parser.writePathPreset();
}

// ---- example type ----

void InitialMainWindow::ChangeExamplesType() {
    // Toggles the value: "Examples" becomes "Demo", and any other value becomes "Examples".
    m_ExamplesType = m_ExamplesType == QLatin1String(kExamples) ? QStringLiteral("Demo") : QString::fromLatin1(kExamples);
    const bool full = m_ExamplesType == QLatin1String(kExamples);
    for (QAction* action : {m_RunMedicalExampleAction, m_RunSegR3DExampleAction, m_RunPaperUsedExampleAction}) {
        action->setEnabled(full);
    }
    // The caption follows the new type, as it was set in createActions.
    m_ExamplesTypeAction->setText(m_ExamplesType);
}

// Calling show() again brings back the dock after the user has closed it.
void InitialMainWindow::DisplayDataPresentDock() { m_DataPresentDock->show(); }

// ---- windows ----

template <class Window, class... Args>
void InitialMainWindow::openChild(LauncherChildWindow& child, void (InitialMainWindow::*released)(),
                                  Args&&... args) {
    // One window per kind: a request while that window is open does nothing; any constructor
    // arguments are forwarded.
    if (child.open) return;
    showChild(child, new Window(std::forward<Args>(args)...), released);
}

template <class Window>
void InitialMainWindow::showChild(LauncherChildWindow& child, Window* window, void (InitialMainWindow::*released)()) {
    // child.window is the handle that releaseChild and the destructor use to delete the window.
    child.window = window;
    window->show();
    // The window's windowClosed signal triggers the release, so a window that closes without
    // emitting it stays marked open.
    connect(window, &Window::windowClosed, this, released);
    child.open = true;
}

void InitialMainWindow::releaseChild(LauncherChildWindow& child) {
    // Cleared first so that a new window of this kind can open at once, even before the old one is
    // deleted.
    child.open = false;
    if (child.window != nullptr) {
        // Once the window is gone with everything it held (a scene, a volume), the
        // freed heap goes back to the system and the dock shows the smaller figures;
        // queued, so that it runs after the whole destruction.
        connect(child.window, &QObject::destroyed, qApp, &giveMemoryBack, Qt::QueuedConnection);
        // deleteLater rather than delete, because this runs from the window's own signal while its
        // close handling may still be on the stack.
        child.window->deleteLater();
    }
    child.window = nullptr;
}

void InitialMainWindow::openDisplayWindow(const QString& sceneFilePath, const QString& loadedFile,
                                          const QStringList& earlierReasons) {
    if (m_DisplayMainWindow.open) return;
    const BusyCursor busy;  // the scene and its volume load before the window shows
    // Held in a unique_ptr until the scene is known to be ready, so a failed window is destroyed
    // without ever being shown.
    auto window = std::make_unique<DisplayMainWindow>(sceneFilePath);
    if (!window->sceneReady()) {
        const QStringList reasons = window->setUpErrors();
        // What the failed set-up held goes back, as when a window closes.
        window.reset();
        giveMemoryBack();
        // The loaded file is named when one is given, otherwise the scene path; the earlier
        // reasons come before the window's own.
        reportLoadFailure(loadedFile.isEmpty() ? sceneFilePath : loadedFile, earlierReasons + reasons);
        return;
    }
    // Ownership passes from the unique_ptr to child.window.
    showChild(m_DisplayMainWindow, window.release(), &InitialMainWindow::DisplayMainWindowClosed);
}

void InitialMainWindow::DisplayMainWindowClosed() { releaseChild(m_DisplayMainWindow); }

void InitialMainWindow::RunVolumeDataProcess() {
    openChild<VolumeDataProcessMainWindow>(m_VolumeDataProcessMainWindow,
                                           &InitialMainWindow::VolumeDataProcessMainWindowClosed);
}

void InitialMainWindow::VolumeDataProcessMainWindowClosed() { releaseChild(m_VolumeDataProcessMainWindow); }

void InitialMainWindow::RunHdrImageProcess() {
    openChild<HdrImageProcessMainWindow>(m_HdrImageProcessMainWindow,
                                         &InitialMainWindow::HdrImageProcessMainWindowClosed);
}

void InitialMainWindow::HdrImageProcessMainWindowClosed() { releaseChild(m_HdrImageProcessMainWindow); }

void InitialMainWindow::RunModelProcess() {
    openChild<ModelProcessMainWindow>(m_ModelProcessMainWindow, &InitialMainWindow::ModelProcessMainWindowClosed);
}

void InitialMainWindow::ModelProcessMainWindowClosed() { releaseChild(m_ModelProcessMainWindow); }

void InitialMainWindow::RunMeshOptimizationProcess() {
    openChild<MeshOptimizationMainWindow>(m_MeshOptimizationMainWindow,
                                          &InitialMainWindow::MeshOptimizationMainWindowClosed);
}

void InitialMainWindow::MeshOptimizationMainWindowClosed() { releaseChild(m_MeshOptimizationMainWindow); }

void InitialMainWindow::onDisplayBoard() {
    // DisplayBoard's constructor takes its parent explicitly; nullptr makes it a top-level window.
    openChild<DisplayBoard>(m_DisplayBoard, &InitialMainWindow::onDisplayBoardClosed, nullptr);
}

void InitialMainWindow::onDisplayBoardClosed() { releaseChild(m_DisplayBoard); }

void InitialMainWindow::closeEvent(QCloseEvent* event) {
    // On acceptance, WA_DeleteOnClose deletes the launcher, and its destructor deletes any child
    // windows still open.
    if (askToClose(this, QStringLiteral("Really close Morvane?"))) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace MorvaneGUI
