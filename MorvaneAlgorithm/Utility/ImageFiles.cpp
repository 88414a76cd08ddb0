/*
 * Loads images into float RGBA or byte buffers, writes PNG and EXR files, and resamples RGBA
 * images and float volumes. Every loader first reads the whole file through readCheckedImageFile,
 * so only bytes that passed ImageFileCheck reach a decoder: EXR goes to the EXR library through an
 * in-memory stream, JPEG to decodeJpeg, and the other formats to stb_image. The three float
 * loaders share loadFloatImage, which shrinks an oversized result with the same resampler that
 * ResizeImageRGBA32F exposes. Writers first turn float planes into interleaved bytes or half
 * values and then hand them to stb_image_write or the EXR library. Allocation and resampling
 * consult two FaultCountdown globals that ImageFilesFaultInjection arms.
 */
#include "MorvaneAlgorithm/Utility/ImageFiles.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "MorvaneAlgorithm/Utility/FaultCountdown.h"
#include "MorvaneAlgorithm/Utility/ImageFileCheck.h"
#include "MorvaneAlgorithm/Utility/JpegDecoder.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Utility/Common";

// Messages shared by the loaders and writers; a failure that names no file logs one of these.
constexpr const char* kNoMemory = "Unable to apply for sufficient memory.";
constexpr const char* kNoResize = "Unable to resize.";
constexpr const char* kNoData = "No data available for writing.";
constexpr const char* kPngFailed = "Failed to save png file";
constexpr const char* kOverFourChannels = "Saving over 4 channel image data is not supported.";

// ---- Fault injection for tests ----

FaultCountdown g_allocationFault;
// Consulted by allocate and resizeFloat respectively; when Consume reports true, the call fails as
// if memory or the resampler had failed.
FaultCountdown g_resizeFault;

// ---- Buffers ----

// a * b * c without wrapping around; false when the product does not fit.
bool checkedProduct(size_t a, size_t b, size_t c, size_t& out) {
    const size_t max = std::numeric_limits<size_t>::max();
    // Each factor is checked by dividing the maximum instead of multiplying first, so no wrapped
    // product is ever seen; on 64-bit size_t, a = b = 2^32 fails here because max / a is 2^32 - 1.
    // A zero factor skips the check and gives 0.
    if (a != 0 && b > max / a) return false;
    const size_t ab = a * b;
    if (ab != 0 && c > max / ab) return false;
    out = ab * c;
    return true;
}

// A new array of `count` elements, or null (without throwing) when the memory
// cannot be obtained or the byte size does not fit.
template <class T>
std::unique_ptr<T[]> allocate(size_t count, bool zeroed = false) {
    // An armed fault makes this allocation return null, so callers take their out-of-memory path.
    if (g_allocationFault.Consume()) return nullptr;
    // A count of 0 also gives null, so a pixelCount that overflowed to 0 ends in the caller's
    // no-memory message instead of an empty buffer.
    if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
    // The trailing () value-initialises the elements (zeros for float4 and bytes); without it they
    // hold indeterminate values. Nothrow new gives null instead of throwing bad_alloc.
    T* p = zeroed ? new (std::nothrow) T[count]() : new (std::nothrow) T[count];
    return std::unique_ptr<T[]>(p);
}

// Element count width * height * perPixel, or 0 when it does not fit.
size_t pixelCount(size_t width, size_t height, size_t perPixel = 1) {
    // Callers rely on 0 meaning "does not fit", which allocate then refuses.
    size_t n = 0;
    return checkedProduct(width, height, perPixel, n) ? n : 0;
}

// ---- Resampling ----

// One float resize in linear space with clamped edges and the channels filtered
// independently. An axis whose size is unchanged is filtered with the
// interpolating Catmull-Rom kernel, which reproduces the samples exactly (the
// default kernel at scale 1 would blur them); a changing axis uses the library's
// default kernel for its direction.
bool resizeFloat(const float* input, int width, int height, int inputStrideBytes, float* output, int newWidth,
                 int newHeight, int outputStrideBytes, int channels) {
    // Checked before the kernels are chosen, so an armed fault fails the call without touching the
    // output.
    if (g_resizeFault.Consume()) return false;
    // Example: 1024 x 512 to 1024 x 256 filters rows with Catmull-Rom, which leaves each row's
    // samples unchanged, and columns with the default downsampling kernel.
    const stbir_filter horizontal = width == newWidth ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_DEFAULT;
    const stbir_filter vertical = height == newHeight ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_DEFAULT;
    return stbir_resize(input, width, height, inputStrideBytes, output, newWidth, newHeight, outputStrideBytes,
                        STBIR_TYPE_FLOAT, channels, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                        STBIR_EDGE_CLAMP, horizontal, vertical, STBIR_COLORSPACE_LINEAR, nullptr) != 0;
}

// The resampler works on int sizes and int byte strides.
bool fitsResizer(size_t width, size_t height, size_t floatsPerRow) {
    // The stride passed on is floatsPerRow * 4 bytes, so floatsPerRow is at most INT_MAX / 4; with
    // four channels that limits a row to 134217727 pixels.
    return width >= 1 && height >= 1 && width <= INT_MAX && height <= INT_MAX &&
           floatsPerRow <= static_cast<size_t>(INT_MAX) / sizeof(float);
}

