// The shape and light docks of a display window on screen while its render loop
// runs: the bunny of the shared data placed three times beside a sphere, edited
// in the shape dock and seen to change in the rendered picture after the loop's
// next pass; light edits reaching the scene's lights.
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QRect>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Shape/ShapeContainer.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/DisplayWindowTestSupport.h"
#include "MorvaneGUI/Light/HDREnvironmentLightWidget.h"
#include "MorvaneGUI/Light/HdrEnvironmentLightDockWidget.h"
#include "MorvaneGUI/Light/LightDockWidget.h"
#include "MorvaneGUI/Light/Vis_PointLightWidget.h"
#include "MorvaneGUI/Shape/MedicalShapeWidget.h"
#include "MorvaneGUI/Shape/ShapeDockWidget.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/FrameProbe.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using DisplayTest::DisplayWindowFixture;
using DisplayTest::waitForFrames;
using DisplayTest::waitUntilServed;
using Texts = std::vector<std::string>;

namespace {

// The bunny (about 0.16 wide) three times: instance 0 in the middle of the view
// at its own size, the other two far outside it; a small sphere at the upper
// left. The camera stands 2 in front of the origin.
std::string bunnyScene(const std::string& bunny) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scene>"
           "<Camera><Fov value=\"35\"/><ToWorld rotateXY=\"0,0\" translate=\"0,0,-2\"/></Camera>"
           "<Film><Resolution width=\"128\" height=\"96\"/></Film>"
           "<Visualizer><VisualizerType type=\"MeshPathTracing\" device=\"GPU\" SppOneFrame=\"1\"/></Visualizer>"
           "<SceneGeometry>"
           "<Texture><Tex name=\"white\" type=\"Constant\" channel=\"3\" value=\"0.9,0.9,0.9\"/>"
           "<Tex name=\"opaque\" type=\"Constant\" channel=\"1\" value=\"1\"/></Texture>"
           "<Material><Mat name=\"white\" type=\"Lambertian\" diffTexName=\"white\" alphaTexName=\"opaque\"/>"
           "</Material>"
           "<MedicalSurfaceData>"
           "<InitialMeshTransform RotateXY=\"0,0\" Translate=\"5,4.8,5\" Scale=\"1,1,1\"/>"
           "<InitialMeshTransform RotateXY=\"0,0\" Translate=\"-45,5,5\" Scale=\"1,1,1\"/>"
           "<InitialMeshTransform RotateXY=\"0,0\" Translate=\"55,5,5\" Scale=\"1,1,1\"/>"
           "<Mesh material=\"white\" pathType=\"Absolute\" filePath=\"" + bunny + "\"/>"
           "</MedicalSurfaceData>"
           "<MedicalSurfaceData><InitialSphereTransform Translate=\"4.5,5.4,5\"/>"
           "<Sphere material=\"white\" radius=\"0.08\" center=\"0,0,0\"/></MedicalSurfaceData>"
           "<VisLight><LightSettings useLight=\"On\" showLight=\"Off\"/>"
           "<PointLight><Distance value=\"10\"/></PointLight></VisLight>"
           "</SceneGeometry></Scene>";
}

}  // namespace

class ShapeAndLightDocksOnScreen : public DisplayWindowFixture {
protected:
    ShapeAndLightDocksOnScreen() { MorvaneTest::LowerAllFlags(); }
    ~ShapeAndLightDocksOnScreen() override { MorvaneTest::LowerAllFlags(); }
};

// The box of what differs from the picture's background (its bottom-left pixel).
std::optional<QRect> shapesIn(const QImage& picture) {
    return MorvaneTest::PictureBounds(picture, qRed(picture.pixel(0, picture.height() - 1)));
}

