/*
 * Tests MaterialPreset's checks and its JSON form. Inspect requires, per material type, the
 * texture names that type needs. FromJson sets each has-flag from whether its key holds a string
 * and reads the two eta objects name by name. ToJson writes only flagged names, and
 * FindUnknownTextureName compares flagged names against a set in a fixed order.
 * MaterialPresetGroup reads and writes presets as a JSON array in order, and every logged error is
 * compared as an exact message list.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Material/MaterialPreset.h"
#include "support/LogCapture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using json = nlohmann::json;
using Messages = std::vector<std::string>;

namespace {

// A material of `type` with the given names set (flags left clear, as Inspect
// looks at the names only). Letters: d diffuse, s specular, r roughness,
// a alpha, e both etas.
MaterialPreset withNames(int32_t type, const std::string& letters) {
    MaterialPreset m;
    m.type = type;
    m.name = "m";
    for (char c : letters) {
        if (c == 'd') m.diffTexName = "diff";
        if (c == 's') m.specTexName = "spec";
        if (c == 'r') m.roughnessTexName = "rough";
        if (c == 'a') m.alphaTexName = "alpha";
        // 'e' fills both eta names, since Glasses needs the pair.
        if (c == 'e') m.etaOutTexName = m.etaInTexName = "eta";
    }
    return m;
}

}  // namespace

TEST(MaterialPreset, InspectNeedsTheNamesOfItsType) {
    struct Case {
        int32_t type;
        const char* enough;   // names that pass
        const char* missing;  // one name short
        const char* message;
    };
    // In each case the 'missing' letters drop one needed name; for Plastics and for -1 the
    // 'missing' set is empty, which tests a preset with no names at all.
    const Case cases[] = {
        {MaterialType::Lambertian, "da", "d",
         "For Lambertian material, diffTexName and alphaTexName are needed in MaterialPreset"},
        {MaterialType::AlphaWithPhong, "dsra", "dsa",
         "For AlphaWithPhong material, diffTexName, specTexName, roughnessTexName and alphaTexName are needed in "
         "MaterialPreset"},
        {MaterialType::Mirror, "sa", "a",
         "For Mirror material, specTexName and alphaTexName are needed in MaterialPreset"},
        {MaterialType::DifSpecMixed, "dsa", "sa",
         "For DifSpecMixed material, diffTexName, specTexName and alphaTexName are needed in MaterialPreset"},
        {MaterialType::Glasses, "sea", "sa",
         "For Glasses material, etaInTexName, etaOutTexName, specTexName and alphaTexName are needed in "
         "MaterialPreset"},
        {MaterialType::Metal, "sa", "s",
         "For Metal material, specTexName and alphaTexName are needed in MaterialPreset"},
        {MaterialType::Plastics, "sa", "",
         "For Plastics material, specTexName and alphaTexName are needed in MaterialPreset"},
        {MaterialType::FrostedGlass, "sa", "a",
         "For FrostedGlass material, specTexName and alphaTexName are needed in MaterialPreset"},
        {MaterialType::Color, "da", "a",
         "For Color material, diffTexName and alphaTexName are needed in MaterialPreset"},
        // A type outside the table is checked and reported as Lambertian.
        {42, "da", "a", "For Lambertian material, diffTexName and alphaTexName are needed in MaterialPreset"},
        {-1, "da", "", "For Lambertian material, diffTexName and alphaTexName are needed in MaterialPreset"},
    };
    // Each case checks both directions: the full set logs nothing and returns true, and the set
    // one name short logs exactly that type's message and returns false.
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(CapturedErrors([&] { ok = withNames(c.type, c.enough).Inspect(); }), Messages{}) << c.type;
        EXPECT_TRUE(ok) << c.type;
        EXPECT_EQ(CapturedErrors([&] { ok = withNames(c.type, c.missing).Inspect(); }), Messages{c.message}) << c.type;
        EXPECT_FALSE(ok) << c.type;
    }
    // Glasses needs both etas.
    MaterialPreset glass = withNames(MaterialType::Glasses, "sa");
    // With only etaOutTexName given, one message is still logged, so a single eta name does not
    // satisfy Glasses.
    glass.etaOutTexName = "air";
    EXPECT_EQ(CapturedErrors([&] { glass.Inspect(); }).size(), 1u);
}

TEST(MaterialPreset, InspectTestsNamesNotFlags) {
    // A flag set with an empty name fails for a type that needs that texture.
    MaterialPreset m;
    // Flags alone do not count: diffTexName is empty, so Lambertian fails even though hasDiffTex
    // is set.
    m.hasDiffTex = true;
    m.hasAlphaTex = true;
    m.alphaTexName = "alpha";
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(m.Inspect()); }),
              Messages{"For Lambertian material, diffTexName and alphaTexName are needed in MaterialPreset"});
    // A Metal with its names but neither flag passes.
    MaterialPreset metal = withNames(MaterialType::Metal, "sa");
    EXPECT_FALSE(metal.hasSpecTex || metal.hasAlphaTex);
    EXPECT_TRUE(metal.Inspect());
}

TEST(MaterialPreset, FromJsonTextureNamesAndFlags) {
    MaterialPreset m;
    m.specTexName = "old";
    m.hasSpecTex = true;
    // The type is written in lower case and still maps to DifSpecMixed; specTexName is a number
    // and roughnessTexName is null.
    ASSERT_TRUE(m.FromJson(json::parse(
        R"({"type":"difspecmixed","name":"skin","diffTexName":"d","specTexName":7,"alphaTexName":"","roughnessTexName":null})")));
    EXPECT_EQ(m.type, MaterialType::DifSpecMixed);
    EXPECT_EQ(m.name, "skin");
    EXPECT_TRUE(m.hasDiffTex);
    EXPECT_EQ(m.diffTexName, "d");
    // A key that is not a string clears the flag and keeps the name.
    EXPECT_FALSE(m.hasSpecTex);
    EXPECT_EQ(m.specTexName, "old");
    // An empty name still sets the flag.
    EXPECT_TRUE(m.hasAlphaTex);
    EXPECT_EQ(m.alphaTexName, "");
    // roughnessTexName was null and the other keys were absent, so these flags all come out clear.
    EXPECT_FALSE(m.hasRoughnessTex);
    EXPECT_FALSE(m.hasMetallicTex);
    EXPECT_FALSE(m.hasEtaTex);
    EXPECT_FALSE(m.hasEtaFresnelTex);

    MaterialPreset unknown;
    unknown.type = MaterialType::Metal;
    // An unrecognised type name falls back to Lambertian, replacing the Metal set beforehand.
    ASSERT_TRUE(unknown.FromJson(json::parse(R"({"type":"Chrome"})")));
    EXPECT_EQ(unknown.type, MaterialType::Lambertian);
}

TEST(MaterialPreset, FromJsonEtaObjects) {
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        Messages errors;
        bool hasEta;
        bool hasFresnel;
    };
    const std::string eta = "Set etaTexName but does not have content!";
    const std::string fresnel = "Set etaFresnelTexName but does not have content!";
    // Each missing or non-string name inside an eta object logs its own message, so one empty
    // object logs two messages and two empty objects log four. The flag stays set whenever the
    // object exists, while a value that is not an object is ignored, returns true and clears the
    // flag.
    const Case cases[] = {
        {"both eta names", R"({"etaTexName":{"etaOutTexName":"air","etaInTexName":"glass"}})", true, {}, true, false},
        {"eta without its inner name", R"({"etaTexName":{"etaOutTexName":"air"}})", false, {eta}, true, false},
        {"eta object empty", R"({"etaTexName":{}})", false, {eta, eta}, true, false},
        {"eta names not strings",
         R"({"etaTexName":{"etaOutTexName":1,"etaInTexName":"g"}})",
         false,
         {eta},
         true,
         false},
        {"eta not an object", R"({"etaTexName":"air"})", true, {}, false, false},
        {"fresnel pair",
         R"({"etaFresnelTexName":{"etaFresnelOutTexName":"a","etaFresnelInTexName":"b"}})",
         true,
         {},
         false,
         true},
        {"fresnel without its outer name",
         R"({"etaFresnelTexName":{"etaFresnelInTexName":"b"}})",
         false,
         {fresnel},
         false,
         true},
        {"both objects empty",
         R"({"etaTexName":{},"etaFresnelTexName":{}})",
         false,
         {eta, eta, fresnel, fresnel},
         true,
         true},
    };
    for (const Case& c : cases) {
        MaterialPreset m;
        m.hasEtaTex = m.hasEtaFresnelTex = true;  // cleared again when the object is absent
        // ok starts as the opposite of the expected result, so the check proves FromJson wrote it.
        bool ok = !c.ok;
        EXPECT_EQ(CapturedErrors([&] { ok = m.FromJson(json::parse(c.text)); }), c.errors) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(m.hasEtaTex, c.hasEta) << c.what;
        EXPECT_EQ(m.hasEtaFresnelTex, c.hasFresnel) << c.what;
    }
    MaterialPreset m;
    // An incomplete eta object still stores the name it has; the missing name stays empty.
    CapturedErrors([&] { m.FromJson(json::parse(R"({"etaTexName":{"etaOutTexName":"air"}})")); });
    EXPECT_EQ(m.etaOutTexName, "air");
    EXPECT_EQ(m.etaInTexName, "");
}

TEST(MaterialPreset, ToJsonWritesFlaggedNamesAndRoundTrips) {
    MaterialPreset plain;
    plain.name = "plain";
    // A default preset writes only type and name.
    EXPECT_EQ(plain.ToJson(), json::parse(R"({"type":"Lambertian","name":"plain"})"));

    MaterialPreset m;
    m.type = MaterialType::Glasses;
    m.name = "glass";
    m.hasSpecTex = true;
    m.specTexName = "white";
    m.hasAlphaTex = true;  // an empty flagged name is still written
    m.diffTexName = "unflagged";
    m.hasEtaTex = true;
    m.etaOutTexName = "air";
    m.etaInTexName = "glassEta";
    m.hasEtaFresnelTex = true;
    m.etaFresnelOutTexName = "fo";
    m.etaFresnelInTexName = "fi";
    // hasAlphaTex with an empty name writes alphaTexName as an empty string, and diffTexName has
    // no flag, so it is left out.
    const json j = m.ToJson();
    EXPECT_EQ(j, json::parse(R"({"type":"Glasses","name":"glass","specTexName":"white","alphaTexName":"",
        "etaTexName":{"etaOutTexName":"air","etaInTexName":"glassEta"},
        "etaFresnelTexName":{"etaFresnelOutTexName":"fo","etaFresnelInTexName":"fi"}})"));

    MaterialPreset back;
    // Reading the output back and writing it again gives the same JSON, with the flags rebuilt
    // from which keys are present.
    ASSERT_TRUE(back.FromJson(j));
    EXPECT_EQ(back.ToJson(), j);
    EXPECT_EQ(back.type, MaterialType::Glasses);
    EXPECT_TRUE(back.hasAlphaTex);
    EXPECT_FALSE(back.hasDiffTex);

    MaterialPreset odd;
    odd.type = 12;
    // A type number outside the table is written as Lambertian, which matches how Inspect reports
    // it.
    EXPECT_EQ(odd.ToJson()["type"], "Lambertian");
}

TEST(MaterialPreset, FindUnknownTextureName) {
    const std::set<std::string> textures{"skin", "white", "opaque"};
    MaterialPreset m;
    m.hasDiffTex = true;
    m.diffTexName = "skin";
    m.hasAlphaTex = true;
    m.alphaTexName = "opaque";
    m.roughnessTexName = "nowhere";  // not flagged: not looked at
    m.hasEtaTex = true;
    m.etaInTexName = "nowhere";  // eta names are left to the table
    std::string unknown = "untouched";
    // Every flagged name is in the set, so the call returns false and the out parameter is left
    // unwritten.
    EXPECT_FALSE(m.FindUnknownTextureName(textures, unknown));
    EXPECT_EQ(unknown, "untouched");

    // Names compare with case; the order is diffuse, specular, alpha, roughness, metallic.
    m.diffTexName = "Skin";
    m.hasMetallicTex = true;
    m.metallicTexName = "chrome";
    // Diffuse 'Skin' and metallic 'chrome' are both unknown; diffuse is checked first, so 'Skin'
    // is reported.
    EXPECT_TRUE(m.FindUnknownTextureName(textures, unknown));
    EXPECT_EQ(unknown, "Skin");
    m.diffTexName = "skin";
    m.hasRoughnessTex = true;
    // Setting hasRoughnessTex brings in 'nowhere', and roughness is checked before metallic.
    EXPECT_TRUE(m.FindUnknownTextureName(textures, unknown));
    EXPECT_EQ(unknown, "nowhere");
    m.alphaTexName = "alphaMissing";
    // Alpha is checked before roughness, so 'alphaMissing' is now reported instead of 'nowhere'.
    EXPECT_TRUE(m.FindUnknownTextureName(textures, unknown));
    EXPECT_EQ(unknown, "alphaMissing");
}

TEST(MaterialPresetGroup, Json) {
    // An empty group is written as [] and reads back empty.
    MaterialPresetGroup empty;
    const json written = empty.ToJson();
    EXPECT_EQ(written, json::array());
    MaterialPresetGroup filled;
    filled.m_MaterialPresets.resize(3);
    // Reading [] into a group of three empties it, so FromJson replaces the list rather than
    // appending to it.
    EXPECT_TRUE(filled.FromJson(written));
    EXPECT_TRUE(filled.m_MaterialPresets.empty());

    // A value that is not an array leaves the group alone.
    filled.m_MaterialPresets.resize(2);
    // Both null and an object return true without touching the two entries.
    EXPECT_TRUE(filled.FromJson(json()));
    EXPECT_TRUE(filled.FromJson(json::object()));
    EXPECT_EQ(filled.m_MaterialPresets.size(), 2u);

    // The first failing element stops the reading; the entries before it stay.
    const json bad = json::parse(R"([{"name":"a"},{"name":"b","etaTexName":{"etaOutTexName":"x"}},{"name":"c"}])");
    bool ok = true;
    // The second element's incomplete eta object logs its message, then the group logs its own
    // failure. Only 'a', read before it, remains, and 'c' is never read.
    EXPECT_EQ(
        CapturedErrors([&] { ok = filled.FromJson(bad); }),
        (Messages{"Set etaTexName but does not have content!", "Error: Failed to recover MaterialPreset from JSON."}));
    EXPECT_FALSE(ok);
    ASSERT_EQ(filled.m_MaterialPresets.size(), 1u);
    EXPECT_EQ(filled.m_MaterialPresets[0].name, "a");

    // Entries travel in order, each read from its defaults.
    MaterialPresetGroup two;
    two.m_MaterialPresets.resize(2);
    two.m_MaterialPresets[0].name = "first";
    two.m_MaterialPresets[0].type = MaterialType::Mirror;
    two.m_MaterialPresets[1].name = "second";
    MaterialPresetGroup back;
    ASSERT_TRUE(back.FromJson(two.ToJson()));
    ASSERT_EQ(back.m_MaterialPresets.size(), 2u);
    EXPECT_EQ(back.m_MaterialPresets[0].type, MaterialType::Mirror);
    EXPECT_EQ(back.m_MaterialPresets[1].name, "second");
    // The second entry comes back as Lambertian, not Mirror, so no state carries over from one
    // element to the next.
    EXPECT_EQ(back.m_MaterialPresets[1].type, MaterialType::Lambertian);
}

TEST(MaterialPreset, LogLinesNameTheMaterialSource) {
    // Captures stdout to check that the log line from Inspect failing on a default preset names
    // its source location.
    testing::internal::CaptureStdout();
    MaterialPreset().Inspect();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MaterialPreset in MorvaneAlgorithm/Material/Material at line "), std::string::npos) << out;
}
