// The update operations of the progressive scene (the table in Scene_morvane.h).
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"

#include <cstdint>
#include <vector>

#include "MorvaneAlgorithm/Scene/SceneSharedUpdatesImpl.h"

namespace MorvaneAlgorithm {
namespace {

// Where the mask volumes are written, below the working directory.
constexpr const char* kOutputFolder = "Save/Output";

}  // namespace

template struct SceneSharedUpdates<Scene_morvane>;

// ---- film -------------------------------------------------------------------------------

bool Scene_morvane::UpdateFilmType(const ScenePreset& preset) {
    m_Film.type = preset.m_FilmPreset.type;
    m_Film.hasGBuffers = m_Film.type == FilmType::GBuffers;
    return m_Film.InitializeBuffers(preset);
}

// ---- transfer functions -----------------------------------------------------------------

bool Scene_morvane::UpdateDataMapperMode(const ScenePreset& preset) {
    const bool wasCltf = m_DataMapper.DataMapperMode == DataMapperMode::DM_Mode_CLTF;
    m_DataMapper.DataMapperMode = preset.m_DataMapperPreset.DataMapperMode;
    if (!wasCltf && m_DataMapper.DataMapperMode == DataMapperMode::DM_Mode_CLTF) {
        // Transfer-function edits made in another mode were not baked; the tables
        // the scene was built with would show the old functions.
        CltfManagerPreset all = CopyTransferFunctions(preset);
        for (SLTF_Preset& record : all.m_SLTF_Preset) record.allDirty = true;
        m_DataMapper.Update(all);
    }
    return true;
}

bool Scene_morvane::UpdateDataMapper(ScenePreset& preset) {
    const CltfManagerPreset edits = TakeTransferFunctionEdits(preset);
    return m_DataMapper.Update(edits);
}

// ---- volume -----------------------------------------------------------------------------

bool Scene_morvane::UpdateVolumeInterpolation(const ScenePreset& preset) {
    return m_Volume.m_VolumeInfo.UpdateInterpolation(preset);
}

bool Scene_morvane::UpdateVolumeGrid(const ScenePreset& preset) {
    const MedicalVolumeDataPreset& block = preset.m_MedicalVolumeDataPreset;
    // A negative thickness becomes one far beyond the volume, which DrawGrid refuses.
    return m_Volume.m_VolumeInfo.DrawGrid(block.Grid, static_cast<uint32_t>(block.GridThickness));
}

bool Scene_morvane::UpdateVolumeResolution(const ScenePreset& preset) {
    return m_Volume.m_VolumeInfo.ApplyBlockResolution(preset.m_MedicalVolumeDataPreset.BlockResolution);
}

bool Scene_morvane::UpdateVolumePerturbation(const ScenePreset& preset) {
    return m_Volume.m_VolumeInfo.UpdatePerturbation(preset);
}

bool Scene_morvane::UpdateVolumeSampling(const ScenePreset& preset) { return m_Volume.UpdateSampling(preset); }

bool Scene_morvane::UpdateGradientParameters(const ScenePreset& preset) {
    const bool gradient = m_Volume.m_VolumeInfo.UpdateMaxGradientMagnitude(preset);
    const bool contour = m_Volume.UpdateContourScale(preset);
    return gradient && contour;
}

bool Scene_morvane::UpdateOctreeDisplay(const ScenePreset& preset) { return m_Volume.m_Octree.UpdateDisplay(preset); }

// ---- shapes -----------------------------------------------------------------------------
// The shape-group lists are resized by the shape panel; the container's updates
// only write host records, so they run under the edit lock.

bool Scene_morvane::UpdateMedicalMeshDisplay(ScenePreset& preset) {
    return WithEditLock(preset, [&] { return m_ShapeContainer.UpdateMedicalMeshDisplay(preset); });
}

bool Scene_morvane::UpdateMedicalMeshTransform(ScenePreset& preset) {
    return WithEditLock(preset, [&] { return m_ShapeContainer.UpdateMedicalMeshTransform(preset); });
}

bool Scene_morvane::UpdateMedicalSphereTransform(ScenePreset& preset) {
    return WithEditLock(preset, [&] { return m_ShapeContainer.UpdateMedicalSphereTransform(preset); });
}

// The container applies the group's show switch and placement together: the
// changed mark covers both.
bool Scene_morvane::UpdateMedicalSphereDisplay(ScenePreset& preset) {
    return WithEditLock(preset, [&] { return m_ShapeContainer.UpdateMedicalSphereTransform(preset); });
}

// ---- volume files -----------------------------------------------------------------------

bool Scene_morvane::ReloadVolumeData(ScenePreset& preset) {
    // The new voxels have their own bound box and centre, and the lights sit
    // around that centre.
    return RequestLightPlacement(m_VisLightManager, m_Volume.ReloadVolume(preset));
}

bool Scene_morvane::ReloadMask1Data(ScenePreset& preset) { return m_Volume.m_VolumeInfo.ReloadMask1(preset); }

bool Scene_morvane::SaveMask1Data() { return m_Volume.m_VolumeInfo.SaveMask1Volume(kOutputFolder, "Mask1"); }

bool Scene_morvane::SaveMask2Data() { return m_Volume.m_VolumeInfo.SaveMask2Volume(kOutputFolder, "Mask2"); }

std::string MaskSaveFiles(int32_t mask) { return std::string(kOutputFolder) + "/Mask" + std::to_string(mask) + ".info"; }

bool Scene_morvane::CreateGeneratedVolume() { return m_Volume.m_VolumeInfo.CreateGeneratedVolume(); }

bool Scene_morvane::DestroyGeneratedVolume() { return m_Volume.m_VolumeInfo.ReleaseGeneratedVolume(); }

}  // namespace MorvaneAlgorithm
