// The MedicalVolumeData element.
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

// Start of the GUI error logged for an unknown child of MedicalVolumeData; the child's tag is
// appended directly, as the ResizeScale case shows.
const std::string kUnwanted = "Unwanted tag name while parsering Scene Xml: ";

// Nests `body` in MedicalVolumeData inside SceneGeometry; `after` follows the volume element
// inside SceneGeometry, so a test can place a sibling geometry element (such as Texture) after a
// failing volume.
std::string volume(const std::string& body, const std::string& after = "") {
    return scene("<SceneGeometry><MedicalVolumeData>" + body + "</MedicalVolumeData>" + after + "</SceneGeometry>");
}

}  // namespace

class VolumeElement : public ParserFixture {
protected:
    // Goes through the parser's current preset on every call, so after each load it shows the
    // volume block that load produced.
    MedicalVolumeDataPreset& vol() { return preset().m_MedicalVolumeDataPreset; }
};

TEST_F(VolumeElement, EmptyKeepsEveryDefault) {
    // An empty MedicalVolumeData element loads without error, and every field equals a
    // default-constructed preset.
    ASSERT_TRUE(load(volume("")));
    MedicalVolumeDataPreset defaults;
    ParserTest::expectSameVolume(vol(), defaults);
}

TEST_F(VolumeElement, DataFiles) {
    // The files exist, so the load's check of referenced paths passes.
    write("a.raw", "");
    QDir().mkpath(path("series"));
    ASSERT_TRUE(load(volume("<DataFile type=\"Mask1\" fileType=\"RAW\" pathType=\"relative\" filePath=\"a.raw\" "
                            "datatype=\"ushort\" interpolation=\"nearest\" resolution=\"4,5,6\"/>"
                            "<DataFile fileType=\"dcms\" pathType=\"Relative\" fileDir=\"series\" type=\"x\"/>")));
    // One entry per DataFile child, in document order; "RAW" and "relative" map to raw and
    // Relative, so those keywords match ignoring case, while the unknown type "x" gives
    // VolumeType::None.
    ASSERT_EQ(vol().DataFiles.size(), 2u);
    const VolumeFile& a = vol().DataFiles[0];
    EXPECT_EQ(a.volumeType, VolumeType::Mask1);
    EXPECT_EQ(a.fileType, VolumeFileType::raw);
    EXPECT_EQ(a.pathType, PathType::Relative);
    EXPECT_EQ(a.filePath, "a.raw");
    EXPECT_EQ(a.dataFormat, DataFormat::UShort);
    EXPECT_EQ(a.interpolation, InterpolationType::Nearest);
    EXPECT_EQ(a.resolution.y, 5u);
    const VolumeFile& b = vol().DataFiles[1];
    EXPECT_EQ(b.fileType, VolumeFileType::dcms);
    EXPECT_EQ(b.fileDir, "series");
    EXPECT_EQ(b.volumeType, VolumeType::None);
    EXPECT_EQ(b.interpolation, InterpolationType::TriLinear);

    // "triLinear", "Linear" and an empty value all give TriLinear, the same value file b gets with
    // no interpolation attribute.
    for (const char* word : {"triLinear", "Linear", ""}) {
        ASSERT_TRUE(load(volume(std::string("<DataFile interpolation=\"") + word + "\"/>")));
        EXPECT_EQ(vol().DataFiles[0].interpolation, InterpolationType::TriLinear) << word;
    }

    // A malformed resolution ends the read at once and adds nothing.
    EXPECT_FALSE(load(volume("<DataFile filePath=\"a\"/><DataFile resolution=\"4,5\"/><Contour scale=\"9\"/>")));
    // "4,5" parses cleanly, so only the count error is logged; the first DataFile was stored
    // before the second was refused, and the Contour after them is never read.
    EXPECT_EQ(log.guiErrors, Messages{"Incorrect number of data loads"});
    EXPECT_EQ(vol().DataFiles.size(), 1u);
    EXPECT_EQ(vol().ContourScale, MedicalVolumeDataPreset().ContourScale);
}

