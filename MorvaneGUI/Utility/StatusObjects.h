#pragma once
// The four process-wide status objects. They carry reports and requests between
// parts of the program that do not know each other:
//
//   g_GuiStatus            process figures (memory, GPU devices, libraries) for
//                          the launcher's "Data Present" dock
//   g_VolumeProcessStatus  the volume-data tool's figures; Clear() empties its tree
//   g_HdrProcessStatus     the HDR-image tool's status dock (nothing reports yet)
//   g_RenderingStatus      the running scene's figures (volume data, frame times,
//                          sample count), volumeDataReload(), and the change-flag
//                          block that the panels raise and the render loop applies
//
// Each object exists once, with static storage duration: constructed before main
// in the order above and destroyed at exit in reverse. Reports go out through
// setDataChanged(Group, Name, Value, Unit, Icon), callable from any thread; the
// docks connect it by signature with Qt's automatic connection type, so a report
// from a rendering thread reaches the tree queued on the GUI thread.
//
// Change flags. A panel slot on the GUI thread writes the new value (or request
// code, save code, file path) into the shared ScenePreset first and raises the
// matching flag last; a single-light edit goes through raise...LightEdit(index),
// which stores the light's index before it raises the flag. Only the render loops
// take flags: once per pass, in their own fixed order, each flag is taken (lowered)
// before its update runs, so a raise landing during the update is applied in the
// next pass. The flags outlive every window: a topic flag that no running loop
// handles stays raised for the next loop that does; a loop that ends lowers the
// one-shot requests (clearOneShotRequests), so no request of one scene runs in the
// next. kChangeFlags below is the table of every flag.
#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "MorvaneGUI/Utility/ChangeFlag.h"

namespace MorvaneGUI {

class GuiStatus : public QObject {
    Q_OBJECT
public:
    GuiStatus() = default;
signals:
    void setDataChanged(const QString& Group, const QString& Name, const QString& Value,
                        const QString& Unit = QString(), const QString& Icon = QString());
};

class VolumeProcessStatus : public QObject {
    Q_OBJECT
public:
    VolumeProcessStatus() = default;
signals:
    void setDataChanged(const QString& Group, const QString& Name, const QString& Value,
                        const QString& Unit = QString(), const QString& Icon = QString());
    // Sent before the figures of a newly read volume.
    void Clear();
};

class HdrProcessStatus : public QObject {
    Q_OBJECT
public:
    HdrProcessStatus() = default;
signals:
    void setDataChanged(const QString& Group, const QString& Name, const QString& Value,
                        const QString& Unit = QString(), const QString& Icon = QString());
};

class RenderingStatus : public QObject {
    Q_OBJECT
public:
    RenderingStatus() = default;

