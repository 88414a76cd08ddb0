// Loaders: EXR channel choice, orientation and data windows on fixtures written
// with the EXR library; Radiance HDR, PNG and JPEG through the float and 8-bit
// loaders; size limits; failures; and the real environment maps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <OpenEXR/ImfTiledOutputFile.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "ImageTestSupport.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using ImageTest::CaptureLog;
using ImageTest::ErrorLine;
using ImageTest::ErrorStart;
using ImageTest::FloatChannel;
using ImageTest::HalfChannel;
using ImageTest::UintChannel;
using testing::HasSubstr;

namespace {

// Copies the bits out so that -0, infinities and NaNs can be compared exactly; == on floats cannot
// tell 0 from -0 and never matches a NaN.
uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// n consecutive values from first, e.g. seq(10, 6) = 10..15, so every pixel of a channel is
// distinct.
std::vector<float> seq(float first, int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(first + float(i));
    return v;
}

// The loader's outputs plus everything it printed. The size starts at 0, so a value of 0
// afterwards means the loader never set it.
struct Loaded {
    std::unique_ptr<float4[]> image;
    unsigned width = 0, height = 0;
    std::string log;
};

using FloatLoader = std::unique_ptr<float4[]> (*)(std::string, unsigned&, unsigned&, unsigned, unsigned);

// The default limits of 4096 x 4096 are above every fixture here, so nothing is resampled unless a
// test lowers them.
Loaded load(FloatLoader loader, const std::string& path, unsigned maxWidth = 4096, unsigned maxHeight = 4096) {
    Loaded r;
    r.log = CaptureLog([&] { r.image = loader(path, r.width, r.height, maxWidth, maxHeight); });
    return r;
}

// Pixels are row-major at y * width + x. The bounds are ASSERTed so that a wrong size stops before
// reading outside the buffer.
void expectPixel(const Loaded& l, unsigned x, unsigned y, float4 expected) {
    ASSERT_LT(x, l.width);
    ASSERT_LT(y, l.height);
    const float4 p = l.image[y * l.width + x];
    EXPECT_EQ(p.x, expected.x) << "(" << x << ", " << y << ")";
    EXPECT_EQ(p.y, expected.y) << "(" << x << ", " << y << ")";
    EXPECT_EQ(p.z, expected.z) << "(" << x << ", " << y << ")";
    EXPECT_EQ(p.w, expected.w) << "(" << x << ", " << y << ")";
}

// A 3 x 3 Radiance file whose values are exact in the shared-exponent format.
void writeHdrFixture(const std::string& path, int w, int h, const std::vector<float>& rgb) {
    // rgb holds w * h * 3 floats, top row first.
    ASSERT_TRUE(stbi_write_hdr(path.c_str(), w, h, 3, rgb.data()));
}

}  // namespace

// ---------------------------------------------------------------- EXR loader

TEST(ImageFilesExrLoader, TakesRgbByNameInRowOrder) {
    MorvaneTest::TempDir tmp;
    // 3 x 2, every channel distinct; the file stores them sorted as B, G, R.
    const std::string rgb = tmp.file("rgb.exr");
    // R holds 0..5, G 10..15 and B 20..25, so pixel (x, y) has R = 3y + x and G and B are R plus
    // 10 and 20.
    ImageTest::WriteExrFixture(rgb, 3, 2, {FloatChannel("R", seq(0, 6)), FloatChannel("G", seq(10, 6)),
                                           FloatChannel("B", seq(20, 6))});
    Loaded l = load(LoadExrImageRGBA32F, rgb);
    ASSERT_TRUE(l.image) << l.log;
    EXPECT_EQ(l.width, 3u);
    EXPECT_EQ(l.height, 2u);
    EXPECT_EQ(l.log, "");
    // Alpha is 0 because the file has no A channel.
    expectPixel(l, 0, 0, make_float4(0, 10, 20, 0));
    expectPixel(l, 2, 0, make_float4(2, 12, 22, 0));
    // Index 3 is the first pixel of the second row, which shows rows are not swapped.
    expectPixel(l, 0, 1, make_float4(3, 13, 23, 0));
    expectPixel(l, 2, 1, make_float4(5, 15, 25, 0));

    // Half channels A, B, G, R: colour by name, alpha from "A".
    const std::string abgr = tmp.file("abgr.exr");
    // By the expected pixels, 0x3800 is 0.5, 0x3C00 is 1, and 0x4000..0x4700 are 2..7.
    ImageTest::WriteExrFixture(abgr, 2, 1, {HalfChannel("A", {0x3800, 0x3C00}), HalfChannel("B", {0x4000, 0x4200}),
                                            HalfChannel("G", {0x4400, 0x4500}), HalfChannel("R", {0x4600, 0x4700})});
    l = load(LoadExrImageRGBA32F, abgr);
    ASSERT_TRUE(l.image) << l.log;
    // R was written last yet lands in x, so channels are taken by name, not by position.
    expectPixel(l, 0, 0, make_float4(6, 4, 2, 0.5f));
    expectPixel(l, 1, 0, make_float4(7, 5, 3, 1));
}

