/*
 * Opens a scene file as a display window. The scene is read, checked and built as a real-time or
 * Morvane scene; then the actions, tool bar, menus, docks and rendering view are created in that
 * order, because the bars and the dock arrangement use the actions and the view starts the render
 * loop. The parser's scene preset is shared by the docks, the pose watch and the view. A scene
 * that fails any stage leaves only the empty central widget. Saves go through the parser or the
 * preset and report in message boxes, and closing asks first and stops rendering before
 * windowClosed is emitted.
 */
#include "MorvaneGUI/Display/DisplayMainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <initializer_list>
#include <string>
#include <utility>

#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Camera/CameraDockWidget.h"
#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/DeepLearning/DeepLearningDockWidget.h"
#include "MorvaneGUI/DataMapper/DataMapperDockWidget.h"
#include "MorvaneGUI/Display/DisplayDataPresentDockWidget.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/PoseWatch.h"
#include "MorvaneGUI/Display/ReNameSceneDialog.h"
#include "MorvaneGUI/Light/HdrEnvironmentLightDockWidget.h"
#include "MorvaneGUI/Light/LightDockWidget.h"
#include "MorvaneGUI/Scene/SceneDockWidget.h"
#include "MorvaneGUI/Scene/SceneWidget.h"
#include "MorvaneGUI/Shape/ShapeDockWidget.h"
#include "MorvaneGUI/Utility/CloseQuestion.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/FolderOpening.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Visualizer/VisualizerDockWidget.h"
#include "MorvaneGUI/Volume/VolumeDockWidget.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Display/DisplayMainWindow";

// The horizontal size that resizeDocksTo gives each dock of a column when the docks are first
// arranged.
constexpr int kDockWidth = 150;

using MorvaneAlgorithm::ScenePreset;
using MorvaneAlgorithm::SceneKindCode;

// An action of the window: created without parent, then handed to the window,
// which keeps it for its life.
QAction* makeAction(QMainWindow* window, const QString& text, const char* icon = nullptr) {
    // A null icon path gives a text-only action; any other path is loaded as the action's icon.
    QAction* action = icon != nullptr ? new QAction(QIcon(QString::fromUtf8(icon)), text) : new QAction(text);
    action->setParent(window);
    return action;
}

// Resizes `docks` horizontally to kDockWidth each.
void resizeDocksTo(QMainWindow* window, const std::vector<QDockWidget*>& docks) {
    // resizeDocks takes a list of docks and a list of sizes that match one to one, so the size
    // list repeats kDockWidth once per dock. Three docks give {150, 150, 150}.
    window->resizeDocks(QList<QDockWidget*>(docks.begin(), docks.end()),
                        QList<int>(static_cast<qsizetype>(docks.size()), kDockWidth), Qt::Horizontal);
}

// The docks of `docks` that exist, in order.
std::vector<QDockWidget*> existingDocks(std::initializer_list<QDockWidget*> docks) {
    std::vector<QDockWidget*> existing;
    for (QDockWidget* dock : docks) {
        // Null entries are dropped, so tabifying, resizing and the Show All and Close All loops
        // only ever see docks that were created.
        if (dock != nullptr) existing.push_back(dock);
    }
    return existing;
}

// Tabs each dock behind the one before it.
void tabifyChain(QMainWindow* window, const std::vector<QDockWidget*>& docks) {
    // Starting at 1 pairs each dock with the one before it, and a list of zero or one dock does
    // nothing. With A, B, C, B is tabbed onto A and then C onto B, so all three share one tab
    // group.
    for (size_t i = 1; i < docks.size(); ++i) window->tabifyDockWidget(docks[i - 1], docks[i]);
}

}  // namespace

DisplayMainWindow::DisplayMainWindow(const QString& sceneFilePath) : QMainWindow(nullptr) {
    setMinimumSize(1200, 750);
    setWindowIcon(QIcon(QStringLiteral("Resources/Icons/sIcon.png")));
    setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/DisplayMainWindow.qss")));

    m_CentralWidget = new QWidget;
    m_CentralLayout = new QVBoxLayout(m_CentralWidget);
    setCentralWidget(m_CentralWidget);

    // A scene that fails to load, check or initialize returns here. The window is left with no
    // actions, menus, docks or display widget, which is why m_DisplayWidget is checked for null in
    // the destructor and in closeEvent.
    if (!setUpScene(sceneFilePath)) return;
    // The actions must exist first, because the tool bar, the menus and arrangeDocks all use them.
    createActions();
    createToolBar();
    createMenus();
    // arrangeDocks needs every dock to exist already, and the display widget comes last because
    // creating it starts the render loop.
    createDocks();
    arrangeDocks();
    createDisplayWidget();
}

