// The refresh of the octree's majorants (UpdateOctreeNodes): preconditions and
// messages, the data-mapper modes, the property that every leaf's majorant is the
// largest opacity of the voxels it covers, reuse of the per-leaf summaries after
// transfer-function edits, the geometry following a changed grid, device failures,
// and the real head volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneAlgorithm/Volume/Octree.h"
#include "VolumeInfoFixture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using Messages = std::vector<std::string>;

namespace {

// Output captured while `fn` runs.
std::string Captured(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

struct Channels {
    std::vector<float> intensity;
    std::vector<float> mask1;  // empty: no mask 1
    std::vector<float> mask2;
};

// A progressive scene over generated voxels with an octree, its data mapper and a
// visualizer holding it (device copy allocated when on the GPU).
struct OctreeScene {
    MorvaneTest::TempDir dir;
    std::unique_ptr<ScenePreset> preset = std::make_unique<ScenePreset>();
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    std::unique_ptr<Visualizer> visualizer = std::make_unique<Visualizer>();
    uint3 resolution{0, 0, 0};

    // Records of the data mapper, one per channel, with opacity nodes.
    CltfManagerPreset& Manager() { return preset->m_DataMapperPreset.m_CltfManagerPreset; }

    // Sets the volume block; `functions` are added to the data mapper first.
    void SetVolume(const uint3& r, const Channels& c, uint32_t topLevel = 4) {
        resolution = r;
        VolumeInfoTest::setIntensity(*preset, dir, r, c.intensity);
        if (!c.mask1.empty()) VolumeInfoTest::setMask(*preset, dir, VolumeType::Mask1, r, c.mask1, "mask1.raw");
        if (!c.mask2.empty()) VolumeInfoTest::setMask(*preset, dir, VolumeType::Mask2, r, c.mask2, "mask2.raw");
        preset->m_MedicalVolumeDataPreset.Structure = VolumeStructure::Octree;
        preset->m_MedicalVolumeDataPreset.OctreeAttribute.topLevel = topLevel;
    }

    // Initialises the volume (with its octree) and the data mapper, and the
    // visualizer's device copy.
    bool Initialize() {
        bool ok = false;
        Captured([&] {
            ok = Manager().Inspect();
            scene->m_IsGPU = preset->IsGPUDevice();
            ok = ok && scene->m_Volume.Initialize(*preset) && scene->m_DataMapper.Initialize(*preset);
            visualizer->m_Scene_morvane = scene;
            ok = ok && visualizer->Initialize(*preset);
        });
        return ok;
    }

    bool Refresh(OctreeRefresh what = OctreeRefresh::VolumeChanged) {
        bool ok = false;
        Captured([&] { ok = UpdateOctreeNodes(visualizer.get(), what); });
        return ok;
    }

    // Applies the records' edits to the tables, as the render loop does.
    void ApplyTransferFunctionEdit() {
        ASSERT_TRUE(scene->m_DataMapper.Update(*preset));
        for (SLTF_Preset& r : Manager().m_SLTF_Preset) r.ClearDirtyFlags();
    }

    const Octree& Tree() const { return scene->m_Volume.m_Octree; }
};

// An opacity-only transfer function for one channel from node positions and values.
SLTF_Preset OpacityFunction(int32_t channel, std::vector<float> positions, std::vector<float> opacity) {
    SLTF_Preset r(channel);
    r.NormalizedIntensity = std::move(positions);
    r.Opacity = std::move(opacity);
    return r;
}

// ---- the reference: opacity of one voxel, written from the rule ---------------------

struct Reference {
    const Scene_morvane& s;

    float Normalised(const VolumeChannelData& c, size_t index) const { return (c.data[index] - c.min) * c.invRange; }

    float Gradient(int i, int j, int k) const {
        const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
        const auto at = [&](float x, float y, float z) {
            return devTex3D<float>(v.m_Intensity.texture, x * v.m_InvResolution.x, y * v.m_InvResolution.y,
                                   z * v.m_InvResolution.z);
        };
        const float x = float(i) + 0.5f, y = float(j) + 0.5f, z = float(k) + 0.5f;
        const float dx = at(x + 1.1f, y, z) - at(x - 1.1f, y, z);
        const float dy = at(x, y + 1.1f, z) - at(x, y - 1.1f, z);
        const float dz = at(x, y, z + 1.1f) - at(x, y, z - 1.1f);
        const float g = std::sqrt(dx * dx + dy * dy + dz * dz);
        return std::clamp((g - v.m_GradientMagnitude.min) * v.m_GradientMagnitude.invRange, 0.0f, 1.0f);
    }

    float Opacity(int i, int j, int k) const {
        const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
        const DataMapper& dm = s.m_DataMapper;
        if (dm.DataMapperMode != DataMapperMode::DM_Mode_CLTF) return 1.0f;
        const size_t index = VolumeInfoTest::indexOf(v.m_Resolution, i, j, k);
        // Voxel centres read the voxels themselves.
        const float value[4] = {
            v.m_Intensity.present ? Normalised(v.m_Intensity, index) : 0.0f,
            v.m_GradientMagnitude.present ? Gradient(i, j, k) : 0.0f,
            v.m_Mask1.present ? Normalised(v.m_Mask1, index) : 0.0f,
            v.m_Mask2.present ? Normalised(v.m_Mask2, index) : 0.0f,
        };
        const CLTF& c = dm.cltf;
        auto has = [&](int ch) { return c.channelPresent[ch] && c.sltf[ch].hasTable[SltfShading::Opacity]; };
        auto T = [&](int ch) { return devTex1D<float>(c.sltf[ch].texture[SltfTable::Opacity], value[ch]); };
        auto product = [&](std::initializer_list<int> channels) {
            float a = 1.0f;
            for (int ch : channels) {
                if (has(ch)) a *= T(ch);
            }
            return a;
        };
        switch (c.CLTF_FetchMode) {
            case 0: return has(0) ? T(0) : 1.0f;
            case 1: return has(1) ? T(1) : 1.0f;
            case 2: return has(2) ? T(2) : 1.0f;
            case 3: return product({0, 1, 2, 3});
            case 4: return has(2) && T(2) > 0.0f ? T(2) : product({0, 1});
            case 5: return has(2) ? T(2) : product({0, 1});
            default: return 0.0f;
        }
    }
};

// Every leaf's majorant equals the largest opacity of the voxels it covers (so it
// bounds each of them), every inner node's the largest of its children and 0, and
// host and device nodes agree.
// `leafStep` > 1 checks every leafStep-th leaf only (large volumes).
::testing::AssertionResult MajorantsMatchVoxels(const Scene_morvane& s, int leafStep = 1) {
    const Octree& o = s.m_Volume.m_Octree;
    const Reference ref{s};
    const int top = o.m_TopLevel;
    for (int n = 0; n < o.m_LevelNodeCount[top]; n += leafStep) {
        const OctreeNode& leaf = o.m_LevelNodes[top][n];
        float m = 0.0f;
        for (int k = leaf.firstVoxel.z; k <= leaf.lastVoxel.z; ++k)
            for (int j = leaf.firstVoxel.y; j <= leaf.lastVoxel.y; ++j)
                for (int i = leaf.firstVoxel.x; i <= leaf.lastVoxel.x; ++i) {
                    const float a = ref.Opacity(i, j, k);
                    if (!(leaf.maxDensity >= a) && !std::isnan(a))
                        return ::testing::AssertionFailure()
                               << "leaf " << n << " majorant " << leaf.maxDensity << " below voxel (" << i << ", "
                               << j << ", " << k << ") opacity " << a;
                    m = std::max(m, a);
                }
        if (leaf.maxDensity != m)
            return ::testing::AssertionFailure() << "leaf " << n << " majorant " << leaf.maxDensity << ", expected " << m;
    }
    for (int level = 0; level < top; ++level) {
        for (int n = 0; n < o.m_LevelNodeCount[level]; ++n) {
            const OctreeNode& node = o.m_LevelNodes[level][n];
            float m = 0.0f;
            for (int c = 0; c < 8; ++c) m = std::max(m, o.m_Nodes[node.children[c]].maxDensity);
            if (node.maxDensity != m)
                return ::testing::AssertionFailure() << "level " << level << " node " << n << ": " << node.maxDensity;
        }
    }
    std::vector<OctreeNode> device(o.m_NodeCount);
    devMemcpy(device.data(), o.m_DeviceNodes, sizeof(OctreeNode) * o.m_NodeCount, DevMemcpyKind::DeviceToHost);
    if (std::memcmp(device.data(), o.m_Nodes, sizeof(OctreeNode) * o.m_NodeCount) != 0)
        return ::testing::AssertionFailure() << "device nodes differ from the host nodes";
    return ::testing::AssertionSuccess();
}

// Piecewise-constant blobs with noise, so that some leaves are empty and some not.
std::vector<float> BlobVolume(const uint3& r, std::mt19937& rng, float background, float scale) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> v(size_t{r.x} * r.y * r.z, background);
    const int blobs = 1 + static_cast<int>(rng() % 4);
    for (int b = 0; b < blobs; ++b) {
        const float cx = unit(rng) * r.x, cy = unit(rng) * r.y, cz = unit(rng) * r.z;
        const float radius = 2.0f + unit(rng) * 0.4f * static_cast<float>(std::min({r.x, r.y, r.z}));
        const float level = unit(rng) * scale;
        for (unsigned z = 0; z < r.z; ++z)
            for (unsigned y = 0; y < r.y; ++y)
                for (unsigned x = 0; x < r.x; ++x) {
                    const float dx = x - cx, dy = y - cy, dz = z - cz;
                    if (dx * dx + dy * dy + dz * dz < radius * radius)
                        v[VolumeInfoTest::indexOf(r, x, y, z)] = level + 0.05f * scale * unit(rng);
                }
    }
    v[0] = background - 1.0f;  // keep min < max
    return v;
}

// A random opacity function: 2 to 6 nodes, now and then two at one position.
SLTF_Preset RandomFunction(int32_t channel, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int inner = static_cast<int>(rng() % 5);
    std::vector<float> positions{0.0f, 1.0f};
    for (int i = 0; i < inner; ++i) positions.push_back(rng() % 4 == 0 ? 0.5f : unit(rng));
    std::sort(positions.begin(), positions.end());
    std::vector<float> opacity;
    for (size_t i = 0; i < positions.size(); ++i) opacity.push_back(rng() % 3 == 0 ? 0.0f : unit(rng));
    return OpacityFunction(channel, positions, opacity);
}

class OctreeRefreshFaults : public ::testing::Test {
protected:
    void TearDown() override { devClearFaultPlan(); }
};

}  // namespace

