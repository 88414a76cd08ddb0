/*
 * Edits the training-data block of a shared scene description and posts requests that write camera
 * trajectories and reconstruction exports. The constructor builds three groups (settings,
 * trajectory buttons, reconstruction buttons with their value setters), seeds every control from
 * the block, and only then wires each control to its slot. Value slots write one field at a time
 * through editBlock or editPreset. Mode changes are checked first: a refused mode is never stored,
 * and the stored mode is shown again. Button presses make sure the folders exist, copy the whole
 * block, overlay the typed save location and a request code, post it, and raise the
 * save-trajectory flag.
 */
#include "MorvaneGUI/DeepLearning/DL_DenoisingDataWidget.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/QuietRefresh.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/DeepLearning/DL_DenoisingDataWidget";

using MorvaneAlgorithm::DL_GenerateImageDataPreset;
using MorvaneAlgorithm::FilmType;
using MorvaneAlgorithm::TrainingDataMode;
using MorvaneAlgorithm::TrainingDataRequest;

// Logged by ensureFolder when it cannot create, in turn, the save folder, the project folder under
// it, or the sparse/0/ folder a COLMAP export needs.
const char* const kNoSaveFolder =
    "Fail to create Save directory. Unable to successfully save the rendered image files.";
const char* const kNoProjectFolder =
    "Fail to create Project directory. Unable to successfully save the rendered image files.";
const char* const kNoColmapFolder =
    "Fail to create Colmap directory. Unable to successfully save the 3D Points with Colmap format.";
// The title and texts of the error box setMode shows when a replay is refused. When both switches
// are on, gBufferRefusal picks the EXR text.
const char* const kNoGBuffersTitle = "No G-Buffers";
const char* const kNoGBuffersForExr =
    "Cannot save G-Buffers, because there is no G-Buffers exists. Please change the Film's type in the preset file.";
const char* const kNoGBuffersForColmap =
    "Cannot save Colmap 3D Points, because there is no G-Buffers exists. Please change the Film's type in the preset "
    "file.";
// Shown as the tooltip of the disabled NerfStudio button.
const char* const kNerfStudioNotAvailable = "The NerfStudio export is not available: it writes no files.";

// Steps of the sphere grid the exports write, in degrees.
const QList<QString> kIncrements{QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                                 QStringLiteral("45"), QStringLiteral("60"), QStringLiteral("90")};

// The folder exists, or is created with its missing parents (relative to the
// working folder); otherwise `failure` is logged.
bool ensureFolder(const QString& path, const char* failure) {
    // mkpath is tried only when the path is not already a folder. The || stops at the first
    // success, so the error is logged only when both tests fail.
    if (QFileInfo(path).isDir() || QDir().mkpath(path)) return true;
    MV_GUI_ERROR(failure);
    return false;
}

// Creates an unparented integer spin setter with step 1 and shows `value` before any connection
// exists, so seeding calls no slot. The layout gives the setter its parent.
IntSetter* addIntSetter(QVBoxLayout* layout, const QString& name, int minimum, int maximum, int value) {
    auto* setter = new IntSetter(nullptr, name, minimum, maximum, 1);
    setter->m_SpinBox.setValue(value);
    layout->addWidget(setter);
    return setter;
}

// Writes fields of the training-data block under the edit lock (PresetEditing.h).
template <class Edit>
void editBlock(MorvaneAlgorithm::ScenePreset& scene, Edit&& edit) {
    // The edit is taken by reference and runs only inside editPreset, so it never outlives this
    // call.
    editPreset(scene, [&] { edit(scene.m_DL_GenerateImageDataPreset); });
}

// Like addIntSetter, but for a one-line text field. The text is shown before any connection
// exists.
SingleLineTextWidget* addTextLine(QVBoxLayout* layout, const QString& name, const std::string& text) {
    auto* setter = new SingleLineTextWidget(nullptr, name);
    setter->m_LineEdit.setText(QString::fromStdString(text));
    layout->addWidget(setter);
    return setter;
}

}  // namespace

