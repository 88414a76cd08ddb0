// Hostile image files made at run time, most from the real environment maps: a
// run-length TGA bomb, sizes declared far beyond what a file holds, a JPEG
// Huffman table of 257 codes, Radiance files cut short, EXR headers that declare
// gigabytes. Each loader must refuse them with a message naming the file,
// before decoding anything large, and leave its outputs as they were.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "MorvaneAlgorithm/Utility/ImageFileCheck.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "support/PeakMemory.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;

namespace {

// Far below the gigabytes the refused files would cost, above what a sanitizer's
// shadow memory adds to the reading of a header.
constexpr uint64_t kSmallPeak = uint64_t{128} << 20;

// A 256 x 128 RGBA picture from the real sunset map, tone-mapped to bytes.
std::vector<unsigned char> sunsetBytes() {
    unsigned w = 0, h = 0;
    std::unique_ptr<float4[]> map;
    ImageTest::CaptureLog([&] {
        map = LoadExrImageRGBA32F(MorvaneTest::SharedData("envmaps/blender_sunset.exr"), w, h, 256, 128);
    });
    EXPECT_NE(map, nullptr);
    std::vector<unsigned char> rgba(size_t{256} * 128 * 4, 0);
    if (!map) return rgba;
    auto byte = [](float v) {
        v = v > 0.0f ? v : 0.0f;  // DWA compression leaves tiny negative values
        return static_cast<unsigned char>(255.0f * v / (1.0f + v));
    };
    for (size_t i = 0; i < size_t{256} * 128; ++i) {
        rgba[4 * i] = byte(map[i].x);
        rgba[4 * i + 1] = byte(map[i].y);
        rgba[4 * i + 2] = byte(map[i].z);
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string sunsetPng() {
    const std::vector<unsigned char> rgba = sunsetBytes();
    std::string out;
    stbi_write_png_to_func(appendBytes, &out, 256, 128, 4, rgba.data(), 256 * 4);
    return out;
}

std::string sunsetJpeg() {
    const std::vector<unsigned char> rgba = sunsetBytes();
    std::string out;
    stbi_write_jpg_to_func(appendBytes, &out, 256, 128, 4, rgba.data(), 90);
    return out;
}

void putBigEndian32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

// An 18-byte header and 19 run-length packets: 94 bytes that decode, with the
// missing data read as zeros, to 16384 x 16384 pixels.
std::string tgaBomb() {
    std::string tga(18, '\0');
    tga[2] = 10;  // run-length true colour
    tga[12] = tga[14] = 0;
    tga[13] = tga[15] = 0x40;  // 16384 wide and high
    tga[16] = 24;
    for (int i = 0; i < 19; ++i) tga += std::string("\xff\x10\x20\x30", 4);
    return tga;
}

// The first Huffman table of the first table segment declares 257 codes.
std::string jpegWith257Codes() {
    std::string jpeg = sunsetJpeg();
    const size_t dht = jpeg.find("\xff\xc4");
    EXPECT_NE(dht, std::string::npos);
    const size_t counts = dht + 5;  // marker, length, table class and id
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<unsigned char>(jpeg[counts + i]);
    jpeg[counts + 15] = char(static_cast<unsigned char>(jpeg[counts + 15]) + (257 - sum));
    return jpeg;
}

std::string realFile(const char* relative) { return MorvaneTest::ReadFile(MorvaneTest::SharedData(relative)); }

std::string hdrWithSize(const char* size) {
    std::string hdr = realFile("envmaps/venice_sunset_1k.hdr");
    const size_t at = hdr.find("-Y 512 +X 1024");
    EXPECT_NE(at, std::string::npos);
    return hdr.replace(at, 14, size);
}

// The data window of the real sunset EXR set to (0, 0) - (59999, 59999).
std::string exrWithHugeWindow() {
    std::string exr = realFile("envmaps/blender_sunset.exr");
    const std::string name("dataWindow\0box2i\0", 17);
    const size_t at = exr.find(name);
    EXPECT_NE(at, std::string::npos);
    const size_t box = at + name.size() + 4;
    const int32_t window[4] = {0, 0, 59999, 59999};
    std::memcpy(&exr[box], window, sizeof(window));
    return exr;
}

enum class Loader { Ldr, Hdr, Exr, Rgba8, FirstChannel, Blend };

struct Hostile {
    const char* name;
    std::function<std::string()> make;
    std::vector<Loader> loaders;
    const char* reason;
};

// Calls one loader on `path`; true when it returned an image.
bool callLoader(Loader loader, const std::string& path, unsigned& w, unsigned& h, const std::string& out) {
    switch (loader) {
        case Loader::Ldr: return LoadLdrImageRGBA32F(path, w, h, 4096, 4096) != nullptr;
        case Loader::Hdr: return LoadHdrImageRGBA32F(path, w, h, 4096, 4096) != nullptr;
        case Loader::Exr: return LoadExrImageRGBA32F(path, w, h, 4096, 4096) != nullptr;
        case Loader::Rgba8: return LoadImageRGBA8(path, w, h) != nullptr;
        case Loader::FirstChannel: return LoadImageFirstChannel(path, w, h) != nullptr;
        case Loader::Blend: return BlendImageOverBackground(path, out, uchar3{0, 0, 0});
    }
    return false;
}

}  // namespace

TEST(ImageFilesHostile, EveryLoaderRefusesBeforeDecoding) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::vector<Loader> byteLoaders = {Loader::Ldr, Loader::Hdr, Loader::Rgba8, Loader::FirstChannel,
                                            Loader::Blend};
    const std::vector<Hostile> cases = {
        {"TGA bomb", tgaBomb, byteLoaders, "is not in the"},
        {"PNG declaring 16000 x 16000",
         [] {
             std::string png = sunsetPng();
             putBigEndian32(png, 16, 16000);
             putBigEndian32(png, 20, 16000);
             return png;
         },
         byteLoaders, "it declares 16000 x 16000 pixels"},
        // stb_image wrote past its tables on this one; libjpeg-turbo refuses it.
        {"JPEG table of 257 codes", jpegWith257Codes, byteLoaders, "Bogus Huffman table definition"},
        {"JPEG declaring 6656 x 3584 over 4 KiB",
         [] {
             std::string jpeg = sunsetJpeg();
             const size_t frame = jpeg.find("\xff\xc0");
             const std::string size("\x0e\x00\x1a\x00", 4);  // height, width
             return jpeg.replace(frame + 5, 4, size);
         },
         byteLoaders, "it ends before its 6656 x 3584 pixels"},
        {"PNG chunk longer than the file",
         [] {
             std::string png = sunsetPng();
             putBigEndian32(png, png.find("IDAT") - 4, 0x40000000u);
             return png;
         },
         byteLoaders, "its chunk \"IDAT\""},
        {"Radiance cut short",
         [] { return realFile("envmaps/venice_sunset_1k.hdr").substr(0, 4096); },
         {Loader::Hdr}, "it ends before the last of its 1024 x 512 pixels"},
        // Cut inside its run-length data: the decoder would read zero counts forever.
        {"Radiance cut in a run",
         [] {
             const std::string hdr = realFile("envmaps/venice_sunset_1k.hdr");
             return hdr.substr(0, hdr.size() - 3);
         },
         {Loader::Hdr}, "it ends before the last of its 1024 x 512 pixels"},
        {"Radiance declaring 99999 x 99999", [] { return hdrWithSize("-Y 99999 +X 99999"); }, {Loader::Hdr},
         "it declares 99999 x 99999 pixels"},
        // The decoder takes a line of zero bytes for the end of the header.
        {"Radiance header ended by zero bytes",
         [] {
             std::string hdr = realFile("envmaps/venice_sunset_1k.hdr");
             const size_t blank = hdr.find("\n\n");
             hdr.insert(blank + 1, std::string(4, '\0'));
             return hdr.substr(0, hdr.size() - 3);
         },
         {Loader::Hdr}, "it ends before the last of its 1024 x 512 pixels"},
        {"Radiance where bytes are asked for", [] { return realFile("envmaps/venice_sunset_1k.hdr"); },
         {Loader::Ldr, Loader::Rgba8}, "it is not in the PNG or JPEG format"},
        {"EXR window of 60000 x 60000", exrWithHugeWindow, {Loader::Exr}, "60000 x 60000 pixels is beyond"},
        {"EXR attribute of 2 GiB",
         [] {
             std::string exr = realFile("envmaps/blender_sunset.exr");
             const std::string name("compression\0compression\0", 24);
             const uint32_t size = 0x7fffff00u;
             std::memcpy(&exr[exr.find(name) + name.size()], &size, 4);
             return exr;
         },
         {Loader::Exr}, "its header attribute \"compression\" declares 2147483392 bytes"},
        {"PNG where EXR is asked for", sunsetPng, {Loader::Exr}, "it is not in the OpenEXR format"},
        {"text", [] { return std::string("not an image at all\n"); }, byteLoaders, "is not in the"},
    };
    MorvaneTest::TempDir tmp;
    for (const Hostile& c : cases) {
        const std::string path = tmp.file("hostile");
        MorvaneTest::WriteFile(path, c.make());
        for (Loader loader : c.loaders) {
            SCOPED_TRACE(std::string(c.name) + ", loader " + std::to_string(int(loader)));
            unsigned w = 7, h = 9;
            bool loaded = true;
            std::string log;
            const uint64_t growth = MorvaneTest::PeakGrowth([&] {
                log = ImageTest::CaptureLog([&] { loaded = callLoader(loader, path, w, h, tmp.file("out.png")); });
            });
            EXPECT_FALSE(loaded);
            EXPECT_NE(log.find(path), std::string::npos) << log;
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
            EXPECT_LT(growth, kSmallPeak);
            EXPECT_EQ(w, 7u);
            EXPECT_EQ(h, 9u);
        }
    }
}

TEST(ImageFilesHostile, SoundFilesOfTheSameKindsStillLoad) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir tmp;
    const std::string png = tmp.file("sunset.png");
    const std::string jpeg = tmp.file("sunset.jpg");
    MorvaneTest::WriteFile(png, sunsetPng());
    MorvaneTest::WriteFile(jpeg, sunsetJpeg());
    for (const std::string& path : {png, jpeg}) {
        unsigned w = 0, h = 0;
        EXPECT_NE(LoadImageRGBA8(path, w, h), nullptr) << path;
        EXPECT_EQ(w, 256u);
        EXPECT_EQ(h, 128u);
        EXPECT_NE(LoadHdrImageRGBA32F(path, w, h, 4096, 4096), nullptr) << path;
    }
    // The largest accepted size, and one pixel more.
    EXPECT_TRUE(imageSizeAccepted(16384, 8192));
    EXPECT_TRUE(imageSizeAccepted(32768, 4096));
    EXPECT_FALSE(imageSizeAccepted(16384, 8193));
    EXPECT_FALSE(imageSizeAccepted(32769, 1));
    EXPECT_FALSE(imageSizeAccepted(0, 5));
}
