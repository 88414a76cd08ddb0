// Writers: EXR (float and truncating half) read back with the EXR library's own
// reader, PNG channel expansion, the float-plane byte rules and the blend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "support/TestSupport.h"
#include "ImageTestSupport.h"

using namespace MorvaneAlgorithm;
using ImageTest::CaptureLog;
using ImageTest::ErrorLine;
using ImageTest::ErrorStart;
using testing::HasSubstr;

namespace {

// Quiet NaN and infinity are the awkward inputs for the half conversion, the byte clamps and the
// tone curve below. Results are checked by bit pattern or by the byte produced, never by comparing
// a NaN with ==.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Copies the float's bits so that exact comparison tells 0.0 from -0.0 and keeps subnormals and
// infinities distinct. Float == would call both zeros equal and a NaN unequal to itself.
uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Builds a float from an exact bit pattern, so the half-limit cases can name values one step apart
// that decimal literals cannot state reliably.
float floatOf(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

// Reads one channel of an EXR with the EXR library as raw 32-bit (FLOAT) or
// 16-bit (HALF) patterns, row 0 first.
template <class T>
std::vector<T> readRawChannel(const std::string& path, const char* name, Imf::PixelType type) {
    // Opens the file again on each call, so every channel is read independently of the writer's
    // own handle.
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    // The data window bounds are inclusive, so min 0 and max 2 give a width of 3.
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<T> out(size_t(w) * h);
    Imf::FrameBuffer fb;
    // Slice::Make offsets the base pointer by the data window's origin, so the first pixel of the
    // window lands at out[0]. The x stride is one element and the y stride is one row of w
    // elements. Reading as FLOAT into uint32_t, or HALF into uint16_t, hands back the stored
    // patterns with no conversion.
    fb.insert(name, Imf::Slice::Make(type, out.data(), dw, sizeof(T), sizeof(T) * w));
    file.setFrameBuffer(fb);
    // Both row arguments are inclusive, so every scanline of the window is read.
    file.readPixels(dw.min.y, dw.max.y);
    return out;
}

// The RGB bytes of a one-row PNG written from three equal planes (alpha 255).
std::vector<int> bytesOfRow(bool (*write)(std::string, const std::vector<const float*>&, unsigned, unsigned),
                            const std::string& path, const std::vector<float>& row) {
    // The same pointer is passed three times, so R, G and B come from identical values and only
    // the red byte needs returning.
    const float* p = row.data();
    // Three planes and no alpha plane; the check at the alpha byte below expects such a file to
    // come out opaque.
    EXPECT_TRUE(write(path, {p, p, p}, unsigned(row.size()), 1));
    int w = 0, h = 0;
    std::vector<unsigned char> rgba = ImageTest::ReadRgba(path, w, h);
    std::vector<int> out;
    for (int x = 0; x < w; ++x) {
        // These are non-fatal checks, so one bad pixel still lets the whole row be returned and
        // compared by the caller.
        EXPECT_EQ(rgba[4 * x], rgba[4 * x + 1]);
        EXPECT_EQ(rgba[4 * x + 3], 255);
        out.push_back(rgba[4 * x]);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- EXR writers

TEST(ImageFilesExrWriter, MultiChannelFloatFileWithAttributesReadsBackIdentically) {
    MorvaneTest::TempDir tmp;
    const std::string path = tmp.file("gbuffers.exr");
    // 3 x 2 gives six values per plane, in row-major order.
    const int w = 3, h = 2;
    // Names deliberately not in sorted order; values include the awkward ones.
    const std::vector<std::string> tags = {"Sdf", "Albedo.R", "Depth", "Normal.X"};
    // The planes include a negative zero, a float subnormal (1e-40), a value near the float
    // maximum, both infinities, and 65504.5, which is just past the half maximum. A FLOAT file
    // must keep every one of these bit for bit.
    const std::vector<std::vector<float>> planes = {
        {0.0f, -0.0f, 1.5f, -2.25f, 1e-40f, 3.0e38f},
        {kInf, -kInf, 0.1f, 0.2f, 0.3f, 0.4f},
        {100.0f, 101.0f, 102.0f, 200.0f, 201.0f, 202.0f},
        {-1.0f, 0.0f, 1.0f, 0.57735f, -0.57735f, 65504.5f},
    };
    std::vector<const float*> data;
    for (const auto& p : planes) data.push_back(p.data());
    // Two names and two values, equal and non-empty, so both string attributes are expected in the
    // header.
    const std::vector<std::string> names = {"Sdf", "Depth"};
    const std::vector<std::string> values = {"signed distance", "camera depth, metres"};

    ASSERT_TRUE(WriteExrFloat(path, data, tags, w, h, names, values));

    Imf::InputFile file(path.c_str());
    const Imf::Header& header = file.header();
    // The header fields checked here are the ones the writer is expected to set: ZIP compression,
    // increasing-Y line order, a window starting at the origin with the display window equal to
    // it, and unit aspect and screen width.
    EXPECT_EQ(header.compression(), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(header.lineOrder(), Imf::INCREASING_Y);
    EXPECT_EQ(header.dataWindow(), Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1)));
    EXPECT_EQ(header.displayWindow(), header.dataWindow());
    EXPECT_EQ(header.pixelAspectRatio(), 1.0f);
    EXPECT_EQ(header.screenWindowCenter(), Imath::V2f(0, 0));
    EXPECT_EQ(header.screenWindowWidth(), 1.0f);
    for (size_t i = 0; i < names.size(); ++i) {
        const auto* attr = header.findTypedAttribute<Imf::StringAttribute>(names[i]);
        ASSERT_NE(attr, nullptr) << names[i];
        EXPECT_EQ(attr->value(), values[i]);
    }
    // The file lists its channels sorted by name, whatever the order given.
    std::vector<std::string> stored;
    // The channel list is iterated in its own order, and that is the order compared against the
    // sorted list at the end.
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        stored.emplace_back(it.name());
        EXPECT_EQ(it.channel().type, Imf::FLOAT);
        EXPECT_EQ(it.channel().xSampling, 1);
        EXPECT_EQ(it.channel().ySampling, 1);
        EXPECT_FALSE(it.channel().pLinear);
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"Albedo.R", "Depth", "Normal.X", "Sdf"}));

