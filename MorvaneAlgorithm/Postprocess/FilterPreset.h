#pragma once
// Settings of the outlier-removal post-filter: neighbourhood radius, band factor
// and the quantity the post-processing panel asks to clean. The scene JSON writes
// the block "Filter" as null and never reads it.
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace MorvaneAlgorithm {

struct FilterPreset {
    int32_t FilterRadius;  // window of (2r + 1) x (2r + 1) pixels
    float Outlier_K;       // band factor
    int32_t OutlierMode;   // 0 radiance, 1 SDF, 2 radiance / SDF, 3 multiple-scattering radiance, 4 all

    FilterPreset() { Reset(); }
    bool operator==(const FilterPreset&) const = default;

    void Reset();
    // First failing check logs its line and returns false; a NaN factor fails.
    bool Inspect() const;
    // Always a JSON null: the block has no document form.
    nlohmann::json ToJson() const;
};

}  // namespace MorvaneAlgorithm
