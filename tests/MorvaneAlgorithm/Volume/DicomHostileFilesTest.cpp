// Damaged DICOM files made at run time from the real series: cut short, with a
// length field patched, with a broken value representation. Each must be refused
// with a message naming the file before the DICOM library sees it (the library
// aborts the process or allocates gigabytes on such files), and a load that fails
// keeps the volume loaded before.
#include <gtest/gtest.h>

#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageFragmentSplitter.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Volume/DicomFileCheck.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"
#include "support/LogCapture.h"
#include "support/PeakMemory.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

using namespace MorvaneAlgorithm;
namespace fs = std::filesystem;

namespace {

// The MR slice's pixel data is native, and its elements carry explicit VRs, so the byte patches
// below can find them by their tag and VR.
constexpr const char* kMrFile = "mr_ge_brain_pd/brain_001.dcm";        // explicit VR, native pixels
// This CT slice holds JPEG-compressed pixel data in fragments, which the fragment, JPEG-marker and
// delimiter damages need.
constexpr const char* kCtFile = "ct_vhp_male_head_jpegll/vhm.1001.dcm";  // JPEG fragments
// 64 << 20 bytes is 64 MiB, the most the process's peak memory may grow while a damaged load is
// refused.
constexpr uint64_t kSmallPeak = uint64_t{64} << 20;

// Returns the whole file as one byte string, so the damages can patch or cut it in memory.
std::string realFile(const char* relative) { return MorvaneTest::ReadFile(MorvaneTest::SharedData(relative)); }

// Offset of the header of element (group, element) with the given explicit VR.
size_t elementOffset(const std::string& bytes, uint16_t group, uint16_t element, const char* vr) {
    // Builds the explicit-VR element header as it lies in a little-endian file: the group and
    // element numbers low byte first, then the two VR letters.
    const char header[6] = {char(group & 0xFF), char(group >> 8), char(element & 0xFF), char(element >> 8), vr[0],
                            vr[1]};
    // The first match anywhere in the bytes is taken.
    const size_t at = bytes.find(std::string(header, 6));
    // A missing element fails the test but does not stop it, and npos is still returned.
    EXPECT_NE(at, std::string::npos) << "element not found";
    return at;
}

// Writes `value` little-endian over the four bytes at `at`, in place, the way the file's length
// fields are stored.
void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The file's image written again with `syntax` by the library's own encoders,
// compressed frames split into fragments of at most `fragmentBytes` when given.
std::string reencoded(const std::string& bytes, gdcm::TransferSyntax::TSType syntax, unsigned fragmentBytes = 0) {
    // Any failure from here on returns an empty string, which callers check for or which the
    // damage check then refuses.
    MemoryInputStream in(bytes.data(), bytes.size());
    gdcm::ImageReader reader;
    reader.SetStream(in);
    if (!reader.Read()) return {};
    gdcm::ImageChangeTransferSyntax change;
    change.SetTransferSyntax(syntax);
    change.SetInput(reader.GetImage());
    // The image is decoded and re-encoded with the library's own codec for `syntax`, so the result
    // is a well-formed file in that syntax.
    if (!change.Change()) return {};
    gdcm::ImageFragmentSplitter splitter;
    // The splitter runs only when a fragment size is given; otherwise the changed image is written
    // as it is.
    if (fragmentBytes != 0) {
        splitter.SetInput(change.GetOutput());
        splitter.SetFragmentSizeMax(fragmentBytes);
        splitter.SetForce(true);
        if (!splitter.Split()) return {};
    }
    gdcm::ImageWriter writer;
    // The writer takes the reader's data set, so every other element of the source file is carried
    // over unchanged.
    writer.SetFile(reader.GetFile());
    writer.SetImage(fragmentBytes != 0 ? splitter.GetOutput() : change.GetOutput());
    std::ostringstream out;
    writer.SetStream(out);
    return writer.Write() ? out.str() : std::string();
}

// Offset of the first fragment's value in encapsulated pixel data (after the
// offset table item).
size_t firstFragmentOffset(const std::string& bytes) {
    // An OB element with explicit VR has a 12-byte header: tag 4, VR 2, reserved 2, length 4. So
    // `table` is where the offset table item starts.
    const size_t table = elementOffset(bytes, 0x7FE0, 0x0010, "OB") + 12;
    uint32_t tableLength = 0;
    // The item's length follows its 4-byte tag and is copied as the host stores a uint32_t, which
    // matches the file only on a little-endian host.
    std::memcpy(&tableLength, bytes.data() + table + 4, 4);
    // Skips the table item's 8-byte header and its value, then the first fragment's own 8-byte
    // item header. An empty table (length 0) gives the 12 + 8 + 8 = 28 bytes past the pixel data
    // header.
    return table + 8 + tableLength + 8;
}

// One way to damage a real file, together with the text that the refusal must contain.
struct Damage {
    const char* name;
    const char* source;
    // Takes the intact file bytes and returns the damaged bytes.
    std::function<std::string(std::string)> spoil;
    // Compared as a substring of the problem text, not as the whole message.
    const char* reason;  // part of the refusal
};

// Keeps the first `length` bytes. substr clamps a length beyond the end, so such a cut leaves the
// file whole.
std::function<std::string(std::string)> cutTo(size_t length) {
    return [length](std::string b) { return b.substr(0, length); };
}
// Drops the last `missing` bytes, which keeps cuts in the pixel data independent of the file's
// size.
std::function<std::string(std::string)> cutBy(size_t missing) {
    return [missing](std::string b) { return b.substr(0, b.size() - missing); };
}

const std::vector<Damage>& damages() {
    // Built once on first use and shared by every test that looks damages up, by index order or by
    // name.
    static const std::vector<Damage> all = {
        {"cut in the preamble", kMrFile, cutTo(100), "preamble"},
        {"cut in the group length", kMrFile, cutTo(140), "(0002,0000) at byte 132 declares 4 bytes, but only 0 follow"},
        {"cut in a meta element", kMrFile, cutTo(170),
         "the meta element (0002,0002) at byte 158 declares 26 bytes, but only 4 follow"},
        {"cut after the meta group", kMrFile, cutTo(326), "it ends before its data set begins"},
        {"cut in a data element", kMrFile, cutTo(400),
         "the element (0008,0018) at byte 386 declares 40 bytes, but only 6 follow"},
        {"cut in a JPEG header", kCtFile, cutTo(1000), "declares"},
        {"cut in the pixel data", kMrFile, cutBy(5000), "the element (7FE0,0010)"},
        {"cut in a pixel fragment", kCtFile, cutBy(5000), "the pixel data fragment at byte"},
        {"no sequence delimiter", kCtFile, cutBy(8), "the encapsulated pixel data run past the end of the file"},
        {"pixel data of 4 GiB",
         kMrFile,
         [](std::string b) {
             // In an OW header the 4-byte length starts at byte 8. 0xFFFFFFF0 is the 4294967280
             // bytes that the reason quotes.
             put32(b, elementOffset(b, 0x7FE0, 0x0010, "OW") + 8, 0xFFFFFFF0u);
             return b;
         },
         "declares 4294967280 bytes"},
        {"fragment of 2 GiB",
         kCtFile,
         [](std::string b) {
             // The offset table item, then the first fragment's length.
             put32(b, firstFragmentOffset(b) - 4, 0x7FFFFFFFu);
             return b;
         },
         "declares 2147483647 bytes"},
        // The library's JPEG decoders assert on a warning while they read the header.
        {"JPEG segments with bytes between them",
         kCtFile,
         [](std::string b) {
             // Turns the 0xFF that opens the first DHT marker (FF C4) after the first fragment
             // into 0xDF. Its bytes then start no marker.
             b[b.find("\xFF\xC4", firstFragmentOffset(b))] = '\xDF';
             return b;
         },
         "its JPEG stream has bytes that are no marker at byte"},
        // Legal, but the library reads the header from the first fragment alone.
        {"JPEG header over several fragments",
         kCtFile,
         [](std::string b) { return reencoded(b, gdcm::TransferSyntax::JPEGLosslessProcess14_1, 16); },
         "its JPEG stream ends in its header"},
        {"JPEG precision beyond 16 bits",
         kCtFile,
         [](std::string b) {
             // In a SOF3 segment the sample precision follows the 2 marker bytes and the 2 length
             // bytes, so +4 sets it to 17.
             b[b.find("\xFF\xC3", firstFragmentOffset(b)) + 4] = 17;
             return b;
         },
         "its JPEG stream has the precision 17 for its process"},
        // The library's RLE decoder reads where the fragment header points.
        {"RLE header with a wrong segment count",
         kMrFile,
         [](std::string b) {
             // The MR slice is first rewritten as RLE, so the patch lands in a real RLE fragment
             // header.
             b = reencoded(b, gdcm::TransferSyntax::RLELossless);
             // The first 32-bit word of an RLE header is its segment count; the reason expects a
             // header that does not describe 2 segments.
             put32(b, firstFragmentOffset(b), 0xF4000002u);
             return b;
         },
         "has a header that does not describe 2 segments inside its"},
        {"RLE segment outside its fragment",
         kMrFile,
         [](std::string b) {
             b = reencoded(b, gdcm::TransferSyntax::RLELossless);
             // Byte 8 of the RLE header is the second segment's offset, pointed far past the
             // fragment.
             put32(b, firstFragmentOffset(b) + 8, 0x00FFFFFFu);
             return b;
         },
         "has a header that does not describe 2 segments inside its"},
        {"meta element of undefined length",
         kMrFile,
         [](std::string b) {
             // 0xFFFFFFFF is the undefined length; the OB header's length field sits at byte 8.
             put32(b, elementOffset(b, 0x0002, 0x0001, "OB") + 8, 0xFFFFFFFFu);
             return b;
         },
         "(0002,0001) at byte 144 has an undefined length"},
        // The library allocates a delimiter's declared value.
        {"pixel data delimiter with a length",
         kCtFile,
         [](std::string b) {
             // The last four bytes of the file are the length of the closing sequence delimiter,
             // which is given a non-zero value here.
             put32(b, b.size() - 4, 0xFC000000u);
             return b;
         },
         "the delimiter (FFFE,E0DD) at byte"},
        // The library asserts on these image descriptions.
        {"high bit missing",
         kMrFile,
         [](std::string b) {
             // Byte 3 of the header is the element number's high byte: (0028,0102) becomes
             // (0028,0502), so the high bit element is gone.
             b[elementOffset(b, 0x0028, 0x0102, "US") + 3] = 0x05;
             return b;
         },
         "its image lacks (0028,0102)"},
        {"recognition code of another standard",
         kMrFile,
         [](std::string b) {
             // Byte 2 is the element number's low byte: (0008,0020) becomes (0008,0010), so the
             // date value now reads as the recognition code.
             b[elementOffset(b, 0x0008, 0x0020, "DA") + 2] = 0x10;
             return b;
         },
         "its recognition code (0008,0010) is \"20010316\""},
        {"rescale slope missing",
         kMrFile,
         [](std::string b) {
             // (0028,1053) becomes (0028,1050), which leaves the intercept without a slope.
             b[elementOffset(b, 0x0028, 0x1053, "DS") + 2] = 0x50;
             return b;
         },
         "its rescale intercept (0028,1052) comes without a rescale slope (0028,1053)"},
        {"frame of 40000 x 40000",
         kCtFile,
         [](std::string b) {
             for (uint16_t element : {0x0010, 0x0011}) {
                 // A US element has an 8-byte header (tag, VR, 2-byte length), so its value starts
                 // at +8.
                 const size_t at = elementOffset(b, 0x0028, element, "US") + 8;
                 // The bytes 0x40, 0x9C are 0x9C40 read little-endian, which is 40000, set for
                 // both Rows (0010) and Columns (0011).
                 b[at] = char(0x40);
                 b[at + 1] = char(0x9c);
             }
             return b;
         },
         "its image declares 1 frames of 40000 x 40000 pixels, more than the reader accepts"},
        {"broken value representation",
         kMrFile,
         [](std::string b) {
             const size_t at = elementOffset(b, 0x0028, 0x0010, "US");
             // Byte 4 is the first VR letter. A lower-case letter makes a VR the standard does not
             // define.
             b[at + 4] = 'u';
             return b;
         },
         "(0028,0010) at byte"},
    };
    return all;
}

// A small series the object holds before a hostile load.
void loadPreviousVolume(LoadVolume& volume, MorvaneTest::TempDir& dir) {
    // Two 2-slice files with uniform values 70 and 71 make a volume that is easy to tell apart
    // from any damaged source.
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        MorvaneTest::DicomSliceSpec spec;
        spec.pixelBytes = MorvaneTest::UniformShorts(spec, static_cast<int16_t>(70 + i));
        files.push_back(dir.file("previous" + std::to_string(i) + ".dcm"));
        // ASSERT_TRUE only returns from this helper, so callers go on after a failed write.
        ASSERT_TRUE(MorvaneTest::WriteDicomSlice(files.back(), spec));
    }
    // The log is captured to keep the load's messages out of the test output, and is then dropped.
    MorvaneTest::CaptureLog([&] { ASSERT_TRUE(volume.ReadDicomSeries(files)); });
}