    for (size_t c = 0; c < tags.size(); ++c) {
        // Each channel is fetched by its tag, so a plane written under the wrong name or in the
        // wrong position fails here even though the sorting check passed.
        const std::vector<uint32_t> back = readRawChannel<uint32_t>(path, tags[c].c_str(), Imf::FLOAT);
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i], bitsOf(planes[c][i])) << tags[c] << " pixel " << i;
        }
    }
}

TEST(ImageFilesExrWriter, HalfFileTruncatesInsteadOfRounding) {
    struct Case {
        float value;
        uint16_t half;
    };
    // The expected halves encode truncation toward zero for normal and subnormal values.
    // Saturation to infinity happens only from the marked limit upward. NaN of either sign gives
    // one single pattern, and a tiny value keeps its sign as a signed zero.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {1.0009f, 0x3C00},  // the nearer half would be 1.0009765625 (0x3C01)
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7BFF},                 // rounding would give infinity
        {floatOf(0x477FFFFEu), 0x7BFF},     // just below the limit
        {floatOf(0x477FFFFFu), 0x7C00},     // 65535.996: the limit itself
        {70000.0f, 0x7C00},
        {-70000.0f, 0xFC00},
        {kInf, 0x7C00},
        {-kInf, 0xFC00},
        {kNaN, 0x7E00},
        {-kNaN, 0x7E00},
        {1e-8f, 0x0000},
        {-1e-8f, 0x8000},
        {std::ldexp(1.0f, -14), 0x0400},      // smallest normal half
        {std::ldexp(1.0f, -15), 0x0200},      // subnormal
        {std::ldexp(1.0f, -24), 0x0001},      // smallest subnormal
        {std::ldexp(1.75f, -24), 0x0001},     // truncated, not rounded to 2
        {std::ldexp(1023.0f, -24), 0x03FF},   // largest subnormal
        {-std::ldexp(3.0f, -20), 0x8030},
    };
    // All cases share one row, so pixel i of the file is case i of the table.
    std::vector<float> row;
    for (const Case& c : cases) row.push_back(c.value);
    MorvaneTest::TempDir tmp;
    const std::string path = tmp.file("half.exr");
    // Width is the number of cases and height is 1. No attribute lists are passed.
    ASSERT_TRUE(WriteExrHalf(path, {row.data()}, {"Y"}, int(row.size()), 1));

    Imf::InputFile file(path.c_str());
    EXPECT_EQ(file.header().channels().findChannel("Y")->type, Imf::HALF);
    // The channel is read back as raw 16-bit patterns, so the library does no rounding of its own
    // before the comparison.
    const std::vector<uint16_t> back = readRawChannel<uint16_t>(path, "Y", Imf::HALF);
    ASSERT_EQ(back.size(), row.size());
    for (size_t i = 0; i < row.size(); ++i) {
        EXPECT_EQ(back[i], cases[i].half) << "value " << cases[i].value << " (case " << i << ")";
    }
}

