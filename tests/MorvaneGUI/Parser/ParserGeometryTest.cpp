// The scene-geometry document: its walk, its separate file, textures and materials.
#include <gtest/gtest.h>

#include <QDir>

#include <string>
#include <vector>

#include "GeometryCompare.h"
#include "ParserTestSupport.h"

using namespace MorvaneAlgorithm;
using namespace MorvaneGUI;
using ParserTest::ParserFixture;
using ParserTest::scene;
using Messages = std::vector<std::string>;

namespace {

// This is the prefix of the parser's unexpected-element error. Tests append the tag name, and a
// leading comment yields the bare prefix.
const std::string kUnwanted = "Unwanted tag name while parsering Scene Xml: ";

// Wraps body in a SceneGeometry element and hands it to scene().
std::string geometry(const std::string& body) { return scene("<SceneGeometry>" + body + "</SceneGeometry>"); }

// A texture group holding one single-channel constant texture of 0.25.
const std::string kOneTexture = "<Texture><Tex name=\"t\" type=\"Constant\" channel=\"1\" value=\"0.25\"/></Texture>";

}  // namespace

class GeometryRead : public ParserFixture {
protected:
    const std::vector<TexturePresetGroup>& textures() { return preset().m_TexturePresetGroups; }
    const std::vector<MaterialPresetGroup>& materials() { return preset().m_MaterialPresetGroups; }
};

TEST_F(GeometryRead, SeparateFile) {
    write("geo.xml", "<Root>" + kOneTexture + kOneTexture + "</Root>");
    write("other.xml", "<Root>" + kOneTexture + "</Root>");
    // The last reference wins. The result holds geo.xml's two groups only: neither other.xml's
    // group nor the inline texture between the references is kept.
    ASSERT_TRUE(load(geometry("<GeometryFileName value=\"other.xml\"/>" + kOneTexture +
                              "<GeometryFileName value=\"geo.xml\"/>")));
    EXPECT_EQ(textures().size(), 2u);
    EXPECT_EQ(parser.geometryFileName, "geo.xml");
    EXPECT_EQ(preset().m_GeometryFileName, "geo.xml");

    // An empty separate file loads with no error and no warning.
    write("empty.xml", "<SceneGeometry/>");
    ASSERT_TRUE(load(geometry("<GeometryFileName value=\"empty.xml\"/>")));
    EXPECT_TRUE(log.guiErrors.empty());
    EXPECT_TRUE(log.guiWarnings.empty());
}

TEST_F(GeometryRead, SeparateFileFailures) {
    write("broken.xml", "<SceneGeometry><Texture></SceneGeometry>");
    // Creates a directory named folder.xml, so the path exists but cannot be opened as a file.
    QDir().mkpath(path("folder.xml"));
    struct Case {
        std::string xml;
        Messages errors;
    };
    // An empty name and a missing file give the same message. A file reference that follows
    // another child is rejected as an unwanted tag.
    const Case cases[] = {
        {"<GeometryFileName value=\"\"/>", {"No scene geometry file"}},
        {"<GeometryFileName value=\"missing.xml\"/>", {"No scene geometry file"}},
        {"<GeometryFileName value=\"folder.xml\"/>", {"Cannot open geometry file"}},
        {"<GeometryFileName value=\"broken.xml\"/>",
         {"The format of the Geometry XML file is incorrect and please check the file"}},
        {kOneTexture + "<GeometryFileName/>", {kUnwanted + "GeometryFileName"}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load(geometry(c.xml))) << c.xml;
        EXPECT_EQ(log.guiErrors, c.errors) << c.xml;
    }
}