    // ---- change-flag block, in table order (see kChangeFlags) ----
    ChangeFlag m_GenerateCommonData;
    ChangeFlag m_ResetAccumulation;
    ChangeFlag m_CameraTransformChanged;
    ChangeFlag m_ExposureChanged;
    ChangeFlag m_CameraProjectionChanged;
    ChangeFlag m_FilmTypeChanged;
    ChangeFlag m_FilmResolutionChanged;
    ChangeFlag m_FilmOptionsChanged;
    ChangeFlag m_TrainingDataModeChanged;
    ChangeFlag m_SaveTrajectory;
    ChangeFlag m_VisualizerTypeChanged;
    ChangeFlag m_VisualizerParametersChanged;
    ChangeFlag m_VisualizerShadingChanged;
    LightEditIndex m_PointLightIndex;
    ChangeFlag m_PointLightChanged;
    ChangeFlag m_PointLightListChanged;
    LightEditIndex m_DirectionalLightIndex;
    ChangeFlag m_DirectionalLightChanged;
    ChangeFlag m_DirectionalLightListChanged;
    LightEditIndex m_QuadAreaLightIndex;
    ChangeFlag m_QuadAreaLightChanged;
    ChangeFlag m_QuadAreaLightListChanged;
    ChangeFlag m_LightSwitchesChanged;
    ChangeFlag m_EnvironmentLightChanged;
    ChangeFlag m_EnvironmentLightRotationChanged;
    ChangeFlag m_VolumeFileDropped;
    ChangeFlag m_VolumeInterpolationChanged;
    ChangeFlag m_GradientParametersChanged;
    ChangeFlag m_VolumeSamplingChanged;
    ChangeFlag m_VolumeRotationChanged;
    ChangeFlag m_VolumeTranslationChanged;
    ChangeFlag m_VolumeBoundChanged;
    ChangeFlag m_VolumeGridChanged;
    ChangeFlag m_VolumeResolutionChanged;
    ChangeFlag m_VolumePermuteChanged;
    ChangeFlag m_VolumeFlipChanged;
    ChangeFlag m_SaveMask1;
    ChangeFlag m_SaveMask2;
    ChangeFlag m_CreateGeneratedVolume;
    ChangeFlag m_DestroyGeneratedVolume;
    ChangeFlag m_VolumePerturbationChanged;
    ChangeFlag m_OctreeDisplayChanged;
    ChangeFlag m_MedicalMeshDisplayChanged;
    ChangeFlag m_MedicalShapeTransformChanged;
    ChangeFlag m_MedicalSphereDisplayChanged;
    ChangeFlag m_DataMapperModeChanged;
    ChangeFlag m_TransferFunctionChanged;
    ChangeFlag m_UpdateRadianceFromGBuffers;
    ChangeFlag m_SaveRenderedBuffers;

    // ---- GUI thread ----

    // A single-light edit: the record at `index` of its list was written; stores
    // the index, then raises the kind's edit flag.
    void raisePointLightEdit(int32_t index) noexcept;
    void raiseDirectionalLightEdit(int32_t index) noexcept;
    void raiseQuadAreaLightEdit(int32_t index) noexcept;

    // ---- render loop ----

    // When `flag` is raised: lowers it, runs `update()`, and raises
    // m_ResetAccumulation when the table says the topic restarts accumulation.
    // Answers whether the flag was raised.
    template <class Update>
    bool apply(ChangeFlag RenderingStatus::*flag, Update&& update);

    // One light kind (list flag first, see applyLightFlags); raises
    // m_ResetAccumulation when anything was applied.
    template <class ReloadList, class UpdateLight>
    bool applyPointLights(ReloadList&& reloadList, UpdateLight&& updateLight);
    template <class ReloadList, class UpdateLight>
    bool applyDirectionalLights(ReloadList&& reloadList, UpdateLight&& updateLight);
    template <class ReloadList, class UpdateLight>
    bool applyQuadAreaLights(ReloadList&& reloadList, UpdateLight&& updateLight);

    // Lowers every one-shot request of the table (drop, masks, generated volume,
    // trajectory, opacity volume, outliers, save); topic flags stay raised.
    void clearOneShotRequests() noexcept;

