#include "MorvaneAlgorithm/Utility/ImageFileCheck.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "MorvaneAlgorithm/Utility/FileBytes.h"
#include "MorvaneAlgorithm/Utility/JpegDecoder.h"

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

// Offset of the pixel data of a Radiance file as stb_image finds it, or 0 when it
// would refuse the header. The decoder reads the header a line at a time (at most
// 1023 characters, the rest of a longer line skipped; the last character before
// the end of the file is dropped); the first line that starts with a zero byte or
// is empty ends it, and the line after that gives the resolution.
size_t radianceDataOffset(const char* data, size_t size) {
    size_t pos = 0;
    const auto line = [&](std::string& out) {
        out.clear();
        char c = pos < size ? data[pos] : '\0';
        pos = std::min(pos + 1, size);
        while (pos < size && c != '\n') {
            out.push_back(c);
            if (out.size() == 1023) {
                while (pos < size && data[pos++] != '\n') {
                }
                break;
            }
            c = data[pos++];
        }
        out = out.c_str();  // the decoder's buffer ends at the first zero byte
    };
    std::string token;
    line(token);
    if (token != "#?RADIANCE" && token != "#?RGBE") return 0;
    do {
        if (pos >= size) return 0;
        line(token);
    } while (!token.empty());
    line(token);
    return token.rfind("-Y ", 0) == 0 ? pos : 0;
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
// file, several up to an empty one. The EXR library allocates what an attribute
// declares before it reads it: the declared size of a text, the entries of a
// preview image or of a text list. And it reads a channel list or a value of fixed
// size by its content, not by the declared size, so an attribute whose content
// and size disagree would make it read the next attribute from elsewhere. Every
// attribute must therefore be consistent, and nothing it declares may run past
// the end of the file; a few damaged bytes would otherwise cost gigabytes of
// memory and many seconds before the read fails.
class ExrHeaderWalk {
public:
    ExrHeaderWalk(const char* data, size_t size) : m_Data(reinterpret_cast<const unsigned char*>(data)), m_Size(size) {}

    bool fits(std::string& problem) {
        if (m_Size < 8) return refuse(problem, "it ends inside its version field");
        const bool multiPart = (m_Data[5] & 0x10) != 0;  // version flags, bit 12
        m_Pos = 8;
        for (int header = 0;; ++header) {
            if (multiPart && header > 0 && m_Pos < m_Size && m_Data[m_Pos] == 0) return true;
            int attributes = 0;
            while (true) {
                std::string attribute, type;
                if (!name(attribute)) return refuse(problem, "its header holds an attribute name without an end");
                if (attribute.empty()) break;
                if (!name(type)) return refuse(problem, "its attribute \"" + attribute + "\" has a type without an end");
                uint32_t declared = 0;
                if (!word(declared)) return refuse(problem, "it ends inside its header");
                if (declared > left()) {
                    return refuse(problem, "its header attribute \"" + attribute + "\" declares " +
                                               std::to_string(declared) + " bytes, but only " +
                                               std::to_string(left()) + " follow");
                }
                std::string fault;
                if (!valueFits(type, declared, fault)) {
                    return refuse(problem, "its header attribute \"" + attribute + "\" (" + type + ") " + fault);
                }
                m_Pos += declared;
                ++attributes;
            }
            if (!multiPart || attributes == 0) return true;
        }
    }

private:
    static bool refuse(std::string& problem, std::string text) {
        problem = std::move(text);
        return false;
    }
    size_t left() const { return m_Size - m_Pos; }
    // A name of at most 255 characters and its terminating zero.
    bool name(std::string& out) {
        const size_t limit = std::min(left(), size_t{256});
        const void* end = std::memchr(m_Data + m_Pos, 0, limit);
        if (end == nullptr) return false;
        const size_t length = static_cast<size_t>(static_cast<const unsigned char*>(end) - (m_Data + m_Pos));
        out.assign(reinterpret_cast<const char*>(m_Data + m_Pos), length);
        m_Pos += length + 1;
        return true;
    }
    bool word(uint32_t& value) {
        if (left() < 4) return false;
        value = uint32_t{m_Data[m_Pos]} | uint32_t{m_Data[m_Pos + 1]} << 8 | uint32_t{m_Data[m_Pos + 2]} << 16 |
                uint32_t{m_Data[m_Pos + 3]} << 24;
        m_Pos += 4;
        return true;
    }
    static uint32_t wordAt(const unsigned char* p) {
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    // The value at m_Pos, `size` bytes long, against what its type reads.
    bool valueFits(const std::string& type, uint32_t size, std::string& fault) const {
        static const std::pair<const char*, uint32_t> kFixed[] = {
            {"box2i", 16}, {"box2f", 16},      {"chromaticities", 32}, {"compression", 1}, {"double", 8},
            {"envmap", 1}, {"float", 4},       {"int", 4},             {"keycode", 28},    {"lineOrder", 1},
            {"m33f", 36},  {"m33d", 72},       {"m44f", 64},           {"m44d", 128},      {"rational", 8},
            {"tiledesc", 9}, {"timecode", 8},  {"v2i", 8},             {"v2f", 8},         {"v2d", 16},
            {"v3i", 12},   {"v3f", 12},        {"v3d", 24},            {"deepImageState", 1},
        };
        for (const auto& [name, bytes] : kFixed) {
            if (type == name) {
                if (size == bytes) return true;
                fault = "holds " + std::to_string(size) + " bytes instead of " + std::to_string(bytes);
                return false;
            }
        }
        const unsigned char* value = m_Data + m_Pos;
        if (type == "chlist") {
            // Entries of a name and 16 bytes, up to an empty name.
            size_t at = 0;
            while (true) {
                const void* end = std::memchr(value + at, 0, std::min<size_t>(size - at, 256));
                if (end == nullptr) break;
                const size_t length = static_cast<size_t>(static_cast<const unsigned char*>(end) - (value + at));
                at += length + 1;
                if (length == 0) {
                    if (at == size) return true;
                    break;
                }
                if (size - at < 16) break;
                at += 16;
            }
            fault = "is a channel list whose entries do not fill its " + std::to_string(size) + " bytes";
            return false;
        }
        if (type == "preview") {
            if (size >= 8 && uint64_t{wordAt(value)} * wordAt(value + 4) * 4 + 8 == size) return true;
            fault = "is a preview image whose size does not match its " + std::to_string(size) + " bytes";
            return false;
        }
        if (type == "stringvector") {
            // Texts of a 32-bit length and that many characters.
            size_t at = 0;
            while (at < size) {
                if (size - at < 4 || wordAt(value + at) > size - at - 4) {
                    fault = "is a text list whose texts run past its " + std::to_string(size) + " bytes";
                    return false;
                }
                at += 4 + wordAt(value + at);
            }
            return true;
        }
        if (type == "idmanifest") {
            // Sizes of the packed manifest before and after packing, then the packed bytes.
            if (size >= 8 && wordAt(value + 4) == size - 8 && wordAt(value) <= (uint32_t{1} << 24)) return true;
            fault = "is an identifier manifest whose sizes do not match";
            return false;
        }
        return true;  // a text, a list of floats or a type the library keeps as bytes: read by `size`
    }

    const unsigned char* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

// Walks the chunks of a PNG (a 32-bit length, a type, the data, a checksum) up to
// its end chunk: a chunk longer than the rest of the file is refused (stb_image
// grows its buffer to the declared size before it finds the data missing), and
// empty image-data chunks are dropped (stb_image copies one into its buffer before
// it has one, a copy to a null pointer; they carry nothing, so the picture stays
// the same).
bool pngChunksFit(std::vector<char>& bytes, std::string& problem) {
    // A chunk counts once its length and type are there: the decoder reads a
    // missing checksum as zeros.
    size_t pos = 8;
    while (bytes.size() - pos >= 8) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        const uint32_t length = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        if (length > bytes.size() - pos - 8) {
            problem = "its chunk \"" + std::string(bytes.data() + pos + 4, 4) + "\" at byte " + std::to_string(pos) +
                      " declares " + std::to_string(length) + " bytes, but only " +
                      std::to_string(bytes.size() - pos - 8) + " follow";
            return false;
        }
        const size_t chunk = std::min<size_t>(12 + size_t{length}, bytes.size() - pos);
        if (length == 0 && std::memcmp(p + 4, "IDAT", 4) == 0) {
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                        bytes.begin() + static_cast<std::ptrdiff_t>(pos + chunk));
            continue;
        }
        if (std::memcmp(p + 4, "IEND", 4) == 0) break;
        pos += chunk;
    }
    return true;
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

bool checkImageForDecoding(const char* data, size_t size, unsigned accepted, std::string& problem) {
    const unsigned format = imageFormatOf(data, size) & accepted & ~unsigned(kImageExr);
    if (format == 0) {
        problem = "it is not in the " + formatNames(accepted) + " format";
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (size > static_cast<size_t>(INT_MAX)) {
        problem = "it is larger than the image decoder can take";
        return false;
    }
    uint32_t w = 0, h = 0;
    if (format == kImageJpeg) {
        std::string fault;
        if (!readJpegSize(bytes, size, w, h, fault)) {
            problem = "its header cannot be read (" + fault + ")";
            return false;
        }
    } else {
        int iw = 0, ih = 0, channels = 0;
        if (stbi_info_from_memory(bytes, static_cast<int>(size), &iw, &ih, &channels) == 0) {
            problem = "its header cannot be read";
            return false;
        }
        w = static_cast<uint32_t>(std::max(iw, 0));
        h = static_cast<uint32_t>(std::max(ih, 0));
    }
    if (!imageSizeAccepted(w, h)) {
        problem = "it declares " + std::to_string(w) + " x " + std::to_string(h) + " pixels, beyond the " +
                  std::to_string(kMaxImageSide) + " per side and " + std::to_string(kMaxImagePixels) +
                  " in all that the loaders accept";
        return false;
    }
    // Every 8 x 8 block of a JPEG costs at least one bit of coded data (its first
    // coefficient), in the first scan of a progressive file too. A decoder reads a
    // file that ends early up to its declared size, with zeros for the rest; a tiny
    // file could so ask for the largest picture accepted.
    const uint64_t blocks = ((uint64_t(w) + 7) / 8) * ((uint64_t(h) + 7) / 8);
    if (format == kImageJpeg && uint64_t{size} * 8 < blocks) {
        problem = "it ends before its " + std::to_string(w) + " x " + std::to_string(h) + " pixels: they need at least " +
                  std::to_string((blocks + 7) / 8) + " bytes of coded data";
        return false;
    }
    if (format == kImageRadiance && !radianceDataComplete(bytes, size, w, h)) {
        problem = "it ends before the last of its " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return false;
    }
    return true;
}

bool readCheckedImageFile(const std::string& path, unsigned accepted, std::vector<char>& bytes,
                          std::string& problem) {
    if (!readFileBytes(path, bytes, problem, kMaxImageFileBytes)) return false;
    const unsigned format = imageFormatOf(bytes.data(), bytes.size()) & accepted;
    if (format == kImageExr) return ExrHeaderWalk(bytes.data(), bytes.size()).fits(problem);
    if (format == kImagePng && !pngChunksFit(bytes, problem)) return false;
    return checkImageForDecoding(bytes.data(), bytes.size(), accepted, problem);
}

}  // namespace MorvaneAlgorithm