TEST_F(ShapeAndLightDocksOnScreen, SphereSwitchAndMeshScaleChangeThePictureAfterTheNextPass) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::WriteFile((folder() / "bunny.xml").string(), bunnyScene(MorvaneTest::SharedData("meshes/bunny.ply")));
    auto window = openFile(path("bunny.xml"));
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(waitForFrames(w));
    MedicalShapeWidget& page = *w.m_ShapeDockWidget->m_MedicalShapeWidget;
    ASSERT_EQ(MorvaneTest::ItemTexts(page.m_MedicalInstantiationSetter).size(), 3u);
    const MorvaneAlgorithm::MedicalMeshDataPresetGroup& bunnies =
        w.m_ParserScene.scenePreset->m_MedicalMeshDataPresetGroups.at(0);

    // Bunny and sphere; without the sphere the bunny alone, below it.
    const QImage both = w.m_DisplayWidget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    MorvaneTest::Click(&page.m_ShowSphereSetter->m_CheckBox);
    const QImage bunny = DisplayTest::frameAfterServed(w, g_RenderingStatus.m_MedicalSphereDisplayChanged);
    const std::optional<QRect> withSphere = shapesIn(both);
    const std::optional<QRect> small = shapesIn(bunny);
    ASSERT_TRUE(withSphere.has_value());
    ASSERT_TRUE(small.has_value());
    EXPECT_LT(withSphere->top(), small->top() - 50) << "the sphere stands above the bunny";

    // Instance 0 two and a half times as large, about its own origin below its feet.
    MorvaneTest::TypeInto(page.m_MeshTransformSetters[MedicalShapeWidget::Scale]->m_SpinBox, "2.5");
    EXPECT_EQ(bunnies.initialTransform[0].Scale.x, 2.5f);
    EXPECT_EQ(bunnies.initialTransform[0].Scale.y, 2.5f);
    EXPECT_EQ(bunnies.initialTransform[0].Scale.z, 2.5f);
    const std::optional<QRect> large = shapesIn(DisplayTest::frameAfterServed(w, g_RenderingStatus.m_MedicalShapeTransformChanged));
    ASSERT_TRUE(large.has_value());
    // The small bunny spans only about twenty film pixels, and the silhouette of a
    // frame of a few samples gains or loses a film pixel at its ends, so the
    // measured ratio of a 2.5 scale varies by about a tenth; a scale that was not
    // applied (1) or applied twice (6.25) stays far outside these bounds.
    const double widthRatio = double(large->width()) / small->width();
    const double heightRatio = double(large->height()) / small->height();
    EXPECT_GT(widthRatio, 2.0) << "width " << small->width() << " -> " << large->width();
    EXPECT_LT(widthRatio, 3.0) << "width " << small->width() << " -> " << large->width();
    EXPECT_GT(heightRatio, 2.0) << "height " << small->height() << " -> " << large->height();
    EXPECT_LT(heightRatio, 3.0) << "height " << small->height() << " -> " << large->height();
}

// A display edit and a placement edit of one group made before the same pass
// both reach the rendered scene, whichever of their two updates the loop runs
// first: for the bunnies the display update, for the sphere the placement update.
TEST_F(ShapeAndLightDocksOnScreen, DisplayAndPlacementEditsOfOnePassBothArrive) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::WriteFile((folder() / "bunny.xml").string(), bunnyScene(MorvaneTest::SharedData("meshes/bunny.ply")));
    auto window = openFile(path("bunny.xml"));
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    ASSERT_TRUE(waitForFrames(w));
    MedicalShapeWidget& page = *w.m_ShapeDockWidget->m_MedicalShapeWidget;
    const MorvaneAlgorithm::ShapeContainer& shapes = w.m_Scene_morvane->m_ShapeContainer;
    const MorvaneAlgorithm::Aggregate& bunnies = shapes.aggregates[shapes.BuiltMeshAggregate(0)];
    const MorvaneAlgorithm::Aggregate& sphere = shapes.aggregates[shapes.BuiltSphereAggregate()];
    const MorvaneAlgorithm::BVHTree& bunnyTree = shapes.trees[bunnies.treeIndex];
    const MorvaneAlgorithm::BVHTree& sphereTree = shapes.trees[sphere.treeIndex];
    ASSERT_EQ(bunnies.edgeMode, MorvaneAlgorithm::MeshEdgeMode::OnlyMesh);
    ASSERT_TRUE(sphere.show);

    // Back to back, without handing control to the event loop in between.
    page.m_EdgeModeSetter->m_RadioButton3.click();
    page.m_MeshTransformSetters[MedicalShapeWidget::Scale]->setValue(2.5f);
    page.m_ShowSphereSetter->m_CheckBox.click();
    page.m_SphereTransformSetters[MedicalShapeWidget::TranslateX]->setValue(3.0f);
    for (auto flag : {&RenderingStatus::m_MedicalMeshDisplayChanged, &RenderingStatus::m_MedicalShapeTransformChanged,
                      &RenderingStatus::m_MedicalSphereDisplayChanged}) {
        ASSERT_TRUE(waitUntilServed(w, flag));
    }
    EXPECT_EQ(bunnies.edgeMode, MorvaneAlgorithm::MeshEdgeMode::MeshAndEdge);
    EXPECT_FLOAT_EQ(bunnyTree.instances[0].m[0][0], 2.5f) << "the scale of instance 0";
    EXPECT_FALSE(sphere.show);
    EXPECT_FLOAT_EQ(sphereTree.instances[0].m[0][3], 3.0f) << "the sphere's x position";
}

