// The scene checks of ScenePreset: the block checks in their fixed order, the
// name checks, the referenced files and folders, and the default camera distance.
#include <algorithm>
#include <cmath>
#include <set>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

// Kept in the anonymous namespace, so the same name in other source files of the namespace does
// not clash with it.
constexpr const char* kLogSource = "MorvaneAlgorithm/Scene/ScenePreset";

// The π of the camera's degree conversion (the single-precision constant the
// camera code uses everywhere, not the float nearest to π).
constexpr float kPi = 3.1415925f;

}  // namespace

// Reports the first name whose repeat is reached while scanning in order, so {"a","b","b","a"}
// yields "b" at its second position. The match is exact and case-sensitive. An empty or
// repeat-free list returns false and leaves `duplicate` untouched.
bool findDuplicateName(const std::vector<std::string>& names, std::string& duplicate) {
    std::set<std::string> seen;
    for (const std::string& name : names) {
        if (!seen.insert(name).second) {
            duplicate = name;
            return true;
        }
    }
    return false;
}

// Runs four stages in order: the block checks, the derived settings, the name checks and the path
// checks. The derived settings are written into the preset as soon as the block checks pass, so
// they stay even when a later stage fails.
bool ScenePreset::Inspect() {
    // Each check runs only while every check before it passed: a failing block
    // logs its own message and the later blocks stay silent.
    const auto basicChecks = [this] {
        // Short-circuit order is camera, visualizer, film, filter. Only the first failing block
        // gets to log.
        if (!m_CameraPreset.Inspect() || !m_VisualizerPreset.Inspect() || !m_FilmPreset.Inspect() ||
            !m_FilterPreset.Inspect()) {
            return false;
        }
        // Textures are checked one by one across all groups. The first texture that fails ends the
        // whole block check, and later textures and materials are not inspected.
        for (const TexturePresetGroup& group : m_TexturePresetGroups) {
            for (const TexturePreset& texture : group.m_TexturePresets) {
                if (!texture.Inspect()) return false;
            }
        }
        for (const MaterialPresetGroup& group : m_MaterialPresetGroups) {
            for (const MaterialPreset& material : group.m_MaterialPresets) {
                if (!material.Inspect()) return false;
            }
        }
        // A copy of the scene geometry default path. It is the relative root handed to the volume
        // check together with the "Resources/" prefix.
        const std::string relativeRoot = m_SceneGeometryDefaultPath;
        if (!m_MedicalVolumeDataPreset.Inspect(relativeRoot, "Resources/")) return false;
        // The point/directional/quad light block and the scene light block have
        // nothing that can be wrong; the environment light and the data mapper may
        // normalise themselves here.
        if (!m_HdrEnvironmentLightPreset.Inspect() || !m_DataMapperPreset.Inspect()) return false;
        // Mesh groups and then sphere groups are checked in stored order. Each group's own Inspect
        // decides what is wrong inside it.
        for (const MedicalMeshDataPresetGroup& group : m_MedicalMeshDataPresetGroups) {
            if (!group.Inspect()) return false;
        }
        for (const MedicalSphereDataPresetGroup& group : m_MedicalSphereDataPresetGroups) {
            if (!group.Inspect()) return false;
        }
        return true;
    };
    // This generic message comes after whatever the failing block logged itself.
    if (!basicChecks()) {
        MV_LOG_ERROR("Error found in scene preset during basic inspection");
        return false;
    }

    // Overwritten on every Inspect with the midpoint of the intensity clamp. For example, a clamp
    // of (-1000, 3000) gives 1000.
    const float2 clamp = m_MedicalVolumeDataPreset.IntensityClamp;
    m_VisualizerPreset.IsoSurfaceValue = (clamp.x + clamp.y) * 0.5f;

    // Forced only after the basic checks, so the data mapper's own Inspect above ran against the
    // mode as loaded. The warning repeats on each Inspect of a real-time DVR scene.
    if (m_VisualizerPreset.VisualizerType == VisualizerType::RealTimeRealisticDVR) {
        m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_CLTF;
        MV_LOG_WARNING("The real-time renderer currently only supports transfer functions in CLTF mode");
    }

    // CheckNames logs every naming problem it finds before this summary message.
    if (!CheckNames()) {
        MV_LOG_ERROR("Basic check for scene preset passed, but error found during semantic inspection");
        return false;
    }
    // Paths are looked up only once the names are consistent, and that result is the result of
    // Inspect.
    return CheckPathsExist();
}

