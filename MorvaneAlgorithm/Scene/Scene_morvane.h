#pragma once
// The progressive scene: the one aggregate every renderer but the real-time one
// reads. It is created once per open scene with Create(), shared by the window,
// the display widget, the panels and the rendering thread, initialised once from
// a validated scene description, and copied byte for byte into its device copy
// (owned by the Visualizer) before every kernel launch; kernels receive the
// device address and read the members in place.
//
// The member order below is the layout the device code relies on. Every member
// keeps its device resources inside itself as raw addresses and handles, so the
// object is trivially copyable and has no destructor. Create() hands out the
// shared owner whose last release runs what a destructor would: ReleaseResources,
// then the training-data generator's host part.
//
// Log lines name "MorvaneAlgorithm/Scene/Scene_morvane".
#include <memory>
#include <string>
#include <type_traits>

#include "MorvaneAlgorithm/Camera/Camera.h"
#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/DataMapper/DataMapper.h"
#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLight.h"
#include "MorvaneAlgorithm/Light/VisLightManager.h"
#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Postprocess/Filtering.h"
#include "MorvaneAlgorithm/Scene/Scene.h"
#include "MorvaneAlgorithm/Scene/SceneSharedUpdates.h"
#include "MorvaneAlgorithm/Shape/ShapeContainer.h"
#include "MorvaneAlgorithm/Visualizer/VisualizerParameters.h"
#include "MorvaneAlgorithm/Volume/Volume_morvane.h"

namespace MorvaneAlgorithm {

struct FilterPreset;
struct ScenePreset;
struct GBufferMatrices;
struct Visualizer;

struct Scene_morvane : Scene, SceneSharedUpdates<Scene_morvane> {
    Camera m_Camera;
    Film_morvane m_Film;
    Filter m_Filter;
    VisualizerParameters m_VisualizerParameters;
    Volume_morvane m_Volume;
    DataMapper m_DataMapper;
    ShapeContainer m_ShapeContainer;  // the medical meshes and spheres with their hierarchies
    MaterialTable m_MaterialTable;
    VisLightManager m_VisLightManager;
    HdrEnvironmentLight m_HdrEnvironmentLight;
    DL_GenerateImageData m_DL_GenerateImageData;
    bool m_Enable = false;  // own render-enable flag; the base flag is left alone

    // A new, empty scene whose resources are released when its last owner lets go.
    static std::shared_ptr<Scene_morvane> Create();

    // The device switch, then every member from the preset in a fixed order:
    // parameters, camera, film, filter, materials, volume, lights, environment
    // light, shapes, data mapper, training-data generator. Stops at the first
    // member that fails and logs "Error Found in Scene Morvane Initialization!"
    // after the member's own message; what was set up stays until released.
    bool Initialize(ScenePreset& preset);
    // Releases the device and host resources of the film, filter, volume, data
    // mapper, shapes, material table and environment light, which stay usable for
    // another initialisation. Repeatable.
    void ReleaseResources();
    // Stores the own render-enable flag.
    void SetEnable(bool enable);
    // Enabled, and not stopped by the film's sample limit (a negative limit
    // never stops).
    bool KeepRendering() const;
    // The render loop's accumulation restart: the film's spp := 0, and the
    // training-data generator learns that the next frame shows a new view.
    void RestartAccumulation();