TEST(ImageFilesExrLoader, ChannelChoiceWithoutRgbNames) {
    MorvaneTest::TempDir tmp;
    struct Case {
        const char* name;
        std::vector<ImageTest::ExrChannel> channels;
        bool loads;
        float4 pixel;  // pixel 0
    };
    // With no A channel alpha is 0; a lone Y fills all three colour components.
    const Case cases[] = {
        {"grey", {FloatChannel("Y", {7, 8})}, true, make_float4(7, 7, 7, 0)},
        {"grey-alpha", {FloatChannel("Y", {7, 8}), FloatChannel("A", {0.25f, 1})}, true, make_float4(7, 7, 7, 0.25f)},
        {"rgb-wins-over-y",
         {FloatChannel("Y", {9, 9}), FloatChannel("R", {1, 1}), FloatChannel("G", {2, 2}), FloatChannel("B", {3, 3})},
         true, make_float4(1, 2, 3, 0)},
        // No colour names: the first three half/float channels in sorted order.
        {"fallback", {FloatChannel("W", {3, 3}), FloatChannel("U", {1, 1}), FloatChannel("V", {2, 2})}, true,
         make_float4(1, 2, 3, 0)},
        {"fallback-skips-uint",
         {UintChannel("a", {5, 5}), FloatChannel("b", {1, 1}), FloatChannel("c", {2, 2}), HalfChannel("d", {0x4200, 0x4200})},
         true, make_float4(1, 2, 3, 0)},
        // R and G only: the names are incomplete, and two channels are too few.
        {"two-channels", {FloatChannel("R", {1, 1}), FloatChannel("G", {2, 2})}, false, {}},
        {"uint-blue", {FloatChannel("R", {1, 1}), FloatChannel("G", {2, 2}), UintChannel("B", {3, 3})}, false, {}},
    };
    // The fixtures are 2 x 1, and each case checks only pixel 0.
    for (const Case& c : cases) {
        const std::string path = tmp.file(std::string(c.name) + ".exr");
        ImageTest::WriteExrFixture(path, 2, 1, c.channels);
        Loaded l = load(LoadExrImageRGBA32F, path);
        EXPECT_EQ(l.log, "") << c.name;  // the too-few case is silent as well
        // The size comes from the header before the channel choice, so it is set even when the
        // result is null.
        EXPECT_EQ(l.width, 2u) << c.name;  // the file's size, even when it gives null
        EXPECT_EQ(l.height, 1u) << c.name;
        // Comparing as bool checks both directions: an image where none is expected fails as well.
        ASSERT_EQ(bool(l.image), c.loads) << c.name;
        if (c.loads) {
            SCOPED_TRACE(c.name);
            expectPixel(l, 0, 0, c.pixel);
        }
    }
}