void expectPreviousVolume(const LoadVolume& volume) {
    ASSERT_NE(volume.m_OriginalData, nullptr);
    // The default slice spec is 3 columns by 2 rows.
    EXPECT_EQ(volume.m_Resolution.x, 3u);
    EXPECT_EQ(volume.m_Resolution.y, 2u);
    ASSERT_EQ(volume.m_Resolution.z, 2u);
    EXPECT_EQ(volume.m_OriginalData[0], 70.0f);
    // Index 6 is 3 × 2, the first voxel of the second slice, which holds 71.
    EXPECT_EQ(volume.m_OriginalData[6], 71.0f);
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    // Matches when any line contains `text`, so callers can check part of a message.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

}  // namespace

TEST(DicomFileCheck, EveryRealFilePasses) {
    MORVANE_REQUIRE_SHARED_DATA();
    size_t checked = 0;
    for (const char* series : {"ct_vhp_male_head_jpegll", "ct_ge_head_tilt", "mr_ge_brain_pd"}) {
        std::vector<std::string> files;
        // Collects the series' .dcm files; the last argument is passed as 0.
        ListFilesWithSuffix(MorvaneTest::SharedData(series), files, ".dcm", 0);
        for (const std::string& file : files) {
            std::vector<char> bytes;
            std::string problem;
            // readCheckedDicomFile reads the file and checks it; on refusal `problem` explains
            // why.
            EXPECT_TRUE(readCheckedDicomFile(file, bytes, problem)) << file << ": " << problem;
            ++checked;
        }
    }
    // 293 files in all; a changed shared-data set shows up here as a failed count.
    EXPECT_EQ(checked, 245u + 28u + 20u);
}

