// Slice images of the volume tool: geometry per axis, windowing, label colours,
// alpha, and the PNG export of a slice series.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "support/TestSupport.h"
#include "support/LogCapture.h"
#include "tests/MorvaneAlgorithm/Volume/LoadVolumeTestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using MorvaneTest::SetVolume;
namespace fs = std::filesystem;

namespace {

// Uses int channels so gtest prints numbers, not raw bytes, and the defaulted == compares all four
// channels.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// Lets gtest print a mismatched pixel as (r, g, b, a).
std::ostream& operator<<(std::ostream& os, const Rgba& p) {
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

// Reads pixel (i, j) of a row-major RGBA8 image, four bytes per pixel; the offset is widened to
// size_t before the multiply.
Rgba pixelOf(const uint8_t* image, uint32_t width, uint32_t i, uint32_t j) {
    const uint8_t* p = image + (size_t{i} + size_t{width} * j) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}

// Pixel (i, j) of the slice image the volume drew last.
Rgba pixelOf(const LoadVolume& v, uint32_t i, uint32_t j) { return pixelOf(v.m_Image.get(), v.m_ImageWidth, i, j); }

// The pixels of row 0 of the current image.
std::vector<Rgba> rowOf(const LoadVolume& v) {
    std::vector<Rgba> row;
    for (uint32_t i = 0; i < v.m_ImageWidth; ++i) row.push_back(pixelOf(v, i, 0));
    return row;
}

Rgba grey(int value, int alpha = 255) { return Rgba{value, value, value, alpha}; }

// X = 4, Y = 3, Z = 2 with voxel (x, y, z) = x + 10·y + 100·z, spacing (0.5, 2, 3).
void setCoordinateVolume(LoadVolume& v) {
    // x runs fastest, then y, then z, so each value names its voxel: 123 is (3, 2, 1).
    std::vector<float> values;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) values.push_back(static_cast<float>(x + 10 * y + 100 * z));
    SetVolume(v, uint3{4, 3, 2}, values);
    // Unequal spacings let the physical sizes show which axes form the image's width and height.
    v.m_Spacing = float3{0.5f, 2.0f, 3.0f};
}

}  // namespace

TEST(LoadVolumeSlice, GeometryOfEachAxis) {
    struct Case {
        int axis;
        unsigned slice;
        uint32_t width;
        uint32_t height;
        float physicalWidth;
        float physicalHeight;
        int (*voxel)(unsigned slice, int i, int j);  // value shown at pixel (i, j)
        unsigned count;                              // slices along the axis
    };
    // Axis 0 draws Y across and Z down, axis 1 X and Z, axis 2 X and Y; physical size is pixels
    // times spacing, e.g. axis 0 gives 3 · 2 = 6 by 2 · 3 = 6. Axis 7 is drawn like axis 2.
    const Case cases[] = {
        {0, 2, 3, 2, 6.0f, 6.0f, [](unsigned s, int i, int j) { return int(s) + 10 * i + 100 * j; }, 4},
        {1, 1, 4, 2, 2.0f, 6.0f, [](unsigned s, int i, int j) { return i + 10 * int(s) + 100 * j; }, 3},
        {2, 1, 4, 3, 2.0f, 6.0f, [](unsigned s, int i, int j) { return i + 10 * j + 100 * int(s); }, 2},
        {7, 0, 4, 3, 2.0f, 6.0f, [](unsigned s, int i, int j) { return i + 10 * j + 100 * int(s); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        LoadVolume v;
        setCoordinateVolume(v);
        // With the window [0, 255] a value below 250 is drawn as its own grey.
        ASSERT_TRUE(v.GenerateSliceImage(c.axis, c.slice, false, 0.0f, 255.0f, false, false));
        EXPECT_EQ(v.m_ImageWidth, c.width);
        EXPECT_EQ(v.m_ImageHeight, c.height);
        EXPECT_EQ(v.m_ImagePhysicalWidth, c.physicalWidth);
        EXPECT_EQ(v.m_ImagePhysicalHeight, c.physicalHeight);
        // Every pixel must show the voxel its case's formula names, e.g. axis 0, slice 2, pixel
        // (1, 1) is voxel (2, 1, 1) = 112.
        for (uint32_t j = 0; j < c.height; ++j)
            for (uint32_t i = 0; i < c.width; ++i) EXPECT_EQ(pixelOf(v, i, j), grey(c.voxel(c.slice, i, j))) << i << "," << j;
        // A slice equal to the count along the axis is one past the end and fails.
        EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.GenerateSliceImage(c.axis, c.count, false, 0, 255, false, false)); }),
                  std::vector<std::string>{"Out of index."});
    }
    LoadVolume empty;
    // A volume without data fails before any slice is drawn.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(empty.GenerateSliceImage(2, 0, false, 0, 1, false, false)); }),
              std::vector<std::string>{"Not loaded the data available for processing."});
}

