/*
 * Tests how TexturePreset checks itself, reads and writes JSON, and how TexturePresetGroup carries
 * a list of presets as a JSON array. Inspect and FromJson run inside CapturedErrors, so each test
 * compares the logged error messages in order and checks the returned flag beside them. Most cases
 * change one field of a default preset, so they rely on the constant middle-grey defaults that the
 * first test pins down. The round-trip test runs under a comma-decimal locale, so written numbers
 * must still parse back to the same floats.
 */
#include <gtest/gtest.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Material/TexturePreset.h"
#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using json = nlohmann::json;
using Messages = std::vector<std::string>;

namespace {

// Builds a Map preset named "map" with the given path type and file; every other field keeps its
// default, so the channel stays 3.
TexturePreset namedMap(int32_t pathType, const char* file) {
    TexturePreset t;
    t.name = "map";
    t.type = TextureType::Map;
    t.pathType = pathType;
    t.filePath = file;
    return t;
}

// The message parseFloat3 throws for `text`.
std::string parserMessage(const std::string& text) {
    // Expected messages for bad value text are built from the parser's own message, so the tests
    // do not copy parseFloat3's wording; "(no exception)" is returned if the text parses, which
    // makes the expectation fail visibly.
    try {
        parseFloat3(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace

// A default preset fails only on its empty name: once it is named, Inspect logs nothing and the
// rest of the defaults are already valid.
TEST(TexturePreset, DefaultFailsInspectOnlyForItsName) {
    TexturePreset t;
    bool ok = true;
    // ok starts true, so a false can only come from Inspect's return value.
    EXPECT_EQ(CapturedErrors([&] { ok = t.Inspect(); }), Messages{"Invalid name in TexturePreset"});
    EXPECT_FALSE(ok);

    t.name = "grey";
    EXPECT_EQ(CapturedErrors([&] { ok = t.Inspect(); }), Messages{});
    EXPECT_TRUE(ok);
    // A valid constant colour of middle grey.
    EXPECT_EQ(t.type, TextureType::Constant);
    EXPECT_EQ(t.channel, 3);
    EXPECT_EQ(t.colorValue.x, 0.5f);
    EXPECT_EQ(t.colorValue.y, 0.5f);
    EXPECT_EQ(t.colorValue.z, 0.5f);
    EXPECT_EQ(t.scalarValue, 0.5f);
    EXPECT_EQ(t.mapAlbedoScale, 1.0f);
    EXPECT_EQ(t.pathType, PathType::None);
}

// Inspect does not stop at the first failing check: each failure logs its own message, always in
// the order name, channel, pathType, filePath.
TEST(TexturePreset, InspectRunsEveryCheck) {
    struct Case {
        const char* what;
        TexturePreset texture;
        Messages errors;
    };
    // Channel 2 is neither 1 nor 3, so only the channel check fails.
    TexturePreset channel2;
    channel2.name = "c";
    channel2.channel = 2;
    TexturePreset nothing;
    nothing.channel = 0;
    TexturePreset constantWithoutFile;  // a constant needs no file and no path type
    constantWithoutFile.name = "k";
    constantWithoutFile.channel = 1;
    // An empty name, channel 7, path type None and an empty file together trip all four checks.
    TexturePreset blankMap = namedMap(PathType::None, "");
    blankMap.name.clear();
    blankMap.channel = 7;
    const Case cases[] = {
        {"channel 2", channel2, {"In TexturePreset, channel should be 1 or 3"}},
        {"no name and channel 0",
         nothing,
         {"Invalid name in TexturePreset", "In TexturePreset, channel should be 1 or 3"}},
        {"constant needs no file", constantWithoutFile, {}},
        {"map with a relative file", namedMap(PathType::Relative, "skin.png"), {}},
        {"map with path type None", namedMap(PathType::None, "skin.png"), {"pathType cannot be none"}},
        {"map with path type None and no file",
         namedMap(PathType::None, ""),
         {"pathType cannot be none", "Invalid filePath for map in TexturePreset"}},
        {"every fault at once",
         blankMap,
         {"Invalid name in TexturePreset", "In TexturePreset, channel should be 1 or 3", "pathType cannot be none",
          "Invalid filePath for map in TexturePreset"}},
    };
    for (const Case& c : cases) {
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = c.texture.Inspect(); }), c.errors) << c.what;
        // The flag must be false exactly when at least one message was logged.
        EXPECT_EQ(ok, c.errors.empty()) << c.what;
    }
}

// A numeric channel is truncated to an integer (3.7 gives 3) while a text channel is refused and
// the default 3 stays. "Value", unknown names and lower-case names are resolved as shown. Missing
// keys log in the order channel, name, type, and a non-object such as [1] logs the same three
// messages as {}.
TEST(TexturePreset, FromJson) {
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        Messages errors;
        int32_t type;
        int32_t channel;
    };
    // For failing cases the expected type and channel are the fields stored before the failure,
    // for example channel 2 or type Map, or the defaults when nothing was read.
    const Case cases[] = {
        {"channel 3.7 is truncated",
         R"({"name":"a","type":"Constant","channel":3.7,"value":"1,2,3"})",
         true,
         {},
         TextureType::Constant,
         3},
        {"channel as text",
         R"({"name":"a","type":"Constant","channel":"3"})",
         false,
         {"Channel of the texture must be provided."},
         TextureType::Constant,
         3},
        {"type Value is Constant",
         R"({"name":"a","type":"Value","channel":1,"value":0.25})",
         true,
         {},
         TextureType::Constant,
         1},
        {"type in small letters",
         R"({"name":"a","type":"map","channel":1,"pathType":"Absolute","filePath":"x.png"})",
         true,
         {},
         TextureType::Map,
         1},
        {"unknown type is Constant", R"({"name":"a","type":"Image","channel":1})", true, {}, TextureType::Constant, 1},
        {"missing name",
         R"({"type":"Constant","channel":1})",
         false,
         {"name of the texture must be provided."},
         TextureType::Constant,
         1},
        {"type not a string",
         R"({"name":"a","type":1,"channel":1})",
         false,
         {"type of the texture must be provided."},
         TextureType::Constant,
         1},
        {"no keys at all",
         "{}",
         false,
         {"Channel of the texture must be provided.", "name of the texture must be provided.",
          "type of the texture must be provided."},
         TextureType::Constant,
         3},
        {"not an object",
         "[1]",
         false,
         {"Channel of the texture must be provided.", "name of the texture must be provided.",
          "type of the texture must be provided."},
         TextureType::Constant,
         3},
        {"constant of channel 2",
         R"({"name":"a","type":"Constant","channel":2,"value":"1,2,3"})",
         false,
         {"Error found in channel num"},
         TextureType::Constant,
         2},
        {"map without a file",
         R"({"name":"a","type":"Map","channel":3,"pathType":"Demo"})",
         false,
         {"filePath of the texture must be provided."},
         TextureType::Map,
         3},
        {"map without pathType",
         R"({"name":"a","type":"Map","channel":3,"filePath":"f.png"})",
         false,
         {"pathType of the texture must be provided."},
         TextureType::Map,
         3},
        {"value text with two parts",
         R"({"name":"a","type":"Constant","channel":3,"value":"1,2"})",
         false,
         {"Load TexturePreset json block error: " + parserMessage("1,2")},
         TextureType::Constant,
         3},
    };
    for (const Case& c : cases) {
        TexturePreset t;
        // ok starts opposite to the expected result, so the check passes only if FromJson's return
        // value was really assigned.
        bool ok = !c.ok;
        EXPECT_EQ(CapturedErrors([&] { ok = t.FromJson(json::parse(c.text)); }), c.errors) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(t.type, c.type) << c.what;
        EXPECT_EQ(t.channel, c.channel) << c.what;
    }
}

