// The shape and light docks over a scene file read from disk, as the display
// window builds them: the bunny mesh of the shared data placed three times, a
// sphere group, a point light and an environment light whose stored values lie
// beyond the setters' ranges.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Light/HDREnvironmentLightWidget.h"
#include "MorvaneGUI/Light/HdrEnvironmentLightDockWidget.h"
#include "MorvaneGUI/Light/LightDockWidget.h"
#include "MorvaneGUI/Light/Vis_PointLightWidget.h"
#include "MorvaneGUI/Parser/ParserTestSupport.h"
#include "MorvaneGUI/Shape/MedicalShapeWidget.h"
#include "MorvaneGUI/Shape/ShapeDockWidget.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::SurfaceInitialTransform;
using Flags = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

// Builds the scene file text, splicing in the two paths as absolute file paths. The three
// InitialMeshTransform entries sit in one MedicalSurfaceData with one Mesh, so they become three
// placements of a single mesh group. Three stored values lie past what the setters allow: a Scale
// of 200, a point light Distance of 300 and an environment RotateXY Y of 400.
std::string bunnyScene(const std::string& bunny, const std::string& envmap) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scene>"
           "<Camera><Fov value=\"35\"/><ToWorld rotateXY=\"0,0\" translate=\"0,0,-400\"/></Camera>"
           "<Film><Resolution width=\"320\" height=\"240\"/></Film>"
           "<Visualizer><VisualizerType type=\"NullScattering\" device=\"GPU\"/></Visualizer>"
           "<SceneGeometry>"
           "<Texture><Tex name=\"white\" type=\"Constant\" channel=\"3\" value=\"0.9,0.9,0.9\"/>"
           "<Tex name=\"opaque\" type=\"Constant\" channel=\"1\" value=\"1\"/></Texture>"
           "<Material><Mat name=\"bunny\" type=\"Lambertian\" diffTexName=\"white\" alphaTexName=\"opaque\"/>"
           "</Material>"
           "<MedicalSurfaceData>"
           "<InitialMeshTransform RotateXY=\"0,90\" Translate=\"0,0,50\" Scale=\"200,200,200\"/>"
           "<InitialMeshTransform RotateXY=\"0,0\" Translate=\"-60,0,0\" Scale=\"150,150,150\"/>"
           "<InitialMeshTransform RotateXY=\"-90,0\" Translate=\"60,0,0\" Scale=\"80,80,80\"/>"
           "<Mesh material=\"bunny\" pathType=\"Absolute\" filePath=\"" + bunny + "\"/>"
           "</MedicalSurfaceData>"
           "<MedicalSurfaceData><InitialSphereTransform Translate=\"0,40,0\"/>"
           "<Sphere material=\"bunny\" radius=\"5\" center=\"0,0,0\"/></MedicalSurfaceData>"
           "<VisLight><LightSettings useLight=\"On\" showLight=\"On\"/>"
           "<PointLight><Distance value=\"300\"/></PointLight></VisLight>"
           "<SceneLight><HdrEnvironmentLight>"
           "<EnvironmentLightType value=\"SphericalSampling\" background=\"Map\" illumin=\"Map\" usingIllumin=\"On\" "
           "backgroundRotate=\"Off\"/>"
           "<EnvironmentLightFile pathType=\"Absolute\" filePath=\"" + envmap + "\" weight=\"equation\"/>"
           "<RotateXY X=\"0\" Y=\"400\"/></HdrEnvironmentLight></SceneLight>"
           "</SceneGeometry>"
           "</Scene>";
}

}  // namespace

class PanelsOnBunnyScene : public ParserTest::ParserFixture {};

