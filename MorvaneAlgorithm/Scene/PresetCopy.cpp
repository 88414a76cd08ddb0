/*
 * Fills a render loop's copy of the shared preset, and writes back what work on a copy found, each
 * step under the shared edit lock through WithEditLock. Take copies whole blocks, chosen by
 * PresetBlock bits, from shared into m_Copy. The three Publish functions go the other way: each
 * copies only the few volume fields that a load, a reload preparation or a voxel reordering set on
 * a copy. The lambdas only assign values, so the lock is held just for those copies.
 */
#include "MorvaneAlgorithm/Scene/PresetCopy.h"

namespace MorvaneAlgorithm {

ScenePreset& PresetCopy::Take(const ScenePreset& shared, uint32_t blocks) {
    // When the source is the copy itself, or no bit is set, the lock is not taken and nothing is
    // copied. Blocks that are not named keep what earlier takes left.
    if (&shared == &m_Copy || blocks == 0) return m_Copy;
    WithEditLock(shared, [&] {
        // Each bit selects one whole block; for example blocks = Camera | Volume (0b1001) copies
        // only m_CameraPreset and m_MedicalVolumeDataPreset.
        if (blocks & PresetBlock::Camera) m_Copy.m_CameraPreset = shared.m_CameraPreset;
        if (blocks & PresetBlock::Film) m_Copy.m_FilmPreset = shared.m_FilmPreset;
        if (blocks & PresetBlock::Visualizer) m_Copy.m_VisualizerPreset = shared.m_VisualizerPreset;
        if (blocks & PresetBlock::Volume) m_Copy.m_MedicalVolumeDataPreset = shared.m_MedicalVolumeDataPreset;
        if (blocks & PresetBlock::Environment) m_Copy.m_HdrEnvironmentLightPreset = shared.m_HdrEnvironmentLightPreset;
        if (blocks & PresetBlock::VisLights) m_Copy.m_VisLightManagerPreset = shared.m_VisLightManagerPreset;
        if (blocks & PresetBlock::DataMapper) m_Copy.m_DataMapperPreset = shared.m_DataMapperPreset;
        if (blocks & PresetBlock::TrainingData)
            m_Copy.m_DL_GenerateImageDataPreset = shared.m_DL_GenerateImageDataPreset;
    });
    return m_Copy;
}

void PublishVolumeLoad(ScenePreset& shared, const ScenePreset& loaded) {
    const MedicalVolumeDataPreset& from = loaded.m_MedicalVolumeDataPreset;
    WithEditLock(shared, [&] {
        MedicalVolumeDataPreset& to = shared.m_MedicalVolumeDataPreset;
        to.Histogram = from.Histogram;
        to.ChannelFiles[VolumeType::GradientMagnitude].present =
            from.ChannelFiles[VolumeType::GradientMagnitude].present;
        to.LoadedResolution = from.LoadedResolution;
        to.LoadedSpacing = from.LoadedSpacing;
    });
}

void PublishReloadPrepared(ScenePreset& shared, const ScenePreset& prepared, bool fullReload) {
    const MedicalVolumeDataPreset& from = prepared.m_MedicalVolumeDataPreset;
    WithEditLock(shared, [&] {
        MedicalVolumeDataPreset& to = shared.m_MedicalVolumeDataPreset;
        // A mask-only reload touches just the Mask1 slot; the other slots, the resolution and the
        // spacing of the shared block stay as they are.
        if (!fullReload) {
            to.ChannelFiles[VolumeType::Mask1] = from.ChannelFiles[VolumeType::Mask1];
            return;
        }
        to.ChannelFiles = from.ChannelFiles;
        to.Resolution = from.Resolution;
        to.VoxelSpacing = from.VoxelSpacing;
    });
}

void PublishVolumeReorder(ScenePreset& shared, const ScenePreset& reordered, const VolumeReorder& applied) {
    const MedicalVolumeDataPreset& from = reordered.m_MedicalVolumeDataPreset;
    WithEditLock(shared, [&] {
        MedicalVolumeDataPreset& to = shared.m_MedicalVolumeDataPreset;
        to.LoadedResolution = from.LoadedResolution;
        to.LoadedSpacing = from.LoadedSpacing;
        to.SettleLoadedReorder(applied);
    });
}

}  // namespace MorvaneAlgorithm
