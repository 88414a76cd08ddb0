#pragma once
// JPEG decoding with libjpeg-turbo, for the image loaders. stb_image's JPEG
// decoder reads out of its tables on damaged Huffman codes; libjpeg-turbo is
// fuzzed upstream and reports every damaged stream as an error, which these
// functions turn into a false or null result with the library's message.
#include <cstddef>
#include <cstdint>
#include <string>

namespace MorvaneAlgorithm {

// The declared size of a JPEG held in memory; false with `problem` when its header
// cannot be read.
bool readJpegSize(const unsigned char* data, size_t size, uint32_t& width, uint32_t& height, std::string& problem);

// Decodes a JPEG held in memory into 8-bit samples, `channels` per pixel (1 grey,
// 2 grey and alpha, 3 RGB, 4 RGBA; 0 for the file's own), the way stb_image
// delivers them: grey from colour is (77 R + 150 G + 29 B) / 256, a missing alpha
// is 255, and CMYK (Adobe's inverted form) becomes R = C·K / 255 and so on.
// `fileChannels` receives 1 for a grey file and 3 for any other. The buffer comes
// from malloc (stbi_image_free releases it). Null with `problem` on failure.
unsigned char* decodeJpeg(const unsigned char* data, size_t size, int channels, int& width, int& height,
                          int& fileChannels, std::string& problem);

}  // namespace MorvaneAlgorithm
