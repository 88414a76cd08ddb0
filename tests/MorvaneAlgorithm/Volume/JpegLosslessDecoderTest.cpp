// The series reader's own lossless JPEG decoder, on streams written here for
// every predictor, point transform and restart interval (GDCM's decoder, the one
// it stands in for, referees each stream), and on damaged streams, which it must
// decline.
#include <gtest/gtest.h>

#include <gdcmDataElement.h>
#include <gdcmJPEGCodec.h>
#include <gdcmSequenceOfFragments.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/JpegLosslessDecoder.h"

using namespace MorvaneAlgorithm;

namespace {

// Stream parameters shared by the writer, the reference decode and the decoder under test. The
// defaults describe a 37×23 image with 16-bit samples and predictor 1.
struct StreamSpec {
    uint32_t width = 37;
    uint32_t height = 23;
    // Sample precision in bits. It is written into the frame header, sets the first prediction
    // and, in testImage, the sample mask.
    int precision = 16;
    int predictor = 1;
    // Number of low bits the writer drops from each sample before predicting; the decoder must
    // shift them back.
    int pointTransform = 0;
    // Rows per restart interval. The writer multiplies it by width, so rows × width must fit in
    // the 16-bit interval field.
    uint32_t restartRows = 0;  // 0: no restart intervals
    bool allOnesCode = false;  // categories 15 and 16 coded 11110 and 11111
};

// Writes a lossless JPEG stream (process 14, one component) of `samples`, with a
// Huffman table of all 17 difference categories: 15 codes of 4 bits, then one of
// 5 bits and one of 6 (or two of 5 bits, the last of all 1 bits).
class LosslessWriter {
public:
    // Emits, in order, start of image, the Huffman table, the lossless frame header, an optional
    // restart interval, the scan header, the coded differences and end of image. m_Out is reset on
    // entry, and flush leaves m_Byte and m_Count at 0, so the writer starts each stream clean.
    std::vector<uint8_t> write(const StreamSpec& s, const std::vector<uint16_t>& samples) {
        m_Out = {0xFF, 0xD8};
        std::vector<uint8_t> table = {0x00};  // class 0, table 0
        m_AllOnes = s.allOnesCode;
        // Code counts for lengths 1 to 16. Canonical assignment gives the 15 four-bit codes 0000
        // to 1110, then 11110 and 111110, which are 0x1E and 0x3E in difference().
        uint8_t counts[16] = {0, 0, 0, 15, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (m_AllOnes) {
            // Two five-bit codes come out as 11110 and 11111, so category 16 gets a code made only
            // of 1 bits.
            counts[4] = 2;
            counts[5] = 0;
        }
        table.insert(table.end(), counts, counts + 16);
        // Values 0 to 16 in order, so the k-th code stands for category k.
        for (uint8_t category = 0; category <= 16; ++category) table.push_back(category);
        segment(0xC4, table);
        // Frame body: precision, height and width as big-endian 16-bit values, one component with
        // id 1, sampling 1×1 (0x11) and table 0.
        segment(0xC3, {uint8_t(s.precision), uint8_t(s.height >> 8), uint8_t(s.height), uint8_t(s.width >> 8),
                       uint8_t(s.width), 1, 1, 0x11, 0});
        if (s.restartRows != 0) {
            // The interval counts samples, one per MCU for a single component. With 3 rows and
            // width 37 it is 111.
            const uint32_t interval = s.restartRows * s.width;
            segment(0xDD, {uint8_t(interval >> 8), uint8_t(interval)});
        }
        // Scan body: one component with id 1 and tables 0/0, then the predictor as the selection
        // start, an end of 0, and the point transform in the low nibble.
        segment(0xDA, {1, 1, 0x00, uint8_t(s.predictor), 0, uint8_t(s.pointTransform)});

        // Reads a sample already shifted right by the point transform, so predictions and
        // differences work on the reduced values.
        const auto at = [&](uint32_t x, uint32_t y) { return int32_t(samples[size_t(y) * s.width + x] >> s.pointTransform); };
        // Without restarts the whole image is one interval, so only y = 0 starts an interval.
        const uint32_t rowsPerInterval = s.restartRows != 0 ? s.restartRows : s.height;
        for (uint32_t y = 0; y < s.height; ++y) {
            const uint32_t row = y % rowsPerInterval;
            // Before each new interval, pad the open byte and write a restart marker. The markers
            // cycle RST0 to RST7: with 3 rows per interval, y = 3 writes D0, y = 27 would write D0
            // again after D7.
            if (row == 0 && y > 0) {
                flush();
                m_Out.push_back(0xFF);
                m_Out.push_back(uint8_t(0xD0 + (y / rowsPerInterval - 1) % 8));
            }
            for (uint32_t x = 0; x < s.width; ++x) {
                int32_t prediction;
                if (row == 0 && x == 0) {
                    // The first sample of each interval is predicted from half the reduced range:
                    // 1 << 15 = 32768 for 16 bits, and 1 << 9 = 512 for 12 bits with point
                    // transform 2.
                    prediction = 1 << (s.precision - s.pointTransform - 1);
                } else if (row == 0) {
                    prediction = at(x - 1, y);
                } else if (x == 0) {
                    prediction = at(x, y - 1);
                } else {
                    const int32_t a = at(x - 1, y), b = at(x, y - 1), c = at(x - 1, y - 1);
                    // Indexed by the predictor number. Index 0 is never chosen by the cases that
                    // decode. The shifts act on signed values, so (b - c) >> 1 rounds toward minus
                    // infinity.
                    const int32_t predictions[8] = {0, a, b, c, a + b - c, a + ((b - c) >> 1), b + ((a - c) >> 1),
                                                    (a + b) >> 1};
                    prediction = predictions[s.predictor];
                }
                // The difference is taken modulo 2^16, so a jump of half the 16-bit range becomes
                // 32768.
                difference((at(x, y) - prediction) & 0xFFFF);
            }
        }
        flush();
        m_Out.push_back(0xFF);
        m_Out.push_back(0xD9);
        return m_Out;
    }

private:
    void segment(uint8_t marker, const std::vector<uint8_t>& body) {
        // A segment's length counts its own two length bytes but not the marker.
        const size_t length = body.size() + 2;
        m_Out.insert(m_Out.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
        m_Out.insert(m_Out.end(), body.begin(), body.end());
    }
    // A difference modulo 2^16: its category's code, then its extra bits.
    void difference(int32_t d) {
        // Maps the modular difference into -32767..32768. 32768 is the only value of category 16.
        if (d >= 32768) d -= 65536;  // -32767 .. 32768
        int category = 0;
        // The category is the bit length of |d|: d = -5 gives |d| = 101 in binary, category 3.
        for (int32_t m = d < 0 ? -d : d; m != 0; m >>= 1) ++category;
        // Categories 0 to 14 use their own number as a 4-bit code, which matches the canonical
        // codes of the table.
        if (category < 15) {
            bits(uint32_t(category), 4);
        } else if (m_AllOnes) {
            bits(category == 15 ? 0x1E : 0x1F, 5);
        } else {
            bits(category == 15 ? 0x1E : 0x3E, category == 15 ? 5 : 6);
        }
        // Negative differences are written as the low bits of d - 1: d = -5 gives -6, whose low 3
        // bits are 010. Category 16 has no extra bits.
        if (category > 0 && category < 16) bits(uint32_t(d < 0 ? d - 1 : d) & ((1u << category) - 1), category);
    }
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            // Bits enter most significant first.
            m_Byte = uint8_t(m_Byte << 1 | ((value >> i) & 1));
            if (++m_Count == 8) emit();
        }
    }
    void emit() {
        m_Out.push_back(m_Byte);
        // A 0xFF in coded data is followed by 0x00, so that a reader does not take it for a
        // marker.
        if (m_Byte == 0xFF) m_Out.push_back(0x00);
        m_Byte = 0;
        m_Count = 0;
    }
    void flush() {
        while (m_Count != 0) bits(1, 1);
    }

