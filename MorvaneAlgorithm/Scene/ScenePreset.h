#pragma once
// The in-memory description of one scene: the parameter blocks of every scene
// member (camera, film, post-filter, renderer, volume, textures, materials, shapes,
// lights, environment light, data mapper, training-data export) and the paths of
// the documents it came from.
//
// One instance exists per open scene. It is created with std::make_shared and held
// through shared pointers by the window, the scene-file reader, the display widget,
// the panels and the rendering thread; it is never copied. The readers fill it,
// the scene check validates it, the scene objects are built from it, and the
// panels edit its fields in place.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MorvaneAlgorithm/Camera/CameraPreset.h"
#include "MorvaneAlgorithm/Camera/FilmPreset.h"
#include "MorvaneAlgorithm/DataMapper/DataMapperPreset.h"
#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageDataPreset.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLightPreset.h"
#include "MorvaneAlgorithm/Light/LightPresets.h"
#include "MorvaneAlgorithm/Material/MaterialPreset.h"
#include "MorvaneAlgorithm/Material/TexturePreset.h"
#include "MorvaneAlgorithm/Postprocess/FilterPreset.h"
#include "MorvaneAlgorithm/Scene/PoseEdits.h"
#include "MorvaneAlgorithm/Shape/ShapePresets.h"
#include "MorvaneAlgorithm/Utility/PendingRequests.h"
#include "MorvaneAlgorithm/Visualizer/VisualizerPreset.h"
#include "MorvaneAlgorithm/Volume/MedicalVolumeDataPreset.h"

namespace MorvaneAlgorithm {

// Which scene object a preset is rendered with.
struct SceneKindCode {
    enum : int32_t {
        Morvane = 0,   // progressive scene: every renderer but the real-time one
        RealTime = 3,  // real-time scene
    };
};

struct ScenePreset {
    // Request of the common-data action: 0 nothing, 1 generate the opacity volume.
    // The last one posted (PostCommonDataRequest); the render loop serves the
    // queued ones.
    int32_t m_CommonDataRequest;
    // What a left-button drag in the render view turns: 0 the volume, 1 the camera.
    // The render loop reads it on every pass: the scene panel stores it with
    // StoreShared and the loop loads it with LoadShared (Utility/SharedValue.h).
    int32_t m_InteractionMode;

    CameraPreset m_CameraPreset;
    FilmPreset m_FilmPreset;
    FilterPreset m_FilterPreset;
    VisualizerPreset m_VisualizerPreset;
    MedicalVolumeDataPreset m_MedicalVolumeDataPreset;
    std::vector<TexturePresetGroup> m_TexturePresetGroups;
    std::vector<MaterialPresetGroup> m_MaterialPresetGroups;
    std::vector<MedicalMeshDataPresetGroup> m_MedicalMeshDataPresetGroups;
    std::vector<MedicalSphereDataPresetGroup> m_MedicalSphereDataPresetGroups;
    std::vector<SceneMeshDataPresetGroup> m_SceneMeshDataPresetGroups;
    std::vector<SceneSphereDataPresetGroup> m_SceneSphereDataPresetGroups;
    VisLightManagerPreset m_VisLightManagerPreset;
    SceneLightManagerPreset m_SceneLightManagerPreset;
    HdrEnvironmentLightPreset m_HdrEnvironmentLightPreset;
    DataMapperPreset m_DataMapperPreset;
    DL_GenerateImageDataPreset m_DL_GenerateImageDataPreset;

    // Set by the scene readers: the document's full path (directory + "/" + name),
    // its file name, its absolute directory, and the geometry and data-mapper
    // documents' file names relative to that directory.
    std::string m_SceneFilePath;
    std::string m_SceneFileName;
    std::string m_SceneDir;
    std::string m_GeometryFileName;
    std::string m_DataMapperFileName;
    // Root of every path of path type "Relative". The readers replace it with the
    // default scene-geometry path of the path preset document; until then it holds
    // DefaultSceneGeometryPath().
    std::string m_SceneGeometryDefaultPath;

