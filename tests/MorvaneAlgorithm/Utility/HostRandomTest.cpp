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
