// The data-mapper document, inline in a scene and as a file of its own.
#include <gtest/gtest.h>

#include <QDir>

#include <string>
#include <vector>

#include "MorvaneAlgorithm/DataMapper/DataMapperTestHelpers.h"
#include "ParserTestSupport.h"

using namespace MorvaneAlgorithm;
using namespace MorvaneGUI;
using ParserTest::ParserFixture;
using ParserTest::scene;
using Messages = std::vector<std::string>;

namespace {

// This is the prefix of the parser's unexpected-element error, and the tests append the tag name
// to it. A comment node in first position produces the prefix with nothing after it.
const std::string kUnwanted = "Unwanted tag name while parsering Scene Xml: ";

// Wraps body in a DataMapper element and hands the result to scene() to build the complete
// document.
std::string dataMapper(const std::string& body) { return scene("<DataMapper>" + body + "</DataMapper>"); }

// For example, node("0.5") gives <Node><NormalizedIntensity value="0.5"/></Node>, with `more`
// placed after the position element.
std::string node(const std::string& position, const std::string& more = "") {
    return "<Node><NormalizedIntensity value=\"" + position + "\"/>" + more + "</Node>";
}

// Builds a ScalarLinearTF whose Type defaults to Intensity, with the node markup placed inside
// NodesPropertiesArray.
std::string transferFunction(const std::string& nodes, const std::string& type = "Intensity") {
    return "<ScalarLinearTF><Type value=\"" + type + "\"/><NodesPropertiesArray>" + nodes +
           "</NodesPropertiesArray></ScalarLinearTF>";
}

// A transfer function with `count` nodes whose every value differs.
SLTF_Preset makeTransferFunction(int32_t channel, int count, float offset) {
    SLTF_Preset sltf;
    sltf.volumeType = channel;
    for (int i = 0; i < count; ++i) {
        // t spreads the positions evenly from 0 to 1. With count 4 it takes the values 0, 1/3, 2/3
        // and 1.
        const float t = static_cast<float>(i) / static_cast<float>(count - 1);
        // k moves every other property, so two presets built with different offsets differ
        // everywhere. For example, offset 5 and i 2 give k 7, DensityScale 8.5, Roughness 0.9,
        // Metallic 0.35 and HG_Phase 1.25.
        const float k = offset + static_cast<float>(i);
        sltf.NormalizedIntensity.push_back(t);
        sltf.DensityScale.push_back(1.5f + k);
        sltf.Opacity.push_back(0.125f * t);
        sltf.Emission.push_back(float3{k, 0.5f, 0.25f});
        sltf.Absorption.push_back(float3{0.75f, k, 2.0f});
        sltf.Scattering.push_back(float3{0.0625f, 3.0f, k});
        sltf.Diffuse.push_back(float3{0.5f, 0.25f * k, 1.0f});
        sltf.Specular.push_back(float3{k * 0.5f, 0.375f, 0.0f});
        sltf.Roughness.push_back(0.2f + 0.1f * k);
        sltf.Metallic.push_back(0.05f * k);
        sltf.HG_Phase.push_back(-0.5f + 0.25f * k);
    }
    return sltf;
}

}  // namespace

class DataMapperRead : public ParserFixture {
protected:
    // Goes through preset() on every call, so the result reflects whichever load ran last.
    const DataMapperPreset& dm() { return preset().m_DataMapperPreset; }
    const std::vector<SLTF_Preset>& tfs() { return dm().m_CltfManagerPreset.m_SLTF_Preset; }
};

