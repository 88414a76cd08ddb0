// The octree's geometry: level tables, links, boxes and voxel ranges, colours,
// the topology check, refitting to a new grid, device copy and release.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Volume/Octree.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using Messages = std::vector<std::string>;

namespace {

// Only the device name and the top level are set; every other preset field keeps its default
// value.
std::unique_ptr<ScenePreset> MakePreset(uint32_t topLevel, bool gpu) {
    auto preset = std::make_unique<ScenePreset>();
    preset->m_VisualizerPreset.device = gpu ? "GPU" : "CPU";
    preset->m_MedicalVolumeDataPreset.OctreeAttribute.topLevel = topLevel;
    return preset;
}

// A built tree that releases itself.
struct BuiltOctree {
    // The destructor calls Release whether or not Build succeeded. Release raises no errors when
    // called again (see the device-copy test), so a test may also release the tree itself.
    Octree tree;
    // Holds Build's result. Tests must assert it before touching m_Nodes, which stays null when
    // the build fails.
    bool ok = false;
    BuiltOctree(uint32_t topLevel, uint3 resolution, float3 spacing, bool gpu = false) {
        auto preset = MakePreset(topLevel, gpu);
        ok = tree.Build(*preset, resolution, spacing);
    }
    ~BuiltOctree() { tree.Release(); }
};

class OctreeDeviceFaults : public ::testing::Test {
protected:
    // Clears the fault plan even when an ASSERT leaves a test early, so no armed fault reaches a
    // later test.
    void TearDown() override { devClearFaultPlan(); }
};

}  // namespace

TEST(OctreeGeometry, LevelTablesAndNodeCounts) {
    // Each level starts after all the nodes of the levels above it, so the start is the sum of 8^k
    // for k below that level. For level 3 that is 1 + 8 + 64 = 73.
    const int32_t first[kOctreeLevels] = {0, 1, 9, 73, 585, 4681, 37449, 299593};
    Octree tree;
    for (int level = 0; level < kOctreeLevels; ++level) {
        EXPECT_EQ(OctreeLevelFirstNode(level), first[level]);
        EXPECT_EQ(tree.m_LevelFirstNode[level], first[level]);
        EXPECT_EQ(tree.m_LevelResolution[level], 1 << level);
        // A level of resolution 2^level holds 8^level cells. For example, level 6 has 64³ = 262144
        // cells.
        EXPECT_EQ(tree.m_LevelNodeCount[level], tree.m_LevelResolution[level] * tree.m_LevelResolution[level] *
                                                    tree.m_LevelResolution[level]);
    }
    // OctreeNodeCount(n) counts the nodes of levels 0..n, which equals the first node of level
    // n+1. For level 7 it is 299593 + 8^7 = 2396745.
    EXPECT_EQ(OctreeNodeCount(4), 4681u);
    EXPECT_EQ(OctreeNodeCount(5), 37449u);
    EXPECT_EQ(OctreeNodeCount(6), 299593u);
    EXPECT_EQ(OctreeNodeCount(7), 2396745u);
    // The level tables are filled by construction alone, but no node storage exists until Build.
    EXPECT_EQ(tree.m_Nodes, nullptr);
    EXPECT_EQ(tree.m_NodeCount, 0u);
}

TEST(OctreeGeometry, LinksOfTheDefaultDepth) {
    BuiltOctree b(6, uint3{100, 100, 100}, float3{0.5f, 0.5f, 0.5f});
    ASSERT_TRUE(b.ok);
    const Octree& t = b.tree;
    ASSERT_EQ(t.m_NodeCount, 299593u);
    EXPECT_EQ(t.m_Nodes[0].parent, -1);
    // The root's eight children are the whole of level 1, in order.
    for (int c = 0; c < 8; ++c) EXPECT_EQ(t.m_Nodes[0].children[c], 1 + c);
    // Node 37448 is the last node of level 5, because level 6 starts at 37449. Its child 7 is
    // therefore the last node of the tree.
    EXPECT_EQ(t.m_Nodes[37448].children[7], 299592);
    EXPECT_EQ(t.m_Nodes[299592].parent, 37448);

    uint64_t leafSlots = 0;
    for (uint32_t i = 0; i < t.m_NodeCount; ++i) {
        for (int c = 0; c < 8; ++c) leafSlots += t.m_Nodes[i].children[c] == -1 ? 1 : 0;
    }
    // Only level-6 nodes have empty child slots: 262144 leaves × 8 slots = 2097152. The check
    // below confirms that every slot of every leaf is -1.
    EXPECT_EQ(leafSlots, 2097152u);
    for (int32_t i = t.m_LevelFirstNode[6]; i < static_cast<int32_t>(t.m_NodeCount); ++i) {
        for (int c = 0; c < 8; ++c) ASSERT_EQ(t.m_Nodes[i].children[c], -1) << i;
    }
    // Child c of a cell is the cell (2x + dx, 2y + dy, 2z + dz) with c = dx + 2·dy + 4·dz.
    Octree& tree = b.tree;
    // Worked case: cell (5, 2, 7) of level 3. Child 6 has dx=0, dy=1, dz=1, giving (10, 5, 15).
    // Child 1 has dx=1, dy=0, dz=0, giving (11, 4, 14).
    const OctreeNode& cell = tree.Node(3, 5, 2, 7);
    // m_LevelNodes[4] points into m_Nodes at level 4's first node. A cell (x, y, z) sits at x +
    // 16·(y + 16·z) from there, with x varying fastest.
    const OctreeNode* level4 = tree.m_LevelNodes[4];
    EXPECT_EQ(&t.m_Nodes[cell.children[6]], &level4[10 + 16 * (5 + 16 * 15)]);
    EXPECT_EQ(&t.m_Nodes[cell.children[1]], &level4[11 + 16 * (4 + 16 * 14)]);
}

