#include "MorvaneAlgorithm/Volume/JpegLosslessDecoder.h"

#include <cstring>
#include <vector>

namespace MorvaneAlgorithm {
namespace {

constexpr int kFastBits = 11;

// A Huffman table of the differences' magnitude categories (0 to 16).
struct HuffmanTable {
    bool defined = false;
    // For the next kFastBits bits: (code length << 8) | category, 0 for a longer code.
    uint16_t fast[1 << kFastBits] = {};
    // Canonical codes by length: the largest code of each length (−1 for none) and
    // the index of its first symbol less its first code.
    int32_t maxCode[18] = {};
    int32_t offset[17] = {};
    uint8_t symbols[256] = {};
    // For the next kFastBits bits, when a code and its extra bits fit in them:
    // (difference << 8) | bits used; 0 otherwise.
    int32_t whole[1 << kFastBits] = {};

    // From the 16 counts and the symbols of a table segment; false when the counts
    // overflow their code space or a symbol is not a category.
    bool build(const uint8_t* counts, const uint8_t* values, int total) {
        int k = 0;
        int32_t code = 0;
        std::memset(fast, 0, sizeof(fast));
        for (int length = 1; length <= 16; ++length) {
            const int n = counts[length - 1];
            offset[length] = k - code;
            for (int i = 0; i < n; ++i, ++k, ++code) {
                if (code >= (1 << length) || values[k] > 16) return false;
                symbols[k] = values[k];
                if (length <= kFastBits) {
                    const int shift = kFastBits - length;
                    for (int fill = 0; fill < (1 << shift); ++fill) {
                        fast[(code << shift) | fill] = static_cast<uint16_t>(length << 8 | values[k]);
                    }
                }
            }
            maxCode[length] = n > 0 ? code - 1 : -1;
            code <<= 1;
        }
        maxCode[17] = 0x7FFFFFFF;
        defined = k == total;
        for (int index = 0; index < (1 << kFastBits); ++index) {
            const int length = fast[index] >> 8;
            const int category = fast[index] & 0xFF;
            whole[index] = 0;
            if (length == 0 || length + (category == 16 ? 0 : category) > kFastBits) continue;
            int32_t difference = 0;
            if (category == 16) {
                difference = 32768;
            } else if (category > 0) {
                const int32_t v = (index >> (kFastBits - length - category)) & ((1 << category) - 1);
                difference = v < (1 << (category - 1)) ? v - (1 << category) + 1 : v;
            }
            whole[index] = difference * 256 + (length + (category == 16 ? 0 : category));
        }
        return defined;
    }
};

// Bits of the entropy-coded data, most significant first, over a buffer that ends
// in kPadding zero bytes. A stream that runs out of data goes on reading zeros
// from the padding and is marked exhausted.
constexpr size_t kPadding = 16;
struct BitReader {
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;  // where the padding starts
    uint64_t buffer = 0;           // valid bits at the top
    int bits = 0;
    bool exhausted = false;