TEST(OctreeRefresh, PreconditionsAndTheirMessages) {
    EXPECT_EQ(CapturedErrors([] { EXPECT_FALSE(UpdateOctreeNodes(nullptr)); }), Messages{"m_Visualizer is a nullptr"});
    Visualizer empty;
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(UpdateOctreeNodes(&empty)); }),
              Messages{"m_Scene_morvane or m_Scene_morvane_GPU is a nullptr"});

    // The placeholder volume (no intensity file) has an octree but no intensity.
    {
        OctreeScene s;
        s.preset->m_MedicalVolumeDataPreset.Structure = VolumeStructure::Octree;
        ASSERT_TRUE(s.Initialize());
        EXPECT_EQ(s.Tree().m_NodeCount, 299593u);
        EXPECT_EQ(s.Tree().Node(6, 63, 0, 0).lastVoxel.x, 19);
        EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(UpdateOctreeNodes(s.visualizer.get())); }),
                  Messages{"This function requires intensity data"});
    }
    const uint3 r{6, 5, 4};
    const Channels c{VolumeInfoTest::positionVoxels(r), {}, {}};
    // A host scene: announced, then refused.
    {
        OctreeScene s;
        s.preset->m_VisualizerPreset.device = "CPU";
        s.SetVolume(r, c);
        ASSERT_TRUE(s.Initialize());
        const std::string out = Captured([&] { EXPECT_FALSE(UpdateOctreeNodes(s.visualizer.get())); });
        EXPECT_NE(out.find("Update Octree Nodes..."), std::string::npos);
        EXPECT_NE(out.find("There is currently no implementation of this function on the CPU"), std::string::npos);
    }
    // A device scene whose visualizer has no device copy.
    {
        OctreeScene s;
        s.SetVolume(r, c);
        ASSERT_TRUE(s.Initialize());
        Visualizer noCopy;
        noCopy.m_Scene_morvane = s.scene;
        EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(UpdateOctreeNodes(&noCopy)); }),
                  Messages{"m_Scene_morvane or m_Scene_morvane_GPU is a nullptr"});
    }
}

