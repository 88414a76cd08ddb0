/*
 * Builds the demo window's scene entirely in code and hands it to a DisplayWidget that renders
 * continuously. The constructor runs in a fixed order: window look and central layout, then
 * setUpScene, then the tool bar, then the display widget. setUpScene fills the preset with
 * describeDemoScene, loads the transfer function, checks the preset, creates and initialises a
 * Scene_morvane, and sets the camera from the volume extent. Any failure there returns early, so
 * the tool bar and view are never made and m_DisplayWidget stays null, which closeEvent tests.
 * SaveImage posts a save request through the shared preset and raises a global status flag.
 */
#include "MorvaneGUI/Main/DemoMainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <string>
#include <system_error>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Main/DemoAssets.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {

namespace {

constexpr const char* kLogSource = "MorvaneGUI/Main/DemoMainWindow";
// Relative path, so it resolves against the working directory; OpenSaveDir creates it when it is
// missing.
constexpr const char* kSaveDir = "Save/RenderedImages/";
constexpr const char* kSaveDirError = "Fail to create Save directory. Unable to save the rendered image files.";

using MorvaneAlgorithm::ScenePreset;

// The demo's scene description: the defaults with the demo's changes.
void describeDemoScene(ScenePreset& preset) {
    // Only the two clamps change here; the other volume fields keep ScenePreset's defaults, and no
    // volume path is set.
    MorvaneAlgorithm::MedicalVolumeDataPreset& volume = preset.m_MedicalVolumeDataPreset;
    volume.GradientClamp = 2000.0f;
    volume.IntensityClamp = float2{-2000.0f, 3000.0f};

    MorvaneAlgorithm::Vis_QuadAreaLightPreset light;
    light.radiance = float3{0.83529419f, 0.75294125f, 0.68235296f};
    light.scale = 10.0f;
    light.Size = float2{5.3f, 7.81f};
    light.distance = 116.67f;
    light.latitude = 86.0f;
    light.longitude = 279.0f;
    // Appended with push_back, so any lights the default preset already lists stay beside this
    // one.
    preset.m_VisLightManagerPreset.QuadAreaLights.push_back(light);

    MorvaneAlgorithm::HdrEnvironmentLightPreset& environment = preset.m_HdrEnvironmentLightPreset;
    environment.samplingType = 1;    // spherical sampling
    environment.backgroundMode = 0;  // constant background
    environment.illuminMode = 1;     // lit by the map
    environment.usingIllumin = 1;
    environment.BackgroundRadianceScale = 0.5f;
    environment.IlluminRadianceScale = 0.2f;
    environment.ConstBackgroundRadiance = float3{0.3f, 0.3f, 0.3f};
    environment.filePath = kDemoEnvironmentMap;
    environment.lightPathType = 2;  // below Resources/
    // The map is named for the background too, but backgroundMode 0 shows ConstBackgroundRadiance
    // instead.
    environment.backgroundFilePath = kDemoEnvironmentMap;
    environment.backgroundPathType = 2;

    MorvaneAlgorithm::VisualizerPreset& renderer = preset.m_VisualizerPreset;
    renderer.VisualizerType = 1;  // null scattering
    renderer.StepLengthBenchMark = 0.41f;
    renderer.sampling = 0.11f;
    renderer.shadow = 0.55f;

    preset.m_FilmPreset.width = 1024;
    preset.m_FilmPreset.height = 1024;
    preset.m_FilmPreset.SppNeedLimitation = false;
}

// resolution × voxel spacing of the initialised volume, (0, 0, 0) after logging
// when that is no usable size.
float3 volumeExtent(const MorvaneAlgorithm::Scene_morvane& scene) {
    const uint3& r = scene.m_Volume.m_VolumeInfo.m_Resolution;
    const float3& s = scene.m_Volume.m_VolumeInfo.m_VoxelSpacing;
    // The zero extent is the failure value; setUpScene passes it on to SetDefaultCameraDistance
    // unchanged.
    if (r.x == 0 || r.y == 0 || r.z == 0) {
        MV_LOG_ERROR("volume.resolution has zero element.");
        return float3{0.0f, 0.0f, 0.0f};
    }
    // Written as !(s > 0) so that a NaN spacing also fails, since any comparison with NaN is
    // false.
    if (!(s.x > 0.0f) || !(s.y > 0.0f) || !(s.z > 0.0f)) {
        MV_LOG_ERROR("volume.voxelSpacing has element less than or equal to zero.");
        return float3{0.0f, 0.0f, 0.0f};
    }
    // Example: resolution (512, 512, 256) with spacing (0.5, 0.5, 1.0) gives an extent of (256,
    // 256, 256).
    const float3 extent{static_cast<float>(r.x) * s.x, static_cast<float>(r.y) * s.y, static_cast<float>(r.z) * s.z};
    if (!(extent.x > 0.0f) || !(extent.y > 0.0f) || !(extent.z > 0.0f)) {
        MV_LOG_ERROR("vol has element less than or equal to zero.");
        return float3{0.0f, 0.0f, 0.0f};
    }
    return extent;
}

}  // namespace