TEST(ImageFilesExrWriter, AttributesOnlyForEqualNonEmptyLists) {
    struct Case {
        std::vector<std::string> names, values;
        bool expectAttributes;
    };
    // Lists of unequal length and empty lists are both expected to write no attributes. Only two
    // equal, non-empty lists write them.
    const Case cases[] = {
        {{"a", "b"}, {"1", "2", "3"}, false},
        {{"a", "b", "c"}, {"1", "2"}, false},
        {{}, {}, false},
        {{"a", "b"}, {"1", "2"}, true},
    };
    const std::vector<float> plane = {1, 2, 3, 4};
    for (bool half : {false, true}) {
        for (const Case& c : cases) {
            MorvaneTest::TempDir tmp;
            const std::string path = tmp.file("a.exr");
            // Both writers share one signature, so the conditional yields a single function
            // pointer and each case runs against both writers.
            const auto write = half ? WriteExrHalf : WriteExrFloat;
            // The log must stay empty, so a mismatch between the attribute lists is ignored
            // silently rather than reported as an error.
            std::string log = CaptureLog([&] { EXPECT_TRUE(write(path, {plane.data()}, {"Y"}, 2, 2, c.names, c.values)); });
            EXPECT_EQ(log, "");
            Imf::InputFile file(path.c_str());
            EXPECT_EQ(file.header().findTypedAttribute<Imf::StringAttribute>("a") != nullptr, c.expectAttributes);
            EXPECT_EQ(file.header().findTypedAttribute<Imf::StringAttribute>("b") != nullptr, c.expectAttributes);
        }
    }
}

TEST(ImageFilesExrWriter, RefusalsAndLibraryFailuresAreLoggedNotThrown) {
    MorvaneTest::TempDir tmp;
    const std::vector<float> plane(6, 1.0f);
    const float* p = plane.data();
    for (bool half : {false, true}) {
        const auto write = half ? WriteExrHalf : WriteExrFloat;

        // Three planes, two names: nothing is written.
        const std::string mismatched = tmp.file("mismatched.exr");
        // Three planes but only two tags is refused before anything touches the disk. The
        // existence check that follows confirms that no file is left behind.
        std::string log = CaptureLog([&] { EXPECT_FALSE(write(mismatched, {p, p, p}, {"R", "G"}, 3, 2, {}, {})); });
        EXPECT_THAT(log, HasSubstr(ErrorLine("data.size() != tags.size()")));
        EXPECT_FALSE(std::filesystem::exists(mismatched));

        // The library's own failures (missing folder, empty channel name) end as a logged false.
        const std::string missing = tmp.file("no/such/folder/x.exr");
        // ErrorStart matches only the prefix, because the rest of the message is the library's own
        // text and is not fixed here.
        log = CaptureLog([&] { EXPECT_FALSE(write(missing, {p}, {"Y"}, 3, 2, {}, {})); });
        EXPECT_THAT(log, HasSubstr(ErrorStart("Unable to write image file " + missing + " : ")));

        log = CaptureLog([&] { EXPECT_FALSE(write(tmp.file("empty-name.exr"), {p}, {""}, 3, 2, {}, {})); });
        EXPECT_THAT(log, HasSubstr("Unable to write image file "));

        // A zero width gets past the writer and is rejected by the library. It surfaces as the
        // same logged write failure instead of an exception.
        log = CaptureLog([&] { EXPECT_FALSE(write(tmp.file("zero.exr"), {p}, {"Y"}, 0, 2, {}, {})); });
        EXPECT_THAT(log, HasSubstr("Unable to write image file "));

        // A null plane pointer is caught by the writer itself and gets its own message.
        log = CaptureLog([&] { EXPECT_FALSE(write(tmp.file("null.exr"), {nullptr}, {"Y"}, 3, 2, {}, {})); });
        EXPECT_THAT(log, HasSubstr(ErrorLine("No data available for writing.")));
    }
}