TEST_F(DataMapperRead, SeparateFileReadsLikeInline) {
    // The root element of the separate file has an arbitrary name, which shows its name is not
    // checked.
    write("dm.xml", "<AnyRoot><DataMapperMode value=\"DM_Mode_CLTF\" CLTF_FETCH_MODE=\"Mask1Prior\"/>" +
                        transferFunction(node("0") + node("1")) + "</AnyRoot>");
    // The inline children beside the reference are not read.
    ASSERT_TRUE(load(dataMapper("<DataMapperFileName value=\"dm.xml\"/>" + transferFunction(node("0")))));
    // The result comes from dm.xml (one transfer function with two nodes), not from the one-node
    // inline function. Both the parser and the preset record the file name.
    EXPECT_TRUE(log.guiErrors.empty());
    EXPECT_EQ(dm().m_CltfManagerPreset.CLTF_FetchMode, CLTF_FetchMode::Mask1Prior);
    ASSERT_EQ(tfs().size(), 1u);
    EXPECT_EQ(tfs()[0].NodeCount(), 2);
    EXPECT_EQ(parser.dataMapperFileName, "dm.xml");
    EXPECT_EQ(preset().m_DataMapperFileName, "dm.xml");

    // When two references appear, the later one wins. An empty separate file yields no transfer
    // functions and, unlike an empty inline element, no warning.
    write("empty.xml", "<DataMapper/>");
    ASSERT_TRUE(load(dataMapper("<DataMapperFileName value=\"dm.xml\"/><DataMapperFileName value=\"empty.xml\"/>")));
    EXPECT_TRUE(log.guiErrors.empty());
    EXPECT_TRUE(log.guiWarnings.empty());
    EXPECT_TRUE(tfs().empty());
    EXPECT_EQ(parser.dataMapperFileName, "empty.xml");
}

TEST_F(DataMapperRead, SeparateFileFailures) {
    write("broken.xml", "<DataMapper><DataMapperMode></DataMapper>");
    // Creates a directory named folder.xml, so the path exists but cannot be opened as a file.
    QDir().mkpath(path("folder.xml"));
    struct Case {
        std::string xml;
        Messages errors;
    };
    // An empty name and a missing file give the same message. A file reference that follows
    // another child is rejected as an unwanted tag.
    const Case cases[] = {
        {"<DataMapperFileName value=\"\"/>", {"No scene dataMapper file"}},
        {"<DataMapperFileName value=\"missing.xml\"/>", {"No scene dataMapper file"}},
        {"<DataMapperFileName value=\"folder.xml\"/>", {"Cannot open dataMapper file"}},
        {"<DataMapperFileName value=\"broken.xml\"/>",
         {"The format of the DataMapper XML file is incorrect and please check the file"}},
        {"<DataMapperMode value=\"DM_Mode_CLTF\"/><DataMapperFileName/>", {kUnwanted + "DataMapperFileName"}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load(dataMapper(c.xml))) << c.xml;
        // The whole error list is compared, so an extra or repeated message also fails.
        EXPECT_EQ(log.guiErrors, c.errors) << c.xml;
    }
}

TEST_F(DataMapperRead, EmptyElementWarnsAndKeepsTheDefaults) {
    // An empty DataMapper still loads. It only warns and keeps the defaults checked below: CLTF
    // mode, OnlyIntensity fetch, KroesScattering and no file name.
    ASSERT_TRUE(load(dataMapper("")));
    EXPECT_EQ(log.guiWarnings, Messages{"No datamaper exits!"});
    EXPECT_EQ(dm().DataMapperMode, DataMapperMode::DM_Mode_CLTF);
    EXPECT_EQ(dm().m_CltfManagerPreset.CLTF_FetchMode, CLTF_FetchMode::OnlyIntensity);
    EXPECT_EQ(dm().m_CltfManagerPreset.SDF_type, "KroesScattering");
    EXPECT_TRUE(tfs().empty());
    EXPECT_TRUE(parser.dataMapperFileName.isEmpty());
}

TEST_F(DataMapperRead, CommentsAndUnknownTags) {
    // A comment as the first child fails the load with the bare prefix, and the transfer function
    // after it is not read.
    EXPECT_FALSE(load(dataMapper("<!-- c -->" + transferFunction(node("0")))));
    EXPECT_EQ(log.guiErrors, Messages{kUnwanted});
    EXPECT_TRUE(tfs().empty());

    // A comment between two transfer functions is skipped, and both functions are kept.
    ASSERT_TRUE(load(dataMapper(transferFunction(node("0")) + "<!-- c -->" + transferFunction(node("1")))));
    EXPECT_EQ(tfs().size(), 2u);

    // After a failure the mode still applies and unknown tags are still reported,
    // but no transfer function or shading model is read.
    EXPECT_FALSE(load(dataMapper("<Bad/>" + transferFunction(node("0")) +
                                 "<ScalarLinearTF_Attributes><SDF value=\"Lambertian\"/></ScalarLinearTF_Attributes>"
                                 "<DataMapperMode value=\"DM_Mode_PCMCLTF\"/><Worse/>")));
    EXPECT_EQ(log.guiErrors, (Messages{kUnwanted + "Bad", kUnwanted + "Worse"}));
    EXPECT_TRUE(tfs().empty());
    EXPECT_EQ(dm().m_CltfManagerPreset.SDF_type, "KroesScattering");
    EXPECT_EQ(dm().DataMapperMode, DataMapperMode::DM_Mode_PCMCLTF);
}

