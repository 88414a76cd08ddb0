/*
 * Checks how DataMapperPreset and SLTF_Preset convert to and from JSON, both as a file through
 * SaveToJsonFile and LoadFromJsonFile and as a scene block through ToJson and FromJson.
 * kIntensityFile fixes the exact text, key order and number form of one default Intensity record,
 * and the round-trip tests compare records with SameContent. The reading tests cover which absent,
 * wrong-kind or malformed values are skipped, which are filled with draws from the seeded host
 * generator and which fail with logged errors. Log text is captured and matched by substring, and
 * errors are counted by their Algorithm-Error tag.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "DataMapperTestHelpers.h"
#include "MorvaneAlgorithm/DataMapper/DataMapperPreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using DataMapperTest::CaptureLog;
using DataMapperTest::CountOccurrences;
using DataMapperTest::SameContent;
using json = nlohmann::json;

namespace {

// The data-mapper file of one Intensity record as its channel constructor builds it.
const char* const kIntensityFile = R"({
    "CLTF_FetchMode": "OnlyIntensity",
    "DataMapperMode": "DM_Mode_CLTF",
    "SDF_type": "KroesScattering",
    "SLTFs": [
        {
            "GlobalProperties": {
                "GlobalDensityScale": 3.0
            },
            "NodesPropertiesArray": [
                {
                    "Absorption": "0.600000,0.500000,0.600000",
                    "DensityScale": 0.5,
                    "Diffuse": "0.600000,0.200000,0.200000",
                    "Emission": "0.600000,0.500000,0.600000",
                    "HG_Phase": 0.5,
                    "Metallic": 0.5,
                    "NormalizedIntensity": 0.0,
                    "Opacity": 0.20000000298023224,
                    "Roughness": 0.20000000298023224,
                    "Scattering": "0.600000,0.500000,0.600000",
                    "Specular": "0.600000,0.500000,0.600000"
                },
                {
                    "Absorption": "0.300000,0.400000,0.300000",
                    "DensityScale": 0.5,
                    "Diffuse": "0.600000,0.700000,0.500000",
                    "Emission": "0.300000,0.400000,0.300000",
                    "HG_Phase": 0.5,
                    "Metallic": 0.5,
                    "NormalizedIntensity": 1.0,
                    "Opacity": 0.5,
                    "Roughness": 0.5,
                    "Scattering": "0.300000,0.400000,0.300000",
                    "Specular": "0.300000,0.400000,0.300000"
                }
            ],
            "OneNodeProperties": null,
            "volumeType": "Intensity"
        }
    ]
})";

// This is a mapper with one Intensity record made by its channel constructor, whose file is
// kIntensityFile.
DataMapperPreset IntensityMapper() {
    DataMapperPreset d;
    d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    return d;
}

// Loads `text` written to a file; returns the result and the log.
std::pair<bool, std::string> LoadText(DataMapperPreset& d, const MorvaneTest::TempDir& dir, const std::string& text) {
    // The same file name is used on every call, so each call overwrites the text of the previous
    // one.
    const std::string path = dir.file("mapper.json");
    MorvaneTest::WriteFile(path, text);
    bool ok = false;
    const std::string log = CaptureLog([&] { ok = d.LoadFromJsonFile(path); });
    return {ok, log};
}

std::string OneNodeMapper(const std::string& node) {
    // This is a CLTF-mode file with one record whose node array holds node, which may be any JSON
    // text, even a non-object.
    return R"({"DataMapperMode": "DM_Mode_CLTF", "SLTFs": [{"NodesPropertiesArray": [)" + node + "]}]}";
}

}  // namespace

TEST(DataMapperJson, FileLayoutIsExact) {
    MorvaneTest::TempDir dir;
    const DataMapperPreset d = IntensityMapper();
    ASSERT_TRUE(d.SaveToJsonFile(dir.file("dm.json")));
    // The match is byte-exact: keys are sorted, the indent is four spaces, floats appear as their
    // double value (0.2f as 0.20000000298023224), and colour vectors are comma-separated strings.
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("dm.json")), kIntensityFile);
    // The scene block is the same object.
    EXPECT_EQ(d.ToJson().dump(4), kIntensityFile);

    // Empty lists and absent properties.
    DataMapperPreset empty;
    // An empty mapper still writes its mode, fetch mode and shading name, with an empty record
    // list.
    EXPECT_EQ(empty.ToJson().dump(),
              R"({"CLTF_FetchMode":"OnlyIntensity","DataMapperMode":"DM_Mode_CLTF","SDF_type":"KroesScattering","SLTFs":[]})");
    SLTF_Preset bare(VolumeType::Mask2);
    // Index 0 is left as it was; every later property is turned off, and then two are turned back
    // on.
    for (int i = 1; i < SltfHas::Count; ++i) bare.hasProperty[i] = false;
    bare.hasProperty[SltfHas::Opacity] = true;
    bare.hasProperty[SltfHas::Diffuse] = true;
    // NormalizedIntensity is written for each node without needing a flag, and GlobalProperties is
    // written as null here.
    EXPECT_EQ(bare.ToJson().dump(),
              R"({"GlobalProperties":null,"NodesPropertiesArray":[)"
              R"({"Diffuse":"0.600000,0.200000,0.200000","NormalizedIntensity":0.0,"Opacity":0.20000000298023224},)"
              R"({"Diffuse":"0.600000,0.700000,0.500000","NormalizedIntensity":1.0,"Opacity":0.5}],)"
              R"("OneNodeProperties":null,"volumeType":"Mask2"})");
    // The node count follows NormalizedIntensity, so clearing it writes no nodes even though other
    // arrays still hold values.
    bare.NormalizedIntensity.clear();
    EXPECT_EQ(bare.ToJson()["NodesPropertiesArray"].dump(), "[]");
}

TEST(DataMapperJson, RoundTripGivesEqualRecords) {
    MorvaneTest::TempDir dir;
    DataMapperPreset d;
    d.m_CltfManagerPreset.SDF_type = "PhongShading";
    // These are non-default settings, so the read must take them from the file.
    d.m_CltfManagerPreset.CLTF_FetchMode = 4;
    for (int32_t c : {VolumeType::Intensity, VolumeType::GradientMagnitude, VolumeType::Mask1, VolumeType::Mask2})
        d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(c);
    SLTF_Preset& r = d.m_CltfManagerPreset.m_SLTF_Preset[1];
    // This adds a third node, so indices 1 and 2 below exist.
    r.InsertNode(0.3f, 0.125f);
    r.NormalizedIntensity[1] = 0.1f;  // not exact in float: widened on writing, read back exactly
    // A very small value checks that small floats survive the text form.
    r.Opacity[2] = 1e-7f;
    r.Diffuse[1] = {0.25f, 0.5f, 0.125f};
    r.Emission[1] = r.Absorption[1] = r.Scattering[1] = r.Specular[1] = {1, 2, 3};
    ASSERT_TRUE(d.SaveToJsonFile(dir.file("dm.json")));

    DataMapperPreset back;
    back.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Mask2);  // replaced by the read
    ASSERT_TRUE(back.LoadFromJsonFile(dir.file("dm.json")));
    EXPECT_EQ(back.DataMapperMode, DataMapperMode::DM_Mode_CLTF);
    EXPECT_EQ(back.m_CltfManagerPreset.SDF_type, "PhongShading");
    EXPECT_EQ(back.m_CltfManagerPreset.CLTF_FetchMode, 4);
    ASSERT_EQ(back.m_CltfManagerPreset.m_SLTF_Preset.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(SameContent(back.m_CltfManagerPreset.m_SLTF_Preset[i], d.m_CltfManagerPreset.m_SLTF_Preset[i]))
            << i;
    }

    // The scene block reads the same way.
    DataMapperPreset block;
    // FromJson on the object that ToJson builds follows the same path as the file read, without a
    // file.
    ASSERT_TRUE(block.FromJson(d.ToJson()));
    EXPECT_TRUE(SameContent(block.m_CltfManagerPreset.m_SLTF_Preset[1], r));
}

TEST(DataMapperJson, AbsentPropertiesComeBackPresentWithRandomValues) {
    // A fixed seed makes the random fills repeatable.
    HostSrand(3);
    DataMapperPreset d = IntensityMapper();
    SLTF_Preset& r = d.m_CltfManagerPreset.m_SLTF_Preset[0];
    r.hasProperty[SltfHas::Metallic] = false;
    r.hasProperty[SltfHas::Scattering] = false;
    r.hasProperty[SltfHas::GlobalDensityScale] = false;

    DataMapperPreset back;
    // The properties turned off are left out of the JSON, so the read has to fill them.
    ASSERT_TRUE(back.FromJson(d.ToJson()));
    const SLTF_Preset& b = back.m_CltfManagerPreset.m_SLTF_Preset[0];
    // Every node property is present after the read; GlobalDensityScale stays off because its
    // block is absent.
    for (int i = 1; i < SltfHas::Count; ++i) EXPECT_TRUE(b.hasProperty[i]) << i;
    EXPECT_FALSE(b.hasProperty[SltfHas::GlobalDensityScale]);
    ASSERT_EQ(b.Metallic.size(), 2u);
    ASSERT_EQ(b.Scattering.size(), 2u);
    // The filled values lie in [0, 1), one per node.
    for (float v : b.Metallic) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
    EXPECT_NE(b.Scattering[0].x, b.Scattering[0].y);  // three separate draws
    // Properties that are present in the JSON come back unchanged.
    EXPECT_EQ(b.Opacity, r.Opacity);
}

TEST(DataMapperJson, SltfObjectFields) {
    struct Case {
        const char* text;
        int32_t volumeType;
        bool globalFlag;
        float globalScale;
    };
    // Names match regardless of case (mask1), an unknown name gives None, and a number is taken as
    // the type value. GlobalDensityScale counts only as a JSON number, so the string "3" leaves
    // the flag off and the scale at 1.
    const Case cases[] = {
        {R"({"volumeType": "Mask2"})", VolumeType::Mask2, false, 1.0f},
        {R"({"volumeType": "mask1", "GlobalProperties": {"GlobalDensityScale": 2}})", VolumeType::Mask1, true, 2.0f},
        {R"({"volumeType": "Intensity", "GlobalProperties": {"GlobalDensityScale": "3"}})", VolumeType::Intensity,
         false, 1.0f},
        {R"({"volumeType": "Somewhere", "GlobalProperties": {}})", VolumeType::None, false, 1.0f},
        {R"({"volumeType": 2, "GlobalProperties": null})", VolumeType::Intensity, false, 1.0f},
    };
    for (const Case& c : cases) {
        SLTF_Preset r;
        // This is turned off first to show that reading makes every node property present again.
        r.hasProperty[SltfHas::Opacity] = false;
        ASSERT_TRUE(r.FromJson(json::parse(c.text))) << c.text;
        EXPECT_EQ(r.volumeType, c.volumeType) << c.text;
        EXPECT_EQ(r.hasProperty[SltfHas::GlobalDensityScale], c.globalFlag) << c.text;
        EXPECT_EQ(r.GlobalDensityScale, c.globalScale) << c.text;
        EXPECT_TRUE(r.hasProperty[SltfHas::Opacity]);
    }

    // Numbers of either kind are taken; a string is not a number.
    HostSrand(9);
    SLTF_Preset r;
    ASSERT_TRUE(r.FromJson(json::parse(
        R"({"NodesPropertiesArray": [{"NormalizedIntensity": 0, "Opacity": 1, "Roughness": 0.25},
                                     {"NormalizedIntensity": 1, "Opacity": "1", "Diffuse": "0.5,0.25,1"}]})")));
    ASSERT_EQ(r.NodeCount(), 2);
    EXPECT_EQ(r.Opacity[0], 1.0f);
    EXPECT_EQ(r.Roughness[0], 0.25f);
    // The string "1" is not taken, so Opacity[1] is a random fill, which stays under 1.
    EXPECT_LT(r.Opacity[1], 1.0f);
    EXPECT_EQ(r.Diffuse[1].y, 0.25f);
    // Node 0 lacks Diffuse and no node has HG_Phase, so both are filled to one value per node.
    EXPECT_EQ(r.Diffuse.size(), 2u);
    EXPECT_EQ(r.HG_Phase.size(), 2u);
}

TEST(DataMapperJson, ReadFailuresAreReported) {
    const std::string kNoMode = "Load datamapper json error, no DataMapperMode!";
    const std::string kNotImplemented = "This function has not been implemented";
    const std::string kRecover = "Error: Failed to recover SLTF_Preset from JSON.";
    struct Case {
        std::string text;
        std::vector<std::string> messages;
    };
    // A mode that is not a string, or a top-level value that is not an object, counts as no mode.
    // A node needs a numeric NormalizedIntensity, and any node error is followed by the
    // record-level recover message. An empty file and JSON comments are parse errors.
    const Case cases[] = {
        {R"({"SLTFs": []})", {kNoMode}},
        {R"({"DataMapperMode": 0, "SLTFs": []})", {kNoMode}},
        {R"({"DataMapperMode": null})", {kNoMode}},
        {R"(["DataMapperMode"])", {kNoMode}},
        {R"({"DataMapperMode": "DM_Mode_PCMCLTF"})", {kNotImplemented}},
        {OneNodeMapper(R"({"Opacity": 0.5})"), {"Node must have the NormalizedIntensity property.", kRecover}},
        {OneNodeMapper(R"({"NormalizedIntensity": "0"})"), {"Node must have the NormalizedIntensity property.", kRecover}},
        {OneNodeMapper("3"), {"Node must have the NormalizedIntensity property.", kRecover}},
        {OneNodeMapper(R"({"NormalizedIntensity": 0, "Diffuse": "0.5,0.5"})"),
         {"Load SLTF_Preset json block error: Invalid vector string: less than 3 components (missing second comma).",
          kRecover}},
        {OneNodeMapper(R"({"NormalizedIntensity": 0, "Emission": "a,b,c"})"),
         {"Load SLTF_Preset json block error: invalid stof argument", kRecover}},
        {"", {"Load json error[json.exception.parse_error.101]"}},
        {R"({"DataMapperMode": /* mode */ "DM_Mode_CLTF"})", {"Load json error[json.exception.parse_error.101]"}},
    };
    MorvaneTest::TempDir dir;
    for (const Case& c : cases) {
        DataMapperPreset d;
        const auto [ok, log] = LoadText(d, dir, c.text);
        EXPECT_FALSE(ok) << c.text;
        for (const std::string& m : c.messages) EXPECT_NE(log.find(m), std::string::npos) << c.text << "\n" << log;
        // Each case must log exactly as many errors as it lists, so no extra error goes unnoticed.
        EXPECT_EQ(CountOccurrences(log, "Algorithm-Error"), static_cast<int>(c.messages.size())) << log;
    }

    DataMapperPreset d;
    bool ok = true;
    // A file that does not exist fails at open.
    std::string log = CaptureLog([&] { ok = d.LoadFromJsonFile(dir.file("missing.json")); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Cannot open the json file"), std::string::npos);

    // The scene block: a mode that is not a string counts as missing.
    log = CaptureLog([&] { ok = d.FromJson(json::parse(R"({"DataMapperMode": 1})")); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find(kNoMode), std::string::npos);
    log = CaptureLog([&] { ok = d.FromJson(json::parse(R"({"DataMapperMode": "DM_Mode_DPMCLTF"})")); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find(kNotImplemented), std::string::npos);
    // The not-implemented log line includes a source path under MorvaneAlgorithm/DataMapper.
    EXPECT_NE(log.find("MorvaneAlgorithm/DataMapper/DataMapper"), std::string::npos);
}

TEST(DataMapperJson, ReadKeepsWhatWasReadAndSkipsOddKeys) {
    MorvaneTest::TempDir dir;
    {  // The mode read stays set when the mode has no JSON form.
        DataMapperPreset d;
        // The lowercase name still selects PCMCLTF, since names match regardless of case.
        LoadText(d, dir, R"({"DataMapperMode": "dm_mode_pcmcltf"})");
        EXPECT_EQ(d.DataMapperMode, DataMapperMode::DM_Mode_PCMCLTF);
    }
    {  // An unknown mode name reads as CLTF, and the file is read as such.
        DataMapperPreset d;
        // Another mode is set first, so the CLTF result must come from the read.
        d.DataMapperMode = DataMapperMode::DM_Mode_DPMCLTF;
        const auto [ok, log] = LoadText(d, dir, R"({"DataMapperMode": "Other", "SDF_type": "Emission"})");
        EXPECT_TRUE(ok) << log;
        EXPECT_EQ(d.DataMapperMode, DataMapperMode::DM_Mode_CLTF);
        EXPECT_EQ(d.m_CltfManagerPreset.SDF_type, "Emission");
    }
    {  // Records before a failing one stay; keys of the wrong kind are skipped.
        DataMapperPreset d;
        d.m_CltfManagerPreset.SDF_type = "Lambertian";
        d.m_CltfManagerPreset.CLTF_FetchMode = 2;
        const auto [ok, log] = LoadText(d, dir,
                                        R"({"DataMapperMode": "DM_Mode_CLTF", "CLTF_FetchMode": 5, "SDF_type": [],
                                            "SLTFs": [{"volumeType": "Mask1"}, {"NodesPropertiesArray": [{}]}]})");
        // The empty node in the second record fails the load, while the first record, read before
        // it, stays.
        EXPECT_FALSE(ok);
        // CLTF_FetchMode 5 and SDF_type [] are not taken, and the earlier values remain.
        EXPECT_EQ(d.m_CltfManagerPreset.CLTF_FetchMode, 2);
        EXPECT_EQ(d.m_CltfManagerPreset.SDF_type, "Lambertian");
        ASSERT_EQ(d.m_CltfManagerPreset.m_SLTF_Preset.size(), 1u);
        EXPECT_EQ(d.m_CltfManagerPreset.m_SLTF_Preset[0].volumeType, VolumeType::Mask1);
    }
    {  // Absent keys leave the settings; text after the document is ignored.
        DataMapperPreset d = IntensityMapper();
        const auto [ok, log] =
            LoadText(d, dir, R"({"DataMapperMode": "DM_Mode_CLTF", "CLTF_FetchMode": "valuemultiplied"} trailing)");
        EXPECT_TRUE(ok) << log;
        EXPECT_EQ(d.m_CltfManagerPreset.CLTF_FetchMode, 3);
        // With no SLTFs key, the existing record is kept.
        EXPECT_EQ(d.m_CltfManagerPreset.m_SLTF_Preset.size(), 1u);
    }
}

TEST(DataMapperJson, OtherModesHaveNoJsonForm) {
    MorvaneTest::TempDir dir;
    struct Case {
        int32_t mode;
        const char* message;
    };
    for (const Case& c : {Case{DataMapperMode::DM_Mode_DPMCLTF, "This function has not been implemented"},
                          Case{DataMapperMode::DM_Mode_PCMCLTF, "This function has not been implemented"},
                          Case{9, "DataMapperMode 9 is not a known mode"}}) {
        DataMapperPreset d = IntensityMapper();
        d.DataMapperMode = c.mode;
        const std::string path = dir.file("mode" + std::to_string(c.mode) + ".json");
        bool ok = true;
        const std::string log = CaptureLog([&] { ok = d.SaveToJsonFile(path); });
        EXPECT_FALSE(ok) << c.mode;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // No file is created when the mode has no JSON form.
        EXPECT_FALSE(std::filesystem::exists(path));
    }

    DataMapperPreset d = IntensityMapper();
    d.DataMapperMode = DataMapperMode::DM_Mode_DPMCLTF;
    json j;
    std::string log = CaptureLog([&] { j = d.ToJson(); });
    // ToJson gives a null JSON value for these modes; for mode 5 only the null result is checked.
    EXPECT_TRUE(j.is_null());
    EXPECT_NE(log.find("This function has not been implemented"), std::string::npos);
    d.DataMapperMode = 5;
    log = CaptureLog([&] { j = d.ToJson(); });
    EXPECT_TRUE(j.is_null());
}

TEST(DataMapperJson, SaveFailuresReportFalse) {
    MorvaneTest::TempDir dir;
    const DataMapperPreset d = IntensityMapper();
    bool ok = true;
    std::string log = CaptureLog([&] { ok = d.SaveToJsonFile(dir.file("no/such/folder/dm.json")); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to open the file."), std::string::npos);

    if (std::filesystem::exists("/dev/full")) {  // every write fails with "no space left"
        log = CaptureLog([&] { ok = d.SaveToJsonFile("/dev/full"); });
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find("Failed to write the file /dev/full"), std::string::npos);
    }

    // A name that is not valid UTF-8 cannot be serialised: reported, and an
    // existing file is left as it was.
    const std::string path = dir.file("keep.json");
    MorvaneTest::WriteFile(path, "old");
    DataMapperPreset bad = IntensityMapper();
    // A 0xFF byte is never valid UTF-8, and the JSON library refuses to dump such a string.
    bad.m_CltfManagerPreset.SDF_type = "Kroes\xff";
    log = CaptureLog([&] { ok = bad.SaveToJsonFile(path); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Failed to write the data mapper as JSON"), std::string::npos);
    // The old content is still in place after the failed save.
    EXPECT_EQ(MorvaneTest::ReadFile(path), "old");
}

TEST(DataMapperJson, NumbersIgnoreTheProcessLocale) {
    // Numbers must be written and read with a decimal point even when the process locale uses a
    // comma.
    MorvaneTest::CommaDecimalLocale locale;
    MORVANE_REQUIRE_COMMA_LOCALE(locale);
    MorvaneTest::TempDir dir;
    const DataMapperPreset d = IntensityMapper();
    ASSERT_TRUE(d.SaveToJsonFile(dir.file("dm.json")));
    // The text written under the comma locale matches kIntensityFile exactly.
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("dm.json")), kIntensityFile);
    DataMapperPreset back;
    ASSERT_TRUE(back.LoadFromJsonFile(dir.file("dm.json")));
    EXPECT_TRUE(SameContent(back.m_CltfManagerPreset.m_SLTF_Preset.at(0), d.m_CltfManagerPreset.m_SLTF_Preset[0]));
}
