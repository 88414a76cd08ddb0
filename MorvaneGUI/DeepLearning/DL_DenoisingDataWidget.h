#pragma once
// The "Generate Training Datasets for Neural Rendering" group of the
// "DeepLearning Data" dock: the generator's mode (record views into the project's
// motion file, or replay it with one saved frame per pose), its output switches,
// the save folder and project name, the trajectory writers and the exporters.
//
// The group writes no files itself. A mode or request slot makes sure the save
// folder and project folder exist (creating them with their parents), asks before
// an existing motion file is replaced by an export, stores the mode in the
// training-data block of the shared scene description (a request slot posts the
// whole block as its request, which waits behind those not served yet) and raises
// one change flag (m_TrainingDataModeChanged or m_SaveTrajectory); the
// progressive render loop does the work and answers each trajectory request
// through the display widget. Every field of the block is written under
// ScenePreset::m_EditMutex, as the rendering thread copies the block under that
// lock. The value setters store their value without a flag: the generator reads
// them at its next start, a trajectory request with the block of its press.
//
// Refusals are logged as GUI errors and leave the block and the flags as they
// were: a folder that cannot be created, and a replay that would save G-buffers
// or point files from a film that keeps no G-buffers (also shown in a
// "No G-Buffers" box). A refused mode puts the mode setter back on the mode in
// force.
//
// "To NerfStudio" is shown disabled, with a tooltip saying that this export is
// not available: its writer only checks its inputs and writes nothing.
#include <QGroupBox>

#include <cstdint>
#include <memory>

class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace MorvaneAlgorithm {
struct DL_GenerateImageDataPreset;
struct ScenePreset;
}

namespace MorvaneGUI {

class ComboBoxSetWidget;
class FloatSetter;
class IntSetter;
class SingleLineTextWidget;
class SingleSelectedSetter;
class ThreeChooseOneSetter;

class DL_DenoisingDataWidget : public QGroupBox {
    Q_OBJECT

public:
    DL_DenoisingDataWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QVBoxLayout* m_MainLayout = nullptr;

    QGroupBox* m_SettingsGroup = nullptr;
    QVBoxLayout* m_SettingsLayout = nullptr;
    ThreeChooseOneSetter* m_ModeSetter = nullptr;

    QGroupBox* m_TrajectoryGroup = nullptr;
    QVBoxLayout* m_TrajectoryLayout = nullptr;
    QGridLayout* m_TrajectoryGrid = nullptr;
    QPushButton* m_SpiralTrajectoryButton = nullptr;
    QPushButton* m_360TrajectoryButton = nullptr;
    QPushButton* m_SelfRotationButton = nullptr;
    QPushButton* m_GyroTrajectoryButton = nullptr;

    QGroupBox* m_ReconstructionGroup = nullptr;
    QVBoxLayout* m_ReconstructionLayout = nullptr;
    QGridLayout* m_ReconstructionGrid = nullptr;
    QPushButton* m_InstantNGPButton = nullptr;
    QPushButton* m_NerfStudioButton = nullptr;
    QPushButton* m_3DGSJsonButton = nullptr;
    QPushButton* m_3DGSColmapButton = nullptr;
    QPushButton* m_FullNeRFButton = nullptr;
    IntSetter* m_PointsPerVoxelSetter = nullptr;
    FloatSetter* m_SpiralScaleSetter = nullptr;
    ComboBoxSetWidget* m_LatitudeIncSetter = nullptr;
    ComboBoxSetWidget* m_LongitudeIncSetter = nullptr;
    QGridLayout* m_IncGrid = nullptr;

    SingleSelectedSetter* m_GBuffersToExrSetter = nullptr;
    SingleSelectedSetter* m_RenderingsToPngSetter = nullptr;
    SingleSelectedSetter* m_ToColmap3DSetter = nullptr;
    QGridLayout* m_SwitchGrid = nullptr;
    SingleLineTextWidget* m_SavePathSetter = nullptr;
    SingleLineTextWidget* m_ProjectNameSetter = nullptr;
    IntSetter* m_SaveSppSetter = nullptr;
    IntSetter* m_StartFrameSetter = nullptr;

private slots:
    void onNerf_Inc_ComboBoxChanged();
    void onWriteSpiralTrajectory();
    void onWrite360Trajectory();
    void onWriteSelfRotate();
    void onWriteGyroTrajectory();
    void onWriteToInstantNGP_Trajectory();
    void onWriteToNerfStudio_Trajectory();
    void onWriteTo3DGS_Blender_Trajectory();
    void onWriteTo3DGS_Colmap_Trajectory();
    void onWriteFullNeRFTrajectory();
    void onMaxPointsPerVoxelChanged(int value);
    void onSpiralScaleChanged(double value);
    void onWriteToExrSetterChanged(bool value);
    void onWriteToPngSetterChanged(bool value);
    void onWriteToColMapPointCloudSetterChanged(bool value);
    void setMode(int mode);
    void setSppNumber(int spp);
    void setStartFrame(int frame);
    void OpenSaveDir();

private:
    void buildSettingsGroup();
    void buildTrajectoryGroup(const QString& buttonSheet);
    void buildReconstructionGroup(const QString& buttonSheet);
    void connectControls();

    // The "Save Path" folder and the project folder inside it exist (created with
    // their parents when missing); false, after logging, when one cannot be made.
    bool ensureFolders() const;
    // The motion file of the export is to be written anew: true when there is none
    // or the user answers Yes to replacing it.
    bool askOverwriteMotion() const;
    // The typed folder (with "/" appended) and project name, into `block`.
    void typedLocation(MorvaneAlgorithm::DL_GenerateImageDataPreset& block) const;
    // Stores the typed location and `mode` under the edit lock.
    void storeMode(int32_t mode);
    // The mode setter shows the block's mode again, without calling setMode.
    void showModeInForce();
    // Why a replay cannot save what the output switches ask for from the film's
    // G-buffers (an RGB film, a renderer that draws none); empty when it can.
    QString gBufferRefusal() const;
    // The training-data block with the typed location and `fill`'s fields is
    // posted as a request behind those the loop has not served yet (and kept as
    // the block), then m_SaveTrajectory is raised.
    template <class Fill>
    void postRequest(Fill&& fill);
    // The request slots: folders, then `code` (and the overwrite answer) posted.
    void requestTrajectory(int32_t code);
    void requestExport(int32_t code);

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
