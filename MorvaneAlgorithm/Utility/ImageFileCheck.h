#pragma once
// Checks an image file before a decoder sees it. The decoders accept more than
// the loaders need and trust what a file declares: stb_image decodes a dozen
// formats (a 94-byte run-length TGA expands to hundreds of megabytes), sizes its
// output from the header before decoding, and fills a Radiance file that ends
// early with black or, when it ends inside its run-length data, loops forever;
// the EXR library allocates what header attributes declare. So a file is decoded
// only when
//   - its first bytes are the signature of a format the caller asks for;
//   - its declared size is at most kMaxImageSide on a side and kMaxImagePixels in
//     all (a 16384 x 8192 environment map is the largest accepted);
//   - as JPEG, the file holds at least one bit for each 8 x 8 block it declares
//     (JPEG is decoded with libjpeg-turbo, see JpegDecoder.h);
//   - as PNG, no chunk runs past the end of the file;
//   - as Radiance HDR, its run-length data hold every pixel it declares;
//   - as EXR, every header attribute is consistent and within the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MorvaneAlgorithm {

// Formats by their signature bytes; a caller combines the ones it accepts.
enum ImageFormat : unsigned {
    kImageExr = 1u,       // 76 2F 31 01
    kImageRadiance = 2u,  // "#?RADIANCE" or "#?RGBE"
    kImagePng = 4u,       // 89 "PNG" 0D 0A 1A 0A
    kImageJpeg = 8u,      // FF D8 FF
};

constexpr uint32_t kMaxImageSide = 32768;
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 27;

// The format whose signature the bytes start with, or 0.
unsigned imageFormatOf(const char* data, size_t size);

// A declared size the loaders accept (both sides at least 1).
bool imageSizeAccepted(uint64_t width, uint64_t height);

// True when the bytes may be decoded: one of the `accepted` formats (EXR, checked
// by readCheckedImageFile, is refused here), within the size limits, and with
// enough JPEG or Radiance data. Otherwise false with `problem` saying why (a phrase
// without the path, e.g. "it is not in the PNG or JPEG format").
bool checkImageForDecoding(const char* data, size_t size, unsigned accepted, std::string& problem);

// Reads the whole file into `bytes` (at most 2 GiB) and checks it with
// checkImageForDecoding (a PNG's chunks are checked and its empty image-data
// chunks dropped first; stb_image would copy them to a null pointer). An EXR file
// gets the header walk only; the EXR loader checks its size from the header.
bool readCheckedImageFile(const std::string& path, unsigned accepted, std::vector<char>& bytes,
                          std::string& problem);

}  // namespace MorvaneAlgorithm