TEST_F(OctreeRefreshFaults, Texture3DStructureNeedsNoDeviceWorkOnEitherDevice) {
    for (const char* device : {"GPU", "CPU"}) {
        SCOPED_TRACE(device);
        OctreeScene s;
        s.preset->m_VisualizerPreset.device = device;
        const uint3 r{4, 4, 4};
        s.SetVolume(r, Channels{VolumeInfoTest::positionVoxels(r), {}, {}});
        s.preset->m_MedicalVolumeDataPreset.Structure = VolumeStructure::Texture3D;
        ASSERT_TRUE(s.Initialize());
        EXPECT_EQ(s.Tree().m_Nodes, nullptr);  // no octree for this structure
        DevFaultPlan plan;
        plan.noDevice = true;
        devSetFaultPlan(plan);
        bool ok = false;
        EXPECT_EQ(Captured([&] { ok = UpdateOctreeNodes(s.visualizer.get()); }), "");
        devClearFaultPlan();
        EXPECT_TRUE(ok);
    }
}

TEST(OctreeRefresh, ModesOtherThanCltfGiveOneToEveryCoveredLeaf) {
    OctreeScene s;
    const uint3 r{9, 7, 3};  // fewer voxels than leaves on every axis
    s.SetVolume(r, Channels{VolumeInfoTest::positionVoxels(r), {}, {}});
    s.Manager().m_SLTF_Preset.push_back(OpacityFunction(VolumeType::Intensity, {0.0f, 1.0f}, {0.0f, 0.0f}));
    s.preset->m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_PCMCLTF;
    ASSERT_TRUE(s.Initialize());
    ASSERT_TRUE(s.Refresh());
    const Octree& o = s.Tree();
    for (uint32_t i = 0; i < o.m_NodeCount; ++i) ASSERT_EQ(o.m_Nodes[i].maxDensity, 1.0f) << i;
    EXPECT_TRUE(MajorantsMatchVoxels(*s.scene));

    // Back in DM_Mode_CLTF with a transparent function everything is empty.
    s.scene->m_DataMapper.DataMapperMode = DataMapperMode::DM_Mode_CLTF;
    s.preset->m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_CLTF;
    ASSERT_TRUE(s.scene->m_DataMapper.Initialize(*s.preset));
    ASSERT_TRUE(s.Refresh(OctreeRefresh::TransferFunction));
    for (uint32_t i = 0; i < o.m_NodeCount; ++i) ASSERT_EQ(o.m_Nodes[i].maxDensity, 0.0f) << i;
}

