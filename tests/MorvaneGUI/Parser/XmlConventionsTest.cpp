/*
 * Tests the shared XML attribute helpers. It covers splitting a float list, with one logged line
 * per refused item, and number reading and writing that ignores a comma-decimal process locale. It
 * also covers taking a file name from either separator style, looking up attributes by name
 * ignoring case, lenient scalar reads and vector reads that check their item count.
 */
#include <gtest/gtest.h>

#include <QDomDocument>

#include <string>
#include <vector>

#include "MorvaneGUI/Parser/XmlConventions.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::CaptureLog;

namespace {

// One of these lines is logged for each item that holds no usable number; the range line is logged
// for an item too large for a float.
const std::string kInvalid = "invalid argument for converting string into float value";
const std::string kRange = "conversion exceeds the representable range of data";

struct ListCase {
    const char* text;
    std::vector<float> values;
    std::vector<std::string> errors;
};

// Traces: an empty item in the middle or at the front is logged and dropped, but a trailing comma
// is not; "2.5abc" keeps its leading number silently; "1e40" is dropped with the range line; nan
// and both infinities are each refused.
void checkListCases() {
    const ListCase cases[] = {
        {" 1.5 , 2", {1.5f, 2.0f}, {}},
        {"1,,2", {1.0f, 2.0f}, {kInvalid}},
        {"1,2,", {1.0f, 2.0f}, {}},
        {",1", {1.0f}, {kInvalid}},
        {"", {}, {}},
        {"1e40,3", {3.0f}, {kRange}},
        {"2.5abc,-0.25", {2.5f, -0.25f}, {}},
        {"x,4", {4.0f}, {kInvalid}},
        {"nan,inf,-inf,7", {7.0f}, {kInvalid, kInvalid, kInvalid}},
    };
    for (const ListCase& c : cases) {
        std::vector<float> values;
        const auto log = CaptureLog([&] { values = parseFloatList(QString::fromUtf8(c.text)); });
        EXPECT_EQ(values, c.values) << '"' << c.text << '"';
        EXPECT_EQ(log.guiErrors, c.errors) << '"' << c.text << '"';
    }
}

// The caller owns the document; a failed parse fails the test and returns a null element.
QDomElement parseElement(QDomDocument& document, const char* xml) {
    EXPECT_TRUE(document.setContent(QByteArray(xml)));
    return document.documentElement();
}

}  // namespace

TEST(XmlConventions, ParseFloatListSplitsConvertsAndLogsBadItems) { checkListCases(); }

TEST(XmlConventions, NumbersIgnoreTheProcessLocale) {
    MorvaneTest::CommaDecimalLocale locale;
    MORVANE_REQUIRE_COMMA_LOCALE(locale);
    // The same list cases must give the same values and errors under a comma-decimal locale.
    checkListCases();

    QDomDocument document;
    QDomElement element = parseElement(document, "<a f=\"2.5\" g=\"2,5\"/>");
    float f = 0.0f, g = 1.0f;
    EXPECT_TRUE(readFloat(element, "f", f));
    EXPECT_TRUE(readFloat(element, "g", g));
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(g, 0.0f);  // a decimal comma is no number
    writeFloat(element, "h", 0.75f);
    // Writing uses a decimal point regardless of the process locale.
    EXPECT_EQ(element.attribute("h"), "0.75");
}

TEST(XmlConventions, FileNameFromPath) {
    EXPECT_EQ(fileNameFromPath("scene.xml"), "scene.xml");
    EXPECT_EQ(fileNameFromPath("/a/b/scene.xml"), "scene.xml");
    EXPECT_EQ(fileNameFromPath("C:\\a\\b/c\\scene.xml"), "scene.xml");
    EXPECT_EQ(fileNameFromPath("a/b\\c/scene.xml"), "scene.xml");
    // A path ending in a separator has no file name, so the result is empty.
    EXPECT_EQ(fileNameFromPath("dir/"), "");
    EXPECT_EQ(fileNameFromPath(""), "");
}