    void start(const uint8_t* at, const uint8_t* dataEnd) {
        next = at;
        end = dataEnd;
        buffer = 0;
        bits = 0;
        refill();
    }
    void refill() {
        // Reading ahead may pass the end; having read 8 bytes past it, the
        // consumed bits are past it too.
        if (next > end + 8) {
            exhausted = true;
            next = end + 8;
        }
        uint64_t v;
        std::memcpy(&v, next, 8);
        v = __builtin_bswap64(v);
        buffer |= v >> bits;
        next += (63 - bits) >> 3;
        bits |= 56;
    }
    // Position in bits from `origin`.
    uint64_t position(const uint8_t* origin) const { return uint64_t(next - origin) * 8 - uint64_t(bits); }
};

// The stream's headers and its scan data with the stuffed zeros removed.
struct LosslessStream {
    uint32_t width = 0;
    uint32_t height = 0;
    int precision = 0;
    int predictor = 0;
    int pointTransform = 0;
    uint32_t restartInterval = 0;  // samples; 0 for none
    HuffmanTable table;
    std::vector<uint8_t> data;      // unstuffed scan data and kPadding bytes of padding
    std::vector<size_t> segments;   // start of each restart interval in `data`
    size_t dataBytes = 0;           // without the padding
};

uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

// Reads the markers up to the scan and the scan data; false for anything the
// decoder does not take.
bool parse(const uint8_t* data, size_t size, LosslessStream& s) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    size_t pos = 2;
    HuffmanTable tables[4];
    bool haveFrame = false;
    int componentId = -1;
    while (true) {
        // A marker: 0xFF (any fill bytes) and a code.
        if (pos >= size || data[pos] != 0xFF) return false;
        while (pos < size && data[pos] == 0xFF) ++pos;
        if (pos >= size) return false;
        const uint8_t marker = data[pos++];
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) return false;
        if (size - pos < 2) return false;
        const uint32_t length = be16(data + pos);
        if (length < 2 || length > size - pos) return false;
        const uint8_t* segment = data + pos + 2;
        const uint32_t bytes = length - 2;
        pos += length;
        if (marker == 0xC3) {  // lossless, Huffman coded
            if (bytes != 9 || segment[5] != 1) return false;
            s.precision = segment[0];
            s.height = be16(segment + 1);
            s.width = be16(segment + 3);
            componentId = segment[6];
            if (s.precision < 2 || s.precision > 16) return false;
            haveFrame = true;
        } else if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            return false;  // another coding process
        } else if (marker == 0xC4) {
            uint32_t at = 0;
            while (at < bytes) {
                if (bytes - at < 17) return false;
                const int tableClass = segment[at] >> 4;
                const int id = segment[at] & 15;
                if (tableClass != 0 || id > 3) return false;
                int total = 0;
                for (int i = 0; i < 16; ++i) total += segment[at + 1 + i];
                if (total > 256 || bytes - at - 17 < uint32_t(total)) return false;
                if (!tables[id].build(segment + at + 1, segment + at + 17, total)) return false;
                at += 17 + uint32_t(total);
            }
        } else if (marker == 0xDD) {
            if (bytes != 2) return false;
            s.restartInterval = be16(segment);
        } else if (marker == 0xDA) {
            if (!haveFrame || bytes != 6 || segment[0] != 1 || segment[1] != componentId) return false;
            const int tableId = segment[2] >> 4;
            s.predictor = segment[3];
            s.pointTransform = segment[5] & 15;
            if (tableId > 3 || !tables[tableId].defined || s.predictor < 1 || s.predictor > 7 || segment[4] != 0 ||
                (segment[5] >> 4) != 0 || s.pointTransform >= s.precision) {
                return false;
            }
            s.table = tables[tableId];
            break;
        } else if (marker == 0xDC) {
            return false;  // the height comes later
        }
        // Application data, comments, quantisation tables: nothing to take.
    }
    // Scan data up to the next marker other than a restart.
    s.data.reserve(size - pos + kPadding);
    s.segments.push_back(0);
    while (pos < size) {
        const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(data + pos, 0xFF, size - pos));
        const size_t run = ff == nullptr ? size - pos : size_t(ff - (data + pos));
        s.data.insert(s.data.end(), data + pos, data + pos + run);
        pos += run;
        if (ff == nullptr) break;
        size_t next = pos + 1;
        while (next < size && data[next] == 0xFF) ++next;
        if (next >= size) break;
        const uint8_t code = data[next];
        if (code == 0x00) {
            s.data.push_back(0xFF);
            pos = next + 1;
        } else if (code >= 0xD0 && code <= 0xD7) {
            s.segments.push_back(s.data.size());
            pos = next + 1;
        } else {
            break;  // end of the scan (EOI or another marker)
        }
    }
    s.dataBytes = s.data.size();
    s.data.insert(s.data.end(), kPadding, 0);
    return true;
}

