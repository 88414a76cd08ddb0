#include "MorvaneAlgorithm/Scene/ScenePreset.h"

#include <filesystem>
#include <system_error>

#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Scene/ScenePreset";

// Empties a list and gives its storage back.
template <typename T>
void release(std::vector<T>& list) {
    std::vector<T>().swap(list);
}

// Every queued request of the render loop, dropped; the caller holds the edit
// lock where another thread may post.
void dropWaitingRequests(ScenePreset& preset) {
    preset.m_CommonDataRequests.Take();
    preset.m_OutlierRequests.Take();
    preset.m_SaveRequests.Take();
    preset.m_TrainingDataRequests.Take();
}

// Every request waiting in `queue`, oldest first, taken under the edit lock.
template <class Request>
std::vector<Request> takeUnderLock(std::mutex& editMutex, PendingRequests<Request>& queue) {
    const std::lock_guard<std::mutex> lock(editMutex);
    return queue.Take();
}

}  // namespace

ScenePreset::ScenePreset() : m_CommonDataRequest(0), m_InteractionMode(0) { ResetToDefaults(); }

ScenePreset::~ScenePreset() { ClearContents(); }

const std::string& ScenePreset::DefaultSceneGeometryPath() {
    // The program runs from the folder that holds "Resources/", and every relative
    // path it uses is taken from there; a scene built in code therefore resolves its
    // relative paths against that folder too. It is taken as an absolute path once,
    // at the first use, so that it stays the same for the whole process even if the
    // working directory changes later (the file dialogs do not change it, but a
    // fixed root must not depend on that).
    static const std::string root = [] {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        std::string text = ec ? std::string() : cwd.string();
        if (text.empty() || text.back() != '/') text += '/';
        return text;
    }();
    return root;
}

void ScenePreset::PostCommonDataRequest(int32_t code) {
    const std::lock_guard<std::mutex> lock(m_EditMutex);
    m_CommonDataRequest = code;
    m_CommonDataRequests.Post(code);
}

void ScenePreset::PostOutlierRequest(const FilterPreset& settings) {
    const std::lock_guard<std::mutex> lock(m_EditMutex);
    m_FilterPreset = settings;
    m_OutlierRequests.Post(settings);
}

void ScenePreset::PostSaveRequest(const FilmSaveRequest& request) {
    const std::lock_guard<std::mutex> lock(m_EditMutex);
    m_FilmPreset.SaveCode = request.code;
    m_FilmPreset.SaveName = request.name;
    m_SaveRequests.Post(request);
}

void ScenePreset::PostTrainingDataRequest(const DL_GenerateImageDataPreset& request) {
    const std::lock_guard<std::mutex> lock(m_EditMutex);
    m_DL_GenerateImageDataPreset = request;
    m_TrainingDataRequests.Post(request);
}

std::vector<int32_t> ScenePreset::TakeCommonDataRequests() { return takeUnderLock(m_EditMutex, m_CommonDataRequests); }

std::vector<FilterPreset> ScenePreset::TakeOutlierRequests() { return takeUnderLock(m_EditMutex, m_OutlierRequests); }

std::vector<FilmSaveRequest> ScenePreset::TakeSaveRequests() { return takeUnderLock(m_EditMutex, m_SaveRequests); }

std::vector<DL_GenerateImageDataPreset> ScenePreset::TakeTrainingDataRequests() { return takeUnderLock(m_EditMutex, m_TrainingDataRequests); }

ScenePreset::Requests ScenePreset::WaitingRequests() const {
    const std::lock_guard<std::mutex> lock(m_EditMutex);
    return Requests{m_CommonDataRequests.Waiting(), m_OutlierRequests.Waiting(), m_SaveRequests.Waiting(),
                    m_TrainingDataRequests.Waiting()};
}

ScenePreset::Requests ScenePreset::DropRequests() {
    const std::lock_guard<std::mutex> lock(m_EditMutex);
    return Requests{m_CommonDataRequests.Take(), m_OutlierRequests.Take(), m_SaveRequests.Take(),
                    m_TrainingDataRequests.Take()};
}

void ScenePreset::ResetToDefaults() {
    m_CommonDataRequest = 0;
    dropWaitingRequests(*this);
    m_SceneFilePath.clear();
    m_SceneFileName.clear();
    m_SceneDir.clear();
    m_GeometryFileName.clear();
    m_DataMapperFileName.clear();
    m_SceneGeometryDefaultPath = DefaultSceneGeometryPath();
    m_CameraPreset.Reset();
    m_VisualizerPreset.Reset();
    m_FilmPreset.Reset();
    m_FilterPreset.Reset();
    release(m_TexturePresetGroups);
    release(m_MaterialPresetGroups);
    m_MedicalVolumeDataPreset.Reset();
    release(m_MedicalMeshDataPresetGroups);
    release(m_MedicalSphereDataPresetGroups);
    release(m_SceneMeshDataPresetGroups);
    release(m_SceneSphereDataPresetGroups);
    m_VisLightManagerPreset.Reset();
    m_SceneLightManagerPreset.Reset();
    m_DL_GenerateImageDataPreset.Reset();
    m_HdrEnvironmentLightPreset.Reset();
    m_DataMapperPreset.Reset();
    m_InteractionMode = 0;
}

void ScenePreset::ClearContents() {
    release(m_TexturePresetGroups);
    release(m_MaterialPresetGroups);
    release(m_MedicalMeshDataPresetGroups);
    release(m_MedicalSphereDataPresetGroups);
    release(m_SceneMeshDataPresetGroups);
    release(m_SceneSphereDataPresetGroups);
    m_MedicalVolumeDataPreset.ClearData();
    m_VisLightManagerPreset.Clear();
    m_SceneLightManagerPreset.Reset();
    m_DataMapperPreset.Clear();
}

int32_t ScenePreset::SceneKind() const {
    return m_VisualizerPreset.VisualizerType == VisualizerType::RealTimeRealisticDVR ? SceneKindCode::RealTime
                                                                                      : SceneKindCode::Morvane;
}

bool ScenePreset::IsGPUDevice() const { return stringEquals(m_VisualizerPreset.device, "GPU", false); }

bool ScenePreset::HasShapes() const {
    return !m_MedicalMeshDataPresetGroups.empty() || !m_MedicalSphereDataPresetGroups.empty() ||
           !m_SceneMeshDataPresetGroups.empty() || !m_SceneSphereDataPresetGroups.empty();
}

bool ScenePreset::HasCltfTransferFunctions() const {
    return m_DataMapperPreset.DataMapperMode == DataMapperMode::DM_Mode_CLTF &&
           !m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.empty();
}

bool ScenePreset::NeedsGradientMagnitude() const { return m_DataMapperPreset.HasGradientMagnitudeSLTF(); }

bool ScenePreset::CanSetDataMapperMode(const std::string& modeName) const {
    // Every name maps to a mode (unknown names to the CLTF mode), so every choice
    // of the panel's combo box is accepted.
    (void)dataMapperModeFromName(modeName);
    return true;
}

std::string ScenePreset::getFormattedFilePath(int32_t pathType, const std::string& path) const {
    switch (pathType) {
        case PathType::Relative: return m_SceneGeometryDefaultPath + "/" + path;
        case PathType::Absolute: return path;
        case PathType::Demo: return "Resources/" + path;
        case PathType::None: MV_LOG_ERROR("Path type cannot be none!"); return path;
        default: MV_LOG_ERROR("Error found in ScenePreset::getFormattedFilePath"); return path;
    }
}

}  // namespace MorvaneAlgorithm