// The "value" key is read by the channel: channel 1 takes a number and channel 3 takes text. A
// value of the wrong kind is skipped without an error, so FromJson still returns true and the
// default stays.
TEST(TexturePreset, FromJsonTakesValuesOnlyOfTheirKind) {
    TexturePreset t;
    ASSERT_TRUE(t.FromJson(json::parse(R"({"name":"s","type":"Constant","channel":1,"value":0.25})")));
    EXPECT_EQ(t.scalarValue, 0.25f);

    // A channel-3 constant takes only a text; a number keeps the default grey.
    t = TexturePreset();
    ASSERT_TRUE(t.FromJson(json::parse(R"({"name":"c","type":"Constant","channel":3,"value":0.9})")));
    EXPECT_EQ(t.colorValue.x, 0.5f);
    EXPECT_EQ(t.colorValue.z, 0.5f);

    // A channel-1 constant takes only a number.
    t = TexturePreset();
    ASSERT_TRUE(t.FromJson(json::parse(R"({"name":"s","type":"Constant","channel":1,"value":"0.9"})")));
    EXPECT_EQ(t.scalarValue, 0.5f);

    // A map reads its file fields and ignores "value"; a mistyped scale is skipped.
    t = TexturePreset();
    // The scale "2" is text, so it is skipped and stays 1.0; "value" is not read for a map, so the
    // scalar stays 0.5.
    ASSERT_TRUE(t.FromJson(json::parse(
        R"({"name":"m","type":"Map","channel":1,"pathType":"Relative","filePath":"a/b.png","mapAlbedoScale":"2","value":0.1})")));
    EXPECT_EQ(t.pathType, PathType::Relative);
    EXPECT_EQ(t.filePath, "a/b.png");
    EXPECT_EQ(t.mapAlbedoScale, 1.0f);
    EXPECT_EQ(t.scalarValue, 0.5f);

    // A map without "pathType" has read its file before it stops.
    t = TexturePreset();
    // The messages are captured only to keep them out of the output. filePath and mapAlbedoScale
    // are read before the pathType check fails.
    CapturedErrors([&] {
        EXPECT_FALSE(
            t.FromJson(json::parse(R"({"name":"m","type":"Map","channel":3,"filePath":"f.png","mapAlbedoScale":3})")));
    });
    EXPECT_EQ(t.filePath, "f.png");
    EXPECT_EQ(t.mapAlbedoScale, 3.0f);
    EXPECT_EQ(t.pathType, PathType::None);
}