DisplayMainWindow::~DisplayMainWindow() {
    // The view (a child, deleted after this body) would stop its thread too; stopping
    // here keeps the loop from running while the docks and the parser go.
    if (m_DisplayWidget != nullptr) m_DisplayWidget->stopRendering();
    // The window's references to the scenes are dropped only after the loop has been stopped
    // above.
    m_Scene_realtime.reset();
    m_Scene_morvane.reset();
}

bool DisplayMainWindow::setUpScene(const QString& sceneFilePath) {
    m_ParserScene.sceneFilePath = sceneFilePath;
    bool read = false;
    // collectSetUpErrors replaces m_SetUpErrors with each step's errors, so after a failed stage
    // it holds that stage's errors, and after success it is cleared below.
    collectSetUpErrors([&] { read = m_ParserScene.loadSceneXml(); });
    if (!read) {
        // A failed read also logs the checking and initializing stages as unsuccessful, since
        // neither of them can run.
        MV_GUI_ERROR("Scene file reading unsuccessful!");
        MV_GUI_ERROR("Scene file checking unsuccessful!");
        MV_GUI_ERROR("Scene Initialize unsuccessful!");
        return false;
    }
    MV_GUI_MESSAGE("Scene file reading successful!");

    ScenePreset& preset = *m_ParserScene.scenePreset;
    bool checked = false;
    // The preset is checked before any scene is built from it, and a refused preset stops setup
    // before a scene is created.
    collectSetUpErrors([&] { checked = preset.Inspect(); });
    if (!checked) {
        MV_GUI_ERROR("Scene file checking unsuccessful!");
        MV_GUI_ERROR("Scene Initialize unsuccessful!");
        return false;
    }
    MV_GUI_MESSAGE("Scene file checking successful!");
    // The view the scene opens in, which the scene page's reset brings back.
    preset.m_PoseEdits.MarkOpening();

    bool initialized = false;
    collectSetUpErrors([&] {
        // Only the scene of the preset's kind is created. The other scene pointer stays null and
        // is handed to the view that way.
        if (preset.SceneKind() == SceneKindCode::RealTime) {
            m_Scene_realtime = MorvaneAlgorithm::Scene_realtime::Create();
            // The parser's scene table gets the same scene under its kind code before Initialize
            // runs on it.
            m_ParserScene.renderScenes[SceneKindCode::RealTime] = m_Scene_realtime;
            initialized = m_Scene_realtime->Initialize(preset);
        } else {
            m_Scene_morvane = MorvaneAlgorithm::Scene_morvane::Create();
            m_ParserScene.renderScenes[SceneKindCode::Morvane] = m_Scene_morvane;
            initialized = m_Scene_morvane->Initialize(preset);
        }
    });
    if (!initialized) {
        MV_GUI_ERROR("Scene Initialize unsuccessful!");
        return false;
    }
    MV_GUI_MESSAGE("Scene Initialize successful!");
    // m_SceneReady is set only here, after reading, checking and initializing have all succeeded.
    m_SceneReady = true;
    m_SetUpErrors.clear();
    return true;
}

void DisplayMainWindow::collectSetUpErrors(const std::function<void()>& step) {
    m_SetUpErrors = collectLoadErrors(step);
}

void DisplayMainWindow::createDisplayWidget() {
    m_DisplayWidget = new DisplayWidget;
    m_CentralLayout->addWidget(m_DisplayWidget);
    m_CentralLayout->setAlignment(Qt::AlignCenter);
    // The view reads the film size from the preset as soon as it is shown or resized.
    m_DisplayWidget->m_ScenePreset = m_ParserScene.scenePreset;
    m_DisplayWidget->m_Scene_morvane = m_Scene_morvane;
    m_DisplayWidget->m_Scene_realtime = m_Scene_realtime;
    // The preset and both scene pointers are assigned before startRendering, so the loop starts
    // with them in place.
    m_DisplayWidget->startRendering();
}

// ---- menus and tool bar ----