    // ---- Update operations ------------------------------------------------------------
    //
    // While the scene renders, the panels never touch it: they write the ScenePreset
    // and raise a change flag. Between frames the render loop calls the operation
    // of each raised flag on the rendering thread, and then, where the table says
    // "yes" under restart, sets the film's spp to 0. The operations never touch spp.
    // Each returns a bool; a false result has been logged by the member that
    // failed, and the loop acts on it only where the table says so.
    //
    // Lights: a "yes" operation raises the light set's placement flag whatever the
    // member returned; the next frame at spp 0 then places the lights with the
    // volume's current placement (RendererFrame.h). No other operation raises it.
    // rt: the real-time scene (Scene_realtime) has an operation of the same name
    // with the same consequences; "tf" is its UpdateTransferFunction.
    //
    // operation                      change flag                       lights restart rt  the loop also
    // UpdateExposure                 m_ExposureChanged                 no     no      yes
    // UpdateCameraProjection         m_CameraProjectionChanged         no     yes     yes
    // UpdateCameraTransform          m_CameraTransformChanged; orbit   no     yes     yes
    //                                inertia; training-mode change
    // UpdateFilmResolution           m_FilmResolutionChanged           no     yes     yes  commits the pending size
    //                                                                                      first; on false clears the
    //                                                                                      scene's enable flag
    // UpdateFilmType                 m_FilmTypeChanged                 no     yes     -
    // UpdateFilmOptions              m_FilmOptionsChanged              no     yes     yes
    // UpdateFilmExposure             m_FilmExposureChanged             no     no      yes
    // UpdateEnvironmentLight         m_EnvironmentLightChanged         no     yes     yes
    // UpdateEnvironmentLightRotation m_EnvironmentLightRotationChanged no     yes     yes
    // LoadPointLights,               the three list flags              yes    yes     yes  clears the kind's list and
    //   LoadDirectionalLights,                                                             single flags; skips the
    //   LoadQuadAreaLights                                                                 single update then
    // UpdatePointLight,              the three single flags, with      yes    yes     yes
    //   UpdateDirectionalLight,      their light index
    //   UpdateQuadAreaLight
    // UpdateLightSwitches            m_LightSwitchesChanged            no     yes     yes
    // UpdateVisualizerParameters     m_VisualizerParametersChanged     no     yes     yes
    // UpdateVisualizerShading        m_VisualizerShadingChanged        no     yes     yes
    // UpdateDataMapperMode           m_DataMapperModeChanged           no     yes     -    refreshes the octree
    // UpdateDataMapper               m_TransferFunctionChanged         no     yes     tf   refreshes the octree; the
    //                                                                                      edit marks are taken here
    //                                                                                      (clearing them again later
    //                                                                                      can drop an edit made
    //                                                                                      meanwhile)
    // UpdateVolumeRotation           m_VolumeRotationChanged; orbit    yes    yes     yes
    //                                inertia; training-mode change
    // UpdateVolumeTranslation        m_VolumeTranslationChanged        yes    yes     yes
    // UpdateVolumeBound              m_VolumeBoundChanged              yes    yes     yes
    // UpdateVolumeFlip               m_VolumeFlipChanged               no     yes     yes  refreshes the octree
    // UpdateVolumePermute            m_VolumePermuteChanged            no     yes     yes  refreshes the octree
    // UpdateVolumeInterpolation      m_VolumeInterpolationChanged      no     yes     -
    // UpdateVolumeGrid               m_VolumeGridChanged               no     yes     -    (*)
    // UpdateVolumeResolution         m_VolumeResolutionChanged         no     yes     -    (*)
    // UpdateVolumePerturbation       m_VolumePerturbationChanged       no     yes     -
    // UpdateVolumeSampling           m_VolumeSamplingChanged           no     yes     -
    // UpdateGradientParameters       m_GradientParametersChanged       no     yes     -
    // UpdateOctreeDisplay            m_OctreeDisplayChanged            no     yes     -
    // UpdateMedicalMeshDisplay       m_MedicalMeshDisplayChanged       no     yes     -
    // UpdateMedicalMeshTransform,    m_MedicalShapeTransformChanged    no     yes     -    the mesh transforms first
    //   UpdateMedicalSphereTransform
    // UpdateMedicalSphereDisplay     m_MedicalSphereDisplayChanged     no     yes     -
    // ReloadVolumeData               m_VolumeFileDropped, intensity    yes    yes     -    after PrepareReload; on
    //                                                                                      false clears the enable
    //                                                                                      flag; emits
    //                                                                                      volumeDataReload (*)
    // ReloadMask1Data                m_VolumeFileDropped, mask only    no     yes     -    as ReloadVolumeData (*)
    // SaveMask1Data, SaveMask2Data   m_SaveMask1, m_SaveMask2          no     no      -
    // CreateGeneratedVolume,         m_CreateGeneratedVolume,          no     no      -
    //   DestroyGeneratedVolume       m_DestroyGeneratedVolume
    //
    // (*) These replace or redraw voxels, so the octree's majorants are stale
    // afterwards in the same way as after a flip (Octree.h): refresh it there too.
    //
    // Each operation reads a preset list (lights, transfer functions, shape groups)
    // only inside the call, under ScenePreset::m_EditMutex, and keeps no pointer or
    // reference into it; the lock is never held across a device upload.
    //
    // The operations both kinds share are in SceneSharedUpdates; these are this
    // kind's own.

