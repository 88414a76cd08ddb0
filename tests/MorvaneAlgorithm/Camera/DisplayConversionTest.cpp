/*
 * Tests the conversion of float radiance to display bytes. ToneScale turns an exposure into a
 * factor, and ToneByte maps a channel through (1 - exp(-c * k)) * 255.99 truncated. AlphaByte
 * converts alpha, and DisplayPixel combines both for a Spectrum4 or Spectrum3.
 * ConvertDisplayPixels batches that over a strided block and must match DisplayPixel byte for
 * byte. The two device kernels then apply it over a whole film, reading the camera's exposure and
 * the film's buffers through a minimal scene object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Camera/Camera.h"
#include "MorvaneAlgorithm/Camera/DisplayConversion.h"
#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Film_rt.h"

using namespace MorvaneAlgorithm;

namespace {

// NaN and infinities must still give defined bytes: NaN gives 0 in both the tone and alpha tables.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// All four channels must match.
bool samePixel(const uchar4& a, const uchar4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Just enough of a scene object for the display kernels: the members they read.
template <typename FilmT>
struct DisplayScene {
    Camera m_Camera;
    FilmT m_Film;
};

// Values that exercise every branch of the curve and of the alpha byte.
std::vector<float> awkwardValues() {
    // Includes negatives, NaN, infinities, values near byte steps, and magnitudes (9e6, 1.6e7,
    // 3e7) where float spacing exceeds 1.
    std::vector<float> v = {0.0f,  -0.0f, 0.25f, 1.0f,   0.5f,  1e-8f, 1e-3f, 3.0f,  50.0f,         1e6f,   -1.0f,
                            -1e6f, kNaN,  kInf,  -kInf,  2.0f,  1.5f,  0.999f, 1.0039f, 1.6e7f, 9e6f, 3e7f};
    // 200 more values from -0.3 to about 2.43, so rows are long enough to cover full batches and
    // tails.
    for (int i = 0; i < 200; ++i) v.push_back(static_cast<float>(i) * 0.0137f - 0.3f);
    return v;
}

}  // namespace

TEST(DisplayConversion, ToneCurveBytes) {
    struct Case {
        float exposure, channel;
        int byte;
    };
    const Case cases[] = {
        {0.75f, 0.25f, 161}, {0.75f, 1.0f, 251}, {0.75f, 0.0f, 0},   {0.75f, 1000.0f, 255}, {0.75f, kInf, 255},
        {0.5f, 1.0f, 221},   {0.5f, 0.5f, 161},  {1.0f, 0.001f, 255}, {1.0f, 1e6f, 255},     {1.0f, 0.0f, 0},
        {0.75f, -1.0f, 0},   {0.75f, -kInf, 0},  {0.75f, kNaN, 0},    {1.0f, kNaN, 0},       {1.0f, -2.0f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToneByte(c.channel, ToneScale(c.exposure)), c.byte) << c.exposure << " " << c.channel;
    }
}

TEST(DisplayConversion, AlphaBytes) {
    struct Case {
        float alpha;
        int byte;
    };
    // The low 8 bits of the saturated 32-bit truncation of A * 255.99.
    const Case cases[] = {{0.5f, 127}, {1.0f, 255}, {0.0f, 0},  {kNaN, 0},    {-1.0f, 0},
                          {2.0f, 511 & 255}, {1.5f, 383 & 255}, {1e10f, 255}, {kInf, 255}, {9e6f, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(AlphaByte(c.alpha), c.byte) << c.alpha;
    }

    // Alpha 0.5 becomes 127 only when the alpha flag is set; otherwise alpha is 255, and the
    // Spectrum3 overload always gives 255.
    const Spectrum4 half{1.0f, 1.0f, 1.0f, 0.5f};
    EXPECT_EQ(DisplayPixel(half, ToneScale(0.75f), true).w, 127);
    EXPECT_EQ(DisplayPixel(half, ToneScale(0.75f), false).w, 255);
    EXPECT_EQ(DisplayPixel(Spectrum3{1.0f, 1.0f, 1.0f}, ToneScale(0.75f)).w, 255);
}

// The fast exponential gives the bytes an exact one would.
TEST(DisplayConversion, MatchesTheExactExponential) {
    int compared = 0;
    for (float exposure : {0.1f, 0.5f, 0.75f, 0.9f, 0.99f}) {
        // Five exposures times 40000 channels from 0 to about 10 gives 200000 samples.
        const float k = ToneScale(exposure);
        for (int i = 0; i < 40000; ++i) {
            const float c = static_cast<float>(i) * 2.5e-4f;
            const double exact = (1.0 - std::exp(-static_cast<double>(c) * k)) * 255.99;
            if (std::fabs(exact - std::round(exact)) < 1e-3) continue;  // too close to a step to call
            ASSERT_EQ(ToneByte(c, k), static_cast<int>(exact)) << "exposure " << exposure << ", channel " << c;
            ++compared;
        }
    }
    // At least 190000 must be compared, so skipping near-step values cannot hide a broad mismatch.
    EXPECT_GT(compared, 190000);
}

// The SIMD batches give the per-pixel bytes, for every row length (tails of 0 to
// 7) and for blocks whose rows lie apart.
TEST(DisplayConversion, BatchesMatchSinglePixels) {
    const std::vector<float> values = awkwardValues();
    const int n = static_cast<int>(values.size());
    std::vector<Spectrum4> rgba(n);
    std::vector<Spectrum3> rgb(n);
    for (int i = 0; i < n; ++i) {
        // Channels come from offset positions so each pixel mixes different awkward values.
        rgba[i] = Spectrum4{values[i], values[(i + 7) % n], values[(i + 13) % n], values[(i + 3) % n]};
        rgb[i] = Spectrum3{values[(i + 5) % n], values[i], values[(i + 11) % n]};
    }
    struct Shape {
        int stride, columns, rows;
    };
    // Widths 1 to 16 and n give every tail length. A stride wider than the column count leaves
    // gaps that must not be written.
    const Shape shapes[] = {{1, 1, 1}, {3, 3, 1}, {4, 4, 1}, {7, 7, 1}, {8, 8, 1}, {9, 9, 1}, {16, 16, 1},
                            {n, n, 1}, {13, 9, 3}, {20, 17, 4}};
    for (float exposure : {0.75f, 1.0f}) {
        const float k = ToneScale(exposure);
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::to_string(shape.columns) + " x " + std::to_string(shape.rows) + ", stride " +
                         std::to_string(shape.stride));
            // One past the last pixel of the block: for {13, 9, 3}, 13 * 2 + 9 = 35.
            const int used = shape.stride * (shape.rows - 1) + shape.columns;
            ASSERT_LE(used, n);
            // A pixel belongs to the block if it lies before used and its column, i % stride, is
            // below columns.
            const auto inBlock = [&](int i) { return i < used && i % shape.stride < shape.columns; };
            for (bool alpha : {false, true}) {
                // The {1, 2, 3, 4} fill is a sentinel that exposes any write outside the block.
                std::vector<uchar4> out(n, uchar4{1, 2, 3, 4});
                ConvertDisplayPixels(rgba.data(), out.data(), shape.stride, shape.columns, shape.rows, k, alpha);
                for (int i = 0; i < n; ++i) {
                    const uchar4 expected = inBlock(i) ? DisplayPixel(rgba[i], k, alpha) : uchar4{1, 2, 3, 4};
                    ASSERT_TRUE(samePixel(out[i], expected)) << "at " << i;
                }
            }
            std::vector<uchar4> out(n, uchar4{1, 2, 3, 4});
            ConvertDisplayPixels(rgb.data(), out.data(), shape.stride, shape.columns, shape.rows, k);
            for (int i = 0; i < n; ++i) {
                const uchar4 expected = inBlock(i) ? DisplayPixel(rgb[i], k) : uchar4{1, 2, 3, 4};
                ASSERT_TRUE(samePixel(out[i], expected)) << "at " << i;
            }
        }
    }
}

// A 33 x 17 film (partial blocks on both axes): every pixel converted from the
// accumulation with the camera's exposure, nothing written past the film.
TEST(DisplayConversion, ProgressiveKernelCoversTheFilmOnce) {
    // kSpare extra pixels past the film catch any write beyond width * height.
    constexpr uint32_t kW = 33, kH = 17, kSpare = 300;
    std::vector<Spectrum4> accumulation(kW * kH);
    for (uint32_t i = 0; i < kW * kH; ++i)
        accumulation[i] = Spectrum4{static_cast<float>(i) * 0.003f, 0.5f, static_cast<float>(i % 7) - 2.0f,
                                    static_cast<float>(i % 5) * 0.25f};
    std::vector<uchar4> display(kW * kH + kSpare, uchar4{9, 9, 9, 9});

    DisplayScene<Film_morvane> scene;
    scene.m_Camera.m_Exposure = 0.5f;
    scene.m_Film.width = kW;
    scene.m_Film.height = kH;
    scene.m_Film.accumulation_device = accumulation.data();
    scene.m_Film.displayBuffer_device = display.data();
    for (bool alphaBackground : {false, true}) {
        scene.m_Film.alphaBackground = alphaBackground;
        std::fill(display.begin(), display.end(), uchar4{9, 9, 9, 9});
        // The grid rounds up to 3 x 2 blocks of 16, so threads past 33 x 17 must write nothing.
        const dim3 block(16, 16), grid((kW + 15) / 16, (kH + 15) / 16);
        ASSERT_EQ(devLaunchKernel(grid, block, MV_KERNEL(Rendering_GetRenderedBuffer_DEVICE), &scene),
                  DevError::Success);
        ASSERT_EQ(devDeviceSynchronize(), DevError::Success);
        for (uint32_t i = 0; i < kW * kH; ++i)
            ASSERT_TRUE(samePixel(display[i], DisplayPixel(accumulation[i], ToneScale(0.5f), alphaBackground))) << i;
        for (uint32_t i = kW * kH; i < display.size(); ++i) {
            ASSERT_TRUE(samePixel(display[i], uchar4{9, 9, 9, 9}));
        }
    }
    EXPECT_EQ(display[0].y, 161);  // 0.5 at exposure 0.5
}

TEST(DisplayConversion, RealTimeKernelShowsSpectrum1WithOpaqueAlpha) {
    constexpr uint32_t kW = 19, kH = 5;
    std::vector<Spectrum3> shown(kW * kH, Spectrum3{1.0f, 0.25f, 0.0f});
    std::vector<uchar4> display(kW * kH + 16, uchar4{9, 9, 9, 9});
    DisplayScene<Film_rt> scene;
    scene.m_Camera.m_Exposure = 0.75f;
    scene.m_Film.width = kW;
    scene.m_Film.height = kH;
    scene.m_Film.alphaBackground = true;  // plays no part
    scene.m_Film.spectrum1_device = shown.data();
    scene.m_Film.displayBuffer_device = display.data();
    // A grid of 2 x 1 blocks of 16 x 16 covers 32 x 16, more than 19 x 5.
    ASSERT_EQ(devLaunchKernel(dim3(2, 1), dim3(16, 16), MV_KERNEL(Rendering_GetRenderedBuffer_realtime_DEVICE), &scene),
              DevError::Success);
    for (uint32_t i = 0; i < kW * kH; ++i) {
        // At exposure 0.75, 1.0 gives 251 and 0.25 gives 161, with alpha always opaque.
        ASSERT_TRUE(samePixel(display[i], uchar4{251, 161, 0, 255})) << i;
    }
    for (uint32_t i = kW * kH; i < display.size(); ++i) {
        ASSERT_TRUE(samePixel(display[i], uchar4{9, 9, 9, 9}));
    }
}