TEST(ImageFilesExrLoader, DataWindowLineOrderAndTiledMipMaps) {
    MorvaneTest::TempDir tmp;
    // A window that does not start at (0, 0), written bottom row first.
    const Imath::Box2i window(Imath::V2i(5, -7), Imath::V2i(7, -6));
    const std::string offset = tmp.file("offset.exr");
    // DECREASING_Y stores the bottom row first, yet pixel (2, 1) still reads 5, so output rows are
    // top first.
    ImageTest::WriteExrFixture(offset, window,
                               {FloatChannel("R", seq(0, 6)), FloatChannel("G", seq(10, 6)), FloatChannel("B", seq(20, 6))},
                               Imf::DECREASING_Y);
    Loaded l = load(LoadExrImageRGBA32F, offset);
    ASSERT_TRUE(l.image) << l.log;
    EXPECT_EQ(l.width, 3u);
    EXPECT_EQ(l.height, 2u);
    expectPixel(l, 0, 0, make_float4(0, 10, 20, 0));
    expectPixel(l, 2, 1, make_float4(5, 15, 25, 0));

    // Tiled mip-map: level 0 is the image; the smaller levels hold other values.
    const std::string tiled = tmp.file("tiled.exr");
    {
        // 4 x 2 with 2 x 2 tiles and ROUND_DOWN gives levels of 4 x 2, 2 x 1 and 1 x 1.
        Imf::Header header(4, 2);
        header.channels().insert("R", Imf::Channel(Imf::FLOAT));
        header.channels().insert("G", Imf::Channel(Imf::FLOAT));
        header.channels().insert("B", Imf::Channel(Imf::FLOAT));
        header.setTileDescription(Imf::TileDescription(2, 2, Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN));
        Imf::TiledOutputFile file(tiled.c_str(), header);
        for (int level = 0; level < file.numLevels(); ++level) {
            const int w = file.levelWidth(level), h = file.levelHeight(level);
            std::vector<float> r, g, b;
            for (int i = 0; i < w * h; ++i) {
                // Level L adds 100 * L to R and G, so reading any level but 0 would show values of
                // 100 or more.
                r.push_back(100.0f * level + i);
                g.push_back(100.0f * level + i + 50);
                b.push_back(-1.0f - i);
            }
            const Imath::Box2i dw(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1));
            Imf::FrameBuffer fb;
            fb.insert("R", Imf::Slice::Make(Imf::FLOAT, r.data(), dw));
            fb.insert("G", Imf::Slice::Make(Imf::FLOAT, g.data(), dw));
            fb.insert("B", Imf::Slice::Make(Imf::FLOAT, b.data(), dw));
            file.setFrameBuffer(fb);
            // Writes every tile of this level.
            file.writeTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
        }
    }
    l = load(LoadExrImageRGBA32F, tiled);
    ASSERT_TRUE(l.image) << l.log;
    EXPECT_EQ(l.width, 4u);
    EXPECT_EQ(l.height, 2u);
    // Level 0 only: R = i and G = i + 50, with B negative so a swap with R or G shows.
    for (unsigned i = 0; i < 8; ++i) {
        expectPixel(l, i % 4, i / 4, make_float4(float(i), float(i) + 50, -1.0f - float(i), 0));
    }
}

TEST(ImageFilesExrLoader, HalfValuesConvertExactlyAndNaNBecomesOneQuietNaN) {
    MorvaneTest::TempDir tmp;
    const std::string path = tmp.file("half.exr");
    // Zero, negative zero, smallest subnormal, largest normal, -inf, and NaNs of both signs.
    const std::vector<uint16_t> r = {0x0000, 0x8000, 0x0001, 0x7BFF, 0xFC00, 0x7E01, 0xFE00};
    const std::vector<uint16_t> one(r.size(), 0x3C00);
    ImageTest::WriteExrFixture(path, int(r.size()), 1, {HalfChannel("R", r), HalfChannel("G", one), HalfChannel("B", one)});
    Loaded l = load(LoadExrImageRGBA32F, path);
    ASSERT_TRUE(l.image) << l.log;
    // Both NaNs, 0x7E01 and 0xFE00, become the one positive quiet NaN 0x7FC00000, dropping sign
    // and payload. 0x0001 is 2^-24, 0x7BFF is 65504 and 0xFC00 is -inf.
    const uint32_t expected[] = {0x00000000u, 0x80000000u, bitsOf(std::ldexp(1.0f, -24)), bitsOf(65504.0f),
                                 0xFF800000u, 0x7FC00000u, 0x7FC00000u};
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(bitsOf(l.image[i].x), expected[i]) << "pixel " << i;
        // G is 0x3C00 everywhere, which is 1.
        EXPECT_EQ(l.image[i].y, 1.0f);
    }
}

TEST(ImageFilesExrLoader, UnreadableFilesGiveNullAndAMessage) {
    MorvaneTest::TempDir tmp;
    // A valid file to damage: 64 x 64 noise, so that it is long enough to cut.
    const std::string good = tmp.file("good.exr");
    std::vector<float> noise(64 * 64);
    // Values lie between 0 and 999 / 7.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = float((i * 7919) % 1000) / 7.0f;
    ImageTest::WriteExrFixture(good, 64, 64, {FloatChannel("R", noise), FloatChannel("G", noise), FloatChannel("B", noise)});
    const std::string bytes = MorvaneTest::ReadFile(good);

    const std::string truncated = tmp.file("truncated.exr");
    // Half the bytes keep the header but lose pixel data; 40 bytes cut inside the header.
    MorvaneTest::WriteFile(truncated, bytes.substr(0, bytes.size() / 2));
    const std::string headerOnly = tmp.file("header-only.exr");
    MorvaneTest::WriteFile(headerOnly, bytes.substr(0, 40));
    const std::string text = tmp.file("text.exr");
    MorvaneTest::WriteFile(text, "this is not an image\n");
    std::string corrupt = bytes;
    // The header is kept while the second half is overwritten with a byte pattern.
    for (size_t i = bytes.size() / 2; i < bytes.size(); ++i) corrupt[i] = char(i * 31);
    const std::string scrambled = tmp.file("scrambled.exr");
    MorvaneTest::WriteFile(scrambled, corrupt);

    // A missing path takes the same route as a damaged file.
    for (const std::string& path : {tmp.file("missing.exr"), truncated, headerOnly, text, scrambled}) {
        Loaded l;
        // Errors inside the EXR library must not leave the loader as exceptions; each case ends in
        // null plus a message naming the path.
        ASSERT_NO_THROW(l = load(LoadExrImageRGBA32F, path)) << path;
        EXPECT_FALSE(l.image) << path;
        EXPECT_THAT(l.log, HasSubstr(ErrorStart("Unable to read image file " + path))) << path;
    }
}