DL_DenoisingDataWidget::DL_DenoisingDataWidget(QWidget* parent,
                                               std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    setTitle(QStringLiteral("Generate Training Datasets for Neural Rendering"));
    m_MainLayout = new QVBoxLayout(this);
    // Read once, shared by the nine buttons.
    const QString buttonSheet = readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInDeepLearningDockWidget.qss"));
    // The groups are added to m_MainLayout in this order, top to bottom. connectControls must stay
    // last so that seeding the controls triggers no slot.
    buildSettingsGroup();
    buildTrajectoryGroup(buttonSheet);
    buildReconstructionGroup(buttonSheet);
    connectControls();
}

// ---- building: every control shows its value before anything is connected, so
// building raises no flag ----

void DL_DenoisingDataWidget::buildSettingsGroup() {
    // Read once, without the edit lock, only to seed the controls. Later edits reach the block
    // through the slots.
    const DL_GenerateImageDataPreset& block = m_ScenePreset->m_DL_GenerateImageDataPreset;
    m_SettingsLayout = addGroupBox(m_MainLayout, m_SettingsGroup, QStringLiteral("Settings"));
    m_ModeSetter = new ThreeChooseOneSetter(nullptr, QStringLiteral("Demo"), QStringLiteral("WriteMotion"),
                                            QStringLiteral("ReadAndRender"));
    m_ModeSetter->m_RadioButton1.setChecked(true);
    m_SettingsLayout->addWidget(m_ModeSetter);

    m_SwitchGrid = new QGridLayout;
    m_GBuffersToExrSetter = new SingleSelectedSetter(nullptr, QStringLiteral("GBuffers To Exr"), block.gbuffersToExr);
    m_RenderingsToPngSetter =
        new SingleSelectedSetter(nullptr, QStringLiteral("Renderings To Png"), block.renderingsToPng);
    m_ToColmap3DSetter = new SingleSelectedSetter(nullptr, QStringLiteral("To Colmap 3D"), block.colmapPoints3D);
    m_SwitchGrid->addWidget(m_GBuffersToExrSetter, 0, 0);
    m_SwitchGrid->addWidget(m_RenderingsToPngSetter, 0, 1);
    m_SwitchGrid->addWidget(m_ToColmap3DSetter, 1, 0);
    m_SettingsLayout->addLayout(m_SwitchGrid);

    m_SavePathSetter = addTextLine(m_SettingsLayout, QStringLiteral("Save Path"), block.saveFolder);
    m_ProjectNameSetter = addTextLine(m_SettingsLayout, QStringLiteral("Project Name"), block.projectName);
    // SaveSpp takes 1..2048 and StartFrame 0..2000. The block's unsigned values are cast to int
    // for the spin boxes.
    m_SaveSppSetter = addIntSetter(m_SettingsLayout, QStringLiteral("SaveSpp"), 1, 2048, static_cast<int>(block.saveSpp));
    m_StartFrameSetter =
        addIntSetter(m_SettingsLayout, QStringLiteral("StartFrame"), 0, 2000, static_cast<int>(block.startFrame));
}

void DL_DenoisingDataWidget::buildTrajectoryGroup(const QString& buttonSheet) {
    m_TrajectoryLayout = addGroupBox(m_MainLayout, m_TrajectoryGroup, QStringLiteral("Write Trajectory"));
    m_TrajectoryGrid = new QGridLayout;
    m_TrajectoryLayout->addLayout(m_TrajectoryGrid);
    // A 2×2 grid: spiral and 360 on row 0, self-rotation and gyro on row 1.
    m_SpiralTrajectoryButton =
        addStyledButton(m_TrajectoryGrid, QStringLiteral("Write Spiral Trajectory"), buttonSheet, 0, 0);
    m_360TrajectoryButton = addStyledButton(m_TrajectoryGrid, QStringLiteral("Write 360 Trajectory"), buttonSheet, 0, 1);
    m_SelfRotationButton = addStyledButton(m_TrajectoryGrid, QStringLiteral("Write Self-Rotation"), buttonSheet, 1, 0);
    m_GyroTrajectoryButton =
        addStyledButton(m_TrajectoryGrid, QStringLiteral("Write Gyro Trajectory"), buttonSheet, 1, 1);
}

