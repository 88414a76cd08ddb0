/*
 * Decodes JPEG streams held in memory through libjpeg and turns every fatal library error into a
 * false or null result carrying the library's text. Each entry point installs the error manager
 * with prepare, arms setjmp, and only then calls into the library. That order means failJpeg's
 * longjmp always lands in code that destroys the decompressor and frees any buffers. decodeJpeg
 * reads the header, checks the size and chooses grey, RGB or CMYK output. It then reads one
 * scanline at a time into a scratch row that convertRow expands into the caller's channel layout.
 */
#include "MorvaneAlgorithm/Utility/JpegDecoder.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MorvaneAlgorithm/Utility/ImageFileCheck.h"

namespace MorvaneAlgorithm {
namespace {

// The library reports a fatal error through error_exit, which must not return:
// it jumps back to the function that started the work.
struct JpegErrors {
    // Must stay the first member: failJpeg casts the library's err pointer, which points at this
    // manager, back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats the message before jumping, so that the setjmp branch can copy it into `problem`.
[[noreturn]] void failJpeg(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (a stream that ends early, for one) do not stop the decoding.
void ignoreJpegMessage(j_common_ptr, int) {}

// Must run before setjmp and before jpeg_create_decompress, because the library reports through
// info.err from its first call.
void prepare(jpeg_decompress_struct& info, JpegErrors& errors) {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = failJpeg;
    errors.manager.emit_message = ignoreJpegMessage;
    errors.message[0] = '\0';
}

// One decoded row (grey, RGB or CMYK samples) into `channels` samples a pixel.
void convertRow(const unsigned char* in, int inChannels, unsigned char* out, int channels, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        const unsigned char* p = in + x * size_t(inChannels);
        unsigned char r, g, b;
        if (inChannels == 1) {
            r = g = b = p[0];
        } else if (inChannels == 3) {
            r = p[0];
            g = p[1];
            b = p[2];
        } else {
            // Each channel is multiplied by K with rounding: C = 200 and K = 255 give (51000 +
            // 127) / 255 = 200, and K = 0 gives black.
            r = static_cast<unsigned char>((p[0] * p[3] + 127) / 255);
            g = static_cast<unsigned char>((p[1] * p[3] + 127) / 255);
            b = static_cast<unsigned char>((p[2] * p[3] + 127) / 255);
        }
        unsigned char* q = out + x * size_t(channels);
        switch (channels) {
            // The weights sum to 256, so white stays white: 255 · 256 >> 8 = 255. Grey input is
            // copied without the weighting.
            case 1: q[0] = inChannels == 1 ? r : static_cast<unsigned char>((r * 77 + g * 150 + b * 29) >> 8); break;
            case 2:
                q[0] = inChannels == 1 ? r : static_cast<unsigned char>((r * 77 + g * 150 + b * 29) >> 8);
                q[1] = 255;
                break;
            case 3: q[0] = r; q[1] = g; q[2] = b; break;
            default: q[0] = r; q[1] = g; q[2] = b; q[3] = 255; break;
        }
    }
}

}  // namespace

// Reads only the header, and width and height are written only when it succeeds.
bool readJpegSize(const unsigned char* data, size_t size, uint32_t& width, uint32_t& height, std::string& problem) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    prepare(info, errors);
    // Reached a second time when failJpeg jumps back; destroying the decompressor here keeps
    // library memory from outliving the failure.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        problem = errors.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    width = info.image_width;
    height = info.image_height;
    jpeg_destroy_decompress(&info);
    return true;
}

unsigned char* decodeJpeg(const unsigned char* data, size_t size, int channels, int& width, int& height,
                          int& fileChannels, std::string& problem) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    prepare(info, errors);
    // Declared volatile because they change after setjmp; without it their values after longjmp
    // would be indeterminate for the free calls in the jump branch.
    unsigned char* volatile pixels = nullptr;
    unsigned char* volatile row = nullptr;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        std::free(row);
        problem = errors.message;
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Checked before any allocation, so that w * output_height * outChannels is computed only for
    // sizes the check admits.
    if (!imageSizeAccepted(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        problem = "its size is beyond the limits";
        return nullptr;
    }
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // YCCK is requested as CMYK output, so these files give four components that convertRow
    // multiplies by K.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = grey ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : JCS_RGB);
    jpeg_start_decompress(&info);
    fileChannels = grey ? 1 : 3;
    // 0 asks for the file's own layout: a grey file gives 1 channel, and an RGB or CMYK file gives
    // 3.
    const int outChannels = channels == 0 ? fileChannels : channels;
    const size_t w = info.output_width;
    // The library's actual sample count (1, 3 or 4), which differs from fileChannels for CMYK.
    const int inChannels = info.output_components;
    // Zeroed, so that rows a damaged stream leaves out are black.
    pixels = static_cast<unsigned char*>(std::calloc(w * info.output_height, size_t(outChannels)));
    row = static_cast<unsigned char*>(std::malloc(w * size_t(inChannels)));
    if (pixels == nullptr || row == nullptr) {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        std::free(row);
        problem = "there is not enough memory for its pixels";
        return nullptr;
    }
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const size_t y = info.output_scanline;
        JSAMPROW rows[1] = {row};
        // A short read stops the loop, and rows not reached keep the zeros from calloc.
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        convertRow(row, inChannels, pixels + y * w * size_t(outChannels), outChannels, w);
    }
    jpeg_finish_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    jpeg_destroy_decompress(&info);
    std::free(row);
    // Ownership passes to the caller; only the scratch row is freed here.
    return pixels;
}

}  // namespace MorvaneAlgorithm
