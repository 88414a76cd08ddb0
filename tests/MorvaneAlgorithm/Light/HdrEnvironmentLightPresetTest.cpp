/*
 * Tests the environment-light preset in four ways. Reset, a freshly built preset and the JSON
 * written for the defaults all agree, and ScenePreset::ResetToDefaults resets the embedded preset.
 * Inspect runs its checks in a fixed order and rewrites some fields as it goes, and those rewrites
 * stay even when it fails. ToJson and FromJson round-trip, read enum names without regard to case,
 * and skip keys of the wrong type. CaptureLog gathers the log so each case can compare its exact
 * error and warning lists, and mapPreset gives a valid map-based start that each case edits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLightPreset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using json = nlohmann::json;
using Messages = std::vector<std::string>;

namespace {

// Every field is compared on its own, so a failure names the field that differs. Floats use exact
// equality, so any value a round-trip test uses must come back from its text form unchanged.
void expectSame(const HdrEnvironmentLightPreset& a, const HdrEnvironmentLightPreset& b) {
    EXPECT_EQ(a.samplingType, b.samplingType);
    EXPECT_EQ(a.backgroundMode, b.backgroundMode);
    EXPECT_EQ(a.illuminMode, b.illuminMode);
    EXPECT_EQ(a.usingIllumin, b.usingIllumin);
    EXPECT_EQ(a.BackgroundRadianceScale, b.BackgroundRadianceScale);
    EXPECT_EQ(a.IlluminRadianceScale, b.IlluminRadianceScale);
    EXPECT_EQ(a.ConstBackgroundRadiance.x, b.ConstBackgroundRadiance.x);
    EXPECT_EQ(a.ConstBackgroundRadiance.y, b.ConstBackgroundRadiance.y);
    EXPECT_EQ(a.ConstBackgroundRadiance.z, b.ConstBackgroundRadiance.z);
    EXPECT_EQ(a.ConstIlluminRadiance.x, b.ConstIlluminRadiance.x);
    EXPECT_EQ(a.ConstIlluminRadiance.y, b.ConstIlluminRadiance.y);
    EXPECT_EQ(a.ConstIlluminRadiance.z, b.ConstIlluminRadiance.z);
    EXPECT_EQ(a.filePath, b.filePath);
    EXPECT_EQ(a.lightPathType, b.lightPathType);
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.backgroundFilePath, b.backgroundFilePath);
    EXPECT_EQ(a.backgroundPathType, b.backgroundPathType);
    EXPECT_EQ(a.backgroundWeight, b.backgroundWeight);
    EXPECT_EQ(a.RotateXY.x, b.RotateXY.x);
    EXPECT_EQ(a.RotateXY.y, b.RotateXY.y);
    EXPECT_EQ(a.backgroundRotate, b.backgroundRotate);
    EXPECT_EQ(a.BackgroundRotateXY.x, b.BackgroundRotateXY.x);
    EXPECT_EQ(a.BackgroundRotateXY.y, b.BackgroundRotateXY.y);
}

// A map-based preset that passes Inspect.
HdrEnvironmentLightPreset mapPreset() {
    HdrEnvironmentLightPreset p;
    p.samplingType = EnvironmentSamplingType::SphericalSampling;
    p.illuminMode = EnvironmentMapMode::Map;
    p.backgroundMode = EnvironmentMapMode::Map;
    p.usingIllumin = Switch::On;
    p.filePath = "maps/sky.hdr";
    p.lightPathType = PathType::Relative;
    return p;
}

}  // namespace

TEST(HdrEnvironmentLightPreset, DefaultsAndReset) {
    HdrEnvironmentLightPreset p = mapPreset();
    p.ConstIlluminRadiance = {2, 3, 4};
    p.RotateXY = {10, 20};
    p.backgroundWeight = "square";
    p.Reset();
    // The expected document shows how defaults are written. The 0.1f scales are printed as
    // doubles, vectors become comma-separated strings with six decimals, and enums become names.
    // The file settings sit under three nested objects.
    const json expected = json::parse(R"({
        "BackgroundRadianceScale": 0.10000000149011612,
        "BackgroundRotateXY": "0.000000,0.000000",
        "ConstBackgroundRadiance": "1.000000,1.000000,1.000000",
        "ConstIlluminRadiance": "1.000000,1.000000,1.000000",
        "EnvironmentBackgroundFile": {"backgroundFilePath": "", "backgroundPathType": "Absolute", "backgroundWeight": "equation"},
        "EnvironmentLightFile": {"filePath": "", "lightPathType": "Absolute", "weight": "equation"},
        "EnvironmentLightType": {"backgroundMode": "Constant", "backgroundRotate": "Off", "illuminMode": "Constant",
                                 "samplingType": "Constant", "usingIllumin": "Off"},
        "IlluminRadianceScale": 0.10000000149011612,
        "RotateXY": "0.000000,0.000000"
    })");
    EXPECT_EQ(p.ToJson(), expected);
    // The JSON does not show every detail of the struct, so the reset preset is also compared
    // field by field with a default-built one.
    expectSame(p, HdrEnvironmentLightPreset{});

    ScenePreset scene;
    // The scene-level reset must reach the embedded preset, which starts from a non-default map
    // preset.
    scene.m_HdrEnvironmentLightPreset = mapPreset();
    scene.ResetToDefaults();
    expectSame(scene.m_HdrEnvironmentLightPreset, HdrEnvironmentLightPreset{});
}

TEST(HdrEnvironmentLightPreset, InspectChecksInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(HdrEnvironmentLightPreset&)> edit;
        bool ok;
        Messages errors;
    };
    // Each case edits a valid map preset and expects exactly one error, showing which check fires
    // first. The NaN and infinity cases get the same messages as the negative ones, so those
    // checks also reject non-finite values.
    const Case cases[] = {
        {"a valid map preset", [](HdrEnvironmentLightPreset&) {}, true, {}},
        {"constant: paths are not looked at",
         [](HdrEnvironmentLightPreset& p) {
             // With constant sampling, Inspect skips the path, path type and weight checks, so an
             // empty path, type None and the unknown weight "cube" all pass. Both modes are set to
             // 0 as well, so Inspect has nothing to warn about or reset.
             p.samplingType = EnvironmentSamplingType::Constant;
             p.backgroundMode = p.illuminMode = 0;
             p.filePath.clear();
             p.lightPathType = PathType::None;
             p.weight = "cube";
         },
         true, {}},
        {"negative background channel", [](HdrEnvironmentLightPreset& p) { p.ConstBackgroundRadiance.y = -1; }, false,
         {"There are negative values in the channels of radiance for ConstantBackground."}},
        {"NaN background channel", [&](HdrEnvironmentLightPreset& p) { p.ConstBackgroundRadiance.z = nan; }, false,
         {"There are negative values in the channels of radiance for ConstantBackground."}},
        {"negative illumination channel, constant light",
         [](HdrEnvironmentLightPreset& p) {
             // samplingType 0 is the Constant value shown in the default JSON. The
             // illumination-channel check is exercised here with a constant light.
             p.samplingType = 0;
             p.backgroundMode = p.illuminMode = 0;
             p.ConstIlluminRadiance.x = -0.5f;
         },
         false, {"There are negative values in the channels of radiance for ConstantIllumination."}},
        {"negative background scale", [](HdrEnvironmentLightPreset& p) { p.BackgroundRadianceScale = -0.1f; }, false,
         {"There are negative scale values in HdrEnvironmentLight."}},
        {"infinite illumination scale",
         [](HdrEnvironmentLightPreset& p) { p.IlluminRadianceScale = std::numeric_limits<float>::infinity(); },
         false, {"There are negative scale values in HdrEnvironmentLight."}},
        {"light path type None", [](HdrEnvironmentLightPreset& p) { p.lightPathType = PathType::None; }, false,
         {"lightPathType cannot be none"}},
        {"no light file", [](HdrEnvironmentLightPreset& p) { p.filePath.clear(); }, false,
         {"invalid backgroundFilePath (null string)."}},
        {"background path type None",
         [](HdrEnvironmentLightPreset& p) {
             // The background path type is checked only once a background file is named. With an
             // empty background file, Inspect copies the light's file and type instead (see
             // InspectNormalises).
             p.backgroundFilePath = "b.exr";
             p.backgroundPathType = PathType::None;
         },
         false, {"backgroundPathType cannot be none"}},
        {"weights in capitals", [](HdrEnvironmentLightPreset& p) {
             // Weight names are compared without regard to case, so both capitalised forms are
             // accepted.
             p.weight = "SQUARE";
             p.backgroundWeight = "Equation";
         },
         true, {}},
        {"unknown light weight", [](HdrEnvironmentLightPreset& p) { p.weight = "linear"; }, false,
         {"Unknown HdrEnvironmentLight lightWeight."}},
        {"unknown background weight", [](HdrEnvironmentLightPreset& p) { p.backgroundWeight = "squares"; }, false,
         {"Unknown HdrEnvironmentLight backgroundWeight."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HdrEnvironmentLightPreset p = mapPreset();
        c.edit(p);
        // ok starts as the opposite of the expected result, so a case cannot pass unless Inspect
        // assigned it.
        bool ok = !c.ok;
        const auto log = CaptureLog([&] { ok = p.Inspect(); });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(log.errors, c.errors);
        // None of these cases may warn, because no case leaves map modes on a constant light.
        EXPECT_EQ(log.warnings, Messages{});
    }
}

TEST(HdrEnvironmentLightPreset, InspectNormalises) {
    // A constant light with map modes: one warning per mode, both reset, still valid.
    HdrEnvironmentLightPreset p;
    // The default sampling is constant, and only illuminMode is set to Map. So exactly one warning
    // is expected, and backgroundMode stays 0.
    p.illuminMode = EnvironmentMapMode::Map;
    bool ok = false;
    auto log = CaptureLog([&] { ok = p.Inspect(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(log.warnings, Messages{"Constant HdrEnvironmentLight must use const mode."});
    EXPECT_EQ(p.illuminMode, 0);
    p.illuminMode = p.backgroundMode = EnvironmentMapMode::Map;
    p.ConstBackgroundRadiance.x = -1;  // the resets happen before the failing check and stay
    log = CaptureLog([&] { ok = p.Inspect(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.warnings.size(), 2u);
    EXPECT_EQ(p.illuminMode, 0);
    EXPECT_EQ(p.backgroundMode, 0);

    // An empty background file takes the light file and its path type.
    p = mapPreset();
    // mapPreset leaves backgroundFilePath empty, so Inspect copies filePath and Relative over the
    // None set here.
    p.backgroundPathType = PathType::None;
    EXPECT_TRUE(p.Inspect());
    EXPECT_EQ(p.backgroundFilePath, "maps/sky.hdr");
    EXPECT_EQ(p.backgroundPathType, PathType::Relative);
    // ... and keeps them even when a later check fails.
    p = mapPreset();
    // "none" is not a known weight, so Inspect fails, but only after the copy of the light file
    // has already been made.
    p.weight = "none";
    CaptureLog([&] { EXPECT_FALSE(p.Inspect()); });
    EXPECT_EQ(p.backgroundFilePath, "maps/sky.hdr");
}

TEST(HdrEnvironmentLightPresetJson, RoundTripAndNestedKeys) {
    HdrEnvironmentLightPreset filled = mapPreset();
    filled.samplingType = EnvironmentSamplingType::DirectionalSampling;
    filled.backgroundMode = EnvironmentMapMode::Constant;
    filled.BackgroundRadianceScale = 2.5f;
    filled.IlluminRadianceScale = 0.3f;
    filled.ConstBackgroundRadiance = {0.5f, 0.25f, 0.125f};
    filled.ConstIlluminRadiance = {3, 2, 1};
    filled.weight = "Square";
    filled.backgroundFilePath = "C:/maps/ground.exr";
    filled.backgroundPathType = PathType::Demo;
    filled.backgroundWeight = "square";
    filled.RotateXY = {-45, 90};
    filled.backgroundRotate = Switch::On;
    filled.BackgroundRotateXY = {12.5f, -7.25f};

    // Enums are written by name inside their group objects, and rotations are written as strings
    // with six decimals.
    const json written = filled.ToJson();
    EXPECT_EQ(written["EnvironmentLightType"]["samplingType"], "DirectionalSampling");
    EXPECT_EQ(written["EnvironmentLightType"]["illuminMode"], "Map");
    EXPECT_EQ(written["EnvironmentLightType"]["backgroundRotate"], "On");
    EXPECT_EQ(written["EnvironmentLightFile"]["lightPathType"], "Relative");
    EXPECT_EQ(written["EnvironmentBackgroundFile"]["backgroundPathType"], "Demo");
    EXPECT_EQ(written["RotateXY"], "-45.000000,90.000000");

    HdrEnvironmentLightPreset read;
    // Reading into a default preset means every field must come from the JSON. dump(4) sends the
    // data through indented text, and an empty log.text means no message of any kind was logged.
    const auto log = CaptureLog([&] { EXPECT_TRUE(read.FromJson(json::parse(written.dump(4)))); });
    EXPECT_EQ(log.text, "");
    expectSame(read, filled);

    // Names of the nested keys: case is ignored, an abbreviation is no name.
    struct Case {
        const char* name;
        int32_t type;
    };
    // Full names in any case map to their values. The abbreviation "Spherical" yields 0, the same
    // as "constant", rather than keeping the previous value 2, and FromJson still returns true.
    for (const Case c : {Case{"sphericalsampling", 1}, Case{"DIRECTIONALSAMPLING", 2}, Case{"Spherical", 0},
                         Case{"constant", 0}}) {
        HdrEnvironmentLightPreset p = filled;
        // Only samplingType is given, so every other field keeps the value copied from filled.
        EXPECT_TRUE(p.FromJson(json{{"EnvironmentLightType", {{"samplingType", c.name}}}}));
        EXPECT_EQ(p.samplingType, c.type) << c.name;
    }
    // Keys of other types and groups that are not objects change nothing.
    HdrEnvironmentLightPreset p = filled;
    // Each of these is skipped without failing: a string for a float, an array for a rotation, a
    // group that is not an object, and nested values of the wrong type or null.
    EXPECT_TRUE(p.FromJson(json::parse(R"({
        "IlluminRadianceScale": "1", "RotateXY": [1, 2],
        "EnvironmentLightType": "SphericalSampling",
        "EnvironmentLightFile": {"weight": 2, "filePath": null},
        "EnvironmentBackgroundFile": {"backgroundPathType": 1}
    })")));
    expectSame(p, filled);
    // An integer is accepted for a float key.
    EXPECT_TRUE(p.FromJson(json{{"BackgroundRadianceScale", 4}}));
    EXPECT_EQ(p.BackgroundRadianceScale, 4.0f);
}

TEST(HdrEnvironmentLightPresetJson, AMalformedRotationFails) {
    HdrEnvironmentLightPreset p;
    bool ok = true;
    const auto log = CaptureLog([&] {
        // Which keys take effect follows the order FromJson reads them in, not their order in the
        // text. BackgroundRadianceScale comes after RotateXY in the text but is still applied,
        // while ConstIlluminRadiance is not.
        ok = p.FromJson(json::parse(R"({"IlluminRadianceScale": 7, "RotateXY": "30", "BackgroundRadianceScale": 3,
                                        "ConstIlluminRadiance": "2,2,2"})"));
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, Messages{"Load EnvironmentLight json block error: Invalid vector2 string: less than 2 "
                                   "components (missing comma)."});
    EXPECT_EQ(p.IlluminRadianceScale, 7.0f) << "keys read before the failure keep their values";
    EXPECT_EQ(p.BackgroundRadianceScale, 3.0f);
    EXPECT_EQ(p.ConstIlluminRadiance.x, 1.0f) << "keys after it are not read";
}
