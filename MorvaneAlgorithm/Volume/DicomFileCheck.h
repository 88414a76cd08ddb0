#pragma once
// Structure check of a DICOM file before the DICOM library sees it.
//
// The library trusts the files it reads: a damaged meta header or data element
// stops the whole process on one of its internal assertions, and a declared
// element length is allocated (and zero-filled) before the value is read, so a
// few damaged bytes can ask for gigabytes. The check walks the file the way the
// library will read it and refuses it, with the reason, as soon as anything
// would take the library outside the file:
//   - the 128-byte preamble and the "DICM" prefix;
//   - the meta group (0002,xxxx), explicit VR little endian, every element with a
//     known value representation and a defined length inside the file, and a
//     transfer syntax;
//   - the data set in that transfer syntax (implicit or explicit VR, little or
//     big endian; a deflated data set is inflated first and then walked): every
//     element header and declared length inside the file or inside the item or
//     sequence that holds it; sequences and items of defined or undefined length
//     with their delimiters; encapsulated pixel data as an offset table and at
//     least one fragment up to its sequence delimiter;
//   - nesting at most kMaxDicomNesting sequences deep (the library reads nested
//     sequences recursively);
//   - an image description the library's image reader takes without tripping one
//     of its assertions (storage class, pixel module values, palette tables, icon,
//     number of frames), of a size within the limits below.
// Every file that follows the standard passes. The check reads nothing but the
// bytes it is given and allocates only for a deflated data set.
//
// The header alone (readCheckedDicomHeader) is checked the same way up to the
// Pixel Data element, whose value is neither read nor walked: what a reader
// needs to know of a file before it decodes it (which series, where its slices
// lie), without reading its pixels.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace MorvaneAlgorithm {

constexpr int kMaxDicomNesting = 32;
// Largest image the series reader takes: pixels in one frame, and bytes of all
// frames decoded (the library decodes every frame of a file into one buffer),
// and frames in one file (the reader keeps a few hundred bytes of records for
// each before it reads a pixel: frames of one pixel must not make a file of
// megabytes ask for gigabytes).
constexpr uint64_t kMaxDicomSlicePixels = uint64_t{1} << 28;
constexpr uint64_t kMaxDicomPixelBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxDicomFrames = uint64_t{1} << 16;

// True when `size` bytes at `data` form a DICOM file the library can read without
// leaving it. Otherwise false, with `problem` saying what is wrong and where (a
// phrase without the path, e.g. "the element (0028,0010) at byte 1208 declares
// 4294967294 bytes, but only 12 follow").
bool checkDicomStructure(const char* data, size_t size, std::string& problem);

// Reads the file into `bytes` and checks it; false with the reason in `problem`
// when it cannot be read or fails the check.
bool readCheckedDicomFile(const std::string& path, std::vector<char>& bytes, std::string& problem);

// What the header check found.
struct DicomHeaderLayout {
    bool notDicom = false;       // the file lacks the preamble and the "DICM" prefix
    bool hasPixelData = false;   // the data set holds Pixel Data (7FE0,0010): the file is an image
    bool encapsulated = false;   // compressed pixel data (fragments)
    uint64_t pixelDataBytes = 0; // the declared length of native pixel data
    // The bytes the pixel data lie in: the file's size, or the inflated size of a
    // deflated data set. No more frames than these can hold are read.
    uint64_t dataBytes = 0;
};

// Whether a pixel description (Samples per Pixel, Bits Allocated, Bits Stored,
// High Bit, Pixel Representation) is one the library's pixel format takes
// without tripping its assertions: 1, 3 or 4 samples; 1, 8, 12, 16, 32 or 64
// bits allocated; 1 to that many bits stored, the high bit among them; a
// representation of 0 or 1. Otherwise false, with what is wrong in `problem`
// (e.g. "stores 12 bits with the high bit 11 in 0").
bool pixelFormatFits(uint16_t samples, uint16_t bitsAllocated, uint16_t bitsStored, uint16_t highBit,
                     uint16_t representation, std::string& problem);

// Reads the file only as far as its header goes (from its start up to the Pixel
// Data element, or all of it when it has none; a deflated file whole) into
// `bytes` and checks that part: its structure (of a deflated data set all of it,
// which the library reads whole), and the image description when the file holds
// pixel data (not the compressed frames, which are not read).
// `bytes` then ends where the Pixel Data element begins, at an element boundary,
// so the DICOM library reads it as a whole file. False with the reason in
// `problem` when the file cannot be read or its header fails the check.
bool readCheckedDicomHeader(const std::string& path, std::vector<char>& bytes, DicomHeaderLayout& layout,
                            std::string& problem);

// A seekable input stream over bytes in memory, which are neither copied nor
// owned: they must outlive the stream. It hands a checked file to the DICOM
// library without a second read from disk.
class MemoryInputStream : public std::istream {
public:
    MemoryInputStream(const char* data, size_t size);
    MemoryInputStream(const MemoryInputStream&) = delete;
    MemoryInputStream& operator=(const MemoryInputStream&) = delete;

private:
    class Buffer : public std::streambuf {
    public:
        Buffer(const char* data, size_t size);

    protected:
        pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
        pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    };
    Buffer m_Buffer;
};

}  // namespace MorvaneAlgorithm