void DL_DenoisingDataWidget::buildReconstructionGroup(const QString& buttonSheet) {
    const MorvaneAlgorithm::ScenePreset& scene = *m_ScenePreset;
    m_ReconstructionLayout =
        addGroupBox(m_MainLayout, m_ReconstructionGroup, QStringLiteral("Write 3D Resconstruction"));
    m_ReconstructionGrid = new QGridLayout;
    m_ReconstructionLayout->addLayout(m_ReconstructionGrid);
    // Instant-NGP and NerfStudio on row 0, the two 3DGS exports on row 1, and the full NeRF
    // trajectory alone on row 2.
    m_InstantNGPButton = addStyledButton(m_ReconstructionGrid, QStringLiteral("To Instant-NGP"), buttonSheet, 0, 0);
    m_NerfStudioButton = addStyledButton(m_ReconstructionGrid, QStringLiteral("To NerfStudio"), buttonSheet, 0, 1);
    // The NerfStudio export writes no files, so its button offers nothing to click.
    m_NerfStudioButton->setEnabled(false);
    m_NerfStudioButton->setToolTip(QString::fromLatin1(kNerfStudioNotAvailable));
    m_3DGSJsonButton = addStyledButton(m_ReconstructionGrid, QStringLiteral("To 3DGS-Json"), buttonSheet, 1, 0);
    m_3DGSColmapButton = addStyledButton(m_ReconstructionGrid, QStringLiteral("To 3DGS-Colmap"), buttonSheet, 1, 1);
    m_FullNeRFButton =
        addStyledButton(m_ReconstructionGrid, QStringLiteral("To Full NeRF Trajectory"), buttonSheet, 2, 0);

    // Spiral Scale ranges from 1 to 300 in steps of 1. It is seeded from the block's spiralScale.
    m_SpiralScaleSetter = new FloatSetter(nullptr, QStringLiteral("Spiral Scale"), 1.0f, 300.0f, 1.0f);
    m_SpiralScaleSetter->setValue(scene.m_DL_GenerateImageDataPreset.spiralScale);
    m_ReconstructionLayout->addWidget(m_SpiralScaleSetter);
    // Points Per Voxel takes 0..1000.
    m_PointsPerVoxelSetter = addIntSetter(m_ReconstructionLayout, QStringLiteral("Points Per Voxel"), 0, 1000,
                                          scene.m_DL_GenerateImageDataPreset.maxPointsPerVoxel);

    m_IncGrid = new QGridLayout;
    // The step list serves as both the shown texts and the item data; onNerf_Inc_ComboBoxChanged
    // parses the data. The current choice is the camera's stored step written as a number, e.g. 30
    // gives "30".
    m_LongitudeIncSetter = new ComboBoxSetWidget(nullptr, QStringLiteral("Longitude Inc"), kIncrements, kIncrements,
                                                 QString::number(scene.m_CameraPreset.NeRFLongitudeStep));
    m_LatitudeIncSetter = new ComboBoxSetWidget(nullptr, QStringLiteral("Latitude Inc"), kIncrements, kIncrements,
                                                QString::number(scene.m_CameraPreset.NeRFLatitudeStep));
    m_IncGrid->addWidget(m_LongitudeIncSetter, 0, 0);
    m_IncGrid->addWidget(m_LatitudeIncSetter, 0, 1);
    m_ReconstructionLayout->addLayout(m_IncGrid);
}

