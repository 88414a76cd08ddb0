// Resampling of float RGBA images and float volumes: sizes, clamped edges,
// constants and ramps, unchanged axes, independent channels, and failures that
// leave the input as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ImageTestSupport.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"

using namespace MorvaneAlgorithm;
using ImageTest::CaptureLog;
using ImageTest::ErrorLine;
using testing::HasSubstr;

namespace {

float random01() { return float(HostRand()) / 32768.0f; }

std::vector<float4> randomImage(unsigned w, unsigned h) {
    std::vector<float4> v(size_t(w) * h);
    for (float4& p : v) p = make_float4(random01(), random01() * 10, -random01(), random01());
    return v;
}

// A volume allocated the way ResizeVolume expects (new[]), freed by the test.
struct Volume {
    float* data = nullptr;
    explicit Volume(const std::vector<float>& values) : data(new float[values.size()]) {
        std::copy(values.begin(), values.end(), data);
    }
    ~Volume() { delete[] data; }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
};

size_t voxels(uint3 r) { return size_t(r.x) * r.y * r.z; }

}  // namespace

TEST(ImageFilesResizeImage, ConstantStaysConstantAtEveryPixelAndColourSurvivesZeroAlpha) {
    struct Case {
        unsigned w, h, nw, nh;
    };
    const Case cases[] = {{16, 8, 5, 3}, {5, 3, 16, 8}, {16, 8, 16, 3}, {7, 7, 20, 2}, {9, 4, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh);
        // Colour with zero alpha: an alpha-weighted filter would lose it.
        const std::vector<float4> src(size_t(c.w) * c.h, make_float4(0.2f, 5.0f, -0.75f, 0.0f));
        std::unique_ptr<float4[]> out = ResizeImageRGBA32F(src.data(), c.w, c.h, c.nw, c.nh);
        ASSERT_TRUE(out);
        for (size_t i = 0; i < size_t(c.nw) * c.nh; ++i) {
            ASSERT_NEAR(out[i].x, 0.2f, 1e-5f) << i;
            ASSERT_NEAR(out[i].y, 5.0f, 1e-5f) << i;
            ASSERT_NEAR(out[i].z, -0.75f, 1e-5f) << i;
            ASSERT_EQ(out[i].w, 0.0f) << i;
        }
    }
}

TEST(ImageFilesResizeImage, RampStaysARampAndEachChannelIsFilteredOnItsOwn) {
    // x carries a horizontal ramp, y a vertical one, z a step, w an alpha ramp.
    const unsigned w = 64, h = 32, nw = 16, nh = 48;
    std::vector<float4> src(size_t(w) * h);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            src[y * w + x] = make_float4(float(x), float(y), x < w / 2 ? 0.0f : 1.0f, float(x) / (w - 1));
        }
    }
    const std::vector<float4> copy = src;
    std::unique_ptr<float4[]> out = ResizeImageRGBA32F(src.data(), w, h, nw, nh);
    ASSERT_TRUE(out);
    EXPECT_EQ(0, std::memcmp(copy.data(), src.data(), copy.size() * sizeof(float4)));  // source untouched

    // Output pixel i covers source pixels around (i + 0.5) * scale - 0.5.
    const float sx = float(w) / nw, sy = float(h) / nh;
    for (unsigned y = 0; y < nh; ++y) {
        for (unsigned x = 0; x < nw; ++x) {
            const float4 p = out[y * nw + x];
            const float cx = (x + 0.5f) * sx - 0.5f, cy = (y + 0.5f) * sy - 0.5f;
            // Away from the clamped edges a linear ramp is reproduced.
            if (x >= 2 && x + 2 < nw) {
                EXPECT_NEAR(p.x, cx, 1e-3f) << x << "," << y;
                EXPECT_NEAR(p.w, cx / (w - 1), 1e-4f) << x << "," << y;
            }
            if (y >= 2 && y + 2 < nh) {
                EXPECT_NEAR(p.y, cy, 1e-3f) << x << "," << y;
            }
            // Each channel only sees its own values: x does not depend on the row.
            EXPECT_NEAR(p.x, out[x].x, 1e-4f);
            EXPECT_NEAR(p.y, out[y * nw].y, 1e-4f);
            // The step stays a step: flat on both sides of the edge.
            if (x + 3 < nw / 2) {
                EXPECT_NEAR(p.z, 0.0f, 1e-5f);
            }
            if (x > nw / 2 + 2) {
                EXPECT_NEAR(p.z, 1.0f, 1e-5f);
            }
        }
    }
    // Clamped edges: the ramp is monotonic right to the border and stays in range.
    for (unsigned x = 1; x < nw; ++x) EXPECT_GT(out[x].x, out[x - 1].x);
    EXPECT_GE(out[0].x, -0.5f);
    EXPECT_LE(out[nw - 1].x, float(w - 1) + 0.5f);
}