// ---------------------------------------------------------------- float loaders

TEST(ImageFilesFloatLoaders, RadianceAndLdrDecodeTopRowFirst) {
    MorvaneTest::TempDir tmp;
    // A vertical flip set elsewhere in the process must not leak into the loaders.
    stbi_set_flip_vertically_on_load(1);

    const std::string hdr = tmp.file("a.hdr");
    // Row 0 is (1, 0.5, 0.25) and (2, 4, 8); row 1 is (0.125, 0, 16) and (3, 1.5, 0.75).
    writeHdrFixture(hdr, 2, 2, {1, 0.5f, 0.25f, 2, 4, 8, 0.125f, 0, 16, 3, 1.5f, 0.75f});
    Loaded l = load(LoadHdrImageRGBA32F, hdr);
    ASSERT_TRUE(l.image) << l.log;
    EXPECT_EQ(l.width, 2u);
    EXPECT_EQ(l.height, 2u);
    // Radiance files have no alpha; the loader sets it to 1.
    expectPixel(l, 0, 0, make_float4(1, 0.5f, 0.25f, 1));
    expectPixel(l, 1, 0, make_float4(2, 4, 8, 1));
    expectPixel(l, 0, 1, make_float4(0.125f, 0, 16, 1));
    expectPixel(l, 1, 1, make_float4(3, 1.5f, 0.75f, 1));

    const std::string png = tmp.file("a.png");
    // The top pixel is (255, 0, 51, 102) and the bottom one (0, 255, 0, 255).
    const unsigned char rgba[] = {255, 0, 51, 102, 0, 255, 0, 255};  // one column, two rows
    ASSERT_TRUE(stbi_write_png(png.c_str(), 1, 2, 4, rgba, 4));
    l = load(LoadLdrImageRGBA32F, png);
    ASSERT_TRUE(l.image) << l.log;
    // Bytes are divided by 255, so 51 becomes 0.2 and alpha comes from the file.
    expectPixel(l, 0, 0, make_float4(1, 0, 51 / 255.0f, 102 / 255.0f));
    expectPixel(l, 0, 1, make_float4(0, 1, 0, 1));

    const std::string grey = tmp.file("g.png");
    const unsigned char g[] = {0, 128};
    ASSERT_TRUE(stbi_write_png(grey.c_str(), 2, 1, 1, g, 2));
    l = load(LoadLdrImageRGBA32F, grey);
    ASSERT_TRUE(l.image) << l.log;
    // One grey channel is copied into R, G and B, and alpha is 1.
    expectPixel(l, 1, 0, make_float4(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1));
    // Restores the process-wide flag for later tests.
    stbi_set_flip_vertically_on_load(0);
}

