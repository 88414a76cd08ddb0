#pragma once
// DataMapperPreset: the data-mapper block of the scene description: the mode and
// its settings. Only DM_Mode_CLTF does work (a CltfManagerPreset); the other two
// modes keep the few settings the scene XML carries for them.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/DataMapper/CltfManagerPreset.h"
#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"

namespace MorvaneAlgorithm {

// Settings of DM_Mode_DPMCLTF; nothing but the scene XML reads or writes them.
struct DpmCltfPreset {
    std::vector<float> values;
    int32_t fetchMode = 0;
};

struct DataMapperPreset {
    int32_t DataMapperMode = DataMapperMode::DM_Mode_CLTF;
    CltfManagerPreset m_CltfManagerPreset;
    DpmCltfPreset dpmCltf;
    int32_t pcmCltfFetchMode = 0;  // PCMCLTF_FetchMode value

    DataMapperPreset();

    // Mode DM_Mode_CLTF and the manager's Reset; the DPMCLTF and PCMCLTF settings stay.
    void Reset();
    // Empties the transfer-function list.
    void Clear();
    // DM_Mode_CLTF: the manager's Inspect; every other mode passes.
    bool Inspect();
    // True when some transfer function works on the gradient-magnitude channel, whatever the mode.
    bool HasGradientMagnitudeSLTF() const;

    // The "DataMapper" block of the scene JSON document, or a data-mapper JSON file.
    nlohmann::json ToJson() const;
    bool FromJson(const nlohmann::json& block);
    bool LoadFromJsonFile(const std::string& path);
    bool SaveToJsonFile(const std::string& path) const;

    // The transfer-function text format ("SLTF_Start" ... "SLTF_End" blocks).
    bool LoadFromTextFile(const std::string& path);
    bool SaveToTextFile(const std::string& path) const;
};

}  // namespace MorvaneAlgorithm
