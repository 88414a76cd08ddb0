/*
 * Loads the scene's medical volume into a Volume_morvane. Initialize copies the volume settings
 * from the scene's block and loads the voxels, or a placeholder when no intensity file is present.
 * It then checks the loaded size and spacing, prepares the noise and the placement, and builds the
 * octree when the structure asks for one. ReloadVolume swaps only the voxel data, and
 * UpdateContourScale and UpdateSampling each copy single settings from the block. Release frees
 * what Initialize and the octree acquired.
 */
#include "MorvaneAlgorithm/Volume/Volume_morvane.h"

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume_morvane";

}  // namespace

bool Volume_morvane::Initialize(ScenePreset& scene) {
    if (!InitializeVolume(scene)) return false;
    // The octree is built from m_VolumeInfo, so it can only run after the volume is loaded and
    // placed. Any other structure returns after the volume alone.
    if (m_Structure == VolumeStructure::Octree) return m_Octree.Build(scene, m_VolumeInfo);
    return true;
}

bool Volume_morvane::InitializeVolume(ScenePreset& scene) {
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    m_Structure = block.Structure;
    m_VolumeSamplingWay = block.VolumeSamplingWay;
    m_DDALevel = block.DDALevel;
    m_ContourScale = block.ContourScale;
    VolumeInfo& info = m_VolumeInfo;
    info.m_IsGPU = scene.IsGPUDevice();

    if (!block.ChannelFiles[VolumeType::Intensity].present) {
        // A placeholder volume, so that the scene can be placed and rendered.
        info.m_Resolution = uint3{20, 20, 20};
        info.m_VoxelSpacing = float3{0.5f, 0.5f, 0.5f};
        // The block records the placeholder's size and spacing as the loaded ones.
        block.LoadedResolution = info.m_Resolution;
        block.LoadedSpacing = info.m_VoxelSpacing;
        // The inverses are written out by hand from the fixed values: 1 / 20 = 0.05 per axis and 1
        // / 0.5 = 2.
        info.m_InvResolution = float3{1.0f / 20.0f, 1.0f / 20.0f, 1.0f / 20.0f};
        info.m_InvVoxelSpacing = float3{2.0f, 2.0f, 2.0f};
        info.m_GradientMagnitude.maxGradientMagnitude = block.GradientClamp;
        info.ReleasePristineIntensity();
        info.UpdateTransforms(scene);
        return true;
    }

    if (!info.InitializeData(scene)) return false;
    const uint3& r = info.m_Resolution;
    const float3& s = info.m_VoxelSpacing;
    if (r.x == 0 && r.y == 0 && r.z == 0) {
        MV_LOG_ERROR("Incorrect resolution after VolumeInfo::InitializeData");
        return false;
    }
    // Written as !(s > 0) so that a NaN spacing, which fails every comparison, is refused along
    // with zero and negative ones.
    if (!(s.x > 0.0f) || !(s.y > 0.0f) || !(s.z > 0.0f)) {
        MV_LOG_ERROR("Incorrect voxelSpacing after VolumeInfo::InitializeData");
        return false;
    }
    info.UpdatePerturbation(scene);
    // Noise values are updated on every device, but the noise textures are created only for a GPU
    // scene. A failure there fails the whole load.
    if (info.m_IsGPU && !info.InitializePerturbation()) return false;
    info.m_GradientMagnitude.maxGradientMagnitude = block.GradientClamp;
    info.ReleasePristineIntensity();
    info.UpdateTransforms(scene);
    return true;
}

void Volume_morvane::Release() {
    m_VolumeInfo.ReleaseData();
    m_VolumeInfo.ReleaseGeneratedVolume();
    m_VolumeInfo.ReleasePristineIntensity();
    m_VolumeInfo.ReleasePerturbation();
    m_Octree.Release();
}

bool Volume_morvane::ReloadVolume(ScenePreset& scene) {
    // The old voxels are dropped before the new ones load, so a failure below leaves no voxels.
    // m_Octree and the noise setup are left as they were.
    if (!m_VolumeInfo.ReleaseData()) {
        MV_LOG_ERROR("release old data error");
        return false;
    }
    m_VolumeInfo.ReleasePristineIntensity();
    if (!m_VolumeInfo.InitializeData(scene)) {
        MV_LOG_ERROR("reload new data error");
        return false;
    }
    if (!m_VolumeInfo.UpdateTransforms(scene)) {
        MV_LOG_ERROR("update Transform for new data error");
        return false;
    }
    return true;
}

bool Volume_morvane::UpdateContourScale(const ScenePreset& scene) {
    m_ContourScale = scene.m_MedicalVolumeDataPreset.ContourScale;
    return true;
}

bool Volume_morvane::UpdateSampling(const ScenePreset& scene) {
    m_VolumeSamplingWay = scene.m_MedicalVolumeDataPreset.VolumeSamplingWay;
    m_DDALevel = scene.m_MedicalVolumeDataPreset.DDALevel;
    return true;
}

}  // namespace MorvaneAlgorithm