TEST(LoadVolumeSlice, Windowing) {
    LoadVolume v;
    SetVolume(v, uint3{5, 1, 1}, {10.0f, 10.5f, 11.0f, 11.5f, 9.0f});
    // An empty window counts as a width of 1.
    ASSERT_TRUE(v.GenerateSliceImage(2, 0, false, 10.0f, 10.0f, false, false));
    // With width 1 from 10, 10.5 gives 0.5 · 255.9 = 127.95, grey 127; 11.5 above the window is
    // held at white and 9 below it is black.
    EXPECT_EQ(rowOf(v), (std::vector<Rgba>{grey(0), grey(127), grey(255), grey(255), grey(0)}));
    ASSERT_TRUE(v.GenerateSliceImage(2, 0, true, 10.0f, 10.0f, false, false));
    // With clipping on, 11.5 above the window turns black while 11, the top of the window, stays
    // white.
    EXPECT_EQ(rowOf(v), (std::vector<Rgba>{grey(0), grey(127), grey(255), grey(0), grey(0)}));

    // A voxel exactly at the top of the window is full white, also when values
    // above the window are clipped.
    const float windows[][2] = {{0.0f, 3.0f}, {-1024.0f, 3617.0f}, {0.1f, 0.7f}, {1.0f, 1000.3f}, {-0.3f, 49.9f}};
    for (const auto& w : windows) {
        SCOPED_TRACE(std::to_string(w[0]) + " .. " + std::to_string(w[1]));
        SetVolume(v, uint3{2, 1, 1}, {w[0], w[1]});
        ASSERT_TRUE(v.GenerateSliceImage(2, 0, true, w[0], w[1], false, false));
        EXPECT_EQ(rowOf(v), (std::vector<Rgba>{grey(0), grey(255)}));
    }
}

TEST(LoadVolumeSlice, AlphaFromValueIsClampedToTheWindow) {
    LoadVolume v;
    SetVolume(v, uint3{5, 1, 1}, {9.0f, 10.0f, 10.5f, 11.0f, 12.0f});
    ASSERT_TRUE(v.GenerateSliceImage(2, 0, true, 10.0f, 11.0f, false, true));
    // Alpha follows the windowed value clamped to [0, 1]: 12 is clipped to black yet keeps alpha
    // 255, and 9 and 10 get alpha 0.
    EXPECT_EQ(rowOf(v), (std::vector<Rgba>{grey(0, 0), grey(0, 0), grey(127, 127), grey(255, 255), grey(0, 255)}));
    ASSERT_TRUE(v.GenerateSliceImage(2, 0, false, 10.0f, 11.0f, false, true));
    // Without clipping, the value above the window is white and opaque.
    EXPECT_EQ(rowOf(v).back(), grey(255, 255));
}

TEST(LoadVolumeSlice, MaskLabelsColourTheVoxels) {
    LoadVolume v;
    SetVolume(v, uint3{5, 1, 1}, {1.0f, 1.0f, 1.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 2.0f, 2.0f, 1.0f});
    ASSERT_TRUE(v.ComputeStatistics());
    v.m_MaskData[3] = 5.0f;  // a value without a label
    // Each label colour is scaled by the windowed voxel value: label 1 at value 0.5 gives red 127,
    // and the unlabelled 5 gives opaque black.
    ASSERT_TRUE(v.GenerateSliceImage(2, 0, false, 0.0f, 1.0f, true, false));
    // Labels 0, 1, 2 have the colours white, red and green.
    EXPECT_EQ(rowOf(v), (std::vector<Rgba>{grey(255), Rgba{255, 0, 0, 255}, Rgba{0, 255, 0, 255}, Rgba{0, 0, 0, 255},
                                           Rgba{127, 0, 0, 255}}));
    // With the mask off, the same voxel is plain grey again.
    ASSERT_TRUE(v.GenerateSliceImage(2, 0, false, 0.0f, 1.0f, false, false));
    EXPECT_EQ(pixelOf(v, 1, 0), grey(255));
}

