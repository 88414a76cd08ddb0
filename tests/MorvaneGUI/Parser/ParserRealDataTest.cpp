// A whole scene on the shared real data: a CT series, an environment light with
// two maps and a mesh, with absolute paths and with paths relative to the asset
// root of the path preset.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <string>
#include <vector>

#include "GeometryCompare.h"
#include "ParserTestSupport.h"

using namespace MorvaneAlgorithm;
using namespace MorvaneGUI;
using ParserTest::ParserFixture;
using Messages = std::vector<std::string>;

namespace {

// One pathType word is shared by all four file references, so a Paths value makes the scene either
// all absolute or all relative.
struct Paths {
    std::string pathType;
    std::string series;
    std::string lightMap;
    std::string background;
    std::string mesh;
};

// `extra` goes in as the last child of Scene, after every valid section, so a test can append an
// element without touching the rest.
std::string realScene(const Paths& p, const std::string& extra = "") {
    // The mesh uses material bunny, which names both textures; the two transfer-function nodes
    // carry HG phases 0.2 and 0.4, which roundTrip checks after reloading.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scene>"
           "<Camera><Fov value=\"35\"/><ToWorld rotateXY=\"10,20\" translate=\"0,0,-700\"/></Camera>"
           "<Film><Resolution width=\"320\" height=\"240\"/></Film>"
           "<Visualizer><VisualizerType type=\"NullScattering\" device=\"GPU\" maxScattering=\"16\" SppOneFrame=\"1\"/>"
           "</Visualizer>"
           "<SceneGeometry>"
           "<Texture><Tex name=\"white\" type=\"Constant\" channel=\"3\" value=\"0.9,0.9,0.9\"/>"
           "<Tex name=\"opaque\" type=\"Constant\" channel=\"1\" value=\"1\"/></Texture>"
           "<Material><Mat name=\"bunny\" type=\"Lambertian\" diffTexName=\"white\" alphaTexName=\"opaque\"/></Material>"
           "<MedicalVolumeData>"
           "<DataFile type=\"Intensity\" fileType=\"dcms\" pathType=\"" + p.pathType + "\" fileDir=\"" + p.series +
           "\" interpolation=\"TriLinear\"/>"
           "<IntensityClamp min=\"-1024\" max=\"3000\"/><GradientClamp max=\"1500\"/><Contour scale=\"3\"/>"
           "<DataDim Resolution=\"0,0,0\" VoxelSpacing=\"1,1,1\" SpacingScale=\"0.5\"/><Structure type=\"Octree\"/>"
           "<OctreeAttribute topLevel=\"5\"/>"
           "<Transform><Bound start=\"0,0,0\" end=\"1,1,1\"/><Permute Axis=\"0,1,2\"/><Flip Axis=\"0,1,0\"/>"
           "<RotateXY X=\"90\" Y=\"0\"/><Translate X=\"0\" Y=\"10\" Z=\"0\"/>"
           "<ResizeScale value=\"1\" ReCalculateVoxelSpacing=\"on\"/></Transform>"
           "</MedicalVolumeData>"
           "<MedicalSurfaceData><InitialMeshTransform RotateXY=\"0,90\" Translate=\"0,0,50\" Scale=\"200,200,200\"/>"
           "<Mesh material=\"bunny\" pathType=\"" + p.pathType + "\" filePath=\"" + p.mesh + "\"/></MedicalSurfaceData>"
           "<VisLight><LightSettings useLight=\"On\" showLight=\"Off\"/><PointLight><Distance value=\"300\"/>"
           "</PointLight></VisLight>"
           "<SceneLight><HdrEnvironmentLight>"
           "<EnvironmentLightType value=\"SphericalSampling\" background=\"Map\" illumin=\"Map\" usingIllumin=\"On\" "
           "backgroundRotate=\"Off\"/>"
           "<IlluminRadianceScale value=\"0.5\"/><BackgroundRadianceScale value=\"0.25\"/>"
           "<EnvironmentLightFile pathType=\"" + p.pathType + "\" filePath=\"" + p.lightMap + "\" weight=\"equation\"/>"
           "<EnvironmentBackgroundFile pathType=\"" + p.pathType + "\" filePath=\"" + p.background +
           "\" weight=\"square\"/>"
           "<RotateXY X=\"0\" Y=\"45\"/></HdrEnvironmentLight></SceneLight>"
           "</SceneGeometry>"
           "<DataMapper><DataMapperMode value=\"DM_Mode_CLTF\" CLTF_FETCH_MODE=\"OnlyIntensity\"/>"
           "<ScalarLinearTF_Attributes><SDF value=\"KroesScattering\"/></ScalarLinearTF_Attributes>"
           "<ScalarLinearTF><Type value=\"Intensity\"/><NodesPropertiesArray>"
           "<Node><NormalizedIntensity value=\"0\"/><Opacity value=\"0\"/><HG_Phase g=\"0.2\"/></Node>"
           "<Node><NormalizedIntensity value=\"1\"/><Opacity value=\"0.8\"/><HG_Phase g=\"0.4\"/></Node>"
           "</NodesPropertiesArray></ScalarLinearTF></DataMapper>" +
           extra + "</Scene>";
}

// Full paths under the shared data directory, each built with SharedData.
Paths absolutePaths() {
    return {"Absolute", MorvaneTest::SharedData("ct_vhp_male_head_jpegll"),
            MorvaneTest::SharedData("envmaps/venice_sunset_1k.hdr"), MorvaneTest::SharedData("envmaps/blender_sunset.exr"),
            MorvaneTest::SharedData("meshes/bunny.ply")};
}

// The same names without the directory, so they name the same files once the path preset points at
// the shared data directory.
Paths relativePaths() {
    return {"Relative", "ct_vhp_male_head_jpegll", "envmaps/venice_sunset_1k.hdr", "envmaps/blender_sunset.exr",
            "meshes/bunny.ply"};
}

}  // namespace