TEST(OctreeRefresh, LeavesBelowTheOpaqueRangeAndTheirAncestorsAreEmpty) {
    // 64³ voxels, dark (normalised 0.1) except one bright cube (normalised 0.9) in
    // the octant x, y, z ≥ 32.
    const uint3 r{64, 64, 64};
    std::vector<float> v(size_t{64} * 64 * 64, 100.0f);
    for (unsigned z = 40; z < 48; ++z)
        for (unsigned y = 40; y < 48; ++y)
            for (unsigned x = 40; x < 48; ++x) v[VolumeInfoTest::indexOf(r, x, y, z)] = 900.0f;
    v[0] = 0.0f;                                        // the range is 0 … 1000
    v[VolumeInfoTest::indexOf(r, 41, 41, 41)] = 1000.0f;
    OctreeScene s;
    s.SetVolume(r, Channels{v, {}, {}});
    s.Manager().m_SLTF_Preset.push_back(
        OpacityFunction(VolumeType::Intensity, {0.0f, 0.5f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.8f, 0.8f}));
    ASSERT_TRUE(s.Initialize());
    ASSERT_TRUE(s.Refresh());
    Octree& o = s.scene->m_Volume.m_Octree;
    EXPECT_EQ(o.Node(4, 11, 11, 11).maxDensity, 0.8f);  // voxels 40..48 of the bright cube
    EXPECT_EQ(o.Node(4, 2, 3, 4).maxDensity, 0.0f);
    EXPECT_EQ(o.Node(1, 1, 1, 1).maxDensity, 0.8f);
    for (int c = 0; c < 7; ++c) EXPECT_EQ(o.Node(1, c & 1, (c >> 1) & 1, (c >> 2) & 1).maxDensity, 0.0f) << c;
    EXPECT_EQ(o.m_Nodes[0].maxDensity, 0.8f);
    EXPECT_TRUE(MajorantsMatchVoxels(*s.scene));
}

