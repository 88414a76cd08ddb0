#pragma once
// SLTF_Preset: a scalar linear transfer function for one data channel. A list of
// nodes, each with a normalised position (0 to 1) and one value per property;
// the lookup tables interpolate linearly between nodes. Host-only record: the
// device sees it through the baked tables.
//
// The three flag arrays use three different orders; the index structs below
// name the slot of every property in each of them.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// Index into SLTF_Preset::hasProperty (slot 0 is the record-wide GlobalDensityScale).
struct SltfHas {
    enum : int {
        GlobalDensityScale = 0,
        DensityScale = 1,
        Opacity = 2,
        Diffuse = 3,
        Specular = 4,
        Roughness = 5,
        Metallic = 6,
        Emission = 7,
        Absorption = 8,
        Scattering = 9,
        HG_Phase = 10,
        Count = 11,
    };
};

// Index into SLTF_Preset::usedByShading.
struct SltfShading {
    enum : int {
        DensityScale = 0,
        Opacity = 1,
        Diffuse = 2,
        Specular = 3,
        Roughness = 4,
        Metallic = 5,
        Emission = 6,
        Absorption = 7,
        Scattering = 8,
        HG_Phase = 9,
        Count = 10,
    };
};

// Index into SLTF_Preset::propertyDirty (the order of the value arrays).
struct SltfDirty {
    enum : int {
        GlobalDensityScale = 0,
        DensityScale = 1,
        Opacity = 2,
        HG_Phase = 3,
        Emission = 4,
        Absorption = 5,
        Scattering = 6,
        Diffuse = 7,
        Specular = 8,
        Roughness = 9,
        Metallic = 10,
        Count = 11,
    };
};

// Value of a shading-model name, compared without regard to case: None 0,
// Emission 1, PhongShading 2, SphereScattering 3, Lambertian 4, BlinnMicrofacet 5,
// KroesScattering 6; any other name 0.
int SDF_typeFromString(const std::string& name);

struct SLTF_Preset {
    bool hasProperty[SltfHas::Count];
    bool usedByShading[SltfShading::Count];
    bool allDirty;
    bool propertyDirty[SltfDirty::Count];
    int32_t volumeType;
    float GlobalDensityScale;

    std::vector<float> NormalizedIntensity;  // node positions; defines the node count
    std::vector<float> DensityScale;
    std::vector<float> Opacity;
    std::vector<float> HG_Phase;
    std::vector<float3> Emission;
    std::vector<float3> Absorption;
    std::vector<float3> Scattering;
    std::vector<float3> Diffuse;
    std::vector<float3> Specular;
    std::vector<float> Roughness;
    std::vector<float> Metallic;

    int32_t managerMode;
    int32_t auxValue;

    // Every node property present, no nodes, Intensity, no GlobalDensityScale (1.0).
    SLTF_Preset();
    // The default transfer function of one channel: two nodes at 0 and 1; an
    // Intensity record also carries a GlobalDensityScale of 3.0.
    explicit SLTF_Preset(int32_t volumeType);
    // A copy takes everything, the shading and dirty state included, so that a
    // list that grows keeps its records' state.
    SLTF_Preset(const SLTF_Preset& other) = default;
    // Assignment transfers the content (flags of presence, channel, global scale,
    // node arrays); the target keeps its shading, dirty and mode state.
    SLTF_Preset& operator=(const SLTF_Preset& other);

    int NodeCount() const { return static_cast<int>(NormalizedIntensity.size()); }

    // Properties (DensityScale excluded) that are both present and used by the
    // current shading model.
    int CountShownProperties() const;

    // Inserts a node strictly inside an existing interval; returns its index or -1.
    int InsertNode(float position, float opacity);
    // Removes node `index`; returns the caller's selection adjusted for the removal.
    int RemoveNode(int selection, int index);
    // Moves node `index` and sets its opacity (when present); returns the index.
    int SetNode(int index, float position, float opacity);

    void ClearDirtyFlags();
    bool SetShadingModel(const std::string& sdfType);

    // Validates and normalises the record (fills or trims arrays, sorts the nodes
    // by position, snaps the end positions); logs and returns false when unusable.
    bool Inspect();
    // One-line summary; runs Inspect first.
    std::string ToString();

    nlohmann::json ToJson() const;
    bool FromJson(const nlohmann::json& object);

    // Writes one "SLTF_Start" ... "SLTF_End" block with CR LF line ends.
    bool WriteText(std::ostream& out) const;
};

}  // namespace MorvaneAlgorithm