TEST(ImageFilesResizeImage, UnchangedAxisKeepsItsValuesExactly) {
    HostSrand(7);
    const std::vector<float4> src = randomImage(13, 9);
    // Same width: every column's values are resampled only vertically; a uniform
    // column (constant down the image) must come out unchanged.
    std::vector<float4> columns(src.size());
    for (size_t i = 0; i < src.size(); ++i) columns[i] = src[i % 13];
    std::unique_ptr<float4[]> out = ResizeImageRGBA32F(columns.data(), 13, 9, 13, 4);
    ASSERT_TRUE(out);
    for (size_t i = 0; i < 13 * 4; ++i) {
        EXPECT_NEAR(out[i].x, src[i % 13].x, 1e-6f) << i;
        EXPECT_NEAR(out[i].y, src[i % 13].y, 1e-5f) << i;
    }
    // Same size: an exact copy.
    out = ResizeImageRGBA32F(src.data(), 13, 9, 13, 9);
    ASSERT_TRUE(out);
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_NEAR(out[i].x, src[i].x, 1e-6f) << i;
        EXPECT_NEAR(out[i].z, src[i].z, 1e-6f) << i;
    }
}

TEST(ImageFilesResizeImage, Failures) {
    const std::vector<float4> src(4, make_float4(1, 1, 1, 1));
    struct Case {
        const float4* source;
        unsigned w, h, nw, nh;
        int failAllocation, failResize;
        const char* message;
    };
    const Case cases[] = {
        {src.data(), 2, 2, 0, 3, 0, 0, "Unable to resize."},
        {src.data(), 2, 2, 3, 0, 0, 0, "Unable to resize."},
        {src.data(), 0, 2, 3, 3, 0, 0, "Unable to resize."},
        {nullptr, 2, 2, 3, 3, 0, 0, "Unable to resize."},
        {src.data(), 2, 2, 0x80000000u, 1, 0, 0, "Unable to resize."},
        {src.data(), 2, 2, 3, 3, 0, 1, "Unable to resize."},
        {src.data(), 2, 2, 3, 3, 1, 0, "Unable to apply for sufficient memory."},
    };
    for (const Case& c : cases) {
        ImageFilesFaultInjection::FailAllocation(c.failAllocation);
        ImageFilesFaultInjection::FailResize(c.failResize);
        std::unique_ptr<float4[]> out;
        const std::string log = CaptureLog([&] { out = ResizeImageRGBA32F(c.source, c.w, c.h, c.nw, c.nh); });
        EXPECT_FALSE(out);
        EXPECT_THAT(log, HasSubstr(ErrorLine(c.message))) << c.nw << "x" << c.nh;
    }
    ImageFilesFaultInjection::FailAllocation(0);
    ImageFilesFaultInjection::FailResize(0);
}

// ---------------------------------------------------------------- volumes

TEST(ImageFilesResizeVolume, MatchesSliceThenDepthResamplingOfTheImageResampler) {
    // Random voxels, every axis changing, and more than 64 columns per slice so the
    // depth pass runs in several batches.
    HostSrand(11);
    const uint3 from = make_uint3(9, 8, 5), to = make_uint3(12, 7, 3);
    std::vector<float> values(voxels(from));
    for (float& v : values) v = random01() * 100.0f - 20.0f;
    Volume volume(values);
    float* const old = volume.data;
    ASSERT_TRUE(ResizeVolume(from, to, volume.data));
    EXPECT_NE(volume.data, old);  // replaced; the old array was released

    // Reference: each slice with the image resampler, then each column along z.
    std::vector<float> inPlane(size_t(to.x) * to.y * from.z);
    for (unsigned z = 0; z < from.z; ++z) {
        std::vector<float4> slice(size_t(from.x) * from.y);
        for (size_t i = 0; i < slice.size(); ++i) slice[i] = make_float4(values[z * slice.size() + i], 0, 0, 0);
        std::unique_ptr<float4[]> r = ResizeImageRGBA32F(slice.data(), from.x, from.y, to.x, to.y);
        ASSERT_TRUE(r);
        for (size_t i = 0; i < size_t(to.x) * to.y; ++i) inPlane[z * size_t(to.x) * to.y + i] = r[i].x;
    }
    const size_t plane = size_t(to.x) * to.y;
    for (size_t k = 0; k < plane; ++k) {
        std::vector<float4> column(from.z);
        for (unsigned z = 0; z < from.z; ++z) column[z] = make_float4(inPlane[z * plane + k], 0, 0, 0);
        std::unique_ptr<float4[]> r = ResizeImageRGBA32F(column.data(), 1, from.z, 1, to.z);
        ASSERT_TRUE(r);
        for (unsigned z = 0; z < to.z; ++z) {
            ASSERT_NEAR(volume.data[z * plane + k], r[z].x, 1e-4f) << "column " << k << " z " << z;
        }
    }
}

