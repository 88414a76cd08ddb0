#pragma once
// DataMapper: the transfer functions of the progressive scene by data-mapper mode.
// Only DM_Mode_CLTF has tables (a CLTF); DM_Mode_DPMCLTF has a member without
// state whose set-up and update succeed without work; any other mode has nothing.
//
// A member of the scene object, copied byte for byte to the device: kernels read
// the CLTF and DataMapperMode in place. No destructor: the scene calls Release,
// which frees whatever tables exist, whatever the mode is now.
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/DataMapper/CLTF.h"

namespace MorvaneAlgorithm {

struct ScenePreset;
struct CltfManagerPreset;

// The DM_Mode_DPMCLTF member: no state.
struct DpmCltf {
    bool Initialize(const ScenePreset&) { return true; }
    bool Update() { return true; }
    void Release() {}
};

struct DataMapper {
    CLTF cltf;
    DpmCltf dpmCltf;
    int32_t DataMapperMode = 0;

    // DataMapperMode from the preset; DM_Mode_CLTF builds the CLTF tables.
    bool Initialize(const ScenePreset& preset);
    // In DM_Mode_CLTF re-bakes the edited tables; other modes succeed without work.
    bool Update(const ScenePreset& preset);
    // The same from a transfer-function block alone (for example a copy taken
    // under the scene's edit lock).
    bool Update(const CltfManagerPreset& manager);
    // Frees the CLTF tables (if any). Repeatable.
    void Release();
};

static_assert(std::is_trivially_copyable_v<DataMapper>, "DataMapper is copied byte for byte to the device");

}  // namespace MorvaneAlgorithm