void DL_DenoisingDataWidget::connectControls() {
    using W = DL_DenoisingDataWidget;
    connect(m_ModeSetter, &ThreeChooseOneSetter::signal_valueChanged, this, &W::setMode);
    connect(m_GBuffersToExrSetter, &SingleSelectedSetter::signal_valueChanged, this, &W::onWriteToExrSetterChanged);
    connect(m_RenderingsToPngSetter, &SingleSelectedSetter::signal_valueChanged, this, &W::onWriteToPngSetterChanged);
    connect(m_ToColmap3DSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &W::onWriteToColMapPointCloudSetterChanged);
    // Clicking the name button of "Save Path" opens that folder rather than editing anything.
    connect(&m_SavePathSetter->m_NameButton, &QPushButton::clicked, this, &W::OpenSaveDir);
    connect(m_SaveSppSetter, &IntSetter::signal_valueChanged, this, &W::setSppNumber);
    connect(m_StartFrameSetter, &IntSetter::signal_valueChanged, this, &W::setStartFrame);
    connect(m_SpiralScaleSetter, &FloatSetter::signal_valueChanged, this, &W::onSpiralScaleChanged);
    connect(m_PointsPerVoxelSetter, &IntSetter::signal_valueChanged, this, &W::onMaxPointsPerVoxelChanged);
    // Both combos call the same slot, because it reads and writes both steps together.
    connect(m_LongitudeIncSetter, &ComboBoxSetWidget::onComboBoxChanged, this, &W::onNerf_Inc_ComboBoxChanged);
    connect(m_LatitudeIncSetter, &ComboBoxSetWidget::onComboBoxChanged, this, &W::onNerf_Inc_ComboBoxChanged);
    connect(m_SpiralTrajectoryButton, &QPushButton::clicked, this, &W::onWriteSpiralTrajectory);
    connect(m_360TrajectoryButton, &QPushButton::clicked, this, &W::onWrite360Trajectory);
    connect(m_SelfRotationButton, &QPushButton::clicked, this, &W::onWriteSelfRotate);
    connect(m_GyroTrajectoryButton, &QPushButton::clicked, this, &W::onWriteGyroTrajectory);
    connect(m_InstantNGPButton, &QPushButton::clicked, this, &W::onWriteToInstantNGP_Trajectory);
    connect(m_NerfStudioButton, &QPushButton::clicked, this, &W::onWriteToNerfStudio_Trajectory);
    connect(m_3DGSJsonButton, &QPushButton::clicked, this, &W::onWriteTo3DGS_Blender_Trajectory);
    connect(m_3DGSColmapButton, &QPushButton::clicked, this, &W::onWriteTo3DGS_Colmap_Trajectory);
    connect(m_FullNeRFButton, &QPushButton::clicked, this, &W::onWriteFullNeRFTrajectory);
}

// ---- folders and the stored request ----

bool DL_DenoisingDataWidget::ensureFolders() const {
    // The project folder is save + "/" + project name, e.g. "Out" and "Scan" give "Out/Scan". The
    // && skips the project folder when the save folder fails.
    const QString save = m_SavePathSetter->m_LineEdit.text();
    const QString project = save + QStringLiteral("/") + m_ProjectNameSetter->m_LineEdit.text();
    return ensureFolder(save, kNoSaveFolder) && ensureFolder(project, kNoProjectFolder);
}

// With no Motion.txt in the project folder this returns true without asking. Otherwise a modal
// Yes/No box decides, and only Yes returns true.
bool DL_DenoisingDataWidget::askOverwriteMotion() const {
    const QString motion = m_SavePathSetter->m_LineEdit.text() + QStringLiteral("/") +
                           m_ProjectNameSetter->m_LineEdit.text() + QStringLiteral("/Motion.txt");
    if (!QFileInfo::exists(motion)) return true;
    SelectMessageBox box(nullptr, QStringLiteral("Motion file exists"),
                         QStringLiteral("Want to overwrite existing Motion.txt?"));
    return execDialog(box) == QMessageBox::Yes;
}

