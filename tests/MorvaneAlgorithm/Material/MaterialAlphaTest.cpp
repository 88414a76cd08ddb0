#include <gtest/gtest.h>

#include <memory>

#include "MorvaneAlgorithm/Material/MaterialTable.h"

using namespace MorvaneAlgorithm;

namespace {

// The host reading of a material's alpha slot, one case per kind of reference.
TEST(MaterialTableAlphaTest, HostAlphaByReferenceKind) {
    auto table = std::make_unique<MaterialTable>();
    table->scalars[0] = 0.3f;
    table->colors[1] = float4{1.0f, 0.0f, 0.0f, 1.0f};
    table->greyMaps[2].mapAlbedoScale = 0.6f;
    table->colorMaps[3].mapAlbedoScale = 0.5f;
    struct Case {
        TextureRef alpha;
        float expected;
    };
    const Case cases[] = {
        {{TextureKind::ConstantScalar, 0}, 0.3f},
        {{TextureKind::ConstantColor, 1}, 0.299f},
        {{TextureKind::GreyMap, 2}, 0.6f},
        {{TextureKind::ColorMap, 3}, 0.5f},        // luma of (s, s, s)
        {{7, 0}, 0.0f},                            // no such kind on this table
        {{TextureKind::ConstantScalar, 300}, 0.0f},  // past the table
    };
    table->materialCount = sizeof(cases) / sizeof(cases[0]);
    for (unsigned int i = 0; i < table->materialCount; ++i) {
        table->materials[i].alpha = cases[i].alpha;
        EXPECT_NEAR(table->GetAlpha(static_cast<int32_t>(i), float2{0.9f, 0.1f}), cases[i].expected, 1e-6f) << i;
    }
    // Indices without a material record cut nothing away.
    EXPECT_EQ(table->GetAlpha(-1, float2{0.0f, 0.0f}), 1.0f);
    EXPECT_EQ(table->GetAlpha(static_cast<int32_t>(table->materialCount), float2{0.0f, 0.0f}), 1.0f);
    EXPECT_EQ(table->GetAlpha(100000, float2{0.0f, 0.0f}), 1.0f);
}

}  // namespace
