/*
 * Reads, writes and checks the JSON form of one material and of the material list. A material
 * holds a type, a name, five single texture names and two eta name pairs, and each texture or pair
 * has a flag telling whether its key was present. ToJson writes only flagged textures, and
 * FromJson sets each flag from the presence of its key. Inspect checks that the names a type needs
 * are non-empty, and FindUnknownTextureName checks flagged names against a set of known textures.
 * MaterialPresetGroup reads an array element by element into fresh materials and writes them back
 * in list order.
 */
#include "MorvaneAlgorithm/Material/MaterialPreset.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/PresetJson.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Material/Material";

// A texture key: a string sets the name and the flag, anything else clears the flag.
void readTextureName(const nlohmann::json& j, const char* key, bool& flag, std::string& name) {
    // The flag is the result of the read, so a material read a second time loses a texture flag
    // when the second JSON lacks that key.
    flag = PresetJson::ReadString(j, key, name);
}

// An eta object with two names. Absent or not an object: the flag is cleared.
// Otherwise the flag is set and each name missing or not a string is logged.
bool readEtaPair(const nlohmann::json& j, const char* key, const char* outKey, const char* inKey,
                 const char* message, bool& flag, std::string& outName, std::string& inName) {
    const nlohmann::json* pair = PresetJson::Find(j, key);
    // An absent pair is not an error: the result stays true and only the flag is cleared.
    if (pair == nullptr || !pair->is_object()) {
        flag = false;
        return true;
    }
    flag = true;
    bool ok = true;
    if (!PresetJson::ReadString(*pair, outKey, outName)) {
        MV_LOG_ERROR(message);
        ok = false;
    }
    // The second name is read even when the first is missing, so a pair with neither name logs the
    // same message twice.
    if (!PresetJson::ReadString(*pair, inKey, inName)) {
        MV_LOG_ERROR(message);
        ok = false;
    }
    return ok;
}

}  // namespace

// Lowers every flag and also empties every name. Inspect looks at names, so after a Reset it finds
// no textures at all.
void MaterialPreset::Reset() {
    type = MaterialType::Lambertian;
    name.clear();
    hasDiffTex = false;
    diffTexName.clear();
    hasSpecTex = false;
    specTexName.clear();
    hasRoughnessTex = false;
    roughnessTexName.clear();
    hasMetallicTex = false;
    metallicTexName.clear();
    hasAlphaTex = false;
    alphaTexName.clear();
    hasEtaTex = false;
    etaOutTexName.clear();
    etaInTexName.clear();
    hasEtaFresnelTex = false;
    etaFresnelOutTexName.clear();
    etaFresnelInTexName.clear();
}

// Inspect checks only the names, never the has flags, so a name left over from an earlier read
// counts even when its flag is down. An eta requirement needs both eta names.
bool MaterialPreset::Inspect() const {
    const bool diff = !diffTexName.empty();
    const bool spec = !specTexName.empty();
    const bool rough = !roughnessTexName.empty();
    const bool alpha = !alphaTexName.empty();
    const bool eta = !etaInTexName.empty() && !etaOutTexName.empty();
    bool ok = false;
    const char* message = nullptr;
    // A Mirror with specTexName "s" and an empty alphaTexName gives ok false and logs the Mirror
    // message. The metallic and eta Fresnel names are never required by any type.
    switch (type) {
        case MaterialType::AlphaWithPhong:
            ok = diff && spec && rough && alpha;
            message = "For AlphaWithPhong material, diffTexName, specTexName, roughnessTexName and alphaTexName are "
                      "needed in MaterialPreset";
            break;
        case MaterialType::Mirror:
            ok = spec && alpha;
            message = "For Mirror material, specTexName and alphaTexName are needed in MaterialPreset";
            break;
        case MaterialType::DifSpecMixed:
            ok = diff && spec && alpha;
            message = "For DifSpecMixed material, diffTexName, specTexName and alphaTexName are needed in "
                      "MaterialPreset";
            break;
        case MaterialType::Glasses:
            ok = spec && eta && alpha;
            message = "For Glasses material, etaInTexName, etaOutTexName, specTexName and alphaTexName are needed in "
                      "MaterialPreset";
            break;
        case MaterialType::Metal:
            ok = spec && alpha;
            message = "For Metal material, specTexName and alphaTexName are needed in MaterialPreset";
            break;
        case MaterialType::Plastics:
            ok = spec && alpha;
            message = "For Plastics material, specTexName and alphaTexName are needed in MaterialPreset";
            break;
        case MaterialType::FrostedGlass:
            ok = spec && alpha;
            message = "For FrostedGlass material, specTexName and alphaTexName are needed in MaterialPreset";
            break;
        case MaterialType::Color:
            ok = diff && alpha;
            message = "For Color material, diffTexName and alphaTexName are needed in MaterialPreset";
            break;
        default:  // Lambertian and every value outside the table
            ok = diff && alpha;
            message = "For Lambertian material, diffTexName and alphaTexName are needed in MaterialPreset";
            break;
    }
    // When the check fails, one error line is logged, naming every texture the type needs.
    if (!ok) MV_LOG_ERROR(message);
    return ok;
}