DemoMainWindow::DemoMainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Realistic Visualizer");
    setMinimumSize(800, 750);
    setWindowIcon(QIcon("Resources/Icons/sIcon_demo1_128.png"));
    setStyleSheet(readStyleSheet("Resources/qss/DemoMainWindow.qss"));

    // Parented to the window, so Qt deletes the central widget, its layout and everything added to
    // them along with the window.
    m_CentralWidget = new QWidget(this);
    setCentralWidget(m_CentralWidget);
    m_Layout = new QVBoxLayout(m_CentralWidget);

    // Returning here leaves m_ToolBar and m_DisplayWidget null; closeEvent checks the display
    // widget before using it.
    if (!setUpScene()) return;
    createToolBar();

    // Created without a parent; addWidget reparents it to the central widget, which then owns it.
    m_DisplayWidget = new DisplayWidget();
    m_Layout->addWidget(m_DisplayWidget);
    m_Layout->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The widget gets the same preset and scene this window built; both must be set before
    // startRendering.
    m_DisplayWidget->m_ScenePreset = m_ScenePreset;
    m_DisplayWidget->m_Scene_morvane = m_Scene_morvane;
    m_DisplayWidget->startRendering();
}

DemoMainWindow::~DemoMainWindow() {
    // Drops this window's references with the scenes first and the preset they were built from
    // last.
    m_Scene_realtime.reset();
    m_Scene_morvane.reset();
    m_ScenePreset.reset();
}

bool DemoMainWindow::setUpScene() {
    // A new preset each time: describeDemoScene only edits fields, so it relies on the defaults of
    // a freshly made ScenePreset.
    m_ScenePreset = std::make_shared<ScenePreset>();
    ScenePreset& preset = *m_ScenePreset;
    describeDemoScene(preset);
    // Loaded after the description and before Inspect, so the check sees the transfer function;
    // the result is tested with Inspect below.
    const bool transferFunctionRead = preset.LoadDataMapperText("./Resources/Preset/brain-mask-tf.txt");
    // Set after the file is read, so whatever the load leaves in this field is replaced.
    preset.m_DataMapperPreset.m_CltfManagerPreset.CLTF_FetchMode = 2;  // colours from mask 1

    // Short-circuit: Inspect does not run when the transfer function failed to load.
    if (!transferFunctionRead || !preset.Inspect()) {
        MV_GUI_ERROR("Scene file checking unsuccessful!");
        MV_GUI_ERROR("Scene Initialize unsuccessful!");
        return false;
    }
    MV_GUI_MESSAGE("Scene file checking successful!");

    m_Scene_morvane = MorvaneAlgorithm::Scene_morvane::Create();
    if (!m_Scene_morvane->Initialize(preset)) {
        MV_GUI_ERROR("Scene Initialize unsuccessful!");
        return false;
    }
    // Computed after Initialize because it reads the scene's initialised volume info.
    const float3 extent = volumeExtent(*m_Scene_morvane);
    // The preset gets its camera distance first and the scene then rebuilds its camera transform
    // from it; if either fails, set-up fails.
    if (!preset.SetDefaultCameraDistance(extent) || !m_Scene_morvane->UpdateCameraTransform(preset)) {
        MV_GUI_ERROR("Scene Initialize unsuccessful!");
        return false;
    }
    MV_GUI_MESSAGE("Scene Initialize successful!");
    return true;
}