// The four unsigned-integer lists (a data file's resolution, the data
// dimensions, Permute and Flip): items truncate toward zero and saturate; an item
// below zero after truncation is refused like text without a number, which leaves
// the list short, so the element is refused as for a wrong count: the field keeps
// its value and the read goes no further than the element allows.
TEST_F(VolumeElement, UnsignedIntegerLists) {
    const std::string invalid = "invalid argument for converting string into float value";
    const std::string count = "Incorrect number of data loads";
    // Returned by the resolution probe when no data file was stored; 77 matches no case value, so
    // it cannot pass for a read.
    const uint3 unread{77, 77, 77};
    struct Place {
        const char* what;
        std::string (*element)(const std::string& list);
        uint3 (*field)(const MedicalVolumeDataPreset& v);  // `unread` when nothing was stored
        uint3 kept;  // the field's value after a refused list
    };
    // Each place puts the list in its element and follows it with a Contour (and, for the
    // transforms, a Translate inside the Transform), so their values show how far the read went.
    const Place places[] = {
        {"DataFile resolution",
         [](const std::string& list) { return "<DataFile resolution=\"" + list + "\"/><Contour scale=\"9\"/>"; },
         [](const MedicalVolumeDataPreset& v) {
             // A refused resolution stores no DataFile at all, so the sentinel stands in for the
             // field.
             return v.DataFiles.empty() ? uint3{77, 77, 77} : v.DataFiles[0].resolution;
         },
         unread},
        {"DataDim Resolution",
         [](const std::string& list) { return "<DataDim Resolution=\"" + list + "\"/><Contour scale=\"9\"/>"; },
         [](const MedicalVolumeDataPreset& v) { return v.Resolution; }, MedicalVolumeDataPreset().Resolution},
        {"Permute",
         [](const std::string& list) {
             return "<Transform><Permute Axis=\"" + list + "\"/><Translate X=\"5\"/></Transform><Contour scale=\"9\"/>";
         },
         [](const MedicalVolumeDataPreset& v) { return v.Permute; }, MedicalVolumeDataPreset().Permute},
        {"Flip",
         [](const std::string& list) {
             return "<Transform><Flip Axis=\"" + list + "\"/><Translate X=\"5\"/></Transform><Contour scale=\"9\"/>";
         },
         [](const MedicalVolumeDataPreset& v) { return v.Flip; }, MedicalVolumeDataPreset().Flip},
    };
    struct Case {
        const char* list;
        bool read;
        uint3 value;  // when read
        Messages errors;
    };
    // Traces: "2.9,1.5,0" truncates to {2,1,0}; "-0.5" truncates to zero and is kept; "1e30"
    // saturates to 4294967295; "-1" logs one invalid line and leaves two items, so the count error
    // follows; "-1,-1,2" logs two invalid lines, then one count error.
    const Case cases[] = {
        {"2,0,1", true, {2, 0, 1}, {}},
        {"2.9,1.5,0", true, {2, 1, 0}, {}},
        {"-0.5,1,2", true, {0, 1, 2}, {}},
        {"-0,1,2", true, {0, 1, 2}, {}},
        {"1e30,2,3", true, {4294967295u, 2, 3}, {}},
        {"-1,1,2", false, {}, {invalid, count}},
        {"1,-2.5,0", false, {}, {invalid, count}},
        {"0,1,-1e30", false, {}, {invalid, count}},
        {"-1,-1,2", false, {}, {invalid, invalid, count}},
    };
    for (const Place& place : places) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(place.what) + " \"" + c.list + "\"");
            // The load's result is true exactly when the list was accepted.
            EXPECT_EQ(load(volume(place.element(c.list))), c.read);
            EXPECT_EQ(log.guiErrors, c.errors);
            const uint3 expected = c.read ? c.value : place.kept;
            const uint3 got = place.field(vol());
            EXPECT_EQ(got.x, expected.x);
            EXPECT_EQ(got.y, expected.y);
            EXPECT_EQ(got.z, expected.z);
            // What follows a refused list: nothing more of the element with it.
            const bool transform = std::string(place.what) == "Permute" || std::string(place.what) == "Flip";
            // Inside a Transform, the Translate after the list is read only when the list was
            // accepted; otherwise it stays 0.
            if (transform) {
                EXPECT_EQ(vol().Translate.x, c.read ? 5.0f : 0.0f);
            }
            // A refused data file or data dimension ends the whole volume read.
            EXPECT_EQ(vol().ContourScale, c.read || transform ? 9.0f : MedicalVolumeDataPreset().ContourScale);
        }
    }

    // The volume block's own check refuses a saturated resolution.
    write("x.raw", "");
    ASSERT_TRUE(load(volume("<DataFile fileType=\"raw\" pathType=\"Relative\" filePath=\"x.raw\" datatype=\"UChar\" "
                            "type=\"Intensity\" resolution=\"1e30,2,3\"/>")));
    bool ok = true;
    // Only Inspect's result matters; its log is captured so it does not reach the test output.
    MorvaneTest::CaptureLog([&] { ok = vol().Inspect(".", "Resources"); });
    EXPECT_FALSE(ok);
}

