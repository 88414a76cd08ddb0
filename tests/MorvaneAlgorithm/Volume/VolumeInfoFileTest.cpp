/*
 * Tests the reader of the plain-text volume description through readVolumeInfoFile. Each test
 * writes the text as "vol.info" in a fresh temporary folder, creates an empty file for each raw
 * name the text should find, and calls the reader with stdout captured. It then checks the
 * returned flag, the VolumeFile entries, the spacing and the log. The cases cover tag spelling,
 * line endings, aliases, the messages that end a read, the fallback spacing and locale-free number
 * parsing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;

namespace {

struct InfoRead {
    bool ok = false;
    std::vector<VolumeFile> files;
    // Starts at -1 on every axis so a test can tell whether the reader wrote the spacing at all,
    // as the missing-intensity test does.
    float3 spacing{-1, -1, -1};
    std::string log;
};

// Writes `text` as "vol.info" in `dir`, with empty files for `rawFiles`, and reads it.
InfoRead readInfo(const MorvaneTest::TempDir& dir, const std::string& text,
                  const std::vector<std::string>& rawFiles = {}) {
    // Empty files are enough: the reader only needs the named files to exist, and the tests pass
    // with them empty.
    for (const std::string& name : rawFiles) MorvaneTest::WriteFile(dir.file(name), "");
    MorvaneTest::WriteFile(dir.file("vol.info"), text);
    InfoRead r;
    // Capture must begin before the call so every warning and error lands in r.log, and it is
    // closed straight after so no other output leaks in.
    testing::internal::CaptureStdout();
    r.ok = readVolumeInfoFile(dir.file("vol.info"), r.files, r.spacing);
    r.log = testing::internal::GetCapturedStdout();
    return r;
}

// The reader reports absolute paths under the description's folder, so expected paths are built
// from the canonical form of the temporary folder to compare as equal strings.
std::string folderOf(const MorvaneTest::TempDir& dir) { return std::filesystem::canonical(dir.path()).string(); }

}  // namespace

// Tag names match in any case, CR before LF is dropped, a blank line is skipped and extra blanks
// between a tag and its value are allowed.
TEST(VolumeInfoFile, IntensityAndMaskWithCrLfLinesAndMixedCaseTags) {
    MorvaneTest::TempDir dir;
    const InfoRead r = readInfo(dir,
                                "RESOLUTION 512 512 300\r\n"
                                "spacing 0.7 0.7 1.25\r\n"
                                "dataFormat short\r\n"
                                "Data head.raw\r\n"
                                "\r\n"
                                "mask head-mask.raw\r\n"
                                "MaskFormat   uchar\r\n",
                                {"head.raw", "head-mask.raw"});
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.files.size(), 2u);
    const VolumeFile& data = r.files[0];
    EXPECT_EQ(data.volumeType, VolumeType::Intensity);
    EXPECT_EQ(data.fileType, VolumeFileType::raw);
    EXPECT_EQ(data.pathType, PathType::Absolute);
    EXPECT_EQ(data.filePath, folderOf(dir) + "/head.raw");
    EXPECT_EQ(data.dataFormat, DataFormat::Short);
    // No interpolation tag is given, so each channel keeps its default: trilinear for the
    // intensity, nearest for the mask below.
    EXPECT_EQ(data.interpolation, InterpolationType::TriLinear);
    EXPECT_EQ(data.resolution.z, 300u);
    const VolumeFile& mask = r.files[1];
    EXPECT_EQ(mask.volumeType, VolumeType::Mask1);
    EXPECT_EQ(mask.filePath, folderOf(dir) + "/head-mask.raw");
    EXPECT_EQ(mask.dataFormat, DataFormat::UChar);
    EXPECT_EQ(mask.interpolation, InterpolationType::Nearest);
    EXPECT_FLOAT_EQ(r.spacing.x, 0.7f);
    EXPECT_FLOAT_EQ(r.spacing.z, 1.25f);
}

// Table of descriptions, each read in its own folder; types lists the volumeType of each entry
// read, and a null message means the log must be empty.
TEST(VolumeInfoFile, TagRules) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> rawFiles;
        bool ok;
        std::vector<int32_t> types;  // volumeType of the entries read
        const char* message;         // expected in the log, or nullptr for a silent read
    };
    // An entry is made only when a file name and a format are both given. A failed mask still
    // leaves the intensity entry. In the last case 2048·1024·1025 = 2,149,580,800 voxels exceeds
    // 2^31 = 2,147,483,648, so the read is refused after the entry is built.
    const Case cases[] = {
        {"repeated data tag: the later name counts",
         "resolution 2 2 2\nspacing 1 1 1\ndata old.raw\ndata new.raw\ndataformat uchar\n",
         {"new.raw"},
         true,
         {VolumeType::Intensity},
         nullptr},
        {"intensity aliases", "resolution 2 2 2\nspacing 1 1 1\nintensity a.raw\nintensityformat float\n",
         {"a.raw"},
         true,
         {VolumeType::Intensity},
         nullptr},
        {"mask only", "resolution 2 2 2\nspacing 1 1 1\nmask m.raw\nmaskformat uchar\n",
         {"m.raw"},
         true,
         {VolumeType::Mask1},
         nullptr},
        {"data without a format makes no entry", "resolution 2 2 2\nspacing 1 1 1\ndata a.raw\n", {"a.raw"}, true, {},
         nullptr},
        {"mask named twice without a format makes no entry",
         "resolution 2 2 2\nspacing 1 1 1\nmask m.raw\nmask m.raw\n",
         {"m.raw"},
         true,
         {},
         nullptr},
        {"zero resolution", "resolution 2 0 2\nspacing 1 1 1\ndata a.raw\ndataformat uchar\n",
         {"a.raw"},
         false,
         {},
         "No resolution set in the volume info file"},
        // A number that does not parse ends the reading, names its tag and
        // refuses the description: nothing is built from what it did not say.
        {"number that does not parse", "resolution 2 x 2\ndata a.raw\ndataformat uchar\n",
         {"a.raw"},
         false,
         {},
         "Unable to read the values of tag [resolution] in volume data file ["},
        {"spacing that does not parse", "resolution 2 2 2\nspacing 3.2 abc 1.5\ndata a.raw\ndataformat uchar\n",
         {"a.raw"},
         false,
         {},
         "Unable to read the values of tag [spacing] in volume data file ["},
        // The word, the tag as written and the file (the names it may take follow).
        {"unknown format name", "resolution 2 2 2\nspacing 1 1 1\ndata a.raw\nDataFormat int16\n",
         {"a.raw"},
         false,
         {},
         "Unknown data format [int16] of tag [DataFormat] in volume data file ["},
        {"missing mask file", "resolution 2 2 2\nspacing 1 1 1\ndata a.raw\ndataformat uchar\nmask m.raw\nmaskformat uchar\n",
         {"a.raw"},
         false,
         {VolumeType::Intensity},
         "/m.raw is not exists."},
        // A tag followed by nothing but blanks names no file (its path would be
        // the description's folder); the message gives the tag as written.
        {"data tag without a file name", "resolution 2 2 2\nspacing 1 1 1\nData \t \ndataformat uchar\n",
         {},
         false,
         {},
         "No file name in tag [Data] in volume data file ["},
        {"mask tag without a file name",
         "resolution 2 2 2\nspacing 1 1 1\ndata a.raw\ndataformat uchar\nmask\r\nmaskformat uchar\n",
         {"a.raw"},
         false,
         {VolumeType::Intensity},
         "No file name in tag [mask] in volume data file ["},
        {"resolution beyond 2^31 voxels", "resolution 2048 1024 1025\nspacing 1 1 1\ndata a.raw\ndataformat uchar\n",
         {"a.raw"},
         false,
         {VolumeType::Intensity},
         "Invalid volume file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::TempDir dir;
        const InfoRead r = readInfo(dir, c.text, c.rawFiles);
        EXPECT_EQ(r.ok, c.ok) << r.log;
        std::vector<int32_t> types;
        for (const VolumeFile& f : r.files) types.push_back(f.volumeType);
        EXPECT_EQ(types, c.types);
        if (c.message) {
            // A substring search is used because the messages go on to name the description's
            // path, which differs per temporary folder.
            EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        } else {
            EXPECT_EQ(r.log, "");
        }
    }
}

// The file name is everything after the one blank that ends the tag, so "data  my head.raw" names
// " my head.raw" with its leading blank, while the trailing CR is still dropped.
TEST(VolumeInfoFile, FileNamesKeepBlanksAfterTheSeparator) {
    MorvaneTest::TempDir dir;
    const InfoRead r = readInfo(dir, "resolution 2 2 2\nspacing 1 1 1\ndataformat uchar\ndata  my head.raw\r\n",
                                {" my head.raw"});
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].filePath, folderOf(dir) + "/ my head.raw");
}

TEST(VolumeInfoFile, InterpolationTags) {
    MorvaneTest::TempDir dir;
    // Several tags share a line here, and both formats come before the file names, so tags are
    // taken as a sequence of tag and value regardless of line breaks and order.
    InfoRead r = readInfo(dir,
                          "resolution 2 2 2 spacing 1 1 1 dataformat uchar maskformat uchar\n"
                          "dataInterpolation nearest maskInterpolation TriLinear\n"
                          "data a.raw\nmask m.raw\n",
                          {"a.raw", "m.raw"});
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.files.size(), 2u);
    // The interpolation tags override the defaults: nearest for the intensity and TriLinear for
    // the mask, with the value matched in mixed case.
    EXPECT_EQ(r.files[0].interpolation, InterpolationType::Nearest);
    EXPECT_EQ(r.files[1].interpolation, InterpolationType::TriLinear);
}

// A zero in any spacing component discards the whole triple: every axis becomes 0.5, a warning is
// logged and the read still succeeds.
TEST(VolumeInfoFile, BadSpacingFallsBackToHalfOnEveryAxis) {
    MorvaneTest::TempDir dir;
    const InfoRead r = readInfo(dir, "resolution 2 2 2\nspacing 1 0 1\ndata a.raw\ndataformat uchar\n", {"a.raw"});
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.log.find("No correct voxel spacing set in the volume info file"), std::string::npos);
    EXPECT_NE(r.log.find("Algorithm-Warning"), std::string::npos);
    EXPECT_FLOAT_EQ(r.spacing.x, 0.5f);
    EXPECT_FLOAT_EQ(r.spacing.y, 0.5f);
    EXPECT_FLOAT_EQ(r.spacing.z, 0.5f);
}

// An unknown tag does not stop the read. Its three numbers produce no further messages, the entry
// and spacing are still built, and the result is false.
TEST(VolumeInfoFile, UnknownTagFailsAfterBuildingTheEntries) {
    MorvaneTest::TempDir dir;
    const InfoRead r =
        readInfo(dir, "resolution 2 2 2\nspacing 1 1 1\norigin 1 2 3\ndata a.raw\ndataformat uchar\n", {"a.raw"});
    EXPECT_FALSE(r.ok);
    // One line for the tag and its three numbers, naming the tag and the file.
    EXPECT_EQ(MorvaneTest::CountOf(r.log, "Unknown tag ["), 1u) << r.log;
    EXPECT_NE(r.log.find("Unknown tag [origin] in volume data file [" + dir.file("vol.info") + "]."), std::string::npos)
        << r.log;
    EXPECT_EQ(r.files.size(), 1u);
    EXPECT_FLOAT_EQ(r.spacing.x, 1.0f);
}

// Unlike a missing mask file, a missing intensity file leaves no entries at all and does not write
// the spacing.
TEST(VolumeInfoFile, MissingIntensityFileMakesNoMaskEntry) {
    MorvaneTest::TempDir dir;
    const InfoRead r = readInfo(
        dir, "resolution 2 2 2\nspacing 1 1 1\ndata a.raw\ndataformat uchar\nmask m.raw\nmaskformat uchar\n", {"m.raw"});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find(folderOf(dir) + "/a.raw is not exists."), std::string::npos) << r.log;
    EXPECT_TRUE(r.files.empty());
    EXPECT_FLOAT_EQ(r.spacing.x, -1.0f);  // not written
}

// A description that cannot be opened reads as empty text and fails on the resolution check.
TEST(VolumeInfoFile, UnreadableDescriptionReadsAsEmpty) {
    MorvaneTest::TempDir dir;
    std::vector<VolumeFile> files;
    float3 spacing{};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(readVolumeInfoFile(dir.file("missing.info"), files, spacing));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("No resolution set in the volume info file"),
              std::string::npos);
}

// Under a comma-decimal locale, "0.7" would not parse as 0.7 if parsing followed the locale. The
// expected values show the reader parses independently of it.
TEST(VolumeInfoFile, NumbersIgnoreTheProcessLocale) {
    MorvaneTest::CommaDecimalLocale locale;
    MORVANE_REQUIRE_COMMA_LOCALE(locale);
    MorvaneTest::TempDir dir;
    const InfoRead r = readInfo(dir, "resolution 2 2 2\nspacing 0.7 0.7 1.25\ndata a.raw\ndataformat uchar\n", {"a.raw"});
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_FLOAT_EQ(r.spacing.x, 0.7f);
    EXPECT_FLOAT_EQ(r.spacing.z, 1.25f);
}