// All three checks run even after one fails, so a single call reports every kind of naming fault.
// Names are pooled across all groups, so two textures with the same name in different groups count
// as duplicates.
bool ScenePreset::CheckNames() const {
    bool ok = true;

    std::vector<std::string> textureNames;
    for (const TexturePresetGroup& group : m_TexturePresetGroups) {
        for (const TexturePreset& texture : group.m_TexturePresets) textureNames.push_back(texture.name);
    }
    std::string duplicate;
    if (findDuplicateName(textureNames, duplicate)) {
        MV_LOG_ERROR("There are duplicate texture names:" + duplicate);
        ok = false;
    }

    std::vector<std::string> materialNames;
    for (const MaterialPresetGroup& group : m_MaterialPresetGroups) {
        for (const MaterialPreset& material : group.m_MaterialPresets) materialNames.push_back(material.name);
    }
    if (findDuplicateName(materialNames, duplicate)) {
        MV_LOG_ERROR("There are duplicate material names: " + duplicate);
        ok = false;
    }

    // The first unknown reference of a group ends the checking of that group.
    const std::set<std::string> known(textureNames.begin(), textureNames.end());
    for (const MaterialPresetGroup& group : m_MaterialPresetGroups) {
        for (const MaterialPreset& material : group.m_MaterialPresets) {
            std::string unknown;
            // `unknown` is fresh for each material. The break leaves only the inner loop, so the
            // next material group is still checked.
            if (material.FindUnknownTextureName(known, unknown)) {
                MV_LOG_ERROR("There is no such texture name: " + unknown);
                ok = false;
                break;
            }
        }
    }
    return ok;
}

// Every missing path is logged, files before folders, rather than stopping at the first.
bool ScenePreset::CheckPathsExist() const {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    CollectReferencedPaths(files, directories);
    bool ok = true;
    for (const std::string& file : files) {
        if (!FileExists(file)) {
            MV_LOG_ERROR("File [" + file + "] does not exists");
            ok = false;
        }
    }
    for (const std::string& directory : directories) {
        if (!DirectoryExists(directory)) {
            MV_LOG_ERROR("Directory [" + directory + "] does not exists");
            ok = false;
        }
    }
    return ok;
}

// Both lists are cleared first, so whatever the caller passed in is discarded. Nothing removes
// repeats, so a file referenced twice is checked and reported twice.
void ScenePreset::CollectReferencedPaths(std::vector<std::string>& files, std::vector<std::string>& directories) const {
    files.clear();
    directories.clear();
    CollectTextureFiles(files);
    CollectVolumeFiles(files, directories);
    CollectMeshFiles(files);
    CollectEnvironmentLightFiles(files);
}

void ScenePreset::CollectTextureFiles(std::vector<std::string>& files) const {
    for (const TexturePresetGroup& group : m_TexturePresetGroups) {
        for (const TexturePreset& texture : group.m_TexturePresets) {
            // Only textures of type Map point at a file; every other texture type adds nothing.
            if (texture.type != TextureType::Map) continue;
            files.push_back(getFormattedFilePath(texture.pathType, texture.filePath));
        }
    }
}

void ScenePreset::CollectVolumeFiles(std::vector<std::string>& files, std::vector<std::string>& directories) const {
    for (const VolumeFile& file : m_MedicalVolumeDataPreset.DataFiles) {
        // Raw and info volumes are files read from filePath, dcms volumes are folders read from
        // fileDir, and any other file type adds no path.
        if (file.fileType == VolumeFileType::raw || file.fileType == VolumeFileType::info) {
            files.push_back(getFormattedFilePath(file.pathType, file.filePath));
        } else if (file.fileType == VolumeFileType::dcms) {
            directories.push_back(getFormattedFilePath(file.pathType, file.fileDir));
        }
    }
}

void ScenePreset::CollectMeshFiles(std::vector<std::string>& files) const {
    for (const MedicalMeshDataPresetGroup& group : m_MedicalMeshDataPresetGroups) {
        for (const MedicalMeshDataPreset& mesh : group.MedicalMeshData) {
            // Every mesh of every group adds its file, with no filtering by type.
            files.push_back(getFormattedFilePath(mesh.pathType, mesh.filePath));
        }
    }
}

void ScenePreset::CollectEnvironmentLightFiles(std::vector<std::string>& files) const {
    const HdrEnvironmentLightPreset& light = m_HdrEnvironmentLightPreset;
    // Constant sampling refers to no files. Any other sampling adds both the light file and the
    // background file, each resolved with its own path type.
    if (light.samplingType == EnvironmentSamplingType::Constant) return;
    files.push_back(getFormattedFilePath(light.lightPathType, light.filePath));
    files.push_back(getFormattedFilePath(light.backgroundPathType, light.backgroundFilePath));
}

// Places the camera on the negative z axis so that a sphere around the volume fits the field of
// view. For extent (200, 100, 50) and Fov 90: r = 100, tan 45° ≈ 1, d ≈ 200, translate.z ≈ -280.
bool ScenePreset::SetDefaultCameraDistance(const float3& extent) {
    // A zero or negative extent is rejected here. A NaN component fails these comparisons and
    // passes through, but it makes d NaN and is caught below.
    if (extent.x <= 0.0f || extent.y <= 0.0f || extent.z <= 0.0f) {
        MV_LOG_ERROR("vol has element less than or equal to zero.");
        return false;
    }
    const float r = std::max(std::max(extent.x, extent.y), extent.z) * 0.5f;
    // Fov is in degrees: half of it is converted to radians with the camera's own π constant.
    const float t = std::tan(m_CameraPreset.Fov * 0.5f * kPi / 180.0f);
    const float d = r / t + r;
    if (std::isnan(d)) {
        MV_LOG_ERROR("camera default translate error.");
        return false;
    }
    // Only translate.z changes; x and y keep their preset values. The factor 1.4 adds room beyond
    // the fitting distance.
    m_CameraPreset.translate.z = -(d * 1.4f);
    return true;
}

}  // namespace MorvaneAlgorithm