TEST(DicomFileCheck, RealFilesWrittenInEveryTransferSyntaxPassAndLoadTheSameValues) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::pair<const char*, gdcm::TransferSyntax::TSType> syntaxes[] = {
        {"implicit VR", gdcm::TransferSyntax::ImplicitVRLittleEndian},
        {"big endian", gdcm::TransferSyntax::ExplicitVRBigEndian},
        {"RLE", gdcm::TransferSyntax::RLELossless},
        {"JPEG lossless", gdcm::TransferSyntax::JPEGLosslessProcess14_1},
        {"JPEG-LS lossless", gdcm::TransferSyntax::JPEGLSLossless},
        {"JPEG 2000 lossless", gdcm::TransferSyntax::JPEG2000Lossless},
    };
    MorvaneTest::TempDir dir;
    for (const char* source : {kMrFile, kCtFile}) {
        // Each source is read plainly once, and its voxels are the values every re-encoding must
        // reproduce.
        const std::string original = realFile(source);
        LoadVolume plain;
        MorvaneTest::CaptureLog([&] { ASSERT_TRUE(plain.ReadDicomSeries({MorvaneTest::SharedData(source)})); });
        // One slice's worth of voxels, since each source is a single file.
        const size_t count = size_t{plain.m_Resolution.x} * plain.m_Resolution.y;
        for (const auto& [name, syntax] : syntaxes) {
            SCOPED_TRACE(std::string(source) + " as " + name);
            const std::string bytes = reencoded(original, syntax);
            ASSERT_FALSE(bytes.empty());
            std::string problem;
            // checkDicomStructure works on bytes in memory, so the file is written to disk only
            // for the load below.
            EXPECT_TRUE(checkDicomStructure(bytes.data(), bytes.size(), problem)) << problem;
            // The same path is overwritten for each syntax.
            const std::string path = dir.file("written.dcm");
            MorvaneTest::WriteFile(path, bytes);
            LoadVolume volume;
            bool loaded = false;
            const auto log = MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries({path}); });
            ASSERT_TRUE(loaded) << log.text;
            // The pixel count must match before the values are compared over `count` voxels.
            ASSERT_EQ(volume.m_Resolution.x * volume.m_Resolution.y, count);
            EXPECT_TRUE(std::equal(volume.m_OriginalData.get(), volume.m_OriginalData.get() + count,
                                   plain.m_OriginalData.get()));
        }
    }
}

