/*
 * Exercises SamplingDistribution2D end to end. Build turns a float4 image into per-pixel weights
 * (func), row sums (marginalFunc, summed into marginalIntegral), a conditional CDF of nu + 1
 * entries per row and a marginal CDF of nv + 1 entries. Sample then picks a row from the marginal
 * CDF with its first draw and a column from that row's CDF with its second. The tests compare the
 * tables with hand-computed values, check the one-dimensional inversion against a linear scan and
 * compare sampled counts with the weights. They also cover CopyToDevice, Release, fault-injected
 * device failures and SaveSamplingTestImages, with each distribution held in the Distribution
 * wrapper so its tables are released when a test ends, even after a failed assertion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/ImageTestSupport.h"
#include "MorvaneAlgorithm/Utility/SamplingDistribution2D.h"
#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using Messages = std::vector<std::string>;

namespace {

constexpr uint32_t kNu = 400;
constexpr uint32_t kNv = 200;
// The largest value the sampling generator produces.
const float kLargestU = 1.0f - std::ldexp(1.0f, -23);

// Zero colour with alpha 1: every pixel has zero luminance, so every weight and every sum is zero.
std::vector<float4> blackImage(uint32_t nu, uint32_t nv) {
    return std::vector<float4>(size_t(nu) * nv, float4{0, 0, 0, 1});
}

// Owns a distribution for one test and releases it at the end.
struct Distribution : SamplingDistribution2D {
    // Release is expected to tolerate a repeated call (CopyToDeviceAndRelease calls it twice), so
    // a test may release early and still let the destructor run.
    ~Distribution() { Release(); }
};

// A row-major table of floats of `count` entries copied back from the device.
std::vector<float> deviceFloats(const float* device, size_t count) {
    // Uses EXPECT rather than ASSERT, so a failed copy still returns a vector of count entries for
    // the caller to compare.
    std::vector<float> host(count);
    EXPECT_EQ(devMemcpy(host.data(), device, count * sizeof(float), DevMemcpyKind::DeviceToHost), DevError::Success);
    return host;
}

// Bitwise comparison: the copies must match to the last bit, which is stricter than float ==,
// since == treats +0 and -0 as equal.
bool sameFloats(const float* a, const float* b, size_t count) { return std::memcmp(a, b, count * sizeof(float)) == 0; }

}  // namespace

TEST(SamplingDistribution2D, AllBlackImageGivesUniformTables) {
    const std::vector<float4> image = blackImage(kNu, kNv);
    Distribution d;
    ASSERT_TRUE(d.Build(image.data(), kNu, kNv));
    EXPECT_EQ(d.nu, kNu);
    EXPECT_EQ(d.nv, kNv);
    // With all weights zero the integral is exactly 0 and Build falls back to uniform CDFs, with
    // entry j of a row equal to j / nu.
    EXPECT_EQ(d.marginalIntegral, 0.0f);
    for (uint32_t v = 0; v < kNv; ++v) {
        EXPECT_EQ(d.marginalFunc[v], 0.0f);
        for (uint32_t j = 0; j <= kNu; ++j) {
            ASSERT_EQ(d.conditionalCdf[v * (kNu + 1) + j], float(j) / float(kNu)) << "row " << v << " entry " << j;
        }
    }
    for (uint32_t i = 0; i <= kNv; ++i) ASSERT_EQ(d.marginalCdf[i], float(i) / float(kNv));

    // Every stage returns p = 1, so the histogram holds plain counts of a
    // uniform distribution.
    const DistributionSample2D s = d.Sample(0.5f, 0.25f);
    // u1 = 0.5 over 200 equal rows gives row 100, and u2 = 0.25 over 400 equal columns gives
    // column 100, so the first draw selects the row and the second the column.
    EXPECT_EQ(s.row.pdf, 1.0f);
    EXPECT_EQ(s.column.pdf, 1.0f);
    EXPECT_EQ(s.row.index, 100u);
    EXPECT_EQ(s.column.index, 100u);
    std::vector<float> histogram(size_t(kNu) * kNv, 0.0f);
    // Seeded with the generator's two state words z and w; the fixed seed makes the histogram the
    // same on every run.
    MultiplyWithCarryUniform random{12345, 6789};
    const uint64_t samples = 2000000;
    // Each sample adds row.pdf * column.pdf, here 1, to its cell, so the cells hold counts and
    // their sum must equal the number of samples exactly.
    AccumulateSamplingHistogram(d, random, samples, histogram.data());
    double total = 0;
    float lo = 1e9f, hi = 0;
    for (float h : histogram) {
        total += h;
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    EXPECT_EQ(total, double(samples));
    // 25 expected per cell; the Poisson spread stays well inside these bounds.
    EXPECT_GE(lo, 2.0f);
    EXPECT_LE(hi, 60.0f);
}

TEST(SamplingDistribution2D, OneBrightPixelTakesEverySample) {
    std::vector<float4> image = blackImage(kNu, kNv);
    image[10 * kNu + 300] = float4{5, 5, 5, 1};
    Distribution d;
    ASSERT_TRUE(d.Build(image.data(), kNu, kNv));
    // The only weight sits in row 10, so the marginal CDF stays 0 through entry 10 and jumps to 1
    // at entry 11; row 10's CDF does the same between entries 300 and 301.
    for (uint32_t i = 0; i <= kNv; ++i) ASSERT_EQ(d.marginalCdf[i], i <= 10 ? 0.0f : 1.0f) << i;
    const float* row10 = d.conditionalCdf + 10 * (kNu + 1);
    for (uint32_t j = 0; j <= kNu; ++j) ASSERT_EQ(row10[j], j <= 300 ? 0.0f : 1.0f) << j;

    // The extremes of the generator included: a draw just below 1 must not round
    // into the next (empty) row or column.
    const float us[] = {0.0f, 1e-7f, 0.3f, 0.5f, 0.999f, kLargestU};
    for (float u1 : us) {
        for (float u2 : us) {
            const DistributionSample2D s = d.Sample(u1, u2);
            // Every draw, including 0 and the largest one, lands on the single bright cell with
            // probability 1.
            ASSERT_EQ(s.row.index, 10u) << u1;
            ASSERT_EQ(s.column.index, 300u) << u2;
            EXPECT_EQ(s.row.pdf, 1.0f);
            EXPECT_EQ(s.column.pdf, 1.0f);
            // row.x is the continuous position of the chosen row, expected to stay within [10,
            // 11].
            EXPECT_GE(s.row.x, 10.0f);
            EXPECT_LE(s.row.x, 11.0f);
        }
    }
    std::vector<float> histogram(size_t(kNu) * kNv, 0.0f);
    MultiplyWithCarryUniform random{1, 2};
    AccumulateSamplingHistogram(d, random, 200000, histogram.data());
    // With pdf 1 per sample, every one of the 200000 draws adds exactly 1 to cell (10, 300).
    EXPECT_EQ(histogram[10 * kNu + 300], 200000.0f);
}

TEST(SamplingDistribution2D, WeightsAreLuminanceTimesSinTheta) {
    // A white image: row weights follow sin θ of the row centre.
    std::vector<float4> white(size_t(kNu) * kNv, float4{1, 1, 1, 1});
    Distribution d;
    ASSERT_TRUE(d.Build(white.data(), kNu, kNv));
    // Row v is weighted by the sine of its centre angle (v + 0.5)·π / nv; for v = 0 that is
    // sin(π/400), about 0.00785 of the equator row 100.
    const float pole = std::sin(0.5 * M_PI / 200.0);
    EXPECT_NEAR(d.marginalFunc[0] / d.marginalFunc[100], pole / std::sin(100.5 * M_PI / 200.0), 1e-5);
    EXPECT_NEAR(d.marginalFunc[0] / d.marginalFunc[100], 0.00785f, 1e-5);
    // Rows 0 and 199 are mirror images around the equator, so their weights match.
    EXPECT_NEAR(d.marginalFunc[199] / d.marginalFunc[0], 1.0f, 1e-4);
    double sum = 0;
    for (uint32_t v = 0; v < kNv; ++v) sum += d.marginalFunc[v];
    // marginalIntegral is the plain sum of the row weights, not divided by the number of rows.
    EXPECT_NEAR(d.marginalIntegral, sum, sum * 1e-5);
    EXPECT_NEAR(d.marginalFunc[100], 400 * std::sin(100.5 * M_PI / 200.0), 0.01)
        << "white luminance is 1 (0.212671 + 0.71516 + 0.072169)";
    // Each conditional CDF row starts at 0, ends at exactly 1 and never decreases.
    for (uint32_t v = 0; v < kNv; ++v) {
        const float* c = d.conditionalCdf + v * (kNu + 1);
        ASSERT_EQ(c[0], 0.0f);
        ASSERT_EQ(c[kNu], 1.0f);
        for (uint32_t j = 1; j <= kNu; ++j) ASSERT_LE(c[j - 1], c[j]);
    }

    // Channel weights: red, green and blue pixels in one row of the equator.
    std::vector<float4> rgb = blackImage(4, 1);
    // With nv = 1 the only row has its centre at θ = π/2, where sin θ = 1, so func holds the bare
    // luminance of each pixel: the weight of the one channel that is set.
    rgb[0] = {1, 0, 0, 0};
    rgb[1] = {0, 1, 0, 0};
    rgb[2] = {0, 0, 1, 0};
    rgb[3] = {0, 0, 0, 100};  // alpha is ignored
    Distribution c;
    ASSERT_TRUE(c.Build(rgb.data(), 4, 1));
    EXPECT_FLOAT_EQ(c.func[0], 0.212671f);
    EXPECT_FLOAT_EQ(c.func[1], 0.71516f);
    EXPECT_FLOAT_EQ(c.func[2], 0.072169f);
    EXPECT_EQ(c.func[3], 0.0f);
}

TEST(SamplingDistribution2D, InversionOfOneTable) {
    // Weights 1, 3, 0, 0: a zero-weight tail is never chosen, even for u close to 1.
    const float weights[] = {1, 3, 0, 0};
    // The CDF of the weights 1, 3, 0, 0 over their sum 4; the function is given both the count 4
    // and the sum 4.
    const float cdf[] = {0, 0.25f, 1, 1, 1};
    struct Case {
        float u;
        uint32_t index;
        float x;
        float pdf;
    };
    // x is the index plus the fraction of the step covered, and pdf is the step's weight over the
    // sum: u = 0.625 gives index 1, x = 1 + (0.625 − 0.25) / 0.75 = 1.5 and pdf 3 / 4.
    const Case cases[] = {
        {0.0f, 0, 0.0f, 0.25f},
        {0.125f, 0, 0.5f, 0.25f},
        {0.25f, 1, 1.0f, 0.75f},
        {0.625f, 1, 1.5f, 0.75f},
        {kLargestU, 1, 2.0f, 0.75f},  // just below 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        const DistributionSample1D s = SamplePiecewiseConstant1D(cdf, weights, 4, 4.0f, c.u);
        EXPECT_EQ(s.index, c.index);
        EXPECT_FLOAT_EQ(s.x, c.x);
        EXPECT_EQ(s.pdf, c.pdf);
    }
    // Against a linear scan over random tables with runs of zero-weight steps,
    // table sizes of both parities and u at and between the entries.
    HostSrand(5);
    for (uint32_t n : {2u, 3u, 7u, 200u, 400u, 401u}) {
        std::vector<float> w(n), c(n + 1, 0.0f);
        // A step is zero when one draw is divisible by 3, otherwise a second draw modulo 7, which
        // can also be zero; the middle step is forced to 1 so the sum is never zero.
        for (uint32_t j = 0; j < n; ++j) w[j] = HostRand() % 3 == 0 ? 0.0f : float(HostRand() % 7);
        w[n / 2] = 1.0f;
        for (uint32_t j = 1; j <= n; ++j) c[j] = c[j - 1] + w[j - 1];
        // Normalised by the last entry, so c[n] becomes 1.
        for (uint32_t j = 1; j <= n; ++j) c[j] /= c[n];
        std::vector<float> us = {0.0f, kLargestU};
        for (uint32_t j = 0; j < n; ++j) {
            if (c[j] < 1.0f) us.push_back(c[j]);  // draws lie in [0, 1)
        }
        for (int k = 0; k < 200; ++k) us.push_back(float(HostRand()) / 32768.0f);
        for (float u : us) {
            uint32_t expected = 0;
            // The reference answer is the largest j with c[j] <= u. A zero-weight step j has c[j]
            // == c[j+1], so the scan moves past it, and a zero tail sits at 1, above every draw;
            // that is why the chosen step must have a positive weight.
            for (uint32_t j = 0; j < n; ++j) expected = c[j] <= u ? j : expected;
            ASSERT_EQ(FindCdfInterval(c.data(), n, u), expected) << "n " << n << " u " << u;
            ASSERT_GT(w[expected], 0.0f) << "a zero-weight step was chosen";
        }
    }

    // A table of one cell, and a zero sum.
    const DistributionSample1D one = SamplePiecewiseConstant1D(cdf, weights, 1, 4.0f, 0.7f);
    // A one-cell table is expected to give x = 0 and pdf 1 for any draw, here 0.7.
    EXPECT_EQ(one.x, 0.0f);
    EXPECT_EQ(one.pdf, 1.0f);
    // A zero sum gives pdf 1 instead of a division by zero.
    EXPECT_EQ(SamplePiecewiseConstant1D(cdf, weights, 4, 0.0f, 0.5f).pdf, 1.0f);
}

// The check image's sampler searches groups of samples together; it must give
// exactly the histogram of drawing the samples one after another.
TEST(SamplingDistribution2D, HistogramEqualsSampleBySample) {
    std::vector<float4> image(size_t(kNu) * kNv);
    HostSrand(3);
    // A pixel is zero when one draw is divisible by 5, otherwise a random brightness, with green
    // and blue at a half and a quarter of red.
    for (float4& p : image) {
        const float v = HostRand() % 5 == 0 ? 0.0f : float(HostRand()) / 1000.0f;
        p = float4{v, 0.5f * v, 0.25f * v, 1};
    }
    // A whole row of zero weight, which the grouped search must skip exactly as Sample does.
    for (uint32_t u = 0; u < kNu; ++u) image[17 * kNu + u] = float4{0, 0, 0, 1};  // an empty row
    Distribution d;
    ASSERT_TRUE(d.Build(image.data(), kNu, kNv));

    const uint64_t samples = 100003;  // not a multiple of any group size
    std::vector<float> fast(size_t(kNu) * kNv, 0.0f), plain(fast.size(), 0.0f);
    // Two generators with the same seed: one feeds the grouped histogram, the other the plain
    // loop.
    MultiplyWithCarryUniform a{4242, 999}, b{4242, 999};
    AccumulateSamplingHistogram(d, a, samples, fast.data());
    for (uint64_t i = 0; i < samples; ++i) {
        // u1 is drawn before u2 for each sample, and the grouped sampler must follow that order
        // for the results to match.
        const float u1 = b.Next();
        const float u2 = b.Next();
        const DistributionSample2D s = d.Sample(u1, u2);
        // The same weight the histogram adds per sample, row.pdf * column.pdf, summed in sample
        // order; a bitwise match needs the grouped path to add in that order too.
        plain[size_t(s.row.index) * kNu + s.column.index] += s.column.pdf * s.row.pdf;
    }
    EXPECT_TRUE(sameFloats(fast.data(), plain.data(), fast.size()));
    // Equal final generator states show that the grouped path consumed exactly two draws per
    // sample.
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.w, b.w);
}

// Drawing many samples reproduces the image's weights: a chi-square test over the
// cells of a small map with a deterministic generator. The same counts measured
// against the weights of a wrong table (no sin θ, or columns shifted by one) fail
// the same bound by far, so the bound catches such faults.
TEST(SamplingDistribution2D, SamplesFollowTheWeightedLuminance) {
    constexpr uint32_t nu = 16, nv = 8;
    std::vector<float4> image(size_t(nu) * nv);
    HostSrand(77);
    for (uint32_t v = 0; v < nv; ++v) {
        for (uint32_t u = 0; u < nu; ++u) {
            const float base = 0.2f + float(HostRand()) / 32768.0f;
            // Cell (5, 2) is 20 times brighter in red and green; blue is not boosted.
            const float boost = (u == 5 && v == 2) ? 20.0f : 1.0f;  // a small "sun"
            image[v * nu + u] = float4{base * boost, 0.5f * base * boost, 2.0f * base, 1};
        }
    }
    Distribution d;
    ASSERT_TRUE(d.Build(image.data(), nu, nv));

    const uint64_t samples = 400000;
    std::vector<double> counts(size_t(nu) * nv, 0.0);
    MultiplyWithCarryUniform random{362436069u, 521288629u};
    for (uint64_t i = 0; i < samples; ++i) {
        const float u1 = random.Next();
        const float u2 = random.Next();
        const DistributionSample2D s = d.Sample(u1, u2);
        ASSERT_LT(s.row.index, nv);
        ASSERT_LT(s.column.index, nu);
        counts[s.row.index * nu + s.column.index] += 1;
        // The probability the sampler reports is the cell's share of the weights.
        const float p = s.row.pdf * s.column.pdf;
        // The product of the two pdfs must equal the cell's weight over marginalIntegral, which
        // ties both factors to Build's tables.
        ASSERT_NEAR(p, d.func[s.row.index * nu + s.column.index] / d.marginalIntegral, 1e-6f);
    }

    // Turns the given weights into expected counts, sums (count − expected)² / expected over all
    // 128 cells and divides by 127 degrees of freedom; the result is near 1 when the counts follow
    // the weights.
    auto chiSquarePerCell = [&](auto weightOf) {
        double total = 0;
        for (uint32_t v = 0; v < nv; ++v)
            for (uint32_t u = 0; u < nu; ++u) total += weightOf(u, v);
        double chi = 0;
        for (uint32_t v = 0; v < nv; ++v) {
            for (uint32_t u = 0; u < nu; ++u) {
                const double expected = samples * weightOf(u, v) / total;
                const double diff = counts[v * nu + u] - expected;
                chi += diff * diff / expected;
            }
        }
        return chi / (nu * nv - 1);
    };
    auto luminance = [&](uint32_t u, uint32_t v) {
        const float4& p = image[v * nu + u];
        return 0.212671 * p.x + 0.71516 * p.y + 0.072169 * p.z;
    };
    // The sine of the row's centre angle, the factor that WeightsAreLuminanceTimesSinTheta checks
    // in Build.
    auto sinTheta = [&](uint32_t v) { return std::sin(M_PI * (v + 0.5) / nv); };

    // 127 degrees of freedom: chi²/dof has a spread of about 0.13 around 1.
    const double bound = 1.6;
    EXPECT_LT(chiSquarePerCell([&](uint32_t u, uint32_t v) { return luminance(u, v) * sinTheta(v); }), bound);
    // The same counts measured against wrong weights must exceed ten times the bound.
    EXPECT_GT(chiSquarePerCell([&](uint32_t u, uint32_t v) { return luminance(u, v); }), 10 * bound)
        << "without the sin θ factor";
    EXPECT_GT(chiSquarePerCell([&](uint32_t u, uint32_t v) { return luminance((u + 1) % nu, v) * sinTheta(v); }),
              10 * bound)
        << "columns shifted by one";
}

TEST(SamplingDistribution2D, CopyToDeviceAndRelease) {
    std::vector<float4> image = blackImage(kNu, kNv);
    image[50 * kNu + 7] = float4{1, 2, 3, 1};
    image[120 * kNu + 399] = float4{4, 0, 0, 1};
    Distribution d;
    ASSERT_TRUE(d.Build(image.data(), kNu, kNv));
    ASSERT_TRUE(d.CopyToDevice());
    EXPECT_TRUE(d.onDevice);
    // The conditional table is compared over (nu + 1)·(nv + 1) entries, that is nv + 1 rows of nu
    // + 1, one row more than the image has.
    const size_t conditional = size_t(kNu + 1) * (kNv + 1);
    EXPECT_TRUE(sameFloats(deviceFloats(d.deviceConditionalCdf, conditional).data(), d.conditionalCdf, conditional));
    EXPECT_TRUE(sameFloats(deviceFloats(d.deviceMarginalCdf, kNv + 1).data(), d.marginalCdf, kNv + 1));
    EXPECT_TRUE(sameFloats(deviceFloats(d.deviceFunc, size_t(kNu) * kNv).data(), d.func, size_t(kNu) * kNv));
    EXPECT_TRUE(sameFloats(deviceFloats(d.deviceMarginalFunc, kNv).data(), d.marginalFunc, kNv));

    // The device tables sample like the host tables.
    const DistributionSample2D host = d.Sample(0.7f, 0.2f);
    // SampleDistributionTables, given the device copies with the same sizes, integral and draws,
    // must pick the same row and column as Sample does on the host tables.
    const DistributionSample2D device =
        SampleDistributionTables(d.deviceFunc, d.deviceMarginalFunc, d.deviceConditionalCdf, d.deviceMarginalCdf,
                                 d.nu, d.nv, d.marginalIntegral, 0.7f, 0.2f);
    EXPECT_EQ(host.row.index, device.row.index);
    EXPECT_EQ(host.column.index, device.column.index);

    // Release frees every array, host and device, and may be repeated.
    float* deviceArrays[] = {d.deviceFunc, d.deviceMarginalFunc, d.deviceConditionalCdf, d.deviceMarginalCdf};
    d.Release();
    EXPECT_EQ(d.func, nullptr);
    EXPECT_EQ(d.marginalFunc, nullptr);
    EXPECT_EQ(d.conditionalCdf, nullptr);
    EXPECT_EQ(d.marginalCdf, nullptr);
    EXPECT_EQ(d.deviceFunc, nullptr);
    EXPECT_EQ(d.deviceConditionalCdf, nullptr);
    // A second free of each pointer returns InvalidValue, showing that Release already freed it.
    for (float* p : deviceArrays) EXPECT_EQ(devFree(p), DevError::InvalidValue) << "already freed";
    // Fetches the error left by the failed frees before the test goes on.
    devGetLastError();
    // A second Release on the null members must also run through.
    d.Release();

    // Building again replaces the tables.
    ASSERT_TRUE(d.Build(image.data(), kNu, kNv));
    // Building again at a different size replaces both the tables and the sizes.
    ASSERT_TRUE(d.Build(image.data(), 4, 2));
    EXPECT_EQ(d.nu, 4u);
}

TEST(SamplingDistribution2D, DeviceFailuresAreReportedAndReleasable) {
    const std::vector<float4> image = blackImage(8, 4);
    struct Case {
        const char* what;
        DevFaultPlan plan;
        const char* error;
    };
    // Each helper sets one fault: the n-th allocation fails, the n-th allocation returns null, or
    // the n-th copy fails. The distribution has four device arrays, so 4 is the last of each.
    auto allocation = [](unsigned n) {
        DevFaultPlan p;
        p.failAllocationAt = n;
        return p;
    };
    auto nullAllocation = [](unsigned n) {
        DevFaultPlan p;
        p.nullAllocationAt = n;
        return p;
    };
    auto copy = [](unsigned n) {
        DevFaultPlan p;
        p.failCopyAt = n;
        return p;
    };
    // noDevice makes the device layer report that no device exists.
    DevFaultPlan gone;
    gone.noDevice = true;
    const Case cases[] = {
        {"first allocation", allocation(1), "Cuda run error: out of memory"},
        {"last allocation", allocation(4), "Cuda run error: out of memory"},
        {"allocation without memory", nullAllocation(3), "Cuda run error: out of memory"},
        {"first copy", copy(1), "Cuda run error: invalid argument"},
        {"last copy", copy(4), "Cuda run error: invalid argument"},
        {"no device", gone, "Cuda run error: no device available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Distribution d;
        ASSERT_TRUE(d.Build(image.data(), 8, 4));
        // The plan is active only for CopyToDevice and is cleared straight after, so Release and
        // the checks run without faults.
        devSetFaultPlan(c.plan);
        bool ok = true;
        const auto log = CaptureLog([&] { ok = d.CopyToDevice(); });
        devClearFaultPlan();
        devGetLastError();
        EXPECT_FALSE(ok);
        // Exactly one error line, carrying the device layer's message, is expected for each
        // failure.
        EXPECT_EQ(log.errors, Messages{c.error});
        // onDevice is expected to stay true after a failed copy, and Release must then free every
        // device array that was allocated before the fault.
        EXPECT_TRUE(d.onDevice);
        float* allocated[] = {d.deviceFunc, d.deviceMarginalFunc, d.deviceConditionalCdf, d.deviceMarginalCdf};
        d.Release();
        for (float* p : allocated) {
            // Null entries were never allocated; every other one must already be freed.
            if (p != nullptr) {
                EXPECT_EQ(devFree(p), DevError::InvalidValue) << "left allocated after Release";
            }
        }
        devGetLastError();
    }
}

TEST(SamplingDistribution2D, TestImagesAreWrittenBelowSaveTestInfo) {
    std::vector<float4> image = blackImage(kNu, kNv);
    image[10 * kNu + 300] = float4{5, 5, 5, 1};
    Distribution d;
    ASSERT_TRUE(d.Build(image.data(), kNu, kNv));

    MorvaneTest::TempDir tmp;
    // Runs in an empty temporary directory, so the relative Save/TestInfo paths start out missing.
    MorvaneTest::ScopedWorkingDirectory cwd(tmp.path());
    // Without the folder the writers report their failure, the check still passes.
    bool ok = false;
    const auto missing = CaptureLog([&] { ok = SaveSamplingTestImages(d); });
    EXPECT_TRUE(ok);
    // One error per image file, two in all; the save reports success anyway and creates no folder.
    EXPECT_EQ(missing.errors.size(), 2u) << missing.text;
    EXPECT_FALSE(std::filesystem::exists("Save"));

    std::filesystem::create_directories("Save/TestInfo");
    const auto written = CaptureLog([&] { ok = SaveSamplingTestImages(d); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(written.errors, Messages{});
    int w = 0, h = 0;
    const std::vector<unsigned char> cdf = ImageTest::ReadRgba("Save/TestInfo/EnvironmentLight_Cdf_2D.png", w, h);
    // The CDF image has nu + 1 columns, one per CDF entry, and nv rows.
    EXPECT_EQ(w, 401);
    EXPECT_EQ(h, 200);
    ASSERT_EQ(cdf.size(), size_t(401) * 200 * 4);
    // Grey level read from the red byte of pixel (x, y).
    auto cdfGrey = [&](int x, int y) { return cdf[(size_t(y) * 401 + x) * 4]; };
    EXPECT_EQ(cdfGrey(300, 10), 0);    // bright row: 0 up to the pixel
    EXPECT_EQ(cdfGrey(301, 10), 255);  // and 1 after it
    EXPECT_EQ(cdfGrey(200, 50), 127);  // an empty row is uniform: 0.5 → trunc(0.5 · 255.9)
    EXPECT_EQ(cdfGrey(400, 50), 255);

    const std::vector<unsigned char> sampled =
        ImageTest::ReadRgba("Save/TestInfo/EnvironmentLight_sampled_2D_vec.png", w, h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 200);
    ASSERT_EQ(sampled.size(), size_t(400) * 200 * 4);
    size_t lit = 0;
    // Counts the pixels whose red byte is nonzero.
    for (size_t i = 0; i < size_t(400) * 200; ++i) lit += sampled[i * 4] != 0;
    EXPECT_EQ(lit, 1u) << "every sample lands in the bright cell";
    // The bright cell shows full brightness, 255.
    EXPECT_EQ(sampled[(size_t(10) * 400 + 300) * 4], 255);

    // Tables missing.
    Distribution empty;
    // A distribution that was never built has no tables, so the save fails and logs one error.
    const auto none = CaptureLog([&] { ok = SaveSamplingTestImages(empty); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(none.errors, Messages{"No probability density map generated"});
}

TEST(SamplingDistribution2D, BuildRefusesAMissingImage) {
    Distribution d;
    bool ok = true;
    // A null image is refused with one logged error, and no tables are allocated.
    const auto log = CaptureLog([&] { ok = d.Build(nullptr, 400, 200); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(d.func, nullptr);
    const std::vector<float4> image = blackImage(1, 1);
    // A zero width is refused as well.
    CaptureLog([&] { ok = d.Build(image.data(), 0, 1); });
    EXPECT_FALSE(ok);
}
