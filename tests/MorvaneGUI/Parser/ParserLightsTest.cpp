// The VisLight and SceneLight elements, read and written on their own.
#include <gtest/gtest.h>

#include <QDomDocument>

#include <memory>
#include <string>
#include <vector>

#include "ParserTestSupport.h"

using namespace MorvaneAlgorithm;
using namespace MorvaneGUI;
using Messages = std::vector<std::string>;

namespace {

// Prefix that readSceneLight logs for an unknown child, both directly under SceneLight and inside
// HdrEnvironmentLight; readVisLight logs a different "Scene Xml" prefix, checked inline in
// VisLightReading.
const std::string kUnwantedGeometry = "Unwanted tag name while parsering Scene Geometry Xml: ";

// Each test owns one ParserScene, and reads add into its current preset until something replaces
// that preset, so the light lists grow across consecutive reads in the same test.
class Lights : public ::testing::Test {
protected:
    // The readers write into parser.scenePreset, so the preset must exist before the first read.
    void SetUp() override { parser.scenePreset = std::make_shared<ScenePreset>(); }

    // Reads the children of the root of `xml` with `reader`.
    bool read(bool (ParserScene::*reader)(const QDomNodeList&), const std::string& xml) {
        QDomDocument document;
        // A malformed test string fails here with the string printed, instead of quietly handing
        // the reader an empty node list.
        EXPECT_TRUE(document.setContent(QByteArray::fromStdString(xml))) << xml;
        bool ok = false;
        // The reader gets the root's child nodes, not the root, so the root tag name is never
        // looked at. Each call overwrites `log`, so later checks see only this read's messages.
        // The result comes back through `ok` because CaptureLog returns the log.
        log = MorvaneTest::CaptureLog([&] { ok = (parser.*reader)(document.documentElement().childNodes()); });
        return ok;
    }
    // Writes an element of `from` and reads it back into this fixture's new preset.
    bool roundTrip(ParserScene& from, QDomElement (ParserScene::*writer)(),
                   bool (ParserScene::*reader)(const QDomNodeList&)) {
        // The writer runs on `from`, a different parser, so the fixture can only learn the source
        // values through the written XML.
        const QDomElement element = (from.*writer)();
        EXPECT_FALSE(element.isNull());
        QDomDocument document;
        // importNode deep-copies the element into a document of its own, where it becomes the root
        // that is serialized below.
        document.appendChild(document.importNode(element, true));
        // A new preset here discards earlier state, so every value compared afterwards came from
        // the written text.
        parser.scenePreset = std::make_shared<ScenePreset>();
        // Going through toString and a fresh parse tests the textual form, not only the DOM tree.
        return read(reader, document.toString().toStdString());
    }

    // Both return references into whichever preset is current; roundTrip and the loop in
    // EnvironmentReading replace it, so a reference taken earlier would no longer refer to the
    // fixture's preset.
    VisLightManagerPreset& lights() { return parser.scenePreset->m_VisLightManagerPreset; }
    HdrEnvironmentLightPreset& environment() { return parser.scenePreset->m_HdrEnvironmentLightPreset; }

    ParserScene parser;
    MorvaneTest::CapturedLog log;
};

}  // namespace