    // The stream being built. write() returns a copy of it.
    std::vector<uint8_t> m_Out;
    bool m_AllOnes = false;
    // Partly filled output byte, with m_Count bits in it, from 0 to 7.
    uint8_t m_Byte = 0;
    int m_Count = 0;
};

// Smooth ramps with noise and jumps of half the range, in `precision` bits with the
// point transform's low bits clear.
std::vector<uint16_t> testImage(const StreamSpec& s) {
    std::vector<uint16_t> samples(size_t(s.width) * s.height);
    uint32_t noise = 12345;
    // Keeps the precision's bits and clears the point transform's: 12 bits with transform 2 gives
    // 0xFFC, so every sample survives the shift unchanged.
    const uint32_t mask = ((1u << s.precision) - 1) & ~((1u << s.pointTransform) - 1);
    for (uint32_t y = 0; y < s.height; ++y) {
        for (uint32_t x = 0; x < s.width; ++x) {
            // A linear congruential step. Its bits 16 to 21 add noise from 0 to 63 to each sample.
            noise = noise * 1103515245u + 12345u;
            uint32_t v = x * 997u + y * 131u + ((noise >> 16) & 63u);
            // Every sample where (x + y) % 11 == 0 jumps by half the range, which produces large
            // differences of both signs.
            if ((x + y) % 11 == 0) v += 1u << (s.precision - 1);
            samples[size_t(y) * s.width + x] = uint16_t(v & mask);
        }
    }
    // A difference of exactly half the range of 16 bits (category 16, no extra bits):
    // the first sample of the second row against the one above.
    if (s.height > 1) samples[s.width] = uint16_t(samples[0] ^ (1u << (s.precision - 1)));
    // The image is in row-major order, one value per sample.
    return samples;
}

// GDCM's decode of the stream; empty when it fails.
std::vector<uint16_t> gdcmDecode(const StreamSpec& s, const std::vector<uint8_t>& stream) {
    gdcm::JPEGCodec codec;
    codec.SetNumberOfDimensions(2);
    const unsigned dims[3] = {s.width, s.height, 1};
    codec.SetDimensions(dims);
    codec.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
    // Pixel format: 1 sample per pixel, 16 bits allocated, the stream's precision stored, high bit
    // precision - 1, unsigned.
    codec.SetPixelFormat(gdcm::PixelFormat(1, 16, uint16_t(s.precision), uint16_t(s.precision - 1), 0));
    gdcm::SmartPointer<gdcm::SequenceOfFragments> fragments = new gdcm::SequenceOfFragments;
    gdcm::Fragment fragment;
    std::vector<uint8_t> even = stream;
    // Pads to an even length, since DICOM fragment values have even length.
    if (even.size() % 2 != 0) even.push_back(0);
    fragment.SetByteValue(reinterpret_cast<const char*>(even.data()), uint32_t(even.size()));
    fragments->AddFragment(fragment);
    // Wraps the stream as encapsulated Pixel Data (7FE0,0010) with undefined length, which is the
    // form the codec decodes.
    gdcm::DataElement in(gdcm::Tag(0x7FE0, 0x0010));
    in.SetValue(*fragments);
    in.SetVLToUndefined();
    gdcm::DataElement out;
    // An empty result means failure. The cases compare it with a non-empty image or check it is
    // empty.
    if (!codec.Decode(in, out) || out.GetByteValue() == nullptr) return {};
    // Two bytes per sample, copied in host byte order.
    std::vector<uint16_t> samples(out.GetByteValue()->GetLength() / 2);
    std::memcpy(samples.data(), out.GetByteValue()->GetPointer(), samples.size() * 2);
    return samples;
}

std::vector<uint16_t> decode(const StreamSpec& s, const std::vector<uint8_t>& stream, bool& ok) {
    // Starts the output at 0xABCD rather than zero, so samples the decoder leaves unwritten are
    // less likely to match the image by chance.
    std::vector<uint16_t> samples(size_t(s.width) * s.height, 0xABCD);
    // ok is the decoder's result. The samples are returned either way, so a caller can compare
    // them even when decoding is declined.
    ok = decodeJpegLossless(stream.data(), stream.size(), s.width, s.height, s.precision, samples.data());
    return samples;
}

}  // namespace