TEST_F(GeometryRead, WalkRules) {
    ASSERT_TRUE(load(geometry("")));
    // An empty SceneGeometry still loads, with a warning.
    EXPECT_EQ(log.guiWarnings, Messages{"No scene geometry exits!"});

    // A comment in first position fails with the bare prefix, and nothing after it is read.
    EXPECT_FALSE(load(geometry("<!-- c -->" + kOneTexture)));
    EXPECT_EQ(log.guiErrors, Messages{kUnwanted});
    EXPECT_TRUE(textures().empty());

    // A comment between entries is skipped, and both groups are kept.
    ASSERT_TRUE(load(geometry(kOneTexture + "<!-- c -->" + kOneTexture)));
    EXPECT_EQ(textures().size(), 2u);

    // After a failure known elements are not read; unknown ones are still reported.
    EXPECT_FALSE(load(geometry("<Bad/>" + kOneTexture + "<MedicalVolumeData><DataFile/></MedicalVolumeData><Worse/>")));
    EXPECT_EQ(log.guiErrors, (Messages{kUnwanted + "Bad", kUnwanted + "Worse"}));
    EXPECT_TRUE(textures().empty());
    EXPECT_TRUE(preset().m_MedicalVolumeDataPreset.DataFiles.empty());

    // Names in any case; a document all in lower case reads the same.
    write("Resources/x.png", "");
    // The root, element names and enum values are all lower case and the attribute names upper
    // case. Type "map" still reads as Map and "demo" as Demo.
    ASSERT_TRUE(load("<scene><scenegeometry><texture><tex NAME=\"a\" TYPE=\"map\" CHANNEL=\"3\" pathtype=\"demo\" "
                     "filepath=\"x.png\"/></texture></scenegeometry></scene>"));
    ASSERT_EQ(textures().size(), 1u);
    EXPECT_EQ(textures()[0].m_TexturePresets[0].type, TextureType::Map);
    EXPECT_EQ(textures()[0].m_TexturePresets[0].pathType, PathType::Demo);
}

TEST_F(GeometryRead, TextureEntries) {
    struct Case {
        std::string tex;
        bool ok;
        // kept counts what survives in the group: entries read before a failure remain, and
        // sometimes later ones too.
        size_t kept;  // entries in the group
        Messages errors;
    };
    const std::string good = "<Tex name=\"g\" type=\"Constant\" channel=\"3\" value=\"0.1,0.2,0.3\"/>";
    const Case cases[] = {
        {"<Tex name=\"v\" type=\"Value\" channel=\"1\" value=\"0.75\"/>" + good, true, 2, {}},
        {good + "<Tex name=\"b\" type=\"Constant\" channel=\"3\" value=\"1,2\"/>" + good, false, 1,
         {"Incorrect number of data loads"}},
        {"<Tex name=\"n\" type=\"Constant\" channel=\"1\"/>" + good, false, 2, {"Tex should have a value attribute"}},
        {"<Tex name=\"c\" type=\"Constant\" channel=\"2\" value=\"1\"/>" + good, false, 0,
         {"Value should be 1 or 3 channel"}},
        {"<Tex type=\"Constant\" channel=\"1\" value=\"1\"/>", false, 0, {"Tex should have a name attribute"}},
        {"<Tex name=\"a\" channel=\"1\" value=\"1\"/>", false, 0, {"Tex should have a type attribute"}},
        {"<Tex name=\"a\" type=\"Constant\" value=\"1\"/>", false, 0, {"Tex should have a channel attribute"}},
        {"<Tex name=\"m\" type=\"Map\" channel=\"3\" filePath=\"a.png\"/>", false, 0,
         {"Tex should have a pathType attribute"}},
        {"<Tex name=\"m\" type=\"Map\" channel=\"3\" pathType=\"Relative\"/>", false, 0,
         {"Tex should have a filePath attribute"}},
        {good + "<Other/>" + good, false, 2, {kUnwanted + "Other"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(geometry("<Texture>" + c.tex + "</Texture>")), c.ok) << c.tex;
        ASSERT_EQ(textures().size(), 1u) << c.tex;
        EXPECT_EQ(textures()[0].m_TexturePresets.size(), c.kept) << c.tex;
        EXPECT_EQ(log.guiErrors, c.errors) << c.tex;
    }

    write("a.png", "");
    // a.png is written first so the Relative-path map resolves. The map's value attribute is
    // ignored, and the unknown type "other" reads as a three-channel Constant.
    ASSERT_TRUE(load(geometry("<Texture><Tex name=\"v\" type=\"Value\" channel=\"1\" value=\"0.75\"/>"
                              "<Tex name=\"m\" type=\"Map\" channel=\"1\" pathType=\"Relative\" filePath=\"a.png\" "
                              "value=\"9\"/><Tex name=\"o\" type=\"other\" channel=\"3\" value=\"1,2,3\"/></Texture>")));
    const auto& t = textures()[0].m_TexturePresets;
    // Type "Value" is stored as Constant.
    EXPECT_EQ(t[0].type, TextureType::Constant);
    EXPECT_EQ(t[0].scalarValue, 0.75f);
    // A map with no albedo scale or scalar keeps the defaults of a freshly constructed
    // TexturePreset.
    EXPECT_EQ(t[1].mapAlbedoScale, TexturePreset().mapAlbedoScale);
    EXPECT_EQ(t[1].scalarValue, TexturePreset().scalarValue);
    EXPECT_EQ(t[2].type, TextureType::Constant);
    EXPECT_EQ(t[2].colorValue.z, 3.0f);
    // A constant without a value keeps its default.
    ASSERT_FALSE(load(geometry("<Texture><Tex name=\"n\" type=\"Constant\" channel=\"1\"/></Texture>")));
    EXPECT_EQ(textures()[0].m_TexturePresets[0].scalarValue, TexturePreset().scalarValue);
}

TEST_F(GeometryRead, MaterialEntries) {
    // Type is matched without regard to case. A has-flag follows from the presence of its name
    // attribute, so even alphaTexName="" sets hasAlphaTex.
    ASSERT_TRUE(load(geometry("<Material><Mat name=\"a\" type=\"glasses\" specTexName=\"s\" etaInTexName=\"i\"/>"
                              "<Mat name=\"b\" type=\"nonsense\" etaInTexName=\"i\" etaOutTexName=\"o\" "
                              "alphaTexName=\"\"/></Material>")));
    ASSERT_EQ(materials().size(), 1u);
    const auto& m = materials()[0].m_MaterialPresets;
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].type, MaterialType::Glasses);
    EXPECT_TRUE(m[0].hasSpecTex);
    EXPECT_FALSE(m[0].hasDiffTex);
    // etaInTexName without etaOutTexName leaves hasEtaTex clear, and the in-name is not stored.
    EXPECT_FALSE(m[0].hasEtaTex);
    EXPECT_EQ(m[0].etaInTexName, "");
    // An unknown material type falls back to Lambertian.
    EXPECT_EQ(m[1].type, MaterialType::Lambertian);
    EXPECT_TRUE(m[1].hasEtaTex);
    EXPECT_EQ(m[1].etaOutTexName, "o");
    EXPECT_TRUE(m[1].hasAlphaTex);

    // The nameless second Mat fails the load. The first is kept and the third is not read.
    EXPECT_FALSE(load(geometry("<Material><Mat name=\"a\" type=\"Mirror\"/><Mat type=\"Mirror\"/><Mat name=\"c\" "
                               "type=\"Mirror\"/></Material>")));
    EXPECT_EQ(log.guiErrors, Messages{"Mat should have a name attribute"});
    EXPECT_EQ(materials()[0].m_MaterialPresets.size(), 1u);
    EXPECT_FALSE(load(geometry("<Material><Mat name=\"a\"/></Material>")));
    EXPECT_EQ(log.guiErrors, Messages{"Mat should have a type attribute"});
}

