// The scene JSON document of ScenePreset: one object whose blocks are read and
// written by the blocks' own FromJson / ToJson, optionally with the data mapper in
// a data-mapper JSON file of its own; and the data mapper through the
// transfer-function text format.
#include <exception>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/DataMapper/DataMapperFiles.h"
#include "MorvaneAlgorithm/Utility/PresetJson.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Scene/ScenePreset";

using json = nlohmann::json;

// The value of `key` unless it is absent or null.
const json* FindBlock(const json& document, const char* key) {
    const json* block = PresetJson::Find(document, key);
    return block == nullptr || block->is_null() ? nullptr : block;
}

// Replaces `list` with one group per element of the array under `key`; any other
// value leaves the list alone. The first group that fails is logged and dropped,
// and the result is false (the groups read before it stay).
template <typename Group>
bool ReadGroups(const json& document, const char* key, const char* groupType, std::vector<Group>& list) {
    const json* array = PresetJson::Find(document, key);
    if (array == nullptr || !array->is_array()) return true;
    list.clear();
    for (const json& element : *array) {
        Group group;
        if (!group.FromJson(element)) {
            MV_LOG_ERROR(std::string("Error: Failed to recover ") + groupType + " from JSON.");
            return false;
        }
        list.push_back(std::move(group));
    }
    return true;
}

// Scene-space groups have no document form: each element, whatever it holds,
// stands for one empty group.
template <typename Group>
void ReadEmptyGroups(const json& document, const char* key, std::vector<Group>& list) {
    const json* array = PresetJson::Find(document, key);
    if (array == nullptr || !array->is_array()) return;
    list.clear();
    list.resize(array->size());
}

template <typename Group>
json WriteGroups(const std::vector<Group>& list) {
    json array = json::array();
    for (const Group& group : list) array.push_back(group.ToJson());
    return array;
}

json WriteNulls(size_t count) {
    json array = json::array();
    for (size_t i = 0; i < count; ++i) array.push_back(nullptr);
    return array;
}

}  // namespace

bool ScenePreset::LoadFromJsonFile(const std::string& path, const std::string& dataMapperPath) {
    json document;
    std::string error;
    if (!ReadJsonFile(path, document, error)) {
        MV_LOG_ERROR(error);
        return false;
    }

    // The block readers report their own faults by result; anything they throw
    // all the same (a JSON type error) is reported here instead of ending the
    // program.
    try {
        // The results of the single-block readers are not used: a block that fails
        // half-way keeps what it read, and loading goes on.
        if (const json* block = FindBlock(document, "Camera")) {
            m_CameraPreset.FromJson(*block);
        } else {
            MV_LOG_WARNING("The JSON block of Camera is missing or null!");
        }
        if (const json* block = FindBlock(document, "Film")) {
            m_FilmPreset.FromJson(*block);
        } else {
            MV_LOG_WARNING("The JSON block of Film is missing or null!");
        }
        // "Filter" and "SceneLightManager" have no document form and are not read.
        bool ok = true;
        if (const json* block = FindBlock(document, "Visualizer")) {
            m_VisualizerPreset.FromJson(*block);
        } else {
            MV_LOG_ERROR("The JSON block of Visualizer is missing or null!");
            ok = false;
        }
        if (const json* block = FindBlock(document, "MedicalVolumeData")) m_MedicalVolumeDataPreset.FromJson(*block);
        if (const json* block = FindBlock(document, "VisLightManager")) m_VisLightManagerPreset.FromJson(*block);
        if (const json* block = FindBlock(document, "HdrEnvironmentLight")) {
            m_HdrEnvironmentLightPreset.FromJson(*block);
        }

        if (!ReadGroups(document, "TexturePresetGroups", "TexturePresetGroup", m_TexturePresetGroups) ||
            !ReadGroups(document, "MaterialPresetGroups", "MaterialPresetGroup", m_MaterialPresetGroups) ||
            !ReadGroups(document, "MedicalMeshDataPresetGroups", "MedicalMeshDataPresetGroup",
                        m_MedicalMeshDataPresetGroups) ||
            !ReadGroups(document, "MedicalSphereDataPresetGroups", "MedicalSphereDataPresetGroup",
                        m_MedicalSphereDataPresetGroups)) {
            return false;
        }
        ReadEmptyGroups(document, "SceneMeshDataPresetGroups", m_SceneMeshDataPresetGroups);
        ReadEmptyGroups(document, "SceneSphereDataPresetGroups", m_SceneSphereDataPresetGroups);

        // After a failure the data mapper is not read at all. A separate data-mapper
        // file takes the place of the document's block.
        if (!ok) return false;
        if (!dataMapperPath.empty()) return m_DataMapperPreset.LoadFromJsonFile(dataMapperPath);
        if (const json* block = FindBlock(document, "DataMapper")) return m_DataMapperPreset.FromJson(*block);
        return true;
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Load json error") + e.what());
        return false;
    }
}