TEST_F(Lights, VisLightReading) {
    // A bare element is accepted, adds no light and leaves useVisLight On.
    EXPECT_TRUE(read(&ParserScene::readVisLight, "<VisLight/>"));
    EXPECT_TRUE(lights().PointLights.empty());
    EXPECT_EQ(lights().useVisLight, Switch::On);

    // Child tag names match regardless of case (pointlight), and an unknown child inside a point
    // light (Extra) does not fail the read.
    ASSERT_TRUE(read(&ParserScene::readVisLight,
                     "<VisLight><PointLight/><pointlight><Radius value=\"2\"/><Extra/></pointlight></VisLight>"));
    // This read appends rather than replaces: two lights from the previous read plus one here make
    // three.
    ASSERT_TRUE(read(&ParserScene::readVisLight, "<VisLight><PointLight><Distance value=\"5\"/></PointLight></VisLight>"));
    ASSERT_EQ(lights().PointLights.size(), 3u);
    // The first entry came from a bare PointLight, so these are the values each omitted field
    // receives.
    const Vis_PointLightPreset& p = lights().PointLights[0];
    EXPECT_EQ(p.radiance.x, 1.0f);
    EXPECT_EQ(p.radiance.z, 1.0f);
    EXPECT_EQ(p.scale, 4.0f);
    EXPECT_EQ(p.radius, 0.05f);
    EXPECT_EQ(p.distance, 100.0f);
    EXPECT_EQ(p.latitude, 86.0f);
    EXPECT_EQ(p.longitude, 279.0f);
    EXPECT_EQ(lights().PointLights[1].radius, 2.0f);
    EXPECT_EQ(lights().PointLights[2].distance, 5.0f);

    std::string seven;
    // Seven directional lights with latitude i on the i-th show that order is kept and that the
    // list takes at least seven, so index 6 must hold latitude 6.
    for (int i = 0; i < 7; ++i) seven += "<DirectionalLight><SphericalCoordinate latitude=\"" + std::to_string(i) + "\"/></DirectionalLight>";
    ASSERT_TRUE(read(&ParserScene::readVisLight, "<VisLight>" + seven + "</VisLight>"));
    ASSERT_EQ(lights().DirectionalLights.size(), 7u);
    EXPECT_EQ(lights().DirectionalLights[6].latitude, 6.0f);

    // An unknown child fails the element; the lights around it are kept.
    EXPECT_FALSE(read(&ParserScene::readVisLight, "<VisLight><QuadAreaLight/><!-- c --><Sun/><QuadAreaLight/></VisLight>"));
    // The first message has nothing after the colon: the XML comment node counts as an unknown
    // child with an empty name. Reading goes on after each failure, so both QuadAreaLights, before
    // and after Sun, are stored.
    EXPECT_EQ(log.guiErrors, (Messages{"Unwanted tag name while parsering Scene Xml: ",
                                       "Unwanted tag name while parsering Scene Xml: Sun"}));
    EXPECT_EQ(lights().QuadAreaLights.size(), 2u);
}

TEST_F(Lights, SwitchWords) {
    // One switch word and the value expected in both showVisLight and useVisLight.
    struct Case {
        const char* word;
        int32_t value;
    };
    // Only "On" and "open", whatever their case, give 1; "OFF", "true" and "1" all give 0.
    for (const Case& c : {Case{"On", 1}, Case{"open", 1}, Case{"OFF", 0}, Case{"true", 0}, Case{"1", 0}}) {
        // Starting showVisLight at the opposite of the expected value makes each case prove that
        // the reader wrote it; for "OFF" it starts at 1 and must end at 0.
        lights().showVisLight = 1 - c.value;
        ASSERT_TRUE(read(&ParserScene::readVisLight,
                         std::string("<VisLight><LightSettings showLight=\"") + c.word + "\" useLight=\"" + c.word +
                             "\"/></VisLight>"));
        EXPECT_EQ(lights().showVisLight, c.value) << c.word;
        EXPECT_EQ(lights().useVisLight, c.value) << c.word;
    }
}