TEST(DicomFileCheck, DamagedRealFilesAreRefusedWithTheReason) {
    MORVANE_REQUIRE_SHARED_DATA();
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.name);
        // The damage is applied to a fresh copy of the real file each time.
        const std::string bytes = d.spoil(realFile(d.source));
        std::string problem;
        // Each damage must be refused by the structure check alone, without the library being
        // called.
        EXPECT_FALSE(checkDicomStructure(bytes.data(), bytes.size(), problem));
        EXPECT_NE(problem.find(d.reason), std::string::npos) << problem;
    }
}

TEST(DicomFileCheck, NoCutOfARealFileReachesTheLibraryInPieces) {
    MORVANE_REQUIRE_SHARED_DATA();
    // Cuts at element boundaries are well-formed (shorter) files and pass; the
    // library must read those without stopping the process. Every other cut is
    // refused. Without the check the library aborts on most cuts below ~1000 bytes.
    size_t passed = 0;
    for (const char* source : {kMrFile, kCtFile}) {
        SCOPED_TRACE(source);
        const std::string bytes = realFile(source);
        size_t refused = 0;
        // Every cut from 0 to 3000 bytes, 3001 lengths per source.
        for (size_t length = 0; length <= 3000; ++length) {
            std::string problem;
            if (!checkDicomStructure(bytes.data(), length, problem)) {
                ++refused;
                continue;
            }
            ++passed;
            // Only cuts that passed the check reach the library. Reading them, and their pixels
            // when the header reads, must not end the process.
            MemoryInputStream stream(bytes.data(), length);
            gdcm::ImageReader reader;
            reader.SetStream(stream);
            if (reader.Read()) {
                std::vector<char> pixels(reader.GetImage().GetBufferLength());
                reader.GetImage().GetBuffer(pixels.data());
            }
        }
        // At most 100 of the 3001 cuts of each source may pass.
        EXPECT_GT(refused, 2900u);
    }
    // At least one cut is well-formed, so the library path above is really exercised.
    EXPECT_GT(passed, 0u);
}