// The light and environment docks of a running window: list changes, a value edit
// of the second point light, the two switches and the environment's values and
// rotation reach the scene's lights on the next pass. A burst of adds and deletes
// while the loop reads the list ends with the list the dock shows.
TEST_F(ShapeAndLightDocksOnScreen, LightEditsReachTheScenesLightsOnTheNextPass) {
    auto window = open(DisplayTest::withContent(true, false));
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    ASSERT_TRUE(waitForFrames(w));
    Vis_PointLightWidget& points = *w.m_LightDockWidget->m_PointLightWidget;
    const MorvaneAlgorithm::VisLightManager& lights = w.m_Scene_morvane->m_VisLightManager;
    const auto& records = w.m_ParserScene.scenePreset->m_VisLightManagerPreset.PointLights;
    ASSERT_EQ(records.size(), 0u);

    points.m_AddButton->click();
    points.m_AddButton->click();
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_PointLightListChanged));
    ASSERT_EQ(lights.pointLightCount, 2u);
    ASSERT_EQ(points.currentIndex(), 1);
    const float3 first = lights.pointLights[0].position;

    points.m_DistanceSetter->setValue(150.0f);
    EXPECT_EQ(records[1].distance, 150.0f);
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_PointLightChanged));
    EXPECT_NEAR(length(lights.pointLights[1].position), 150.0f, 1e-3f);
    EXPECT_EQ(lights.pointLights[0].position.x, first.x) << "the first light stays where it was";
    EXPECT_EQ(lights.pointLights[0].position.z, first.z);

    // Adds beyond the five the renderer holds are refused; the deletes empty the list.
    const MorvaneTest::CapturedLog burst =
        MorvaneTest::CaptureLog([&] { for (int i = 0; i < 5; ++i) points.m_AddButton->click(); });
    EXPECT_EQ(records.size(), 5u);
    EXPECT_EQ(burst.guiErrors, Texts(2, "Index out of range, unable to add a new light"));
    for (int i = 0; i < 5; ++i) points.m_DeleteButton->click();
    EXPECT_EQ(records.size(), 0u);
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_PointLightListChanged));
    EXPECT_EQ(lights.pointLightCount, 0u);

    // "Use Light" off, "Show Light" on.
    ASSERT_TRUE(lights.useVisLight);
    ASSERT_FALSE(lights.showVisLight);
    w.m_LightDockWidget->m_UseLightSetter->m_CheckBox.click();
    w.m_LightDockWidget->m_ShowLightSetter->m_CheckBox.click();
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_LightSwitchesChanged));
    EXPECT_FALSE(lights.useVisLight);
    EXPECT_TRUE(lights.showVisLight);

    // The environment's light scale and its rotation.
    HDREnvironmentLightWidget& environment = *w.m_HdrEnvironmentLightDockWidget->m_HDREnvironmentLightWidget;
    const MorvaneAlgorithm::HdrEnvironmentLight& scene = w.m_Scene_morvane->m_HdrEnvironmentLight;
    environment.m_IlluminRadianceScaleSetter->setValue(2.0f);
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_EnvironmentLightChanged));
    EXPECT_EQ(scene.illuminRadianceScale, 2.0f);
    environment.m_RotateYSetter->setValue(90.0f);
    ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_EnvironmentLightRotationChanged));
    EXPECT_NEAR(scene.lightRotation.m[0][0], 0.0f, 1e-5f) << "a quarter turn about y";
    EXPECT_NEAR(std::abs(scene.lightRotation.m[0][2]), 1.0f, 1e-5f);
}

// A mesh group without placements: the window opens and renders, the six
// placement setters are empty and disabled, and the group's display edits are
// served without touching an instance that does not exist.
TEST_F(ShapeAndLightDocksOnScreen, AMeshGroupWithoutPlacementsRendersAndTakesDisplayEdits) {
    MORVANE_REQUIRE_SHARED_DATA();
    std::string document = bunnyScene(MorvaneTest::SharedData("meshes/bunny.ply"));
    for (size_t at; (at = document.find("<InitialMeshTransform")) != std::string::npos;) {
        document.erase(at, document.find("/>", at) + 2 - at);
    }
    MorvaneTest::WriteFile((folder() / "bunny.xml").string(), document);
    auto window = openFile(path("bunny.xml"));
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    ASSERT_TRUE(waitForFrames(w));
    MedicalShapeWidget& page = *w.m_ShapeDockWidget->m_MedicalShapeWidget;
    for (FloatSetter* setter : page.m_MeshTransformSetters) EXPECT_FALSE(setter->isEnabled());
    const MorvaneAlgorithm::ShapeContainer& shapes = w.m_Scene_morvane->m_ShapeContainer;
    EXPECT_EQ(shapes.trees[shapes.aggregates[shapes.BuiltMeshAggregate(0)].treeIndex].instanceCount, 0);

    const MorvaneTest::CapturedLog served = MorvaneTest::CaptureLog([&] {
        page.m_EdgeModeSetter->m_RadioButton2.click();
        ASSERT_TRUE(waitUntilServed(w, &RenderingStatus::m_MedicalMeshDisplayChanged));
        EXPECT_TRUE(waitForFrames(w, 2));
    });
    EXPECT_EQ(served.guiErrors, Texts{}) << served.text;
    EXPECT_EQ(shapes.aggregates[shapes.BuiltMeshAggregate(0)].edgeMode, MorvaneAlgorithm::MeshEdgeMode::OnlyEdge);
}
