/*
 * Tests the text form of DataMapperPreset: SaveToTextFile writes an exact CRLF layout, and
 * LoadFromTextFile reads it back leniently, appending records to the list. Files live in a
 * temporary directory, and Load and LoadText capture stdout so each test can check both the result
 * and the warnings printed. kHeader and kIntensityBlock pin the byte-exact output for an empty
 * preset and for one default Intensity record. Other tests cover round trips, reading twice, bad
 * numbers, unfinished blocks, open and write failures and independence from the process locale.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "DataMapperTestHelpers.h"
#include "MorvaneAlgorithm/DataMapper/DataMapperPreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using DataMapperTest::CaptureLog;
using DataMapperTest::CountOccurrences;
using DataMapperTest::SameContent;

namespace {

// The header of a default preset, with CRLF ends and a tab-space indent. It is the whole file when
// there are no records.
const char* const kHeader =
    "DataMapper\r\n"
    "\t DataMapperMode DM_Mode_CLTF\r\n"
    "\t SDF_type KroesScattering\r\n";

// The block of an Intensity record as its channel constructor builds it.
const char* const kIntensityBlock =
    "SLTF_Start\r\n"
    "\t type Intensity\r\n"
    "\t GlobalDensityScale 3\r\n"
    "\r\n"
    "\t NormalizedIntensity 0\r\n"
    "\t Opacity 0.2\r\n"
    "\t DensityScale 0.5\r\n"
    "\t Diffuse 0.6 0.2 0.2\r\n"
    "\t Specular 0.6 0.5 0.6\r\n"
    "\t Roughness 0.2\r\n"
    "\t Metallic 0.5\r\n"
    "\t Emission 0.6 0.5 0.6\r\n"
    "\t Absorption 0.6 0.5 0.6\r\n"
    "\t Scattering 0.6 0.5 0.6\r\n"
    "\t HG_Phase 0.5\r\n"
    "\r\n"
    "\t NormalizedIntensity 1\r\n"
    "\t Opacity 0.5\r\n"
    "\t DensityScale 0.5\r\n"
    "\t Diffuse 0.6 0.7 0.5\r\n"
    "\t Specular 0.3 0.4 0.3\r\n"
    "\t Roughness 0.5\r\n"
    "\t Metallic 0.5\r\n"
    "\t Emission 0.3 0.4 0.3\r\n"
    "\t Absorption 0.3 0.4 0.3\r\n"
    "\t Scattering 0.3 0.4 0.3\r\n"
    "\t HG_Phase 0.5\r\n"
    "\r\n"
    "SLTF_End\r\n";

// Runs LoadFromTextFile with stdout captured and returns the result together with the log.
std::pair<bool, std::string> Load(DataMapperPreset& d, const std::string& path) {
    bool ok = false;
    const std::string log = CaptureLog([&] { ok = d.LoadFromTextFile(path); });
    return {ok, log};
}

// Each call writes to the same tf.txt in dir, so consecutive calls within a test reuse that path.
std::pair<bool, std::string> LoadText(DataMapperPreset& d, const MorvaneTest::TempDir& dir, const std::string& text) {
    const std::string path = dir.file("tf.txt");
    MorvaneTest::WriteFile(path, text);
    return Load(d, path);
}

}  // namespace

TEST(DataMapperText, LayoutIsExact) {
    MorvaneTest::TempDir dir;
    DataMapperPreset d;
    ASSERT_TRUE(d.SaveToTextFile(dir.file("empty.txt")));
    // With no records, only the header is written.
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("empty.txt")), kHeader);

    d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    ASSERT_TRUE(d.SaveToTextFile(dir.file("one.txt")));
    // One default Intensity record appends its type and GlobalDensityScale, then one group per
    // node, each ended by a blank line.
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("one.txt")), std::string(kHeader) + kIntensityBlock);

    // Only present properties are written; no GlobalDensityScale line without the flag.
    SLTF_Preset r(VolumeType::GradientMagnitude);
    // Flags from 1 on are cleared, and flag 0 keeps its constructed value. The expected text shows
    // no GlobalDensityScale line for this record.
    for (int i = 1; i < SltfHas::Count; ++i) r.hasProperty[i] = false;
    r.hasProperty[SltfHas::Scattering] = true;
    r.hasProperty[SltfHas::HG_Phase] = true;
    r.NormalizedIntensity = {0.0f, 0.35f, 1.0f};
    // The values show the number format: six significant digits, so 1234567 becomes 1.23457e+06
    // and 0.00001 becomes 1e-05, while 1e-4 prints as 0.0001 and -0.0 keeps its sign as "-0".
    r.Scattering = {{0.00001f, 1234567.0f, 100000.0f}, {-2.5f, 0.125f, 1e-4f}, {1, 1, 1}};
    r.HG_Phase = {0.0001f, 999999.0f, -0.0f};
    std::ostringstream out;
    // WriteText writes to any ostream, so the block can be checked without a file.
    ASSERT_TRUE(r.WriteText(out));
    EXPECT_EQ(out.str(),
              "SLTF_Start\r\n\t type GradientMagnitude\r\n\r\n"
              "\t NormalizedIntensity 0\r\n\t Scattering 1e-05 1.23457e+06 100000\r\n\t HG_Phase 0.0001\r\n\r\n"
              "\t NormalizedIntensity 0.35\r\n\t Scattering -2.5 0.125 0.0001\r\n\t HG_Phase 999999\r\n\r\n"
              "\t NormalizedIntensity 1\r\n\t Scattering 1 1 1\r\n\t HG_Phase -0\r\n\r\n"
              "SLTF_End\r\n");
}

TEST(DataMapperText, RoundTripGivesEqualRecords) {
    MorvaneTest::TempDir dir;
    DataMapperPreset d;
    // A model name other than the default must survive the round trip.
    d.m_CltfManagerPreset.SDF_type = "SphereScattering";
    for (int32_t c : {VolumeType::Mask2, VolumeType::Intensity, VolumeType::GradientMagnitude, VolumeType::Mask1})
        d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(c);
    SLTF_Preset& r = d.m_CltfManagerPreset.m_SLTF_Preset[2];
    // The inserted node lands at index 1, between the default nodes at 0 and 1. Its properties are
    // then set to distinct values so a swap or a loss would show.
    r.InsertNode(0.4f, 0.0625f);
    r.Diffuse[1] = {0.25f, 0.75f, 1.5f};
    r.Emission[1] = r.Absorption[1] = r.Scattering[1] = r.Specular[1] = {0.5f, 0.5f, 0.5f};
    r.DensityScale[1] = r.HG_Phase[1] = r.Metallic[1] = r.Roughness[1] = 0.875f;
    ASSERT_TRUE(d.SaveToTextFile(dir.file("tf.txt")));

    DataMapperPreset back;
    const auto [ok, log] = Load(back, dir.file("tf.txt"));
    ASSERT_TRUE(ok) << log;
    // A clean load prints nothing.
    EXPECT_EQ(log, "");
    EXPECT_EQ(back.DataMapperMode, DataMapperMode::DM_Mode_CLTF);
    EXPECT_EQ(back.m_CltfManagerPreset.SDF_type, "SphereScattering");
    ASSERT_EQ(back.m_CltfManagerPreset.m_SLTF_Preset.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(SameContent(back.m_CltfManagerPreset.m_SLTF_Preset[i], d.m_CltfManagerPreset.m_SLTF_Preset[i]))
            << i;
    }
    // One record per channel, so the loaded preset passes Inspect.
    EXPECT_TRUE(back.Inspect());
}

TEST(DataMapperText, AbsentPropertiesComeBackRandomAfterInspect) {
    // A fixed seed makes the values Inspect fills in repeatable.
    HostSrand(17);
    MorvaneTest::TempDir dir;
    DataMapperPreset d;
    SLTF_Preset& r = d.m_CltfManagerPreset.GetOrAddMask1SLTF();
    // Two properties are marked absent, so the saved file has no lines for them.
    r.hasProperty[SltfHas::Roughness] = false;
    r.hasProperty[SltfHas::Emission] = false;
    ASSERT_TRUE(d.SaveToTextFile(dir.file("tf.txt")));

    DataMapperPreset back;
    ASSERT_TRUE(Load(back, dir.file("tf.txt")).first);
    SLTF_Preset& b = back.m_CltfManagerPreset.m_SLTF_Preset.at(0);
    // After loading, every flag from 1 on is set although the file lacked two properties, and
    // Roughness stays empty until Inspect.
    for (int i = 1; i < SltfHas::Count; ++i) EXPECT_TRUE(b.hasProperty[i]);
    EXPECT_TRUE(b.Roughness.empty());
    // Inspect fills each missing array to the node count of 2.
    EXPECT_TRUE(back.Inspect());
    ASSERT_EQ(b.Roughness.size(), 2u);
    ASSERT_EQ(b.Emission.size(), 2u);
    EXPECT_LT(b.Roughness[0], 1.0f);
    // Properties that were in the file are kept exactly.
    EXPECT_EQ(b.Opacity, r.Opacity);
}

TEST(DataMapperText, ReaderIsLenient) {
    MorvaneTest::TempDir dir;
    // LF line ends, no indentation, mixed-case keywords, blank lines, stray lines.
    const std::string text =
        "DataMapper\n"
        "DataMapperMode DM_Mode_CLTF\n"
        "SDF_type Lambertian\n"
        "stray line outside\n"
        "sltf_start extra tokens\n"
        "  TYPE   mask1 \n"
        "\n"
        "normalizedintensity 0\n"
        "NormalizedIntensity 1\n"
        "opacity 0.25xyz\n"
        "SLTF_Start\n"
        "something unknown\n"
        "Opacity 0.75\n"
        "Diffuse 0.5 0.5\n"
        "Diffuse 0.1 0.2 0.3\n"
        "GlobalDensityScale 2\n"
        "Sltf_END\n"
        "SLTF_Start\n"
        "type NotAChannel\n"
        "SLTF_End\n"
        "SLTF_Start\n"
        "NormalizedIntensity 0\n"
        "SLTF_End\n"
        "SDF_type a b\n"
        "SLTF_Start\n"
        "NormalizedIntensity 0\n";  // unfinished: dropped
    // Trace of the text: the stray line and the unknown line are ignored, and so is the second
    // SLTF_Start inside the first block, since Opacity 0.75 still lands in that block. "0.25xyz"
    // reads as 0.25, and the final block without an end line is dropped, which leaves three
    // records.
    DataMapperPreset d;
    const auto [ok, log] = LoadText(d, dir, text);
    ASSERT_TRUE(ok);
    // The two-number Diffuse line adds nothing and "SDF_type a b" leaves the model unchanged. The
    // test expects exactly two token-count warnings.
    EXPECT_EQ(CountOccurrences(log, "Wrong number of tokens"), 2) << log;
    EXPECT_EQ(d.m_CltfManagerPreset.SDF_type, "Lambertian");
    const auto& list = d.m_CltfManagerPreset.m_SLTF_Preset;
    ASSERT_EQ(list.size(), 3u);

    EXPECT_EQ(list[0].volumeType, VolumeType::Mask1);
    // "normalizedintensity" and "NormalizedIntensity" both match, so keywords ignore case.
    EXPECT_EQ(list[0].NormalizedIntensity, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(list[0].Opacity, (std::vector<float>{0.25f, 0.75f}));
    ASSERT_EQ(list[0].Diffuse.size(), 1u);  // the two-number line added nothing
    EXPECT_EQ(list[0].Diffuse[0].z, 0.3f);
    // A GlobalDensityScale line sets the flag even on a Mask1 record.
    EXPECT_TRUE(list[0].hasProperty[SltfHas::GlobalDensityScale]);
    EXPECT_EQ(list[0].GlobalDensityScale, 2.0f);

    // An unknown channel name gives None, and the block is still kept.
    EXPECT_EQ(list[1].volumeType, VolumeType::None);
    EXPECT_EQ(list[2].volumeType, VolumeType::Intensity);  // no type line
    // A block without a type line reads as Intensity but gets no GlobalDensityScale flag, since
    // its file had no such line.
    EXPECT_FALSE(list[2].hasProperty[SltfHas::GlobalDensityScale]);
}

TEST(DataMapperText, CarriageReturnsNeverJoinNames) {
    MorvaneTest::TempDir dir;
    DataMapperPreset d;
    // Every line ends in CR LF with a tab indent. The CR must not stay on the last token, or
    // "Emission" and "Mask2" would not match.
    const auto [ok, log] = LoadText(d, dir,
                                    "DataMapper\r\n\tDataMapperMode DM_Mode_CLTF\r\n\tSDF_type Emission\r\n"
                                    "SLTF_Start\r\n\ttype Mask2\r\n\tNormalizedIntensity 0\r\nSLTF_End\r\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.m_CltfManagerPreset.SDF_type, "Emission");
    ASSERT_EQ(d.m_CltfManagerPreset.m_SLTF_Preset.size(), 1u);
    EXPECT_EQ(d.m_CltfManagerPreset.m_SLTF_Preset[0].volumeType, VolumeType::Mask2);

    DataMapperPreset pcm;
    // The CR after the mode name must not spoil it either. Only the mode is checked here.
    LoadText(pcm, dir, "DataMapper\r\n\tDataMapperMode DM_Mode_PCMCLTF\r\nSLTF_Start\r\nSLTF_End\r\n");
    EXPECT_EQ(pcm.DataMapperMode, DataMapperMode::DM_Mode_PCMCLTF);
}

TEST(DataMapperText, ModeLine) {
    MorvaneTest::TempDir dir;
    // Every case uses the same single block. Whether it is kept depends on the mode in effect
    // after the second line.
    const std::string blocks = "SLTF_Start\nNormalizedIntensity 0\nSLTF_End\n";
    struct Case {
        std::string secondLine;
        int32_t before, after;
        size_t records;
    };
    // Blocks are read only in CLTF mode (1 record), never in PCM or DPM mode (0). The keyword
    // needs its exact case, while the mode name does not. A line without a name, or that is not a
    // mode line, keeps the prior mode, and an unknown name sets CLTF.
    const Case cases[] = {
        {"\tDataMapperMode DM_Mode_PCMCLTF", DataMapperMode::DM_Mode_CLTF, DataMapperMode::DM_Mode_PCMCLTF, 0},
        {"DataMapperMode\t dm_mode_dpmcltf", DataMapperMode::DM_Mode_CLTF, DataMapperMode::DM_Mode_DPMCLTF, 0},
        {"no mode here", DataMapperMode::DM_Mode_CLTF, DataMapperMode::DM_Mode_CLTF, 1},
        {"no mode here", DataMapperMode::DM_Mode_PCMCLTF, DataMapperMode::DM_Mode_PCMCLTF, 0},
        {"DataMapperMode   ", DataMapperMode::DM_Mode_PCMCLTF, DataMapperMode::DM_Mode_PCMCLTF, 0},
        {"datamappermode DM_Mode_PCMCLTF", DataMapperMode::DM_Mode_CLTF, DataMapperMode::DM_Mode_CLTF, 1},
        // The name runs to the end of the line, so trailing blanks make it unknown.
        {"DataMapperMode DM_Mode_PCMCLTF  ", DataMapperMode::DM_Mode_PCMCLTF, DataMapperMode::DM_Mode_CLTF, 1},
    };
    for (const Case& c : cases) {
        DataMapperPreset d;
        // Each case starts from its own prior mode, so lines that are ignored can be told apart
        // from lines that reset the mode.
        d.DataMapperMode = c.before;
        const auto [ok, log] = LoadText(d, dir, "DataMapper\n" + c.secondLine + "\n" + blocks);
        EXPECT_TRUE(ok) << c.secondLine;
        EXPECT_EQ(d.DataMapperMode, c.after) << c.secondLine;
        EXPECT_EQ(d.m_CltfManagerPreset.m_SLTF_Preset.size(), c.records) << c.secondLine;
    }
}

TEST(DataMapperText, ReadingTwiceDoublesTheList) {
    MorvaneTest::TempDir dir;
    DataMapperPreset d;
    d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    ASSERT_TRUE(d.SaveToTextFile(dir.file("tf.txt")));
    DataMapperPreset back;
    ASSERT_TRUE(Load(back, dir.file("tf.txt")).first);
    // Loading again appends to the list instead of replacing it, which gives two Intensity
    // records.
    ASSERT_TRUE(Load(back, dir.file("tf.txt")).first);
    EXPECT_EQ(back.m_CltfManagerPreset.m_SLTF_Preset.size(), 2u);
    bool ok = true;
    const std::string log = CaptureLog([&] { ok = back.Inspect(); });
    // The duplicate then fails Inspect on the per-channel count.
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Too many intensity SLTFs"), std::string::npos);
}

TEST(DataMapperText, BadNumbersSkipTheirLine) {
    MorvaneTest::TempDir dir;
    DataMapperPreset d;
    const auto [ok, log] = LoadText(d, dir,
                                    "DataMapper\nDataMapperMode DM_Mode_CLTF\n"
                                    "SLTF_Start\n"
                                    "NormalizedIntensity zero\n"
                                    "NormalizedIntensity 0\n"
                                    "Opacity 1e999\n"
                                    "Opacity 0.5\n"
                                    "Specular 0.1 x 0.3\n"
                                    "GlobalDensityScale ,5\n"
                                    "SLTF_End\n");
    ASSERT_TRUE(ok);
    // Four lines fail to parse: "zero", 1e999 (beyond float range), "x" among the Specular
    // numbers, and ",5". Each of those lines is skipped.
    EXPECT_EQ(CountOccurrences(log, "Invalid number in line"), 4) << log;
    // Lines are counted from 1, header included: the first bad number is on the fourth line of the
    // file.
    EXPECT_NE(log.find("line 4 of " + dir.file("tf.txt")), std::string::npos) << log;
    const SLTF_Preset& r = d.m_CltfManagerPreset.m_SLTF_Preset.at(0);
    EXPECT_EQ(r.NormalizedIntensity, (std::vector<float>{0.0f}));
    EXPECT_EQ(r.Opacity, (std::vector<float>{0.5f}));
    // The bad Specular line adds no entry, and the bad GlobalDensityScale sets no flag.
    EXPECT_TRUE(r.Specular.empty());
    EXPECT_FALSE(r.hasProperty[SltfHas::GlobalDensityScale]);
}

TEST(DataMapperText, WriteStopsAtARecordWithShortArrays) {
    MorvaneTest::TempDir dir;
    DataMapperPreset d;
    d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Mask1);
    // The Mask1 record has one opacity fewer than it has node positions.
    d.m_CltfManagerPreset.m_SLTF_Preset.back().Opacity.pop_back();
    d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Mask2);
    bool ok = true;
    const std::string log = CaptureLog([&] { ok = d.SaveToTextFile(dir.file("tf.txt")); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("There is an issue with the number of node elements"), std::string::npos);
    // The file keeps the header and the Intensity block written before the failure, and the Mask2
    // record after it is never written.
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("tf.txt")), std::string(kHeader) + kIntensityBlock);

    // An absent property may have any length.
    DataMapperPreset absent;
    absent.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Mask1);
    absent.m_CltfManagerPreset.m_SLTF_Preset[0].Opacity.clear();
    absent.m_CltfManagerPreset.m_SLTF_Preset[0].hasProperty[SltfHas::Opacity] = false;
    // Clearing the flag exempts the empty Opacity array from the length check.
    EXPECT_TRUE(absent.SaveToTextFile(dir.file("absent.txt")));
}

TEST(DataMapperText, SaveAndLoadFailures) {
    MorvaneTest::TempDir dir;
    DataMapperPreset d;
    d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    bool ok = true;
    // The missing directory makes the open fail before anything is written.
    std::string log = CaptureLog([&] { ok = d.SaveToTextFile(dir.file("no/such/folder/tf.txt")); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to open the file."), std::string::npos);

    // /dev/full opens but refuses writes, which reaches the write-failure branch. The check is
    // skipped where the device does not exist.
    if (std::filesystem::exists("/dev/full")) {
        log = CaptureLog([&] { ok = d.SaveToTextFile("/dev/full"); });
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find("Failed to write the file /dev/full"), std::string::npos);
    }

    // Modes without a text form are refused rather than reported as saved.
    struct Case {
        int32_t mode;
        const char* message;
    };
    for (const Case& c : {Case{DataMapperMode::DM_Mode_DPMCLTF, "the mode is DM_Mode_DPMCLTF"},
                          Case{DataMapperMode::DM_Mode_PCMCLTF, "the mode is DM_Mode_PCMCLTF"},
                          Case{-1, "DataMapperMode -1 is not a known mode"}}) {
        d.DataMapperMode = c.mode;
        const std::string path = dir.file("mode.txt");
        log = CaptureLog([&] { ok = d.SaveToTextFile(path); });
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // A refused mode creates no file at all.
        EXPECT_FALSE(std::filesystem::exists(path));
    }

    DataMapperPreset reader;
    const std::string missing = dir.file("missing.txt");
    const auto [loaded, loadLog] = Load(reader, missing);
    EXPECT_FALSE(loaded);
    // A missing input file fails the load, and the message names the path.
    EXPECT_NE(loadLog.find("Error opening file: " + missing), std::string::npos);
}

TEST(DataMapperText, NumbersIgnoreTheProcessLocale) {
    MorvaneTest::CommaDecimalLocale locale;
    MORVANE_REQUIRE_COMMA_LOCALE(locale);
    MorvaneTest::TempDir dir;
    DataMapperPreset d;
    d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    ASSERT_TRUE(d.SaveToTextFile(dir.file("tf.txt")));
    // Under a comma-decimal locale the output matches the same bytes, dots included.
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("tf.txt")), std::string(kHeader) + kIntensityBlock);
    DataMapperPreset back;
    ASSERT_TRUE(Load(back, dir.file("tf.txt")).first);
    // Reading back under the same locale gives an equal record.
    EXPECT_TRUE(SameContent(back.m_CltfManagerPreset.m_SLTF_Preset.at(0), d.m_CltfManagerPreset.m_SLTF_Preset[0]));
}
