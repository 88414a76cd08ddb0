/*
 * Checks the film preset's plain settings: Reset bringing back every default, and Inspect
 * accepting only sides from 1 to 4096, logging one error otherwise. It also checks that FromJson
 * sets the committed size and type while the pending size stays, that CommitResolution copies the
 * pending size in, and that ToJson writes what FromJson reads back. Logged errors are captured and
 * compared as whole lists.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Camera/FilmPreset.h"
#include "support/LogCapture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using json = nlohmann::json;

TEST(FilmPreset, ResetRestoresEveryDefault) {
    FilmPreset f;
    // Every field is first moved off its default, so each check after Reset shows that field was
    // restored.
    f.width = f.height = f.PendingWidth = f.PendingHeight = 7;
    f.AlphaBackground = true;
    f.AlphaWeighted = false;
    f.type = 1;
    f.SppNeedLimitation = false;
    f.SppLimitationNum = 3;
    f.OneChannelMaxValue = 1;
    f.SaveCode = 4;
    f.SaveName = "other";
    f.AlphaThreshold = 0.1f;
    f.MaxPointsCount = 9;
    f.Reset();
    EXPECT_EQ(f.width, 1024u);
    EXPECT_EQ(f.height, 768u);
    EXPECT_EQ(f.PendingWidth, 1024u);
    EXPECT_EQ(f.PendingHeight, 768u);
    EXPECT_FALSE(f.AlphaBackground);
    EXPECT_TRUE(f.AlphaWeighted);
    EXPECT_EQ(f.type, 0);
    EXPECT_TRUE(f.SppNeedLimitation);
    EXPECT_EQ(f.SppLimitationNum, 2052);
    EXPECT_EQ(f.OneChannelMaxValue, 5.0f);
    EXPECT_EQ(f.SaveCode, 0);
    EXPECT_EQ(f.SaveName, "Image");
    EXPECT_EQ(f.AlphaThreshold, 0.75f);
    EXPECT_EQ(f.MaxPointsCount, 5000);
}

TEST(FilmPreset, InspectBoundsBothSidesToOneThrough4096) {
    struct Case {
        uint64_t w, h;
        bool ok;
    };
    // The bounds 1 and 4096 pass on both sides; 0 and 4097 fail on either side.
    const Case cases[] = {{4096, 4096, true}, {1, 1, true},  {4097, 16, false},
                          {16, 4097, false},  {0, 768, false}, {1024, 0, false}};
    for (const Case& c : cases) {
        FilmPreset f;
        f.width = c.w;
        f.height = c.h;
        // Starting at the opposite of the expected result means a call that never assigns ok fails
        // the check.
        bool ok = !c.ok;
        const auto errors = CapturedErrors([&] { ok = f.Inspect(); });
        EXPECT_EQ(ok, c.ok) << c.w << " x " << c.h;
        EXPECT_EQ(errors, c.ok ? std::vector<std::string>{}
                               : std::vector<std::string>{"invalid width or height in FilmPreset"});
    }
}

TEST(FilmPreset, JsonSetsTheCommittedSizeAndCommitTakesThePendingOne) {
    FilmPreset f;
    // Both "gbuffers" here and "GBuffers" from ToJson read as type 1; JSON sets width and height,
    // never the pending pair.
    EXPECT_TRUE(f.FromJson(json::parse(R"({"Resolution": {"width": 800, "height": 600}, "type": "gbuffers"})")));
    EXPECT_EQ(f.width, 800u);
    EXPECT_EQ(f.height, 600u);
    EXPECT_EQ(f.PendingWidth, 1024u);
    EXPECT_EQ(f.PendingHeight, 768u);
    EXPECT_EQ(f.type, 1);

    // A reset-resolution request without new panel values commits the pending pair.
    EXPECT_TRUE(f.CommitResolution());
    EXPECT_EQ(f.width, 1024u);
    EXPECT_EQ(f.height, 768u);

    // "GBuffer" is no match; a non-string type and a mistyped width are skipped.
    EXPECT_TRUE(f.FromJson(json::parse(R"({"type": "GBuffer"})")));
    EXPECT_EQ(f.type, 0);
    f.type = 1;
    // The numeric type is skipped, leaving 1; width "640" is skipped, leaving 1024; height 480.9
    // is read as 480.
    EXPECT_TRUE(f.FromJson(json::parse(R"({"type": 1, "Resolution": {"width": "640", "height": 480.9}})")));
    EXPECT_EQ(f.type, 1);
    EXPECT_EQ(f.width, 1024u);
    EXPECT_EQ(f.height, 480u);

    // A negative size is read, then refused by the check.
    EXPECT_TRUE(f.FromJson(json::parse(R"({"Resolution": {"width": -1}})")));
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(f.Inspect()); }).size(), 1u);
}

TEST(FilmPreset, JsonRoundTrip) {
    FilmPreset f;
    f.width = 333;
    f.height = 4096;
    f.type = 1;
    const json j = f.ToJson();
    // Type is written as text: "GBuffers" for 1 and "RGB" for the default 0.
    EXPECT_EQ(j, json::parse(R"({"Resolution": {"width": 333, "height": 4096}, "type": "GBuffers"})"));
    FilmPreset back;
    EXPECT_TRUE(back.FromJson(json::parse(j.dump())));
    EXPECT_EQ(back.width, 333u);
    EXPECT_EQ(back.height, 4096u);
    EXPECT_EQ(back.type, 1);
    EXPECT_EQ(FilmPreset().ToJson()["type"], "RGB");
}