// ---------------------------------------------------------------- PNG writers

TEST(ImageFilesPngWriter, ChannelsExpandToRgba) {
    struct Case {
        unsigned channels;
        std::vector<unsigned char> bytes;  // two pixels
        std::vector<unsigned char> rgba;
    };
    // One channel is replicated into all four bytes, alpha included, so a 0 grey becomes fully
    // transparent black. Two channels fill R and G with blue 0 and alpha 255. Three channels get
    // alpha 255, and four channels are stored as given.
    const Case cases[] = {
        {1, {0, 200}, {0, 0, 0, 0, 200, 200, 200, 200}},
        {2, {10, 20, 30, 40}, {10, 20, 0, 255, 30, 40, 0, 255}},
        {3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {4, {1, 2, 3, 0, 4, 5, 6, 7}, {1, 2, 3, 0, 4, 5, 6, 7}},
    };
    MorvaneTest::TempDir tmp;
    for (const Case& c : cases) {
        const std::string path = tmp.file("c" + std::to_string(c.channels) + ".png");
        // Width 1 and height 2, so each of the two pixels sits in its own row.
        ASSERT_TRUE(WritePng(path, c.bytes.data(), 1, 2, c.channels));  // one column, two rows
        int w = 0, h = 0;
        EXPECT_EQ(ImageTest::ReadRgba(path, w, h), c.rgba) << c.channels << " channels";
        EXPECT_EQ(w, 1);
        EXPECT_EQ(h, 2);
    }
}

TEST(ImageFilesPngWriter, Rgba8KeepsRowOrderAndBytes) {
    MorvaneTest::TempDir tmp;
    const std::string path = tmp.file("rgba.png");
    const std::vector<unsigned char> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,      // top row
                                              13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0};  // bottom row
    ASSERT_TRUE(WritePngRGBA8(path, bytes.data(), 3, 2));
    int w = 0, h = 0;
    // The file reads back byte for byte, so the top row is stored first with no vertical flip.
    EXPECT_EQ(ImageTest::ReadRgba(path, w, h), bytes);
    EXPECT_EQ(w, 3);
}

TEST(ImageFilesPngWriter, Refusals) {
    MorvaneTest::TempDir tmp;
    const unsigned char bytes[20] = {};
    // Five channels are refused before anything is written. The 20-byte buffer is large enough for
    // 2 x 2 x 5.
    std::string log = CaptureLog([&] { EXPECT_FALSE(WritePng(tmp.file("five.png"), bytes, 2, 2, 5)); });
    EXPECT_THAT(log, HasSubstr(ErrorLine("Saving over 4 channel image data is not supported.")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("five.png")));

    // Both the expanding path (one channel) and the direct path (four channels) report a missing
    // folder the same way.
    for (unsigned channels : {1u, 4u}) {
        log = CaptureLog([&] { EXPECT_FALSE(WritePng(tmp.file("no/dir.png"), bytes, 2, 2, channels)); });
        EXPECT_THAT(log, HasSubstr(ErrorLine("Failed to save png file")));
    }
    log = CaptureLog([&] { EXPECT_FALSE(WritePngRGBA8(tmp.file("no/dir.png"), bytes, 2, 2)); });
    EXPECT_THAT(log, HasSubstr(ErrorLine("Failed to save png file")));
    // A zero width fails with the same save message as a missing folder.
    log = CaptureLog([&] { EXPECT_FALSE(WritePngRGBA8(tmp.file("zero.png"), bytes, 0, 2)); });
    EXPECT_THAT(log, HasSubstr(ErrorLine("Failed to save png file")));
}