// Returns a new newWidth x newHeight RGBA image, or null after logging; the source is left as it
// is.
std::unique_ptr<float4[]> resizeRgba(const float4* source, unsigned width, unsigned height, unsigned newWidth,
                                     unsigned newHeight) {
    // Both the source and the target sizes must fit the resampler's int arguments, including their
    // byte strides.
    if (source == nullptr || !fitsResizer(width, height, size_t(width) * 4) ||
        !fitsResizer(newWidth, newHeight, size_t(newWidth) * 4)) {
        MV_LOG_ERROR(kNoResize);
        return nullptr;
    }
    // pixelCount fits here because fitsResizer already bounded both sides by INT_MAX.
    std::unique_ptr<float4[]> result = allocate<float4>(pixelCount(newWidth, newHeight));
    if (!result) {
        MV_LOG_ERROR(kNoMemory);
        return nullptr;
    }
    static_assert(sizeof(float4) == 4 * sizeof(float), "float4 must be four packed floats");
    // The float4 array is passed as plain floats with four interleaved channels; the int casts are
    // within range by the fitsResizer checks.
    if (!resizeFloat(&source[0].x, int(width), int(height), int(width * sizeof(float4)), &result[0].x,
                     int(newWidth), int(newHeight), int(newWidth * sizeof(float4)), 4)) {
        MV_LOG_ERROR(kNoResize);
        return nullptr;
    }
    return result;
}

// ---- Float loaders ----

using FloatDecoder = std::unique_ptr<float4[]> (*)(const std::string&, unsigned&, unsigned&);

// Decodes with the given decoder and shrinks the result so that neither side exceeds its maximum;
// width and height report the size actually returned.
std::unique_ptr<float4[]> loadFloatImage(const std::string& path, unsigned& width, unsigned& height,
                                         unsigned maxWidth, unsigned maxHeight, FloatDecoder decode) {
    if (maxWidth == 0 || maxHeight == 0) {
        MV_LOG_ERROR("maxWidth and maxHeight must greater than 0");
        return nullptr;
    }
    std::unique_ptr<float4[]> image = decode(path, width, height);
    if (!image) return nullptr;
    // An image within both limits is returned as decoded; images are never enlarged.
    if (width <= maxWidth && height <= maxHeight) return image;

    // Each side is clamped on its own, so the aspect ratio is not kept: 4000 x 1000 with limits
    // 2048 x 2048 becomes 2048 x 1000.
    const unsigned newWidth = std::min(width, maxWidth);
    const unsigned newHeight = std::min(height, maxHeight);
    std::unique_ptr<float4[]> resized = resizeRgba(image.get(), width, height, newWidth, newHeight);
    if (!resized) return nullptr;
    // Updated only after a successful resize, so on failure the caller's values are the decoded
    // size.
    width = newWidth;
    height = newHeight;
    return resized;
}

// Pixels decoded by stb_image, released with the library's own function.
struct StbPixels {
    // Owned decoder output; copying is deleted so the buffer is released exactly once, by the
    // destructor.
    void* pixels = nullptr;
    StbPixels() = default;
    explicit StbPixels(void* p) : pixels(p) {}
    StbPixels(const StbPixels&) = delete;
    StbPixels& operator=(const StbPixels&) = delete;
    ~StbPixels() { stbi_image_free(pixels); }
};

// Reads an image file for decoding (ImageFileCheck.h); false after a message that
// names the file and the reason.
bool readImageForDecoding(const std::string& path, unsigned accepted, std::vector<char>& bytes) {
    // On failure problem carries the reason from ImageFileCheck, which is logged with the path.
    std::string problem;
    if (readCheckedImageFile(path, accepted, bytes, problem)) return true;
    MV_LOG_ERROR("Cannot load the image file [" + path + "]: " + problem + ".");
    return false;
}

const stbi_uc* stbBytes(const std::vector<char>& bytes) { return reinterpret_cast<const stbi_uc*>(bytes.data()); }
// The checks above keep files within the int sizes stb takes.
int stbLength(const std::vector<char>& bytes) { return static_cast<int>(bytes.size()); }

// Decodes checked bytes into 8-bit samples, `wanted` per pixel (0: the file's own,
// reported in `channels`): JPEG with libjpeg-turbo, the other formats with
// stb_image. Null with `problem` (possibly empty) on failure.
void* decodeEightBit(const std::vector<char>& bytes, int wanted, int& w, int& h, int& channels,
                     std::string& problem) {
    // The format is taken from the signature bytes again, since readCheckedImageFile only reports
    // whether the file passed.
    if (imageFormatOf(bytes.data(), bytes.size()) == kImageJpeg) {
        return decodeJpeg(stbBytes(bytes), bytes.size(), wanted, w, h, channels, problem);
    }
    // The flip flag is library-wide state in stb_image, so it is reset before each decode to keep
    // rows top-first whatever another caller set.
    stbi_set_flip_vertically_on_load(0);
    return stbi_load_from_memory(stbBytes(bytes), stbLength(bytes), &w, &h, &channels, wanted);
}

// Decodes checked bytes into four float samples a pixel: a Radiance file's linear
// values, any other format by stb_image's 8-bit-to-float rule (colour raised to the
// power 2.2, alpha divided by 255).
void* decodeFloat(const std::vector<char>& bytes, int& w, int& h, std::string& problem) {
    // Radiance and PNG go to stb_image's float decoder; only JPEG needs the local conversion
    // below, since stb_image is not used for JPEG.
    if (imageFormatOf(bytes.data(), bytes.size()) != kImageJpeg) {
        stbi_set_flip_vertically_on_load(0);
        int channels = 0;
        return stbi_loadf_from_memory(stbBytes(bytes), stbLength(bytes), &w, &h, &channels, 4);
    }
    int channels = 0;
    StbPixels eightBit(decodeEightBit(bytes, 4, w, h, channels, problem));
    if (eightBit.pixels == nullptr) return nullptr;
    // Four samples a pixel because decodeEightBit was asked for 4; w and h were bounded by the
    // size check, so the product fits.
    const size_t samples = size_t(w) * size_t(h) * 4;
    auto* values = static_cast<float*>(std::malloc(samples * sizeof(float)));
    if (values == nullptr) return nullptr;
    const auto* in = static_cast<const unsigned char*>(eightBit.pixels);
    for (size_t i = 0; i < samples; ++i) {
        const float v = in[i] / 255.0f;
        // Example: byte 128 is 0.50196, which becomes about 0.2195 as colour and stays 0.50196 as
        // alpha (every fourth sample).
        values[i] = i % 4 == 3 ? v : static_cast<float>(std::pow(double(v), double(2.2f)));
    }
    return values;
}

