#pragma once
// A panel's edit of the shared ScenePreset, the one way every panel writes it.
//
// The fields are written while holding the preset's edit lock
// (ScenePreset::m_EditMutex); the change flag of their topic goes up after the
// lock is let go. The render loop takes what a flag's update reads under the same
// lock, as a copy (MorvaneAlgorithm/Scene/PresetCopy.h), so it sees every edit
// whole: both ends of a bound, the three channels of a colour, a width with its
// height. The lock is held for the stores only, and the loop holds it only while
// it copies a few blocks, so an edit returns at once whatever the loop is doing.
//
// The pose (volume and camera rotation and position) is not written here but
// posted to its owner (PoseEditing.h).
#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Utility/ChangeFlag.h"

namespace MorvaneGUI {

// GUI thread: `write()` under the edit lock, then `flag` raised.
template <class Write>
void editPreset(const MorvaneAlgorithm::ScenePreset& preset, ChangeFlag& flag, Write&& write) {
    MorvaneAlgorithm::WithEditLock(preset, std::forward<Write>(write));
    flag.raise();
}

// GUI thread: a value that waits for its next use (no flag), written under the
// edit lock all the same, since the loop copies the block that holds it.
template <class Write>
void editPreset(const MorvaneAlgorithm::ScenePreset& preset, Write&& write) {
    MorvaneAlgorithm::WithEditLock(preset, std::forward<Write>(write));
}

// GUI thread: one field := value (a double narrowed to the field's type, as every
// panel value is), then `flag` raised.
template <class Field, class Value>
void storeInPreset(const MorvaneAlgorithm::ScenePreset& preset, Field& field, Value value, ChangeFlag& flag) {
    editPreset(preset, flag, [&] { field = static_cast<Field>(value); });
}

}  // namespace MorvaneGUI
