#pragma once
// The common benchmark case of the renderers (../shared/bench, see its README):
// the 256³ phantom read through "phantom_256.info", the "skin" transfer function,
// the README's camera and lights and a 512² film. Every renderer benchmark builds
// its scene here, so that its figures can be set beside those of the other
// renderers measured on the same case.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLightPreset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneAlgorithm/Volume/Octree.h"

namespace MorvaneBench {

// A path below the shared benchmark folder (../shared/bench beside the repository).
inline std::string SharedBench(const std::string& relative) {
    return std::string(MORVANE_SHARED_BENCH_DIR) + "/" + relative;
}

constexpr unsigned kBenchImageSide = 512;

// The "skin" transfer function in stored values (CT number + 1024).
struct SkinNode {
    float value;
    float opacity;
};
inline const std::vector<SkinNode>& SkinOpacity() {
    static const std::vector<SkinNode> nodes{{0, 0}, {900, 0}, {1100, 0.02f}, {1400, 0.3f}, {2000, 0.8f}, {4095, 0.9f}};
    return nodes;
}
struct SkinColourNode {
    float value;
    float3 colour;
};
inline const std::vector<SkinColourNode>& SkinColour() {
    static const std::vector<SkinColourNode> nodes{
        {0, {0, 0, 0}}, {1064, {0.8f, 0.4f, 0.3f}}, {1424, {0.9f, 0.2f, 0.2f}}, {2024, {1.0f, 1.0f, 0.9f}}};
    return nodes;
}

// Piecewise-linear interpolation of node values at v (held beyond the ends).
template <typename Node, typename Get>
auto Interpolate(const std::vector<Node>& nodes, float v, Get get) {
    if (v <= nodes.front().value) return get(nodes.front());
    for (size_t i = 1; i < nodes.size(); ++i) {
        if (v <= nodes[i].value) {
            const float t = (v - nodes[i - 1].value) / (nodes[i].value - nodes[i - 1].value);
            return get(nodes[i - 1]) + t * (get(nodes[i]) - get(nodes[i - 1]));
        }
    }
    return get(nodes.back());
}

// The volume, lights, environment, camera, film and renderer blocks of the case
// (the volume block resolved by its Inspect; false when that fails):
//   - the phantom through its ".info" file (raw dialect), trilinear, with the
//     given structure (the octree at its default top level 6);
//   - a directional light from the direction (2, −3, 4) of the volume (z up)
//     towards its centre, radiance 3, and a constant environment of
//     (0.4, 0.4, 0.45), shown as the background too;
//   - the camera looking at the centre from the direction (0, −4.2, 1.2) in units
//     of the half cube (128 voxels), with z up in the image: pitch −74.05°, yaw
//     180°, 32° vertical field of view;
//   - a 512 × 512 film; the renderer on the device.
// The transfer function needs the loaded intensity range (AddSkinTransferFunction).
inline bool SetUpBenchPreset(MorvaneAlgorithm::ScenePreset& p, int32_t structure) {
    using namespace MorvaneAlgorithm;
    MedicalVolumeDataPreset& block = p.m_MedicalVolumeDataPreset;
    VolumeFile file;
    file.volumeType = VolumeType::Intensity;
    file.fileType = VolumeFileType::info;
    file.pathType = PathType::Absolute;
    file.filePath = SharedBench("phantom_256.info");
    block.DataFiles = {file};
    // The spacing of the ".info" file (1), unscaled: one voxel length is one unit,
    // the renderers' default step.
    block.VoxelSpacing = float3{0.0f, 0.0f, 0.0f};
    block.SpacingScale = 1.0f;
    block.Structure = structure;

    VisLightManagerPreset& lights = p.m_VisLightManagerPreset;
    lights.useVisLight = Switch::On;
    Vis_DirectionalLightPreset sun;
    sun.radiance = float3{1, 1, 1};
    sun.scale = 3.0f;
    // The light's position on the light sphere (polar axis +Y) is the direction
    // (2, −3, 4)/√29: latitude acos(−3/√29), longitude atan2(4, 2).
    sun.latitude = static_cast<float>(std::acos(-3.0 / std::sqrt(29.0)) * 180.0 / M_PI);
    sun.longitude = static_cast<float>(std::atan2(4.0, 2.0) * 180.0 / M_PI);
    lights.DirectionalLights = {sun};

    HdrEnvironmentLightPreset& env = p.m_HdrEnvironmentLightPreset;
    env.samplingType = EnvironmentSamplingType::Constant;
    env.usingIllumin = Switch::On;
    env.IlluminRadianceScale = 1.0f;
    env.BackgroundRadianceScale = 1.0f;
    env.ConstIlluminRadiance = float3{0.4f, 0.4f, 0.45f};
    env.ConstBackgroundRadiance = float3{0.4f, 0.4f, 0.45f};

    CameraPreset& camera = p.m_CameraPreset;
    camera.CameraType = ProjectionType::Perspective;
    camera.rotateXY = float2{-74.05f, 180.0f};
    camera.translate = float3{0.0f, -4.2f * 128.0f, 1.2f * 128.0f};
    camera.Fov = 32.0f;
    camera.LensRadius = 0.0f;

    FilmPreset& film = p.m_FilmPreset;
    film.width = film.PendingWidth = kBenchImageSide;
    film.height = film.PendingHeight = kBenchImageSide;
    p.m_VisualizerPreset.device = "GPU";
    return block.Inspect("", "");
}

// The skin function as the program's intensity transfer function over the loaded
// intensity range [min, max]: node positions (v − min)/(max − min), a node at
// each end and at every node of the function inside the range, the README's
// colours as Diffuse at the same nodes, and GlobalDensityScale G. The function is
// defined on stored values (CT number + 1024); `storedOffset` turns a loaded value
// into one (0 for the phantom, 1024 for a volume loaded in CT numbers). Returns a
// one-line description for the output.
inline std::string AddSkinTransferFunction(MorvaneAlgorithm::ScenePreset& p, float min, float max, float G,
                                           float storedOffset = 0.0f) {
    using namespace MorvaneAlgorithm;
    std::vector<float> values{min, max};  // loaded values
    for (const SkinNode& n : SkinOpacity()) values.push_back(n.value - storedOffset);
    for (const SkinColourNode& n : SkinColour()) values.push_back(n.value - storedOffset);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    SLTF_Preset skin(VolumeType::Intensity);
    skin.NormalizedIntensity.clear();
    skin.Opacity.clear();
    skin.Diffuse.clear();
    for (float v : values) {
        if (v < min || v > max) continue;
        const float stored = v + storedOffset;
        skin.NormalizedIntensity.push_back((v - min) / (max - min));
        skin.Opacity.push_back(Interpolate(SkinOpacity(), stored, [](const SkinNode& n) { return n.opacity; }));
        skin.Diffuse.push_back(Interpolate(SkinColour(), stored, [](const SkinColourNode& n) { return n.colour; }));
    }
    skin.hasProperty[SltfHas::GlobalDensityScale] = true;
    skin.GlobalDensityScale = G;
    CltfManagerPreset& manager = p.m_DataMapperPreset.m_CltfManagerPreset;
    manager.m_SLTF_Preset = {skin};
    char line[200];
    std::snprintf(line, sizeof line,
                  "skin: opacity per voxel-length sample over stored values %.0f..%.0f (%zu nodes), "
                  "GlobalDensityScale %.4g",
                  min + storedOffset, max + storedOffset, skin.NormalizedIntensity.size(), G);
    return line;
}

// The loaded case: preset, scene object and visualizer (which owns the device copy).
struct BenchScene {
    std::unique_ptr<MorvaneAlgorithm::ScenePreset> preset = std::make_unique<MorvaneAlgorithm::ScenePreset>();
    std::shared_ptr<MorvaneAlgorithm::Scene_morvane> scene = MorvaneAlgorithm::Scene_morvane::Create();
    MorvaneAlgorithm::Visualizer visualizer;
    std::string transferFunction;
};

// Builds the scene of `preset` as the program does (Scene_morvane::Initialize and
// the visualizer), then gives it the skin transfer function over the loaded
// intensity range with density scale G, and for the octree structure refreshes the
// majorants. `edit` may change the preset first (renderer, iso value, volume).
// Null when the shared bench folder is missing or a step fails.
template <typename Edit>
std::unique_ptr<BenchScene> LoadBenchScene(int32_t structure, float G, Edit edit, float storedOffset = 0.0f) {
    using namespace MorvaneAlgorithm;
    if (!std::filesystem::exists(SharedBench("phantom_256.info"))) return nullptr;
    auto b = std::make_unique<BenchScene>();
    ScenePreset& p = *b->preset;
    QuietStdout quiet;
    if (!SetUpBenchPreset(p, structure)) return nullptr;
    edit(p);
    Scene_morvane& s = *b->scene;
    b->visualizer.m_Scene_morvane = b->scene;
    if (!p.m_HdrEnvironmentLightPreset.Inspect() || !s.Initialize(p) || !b->visualizer.Initialize(p)) return nullptr;
    const VolumeChannelData& intensity = s.m_Volume.m_VolumeInfo.m_Intensity;
    b->transferFunction = AddSkinTransferFunction(p, intensity.min, intensity.max, G, storedOffset);
    if (!p.m_DataMapperPreset.m_CltfManagerPreset.Inspect() || !s.m_DataMapper.Initialize(p)) return nullptr;
    if (s.m_Volume.m_Structure == VolumeStructure::Octree && !UpdateOctreeNodes(&b->visualizer)) return nullptr;
    return b;
}

inline std::unique_ptr<BenchScene> LoadBenchScene(int32_t structure, float G) {
    return LoadBenchScene(structure, G, [](MorvaneAlgorithm::ScenePreset&) {});
}

// Replaces the volume block's data by the CT head series (spacing 1); its CT
// numbers are loaded as they are, so the stored value is the loaded one + 1024.
inline void UseCtHeadVolume(MorvaneAlgorithm::ScenePreset& p) {
    MorvaneAlgorithm::MedicalVolumeDataPreset& block = p.m_MedicalVolumeDataPreset;
    block.ClearData();
    MorvaneAlgorithm::VolumeChannelFile& slot = block.ChannelFiles[MorvaneAlgorithm::VolumeType::Intensity];
    slot.present = true;
    slot.fileType = MorvaneAlgorithm::VolumeFileType::dcms;
    slot.fileDir = SharedData("ct_vhp_male_head_jpegll");
    block.VoxelSpacing = float3{1.0f, 1.0f, 1.0f};
    block.SpacingScale = 1.0f;
}

// Points the camera at the origin (the volume's centre) from `position`, keeping
// the field of view; the image may roll, since pitch and yaw alone cannot hold an
// arbitrary up direction.
inline void AimCamera(MorvaneAlgorithm::ScenePreset& p, const float3& position) {
    const double len = std::sqrt(double(position.x) * position.x + double(position.y) * position.y +
                                 double(position.z) * position.z);
    const double vx = -position.x / len, vy = -position.y / len, vz = -position.z / len;
    const double pitch = std::asin(-vy) * 180.0 / M_PI;
    const double yaw = std::atan2(vx, vz) * 180.0 / M_PI;
    p.m_CameraPreset.rotateXY = float2{static_cast<float>(pitch), static_cast<float>(yaw)};
    p.m_CameraPreset.translate = position;
}

}  // namespace MorvaneBench
