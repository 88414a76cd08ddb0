#pragma once
// A render loop's own copy of the shared ScenePreset, block by block.
//
// While a loop runs, the panels write the shared preset on the GUI thread, under
// its edit lock (ScenePreset::m_EditMutex). Before a scene update runs for a
// change flag, the loop copies the blocks that update reads into its copy, under
// the same lock, and then runs the update on the copy with no lock held. So the
// update sees every edit whole (both ends of a bound, the three channels of a
// colour, a film size with its type) however long it works, and a panel edit
// waits at most for the copy of a few blocks, never for an update, a volume
// load or a frame.
//
// What the copy holds besides the blocks taken last is what earlier takes left
// there; an update reads only the blocks its step names. The copy's pose fields
// are those of its blocks as taken: while the loop runs it is the pose's only
// writer (PoseEdits.h), so taking them on its own thread reads a settled value.
//
// What an update working on the copy writes into it (the loader's findings) is
// published back into the shared preset, under the lock, by the step that ran it.
#include <cstdint>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneAlgorithm {

// The blocks of a ScenePreset that the panels edit while a render loop runs.
struct PresetBlock {
    enum : uint32_t {
        Camera = 1u << 0,        // m_CameraPreset
        Film = 1u << 1,          // m_FilmPreset
        Visualizer = 1u << 2,    // m_VisualizerPreset
        Volume = 1u << 3,        // m_MedicalVolumeDataPreset
        Environment = 1u << 4,   // m_HdrEnvironmentLightPreset
        VisLights = 1u << 5,     // m_VisLightManagerPreset
        DataMapper = 1u << 6,    // m_DataMapperPreset
        TrainingData = 1u << 7,  // m_DL_GenerateImageDataPreset
        All = (1u << 8) - 1,
    };
};

class PresetCopy {
public:
    PresetCopy() = default;
    PresetCopy(const PresetCopy&) = delete;
    PresetCopy& operator=(const PresetCopy&) = delete;

    // Copies `blocks` (PresetBlock bits) of `shared` into the copy, holding
    // shared's edit lock, and answers the copy.
    ScenePreset& Take(const ScenePreset& shared, uint32_t blocks);

private:
    ScenePreset m_Copy;
};

// What a volume load on a copy of the volume block found, into the shared block
// under its edit lock: the channel histograms, the gradient channel it added and
// the loaded resolution and spacing.
void PublishVolumeLoad(ScenePreset& shared, const ScenePreset& loaded);
// What MedicalVolumeDataPreset::PrepareReload, run on a copy of the volume block
// (so that the description is read, or the folder listed, with no lock held),
// took over, into the shared block under its edit lock: for a full reload the
// channel slots, the resolution and the spacing; for a mask alone its slot.
void PublishReloadPrepared(ScenePreset& shared, const ScenePreset& prepared, bool fullReload);
// What a reordering of the voxels on a copy of the volume block did, into the
// shared block under its edit lock: the loaded resolution and spacing, and the
// reordering `applied` (pending in the copy as taken) no longer waits, while what
// was clicked since still does (MedicalVolumeDataPreset::SettleLoadedReorder).
void PublishVolumeReorder(ScenePreset& shared, const ScenePreset& reordered, const VolumeReorder& applied);

}  // namespace MorvaneAlgorithm
