/*
 * Reads and writes the JSON form of the point, directional and quad-area light presets and of the
 * block that holds lists of them. Each single light reads its keys inside one guarded call, so a
 * parser exception becomes a logged false. The list reader builds every element from a fresh light
 * and appends it only once it parses. The writer emits the lists under the same keys the reader
 * accepts. Lists are emptied by swapping with a new vector, so their storage is given back as
 * well.
 */
#include "MorvaneAlgorithm/Light/LightPresets.h"

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/PresetJson.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Light/LightPresets";

using nlohmann::json;

// Runs one light's reader; a parser exception (malformed vector text) is logged
// behind `prefix` and turns into false.
template <typename Fn>
bool readLight(const char* prefix, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string(prefix) + e.what());
        return false;
    }
    return true;
}

// Replaces `list` with the lights read from `j[key]` when that is an array. The
// first light that fails stops the reading with `failure` logged; the lights read
// before it stay.
template <typename Light>
bool readList(const json& j, const char* key, std::vector<Light>& list, const char* failure) {
    // A missing key or a non-array value leaves the list as it is and counts as success. An array,
    // even an empty one, clears the list first.
    const json* a = PresetJson::Find(j, key);
    if (a == nullptr || !a->is_array()) return true;
    list.clear();
    for (const json& element : *a) {
        // Each element starts from a fresh light, never from the values of the previous element.
        Light light;
        if (!light.FromJson(element)) {
            MV_LOG_ERROR(failure);
            return false;
        }
        // The light is appended only after it has parsed, so a failing element never enters the
        // list.
        list.push_back(light);
    }
    return true;
}

template <typename Light>
json writeList(const std::vector<Light>& list) {
    // An empty list gives an empty array, which readList reads back as an empty list.
    json a = json::array();
    for (const Light& light : list) a.push_back(light.ToJson());
    return a;
}

template <typename T>
void release(std::vector<T>& list) {
    // Swapping with a new vector frees the storage, which clear alone may keep.
    std::vector<T>().swap(list);
}

}  // namespace

// ---- single lights ----

bool Vis_PointLightPreset::FromJson(const json& j) {
    using namespace PresetJson;
    // Keys are read in order. A malformed vector throws out of the lambda and leaves the keys read
    // before it applied.
    return readLight("Load Vis_PointLightPreset json block error: ", [&] {
        ReadFloat3(j, "radiance", radiance);
        ReadFloat(j, "scale", scale);
        ReadFloat(j, "radius", radius);
        ReadFloat(j, "distance", distance);
        ReadFloat(j, "latitude", latitude);
        ReadFloat(j, "longitude", longitude);
    });
}

json Vis_PointLightPreset::ToJson() const {
    json j = json::object();
    j["radiance"] = formatFloat3(radiance);
    j["scale"] = scale;
    j["radius"] = radius;
    j["distance"] = distance;
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    return j;
}

bool Vis_DirectionalLightPreset::FromJson(const json& j) {
    using namespace PresetJson;
    return readLight("Load Vis_DirectionalLightPreset json block error: ", [&] {
        ReadFloat3(j, "radiance", radiance);
        ReadFloat(j, "scale", scale);
        ReadFloat(j, "latitude", latitude);
        ReadFloat(j, "longitude", longitude);
    });
}

json Vis_DirectionalLightPreset::ToJson() const {
    json j = json::object();
    j["radiance"] = formatFloat3(radiance);
    j["scale"] = scale;
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    return j;
}

bool Vis_QuadAreaLightPreset::FromJson(const json& j) {
    using namespace PresetJson;
    return readLight("Load Vis_QuadAreaLightPreset json block error: ", [&] {
        ReadFloat3(j, "radiance", radiance);
        ReadFloat(j, "scale", scale);
        ReadFloat2(j, "Size", Size);
        ReadFloat(j, "distance", distance);
        ReadFloat(j, "latitude", latitude);
        ReadFloat(j, "longitude", longitude);
    });
}

json Vis_QuadAreaLightPreset::ToJson() const {
    json j = json::object();
    j["radiance"] = formatFloat3(radiance);
    j["scale"] = scale;
    j["Size"] = formatFloat2(Size);
    j["distance"] = distance;
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    return j;
}

// ---- the light block ----

void VisLightManagerPreset::Reset() {
    // Reset restores both switches and empties the lists, while Clear below empties only the
    // lists.
    showVisLight = Switch::Off;
    useVisLight = Switch::On;
    release(PointLights);
    release(QuadAreaLights);
    release(DirectionalLights);
}

void VisLightManagerPreset::Clear() {
    release(PointLights);
    release(QuadAreaLights);
    release(DirectionalLights);
}

bool VisLightManagerPreset::FromJson(const json& j) {
    std::string name;
    // Switches change only when their key is present. The lists are read in a fixed order, so a
    // failure in PointLights leaves the directional and quad-area lists untouched.
    if (PresetJson::ReadString(j, "showVisLight", name)) showVisLight = switchFromName(name);
    if (PresetJson::ReadString(j, "useVisLight", name)) useVisLight = switchFromName(name);
    if (!readList(j, "PointLights", PointLights, "Error: Failed to recover Vis_PointLightPreset from JSON.")) {
        return false;
    }
    if (!readList(j, "DirectionalLights", DirectionalLights,
                  "Error: Failed to recover Vis_DirectionalLightPreset from JSON.")) {
        return false;
    }
    if (!readList(j, "QuadAreaLights", QuadAreaLights,
                  "Error: Failed to recover Vis_QuadAreaLightPreset from JSON.")) {
        return false;
    }
    return true;
}

json VisLightManagerPreset::ToJson() const {
    json j = json::object();
    // Any switch value other than On is written as Off, so the written text is always one of those
    // two names.
    j["showVisLight"] = switchToName(showVisLight == Switch::On ? Switch::On : Switch::Off);
    j["useVisLight"] = switchToName(useVisLight == Switch::On ? Switch::On : Switch::Off);
    j["PointLights"] = writeList(PointLights);
    j["DirectionalLights"] = writeList(DirectionalLights);
    j["QuadAreaLights"] = writeList(QuadAreaLights);
    return j;
}

void SceneLightManagerPreset::Reset() {
    release(PointLights);
    release(QuadAreaLights);
    release(DirectionalLights);
}

json SceneLightManagerPreset::ToJson() const { return json(nullptr); }

}  // namespace MorvaneAlgorithm