    // ---- film rebuilds ----
    // GUI thread: a new film size or type is asked for: `flag`
    // (m_FilmResolutionChanged or m_FilmTypeChanged) raised, then counted. A
    // render loop reports the count it has seen once it has applied the flags,
    // so that a look from the GUI thread (the count, then the loop's report, then
    // the flags) never misses a rebuild whose flag the loop has taken but whose
    // buffers it is still building.
    void raiseFilmRebuild(ChangeFlag& flag) noexcept {
        flag.raise();
        m_FilmRebuildsAsked.fetch_add(1, std::memory_order_seq_cst);
    }
    uint32_t filmRebuildsAsked() const noexcept { return m_FilmRebuildsAsked.load(std::memory_order_seq_cst); }

signals:
    void setDataChanged(const QString& Group, const QString& Name, const QString& Value,
                        const QString& Unit = QString(), const QString& Icon = QString());
    // A dropped volume file was taken over by the progressive loop.
    void volumeDataReload();

private:
    std::atomic<uint32_t> m_FilmRebuildsAsked{0};
};

// One row of the flag table.
struct ChangeFlagInfo {
    ChangeFlag RenderingStatus::*flag;
    const char* name;
    bool restarts;  // applying it restarts progressive accumulation
    bool oneShot;   // a request: lowered when a loop ends
};

inline constexpr bool kRestart = true;
inline constexpr bool kKeep = false;
inline constexpr bool kRequest = true;
inline constexpr bool kTopic = false;

// Every flag in member order. Comments: who raises it → what the progressive loop
// calls | what the real-time loop calls ("—": that loop never takes the flag and
// leaves it raised). Scene_* updates take the shared ScenePreset.
#define MV_FLAG(member) &RenderingStatus::member, #member
inline constexpr ChangeFlagInfo kChangeFlags[] = {
    // GenerateCommonDataWidget, after posting the request code → after the frame: GenerateCommonData for each
    //   request posted, emit generateDataStatus for each | —
    {MV_FLAG(m_GenerateCommonData), kKeep, kRequest},
    // the loops (restarting rows, inertia, training frame step); SLTF_Widget property slots → end of flag phase:
    //   film sample count 0, spp-limit report re-armed, frame-time sum 0 | same without the frame time
    {MV_FLAG(m_ResetAccumulation), kKeep, kTopic},
    // CameraWidget rotate/translate; SceneWidget interaction switch and view reset; left drag in camera mode without
    //   momentum → UpdateCameraTransform | same
    {MV_FLAG(m_CameraTransformChanged), kRestart, kTopic},
    // CameraWidget exposure → UpdateExposure | same (the image changes, the samples stay)
    {MV_FLAG(m_ExposureChanged), kKeep, kTopic},
    // CameraWidget fov, ortho scale, lens radius, focal distance, back-lens radius, pixel jittering →
    //   UpdateCameraProjection | same
    {MV_FLAG(m_CameraProjectionChanged), kRestart, kTopic},
    // FilmWidget film type → UpdateFilmType | —
    {MV_FLAG(m_FilmTypeChanged), kRestart, kTopic},
    // FilmWidget reset-resolution button → FilmPreset::CommitResolution, UpdateFilmResolution (failure clears
    //   render-enable) | same
    {MV_FLAG(m_FilmResolutionChanged), kRestart, kTopic},
    // FilmWidget alpha weighting/background, one-channel maximum, spp limit → UpdateFilmOptions | same
    {MV_FLAG(m_FilmOptionsChanged), kRestart, kTopic},
    // DL_DenoisingDataWidget::setMode → DL_GenerateImageData::SetMode, UpdateVolumeRotation, UpdateCameraTransform |
    //   —
    {MV_FLAG(m_TrainingDataModeChanged), kRestart, kTopic},
    // DL_DenoisingDataWidget trajectory/export slots, after posting the request → SaveTrajectory for each
    //   request posted, emit finishSaveTrajectory for each | —
    {MV_FLAG(m_SaveTrajectory), kKeep, kRequest},
    // VisualizerWidget renderer type → Visualizer::UpdateVisualizerType | —
    {MV_FLAG(m_VisualizerTypeChanged), kRestart, kTopic},
    // VisualizerWidget step length, iso value, scattering, modes, jittering, sampling, shadow, samples per frame →
    //   UpdateVisualizerParameters | same
    {MV_FLAG(m_VisualizerParametersChanged), kRestart, kTopic},
    // VisualizerWidget ambient occlusion, gradient shading, density scale, macro cells, slice →
    //   UpdateVisualizerShading | same
    {MV_FLAG(m_VisualizerShadingChanged), kRestart, kTopic},
    // Vis_PointLightWidget value edits (with m_PointLightIndex) → only while the list flag is down: UpdatePointLight
    //   for each edited light | same
    {MV_FLAG(m_PointLightChanged), kRestart, kTopic},
    // Vis_PointLightWidget add/delete → LoadPointLights; lowers both point-light flags | same
    {MV_FLAG(m_PointLightListChanged), kRestart, kTopic},
    // Vis_DirectionalLightWidget value edits (with m_DirectionalLightIndex) → UpdateDirectionalLight for each edited
    //   light | same
    {MV_FLAG(m_DirectionalLightChanged), kRestart, kTopic},
    // Vis_DirectionalLightWidget add/delete → LoadDirectionalLights; lowers both | same
    {MV_FLAG(m_DirectionalLightListChanged), kRestart, kTopic},
    // Vis_QuadAreaLightWidget value edits (with m_QuadAreaLightIndex) → UpdateQuadAreaLight for each edited light |
    //   same
    {MV_FLAG(m_QuadAreaLightChanged), kRestart, kTopic},
    // Vis_QuadAreaLightWidget add/delete → LoadQuadAreaLights; lowers both | same
    {MV_FLAG(m_QuadAreaLightListChanged), kRestart, kTopic},
    // LightDockWidget show/use light → UpdateLightSwitches | same
    {MV_FLAG(m_LightSwitchesChanged), kRestart, kTopic},
    // HDREnvironmentLightWidget scales, constant radiances, rotate mode, switches → UpdateEnvironmentLight | same
    {MV_FLAG(m_EnvironmentLightChanged), kRestart, kTopic},
    // HDREnvironmentLightWidget rotations → UpdateEnvironmentLightRotation | same
    {MV_FLAG(m_EnvironmentLightRotationChanged), kRestart, kTopic},
    // DisplayWidget drop, after the reload path → PrepareReload, ReloadVolumeData or ReloadMask1Data (failure clears
    //   render-enable), emit volumeDataReload | —
    {MV_FLAG(m_VolumeFileDropped), kRestart, kRequest},
    // VolumeWidget interpolation → UpdateVolumeInterpolation | —
    {MV_FLAG(m_VolumeInterpolationChanged), kRestart, kTopic},
    // VolumeWidget contour scale, maximum gradient magnitude → UpdateGradientParameters | —
    {MV_FLAG(m_GradientParametersChanged), kRestart, kTopic},
    // VolumeWidget sampling → UpdateVolumeSampling | —
    {MV_FLAG(m_VolumeSamplingChanged), kRestart, kTopic},
    // VolumeWidget rotate; SceneWidget switch and reset; left drag in volume mode without momentum →
    //   UpdateVolumeRotation | same
    {MV_FLAG(m_VolumeRotationChanged), kRestart, kTopic},
    // VolumeWidget translate; SceneWidget as above → UpdateVolumeTranslation | same
    {MV_FLAG(m_VolumeTranslationChanged), kRestart, kTopic},
    // VolumeWidget bound → UpdateVolumeBound | same
    {MV_FLAG(m_VolumeBoundChanged), kRestart, kTopic},
    // VolumeWidget grid and thickness → UpdateVolumeGrid | —
    {MV_FLAG(m_VolumeGridChanged), kRestart, kTopic},
    // VolumeWidget resolution → UpdateVolumeResolution | —
    {MV_FLAG(m_VolumeResolutionChanged), kRestart, kTopic},
    // VolumeWidget permute → UpdateVolumePermute, then UpdateOctreeNodes | UpdateVolumePermute
    {MV_FLAG(m_VolumePermuteChanged), kRestart, kTopic},
    // VolumeWidget flip → UpdateVolumeFlip, then UpdateOctreeNodes | UpdateVolumeFlip
    {MV_FLAG(m_VolumeFlipChanged), kRestart, kTopic},
    // VolumeWidget save mask 1 → SaveMask1Data | —
    {MV_FLAG(m_SaveMask1), kKeep, kRequest},
    // VolumeWidget save mask 2 → SaveMask2Data | —
    {MV_FLAG(m_SaveMask2), kKeep, kRequest},
    // VolumeWidget create generated volume → CreateGeneratedVolume | —
    {MV_FLAG(m_CreateGeneratedVolume), kKeep, kRequest},
    // VolumeWidget destroy generated volume → DestroyGeneratedVolume | —
    {MV_FLAG(m_DestroyGeneratedVolume), kKeep, kRequest},
    // VolumeWidget perturbation s0..s3 → UpdateVolumePerturbation | —
    {MV_FLAG(m_VolumePerturbationChanged), kRestart, kTopic},
    // VolumeWidget octree node display → UpdateOctreeDisplay | —
    {MV_FLAG(m_OctreeDisplayChanged), kRestart, kTopic},
    // MedicalShapeWidget edge colour/width/mode, show mesh → UpdateMedicalMeshDisplay | —
    {MV_FLAG(m_MedicalMeshDisplayChanged), kRestart, kTopic},
    // MedicalShapeWidget mesh and sphere transforms → UpdateMedicalMeshTransform, UpdateMedicalSphereTransform | —
    {MV_FLAG(m_MedicalShapeTransformChanged), kRestart, kTopic},
    // MedicalShapeWidget show sphere / sphere array → UpdateMedicalSphereDisplay | —
    {MV_FLAG(m_MedicalSphereDisplayChanged), kRestart, kTopic},
    // DataMapperDockWidget mode → UpdateDataMapperMode, then UpdateOctreeNodes | —
    {MV_FLAG(m_DataMapperModeChanged), kRestart, kTopic},
    // DataMapperDockWidget fetch mode, material; SLTF_Widget property slots → UpdateDataMapper, ClearDirtyFlags on
    //   every SLTF_Preset, UpdateOctreeNodes | UpdateTransferFunction, ClearDirtyFlags
    {MV_FLAG(m_TransferFunctionChanged), kRestart, kTopic},
    // PostprocessWidget outlier-removal slots → after a frame, once the film holds a whole frame:
    //   UpdateRadianceFromGBuffers | —
    {MV_FLAG(m_UpdateRadianceFromGBuffers), kKeep, kRequest},
    // FilmWidget save slots and DemoMainWindow::SaveImage, after posting the save request → after a frame, once
    //   the film holds a whole frame: SaveRenderedBuffers for each request posted, emit saveRenderedBuffers for
    //   each | —
    {MV_FLAG(m_SaveRenderedBuffers), kKeep, kRequest},
};
#undef MV_FLAG

inline constexpr size_t kChangeFlagCount = std::size(kChangeFlags);

// The table row of `flag`; nullptr for a member that is not in the table.
const ChangeFlagInfo* findChangeFlag(ChangeFlag RenderingStatus::*flag) noexcept;

template <class Update>
bool RenderingStatus::apply(ChangeFlag RenderingStatus::*flag, Update&& update) {
    if (!(this->*flag).take()) return false;
    update();
    const ChangeFlagInfo* info = findChangeFlag(flag);
    if (info != nullptr && info->restarts) m_ResetAccumulation.raise();
    return true;
}

template <class ReloadList, class UpdateLight>
bool RenderingStatus::applyPointLights(ReloadList&& reloadList, UpdateLight&& updateLight) {
    if (!applyLightFlags(m_PointLightListChanged, m_PointLightChanged, m_PointLightIndex, reloadList, updateLight))
        return false;
    m_ResetAccumulation.raise();
    return true;
}

template <class ReloadList, class UpdateLight>
bool RenderingStatus::applyDirectionalLights(ReloadList&& reloadList, UpdateLight&& updateLight) {
    if (!applyLightFlags(m_DirectionalLightListChanged, m_DirectionalLightChanged, m_DirectionalLightIndex,
                         reloadList, updateLight))
        return false;
    m_ResetAccumulation.raise();
    return true;
}

template <class ReloadList, class UpdateLight>
bool RenderingStatus::applyQuadAreaLights(ReloadList&& reloadList, UpdateLight&& updateLight) {
    if (!applyLightFlags(m_QuadAreaLightListChanged, m_QuadAreaLightChanged, m_QuadAreaLightIndex, reloadList,
                         updateLight))
        return false;
    m_ResetAccumulation.raise();
    return true;
}

// The one object of each class.
extern GuiStatus g_GuiStatus;
extern VolumeProcessStatus g_VolumeProcessStatus;
extern HdrProcessStatus g_HdrProcessStatus;
extern RenderingStatus g_RenderingStatus;

}  // namespace MorvaneGUI
