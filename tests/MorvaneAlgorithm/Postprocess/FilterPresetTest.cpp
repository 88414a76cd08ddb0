/*
 * Tests FilterPreset's defaults, which have no JSON form, and its Inspect checks, which stop at
 * the first failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Postprocess/FilterPreset.h"
#include "support/LogCapture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;

// Reset brings changed fields back to radius 1, K 1 and mode 0, and ToJson of the preset gives
// null.
TEST(FilterPreset, DefaultsPassAndHaveNoDocumentForm) {
    FilterPreset f;
    f.FilterRadius = 4;
    f.Outlier_K = 3;
    f.OutlierMode = 2;
    f.Reset();
    EXPECT_EQ(f.FilterRadius, 1);
    EXPECT_EQ(f.Outlier_K, 1.0f);
    EXPECT_EQ(f.OutlierMode, 0);
    EXPECT_TRUE(f.ToJson().is_null());
}

TEST(FilterPreset, InspectReportsTheFirstFailure) {
    struct Case {
        std::function<void(FilterPreset&)> edit;
        const char* error;
    };
    const Case cases[] = {
        {[](FilterPreset&) {}, nullptr},
        {[](FilterPreset& f) { f.FilterRadius = 0; }, "invalid FilterRadius in FilterPreset"},
        {[](FilterPreset& f) { f.Outlier_K = 0.05f; }, "invalid Outlier_K in FilterPreset"},
        {[](FilterPreset& f) { f.Outlier_K = 0.1f; }, nullptr},
        {[](FilterPreset& f) { f.Outlier_K = std::numeric_limits<float>::quiet_NaN(); },
         "invalid Outlier_K in FilterPreset"},
        {[](FilterPreset& f) { f.OutlierMode = -1; }, "invalid OutlierMode in FilterPreset"},
        {[](FilterPreset& f) {
             // Both radius and mode are invalid, but only the radius message appears because
             // Inspect stops there.
             f.FilterRadius = -2;
             f.OutlierMode = -1;
         },
         "invalid FilterRadius in FilterPreset"},
    };
    int index = 0;
    for (const Case& c : cases) {
        FilterPreset f;
        c.edit(f);
        bool ok = true;
        const auto errors = CapturedErrors([&] { ok = f.Inspect(); });
        EXPECT_EQ(ok, c.error == nullptr) << "case " << index;
        EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << "case " << index;
        ++index;
    }
}
