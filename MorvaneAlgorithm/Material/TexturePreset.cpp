/*
 * Reads, writes and checks the texture entries of the scene description. FromJson fills an entry
 * from one JSON object and picks the keys it reads by type and channel; ToJson writes the matching
 * keys; Inspect checks an entry without changing it. TexturePresetGroup reads and writes an array
 * of entries, and reads each element into a freshly reset entry.
 */
#include "MorvaneAlgorithm/Material/TexturePreset.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/PresetJson.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Material/Texture";

}  // namespace

void TexturePreset::Reset() {
    name.clear();
    type = TextureType::Constant;
    mapAlbedoScale = 1.0f;
    pathType = PathType::None;
    filePath.clear();
    channel = 3;
    colorValue = make_float3(0.5f, 0.5f, 0.5f);
    scalarValue = 0.5f;
}

bool TexturePreset::Inspect() const {
    bool ok = true;
    if (name.empty()) {
        MV_LOG_ERROR("Invalid name in TexturePreset");
        ok = false;
    }
    if (channel != 1 && channel != 3) {
        MV_LOG_ERROR("In TexturePreset, channel should be 1 or 3");
        ok = false;
    }
    if (type == TextureType::Map) {
        if (pathType == PathType::None) {
            MV_LOG_ERROR("pathType cannot be none");
            ok = false;
        }
        if (filePath.empty()) {
            MV_LOG_ERROR("Invalid filePath for map in TexturePreset");
            ok = false;
        }
    }
    return ok;
}

nlohmann::json TexturePreset::ToJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["name"] = name;
    // Any type other than Map is written as "Constant".
    j["type"] = type == TextureType::Map ? "Map" : "Constant";
    // The channel is an unsigned count in the document; a negative value (which
    // Inspect refuses) is written as it is rather than wrapped to a huge number.
    if (channel >= 0)
        j["channel"] = static_cast<uint32_t>(channel);
    else
        j["channel"] = channel;
    if (type == TextureType::Map) {
        j["pathType"] = pathTypeToName(pathType);
        j["filePath"] = filePath;
        j["mapAlbedoScale"] = mapAlbedoScale;
    } else if (channel == 1) {
        j["value"] = scalarValue;
    } else if (channel == 3) {
        j["value"] = formatFloat3(colorValue);
    } else {
        // Such an object has no "value". For example, channel 2 with type Constant reads back as
        // false at FromJson's channel check.
        MV_LOG_ERROR("Error found in channel num");
    }
    return j;
}

bool TexturePreset::FromJson(const nlohmann::json& j) {
    using namespace PresetJson;
    bool ok = true;
    // Any std::exception thrown while reading is logged with its text and gives false; fields read
    // before it keep their new values.
    try {
        // The channel is read first because the constant branch below picks its "value" form by
        // channel.
        if (!ReadInt32(j, "channel", channel)) {
            MV_LOG_ERROR("Channel of the texture must be provided.");
            ok = false;
        }
        if (!ReadString(j, "name", name)) {
            MV_LOG_ERROR("name of the texture must be provided.");
            ok = false;
        }
        std::string typeName;
        if (ReadString(j, "type", typeName)) {
            type = textureTypeFromName(typeName);
        } else {
            MV_LOG_ERROR("type of the texture must be provided.");
            ok = false;
        }
        // When "type" is missing, the entry keeps its earlier type (Constant after Reset), and the
        // branch follows it. A map's channel is not checked here; Inspect does that.
        if (type == TextureType::Map) {
            ReadFloat(j, "mapAlbedoScale", mapAlbedoScale);
            if (!ReadString(j, "filePath", filePath)) {
                MV_LOG_ERROR("filePath of the texture must be provided.");
                ok = false;
            }
            std::string pathName;
            if (!ReadString(j, "pathType", pathName)) {
                MV_LOG_ERROR("pathType of the texture must be provided.");
                // A missing pathType returns at once, unlike the other required keys, which let
                // reading go on and log further faults.
                return false;
            }
            pathType = pathTypeFromName(pathName);
        } else if (channel == 1) {
            // "value" is optional; when it is missing, the earlier constant (0.5 after Reset)
            // stays.
            ReadFloat(j, "value", scalarValue);
        } else if (channel == 3) {
            ReadFloat3(j, "value", colorValue);
        } else {
            MV_LOG_ERROR("Error found in channel num");
            return false;
        }
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Load TexturePreset json block error: ") + e.what());
        return false;
    }
    return ok;
}

nlohmann::json TexturePresetGroup::ToJson() const {
    if (m_TexturePresets.empty()) return nullptr;
    nlohmann::json j = nlohmann::json::array();
    for (const TexturePreset& t : m_TexturePresets) j.push_back(t.ToJson());
    return j;
}

bool TexturePresetGroup::FromJson(const nlohmann::json& j) {
    // Null is not an array, and ToJson writes an empty group as null. Reading that back keeps
    // whatever entries the group already held.
    if (!j.is_array()) return true;
    m_TexturePresets.clear();
    for (const nlohmann::json& element : j) {
        // Keys the element leaves out take Reset's defaults, not values from the previous entry.
        TexturePreset t;
        if (!t.FromJson(element)) {
            MV_LOG_ERROR("Error: Failed to recover TexturePreset from JSON.");
            return false;
        }
        m_TexturePresets.push_back(std::move(t));
    }
    return true;
}

}  // namespace MorvaneAlgorithm