bool ScenePreset::SaveToJsonFile(const std::string& path, const std::string& dataMapperPath) const {
    // The document is built and serialised before any file is touched, so that a
    // string the serialiser refuses (text that is not UTF-8) leaves both files as
    // they were. It is built under the edit lock: a render loop may write what it
    // found (the committed film size, a reloaded volume's histograms) meanwhile.
    bool dataMapperOk = true;
    std::string text;
    try {
        const std::lock_guard<std::mutex> edits(m_EditMutex);
        json document = json::object();
        {
            // The render loop may be turning the volume or the camera: their blocks
            // are written with the pose held still.
            const std::unique_lock<std::mutex> pose = m_PoseEdits.Lock();
            document["Camera"] = m_CameraPreset.ToJson();
            document["MedicalVolumeData"] = m_MedicalVolumeDataPreset.ToJson();
        }
        document["Film"] = m_FilmPreset.ToJson();
        document["Filter"] = nullptr;
        document["Visualizer"] = m_VisualizerPreset.ToJson();
        document["VisLightManager"] = m_VisLightManagerPreset.ToJson();
        document["SceneLightManager"] = nullptr;
        document["HdrEnvironmentLight"] = m_HdrEnvironmentLightPreset.ToJson();
        document["TexturePresetGroups"] = WriteGroups(m_TexturePresetGroups);
        document["MaterialPresetGroups"] = WriteGroups(m_MaterialPresetGroups);
        document["MedicalMeshDataPresetGroups"] = WriteGroups(m_MedicalMeshDataPresetGroups);
        document["MedicalSphereDataPresetGroups"] = WriteGroups(m_MedicalSphereDataPresetGroups);
        document["SceneMeshDataPresetGroups"] = WriteNulls(m_SceneMeshDataPresetGroups.size());
        document["SceneSphereDataPresetGroups"] = WriteNulls(m_SceneSphereDataPresetGroups.size());
        if (dataMapperPath.empty()) {
            json dataMapper = m_DataMapperPreset.ToJson();
            if (dataMapper.is_null()) {
                // Only DM_Mode_CLTF has a JSON form. A document with a null block
                // would load back with some other data mapper, so nothing is
                // written and an existing file keeps its content.
                const int32_t mode = m_DataMapperPreset.DataMapperMode;
                const bool known = mode == DataMapperMode::DM_Mode_DPMCLTF || mode == DataMapperMode::DM_Mode_PCMCLTF;
                MV_LOG_ERROR("Cannot save the data mapper: DataMapperMode " +
                             (known ? dataMapperModeToName(mode) : std::to_string(mode)) +
                             (known ? " has no JSON form." : " is not a known mode."));
                return false;
            }
            document["DataMapper"] = std::move(dataMapper);
        }
        text = document.dump(4, ' ', false);
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Failed to write the scene as JSON: ") + e.what());
        return false;
    }

    if (!dataMapperPath.empty()) dataMapperOk = m_DataMapperPreset.SaveToJsonFile(dataMapperPath);

    std::string error;
    if (!WriteTextFile(path, text, error)) {
        MV_LOG_ERROR(error);
        return false;
    }
    return dataMapperOk;
}

bool ScenePreset::LoadDataMapperText(const std::string& path) { return m_DataMapperPreset.LoadFromTextFile(path); }

bool ScenePreset::SaveDataMapperText(const std::string& path) const { return m_DataMapperPreset.SaveToTextFile(path); }

}  // namespace MorvaneAlgorithm