// Decodes a file into four samples a pixel and converts them to float RGBA;
// `failure` is the message logged when reading or decoding fails.
template <typename Component>
std::unique_ptr<float4[]> decodeRgba(const std::string& path, unsigned& width, unsigned& height, unsigned accepted,
                                     const char* failure) {
    // The file is read and checked before any decoder runs; a failed check logs the reason and
    // then the caller's failure text.
    std::vector<char> bytes;
    if (!readImageForDecoding(path, accepted, bytes)) {
        MV_LOG_ERROR(failure);
        return nullptr;
    }
    int w = 0, h = 0, channels = 0;
    std::string problem;
    // The template argument chooses the decoder: float output for the HDR loader, 8-bit RGBA for
    // the LDR loader.
    StbPixels decoded(std::is_same_v<Component, float> ? decodeFloat(bytes, w, h, problem)
                                                        : decodeEightBit(bytes, 4, w, h, channels, problem));
    if (decoded.pixels == nullptr) {
        if (!problem.empty()) MV_LOG_ERROR("Cannot decode the image file [" + path + "]: " + problem);
        MV_LOG_ERROR(failure);
        return nullptr;
    }
    width = unsigned(w);
    height = unsigned(h);
    // Both decoders return four samples a pixel, so count pixels of float4 match the decoded
    // buffer.
    const size_t count = pixelCount(width, height);
    std::unique_ptr<float4[]> image = allocate<float4>(count);
    if (!image) {
        MV_LOG_ERROR(kNoMemory);
        return nullptr;
    }
    const auto* values = static_cast<const Component*>(decoded.pixels);
    if constexpr (std::is_same_v<Component, float>) {
        // The float decoder already yields four floats a pixel in float4 order, so a plain copy
        // suffices.
        std::memcpy(image.get(), values, count * sizeof(float4));
    } else {
        for (size_t i = 0; i < count; ++i) {
            const Component* p = values + 4 * i;
            // Plain division without a gamma curve: a PNG byte of 128 gives 0.502 here but about
            // 0.2195 through the HDR loader's decodeFloat.
            image[i] = make_float4(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
        }
    }
    return image;
}

// The 8-bit loaders read the pictures users draw or photograph; the float loader
// also reads Radiance files.
constexpr unsigned kByteFormats = kImagePng | kImageJpeg;
// EXR is in neither set because decodeExr reads it through the EXR library instead.
constexpr unsigned kFloatFormats = kImageRadiance | kImagePng | kImageJpeg;

// Decoder for LoadLdrImageRGBA32F: PNG or JPEG, bytes divided by 255.
std::unique_ptr<float4[]> decodeLdr(const std::string& path, unsigned& width, unsigned& height) {
    return decodeRgba<unsigned char>(path, width, height, kByteFormats, "Error in loading the image");
}

// Decoder for LoadHdrImageRGBA32F: Radiance, PNG or JPEG as float values.
std::unique_ptr<float4[]> decodeHdr(const std::string& path, unsigned& width, unsigned& height) {
    return decodeRgba<float>(path, width, height, kFloatFormats, "Error in loading the image\n");
}

// An EXR file held in memory, handed to the EXR library as its input stream.
class MemoryExrStream : public Imf::IStream {
public:
    // Keeps a reference to bytes, so the vector must outlive the stream; in decodeExr both are
    // locals and the stream is declared after it.
    MemoryExrStream(const std::string& path, const std::vector<char>& bytes)
        : Imf::IStream(path.c_str()), m_Bytes(bytes) {}

    // Reads exactly n bytes or throws; the return value is true while bytes remain after the read.
    bool read(char c[], int n) override {
        // The subtraction cannot wrap because seekg keeps m_Position at most size(). The exception
        // reaches decodeExr's catch.
        if (n < 0 || static_cast<size_t>(n) > m_Bytes.size() - m_Position) {
            throw std::runtime_error("unexpected end of file");
        }
        std::memcpy(c, m_Bytes.data() + m_Position, static_cast<size_t>(n));
        m_Position += static_cast<size_t>(n);
        // Example: a 100-byte file read as 96 and then 4 bytes returns true, then false.
        return m_Position < m_Bytes.size();
    }
    uint64_t tellg() override { return m_Position; }
    void seekg(uint64_t position) override {
        if (position > m_Bytes.size()) throw std::runtime_error("seek past the end of file");
        m_Position = static_cast<size_t>(position);
    }

private:
    // The bytes are borrowed, not copied; see the constructor.
    const std::vector<char>& m_Bytes;
    size_t m_Position = 0;
};

// A channel the EXR loader can read: half or float, one sample per pixel.
const Imf::Channel* usableChannel(const Imf::ChannelList& channels, const char* name) {
    const Imf::Channel* c = channels.findChannel(name);
    if (c == nullptr) return nullptr;
    const bool typed = c->type == Imf::HALF || c->type == Imf::FLOAT;
    // Subsampled channels are refused because the frame buffer below reads every channel at full
    // resolution with sampling 1.
    return typed && c->xSampling == 1 && c->ySampling == 1 ? c : nullptr;
}

// Reads the file, checks its header-declared size, chooses colour and alpha channels, and reads
// them into a zeroed float4 image; every failure logs and gives null.
std::unique_ptr<float4[]> decodeExr(const std::string& path, unsigned& width, unsigned& height) {
    std::vector<char> bytes;
    std::string problem;
    if (!readCheckedImageFile(path, kImageExr, bytes, problem)) {
        MV_LOG_ERROR("Unable to read image file " + path + " : " + problem);
        return nullptr;
    }
    try {
        MemoryExrStream stream(path, bytes);
        Imf::InputFile file(stream, Imf::globalThreadCount());
        const Imf::Header& header = file.header();
        const Imath::Box2i window = header.dataWindow();
        // Computed in 64 bits because the window corners are ints: min.x = -2^31 with max.x = 2^31
        // - 1 gives 2^32, which is refused below instead of wrapping.
        const int64_t w = int64_t(window.max.x) - window.min.x + 1;
        const int64_t h = int64_t(window.max.y) - window.min.y + 1;
        // An empty or inverted window gives w or h of 0 or less.
        if (w <= 0 || h <= 0 || w > UINT_MAX || h > UINT_MAX) {
            MV_LOG_ERROR("Unable to read image file " + path + " : invalid data window");
            return nullptr;
        }
        if (!imageSizeAccepted(uint64_t(w), uint64_t(h))) {
            MV_LOG_ERROR("Unable to read image file " + path + " : its data window of " + std::to_string(w) + " x " +
                         std::to_string(h) + " pixels is beyond the " + std::to_string(kMaxImageSide) +
                         " per side and " + std::to_string(kMaxImagePixels) + " in all that the loaders accept");
            return nullptr;
        }
        width = unsigned(w);
        height = unsigned(h);

        // Colour channels by name: "R", "G", "B"; else a grey "Y"; else the first
        // three usable channels in the file's order (sorted by name).
        const Imf::ChannelList& channels = header.channels();
        std::vector<std::string> colour;
        if (usableChannel(channels, "R") && usableChannel(channels, "G") && usableChannel(channels, "B")) {
            colour = {"R", "G", "B"};
        } else if (usableChannel(channels, "Y")) {
            colour = {"Y"};
        } else {
            // Stops once three are found; the iteration order is the ChannelList's order, so
            // channels "A", "B2", "Z" would give A, B2, Z as colour.
            for (auto it = channels.begin(); it != channels.end() && colour.size() < 3; ++it) {
                if (usableChannel(channels, it.name())) colour.emplace_back(it.name());
            }
            if (colour.size() < 3) return nullptr;
        }
        // When "A" was already taken as a colour channel it is not read again as alpha.
        const bool withAlpha = usableChannel(channels, "A") != nullptr &&
                               std::find(colour.begin(), colour.end(), "A") == colour.end();

        // A file without all of its pixel data is refused before a buffer of its
        // declared size is made.
        if (!file.isComplete()) {
            MV_LOG_ERROR("Unable to read image file " + path + " : the file is incomplete");
            return nullptr;
        }
        const size_t count = pixelCount(width, height);
        // Zeroed so that components with no slice, such as alpha in a file without "A", read as 0.
        std::unique_ptr<float4[]> image = allocate<float4>(count, true);
        if (!image) {
            MV_LOG_ERROR(kNoMemory);
            return nullptr;
        }

        // Every channel is read straight into its component of the RGBA image;
        // the library converts half to float exactly.
        char* base = reinterpret_cast<char*>(image.get());
        const size_t xStride = sizeof(float4);
        const size_t yStride = sizeof(float4) * size_t(width);
        Imf::FrameBuffer frameBuffer;
        std::vector<std::pair<std::string, int>> slices;
        for (size_t i = 0; i < colour.size(); ++i) slices.emplace_back(colour[i], int(i));
        if (withAlpha) slices.emplace_back("A", 3);
        for (const auto& [name, component] : slices) {
            // Slice::Make offsets the base by the window's origin, so the window's top-left pixel
            // lands in image[0]; a channel's missing samples are filled with 0.0.
            frameBuffer.insert(name, Imf::Slice::Make(Imf::FLOAT, base + component * sizeof(float), window, xStride,
                                                      yStride, 1, 1, 0.0));
        }
        file.setFrameBuffer(frameBuffer);
        // Reads every scanline of the data window in one call.
        file.readPixels(window.min.y, window.max.y);

        // Half NaNs of any sign or payload become the one quiet float NaN.
        const float quietNaN = std::numeric_limits<float>::quiet_NaN();
        for (const auto& [name, component] : slices) {
            // Only half channels are normalised; float channels keep their NaNs as stored.
            if (channels.findChannel(name)->type != Imf::HALF) continue;
            for (size_t i = 0; i < count; ++i) {
                float& v = (&image[i].x)[component];
                if (std::isnan(v)) v = quietNaN;
            }
        }
        // A single colour channel (grey "Y") is copied into green and blue.
        if (colour.size() == 1) {
            for (size_t i = 0; i < count; ++i) image[i].y = image[i].z = image[i].x;
        }
        return image;
    } catch (const std::exception& e) {
        MV_LOG_ERROR("Unable to read image file " + path + " : " + e.what());
    } catch (...) {
        MV_LOG_ERROR("Unable to read image file " + path);
    }
    return nullptr;
}

// ---- 8-bit loaders ----

// Decodes with the file's own channel count; logs and gives null on failure.
bool decodeBytes(const std::string& path, unsigned& width, unsigned& height, int& channels, StbPixels& out) {
    // Shared by the byte loaders: reads and checks a PNG or JPEG file and decodes it with its own
    // channel count into out.
    std::vector<char> bytes;
    if (!readImageForDecoding(path, kByteFormats, bytes)) {
        MV_LOG_ERROR("Error in loading the image");
        return false;
    }
    int w = 0, h = 0;
    std::string problem;
    // wanted 0 keeps the file's channel count, which the callers use as the pixel stride.
    out.pixels = decodeEightBit(bytes, 0, w, h, channels, problem);
    if (out.pixels == nullptr) {
        if (!problem.empty()) MV_LOG_ERROR("Cannot decode the image file [" + path + "]: " + problem);
        MV_LOG_ERROR("Error in loading the image");
        return false;
    }
    width = unsigned(w);
    height = unsigned(h);
    return true;
}

// ---- Writers ----

// The PNG writer works on int sizes and an int-sized filter buffer.
bool pngSizeFits(unsigned width, unsigned height) {
    // Example: 16384 x 32768 needs (16384 * 4 + 1) * 32768 = 2147516416 filter bytes, just over
    // INT_MAX, so it is refused.
    return width >= 1 && height >= 1 && width <= (INT_MAX - 1) / 4 && height <= INT_MAX &&
           (size_t(width) * 4 + 1) * size_t(height) <= size_t(INT_MAX);
}

bool writeRgbaPng(const std::string& path, const unsigned char* rgba, unsigned width, unsigned height) {
    if (rgba == nullptr || !pngSizeFits(width, height) ||
        stbi_write_png(path.c_str(), int(width), int(height), 4, rgba, int(width * 4)) == 0) {
        MV_LOG_ERROR(kPngFailed);
        return false;
    }
    return true;
}

// Float to byte with the fraction dropped and the result held inside 0..255;
// NaN gives 0.
unsigned char clampedByte(double value) {
    // Negative values, 0 and NaN all fail value > 0. Example: 0.5 * 255.9 = 127.95 gives 127.
    if (!(value > 0.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<unsigned char>(value);
}

template <class ByteOf>
bool writePlanesAsPng(const std::string& path, const std::vector<const float*>& planes, unsigned width,
                      unsigned height, ByteOf byteOf) {
    // Writes equally sized float planes as one interleaved PNG of up to four channels, with
    // byteOf(channel, value) giving each byte.
    if (planes.empty() || std::find(planes.begin(), planes.end(), nullptr) != planes.end()) {
        MV_LOG_ERROR(kNoData);
        return false;
    }
    if (planes.size() > 4) {
        MV_LOG_ERROR(kOverFourChannels);
        return false;
    }
    const size_t channels = planes.size();
    const size_t count = pixelCount(width, height);
    if (count == 0) {
        MV_LOG_ERROR(kPngFailed);
        return false;
    }
    // Interleaved bytes: sample c of pixel i is at i * channels + c.
    std::unique_ptr<unsigned char[]> bytes = allocate<unsigned char>(pixelCount(width, height, channels));
    if (!bytes) {
        MV_LOG_ERROR(kNoMemory);
        return false;
    }
    for (size_t c = 0; c < channels; ++c) {
        const float* plane = planes[c];
        for (size_t i = 0; i < count; ++i) bytes[i * channels + c] = byteOf(c, plane[i]);
    }
    // WritePng widens the interleaved bytes to RGBA before writing.
    return WritePng(path, bytes.get(), width, height, unsigned(channels));
}

// Float to half by truncation of the mantissa (no rounding); see the header.
uint16_t truncatingHalf(float value) {
    // Conversion by bit pattern following the IEEE 754 single and half layouts; the result is
    // truncated toward zero.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    // Any NaN, whatever its sign or payload, becomes the quiet half NaN 0x7E00.
    if (magnitude > 0x7F800000u) return 0x7E00;  // NaN
    // Magnitudes from this bit pattern upward become signed infinity.
    if (magnitude >= 0x477FFFFFu) return uint16_t(sign | 0x7C00u);
    // Magnitudes below 2^-24, the smallest half subnormal, become signed zero.
    if (magnitude < 0x33800000u) return sign;
    const uint32_t exponent = magnitude >> 23;
    // Normal half: the float exponent is rebased by 112 and the low 13 mantissa bits dropped.
    // Example: 1.0f is 0x3F800000, exponent 127, giving half exponent 15 and 0x3C00.
    if (exponent > 112) return uint16_t(sign | ((exponent - 112) << 10) | ((magnitude >> 13) & 0x3FFu));
    const uint32_t mantissa = ((magnitude & 0x7FFFFFu) | 0x800000u) >> 13;  // 11 bits with the leading 1
    // Subnormal half: the mantissa with its leading 1 is shifted right. Example: 2^-24 has
    // exponent 103, mantissa 0x400 shifted by 10 gives 0x0001.
    return uint16_t(sign | (mantissa >> (113 - exponent)));
}

// Writes one EXR channel per plane, named by the matching tag, with ZIP compression and optional
// string attributes; each plane must hold width * height values.
bool writeExr(const std::string& path, const std::vector<const float*>& data, const std::vector<std::string>& tags,
              int width, int height, const std::vector<std::string>& attributeNames,
              const std::vector<std::string>& attributeValues, Imf::PixelType type) {
    if (data.size() != tags.size()) {
        MV_LOG_ERROR("data.size() != tags.size()");
        return false;
    }
    if (std::find(data.begin(), data.end(), nullptr) != data.end()) {
        MV_LOG_ERROR(kNoData);
        return false;
    }
    if (width <= 0 || height <= 0) {
        MV_LOG_ERROR("Unable to write image file " + path + " : invalid image size");
        return false;
    }
    const size_t count = pixelCount(size_t(width), size_t(height));

    // The half file gets truncated copies of the planes.
    std::vector<std::unique_ptr<uint16_t[]>> halves;
    // Half planes are converted up front, so an allocation failure returns before the file is
    // created.
    if (type == Imf::HALF) {
        for (const float* plane : data) {
            std::unique_ptr<uint16_t[]> converted = allocate<uint16_t>(count);
            if (!converted) {
                MV_LOG_ERROR(kNoMemory);
                return false;
            }
            for (size_t i = 0; i < count; ++i) converted[i] = truncatingHalf(plane[i]);
            halves.push_back(std::move(converted));
        }
    }

    try {
        Imf::Header header(width, height, 1.0f, Imath::V2f(0.0f, 0.0f), 1.0f, Imf::INCREASING_Y,
                           Imf::ZIP_COMPRESSION);
        // The attributes are added only when names and values pair up one to one; otherwise none
        // are written.
        if (attributeNames.size() == attributeValues.size() && !attributeNames.empty()) {
            for (size_t i = 0; i < attributeNames.size(); ++i) {
                header.insert(attributeNames[i], Imf::StringAttribute(attributeValues[i]));
            }
        }
        // The data window starts at 0, 0 and covers the whole image.
        header.dataWindow() = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));

        const size_t element = type == Imf::HALF ? sizeof(uint16_t) : sizeof(float);
        Imf::FrameBuffer frameBuffer;
        for (size_t i = 0; i < tags.size(); ++i) {
            // The header's channel list and the frame buffer must name the same channels for
            // writePixels to find each slice.
            header.channels().insert(tags[i], Imf::Channel(type, 1, 1, false));
            const void* plane = type == Imf::HALF ? static_cast<const void*>(halves[i].get())
                                                  : static_cast<const void*>(data[i]);
            // Each slice points at a tightly packed plane: element bytes between pixels and width
            // elements between rows. The EXR library only reads through the non-const pointer
            // here.
            frameBuffer.insert(tags[i], Imf::Slice(type, static_cast<char*>(const_cast<void*>(plane)), element,
                                                   element * size_t(width), 1, 1, 0.0));
        }
        // Creating the file and writing may throw; both are reported by the catch blocks below.
        Imf::OutputFile file(path.c_str(), header, Imf::globalThreadCount());
        file.setFrameBuffer(frameBuffer);
        // Writes all height scanlines in one call.
        file.writePixels(height);
    } catch (const std::exception& e) {
        MV_LOG_ERROR("Unable to write image file " + path + " : " + e.what());
        return false;
    } catch (...) {
        MV_LOG_ERROR("Unable to write image file " + path);
        return false;
    }
    return true;
}

}  // namespace

