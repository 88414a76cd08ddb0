#pragma once
// A panel's edit of one component of the scene's pose (volume rotation and
// translation, camera rotation and position): posted to the pose's owner, which
// is the render loop while it runs (ScenePreset::m_PoseEdits), then announced by
// the change flag of its topic, as every panel edit is.
#include "MorvaneAlgorithm/Scene/PoseEdits.h"
#include "MorvaneGUI/Utility/ChangeFlag.h"

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

// GUI thread. The value is narrowed to float as every panel value is.
void editPose(MorvaneAlgorithm::ScenePreset& preset, MorvaneAlgorithm::PoseEdit::Kind kind, double value,
              ChangeFlag& flag);

}  // namespace MorvaneGUI