class GeometryWrite : public ParserFixture {};

TEST_F(GeometryWrite, TexturesAndMaterialsSurviveWriteAndRead) {
    // The image is created under Resources so the Demo-path map with Textures/grey.png resolves on
    // reload.
    write("Resources/Textures/grey.png", "");
    ASSERT_TRUE(load(scene("")));
    TexturePresetGroup group;
    TexturePreset scalar;
    scalar.name = "s";
    scalar.channel = 1;
    scalar.scalarValue = 0.375f;
    TexturePreset color;
    color.name = "c";
    color.colorValue = float3{0.125f, 0.5f, 1.0f};
    TexturePreset map;
    map.name = "m";
    map.type = TextureType::Map;
    map.channel = 1;
    map.pathType = PathType::Demo;
    map.filePath = "Textures/grey.png";
    map.mapAlbedoScale = 0.5f;
    group.m_TexturePresets = {scalar, color, map};
    // The second, empty group must also survive. It is written as the <Texture/> checked at the
    // end.
    preset().m_TexturePresetGroups = {group, TexturePresetGroup()};
    MaterialPreset glass;
    glass.name = "glass";
    glass.type = MaterialType::Glasses;
    glass.hasSpecTex = true;
    glass.specTexName = "c";
    glass.hasAlphaTex = true;
    glass.alphaTexName = "s";
    glass.hasEtaTex = true;
    glass.etaInTexName = "s";
    glass.etaOutTexName = "m";
    MaterialPreset plain;
    plain.name = "plain";
    plain.type = MaterialType::FrostedGlass;
    plain.hasDiffTex = plain.hasRoughnessTex = plain.hasMetallicTex = true;
    plain.diffTexName = "c";
    plain.roughnessTexName = "s";
    plain.metallicTexName = "s";
    MaterialPresetGroup materials;
    materials.m_MaterialPresets = {glass, plain};
    preset().m_MaterialPresetGroups = {materials};
    ASSERT_TRUE(parser.saveAll());

    ParserScene again;
    ASSERT_TRUE(reload(again));
    // The preset read back is compared with the live one, both groups and both materials, with
    // exact float equality.
    ParserTest::expectSameTextures(*again.scenePreset, preset());
    EXPECT_NE(read("scene.xml").find("<Texture/>"), std::string::npos);
}