// Each stream must first decode through GDCM to the exact image, which checks the writer, before
// the decoder under test is held to the same image.
TEST(JpegLosslessDecoder, DecodesEveryPredictorPointTransformAndRestartIntervalAsGdcmDoes) {
    struct Case {
        const char* name;
        StreamSpec spec;
    };
    std::vector<Case> cases;
    for (int predictor = 1; predictor <= 7; ++predictor) {
        StreamSpec spec;
        spec.predictor = predictor;
        cases.push_back({"predictor", spec});
    }
    StreamSpec twelveBits;
    twelveBits.precision = 12;
    twelveBits.predictor = 6;
    twelveBits.pointTransform = 2;
    cases.push_back({"12 bits, point transform 2", twelveBits});
    StreamSpec restarts;
    restarts.predictor = 7;
    // 111-sample intervals: 7 full intervals of 3 rows, then 2 rows, with markers D0 to D6 between
    // them.
    restarts.restartRows = 3;  // 23 rows: a short last interval
    cases.push_back({"restart every 3 rows", restarts});
    StreamSpec oneRow;
    oneRow.height = 1;
    // With one row, every sample after the first is predicted from the left, so predictor 4's
    // formula never runs.
    oneRow.width = 300;
    oneRow.predictor = 4;
    cases.push_back({"a single row", oneRow});
    StreamSpec allOnes;
    allOnes.allOnesCode = true;
    cases.push_back({"a code of all 1 bits", allOnes});

    for (const Case& c : cases) {
        // Predictor cases share a name, so the predictor number is added to the trace.
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.spec.predictor));
        const std::vector<uint16_t> image = testImage(c.spec);
        const std::vector<uint8_t> stream = LosslessWriter().write(c.spec, image);
        // ASSERT ends the test at the first case whose stream GDCM does not reproduce.
        ASSERT_EQ(gdcmDecode(c.spec, stream), image) << "the written stream itself is wrong";
        bool ok = false;
        EXPECT_EQ(decode(c.spec, stream, ok), image);
        EXPECT_TRUE(ok);
    }
}

