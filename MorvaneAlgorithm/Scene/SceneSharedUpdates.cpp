/*
 * Non-template helpers of the shared updates: one raises the lights' placement flag and passes a
 * result through, the others copy the transfer-function block under the scene's edit lock.
 */
#include "MorvaneAlgorithm/Scene/SceneSharedUpdates.h"

#include "MorvaneAlgorithm/Light/VisLightManager.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneAlgorithm {

bool RequestLightPlacement(VisLightManager& lights, bool result) {
    lights.needsTransform = true;
    return result;
}

CltfManagerPreset CopyTransferFunctions(const ScenePreset& preset) {
    return WithEditLock(preset, [&] { return preset.m_DataMapperPreset.m_CltfManagerPreset; });
}

CltfManagerPreset TakeTransferFunctionEdits(ScenePreset& preset) {
    return WithEditLock(preset, [&] {
        CltfManagerPreset& manager = preset.m_DataMapperPreset.m_CltfManagerPreset;
        // The copy is taken before the marks are cleared, so it keeps them for baking.
        CltfManagerPreset copy = manager;
        for (SLTF_Preset& record : manager.m_SLTF_Preset) record.ClearDirtyFlags();
        return copy;
    });
}

}  // namespace MorvaneAlgorithm
