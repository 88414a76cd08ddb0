#include <gtest/gtest.h>

#include <set>

#include "MorvaneAlgorithm/Utility/HostRandom.h"

using namespace MorvaneAlgorithm;

TEST(HostRandom, FifteenBitRangeAndSeededSequence) {
    HostSrand(1);
    // The classic sequence of a 15-bit runtime rand() seeded with 1.
    EXPECT_EQ(HostRand(), 41);
    EXPECT_EQ(HostRand(), 18467);
    EXPECT_EQ(HostRand(), 6334);

    HostSrand(12345);
    std::set<int> seen;
    int maxSeen = 0;
    for (int i = 0; i < 100000; ++i) {
        const int r = HostRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, kHostRandMax);
        maxSeen = std::max(maxSeen, r);
        seen.insert(r);
    }
    EXPECT_GT(maxSeen, 32000);
    EXPECT_GT(seen.size(), 30000u);  // covers the range, not a short cycle
}

TEST(HostRandom, ReservedRunMatchesOneAtATimeDraws) {
    constexpr int kCount = 1000;
    HostSrand(777);
    int expected[kCount + 1];
    for (int& v : expected) v = HostRand();

    HostSrand(777);
    const uint32_t start = HostRandReserve(kCount);
    // Any draw of the run, computed directly by skipping ahead.
    for (int k : {0, 1, 2, 499, 998, 999}) {
        EXPECT_EQ(HostRandValue(HostRandJumpOf(uint64_t(k) + 1).Apply(start)), expected[k]) << k;
    }
    // The shared sequence continues after the run.
    EXPECT_EQ(HostRand(), expected[kCount]);
    // Jumps compose: a over b is a + b steps.
    const HostRandJump a = HostRandJumpOf(123), b = HostRandJumpOf(456);
    EXPECT_EQ(a.Apply(b.Apply(start)), HostRandJumpOf(579).Apply(start));
    EXPECT_EQ(HostRandJumpOf(0).Apply(start), start);
}