TEST(ImageFilesPngWriter, FloatPlaneByteRulesClampToByteRange) {
    MorvaneTest::TempDir tmp;
    const std::string path = tmp.file("p.png");

    // Values are clamped to [0, 1] before conversion, and 0.5 becomes 127, so the fraction is
    // dropped rather than rounded. NaN and -inf give 0, and +inf gives 255.
    EXPECT_EQ(bytesOfRow(WritePngFromFloatChannels, path, {1.0f, 1.2f, 0.5f, -0.1f, 0.0f, kNaN, kInf, -kInf}),
              (std::vector<int>{255, 255, 127, 0, 0, 0, 255, 0}));

    // Exposure 0.75: s = 4, so 0.25 maps to (1 - 1/e) * 255.9 = 161.76. Negative values
    // (below the tone curve's zero) and NaN give 0, not the low bits of a negative number.
    const auto toneMapped = [](std::string p, const std::vector<const float*>& planes, unsigned w, unsigned h) {
        return WritePngToneMapped(p, planes, w, h, 0.75f);
    };
    // Very large values and +inf saturate at 255, while every negative value and NaN gives 0.
    EXPECT_EQ(bytesOfRow(toneMapped, path, {0.0f, 0.25f, 1e6f, kInf, -0.5f, -1e6f, kNaN}),
              (std::vector<int>{0, 161, 255, 255, 0, 0, 0}));

    // The range runs from -2 to 2, so 1.0 sits at 0.75 of it: 0.75 * 255 = 191.25, truncated to
    // 191.
    EXPECT_EQ(bytesOfRow(WritePngNormalized, path, {-2.0f, 0.0f, 2.0f, 1.0f}), (std::vector<int>{0, 127, 255, 191}));
    // A constant plane has no spread, and it is expected to come out at the top byte, 255.
    EXPECT_EQ(bytesOfRow(WritePngNormalized, path, {3.0f, 3.0f}), (std::vector<int>{255, 255}));
}

TEST(ImageFilesPngWriter, NormalizedSharesTheRangeOfColourPlanesAndTakesAlphaAsIs) {
    MorvaneTest::TempDir tmp;
    const std::string path = tmp.file("n.png");
    // Colour planes share one range, 0 to 4, so r = 1 gives 0.25 * 255 = 63.75, which becomes 63.
    // Green, at the shared maximum, gives 255 at every pixel.
    const std::vector<float> r = {0.0f, 1.0f, 2.0f, 3.0f};
    const std::vector<float> g = {4.0f, 4.0f, 4.0f, 4.0f};
    const std::vector<float> b = {0.0f, 0.0f, 0.0f, 0.0f};
    // Alpha is only clamped, so 0.5 gives 127, 1.5 gives 255, and both -0.5 and NaN give 0.
    const std::vector<float> a = {0.5f, 1.5f, -0.5f, kNaN};  // not normalised; clamped
    ASSERT_TRUE(WritePngNormalized(path, {r.data(), g.data(), b.data(), a.data()}, 4, 1));
    int w = 0, h = 0;
    const std::vector<unsigned char> rgba = ImageTest::ReadRgba(path, w, h);
    EXPECT_EQ(rgba, (std::vector<unsigned char>{0, 255, 0, 127, 63, 255, 0, 255, 127, 255, 0, 0, 191, 255, 0, 0}));
}