// The property the renderers rely on, on random volumes, transfer functions and
// fetch modes, through a first refresh and through refreshes after edits that
// reuse the per-leaf summaries.
TEST(OctreeRefresh, MajorantsBoundEveryCoveredVoxelOnRandomVolumes) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<unsigned> size(3, 36);
    for (int trial = 0; trial < 14; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const uint3 r{size(rng), size(rng), size(rng)};
        Channels c;
        c.intensity = BlobVolume(r, rng, -1000.0f, 3000.0f);
        if (rng() % 2) c.mask1 = BlobVolume(r, rng, 0.0f, 4.0f);
        if (rng() % 3 == 0) c.mask2 = BlobVolume(r, rng, 0.0f, 2.0f);
        OctreeScene s;
        s.SetVolume(r, c, 4 + rng() % 2);
        for (int32_t ch = 0; ch < 4; ++ch) {
            if (ch == 0 || rng() % 2) s.Manager().m_SLTF_Preset.push_back(RandomFunction(ch, rng));
        }
        s.Manager().CLTF_FetchMode = static_cast<int32_t>(rng() % 6);
        ASSERT_TRUE(s.Initialize());
        ASSERT_TRUE(s.Refresh());
        ASSERT_TRUE(MajorantsMatchVoxels(*s.scene)) << "fetch mode " << s.Manager().CLTF_FetchMode;

        // Transfer-function edits (values, node positions, fetch mode).
        for (int edit = 0; edit < 3; ++edit) {
            for (SLTF_Preset& f : s.Manager().m_SLTF_Preset) {
                const SLTF_Preset g = RandomFunction(f.volumeType, rng);
                f.NormalizedIntensity = g.NormalizedIntensity;
                f.Opacity = g.Opacity;
                bool inspected = false;
                Captured([&] { inspected = f.Inspect(); });
                ASSERT_TRUE(inspected);
                f.allDirty = true;
            }
            if (edit == 2) s.Manager().CLTF_FetchMode = static_cast<int32_t>(rng() % 7);
            s.ApplyTransferFunctionEdit();
            ASSERT_TRUE(s.Refresh(OctreeRefresh::TransferFunction));
            ASSERT_TRUE(MajorantsMatchVoxels(*s.scene)) << "edit " << edit;
        }
    }
}

