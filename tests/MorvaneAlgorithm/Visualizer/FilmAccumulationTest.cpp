// The running mean every sample ends with.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/Visualizer/FilmAccumulation.h"

using namespace MorvaneAlgorithm;

namespace {

// The film members the routine reads.
struct TestFilm {
    uint64_t spp = 0;
    float4* accumulation_device = nullptr;
    float oneChannelMax = 5.0f;
};

}  // namespace

TEST(FilmAccumulation, RunningMeanOverFramesAndSamples) {
    std::vector<float4> buffer(3, float4{7, 7, 7, 7});
    TestFilm film;
    film.accumulation_device = buffer.data();
    // Frame 1 with two samples per frame, then frame 2: the mean of all four.
    const float4 samples[4] = {{1, 2, 3, 1}, {3, 2, 1, 0}, {2, 2, 2, 1}, {6, 6, 6, 0}};
    for (int frame = 0; frame < 2; ++frame) {
        for (int s = 1; s <= 2; ++s) AccumulateSample(film, 1, samples[frame * 2 + s - 1], s, false);
        film.spp += 2;
    }
    EXPECT_FLOAT_EQ(buffer[1].x, 3.0f);
    EXPECT_FLOAT_EQ(buffer[1].y, 3.0f);
    EXPECT_FLOAT_EQ(buffer[1].z, 3.0f);
    EXPECT_FLOAT_EQ(buffer[1].w, 0.5f);
    EXPECT_EQ(buffer[0].x, 7.0f) << "other elements untouched";
    EXPECT_EQ(buffer[2].x, 7.0f);
}

TEST(FilmAccumulation, FirstSampleReplacesAndClampingByChannel) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float4> buffer(1, float4{nan, inf, -inf, nan});
    TestFilm film;
    film.accumulation_device = buffer.data();
    // A restarted accumulation: whatever the element held, the first sample replaces it.
    AccumulateSample(film, 0, float4{0.5f, 0.25f, 0.125f, 1.0f}, 1, false);
    EXPECT_EQ(buffer[0].x, 0.5f);
    EXPECT_EQ(buffer[0].y, 0.25f);
    EXPECT_EQ(buffer[0].z, 0.125f);
    EXPECT_EQ(buffer[0].w, 1.0f);
    // Clamping: above the maximum gives the maximum, below 0 or NaN gives 0; alpha as it is.
    AccumulateSample(film, 0, float4{9.0f, -3.0f, nan, 7.0f}, 1, true);
    EXPECT_EQ(buffer[0].x, 5.0f);
    EXPECT_EQ(buffer[0].y, 0.0f);
    EXPECT_EQ(buffer[0].z, 0.0f);
    EXPECT_EQ(buffer[0].w, 7.0f);
    // Without clamping the sample's values go in as they are.
    film.spp = 1;
    AccumulateSample(film, 0, float4{9.0f, -3.0f, 1.0f, 1.0f}, 1, false);
    EXPECT_FLOAT_EQ(buffer[0].x, 7.0f);
    EXPECT_FLOAT_EQ(buffer[0].y, -1.5f);
}

TEST(FilmAccumulation, ReadsTheProgressiveFilm) {
    std::vector<float4> buffer(4, float4{0, 0, 0, 0});
    Film_morvane film{};
    film.accumulation_device = buffer.data();
    film.spp = 3;
    film.oneChannelMax = 2.0f;
    buffer[2] = float4{1, 1, 1, 1};
    AccumulateSample(film, 2, float4{9, 5, 1, 5}, 1, true);
    EXPECT_FLOAT_EQ(buffer[2].x, 1.25f);  // (3·1 + 2)/4
    EXPECT_FLOAT_EQ(buffer[2].z, 1.0f);
    EXPECT_FLOAT_EQ(buffer[2].w, 2.0f);  // alpha unclamped: (3·1 + 5)/4
}
