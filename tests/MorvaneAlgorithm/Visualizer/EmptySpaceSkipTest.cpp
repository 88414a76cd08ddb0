// Which blocks the marches may step over: a block is called empty only when
// every linearly filtered read of the opacity table at a value of the block's
// range is zero.
#include <gtest/gtest.h>

#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Visualizer/EmptySpaceSkip.h"
#include "tests/MorvaneAlgorithm/Visualizer/DeviceTableFixture.h"

using namespace MorvaneAlgorithm;

namespace {

using Table = MorvaneTest::DeviceFloatTable;

float Uniform() { return static_cast<float>(HostRand()) / (static_cast<float>(kHostRandMax) + 1.0f); }

}  // namespace

TEST(EmptySpaceSkip, EmptyBlocksReadOnlyZeroOpacity) {
    // Tables with a short non-zero stretch (anywhere, across the 64-texel word
    // border too) and random block ranges under a random normalisation: wherever
    // a range is called empty, the filtered table reads 0 at every value of the
    // range, its ends included.
    HostSrand(5);
    int empty = 0, full = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int texels = trial % 3 == 0 ? 128 : 16 + HostRand() % 100;
        std::vector<float> values(texels, 0.0f);
        const int start = HostRand() % texels, length = 1 + HostRand() % 3;
        for (int k = start; k < start + length && k < texels; ++k) values[k] = 0.5f;
        OpacityTexelMask mask{};
        mask.texels = texels;
        for (int k = 0; k < texels; ++k)
            if (values[k] != 0.0f) mask.nonZero[k / 64] |= uint64_t(1) << (k % 64);
        FindZeroStretches(mask);
        Table table(values);
        const float min = -1000.0f + 2000.0f * Uniform(), range = 10.0f + 4000.0f * Uniform();
        const float invRange = 1.0f / range;
        for (int r = 0; r < 200; ++r) {
            const float lo = min - 0.1f * range + 1.2f * range * Uniform();
            const float hi = lo + 0.2f * range * Uniform() * Uniform();
            if (!BlockReadsZeroOpacity(mask, min, invRange, float2{lo, hi})) {
                ++full;
                continue;
            }
            ++empty;
            for (int i = 0; i <= 64; ++i) {
                const float raw = i == 64 ? hi : lo + (hi - lo) * static_cast<float>(i) / 64.0f;
                ASSERT_EQ(devTex1D<float>(table.texture, (raw - min) * invRange), 0.0f)
                    << "texels " << texels << ", non-zero from " << start << ", range " << lo << ".." << hi << " min " << min
                    << " invRange " << invRange << " raw " << raw;
            }
        }
    }
    // Both answers occur, so the check above is not empty.
    EXPECT_GT(empty, 1000);
    EXPECT_GT(full, 1000);
}