bool MaterialPreset::FindUnknownTextureName(const std::set<std::string>& textureNames, std::string& unknown) const {
    // Only the five single textures are checked, in the order diff, spec, alpha, roughness,
    // metallic; the eta names are not checked. The first flagged name missing from textureNames is
    // written to unknown and the result is true. With an empty set, the first flagged texture is
    // the one reported.
    const std::pair<bool, const std::string*> references[] = {
        {hasDiffTex, &diffTexName},           {hasSpecTex, &specTexName},
        {hasAlphaTex, &alphaTexName},         {hasRoughnessTex, &roughnessTexName},
        {hasMetallicTex, &metallicTexName},
    };
    for (const auto& [present, textureName] : references) {
        if (present && textureNames.count(*textureName) == 0) {
            unknown = *textureName;
            return true;
        }
    }
    return false;
}

nlohmann::json MaterialPreset::ToJson() const {
    nlohmann::json j = nlohmann::json::object();
    // The type is written as its name from materialTypeToName. The name is always written, even
    // when it is empty.
    j["type"] = materialTypeToName(type);
    j["name"] = name;
    if (hasDiffTex) j["diffTexName"] = diffTexName;
    if (hasSpecTex) j["specTexName"] = specTexName;
    if (hasRoughnessTex) j["roughnessTexName"] = roughnessTexName;
    if (hasMetallicTex) j["metallicTexName"] = metallicTexName;
    if (hasAlphaTex) j["alphaTexName"] = alphaTexName;
    // Each eta pair is written as a nested object holding both names, whatever those names
    // contain.
    if (hasEtaTex) j["etaTexName"] = {{"etaOutTexName", etaOutTexName}, {"etaInTexName", etaInTexName}};
    if (hasEtaFresnelTex)
        j["etaFresnelTexName"] = {{"etaFresnelOutTexName", etaFresnelOutTexName},
                                  {"etaFresnelInTexName", etaFresnelInTexName}};
    return j;
}

bool MaterialPreset::FromJson(const nlohmann::json& j) {
    using namespace PresetJson;
    bool ok = true;
    try {
        std::string typeName;
        // type and name change only when their keys hold strings; otherwise a material read twice
        // keeps the earlier values.
        if (ReadString(j, "type", typeName)) type = materialTypeFromName(typeName);
        ReadString(j, "name", name);
        readTextureName(j, "diffTexName", hasDiffTex, diffTexName);
        readTextureName(j, "specTexName", hasSpecTex, specTexName);
        readTextureName(j, "roughnessTexName", hasRoughnessTex, roughnessTexName);
        readTextureName(j, "metallicTexName", hasMetallicTex, metallicTexName);
        readTextureName(j, "alphaTexName", hasAlphaTex, alphaTexName);
        // A failed eta pair only lowers ok, and the second pair is still read.
        if (!readEtaPair(j, "etaTexName", "etaOutTexName", "etaInTexName",
                         "Set etaTexName but does not have content!", hasEtaTex, etaOutTexName, etaInTexName))
            ok = false;
        if (!readEtaPair(j, "etaFresnelTexName", "etaFresnelOutTexName", "etaFresnelInTexName",
                         "Set etaFresnelTexName but does not have content!", hasEtaFresnelTex, etaFresnelOutTexName,
                         etaFresnelInTexName))
            ok = false;
    } catch (const std::exception& e) {
        // An exception thrown during the read ends it with false. Fields assigned before the
        // exception keep their new values.
        MV_LOG_ERROR(std::string("Load MaterialPreset json block error: ") + e.what());
        return false;
    }
    return ok;
}

nlohmann::json MaterialPresetGroup::ToJson() const {
    // An empty list is written as an empty JSON array, not as null.
    nlohmann::json j = nlohmann::json::array();
    for (const MaterialPreset& m : m_MaterialPresets) j.push_back(m.ToJson());
    return j;
}

bool MaterialPresetGroup::FromJson(const nlohmann::json& j) {
    // Anything other than an array is accepted and leaves the list untouched.
    if (!j.is_array()) return true;
    // The list is cleared before reading, so a failing element leaves only the materials read
    // before it.
    m_MaterialPresets.clear();
    for (const nlohmann::json& element : j) {
        // Each element starts from a fresh MaterialPreset, so no names or flags carry over from
        // one element to the next.
        MaterialPreset m;
        if (!m.FromJson(element)) {
            MV_LOG_ERROR("Error: Failed to recover MaterialPreset from JSON.");
            return false;
        }
        m_MaterialPresets.push_back(std::move(m));
    }
    return true;
}

}  // namespace MorvaneAlgorithm