TEST(ImageFilesFloatLoaders, SizeLimitsClampEachDimensionOnItsOwn) {
    MorvaneTest::TempDir tmp;
    struct Case {
        int width, height;
        unsigned maxWidth, maxHeight;
        unsigned expectedWidth, expectedHeight;
    };
    // Scaled-down versions of a 4096 x 2048, a 1500 x 1200 and a 1000 x 500 map under 2000 x 1000.
    const Case cases[] = {
        {64, 32, 30, 15, 30, 15},
        {45, 36, 60, 30, 45, 30},  // aspect ratio not kept
        {36, 45, 30, 60, 30, 45},
        {30, 15, 60, 30, 30, 15},  // inside the limits: not resampled
        {60, 30, 60, 30, 60, 30},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message, since the loop shares one test.
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " max " << c.maxWidth << "x" << c.maxHeight);
        std::vector<float> rgb;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Every pixel has the same colour, so any correct resampling must give it back.
                rgb.insert(rgb.end(), {0.5f, 2.0f, 0.25f});
            }
        }
        // One path serves all cases; each write replaces the last file.
        const std::string path = tmp.file("m.hdr");
        writeHdrFixture(path, c.width, c.height, rgb);
        // Each dimension is clamped to its own limit. 64 x 32 under 30 x 15 gives 30 x 15; 45 x 36
        // under 60 x 30 keeps width 45 and cuts height to 30.
        Loaded l = load(LoadHdrImageRGBA32F, path, c.maxWidth, c.maxHeight);
        ASSERT_TRUE(l.image) << l.log;
        // Resampling prints nothing.
        EXPECT_EQ(l.log, "");
        EXPECT_EQ(l.width, c.expectedWidth);
        EXPECT_EQ(l.height, c.expectedHeight);
        // A constant image stays constant, edges included.
        for (unsigned i = 0; i < l.width * l.height; ++i) {
            ASSERT_NEAR(l.image[i].x, 0.5f, 1e-5f) << i;
            ASSERT_NEAR(l.image[i].y, 2.0f, 1e-5f) << i;
            ASSERT_NEAR(l.image[i].z, 0.25f, 1e-5f) << i;
            ASSERT_NEAR(l.image[i].w, 1.0f, 1e-5f) << i;
        }
    }
}

TEST(ImageFilesFloatLoaders, FailureMessages) {
    MorvaneTest::TempDir tmp;
    const std::string missing = tmp.file("missing.hdr");
    // The text is matched as the loaders print it.
    const std::string limit = ErrorLine("maxWidth and maxHeight must greater than 0");
    for (FloatLoader loader : {LoadExrImageRGBA32F, LoadHdrImageRGBA32F, LoadLdrImageRGBA32F}) {
        // The limits are checked before the file is opened: only that one line.
        for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}}) {
            // A limit of 0 in either dimension gives null.
            Loaded l = load(loader, missing, w, h);
            EXPECT_FALSE(l.image);
            EXPECT_THAT(l.log, HasSubstr(limit));
            // The first and last "Algorithm-Error" are the same one, so with the HasSubstr check
            // the prefix appears exactly once: nothing is printed for the missing file.
            EXPECT_EQ(l.log.find("Algorithm-Error"), l.log.rfind("Algorithm-Error"));
        }
    }
    Loaded l = load(LoadHdrImageRGBA32F, missing);
    EXPECT_FALSE(l.image);
    // The HDR loader's message is matched with a newline inside the text, the LDR loader's
    // without.
    EXPECT_THAT(l.log, HasSubstr(ErrorLine("Error in loading the image\n")));
    l = load(LoadLdrImageRGBA32F, missing);
    EXPECT_FALSE(l.image);
    EXPECT_THAT(l.log, HasSubstr(ErrorLine("Error in loading the image")));

    // A decoded image whose buffer or resize cannot be had.
    const std::string path = tmp.file("small.hdr");
    writeHdrFixture(path, 4, 2, std::vector<float>(24, 1.0f));
    // The first allocation, the decoded image's buffer, fails.
    ImageFilesFaultInjection::FailAllocation(1);
    l = load(LoadHdrImageRGBA32F, path);
    EXPECT_FALSE(l.image);
    EXPECT_THAT(l.log, HasSubstr(ErrorLine("Unable to apply for sufficient memory.")));
    ImageFilesFaultInjection::FailResize(1);
    // 2 x 2 limits force the 4 x 2 image to be resized, which is the step made to fail.
    l = load(LoadHdrImageRGBA32F, path, 2, 2);
    EXPECT_FALSE(l.image);
    EXPECT_THAT(l.log, HasSubstr(ErrorLine("Unable to resize.")));
    ImageFilesFaultInjection::FailAllocation(2);  // the resized image's buffer
    l = load(LoadHdrImageRGBA32F, path, 2, 2);
    EXPECT_FALSE(l.image);
    EXPECT_THAT(l.log, HasSubstr(ErrorLine("Unable to apply for sufficient memory.")));
    // 0 turns injection off again so that later loads allocate normally.
    ImageFilesFaultInjection::FailAllocation(0);
}

// ---------------------------------------------------------------- 8-bit loaders