TEST(OctreeGeometry, LeafVoxelRangesAndBoxes) {
    struct Case {
        uint3 resolution;
        int3 cell;
        int3 first;
        int3 last;
    };
    // Every expected range matches first = floor(i·n/64) and last = floor((i+1)·n/64), clamped to
    // n−1. For example, z cell 30 of 245 voxels gives 7350/64 = 114.8, so 114, and 7595/64 =
    // 118.7, so 118.
    const Case cases[] = {
        {{100, 100, 100}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
        // The computed last voxel 100 is clamped to 99.
        {{100, 100, 100}, {63, 63, 63}, {98, 98, 98}, {99, 99, 99}},
        // Fewer voxels than cells: one or two voxels per leaf.
        {{20, 20, 20}, {0, 1, 2}, {0, 0, 0}, {0, 0, 0}},
        {{20, 20, 20}, {3, 63, 31}, {0, 19, 9}, {1, 19, 10}},
        {{512, 512, 245}, {10, 20, 30}, {80, 160, 114}, {88, 168, 118}},
    };
    for (const Case& c : cases) {
        // The spacing differs on each axis, so a swapped axis in the box computation would show
        // up.
        BuiltOctree b(6, c.resolution, float3{0.5f, 1.0f, 2.0f});
        ASSERT_TRUE(b.ok);
        const OctreeNode& n = b.tree.Node(6, c.cell.x, c.cell.y, c.cell.z);
        EXPECT_EQ(n.firstVoxel.x, c.first.x);
        EXPECT_EQ(n.firstVoxel.y, c.first.y);
        EXPECT_EQ(n.firstVoxel.z, c.first.z);
        EXPECT_EQ(n.lastVoxel.x, c.last.x);
        EXPECT_EQ(n.lastVoxel.y, c.last.y);
        EXPECT_EQ(n.lastVoxel.z, c.last.z);
        // The box in volume space: 1/64 of resolution · spacing per axis.
        const float cx = static_cast<float>(c.resolution.x) * 0.5f / 64.0f;
        const float cz = static_cast<float>(c.resolution.z) * 2.0f / 64.0f;
        EXPECT_FLOAT_EQ(n.min.x, static_cast<float>(c.cell.x) * cx);
        EXPECT_FLOAT_EQ(n.max.x, static_cast<float>(c.cell.x + 1) * cx);
        EXPECT_FLOAT_EQ(n.max.z, static_cast<float>(c.cell.z + 1) * cz);
        EXPECT_FLOAT_EQ(b.tree.m_LevelCellSize[6].x, cx);
        EXPECT_FLOAT_EQ(b.tree.m_LevelInvCellSize[6].z, 1.0f / cz);
    }
    // The root spans the whole volume: voxels 0..99, and a box up to 100 × 0.5 = 50 on y.
    BuiltOctree b(6, uint3{100, 100, 100}, float3{0.5f, 0.5f, 0.5f});
    const OctreeNode& root = b.tree.m_Nodes[0];
    EXPECT_EQ(root.firstVoxel.x, 0);
    EXPECT_EQ(root.lastVoxel.x, 99);
    EXPECT_FLOAT_EQ(root.max.y, 50.0f);
    // A fresh build leaves the root's maxDensity at zero.
    EXPECT_EQ(root.maxDensity, 0.0f);
}

// Every voxel of every axis lies in some cell of every level, and neighbouring
// cells overlap or touch, so no voxel escapes the majorants.
TEST(OctreeGeometry, CellsOfEveryLevelCoverEveryVoxel) {
    // A fixed seed keeps the random grid sizes, and so any failure, reproducible.
    std::mt19937 rng(7);
    std::uniform_int_distribution<unsigned> size(1, 700);
    for (int trial = 0; trial < 12; ++trial) {
        const uint3 res{size(rng), size(rng), size(rng)};
        // The trials cycle through top levels 4, 5 and 6.
        BuiltOctree b(4 + trial % 3, res, float3{0.7f, 0.3f, 1.1f});
        ASSERT_TRUE(b.ok);
        const Octree& t = b.tree;
        for (int level = 0; level <= t.m_TopLevel; ++level) {
            const int d = t.m_LevelResolution[level];
            for (int axis = 0; axis < 3; ++axis) {
                const int n = static_cast<int>(axis == 0 ? res.x : axis == 1 ? res.y : res.z);
                auto at = [&](int i) -> const OctreeNode& {
                    const int x = axis == 0 ? i : 0, y = axis == 1 ? i : 0, z = axis == 2 ? i : 0;
                    // This walks the cells along one axis while the other two coordinates stay at
                    // 0.
                    return t.m_LevelNodes[level][x + d * (y + d * z)];
                };
                auto first = [&](int i) { const int3 v = at(i).firstVoxel; return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
                auto last = [&](int i) { const int3 v = at(i).lastVoxel; return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
                ASSERT_EQ(first(0), 0);
                // The last cell of the level must reach the final voxel, even where n is not a
                // multiple of d.
                ASSERT_EQ(last(d - 1), n - 1) << "size " << n << " level " << level;
                for (int i = 0; i + 1 < d; ++i) {
                    ASSERT_LE(first(i), last(i));
                    // The next cell must start no later than this one ends. With floor-based
                    // ranges, neighbours share a boundary voxel. For example, with 100 voxels at
                    // level 6, cell 0 ends at 1 and cell 1 starts at floor(100/64) = 1.
                    ASSERT_LE(first(i + 1), last(i)) << "gap after cell " << i << ", size " << n;
                }
            }
        }
    }
}

TEST(OctreeGeometry, ColoursComeFromTheHostGeneratorInReverseOrder) {
    // Reseeding makes Build draw the same three values that were just recorded.
    HostSrand(1234);
    const int r1 = HostRand(), r2 = HostRand(), r3 = HostRand();
    HostSrand(1234);
    BuiltOctree b(4, uint3{16, 16, 16}, float3{1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(b.ok);
    // The root takes the first three draws with x and z swapped. Dividing by 32768 keeps each
    // channel below 1, and the loop below checks that for every node.
    EXPECT_EQ(b.tree.m_Nodes[0].colour.x, static_cast<float>(r3) / 32768.0f);
    EXPECT_EQ(b.tree.m_Nodes[0].colour.y, static_cast<float>(r2) / 32768.0f);
    EXPECT_EQ(b.tree.m_Nodes[0].colour.z, static_cast<float>(r1) / 32768.0f);
    for (uint32_t i = 0; i < b.tree.m_NodeCount; ++i) {
        const float3 c = b.tree.m_Nodes[i].colour;
        ASSERT_TRUE(c.x >= 0.0f && c.x < 1.0f && c.y >= 0.0f && c.y < 1.0f && c.z >= 0.0f && c.z < 1.0f);
    }
}

TEST(OctreeGeometry, DisplaySettingsFollowTheBlock) {
    // Build copies the display settings from the preset, and UpdateDisplay re-reads them after the
    // preset changes.
    auto preset = MakePreset(4, false);
    OctreeAttribute& a = preset->m_MedicalVolumeDataPreset.OctreeAttribute;
    a.showAOctreeNode = true;
    a.showOctreeNodeLevel = 3;
    a.nodeIndex = uint3{1, 2, 3};
    Octree tree;
    ASSERT_TRUE(tree.Build(*preset, uint3{8, 8, 8}, float3{1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(tree.m_ShowANode);
    EXPECT_EQ(tree.m_ShowLevel, 3);
    a.showValidOctreeNodes = true;
    a.nodeIndex = uint3{4, 5, 6};
    // showOctreeNodeLevel is still 3 here, so the index (4, 5, 6) lies inside level 3's resolution
    // of 8 and is kept.
    EXPECT_TRUE(tree.UpdateDisplay(*preset));
    EXPECT_TRUE(tree.m_ShowValidNodes);
    EXPECT_EQ(tree.m_NodeIndex.z, 6u);
    // Settings beyond the tree stay inside it: the renderers index node arrays with them.
    a.showOctreeNodeLevel = 9;
    a.nodeIndex = uint3{3, 40, 15};
    EXPECT_TRUE(tree.UpdateDisplay(*preset));
    EXPECT_EQ(tree.m_ShowLevel, 4);
    EXPECT_EQ(tree.m_NodeIndex.x, 3u);
    EXPECT_EQ(tree.m_NodeIndex.y, 15u);
    // Level -1 is clamped to 0. At resolution 1 every index component becomes 0, so y=40 turns
    // into 0.
    a.showOctreeNodeLevel = -1;
    EXPECT_TRUE(tree.UpdateDisplay(*preset));
    EXPECT_EQ(tree.m_ShowLevel, 0);
    EXPECT_EQ(tree.m_NodeIndex.y, 0u);
    tree.Release();
}

TEST(OctreeGeometry, TopologyCheckFindsBrokenLinks) {
    BuiltOctree b(4, uint3{32, 32, 32}, float3{1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(b.ok);
    Octree& t = b.tree;
    // Node 100 is a level-3 node, whose parent lies in level 2 (nodes 9..72). Node 3 is a level-1
    // node, so exactly one parent link is wrong.
    t.m_Nodes[100].parent = 3;
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(t.CheckTopology()); }),
              Messages{"1 parent nodes have calculation errors"});
    // An inner node that lost a child: one more leaf slot.
    Octree fresh;
    auto preset = MakePreset(4, false);
    ASSERT_TRUE(fresh.Build(*preset, uint3{32, 32, 32}, float3{1.0f, 1.0f, 1.0f}));
    // Level 4 contributes 4096 leaves × 8 = 32768 empty slots. Clearing one link of node 5 adds a
    // slot, giving 32769, and only the count check reports it.
    fresh.m_Nodes[5].children[2] = -1;
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(fresh.CheckTopology()); }),
              Messages{"The number of nodes without child nodes (32769) is incorrect (correct=32768)"});
    fresh.Release();
}

TEST(OctreeGeometry, BadTopLevelIsRefused) {
    // Top levels 3 and 8 are both rejected with a single error, and no node storage is left
    // behind.
    for (uint32_t level : {3u, 8u}) {
        auto preset = MakePreset(level, false);
        Octree tree;
        const Messages errors =
            CapturedErrors([&] { EXPECT_FALSE(tree.Build(*preset, uint3{8, 8, 8}, float3{1.0f, 1.0f, 1.0f})); });
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(tree.m_Nodes, nullptr);
    }
}

TEST(OctreeGeometry, FittingToANewGridEqualsBuildingForIt) {
    for (bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "device" : "host");
        BuiltOctree b(5, uint3{100, 60, 30}, float3{0.5f, 0.5f, 2.0f}, gpu);
        ASSERT_TRUE(b.ok);
        Octree& t = b.tree;
        // The colour is kept to show that refitting reuses the existing colours rather than
        // drawing new ones.
        const float3 colour = t.m_Nodes[777].colour;
        // Same grid: nothing to do.
        EXPECT_TRUE(t.FitGeometry(uint3{100, 60, 30}, float3{0.5f, 0.5f, 2.0f}));

        // A permute of the axes: (30, 60, 100) with spacing (2, 0.5, 0.5).
        const uint3 res{30, 60, 100};
        const float3 spacing{2.0f, 0.5f, 0.5f};
        ASSERT_TRUE(t.FitGeometry(res, spacing));
        // The reference tree is built on the host and has different colours, so only geometry is
        // compared.
        BuiltOctree expected(5, res, spacing);
        for (uint32_t i = 0; i < t.m_NodeCount; ++i) {
            const OctreeNode& a = t.m_Nodes[i];
            const OctreeNode& e = expected.tree.m_Nodes[i];
            // The four float3-sized fields from min onward are compared bitwise, so the refit must
            // produce exactly the same floats as a fresh Build.
            ASSERT_EQ(std::memcmp(&a.min, &e.min, 4 * sizeof(float3)), 0) << i;  // min, max, both ranges
        }
        for (int level = 0; level < kOctreeLevels; ++level) {
            EXPECT_EQ(t.m_LevelCellSize[level].x, expected.tree.m_LevelCellSize[level].x);
            EXPECT_EQ(t.m_LevelInvCellSize[level].z, expected.tree.m_LevelInvCellSize[level].z);
        }
        EXPECT_EQ(t.m_Nodes[777].colour.x, colour.x);
        // At top level 5 the cell (31, 31, 31) is the last one and must reach voxel 99 of the new
        // z size of 100.
        EXPECT_EQ(t.Node(5, 31, 31, 31).lastVoxel.z, 99);
        if (gpu) {
            // With a device tree, the refit must also refresh the device copy to match the host
            // nodes byte for byte.
            std::vector<OctreeNode> device(t.m_NodeCount);
            ASSERT_EQ(devMemcpy(device.data(), t.m_DeviceNodes, sizeof(OctreeNode) * t.m_NodeCount,
                                DevMemcpyKind::DeviceToHost),
                      DevError::Success);
            EXPECT_EQ(std::memcmp(device.data(), t.m_Nodes, sizeof(OctreeNode) * t.m_NodeCount), 0);
        }
    }
    Octree empty;
    // Refitting a tree that was never built fails with a single error.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(empty.FitGeometry(uint3{1, 1, 1}, float3{1.0f, 1.0f, 1.0f})); }),
              Messages{"The octree has not been built"});
}

TEST(OctreeGeometry, DeviceCopyMatchesTheHostAndReleaseFreesBoth) {
    BuiltOctree b(4, uint3{40, 30, 20}, float3{1.0f, 1.0f, 1.0f}, true);
    ASSERT_TRUE(b.ok);
    Octree& t = b.tree;
    ASSERT_NE(t.m_DeviceNodes, nullptr);
    for (int level = 0; level <= 4; ++level) {
        // Host and device level pointers sit at the same offsets, m_LevelFirstNode, from their
        // node arrays.
        EXPECT_EQ(t.m_DeviceLevelNodes[level], t.m_DeviceNodes + t.m_LevelFirstNode[level]);
        EXPECT_EQ(t.m_LevelNodes[level], t.m_Nodes + t.m_LevelFirstNode[level]);
    }
    // Levels above the top level get no device pointer.
    EXPECT_EQ(t.m_DeviceLevelNodes[5], nullptr);
    std::vector<OctreeNode> device(t.m_NodeCount);
    ASSERT_EQ(devMemcpy(device.data(), t.m_DeviceNodes, sizeof(OctreeNode) * t.m_NodeCount,
                        DevMemcpyKind::DeviceToHost),
              DevError::Success);
    EXPECT_EQ(std::memcmp(device.data(), t.m_Nodes, sizeof(OctreeNode) * t.m_NodeCount), 0);

    // The pointer is saved so it can be checked after Release clears the member.
    OctreeNode* deviceNodes = t.m_DeviceNodes;
    EXPECT_TRUE(CapturedErrors([&] {
                    t.Release();
                    t.Release();
                }).empty());
    EXPECT_EQ(t.m_Nodes, nullptr);
    EXPECT_EQ(t.m_DeviceNodes, nullptr);
    // Freeing the saved pointer again is refused, which shows that Release already freed it.
    EXPECT_EQ(devFree(deviceNodes), DevError::InvalidValue);  // already freed
}

TEST_F(OctreeDeviceFaults, FailedDeviceMemoryLeavesNoTree) {
    struct Case {
        const char* name;
        DevFaultPlan plan;
        const char* message;
    };
    DevFaultPlan allocation;
    allocation.failAllocationAt = 1;
    DevFaultPlan nullAllocation;
    nullAllocation.nullAllocationAt = 1;
    DevFaultPlan copy;
    copy.failCopyAt = 1;
    // A null allocation is reported as out of memory, just like a failed one. A failed copy is
    // reported as an invalid argument.
    const Case cases[] = {
        {"allocation", allocation, "Cuda memory error: out of memory"},
        {"null allocation", nullAllocation, "Cuda memory error: out of memory"},
        {"copy", copy, "Cuda memory error: invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto preset = MakePreset(4, true);
        Octree tree;
        devSetFaultPlan(c.plan);
        const Messages errors =
            CapturedErrors([&] { EXPECT_FALSE(tree.Build(*preset, uint3{16, 16, 16}, float3{1.0f, 1.0f, 1.0f})); });
        // The plan is cleared right after Build, so the assertions and the next case run without
        // injected faults.
        devClearFaultPlan();
        EXPECT_EQ(errors, Messages{c.message});
        // Each fault makes Build fail and leaves both node pointers null, so no partly built tree
        // remains.
        EXPECT_EQ(tree.m_Nodes, nullptr);
        EXPECT_EQ(tree.m_DeviceNodes, nullptr);
    }
}