TEST(OctreeRefresh, VoxelChangesAreSeenWhenTheRefreshIsToldSo) {
    const uint3 r{20, 12, 9};
    std::mt19937 rng(5);
    OctreeScene s;
    s.SetVolume(r, Channels{BlobVolume(r, rng, 0.0f, 100.0f), {}, {}});
    s.Manager().m_SLTF_Preset.push_back(RandomFunction(VolumeType::Intensity, rng));
    ASSERT_TRUE(s.Initialize());
    ASSERT_TRUE(s.Refresh());
    // A flip rewrites the voxels in place (same grid, same textures).
    s.preset->m_MedicalVolumeDataPreset.FlipRequest = uint3{1, 1, 0};
    ASSERT_TRUE(s.scene->m_Volume.m_VolumeInfo.UpdateFlip(*s.preset));
    ASSERT_TRUE(s.Refresh(OctreeRefresh::VolumeChanged));
    EXPECT_TRUE(MajorantsMatchVoxels(*s.scene));
    // A grid effect as well.
    ASSERT_TRUE(s.scene->m_Volume.m_VolumeInfo.DrawGrid(uint3{2, 2, 2}, 1));
    ASSERT_TRUE(s.Refresh());
    EXPECT_TRUE(MajorantsMatchVoxels(*s.scene));
}

// A permute of a non-cubic volume changes the grid: the geometry follows it, so
// the last leaves reach the last voxels of the new axes and nothing is missed.
TEST(OctreeRefresh, GeometryFollowsAPermutedGrid) {
    const uint3 r{30, 12, 6};
    std::mt19937 rng(11);
    for (OctreeRefresh what : {OctreeRefresh::VolumeChanged, OctreeRefresh::TransferFunction}) {
        OctreeScene s;
        s.SetVolume(r, Channels{BlobVolume(r, rng, 0.0f, 100.0f), {}, {}});
        s.Manager().m_SLTF_Preset.push_back(OpacityFunction(VolumeType::Intensity, {0.0f, 1.0f}, {0.0f, 1.0f}));
        ASSERT_TRUE(s.Initialize());
        ASSERT_TRUE(s.Refresh());
        s.preset->m_MedicalVolumeDataPreset.PermuteRequest = uint3{2, 1, 0};
        ASSERT_TRUE(s.scene->m_Volume.m_VolumeInfo.UpdatePermute(*s.preset));
        ASSERT_TRUE(s.Refresh(what));
        Octree& o = s.scene->m_Volume.m_Octree;
        EXPECT_EQ(o.m_GridResolution.x, 6u);
        EXPECT_EQ(o.Node(4, 15, 15, 15).lastVoxel.x, 5);
        EXPECT_EQ(o.Node(4, 15, 15, 15).lastVoxel.z, 29);
        EXPECT_FLOAT_EQ(o.m_Nodes[0].max.z, 30.0f);
        EXPECT_TRUE(MajorantsMatchVoxels(*s.scene));
    }
}

TEST(OctreeRefresh, GradientChannelMajorants) {
    const uint3 r{18, 16, 14};
    std::mt19937 rng(3);
    for (int32_t mode : {CLTF_FetchMode::OnlyGradientMagnitude, CLTF_FetchMode::ValueMultiplied}) {
        OctreeScene s;
        s.SetVolume(r, Channels{BlobVolume(r, rng, 0.0f, 500.0f), {}, {}});
        s.Manager().m_SLTF_Preset.push_back(RandomFunction(VolumeType::Intensity, rng));
        s.Manager().m_SLTF_Preset.push_back(
            OpacityFunction(VolumeType::GradientMagnitude, {0.0f, 0.2f, 1.0f}, {0.0f, 0.0f, 1.0f}));
        s.Manager().CLTF_FetchMode = mode;
        ASSERT_TRUE(s.Initialize());
        ASSERT_TRUE(s.scene->m_Volume.m_VolumeInfo.m_GradientMagnitude.present);
        ASSERT_TRUE(s.Refresh());
        EXPECT_TRUE(MajorantsMatchVoxels(*s.scene));
        EXPECT_GT(s.Tree().m_Nodes[0].maxDensity, 0.0f);
    }
}

