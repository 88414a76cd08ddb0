#pragma once
// Data-mapper settings: the mode and the scalar transfer functions it combines.
// (Skeleton: the members the scene description relies on; the transfer-function
// records, checks and file forms are completed with the data mapper itself.)
#include <cstdint>
#include <vector>

#include "MorvaneAlgorithm/Utility/EnumNames.h"

namespace MorvaneAlgorithm {

struct SLTF_Preset {
    int32_t volumeType = VolumeType::Intensity;
};

struct CltfManagerPreset {
    std::vector<SLTF_Preset> m_SLTF_Preset;

    void Reset() { ClearSLTFs(); }
    void ClearSLTFs() { std::vector<SLTF_Preset>().swap(m_SLTF_Preset); }
};

struct DataMapperPreset {
    int32_t DataMapperMode = DataMapperMode::DM_Mode_CLTF;
    CltfManagerPreset m_CltfManagerPreset;

    void Reset() {
        DataMapperMode = DataMapperMode::DM_Mode_CLTF;
        m_CltfManagerPreset.Reset();
    }
    void Clear() { m_CltfManagerPreset.ClearSLTFs(); }
    bool HasGradientMagnitudeSLTF() const {
        for (const SLTF_Preset& s : m_CltfManagerPreset.m_SLTF_Preset)
            if (s.volumeType == VolumeType::GradientMagnitude) return true;
        return false;
    }
};

}  // namespace MorvaneAlgorithm
