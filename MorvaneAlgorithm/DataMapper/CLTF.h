#pragma once
// CLTF: the lookup tables of every transfer function of the data mapper, one SLTF
// slot per data channel (Intensity, GradientMagnitude, Mask1, Mask2), with the
// shading model and the fetch mode that combines the channels.
//
// A plain member of the scene objects, copied byte for byte to the device with
// them: kernels read channelPresent, the slots' textures and flags, CLTF_FetchMode
// and SDF_type in place. No destructor: the owner calls Release (repeatable).
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/DataMapper/SLTF.h"

namespace MorvaneAlgorithm {

struct ScenePreset;
struct CltfManagerPreset;

struct CLTF {
    bool channelPresent[4] = {};  // VolumeType order: the slot holds a transfer function
    SLTF sltf[4];                 // VolumeType order
    int32_t CLTF_FetchMode = 0;
    int32_t SDF_type = 0;

    // Releases earlier tables, then routes every transfer function of the preset by
    // its channel to a slot and builds its tables (device textures when the scene
    // renders on the device). A record of another channel is skipped. False
    // (logged) when memory or a device object cannot be had; nothing is then kept.
    bool Initialize(const ScenePreset& preset);
    // Takes the shading model and fetch mode again and re-bakes the dirty tables of
    // every record whose channel the preset marks present. False when an upload
    // failed (logged). The caller clears the records' dirty flags afterwards.
    bool Update(const ScenePreset& preset);
    // The same from a transfer-function block alone (for example a copy taken
    // under the scene's edit lock).
    bool Update(const CltfManagerPreset& manager);
    // Frees the tables, arrays and textures of every slot. Repeatable.
    void Release();

    // Device side: the channel has a transfer function with an opacity table.
    MV_HOST_DEVICE bool OpacityAvailable(int channel) const {
        return channelPresent[channel] && sltf[channel].hasTable[SltfShading::Opacity];
    }
};

static_assert(std::is_trivially_copyable_v<CLTF>, "CLTF is copied byte for byte to the device");

}  // namespace MorvaneAlgorithm
