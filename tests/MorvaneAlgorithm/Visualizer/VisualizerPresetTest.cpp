/*
 * Tests how VisualizerPreset keeps, checks and converts the renderer settings. Reset restores
 * every default except the iso-surface value. Inspect logs one message per failed check, and
 * CapturedErrors collects those messages for comparison. FromJson and ToJson read and write the
 * settings as JSON. Reading truncates and saturates numbers, and it skips any value of the wrong
 * JSON type. The mode name lists and SetVisualizerMode depend on VisualizerType: a mode name only
 * ever changes the mode field of the current type.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Visualizer/VisualizerPreset.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using json = nlohmann::json;
using Names = std::vector<std::string>;

// Every field gets a non-default value first, so each expectation after Reset proves that the
// field was restored.
TEST(VisualizerPreset, ResetRestoresDefaultsButKeepsTheIsoValue) {
    VisualizerPreset v;
    v.VisualizerType = 6;
    v.device = "CPU";
    v.StepLengthBenchMark = v.sampling = v.shadow = 3;
    v.maxScattering = v.SppOneFrame = 9;
    v.rayMarchingJittering = false;
    v.RayCastingMode = v.NullScatteringMode = v.IsoSurfaceMode = v.RealTimeMode = 1;
    v.ExtraMode1 = v.ExtraMode2 = v.ExtraMode3 = 1;
    v.usingAmbientOcclusion = v.usingGradientBasedShading = v.isShowSlice = v.ShowMacroCellMaxDensity = true;
    v.AmbientOcclusionMode = 2;
    v.Axis = 0;
    v.Interval = 9;
    v.MaxDensityScale = 4;
    v.IsoSurfaceValue = 123.5f;
    v.Reset();

    EXPECT_EQ(v.VisualizerType, 0);
    EXPECT_EQ(v.device, "GPU");
    EXPECT_EQ(v.StepLengthBenchMark, 1.0f);
    EXPECT_EQ(v.sampling, 1.0f);
    EXPECT_EQ(v.shadow, 1.0f);
    EXPECT_EQ(v.maxScattering, 1);
    EXPECT_EQ(v.SppOneFrame, 1);
    EXPECT_TRUE(v.rayMarchingJittering);
    EXPECT_EQ(v.RayCastingMode + v.NullScatteringMode + v.IsoSurfaceMode + v.RealTimeMode, 0);
    EXPECT_EQ(v.ExtraMode1 + v.ExtraMode2 + v.ExtraMode3, 0);
    EXPECT_FALSE(v.usingAmbientOcclusion || v.usingGradientBasedShading || v.isShowSlice ||
                 v.ShowMacroCellMaxDensity);
    EXPECT_EQ(v.AmbientOcclusionMode, 0);
    EXPECT_EQ(v.Axis, 2);
    EXPECT_EQ(v.Interval, 2);
    EXPECT_EQ(v.MaxDensityScale, 0.1f);
    // The iso value is the one field Reset leaves alone.
    EXPECT_EQ(v.IsoSurfaceValue, 123.5f);
}

// Each case edits a fresh default preset. The expected messages appear in a fixed order: device,
// benchmark, step length, slice axis. Device names match regardless of case, but a trailing blank
// fails. The axis must be 0 to 2. Zero, NaN and infinity are all rejected as step lengths. The
// sampling and shadow steps share one message, which is logged once even when both are bad.
TEST(VisualizerPreset, InspectRunsEveryCheck) {
    static const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(VisualizerPreset&)> edit;
        Names errors;
    };
    const Case cases[] = {
        {"defaults", [](VisualizerPreset&) {}, {}},
        {"gpu in small letters", [](VisualizerPreset& v) { v.device = "gpu"; }, {}},
        {"Cpu", [](VisualizerPreset& v) { v.device = "Cpu"; }, {}},
        {"GPU with a blank", [](VisualizerPreset& v) { v.device = "GPU "; }, {"invalid device in VisualizerPreset"}},
        {"TPU", [](VisualizerPreset& v) { v.device = "TPU"; }, {"invalid device in VisualizerPreset"}},
        {"axis 3", [](VisualizerPreset& v) { v.Axis = 3; }, {"invalid showSliceAxis in VisualizerPreset"}},
        {"axis -1", [](VisualizerPreset& v) { v.Axis = -1; }, {"invalid showSliceAxis in VisualizerPreset"}},
        {"axis 0", [](VisualizerPreset& v) { v.Axis = 0; }, {}},
        {"all step lengths 0",
         [](VisualizerPreset& v) { v.StepLengthBenchMark = v.sampling = v.shadow = 0; },
         {"invalid Step Length BenchMark in VisualizerPreset", "invalid Step Length in VisualizerPreset"}},
        {"NaN sampling step", [](VisualizerPreset& v) { v.sampling = nan; }, {"invalid Step Length in VisualizerPreset"}},
        {"infinite shadow step",
         [](VisualizerPreset& v) { v.shadow = std::numeric_limits<float>::infinity(); },
         {"invalid Step Length in VisualizerPreset"}},
        {"NaN benchmark", [](VisualizerPreset& v) { v.StepLengthBenchMark = nan; },
         {"invalid Step Length BenchMark in VisualizerPreset"}},
        {"everything wrong",
         [](VisualizerPreset& v) {
             // An empty device name fails the device check like any unknown name.
             v.device = "";
             v.StepLengthBenchMark = -1;
             v.shadow = -1;
             v.Axis = 7;
         },
         {"invalid device in VisualizerPreset", "invalid Step Length BenchMark in VisualizerPreset",
          "invalid Step Length in VisualizerPreset", "invalid showSliceAxis in VisualizerPreset"}},
    };
    for (const Case& c : cases) {
        VisualizerPreset v;
        c.edit(v);
        bool ok = true;
        // Inspect must return true exactly when it logged nothing.
        const auto errors = CapturedErrors([&] { ok = v.Inspect(); });
        EXPECT_EQ(ok, c.errors.empty()) << c.what;
        EXPECT_EQ(errors, c.errors) << c.what;
    }
}

// The mode key is read before the type key, yet the mode still lands on the type read from the
// same block. "kroesRAYMARCHING" matches regardless of case and becomes NullScattering mode 2.
// RayCastingMode stays 0.
TEST(VisualizerPreset, FromJsonAppliesTheModeToTheTypeReadInTheSameBlock) {
    VisualizerPreset v;
    // The mode key stands before the type key in the text.
    EXPECT_TRUE(v.FromJson(json::parse(R"({"VisualizerMode": "kroesRAYMARCHING", "VisualizerType": "NullScattering"})")));
    EXPECT_EQ(v.VisualizerType, 1);
    EXPECT_EQ(v.NullScatteringMode, 2);
    EXPECT_EQ(v.RayCastingMode, 0);

    // Aliases of the type converter are accepted; unknown names give RayCasting.
    EXPECT_TRUE(v.FromJson(json::parse(R"({"VisualizerType": "KroesSingleScattering"})")));
    EXPECT_EQ(v.VisualizerType, 1);
    // An unknown type name falls back to 0, RayCasting.
    EXPECT_TRUE(v.FromJson(json::parse(R"({"VisualizerType": "Bogus"})")));
    EXPECT_EQ(v.VisualizerType, 0);
}

// The number 3.7 truncates to 3. Values of the wrong JSON type are skipped and their fields keep
// their defaults: the string "4", the device given as a number, the number 1 for a boolean, the
// string Axis "0" and the shadow "x". Values nested under showSlice and StepLength are read by
// their inner keys.
TEST(VisualizerPreset, FromJsonTruncatesNumbersAndSkipsMistypedKeys) {
    VisualizerPreset v;
    EXPECT_TRUE(v.FromJson(json::parse(R"({
        "maxScattering": 3.7, "SppOneFrame": "4", "device": 5, "AmbientOcclusion": "lightshading",
        "usingAmbientOcclusion": 1, "showSlice": {"isShowSlice": true, "Axis": "0", "Interval": 5},
        "StepLengthBenchMark": 2, "StepLength": {"sampling": 0.5, "shadow": "x"}, "rayMarchingJittering": false})")));
    EXPECT_EQ(v.maxScattering, 3);
    EXPECT_EQ(v.SppOneFrame, 1);
    EXPECT_EQ(v.device, "GPU");
    EXPECT_EQ(v.AmbientOcclusionMode, 2);
    EXPECT_FALSE(v.usingAmbientOcclusion);
    EXPECT_TRUE(v.isShowSlice);
    EXPECT_EQ(v.Axis, 2);
    EXPECT_EQ(v.Interval, 5);
    EXPECT_EQ(v.StepLengthBenchMark, 2.0f);
    EXPECT_EQ(v.sampling, 0.5f);
    EXPECT_EQ(v.shadow, 1.0f);
    EXPECT_FALSE(v.rayMarchingJittering);

    // Out-of-range numbers saturate instead of wrapping into plausible values.
    EXPECT_TRUE(v.FromJson(json::parse(R"({"maxScattering": 1e300, "SppOneFrame": -99999999999})")));
    EXPECT_EQ(v.maxScattering, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(v.SppOneFrame, std::numeric_limits<int32_t>::min());

    // The name "Hemisphere" reads as ambient occlusion mode 0.
    EXPECT_TRUE(v.FromJson(json::parse(R"({"AmbientOcclusion": "Hemisphere"})")));
    EXPECT_EQ(v.AmbientOcclusionMode, 0);
}

// ToJson writes 13 top-level keys and nests the slice and step-length settings. Mode 2 of
// IsoSurface is written by name as "Mask". The output is dumped as indented text, parsed back, and
// must serialise identically.
TEST(VisualizerPreset, JsonRoundTrip) {
    VisualizerPreset v;
    v.VisualizerType = VisualizerType::IsoSurface;
    v.device = "cpu";
    v.StepLengthBenchMark = 2.0f;
    v.sampling = 0.25f;
    v.shadow = 0.75f;
    v.maxScattering = 8;
    v.SppOneFrame = 4;
    v.rayMarchingJittering = false;
    v.IsoSurfaceMode = 2;
    v.usingAmbientOcclusion = true;
    v.AmbientOcclusionMode = 1;
    v.usingGradientBasedShading = true;
    v.isShowSlice = true;
    v.Axis = 1;
    v.Interval = 7;
    v.ShowMacroCellMaxDensity = true;

    const json j = v.ToJson();
    EXPECT_EQ(j.size(), 13u);
    EXPECT_EQ(j["VisualizerType"], "IsoSurface");
    EXPECT_EQ(j["VisualizerMode"], "Mask");
    EXPECT_EQ(j["AmbientOcclusion"], "GradientHalfSpherical");
    EXPECT_EQ(j["showSlice"], json::parse(R"({"isShowSlice": true, "Axis": 1, "Interval": 7})"));
    EXPECT_EQ(j["StepLength"], json::parse(R"({"sampling": 0.25, "shadow": 0.75})"));

    VisualizerPreset back;
    EXPECT_TRUE(back.FromJson(json::parse(j.dump(4))));
    EXPECT_EQ(back.ToJson(), j);
    EXPECT_EQ(back.IsoSurfaceMode, 2);

    // Out-of-range type and ambient occlusion values are written as the names "RayCasting" and
    // "Spherical".
    VisualizerPreset outside;
    outside.VisualizerType = 42;
    outside.AmbientOcclusionMode = 9;
    EXPECT_EQ(outside.ToJson()["VisualizerType"], "RayCasting");
    EXPECT_EQ(outside.ToJson()["AmbientOcclusion"], "Spherical");
}

// Each case lists the mode names and renderer names expected for one type. GetVisualizerModeNames
// appends, so "kept" must stay first. Types 2, 9 and -1 give no renderer names, and type 8 gives
// only the real-time one. Types without their own modes, including -1, offer just "Normal".
TEST(VisualizerPreset, ModeAndRendererNamesPerType) {
    struct Case {
        int32_t type;
        Names modes;
        Names renderers;
    };
    const Names offline{"RayCasting",          "NullScattering",  "IsoSurface",            "NonPhotorealisticRenderer",
                        "VolumePhotonMapping", "MeshPathTracing", "VolumeMeshPathTracing", "FullScenePathTracing"};
    const Case cases[] = {
        {0, {"Normal", "EmissionAbsorption", "SingleScattering"}, offline},
        {1, {"Normal", "RayMarching", "KroesRayMarching", "NullScattering"}, offline},
        {2, {"Normal", "IsoValue", "Mask"}, {}},
        {3, {"Normal"}, offline},
        {7, {"Normal"}, offline},
        {8, {"Normal"}, {"RealTimeRealisticDVR"}},
        {9, {"Normal"}, {}},
        {-1, {"Normal"}, {}},
    };
    for (const Case& c : cases) {
        VisualizerPreset v;
        v.VisualizerType = c.type;
        Names modes{"kept"}, renderers;
        v.GetVisualizerModeNames(modes);
        v.GetVisualizerTypeNames(renderers);
        Names expectedModes{"kept"};
        expectedModes.insert(expectedModes.end(), c.modes.begin(), c.modes.end());
        EXPECT_EQ(modes, expectedModes) << c.type;
        EXPECT_EQ(renderers, c.renderers) << c.type;

        // Every offered mode name selects that mode and reads back as itself.
        for (const std::string& name : c.modes) {
            // Selecting each offered name and reading it back checks that the two tables agree.
            v.SetVisualizerMode(name);
            EXPECT_EQ(v.GetVisualizerModeName(), name) << c.type;
        }
    }
}

// MeshPathTracing has only "Normal", so "EmissionAbsorption" leaves all four mode fields at 0.
TEST(VisualizerPreset, SetVisualizerModeTouchesOnlyTheCurrentType) {
    VisualizerPreset v;
    v.VisualizerType = VisualizerType::MeshPathTracing;
    v.SetVisualizerMode("EmissionAbsorption");
    EXPECT_EQ(v.GetVisualizerModeName(), "Normal");
    EXPECT_EQ(v.RayCastingMode + v.NullScatteringMode + v.IsoSurfaceMode + v.RealTimeMode, 0);

    v.VisualizerType = VisualizerType::RayCasting;
    // Matching ignores case, so "singlescattering" gives mode 2. "Single Scattering", with its
    // blank, matches nothing and sets the mode to 0.
    v.SetVisualizerMode("singlescattering");
    EXPECT_EQ(v.RayCastingMode, 2);
    v.SetVisualizerMode("Single Scattering");
    EXPECT_EQ(v.RayCastingMode, 0);

    v.VisualizerType = VisualizerType::RealTimeRealisticDVR;
    v.RealTimeMode = 5;
    // "Mask" is an IsoSurface mode and not offered for this type, so the real-time mode resets
    // from 5 to 0.
    v.SetVisualizerMode("Mask");
    EXPECT_EQ(v.RealTimeMode, 0);

    v.VisualizerType = VisualizerType::NullScattering;
    v.NullScatteringMode = 17;  // outside the table
    // A stored index outside the name table reads back as "Normal".
    EXPECT_EQ(v.GetVisualizerModeName(), "Normal");
}