// ToJson writes "value" only for a constant and the file keys only for a map. A channel-3 colour
// becomes text of three six-decimal numbers joined by commas, and the channel is written as an
// unsigned number.
TEST(TexturePreset, ToJsonWritesTheKeysOfItsKind) {
    TexturePreset scalar;
    scalar.name = "s";
    scalar.channel = 1;
    scalar.scalarValue = 0.25f;
    EXPECT_EQ(scalar.ToJson(), json::parse(R"({"name":"s","type":"Constant","channel":1,"value":0.25})"));
    EXPECT_TRUE(scalar.ToJson()["channel"].is_number_unsigned());

    TexturePreset colour;
    colour.name = "c";
    colour.colorValue = make_float3(1.0f, 0.25f, 0.0f);
    EXPECT_EQ(colour.ToJson(),
              json::parse(R"({"name":"c","type":"Constant","channel":3,"value":"1.000000,0.250000,0.000000"})"));

    TexturePreset map = namedMap(PathType::Demo, "Tex/skin.png");
    map.channel = 1;
    map.mapAlbedoScale = 0.5f;
    EXPECT_EQ(
        map.ToJson(),
        json::parse(
            R"({"name":"map","type":"Map","channel":1,"pathType":"Demo","filePath":"Tex/skin.png","mapAlbedoScale":0.5})"));
    map.type = 5;  // any type but Map is written as a constant
    // Path type 9 has no name, so it is written as "None".
    map.pathType = 9;
    EXPECT_EQ(map.ToJson()["type"], "Constant");
    map.type = TextureType::Map;
    EXPECT_EQ(map.ToJson()["pathType"], "None");

    TexturePreset channel2;
    channel2.name = "x";
    channel2.channel = 2;
    json written;
    // With channel 2 ToJson logs an error and omits "value", but still returns name, type and
    // channel.
    EXPECT_EQ(CapturedErrors([&] { written = channel2.ToJson(); }), Messages{"Error found in channel num"});
    EXPECT_EQ(written, json::parse(R"({"name":"x","type":"Constant","channel":2})"));
}