// ---- Writers ----

bool WriteExrFloat(std::string path, const std::vector<const float*>& data, const std::vector<std::string>& tags,
                   int width, int height, const std::vector<std::string>& attributeNames,
                   const std::vector<std::string>& attributeValues) {
    // Stores the planes as 32-bit float channels.
    return writeExr(path, data, tags, width, height, attributeNames, attributeValues, Imf::FLOAT);
}

bool WriteExrHalf(std::string path, const std::vector<const float*>& data, const std::vector<std::string>& tags,
                  int width, int height, const std::vector<std::string>& attributeNames,
                  const std::vector<std::string>& attributeValues) {
    // Stores the planes as half channels made with truncatingHalf.
    return writeExr(path, data, tags, width, height, attributeNames, attributeValues, Imf::HALF);
}

// Widens 1 to 3 interleaved channels to RGBA and writes them; bytes must hold width * height *
// channels values.
bool WritePng(std::string path, const unsigned char* bytes, unsigned width, unsigned height, unsigned channels) {
    if (channels > 4) {
        MV_LOG_ERROR(kOverFourChannels);
        return false;
    }
    if (bytes == nullptr || channels == 0) {
        MV_LOG_ERROR(kNoData);
        return false;
    }
    // RGBA input is written directly without a copy.
    if (channels == 4) return writeRgbaPng(path, bytes, width, height);
    if (!pngSizeFits(width, height)) {
        MV_LOG_ERROR(kPngFailed);
        return false;
    }
    const size_t count = pixelCount(width, height);
    // The size checked by pngSizeFits keeps count * 4 within int range.
    std::unique_ptr<unsigned char[]> rgba = allocate<unsigned char>(count * 4);
    if (!rgba) {
        MV_LOG_ERROR(kNoMemory);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* in = bytes + i * channels;
        unsigned char* out = rgba.get() + i * 4;
        // Two channels become red and green with blue 0; three become RGB. Both get opaque alpha.
        switch (channels) {
            case 1: out[0] = out[1] = out[2] = out[3] = in[0]; break;
            case 2: out[0] = in[0]; out[1] = in[1]; out[2] = 0; out[3] = 255; break;
            default: out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; out[3] = 255; break;
        }
    }
    return writeRgbaPng(path, rgba.get(), width, height);
}

