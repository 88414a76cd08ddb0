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
#include "MorvaneAlgorithm/Shape/ShapeContainer.h"
#include "MorvaneAlgorithm/Visualizer/VisualizerParameters.h"
#include "MorvaneAlgorithm/Volume/Volume_morvane.h"

namespace MorvaneAlgorithm {

struct ScenePreset;
struct GBufferMatrices;
struct Visualizer;

struct Scene_morvane : Scene {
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

    // ---- requests and outputs of the render loop (SceneRequests.cpp, SceneOutputs.cpp) ----
    // Served on the rendering thread between frames; none restarts accumulation.
    // Every failure is logged and gives false.

    // The camera's and the volume's transforms, the volume bounds and the camera
    // block's Fov, as text. Always true.
    bool FillGBufferMatrices(const ScenePreset& preset, GBufferMatrices& matrices) const;
    // The outlier-removal request: checks where it could run and logs; changes no
    // pixel. OutlierMode 0: true on the device, false (logged) on the CPU; other
    // modes also log "Update Radiance From GBuffers".
    bool UpdateRadianceFromGBuffers(const ScenePreset& preset) const;
    // The film panel's save request: the film block's SaveCode and SaveName (copied
    // under the edit lock) choose the output below "Save/RenderedImages/": 0 display
    // PNG, 1 half / 2 float radiance EXR, 3 eight G-buffer PNGs, 4 half / 5 float
    // G-buffer EXR, 6 the point cloud as a points3D file, 7 as an ASCII PLY
    // name + ".ply"; any other code writes nothing and gives true.
    bool SaveRenderedBuffers(const ScenePreset& preset);
    // The film's point cloud in world space (the film block's AlphaThreshold and
    // MaxPointsCount) written to folder + "/" + name + "_points3D.bin".
    bool SaveColmapPoints3D(const std::string& folder, const std::string& name, const ScenePreset& preset);
    // Training replay, every pass: asks the generator for the next pose with the
    // film's sample count; when it wrote one into the preset, applies it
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
    // The training G-buffer EXR (half floats) folder + "/" + name + "_GBuffers.exr".
    bool SaveTrainingGBuffers(const std::string& folder, const std::string& name, const ScenePreset& preset);
    // The training-data panel's trajectory request: the writer that the request
    // code names, into save folder + "/" + project name; codes 4 to 7 first write
    // a new sphere-grid motion file when the overwrite switch is on. An unknown
    // code writes nothing and gives true.
    bool SaveTrajectory(const ScenePreset& preset) const;
};

// The common-data request of the training-data panel: code 1 generates the
// opacity volume (GenerateVolumeOpacity); any other code does nothing and gives
// true. False without a scene or its device copy.
bool GenerateCommonData(ScenePreset& preset, Visualizer& visualizer);
// Writes "Save/Output/sample.info" and "sample.raw": 100 * (intensity - minimum)
// / range per voxel, computed on the device from the intensity texture. Needs
// intensity data and the device; the generated volume is released on every exit.
bool GenerateVolumeOpacity(const ScenePreset& preset, Scene_morvane& scene, Scene_morvane* sceneDevice);
// Kernel of the opacity volume: one thread per voxel column (x, y), over blocks of
// 16 x 16 covering the volume's X x Y; `scene` is the device copy.
void GetVolumeOpacity_DEVICE(const DevThread& t, const Scene_morvane* scene);

static_assert(std::is_trivially_copyable_v<Scene_morvane>,
              "the scene object is copied byte for byte to the device");

}  // namespace MorvaneAlgorithm