// Under a comma-decimal locale the colour text must still use a dot, or FromJson could not read it
// back. 0.125, 0.75 and 2.5 are exact in binary, so EXPECT_EQ can compare them directly. The map
// keeps its default grey, so its colour checks compare defaults.
TEST(TexturePreset, JsonRoundTripUnderACommaLocale) {
    MorvaneTest::CommaDecimalLocale locale;
    MORVANE_REQUIRE_COMMA_LOCALE(locale);
    TexturePreset colour;
    colour.name = "c";
    colour.colorValue = make_float3(0.125f, 0.75f, 2.5f);
    TexturePreset map = namedMap(PathType::Absolute, "/data/skin.jpg");
    map.mapAlbedoScale = 1.5f;
    for (const TexturePreset& original : {colour, map}) {
        const std::string text = original.ToJson().dump();
        TexturePreset back;
        ASSERT_TRUE(back.FromJson(json::parse(text))) << text;
        EXPECT_EQ(back.ToJson(), original.ToJson()) << text;
        EXPECT_EQ(back.colorValue.x, original.colorValue.x);
        EXPECT_EQ(back.colorValue.z, original.colorValue.z);
    }
}

TEST(TexturePresetGroup, Json) {
    // An empty group is written as null and reads back empty.
    TexturePresetGroup empty;
    // An empty group is written as null, not as an empty array.
    const json written = empty.ToJson();
    EXPECT_TRUE(written.is_null());
    TexturePresetGroup filled;
    filled.m_TexturePresets.resize(2);
    // FromJson returns true on null but leaves the two existing entries as they were; only an
    // array replaces them.
    EXPECT_TRUE(filled.FromJson(written));  // null is no array: the group stays
    EXPECT_EQ(filled.m_TexturePresets.size(), 2u);
    EXPECT_TRUE(filled.FromJson(json::array()));
    EXPECT_TRUE(filled.m_TexturePresets.empty());

    // Entries travel in order.
    TexturePresetGroup group;
    group.m_TexturePresets.resize(2);
    group.m_TexturePresets[0].name = "first";
    group.m_TexturePresets[1] = namedMap(PathType::Relative, "b.png");
    const json two = group.ToJson();
    ASSERT_TRUE(two.is_array());
    TexturePresetGroup back;
    ASSERT_TRUE(back.FromJson(two));
    ASSERT_EQ(back.m_TexturePresets.size(), 2u);
    EXPECT_EQ(back.m_TexturePresets[0].name, "first");
    EXPECT_EQ(back.m_TexturePresets[1].filePath, "b.png");

    // The first failing element stops the reading; the entries before it stay.
    const json bad = json::parse(
        R"([{"name":"a","type":"Constant","channel":1},{"name":"b","type":"Constant"},{"name":"c","type":"Constant","channel":1}])");
    bool ok = true;
    EXPECT_EQ(
        CapturedErrors([&] { ok = back.FromJson(bad); }),
        (Messages{"Channel of the texture must be provided.", "Error: Failed to recover TexturePreset from JSON."}));
    EXPECT_FALSE(ok);
    ASSERT_EQ(back.m_TexturePresets.size(), 1u);
    EXPECT_EQ(back.m_TexturePresets[0].name, "a");
}

TEST(TexturePreset, LogLinesNameTheTextureSource) {
    // The log line goes to standard output and carries the source path and line, so it is captured
    // from stdout rather than through CapturedErrors.
    testing::internal::CaptureStdout();
    TexturePreset().Inspect();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Invalid name in TexturePreset in MorvaneAlgorithm/Material/Texture at line "),
              std::string::npos)
        << out;
}
