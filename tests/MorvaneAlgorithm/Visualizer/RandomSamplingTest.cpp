// The kernels' random stream (seeding and draws) and the disk and sphere warps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"

using namespace MorvaneAlgorithm;

namespace {

// The seed words as the formulas state them, evaluated here on their own: the
// 64-bit product of the folded frame and the offset coordinate, as a float, times
// r, truncated to 32 bits with saturation.
uint32_t ReferenceSeedWord(uint64_t frame, uint64_t coordinate, uint64_t offset, float r) {
    const uint64_t folded = frame == 0 ? 0 : (frame - 1) % 131072 + 1;
    const float v = static_cast<float>(folded * (coordinate + offset)) * r;
    if (std::isnan(v) || v <= 0.0f) return 0;
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

// One draw as the formulas state it.
float ReferenceDraw(uint32_t& a, uint32_t& b) {
    a = 36969u * (a & 0xFFFFu) + (a >> 16);
    b = 18000u * (b & 0xFFFFu) + (b >> 16);
    const uint32_t bits = (((a << 16) + b) & 0x7FFFFFu) | 0x40000000u;
    return (std::bit_cast<float>(bits) - 2.0f) / 2.0f;
}

}  // namespace

TEST(RandomSampling, SeedsAndDrawsFollowTheFormulasBitForBit) {
    struct Case {
        uint64_t frame;
        float r;
        uint32_t x, y;
    };
    const Case cases[] = {
        {1, 0.5f, 0, 0},
        {7, 0.99997f, 511, 383},
        {131072, 0.99997f, 4095, 4095},      // the largest factor the fold allows
        {131073, 0.25f, 17, 3},             // folds back to frame 1
        {300000, 0.7f, 1000, 2000},
        {uint64_t(1) << 40, 0.123f, 5, 6},  // far beyond any film's life, still mixed
        {0, 0.5f, 10, 10},                  // no frame yet: both words 0
        {3, 0.0f, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " r " << c.r << " pixel " << c.x << "," << c.y);
        RNG rng = SeedRNG(c.frame, c.r, c.x, c.y);
        uint32_t a = ReferenceSeedWord(c.frame, c.x, 15372, c.r);
        uint32_t b = ReferenceSeedWord(c.frame, c.y, 26777, c.r);
        ASSERT_EQ(rng.z, a);
        ASSERT_EQ(rng.w, b);
        for (int i = 0; i < 16; ++i) {
            const float expected = ReferenceDraw(a, b);
            const float got = rng.Next();
            ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << "draw " << i;
            ASSERT_GE(got, 0.0f);
            ASSERT_LT(got, 1.0f);
        }
    }
}

TEST(RandomSampling, SeedWordsSaturateAndTheFoldedCounterNeverDoes) {
    // The conversion saturates: negative and NaN products give 0, products beyond
    // 2^32 the largest word.
    EXPECT_EQ(SeedWord(5, 3, 15372, -0.5f), 0u);
    EXPECT_EQ(SeedWord(5, 3, 15372, std::nanf("")), 0u);
    EXPECT_EQ(SeedWord(131072, 40000, 26777, 0.99f), 0xFFFFFFFFu);
    EXPECT_EQ(SeedWord(1000, 3, 15372, 0.5f), ReferenceSeedWord(1000, 3, 15372, 0.5f));

    // Without the fold a frame counter of 2^20 saturates both words at r near 1,
    // so every such pixel starts from one shared state. Folded, the largest film
    // (4096 × 4096) keeps distinct, unsaturated seeds at every frame.
    EXPECT_EQ(SaturateToUInt32(static_cast<float>((uint64_t(1) << 20) * (0 + 15372)) * 0.9f), 0xFFFFFFFFu);
    for (uint64_t frame : {uint64_t(1) << 17, (uint64_t(1) << 20) + 3, uint64_t(1) << 33}) {
        const RNG corner = SeedRNG(frame, 0.99997f, 4095, 4095);
        EXPECT_LT(corner.z, 0xFFFFFFFFu) << frame;
        EXPECT_LT(corner.w, 0xFFFFFFFFu) << frame;
        const RNG other = SeedRNG(frame, 0.99997f, 4094, 4095);
        EXPECT_NE(corner.z, other.z) << frame;
    }
    // Frames a whole period apart repeat the seed; frames within one differ.
    const RNG a = SeedRNG(12, 0.6f, 100, 200), b = SeedRNG(12 + 131072, 0.6f, 100, 200);
    const RNG c = SeedRNG(13, 0.6f, 100, 200);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.w, b.w);
    EXPECT_NE(a.z, c.z);
}

TEST(RandomSampling, ConcentricDiskMapsSquareRingsToCircles) {
    const float r2 = std::sqrt(0.5f);
    struct Case {
        float p, q, x, y;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 1.0f, 0.0f},
        {0.0f, 1.0f, 0.0f, 1.0f},
        {-1.0f, 0.0f, -1.0f, 0.0f},
        {1.0f, 1.0f, r2, r2},
        {0.5f, -0.25f, 0.5f * std::cos(0.39269908f), -0.5f * std::sin(0.39269908f)},
        {-0.3f, 0.6f, 0.6f * std::cos(1.5707963f + 0.39269908f), 0.6f * std::sin(1.5707963f + 0.39269908f)},
    };
    for (const Case& c : cases) {
        const float2 d = ConcentricSampleDisk(c.p, c.q);
        EXPECT_NEAR(d.x, c.x, 1e-6f) << c.p << "," << c.q;
        EXPECT_NEAR(d.y, c.y, 1e-6f) << c.p << "," << c.q;
    }
    // Every point of the square lands in the disk at radius max(|p|, |q|), and the
    // map keeps areas: equal-area rings of the square hold equal shares of a grid.
    int inner = 0, outer = 0;
    const int n = 200;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const float p = -1.0f + (2.0f * i + 1.0f) / n, q = -1.0f + (2.0f * j + 1.0f) / n;
            const float2 d = ConcentricSampleDisk(p, q);
            const float radius = std::sqrt(d.x * d.x + d.y * d.y);
            ASSERT_NEAR(radius, std::max(std::fabs(p), std::fabs(q)), 1e-5f);
            (radius < std::sqrt(0.5f) ? inner : outer)++;
        }
    }
    EXPECT_NEAR(double(inner) / (inner + outer), 0.5, 0.01);
}