// The location comes from the line edits, not the block, since typing writes nothing to the block.
// A slash is appended to the folder, so "Out" is stored as "Out/".
void DL_DenoisingDataWidget::typedLocation(DL_GenerateImageDataPreset& block) const {
    block.saveFolder = (m_SavePathSetter->m_LineEdit.text() + QStringLiteral("/")).toStdString();
    block.projectName = m_ProjectNameSetter->m_LineEdit.text().toStdString();
}

// The widgets are read before the lock is taken. Only the moved strings and the mode are written
// under it, so no other block field changes.
void DL_DenoisingDataWidget::storeMode(int32_t mode) {
    DL_GenerateImageDataPreset typed;
    typedLocation(typed);
    editBlock(*m_ScenePreset, [&](DL_GenerateImageDataPreset& block) {
        block.saveFolder = std::move(typed.saveFolder);
        block.projectName = std::move(typed.projectName);
        block.mode = mode;
    });
}

// A refused mode was stored nowhere, but the option clicked is checked: the
// option of the block's mode (the one the dock last stored) is checked again.
void DL_DenoisingDataWidget::showModeInForce() {
    // Maps the stored mode to its option: WriteMotion to the second, ReadAndRender to the third,
    // and any other value to Demo.
    const int32_t mode = MorvaneAlgorithm::CopyTrainingDataBlock(*m_ScenePreset).mode;
    QRadioButton* option = mode == TrainingDataMode::WriteMotion     ? &m_ModeSetter->m_RadioButton2
                           : mode == TrainingDataMode::ReadAndRender ? &m_ModeSetter->m_RadioButton3
                                                                     : &m_ModeSetter->m_RadioButton1;
    // The option is checked through quietRefresh, given the exact signal and slot, so the re-check
    // is meant not to reach setMode again and store anything.
    quietRefresh(m_ModeSetter, &ThreeChooseOneSetter::signal_valueChanged, this, &DL_DenoisingDataWidget::setMode,
                 [option] { option->setChecked(true); });
}

// The request carries the whole block as it is at the press (the value slots'
// spiral scale and points per voxel included), so a later press or edit leaves it
// as it was.
template <class Fill>
void DL_DenoisingDataWidget::postRequest(Fill&& fill) {
    // The overlays are applied in order: copied block, then the typed location, then the caller's
    // fields. The request code set by fill therefore always wins.
    DL_GenerateImageDataPreset request = MorvaneAlgorithm::CopyTrainingDataBlock(*m_ScenePreset);
    typedLocation(request);
    fill(request);
    // The request is posted before the flag is raised, so whatever reacts to the flag finds the
    // request already there.
    m_ScenePreset->PostTrainingDataRequest(request);
    g_RenderingStatus.m_SaveTrajectory.raise();
}

void DL_DenoisingDataWidget::requestTrajectory(int32_t code) {
    // Trajectories need only the save and project folders. Nothing is asked about Motion.txt, so
    // overwriteMotion stays as the copied block has it.
    if (!ensureFolders()) return;
    postRequest([code](DL_GenerateImageDataPreset& block) { block.request = code; });
}

void DL_DenoisingDataWidget::requestExport(int32_t code) {
    if (!ensureFolders()) return;
    // A COLMAP export also needs <save>/<project>/sparse/0/, e.g. "Out/Scan/sparse/0/". If it
    // cannot be made, nothing is posted.
    if (code == TrainingDataRequest::GaussianSplattingColmap) {
        const QString sparse = m_SavePathSetter->m_LineEdit.text() + QStringLiteral("/") +
                               m_ProjectNameSetter->m_LineEdit.text() + QStringLiteral("/sparse/0/");
        if (!ensureFolder(sparse, kNoColmapFolder)) return;
    }
    // Asked only after the folders exist. Answering No still posts the request, with
    // overwriteMotion false.
    const bool overwrite = askOverwriteMotion();
    postRequest([code, overwrite](DL_GenerateImageDataPreset& block) {
        block.overwriteMotion = overwrite;
        block.request = code;
    });
}