void DisplayMainWindow::createActions() {
    m_OpenExamplesDirAction = makeAction(this, tr("Open Example Dir"), "Resources/Icons/OpenExamples.png");
    m_OpenSaveDirAction = makeAction(this, tr("Open Save Dir"), "Resources/Icons/OpenSave.png");
    m_SaveDataMapperAction = makeAction(this, tr("Save DataMapper XML"), "Resources/Icons/SaveDataMapper.png");
    m_SaveGeometryAction = makeAction(this, tr("Save Geometry XML"), "Resources/Icons/SaveGeometry.png");
    m_SaveAllAction = makeAction(this, tr("Save Scene XML"), "Resources/Icons/SaveScene.png");
    m_SaveSceneToJsonAction = makeAction(this, tr("Save Scene Json"), "Resources/Icons/SaveSceneToJson.png");
    m_SaveSceneToJsonsAction = makeAction(this, tr("Save Scene Jsons"), "Resources/Icons/SaveSceneToJsons.png");
    m_RenameSceneAction = makeAction(this, tr("Rename Scene"), "Resources/Icons/RenameScene.png");
    m_LocateSceneFileAction = makeAction(this, tr("Locate Scene File"), "Resources/Icons/LocateSceneFileAction.png");
    m_LocateSceneGeometryFileAction =
        makeAction(this, tr("Locate SceneGeometry File"), "Resources/Icons/LocateSceneGeometryFileAction.png");
    m_LocateDataMapperFileAction =
        makeAction(this, tr("Locate DataMapper File"), "Resources/Icons/LocateDataMapperFileAction.png");

    // The tool bar and the File menu show the same action objects, so a trigger from either one
    // reaches the same slot.
    connect(m_OpenExamplesDirAction, &QAction::triggered, this, &DisplayMainWindow::OpenExamplesDir);
    connect(m_OpenSaveDirAction, &QAction::triggered, this, &DisplayMainWindow::OpenSaveDir);
    connect(m_SaveDataMapperAction, &QAction::triggered, this, &DisplayMainWindow::SaveDataMapper);
    connect(m_SaveGeometryAction, &QAction::triggered, this, &DisplayMainWindow::SaveGeometry);
    connect(m_SaveAllAction, &QAction::triggered, this, &DisplayMainWindow::SaveAll);
    connect(m_SaveSceneToJsonAction, &QAction::triggered, this, &DisplayMainWindow::SaveSceneToJson);
    connect(m_SaveSceneToJsonsAction, &QAction::triggered, this, &DisplayMainWindow::SaveSceneToJsons);
    connect(m_RenameSceneAction, &QAction::triggered, this, &DisplayMainWindow::RenameScene);
    connect(m_LocateSceneFileAction, &QAction::triggered, this, &DisplayMainWindow::onLocateSceneFile);
    connect(m_LocateSceneGeometryFileAction, &QAction::triggered, this,
            &DisplayMainWindow::onLocateSceneGeometryFile);
    connect(m_LocateDataMapperFileAction, &QAction::triggered, this, &DisplayMainWindow::onLocateDataMapperFile);

    // These View actions have no icon. Their slots are connected in arrangeDocks, once it is known
    // which docks exist and may be shown.
    m_ShowAllDockAction = makeAction(this, tr("Show All"));
    m_CloseAllDockAction = makeAction(this, tr("Close All"));
    m_DataMapperDockAction = makeAction(this, tr("DataMapper Settings"));
    m_LightDockAction = makeAction(this, tr("VisLight Settings"));
    m_HdrEnvironmentLightDockAction = makeAction(this, tr("SceneLight Settings"));
    m_CameraDockAction = makeAction(this, tr("Camera Settings"));
    m_VisualizerDockAction = makeAction(this, tr("Visualizer Settings"));
    m_VolumeDockAction = makeAction(this, tr("Volume Settings"));
    m_ShapeDockAction = makeAction(this, tr("Shape Settings"));
    m_DeepLearningDockAction = makeAction(this, tr("DeepLearning Settings"));
    m_DataPresentDockAction = makeAction(this, tr("Rendering Data"));
}