TEST_F(DataMapperRead, ModesAndFetchModes) {
    ASSERT_TRUE(load(dataMapper("<datamappermode VALUE=\"dm_mode_pcmcltf\" pcmcltf_fetch_mode=\"mask1asmask\"/>")));
    // Element names, attribute names and values are matched without regard to case. The
    // all-lower-case PCMCLTF input reads as mode 2.
    EXPECT_EQ(dm().DataMapperMode, 2);
    EXPECT_EQ(dm().pcmCltfFetchMode, PCMCLTF_FetchMode::Mask1AsMask);

    // Under PCMCLTF, the CLTF_FETCH_MODE attribute is not applied. The PCMCLTF fetch mode reads as
    // IntensityAsMask and the CLTF one stays OnlyIntensity.
    ASSERT_TRUE(load(dataMapper("<DataMapperMode value=\"DM_Mode_PCMCLTF\" CLTF_FETCH_MODE=\"OnlyMask1\"/>")));
    EXPECT_EQ(dm().pcmCltfFetchMode, PCMCLTF_FetchMode::IntensityAsMask);
    EXPECT_EQ(dm().m_CltfManagerPreset.CLTF_FetchMode, CLTF_FetchMode::OnlyIntensity);

    // Unrecognised values fall back to CLTF mode and OnlyIntensity without failing the load.
    ASSERT_TRUE(load(dataMapper("<DataMapperMode value=\"nonsense\" CLTF_FETCH_MODE=\"nonsense\"/>")));
    EXPECT_EQ(dm().DataMapperMode, DataMapperMode::DM_Mode_CLTF);
    EXPECT_EQ(dm().m_CltfManagerPreset.CLTF_FetchMode, CLTF_FetchMode::OnlyIntensity);

    // Transfer functions follow the mode in force when each is read; in the other
    // modes they are still parsed and their faults reported.
    EXPECT_FALSE(load(dataMapper(transferFunction(node("0")) + "<DataMapperMode value=\"DM_Mode_DPMCLTF\"/>" +
                                 transferFunction(node("0") + "<Odd/>") + transferFunction(node("1")))));
    // Only the first function, read while still in the default CLTF mode, is kept. The faulty one
    // after the switch still reports Odd.
    EXPECT_EQ(log.guiErrors, Messages{kUnwanted + "Odd"});
    EXPECT_EQ(tfs().size(), 1u);
    EXPECT_EQ(dm().DataMapperMode, DataMapperMode::DM_Mode_DPMCLTF);

    // In DPMCLTF mode the function is dropped. Saving then writes the DPMCLTF fetch mode as
    // Mask1AsMask and no ScalarLinearTF element.
    ASSERT_TRUE(load(dataMapper("<DataMapperMode value=\"DM_Mode_DPMCLTF\"/>" + transferFunction(node("0")))));
    EXPECT_TRUE(tfs().empty());
    ASSERT_TRUE(parser.saveAll());
    const std::string text = read("scene.xml");
    EXPECT_NE(text.find("DPMCLTF_FETCH_MODE=\"Mask1AsMask\""), std::string::npos);
    EXPECT_EQ(text.find("ScalarLinearTF"), std::string::npos);
}