// A replay saves from the film's G-buffers: the EXR, and the point files, which
// are made from them. The film must keep G-buffers, and the renderer must draw
// them (else every frame's G-buffer save would be refused and nothing saved).
QString DL_DenoisingDataWidget::gBufferRefusal() const {
    // An empty string means the replay is allowed. The live checkboxes are read, not the block.
    // Neither switch on: allowed. Film not GBuffers: a fixed text. Otherwise RendererDrawsGBuffers
    // decides, e.g. EXR on the CPU device yields "...the <name> renderer on the CPU device draws
    // no G-Buffers...".
    const bool exr = m_GBuffersToExrSetter->m_CheckBox.isChecked();
    const bool colmap = m_ToColmap3DSetter->m_CheckBox.isChecked();
    if (!exr && !colmap) return QString();
    const MorvaneAlgorithm::ScenePreset& preset = *m_ScenePreset;
    if (preset.m_FilmPreset.type != FilmType::GBuffers) {
        return QString::fromLatin1(exr ? kNoGBuffersForExr : kNoGBuffersForColmap);
    }
    const int32_t renderer = preset.m_VisualizerPreset.VisualizerType;
    const bool device = preset.IsGPUDevice();
    if (MorvaneAlgorithm::RendererDrawsGBuffers(renderer, device)) return QString();
    return QStringLiteral("Cannot save %1, because the %2 renderer%3 draws no G-Buffers. Only the NullScattering "
                          "renderer on the GPU device draws them: choose it in the Visualizer settings.")
        .arg(QLatin1String(exr ? "G-Buffers" : "Colmap 3D Points"),
             QString::fromStdString(MorvaneAlgorithm::visualizerTypeToName(renderer)),
             QLatin1String(device ? "" : " on the CPU device"));
}

// ---- slots ----

void DL_DenoisingDataWidget::setMode(int mode) {
    // Demo writes only the mode and leaves the stored location alone. ReadAndRender passes the
    // G-buffer check and then shares the WriteMotion path, which also needs the folders and stores
    // the typed location.
    switch (mode) {
        case TrainingDataMode::Demo:
            editBlock(*m_ScenePreset, [](DL_GenerateImageDataPreset& b) { b.mode = TrainingDataMode::Demo; });
            break;
        case TrainingDataMode::ReadAndRender: {
            // A replay saves from the film's G-buffers: the EXR, and the point files,
            // which are made from them.
            const QString refusal = gBufferRefusal();
            if (!refusal.isEmpty()) {
                MV_GUI_ERROR(refusal.toStdString());
                // The shown option is reset before the modal box opens, so the dialog never sits
                // over an option that was not stored.
                showModeInForce();
                ErrorMessageBox box(nullptr, QString::fromLatin1(kNoGBuffersTitle), refusal);
                execDialog(box);
                return;
            }
            [[fallthrough]];
        }
        case TrainingDataMode::WriteMotion:
            if (!ensureFolders()) {
                showModeInForce();
                return;
            }
            storeMode(mode);
            break;
        default: break;
    }
    // Reached only after a mode was stored or Demo was written. Every refusal returns above, so it
    // raises no flag.
    g_RenderingStatus.m_TrainingDataModeChanged.raise();
}

// The steps wait for the next full-NeRF trajectory: no flag.
void DL_DenoisingDataWidget::onNerf_Inc_ComboBoxChanged() {
    MorvaneAlgorithm::CameraPreset& camera = m_ScenePreset->m_CameraPreset;
    // toInt with base 10 turns the item data into a whole number, e.g. "45" gives 45, and yields 0
    // when the text is not a number.
    const int latitude = m_LatitudeIncSetter->m_ComboBox.currentData().toString().toInt(nullptr, 10);
    const int longitude = m_LongitudeIncSetter->m_ComboBox.currentData().toString().toInt(nullptr, 10);
    // The two steps are read before the lock and written together under it, so a trajectory never
    // sees one new step and one old one.
    editPreset(*m_ScenePreset, [&] {
        camera.NeRFLatitudeStep = latitude;
        camera.NeRFLongitudeStep = longitude;
    });
}

