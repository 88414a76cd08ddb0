// The update operations of the real-time scene (Scene_realtime.h).
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"

#include "MorvaneAlgorithm/Scene/SceneSharedUpdatesImpl.h"

namespace MorvaneAlgorithm {

template struct SceneSharedUpdates<Scene_realtime>;

bool Scene_realtime::UpdateTransferFunction(ScenePreset& preset) {
    const CltfManagerPreset edits = TakeTransferFunctionEdits(preset);
    return m_CLTF.Update(edits);
}

}  // namespace MorvaneAlgorithm