// A damaged file alone fails the load with its reason and a last line that says
// nothing is left to load, and the object keeps the series it held. A file cut
// in its preamble cannot be told from one that is no DICOM file: it is left out
// as such.
TEST(DicomHostileFiles, ADamagedFileAloneFailsTheLoadAndKeepsThePreviousVolume) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir dir;
    LoadVolume volume;
    // One volume object is loaded once and then kept through every damaged load in turn.
    loadPreviousVolume(volume, dir);
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.name);
        const std::string path = dir.file("damaged.dcm");
        MorvaneTest::WriteFile(path, d.spoil(realFile(d.source)));
        bool loaded = true;
        MorvaneTest::CapturedLog log;
        // PeakGrowth measures how far peak memory rises during the load. A refused file must stay
        // under 64 MiB rather than allocate what it declares.
        const uint64_t growth = MorvaneTest::PeakGrowth(
            [&] { log = MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries({path}); }); });
        EXPECT_FALSE(loaded);
        ASSERT_FALSE(log.errors.empty());
        // A 100-byte cut cannot hold the preamble and DICM prefix, so the file is treated as no
        // DICOM file at all.
        if (std::string(d.reason) == "preamble") {
            EXPECT_TRUE(contains(log.warnings, "Not a DICOM file, left out: File [" + path + "]")) << log.text;
            EXPECT_EQ(log.errors, std::vector<std::string>{"No DICOM image to load: the file is not a DICOM file."});
        } else {
            EXPECT_TRUE(contains(log.errors, "Cannot read dicom File [" + path + "]. The file is refused: "))
                << log.text;
            EXPECT_TRUE(contains(log.errors, d.reason)) << log.text;
            // Refused in its header, or in its pixel data once its header made it the series.
            const std::string& last = log.errors.back();
            EXPECT_TRUE(last == "No DICOM image to load: the file cannot be read." ||
                        last == "No suitable DCM images to load")
                << last;
        }
        EXPECT_LT(growth, kSmallPeak);
        // The earlier 3 × 2 × 2 volume must survive every damage so far, not only the last one.
        expectPreviousVolume(volume);
    }
}

