// The shape elements of the scene geometry.
#include <gtest/gtest.h>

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

// Tests load scenes whose SceneGeometry holds shape elements and check the mesh and sphere groups
// built on the preset. geometry() wraps a body in SceneGeometry inside a scene, and mesh() builds
// a Mesh element naming m.ply, the empty file that SetUp writes. Each MedicalShapeData or
// MedicalSurfaceData element that holds meshes becomes one mesh group. Spheres from every element
// are gathered into a single sphere group. The tests also cover attribute errors, ignored
// SceneShapeData elements, and a save-and-reload of both kinds of group.
std::string geometry(const std::string& body) { return scene("<SceneGeometry>" + body + "</SceneGeometry>"); }

// A mesh whose file exists in the test folder (see ShapeElements::SetUp).
std::string mesh(const std::string& material, const std::string& more = "") {
    // `more` is inserted as written before "/>", so callers pass whole attribute text such as
    // Scale="1,1".
    return "<Mesh material=\"" + material + "\" pathType=\"Relative\" filePath=\"m.ply\" " + more + "/>";
}

}  // namespace

class ShapeElements : public ParserFixture {
protected:
    // The base setup runs first, then the empty m.ply that mesh() names is written.
    void SetUp() override {
        ParserFixture::SetUp();
        write("m.ply", "");
    }
    // Both accessors read preset(), so they see the preset from the latest load.
    const std::vector<MedicalMeshDataPresetGroup>& meshGroups() { return preset().m_MedicalMeshDataPresetGroups; }
    const std::vector<MedicalSphereDataPresetGroup>& sphereGroups() { return preset().m_MedicalSphereDataPresetGroups; }
};

TEST_F(ShapeElements, MeshGroups) {
    ASSERT_TRUE(load(geometry("<MedicalShapeData>" + mesh("a", "RotateXY=\"10,20\" Translate=\"1,2,3\" Scale=\"2,2,2\"") +
                              "<InitialMeshTransform Translate=\"5,6,7\"/></MedicalShapeData>"
                              "<MedicalSurfaceData><InitialMeshTransform/>" + mesh("b") + mesh("c") +
                              "</MedicalSurfaceData>"
                              "<MedicalSurfaceData><InitialMeshTransform Scale=\"3,3,3\"/></MedicalSurfaceData>"
                              "<MedicalSurfaceData/>")));
    // Four elements give two groups. The Shape element and the first Surface element hold meshes,
    // while the Surface element with only a placement and the empty one make no group.
    ASSERT_EQ(meshGroups().size(), 2u);
    const MedicalMeshDataPresetGroup& first = meshGroups()[0];
    ASSERT_EQ(first.MedicalMeshData.size(), 1u);
    EXPECT_EQ(first.MedicalMeshData[0].materialName, "a");
    EXPECT_EQ(first.MedicalMeshData[0].pathType, PathType::Relative);
    EXPECT_EQ(first.MedicalMeshData[0].RotateXY.y, 20.0f);
    EXPECT_EQ(first.MedicalMeshData[0].Translate.z, 3.0f);
    EXPECT_EQ(first.MedicalMeshData[0].Scale.x, 2.0f);
    // A placement after the last mesh still belongs to its element's group.
    ASSERT_EQ(first.initialTransform.size(), 1u);
    EXPECT_EQ(first.initialTransform[0].Translate.y, 6.0f);
    // Only Translate was given, so Scale keeps its default of 1.
    EXPECT_EQ(first.initialTransform[0].Scale.x, 1.0f);
    EXPECT_EQ(meshGroups()[1].MedicalMeshData.size(), 2u);
    EXPECT_EQ(meshGroups()[1].initialTransform.size(), 1u);
    EXPECT_TRUE(sphereGroups().empty());
}

TEST_F(ShapeElements, AMeshThatStopsTheReadStillMakesItsGroup) {
    struct Case {
        std::string bad;
        std::string message;
    };
    const Case cases[] = {
        {"<Mesh pathType=\"Relative\" filePath=\"x\"/>", "Mesh should have a material attribute"},
        {"<Mesh material=\"x\" filePath=\"x\"/>", "Mesh should have a pathType attribute"},
        {"<Mesh material=\"x\" pathType=\"Demo\"/>", "Mesh should have a filePath attribute"},
        {mesh("x", "Scale=\"1,1\""), "Incorrect number of data loads"},
    };
    for (const Case& c : cases) {
        // Each bad mesh sits between meshes a and c. The error stops reading of the element, so a
        // is kept, c is not, and the group with one mesh is still added.
        EXPECT_FALSE(load(geometry("<MedicalSurfaceData>" + mesh("a") + c.bad + mesh("c") + "</MedicalSurfaceData>")))
            << c.bad;
        // A missing material, pathType or filePath is reported by name. Given material and
        // pathType but no filePath, the filePath message comes; a two-number Scale gives the count
        // message.
        EXPECT_EQ(log.guiErrors, Messages{c.message}) << c.bad;
        ASSERT_EQ(meshGroups().size(), 1u) << c.bad;
        ASSERT_EQ(meshGroups()[0].MedicalMeshData.size(), 1u) << c.bad;
        EXPECT_EQ(meshGroups()[0].MedicalMeshData[0].materialName, "a");
    }
    // An unknown child fails the element but the rest is read.
    EXPECT_FALSE(load(geometry("<MedicalSurfaceData><Cube/>" + mesh("a") + "</MedicalSurfaceData>")));
    // Cube comes first, yet mesh a after it is still read, unlike a failing Mesh, which stops its
    // element.
    EXPECT_EQ(log.guiErrors, Messages{"Unwanted tag name while parsering Scene Xml: Cube"});
    EXPECT_EQ(meshGroups()[0].MedicalMeshData.size(), 1u);
}

