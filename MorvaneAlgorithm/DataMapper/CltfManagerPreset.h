#pragma once
// CltfManagerPreset: the settings of the composite transfer function: one
// shading model for all records, at most one SLTF_Preset per data channel, and
// the fetch mode that combines the channels. With its JSON and text forms.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"

namespace MorvaneAlgorithm {

struct CltfManagerPreset {
    std::string SDF_type;
    // Intensity, GradientMagnitude, Mask1, Mask2: set by Inspect when the channel
    // has exactly one record; cleared only by Reset.
    bool channelPresent[4];
    std::vector<SLTF_Preset> m_SLTF_Preset;
    int32_t CLTF_FetchMode;

    CltfManagerPreset();

    // Default shading model (applied to the records still listed), no channel
    // flags, fetch mode 0, empty list with its storage released.
    void Reset();
    void ClearSLTFs();

    // Stores the model name and applies it to every record; any name is accepted.
    bool SetSDFType(const std::string& sdfType);
    // Unknown names give OnlyIntensity.
    bool SetFetchMode(const std::string& fetchMode);

    // The first record of the channel; appends the channel's default record when
    // there is none. The reference is valid until the list next changes size.
    SLTF_Preset& GetOrAddIntensitySLTF();
    SLTF_Preset& GetOrAddGradientMagnitudeSLTF();
    SLTF_Preset& GetOrAddMask1SLTF();
    SLTF_Preset& GetOrAddMask2SLTF();

    // Checks the shading model, applies it, inspects the records and the channel
    // counts; logs every problem and returns false when the settings are unusable.
    bool Inspect();

    nlohmann::json ToJson() const;
    bool FromJson(const nlohmann::json& object);
    bool LoadFromJsonFile(const std::string& path);
    bool SaveToJsonFile(const std::string& path) const;

    // Appends the records of a text file to the list.
    bool LoadFromTextFile(const std::string& path);
    bool SaveToTextFile(const std::string& path) const;

private:
    SLTF_Preset& GetOrAdd(int32_t channel);
};

}  // namespace MorvaneAlgorithm
