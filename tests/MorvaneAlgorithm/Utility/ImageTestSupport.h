#pragma once
// Helpers for the image-file tests: log capture, reading PNGs back with the
// decoder, and EXR fixtures written with the EXR library's own writer.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ImageTest {

// Standard output written while `f` runs.
inline std::string CaptureLog(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// An algorithm error line of the image-file helpers up to its line number.
inline std::string ErrorLine(const std::string& message) {
    return "Algorithm-Error: \x1b[0m" + message + " in MorvaneAlgorithm/Utility/Common at line ";
}
// The start of an algorithm error line whose message begins with `prefix`.
inline std::string ErrorStart(const std::string& prefix) { return "Algorithm-Error: \x1b[0m" + prefix; }

// A PNG decoded as RGBA bytes (row 0 the file's first row); empty when it fails.
inline std::vector<unsigned char> ReadRgba(const std::string& path, int& width, int& height) {
    stbi_set_flip_vertically_on_load(0);
    int channels = 0;
    unsigned char* p = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (p == nullptr) return {};
    std::vector<unsigned char> out(p, p + size_t(width) * size_t(height) * 4);
    stbi_image_free(p);
    return out;
}

// One channel of an EXR fixture: its name, type and width * height values
// (as floats for FLOAT, half bit patterns for HALF, integers for UINT).
struct ExrChannel {
    std::string name;
    Imf::PixelType type;
    std::vector<float> floats;
    std::vector<uint16_t> halves;
    std::vector<uint32_t> uints;
};

inline ExrChannel FloatChannel(std::string name, std::vector<float> v) {
    return {std::move(name), Imf::FLOAT, std::move(v), {}, {}};
}
inline ExrChannel HalfChannel(std::string name, std::vector<uint16_t> v) {
    return {std::move(name), Imf::HALF, {}, std::move(v), {}};
}
inline ExrChannel UintChannel(std::string name, std::vector<uint32_t> v) {
    return {std::move(name), Imf::UINT, {}, {}, std::move(v)};
}

// Writes a scan-line EXR whose data window is `window` (values row by row from
// the window's top-left pixel).
inline void WriteExrFixture(const std::string& path, const Imath::Box2i& window, std::vector<ExrChannel> channels,
                            Imf::LineOrder order = Imf::INCREASING_Y,
                            Imf::Compression compression = Imf::ZIP_COMPRESSION) {
    const int w = window.max.x - window.min.x + 1;
    Imf::Header header(window, window, 1.0f, Imath::V2f(0, 0), 1.0f, order, compression);
    Imf::FrameBuffer fb;
    for (ExrChannel& c : channels) {
        header.channels().insert(c.name, Imf::Channel(c.type));
        const void* data = c.type == Imf::FLOAT  ? static_cast<const void*>(c.floats.data())
                           : c.type == Imf::HALF ? static_cast<const void*>(c.halves.data())
                                                 : static_cast<const void*>(c.uints.data());
        const size_t element = c.type == Imf::HALF ? 2 : 4;
        fb.insert(c.name, Imf::Slice::Make(c.type, data, window, element, element * size_t(w)));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(fb);
    file.writePixels(window.max.y - window.min.y + 1);
}

inline void WriteExrFixture(const std::string& path, int width, int height, std::vector<ExrChannel> channels) {
    WriteExrFixture(path, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1)), std::move(channels));
}

}  // namespace ImageTest