void DemoMainWindow::createToolBar() {
    m_SaveImageAction = new QAction(QIcon("Resources/Icons/SaveScene.png"), tr("Save Image"));
    m_OpenSaveDirAction = new QAction(QIcon("Resources/Icons/OpenSave.png"), tr("Open Save Dir"));
    // The window keeps the actions it created without a parent.
    m_SaveImageAction->setParent(this);
    m_OpenSaveDirAction->setParent(this);
    m_ToolBar = new QToolBar(this);
    // The texts stay readable where an icon file is missing.
    m_ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addToolBar(Qt::TopToolBarArea, m_ToolBar);
    m_ToolBar->addAction(m_SaveImageAction);
    m_ToolBar->addAction(m_OpenSaveDirAction);
    // String-based SIGNAL/SLOT connections are checked only at run time, so the slots must stay
    // declared under public slots with these signatures.
    connect(m_SaveImageAction, SIGNAL(triggered()), this, SLOT(SaveImage()));
    connect(m_OpenSaveDirAction, SIGNAL(triggered()), this, SLOT(OpenSaveDir()));
}

// The film block's save code stays as it is (0, the display image as PNG); the
// request joins those the loop has not served yet.
void DemoMainWindow::SaveImage() {
    // Without a preset no request is made.
    if (!m_ScenePreset) return;
    ScenePreset& preset = *m_ScenePreset;
    // SaveCode and ReloadPath are read together under the preset's edit lock.
    MorvaneAlgorithm::FilmSaveRequest request = MorvaneAlgorithm::WithEditLock(preset, [&] {
        MorvaneAlgorithm::FilmSaveRequest image{preset.m_FilmPreset.SaveCode, "image"};
        const std::string& dropped = preset.m_MedicalVolumeDataPreset.ReloadPath;
        if (!dropped.empty()) {
            // Example: a file name "ct.v2.info" becomes "ct.v2", because rfind strips only the
            // last extension; a name without a dot stays whole.
            image.name = MorvaneAlgorithm::GetFileName(dropped);
            const size_t dot = image.name.rfind('.');
            if (dot != std::string::npos) image.name.erase(dot);
        }
        return image;
    });
    // The request is posted first and the flag raised second, so whatever reacts to the flag finds
    // the request already queued.
    preset.PostSaveRequest(request);
    g_RenderingStatus.m_SaveRenderedBuffers.raise();
}

void DemoMainWindow::OpenSaveDir() {
    if (!MorvaneAlgorithm::DirectoryExists(kSaveDir)) {
        std::error_code error;
        // The error_code overload does not throw; failure shows in the error or in the second
        // existence check.
        std::filesystem::create_directories(kSaveDir, error);
        if (error || !MorvaneAlgorithm::DirectoryExists(kSaveDir)) {
            MV_GUI_ERROR(kSaveDirError);
            // With a null parent the box has no owner window; it lives on the stack while the
            // dialog runs.
            ErrorMessageBox box(nullptr, "Save Error", kSaveDirError);
            execDialog(box);
            return;
        }
    }
    // Made absolute against the working directory so the desktop receives a complete file URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(kSaveDir).absolutePath()));
}

void DemoMainWindow::closeEvent(QCloseEvent* event) {
    const QString text = QStringLiteral("Really close Demo Window?");
    // The display widget may change the question text; without a widget the plain question is
    // asked.
    QMessageBox question(QMessageBox::Question, "close",
                         m_DisplayWidget != nullptr ? m_DisplayWidget->closeQuestion(text) : text,
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::NoButton);
    if (execDialog(question) == QMessageBox::Yes) {
        // Rendering stops before the event is accepted, so it does not run on into the window's
        // destruction.
        if (m_DisplayWidget != nullptr) m_DisplayWidget->stopRendering();
        event->accept();
    } else {
        // Ignoring the event keeps the window open and leaves rendering untouched.
        event->ignore();
    }
}

}  // namespace MorvaneGUI