TEST_F(GeometryWrite, WhatIsLeftOut) {
    ASSERT_TRUE(load(geometry(kOneTexture)));
    TexturePreset odd;
    odd.name = "two";
    odd.channel = 2;
    // A two-channel texture carries no valid value, so it is written with channel="2" and no value
    // attribute.
    preset().m_TexturePresetGroups[0].m_TexturePresets.push_back(odd);
    ASSERT_TRUE(parser.saveAll());
    const std::string text = read("scene.xml");
    // No material groups means no Material element at all.
    EXPECT_EQ(text.find("<Material"), std::string::npos);
    // rfind searches backwards from the name to the start of the Tex element that holds it. The
    // substring then runs up to that element's "/>".
    const size_t two = text.rfind("<Tex ", text.find("name=\"two\""));
    ASSERT_NE(two, std::string::npos);
    const std::string element = text.substr(two, text.find("/>", two) - two);
    EXPECT_NE(element.find("channel=\"2\""), std::string::npos) << element;
    EXPECT_EQ(element.find("value="), std::string::npos) << element;
    // Every document has its volume and environment light elements.
    EXPECT_NE(text.find("<MedicalVolumeData>"), std::string::npos);
    // The environment light is always written as SceneLight, but no VisLight element appears.
    EXPECT_NE(text.find("<SceneLight>"), std::string::npos);
    EXPECT_EQ(text.find("<VisLight"), std::string::npos);
}

TEST_F(GeometryWrite, SeparateFilesStayAsTheyAreWhenTheSceneIsSaved) {
    const std::string geometryFile = "<SceneGeometry>\n" + kOneTexture + "\n</SceneGeometry>\n";
    const std::string dataMapperFile = "<DataMapper><DataMapperMode value=\"DM_Mode_PCMCLTF\"/></DataMapper>";
    write("geo.xml", geometryFile);
    write("dm.xml", dataMapperFile);
    ASSERT_TRUE(load(scene("<SceneGeometry><GeometryFileName value=\"geo.xml\"/></SceneGeometry>"
                           "<DataMapper><DataMapperFileName value=\"dm.xml\"/></DataMapper>")));
    // saveAll writes the geometry and data mapper inline into scene.xml, leaves both separate
    // files byte-for-byte unchanged and drops the FileName references.
    ASSERT_TRUE(parser.saveAll());
    EXPECT_EQ(read("geo.xml"), geometryFile);
    EXPECT_EQ(read("dm.xml"), dataMapperFile);
    const std::string text = read("scene.xml");
    EXPECT_EQ(text.find("FileName"), std::string::npos);
    EXPECT_NE(text.find("<Tex "), std::string::npos);
    EXPECT_NE(text.find("DM_Mode_PCMCLTF"), std::string::npos);

    // saveGeometry and saveDataMapper rewrite the separate files, each starting with the XML
    // declaration and its root element. The reload reads the inline copies from scene.xml.
    ASSERT_TRUE(parser.saveGeometry());
    ASSERT_TRUE(parser.saveDataMapper());
    EXPECT_EQ(read("geo.xml").rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SceneGeometry>\n", 0), 0u);
    EXPECT_EQ(read("dm.xml").rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DataMapper>\n", 0), 0u);
    ParserScene again;
    ASSERT_TRUE(reload(again));
    EXPECT_EQ(again.scenePreset->m_TexturePresetGroups.size(), 1u);
    EXPECT_EQ(again.scenePreset->m_DataMapperPreset.DataMapperMode, DataMapperMode::DM_Mode_PCMCLTF);
}

TEST_F(GeometryWrite, SaveGeometryNeedsAFileName) {
    ASSERT_TRUE(load(scene("")));
    // saveGeometry fails while geometryFileName is empty.
    EXPECT_FALSE(parser.saveGeometry());
    parser.geometryFileName = "g.xml";
    // sceneDirectory points to a nested path that does not exist yet. The save creates it and
    // writes g.xml inside.
    parser.sceneDirectory = path("new/dir");
    ASSERT_TRUE(parser.saveGeometry());
    EXPECT_FALSE(read("new/dir/g.xml").empty());
}