TEST_F(OctreeRefreshFaults, DeviceFailuresAreReported) {
    struct Case {
        const char* name;
        DevFaultPlan plan;
        const char* message;
    };
    DevFaultPlan sceneCopy;
    sceneCopy.failCopyAt = 1;
    DevFaultPlan launch;
    launch.failLaunchAt = 1;
    DevFaultPlan summary;
    summary.failAllocationAt = 1;  // the first summary buffer: the refresh goes on without it
    const Case cases[] = {
        {"scene copy", sceneCopy, "Cuda run error: invalid argument"},
        {"launch", launch, "Cuda run error: kernel launch failure"},
    };
    const uint3 r{10, 10, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OctreeScene s;
        s.SetVolume(r, Channels{VolumeInfoTest::positionVoxels(r), {}, {}});
        s.Manager().m_SLTF_Preset.push_back(OpacityFunction(VolumeType::Intensity, {0.0f, 1.0f}, {0.0f, 1.0f}));
        ASSERT_TRUE(s.Initialize());
        ASSERT_TRUE(s.Refresh());
        // An edit that reuses the summary: the scene copy and the top-level launch come first.
        devSetFaultPlan(c.plan);
        bool ok = true;
        const Messages errors =
            CapturedErrors([&] { ok = UpdateOctreeNodes(s.visualizer.get(), OctreeRefresh::TransferFunction); });
        devClearFaultPlan();
        EXPECT_FALSE(ok);
        EXPECT_EQ(errors, Messages{c.message});
    }
    // Without room for the summary the refresh reads every voxel, with the same result.
    OctreeScene s;
    s.SetVolume(r, Channels{VolumeInfoTest::positionVoxels(r), {}, {}});
    s.Manager().m_SLTF_Preset.push_back(OpacityFunction(VolumeType::Intensity, {0.0f, 1.0f}, {0.0f, 1.0f}));
    ASSERT_TRUE(s.Initialize());
    devSetFaultPlan(summary);
    bool ok = false;
    const Messages errors = CapturedErrors([&] { ok = UpdateOctreeNodes(s.visualizer.get()); });
    devClearFaultPlan();
    EXPECT_TRUE(ok);
    EXPECT_EQ(errors, Messages{"Cuda memory error: out of memory"});
    EXPECT_TRUE(MajorantsMatchVoxels(*s.scene));
}

TEST(OctreeRefresh, RealHeadVolume) {
    MORVANE_REQUIRE_SHARED_DATA();
    OctreeScene s;
    MedicalVolumeDataPreset& block = s.preset->m_MedicalVolumeDataPreset;
    VolumeInfoTest::setRawChannel(*s.preset, VolumeType::Intensity,
                                  MorvaneTest::SharedData("raw_vtk_headsq/headsq_64x64x93_int16le.raw"),
                                  uint3{64, 64, 93});
    block.ChannelFiles[VolumeType::Intensity].dataFormat = DataFormat::Short;
    block.Resolution = uint3{64, 64, 93};
    block.VoxelSpacing = float3{3.2f, 3.2f, 1.5f};
    block.SpacingScale = 1.0f;
    block.IntensityClamp = float2{-1.0e9f, 1.0e9f};
    block.Structure = VolumeStructure::Octree;
    block.OctreeAttribute.topLevel = 5;
    // Air (stored values up to about 10% of 3926) transparent, tissue opaque.
    s.Manager().m_SLTF_Preset.push_back(
        OpacityFunction(VolumeType::Intensity, {0.0f, 0.1f, 0.15f, 1.0f}, {0.0f, 0.0f, 0.6f, 0.9f}));
    ASSERT_TRUE(s.Initialize());
    ASSERT_TRUE(s.Refresh());
    EXPECT_TRUE(MajorantsMatchVoxels(*s.scene));
    const Octree& o = s.Tree();
    int empty = 0;
    for (int n = 0; n < o.m_LevelNodeCount[5]; ++n) empty += o.m_LevelNodes[5][n].maxDensity == 0.0f ? 1 : 0;
    // The head fills the middle of the box; the air around it is skipped.
    EXPECT_GT(empty, o.m_LevelNodeCount[5] / 4);
    EXPECT_LT(empty, o.m_LevelNodeCount[5]);
    EXPECT_GT(o.m_Nodes[0].maxDensity, 0.6f);

    // An edit that makes everything above the air opaque changes the majorants accordingly.
    SLTF_Preset& f = s.Manager().m_SLTF_Preset[0];
    f.Opacity = {0.0f, 0.0f, 1.0f, 1.0f};
    f.propertyDirty[SltfDirty::Opacity] = true;
    s.ApplyTransferFunctionEdit();
    ASSERT_TRUE(s.Refresh(OctreeRefresh::TransferFunction));
    EXPECT_TRUE(MajorantsMatchVoxels(*s.scene));
    EXPECT_EQ(o.m_Nodes[0].maxDensity, 1.0f);
}