// Refuses sizes of 0 or less before converting them to unsigned.
bool WritePngRGBA8(std::string path, const unsigned char* rgba, int width, int height) {
    if (width <= 0 || height <= 0) {
        MV_LOG_ERROR(kPngFailed);
        return false;
    }
    return writeRgbaPng(path, rgba, unsigned(width), unsigned(height));
}

// Clamps each value to 0..1 and scales by 255.9, so 1.0 gives 255 and 0.999 gives 255 too.
bool WritePngFromFloatChannels(std::string path, const std::vector<const float*>& planes, unsigned width,
                               unsigned height) {
    return writePlanesAsPng(path, planes, width, height, [](size_t, float v) -> unsigned char {
        // Values above 1 map to 255 and below 0 to 0 before scaling.
        if (v > 1.0f) return 255;
        if (v < 0.0f) return 0;
        return clampedByte(double(v) * 255.9);
    });
}

// Tone-maps each value as 1 - exp(-v / (1 - exposure)) before scaling to a byte.
bool WritePngToneMapped(std::string path, const std::vector<const float*>& planes, unsigned width,
                        unsigned height, float exposure) {
    // Example: exposure 0.5 gives scale 2, so v = 0.5 maps to 1 - e^-1 = 0.632 and then to byte
    // 161.
    const float scale = static_cast<float>(1.0 / double(1.0f - exposure));
    return writePlanesAsPng(path, planes, width, height, [scale](size_t, float v) {
        // Negative v gives a negative result, which clampedByte turns into 0.
        const float mapped = static_cast<float>(1.0 - double(std::exp(-(v * scale))));
        return clampedByte(double(mapped) * 255.9);
    });
}