TEST_F(VolumeElement, DataDimAndTransformFailures) {
    // Resolution is stored before the two-item VoxelSpacing is refused; SpacingScale and the
    // Contour after DataDim are not read.
    EXPECT_FALSE(load(volume("<DataDim Resolution=\"1,2,3\" VoxelSpacing=\"1,2\" SpacingScale=\"5\"/><Contour scale=\"9\"/>")));
    EXPECT_EQ(vol().Resolution.z, 3u);
    EXPECT_EQ(vol().SpacingScale, MedicalVolumeDataPreset().SpacingScale);
    EXPECT_EQ(vol().ContourScale, MedicalVolumeDataPreset().ContourScale);

    // A malformed list ends only the Transform.
    EXPECT_FALSE(load(volume("<Transform><Permute Axis=\"2,1\"/><Translate X=\"5\"/></Transform>"
                             "<Structure type=\"octree\"/>")));
    // "2,1" has two items, so only the count error is logged; the Translate inside the Transform
    // is skipped, but the Structure after the Transform is still read.
    EXPECT_EQ(log.guiErrors, Messages{"Incorrect number of data loads"});
    EXPECT_EQ(vol().Translate.x, 0.0f);
    EXPECT_EQ(vol().Structure, VolumeStructure::Octree);

    // An unknown child is reported with the element's tag; the rest is read.
    EXPECT_FALSE(load(volume("<Transform><Scale value=\"2\"/><Translate X=\"5\"/></Transform>")));
    // For a Transform child, the child's tag comes before "while" and the parent's tag after the
    // colon.
    EXPECT_EQ(log.guiErrors, Messages{"Unwanted tag name Scalewhile parsering Scene Xml: Transform"});
    // An unknown child makes the load return false but does not stop the read: the Translate after
    // Scale is still stored.
    EXPECT_EQ(vol().Translate.x, 5.0f);

    // ResizeScale is known only inside Transform; directly under the volume it is an unknown
    // child, and the Contour after it is still read.
    EXPECT_FALSE(load(volume("<ResizeScale value=\"2\"/><Contour scale=\"9\"/>")));
    EXPECT_EQ(log.guiErrors, Messages{kUnwanted + "ResizeScale"});
    EXPECT_EQ(vol().ContourScale, 9.0f);

    // A failure here stops the later geometry elements.
    EXPECT_FALSE(load(volume("<Odd/>", "<Texture/>")));
    // The Texture sibling after a volume with an unknown child is never read, so no texture group
    // exists.
    EXPECT_TRUE(preset().m_TexturePresetGroups.empty());
}

TEST_F(VolumeElement, SmallRules) {
    ASSERT_TRUE(load(volume("<PreGenVol/><Transform><ResizeScale value=\"0.5\" ReCalculateVoxelSpacing=\"ON\"/>"
                            "</Transform><OctreeAttribute topLevel=\"5\"/><SDF type=\"Emission\"/>"
                            "<IntensityClamp min=\"-5\"/>")));
    // PreGenVol only raises this warning; the load still succeeds.
    EXPECT_EQ(log.guiWarnings, Messages{"Some legacy issues"});
    EXPECT_TRUE(vol().ReCalculateVoxelSpacing);
    EXPECT_EQ(vol().ResizeScale, 0.5f);
    EXPECT_EQ(vol().OctreeAttribute.topLevel, 5u);
    // No Structure element is given, so this is the value the load leaves in place.
    EXPECT_EQ(vol().Structure, VolumeStructure::Texture3D);
    // A clamp with only min sets x alone; y keeps its default.
    EXPECT_EQ(vol().IntensityClamp.x, -5.0f);
    EXPECT_EQ(vol().IntensityClamp.y, MedicalVolumeDataPreset().IntensityClamp.y);
    // An SDF child of the volume stores its type in the data mapper's CLTF block, not in the
    // volume preset.
    EXPECT_EQ(preset().m_DataMapperPreset.m_CltfManagerPreset.SDF_type, "Emission");

    // Only "ON" turns the switch on; these words all read as off, even though the flag starts
    // false here.
    for (const char* word : {"Open", "1", "true"}) {
        ASSERT_TRUE(load(volume(std::string("<Transform><ResizeScale ReCalculateVoxelSpacing=\"") + word +
                                "\"/></Transform>")));
        EXPECT_FALSE(vol().ReCalculateVoxelSpacing) << word;
    }

    // The element read later sets the shading model.
    ASSERT_TRUE(load(scene("<SceneGeometry><MedicalVolumeData><SDF type=\"Emission\"/></MedicalVolumeData>"
                           "</SceneGeometry><DataMapper><ScalarLinearTF_Attributes><SDF value=\"Lambertian\"/>"
                           "</ScalarLinearTF_Attributes></DataMapper>")));
    // DataMapper follows SceneGeometry in the document, so its SDF value overwrites the volume's.
    EXPECT_EQ(preset().m_DataMapperPreset.m_CltfManagerPreset.SDF_type, "Lambertian");
}

