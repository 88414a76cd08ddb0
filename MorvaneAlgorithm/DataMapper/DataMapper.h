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

    // Host lookups of the CPU previews, at the normalised channel values (vI, vG,
    // vM1, vM2): the Opacity and the Emission colour of the CLTF, with the
    // kernels' channel combination by CLTF_FetchMode over the host tables. A
    // missing table counts as 1 (white); a fetch mode outside 0 to 5 gives 0.
    // Defined with the previews (Visualizer/CpuPreview.cpp).
    float LookupOpacity(float vI, float vG, float vM1, float vM2) const;
    float3 LookupColor(float vI, float vG, float vM1, float vM2) const;
};

static_assert(std::is_trivially_copyable_v<DataMapper>, "DataMapper is copied byte for byte to the device");

}  // namespace MorvaneAlgorithm