// Trajectory buttons go through requestTrajectory. Export buttons go through requestExport, which
// also asks about Motion.txt, and for 3DGS-Colmap creates sparse/0/.
void DL_DenoisingDataWidget::onWriteSpiralTrajectory() { requestTrajectory(TrainingDataRequest::SpiralTrajectory); }
void DL_DenoisingDataWidget::onWrite360Trajectory() { requestTrajectory(TrainingDataRequest::Trajectory360); }
void DL_DenoisingDataWidget::onWriteSelfRotate() { requestTrajectory(TrainingDataRequest::SelfRotation); }
void DL_DenoisingDataWidget::onWriteGyroTrajectory() { requestTrajectory(TrainingDataRequest::GyroTrajectory); }
void DL_DenoisingDataWidget::onWriteToInstantNGP_Trajectory() { requestExport(TrainingDataRequest::InstantNGP); }
void DL_DenoisingDataWidget::onWriteToNerfStudio_Trajectory() { requestExport(TrainingDataRequest::NerfStudio); }
void DL_DenoisingDataWidget::onWriteTo3DGS_Blender_Trajectory() {
    requestExport(TrainingDataRequest::GaussianSplattingJson);
}
void DL_DenoisingDataWidget::onWriteTo3DGS_Colmap_Trajectory() {
    requestExport(TrainingDataRequest::GaussianSplattingColmap);
}
void DL_DenoisingDataWidget::onWriteFullNeRFTrajectory() { requestTrajectory(TrainingDataRequest::FullNeRFTrajectory); }

// Each value slot writes one field and raises no status flag. The value takes effect when the next
// request copies the block.
void DL_DenoisingDataWidget::onMaxPointsPerVoxelChanged(int value) {
    editBlock(*m_ScenePreset, [&](DL_GenerateImageDataPreset& b) { b.maxPointsPerVoxel = value; });
}

void DL_DenoisingDataWidget::onSpiralScaleChanged(double value) {
    editBlock(*m_ScenePreset, [&](DL_GenerateImageDataPreset& b) { b.spiralScale = static_cast<float>(value); });
}

void DL_DenoisingDataWidget::onWriteToExrSetterChanged(bool value) {
    editBlock(*m_ScenePreset, [&](DL_GenerateImageDataPreset& b) { b.gbuffersToExr = value; });
}

void DL_DenoisingDataWidget::onWriteToPngSetterChanged(bool value) {
    editBlock(*m_ScenePreset, [&](DL_GenerateImageDataPreset& b) { b.renderingsToPng = value; });
}

void DL_DenoisingDataWidget::onWriteToColMapPointCloudSetterChanged(bool value) {
    editBlock(*m_ScenePreset, [&](DL_GenerateImageDataPreset& b) { b.colmapPoints3D = value; });
}

void DL_DenoisingDataWidget::setSppNumber(int spp) {
    // The setter's 1..2048 range keeps the value positive, so the unsigned cast stays in range.
    editBlock(*m_ScenePreset, [&](DL_GenerateImageDataPreset& b) { b.saveSpp = static_cast<uint32_t>(spp); });
}

void DL_DenoisingDataWidget::setStartFrame(int frame) {
    // The setter's 0..2000 range keeps the frame non-negative before the unsigned cast.
    editBlock(*m_ScenePreset, [&](DL_GenerateImageDataPreset& b) { b.startFrame = static_cast<uint32_t>(frame); });
}

void DL_DenoisingDataWidget::OpenSaveDir() {
    const QString save = m_SavePathSetter->m_LineEdit.text();
    if (!ensureFolder(save, kNoSaveFolder)) return;
    // A relative save path is resolved against the current working folder first, e.g. "Out" under
    // /work opens /work/Out.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::current().absoluteFilePath(save)));
}

}  // namespace MorvaneGUI
