/*
 * Tests ShapeContainer, which turns a ScenePreset into BVH trees and aggregates and writes each
 * built group's aggregateIndex back into the preset. Each mesh group becomes one triangle tree and
 * only the first sphere group becomes a sphere tree. The fixture sets up three materials whose
 * flattened order gives their indices, plus a one-triangle OBJ file, and its helpers add mesh and
 * sphere groups to the preset. The tests go on to cover how failures are logged and freed, the
 * order of placement transforms, and sphere clouds from a seeded generator. They also cover
 * updates driven by each group's changed mark, the ten-tree and ten-placement limits, and device
 * copies, including an injected allocation failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Shape/ShapeContainer.h"
#include "MorvaneAlgorithm/Shape/ShapeTestSupport.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using MorvaneTest::TempDir;
using Messages = std::vector<std::string>;

namespace {

// A container on the heap (it is large), released as its scene would release it.
struct Container {
    // The destructor calls Release even when a test already did, so every case leaves nothing
    // allocated.
    std::unique_ptr<ShapeContainer> c = std::make_unique<ShapeContainer>();
    ~Container() { c->Release(); }
    ShapeContainer* operator->() { return c.get(); }
    ShapeContainer& operator*() { return *c; }
};

class ShapeContainerTest : public ::testing::Test {
public:
    void SetUp() override {
        // Materials in two groups: indices 0 "skin", 1 "bone", 2 "metal".
        preset->m_MaterialPresetGroups.resize(2);
        for (const char* name : {"skin", "bone"}) {
            MaterialPreset m;
            m.name = name;
            preset->m_MaterialPresetGroups[0].m_MaterialPresets.push_back(m);
        }
        MaterialPreset metal;
        metal.name = "metal";
        preset->m_MaterialPresetGroups[1].m_MaterialPresets.push_back(metal);
        // One triangle with a vertex on +Y and one on +Z.
        triangle = dir.file("tri.obj");
        MorvaneTest::WriteFile(triangle, "v 0 1 0\nv 0 0 1\nv 0 0 0\nf 1 2 3\n");
    }

    // An empty path selects the fixture's triangle file; the path is marked absolute.
    MedicalMeshDataPreset mesh(const std::string& material, const std::string& path = "") {
        MedicalMeshDataPreset m;
        m.materialName = material;
        m.filePath = path.empty() ? triangle : path;
        m.pathType = PathType::Absolute;
        return m;
    }

    // Each default placement becomes one instance of the group's tree. The returned reference
    // points into the preset's vector, so a later push_back to that vector can leave it dangling.
    MedicalMeshDataPresetGroup& addMeshGroup(std::vector<MedicalMeshDataPreset> meshes, size_t placements = 1) {
        MedicalMeshDataPresetGroup g;
        g.MedicalMeshData = std::move(meshes);
        g.initialTransform.resize(placements);
        preset->m_MedicalMeshDataPresetGroups.push_back(g);
        return preset->m_MedicalMeshDataPresetGroups.back();
    }

    // Returns a reference into the preset's vector, with the same dangling risk after a later
    // push_back.
    MedicalSphereDataPresetGroup& addSphereGroup(std::vector<MedicalSphereDataPreset> spheres,
                                                std::vector<MedicalSphereArrayDataPreset> arrays = {}) {
        MedicalSphereDataPresetGroup g;
        g.MedicalSphereData = std::move(spheres);
        g.MedicalSphereArrayData = std::move(arrays);
        preset->m_MedicalSphereDataPresetGroups.push_back(g);
        return preset->m_MedicalSphereDataPresetGroups.back();
    }

    static MedicalSphereDataPreset sphere(const std::string& material, float3 c, float r) {
        MedicalSphereDataPreset s;
        s.materialName = material;
        s.center = c;
        s.radius = r;
        return s;
    }

    // Describes count spheres whose centers lie within [lo,hi] and whose radii lie within
    // [rMin,rMax].
    static MedicalSphereArrayDataPreset cloud(const std::string& material, uint32_t count, float3 lo, float3 hi,
                                              float rMin, float rMax) {
        MedicalSphereArrayDataPreset a;
        a.materialName = material;
        a.count = count;
        a.centerBound = Bounds3(lo, hi);
        a.radiusMin = rMin;
        a.radiusMax = rMax;
        return a;
    }

    // Runs Initialize with logging captured and copies the error lines out when the caller asks
    // for them.
    bool initialize(Container& c, Messages* errors = nullptr) {
        bool ok = false;
        const auto log = CaptureLog([&] { ok = c->Initialize(*preset); });
        if (errors != nullptr) *errors = log.errors;
        return ok;
    }

    TempDir dir;
    std::string triangle;
    std::unique_ptr<ScenePreset> preset = std::make_unique<ScenePreset>();
};

// With no groups, Initialize still succeeds and builds nothing; -1 means no sphere aggregate
// exists.
TEST_F(ShapeContainerTest, NoShapeGroupsBuildNothing) {
    Container c;
    EXPECT_TRUE(initialize(c));
    EXPECT_EQ(c->treeCount, 0u);
    EXPECT_EQ(c->aggregateCount, 0u);
    EXPECT_EQ(c->BuiltSphereAggregate(), -1);
}

// Two mesh groups, with two placements and with zero placements, followed by two sphere groups.
// The second sphere group starts with aggregateIndex 77 so an overwrite would show.
TEST_F(ShapeContainerTest, MeshGroupsThenTheFirstSphereGroup) {
    MedicalMeshDataPresetGroup& first = addMeshGroup({mesh("skin")}, 2);
    first.edgeColor = float3{0.1f, 0.2f, 0.3f};
    first.renderingMeshEdgeMode = "meshandedge";
    first.show = false;
    addMeshGroup({mesh("metal"), mesh("bone")}, 0);
    addSphereGroup({sphere("bone", float3{1.0f, 2.0f, 3.0f}, 0.5f)});
    addSphereGroup({sphere("bone", float3{0.0f, 0.0f, 0.0f}, 1.0f)}).aggregateIndex = 77;

    Container c;
    ASSERT_TRUE(initialize(c));
    // Three trees: mesh groups 0 and 1, then the first sphere group.
    ASSERT_EQ(c->treeCount, 3u);
    ASSERT_EQ(c->aggregateCount, 3u);
    const auto& meshGroups = preset->m_MedicalMeshDataPresetGroups;
    const auto& sphereGroups = preset->m_MedicalSphereDataPresetGroups;
    EXPECT_EQ(meshGroups[0].aggregateIndex, 0);
    EXPECT_EQ(meshGroups[1].aggregateIndex, 1);
    EXPECT_EQ(sphereGroups[0].aggregateIndex, 2);
    EXPECT_EQ(sphereGroups[1].aggregateIndex, 77) << "later sphere groups are never built";
    EXPECT_EQ(c->BuiltMeshAggregate(1), 1);
    EXPECT_EQ(c->BuiltSphereAggregate(), 2);

    EXPECT_EQ(c->trees[0].primType, PrimitiveKind::Triangle);
    EXPECT_EQ(c->trees[1].primCount, 2);
    EXPECT_EQ(c->trees[2].primType, PrimitiveKind::Sphere);
    EXPECT_EQ(c->trees[0].instanceCount, 2);
    EXPECT_EQ(c->trees[1].instanceCount, 0) << "a group without placements is never drawn";
    EXPECT_EQ(c->trees[2].instanceCount, 1);

    for (uint32_t a = 0; a < 3; ++a) {
        EXPECT_EQ(c->aggregates[a].treeIndex, static_cast<int32_t>(a));
        // Each aggregate's box must be byte-identical to the root box of the tree it points to.
        EXPECT_EQ(std::memcmp(&c->aggregates[a].bounds, &c->trees[a].nodes[0].bounds, sizeof(Bounds3)), 0);
    }
    EXPECT_FLOAT_EQ(c->aggregates[0].edgeColor.y, 0.2f);
    EXPECT_EQ(c->aggregates[0].edgeMode, MeshEdgeMode::MeshAndEdge);
    EXPECT_FALSE(c->aggregates[0].show);
    EXPECT_TRUE(c->aggregates[1].show);
    // Worked: the sphere has center x 1 and radius 0.5, so its box starts at x 0.5.
    EXPECT_FLOAT_EQ(c->aggregates[2].bounds.Min.x, 0.5f);

    // Material indices follow the flattened order of the material groups.
    std::vector<int32_t> materials;
    // The values are sorted so the check does not depend on the order in which the tree stores the
    // metal (2) and bone (1) triangles.
    for (int32_t i = 0; i < c->trees[1].primCount; ++i) materials.push_back(c->trees[1].triangles[i].materialIndex);
    std::sort(materials.begin(), materials.end());
    EXPECT_EQ(materials, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(c->trees[0].triangles[0].materialIndex, 0);
    EXPECT_EQ(c->trees[2].spheres[0].materialIndex, 1);
}

// Each case must make Initialize fail, end its error log with the listed lines, and leave
// builtBefore trees counted.
TEST_F(ShapeContainerTest, FailuresAreLoggedAndStopTheBuild) {
    struct Case {
        const char* name;
        std::function<void(ShapeContainerTest&)> setUp;
        Messages expected;  // the tail of the error lines
        uint32_t builtBefore;
    };
    const Case cases[] = {
        {"mesh group without meshes",
         [](ShapeContainerTest& t) { t.addMeshGroup({}); },
         {"Primitive array is an empty array", "Build BVH tree Error"},
         0},
        {"sphere cloud of no spheres",
         [](ShapeContainerTest& t) {
             t.addSphereGroup({}, {cloud("skin", 0, float3{0, 0, 0}, float3{1, 1, 1}, 0.1f, 0.2f)});
         },
         {"Primitive array is an empty array", "Build BVH tree Error"},
         0},
        {"material in another letter case",
         [](ShapeContainerTest& t) {
             // Material names match case-sensitively: the first group builds and the second,
             // naming "Skin", fails, so one tree exists at the failure.
             t.addMeshGroup({t.mesh("skin")});
             t.addMeshGroup({t.mesh("Skin")});
         },
         {"There is no index for the corresponding material name : Skin"},
         1},
        {"missing model file",
         [](ShapeContainerTest& t) { t.addMeshGroup({t.mesh("skin", t.dir.file("missing.obj"))}); },
         {"Load Triangles Error"},
         0},
        {"sphere cloud material",
         [](ShapeContainerTest& t) {
             t.addSphereGroup({sphere("skin", float3{0, 0, 0}, 1.0f)},
                              {cloud("wood", 5, float3{0, 0, 0}, float3{1, 1, 1}, 0.1f, 0.2f)});
         },
         {"There is no index for the corresponding material name", "Build BVH tree Error"},
         0},
        {"single sphere material",
         [](ShapeContainerTest& t) { t.addSphereGroup({sphere("wood", float3{0, 0, 0}, 1.0f)}); },
         {"There is no index for the corresponding material name", "Build BVH tree Error"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a preset with no shape groups; the materials and the triangle file
        // stay.
        preset->m_MedicalMeshDataPresetGroups.clear();
        preset->m_MedicalSphereDataPresetGroups.clear();
        c.setUp(*this);
        Container container;
        Messages errors;
        EXPECT_FALSE(initialize(container, &errors));
        ASSERT_GE(errors.size(), c.expected.size());
        // Compares only the last lines, so earlier lines such as the importer's own message are
        // allowed.
        EXPECT_EQ(Messages(errors.end() - static_cast<long>(c.expected.size()), errors.end()), c.expected);
        EXPECT_EQ(container->treeCount, c.builtBefore);
        container->Release();
        EXPECT_EQ(container->treeCount, 0u);
        // After Release the count is zero and the first tree's node pointer is null, including
        // when that tree was built before the failure.
        EXPECT_EQ(container->trees[0].nodes, nullptr) << "trees built before the failure are freed";
    }
    // The missing file's line comes from the importer before "Load Triangles Error".
    preset->m_MedicalSphereDataPresetGroups.clear();
    preset->m_MedicalMeshDataPresetGroups.clear();
    addMeshGroup({mesh("skin", dir.file("missing.obj"))});
    Container container;
    Messages errors;
    initialize(container, &errors);
    // Exactly two lines: the importer's message naming the file, then "Load Triangles Error".
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("missing.obj"), std::string::npos) << errors[0];
}

TEST_F(ShapeContainerTest, PlacementsOfFilesAndInstances) {
    // The triangle has a vertex on +Y (p0) and one on +Z (p1).
    MedicalMeshDataPreset turned = mesh("skin");
    turned.RotateXY = float2{90.0f, 0.0f};
    MedicalMeshDataPreset scaled = mesh("bone");
    scaled.Scale = float3{2.0f, 1.0f, 1.0f};
    // Rotating 90 degrees about Y takes +Z to +X, and the scale is applied after that. So (0,0,1)
    // becomes (1,0,0) and then (2,0,0); scaling first would give x 1.
    scaled.RotateXY = float2{0.0f, 90.0f};
    MedicalMeshDataPresetGroup& g = addMeshGroup({turned}, 0);
    SurfaceInitialTransform placement;
    placement.Translate = float3{1.0f, 2.0f, 3.0f};
    placement.RotateXY = float2{30.0f, 45.0f};
    placement.Scale = float3{5.0f, 5.0f, 5.0f};
    g.initialTransform = {placement};
    addMeshGroup({scaled}, 1);

    Container c;
    ASSERT_TRUE(initialize(c));
    const Triangle& t0 = c->trees[0].triangles[0];
    EXPECT_NEAR(t0.p0.y, 0.0f, 1e-6f);
    EXPECT_NEAR(t0.p0.z, 1.0f, 1e-6f) << "+Y turns to +Z";
    const Triangle& t1 = c->trees[1].triangles[0];
    EXPECT_NEAR(t1.p1.x, 2.0f, 1e-6f) << "+Z turns to +X and doubles";
    EXPECT_NEAR(t1.p1.z, 0.0f, 1e-6f);

    // The instance matrix must equal translate, scale, rotate X, then rotate Y, byte for byte. The
    // stored inverse swaps m and mInv of that same transform.
    const Transform expected = Translate(placement.Translate) * Scale(placement.Scale) * RotateX(30.0f) * RotateY(45.0f);
    const BVHTree& tree = c->trees[0];
    EXPECT_EQ(std::memcmp(tree.instances[0].m, expected.m, sizeof(expected.m)), 0);
    EXPECT_EQ(std::memcmp(tree.instanceInverses[0].m, expected.mInv, sizeof(expected.m)), 0);
    EXPECT_EQ(std::memcmp(tree.instanceInverses[0].mInv, expected.m, sizeof(expected.m)), 0);
}

TEST_F(ShapeContainerTest, SphereCloudsComeFromTheHostGenerator) {
    // lo equals hi and rMin equals rMax, so every generated sphere must land exactly at (1,2,3)
    // with radius 0.5.
    MedicalSphereArrayDataPreset point = cloud("skin", 25, float3{1, 2, 3}, float3{1, 2, 3}, 0.5f, 0.5f);
    MedicalSphereArrayDataPreset spread = cloud("metal", 200, float3{-1, 0, 2}, float3{3, 1, 4}, 0.1f, 0.3f);
    spread.Translate = float3{10.0f, 0.0f, 0.0f};
    addSphereGroup({}, {point});
    Container fixed;
    ASSERT_TRUE(initialize(fixed));
    ASSERT_EQ(fixed->trees[0].primCount, 25);
    for (int32_t i = 0; i < 25; ++i) {
        const Sphere& s = fixed->trees[0].spheres[i];
        EXPECT_EQ(s.center.x, 1.0f);
        EXPECT_EQ(s.center.y, 2.0f);
        EXPECT_EQ(s.center.z, 3.0f);
        EXPECT_EQ(s.radius, 0.5f);
    }

    // Replaces the cloud with one of 200 spheres offset by 10 in x, so centers must fall within x
    // 9..13 and use material 2 (metal).
    preset->m_MedicalSphereDataPresetGroups[0].MedicalSphereArrayData = {spread};
    std::vector<std::vector<float>> runs;
    for (int run = 0; run < 2; ++run) {
        // Reseeding before each build must reproduce the same cloud value for value.
        HostSrand(1234);
        Container c;
        ASSERT_TRUE(initialize(c));
        const BVHTree& tree = c->trees[0];
        ASSERT_EQ(tree.primCount, 200);
        std::vector<float> values;
        for (int32_t i = 0; i < tree.primCount; ++i) {
            const Sphere& s = tree.spheres[i];
            EXPECT_GE(s.center.x, 9.0f);
            EXPECT_LE(s.center.x, 13.0f);
            EXPECT_GE(s.center.y, 0.0f);
            EXPECT_LE(s.center.y, 1.0f);
            EXPECT_GE(s.center.z, 2.0f);
            EXPECT_LE(s.center.z, 4.0f);
            EXPECT_GE(s.radius, 0.1f);
            EXPECT_LE(s.radius, 0.3f);
            EXPECT_EQ(s.materialIndex, 2);
            values.insert(values.end(), {s.center.x, s.center.y, s.center.z, s.radius});
        }
        runs.push_back(values);
    }
    EXPECT_EQ(runs[0], runs[1]) << "a fixed seed repeats the cloud";
}

TEST_F(ShapeContainerTest, DisplayAndPlacementEditsReachTheirGroup) {
    addMeshGroup({mesh("skin")}, 2);
    addMeshGroup({mesh("bone")}, 1);
    addSphereGroup({sphere("skin", float3{0, 0, 0}, 1.0f)});
    Container c;
    ASSERT_TRUE(initialize(c));
    auto& groups = preset->m_MedicalMeshDataPresetGroups;

    // Mode names match case-insensitively; spaced, empty or unknown names fall to 0. The integer
    // modes compared here are OnlyMesh 0, OnlyEdge 1 and MeshAndEdge 2.
    const std::pair<const char*, int32_t> modes[] = {{"OnlyEdge", 1},    {"oNLYedge", 1},  {"MeshAndEdge", 2},
                                                     {"OnlyMesh", 0},    {"Only Edge", 0}, {"", 0}};
    for (const auto& [name, mode] : modes) {
        groups[1].renderingMeshEdgeMode = name;
        groups[1].edgeColor = float3{0.0f, 1.0f, 0.5f};
        groups[1].show = false;
        groups[1].changed = true;
        EXPECT_TRUE(c->UpdateMedicalMeshDisplay(*preset));
        EXPECT_EQ(c->aggregates[1].edgeMode, mode) << name;
        // A successful display update clears the group's changed mark.
        EXPECT_FALSE(groups[1].changed);
    }
    EXPECT_EQ(MeshEdgeModeFromName("meshandedge"), MeshEdgeMode::MeshAndEdge);
    EXPECT_FLOAT_EQ(c->aggregates[1].edgeColor.z, 0.5f);
    EXPECT_FALSE(c->aggregates[1].show);
    EXPECT_TRUE(c->aggregates[0].show) << "unchanged groups stay";

    // A placement edit and a display edit before the same pass: the mark covers
    // both, so whichever update finds it first applies both.
    for (const bool displayFirst : {true, false}) {
        SCOPED_TRACE(displayFirst ? "display update first" : "placement update first");
        const float x = displayFirst ? 4.0f : 8.0f;
        groups[0].initialTransform[1].Translate = float3{x, 5.0f, 6.0f};
        groups[0].renderingMeshEdgeMode = displayFirst ? "OnlyEdge" : "MeshAndEdge";
        groups[0].changed = true;
        if (displayFirst) {
            EXPECT_TRUE(c->UpdateMedicalMeshDisplay(*preset));
        } else {
            EXPECT_TRUE(c->UpdateMedicalMeshTransform(*preset));
        }
        EXPECT_FALSE(groups[0].changed);
        // With the other placement fields at their defaults, the instance holds the translation
        // and its inverse holds the negated one, so -6 is the negated z.
        EXPECT_EQ(c->trees[0].instances[1].m[0][3], x);
        EXPECT_EQ(c->trees[0].instanceInverses[1].m[2][3], -6.0f);
        EXPECT_EQ(c->aggregates[0].edgeMode, displayFirst ? MeshEdgeMode::OnlyEdge : MeshEdgeMode::MeshAndEdge);
        // The other update then finds nothing left to do.
        groups[0].initialTransform[1].Translate = float3{-1.0f, 0.0f, 0.0f};
        c->UpdateMedicalMeshDisplay(*preset);
        c->UpdateMedicalMeshTransform(*preset);
        EXPECT_EQ(c->trees[0].instances[1].m[0][3], x);
    }

    // The sphere group's placement and show switch arrive together as well.
    auto& sphereGroup = preset->m_MedicalSphereDataPresetGroups[0];
    sphereGroup.initialTransform.Translate = float3{0.0f, 7.0f, 0.0f};
    sphereGroup.show = false;
    sphereGroup.changed = true;
    c->UpdateMedicalSphereTransform(*preset);
    // The sphere placement and the show switch both apply in one call, and that call clears the
    // mark.
    EXPECT_EQ(c->trees[2].instances[0].m[1][3], 7.0f);
    EXPECT_EQ(c->trees[2].instanceInverses[0].m[1][3], -7.0f);
    EXPECT_FALSE(c->aggregates[2].show);
    EXPECT_FALSE(sphereGroup.changed);
}

TEST_F(ShapeContainerTest, ScenesBeyondTheFixedArraysAreRefusedBeforeBuilding) {
    // Eleven mesh groups must be refused with one error before any file is loaded.
    for (int i = 0; i < 11; ++i) addMeshGroup({mesh("skin")});
    {
        Container c;
        Messages errors;
        const auto log = CaptureLog([&] { EXPECT_FALSE(c->Initialize(*preset)); });
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("at most 10"), std::string::npos) << log.errors[0];
        EXPECT_EQ(log.text.find("faceCount"), std::string::npos) << "nothing is loaded";
        EXPECT_EQ(c->treeCount, 0u);
    }
    // Ten mesh groups and a sphere group are eleven trees as well; an empty sphere
    // group needs no tree.
    preset->m_MedicalMeshDataPresetGroups.pop_back();
    addSphereGroup({});
    {
        Container c;
        EXPECT_TRUE(initialize(c));
        EXPECT_EQ(c->treeCount, 10u);
    }
    // Giving the sphere group a sphere makes eleven trees again, which must be refused with
    // nothing built.
    preset->m_MedicalSphereDataPresetGroups[0].MedicalSphereData = {sphere("skin", float3{0, 0, 0}, 1.0f)};
    {
        Container c;
        EXPECT_FALSE(initialize(c));
        EXPECT_EQ(c->treeCount, 0u);
    }
    preset->m_MedicalMeshDataPresetGroups.clear();
    preset->m_MedicalSphereDataPresetGroups.clear();
    // A single group with eleven placements is refused and its count is named in the error.
    addMeshGroup({mesh("skin")}, 11);
    {
        Container c;
        Messages errors;
        EXPECT_FALSE(initialize(c, &errors));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("11 placements"), std::string::npos) << errors[0];
    }
}

TEST_F(ShapeContainerTest, UpdatesStayInsideTheArraysAndTheBuiltGroups) {
    // Ten placements fill the instance arrays exactly.
    addMeshGroup({mesh("skin")}, 10);
    addSphereGroup({});  // nothing to build
    Container c;
    ASSERT_TRUE(initialize(c));
    ASSERT_EQ(c->BuiltSphereAggregate(), -1);
    auto& group = preset->m_MedicalMeshDataPresetGroups[0];

    // The panel adds an eleventh placement: ten slots are written, no more.
    SurfaceInitialTransform extra;
    extra.Translate = float3{9.0f, 9.0f, 9.0f};
    group.initialTransform.push_back(extra);
    group.initialTransform[0].Translate = float3{1.0f, 0.0f, 0.0f};
    group.changed = true;
    c->UpdateMedicalMeshTransform(*preset);
    EXPECT_EQ(c->trees[0].instances[0].m[0][3], 1.0f);
    EXPECT_EQ(c->trees[0].instanceInverses[0].m[0][3], -1.0f) << "slot 10 would overwrite the first inverse";
    // The instance count stays at ten even though the preset now lists eleven placements.
    EXPECT_EQ(c->trees[0].instanceCount, 10);
    EXPECT_EQ(c->trees[0].maxPrimsInNode, 1);

    // Edits of groups the container never built change none of its bytes.
    std::vector<unsigned char> before(sizeof(ShapeContainer));
    std::memcpy(before.data(), &*c, sizeof(ShapeContainer));
    auto& spheres = preset->m_MedicalSphereDataPresetGroups[0];
    spheres.show = false;
    spheres.initialTransform.Translate = float3{3.0f, 3.0f, 3.0f};
    spheres.changed = true;
    MedicalMeshDataPresetGroup late;
    late.MedicalMeshData = {mesh("bone")};
    late.initialTransform.resize(3);
    late.initialTransform[0].Translate = float3{5.0f, 5.0f, 5.0f};
    late.show = false;
    late.changed = true;
    // A default aggregateIndex of 0 would point at the built group 0, so the container must tell
    // that this group was never built.
    preset->m_MedicalMeshDataPresetGroups.push_back(late);  // aggregateIndex 0, never built
    EXPECT_TRUE(c->UpdateMedicalSphereTransform(*preset));
    EXPECT_TRUE(c->UpdateMedicalMeshDisplay(*preset));
    // The display update already cleared this mark, so it is set again for the placement update to
    // see.
    preset->m_MedicalMeshDataPresetGroups[1].changed = true;
    EXPECT_TRUE(c->UpdateMedicalMeshTransform(*preset));
    EXPECT_EQ(std::memcmp(before.data(), &*c, sizeof(ShapeContainer)), 0);
    // Unbuilt groups still have their marks cleared.
    EXPECT_FALSE(spheres.changed);
    EXPECT_FALSE(preset->m_MedicalMeshDataPresetGroups[1].changed);
}

TEST_F(ShapeContainerTest, DeviceCopiesFollowTheDeviceSettingAndReleaseFreesThem) {
    addMeshGroup({mesh("skin")});
    addSphereGroup({sphere("skin", float3{0, 0, 0}, 1.0f)});
    // "GPU" matches case-insensitively and "CPU" selects the host; only a GPU build makes device
    // copies.
    for (const char* device : {"GPU", "gpu", "CPU"}) {
        SCOPED_TRACE(device);
        preset->m_VisualizerPreset.device = device;
        Container c;
        ASSERT_TRUE(initialize(c));
        const bool gpu = std::string(device) != "CPU";
        EXPECT_EQ(c->isGPU, gpu);
        EXPECT_EQ(c->trees[0].deviceTriangles != nullptr, gpu);
        EXPECT_EQ(c->trees[1].deviceSpheres != nullptr, gpu);
        void* deviceNodes = c->trees[1].deviceNodes;
        c->Release();
        // A second Release must be harmless and leaves the device pointers null.
        c->Release();
        EXPECT_EQ(c->trees[1].deviceNodes, nullptr);
        if (gpu) {
            // Freeing the saved pointer again reports InvalidValue, which shows Release did free
            // it.
            EXPECT_EQ(devFree(deviceNodes), DevError::InvalidValue) << "already freed";
        }
    }

    // A device failure in the second tree's build: that build frees what it
    // allocated, and Release frees the first tree.
    preset->m_VisualizerPreset.device = "GPU";
    DevFaultPlan plan;
    // tree 0: nodes, triangles, wide nodes, vertices, leaf boxes; tree 1: nodes, then spheres fail
    plan.failAllocationAt = 7;
    Container c;
    // The fault plan is active only around Initialize and is cleared right after, so Release and
    // later tests allocate normally.
    devSetFaultPlan(plan);
    Messages errors;
    const bool ok = initialize(c, &errors);
    devClearFaultPlan();
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors, (Messages{"Cuda memory error: out of memory", "Build BVH tree Error"}));
    // The first tree stays counted, so Release still frees its device copies.
    EXPECT_EQ(c->treeCount, 1u);
    EXPECT_EQ(c->trees[1].nodes, nullptr);
    EXPECT_EQ(c->trees[1].deviceNodes, nullptr);
    void* first = c->trees[0].deviceNodes;
    ASSERT_NE(first, nullptr);
    c->Release();
    EXPECT_EQ(devFree(first), DevError::InvalidValue) << "already freed";
}

TEST_F(ShapeContainerTest, RealMeshesShareOneTree) {
    MORVANE_REQUIRE_SHARED_DATA();
    MedicalMeshDataPreset bunny = mesh("skin", MorvaneTest::SharedData("meshes/bunny.ply"));
    // Both files go into one group, so they share a single tree of 69451+4204 triangles.
    bunny.Scale = float3{10.0f, 10.0f, 10.0f};
    MedicalMeshDataPreset bones = mesh("bone", MorvaneTest::SharedData("meshes/footbones.ply"));
    bones.Translate = float3{3.0f, 0.0f, 0.0f};
    bones.RotateXY = float2{90.0f, 0.0f};
    addMeshGroup({bunny, bones});
    Container c;
    ASSERT_TRUE(initialize(c));
    ASSERT_EQ(c->treeCount, 1u);
    EXPECT_EQ(c->trees[0].primCount, 69451 + 4204);

    // The root box is the union of both files' placed boxes.
    Bounds3 expected;
    for (const MedicalMeshDataPreset& m : {bunny, bones}) {
        PrimitiveList list;
        // Recomputes the expected root box by loading each file with the same placement the
        // container uses and uniting every triangle's box.
        CaptureLog([&] { LoadTriangles(m.filePath, list, MeshPlacement(m), 0); });
        for (const auto& p : list) expected = Union(expected, p->WorldBound());
    }
    EXPECT_EQ(std::memcmp(&c->aggregates[0].bounds, &expected, sizeof(Bounds3)), 0);
    // Worked: rotating about X leaves footbones' max x at 5.63321, and the translation adds 3. The
    // bunny scaled by 10 reaches only about 0.61 in x.
    EXPECT_NEAR(c->aggregates[0].bounds.Max.x, 3.0f + 5.63321f, 1e-4f);
}

}  // namespace
