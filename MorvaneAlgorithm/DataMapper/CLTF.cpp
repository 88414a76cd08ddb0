/*
 * Builds and refreshes the per-channel transfer-function tables from the scene preset. Initialize
 * clears everything and builds one slot per record. Update re-bakes only the channels the preset
 * marks present. Release frees all four slots.
 */
#include "MorvaneAlgorithm/DataMapper/CLTF.h"

#include <algorithm>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneAlgorithm {

bool CLTF::Initialize(const ScenePreset& preset) {
    Release();
    // The flags are cleared separately because Release only frees the slots. A channel is then
    // marked only when a record routes to it.
    std::fill(std::begin(channelPresent), std::end(channelPresent), false);
    const CltfManagerPreset& manager = preset.m_DataMapperPreset.m_CltfManagerPreset;
    SDF_type = SDF_typeFromString(manager.SDF_type);
    CLTF_FetchMode = manager.CLTF_FetchMode;
    const bool onGPU = preset.IsGPUDevice();
    for (const SLTF_Preset& record : manager.m_SLTF_Preset) {
        const int32_t channel = record.volumeType;
        // Only channels Intensity through Mask2 are used as indices into channelPresent and sltf.
        if (channel < VolumeType::Intensity || channel > VolumeType::Mask2) continue;
        channelPresent[channel] = true;
        // The flag is set before the build, so the rollback below also clears the channel whose
        // build failed.
        if (!sltf[channel].Initialize(record, onGPU)) {
            // Nothing half-built is kept: the renderers would read the flags.
            Release();
            std::fill(std::begin(channelPresent), std::end(channelPresent), false);
            return false;
        }
    }
    return true;
}

bool CLTF::Update(const ScenePreset& preset) { return Update(preset.m_DataMapperPreset.m_CltfManagerPreset); }

bool CLTF::Update(const CltfManagerPreset& manager) {
    SDF_type = SDF_typeFromString(manager.SDF_type);
    CLTF_FetchMode = manager.CLTF_FetchMode;
    bool ok = true;
    for (const SLTF_Preset& record : manager.m_SLTF_Preset) {
        const int32_t channel = record.volumeType;
        if (channel < VolumeType::Intensity || channel > VolumeType::Mask2) continue;
        // The preset's flags decide here, not this object's channelPresent. Slots the preset does
        // not mark keep their current tables.
        if (!manager.channelPresent[channel]) continue;
        // The slot's Update is evaluated before ok, so every slot is attempted even after an
        // earlier failure.
        ok = sltf[channel].Update(record) && ok;
    }
    return ok;
}

void CLTF::Release() {
    // Every slot, not only the present ones: a slot is empty after its release, so
    // this frees exactly what exists.
    for (SLTF& slot : sltf) slot.Release();
}

}  // namespace MorvaneAlgorithm