TEST_F(PanelsOnBunnyScene, ShowTheSceneWithoutWritingAndEditTheChosenInstance) {
    // The test needs the bunny mesh and the environment map from the shared data folder.
    MORVANE_REQUIRE_SHARED_DATA();
    const std::string bunny = MorvaneTest::SharedData("meshes/bunny.ply");
    // On a failed parse, the parser's log text is printed with the failure.
    ASSERT_TRUE(load(bunnyScene(bunny, MorvaneTest::SharedData("envmaps/venice_sunset_1k.hdr")))) << log.text;
    const std::shared_ptr<MorvaneAlgorithm::ScenePreset> scene = parser.scenePreset;
    // The three placements make one group, not three.
    ASSERT_EQ(scene->m_MedicalMeshDataPresetGroups.size(), 1u);
    ASSERT_EQ(scene->m_MedicalMeshDataPresetGroups[0].MedicalMeshData.at(0).filePath, bunny);
    // Lowered here, so that any flag raised while the three docks are built shows below.
    MorvaneTest::LowerAllFlags();

    // All three docks share the one parsed scene, as the display window builds them.
    ShapeDockWidget shapes(nullptr, scene);
    LightDockWidget lights(nullptr, scene);
    HdrEnvironmentLightDockWidget environment(nullptr, scene);
    shapes.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shapes));
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});

    // The stored values beyond the ranges are shown limited and kept.
    MedicalShapeWidget& page = *shapes.m_MedicalShapeWidget;
    EXPECT_EQ(MorvaneTest::ItemTexts(page.m_MedicalInstantiationSetter),
              (Names{"Instantiation0", "Instantiation1", "Instantiation2"}));
    // The stored Scale of 200 appears as 100, the spin box's maximum. The RotateY of 90 is within
    // range and appears unchanged.
    EXPECT_DOUBLE_EQ(page.m_MeshTransformSetters[MedicalShapeWidget::Scale]->m_SpinBox.value(), 100.0);
    EXPECT_DOUBLE_EQ(page.m_MeshTransformSetters[MedicalShapeWidget::RotateY]->m_SpinBox.value(), 90.0);
    // Showing the limited value never writes it back: the scene still holds 200.
    EXPECT_FLOAT_EQ(scene->m_MedicalMeshDataPresetGroups[0].initialTransform[0].Scale.x, 200.0f);
    // The same holds for the point light: a stored distance of 300 appears as 200 and stays 300 in
    // the scene.
    EXPECT_DOUBLE_EQ(lights.m_PointLightWidget->m_DistanceSetter->m_SpinBox.value(), 200.0);
    EXPECT_FLOAT_EQ(scene->m_VisLightManagerPreset.PointLights.at(0).distance, 300.0f);
    EXPECT_TRUE(lights.m_ShowLightSetter->m_CheckBox.isChecked());
    // A stored RotateXY Y of 400 appears as 360 and stays 400 in the scene.
    EXPECT_DOUBLE_EQ(environment.m_HDREnvironmentLightWidget->m_RotateYSetter->m_SpinBox.value(), 360.0);
    EXPECT_FLOAT_EQ(scene->m_HdrEnvironmentLightPreset.RotateXY.y, 400.0f);
    EXPECT_TRUE(environment.m_HDREnvironmentLightWidget->m_UsingMapIlluminSetter->m_CheckBox.isChecked());
    // The sphere group read from the file gives the page its "Show Sphere" box, which must exist
    // before the edit below.
    ASSERT_NE(page.m_ShowSphereSetter, nullptr);

    // "Scale" 2.5 on the second placement.
    MorvaneTest::ChooseItem(page.m_MedicalInstantiationSetter, "Instantiation1");
    // A translate of -60 belongs only to the second placement, so the setters now point at it.
    EXPECT_DOUBLE_EQ(page.m_MeshTransformSetters[MedicalShapeWidget::TranslateX]->m_SpinBox.value(), -60.0);
    // The one Scale setter writes all three axes.
    MorvaneTest::TypeInto(page.m_MeshTransformSetters[MedicalShapeWidget::Scale]->m_SpinBox, "2.5");

    const std::vector<SurfaceInitialTransform>& placements = scene->m_MedicalMeshDataPresetGroups[0].initialTransform;
    EXPECT_FLOAT_EQ(placements[1].Scale.x, 2.5f);
    EXPECT_FLOAT_EQ(placements[1].Scale.y, 2.5f);
    EXPECT_FLOAT_EQ(placements[1].Scale.z, 2.5f);
    // The first placement keeps its out-of-range 200: an edit on another instance neither clips
    // nor rewrites it.
    EXPECT_FLOAT_EQ(placements[0].Scale.x, 200.0f);
    EXPECT_FLOAT_EQ(placements[2].Scale.x, 80.0f);
    EXPECT_TRUE(scene->m_MedicalMeshDataPresetGroups[0].changed);
    // The edit raises the transform flag and nothing else.
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_MedicalShapeTransformChanged"});
}