// Uses ParserFixture's load, reload, preset and log; each test runs roundTrip once.
class RealDataScene : public ParserFixture {
protected:
    // Loads the scene, saves it, loads the saved file and compares; then the
    // reloaded preset must pass the scene check.
    void roundTrip(const Paths& paths) {
        ASSERT_TRUE(load(realScene(paths))) << log.text;
        EXPECT_TRUE(log.guiErrors.empty()) << log.text;
        // Saving, then reloading into a second parser, means every value compared in `b` came
        // through the saved files.
        ASSERT_TRUE(parser.saveAll());
        ParserScene again;
        ASSERT_TRUE(reload(again)) << log.text;
        const ScenePreset& a = preset();
        const ScenePreset& b = *again.scenePreset;
        ParserTest::expectSameGeometry(a, b);
        EXPECT_EQ(a.m_CameraPreset.Fov, b.m_CameraPreset.Fov);
        EXPECT_EQ(a.m_FilmPreset.width, b.m_FilmPreset.width);
        EXPECT_EQ(a.m_VisualizerPreset.VisualizerType, b.m_VisualizerPreset.VisualizerType);
        // Exactly one scalar linear transfer function must survive, with its node phases in their
        // original order.
        ASSERT_EQ(b.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.size(), 1u);
        EXPECT_EQ(b.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset[0].HG_Phase,
                  (std::vector<float>{0.2f, 0.4f}));
        bool inspected = false;
        const auto check = MorvaneTest::CaptureLog([&] { inspected = again.scenePreset->Inspect(); });
        EXPECT_TRUE(inspected) << check.text;
    }
};

TEST_F(RealDataScene, AbsolutePaths) {
    MORVANE_REQUIRE_SHARED_DATA();
    roundTrip(absolutePaths());
    // An absolute series path is kept as written.
    EXPECT_EQ(preset().m_MedicalVolumeDataPreset.DataFiles.at(0).fileDir, absolutePaths().series);
}

TEST_F(RealDataScene, PathsRelativeToTheAssetRoot) {
    MORVANE_REQUIRE_SHARED_DATA();
    // The path preset is written before load, since loading copies it into the scene preset.
    write(ParserTest::kPathPreset, "<Path><SceneGeometryDefaultPath value=\"" + MorvaneTest::SharedDataDir().string() +
                                       "\"/></Path>");
    roundTrip(relativePaths());
    EXPECT_EQ(preset().m_SceneGeometryDefaultPath, MorvaneTest::SharedDataDir().string());
    // The relative series path stays relative in the preset; it is not joined with the asset root.
    EXPECT_EQ(preset().m_MedicalVolumeDataPreset.DataFiles.at(0).fileDir, "ct_vhp_male_head_jpegll");
}

TEST_F(RealDataScene, EveryMissingPathIsReportedAlsoAfterAFailedRead) {
    MORVANE_REQUIRE_SHARED_DATA();
    Paths missing = absolutePaths();
    // Appending "_missing" gives a series directory that does not exist.
    missing.series += "_missing";
    missing.lightMap = MorvaneTest::SharedData("envmaps/none.hdr");
    missing.background = MorvaneTest::SharedData("envmaps/none.exr");
    missing.mesh = MorvaneTest::SharedData("meshes/none.ply");
    // The extra Unknown element makes the load fail, yet every path is still checked.
    EXPECT_FALSE(load(realScene(missing, "<Unknown/>")));
    // The unknown tag comes first, then one message per missing path in the order series, mesh,
    // light map, background; the series is a directory and is reported as "Path", the other three
    // as "File".
    Messages expected = {"Unwanted tag name while parsering Scene Xml: Unknown",
                         "Path [" + missing.series + "] is not exist.", "File [" + missing.mesh + "] is not exist.",
                         "File [" + missing.lightMap + "] is not exist.",
                         "File [" + missing.background + "] is not exist."};
    EXPECT_EQ(log.guiErrors, expected);
}