    // The edit lock: guards every field that one thread writes while a render
    // loop runs and another thread reads. The panels (GUI thread) write their
    // fields under it (MorvaneGUI/Utility/PresetEditing.h), and the render loop
    // takes what a change flag's update reads under it as a copy (PresetCopy.h)
    // and works on the copy. The other way, what the loop writes into the preset
    // (the committed film size, what a volume load found) is written under it
    // and read under it by the GUI thread (saves, the view, the histograms).
    // Nobody holds it across a pass over the voxels, a render, a file read or
    // write, or a device allocation, so no thread waits long for another. The
    // pose has a lock of its own (m_PoseEdits); the interaction mode and a few
    // scalars the loop reads on every pass are shared values besides
    // (Utility/SharedValue.h).
    mutable std::mutex m_EditMutex;
    // The pose of the volume and the camera: who writes it, and the GUI thread's
    // edits of it on their way to the render loop (PoseEdits.h).
    PoseEdits m_PoseEdits{*this};
    // Requests the render loop serves in turn, each once (PendingRequests.h): the
    // common-data codes, the outlier removals (the post-filter settings of each
    // press), the film panel's saves and the training-data panel's trajectory
    // and export requests (the training-data block of each press). Guarded by
    // m_EditMutex; use the Post and Take functions.
    PendingRequests<int32_t> m_CommonDataRequests;
    PendingRequests<FilterPreset> m_OutlierRequests;
    PendingRequests<FilmSaveRequest> m_SaveRequests;
    PendingRequests<DL_GenerateImageDataPreset> m_TrainingDataRequests;

    ScenePreset();
    ~ScenePreset();
    ScenePreset(const ScenePreset&) = delete;
    ScenePreset& operator=(const ScenePreset&) = delete;
    ScenePreset(ScenePreset&&) = delete;
    ScenePreset& operator=(ScenePreset&&) = delete;

    // Every member back to its default; the lists are emptied and their storage
    // released.
    void ResetToDefaults();
    // Empties the six group lists, the volume's files and statistics, the light
    // lists and the data mapper's transfer functions.
    void ClearContents();

    // SceneKindCode::RealTime for the real-time renderer (type 8), Morvane for every
    // other value.
    int32_t SceneKind() const;
    // True exactly when the renderer device is "GPU" in any letter case.
    bool IsGPUDevice() const;
    // True when any of the four shape lists holds a group.
    bool HasShapes() const;
    // True in data-mapper mode DM_Mode_CLTF with at least one transfer function.
    bool HasCltfTransferFunctions() const;
    // True when a transfer function works on the gradient-magnitude channel.
    bool NeedsGradientMagnitude() const;
    // Every data-mapper mode name is acceptable; nothing is changed.
    bool CanSetDataMapperMode(const std::string& modeName) const;

    // The path that is opened for a (path type, path) pair: Relative joins the root
    // and the path with "/", Absolute keeps it, Demo puts it below "Resources/".
    // None and unknown types log an error and return the path unchanged. No
    // separator is normalised.
    std::string getFormattedFilePath(int32_t pathType, const std::string& path) const;

    // The fixed root of relative paths in a preset that no reader has filled.
    static const std::string& DefaultSceneGeometryPath();

    // ---- Requests for the render loop, under m_EditMutex ----

    // GUI thread: stores the request (m_CommonDataRequest, the whole post-filter
    // block, the film block's SaveCode and SaveName, the whole training-data
    // block) and queues it behind those still waiting.
    void PostCommonDataRequest(int32_t code);
    void PostOutlierRequest(const FilterPreset& settings);
    void PostSaveRequest(const FilmSaveRequest& request);
    void PostTrainingDataRequest(const DL_GenerateImageDataPreset& request);
    // Render loop: every request waiting, oldest first; none waits afterwards.
    std::vector<int32_t> TakeCommonDataRequests();
    std::vector<FilterPreset> TakeOutlierRequests();
    std::vector<FilmSaveRequest> TakeSaveRequests();
    std::vector<DL_GenerateImageDataPreset> TakeTrainingDataRequests();
    // The requests of each kind, oldest first.
    struct Requests {
        std::vector<int32_t> commonData;
        std::vector<FilterPreset> outliers;
        std::vector<FilmSaveRequest> saves;
        std::vector<DL_GenerateImageDataPreset> trainingData;