// Stretches the colour planes' shared range to 0..255; a fourth plane is written as plain alpha.
bool WritePngNormalized(std::string path, const std::vector<const float*>& planes, unsigned width,
                        unsigned height) {
    // The range is shared by the colour planes (at most three); a fourth plane is alpha.
    float lo = 100000.0f;
    float hi = -100000.0f;
    const size_t colourPlanes = std::min<size_t>(planes.size(), 3);
    const size_t count = pixelCount(width, height);
    if (planes.size() <= 4 && std::find(planes.begin(), planes.end(), nullptr) == planes.end()) {
        for (size_t c = 0; c < colourPlanes; ++c) {
            for (size_t i = 0; i < count; ++i) {
                const float v = planes[c][i];
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
        }
    }
    // A constant image would divide by zero; moving lo down by 1 sends every value to 255.
    if (lo == hi) lo -= 1.0f;
    const float scale = 1.0f / (hi - lo);
    const bool withAlpha = planes.size() == 4;
    return writePlanesAsPng(path, planes, width, height, [=](size_t c, float v) {
        // Alpha is scaled without normalising: 0.5 gives 127.
        if (withAlpha && c == 3) return clampedByte(double(v) * 255.99);
        return clampedByte(double((v - lo) * scale) * 255.99);
    });
}

// Composites a PNG or JPEG over a solid background colour and writes the result as opaque RGBA
// PNG.
bool BlendImageOverBackground(std::string source, std::string destination, uchar3 background) {
    std::vector<char> bytes;
    if (!readImageForDecoding(source, kByteFormats, bytes)) {
        MV_LOG_ERROR("Error loading image: " + source);
        return false;
    }
    int w = 0, h = 0, channels = 0;
    std::string problem;
    // Decoded as RGBA whatever the file holds, so files without alpha read as opaque.
    StbPixels decoded(decodeEightBit(bytes, 4, w, h, channels, problem));
    if (decoded.pixels == nullptr) {
        if (!problem.empty()) MV_LOG_ERROR("Cannot decode the image file [" + source + "]: " + problem);
        MV_LOG_ERROR("Error loading image: " + source);
        return false;
    }
    auto* pixels = static_cast<unsigned char*>(decoded.pixels);
    const unsigned char bg[3] = {background.x, background.y, background.z};
    const size_t count = pixelCount(unsigned(w), unsigned(h));
    for (size_t i = 0; i < count; ++i) {
        unsigned char* p = pixels + 4 * i;
        // Opaque pixels are left as they are; others are blended.
        if (p[3] != 255) {
            const float f = p[3] / 255.0f;
            // Example: alpha 128 and red 200 over background 0 gives 200 * 0.502 = 100.4,
            // truncated to 100.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(bg[c] * (1.0f - f) + p[c] * f);
        }
        p[3] = 255;
    }
    // The size check comes first, so an oversized image is not passed to the PNG writer.
    return pngSizeFits(unsigned(w), unsigned(h)) && stbi_write_png(destination.c_str(), w, h, 4, pixels, w * 4) != 0;
}

// ---- Loaders ----

std::unique_ptr<float4[]> LoadExrImageRGBA32F(std::string path, unsigned& width, unsigned& height,
                                              unsigned maxWidth, unsigned maxHeight) {
    // EXR loading with an optional downscale; see loadFloatImage.
    return loadFloatImage(path, width, height, maxWidth, maxHeight, decodeExr);
}

std::unique_ptr<float4[]> LoadHdrImageRGBA32F(std::string path, unsigned& width, unsigned& height,
                                              unsigned maxWidth, unsigned maxHeight) {
    return loadFloatImage(path, width, height, maxWidth, maxHeight, decodeHdr);
}

std::unique_ptr<float4[]> LoadLdrImageRGBA32F(std::string path, unsigned& width, unsigned& height,
                                              unsigned maxWidth, unsigned maxHeight) {
    return loadFloatImage(path, width, height, maxWidth, maxHeight, decodeLdr);
}

// Returns RGB plus opaque alpha; a file's own alpha channel is dropped.
std::unique_ptr<unsigned char[]> LoadImageRGBA8(std::string path, unsigned& width, unsigned& height) {
    StbPixels decoded;
    int channels = 0;
    if (!decodeBytes(path, width, height, channels, decoded)) return nullptr;
    const size_t count = pixelCount(width, height);
    std::unique_ptr<unsigned char[]> result = allocate<unsigned char>(pixelCount(width, height, 4));
    if (!result) {
        MV_LOG_ERROR(kNoMemory);
        return nullptr;
    }
    const auto* in = static_cast<const unsigned char*>(decoded.pixels);
    // Grey files repeat their first sample into green and blue.
    const bool grey = channels < 3;  // grey, or grey and alpha
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = in + i * size_t(channels);
        unsigned char* out = result.get() + 4 * i;
        out[0] = p[0];
        out[1] = grey ? p[0] : p[1];
        out[2] = grey ? p[0] : p[2];
        out[3] = 255;
    }
    return result;
}