void DisplayMainWindow::createToolBar() {
    m_ToolBar = new QToolBar(this);
    // The texts stay readable where an icon file is missing.
    m_ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addToolBar(Qt::TopToolBarArea, m_ToolBar);
    // The tool bar carries only part of the File menu; saving the data mapper, geometry and
    // separate Jsons and locating the other two files are only in the menu.
    m_ToolBar->addAction(m_OpenExamplesDirAction);
    m_ToolBar->addAction(m_OpenSaveDirAction);
    m_ToolBar->addSeparator();
    m_ToolBar->addAction(m_SaveAllAction);
    m_ToolBar->addSeparator();
    m_ToolBar->addAction(m_SaveSceneToJsonAction);
    m_ToolBar->addSeparator();
    m_ToolBar->addAction(m_RenameSceneAction);
    m_ToolBar->addSeparator();
    m_ToolBar->addAction(m_LocateSceneFileAction);
}

void DisplayMainWindow::createMenus() {
    m_MenuBar = new QMenuBar(this);
    // setMenuBar installs the bar as the window's menu bar, with the window taking ownership of
    // it.
    setMenuBar(m_MenuBar);

    m_FileMenu = m_MenuBar->addMenu(tr("File"));
    m_FileMenu->addAction(m_OpenExamplesDirAction);
    m_FileMenu->addAction(m_OpenSaveDirAction);
    m_FileMenu->addSeparator();
    m_FileMenu->addAction(m_SaveDataMapperAction);
    m_FileMenu->addAction(m_SaveGeometryAction);
    m_FileMenu->addAction(m_SaveAllAction);
    m_FileMenu->addSeparator();
    m_FileMenu->addAction(m_SaveSceneToJsonAction);
    m_FileMenu->addAction(m_SaveSceneToJsonsAction);
    m_FileMenu->addSeparator();
    m_FileMenu->addAction(m_RenameSceneAction);
    m_FileMenu->addSeparator();
    m_FileMenu->addAction(m_LocateSceneFileAction);
    m_FileMenu->addAction(m_LocateSceneGeometryFileAction);
    m_FileMenu->addAction(m_LocateDataMapperFileAction);

    m_ViewMenu = m_MenuBar->addMenu(tr("View"));
    m_ViewMenu->addAction(m_ShowAllDockAction);
    m_ViewMenu->addAction(m_CloseAllDockAction);
    m_ViewMenu->addSeparator();
    m_ViewMenu->addAction(m_DataMapperDockAction);
    m_ViewMenu->addAction(m_LightDockAction);
    m_ViewMenu->addAction(m_HdrEnvironmentLightDockAction);
    m_ViewMenu->addAction(m_CameraDockAction);
    m_ViewMenu->addAction(m_VisualizerDockAction);
    m_ViewMenu->addAction(m_VolumeDockAction);
    m_ViewMenu->addAction(m_ShapeDockAction);
    m_ViewMenu->addAction(m_DeepLearningDockAction);
    m_ViewMenu->addAction(m_DataPresentDockAction);
}

// ---- docks ----

void DisplayMainWindow::createDocks() {
    // Most docks get the shared preset. The data mapper dock gets a pointer to the parser, which
    // is a member of this window and lives as long as the window, and the data present dock gets
    // neither.
    const std::shared_ptr<ScenePreset>& preset = m_ParserScene.scenePreset;
    m_DataMapperDockWidget = new DataMapperDockWidget(nullptr, &m_ParserScene);
    m_LightDockWidget = new LightDockWidget(nullptr, preset);
    m_HdrEnvironmentLightDockWidget = new HdrEnvironmentLightDockWidget(nullptr, preset);
    m_CameraDockWidget = new CameraDockWidget(nullptr, preset);
    m_VisualizerDockWidget = new VisualizerDockWidget(nullptr, preset);
    m_SceneDockWidget = new SceneDockWidget(nullptr, preset);
    m_VolumeDockWidget = new VolumeDockWidget(nullptr, preset);
    m_ShapeDockWidget = new ShapeDockWidget(nullptr, preset);
    m_DeepLearningDockWidget = new DeepLearningDockWidget(nullptr, preset);
    m_DisplayDataPresentDockWidget = new DisplayDataPresentDockWidget();
    // The volume and camera pages show the pose the scene page puts the view back
    // to, and the pose the view comes to by a drag or a coast.
    VolumeWidget* volumePage = m_VolumeDockWidget->m_VolumeWidget;
    CameraWidget* cameraPage = m_CameraDockWidget->m_CameraWidget;
    SceneWidget* scenePage = m_SceneDockWidget->m_SceneWidget;
    connect(scenePage, &SceneWidget::viewReset, volumePage, &VolumeWidget::showPose);
    connect(scenePage, &SceneWidget::viewReset, cameraPage, &CameraWidget::showPose);
    // The pose watch is parented to the window and watches the same preset that the view renders.
    m_PoseWatch = new PoseWatch(this, preset);
    connect(m_PoseWatch, &PoseWatch::poseChanged, volumePage, &VolumeWidget::showPose);
    connect(m_PoseWatch, &PoseWatch::poseChanged, cameraPage, &CameraWidget::showPose);
}