        bool Empty() const { return commonData.empty() && outliers.empty() && saves.empty() && trainingData.empty(); }
    };
    // GUI thread: every request waiting for the render loop, left waiting.
    Requests WaitingRequests() const;
    // Render loop, when it ends: every request still waiting, taken, so none
    // waits afterwards.
    Requests DropRequests();

    // ---- Checks (ScenePresetInspect.cpp) ----

    // Checks every block in a fixed order, stopping at the first block that fails,
    // then the texture and material names and the existence of every referenced
    // file and folder. On the way it sets the renderer's iso value to the middle of
    // the intensity clamp and, for the real-time renderer, the data-mapper mode to
    // DM_Mode_CLTF. The volume block's check resolves its files into channel slots,
    // so a second run on a preset with volume files fails. Every fault is logged.
    bool Inspect();
    // Duplicate texture names, duplicate material names, and material references to
    // texture names that do not exist (exact comparison); false when any was found.
    bool CheckNames() const;
    // True when every file and folder CollectReferencedPaths lists exists; each
    // missing one is logged.
    bool CheckPathsExist() const;
    // Empties both lists and fills them with every referenced file and folder,
    // resolved with getFormattedFilePath: texture maps, volume files (DICOM series
    // as folders), mesh files, environment-light images.
    void CollectReferencedPaths(std::vector<std::string>& files, std::vector<std::string>& directories) const;
    // The image file of every texture map.
    void CollectTextureFiles(std::vector<std::string>& files) const;
    // Raw and ".info" volume files as files, DICOM series as folders.
    void CollectVolumeFiles(std::vector<std::string>& files, std::vector<std::string>& directories) const;
    // The model file of every mesh of every medical mesh group.
    void CollectMeshFiles(std::vector<std::string>& files) const;
    // The light image, then the background image, unless the environment is constant.
    void CollectEnvironmentLightFiles(std::vector<std::string>& files) const;
    // Places the camera on the -z axis far enough to see a volume of the given size
    // (resolution times voxel spacing) with the current field of view; x and y stay.
    // False, with nothing changed, for a size with an element <= 0 or a distance
    // that is not a number.
    bool SetDefaultCameraDistance(const float3& extent);

    // ---- Scene JSON document (ScenePresetJson.cpp) ----

    // Reads a scene JSON document. With a non-empty `dataMapperPath` the data
    // mapper is read from that data-mapper JSON file instead of the document's
    // "DataMapper" block. False when the document cannot be opened or parsed (the
    // preset is then unchanged), when "Visualizer" is missing, when a group fails
    // (groups read before it stay), or when the data mapper fails. A failed load
    // may leave the preset partly filled.
    bool LoadFromJsonFile(const std::string& path, const std::string& dataMapperPath);
    // Writes the scene JSON document (4-space indentation, sorted keys, no final
    // line break). With a non-empty `dataMapperPath` the data mapper goes to that
    // file and the document has no "DataMapper" block. False when the document or
    // the data-mapper file could not be written completely. Nothing is written
    // when the document cannot be serialised (a string that is not UTF-8) or when
    // the data mapper belongs in the document but its mode has no JSON form.
    bool SaveToJsonFile(const std::string& path, const std::string& dataMapperPath) const;
    // The data mapper through the transfer-function text format.
    bool LoadDataMapperText(const std::string& path);
    bool SaveDataMapperText(const std::string& path) const;
};

// Runs `edit` while holding the preset's edit lock (ScenePreset::m_EditMutex) and
// answers what it answers. `edit` must not take the lock itself.
template <class Edit>
decltype(auto) WithEditLock(const ScenePreset& preset, Edit&& edit) {
    const std::lock_guard<std::mutex> lock(preset.m_EditMutex);
    return std::forward<Edit>(edit)();
}

// Walks `names` in order and reports the first name seen before (exact, byte-wise
// comparison) in `duplicate`; false when all names differ.
bool findDuplicateName(const std::vector<std::string>& names, std::string& duplicate);

}  // namespace MorvaneAlgorithm
