#pragma once
// Material entries of the scene description and their groups.
//
// A material gives a surface its reflection model (`MaterialType`) and names the
// textures it reads. Each texture name has a flag that tells the name was given;
// the eta pair (refractive indices outside and inside) shares one flag. The
// Fresnel eta pair travels only in JSON; the material table does not use it.
//
// The material index of an entry is its position when all groups are walked in
// order and each group's entries in list order; shapes find materials by exact
// name in that sequence, and the material table stores its records in it.
//
// Log lines name the source "MorvaneAlgorithm/Material/Material".
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "MorvaneAlgorithm/Utility/EnumNames.h"

namespace MorvaneAlgorithm {

struct MaterialPreset {
    int32_t type;  // MaterialType
    std::string name;
    bool hasDiffTex;
    std::string diffTexName;
    bool hasSpecTex;
    std::string specTexName;
    bool hasRoughnessTex;
    std::string roughnessTexName;
    bool hasMetallicTex;
    std::string metallicTexName;
    bool hasAlphaTex;
    std::string alphaTexName;
    bool hasEtaTex;
    std::string etaOutTexName;
    std::string etaInTexName;
    bool hasEtaFresnelTex;
    std::string etaFresnelOutTexName;
    std::string etaFresnelInTexName;

    MaterialPreset() { Reset(); }

    // Lambertian, every name empty and every flag clear.
    void Reset();

    // The texture names the type needs must not be empty (the names are tested, not
    // their flags): Lambertian and Color diffuse and alpha; AlphaWithPhong diffuse,
    // specular, roughness and alpha; Mirror, Metal, Plastics and FrostedGlass
    // specular and alpha; DifSpecMixed diffuse, specular and alpha; Glasses
    // specular, both etas and alpha. A type outside the table is checked, and
    // reported, as Lambertian. One message per material.
    bool Inspect() const;

    // The first name among the diffuse, specular, alpha, roughness and metallic
    // references, in that order and each only when its flag is set, that is not in
    // `textureNames` (compared exactly, case included). Found: true with the name in
    // `unknown`. The eta names are not looked at here; the material table refuses
    // unknown ones when it is built.
    bool FindUnknownTextureName(const std::set<std::string>& textureNames, std::string& unknown) const;

    // "type", "name", each texture name whose flag is set (even when empty), and the
    // eta pairs as objects {"etaOutTexName", "etaInTexName"} and
    // {"etaFresnelOutTexName", "etaFresnelInTexName"} when their flags are set.
    nlohmann::json ToJson() const;
    // Every key is optional. A texture key holding a string sets its name and flag;
    // otherwise the flag is cleared and the name stays. An eta object sets its flag,
    // and each of its two names that is missing or not a string is logged and makes
    // the result false.
    bool FromJson(const nlohmann::json& j);
};

// An ordered list of material entries.
struct MaterialPresetGroup {
    std::vector<MaterialPreset> m_MaterialPresets;

    // An array with one object per entry ([] for an empty group).
    nlohmann::json ToJson() const;
    // A value that is not an array leaves the group as it is and gives true. An
    // array replaces the entries: each element is read into a fresh entry and
    // appended; the first element that fails stops the reading (the entries read
    // before it stay) and gives false.
    bool FromJson(const nlohmann::json& j);
};

}  // namespace MorvaneAlgorithm
