/*
 * Tests the light preset types: the JSON each default light writes, how Clear and Reset differ on
 * the light block and through the scene preset, round trips through JSON text, lenient reading of
 * keys with the wrong type, and the way a malformed vector string ends a load. The helpers compare
 * every field with exact equality and walk lists index by index. sampleBlock gives each field a
 * value that differs from its default, so a read or reset that leaves a field alone shows up as a
 * failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Light/LightPresets.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using json = nlohmann::json;
using Messages = std::vector<std::string>;

namespace {

// Exact equality on purpose: a value that does not come back bit for bit after ToJson and FromJson
// counts as a failure.
void expectSame(const Vis_PointLightPreset& a, const Vis_PointLightPreset& b) {
    EXPECT_EQ(a.radiance.x, b.radiance.x);
    EXPECT_EQ(a.radiance.y, b.radiance.y);
    EXPECT_EQ(a.radiance.z, b.radiance.z);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(a.distance, b.distance);
    EXPECT_EQ(a.latitude, b.latitude);
    EXPECT_EQ(a.longitude, b.longitude);
}

void expectSame(const Vis_DirectionalLightPreset& a, const Vis_DirectionalLightPreset& b) {
    EXPECT_EQ(a.radiance.x, b.radiance.x);
    EXPECT_EQ(a.radiance.y, b.radiance.y);
    EXPECT_EQ(a.radiance.z, b.radiance.z);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.latitude, b.latitude);
    EXPECT_EQ(a.longitude, b.longitude);
}

void expectSame(const Vis_QuadAreaLightPreset& a, const Vis_QuadAreaLightPreset& b) {
    EXPECT_EQ(a.radiance.x, b.radiance.x);
    EXPECT_EQ(a.radiance.y, b.radiance.y);
    EXPECT_EQ(a.radiance.z, b.radiance.z);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.Size.x, b.Size.x);
    EXPECT_EQ(a.Size.y, b.Size.y);
    EXPECT_EQ(a.distance, b.distance);
    EXPECT_EQ(a.latitude, b.latitude);
    EXPECT_EQ(a.longitude, b.longitude);
}

// The size check comes first so the loop never indexes past the shorter list. ASSERT_EQ returns
// only from this helper, and the caller's test goes on. SCOPED_TRACE adds the failing element's
// index to each message.
template <typename Light>
void expectSameLists(const std::vector<Light>& a, const std::vector<Light>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        expectSame(a[i], b[i]);
    }
}

// The switches and all three lists are compared, so this covers everything FromJson, Reset and
// Clear can change on a block.
void expectSame(const VisLightManagerPreset& a, const VisLightManagerPreset& b) {
    EXPECT_EQ(a.showVisLight, b.showVisLight);
    EXPECT_EQ(a.useVisLight, b.useVisLight);
    expectSameLists(a.PointLights, b.PointLights);
    expectSameLists(a.DirectionalLights, b.DirectionalLights);
    expectSameLists(a.QuadAreaLights, b.QuadAreaLights);
}

// A block with one light of each kind, all values away from the defaults.
VisLightManagerPreset sampleBlock() {
    VisLightManagerPreset p;
    p.showVisLight = Switch::On;
    p.useVisLight = Switch::Off;
    Vis_PointLightPreset point;
    point.radiance = {0.25f, 0.5f, 2.0f};
    point.scale = 1.5f;
    point.radius = 0.3f;
    point.distance = 42.0f;
    point.latitude = 12.5f;
    point.longitude = -30.0f;
    // The second, default point light makes the lists hold 2 point, 1 directional and 1 quad
    // light. The malformed-vector cases depend on these counts.
    p.PointLights = {point, Vis_PointLightPreset{}};
    Vis_DirectionalLightPreset directional;
    directional.radiance = {3, 2, 1};
    directional.scale = 0.1f;
    directional.latitude = 170;
    directional.longitude = 1;
    p.DirectionalLights = {directional};
    Vis_QuadAreaLightPreset quad;
    quad.radiance = {0.1f, 0.2f, 0.3f};
    quad.scale = 7;
    quad.Size = {1.25f, 9.0f};
    quad.distance = 5;
    quad.latitude = 45;
    quad.longitude = 90;
    p.QuadAreaLights = {quad};
    return p;
}

}  // namespace

// Objects are dumped with their keys sorted, and vectors are written as comma-separated text with
// six decimals. The radius 0.05f is stored as a float and widened to double, so it prints as
// 0.05000000074505806.
TEST(LightPresets, DefaultsResetAndClear) {
    const Vis_PointLightPreset point;
    EXPECT_EQ(point.ToJson().dump(),
              R"({"distance":100.0,"latitude":86.0,"longitude":279.0,"radiance":"1.000000,1.000000,1.000000",)"
              R"("radius":0.05000000074505806,"scale":4.0})");
    const Vis_DirectionalLightPreset directional;
    EXPECT_EQ(directional.ToJson().dump(),
              R"({"latitude":86.0,"longitude":279.0,"radiance":"1.000000,1.000000,1.000000","scale":5.0})");
    const Vis_QuadAreaLightPreset quad;
    EXPECT_EQ(quad.ToJson().dump(),
              R"({"Size":"5.300000,5.300000","distance":100.0,"latitude":86.0,"longitude":279.0,)"
              R"("radiance":"1.000000,1.000000,1.000000","scale":10.0})");

    VisLightManagerPreset block = sampleBlock();
    // Clear only empties the three lists. Reset also puts the switches back to their defaults,
    // showVisLight Off and useVisLight On.
    block.Clear();
    EXPECT_EQ(block.showVisLight, Switch::On) << "Clear keeps the switches";
    EXPECT_EQ(block.useVisLight, Switch::Off);
    EXPECT_TRUE(block.PointLights.empty() && block.DirectionalLights.empty() && block.QuadAreaLights.empty());

    block = sampleBlock();
    block.Reset();
    expectSame(block, VisLightManagerPreset{});
    EXPECT_EQ(block.showVisLight, Switch::Off);
    EXPECT_EQ(block.useVisLight, Switch::On);
    EXPECT_TRUE(block.PointLights.empty() && block.DirectionalLights.empty() && block.QuadAreaLights.empty());

    // For the scene light block, Reset empties the lists, and ToJson then writes a null value
    // instead of an object.
    SceneLightManagerPreset scene;
    scene.PointLights.resize(2);
    scene.Reset();
    EXPECT_TRUE(scene.PointLights.empty());
    EXPECT_TRUE(scene.ToJson().is_null());
}

// ClearContents empties the lists of both light blocks but leaves the vis switches alone.
// ResetToDefaults restores the whole vis block.
TEST(LightPresets, SceneDescriptionResetsAndClearsTheLightBlock) {
    ScenePreset scene;
    scene.m_VisLightManagerPreset = sampleBlock();
    scene.m_SceneLightManagerPreset.QuadAreaLights.resize(3);
    scene.ClearContents();
    EXPECT_TRUE(scene.m_VisLightManagerPreset.PointLights.empty());
    EXPECT_TRUE(scene.m_VisLightManagerPreset.DirectionalLights.empty());
    EXPECT_TRUE(scene.m_VisLightManagerPreset.QuadAreaLights.empty());
    EXPECT_EQ(scene.m_VisLightManagerPreset.showVisLight, Switch::On);
    EXPECT_TRUE(scene.m_SceneLightManagerPreset.QuadAreaLights.empty());

    scene.m_VisLightManagerPreset = sampleBlock();
    scene.ResetToDefaults();
    expectSame(scene.m_VisLightManagerPreset, VisLightManagerPreset{});
}

// Reading the defaults over a filled block must replace everything. Each empty array in the
// document empties its list, and the switches come back from their names.
TEST(LightPresetsJson, DefaultAndFilledBlocksRoundTrip) {
    const VisLightManagerPreset defaults;
    const json written = defaults.ToJson();
    EXPECT_EQ(written.dump(),
              R"({"DirectionalLights":[],"PointLights":[],"QuadAreaLights":[],"showVisLight":"Off","useVisLight":"On"})");
    VisLightManagerPreset back = sampleBlock();
    EXPECT_TRUE(back.FromJson(written));
    expectSame(back, defaults);

    const VisLightManagerPreset filled = sampleBlock();
    // Through text, as the scene document travels.
    const json reparsed = json::parse(filled.ToJson().dump(4));
    VisLightManagerPreset read;
    // An empty log text means a clean read writes no message at all, not even a warning.
    const auto log = CaptureLog([&] { EXPECT_TRUE(read.FromJson(reparsed)); });
    EXPECT_EQ(log.text, "");
    expectSame(read, filled);

    // A switch value other than On is written as "Off".
    VisLightManagerPreset odd;
    // 7 is neither On nor Off. The writer only checks for On, so anything else is written as Off.
    odd.showVisLight = 7;
    EXPECT_EQ(odd.ToJson()["showVisLight"], "Off");
}

// FromJson still returns true here. A switch given as a number and a list key that is not an array
// leave their current values. An array element that is not an object becomes a default light.
// Inside an object, fields of the wrong type are skipped and the others are still read.
TEST(LightPresetsJson, KeysOfOtherTypesAndListsThatAreNotArrays) {
    VisLightManagerPreset p = sampleBlock();
    const json j = json::parse(R"({
        "showVisLight": 1,
        "useVisLight": "on",
        "PointLights": 3,
        "DirectionalLights": [],
        "QuadAreaLights": [ 5, { "scale": 2, "Size": 4, "latitude": "10", "distance": 12.5 } ]
    })");
    EXPECT_TRUE(p.FromJson(j));
    EXPECT_EQ(p.showVisLight, Switch::On) << "a number is not a switch name: kept";
    EXPECT_EQ(p.useVisLight, Switch::On) << "names match without regard to case";
    expectSameLists(p.PointLights, sampleBlock().PointLights);
    EXPECT_TRUE(p.DirectionalLights.empty()) << "an empty array empties the list";
    ASSERT_EQ(p.QuadAreaLights.size(), 2u);
    expectSame(p.QuadAreaLights[0], Vis_QuadAreaLightPreset{});  // not an object: a default light
    Vis_QuadAreaLightPreset expected;
    expected.scale = 2.0f;       // an integer reads as that value
    expected.distance = 12.5f;   // "Size" as a number and "latitude" as a text are skipped
    expectSame(p.QuadAreaLights[1], expected);
}

// Each failure logs two errors: the parse problem first, then a general message naming the light
// type. The lists load in the order point, directional, quad. The failing list is rebuilt with
// only the elements read before the bad one. Lists after it keep their old contents. For example,
// in case one the empty DirectionalLights array is never applied and the count stays at 1.
TEST(LightPresetsJson, AMalformedVectorStopsTheBlock) {
    struct Case {
        const char* what;
        const char* document;
        Messages errors;
        size_t points, directionals, quads;  // list sizes afterwards
    };
    // The starting block has 2 point lights, 1 directional and 1 quad light.
    const Case cases[] = {
        {"two-component radiance in the second point light",
         R"({"PointLights": [{"scale": 9}, {"radiance": "1,2"}, {}], "DirectionalLights": []})",
         {"Load Vis_PointLightPreset json block error: Invalid vector string: less than 3 components (missing "
          "second comma).",
          "Error: Failed to recover Vis_PointLightPreset from JSON."},
         1, 1, 1},
        {"directional light",
         R"({"DirectionalLights": [{"radiance": "a,b,c"}], "QuadAreaLights": []})",
         {"Load Vis_DirectionalLightPreset json block error: invalid stof argument",
          "Error: Failed to recover Vis_DirectionalLightPreset from JSON."},
         2, 0, 1},
        {"quad light size without a comma",
         R"({"QuadAreaLights": [{"Size": "5"}]})",
         {"Load Vis_QuadAreaLightPreset json block error: Invalid vector2 string: less than 2 components "
          "(missing comma).",
          "Error: Failed to recover Vis_QuadAreaLightPreset from JSON."},
         2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisLightManagerPreset p = sampleBlock();
        bool ok = true;
        const auto log = CaptureLog([&] { ok = p.FromJson(json::parse(c.document)); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.errors, c.errors);
        EXPECT_EQ(p.PointLights.size(), c.points);
        EXPECT_EQ(p.DirectionalLights.size(), c.directionals);
        EXPECT_EQ(p.QuadAreaLights.size(), c.quads);
    }
    // The light read before the failure stays with its value.
    VisLightManagerPreset p = sampleBlock();
    // The first point light, with scale 9, was read before the failure, so it is still in the
    // list.
    CaptureLog([&] { p.FromJson(json::parse(cases[0].document)); });
    ASSERT_EQ(p.PointLights.size(), 1u);
    EXPECT_EQ(p.PointLights[0].scale, 9.0f);
}