TEST(LoadVolumeSlice, ImageBufferAndPhysicalSize) {
    LoadVolume v;
    setCoordinateVolume(v);
    ASSERT_TRUE(v.GenerateSliceImage(2, 0, false, 0, 255, false, false));
    const uint8_t* buffer = v.m_Image.get();
    // Stepping through the slices of one axis keeps the buffer.
    ASSERT_TRUE(v.GenerateSliceImage(2, 1, false, 0, 255, false, false));
    EXPECT_EQ(v.m_Image.get(), buffer);
    ASSERT_TRUE(v.GenerateSliceImage(0, 0, false, 0, 255, false, false));
    // Axis 0 gives a Y by Z image, 3 · 2 = 6 pixels.
    EXPECT_EQ(v.m_ImageWidth * v.m_ImageHeight, 6u);

    // A zero X spacing makes the physical width 4 · 0 = 0.
    v.m_Spacing = float3{0.0f, 1.0f, 1.0f};
    testing::internal::CaptureStdout();
    // The call still returns true; the error is printed, and both physical sides fall back to 1,
    // the height too, although 3 · 1 would be valid.
    EXPECT_TRUE(v.GenerateSliceImage(2, 0, false, 0, 255, false, false));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error found in computing real width and height of the image!"),
              std::string::npos);
    EXPECT_EQ(v.m_ImagePhysicalWidth, 1.0f);
    EXPECT_EQ(v.m_ImagePhysicalHeight, 1.0f);
}

TEST(LoadVolumeSlicePng, WritesOneFilePerSlice) {
    MorvaneTest::TempDir dir;
    LoadVolume v;
    std::vector<float> values(4 * 4 * 3);
    // Values of 5 · index stay at or below 235, inside the window [0, 255], so each grey equals
    // its value.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i * 5);
    SetVolume(v, uint3{4, 4, 3}, values);
    ASSERT_TRUE(v.SaveSlicesToPng(dir.path().string(), "vol", 2, false, 0.0f, 255.0f, false, false));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Files are named prefix-[slice].png; sorting makes the check independent of directory order.
    EXPECT_EQ(names, (std::vector<std::string>{"vol-[0].png", "vol-[1].png", "vol-[2].png"}));
    for (unsigned z = 0; z < 3; ++z) {
        SCOPED_TRACE(z);
        unsigned width = 0, height = 0;
        const auto rgba = LoadImageRGBA8(dir.file("vol-[" + std::to_string(z) + "].png"), width, height);
        ASSERT_NE(rgba, nullptr);
        EXPECT_EQ(width, 4u);
        EXPECT_EQ(height, 4u);
        // Pixel (3, 2) of slice z is voxel index 3 + 4 · 2 + 16 · z, e.g. 27 for z = 1, grey 135.
        EXPECT_EQ(pixelOf(rgba.get(), 4, 3, 2), grey(5 * (3 + 4 * 2 + 16 * static_cast<int>(z))));
    }
    // The image keeps the last slice.
    EXPECT_EQ(pixelOf(v, 1, 1), grey(5 * (1 + 4 + 32)));

    // The transparent form carries the windowed value as alpha.
    ASSERT_TRUE(v.SaveSlicesToPng(dir.path().string(), "alpha", 0, false, 0.0f, 255.0f, false, true));
    unsigned width = 0, height = 0;
    // The alpha image holds one byte per pixel, indexed i + width · j.
    const auto alpha = LoadImageAlpha(dir.file("alpha-[1].png"), width, height);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(width, 4u);   // Y
    EXPECT_EQ(height, 3u);  // Z
    // Slice x = 1, pixel (2, 1) is voxel (1, 2, 1): index 25, alpha 125.
    EXPECT_EQ(alpha[2 + 4 * 1], 5 * (1 + 4 * 2 + 16 * 1));
}

TEST(LoadVolumeSlicePng, FailedSlicesAreReported) {
    MorvaneTest::TempDir dir;
    LoadVolume v;
    SetVolume(v, uint3{2, 2, 3}, std::vector<float>(12, 1.0f));
    std::vector<std::string> errors =
        CapturedErrors([&] { EXPECT_FALSE(v.SaveSlicesToPng(dir.file("missing"), "vol", 2, false, 0, 1, false, false)); });
    ASSERT_GE(errors.size(), 3u);
    // Only the last three messages, one per slice, are compared.
    errors.erase(errors.begin(), errors.end() - 3);
    EXPECT_EQ(errors, (std::vector<std::string>{"Unable to save the 0-th image.", "Unable to save the 1-th image.",
                                                "Unable to save the 2-th image."}));

    LoadVolume empty;
    // With no data, the export stops with a single message.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(empty.SaveSlicesToPng(dir.path().string(), "vol", 2, false, 0, 1, false, false)); }),
              std::vector<std::string>{"Not loaded the data available for processing."});
}