// The CT head at the default depth: after transfer-function edits that reuse the
// leaf summaries, the whole octree (host nodes, device nodes, packed majorants)
// is what a refresh from the voxels gives, and the leaves are the largest opacity
// of their voxels.
TEST(OctreeRefresh, RealCtAfterEditsEqualsARefreshFromTheVoxels) {
    MORVANE_REQUIRE_SHARED_DATA();
    OctreeScene s;
    MedicalVolumeDataPreset& block = s.preset->m_MedicalVolumeDataPreset;
    VolumeChannelFile& slot = block.ChannelFiles[VolumeType::Intensity];
    slot.present = true;
    slot.fileType = VolumeFileType::dcms;
    slot.fileDir = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    block.Structure = VolumeStructure::Octree;  // top level 6
    s.Manager().m_SLTF_Preset.push_back(
        OpacityFunction(VolumeType::Intensity, {0.0f, 0.2f, 0.25f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.3f, 0.6f, 0.9f}));
    ASSERT_TRUE(s.Initialize());
    ASSERT_EQ(s.scene->m_Volume.m_VolumeInfo.m_Resolution.z, 245u);
    ASSERT_TRUE(s.Refresh());
    const Octree& o = s.Tree();
    // Edits as a drag makes them: a rising and a falling segment move.
    SLTF_Preset& f = s.Manager().m_SLTF_Preset[0];
    for (const float value : {0.45f, 0.05f, 0.7f}) {
        f.Opacity[2] = value;
        f.propertyDirty[SltfDirty::Opacity] = true;
        s.ApplyTransferFunctionEdit();
        ASSERT_TRUE(s.Refresh(OctreeRefresh::TransferFunction));
    }
    const size_t bytes = sizeof(OctreeNode) * o.m_NodeCount;
    const std::vector<OctreeNode> edited(o.m_Nodes, o.m_Nodes + o.m_NodeCount);
    std::vector<float> editedPacked(o.m_NodeCount);
    devMemcpy(editedPacked.data(), o.m_DeviceDensities, sizeof(float) * o.m_NodeCount, DevMemcpyKind::DeviceToHost);
    EXPECT_TRUE(MajorantsMatchVoxels(*s.scene, 61));
    EXPECT_GT(o.m_Nodes[0].maxDensity, 0.6f);

    ASSERT_TRUE(s.Refresh(OctreeRefresh::VolumeChanged));
    EXPECT_EQ(std::memcmp(edited.data(), o.m_Nodes, bytes), 0);
    std::vector<OctreeNode> device(o.m_NodeCount);
    devMemcpy(device.data(), o.m_DeviceNodes, bytes, DevMemcpyKind::DeviceToHost);
    EXPECT_EQ(std::memcmp(edited.data(), device.data(), bytes), 0);
    std::vector<float> packed(o.m_NodeCount);
    devMemcpy(packed.data(), o.m_DeviceDensities, sizeof(float) * o.m_NodeCount, DevMemcpyKind::DeviceToHost);
    EXPECT_EQ(packed, editedPacked);
    for (uint32_t i = 0; i < o.m_NodeCount; ++i) ASSERT_EQ(packed[i], o.m_Nodes[i].maxDensity) << i;
}