std::vector<QDockWidget*> DisplayMainWindow::leftDocks() const {
    // The order of each list is its tab order and the order in which widths are given out.
    return existingDocks({m_DataMapperDockWidget, m_LightDockWidget, m_HdrEnvironmentLightDockWidget});
}

std::vector<QDockWidget*> DisplayMainWindow::rightDocks() const {
    return existingDocks({m_CameraDockWidget, m_VisualizerDockWidget, m_SceneDockWidget, m_VolumeDockWidget,
                          m_ShapeDockWidget, m_DeepLearningDockWidget, m_DisplayDataPresentDockWidget});
}

void DisplayMainWindow::arrangeDocks() {
    const std::vector<QDockWidget*> left = leftDocks();
    const std::vector<QDockWidget*> right = rightDocks();
    // Each dock must be in its area before tabifyDockWidget can group it with the others.
    for (QDockWidget* dock : left) addDockWidget(Qt::LeftDockWidgetArea, dock);
    for (QDockWidget* dock : right) addDockWidget(Qt::RightDockWidgetArea, dock);
    tabifyChain(this, left);
    // Without raise, the last dock tabified would be the visible tab, so the first dock of each
    // side is brought forward.
    if (m_DataMapperDockWidget != nullptr) m_DataMapperDockWidget->raise();
    tabifyChain(this, right);
    if (m_CameraDockWidget != nullptr) m_CameraDockWidget->raise();

    // Each View action brings its dock to the front; an action whose dock may
    // not be shown stays unconnected and does nothing.
    const std::pair<QAction*, QDockWidget*> views[] = {
        {m_DataMapperDockAction, m_DataMapperDockWidget},
        {m_LightDockAction, m_LightDockWidget},
        {m_HdrEnvironmentLightDockAction, m_HdrEnvironmentLightDockWidget},
        {m_CameraDockAction, m_CameraDockWidget},
        {m_VisualizerDockAction, m_VisualizerDockWidget},
        {m_VolumeDockAction, m_VolumeDockWidget},
        {m_ShapeDockAction, m_ShapeDockWidget},
        {m_DeepLearningDockAction, m_DeepLearningDockWidget},
        {m_DataPresentDockAction, m_DisplayDataPresentDockWidget},
    };
    for (const auto& [action, dock] : views) {
        // mayShow is read only once, here. A dock refused at setup keeps a View action that does
        // nothing even if its data becomes present later, while Show All checks again on each
        // press.
        if (dock == nullptr || !mayShow(dock)) continue;
        // Captured by name: clang 14 (the sanitizer builds) cannot capture a structured binding.
        connect(action, &QAction::triggered, dock, [shown = dock] {
            // show reopens a closed dock, and raise brings its tab to the front of its group.
            shown->show();
            shown->raise();
        });
    }
    connect(m_ShowAllDockAction, &QAction::triggered, this, &DisplayMainWindow::showAllDock);
    connect(m_CloseAllDockAction, &QAction::triggered, this, &DisplayMainWindow::closeAllDock);

    // Only these three docks can be refused by mayShow. Each one starts closed when its data is
    // missing, and all other docks stay open.
    for (QDockWidget* dock : existingDocks({m_DataMapperDockWidget, m_VolumeDockWidget, m_ShapeDockWidget})) {
        if (!mayShow(dock)) dock->close();
    }

    // Widths are applied after tabifying, so each tab group takes kDockWidth.
    resizeDocksTo(this, left);
    resizeDocksTo(this, right);
}

// A dropped volume rewrites the channel slots from the render loop, under the
// edit lock.
bool DisplayMainWindow::hasIntensity() const {
    const std::shared_ptr<ScenePreset>& preset = m_ParserScene.scenePreset;
    if (preset == nullptr) return false;
    // The channel flag is read while the preset's edit lock is held, and the lambda's result is
    // returned.
    return MorvaneAlgorithm::WithEditLock(*preset, [&] {
        return preset->m_MedicalVolumeDataPreset.ChannelFiles[MorvaneAlgorithm::VolumeType::Intensity].present;
    });
}

