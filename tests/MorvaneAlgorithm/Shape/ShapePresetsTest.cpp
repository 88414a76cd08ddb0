/*
 * Checks the shape preset records: that Reset on a mesh group clears its lists and restores the
 * default display settings, that each group's Inspect accepts or refuses its content and logs
 * exactly the expected errors in order, and how ToJson and FromJson convert the records to and
 * from JSON. The table-driven tests build a fresh group for each case and run the call inside
 * CapturedErrors, which collects the logged errors. Each case then compares both the boolean
 * result and the messages, and tags any failure with the case's description. The JSON tests dump
 * and reparse, so a round trip checks the text form as well as the values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Shape/ShapePresets.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using json = nlohmann::json;
using Messages = std::vector<std::string>;

namespace {

// Builds a mesh record with only its path and path type set, leaving every other field at its
// default. pathType takes a raw int so that cases can pass values that are not PathType constants,
// such as 0 or 7.
MedicalMeshDataPreset mesh(const char* path, int32_t pathType) {
    MedicalMeshDataPreset m;
    m.filePath = path;
    m.pathType = pathType;
    return m;
}

}  // namespace

TEST(MedicalMeshDataPresetGroup, ResetEmptiesTheListsAndRestoresDefaults) {
    MedicalMeshDataPresetGroup g;
    g.initialTransform.resize(2);
    g.MedicalMeshData.push_back(mesh("a.obj", PathType::Absolute));
    g.aggregateIndex = 3;
    g.show = false;
    g.changed = true;
    g.renderingMeshEdgeMode = "OnlyEdge";
    g.edgeColor = {0, 0, 0};
    g.edgeWidth = 4;
    // Reset must clear both lists and restore show to true, changed to false, the mode OnlyMesh,
    // an edge width of 1 and an edge colour whose components add up to 3.
    g.Reset();
    EXPECT_TRUE(g.initialTransform.empty());
    EXPECT_TRUE(g.MedicalMeshData.empty());
    EXPECT_EQ(g.aggregateIndex, 0);
    EXPECT_TRUE(g.show);
    EXPECT_FALSE(g.changed);
    EXPECT_EQ(g.renderingMeshEdgeMode, "OnlyMesh");
    // The colour is checked only through its sum, so any x + y + z of 3.0 passes, including the
    // all-ones colour that Reset is expected to restore.
    EXPECT_EQ(g.edgeColor.x + g.edgeColor.y + g.edgeColor.z, 3.0f);
    EXPECT_EQ(g.edgeWidth, 1.0f);
}

TEST(MedicalMeshDataPresetGroup, Inspect) {
    struct Case {
        const char* what;
        std::vector<MedicalMeshDataPreset> meshes;
        const char* edgeMode;
        Messages errors;
    };
    // The edge mode is matched without regard to case ("meshandedge" passes), but a mode with
    // blanks or an empty mode fails. A pathType of 0 passes. PathType::None is reported once
    // however many meshes carry it, and the path error is logged before the edge-mode error.
    const Case cases[] = {
        {"empty group", {}, "OnlyMesh", {}},
        {"edge mode in small letters", {mesh("a", 1)}, "meshandedge", {}},
        {"edge mode with blanks", {mesh("a", 1)}, "Mesh And Edge", {"Invalid renderingMeshEdgeMode in MedicalMeshDataPresetGroup"}},
        {"second of two None meshes reported once",
         {mesh("a", 0), mesh("b", PathType::None), mesh("c", PathType::None)},
         "OnlyEdge",
         {"pathType cannot be none"}},
        {"None mesh and invalid edge mode",
         {mesh("a", PathType::None)},
         "",
         {"pathType cannot be none", "Invalid renderingMeshEdgeMode in MedicalMeshDataPresetGroup"}},
    };
    for (const Case& c : cases) {
        MedicalMeshDataPresetGroup g;
        g.MedicalMeshData = c.meshes;
        g.renderingMeshEdgeMode = c.edgeMode;
        bool ok = true;
        const auto errors = CapturedErrors([&] { ok = g.Inspect(); });
        // Inspect must return false exactly when the case lists at least one error.
        EXPECT_EQ(ok, c.errors.empty()) << c.what;
        EXPECT_EQ(errors, c.errors) << c.what;
    }
}

TEST(MedicalSphereDataPresetGroup, InspectStopsAtTheFirstFailingArray) {
    // Static so that the lambdas in the table can use it without captures.
    static const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(MedicalSphereArrayDataPreset&)> edit;
        const char* error;
    };
    // Both ranges are inclusive: radiusMin equal to radiusMax, and a Min.y equal to the default
    // Max.y, both pass. A negative radiusMin, a min above its max, or a NaN in either range fails.
    // A count of 10000 passes and 10001 fails. When radius and count are both wrong, only the
    // radius message appears.
    const Case cases[] = {
        {"defaults", [](MedicalSphereArrayDataPreset&) {}, nullptr},
        {"radiusMin equals radiusMax", [](MedicalSphereArrayDataPreset& a) { a.radiusMin = a.radiusMax = 2; }, nullptr},
        {"negative radiusMin", [](MedicalSphereArrayDataPreset& a) { a.radiusMin = -0.5f; },
         "The range definition of radius is incorrect"},
        {"radiusMin above radiusMax", [](MedicalSphereArrayDataPreset& a) { a.radiusMin = 2; },
         "The range definition of radius is incorrect"},
        {"NaN radius", [](MedicalSphereArrayDataPreset& a) { a.radiusMax = nan; },
         "The range definition of radius is incorrect"},
        {"Min equal to Max on an axis", [](MedicalSphereArrayDataPreset& a) { a.centerBound.Min.y = 10; }, nullptr},
        {"Min above Max on z", [](MedicalSphereArrayDataPreset& a) { a.centerBound.Min.z = 11; },
         "The range definition of centerBound is incorrect"},
        {"NaN bound", [](MedicalSphereArrayDataPreset& a) { a.centerBound.Max.x = nan; },
         "The range definition of centerBound is incorrect"},
        {"count 10000", [](MedicalSphereArrayDataPreset& a) { a.count = 10000; }, nullptr},
        {"count 10001", [](MedicalSphereArrayDataPreset& a) { a.count = 10001; }, "The count can not exceed 10000"},
        {"radius and count wrong",
         [](MedicalSphereArrayDataPreset& a) {
             a.radiusMin = -1;
             a.count = 20000;
         },
         "The range definition of radius is incorrect"},
    };
    for (const Case& c : cases) {
        MedicalSphereDataPresetGroup g;
        g.MedicalSphereArrayData.resize(1);
        c.edit(g.MedicalSphereArrayData[0]);
        // The group holds two equal arrays, so a single message, rather than two, shows that
        // Inspect stops at the first failing array.
        g.MedicalSphereArrayData.push_back(g.MedicalSphereArrayData[0]);  // a second, equal array
        bool ok = true;
        const auto errors = CapturedErrors([&] { ok = g.Inspect(); });
        EXPECT_EQ(ok, c.error == nullptr) << c.what;
        EXPECT_EQ(errors, c.error ? Messages{c.error} : Messages{}) << c.what;
    }
}

TEST(ShapePresetsJson, MeshGroupRoundTripKeepsOnlyPlacementsAndMeshes) {
    MedicalMeshDataPresetGroup g;
    SurfaceInitialTransform t;
    t.Translate = {1, 2, 3};
    t.RotateXY = {90, -45};
    t.Scale = {2, 2, 0.5f};
    g.initialTransform = {t, SurfaceInitialTransform{}};
    MedicalMeshDataPreset m = mesh("Mesh/liver.obj", PathType::Demo);
    m.materialName = "skin";
    m.Translate = {-1, 0, 4};
    m.RotateXY = {10, 20};
    m.Scale = {3, 3, 3};
    g.MedicalMeshData = {m, mesh("b.obj", 7)};
    g.renderingMeshEdgeMode = "OnlyEdge";
    g.show = false;

    const json j = g.ToJson();
    // Only the two lists are written. The edge mode, show and the other display settings are left
    // out, which is why the group read back later has OnlyMesh and show true.
    EXPECT_EQ(j.size(), 2u);
    EXPECT_EQ(j["MedicalMeshData"][0]["pathType"], "Demo");
    // Path type 7 has no name, so it is written as None and reads back as PathType::None rather
    // than 7.
    EXPECT_EQ(j["MedicalMeshData"][1]["pathType"], "None");
    // Vectors are written as comma-separated text with six decimals.
    EXPECT_EQ(j["initialTransform"][0]["RotateXY"], "90.000000,-45.000000");

    MedicalMeshDataPresetGroup back;
    // Reading the dumped text and then comparing back.ToJson() with j shows that nothing written
    // is lost in the round trip.
    EXPECT_TRUE(back.FromJson(json::parse(j.dump())));
    EXPECT_EQ(back.ToJson(), j);
    ASSERT_EQ(back.MedicalMeshData.size(), 2u);
    EXPECT_EQ(back.MedicalMeshData[0].materialName, "skin");
    EXPECT_EQ(back.MedicalMeshData[0].pathType, PathType::Demo);
    EXPECT_EQ(back.MedicalMeshData[1].pathType, PathType::None);
    EXPECT_EQ(back.initialTransform[0].Scale.z, 0.5f);
    EXPECT_EQ(back.renderingMeshEdgeMode, "OnlyMesh");
    EXPECT_TRUE(back.show);

    // A key that is absent or no array keeps its list.
    EXPECT_TRUE(back.FromJson(json::parse(R"({"initialTransform": null})")));
    // null is not an array, so the two placements from the round trip stay in place.
    EXPECT_EQ(back.initialTransform.size(), 2u);
    // An empty array does replace the list, which clears it.
    EXPECT_TRUE(back.FromJson(json::parse(R"({"initialTransform": []})")));
    EXPECT_TRUE(back.initialTransform.empty());
}

TEST(ShapePresetsJson, MeshPathTypesAreReadWithoutRegardToCase) {
    const struct {
        const char* text;
        int32_t type;
    } cases[] = {{"absolute", PathType::Absolute}, {"RELATIVE", PathType::Relative}, {"Demo", PathType::Demo},
                 {"None", PathType::None},         {"files", PathType::None}};
    for (const auto& c : cases) {
        MedicalMeshDataPreset m;
        // FromJson reports success even for an unknown name, because unknown names map to None
        // instead of failing.
        EXPECT_TRUE(m.FromJson(json{{"pathType", c.text}}));
        EXPECT_EQ(m.pathType, c.type) << c.text;
    }
}

TEST(ShapePresetsJson, SphereNumbersAreReadFromAnyNumberKind) {
    MedicalSphereDataPreset s;
    EXPECT_TRUE(s.FromJson(json::parse(R"({"radius": 2})")));
    EXPECT_EQ(s.radius, 2.0f);
    EXPECT_TRUE(s.FromJson(json::parse(R"({"radius": 2.5})")));
    EXPECT_EQ(s.radius, 2.5f);
    // A fresh record is used so that the 10 seen below is the default, not the 2.5 left by the
    // reads above.
    MedicalSphereDataPreset fresh;
    EXPECT_TRUE(fresh.FromJson(json::parse(R"({"radius": "3"})")));
    // A number given as a string is not read, so the record keeps its default radius.
    EXPECT_EQ(fresh.radius, 10.0f);

    // A fractional count truncates toward zero (12.9 gives 12). A negative count or one above the
    // uint32 range becomes 4294967295: -1 and -1.5 both do, 4294967297 (2^32 + 1) does instead of
    // wrapping to 1, and 1e20 does too.
    const struct {
        const char* text;
        uint32_t count;
    } counts[] = {{"12.9", 12u},
                  {"-1", 4294967295u},
                  {"-1.5", 4294967295u},
                  {"10000", 10000u},
                  {"4294967297", 4294967295u},  // saturates; never wraps to a small count
                  {"1e20", 4294967295u}};
    for (const auto& c : counts) {
        MedicalSphereArrayDataPreset a;
        EXPECT_TRUE(a.FromJson(json::parse(std::string(R"({"count": )") + c.text + "}")));
        EXPECT_EQ(a.count, c.count) << c.text;
    }

    // A count of -1 is stored as 4294967295 and then refused.
    MedicalSphereDataPresetGroup g;
    // FromJson itself succeeds; only Inspect catches the saturated count.
    EXPECT_TRUE(g.FromJson(json::parse(R"({"MedicalSphereArrayData": [{"count": -1}]})")));
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(g.Inspect()); }), Messages{"The count can not exceed 10000"});
}

TEST(ShapePresetsJson, SphereGroupRoundTrip) {
    MedicalSphereDataPresetGroup g;
    g.initialTransform.Translate = {5, 6, 7};
    g.initialTransform.RotateXY = {30, 60};
    MedicalSphereDataPreset s;
    s.materialName = "bone";
    s.center = {1, -2, 3};
    s.radius = 4.5f;
    g.MedicalSphereData = {s};
    MedicalSphereArrayDataPreset a;
    a.materialName = "cells";
    a.radiusMin = 0.25f;
    a.radiusMax = 2.0f;
    a.centerBound = Bounds3({-1, -2, -3}, {1, 2, 3});
    a.count = 500;
    a.Translate = {0, 1, 0};
    a.RotateXY = {0, 90};
    g.MedicalSphereArrayData = {a, MedicalSphereArrayDataPreset{}};

    const json j = g.ToJson();
    // Counts are written as unsigned JSON numbers and radii as floats, unlike vectors, which are
    // written as text.
    EXPECT_TRUE(j["MedicalSphereArrayData"][0]["count"].is_number_unsigned());
    EXPECT_TRUE(j["MedicalSphereArrayData"][0]["radiusMin"].is_number_float());
    // centerBound is written as an object whose Min and Max are each a three-component text
    // vector.
    EXPECT_EQ(j["MedicalSphereArrayData"][0]["centerBound"]["Min"], "-1.000000,-2.000000,-3.000000");

    MedicalSphereDataPresetGroup back;
    // The indented dump must read back the same, so reading does not depend on layout.
    EXPECT_TRUE(back.FromJson(json::parse(j.dump(4))));
    EXPECT_EQ(back.ToJson(), j);
    EXPECT_EQ(back.MedicalSphereArrayData[0].count, 500u);
    EXPECT_EQ(back.MedicalSphereArrayData[0].centerBound.Max.z, 3.0f);
    EXPECT_EQ(back.MedicalSphereData[0].radius, 4.5f);
    EXPECT_EQ(back.initialTransform.RotateXY.y, 60.0f);

    // An array where the single placement belongs keeps the defaults.
    MedicalSphereDataPresetGroup arrayPlacement;
    // FromJson still returns true when the shape of initialTransform does not match.
    EXPECT_TRUE(arrayPlacement.FromJson(json::parse(R"({"initialTransform": [{"Translate": "1,1,1"}]})")));
    EXPECT_EQ(arrayPlacement.initialTransform.Translate.x, 0.0f);
    EXPECT_EQ(arrayPlacement.initialTransform.Scale.x, 1.0f);
}

TEST(ShapePresetsJson, MalformedVectorsFailTheGroupAndNameTheRecord) {
    struct Case {
        const char* what;
        std::function<bool(const json&)> read;
        const char* doc;
        Messages errors;
    };
    // Each malformed vector logs the parser's message first and then a line naming the record that
    // failed, and the group's FromJson returns false. The parser's wording depends on how many
    // components were found: "0" or "2" lacks the first comma, "0,0" or "1,2" lacks the second,
    // and the two-component "45" lacks its only comma.
    const Case cases[] = {
        {"mesh entry",
         [](const json& j) { return MedicalMeshDataPresetGroup().FromJson(j); },
         R"({"MedicalMeshData": [{"filePath": "a.obj"}, {"Translate": "1,2"}]})",
         {"Invalid vector string: less than 3 components (missing second comma).",
          "Error: Failed to recover MedicalMeshDataPreset from JSON."}},
        {"mesh placement",
         [](const json& j) { return MedicalMeshDataPresetGroup().FromJson(j); },
         R"({"initialTransform": [{"RotateXY": "45"}]})",
         {"Invalid vector2 string: less than 2 components (missing comma).",
          "Error: Failed to recover SurfaceInitialTransform from JSON."}},
        {"sphere placement",
         [](const json& j) { return MedicalSphereDataPresetGroup().FromJson(j); },
         R"({"initialTransform": {"Scale": "2"}})",
         {"Invalid vector string: less than 3 components (missing first comma).",
          "Error: Failed to recover SurfaceInitialTransform from JSON."}},
        {"sphere",
         [](const json& j) { return MedicalSphereDataPresetGroup().FromJson(j); },
         R"({"MedicalSphereData": [{"center": "0"}]})",
         {"Invalid vector string: less than 3 components (missing first comma).",
          "Error: Failed to recover MedicalSphereDataPreset from JSON."}},
        {"sphere array bound",
         [](const json& j) { return MedicalSphereDataPresetGroup().FromJson(j); },
         R"({"MedicalSphereArrayData": [{"centerBound": {"Min": "0,0"}}]})",
         {"Invalid vector string: less than 3 components (missing second comma).",
          "Error: Failed to recover MedicalSphereArrayDataPreset from JSON."}},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const json doc = json::parse(c.doc);
        const auto errors = CapturedErrors([&] { ok = c.read(doc); });
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(errors, c.errors) << c.what;
    }

    // The records read before the failing one stay in the list.
    MedicalMeshDataPresetGroup g;
    CapturedErrors([&] {
        g.FromJson(json::parse(R"({"MedicalMeshData": [{"filePath": "a.obj"}, {"Scale": "x"}, {"filePath": "c"}]})"));
    });
    // Neither the failing second record nor the valid third one is in the list, so reading stops
    // at the first failure instead of skipping it.
    ASSERT_EQ(g.MedicalMeshData.size(), 1u);
    EXPECT_EQ(g.MedicalMeshData[0].filePath, "a.obj");
}