TEST_F(VolumeElement, EveryFieldSurvivesWriteAndRead) {
    // The raw file and the DICOM folder must exist so the reload's check of referenced paths
    // passes; the folder is made under Resources, where the Demo path of "Series/ct" is looked up.
    write("data/head.raw", "");
    QDir().mkpath(path("Resources/Series/ct"));
    // Loading an empty scene gives a parser with a preset and a file path for saveAll.
    ASSERT_TRUE(load(scene("")));
    MedicalVolumeDataPreset& v = vol();
    VolumeFile raw;
    raw.fileType = VolumeFileType::raw;
    raw.pathType = PathType::Relative;
    raw.filePath = "data/head.raw";
    raw.dataFormat = DataFormat::Short;
    raw.resolution = uint3{64, 64, 93};
    raw.volumeType = VolumeType::Intensity;
    raw.interpolation = InterpolationType::Nearest;
    VolumeFile dicom;
    dicom.fileType = VolumeFileType::dcms;
    dicom.pathType = PathType::Demo;
    dicom.fileDir = "Series/ct";
    dicom.volumeType = VolumeType::Mask2;
    v.DataFiles = {raw, dicom};
    // The chosen values are exact binary fractions, so the comparison after the text round trip
    // can be exact.
    v.IntensityClamp = float2{-1000.0f, 2500.5f};
    v.GradientClamp = 123.25f;
    v.ContourScale = 2.5f;
    v.Resolution = uint3{64, 64, 93};
    v.VoxelSpacing = float3{0.25f, 0.5f, 1.75f};
    v.SpacingScale = 0.03125f;
    v.Structure = VolumeStructure::Octree;
    v.OctreeAttribute.topLevel = 5;
    v.Bound = VolumeBound{float3{0.125f, 0.0f, 0.25f}, float3{0.75f, 1.0f, 0.5f}};
    v.Permute = uint3{2, 0, 1};
    v.Flip = uint3{1, 0, 1};
    v.RotateXY = float2{-45.5f, 170.0f};
    v.Translate = float3{1.0f, -2.5f, 300.0f};
    v.ResizeScale = 0.5f;
    v.ReCalculateVoxelSpacing = false;
    ASSERT_TRUE(parser.saveAll());

    ParserScene again;
    // A fresh parser reads the saved file, so nothing can carry over from the first parser's
    // memory.
    ASSERT_TRUE(reload(again));
    ParserTest::expectSameVolume(again.scenePreset->m_MedicalVolumeDataPreset, v);

    // Written only for an octree: a Texture3D volume comes back with the default level.
    v.Structure = VolumeStructure::Texture3D;
    ASSERT_TRUE(parser.saveAll());
    ParserScene third;
    ASSERT_TRUE(reload(third));
    EXPECT_EQ(third.scenePreset->m_MedicalVolumeDataPreset.OctreeAttribute.topLevel, OctreeAttribute().topLevel);
}

TEST_F(VolumeElement, WhatEachFileTypeWrites) {
    write("v.info", "");
    ASSERT_TRUE(load(volume("<DataFile fileType=\"info\" pathType=\"Relative\" filePath=\"v.info\" datatype=\"Float\" "
                            "type=\"Mask1\"/><DataFile fileType=\"nii\" pathType=\"Relative\" filePath=\"b.nii\"/>")));
    // The load logs no error even though b.nii was never written.
    EXPECT_TRUE(log.guiErrors.empty());
    EXPECT_EQ(vol().DataFiles[0].dataFormat, DataFormat::Float);
    const auto saved = MorvaneTest::CaptureLog([&] { ASSERT_TRUE(parser.saveAll()); });
    // Saving logs this error once, yet still writes the file, which the fresh parser below
    // reloads.
    EXPECT_EQ(saved.guiErrors, Messages{"Unsupported VolumeDataFileType"});
    const std::string text = read("scene.xml");
    EXPECT_NE(text.find("fileType=\"info\""), std::string::npos);
    // No datatype attribute is written for either file, so the info file's Float format is not
    // saved.
    EXPECT_EQ(text.find("datatype"), std::string::npos);
    ParserScene again;
    ASSERT_TRUE(reload(again));
    const auto& files = again.scenePreset->m_MedicalVolumeDataPreset.DataFiles;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filePath, "v.info");
    // The Mask1 type of the info file does not come back; it reloads as None.
    EXPECT_EQ(files[0].volumeType, VolumeType::None);
    EXPECT_EQ(files[1].fileType, VolumeFileType::nii);
    EXPECT_EQ(files[1].pathType, PathType::Relative);
    // The nii entry keeps its file type and path type, but its file path comes back empty.
    EXPECT_EQ(files[1].filePath, "");
}