bool DisplayMainWindow::mayShow(const QDockWidget* dock) const {
    // The data mapper and volume docks need an intensity channel and the shape dock needs the
    // preset to have shapes; any other dock passes.
    if (dock == m_DataMapperDockWidget || dock == m_VolumeDockWidget) return hasIntensity();
    if (dock == m_ShapeDockWidget) return m_ParserScene.scenePreset != nullptr && m_ParserScene.scenePreset->HasShapes();
    return true;
}

void DisplayMainWindow::closeAllDock() {
    // Close All closes every created dock, whether or not mayShow would allow it to be shown.
    for (QDockWidget* dock : leftDocks()) dock->close();
    for (QDockWidget* dock : rightDocks()) dock->close();
}

void DisplayMainWindow::showAllDock() {
    // Show All checks mayShow on each press, so a dock whose data is now present opens here too.
    for (QDockWidget* dock : leftDocks()) {
        if (mayShow(dock)) dock->show();
    }
    for (QDockWidget* dock : rightDocks()) {
        if (mayShow(dock)) dock->show();
    }
}

// ---- folders ----

void DisplayMainWindow::OpenExamplesDir() {
    // The folder is created when missing. When it cannot be made, the title and text given here
    // are what the user sees.
    openFolderMakingIt(QStringLiteral("Resources/Examples/"), QStringLiteral("Open Error"),
                       QStringLiteral("Fail to create Examples directory. Unable to open the Examples directory."));
}

void DisplayMainWindow::OpenSaveDir() {
    // This uses the same helper as the examples folder, with the Save folder's own error title and
    // text.
    openFolderMakingIt(QStringLiteral("Save/"), QStringLiteral("Save Error"),
                       QStringLiteral("Fail to create Save directory. Unable to save the rendered image files."));
}

// ---- saving ----