TEST_F(DataMapperRead, NodeAndPropertyRules) {
    // ScalarTransferFunction is accepted as well as ScalarLinearTF. The unknown Other inside
    // GlobalProperties does not fail the load.
    ASSERT_TRUE(load(dataMapper("<ScalarTransferFunction><OneNodeProperties><Opacity/></OneNodeProperties>"
                                "<GlobalProperties><Other/><GlobalDensityScale/></GlobalProperties>"
                                "<NodesPropertiesArray>" + node("0.5") + "</NodesPropertiesArray>"
                                "</ScalarTransferFunction>")));
    ASSERT_EQ(tfs().size(), 1u);
    const SLTF_Preset& t = tfs()[0];
    // Only Opacity is named, yet every flag from DensityScale up to Count ends up set.
    for (int i = SltfHas::DensityScale; i < SltfHas::Count; ++i) EXPECT_TRUE(t.hasProperty[i]) << i;
    EXPECT_TRUE(t.hasProperty[SltfHas::GlobalDensityScale]);
    // The global density flag is set by the bare element, which carries no value, and the value is
    // 1.0.
    EXPECT_EQ(t.GlobalDensityScale, 1.0f);
    EXPECT_EQ(t.NormalizedIntensity, std::vector<float>{0.5f});
    // A node that carries only its position gets 0 for the listed properties, except DensityScale,
    // which gets 1.
    EXPECT_EQ(t.Opacity, std::vector<float>{0.0f});
    EXPECT_EQ(t.DensityScale, std::vector<float>{1.0f});
    EXPECT_EQ(t.Roughness, std::vector<float>{0.0f});
    EXPECT_EQ(t.Metallic, std::vector<float>{0.0f});
    EXPECT_EQ(t.HG_Phase, std::vector<float>{0.0f});
    ASSERT_EQ(t.Diffuse.size(), 1u);
    // The sum of the three channels tests all of them for zero in one check.
    EXPECT_EQ(t.Diffuse[0].x + t.Diffuse[0].y + t.Diffuse[0].z, 0.0f);
    ASSERT_EQ(t.Emission.size(), 1u);
    EXPECT_EQ(t.Emission[0].x, 0.0f);

    // A node property name in OneNodeProperties only; a position there fails the
    // transfer function, which is then not kept.
    EXPECT_FALSE(load(dataMapper(transferFunction(node("0")) +
                                 "<ScalarLinearTF><OneNodeProperties><NormalizedIntensity/><Opacity/>"
                                 "</OneNodeProperties></ScalarLinearTF>")));
    // Only the second function fails and is dropped. The first, read before it, stays, which gives
    // a count of 1.
    EXPECT_EQ(log.guiErrors, Messages{kUnwanted + "NormalizedIntensity"});
    EXPECT_EQ(tfs().size(), 1u);

    // Missing colour channels stay, a repeated element overwrites, letters read 0.
    ASSERT_TRUE(load(dataMapper(transferFunction(
        node("1", "<Diffuse R=\"0.5\"/><Opacity value=\"0.25\"/><Opacity value=\"0.75\"/><Roughness value=\"x\"/>")))));
    // The unspecified G channel stays at 0. The later Opacity of 0.75 replaces the earlier one,
    // and the non-numeric Roughness reads as 0.
    EXPECT_EQ(tfs()[0].Diffuse[0].x, 0.5f);
    EXPECT_EQ(tfs()[0].Diffuse[0].y, 0.0f);
    EXPECT_EQ(tfs()[0].Opacity[0], 0.75f);
    EXPECT_EQ(tfs()[0].Roughness[0], 0.0f);
}

TEST_F(DataMapperRead, ShadingModelIsStoredUncheckedAndRefusedLater) {
    // The SDF value is stored without validation, and the unknown Junk sibling does not fail the
    // load.
    ASSERT_TRUE(load(dataMapper("<ScalarLinearTF_Attributes><SDF value=\"Glossy\"/><Junk/></ScalarLinearTF_Attributes>" +
                                transferFunction(node("0") + node("1")))));
    EXPECT_EQ(dm().m_CltfManagerPreset.SDF_type, "Glossy");
    // ok starts true, so the test passes only if Inspect actually runs and returns false for the
    // unvalidated Glossy model.
    bool ok = true;
    MorvaneTest::CaptureLog([&] { ok = preset().m_DataMapperPreset.m_CltfManagerPreset.Inspect(); });
    EXPECT_FALSE(ok);
}

TEST_F(DataMapperRead, PhasesFromOlderFilesAreKept) {
    // When both attributes are present, g is used: the second node reads -0.25, not 0.9. A node
    // with value alone still reads that value.
    ASSERT_TRUE(load(dataMapper(transferFunction(node("0", "<HG_Phase value=\"0.5\"/>") +
                                                 node("1", "<HG_Phase g=\"-0.25\" value=\"0.9\"/>")))));
    EXPECT_EQ(tfs()[0].HG_Phase, (std::vector<float>{0.5f, -0.25f}));
}

class DataMapperWrite : public ParserFixture {};