// One byte a pixel: red, or grey in grey files.
std::unique_ptr<unsigned char[]> LoadImageFirstChannel(std::string path, unsigned& width, unsigned& height) {
    StbPixels decoded;
    int channels = 0;
    if (!decodeBytes(path, width, height, channels, decoded)) return nullptr;
    const size_t count = pixelCount(width, height);
    std::unique_ptr<unsigned char[]> result = allocate<unsigned char>(count);
    if (!result) {
        MV_LOG_ERROR(kNoMemory);
        return nullptr;
    }
    const auto* in = static_cast<const unsigned char*>(decoded.pixels);
    // The channel count is the stride, so the first sample of each pixel is taken.
    for (size_t i = 0; i < count; ++i) result[i] = in[i * size_t(channels)];
    return result;
}

// Returns the last channel of a two- or four-channel file; one- or three-channel files give null.
std::unique_ptr<unsigned char[]> LoadImageAlpha(std::string path, unsigned& width, unsigned& height) {
    StbPixels decoded;
    int channels = 0;
    if (!decodeBytes(path, width, height, channels, decoded)) return nullptr;
    // Alpha is the last channel of a grey-and-alpha or an RGBA file.
    if (channels != 2 && channels != 4) return nullptr;
    const size_t count = pixelCount(width, height);
    std::unique_ptr<unsigned char[]> result = allocate<unsigned char>(count);
    if (!result) {
        MV_LOG_ERROR(kNoMemory);
        return nullptr;
    }
    const auto* in = static_cast<const unsigned char*>(decoded.pixels);
    // Example: with 4 channels pixel 2's alpha is byte 2 * 4 + 3 = 11.
    for (size_t i = 0; i < count; ++i) result[i] = in[i * size_t(channels) + size_t(channels - 1)];
    return result;
}