TEST(XmlConventions, AttributesMatchIgnoringCase) {
    QDomDocument document;
    const QDomElement element = parseElement(document, "<a VaLuE=\"3\" other=\"x\"/>");
    EXPECT_TRUE(hasAttributeNoCase(element, "value"));
    // Returns the attribute's name as written in the element, not its value.
    EXPECT_EQ(attributeNoCase(element, "VALUE"), "VaLuE");
    EXPECT_FALSE(hasAttributeNoCase(element, "valu"));
    EXPECT_EQ(attributeNoCase(element, "missing"), "");
}

TEST(XmlConventions, ScalarAttributesReadLeniently) {
    QDomDocument document;
    const QDomElement element = parseElement(
        document, "<a f=\" 1.25 \" word=\"abc\" nan=\"nan\" inf=\"-inf\" big=\"1e40\" i=\"-7\" frac=\"12.5\" "
                  "u=\"-1\" s1=\"ON\" s2=\"true\" s3=\"1\"/>");
    struct FloatCase {
        const char* name;
        float value;
    };
    // readFloat returns true whenever the attribute exists, and stores 0 for text without a
    // number, non-finite values and values beyond the float range.
    for (const FloatCase& c : {FloatCase{"f", 1.25f}, FloatCase{"word", 0.0f}, FloatCase{"nan", 0.0f},
                               FloatCase{"inf", 0.0f}, FloatCase{"big", 0.0f}}) {
        float v = 99.0f;
        EXPECT_TRUE(readFloat(element, c.name, v));
        EXPECT_EQ(v, c.value) << c.name;
    }
    float untouched = 99.0f;
    EXPECT_FALSE(readFloat(element, "absent", untouched));
    EXPECT_EQ(untouched, 99.0f);

    int32_t i = 0;
    EXPECT_TRUE(readInt(element, "i", i));
    EXPECT_EQ(i, -7);
    EXPECT_TRUE(readInt(element, "frac", i));
    // Fractional text is not an integer: the attribute counts as present, and 0 is stored.
    EXPECT_EQ(i, 0);
    uint32_t u = 5;
    EXPECT_TRUE(readUInt(element, "u", u));
    EXPECT_EQ(u, 0u);

    bool on = false;
    // Only "ON" switches on; "true" and "1" store false but still report the attribute as read.
    EXPECT_TRUE(readSwitch(element, "s1", on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(readSwitch(element, "s2", on));
    EXPECT_FALSE(on);
    on = true;
    EXPECT_TRUE(readSwitch(element, "s3", on));
    EXPECT_FALSE(on);
}

TEST(XmlConventions, VectorAttributesCheckTheirCount) {
    QDomDocument document;
    const QDomElement element =
        parseElement(document, "<a two=\"1,2\" three=\"1,2,3\" ints=\"2.9,-0.5,7\" big=\"1e30,2,3\"/>");
    float2 v2{9.0f, 9.0f};
    float3 v3{9.0f, 9.0f, 9.0f};
    std::vector<std::string> errors;
    ListRead result{};
    errors = CaptureLog([&] { result = readFloat2(element, "three", v2); }).guiErrors;
    // Three items where two are expected give WrongCount, log the count error and leave the target
    // unchanged.
    EXPECT_EQ(result, ListRead::WrongCount);
    EXPECT_EQ(errors, std::vector<std::string>{"Incorrect number of data loads"});
    EXPECT_EQ(v2.x, 9.0f);
    EXPECT_EQ(readFloat3(element, "three", v3), ListRead::Ok);
    EXPECT_EQ(v3.z, 3.0f);
    EXPECT_EQ(readFloat3(element, "absent", v3), ListRead::Absent);

    uint3 u{9, 9, 9};
    EXPECT_EQ(readUInt3(element, "ints", u), ListRead::Ok);
    // Items truncate toward zero, so 2.9 gives 2 and -0.5 gives 0.
    EXPECT_EQ(u.x, 2u);
    EXPECT_EQ(u.y, 0u);
    EXPECT_EQ(u.z, 7u);
    // Beyond the integer range: a defined, saturated value.
    EXPECT_EQ(readUInt3(element, "big", u), ListRead::Ok);
    EXPECT_EQ(u.x, 4294967295u);
    EXPECT_EQ(u.y, 2u);
}
