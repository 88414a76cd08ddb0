/*
 * Posts a single {kind, value} pose edit to the preset's m_PoseEdits and then raises the caller's
 * change flag.
 */
#include "MorvaneGUI/Utility/PoseEditing.h"

#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneGUI {

void editPose(MorvaneAlgorithm::ScenePreset& preset, MorvaneAlgorithm::PoseEdit::Kind kind, double value,
              ChangeFlag& flag) {
    preset.m_PoseEdits.Post({{kind, static_cast<float>(value)}});
    flag.raise();
}

}  // namespace MorvaneGUI