// Decodes one category and its extra bits into a difference; false for a code
// the table does not hold.
__attribute__((always_inline)) inline bool decodeDifference(BitReader& r, const HuffmanTable& t,
                                                            int32_t& difference) {
    if (r.bits < 32) r.refill();
    const uint32_t peek = uint32_t(r.buffer >> (64 - kFastBits));
    const int32_t entry = t.whole[peek];
    if (entry != 0) {
        const int used = entry & 0xFF;
        r.buffer <<= used;
        r.bits -= used;
        difference = entry >> 8;
        return true;
    }
    int length = t.fast[peek] >> 8;
    int category;
    if (length != 0) {
        category = t.fast[peek] & 0xFF;
    } else {
        const uint32_t wide = uint32_t(r.buffer >> 48);  // 16 bits
        length = kFastBits + 1;
        while (length <= 16 && int32_t(wide >> (16 - length)) > t.maxCode[length]) ++length;
        if (length > 16) return false;
        category = t.symbols[t.offset[length] + int32_t(wide >> (16 - length))];
    }
    r.buffer <<= length;
    r.bits -= length;
    if (category == 0) {
        difference = 0;
    } else if (category == 16) {
        difference = 32768;
    } else {
        if (r.bits < 16) r.refill();
        const int32_t v = int32_t(r.buffer >> (64 - category));
        r.buffer <<= category;
        r.bits -= category;
        difference = v < (1 << (category - 1)) ? v - (1 << category) + 1 : v;
    }
    return true;
}

inline int32_t predict(int predictor, int32_t a, int32_t b, int32_t c) {
    switch (predictor) {
        case 1: return a;
        case 2: return b;
        case 3: return c;
        case 4: return a + b - c;
        case 5: return a + ((b - c) >> 1);
        case 6: return b + ((a - c) >> 1);
        default: return (a + b) >> 1;
    }
}

}  // namespace

bool decodeJpegLossless(const uint8_t* data, size_t size, uint32_t width, uint32_t height, int precision,
                        uint16_t* out) {
    LosslessStream s;
    if (!parse(data, size, s) || s.width != width || s.height != height || width == 0 || height == 0 ||
        s.precision != precision) {
        return false;
    }
    // Restart intervals of whole rows only.
    uint32_t rowsPerInterval = height;
    if (s.restartInterval != 0) {
        if (s.restartInterval % width != 0) return false;
        rowsPerInterval = s.restartInterval / width;
    }
    const size_t intervals = (size_t(height) + rowsPerInterval - 1) / rowsPerInterval;
    if (s.segments.size() < intervals) return false;

    const int shift = s.pointTransform;
    const int32_t initial = 1 << (s.precision - shift - 1);
    std::vector<int32_t> previousRow(width), row(width);
    BitReader reader;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t rowInInterval = y % rowsPerInterval;
        if (rowInInterval == 0) {
            // Each restart interval starts on its own byte; the one before must not
            // have reached into it.
            const size_t interval = y / rowsPerInterval;
            if (interval > 0 && reader.position(s.data.data()) > s.segments[interval] * 8) return false;
            reader.start(s.data.data() + s.segments[interval], s.data.data() + s.dataBytes);
        }
        int32_t difference = 0;
        if (!decodeDifference(reader, s.table, difference)) return false;
        // The first sample of an interval takes the default value, the rest of its
        // first row their left neighbour, and the first sample of a later row the
        // one above.
        int32_t value = ((rowInInterval == 0 ? initial : previousRow[0]) + difference) & 0xFFFF;
        row[0] = value;
        if (rowInInterval == 0 || s.predictor == 1) {
            for (uint32_t x = 1; x < width; ++x) {
                if (!decodeDifference(reader, s.table, difference)) return false;
                value = (value + difference) & 0xFFFF;
                row[x] = value;
            }
        } else {
            for (uint32_t x = 1; x < width; ++x) {
                if (!decodeDifference(reader, s.table, difference)) return false;
                value = (predict(s.predictor, row[x - 1], previousRow[x], previousRow[x - 1]) + difference) & 0xFFFF;
                row[x] = value;
            }
        }
        if (reader.exhausted || reader.position(s.data.data()) > uint64_t(s.dataBytes) * 8) return false;
        uint16_t* target = out + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) target[x] = static_cast<uint16_t>(row[x] << shift);
        row.swap(previousRow);
    }
    // A stream that ran out of data decoded padding: it is damaged.
    return !reader.exhausted && reader.position(s.data.data()) <= uint64_t(s.dataBytes) * 8;
}

}  // namespace MorvaneAlgorithm
