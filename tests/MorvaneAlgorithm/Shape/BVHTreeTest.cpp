/*
 * Tests the bounding volume hierarchy: building it from a primitive list, copying it to the
 * device, and walking it with rays. BuildLog runs a build under log capture and turns the info
 * lines and the "error: "-prefixed error lines into one list that tests can compare. The structure
 * is checked against PlainMedianSplit, a simple depth-first reference builder, bit for bit on
 * several threads and on one. Device fault plans make each allocation or copy of a build fail in
 * turn, so the tests can see what a failed build frees and what it keeps. Ray hits are checked
 * against a brute-force loop over every primitive.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Shape/ShapeTestSupport.h"
#include "MorvaneAlgorithm/Shape/bvhTree.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using namespace ShapeTest;
using MorvaneTest::CaptureLog;
using Lines = std::vector<std::string>;

namespace {

// A tree released at the end of the test, as its container would release it.
struct Tree : BVHTree {
    // Releases in its destructor; the last test instead uses a plain BVHTree for borrowed arrays.
    ~Tree() { Release(); }
};

// A small triangle whose box is centred on c.
std::shared_ptr<Primitive> TriangleAround(float3 c, float size = 0.1f, int32_t material = 0) {
    // The triangle spans c.x - size to c.x + size and c.y - size to c.y + size at height c.z, so
    // its box is centred on c.
    return MakeTriangle(c + float3{-size, -size, 0.0f}, c + float3{size, -size, 0.0f}, c + float3{0.0f, size, 0.0f},
                        material);
}

// Info lines come first, then the error lines with an "error: " prefix; ok is written only when
// the caller asks for it.
Lines BuildLog(BVHTree& tree, PrimitiveList& list, int32_t type, bool gpu, bool* ok = nullptr) {
    bool result = false;
    const auto log = CaptureLog([&] { result = tree.Build(list, type, gpu); });
    if (ok != nullptr) *ok = result;
    Lines lines = InfoLines(log.text);
    for (const std::string& e : log.errors) lines.push_back("error: " + e);
    return lines;
}

// Lets callers pass a braced list or a temporary; inside, the list is a named object and goes to
// the overload above.
Lines BuildLog(BVHTree& tree, PrimitiveList&& list, int32_t type, bool gpu, bool* ok = nullptr) {
    return BuildLog(tree, list, type, gpu, ok);
}

TEST(BVHTreeBuildTest, OnePrimitiveIsOneLeafWithItsLogLines) {
    Tree tree;
    bool ok = false;
    const Lines lines = BuildLog(tree, {TriangleAround(float3{1.0f, 2.0f, 3.0f})}, PrimitiveKind::Triangle, false, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(lines, (Lines{"Create 1 BVHNodes", "totalNodes=[1]", "Node has primitives count:[1]",
                            "Now, 0 BVHNodes lefts", "Error bounds count:[0]", "Successfully constructed BVH tree!"}));
    EXPECT_EQ(tree.totalNodes, 1);
    EXPECT_EQ(tree.primCount, 1);
    EXPECT_EQ(tree.primType, PrimitiveKind::Triangle);
    EXPECT_EQ(tree.nodes[0].primitivesOffset, 0);
    EXPECT_EQ(tree.nodes[0].nPrimitives, 1);
    // A build with gpu false makes no device copies.
    EXPECT_EQ(tree.deviceNodes, nullptr);
    EXPECT_EQ(tree.deviceTriangles, nullptr);
    EXPECT_EQ(tree.deviceWideNodes, nullptr);
}

TEST(BVHTreeBuildTest, TwoPrimitivesOrderTheUpperHalfFirst) {
    Tree tree;
    // The larger x comes first in the input; the split puts it into the second child.
    PrimitiveList list{TriangleAround(float3{1.0f, 0.0f, 0.0f}, 0.1f, 1), TriangleAround(float3{0.0f, 0.0f, 0.0f}, 0.1f, 2)};
    bool ok = false;
    const Lines lines = BuildLog(tree, list, PrimitiveKind::Triangle, false, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(lines[0], "Create 3 BVHNodes");
    ASSERT_EQ(tree.totalNodes, 3);
    EXPECT_EQ(tree.nodes[0].nPrimitives, 0);
    EXPECT_EQ(tree.nodes[0].axis, 0);
    // Depth first: the first child sits right after its parent at node 1, and the second child
    // comes after the first child's subtree.
    EXPECT_EQ(tree.nodes[0].secondChildOffset, 2);
    EXPECT_EQ(tree.nodes[1].nPrimitives, 1);
    // The upper half takes the first primitive position, so the lower-x leaf at node 1 points at
    // position 1.
    EXPECT_EQ(tree.nodes[1].primitivesOffset, 1);
    EXPECT_EQ(tree.nodes[2].primitivesOffset, 0);
    EXPECT_EQ(tree.triangles[1].materialIndex, 2) << "node 1 holds the smaller x centroid";
    EXPECT_EQ(tree.triangles[0].materialIndex, 1);
    // The box of the triangle around x = 1 reaches 1 + 0.1.
    EXPECT_FLOAT_EQ(tree.nodes[0].bounds.Max.x, 1.1f);
    EXPECT_TRUE(list.empty()) << "the build consumes its list";
}

TEST(BVHTreeBuildTest, SplitAxisGoesToTheWidestSpreadAndTiesToTheLaterAxis) {
    struct Case {
        float3 offset;
        int axis;
    };
    // The axis is x only when x's spread is strictly larger than both others, otherwise y when it
    // is strictly larger than z, otherwise z: (1, 1, 0.5) picks y, (1, 0.5, 1) picks z, and equal
    // spreads pick z.
    const Case cases[] = {
        {{2.0f, 1.0f, 1.0f}, 0}, {{1.0f, 2.0f, 1.0f}, 1}, {{1.0f, 1.0f, 2.0f}, 2},
        {{1.0f, 1.0f, 0.5f}, 1}, {{1.0f, 0.5f, 1.0f}, 2}, {{1.0f, 1.0f, 1.0f}, 2},
    };
    for (const Case& c : cases) {
        Tree tree;
        bool ok = false;
        BuildLog(tree, {MakeSphere(float3{0.0f, 0.0f, 0.0f}, 0.1f), MakeSphere(c.offset, 0.1f)}, PrimitiveKind::Sphere,
                 false, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(tree.nodes[0].axis, c.axis) << c.offset.x << "," << c.offset.y << "," << c.offset.z;
    }
}

TEST(BVHTreeBuildTest, CoincidingCentroidsShareOneLeafAndTheFirstBoxIsChecked) {
    Tree tree;
    const float3 c{0.5f, 0.5f, 0.5f};
    bool ok = false;
    const Lines lines = BuildLog(tree, {MakeSphere(c, 0.1f), MakeSphere(c, 0.3f), MakeSphere(c, 0.2f)},
                                 PrimitiveKind::Sphere, false, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(tree.totalNodes, 1);
    EXPECT_EQ(tree.nodes[0].nPrimitives, 3);
    // The three spheres share a centre at 0.5, so the leaf box is that of the largest radius: 0.5
    // - 0.3 to 0.5 + 0.3.
    EXPECT_FLOAT_EQ(tree.nodes[0].bounds.Min.x, 0.2f);
    EXPECT_FLOAT_EQ(tree.nodes[0].bounds.Max.x, 0.8f);
    // The fifth log line reports the error bounds count, 1 for this build and 0 for the others
    // checked here.
    EXPECT_EQ(lines[4], "Error bounds count:[1]");
    // The leaf keeps input order, so the sphere of radius 0.1 stays first.
    EXPECT_FLOAT_EQ(tree.spheres[0].radius, 0.1f);
}

TEST(BVHTreeBuildTest, RefusedInputsLeaveTheTreeEmpty) {
    {
        Tree tree;
        bool ok = true;
        const Lines lines = BuildLog(tree, {}, PrimitiveKind::Triangle, false, &ok);
        EXPECT_FALSE(ok);
        // An empty list logs only the error, with none of the build's info lines.
        EXPECT_EQ(lines, (Lines{"error: Primitive array is an empty array"}));
        EXPECT_EQ(tree.nodes, nullptr);
        EXPECT_EQ(tree.totalNodes, 0);
    }
    {
        // A sphere in a triangle tree would be read as a triangle.
        Tree tree;
        bool ok = true;
        // The second entry is a sphere, though the tree is asked for triangles.
        PrimitiveList list{TriangleAround(float3{0.0f, 0.0f, 0.0f}), MakeSphere(float3{1.0f, 0.0f, 0.0f}, 1.0f)};
        BuildLog(tree, list, PrimitiveKind::Triangle, false, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(tree.nodes, nullptr);
        EXPECT_EQ(tree.triangles, nullptr);
    }
}

TEST(BVHTreeBuildTest, ManyCopiesOfOneTriangleFitTheLeafCount) {
    // 70,000 coinciding centroids cannot share one leaf of a 16-bit count.
    PrimitiveList list;
    // The material index i gives each copy its own identity.
    for (int i = 0; i < 70000; ++i) list.push_back(TriangleAround(float3{0.0f, 0.0f, 0.0f}, 0.1f, i));
    Tree tree;
    bool ok = false;
    const Lines lines = BuildLog(tree, std::move(list), PrimitiveKind::Triangle, false, &ok);
    ASSERT_TRUE(ok);
    ExpectSoundTree(tree, 70000);
    for (int32_t i = 0; i < tree.totalNodes; ++i) EXPECT_LE(tree.nodes[i].nPrimitives, 65535);
    // 70,000 is above 65,535, so the root splits at the middle and each half of 35,000 becomes one
    // leaf, giving 3 nodes.
    EXPECT_EQ(tree.totalNodes, 3);
    EXPECT_EQ(lines[4], "Error bounds count:[0]");
}

// Compares the axis only on interior nodes, and each triangle by its material and one coordinate
// of each vertex; differences are counted so that one mismatch does not print thousands of lines.
void ExpectSameTree(const BVHTree& a, const BVHTree& b) {
    ASSERT_EQ(a.totalNodes, b.totalNodes);
    ASSERT_EQ(a.primCount, b.primCount);
    int differences = 0;
    for (int32_t i = 0; i < a.totalNodes; ++i) {
        const LinearBVHNode &x = a.nodes[i], &y = b.nodes[i];
        const bool same = x.nPrimitives == y.nPrimitives && x.primitivesOffset == y.primitivesOffset &&
                          (x.nPrimitives != 0 || x.axis == y.axis) && x.bounds.Min.x == y.bounds.Min.x &&
                          x.bounds.Min.y == y.bounds.Min.y && x.bounds.Min.z == y.bounds.Min.z &&
                          x.bounds.Max.x == y.bounds.Max.x && x.bounds.Max.y == y.bounds.Max.y &&
                          x.bounds.Max.z == y.bounds.Max.z;
        differences += same ? 0 : 1;
    }
    for (int32_t i = 0; i < a.primCount; ++i) {
        const Triangle &x = a.triangles[i], &y = b.triangles[i];
        differences += (x.materialIndex == y.materialIndex && x.p0.x == y.p0.x && x.p1.y == y.p1.y &&
                        x.p2.z == y.p2.z)
                           ? 0
                           : 1;
    }
    EXPECT_EQ(differences, 0);
}

// The structure of trees over real meshes and a random soup, built on several
// threads and on one.
TEST(BVHTreeBuildTest, TreesAreSoundAndIndependentOfTheThreadCount) {
    std::vector<std::pair<std::string, PrimitiveList>> inputs;
    // A random soup of 50,000 triangles always runs; the two meshes are added only when the shared
    // data is there.
    inputs.emplace_back("soup", TriangleSoup(50000, 7));
    if (MorvaneTest::HaveSharedData()) {
        for (const char* file : {"meshes/bunny.ply", "meshes/footbones.ply"}) {
            PrimitiveList list;
            CaptureLog([&] { LoadTriangles(MorvaneTest::SharedData(file), list, Transform(), 0); });
            inputs.emplace_back(file, std::move(list));
        }
    }
    for (auto& [name, list] : inputs) {
        SCOPED_TRACE(name);
        const int32_t count = static_cast<int32_t>(list.size());
        // Each build consumes its list, so the serial build gets its own copy.
        PrimitiveList copy = list;
        Tree parallel, serial;
        bool ok = false;
        {
            // kSeveralThreads for the first build and one thread for the second; each setting
            // lasts only for its block.
            const OmpThreads several(kSeveralThreads);
            BuildLog(parallel, std::move(list), PrimitiveKind::Triangle, false, &ok);
        }
        ASSERT_TRUE(ok);
        {
            const OmpThreads one(1);
            BuildLog(serial, std::move(copy), PrimitiveKind::Triangle, false, &ok);
        }
        ASSERT_TRUE(ok);
        ExpectSoundTree(parallel, count);
        ExpectSameTree(parallel, serial);
        if (name == "soup") {
            // A binary tree with one primitive per leaf has 2n - 1 nodes: 99,999 for 50,000
            // triangles.
            EXPECT_EQ(parallel.totalNodes, 2 * count - 1) << "distinct centroids: one per leaf";
        }
    }
    MORVANE_REQUIRE_SHARED_DATA();
}

// The tree of the median split rule built the plainest way: one node after the
// other, depth first; at each node std::nth_element along the axis of the widest
// centroid spread, ties in input order; the upper half first in the primitive
// array; a range of coinciding centroids one leaf, in input order. Gives the
// nodes and, per primitive position, the input index.
struct PlainTree {
    // Nodes in depth-first order, laid out as BVHTree lays out its own.
    std::vector<LinearBVHNode> nodes;
    // order[k] is the input index of the primitive placed at position k.
    std::vector<uint32_t> order;
};

PlainTree PlainMedianSplit(const PrimitiveList& list) {
    struct Ref {
        float3 centroid;
        uint32_t index;
    };
    std::vector<Ref> refs;
    for (uint32_t i = 0; i < list.size(); ++i) {
        const Bounds3 b = list[i]->WorldBound();
        // The centroid is the centre of the primitive's world box.
        refs.push_back(Ref{0.5f * b.Min + 0.5f * b.Max, i});
    }
    PlainTree tree;
    tree.order.resize(refs.size());
    auto component = [](const float3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); };
    // Builds the range [s, e) of refs as one subtree whose primitives start at position ordered,
    // and returns the subtree's node index; self is passed so the lambda can recurse.
    auto build = [&](auto&& self, int32_t s, int32_t e, int32_t ordered) -> int32_t {
        const int32_t index = static_cast<int32_t>(tree.nodes.size());
        tree.nodes.emplace_back();
        Bounds3 centroids;
        for (int32_t i = s; i < e; ++i) centroids = Union(centroids, refs[i].centroid);
        const float3 d = centroids.Max - centroids.Min;
        const int axis = (d.x > d.y && d.x > d.z) ? 0 : (d.y > d.z ? 1 : 2);
        // Along the widest axis the maximum equals the minimum only when every centroid in the
        // range is the same point.
        const bool same = component(centroids.Max, axis) == component(centroids.Min, axis);
        LinearBVHNode node{};
        // A leaf for a single primitive, or for coinciding centroids that fit the 16-bit primitive
        // count; more coinciding centroids than that are split at the middle.
        if (e - s == 1 || (same && e - s <= 65535)) {
            // Sorting by index puts the leaf's primitives back in input order.
            std::sort(refs.begin() + s, refs.begin() + e, [](const Ref& a, const Ref& b) { return a.index < b.index; });
            for (int32_t i = s; i < e; ++i) {
                tree.order[ordered + (i - s)] = refs[i].index;
                node.bounds = Union(node.bounds, list[refs[i].index]->WorldBound());
            }
            node.primitivesOffset = ordered;
            node.nPrimitives = static_cast<uint16_t>(e - s);
        } else {
            // The lower half holds floor(n / 2): with five primitives from s = 0, mid is 2, so two
            // go low and three go high.
            const int32_t mid = s + (e - s) / 2;
            // The index tie-break makes the partition the same on every run, whatever the standard
            // library's nth_element does with equal keys.
            std::nth_element(refs.begin() + s, refs.begin() + mid, refs.begin() + e, [&](const Ref& a, const Ref& b) {
                const float ca = component(a.centroid, axis), cb = component(b.centroid, axis);
                return ca < cb || (ca == cb && a.index < b.index);
            });
            // The lower half is built first, so it becomes node index + 1, but its primitives go
            // after the upper half's: for range 0 to 5 with ordered 0, the upper three take
            // positions 0 to 2 and the lower two take 3 and 4.
            self(self, s, mid, ordered + (e - mid));
            node.secondChildOffset = self(self, mid, e, ordered);
            // The interior box is the union of its two children's boxes.
            node.bounds = Union(tree.nodes[index + 1].bounds, tree.nodes[node.secondChildOffset].bounds);
            node.axis = static_cast<uint8_t>(axis);
        }
        tree.nodes[index] = node;
        return index;
    };
    build(build, 0, static_cast<int32_t>(refs.size()), 0);
    return tree;
}

// A bitwise comparison, so equal values with different bits, such as 0 and -0, count as different.
bool SameBits(const float3& a, const float3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The build on several threads (ranges split by all of them, subtrees as tasks)
// and on one gives exactly the plain tree: the same nodes, and the same primitive in
// every place, including the order of those whose centroids tie.
TEST(BVHTreeBuildTest, EveryBuildIsThePlainMedianSplitTree) {
    PrimitiveList list = TerrainWithCopies(256);
    const PlainTree plain = PlainMedianSplit(list);
    std::vector<Triangle> input;
    // The input triangles by input index, looked up through plain.order.
    for (const auto& p : list) input.push_back(static_cast<const TrianglePrimitive&>(*p).record);
    int leavesOfMore = 0;
    for (const LinearBVHNode& node : plain.nodes) leavesOfMore += node.nPrimitives > 1 ? 1 : 0;
    ASSERT_GT(leavesOfMore, 1000) << "the terrain's copies make leaves of coinciding centroids";

    for (int t : {kSeveralThreads, 1}) {
        SCOPED_TRACE(t);
        Tree tree;
        bool ok = false;
        {
            const OmpThreads threads(t);
            // A copy of the list each time, since the build consumes what it is given; the device
            // copies are made too.
            BuildLog(tree, PrimitiveList(list), PrimitiveKind::Triangle, true, &ok);
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(tree.totalNodes, static_cast<int32_t>(plain.nodes.size()));
        // With a different node count the per-node comparison would index past the shorter tree.
        if (tree.totalNodes != static_cast<int32_t>(plain.nodes.size())) continue;
        int nodeFaults = 0, primitiveFaults = 0;
        for (int32_t i = 0; i < tree.totalNodes; ++i) {
            const LinearBVHNode &a = tree.nodes[i], &b = plain.nodes[i];
            const bool same = SameBits(a.bounds.Min, b.bounds.Min) && SameBits(a.bounds.Max, b.bounds.Max) &&
                              a.nPrimitives == b.nPrimitives && a.primitivesOffset == b.primitivesOffset &&
                              (a.nPrimitives != 0 || a.axis == b.axis);
            nodeFaults += same ? 0 : 1;
        }
        for (int32_t k = 0; k < tree.primCount; ++k) {
            const Triangle &a = tree.triangles[k], &b = input[plain.order[k]];
            const bool same = a.materialIndex == b.materialIndex && SameBits(a.p0, b.p0) && SameBits(a.p1, b.p1) &&
                              SameBits(a.p2, b.p2);
            primitiveFaults += same ? 0 : 1;
        }
        EXPECT_EQ(nodeFaults, 0);
        EXPECT_EQ(primitiveFaults, 0);
    }
}

TEST(BVHTreeDeviceTest, DeviceCopiesFollowTheHostArrays) {
    for (int32_t type : {PrimitiveKind::Sphere, PrimitiveKind::Triangle}) {
        PrimitiveList list;
        for (int i = 0; i < 50; ++i) {
            // Fifty centres on a small grid, each primitive carrying its own index as material.
            const float3 c{float(i % 5), float(i / 5), float(i % 3)};
            list.push_back(type == PrimitiveKind::Sphere ? MakeSphere(c, 0.3f, i) : TriangleAround(c, 0.3f, i));
        }
        Tree tree;
        bool ok = false;
        BuildLog(tree, list, type, true, &ok);
        ASSERT_TRUE(ok);
        ASSERT_NE(tree.deviceNodes, nullptr);
        std::vector<LinearBVHNode> nodes(static_cast<size_t>(tree.totalNodes));
        ASSERT_EQ(devMemcpy(nodes.data(), tree.deviceNodes, nodes.size() * sizeof(LinearBVHNode),
                            DevMemcpyKind::DeviceToHost),
                  DevError::Success);
        // The device nodes are a copy of the host nodes.
        for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i].primitivesOffset, tree.nodes[i].primitivesOffset);
        if (type == PrimitiveKind::Sphere) {
            ASSERT_NE(tree.deviceSpheres, nullptr);
            EXPECT_EQ(tree.deviceTriangles, nullptr);
            Sphere last;
            // The last sphere is at position 49, so its device copy is compared with the host's.
            devMemcpy(&last, tree.deviceSpheres + 49, sizeof(Sphere), DevMemcpyKind::DeviceToHost);
            EXPECT_EQ(last.materialIndex, tree.spheres[49].materialIndex);
        } else {
            ASSERT_NE(tree.deviceTriangles, nullptr);
            EXPECT_EQ(tree.deviceSpheres, nullptr);
        }
    }
}

// Bytes the process holds from the allocator (device arrays are host memory here).
size_t HeapInUse() {
    // glibc's mallinfo2: uordblks counts bytes in use from the heap and hblkhd counts bytes in
    // mmapped blocks.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A build that fails on the device fails with the runtime's text, frees what it
// allocated and leaves the tree with the hierarchy it held: every device
// allocation and copy of a build fails in turn, over a small list (one copy per
// array) and over a large one (the copies run in pieces on several threads).
TEST(BVHTreeDeviceTest, AFailedBuildKeepsThePreviousHierarchyAndFreesWhatItAllocated) {
    struct Case {
        const char* name;
        int count;  // triangles of the failing build
        DevFaultPlan plan;
        std::string message;
    };
    // The counts pick which allocation fails, which one returns no pointer, and which copy fails,
    // counted from 1; 0 leaves that kind alone.
    auto plan = [](unsigned failAlloc, unsigned nullAlloc, unsigned failCopy) {
        DevFaultPlan p;
        p.failAllocationAt = failAlloc;
        p.nullAllocationAt = nullAlloc;
        p.failCopyAt = failCopy;
        return p;
    };
    // Allocations and copies in order: nodes, triangles, wide nodes, vertices, leaf
    // boxes; with 70,000 triangles the node and triangle copies are two pieces each.
    const Case cases[] = {
        {"node allocation", 3000, plan(1, 0, 0), "Cuda memory error: out of memory"},
        {"node allocation without pointer", 3000, plan(0, 1, 0), "Cuda memory error: out of memory"},
        {"node copy", 3000, plan(0, 0, 1), "Cuda memory error: invalid argument"},
        {"triangle allocation", 3000, plan(2, 0, 0), "Cuda memory error: out of memory"},
        {"triangle copy", 3000, plan(0, 0, 2), "Cuda memory error: invalid argument"},
        {"wide node allocation", 3000, plan(3, 0, 0), "Cuda memory error: out of memory"},
        {"vertex copy", 3000, plan(0, 0, 4), "Cuda memory error: invalid argument"},
        {"leaf box allocation", 3000, plan(5, 0, 0), "Cuda memory error: out of memory"},
        {"leaf box copy", 3000, plan(0, 0, 5), "Cuda memory error: invalid argument"},
        {"a piece of the triangle copy", 70000, plan(0, 0, 4), "Cuda memory error: invalid argument"},
        {"leaf box copy after pieces", 70000, plan(0, 0, 7), "Cuda memory error: invalid argument"},
    };
    // Copies on a small build are 1 nodes, 2 triangles, 3 wide nodes, 4 vertices and 5 leaf boxes;
    // with 70,000 triangles the node copy is 1 and 2 and the triangle copy 3 and 4, so the leaf
    // box copy becomes 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        bool ok = false;
        // A good build of 40 triangles whose hierarchy the failed build must leave in place.
        BuildLog(tree, TriangleSoup(40, 1), PrimitiveKind::Triangle, true, &ok);
        ASSERT_TRUE(ok);
        // A copy of the pointers and counts, to compare with after the failure.
        const BVHTree held = tree;
        PrimitiveList list = TriangleSoup(c.count, 3);
        const PrimitiveList kept = list;  // so that the build's release of the list frees no primitive
        // Measured after the input list is made, so that only what the build allocates is counted.
        const size_t heap = HeapInUse();
        devSetFaultPlan(c.plan);
        const Lines lines = BuildLog(tree, list, PrimitiveKind::Triangle, true, &ok);
        devClearFaultPlan();
        EXPECT_FALSE(ok);
        EXPECT_EQ(lines.back(), "error: " + c.message);
        EXPECT_TRUE(list.empty());
        // Allowing for the captured log; the smallest failing build allocates far more.
        EXPECT_LT(HeapInUse(), heap + (size_t{64} << 10)) << "what the failed build allocated is freed";
        EXPECT_EQ(tree.totalNodes, held.totalNodes);
        // The tree still holds the first build's 40 triangles, not the failed build's count.
        EXPECT_EQ(tree.primCount, 40);
        EXPECT_EQ(tree.nodes, held.nodes);
        EXPECT_EQ(tree.triangles, held.triangles);
        EXPECT_EQ(tree.deviceNodes, held.deviceNodes);
        EXPECT_EQ(tree.deviceTriangles, held.deviceTriangles);
        EXPECT_EQ(tree.deviceWideNodes, held.deviceWideNodes);
        EXPECT_EQ(tree.deviceTriangleVertices, held.deviceTriangleVertices);
        EXPECT_EQ(tree.deviceLeafBoxes, held.deviceLeafBoxes);
        // Still whole: its device arrays are live and it is walked as before.
        LinearBVHNode root;
        EXPECT_EQ(devMemcpy(&root, tree.deviceNodes, sizeof root, DevMemcpyKind::DeviceToHost), DevError::Success);
        EXPECT_TRUE(SameBits(root.bounds.Max, tree.nodes[0].bounds.Max));
        ExpectSoundTree(tree, 40);
    }
}

TEST(BVHTreeDeviceTest, RebuildingReleasesWhatTheTreeHeld) {
    Tree tree;
    BuildLog(tree, TriangleSoup(30, 1), PrimitiveKind::Triangle, true);
    // Stand in a large device array of our own for the one the tree holds, so that
    // the small arrays of the next build cannot take over its address.
    ASSERT_EQ(devFree(tree.deviceTriangles), DevError::Success);
    void* held = nullptr;
    // 8 MiB, far larger than any array of a 10-triangle build.
    ASSERT_EQ(devMalloc(&held, size_t{8} << 20), DevError::Success);
    tree.deviceTriangles = static_cast<Triangle*>(held);
    BuildLog(tree, TriangleSoup(10, 2), PrimitiveKind::Triangle, true);
    EXPECT_EQ(tree.primCount, 10);
    ASSERT_NE(tree.deviceTriangles, held);
    EXPECT_EQ(devFree(held), DevError::InvalidValue) << "the build released it first";
}

// ---- traversal -----------------------------------------------------------------

ShapeRay RandomRay(std::mt19937& rng, const Bounds3& box) {
    // The origin is uniform in the box widened by half its size on each side, and the direction is
    // uniform on the unit sphere: z uniform in [-1, 1], an angle uniform around it, and radius
    // sqrt(1 - z * z).
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float3 lo = box.Min - 0.5f * (box.Max - box.Min), hi = box.Max + 0.5f * (box.Max - box.Min);
    const float3 o{lo.x + u(rng) * (hi.x - lo.x), lo.y + u(rng) * (hi.y - lo.y), lo.z + u(rng) * (hi.z - lo.z)};
    const float z = 2.0f * u(rng) - 1.0f, phi = 6.2831853f * u(rng), r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return ShapeRay{o, float3{r * std::cos(phi), r * std::sin(phi), z}, 0.001f, 999999.0f};
}

// Both walks write the hit distance into ray.tMax, so tMax must match exactly; hit points are
// compared only for nearest-hit rays that hit.
void ExpectTraversalMatchesBruteForce(const BVHTree& tree, const MaterialTable& m, int rays, uint32_t seed) {
    std::mt19937 rng(seed);
    int hits = 0, mismatches = 0;
    for (int i = 0; i < rays; ++i) {
        for (bool shadow : {false, true}) {
            // Each ray's box is the root's, so the rays land around the whole tree.
            ShapeRay a = RandomRay(rng, tree.nodes[0].bounds), b = a;
            ShapeHit ha, hb;
            const bool hitA = tree.Intersect(a, ha, m, shadow);
            const bool hitB = BruteForce(tree, b, hb, m, shadow);
            hits += hitA ? 1 : 0;
            const bool same = hitA == hitB && a.tMax == b.tMax &&
                              (shadow || !hitA || (std::fabs(ha.point.x - hb.point.x) < 1e-5f &&
                                                   std::fabs(ha.point.y - hb.point.y) < 1e-5f &&
                                                   std::fabs(ha.point.z - hb.point.z) < 1e-5f));
            mismatches += same ? 0 : 1;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // At least a tenth of the rays must hit, or agreement on misses alone would prove little.
    EXPECT_GT(hits, rays / 10) << "the rays must actually hit something";
}

TEST(BVHTreeIntersectTest, NearestHitEqualsBruteForce) {
    const Materials materials({1.0f, 1.0f, 1.0f});
    {
        Tree spheres;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        PrimitiveList list;
        // Radii range from 0.02 to 0.07, with materials cycling through 0, 1 and 2.
        for (int i = 0; i < 400; ++i) list.push_back(MakeSphere(float3{u(rng), u(rng), u(rng)}, 0.02f + 0.05f * std::fabs(u(rng)), i % 3));
        BuildLog(spheres, list, PrimitiveKind::Sphere, false);
        ExpectTraversalMatchesBruteForce(spheres, *materials, 1500, 11);
    }
    {
        Tree soup;
        BuildLog(soup, TriangleSoup(3000, 9), PrimitiveKind::Triangle, false);
        ExpectTraversalMatchesBruteForce(soup, *materials, 1500, 12);
    }
    if (MorvaneTest::HaveSharedData()) {
        PrimitiveList list;
        CaptureLog([&] { LoadTriangles(MorvaneTest::SharedData("meshes/footbones.ply"), list, Transform(), 1); });
        Tree bones;
        BuildLog(bones, list, PrimitiveKind::Triangle, false);
        ExpectTraversalMatchesBruteForce(bones, *materials, 1500, 13);
    }
    MORVANE_REQUIRE_SHARED_DATA();
}

TEST(BVHTreeIntersectTest, HitRecordOfATriangleAndASphere) {
    const Materials materials({0.75f});
    Tree tris;
    auto t = std::make_shared<TrianglePrimitive>();
    t->record.p0 = float3{0.0f, 0.0f, 1.0f};
    t->record.p1 = float3{2.0f, 0.0f, 1.0f};
    t->record.p2 = float3{0.0f, 2.0f, 1.0f};
    t->record.normal0 = float3{0.0f, 0.0f, 2.0f};
    t->record.normal1 = float3{2.0f, 0.0f, 0.0f};
    t->record.normal2 = float3{0.0f, 2.0f, 0.0f};
    t->record.uv1 = float2{1.0f, 0.0f};
    t->record.uv2 = float2{0.0f, 1.0f};
    BuildLog(tris, {t}, PrimitiveKind::Triangle, false);
    // The ray starts at z = -1 and meets the plane z = 1 at t = 2, at (0.5, 0.5), whose
    // barycentric weights are 0.5 for p0 and 0.25 each for p1 and p2, giving uv (0.25, 0.25).
    ShapeRay ray{float3{0.5f, 0.5f, -1.0f}, float3{0.0f, 0.0f, 1.0f}, 0.001f, 999999.0f};
    ShapeHit hit;
    ASSERT_TRUE(tris.Intersect(ray, hit, *materials, false));
    EXPECT_FLOAT_EQ(ray.tMax, 2.0f);
    EXPECT_FLOAT_EQ(hit.uv.x, 0.25f);
    EXPECT_FLOAT_EQ(hit.uv.y, 0.25f);
    EXPECT_FLOAT_EQ(hit.alpha, 0.75f);
    // Interpolated, not normalised: 0.5 (0,0,2) + 0.25 (2,0,0) + 0.25 (0,2,0).
    EXPECT_FLOAT_EQ(hit.normal.x, 0.5f);
    EXPECT_FLOAT_EQ(hit.normal.z, 1.0f);

    Tree spheres;
    // A sphere of radius 2 at the origin: from y = 5 the hit is at t = 3 with v = 1 at the top, 0
    // at the bottom, and 0.5 on the equator.
    BuildLog(spheres, {MakeSphere(float3{0.0f, 0.0f, 0.0f}, 2.0f)}, PrimitiveKind::Sphere, false);
    struct Case {
        float3 origin, direction;
        float t;
        float3 normal;
        float v;
    };
    const Case cases[] = {
        {{0, 5, 0}, {0, -1, 0}, 3.0f, {0, 1, 0}, 1.0f},   // top
        {{0, -5, 0}, {0, 1, 0}, 3.0f, {0, -1, 0}, 0.0f},  // bottom
        {{0, 0, 0}, {1, 0, 0}, 2.0f, {1, 0, 0}, 0.5f},    // from inside: the far root
    };
    for (const Case& c : cases) {
        ShapeRay r{c.origin, c.direction, 0.001f, 999999.0f};
        ShapeHit h;
        ASSERT_TRUE(spheres.Intersect(r, h, *materials, false));
        EXPECT_FLOAT_EQ(r.tMax, c.t);
        EXPECT_NEAR(h.normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(h.normal.y, c.normal.y, 1e-6f);
        EXPECT_NEAR(h.uv.y, c.v, 1e-6f);
    }
}

TEST(BVHTreeIntersectTest, CutOutsShadowSkipsAndEdgeOnRaysMiss) {
    // Material 0 opaque, 1 alpha 0 (cut away), 2 AlphaWithPhong.
    const Materials materials({1.0f, 0.0f, 0.5f},
                              {MaterialType::Lambertian, MaterialType::Lambertian, MaterialType::AlphaWithPhong});
    // Each triangle covers the point (0, 0) at height z, so the ray from z = -1 meets it at t = z
    // + 1.
    auto plane = [](float z, int32_t material) {
        return MakeTriangle(float3{-1, -1, z}, float3{1, -1, z}, float3{0, 1, z}, material);
    };
    struct Case {
        const char* name;
        std::vector<std::pair<float, int32_t>> planes;  // z and material
        bool shadow;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {"alpha 0 is seen through", {{1.0f, 1}, {2.0f, 0}}, false, true, 3.0f},
        {"only alpha 0", {{1.0f, 1}}, false, false, 0.0f},
        {"AlphaWithPhong is hit", {{1.0f, 2}, {2.0f, 0}}, false, true, 2.0f},
        {"AlphaWithPhong is skipped by shadow rays", {{1.0f, 2}, {2.0f, 0}}, true, true, 3.0f},
        {"shadow ray through alpha 0", {{1.0f, 1}}, true, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimitiveList list;
        for (auto [z, m] : c.planes) list.push_back(plane(z, m));
        Tree tree;
        BuildLog(tree, list, PrimitiveKind::Triangle, false);
        ShapeRay ray{float3{0.0f, 0.0f, -1.0f}, float3{0.0f, 0.0f, 1.0f}, 0.001f, 999999.0f};
        ShapeHit hit;
        // A sentinel value that shows whether the walk wrote the hit record.
        hit.materialIndex = -7;
        EXPECT_EQ(tree.Intersect(ray, hit, *materials, c.shadow), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(ray.tMax, c.t);
        }
        if (c.shadow) {
            EXPECT_EQ(hit.materialIndex, -7) << "shadow rays leave the hit record alone";
        }
    }

    // Rays in the plane of a triangle never hit it; nor does anything hit an empty tree.
    Tree tree;
    BuildLog(tree, {plane(1.0f, 0)}, PrimitiveKind::Triangle, false);
    // The ray lies in the plane z = 1 of the triangle.
    ShapeRay edgeOn{float3{-5.0f, 0.0f, 1.0f}, float3{1.0f, 0.0f, 0.0f}, 0.001f, 999999.0f};
    ShapeHit hit;
    EXPECT_FALSE(tree.Intersect(edgeOn, hit, *materials, false));
    // A tree with no nodes.
    BVHTree empty;
    ShapeRay any{float3{0.0f, 0.0f, -1.0f}, float3{0.0f, 0.0f, 1.0f}, 0.001f, 999999.0f};
    EXPECT_FALSE(empty.Intersect(any, hit, *materials, false));
}

TEST(BVHTreeIntersectTest, AChainDeeperThanTheStackIsWalkedWithoutOverrun) {
    // A hand-made chain of 100 interior nodes, each with a leaf as second child:
    // every level pushes one far child.
    constexpr int32_t K = 100;
    // Nodes 0 to K - 1 form the chain and K to 2K are the leaves, 201 in all; node i's first child
    // is node i + 1, and the last chain node's first child is leaf K.
    std::vector<LinearBVHNode> nodes(2 * K + 1);
    const Bounds3 box(float3{-1, -1, -1}, float3{1, 1, 1});
    for (int32_t i = 0; i < K; ++i) {
        nodes[i].bounds = box;
        nodes[i].nPrimitives = 0;
        nodes[i].axis = 2;
        // Every interior node's second child is its own leaf, so every level leaves one node to
        // visit later.
        nodes[i].secondChildOffset = K + 1 + i;
    }
    for (int32_t i = K; i <= 2 * K; ++i) {
        nodes[i].bounds = box;
        nodes[i].nPrimitives = 1;
        nodes[i].primitivesOffset = 0;
    }
    Triangle tri;
    tri.p0 = float3{-1, -1, 0};
    tri.p1 = float3{1, -1, 0};
    tri.p2 = float3{0, 1, 0};
    BVHTree tree;
    tree.nodes = nodes.data();
    tree.totalNodes = 2 * K + 1;
    // Every leaf points at this one triangle in the plane z = 0.
    tree.triangles = &tri;
    tree.primCount = 1;
    tree.primType = PrimitiveKind::Triangle;
    const Materials materials({1.0f});
    ShapeRay ray{float3{0.0f, 0.0f, -1.0f}, float3{0.0f, 0.0f, 1.0f}, 0.001f, 999999.0f};
    ShapeHit hit;
    EXPECT_TRUE(tree.Intersect(ray, hit, *materials, false));
    // The ray starts at z = -1, so it meets z = 0 at t = 1.
    EXPECT_FLOAT_EQ(ray.tMax, 1.0f);
    // The tree borrowed the vector's storage and the local triangle; the pointers are cleared
    // before the tree goes out of scope.
    tree.nodes = nullptr;
    tree.triangles = nullptr;
}

}  // namespace