TEST_F(ShapeElements, SpheresGoToTheFirstSphereGroup) {
    ASSERT_TRUE(load(geometry("<MedicalSurfaceData><Sphere material=\"s\" center=\"1,2,3\" radius=\"4\"/>"
                              "<InitialSphereTransform Translate=\"1,1,1\" Scale=\"2,2,2\"/></MedicalSurfaceData>"
                              "<MedicalSurfaceData><InitialSphereTransform Translate=\"9,9,9\"/><Sphere material=\"t\"/>"
                              "<SphereArray material=\"u\" radiusRange=\"3,1\" centerBoundMin=\"-1,-2,-3\" "
                              "centerBoundMax=\"1,2,3\" count=\"25\" RotateXY=\"5,6\" Translate=\"7,8,9\"/>"
                              "</MedicalSurfaceData>")));
    ASSERT_EQ(sphereGroups().size(), 1u);
    const MedicalSphereDataPresetGroup& g = sphereGroups()[0];
    // Both Surface elements feed the one sphere group, so it holds a sphere from each.
    ASSERT_EQ(g.MedicalSphereData.size(), 2u);
    EXPECT_EQ(g.MedicalSphereData[0].center.y, 2.0f);
    EXPECT_EQ(g.MedicalSphereData[0].radius, 4.0f);
    EXPECT_EQ(g.MedicalSphereData[1].radius, MedicalSphereDataPreset().radius);
    // The second element's placement overwrites only what it gives: Translate becomes 9 while
    // Scale 2 from the first element stays.
    EXPECT_EQ(g.initialTransform.Translate.x, 9.0f);
    EXPECT_EQ(g.initialTransform.Scale.x, 2.0f);
    ASSERT_EQ(g.MedicalSphereArrayData.size(), 1u);
    const MedicalSphereArrayDataPreset& a = g.MedicalSphereArrayData[0];
    // radiusRange "3,1" is stored ordered, as radiusMin 1 and radiusMax 3.
    EXPECT_EQ(a.radiusMin, 1.0f);
    EXPECT_EQ(a.radiusMax, 3.0f);
    EXPECT_EQ(a.centerBound.Min.z, -3.0f);
    EXPECT_EQ(a.count, 25u);
    EXPECT_EQ(a.RotateXY.y, 6.0f);
    EXPECT_TRUE(meshGroups().empty());

    // A sphere alone makes the group with a default placement; a transform
    // without values makes none.
    ASSERT_TRUE(load(geometry("<MedicalSurfaceData><InitialSphereTransform/></MedicalSurfaceData>")));
    EXPECT_TRUE(sphereGroups().empty());
    ASSERT_TRUE(load(geometry("<MedicalSurfaceData><Sphere material=\"s\"/></MedicalSurfaceData>")));
    ASSERT_EQ(sphereGroups().size(), 1u);
    // The default placement scales by 1 and translates by 0.
    EXPECT_EQ(sphereGroups()[0].initialTransform.Scale.y, 1.0f);
    EXPECT_EQ(sphereGroups()[0].initialTransform.Translate.y, 0.0f);
}

TEST_F(ShapeElements, SphereFailures) {
    EXPECT_FALSE(load(geometry("<MedicalSurfaceData><SphereArray material=\"u\" RotateXY=\"1,2,3\"/>"
                               "<Sphere material=\"s\"/></MedicalSurfaceData>")));
    EXPECT_EQ(log.guiErrors, Messages{"Incorrect number of data loads"});
    // The three-number RotateXY stops the element before the Sphere after it, so no group is made.
    EXPECT_TRUE(sphereGroups().empty());

    EXPECT_FALSE(load(geometry("<MedicalSurfaceData><InitialSphereTransform RotateXY=\"1,2\" Translate=\"1\" "
                               "Scale=\"3,3,3\"/></MedicalSurfaceData>")));
    ASSERT_EQ(sphereGroups().size(), 1u);
    EXPECT_EQ(sphereGroups()[0].initialTransform.RotateXY.y, 2.0f);
    // RotateXY 1,2, read before the one-number Translate failed, is kept. Scale 3,3,3, after the
    // failure, is not, yet the group is still made.
    EXPECT_EQ(sphereGroups()[0].initialTransform.Scale.x, 1.0f);

    EXPECT_FALSE(load(geometry("<MedicalSurfaceData><Sphere center=\"1,2,3\"/></MedicalSurfaceData>")));
    // Sphere and SphereArray each report a missing material by name.
    EXPECT_EQ(log.guiErrors, Messages{"Sphere should have a material attribute"});
    EXPECT_FALSE(load(geometry("<MedicalSurfaceData><SphereArray/></MedicalSurfaceData>")));
    EXPECT_EQ(log.guiErrors, Messages{"SphereArray should have a material attribute"});
}