// Starts from a valid stream (predictor 5, restarts every 4 rows) and damages either the bytes or
// the parameters the caller passes. Each variant must make the decoder return false.
TEST(JpegLosslessDecoder, DeclinesDamagedOrUnexpectedStreams) {
    StreamSpec spec;
    spec.predictor = 5;
    spec.restartRows = 4;
    const std::vector<uint16_t> image = testImage(spec);
    const std::vector<uint8_t> good = LosslessWriter().write(spec, image);
    // Returns the offset of the first 0xFF followed by the marker. The markers looked up all sit
    // in the header, before any coded data. When the marker is missing, it records a failure and
    // returns 0.
    const auto find = [&](std::vector<uint8_t>& b, uint8_t marker) {
        for (size_t i = 0; i + 1 < b.size(); ++i) {
            if (b[i] == 0xFF && b[i + 1] == marker) return i;
        }
        ADD_FAILURE() << "no marker " << int(marker);
        return size_t{0};
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&, StreamSpec&)> spoil;
        // When false, only the caller's arguments disagree with the stream, or GDCM reads a
        // truncated stream without failing. Either way only the decoder under test is checked.
        bool gdcmDeclines = false;  // the stream alone is faulty: GDCM's decoder declines it too
    };
    const Case cases[] = {
        // GDCM decodes what is there and fills the rest; the reader falls back to it.
        {"cut in the scan", [](std::vector<uint8_t>& b, StreamSpec&) { b.resize(b.size() - 40); }},
        {"cut in the header", [](std::vector<uint8_t>& b, StreamSpec&) { b.resize(30); }},
        {"more 4-bit codes than fit",
         [&](std::vector<uint8_t>& b, StreamSpec&) {
             // Offset 5 skips FF C4, the two length bytes and the class/id byte, landing on the
             // count of 1-bit codes. counts[3] is the count of 4-bit codes.
             uint8_t* counts = b.data() + find(b, 0xC4) + 5;
             // 17 codes cannot fit in 4 bits, which allow 16 at most.
             counts[3] = 17;  // 15 + the two longer ones moved up: 17 codes of 4 bits
             counts[4] = 0;
             counts[5] = 0;
         },
         true},
        {"another width than the caller's", [](std::vector<uint8_t>&, StreamSpec& s) { s.width += 1; }},
        {"another precision than the caller's", [](std::vector<uint8_t>&, StreamSpec& s) { s.precision = 12; }},
        {"restart interval of part of a row",
         [&](std::vector<uint8_t>& b, StreamSpec&) { b[find(b, 0xDD) + 5] = uint8_t(b[find(b, 0xDD) + 5] + 1); }},
        {"predictor 0", [&](std::vector<uint8_t>& b, StreamSpec&) { b[find(b, 0xDA) + 7] = 0; }},
        {"DCT frame", [&](std::vector<uint8_t>& b, StreamSpec&) { b[find(b, 0xC3) + 1] = 0xC1; }},
        {"no start of image", [](std::vector<uint8_t>& b, StreamSpec&) { b[1] = 0xD9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = good;
        // Damage to the spec changes only what is passed to the decoder. The stream still says
        // width 37 and precision 16.
        StreamSpec asked = spec;
        c.spoil(stream, asked);
        // ok starts true, so EXPECT_FALSE shows the decoder wrote false rather than leaving it
        // alone.
        bool ok = true;
        decode(asked, stream, ok);
        EXPECT_FALSE(ok);
        if (c.gdcmDeclines) {
            EXPECT_TRUE(gdcmDecode(asked, stream).empty());
        }
    }
    // Every cut of the stream short of its end marker is declined.
    for (size_t length = 0; length + 2 < good.size(); ++length) {
        // Lengths run from 0 to size - 3, so each prefix loses the two-byte end marker and at
        // least one byte before it.
        bool ok = true;
        std::vector<uint16_t> out(size_t(spec.width) * spec.height);
        // The full buffer is passed with a shorter length, so the decoder must stop at length
        // rather than at the end of the data.
        ok = decodeJpegLossless(good.data(), length, spec.width, spec.height, spec.precision, out.data());
        EXPECT_FALSE(ok) << "cut at " << length;
    }
}