TEST_F(Lights, VisLightRoundTrip) {
    // A separate source parser, so what the fixture reads can come only from the written element.
    ParserScene source;
    source.scenePreset = std::make_shared<ScenePreset>();
    VisLightManagerPreset& s = source.scenePreset->m_VisLightManagerPreset;
    // Without lights nothing is written, switches included.
    EXPECT_TRUE(source.writeVisLight().isNull());

    // Opposite switch values, so a reader that set both fields alike would fail one of the checks.
    s.showVisLight = Switch::On;
    s.useVisLight = Switch::Off;
    // The two entries of each kind differ through k, so a swapped or dropped entry fails the
    // comparisons by index.
    for (int i = 0; i < 2; ++i) {
        const float k = static_cast<float>(i);
        s.PointLights.push_back({float3{0.5f, 0.25f + k, 2.0f}, 3.0f + k, 0.125f, 50.0f + k, 10.0f, 20.0f + k});
        s.DirectionalLights.push_back({float3{1.5f, 0.5f, 0.75f + k}, 6.0f, 30.0f + k, 40.0f});
        s.QuadAreaLights.push_back({float3{0.5f, 0.5f, 0.5f}, 9.0f, float2{2.5f, 3.5f + k}, 70.0f, 15.0f, -45.0f + k});
    }
    ASSERT_TRUE(roundTrip(source, &ParserScene::writeVisLight, &ParserScene::readVisLight));
    EXPECT_EQ(lights().showVisLight, Switch::On);
    EXPECT_EQ(lights().useVisLight, Switch::Off);
    ASSERT_EQ(lights().PointLights.size(), 2u);
    ASSERT_EQ(lights().DirectionalLights.size(), 2u);
    ASSERT_EQ(lights().QuadAreaLights.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& a = lights().PointLights[i];
        const auto& b = s.PointLights[i];
        EXPECT_EQ(a.radiance.y, b.radiance.y);
        EXPECT_EQ(a.scale, b.scale);
        EXPECT_EQ(a.radius, b.radius);
        EXPECT_EQ(a.distance, b.distance);
        EXPECT_EQ(a.latitude, b.latitude);
        EXPECT_EQ(a.longitude, b.longitude);
        const auto& c = lights().DirectionalLights[i];
        const auto& d = s.DirectionalLights[i];
        EXPECT_EQ(c.radiance.z, d.radiance.z);
        EXPECT_EQ(c.scale, d.scale);
        EXPECT_EQ(c.latitude, d.latitude);
        EXPECT_EQ(c.longitude, d.longitude);
        const auto& e = lights().QuadAreaLights[i];
        const auto& f = s.QuadAreaLights[i];
        EXPECT_EQ(e.Size.x, f.Size.x);
        EXPECT_EQ(e.Size.y, f.Size.y);
        EXPECT_EQ(e.scale, f.scale);
        EXPECT_EQ(e.distance, f.distance);
        EXPECT_EQ(e.longitude, f.longitude);
    }
}