    // The film's type and G-buffer switch from the film block, then the film's
    // buffers again (their result).
    bool UpdateFilmType(const ScenePreset& preset);
    // The data mapper's mode. True. On a return to DM_Mode_CLTF every table is
    // baked again, since the other modes bake no transfer-function edit.
    bool UpdateDataMapperMode(const ScenePreset& preset);
    // Re-bakes the edited transfer functions (DM_Mode_CLTF; other modes do no
    // work) from a copy taken under the edit lock, which clears the edit marks.
    bool UpdateDataMapper(ScenePreset& preset);
    // Texture objects of intensity and masks with the channels' interpolation.
    bool UpdateVolumeInterpolation(const ScenePreset& preset);
    // Grid lines (cells per axis, thickness) drawn into a fresh copy of the
    // intensity, or blocks of the resolution factor; re-uploaded.
    bool UpdateVolumeGrid(const ScenePreset& preset);
    bool UpdateVolumeResolution(const ScenePreset& preset);
    // The four perturbation weights. True.
    bool UpdateVolumePerturbation(const ScenePreset& preset);
    // Traversal mode and its level. True.
    bool UpdateVolumeSampling(const ScenePreset& preset);
    // Gradient clamp, then contour scale.
    bool UpdateGradientParameters(const ScenePreset& preset);
    // Show-one-node, show-valid-nodes, node level and node index of the octree
    // (its top level stays). True.
    bool UpdateOctreeDisplay(const ScenePreset& preset);
    // The shape panel's edits of the groups marked changed, copied into the shape
    // container, which clears the marks: display values of the mesh groups,
    // placements of the mesh groups, placement of the first sphere group. Only
    // groups the container built are changed; a mark is consumed either way.
    bool UpdateMedicalMeshDisplay(ScenePreset& preset);
    bool UpdateMedicalMeshTransform(ScenePreset& preset);
    bool UpdateMedicalSphereTransform(ScenePreset& preset);
    // The first sphere group's show flag into its aggregate, when the group is
    // marked changed; the mark is cleared. True.
    bool UpdateMedicalSphereDisplay(ScenePreset& preset);
    // Replaces the voxels from the volume block's channel files ("release old
    // data error", "reload new data error", "update Transform for new data
    // error"). The new volume has its own centre, so the lights are placed again.
    bool ReloadVolumeData(ScenePreset& preset);
    // Replaces mask 1 alone; its resolution must be the loaded volume's.
    bool ReloadMask1Data(ScenePreset& preset);
    // Mask 1 or mask 2 as the float volume "Mask1" or "Mask2" (".info" and
    // ".raw") in "Save/Output/" of the working directory.
    bool SaveMask1Data();
    bool SaveMask2Data();
    // Allocates ("Cuda memory error: " on failure) or frees the generated volume.
    bool CreateGeneratedVolume();
    bool DestroyGeneratedVolume();

    // ---- requests and outputs of the render loop (SceneRequests.cpp, SceneOutputs.cpp) ----
    // Served on the rendering thread between frames; none restarts accumulation.
    // Every failure is logged and gives false.