TEST(DicomHostileFiles, DamagedFilesLaterInTheSeriesAreLeftOutOfTheParallelPass) {
    MORVANE_REQUIRE_SHARED_DATA();
    std::vector<std::string> real;
    ListFilesWithSuffix(MorvaneTest::SharedData("mr_ge_brain_pd"), real, ".dcm", 0);
    // The indices in `damaged` assume exactly 20 files in the listing's order.
    ASSERT_EQ(real.size(), 20u);
    // Files 4, 9, 14 and 19 (0-based) damaged in four different ways. The series
    // must load as if they had not been listed (their gaps then leave the slices
    // uneven, which the reader resamples).
    const std::vector<std::pair<size_t, const char*>> damaged = {
        {4, "cut in a meta element"}, {9, "cut in the pixel data"}, {14, "pixel data of 4 GiB"},
        {19, "broken value representation"}};
    const auto isDamaged = [&](size_t i) {
        return std::any_of(damaged.begin(), damaged.end(), [&](const auto& p) { return p.first == i; });
    };
    std::vector<std::string> intact;
    for (size_t i = 0; i < real.size(); ++i) {
        if (!isDamaged(i)) intact.push_back(real[i]);
    }
    LoadVolume expected;
    // The expected volume is the intact 16 files loaded directly, with the same resampling of
    // their gaps.
    MorvaneTest::CaptureLog([&] { ASSERT_TRUE(expected.ReadDicomSeries(intact)); });
    MorvaneTest::TempDir dir;
    std::vector<std::string> files;
    for (size_t i = 0; i < real.size(); ++i) {
        // Keeping the file names keeps the listing and the reader's order as in the real series.
        files.push_back(dir.file(fs::path(real[i]).filename().string()));
        const auto spoiled = std::find_if(damaged.begin(), damaged.end(), [&](const auto& p) { return p.first == i; });
        if (spoiled == damaged.end()) {
            // Intact files are linked rather than copied, which needs a file system that allows
            // symbolic links.
            fs::create_symlink(real[i], files.back());
            continue;
        }
        // The damage is looked up by its name in `damages()`.
        const auto damage = std::find_if(damages().begin(), damages().end(),
                                         [&](const Damage& d) { return std::string(d.name) == spoiled->second; });
        MorvaneTest::WriteFile(files.back(), damage->spoil(MorvaneTest::ReadFile(real[i])));
    }
    LoadVolume volume;
    bool loaded = false;
    MorvaneTest::CapturedLog log;
    const uint64_t growth = MorvaneTest::PeakGrowth(
        [&] { log = MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries(files); }); });
    // The series must load even though four of its files are refused.
    ASSERT_TRUE(loaded) << log.text;
    for (const auto& [index, name] : damaged) {
        EXPECT_TRUE(contains(log.errors, "Cannot read dicom File [" + files[index] + "]. The file is refused: "))
            << name;
    }
    // The 16 files left, resampled onto the planes their gaps call for.
    ASSERT_EQ(volume.m_Resolution.z, expected.m_Resolution.z);
    // At least the 16 kept slices, more once the gaps are resampled.
    EXPECT_GE(volume.m_Resolution.z, 16u);
    // 16 slices of 256 × 256 floats, and the resampled planes: the load itself needs about 10 MiB.
    EXPECT_LT(growth, kSmallPeak);
    EXPECT_EQ(volume.m_Spacing.z, expected.m_Spacing.z);
    // Compares the whole volume, assuming 256 × 256 slices as in this MR series.
    EXPECT_TRUE(std::equal(volume.m_OriginalData.get(),
                           volume.m_OriginalData.get() + size_t{256} * 256 * volume.m_Resolution.z,
                           expected.m_OriginalData.get()));
}

TEST(DicomHostileFiles, TheSceneReaderLeavesItsOutputsWhenTheOnlyFileIsDamaged) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir dir;
    // The only file is cut inside a data element, the same cut as "cut in a data element".
    MorvaneTest::WriteFile(dir.file("only.dcm"), cutTo(400)(realFile(kMrFile)));
    // The outputs start as sentinel values, so any write to them on failure shows.
    uint3 resolution{7, 8, 9};
    float3 spacing{1, 2, 3};
    std::unique_ptr<float[]> data;
    bool loaded = true;
    const auto log = MorvaneTest::CaptureLog(
        [&] { loaded = readDicomVolumeToFloat(dir.path().string(), resolution, spacing, data); });
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(contains(log.errors, "Cannot read dicom File [" + dir.file("only.dcm") + "]."));
    EXPECT_EQ(resolution.x, 7u);
    EXPECT_EQ(spacing.z, 3.0f);
    // The data pointer must stay null, with no partial buffer handed back.
    EXPECT_EQ(data, nullptr);
}