TEST_F(Lights, EnvironmentReading) {
    // Enumeration words match regardless of case: "sphericalSAMPLING" gives sampling type 1, "map"
    // gives Map, "Const" gives Constant and "Open" gives On.
    ASSERT_TRUE(read(&ParserScene::readSceneLight,
                     "<SceneLight><HdrEnvironmentLight><EnvironmentLightType value=\"sphericalSAMPLING\" "
                     "background=\"map\" illumin=\"Const\" usingIllumin=\"Open\"/></HdrEnvironmentLight></SceneLight>"));
    EXPECT_EQ(environment().samplingType, 1);
    EXPECT_EQ(environment().backgroundMode, EnvironmentMapMode::Map);
    EXPECT_EQ(environment().illuminMode, EnvironmentMapMode::Constant);
    EXPECT_EQ(environment().usingIllumin, Switch::On);

    // "Spherical" selects sampling type 0.
    ASSERT_TRUE(read(&ParserScene::readSceneLight,
                     "<SceneLight><HdrEnvironmentLight><EnvironmentLightType value=\"Spherical\"/>"
                     "</HdrEnvironmentLight></SceneLight>"));
    EXPECT_EQ(environment().samplingType, 0);

    // The background takes the light file's path and path type, and its weight
    // only when given empty; DataFile names the light file.
    struct Case {
        std::string background;
        std::string path;
        int32_t pathType;
        std::string weight;
    };
    // Traced rows: with no weight attribute the background keeps "equation" while path and path
    // type come from DataFile; weight="" takes DataFile's "square"; the third row overrides all
    // three; the last row has no background element at all and still gets env.hdr and Relative.
    const Case cases[] = {
        {"<EnvironmentBackgroundFile/>", "env.hdr", PathType::Relative, "equation"},
        {"<EnvironmentBackgroundFile weight=\"\"/>", "env.hdr", PathType::Relative, "square"},
        {"<EnvironmentBackgroundFile pathType=\"Demo\" filePath=\"bg.exr\" weight=\"Equation\"/>", "bg.exr",
         PathType::Demo, "Equation"},
        {"", "env.hdr", PathType::Relative, "equation"},
    };
    for (const Case& c : cases) {
        // Each row starts from a new preset so one row's background values cannot satisfy the next
        // row.
        parser.scenePreset = std::make_shared<ScenePreset>();
        ASSERT_TRUE(read(&ParserScene::readSceneLight,
                         "<SceneLight><HdrEnvironmentLight><DataFile pathType=\"relative\" filePath=\"env.hdr\" "
                         "weight=\"square\"/>" + c.background + "</HdrEnvironmentLight></SceneLight>"));
        // DataFile itself is untouched by the background element, and its lower-case "relative"
        // reads as Relative.
        EXPECT_EQ(environment().filePath, "env.hdr");
        EXPECT_EQ(environment().lightPathType, PathType::Relative);
        EXPECT_EQ(environment().backgroundFilePath, c.path) << c.background;
        EXPECT_EQ(environment().backgroundPathType, c.pathType) << c.background;
        EXPECT_EQ(environment().backgroundWeight, c.weight) << c.background;
    }
}

TEST_F(Lights, EnvironmentUnknownTags) {
    // PointLight and QuadAreaLight under SceneLight are accepted without a message and are not
    // added to the VisLight lists.
    EXPECT_TRUE(read(&ParserScene::readSceneLight, "<SceneLight><PointLight/><QuadAreaLight/></SceneLight>"));
    EXPECT_TRUE(log.guiErrors.empty());
    EXPECT_TRUE(lights().PointLights.empty());

    // DirectionalLight is not accepted there: the read fails and logs the geometry prefix with the
    // tag name.
    EXPECT_FALSE(read(&ParserScene::readSceneLight, "<SceneLight><DirectionalLight/></SceneLight>"));
    EXPECT_EQ(log.guiErrors, Messages{kUnwantedGeometry + "DirectionalLight"});

    // Inside the environment light an unknown child is reported and the rest read.
    EXPECT_TRUE(read(&ParserScene::readSceneLight,
                     "<SceneLight><HdrEnvironmentLight><Radiance/><IlluminRadianceScale value=\"2\"/>"
                     "</HdrEnvironmentLight></SceneLight>"));
    // The unknown child is logged but the read still returns true, and the IlluminRadianceScale
    // after it is stored as 2.
    EXPECT_EQ(log.guiErrors, Messages{kUnwantedGeometry + "Radiance"});
    EXPECT_EQ(environment().IlluminRadianceScale, 2.0f);
}

TEST_F(Lights, ConstantEnvironmentWritesNoFiles) {
    ParserScene source;
    source.scenePreset = std::make_shared<ScenePreset>();
    HdrEnvironmentLightPreset& s = source.scenePreset->m_HdrEnvironmentLightPreset;
    // The file path is set while the modes keep the fresh preset's values; it reads back empty, so
    // it was not written, and the path type and weight come back as Absolute and "equation".
    s.filePath = "unused.hdr";
    s.IlluminRadianceScale = 0.5f;
    s.ConstBackgroundRadiance = float3{0.25f, 0.5f, 0.75f};
    s.RotateXY = float2{10.0f, 20.0f};
    ASSERT_TRUE(roundTrip(source, &ParserScene::writeSceneLight, &ParserScene::readSceneLight));
    EXPECT_EQ(environment().filePath, "");
    EXPECT_EQ(environment().backgroundFilePath, "");
    EXPECT_EQ(environment().lightPathType, PathType::Absolute);
    EXPECT_EQ(environment().weight, "equation");
    // The scale, constant radiance and rotation are written anyway and survive the round trip.
    EXPECT_EQ(environment().IlluminRadianceScale, 0.5f);
    EXPECT_EQ(environment().ConstBackgroundRadiance.y, 0.5f);
    EXPECT_EQ(environment().RotateXY.y, 20.0f);
}