TEST(ImageFilesByteLoaders, ChannelsPerFileKind) {
    MorvaneTest::TempDir tmp;
    // Two pixels per file, in one column (row order is checked too).
    struct File {
        const char* name;
        int channels;
        std::vector<unsigned char> bytes;
        // first is the first channel of each pixel.
        std::vector<unsigned char> rgba8, first, alpha;  // alpha empty: null expected
    };
    // LoadImageRGBA8 sets alpha to 255 even when the file has one (rgba.png holds 0 and 77); only
    // LoadImageAlpha reads it, and it gives null for grey and RGB files.
    const File files[] = {
        {"grey.png", 1, {7, 200}, {7, 7, 7, 255, 200, 200, 200, 255}, {7, 200}, {}},
        {"grey-alpha.png", 2, {7, 0, 200, 99}, {7, 7, 7, 255, 200, 200, 200, 255}, {7, 200}, {0, 99}},
        {"rgb.png", 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}, {1, 4}, {}},
        {"rgba.png", 4, {1, 2, 3, 0, 4, 5, 6, 77}, {1, 2, 3, 255, 4, 5, 6, 255}, {1, 4}, {0, 77}},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = tmp.file(f.name);
        // One pixel wide and two high, so each row's stride is the channel count in bytes.
        ASSERT_TRUE(stbi_write_png(path.c_str(), 1, 2, f.channels, f.bytes.data(), f.channels));
        unsigned w = 0, h = 0;
        std::unique_ptr<unsigned char[]> rgba8 = LoadImageRGBA8(path, w, h);
        ASSERT_TRUE(rgba8);
        EXPECT_EQ(w, 1u);
        EXPECT_EQ(h, 2u);
        // Two pixels of four bytes.
        EXPECT_EQ(std::vector<unsigned char>(rgba8.get(), rgba8.get() + 8), f.rgba8);
        std::unique_ptr<unsigned char[]> first = LoadImageFirstChannel(path, w, h);
        ASSERT_TRUE(first);
        EXPECT_EQ(std::vector<unsigned char>(first.get(), first.get() + 2), f.first);
        std::unique_ptr<unsigned char[]> alpha;
        // A file without alpha is not an error: null, with nothing printed.
        const std::string log = CaptureLog([&] { alpha = LoadImageAlpha(path, w, h); });
        EXPECT_EQ(log, "");
        if (f.alpha.empty()) {
            EXPECT_FALSE(alpha);
        } else {
            ASSERT_TRUE(alpha);
            EXPECT_EQ(std::vector<unsigned char>(alpha.get(), alpha.get() + 2), f.alpha);
        }
    }

    // A JPEG has no alpha: null, silently; its other loaders work.
    const std::string jpeg = tmp.file("rgb.jpg");
    const std::vector<unsigned char> pixels(8 * 8 * 3, 128);
    ASSERT_TRUE(stbi_write_jpg(jpeg.c_str(), 8, 8, 3, pixels.data(), 95));
    unsigned w = 0, h = 0;
    std::string log = CaptureLog([&] { EXPECT_FALSE(LoadImageAlpha(jpeg, w, h)); });
    EXPECT_EQ(log, "");
    // The size is set from the file even though no alpha comes back.
    EXPECT_EQ(w, 8u);
    std::unique_ptr<unsigned char[]> rgba8 = LoadImageRGBA8(jpeg, w, h);
    ASSERT_TRUE(rgba8);
    EXPECT_NEAR(rgba8[0], 128, 2);
    EXPECT_EQ(rgba8[3], 255);
}

TEST(ImageFilesByteLoaders, Failures) {
    MorvaneTest::TempDir tmp;
    const std::string missing = tmp.file("missing.png");
    using ByteLoader = std::unique_ptr<unsigned char[]> (*)(std::string, unsigned&, unsigned&);
    for (ByteLoader loader : {LoadImageRGBA8, LoadImageFirstChannel, LoadImageAlpha}) {
        unsigned w = 0, h = 0;
        std::unique_ptr<unsigned char[]> r;
        std::string log = CaptureLog([&] { r = loader(missing, w, h); });
        EXPECT_FALSE(r);
        EXPECT_THAT(log, HasSubstr(ErrorLine("Error in loading the image")));

        const std::string path = tmp.file("rgba.png");
        const unsigned char px[4] = {1, 2, 3, 4};
        ASSERT_TRUE(stbi_write_png(path.c_str(), 1, 1, 4, px, 4));
        ImageFilesFaultInjection::FailAllocation(1);
        log = CaptureLog([&] { r = loader(path, w, h); });
        // Turned off before the checks, so that a failed check cannot leave injection on.
        ImageFilesFaultInjection::FailAllocation(0);
        EXPECT_FALSE(r);
        EXPECT_THAT(log, HasSubstr(ErrorLine("Unable to apply for sufficient memory.")));
        EXPECT_EQ(w, 1u);  // set as soon as the file decoded
    }
}