namespace {

// The files a save wrote, one line each, as the user finds them.
QString writtenFiles(const QStringList& paths) {
    QStringList lines;
    // A relative path such as "./Save/Output/x.json" is resolved against the working directory and
    // shown with the platform's separators.
    for (const QString& path : paths) lines.append(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

void DisplayMainWindow::reportSave(bool saved, const QString& what, const QStringList& written) {
    // On success, an info box adds the written files, one per line, under the message. On failure,
    // the message is logged as a GUI error and shown in an error box with no file list.
    if (saved) {
        InfoMessageBox box(nullptr, QStringLiteral("Save Info"),
                           QStringLiteral("Successfully saved the ") + what + QLatin1Char('\n') + writtenFiles(written));
        execDialog(box);
        return;
    }
    const QString text = QStringLiteral("Failed to save the ") + what;
    MV_GUI_ERROR(text.toStdString());
    ErrorMessageBox box(nullptr, QStringLiteral("Save Error"), text);
    execDialog(box);
}

QString DisplayMainWindow::sceneFolderPath(const QString& fileName) const {
    // This joins with '/' on every platform. A directory "d" and the file "a.xml" give "d/a.xml".
    return m_ParserScene.sceneDirectory + QLatin1Char('/') + fileName;
}

void DisplayMainWindow::SaveAll() {
    // Each save lists only the one file it is named for, and the list appears only when the parser
    // reports success.
    reportSave(m_ParserScene.saveAll(), QStringLiteral("Scene."), {sceneFolderPath(m_ParserScene.sceneFileName)});
}

void DisplayMainWindow::SaveDataMapper() {
    reportSave(m_ParserScene.saveDataMapper(), QStringLiteral("DataMapper."),
               {sceneFolderPath(m_ParserScene.dataMapperFileName)});
}

void DisplayMainWindow::SaveGeometry() {
    reportSave(m_ParserScene.saveGeometry(), QStringLiteral("Geometry."),
               {sceneFolderPath(m_ParserScene.geometryFileName)});
}

void DisplayMainWindow::saveSceneJson(bool separateDataMapper) {
    QString baseName = m_ParserScene.sceneFileName;
    // Only a lower-case ".xml" is cut. "head.xml" gives ./Save/Output/head.json (plus
    // head_DataMapper.json for separate documents), while "Head.XML" keeps its suffix and gives
    // Head.XML.json.
    if (baseName.size() >= 4 && baseName.endsWith(QStringLiteral(".xml"), Qt::CaseSensitive)) baseName.chop(4);
    const QString stem = QStringLiteral("./Save/Output/") + baseName;
    QStringList written{stem + QStringLiteral(".json")};
    if (separateDataMapper) written.append(stem + QStringLiteral("_DataMapper.json"));

    // A missing preset counts as a failure. When only one document is asked for, an empty second
    // path is passed.
    const bool saved = m_ParserScene.scenePreset != nullptr &&
                       m_ParserScene.scenePreset->SaveToJsonFile(
                           written[0].toStdString(), separateDataMapper ? written[1].toStdString() : std::string());
    if (saved) {
        reportSave(true, QStringLiteral("Scene Json."), written);
        return;
    }
    // The log line names the JSON document; the box speaks of the scene.
    MV_GUI_ERROR("Failed to save the Scene Json.");
    ErrorMessageBox box(nullptr, QStringLiteral("Save Error"), QStringLiteral("Failed to save the Scene."));
    execDialog(box);
}

void DisplayMainWindow::SaveSceneToJson() { saveSceneJson(false); }

void DisplayMainWindow::SaveSceneToJsons() { saveSceneJson(true); }

// ---- renaming and locating ----

// The dialog asks for the names of the files the scene has (its scene file alone
// when geometry and data mapper stand inline); the parser renames them, says why
// when it cannot, and asks here before it replaces another file of the folder.
void DisplayMainWindow::RenameScene() {
    QString sceneFileName;
    QString geometryFileName;
    QString dataMapperFileName;
    // The three strings are given to the dialog, which writes the accepted names into them;
    // showNames fills its fields with the current names.
    ReNameSceneDialog dialog(sceneFileName, geometryFileName, dataMapperFileName);
    dialog.showNames(m_ParserScene.sceneFileName, m_ParserScene.geometryFileName, m_ParserScene.dataMapperFileName);
    execDialog(dialog);
    // The names stay empty unless OK accepted them.
    if (sceneFileName.isEmpty()) return;
    // The callback gets the names of the files that would be replaced and answers whether to go
    // on. One name gives the singular question, and several names are joined with ", " in the
    // plural one.
    m_ParserScene.renameScene(sceneFileName, geometryFileName, dataMapperFileName, [](const QStringList& names) {
        const QString text = names.size() == 1
                                 ? QStringLiteral("%1 already exists in the scene folder. Replace it?").arg(names[0])
                                 : QStringLiteral("%1 already exist in the scene folder. Replace them?")
                                       .arg(names.join(QStringLiteral(", ")));
        SelectMessageBox box(nullptr, QStringLiteral("Rename Scene"), text);
        // Only Yes allows the replacement; any other answer or closing the box refuses it.
        return execDialog(box) == QMessageBox::Yes;
    });
}

void DisplayMainWindow::locateFile(const QString& fileName) {
    // The scene file itself, not its folder, is handed to the desktop's default handler for its
    // file type.
    QDesktopServices::openUrl(QUrl::fromLocalFile(sceneFolderPath(fileName)));
}

void DisplayMainWindow::onLocateSceneFile() { locateFile(m_ParserScene.sceneFileName); }

void DisplayMainWindow::onLocateSceneGeometryFile() { locateFile(m_ParserScene.geometryFileName); }

void DisplayMainWindow::onLocateDataMapperFile() { locateFile(m_ParserScene.dataMapperFileName); }

// ---- closing ----

void DisplayMainWindow::closeEvent(QCloseEvent* event) {
    const QString question = QStringLiteral("Really close Display Window?");
    // confirmWindowClose settles whether the close event is accepted. On a refusal this returns
    // with the window open and rendering still running, and the display widget may reword the
    // question.
    if (!confirmWindowClose(this, event,
                            m_DisplayWidget != nullptr ? m_DisplayWidget->closeQuestion(question) : question)) {
        return;
    }
    // The frame in progress is cancelled, so this waits for a row of its tiles
    // and the saves still waiting, not for the pass.
    if (m_DisplayWidget != nullptr) m_DisplayWidget->stopRendering();
    // windowClosed is emitted only after rendering has stopped, and never on a refused close.
    emit windowClosed();
}

}  // namespace MorvaneGUI