    // The pose the scene stands in now: the volume's and the camera's transforms,
    // the volume's bounds and the field of view.
    FramePose CurrentPose() const;
    // The pose of the image the film holds: the pose its whole frame was drawn
    // with, or, while it holds none (a film filled by other means), the current
    // pose.
    FramePose FilmImagePose() const;
    // The transforms, volume bounds and field of view of the film's image
    // (FilmImagePose) as text; an orthographic camera gives the camera block's
    // Fov. Always true.
    bool FillGBufferMatrices(const ScenePreset& preset, GBufferMatrices& matrices) const;
    // Why the G-buffer planes of a G-buffer film cannot be saved now (`what` names
    // the output: "G-Buffers", "Colmap 3D Points", ...): the film holds no finished
    // frame, or the frame it holds was drawn by a renderer that draws no G-buffers,
    // so the planes are zeros or belong to an earlier image at another pose. Empty
    // when the planes hold the frame in the film, and for an RGB film (whose
    // outputs refuse with their own message).
    std::string GBufferFrameRefusal(const std::string& what) const;
    // One outlier-removal request (the post-filter settings of one press, as
    // taken from ScenePreset::TakeOutlierRequests): checks where it could run and
    // logs; changes no pixel. OutlierMode 0: true on the device, false (logged) on
    // the CPU; other modes also log "Update Radiance From GBuffers".
    bool UpdateRadianceFromGBuffers(const FilterPreset& request) const;
    // The film panel's save request: the film block's SaveCode and SaveName (copied
    // under the edit lock) choose the output below "Save/RenderedImages/": 0 display
    // PNG, 1 half / 2 float radiance EXR, 3 eight G-buffer PNGs, 4 half / 5 float
    // G-buffer EXR, 6 the point cloud as a points3D file, 7 as an ASCII PLY
    // name + ".ply"; any other code writes nothing and gives true. Codes 3 to 7
    // read the G-buffers and are refused (logged, false) while the frame the film
    // holds drew none (GBufferFrameRefusal).
    bool SaveRenderedBuffers(const ScenePreset& preset);
    // The film's point cloud in world space (the film block's AlphaThreshold and
    // MaxPointsCount) written to folder + "/" + name + "_points3D.bin".
    bool SaveColmapPoints3D(const std::string& folder, const std::string& name, const ScenePreset& preset);
    // Training replay, every pass: asks the generator for the next pose with the
    // film's sample count and frame counter; when it wrote one into the preset, applies it
    // (ApplyTrainingPose) and returns true, upon which the loop restarts
    // accumulation.
    bool NextTrainingFrame(ScenePreset& preset);
    // Rebuilds the volume rotation and the camera pose from the preset and raises
    // the lights' placement flag. Always true.
    bool ApplyTrainingPose(const ScenePreset& preset);
    // Training replay, every pass: once a replayed frame holds more samples than
    // the generator saves at, writes its G-buffer EXR, point cloud and PNG (each
    // by its switch) into the project folder under the frame's image name. A
    // failed output suppresses the later ones of the frame. Always true.
    bool SaveTrainingFrame(const ScenePreset& preset);
    // Whether SaveTrainingFrame would write now: a replay is running and its frame
    // holds more samples than the generator saves at.
    bool TrainingFrameDue() const;
    // The training G-buffer EXR (half floats) folder + "/" + name + "_GBuffers.exr".
    bool SaveTrainingGBuffers(const std::string& folder, const std::string& name, const ScenePreset& preset);
    // The training-data panel's trajectory request: the writer that the request
    // code names, into save folder + "/" + project name; codes 4 to 7 first write
    // a new sphere-grid motion file when the overwrite switch is on. An unknown
    // code writes nothing and gives true.
    bool SaveTrajectory(const ScenePreset& preset) const;
};

// One common-data request of the training-data panel (as taken from
// ScenePreset::TakeCommonDataRequests): code 1 generates the opacity volume
// (GenerateVolumeOpacity); any other code does nothing and gives true. False
// without a scene or its device copy.
bool GenerateCommonData(ScenePreset& preset, Visualizer& visualizer, int32_t request);
// What a common-data request writes, for the user: "Save/Output/sample.info" (with
// its ".raw") for code 1, empty for a code that writes nothing.
std::string CommonDataRequestFiles(int32_t request);
// What a mask save (mask 1 or 2) writes, for the user: "Save/Output/Mask1.info"
// (with its ".raw").
std::string MaskSaveFiles(int32_t mask);
// Writes "Save/Output/sample.info" and "sample.raw": 100 * (intensity - minimum)
// / range per voxel, computed on the device from the intensity texture. Needs
// intensity data and the device; the generated volume is released on every exit.
bool GenerateVolumeOpacity(const ScenePreset& preset, Scene_morvane& scene, Scene_morvane* sceneDevice);
// Kernel of the opacity volume: one thread per voxel column (x, y), over blocks of
// 16 x 16 covering the volume's X x Y; `scene` is the device copy.
void GetVolumeOpacity_DEVICE(const DevThread& t, const Scene_morvane* scene);

static_assert(std::is_trivially_copyable_v<Scene_morvane>,
              "the scene object is copied byte for byte to the device");
static_assert(std::is_empty_v<SceneSharedUpdates<Scene_morvane>>, "the shared updates add no data to the scene");

extern template struct SceneSharedUpdates<Scene_morvane>;

}  // namespace MorvaneAlgorithm