// ---- Resamplers ----

std::unique_ptr<float4[]> ResizeImageRGBA32F(const float4* source, unsigned width, unsigned height,
                                             unsigned newWidth, unsigned newHeight) {
    // Thin public wrapper; see resizeRgba.
    return resizeRgba(source, width, height, newWidth, newHeight);
}

// Resizes an X x Y x Z float volume, stored x fastest and then y, to the new resolution. On
// success the old buffer is released with delete[] and volume points to the new one; on failure
// volume is untouched.
bool ResizeVolume(uint3 oldResolution, uint3 newResolution, float*& volume) {
    // Dimensions are widened to size_t before any product is formed.
    const size_t X = oldResolution.x, Y = oldResolution.y, Z = oldResolution.z;
    const size_t NX = newResolution.x, NY = newResolution.y, NZ = newResolution.z;
    const size_t slice = NX * NY;  // fits: both are at most 2^32 - 1
    // In-plane pass: X x Y images to NX x NY. Depth pass: each run of up to 64
    // neighbouring (x, y) columns is one image one pixel wide with that many
    // channels and Z rows, its row stride one slice.
    if (volume == nullptr || Z == 0 || NZ == 0 || Z > INT_MAX || NZ > INT_MAX || !fitsResizer(X, Y, X) ||
        !fitsResizer(NX, NY, NX) || slice > static_cast<size_t>(INT_MAX) / sizeof(float)) {
        MV_LOG_ERROR(kNoResize);
        return false;
    }
    // Both buffers are checked for overflow before allocation; the intermediate is NX x NY x Z.
    size_t resultCount = 0, intermediateCount = 0;
    std::unique_ptr<float[]> result;
    // An overflowing size leaves result null, which reports as no memory.
    if (checkedProduct(NX, NY, NZ, resultCount)) result = allocate<float>(resultCount);
    if (!result) {
        MV_LOG_ERROR(kNoMemory);
        return false;
    }
    std::unique_ptr<float[]> intermediate;
    if (checkedProduct(NX, NY, Z, intermediateCount)) intermediate = allocate<float>(intermediateCount);
    if (!intermediate) {
        MV_LOG_ERROR(kNoMemory);
        return false;
    }

    // Slices, and then runs of columns, are independent: spread them over the cores.
    const float* source = volume;
    std::atomic<bool> failed{false};
#pragma omp parallel for schedule(dynamic)
    for (size_t z = 0; z < Z; ++z) {
        // OpenMP loops cannot break, so after a failure the remaining slices are skipped.
        if (failed.load(std::memory_order_relaxed)) continue;
        // Slice z of the source starts at X * Y * z floats; the in-plane result goes to slice z of
        // the intermediate.
        if (!resizeFloat(source + X * Y * z, int(X), int(Y), int(X * sizeof(float)), intermediate.get() + slice * z,
                         int(NX), int(NY), int(NX * sizeof(float)), 1)) {
            failed.store(true);
        }
    }
    // The depth pass writes every slice in short pieces; touching the fresh result
    // slice by slice first keeps the page faults out of that scattered pattern
    // (several times faster on large volumes).
    float* const target = result.get();
#pragma omp parallel for schedule(static)
    for (size_t z = 0; z < NZ; ++z) std::fill(target + slice * z, target + slice * (z + 1), 0.0f);

    constexpr size_t kColumns = 64;  // the resampler's channel limit
    const int stride = int(slice * sizeof(float));
    // After a failed in-plane pass the depth pass runs no iterations. Example: NX = NY = 100 gives
    // slice 10000 and 157 runs.
    const size_t runs = failed.load() ? 0 : (slice + kColumns - 1) / kColumns;
#pragma omp parallel for schedule(dynamic)
    for (size_t run = 0; run < runs; ++run) {
        if (failed.load(std::memory_order_relaxed)) continue;
        const size_t first = run * kColumns;
        // The last run takes what is left: with slice 10000 it starts at 9984 and holds 16
        // columns.
        const int columns = int(std::min(kColumns, slice - first));
        // Each run is an image one pixel wide with one channel per column; the stride of one slice
        // steps from depth z to z + 1.
        if (!resizeFloat(intermediate.get() + first, 1, int(Z), stride, result.get() + first, 1, int(NZ), stride,
                         columns)) {
            failed.store(true);
        }
    }
    if (failed.load()) {
        MV_LOG_ERROR(kNoResize);
        return false;
    }

    // The caller's volume must come from new[], since it is released here and replaced by the
    // result.
    delete[] volume;
    volume = result.release();
    return true;
}

namespace ImageFilesFaultInjection {
// Arms the countdown that allocate consults; see FaultCountdown.h for how n is counted.
void FailAllocation(int n) { g_allocationFault.Arm(n); }
void FailResize(int n) { g_resizeFault.Arm(n); }
}  // namespace ImageFilesFaultInjection

}  // namespace MorvaneAlgorithm
