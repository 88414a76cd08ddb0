/*
 * Tests ImageTexture by writing small PNG files to a temporary directory, loading them into host
 * pixels and, when asked, a device array and texture object, then reading texels on the host and
 * through FetchOnDevice. Grey images load as colour maps with opaque alpha, and RGB images load as
 * grey maps that keep only the first channel. Device failures are injected through DevFaultPlan
 * counters. A freed handle is detected when a second destroy or free of it returns
 * InvalidResourceHandle. Each test that loads a map ends with Release, which must also be callable
 * a second time without logging.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MorvaneAlgorithm/Material/ImageTexture.h"
#include "MorvaneAlgorithm/Material/MaterialTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MaterialTest::ExpectFloat4Near;
using MaterialTest::FetchOnDevice;
using MaterialTest::WritePng;
using MorvaneTest::CapturedErrors;
using Messages = std::vector<std::string>;

namespace {

// Reads a colour map as float4, with each texel byte divided by 255, so a byte of 128 reads as
// about 0.502.
float4 fetchColour(const ImageTexture& t, float u, float v) {
    return devTex2D<float4>(t.texture, u, v);
}
// Reads a single-channel grey map and puts the value in x, so grey and colour reads share the
// float4 result that FetchOnDevice collects.
float4 fetchFirst(const ImageTexture& t, float u, float v) {
    return make_float4(devTex2D<float>(t.texture, u, v), 0.0f, 0.0f, 0.0f);
}

// Texel (x, y) centre of a width × height image in normalised coordinates.
float2 centre(int x, int y, int width, int height) {
    // The 0.5 offset lands on the texel centre, so bilinear filtering returns that texel alone;
    // for x = 1 in an image 2 wide, u = 1.5 / 2 = 0.75.
    return make_float2((x + 0.5f) / static_cast<float>(width), (y + 0.5f) / static_cast<float>(height));
}

}  // namespace

TEST(ImageTexture, FreshTextureIsEmpty) {
    // A value-initialised texture owns no storage and has a map albedo scale of 1, the neutral
    // factor.
    const ImageTexture t{};
    EXPECT_EQ(t.width, 0u);
    EXPECT_EQ(t.height, 0u);
    EXPECT_EQ(t.pixels, nullptr);
    EXPECT_EQ(t.array, nullptr);
    EXPECT_EQ(t.texture, nullptr);
    EXPECT_FALSE(t.onGPU);
    EXPECT_EQ(t.mapAlbedoScale, 1.0f);
}

TEST(ImageTexture, GreyPngLoadsAsGreyColourWithOpaqueAlpha) {
    MorvaneTest::TempDir dir;
    const int w = 3, h = 2;
    // Six values in row-major order for the 3 × 2 image, including both ends of the byte range.
    const std::vector<unsigned char> grey{0, 17, 128, 200, 254, 255};
    WritePng(dir.file("grey.png"), w, h, 1, grey);

    ImageTexture t{};
    // The second argument true also uploads the map to the device, which is why onGPU and texture
    // are checked here.
    ASSERT_TRUE(t.LoadColorMap(dir.file("grey.png"), true));
    EXPECT_EQ(t.width, 3u);
    EXPECT_EQ(t.height, 2u);
    EXPECT_TRUE(t.onGPU);
    ASSERT_NE(t.pixels, nullptr);
    ASSERT_NE(t.texture, nullptr);
    std::vector<float2> uvs;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char g = grey[x + w * y];
            // Colour maps store four bytes per texel, so texel (x, y) starts at 4 * (x + w * y);
            // the grey byte is copied into R, G and B, and alpha is 255.
            const unsigned char* p = t.pixels + 4 * (x + w * y);
            EXPECT_EQ(p[0], g);
            EXPECT_EQ(p[1], g);
            EXPECT_EQ(p[2], g);
            EXPECT_EQ(p[3], 255);
            uvs.push_back(centre(x, y, w, h));
        }
    // On the device each texel centre reads (g, g, g, 255) / 255.
    const std::vector<float4> texels = FetchOnDevice(t, uvs, fetchColour);
    for (size_t i = 0; i < texels.size(); ++i) {
        const float g = grey[i] / 255.0f;
        ExpectFloat4Near(texels[i], make_float4(g, g, g, 1.0f), "texel " + std::to_string(i));
    }
    t.Release();
}

TEST(ImageTexture, ColourMapWrapsAndFiltersBilinearly) {
    MorvaneTest::TempDir dir;
    // Red, then blue; one row.
    WritePng(dir.file("rb.png"), 2, 1, 3, {255, 0, 0, 0, 0, 255});
    ImageTexture t{};
    ASSERT_TRUE(t.LoadColorMap(dir.file("rb.png"), true));
    // Texel centres sit at u = 0.25 (red) and u = 0.75 (blue). Both u = 1.25 and u = -0.75 wrap
    // onto 0.25, and v = 7.5 wraps onto the single row's centre at 0.5, so both read pure red. u =
    // 0.5 lies halfway between the centres and reads (0.5, 0, 0.5).
    const std::vector<float4> r =
        FetchOnDevice(t, {{0.25f, 0.5f}, {0.0f, 0.5f}, {0.5f, 0.5f}, {1.25f, 7.5f}, {-0.75f, 0.5f}}, fetchColour);
    ExpectFloat4Near(r[0], make_float4(1, 0, 0, 1), "texel centre");
    // The left edge lies between the last texel and the first when the map wraps.
    ExpectFloat4Near(r[1], make_float4(0.5f, 0, 0.5f, 1), "left edge");
    ExpectFloat4Near(r[2], make_float4(0.5f, 0, 0.5f, 1), "between the texels");
    ExpectFloat4Near(r[3], make_float4(1, 0, 0, 1), "one period on");
    ExpectFloat4Near(r[4], make_float4(1, 0, 0, 1), "one period back");
    t.Release();
}

TEST(ImageTexture, GreyMapKeepsTheFirstChannel) {
    MorvaneTest::TempDir dir;
    // Texel 0 is (200, 10, 20) and texel 1 is (30, 40, 50); loaded as a grey map, only 200 and 30
    // are kept, one byte per texel.
    WritePng(dir.file("rgb.png"), 2, 1, 3, {200, 10, 20, 30, 40, 50});
    ImageTexture t{};
    ASSERT_TRUE(t.LoadGreyMap(dir.file("rgb.png"), true));
    ASSERT_NE(t.pixels, nullptr);
    EXPECT_EQ(t.pixels[0], 200);
    EXPECT_EQ(t.pixels[1], 30);
    const std::vector<float4> r = FetchOnDevice(t, {centre(0, 0, 2, 1), centre(1, 0, 2, 1)}, fetchFirst);
    EXPECT_NEAR(r[0].x, 200 / 255.0f, 1e-6f);
    EXPECT_NEAR(r[1].x, 30 / 255.0f, 1e-6f);
    t.Release();
}

TEST(ImageTexture, HostOnlyLoadAndRelease) {
    MorvaneTest::TempDir dir;
    WritePng(dir.file("g.png"), 2, 2, 1, {1, 2, 3, 4});
    // With upload off, both loaders must fill pixels and leave array and texture null.
    for (bool grey : {false, true}) {
        ImageTexture t{};
        ASSERT_TRUE(grey ? t.LoadGreyMap(dir.file("g.png"), false) : t.LoadColorMap(dir.file("g.png"), false));
        EXPECT_FALSE(t.onGPU);
        EXPECT_EQ(t.array, nullptr);
        EXPECT_EQ(t.texture, nullptr);
        ASSERT_NE(t.pixels, nullptr);
        // Texel 3 holds the value 4. A grey map keeps one byte per texel, so it sits at index 3; a
        // colour map keeps four, so its red byte sits at 4 * 3 = 12.
        EXPECT_EQ(t.pixels[grey ? 3 : 12], 4);
        // Releasing a host-only texture twice must log nothing and leave pixels null.
        EXPECT_EQ(CapturedErrors([&] {
                      t.Release();
                      t.Release();
                  }),
                  Messages{});
        EXPECT_EQ(t.pixels, nullptr);
    }
}

TEST(ImageTexture, UnreadableFileKeepsWhatTheTextureHeld) {
    MorvaneTest::TempDir dir;
    WritePng(dir.file("ok.png"), 1, 1, 1, {9});
    MorvaneTest::WriteFile(dir.file("broken.png"), "not a png");
    // A missing file and a file that is not PNG data are each loaded over a texture that already
    // holds the one-texel map of value 9.
    for (const std::string& bad : {dir.file("missing.png"), dir.file("broken.png")}) {
        ImageTexture t{};
        ASSERT_TRUE(t.LoadColorMap(dir.file("ok.png"), true));
        const DevTextureObject before = t.texture;
        bool ok = true;
        const Messages errors = CapturedErrors([&] { ok = t.LoadColorMap(bad, true); });
        EXPECT_FALSE(ok);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), "Image loading error");
        // After the failed load, the handle, the host pixels and a device read (9 / 255) all still
        // match the earlier map.
        EXPECT_EQ(t.texture, before);
        ASSERT_NE(t.pixels, nullptr);
        EXPECT_EQ(t.pixels[0], 9);
        EXPECT_NEAR(devTex2D<float>(t.texture, 0.5f, 0.5f), 9 / 255.0f, 1e-6f);
        t.Release();
    }
}

TEST(ImageTexture, DeviceFailuresAreReportedAndLeaveNoDeviceObject) {
    MorvaneTest::TempDir dir;
    WritePng(dir.file("c.png"), 2, 2, 3, std::vector<unsigned char>(12, 77));
    struct Case {
        const char* what;
        DevFaultPlan plan;
        const char* message;
    };
    // The counters are 1-based: as the case names state, allocation 1 is the array and allocation
    // 2 is the texture object.
    DevFaultPlan arrayFails, arrayNull, copyFails, textureFails, textureNull;
    arrayFails.failAllocationAt = 1;
    arrayNull.nullAllocationAt = 1;
    copyFails.failCopyAt = 1;
    textureFails.failAllocationAt = 2;
    textureNull.nullAllocationAt = 2;
    const Case cases[] = {
        {"array allocation fails", arrayFails, "Cuda memcpy error: out of memory"},
        {"array allocation gives null", arrayNull, "Cuda memcpy error: out of memory"},
        {"upload fails", copyFails, "Cuda memcpy error: invalid argument"},
        {"texture object fails", textureFails, "Cuda memcpy error: out of memory"},
        {"texture object gives null", textureNull, "Cuda memcpy error: out of memory"},
    };
    for (const Case& c : cases) {
        for (bool grey : {false, true}) {
            ImageTexture t{};
            bool ok = true;
            Messages errors;
            {
                MaterialTest::FaultPlanScope faults(c.plan);
                errors = CapturedErrors([&] {
                    ok = grey ? t.LoadGreyMap(dir.file("c.png"), true) : t.LoadColorMap(dir.file("c.png"), true);
                });
            }
            EXPECT_FALSE(ok) << c.what;
            // Each failure must log exactly one message, and the grey and colour loaders must
            // report it in the same way.
            EXPECT_EQ(errors, Messages{c.message}) << c.what;
            EXPECT_EQ(t.array, nullptr) << c.what;
            EXPECT_EQ(t.texture, nullptr) << c.what;
            EXPECT_NE(t.pixels, nullptr) << c.what;  // the host copy stays until Release
            EXPECT_EQ(CapturedErrors([&] { t.Release(); }), Messages{}) << c.what;
            EXPECT_EQ(t.pixels, nullptr) << c.what;
        }
    }
    // Reads the last device error once the planned failures are over; its value is not checked.
    devGetLastError();
}

TEST(ImageTexture, ReleaseAndReloadFreeTheDeviceObjects) {
    MorvaneTest::TempDir dir;
    WritePng(dir.file("a.png"), 2, 2, 4, std::vector<unsigned char>(16, 5));
    ImageTexture t{};
    ASSERT_TRUE(t.LoadColorMap(dir.file("a.png"), true));
    const DevTextureObject firstTexture = t.texture;
    const DevArray_t firstArray = t.array;
    // Loading again replaces the map; the first one's objects are gone (an equal
    // handle can only be a reuse of freed storage).
    ASSERT_TRUE(t.LoadGreyMap(dir.file("a.png"), true));
    // Only a changed handle is probed, because destroying an equal one would destroy the grey
    // map's live object.
    if (t.texture != firstTexture) {
        EXPECT_EQ(devDestroyTextureObject(firstTexture), DevError::InvalidResourceHandle);
    }
    if (t.array != firstArray) {
        EXPECT_EQ(devFreeArray(firstArray), DevError::InvalidResourceHandle);
    }

    const DevTextureObject texture = t.texture;
    const DevArray_t array = t.array;
    // After Release, both fields must be null and both saved handles must be rejected as invalid.
    t.Release();
    EXPECT_EQ(t.array, nullptr);
    EXPECT_EQ(t.texture, nullptr);
    EXPECT_EQ(devDestroyTextureObject(texture), DevError::InvalidResourceHandle);
    EXPECT_EQ(devFreeArray(array), DevError::InvalidResourceHandle);
    // A second Release on an emptied texture logs nothing.
    EXPECT_EQ(CapturedErrors([&] { t.Release(); }), Messages{});
    devGetLastError();
}