TEST_F(ShapeElements, SceneShapesAreAcceptedAndIgnored) {
    // SceneShapeData and SceneSurfaceData are parsed, but they fill neither the scene mesh groups
    // nor the medical ones.
    ASSERT_TRUE(load(geometry("<SceneShapeData><File value=\"a\"/><Material value=\"b\"/><Transform/></SceneShapeData>"
                              "<SceneSurfaceData/>")));
    EXPECT_TRUE(preset().m_SceneMeshDataPresetGroups.empty());
    EXPECT_TRUE(meshGroups().empty());
    EXPECT_FALSE(load(geometry("<SceneShapeData><Mesh/></SceneShapeData>")));
    // Only File, Material and Transform are allowed inside SceneShapeData, so a Mesh there fails.
    EXPECT_EQ(log.guiErrors, Messages{"Unwanted tag name while parsering Scene Xml: Mesh"});
}

TEST_F(ShapeElements, GroupsSurviveWriteAndRead) {
    ASSERT_TRUE(load(geometry("<MedicalSurfaceData>" + mesh("a") + "</MedicalSurfaceData>")));
    MedicalMeshDataPresetGroup meshes;
    meshes.initialTransform = {SurfaceInitialTransform{float3{1, 2, 3}, float2{4, 5}, float3{6, 7, 8}},
                               SurfaceInitialTransform{}};
    MedicalMeshDataPreset one;
    one.materialName = "m1";
    one.filePath = "m.ply";
    one.pathType = PathType::Relative;
    one.Translate = float3{0.5f, -1.5f, 2.0f};
    one.RotateXY = float2{30.0f, -60.0f};
    one.Scale = float3{0.25f, 0.25f, 4.0f};
    meshes.MedicalMeshData = {one, one};
    meshes.MedicalMeshData[1].materialName = "m2";
    // A group without meshes is not written, so its placements are lost.
    MedicalMeshDataPresetGroup placementsOnly;
    placementsOnly.initialTransform = {SurfaceInitialTransform{}};
    // Inserted after the loaded group for mesh a, so the preset holds three mesh groups before the
    // save.
    preset().m_MedicalMeshDataPresetGroups.push_back(placementsOnly);
    preset().m_MedicalMeshDataPresetGroups.push_back(meshes);

    MedicalSphereDataPresetGroup spheres;
    spheres.initialTransform = SurfaceInitialTransform{float3{-1, -2, -3}, float2{10, 20}, float3{2, 2, 2}};
    spheres.MedicalSphereData = {MedicalSphereDataPreset{"s", float3{1, 2, 3}, 0.75f}};
    MedicalSphereArrayDataPreset array;
    array.materialName = "arr";
    array.radiusMin = 0.25f;
    array.radiusMax = 2.5f;
    array.centerBound = Bounds3(float3{-5, -6, -7}, float3{5, 6, 7});
    array.count = 123;
    array.Translate = float3{1, 1, 1};
    array.RotateXY = float2{-15, 15};
    spheres.MedicalSphereArrayData = {array};
    MedicalSphereDataPresetGroup second;
    // This second sphere group is not brought back by the reload, which shows a single sphere
    // group.
    second.MedicalSphereData = {MedicalSphereDataPreset{"lost", float3{}, 1.0f}};
    preset().m_MedicalSphereDataPresetGroups = {spheres, second};
    ASSERT_TRUE(parser.saveAll());

    ParserScene again;
    ASSERT_TRUE(reload(again));
    const ScenePreset& back = *again.scenePreset;
    ASSERT_EQ(back.m_MedicalMeshDataPresetGroups.size(), 2u);
    EXPECT_EQ(back.m_MedicalMeshDataPresetGroups[0].MedicalMeshData[0].materialName, "a");
    // Index 1 is the placements-only group, so the expected preset is trimmed to what the save
    // keeps before expectSameShapes compares.
    preset().m_MedicalMeshDataPresetGroups.erase(preset().m_MedicalMeshDataPresetGroups.begin() + 1);
    preset().m_MedicalSphereDataPresetGroups.pop_back();
    ParserTest::expectSameShapes(back, preset());
    EXPECT_EQ(back.m_MedicalSphereDataPresetGroups.size(), 1u);
}
