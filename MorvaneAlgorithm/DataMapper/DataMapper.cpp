#include "MorvaneAlgorithm/DataMapper/DataMapper.h"

#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneAlgorithm {

bool DataMapper::Initialize(const ScenePreset& preset) {
    DataMapperMode = preset.m_DataMapperPreset.DataMapperMode;
    switch (DataMapperMode) {
        case DataMapperMode::DM_Mode_CLTF:
            return cltf.Initialize(preset);
        case DataMapperMode::DM_Mode_DPMCLTF:
            return dpmCltf.Initialize(preset);
        default:
            return true;
    }
}

bool DataMapper::Update(const ScenePreset& preset) { return Update(preset.m_DataMapperPreset.m_CltfManagerPreset); }

bool DataMapper::Update(const CltfManagerPreset& manager) {
    switch (DataMapperMode) {
        case DataMapperMode::DM_Mode_CLTF:
            return cltf.Update(manager);
        case DataMapperMode::DM_Mode_DPMCLTF:
            return dpmCltf.Update();
        default:
            return true;
    }
}

void DataMapper::Release() {
    // Tables built in DM_Mode_CLTF stay the CLTF's after a mode change, so they are
    // freed whatever the current mode.
    cltf.Release();
    dpmCltf.Release();
}

}  // namespace MorvaneAlgorithm
