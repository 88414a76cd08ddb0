/*
 * Checks a single volume file entry: Validate tests its fields in a fixed order and logs only the
 * first broken rule, together with a source path, while ToJson and FromJson turn it into named
 * string keys and back. Every Validate case starts from rawEntry, a complete raw Short entry that
 * passes, and edits one or two fields. The name helpers map names to enum values and back with a
 * fallback for unknown input, and a channel slot takes a raw entry and can be cleared while
 * keeping some settings.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Volume/VolumeFile.h"

using namespace MorvaneAlgorithm;

namespace {

// A complete raw entry that passes Validate, so that each case breaks exactly the rule it names.
VolumeFile rawEntry(uint3 resolution) {
    VolumeFile f;
    f.volumeType = VolumeType::Intensity;
    f.fileType = VolumeFileType::raw;
    f.pathType = PathType::Absolute;
    f.dataFormat = DataFormat::Short;
    f.filePath = "/data/head.raw";
    f.resolution = resolution;
    return f;
}

}  // namespace

// 2048 · 1024 · 1024 = 2³¹ voxels still passes, while one more slice exceeds the limit. 2048 ·
// 2048 · 1024 = 2³² would wrap to 0 in 32-bit arithmetic, and three factors of 4294967295 would
// wrap too, yet both are reported as too large, so the product must be formed without wrapping. An
// info entry needs no channel, and a DICOM entry needs neither a resolution nor a data format.
TEST(VolumeFile, ValidateReportsTheFirstFault) {
    struct Case {
        const char* name;
        void (*edit)(VolumeFile&);
        const char* message;  // nullptr: passes
    };
    const Case cases[] = {
        {"complete raw entry", [](VolumeFile&) {}, nullptr},
        {"gradient channel", [](VolumeFile& f) { f.volumeType = VolumeType::GradientMagnitude; }, "Invalid VolumeType"},
        {"no channel", [](VolumeFile& f) { f.volumeType = VolumeType::None; }, "Invalid VolumeType"},
        {"info entry needs no channel",
         [](VolumeFile& f) {
             f.volumeType = VolumeType::None;
             f.fileType = VolumeFileType::info;
         },
         nullptr},
        {"no file type", [](VolumeFile& f) { f.fileType = VolumeFileType::none; }, "fileType cannot be none"},
        {"no path type", [](VolumeFile& f) { f.pathType = PathType::None; }, "pathType cannot be none"},
        {"dicom needs no resolution",
         [](VolumeFile& f) {
             f.fileType = VolumeFileType::dcms;
             f.resolution = uint3{0, 0, 0};
             f.dataFormat = DataFormat::None;
         },
         nullptr},
        {"zero dimension", [](VolumeFile& f) { f.resolution = uint3{4, 0, 3}; },
         "invalid resolution_load in VolumeFile, some dims is zero:[4,0,3]"},
        {"exactly 2^31 voxels", [](VolumeFile& f) { f.resolution = uint3{2048, 1024, 1024}; }, nullptr},
        {"one slice more", [](VolumeFile& f) { f.resolution = uint3{2048, 1024, 1025}; },
         "invalid resolution_load in VolumeFile: exceeding the MaxVolumeSize range"},
        {"wraps to a small number in 32 bits", [](VolumeFile& f) { f.resolution = uint3{2048, 2048, 1024}; },
         "exceeding the MaxVolumeSize range"},
        {"huge factors", [](VolumeFile& f) { f.resolution = uint3{4294967295u, 4294967295u, 4294967295u}; },
         "exceeding the MaxVolumeSize range"},
        {"no data format", [](VolumeFile& f) { f.dataFormat = DataFormat::None; },
         "dataFormat cannot be none: a raw file is read as one of UChar, Char, UShort, Short, UInt, Int and Float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeFile f = rawEntry(uint3{4, 5, 3});
        c.edit(f);
        testing::internal::CaptureStdout();
        const bool ok = f.Validate();
        const std::string log = testing::internal::GetCapturedStdout();
        // Validate succeeds exactly when the case expects no message.
        EXPECT_EQ(ok, c.message == nullptr);
        if (c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
            // Every failure log must also carry a path beginning "MorvaneAlgorithm/Volume/Volume",
            // so the message names where it came from.
            EXPECT_NE(log.find("MorvaneAlgorithm/Volume/Volume"), std::string::npos);
        } else {
            // A passing entry prints nothing at all.
            EXPECT_EQ(log, "");
        }
    }
}

// All seven keys appear, with enums written by name and the resolution written as one "x,y,z"
// string; reading that back and writing it again must give the same JSON.
TEST(VolumeFile, JsonForm) {
    VolumeFile f = rawEntry(uint3{512, 512, 300});
    f.interpolation = InterpolationType::Nearest;
    const nlohmann::json j = f.ToJson();
    EXPECT_EQ(j, nlohmann::json::parse(R"({"pathType":"Absolute","filePath":"/data/head.raw",
        "resolution":"512,512,300","volumeType":"Intensity","interpolation":"Nearest",
        "fileType":"raw","dataFormat":"Short"})"));

    VolumeFile back;
    ASSERT_TRUE(back.FromJson(j));
    EXPECT_EQ(back.ToJson(), j);
}

// A DICOM entry keeps its folder under "fileDir", and after the round trip it still passes
// Validate without any resolution.
TEST(VolumeFile, DicomEntryKeepsItsFolderThroughJson) {
    VolumeFile f;
    f.volumeType = VolumeType::Intensity;
    f.fileType = VolumeFileType::dcms;
    f.pathType = PathType::Relative;
    f.fileDir = "Head/CT series";
    const nlohmann::json j = f.ToJson();
    EXPECT_EQ(j.at("fileDir"), "Head/CT series");
    VolumeFile back;
    ASSERT_TRUE(back.FromJson(j));
    EXPECT_EQ(back.fileDir, "Head/CT series");
    EXPECT_EQ(back.fileType, VolumeFileType::dcms);
    EXPECT_TRUE(back.Validate());
}

// A numeric filePath is ignored, the unknown format "double" becomes None, the lowercase "mask1"
// still names Mask1, an empty interpolation becomes TriLinear, and the absent resolution keeps 3
// for z.
TEST(VolumeFile, FromJsonAppliesOnlyStringKeys) {
    VolumeFile f = rawEntry(uint3{1, 2, 3});
    // Non-string and missing keys leave members as they are; unknown names fall back.
    ASSERT_TRUE(f.FromJson(nlohmann::json::parse(R"({"filePath": 5, "dataFormat": "double",
        "volumeType": "mask1", "interpolation": ""})")));
    EXPECT_EQ(f.filePath, "/data/head.raw");
    EXPECT_EQ(f.dataFormat, DataFormat::None);
    EXPECT_EQ(f.volumeType, VolumeType::Mask1);
    EXPECT_EQ(f.interpolation, InterpolationType::TriLinear);
    EXPECT_EQ(f.resolution.z, 3u);

    // A malformed resolution fails; keys read before it keep their new values.
    testing::internal::CaptureStdout();
    // "1,2" has only two parts, so FromJson fails and logs the error, yet pathType is already Demo
    // and the resolution is unchanged, so a failed load is not rolled back.
    EXPECT_FALSE(f.FromJson(nlohmann::json::parse(R"({"pathType": "Demo", "resolution": "1,2"})")));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Load VolumeFile json block error: "), std::string::npos);
    EXPECT_EQ(f.pathType, PathType::Demo);
    EXPECT_EQ(f.resolution.z, 3u);
}

// Name matching ignores case ("nEAREST") but not a trailing space; the value 7 is expected to name
// Nearest, and the unknown value 9 names "none".
TEST(VolumeFile, NameHelpers) {
    EXPECT_EQ(interpolationFromName(""), InterpolationType::TriLinear);
    EXPECT_EQ(interpolationFromName("nEAREST"), InterpolationType::Nearest);
    EXPECT_EQ(interpolationFromName("Nearest "), InterpolationType::TriLinear);
    EXPECT_EQ(interpolationToName(InterpolationType::TriLinear), "TriLinear");
    EXPECT_EQ(interpolationToName(7), "Nearest");
    EXPECT_EQ(volumeFileTypeToName(VolumeFileType::dcms), "dcms");
    EXPECT_EQ(volumeFileTypeToName(9), "none");
}

// A slot refuses a DICOM entry and stays absent; a raw entry copies its type, path, format and
// resolution. Clear empties the path, folder, resolution and format but keeps the file type and
// interpolation.
TEST(VolumeChannelFile, AssignAndClear) {
    VolumeChannelFile slot;
    VolumeFile dicom;
    dicom.fileType = VolumeFileType::dcms;
    EXPECT_FALSE(slot.AssignRawFile(dicom));
    EXPECT_FALSE(slot.present);

    VolumeFile raw = rawEntry(uint3{4, 5, 6});
    raw.interpolation = InterpolationType::Nearest;
    ASSERT_TRUE(slot.AssignRawFile(raw));
    EXPECT_TRUE(slot.present);
    EXPECT_EQ(slot.fileType, VolumeFileType::raw);
    EXPECT_EQ(slot.filePath, "/data/head.raw");
    EXPECT_EQ(slot.dataFormat, DataFormat::Short);
    EXPECT_EQ(slot.resolution.y, 5u);

    slot.fileDir = "x";
    slot.Clear();
    EXPECT_FALSE(slot.present);
    EXPECT_EQ(slot.filePath, "");
    EXPECT_EQ(slot.fileDir, "");
    EXPECT_EQ(slot.resolution.x, 0u);
    EXPECT_EQ(slot.dataFormat, DataFormat::None);
    EXPECT_EQ(slot.fileType, VolumeFileType::raw);                 // kept
    EXPECT_EQ(slot.interpolation, InterpolationType::Nearest);  // kept
}
