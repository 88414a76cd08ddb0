/*
 * Checks the text form of float and unsigned vectors: formatting with six decimals and comma
 * separators, and parsing that splits on commas and turns each piece into a number with std::stof
 * or the stoul messages. The accept and refuse tables pin down what the parsers tolerate (spaces,
 * extra components, trailing text, hex) and the exact messages of the exceptions they pass on.
 * thrownText turns an expected exception into its message, so each case fits in one EXPECT_EQ. The
 * last tests check the round trip and that a decimal-comma locale changes neither direction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;

namespace {

// Runs fn and returns the message of an Ex it throws; another exception type, or none at all,
// gives a marker string that matches no expected message here.
template <typename Ex, typename Fn>
std::string thrownText(Fn fn) {
    try {
        fn();
    } catch (const Ex& e) {
        return e.what();
    } catch (...) {
        return "<other exception>";
    }
    return "<no exception>";
}

}  // namespace

TEST(VectorString, Formatting) {
    // Each component prints with six decimals, like "%f", and -0.0 keeps its minus sign.
    EXPECT_EQ(formatFloat3({1.0f, 0.5f, -120.0f}), "1.000000,0.500000,-120.000000");
    EXPECT_EQ(formatFloat3({0.1f, 0.0f, -0.0f}), "0.100000,0.000000,-0.000000");
    // -0.0000004 rounds to zero at six decimals but keeps its sign.
    EXPECT_EQ(formatFloat2({29.0f, -0.0000004f}), "29.000000,-0.000000");
    EXPECT_EQ(formatUInt3({512, 512, 300}), "512,512,300");
    // Large values print all their integer digits, as "%f" does.
    EXPECT_EQ(formatFloat(16777216.0f), "16777216.000000");
    // 1e20f is not exactly 1e20; the digits are those of the nearest float, printed in full.
    EXPECT_EQ(formatFloat(1e20f), "100000002004087734272.000000");
}

TEST(VectorString, ParseFloat3Accepts) {
    struct Case {
        const char* text;
        float3 expected;
    };
    // Spaces around a number and text after it are skipped, components after the third are
    // ignored, and hex is accepted.
    const Case cases[] = {
        {"1,2,3", {1, 2, 3}},
        {"1, 2, 3", {1, 2, 3}},
        {"1 , 2 , 3", {1, 2, 3}},
        {"1,2,3,4", {1, 2, 3}},
        {"-0.5,1e2,0x10", {-0.5f, 100.0f, 16.0f}},
        {"+7,\t8abc,9", {7, 8, 9}},
    };
    for (const Case& c : cases) {
        const float3 v = parseFloat3(c.text);
        EXPECT_EQ(v.x, c.expected.x) << c.text;
        EXPECT_EQ(v.y, c.expected.y) << c.text;
        EXPECT_EQ(v.z, c.expected.z) << c.text;
    }
    // inf and nan come through stof as values, not as errors.
    EXPECT_TRUE(std::isinf(parseFloat3("inf,0,0").x));
    EXPECT_TRUE(std::isnan(parseFloat3("0,nan,0").y));
}

TEST(VectorString, ParseFloat3Refuses) {
    struct Case {
        const char* text;
        const char* message;
        bool outOfRange;
    };
    // The comma checks come first: fewer than two commas gives the parser's own message, naming
    // the missing comma. With both commas present, an empty component reaches stof, which throws
    // invalid_argument; 1e39 is beyond float range and throws out_of_range.
    const Case cases[] = {
        {"1,2", "Invalid vector string: less than 3 components (missing second comma).", false},
        {"1,", "Invalid vector string: less than 3 components (missing second comma).", false},
        {"", "Invalid vector string: less than 3 components (missing first comma).", false},
        {"123", "Invalid vector string: less than 3 components (missing first comma).", false},
        {"1,2,", "invalid stof argument", false},
        {"1,,3", "invalid stof argument", false},
        {"1e39,0,0", "stof argument out of range", true},
    };
    for (const Case& c : cases) {
        // The table chooses the exception type thrownText expects, so a wrong type yields the
        // marker string and the case fails.
        if (c.outOfRange) {
            EXPECT_EQ(thrownText<std::out_of_range>([&] { parseFloat3(c.text); }), c.message) << c.text;
        } else {
            EXPECT_EQ(thrownText<std::invalid_argument>([&] { parseFloat3(c.text); }), c.message) << c.text;
        }
    }
}

TEST(VectorString, ParseFloat2) {
    const float2 a = parseFloat2("10,20");
    EXPECT_EQ(a.x, 10.0f);
    EXPECT_EQ(a.y, 20.0f);
    // As with parseFloat3, text after the needed components is ignored.
    const float2 b = parseFloat2("10,20,30");
    EXPECT_EQ(b.x, 10.0f);
    EXPECT_EQ(b.y, 20.0f);
    EXPECT_EQ(thrownText<std::invalid_argument>([] { parseFloat2("10"); }),
              "Invalid vector2 string: less than 2 components (missing comma).");
    EXPECT_EQ(thrownText<std::invalid_argument>([] { parseFloat2(""); }),
              "Invalid vector2 string: less than 2 components (missing comma).");
    EXPECT_EQ(thrownText<std::invalid_argument>([] { parseFloat2("x,1"); }), "invalid stof argument");
}

TEST(VectorString, ParseUInt3GoesThroughFloat) {
    // The value passes through a float: 16777217 has no float form and comes back as 16777216.
    const uint3 a = parseUInt3("16777217,1,1");
    EXPECT_EQ(a.x, 16777216u);
    EXPECT_EQ(a.y, 1u);
    // 1.9 gives 1, so the fraction is dropped, not rounded.
    const uint3 b = parseUInt3("1.9,2,3");
    EXPECT_EQ(b.x, 1u);
    EXPECT_EQ(b.y, 2u);
    EXPECT_EQ(b.z, 3u);
    EXPECT_EQ(thrownText<std::invalid_argument>([] { parseUInt3("512,x,512"); }), "invalid stoul argument");
    EXPECT_EQ(thrownText<std::out_of_range>([] { parseUInt3("1,99999999999999999999999,1"); }),
              "stoul argument out of range");
    // One past the 32-bit unsigned maximum is also refused with the stoul out-of-range message.
    EXPECT_EQ(thrownText<std::out_of_range>([] { parseUInt3("1,4294967296,1"); }), "stoul argument out of range");
}

TEST(VectorString, RoundTripKeepsSixDecimals) {
    const float3 v{123.456789f, -0.000123f, 98765.4321f};
    const float3 back = parseFloat3(formatFloat3(v));
    // Six decimals leave a rounding error of at most 5e-7, plus a relative allowance for the float
    // spacing of the larger components.
    EXPECT_NEAR(back.x, v.x, 5e-7 + 1e-6 * std::fabs(v.x));
    EXPECT_NEAR(back.y, v.y, 5e-7);
    EXPECT_NEAR(back.z, v.z, 5e-7 + 1e-6 * std::fabs(v.z));
}

TEST(VectorString, IndependentOfTheProcessLocale) {
    MorvaneTest::CommaDecimalLocale german;
    MORVANE_REQUIRE_COMMA_LOCALE(german);
    // The locale is really active: the C library now writes a decimal comma.
    char probe[32];
    std::snprintf(probe, sizeof(probe), "%f", 1.5);
    ASSERT_STREQ(probe, "1,500000");

    // Output keeps the decimal point, so the comma separators stay unambiguous, and input with
    // points still parses under the comma locale.
    EXPECT_EQ(formatFloat3({1.5f, 2.0f, 3.0f}), "1.500000,2.000000,3.000000");
    const float3 v = parseFloat3("1.5,2.25,-3.75");
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, 2.25f);
    EXPECT_EQ(v.z, -3.75f);
    EXPECT_EQ(MaxComponent(v), 2.25f);
}

TEST(VectorString, MaxComponent) {
    // Each case puts the maximum in a different component.
    EXPECT_EQ(MaxComponent({3, 1, 2}), 3.0f);
    EXPECT_EQ(MaxComponent({1, 5, 2}), 5.0f);
    EXPECT_EQ(MaxComponent({1, 2, 7}), 7.0f);
}
