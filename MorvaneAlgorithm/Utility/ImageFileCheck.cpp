#include "MorvaneAlgorithm/Utility/ImageFileCheck.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "MorvaneAlgorithm/Utility/FileBytes.h"

namespace MorvaneAlgorithm {
namespace {

constexpr size_t kMaxImageFileBytes = size_t{1} << 31;

bool startsWith(const char* data, size_t size, const char* prefix, size_t length) {
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

std::string formatNames(unsigned formats) {
    std::vector<const char*> names;
    if (formats & kImageExr) names.push_back("OpenEXR");
    if (formats & kImageRadiance) names.push_back("Radiance HDR");
    if (formats & kImagePng) names.push_back("PNG");
    if (formats & kImageJpeg) names.push_back("JPEG");
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// Walks a JPEG the way stb_image reads it and finds the Huffman tables it would
// build: in the segments before the frame header, and at every marker after it
// (stb_image takes a marker wherever 0xFF is followed by a byte that is neither 0
// nor a restart code, also inside entropy-coded data). Reads past the end give 0,
// as in the decoder. False when a table declares more than 256 codes.
class JpegTableWalk {
public:
    JpegTableWalk(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    bool tablesFit(std::string& problem) {
        if (marker() != 0xD8) return true;  // no start of image: the decoder refuses it
        int m = marker();
        while (!isFrameHeader(m)) {
            if (!segment(m, problem)) return problem.empty();
            m = marker();
            while (m == kNone) {
                if (m_Pos >= m_Size) return true;
                m = marker();
            }
        }
        skip(length() - 2);
        m = marker();
        while (m != 0xD9) {
            if (m == 0xDA) {
                skip(length() - 2);
                m = entropyCodedData();
                if (m == kNone) return true;
                continue;
            }
            if (m == 0xDC) {
                skip(4);
            } else if (!segment(m, problem)) {
                return problem.empty();
            }
            m = marker();
        }
        return true;
    }

private:
    static constexpr int kNone = 0xFF;

    static bool isFrameHeader(int m) { return m == 0xC0 || m == 0xC1 || m == 0xC2; }

    int byte() {
        if (m_Pos >= m_Size) {
            m_Pos = m_Size;
            return 0;
        }
        return m_Data[m_Pos++];
    }
    int length() {
        const int high = byte();
        return high << 8 | byte();
    }
    void skip(long n) {
        if (n <= 0) return;
        m_Pos = static_cast<size_t>(std::min<unsigned long long>(m_Pos + static_cast<unsigned long long>(n), m_Size));
    }
    // A marker code after 0xFF and any fill bytes; kNone when the next byte is not 0xFF.
    int marker() {
        int x = byte();
        if (x != 0xFF) return kNone;
        while (x == 0xFF && m_Pos < m_Size) x = byte();
        return x == 0xFF ? 0 : x;
    }
    // Skips entropy-coded data; returns the marker that ends it, or kNone at the end.
    int entropyCodedData() {
        while (m_Pos < m_Size) {
            if (m_Data[m_Pos++] != 0xFF) continue;
            int c = byte();
            while (c == 0xFF && m_Pos < m_Size) c = byte();
            if (c == 0 || (c >= 0xD0 && c <= 0xD7)) continue;
            return c;
        }
        return kNone;
    }
    // One marker segment as the decoder reads it. False when the decoder would
    // stop here (problem empty) or a table is too large (problem set).
    bool segment(int m, std::string& problem) {
        if (m == 0xC4) {
            const size_t start = m_Pos;
            long left = length() - 2;
            while (left > 0) {
                const int q = byte();
                if ((q >> 4) > 1 || (q & 15) > 3) return false;
                int codes = 0;
                for (int i = 0; i < 16; ++i) codes += byte();
                if (codes > 256) {
                    problem = "its Huffman table segment at byte " + std::to_string(start - 2) + " declares " +
                              std::to_string(codes) + " codes, more than the 256 a table holds";
                    return false;
                }
                skip(codes);
                left -= 17 + codes;
            }
            return left == 0;
        }
        if (m == 0xDB) {
            long left = length() - 2;
            while (left > 0) {
                const int q = byte();
                if ((q >> 4) > 1 || (q & 15) > 3) return false;
                const bool sixteen = (q >> 4) != 0;
                skip(sixteen ? 128 : 64);
                left -= sixteen ? 129 : 65;
            }
            return left == 0;
        }
        if (m == 0xDD) {
            if (length() != 4) return false;
            skip(2);
            return true;
        }
        if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
            const int n = length();
            if (n < 2) return false;
            skip(n - 2);
            return true;
        }
        return false;
    }

    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

// Offset of the pixel data of a Radiance file (after the empty line that ends the
// header and the resolution line), or 0 when the header has no such end.
size_t radianceDataOffset(const char* data, size_t size) {
    const char* end = data + size;
    const char kBlankLine[] = "\n\n";
    const char* blank = std::search(data, end, kBlankLine, kBlankLine + 2);
    if (blank == end) return 0;
    const char* resolutionEnd = std::find(blank + 2, end, '\n');
    if (resolutionEnd == end) return 0;
    return static_cast<size_t>(resolutionEnd + 1 - data);
}

// Walks the pixel data of a Radiance file as stb_image decodes it and tells
// whether the decoder would run out of bytes. It reads past the end as zeros, and
// a zero run length then never advances: a file cut inside its run-length data
// would keep it busy forever, and one cut elsewhere would decode to black.
// Scan lines narrower than 8 or wider than 32767 pixels are flat (4 bytes a
// pixel); otherwise each starts with 2, 2 and its width, and holds each of its
// four components as runs (a count above 128 and one value) and literals (a count
// and that many values). The first scan line without that start makes the decoder
// read the whole picture flat from there.
bool radianceDataComplete(const unsigned char* data, size_t size, uint64_t width, uint64_t height) {
    size_t pos = radianceDataOffset(reinterpret_cast<const char*>(data), size);
    if (pos == 0) return true;  // no header end: the decoder refuses it
    const auto left = [&] { return uint64_t{size - pos}; };
    if (width < 8 || width >= 32768) return left() >= 4 * width * height;
    for (uint64_t line = 0; line < height; ++line) {
        if (left() < 4) return false;
        if (data[pos] != 2 || data[pos + 1] != 2 || (data[pos + 2] & 0x80) != 0) {
            return left() >= 4 * width * height;
        }
        if ((uint64_t{data[pos + 2]} << 8 | data[pos + 3]) != width) return true;  // refused by the decoder
        pos += 4;
        for (int component = 0; component < 4; ++component) {
            uint64_t filled = 0;
            while (filled < width) {
                if (left() < 1) return false;
                uint64_t count = data[pos++];
                if (count > 128) {
                    count -= 128;
                    if (count > width - filled) return true;  // refused by the decoder
                    if (left() < 1) return false;
                    ++pos;
                } else {
                    if (count > width - filled) return true;
                    if (left() < count) return false;
                    pos += count;
                }
                filled += count;
            }
        }
    }
    return true;
}

// Walks the headers of an OpenEXR file: attributes (a name, a type name, a 32-bit
// size and that many bytes) up to an empty name, one header or, in a multi-part
// file, several up to an empty one. The EXR library allocates every attribute's
// declared size before it reads the value, so a few damaged bytes would cost
// gigabytes of memory and many seconds before the read fails.
bool exrHeadersFit(const char* data, size_t size, std::string& problem) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (size < 8) {
        problem = "it ends inside its version field";
        return false;
    }
    const bool multiPart = (bytes[5] & 0x10) != 0;  // version flags, bit 12
    size_t pos = 8;
    const auto name = [&](std::string& out) {
        const char* end = static_cast<const char*>(std::memchr(data + pos, '\0', size - pos));
        if (end == nullptr) return false;
        out.assign(data + pos, end);
        pos = static_cast<size_t>(end - data) + 1;
        return true;
    };
    for (int header = 0;; ++header) {
        if (pos >= size) break;  // the library reports the missing rest itself
        if (multiPart && header > 0 && data[pos] == '\0') break;
        std::string attribute, type;
        int attributes = 0;
        while (true) {
            if (pos >= size) return true;
            if (!name(attribute)) return true;
            if (attribute.empty()) break;
            if (!name(type) || size - pos < 4) return true;
            const uint32_t declared = uint32_t{bytes[pos]} | uint32_t{bytes[pos + 1]} << 8 |
                                      uint32_t{bytes[pos + 2]} << 16 | uint32_t{bytes[pos + 3]} << 24;
            pos += 4;
            if (declared > size - pos) {
                problem = "its header attribute \"" + attribute + "\" declares " + std::to_string(declared) +
                          " bytes, but only " + std::to_string(size - pos) + " follow";
                return false;
            }
            pos += declared;
            ++attributes;
        }
        if (!multiPart || attributes == 0) break;
    }
    return true;
}

// Drops the empty image-data chunks of a PNG. stb_image copies a chunk's data
// into its buffer before it has one, which for an empty first chunk is a copy to
// a null pointer; the chunks carry nothing, so the picture stays the same.
void dropEmptyPngDataChunks(std::vector<char>& bytes) {
    size_t pos = 8;
    while (bytes.size() - pos >= 12) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        const uint32_t length = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        if (length > bytes.size() - pos - 12) return;  // the decoder refuses it
        if (length == 0 && std::memcmp(p + 4, "IDAT", 4) == 0) {
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin() + static_cast<std::ptrdiff_t>(pos + 12));
            continue;
        }
        if (std::memcmp(p + 4, "IEND", 4) == 0) return;
        pos += 12 + length;
    }
}

}  // namespace

unsigned imageFormatOf(const char* data, size_t size) {
    if (startsWith(data, size, "\x76\x2f\x31\x01", 4)) return kImageExr;
    if (startsWith(data, size, "#?RADIANCE", 10) || startsWith(data, size, "#?RGBE", 6)) return kImageRadiance;
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return kImagePng;
    if (startsWith(data, size, "\xff\xd8\xff", 3)) return kImageJpeg;
    return 0;
}

bool imageSizeAccepted(uint64_t width, uint64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

bool checkImageForStb(const char* data, size_t size, unsigned accepted, std::string& problem) {
    const unsigned format = imageFormatOf(data, size) & accepted & ~unsigned(kImageExr);
    if (format == 0) {
        problem = "it is not in the " + formatNames(accepted) + " format";
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (format == kImageJpeg && !JpegTableWalk(bytes, size).tablesFit(problem)) return false;
    if (size > static_cast<size_t>(INT_MAX)) {
        problem = "it is larger than the image decoder can take";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &channels) == 0) {
        problem = "its header cannot be read";
        return false;
    }
    if (!imageSizeAccepted(static_cast<uint64_t>(std::max(w, 0)), static_cast<uint64_t>(std::max(h, 0)))) {
        problem = "it declares " + std::to_string(w) + " x " + std::to_string(h) + " pixels, beyond the " +
                  std::to_string(kMaxImageSide) + " per side and " + std::to_string(kMaxImagePixels) +
                  " in all that the loaders accept";
        return false;
    }
    if (format == kImageRadiance && !radianceDataComplete(bytes, size, uint64_t(w), uint64_t(h))) {
        problem = "it ends before the last of its " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return false;
    }
    return true;
}

bool readCheckedImageFile(const std::string& path, unsigned accepted, std::vector<char>& bytes,
                          std::string& problem) {
    if (!readFileBytes(path, bytes, problem, kMaxImageFileBytes)) return false;
    const unsigned format = imageFormatOf(bytes.data(), bytes.size()) & accepted;
    if (format == kImageExr) return exrHeadersFit(bytes.data(), bytes.size(), problem);
    if (format == kImagePng) dropEmptyPngDataChunks(bytes);
    return checkImageForStb(bytes.data(), bytes.size(), accepted, problem);
}

}  // namespace MorvaneAlgorithm