// ---------------------------------------------------------------- real maps

namespace {

// Per colour channel: the maximum and where it first occurs, the mean of the top and bottom
// quarter rows, and one mean over all three channels.
struct MapStats {
    float max[3] = {-1e30f, -1e30f, -1e30f};
    unsigned maxX[3] = {}, maxY[3] = {};
    double topMean[3] = {}, bottomMean[3] = {}, mean = 0;
};

// quarter = height / 4, so for 512 rows the top band is rows 0..127 and the bottom band rows
// 384..511.
MapStats statsOf(const Loaded& l) {
    MapStats s;
    const unsigned quarter = l.height / 4;
    for (unsigned y = 0; y < l.height; ++y) {
        for (unsigned x = 0; x < l.width; ++x) {
            // Channels are read by offset from .x, which relies on x, y and z lying next to each
            // other.
            const float* v = &l.image[size_t(y) * l.width + x].x;
            for (int c = 0; c < 3; ++c) {
                // The strict > keeps the first maximum in row-major order when values tie.
                if (v[c] > s.max[c]) {
                    s.max[c] = v[c];
                    s.maxX[c] = x;
                    s.maxY[c] = y;
                }
                if (y < quarter) s.topMean[c] += v[c];
                if (y >= l.height - quarter) s.bottomMean[c] += v[c];
                s.mean += v[c];
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        // Divides by the pixels in one band: 128 * 1024 = 131072 for these maps.
        s.topMean[c] /= double(quarter) * l.width;
        s.bottomMean[c] /= double(quarter) * l.width;
    }
    // The sum holds three values per pixel.
    s.mean /= 3.0 * l.width * l.height;
    return s;
}

}  // namespace

TEST(ImageFilesRealMaps, EveryMapLoadsWithItsSizeMaximaAndChannelOrder) {
    MORVANE_REQUIRE_SHARED_DATA();
    struct Map {
        const char* file;
        FloatLoader loader;
        float max[3];  // R, G, B maxima of the file
        float alpha;
    };
    // Alpha is taken from an A channel where the file has one (Kerner, Orientation), is 0 for EXRs
    // without one, and is 1 for Radiance.
    const Map maps[] = {
        {"envmaps/venice_sunset_1k.hdr", LoadHdrImageRGBA32F, {6496, 992, 2.484f}, 1},
        {"envmaps/blender_sunset.exr", LoadExrImageRGBA32F, {6520, 984.5f, 2.477f}, 0},  // float B, G, R; DWA
        {"envmaps/blender_city.exr", LoadExrImageRGBA32F, {33952, 31696, 25792}, 0},
        {"envmaps/KernerEnvLatLong.exr", LoadExrImageRGBA32F, {1678, 1678, 1678}, 1},  // tiled mip-map, half A, B, G, R
        {"envmaps/OrientationLatLong.exr", LoadExrImageRGBA32F, {0.9956f, 0.9907f, 0.9907f}, 1},
    };
    for (const Map& m : maps) {
        SCOPED_TRACE(m.file);
        // Limits of 2000 x 1000 are above every map's 1024 x 512, so none is resampled.
        Loaded l = load(m.loader, MorvaneTest::SharedData(m.file), 2000, 1000);
        ASSERT_TRUE(l.image) << l.log;
        EXPECT_EQ(l.log, "");
        EXPECT_EQ(l.width, 1024u);
        EXPECT_EQ(l.height, 512u);
        const MapStats s = statsOf(l);
        // Each maximum may differ by 0.1% of the expected value.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.max[c], m.max[c], m.max[c] * 1e-3f) << "component " << c;
        EXPECT_EQ(l.image[0].w, m.alpha);
        // The last pixel too, so alpha holds across the image.
        EXPECT_EQ(l.image[size_t(1024) * 512 - 1].w, m.alpha);
    }
}

TEST(ImageFilesRealMaps, SkyIsRowZeroAndTheSunIsRed) {
    MORVANE_REQUIRE_SHARED_DATA();
    const Loaded hdr = load(LoadHdrImageRGBA32F, MorvaneTest::SharedData("envmaps/venice_sunset_1k.hdr"));
    const Loaded exr = load(LoadExrImageRGBA32F, MorvaneTest::SharedData("envmaps/blender_sunset.exr"));
    ASSERT_TRUE(hdr.image) << hdr.log;
    ASSERT_TRUE(exr.image) << exr.log;
    const MapStats h = statsOf(hdr), e = statsOf(exr);

    // The same sunset through two decoders: the sun (red maximum, far above blue)
    // sits at the same pixel, above the horizon (row 0 is the top row).
    EXPECT_GT(h.max[0], 1000.0f * h.max[2]);
    EXPECT_GT(e.max[0], 1000.0f * e.max[2]);
    // The same column and row in both decoders, so neither flips or shifts the image.
    EXPECT_EQ(e.maxX[0], h.maxX[0]);
    EXPECT_EQ(e.maxY[0], h.maxY[0]);
    // A row below 256 is in the upper half of 512 rows, so row 0 is the top.
    EXPECT_LT(h.maxY[0], 256u);
    EXPECT_NEAR(h.mean, 0.4648, 0.002);
    EXPECT_NEAR(e.mean, 0.4644, 0.002);
    // The sky (top quarter) is bluer and brighter than the ground (bottom quarter).
    for (const MapStats* s : {&h, &e}) {
        // The top band's blue is over twice the bottom band's, and above the top band's red.
        EXPECT_GT(s->topMean[2], 2.0 * s->bottomMean[2]);
        EXPECT_GT(s->topMean[2], s->topMean[0]);
    }
    // Pixel by pixel the two files agree (DWA is lossy, so loosely).
    double diff = 0;
    for (size_t i = 0; i < size_t(1024) * 512; ++i) diff += std::fabs(hdr.image[i].z - exr.image[i].z);
    // The mean absolute difference of blue per pixel must stay under 0.02.
    EXPECT_LT(diff / (1024.0 * 512.0), 0.02);

    const char* skyFirst[] = {"envmaps/blender_city.exr", "envmaps/KernerEnvLatLong.exr"};
    for (const char* file : skyFirst) {
        SCOPED_TRACE(file);
        const Loaded l = load(LoadExrImageRGBA32F, MorvaneTest::SharedData(file));
        ASSERT_TRUE(l.image) << l.log;
        const MapStats s = statsOf(l);
        // The same sky-over-ground checks for two maps that have no twin.
        EXPECT_GT(s.topMean[2], 2.0 * s.bottomMean[2]);  // sky above, ground below
        EXPECT_GT(s.topMean[2], s.topMean[0]);           // blue sky: blue is blue
    }
}

TEST(ImageFilesRealMaps, MapsShrinkToTheLimitsAndRoundTripThroughTheWriters) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::string path = MorvaneTest::SharedData("envmaps/KernerEnvLatLong.exr");
    // Both limits are below 1024 x 512, so each dimension shrinks to its own limit: 400 x 300,
    // aspect not kept.
    Loaded small = load(LoadExrImageRGBA32F, path, 400, 300);
    ASSERT_TRUE(small.image) << small.log;
    EXPECT_EQ(small.width, 400u);
    EXPECT_EQ(small.height, 300u);

    // Write the full map as float and half EXR planes and read it back.
    Loaded full = load(LoadExrImageRGBA32F, path);
    ASSERT_TRUE(full.image);
    const size_t n = size_t(full.width) * full.height;
    std::vector<float> planes[3];
    for (int c = 0; c < 3; ++c) {
        planes[c].resize(n);
        // The interleaved pixels are split into one plane per colour channel.
        for (size_t i = 0; i < n; ++i) planes[c][i] = (&full.image[i].x)[c];
    }
    MorvaneTest::TempDir tmp;
    for (bool half : {false, true}) {
        const std::string out = tmp.file(half ? "half.exr" : "float.exr");
        // Both writers share one signature, so the loop switches between them.
        const auto write = half ? WriteExrHalf : WriteExrFloat;
        // Three planes named R, G and B with no alpha plane; the last two arguments are left
        // empty.
        ASSERT_TRUE(write(out, {planes[0].data(), planes[1].data(), planes[2].data()}, {"R", "G", "B"},
                          int(full.width), int(full.height), {}, {}));
        Loaded back = load(LoadExrImageRGBA32F, out);
        ASSERT_TRUE(back.image) << back.log;
        ASSERT_EQ(back.width, full.width);
        ASSERT_EQ(back.height, full.height);
        // The map's values are halves, so both files hold them exactly.
        for (size_t i = 0; i < n; ++i) {
            // Exact equality: values that came from half channels convert back and forth without
            // loss.
            ASSERT_EQ(back.image[i].x, full.image[i].x) << i;
            ASSERT_EQ(back.image[i].y, full.image[i].y) << i;
            ASSERT_EQ(back.image[i].z, full.image[i].z) << i;
            // No A channel was written, so alpha reads back as 0 even though the source map had 1.
            ASSERT_EQ(back.image[i].w, 0.0f) << i;
        }
    }
}
