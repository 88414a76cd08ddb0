/*
 * Tests the shape primitives and triangle loading. The cases cover box unions that start from an
 * empty box and the world bounds of each shape kind. They also cover LoadTriangles, which reads
 * OBJ text written into a temporary directory and appends placed triangles with one material index
 * to a PrimitiveList, and ProcessAssimpNode walking a scene built in memory. When the shared
 * meshes are present, their triangle counts and BVH root boxes are checked too. Loads run inside
 * CaptureLog so the logged face count and error lines can be asserted alongside the list.
 */
#include <gtest/gtest.h>

#include <assimp/scene.h>

#include <cmath>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Shape/ShapeTestSupport.h"
#include "MorvaneAlgorithm/Shape/bvhTree.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using MorvaneTest::TempDir;
using MorvaneTest::WriteFile;

namespace {

// Compares component by component; the default tolerance of zero demands exact equality.
void ExpectFloat3(const float3& a, const float3& b, float tol = 0.0f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Downcasts the i-th entry to TrianglePrimitive without checking its kind, so it is only called on
// entries known to be triangles; list.at throws on an index past the end.
const Triangle& TriangleAt(const PrimitiveList& list, size_t i) {
    return static_cast<const TrianglePrimitive&>(*list.at(i)).record;
}

// The empty box must act as the identity of Union: adding the point (1,-2,3) gives a box that is
// exactly that point, not one stretched toward the origin.
TEST(Bounds3Test, UnionsStartFromTheEmptyBox) {
    const Bounds3 empty;
    const Bounds3 p = Union(empty, float3{1.0f, -2.0f, 3.0f});
    ExpectFloat3(p.Min, float3{1.0f, -2.0f, 3.0f});
    ExpectFloat3(p.Max, float3{1.0f, -2.0f, 3.0f});
    // Worked: the minimums are min(1,-1)=-1, min(-2,0)=-2 and min(3,5)=3; the maximums are
    // max(1,0)=1, max(-2,4)=4 and max(3,6)=6.
    const Bounds3 b = Union(p, Bounds3(float3{-1.0f, 0.0f, 5.0f}, float3{0.0f, 4.0f, 6.0f}));
    ExpectFloat3(b.Min, float3{-1.0f, -2.0f, 3.0f});
    ExpectFloat3(b.Max, float3{1.0f, 4.0f, 6.0f});
    const Bounds3 e = Union(empty, b);
    ExpectFloat3(e.Min, b.Min);
    ExpectFloat3(e.Max, b.Max);
}

TEST(PrimitiveTest, WorldBounds) {
    Triangle t;
    t.p0 = float3{1.0f, 5.0f, -1.0f};
    t.p1 = float3{-2.0f, 0.0f, 0.0f};
    t.p2 = float3{0.0f, 1.0f, 4.0f};
    // Each axis takes the min and max over the three vertices: x runs -2..1, y 0..5, z -1..4.
    ExpectFloat3(t.WorldBound().Min, float3{-2.0f, 0.0f, -1.0f});
    ExpectFloat3(t.WorldBound().Max, float3{1.0f, 5.0f, 4.0f});

    // A negative radius must give the same box as a positive one: center (1,2,3) minus and plus 2
    // gives (-1,0,1) to (3,4,5).
    for (float r : {2.0f, -2.0f}) {
        Sphere s;
        s.center = float3{1.0f, 2.0f, 3.0f};
        s.radius = r;
        ExpectFloat3(s.WorldBound().Min, float3{-1.0f, 0.0f, 1.0f});
        ExpectFloat3(s.WorldBound().Max, float3{3.0f, 4.0f, 5.0f});
    }

    // An aggregate reports the box stored in its bounds field.
    Aggregate a;
    a.bounds = Bounds3(float3{0.0f, 0.0f, 0.0f}, float3{1.0f, 2.0f, 3.0f});
    ExpectFloat3(a.WorldBound().Max, float3{1.0f, 2.0f, 3.0f});
    // The holder used while building reports its record's box.
    auto holder = ShapeTest::MakeSphere(float3{0.0f, 0.0f, 0.0f}, 1.0f);
    EXPECT_EQ(holder->Kind(), PrimitiveKind::Sphere);
    ExpectFloat3(holder->WorldBound().Min, float3{-1.0f, -1.0f, -1.0f});
}

class LoadTrianglesTest : public ::testing::Test {
protected:
    std::string obj(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        WriteFile(path, text);
        return path;
    }
    TempDir dir;
};

TEST_F(LoadTrianglesTest, QuadWithoutCoordinatesGivesTwoTrianglesWithZeroUv) {
    // Four corners of a unit square in the z=0 plane and a single four-index face, which must be
    // split into two triangles.
    const std::string path = obj("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    PrimitiveList list;
    // The material index 7 is passed in and must appear on every produced triangle.
    const auto log = CaptureLog([&] { EXPECT_TRUE(LoadTriangles(path, list, Transform(), 7)); });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(log.text.find("faceCount in obj: [2]"), std::string::npos);
    for (size_t i = 0; i < 2; ++i) {
        const Triangle& t = TriangleAt(list, i);
        EXPECT_EQ(list[i]->Kind(), PrimitiveKind::Triangle);
        EXPECT_EQ(t.materialIndex, 7);
        // The file has no vt lines, so every texture coordinate must be exactly zero.
        for (const float2& uv : {t.uv0, t.uv1, t.uv2}) {
            EXPECT_EQ(uv.x, 0.0f);
            EXPECT_EQ(uv.y, 0.0f);
        }
        // Smooth normals of a flat quad face +z.
        ExpectFloat3(t.normal0, float3{0.0f, 0.0f, 1.0f}, 1e-6f);
        // All input vertices lie in z=0 and the placement is the identity, so the z values sum to
        // exactly zero.
        EXPECT_EQ(t.p0.z + t.p1.z + t.p2.z, 0.0f);
    }
}

TEST_F(LoadTrianglesTest, PlacementScalesPointsAndInverseScalesNormalsAndUvIsCopied) {
    const std::string path =
        obj("tri.obj", "v 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0.25 0.5\nvt 1 0\nvt 0 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1\n");
    PrimitiveList list;
    CaptureLog([&] {
        // Worked: the vertex (0,0,1) scales to (0,0,2) and then moves to (0,0,5). The normal
        // (0,0,1) takes the inverse scale of 1/2, giving (0,0,0.5), and is not renormalised.
        ASSERT_TRUE(LoadTriangles(path, list, Translate(float3{0.0f, 0.0f, 3.0f}) * Scale(float3{2.0f, 2.0f, 2.0f}), 0));
    });
    ASSERT_EQ(list.size(), 1u);
    const Triangle& t = TriangleAt(list, 0);
    ExpectFloat3(t.p0, float3{2.0f, 0.0f, 3.0f});
    ExpectFloat3(t.p1, float3{0.0f, 2.0f, 3.0f});
    ExpectFloat3(t.p2, float3{0.0f, 0.0f, 5.0f});
    ExpectFloat3(t.normal0, float3{0.0f, 0.0f, 0.5f}, 1e-6f);
    EXPECT_FLOAT_EQ(t.uv0.x, 0.25f);
    EXPECT_FLOAT_EQ(t.uv0.y, 0.5f);
    EXPECT_FLOAT_EQ(t.uv2.y, 1.0f);
}

TEST_F(LoadTrianglesTest, AppendsAfterExistingPrimitives) {
    const std::string path = obj("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // The list starts with one sphere; the loader must append after it rather than replace it.
    PrimitiveList list{ShapeTest::MakeSphere(float3{0.0f, 0.0f, 0.0f}, 1.0f)};
    CaptureLog([&] { ASSERT_TRUE(LoadTriangles(path, list, Transform(), 0)); });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Kind(), PrimitiveKind::Sphere);
    EXPECT_EQ(list[1]->Kind(), PrimitiveKind::Triangle);
}

TEST_F(LoadTrianglesTest, MissingFileFailsWithTheImportersTextAndKeepsTheList) {
    PrimitiveList list{ShapeTest::MakeSphere(float3{0.0f, 0.0f, 0.0f}, 1.0f)};
    // A missing file must yield false, exactly one non-empty error line, no face-count line, and
    // an untouched list.
    const auto log = CaptureLog([&] { EXPECT_FALSE(LoadTriangles(dir.file("missing.obj"), list, Transform(), 0)); });
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_FALSE(log.errors[0].empty());
    EXPECT_EQ(log.text.find("faceCount"), std::string::npos);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(LoadTrianglesTest, PointsAndLinesMakeNoTriangles) {
    // A mesh of points and lines has no normals after import and faces of one or
    // two indices; nothing of it may be read as a triangle.
    const std::string path = obj("wire.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\np 1 2\nl 1 2 3\nl 3 4\n");
    PrimitiveList list;
    const auto log = CaptureLog([&] { EXPECT_TRUE(LoadTriangles(path, list, Transform(), 0)); });
    EXPECT_TRUE(list.empty());
    EXPECT_NE(log.text.find("faceCount in obj: [0]"), std::string::npos);

    // Mixed with a triangle, only the triangle is taken.
    const std::string mixed = obj("mixed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nf 1 2 3\np 3\n");
    // The same list is reused and was empty after the first load, so a size of one means only the
    // f face became a triangle.
    CaptureLog([&] { EXPECT_TRUE(LoadTriangles(mixed, list, Transform(), 0)); });
    EXPECT_EQ(list.size(), 1u);
}

// Builds a scene in memory: root (mesh 0) with a child (mesh 1) with a child
// (mesh 0 again), each node translated by its own transformation.
aiScene* NestedScene() {
    // Raw allocations hand ownership to the caller; the test wraps the result in a unique_ptr so
    // the aiScene destructor frees the meshes and the node tree.
    auto* scene = new aiScene();
    scene->mNumMeshes = 2;
    scene->mMeshes = new aiMesh*[2];
    for (unsigned m = 0; m < 2; ++m) {
        auto* mesh = new aiMesh();
        mesh->mNumVertices = 3;
        // Mesh m lies in the plane z=m, so each output triangle's z shows which mesh it came from.
        mesh->mVertices = new aiVector3D[3]{{0, 0, float(m)}, {1, 0, float(m)}, {0, 1, float(m)}};
        mesh->mNumFaces = 1;
        mesh->mFaces = new aiFace[1];
        mesh->mFaces[0].mNumIndices = 3;
        mesh->mFaces[0].mIndices = new unsigned[3]{0, 1, 2};
        scene->mMeshes[m] = mesh;
    }
    auto node = [](const char* name, unsigned mesh, float dx) {
        auto* n = new aiNode(name);
        n->mNumMeshes = 1;
        n->mMeshes = new unsigned[1]{mesh};
        n->mTransformation = aiMatrix4x4();
        // a4 is the x translation entry of the row-major aiMatrix4x4; each node gets its own
        // offset so any use of node transforms would show up in x.
        n->mTransformation.a4 = dx;
        return n;
    };
    aiNode* root = node("root", 0, 100.0f);
    aiNode* child = node("child", 1, 200.0f);
    aiNode* grandchild = node("grandchild", 0, 300.0f);
    // Links root to child to grandchild, so a depth-first walk visits meshes 0, 1, 0.
    child->addChildren(1, &grandchild);
    root->addChildren(1, &child);
    scene->mRootNode = root;
    return scene;
}

TEST(ProcessAssimpNodeTest, WalksDepthFirstInStoredCoordinates) {
    std::unique_ptr<aiScene> scene(NestedScene());
    PrimitiveList list;
    // The placement adds 10 in z and every triangle gets material 3.
    ProcessAssimpNode(scene->mRootNode, scene.get(), list, Translate(float3{0.0f, 0.0f, 10.0f}), 3);
    ASSERT_EQ(list.size(), 3u);
    // Node translations (100, 200, 300 in x) are ignored; only the placement applies.
    const float expectedZ[3] = {10.0f, 11.0f, 10.0f};
    for (size_t i = 0; i < 3; ++i) {
        const Triangle& t = TriangleAt(list, i);
        ExpectFloat3(t.p1, float3{1.0f, 0.0f, expectedZ[i]});
        // No normals in the mesh: zero normals.
        ExpectFloat3(t.normal2, float3{0.0f, 0.0f, 0.0f});
        EXPECT_EQ(t.materialIndex, 3);
    }
}

TEST(LoadTrianglesRealDataTest, MeshesGiveTheirTriangleCountsAndBoxes) {
    MORVANE_REQUIRE_SHARED_DATA();
    struct Case {
        const char* file;
        size_t triangles;
        float3 min, max;
        float tol;
    };
    // Expected counts and root boxes of the two shared meshes, compared to within 1e-5 per
    // coordinate.
    const Case cases[] = {
        {"meshes/bunny.ply", 69451, {-0.09469f, 0.032987f, -0.061874f}, {0.061009f, 0.187321f, 0.0588f}, 1e-5f},
        {"meshes/footbones.ply", 4204, {-5.63324f, -1.86044f, -2.12503f}, {5.63321f, 1.86044f, 2.12566f}, 1e-5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PrimitiveList list;
        const auto log =
            CaptureLog([&] { ASSERT_TRUE(LoadTriangles(MorvaneTest::SharedData(c.file), list, Transform(), 0)); });
        ASSERT_EQ(list.size(), c.triangles);
        // The loader logs its face count in the same "faceCount in obj" wording for these .ply
        // files.
        EXPECT_NE(log.text.find("faceCount in obj: [" + std::to_string(c.triangles) + "]"), std::string::npos);
        BVHTree tree;
        // nodes[0] is the root, whose box must cover every loaded triangle.
        CaptureLog([&] { ASSERT_TRUE(tree.Build(list, PrimitiveKind::Triangle, false)); });
        ExpectFloat3(tree.nodes[0].bounds.Min, c.min, c.tol);
        ExpectFloat3(tree.nodes[0].bounds.Max, c.max, c.tol);
        // Frees the tree's storage before the next case builds a new one.
        tree.Release();
    }
}

}  // namespace