TEST(ImageFilesResizeVolume, ConstantsRampsAndUnchangedSizes) {
    // Constant volume: constant everywhere, edges included.
    {
        Volume volume(std::vector<float>(8 * 6 * 5, 42.0f));
        ASSERT_TRUE(ResizeVolume(make_uint3(8, 6, 5), make_uint3(4, 3, 9), volume.data));
        for (size_t i = 0; i < 4 * 3 * 9; ++i) ASSERT_NEAR(volume.data[i], 42.0f, 1e-4f) << i;
    }
    // A ramp along z only: x and y keep their size, so every slice stays uniform,
    // and the slices follow the ramp.
    {
        const uint3 from = make_uint3(70, 3, 32), to = make_uint3(70, 3, 8);
        std::vector<float> values(voxels(from));
        for (size_t i = 0; i < values.size(); ++i) values[i] = float(i / (70 * 3));
        Volume volume(values);
        ASSERT_TRUE(ResizeVolume(from, to, volume.data));
        for (unsigned z = 0; z < to.z; ++z) {
            const float first = volume.data[z * 70 * 3];
            for (unsigned k = 0; k < 70 * 3; ++k) ASSERT_NEAR(volume.data[z * 70 * 3 + k], first, 1e-5f);
            const float centre = (z + 0.5f) * 4.0f - 0.5f;
            if (z >= 2 && z + 2 < to.z) {  // the filter reaches 8 slices each way
                EXPECT_NEAR(first, centre, 1e-3f) << z;
            }
            if (z > 0) {
                EXPECT_GT(first, volume.data[(z - 1) * 70 * 3]);
            }
        }
    }
    // Same resolution: the values come back (a new array all the same).
    {
        HostSrand(5);
        std::vector<float> values(7 * 5 * 3);
        for (float& v : values) v = random01();
        Volume volume(values);
        ASSERT_TRUE(ResizeVolume(make_uint3(7, 5, 3), make_uint3(7, 5, 3), volume.data));
        for (size_t i = 0; i < values.size(); ++i) ASSERT_NEAR(volume.data[i], values[i], 1e-6f) << i;
    }
}

TEST(ImageFilesResizeVolume, FailuresLeaveTheVolumeUntouched) {
    const uint3 from = make_uint3(4, 3, 5), to = make_uint3(2, 2, 2);
    std::vector<float> values(voxels(from));
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
    struct Case {
        const char* what;
        uint3 to;
        int failAllocation, failResize;
        const char* message;
    };
    const Case cases[] = {
        {"result buffer", to, 1, 0, "Unable to apply for sufficient memory."},
        {"intermediate buffer", to, 2, 0, "Unable to apply for sufficient memory."},
        {"first slice", to, 0, 1, "Unable to resize."},
        {"last slice", to, 0, 5, "Unable to resize."},
        {"depth pass", to, 0, 6, "Unable to resize."},
        {"zero size", make_uint3(2, 0, 2), 0, 0, "Unable to resize."},
        {"too wide", make_uint3(0x80000000u, 1, 1), 0, 0, "Unable to resize."},
        {"too large", make_uint3(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0, 0, "Unable to resize."},
        {"unobtainable", make_uint3(16384, 8192, 0x7FFFFFFFu), 0, 0, "Unable to apply for sufficient memory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Volume volume(values);
        float* const before = volume.data;
        ImageFilesFaultInjection::FailAllocation(c.failAllocation);
        ImageFilesFaultInjection::FailResize(c.failResize);
        bool ok = true;
        const std::string log = CaptureLog([&] { ok = ResizeVolume(from, c.to, volume.data); });
        ImageFilesFaultInjection::FailAllocation(0);
        ImageFilesFaultInjection::FailResize(0);
        EXPECT_FALSE(ok);
        EXPECT_THAT(log, HasSubstr(ErrorLine(c.message)));
        ASSERT_EQ(volume.data, before);
        EXPECT_EQ(std::vector<float>(volume.data, volume.data + values.size()), values);
    }
    float* none = nullptr;
    const std::string log = CaptureLog([&] { EXPECT_FALSE(ResizeVolume(from, to, none)); });
    EXPECT_THAT(log, HasSubstr(ErrorLine("Unable to resize.")));
}
