#include "MorvaneAlgorithm/Material/MaterialTable.h"

#include <string>
#include <unordered_map>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Material/Material";

constexpr const char* kTooManyTextures = "The number of such textures has exceeded the maximum quantity";

// The references of the textures by name; the first texture of a name wins.
using TextureNames = std::unordered_map<std::string, TextureRef>;

// Whether the material carries the texture flags its type needs; an unknown type
// logs and fails.
bool hasRequiredTextures(const MaterialPreset& m) {
    bool ok = true;
    const char* message = nullptr;
    switch (m.type) {
        case MaterialType::Lambertian:
            ok = m.hasDiffTex && m.hasAlphaTex;
            message = "The texture contained in Lambertian material is insufficient";
            break;
        case MaterialType::AlphaWithPhong:
            ok = m.hasDiffTex && m.hasSpecTex && m.hasRoughnessTex && m.hasAlphaTex;
            message = "The texture contained in AlphaWithPhong material is insufficient";
            break;
        case MaterialType::Mirror:
            ok = m.hasSpecTex && m.hasAlphaTex;
            message = "The texture contained in Mirror material is insufficient";
            break;
        case MaterialType::DifSpecMixed:
            ok = m.hasDiffTex && m.hasSpecTex && m.hasAlphaTex;
            message = "The texture contained in DifSpecMixed material is insufficient";
            break;
        case MaterialType::Glasses:
            ok = m.hasSpecTex && m.hasEtaTex && m.hasAlphaTex;
            message = "The texture contained in Glasses material is insufficient";
            break;
        case MaterialType::Metal:
        case MaterialType::Plastics:
        case MaterialType::FrostedGlass:
        case MaterialType::Color:
            break;
        default:
            ok = false;
            message = "Unknown material type";
            break;
    }
    if (!ok) MV_LOG_ERROR(message);
    return ok;
}

// Writes the reference of `textureName` into `ref`. A name that no texture defines
// is logged by name and fails, so no material reaches the device pointing at a
// texture that is not there.
bool resolve(const TextureNames& names, const std::string& textureName, TextureRef& ref) {
    const auto it = names.find(textureName);
    if (it == names.end()) {
        MV_LOG_ERROR("There is no such texture name: " + textureName);
        return false;
    }
    ref = it->second;
    return true;
}

}  // namespace

bool MaterialTable::Initialize(const ScenePreset& preset) {
    TextureNames names;
    const bool onGPU = preset.IsGPUDevice();

    for (const TexturePresetGroup& group : preset.m_TexturePresetGroups) {
        for (const TexturePreset& t : group.m_TexturePresets) {
            TextureRef ref{};
            if (t.channel == 1 && t.type == TextureType::Constant) {
                if (scalarCount >= kMaxTexturesPerKind) {
                    MV_LOG_ERROR(kTooManyTextures);
                    return false;
                }
                scalars[scalarCount] = t.scalarValue;
                ref = TextureRef{TextureKind::ConstantScalar, scalarCount++};
            } else if (t.channel == 3 && t.type == TextureType::Constant) {
                if (colorCount >= kMaxTexturesPerKind) {
                    MV_LOG_ERROR(kTooManyTextures);
                    return false;
                }
                colors[colorCount] = make_float4(t.colorValue.x, t.colorValue.y, t.colorValue.z, 1.0f);
                ref = TextureRef{TextureKind::ConstantColor, colorCount++};
            } else if (t.channel == 1 && t.type == TextureType::Map) {
                if (greyMapCount >= kMaxTexturesPerKind) {
                    MV_LOG_ERROR(kTooManyTextures);
                    return false;
                }
                // A map that fails to load keeps its slot; its failure is logged and
                // it reads zeros on the device.
                ImageTexture& map = greyMaps[greyMapCount];
                map.LoadGreyMap(preset.getFormattedFilePath(t.pathType, t.filePath), onGPU);
                map.mapAlbedoScale = t.mapAlbedoScale;
                ref = TextureRef{TextureKind::GreyMap, greyMapCount++};
            } else if (t.channel == 3 && t.type == TextureType::Map) {
                if (colorMapCount >= kMaxTexturesPerKind) {
                    MV_LOG_ERROR(kTooManyTextures);
                    return false;
                }
                ImageTexture& map = colorMaps[colorMapCount];
                map.LoadColorMap(preset.getFormattedFilePath(t.pathType, t.filePath), onGPU);
                map.mapAlbedoScale = t.mapAlbedoScale;
                ref = TextureRef{TextureKind::ColorMap, colorMapCount++};
            } else {
                MV_LOG_ERROR("The type and channel of the material do not meet the requirements");
                return false;
            }
            names.emplace(t.name, ref);
        }
    }

    size_t total = 0;
    for (const MaterialPresetGroup& group : preset.m_MaterialPresetGroups) total += group.m_MaterialPresets.size();
    if (total > kMaxMaterials) {
        MV_LOG_ERROR("The system currently does not support defining so many material");
        return false;
    }
    materialCount = static_cast<unsigned int>(total);

    unsigned int index = 0;
    for (const MaterialPresetGroup& group : preset.m_MaterialPresetGroups) {
        for (const MaterialPreset& m : group.m_MaterialPresets) {
            MaterialRecord& record = materials[index++];
            record = MaterialRecord{};
            record.type = m.type;
            // Without an alpha texture the material is opaque: a zeroed reference
            // would read the first scalar, and a scene without scalars would cut the
            // whole surface away.
            record.alpha = TextureRef{TextureKind::Absent, 0};
            if (!hasRequiredTextures(m)) return false;
            if (m.hasDiffTex && !resolve(names, m.diffTexName, record.diffuse)) return false;
            if (m.hasSpecTex && !resolve(names, m.specTexName, record.specular)) return false;
            if (m.hasRoughnessTex && !resolve(names, m.roughnessTexName, record.roughness)) return false;
            if (m.hasMetallicTex && !resolve(names, m.metallicTexName, record.metallic)) return false;
            if (m.hasAlphaTex && !resolve(names, m.alphaTexName, record.alpha)) return false;
            if (m.hasEtaTex) {
                if (!resolve(names, m.etaOutTexName, record.etaOut)) return false;
                if (!resolve(names, m.etaInTexName, record.etaIn)) return false;
            }
        }
    }
    return true;
}

void MaterialTable::Release() {
    // Every entry, not only the first greyMapCount and colorMapCount: entries that
    // were never loaded are empty, and releasing them does nothing.
    for (ImageTexture& map : greyMaps) map.Release();
    for (ImageTexture& map : colorMaps) map.Release();
}

}  // namespace MorvaneAlgorithm
