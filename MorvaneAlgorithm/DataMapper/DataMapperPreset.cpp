/*
 * Routes the data-mapper block by DataMapperMode: DM_Mode_CLTF hands every operation to the
 * CltfManagerPreset, the DPMCLTF and PCMCLTF modes are refused with a not-implemented error, and
 * an unknown mode gets a message naming its number when saving. The JSON and text loaders read the
 * mode from the input and store it first. Only then does the manager read the same input again, so
 * the mode is changed even when the load fails afterwards.
 */
#include "MorvaneAlgorithm/DataMapper/DataMapperPreset.h"

#include "MorvaneAlgorithm/DataMapper/DataMapperFiles.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DataMapper/DataMapper";

using json = nlohmann::json;

const char* const kNotImplemented = "This function has not been implemented";
const char* const kNoMode = "Load datamapper json error, no DataMapperMode!";

// The two modes that exist but have no JSON or text support here; any other value that is not
// DM_Mode_CLTF counts as unknown.
bool IsOtherKnownMode(int32_t mode) {
    return mode == DataMapperMode::DM_Mode_DPMCLTF || mode == DataMapperMode::DM_Mode_PCMCLTF;
}

std::string UnknownModeMessage(int32_t mode) {
    return "Cannot save the data mapper: DataMapperMode " + std::to_string(mode) + " is not a known mode.";
}

}  // namespace

DataMapperPreset::DataMapperPreset() { m_CltfManagerPreset.Reset(); }

void DataMapperPreset::Reset() {
    DataMapperMode = DataMapperMode::DM_Mode_CLTF;
    m_CltfManagerPreset.Reset();
}

void DataMapperPreset::Clear() { m_CltfManagerPreset.ClearSLTFs(); }

bool DataMapperPreset::Inspect() {
    if (DataMapperMode == DataMapperMode::DM_Mode_CLTF) return m_CltfManagerPreset.Inspect();
    return true;
}

bool DataMapperPreset::HasGradientMagnitudeSLTF() const {
    for (const SLTF_Preset& record : m_CltfManagerPreset.m_SLTF_Preset) {
        if (record.volumeType == VolumeType::GradientMagnitude) return true;
    }
    return false;
}

json DataMapperPreset::ToJson() const {
    // Only DM_Mode_CLTF has a JSON form; the other known modes log an error and an unknown mode
    // stays silent, and both give a null value.
    if (DataMapperMode == DataMapperMode::DM_Mode_CLTF) return m_CltfManagerPreset.ToJson();
    if (IsOtherKnownMode(DataMapperMode)) MV_LOG_ERROR(kNotImplemented);
    return nullptr;
}

bool DataMapperPreset::FromJson(const json& block) {
    // find is only called on an object, so a non-object block takes end() and fails the same check
    // as a missing key.
    const auto mode = block.is_object() ? block.find("DataMapperMode") : block.end();
    if (!block.is_object() || mode == block.end() || !mode->is_string()) {
        MV_LOG_ERROR(kNoMode);
        return false;
    }
    // The mode is stored before it is checked, so a rejected non-CLTF block still leaves
    // DataMapperMode changed.
    DataMapperMode = dataMapperModeFromName(mode->get<std::string>());
    if (DataMapperMode == DataMapperMode::DM_Mode_CLTF) return m_CltfManagerPreset.FromJson(block);
    MV_LOG_ERROR(kNotImplemented);
    return false;
}

bool DataMapperPreset::LoadFromJsonFile(const std::string& path) {
    json document;
    std::string error;
    if (!ReadJsonFile(path, document, error)) {
        MV_LOG_ERROR(error);
        return false;
    }
    // A mode that is not a string counts as missing, as in the scene block.
    const auto mode = document.is_object() ? document.find("DataMapperMode") : document.end();
    if (!document.is_object() || mode == document.end() || !mode->is_string()) {
        MV_LOG_ERROR(kNoMode);
        return false;
    }
    DataMapperMode = dataMapperModeFromName(mode->get<std::string>());
    // The manager opens and parses the file a second time from the path rather than reusing
    // document.
    if (DataMapperMode == DataMapperMode::DM_Mode_CLTF) return m_CltfManagerPreset.LoadFromJsonFile(path);
    MV_LOG_ERROR(kNotImplemented);
    return false;
}

bool DataMapperPreset::SaveToJsonFile(const std::string& path) const {
    if (DataMapperMode == DataMapperMode::DM_Mode_CLTF) return m_CltfManagerPreset.SaveToJsonFile(path);
    MV_LOG_ERROR(IsOtherKnownMode(DataMapperMode) ? std::string(kNotImplemented) : UnknownModeMessage(DataMapperMode));
    return false;
}

bool DataMapperPreset::LoadFromTextFile(const std::string& path) {
    std::vector<std::string> lines;
    if (!ReadTextLines(path, lines)) {
        MV_LOG_ERROR("Error opening file: " + path);
        return false;
    }
    // The mode sits on the second line: "DataMapperMode" followed, after blanks,
    // by the name up to the end of the line.
    if (lines.size() >= 2) {
        const std::string& line = lines[1];
        const std::string keyword = "DataMapperMode";
        const size_t at = line.find(keyword);
        if (at != std::string::npos) {
            // For the line "DataMapperMode  DM_Mode_CLTF" the keyword is at 0 and the first
            // non-blank after position 14 is at 16, so the name is "DM_Mode_CLTF"; trailing blanks
            // would stay in the name, and a line with no name leaves the mode unchanged.
            const size_t name = line.find_first_not_of(" \t", at + keyword.size());
            if (name != std::string::npos) DataMapperMode = dataMapperModeFromName(line.substr(name));
        }
    }
    // Without a mode line the current mode is kept; in any mode other than DM_Mode_CLTF the file
    // is accepted without reading its records.
    if (DataMapperMode == DataMapperMode::DM_Mode_CLTF) return m_CltfManagerPreset.LoadFromTextFile(path);
    return true;
}

bool DataMapperPreset::SaveToTextFile(const std::string& path) const {
    if (DataMapperMode == DataMapperMode::DM_Mode_CLTF) return m_CltfManagerPreset.SaveToTextFile(path);
    if (IsOtherKnownMode(DataMapperMode)) {
        MV_LOG_ERROR("Cannot save the data mapper as text: only DM_Mode_CLTF has a text form, the mode is " +
                     dataMapperModeToName(DataMapperMode) + ".");
    } else {
        MV_LOG_ERROR(UnknownModeMessage(DataMapperMode));
    }
    return false;
}

}  // namespace MorvaneAlgorithm