TEST_F(Lights, RealEnvironmentMapsSurviveWriteAndRead) {
    MORVANE_REQUIRE_SHARED_DATA();
    ParserScene source;
    source.scenePreset = std::make_shared<ScenePreset>();
    HdrEnvironmentLightPreset& s = source.scenePreset->m_HdrEnvironmentLightPreset;
    // Both modes are Map here, unlike the previous test, and both file paths name files in the
    // shared data.
    s.samplingType = EnvironmentSamplingType::SphericalSampling;
    s.backgroundMode = EnvironmentMapMode::Map;
    s.illuminMode = EnvironmentMapMode::Map;
    s.usingIllumin = Switch::On;
    s.backgroundRotate = Switch::On;
    s.BackgroundRadianceScale = 0.75f;
    s.IlluminRadianceScale = 1.5f;
    s.ConstIlluminRadiance = float3{0.5f, 0.25f, 0.125f};
    s.filePath = MorvaneTest::SharedData("envmaps/venice_sunset_1k.hdr");
    s.lightPathType = PathType::Absolute;
    s.weight = "square";
    s.backgroundFilePath = MorvaneTest::SharedData("envmaps/blender_sunset.exr");
    s.backgroundPathType = PathType::Absolute;
    s.RotateXY = float2{15.0f, -30.0f};
    s.BackgroundRotateXY = float2{5.0f, 90.0f};

    ASSERT_TRUE(roundTrip(source, &ParserScene::writeSceneLight, &ParserScene::readSceneLight));
    const HdrEnvironmentLightPreset& e = environment();
    EXPECT_EQ(e.samplingType, s.samplingType);
    EXPECT_EQ(e.backgroundMode, s.backgroundMode);
    EXPECT_EQ(e.illuminMode, s.illuminMode);
    EXPECT_EQ(e.usingIllumin, s.usingIllumin);
    EXPECT_EQ(e.backgroundRotate, s.backgroundRotate);
    EXPECT_EQ(e.BackgroundRadianceScale, s.BackgroundRadianceScale);
    EXPECT_EQ(e.IlluminRadianceScale, s.IlluminRadianceScale);
    EXPECT_EQ(e.ConstIlluminRadiance.z, s.ConstIlluminRadiance.z);
    EXPECT_EQ(e.filePath, s.filePath);
    EXPECT_EQ(e.lightPathType, s.lightPathType);
    EXPECT_EQ(e.weight, s.weight);
    EXPECT_EQ(e.backgroundFilePath, s.backgroundFilePath);
    EXPECT_EQ(e.backgroundPathType, s.backgroundPathType);
    // backgroundWeight is never set on the source, so this compares its untouched value with what
    // the reader derives.
    EXPECT_EQ(e.backgroundWeight, s.backgroundWeight);
    EXPECT_EQ(e.RotateXY.y, s.RotateXY.y);
    EXPECT_EQ(e.BackgroundRotateXY.y, s.BackgroundRotateXY.y);
    bool ok = false;
    // Inspect runs on the preset read back, and its captured log text is printed on failure.
    const auto inspected = MorvaneTest::CaptureLog([&] { ok = environment().Inspect(); });
    EXPECT_TRUE(ok) << inspected.text;
}