TEST(ImageFilesPngWriter, FloatPlaneWritersPlaneCounts) {
    MorvaneTest::TempDir tmp;
    const std::vector<float> v = {0.0f, 0.5f};
    const float* p = v.data();
    using Writer = std::function<bool(std::string, const std::vector<const float*>&)>;
    // Each entry fixes the size at 2 x 1, so only the plane list varies between the calls.
    const Writer writers[] = {
        [](std::string s, const std::vector<const float*>& planes) { return WritePngFromFloatChannels(s, planes, 2, 1); },
        [](std::string s, const std::vector<const float*>& planes) { return WritePngToneMapped(s, planes, 2, 1, 0.75f); },
        [](std::string s, const std::vector<const float*>& planes) { return WritePngNormalized(s, planes, 2, 1); },
    };
    for (const Writer& write : writers) {
        // An empty plane list is rejected with the same message by all three writers.
        std::string log = CaptureLog([&] { EXPECT_FALSE(write(tmp.file("none.png"), {})); });
        EXPECT_THAT(log, HasSubstr(ErrorLine("No data available for writing.")));
        log = CaptureLog([&] { EXPECT_FALSE(write(tmp.file("five.png"), {p, p, p, p, p})); });
        EXPECT_THAT(log, HasSubstr(ErrorLine("Saving over 4 channel image data is not supported.")));
        EXPECT_FALSE(std::filesystem::exists(tmp.file("five.png")));

        // One plane: grey whose alpha equals the grey value.
        ASSERT_TRUE(write(tmp.file("one.png"), {p}));
        int w = 0, h = 0;
        const std::vector<unsigned char> rgba = ImageTest::ReadRgba(tmp.file("one.png"), w, h);
        ASSERT_EQ(rgba.size(), 8u);
        for (int c = 1; c < 4; ++c) EXPECT_EQ(rgba[4 + c], rgba[4]);
    }
}

// ---------------------------------------------------------------- blend

TEST(ImageFilesBlend, BlendsOverBackgroundAndMakesEveryPixelOpaque) {
    MorvaneTest::TempDir tmp;
    const std::string source = tmp.file("src.png");
    const std::string destination = tmp.file("dst.png");
    // Opaque, transparent, half transparent, nearly opaque; two rows to check order.
    const unsigned char pixels[] = {10, 20, 30, 255, 200, 100, 50, 0, 200, 100, 50, 128,
                                    0,  0,  0,  254, 1,   2,   3,  4, 250, 251, 252, 255};
    // The source is written with stb directly, so the blend is tested against a file this library
    // did not write. The stride is 3 pixels x 4 bytes = 12.
    ASSERT_TRUE(stbi_write_png(source.c_str(), 3, 2, 4, pixels, 12));
    // The background is (100, 0, 255), so a transparent pixel must come out exactly as that
    // colour.
    ASSERT_TRUE(BlendImageOverBackground(source, destination, make_uchar3(100, 0, 255)));

    int w = 0, h = 0;
    const std::vector<unsigned char> out = ImageTest::ReadRgba(destination, w, h);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    // The reference rule mixes background and colour by alpha / 255 and truncates. The expected
    // alpha is 255 everywhere.
    const auto blend = [](int bg, int c, int a) {
        const float f = a / 255.0f;
        return int(bg * (1.0f - f) + c * f);
    };
    // Alpha 255 keeps the source colour unchanged, and alpha 0 gives the background. The second
    // row checks that row order survives the blend.
    const std::vector<unsigned char> expected = {
        10, 20, 30, 255,
        100, 0, 255, 255,
        (unsigned char)blend(100, 200, 128), (unsigned char)blend(0, 100, 128), (unsigned char)blend(255, 50, 128), 255,
        (unsigned char)blend(100, 0, 254), 0, (unsigned char)blend(255, 0, 254), 255,
        (unsigned char)blend(100, 1, 4), (unsigned char)blend(0, 2, 4), (unsigned char)blend(255, 3, 4), 255,
        250, 251, 252, 255};
    EXPECT_EQ(out, expected);
    // 100 * 127/255 + 200 * 128/255 = 49.80 + 100.39 = 150.19, which truncates to 150.
    EXPECT_EQ(blend(100, 200, 128), 150);  // the rule itself: 100 * 127/255 + 200 * 128/255
}

TEST(ImageFilesBlend, UndecodableSourceIsReported) {
    MorvaneTest::TempDir tmp;
    const std::string source = tmp.file("missing.png");
    const std::string log =
        CaptureLog([&] { EXPECT_FALSE(BlendImageOverBackground(source, tmp.file("d.png"), make_uchar3(0, 0, 0))); });
    // A missing file counts as an undecodable source and is logged with its path.
    EXPECT_THAT(log, HasSubstr(ErrorLine("Error loading image: " + source)));
    // No destination file is created when the source cannot be loaded.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("d.png")));
}
