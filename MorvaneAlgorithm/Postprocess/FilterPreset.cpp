/*
 * Defaults and range checks of the post-filter settings; ToJson writes no document form.
 */
#include "MorvaneAlgorithm/Postprocess/FilterPreset.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Postprocess/FilterPreset";

}  // namespace

void FilterPreset::Reset() {
    FilterRadius = 1;
    Outlier_K = 1.0f;
    OutlierMode = 0;
}

bool FilterPreset::Inspect() const {
    // A radius of 1, the default, gives a 3 x 3 window.
    if (FilterRadius <= 0) {
        MV_LOG_ERROR("invalid FilterRadius in FilterPreset");
        return false;
    }
    // Positive infinity passes the first test and is caught by isfinite; 0.1 itself passes.
    if (!(Outlier_K >= 0.1f) || !std::isfinite(Outlier_K)) {
        MV_LOG_ERROR("invalid Outlier_K in FilterPreset");
        return false;
    }
    // Only negative modes are refused; a mode above 4 passes.
    if (OutlierMode < 0) {
        MV_LOG_ERROR("invalid OutlierMode in FilterPreset");
        return false;
    }
    return true;
}

nlohmann::json FilterPreset::ToJson() const { return nullptr; }

}  // namespace MorvaneAlgorithm