TEST_F(DataMapperWrite, TransferFunctionsSurviveWriteAndRead) {
    ASSERT_TRUE(load(scene("")));
    CltfManagerPreset& manager = preset().m_DataMapperPreset.m_CltfManagerPreset;
    manager.SDF_type = "PhongShading";
    manager.CLTF_FetchMode = CLTF_FetchMode::ValueMultiplied;
    // Two functions on different channels with different node counts and offsets, so a swap or a
    // merge between them would show in the comparison.
    manager.m_SLTF_Preset.push_back(makeTransferFunction(VolumeType::Intensity, 4, 0.0f));
    // Only the first function carries a global density scale, which tests that the flag
    // round-trips on a per-function basis.
    manager.m_SLTF_Preset[0].hasProperty[SltfHas::GlobalDensityScale] = true;
    manager.m_SLTF_Preset[0].GlobalDensityScale = 2.5f;
    manager.m_SLTF_Preset.push_back(makeTransferFunction(VolumeType::Mask1, 3, 5.0f));
    ASSERT_TRUE(parser.saveAll());

    ParserScene again;
    ASSERT_TRUE(reload(again));
    const CltfManagerPreset& back = again.scenePreset->m_DataMapperPreset.m_CltfManagerPreset;
    EXPECT_EQ(back.SDF_type, "PhongShading");
    EXPECT_EQ(back.CLTF_FetchMode, CLTF_FetchMode::ValueMultiplied);
    ASSERT_EQ(back.m_SLTF_Preset.size(), 2u);
    EXPECT_TRUE(DataMapperTest::SameContent(back.m_SLTF_Preset[0], manager.m_SLTF_Preset[0]));
    EXPECT_TRUE(DataMapperTest::SameContent(back.m_SLTF_Preset[1], manager.m_SLTF_Preset[1]));

    // The properties stand in their fixed order, in OneNodeProperties and in every
    // node; the phase goes into "g", where readers look for it.
    const std::string text = read("scene.xml");
    EXPECT_NE(text.find("<HG_Phase g=\""), std::string::npos);
    const char* order[] = {"<DensityScale", "<Opacity", "<Emission", "<Absorption", "<Scattering",
                           "<Diffuse",      "<Specular", "<Roughness", "<Metallic", "<HG_Phase"};
    // Each tag is searched for from where the previous one was found, so each must appear after
    // the last. Only the first OneNodeProperties and the first Node are checked.
    for (const char* anchor : {"<OneNodeProperties>", "<Node>"}) {
        size_t at = text.find(anchor);
        ASSERT_NE(at, std::string::npos);
        for (const char* tag : order) {
            const size_t next = text.find(tag, at);
            EXPECT_NE(next, std::string::npos) << tag;
            EXPECT_GT(next, at) << tag;
            at = next;
        }
    }
}

TEST_F(DataMapperWrite, WhatIsWrittenForFewOrNoProperties) {
    ASSERT_TRUE(load(scene("")));
    ASSERT_TRUE(parser.saveAll());
    std::string text = read("scene.xml");
    // A default scene writes its mode but no transfer-function element.
    EXPECT_NE(text.find("<DataMapperMode"), std::string::npos);
    EXPECT_EQ(text.find("ScalarLinearTF"), std::string::npos);

    SLTF_Preset bare;
    // With every flag cleared and two bare nodes, both property lists are written as empty
    // self-closing elements.
    for (int i = 0; i < SltfHas::Count; ++i) bare.hasProperty[i] = false;
    bare.NormalizedIntensity = {0.0f, 1.0f};
    preset().m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.push_back(bare);
    ASSERT_TRUE(parser.saveAll());
    text = read("scene.xml");
    EXPECT_NE(text.find("<GlobalProperties/>"), std::string::npos);
    EXPECT_NE(text.find("<OneNodeProperties/>"), std::string::npos);
}

TEST_F(DataMapperWrite, SeparateDocument) {
    ASSERT_TRUE(load(scene("")));
    // An inline data mapper names no file.
    EXPECT_FALSE(parser.saveDataMapper());
    parser.dataMapperFileName = "dm.xml";
    ASSERT_TRUE(parser.saveDataMapper());
    const std::string text = read("dm.xml");
    // rfind anchored at 0 tests for a prefix: the declaration, the root element, then the mode
    // indented by four spaces.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DataMapper>\n    <DataMapperMode ", 0), 0u)
        << text;
}
