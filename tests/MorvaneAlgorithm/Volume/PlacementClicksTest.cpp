// The volume panel's Permute ("X-Y", "Y-Z", "X-Z") and Flip ("X", "Y", "Z")
// buttons from every start placement: six axis orders times eight mirrorings,
// among them the quick starts' placements (the main CT: Permute (0,2,1) with
// Flip (1,0,0); the raw quick start: Flip (0,1,0)). After the click and the
// scene update its flag calls, the voxels the scene holds are, voxel for voxel,
// the voxels that a fresh load of the saved volume block gives (the scene
// reopened), and the sub-box is placed alike. On both scene kinds. Then a mask
// dropped after a Permute click, applied or still pending, lies on the volume.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/RealTimeMoudle/Volume_rt.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/RealTimeMoudle/Volume_rtFixture.h"
#include "tests/MorvaneAlgorithm/Volume/VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;

namespace {

constexpr uint3 kFileSize{5, 4, 3};
const float3 kSpacing{1.0f, 2.0f, 3.0f};
const VolumeBound kStartBound{float3{0.1f, 0.25f, 0.0f}, float3{0.9f, 0.5f, 1.0f}};

struct Button {
    const char* name;
    bool permute;
    uint3 request;
};
const Button kButtons[] = {
    {"X-Y", true, uint3{1, 0, 2}}, {"Y-Z", true, uint3{0, 2, 1}}, {"X-Z", true, uint3{2, 1, 0}},
    {"X", false, uint3{1, 0, 0}},  {"Y", false, uint3{0, 1, 0}},  {"Z", false, uint3{0, 0, 1}},
};

// What the panel does for a button: the edit under the scene's edit lock.
void click(ScenePreset& scene, const Button& button) {
    const std::lock_guard<std::mutex> lock(scene.m_EditMutex);
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    ASSERT_TRUE(button.permute ? block.ApplyPermute(button.request) : block.ApplyFlip(button.request));
}

// Runs `step` with its log lines captured; its result. A failure shows the lines.
template <typename Step>
bool quietly(Step step) {
    bool ok = false;
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { ok = step(); });
    EXPECT_TRUE(ok) << log.text;
    return ok;
}

void setGeometry(ScenePreset& scene) {
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    block.Resolution = kFileSize;
    block.VoxelSpacing = kSpacing;
    block.SpacingScale = 1.0f;
}

std::string text(const uint3& v) { return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z); }

// The progressive scene's volume (float voxels).
struct ProgressiveKind {
    using Volume = VolumeInfoTest::ScopedVolume;
    static void writeFile(const MorvaneTest::TempDir& dir) {
        VolumeInfoTest::writeFloats(dir.file("intensity.raw"), VolumeInfoTest::positionVoxels(kFileSize));
    }
    static void setFiles(ScenePreset& scene, const MorvaneTest::TempDir& dir) {
        VolumeInfoTest::setRawChannel(scene, VolumeType::Intensity, dir.file("intensity.raw"), kFileSize);
        setGeometry(scene);
        scene.m_MedicalVolumeDataPreset.IntensityClamp = float2{-1.0e9f, 1.0e9f};
    }
    static Volume* make() { return new Volume(false); }
    static bool load(Volume& v, ScenePreset& scene) {
        return v.info.InitializeData(scene) && v.info.UpdateTransforms(scene);
    }
    static bool update(Volume& v, ScenePreset& scene, bool permute) {
        return permute ? v.info.UpdatePermute(scene) : v.info.UpdateFlip(scene);
    }
    static std::vector<float> voxels(const Volume& v) {
        const float* data = v.info.m_Intensity.data;
        return std::vector<float>(data, data + voxelCount(v.info.m_Resolution));
    }
    static const VolumeInfo& geometry(const Volume& v) { return v.info; }
};

// The real-time scene's volume (16-bit voxels).
struct RealtimeKind {
    using Volume = Volume_rtTest::ScopedVolume;
    static void writeFile(const MorvaneTest::TempDir& dir) {
        Volume_rtTest::writeElements(dir.file("intensity.raw"), Volume_rtTest::positionVoxels(kFileSize));
    }
    static void setFiles(ScenePreset& scene, const MorvaneTest::TempDir& dir) {
        Volume_rtTest::setRawSlot(scene, VolumeType::Intensity, dir.file("intensity.raw"), kFileSize);
        setGeometry(scene);
        scene.m_MedicalVolumeDataPreset.IntensityClamp = float2{-40000.0f, 40000.0f};
        Volume_rtTest::setCpu(scene);
    }
    static Volume* make() { return new Volume(); }
    static bool load(Volume& v, ScenePreset& scene) { return v.volume.Initialize(scene); }
    static bool update(Volume& v, ScenePreset& scene, bool permute) {
        return permute ? v.volume.UpdatePermute(scene) : v.volume.UpdateFlip(scene);
    }
    static std::vector<float> voxels(const Volume& v) {
        const int16_t* data = v.volume.m_Intensity.data;
        return std::vector<float>(data, data + voxelCount(v.volume.m_Resolution));
    }
    static const Volume_rt& geometry(const Volume& v) { return v.volume; }
};

template <typename Kind>
class PlacementClicks : public ::testing::Test {};

using Kinds = ::testing::Types<ProgressiveKind, RealtimeKind>;
TYPED_TEST_SUITE(PlacementClicks, Kinds);

}  // namespace

TYPED_TEST(PlacementClicks, EveryButtonFromEveryPlacementShowsWhatTheSavedBlockLoads) {
    using Kind = TypeParam;
    MorvaneTest::TempDir dir;
    Kind::writeFile(dir);
    int cases = 0;
    for (const VolumeReorder& start : VolumeInfoTest::everyArrangement()) {
        for (const Button& button : kButtons) {
            SCOPED_TRACE("start Permute " + text(start.permute) + " Flip " + text(start.flip) + ", button " +
                         button.name);
            // The scene as opened: its block places the files.
            ScenePreset shown;
            Kind::setFiles(shown, dir);
            MedicalVolumeDataPreset& block = shown.m_MedicalVolumeDataPreset;
            block.Permute = start.permute;
            block.Flip = start.flip;
            block.Bound = kStartBound;
            std::unique_ptr<typename Kind::Volume> held(Kind::make());
            ASSERT_TRUE(quietly([&] { return Kind::load(*held, shown); }));

            ASSERT_NO_FATAL_FAILURE(click(shown, button));
            ASSERT_TRUE(quietly([&] { return Kind::update(*held, shown, button.permute); }));

            // Saved and reopened.
            const nlohmann::json saved = block.ToJson();
            ScenePreset reopened;
            Kind::setFiles(reopened, dir);
            ASSERT_TRUE(reopened.m_MedicalVolumeDataPreset.FromJson(saved));
            std::unique_ptr<typename Kind::Volume> fresh(Kind::make());
            ASSERT_TRUE(quietly([&] { return Kind::load(*fresh, reopened); }));

            ASSERT_EQ(Kind::voxels(*held), Kind::voxels(*fresh));
            const auto& a = Kind::geometry(*held);
            const auto& b = Kind::geometry(*fresh);
            EXPECT_TRUE(VolumeInfoTest::equal(a.m_Resolution, b.m_Resolution));
            EXPECT_EQ(a.m_VoxelSpacing.x, b.m_VoxelSpacing.x);
            EXPECT_EQ(a.m_VoxelSpacing.z, b.m_VoxelSpacing.z);
            EXPECT_FLOAT_EQ(a.m_Bound.Min.x, b.m_Bound.Min.x);
            EXPECT_FLOAT_EQ(a.m_Bound.Max.y, b.m_Bound.Max.y);
            EXPECT_FLOAT_EQ(a.m_Bound.Max.z, b.m_Bound.Max.z);
            ++cases;
        }
    }
    EXPECT_EQ(cases, 288);
}

// A mask-only description dropped on the view is in the files' axis order; it
// must land on the voxels the scene holds, whether the Permute click before it
// has reached the voxels or is still pending when the mask is read (a click in
// the same pass as the drop: the mask then follows the voxels in the update).
TEST(PlacementClicks, MaskDroppedAfterAPermuteClickLiesOnTheVolume) {
    MorvaneTest::TempDir dir;
    // The mask's voxels are the intensity file's: on the volume they must match
    // the intensity voxel for voxel.
    const std::vector<float> file = VolumeInfoTest::positionVoxels(kFileSize);
    VolumeInfoTest::writeFloats(dir.file("mask.raw"), file);
    MorvaneTest::WriteFile(dir.file("mask.info"),
                           "resolution 5 4 3\nspacing 1 2 3\nmask mask.raw\nmaskformat float\n");
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "click still pending at the drop" : "click applied before the drop");
        ScenePreset scene;
        VolumeInfoTest::setIntensity(scene, dir, kFileSize, file, kSpacing);
        MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
        block.Permute = uint3{0, 2, 1};  // the main CT's quick-start placement
        block.Flip = uint3{1, 0, 0};
        VolumeInfoTest::ScopedVolume volume;
        VolumeInfo& info = volume.info;
        ASSERT_TRUE(quietly([&] { return info.InitializeData(scene); }));
        ASSERT_NO_FATAL_FAILURE(click(scene, kButtons[0]));  // "X-Y"
        if (!pending) {
            ASSERT_TRUE(quietly([&] { return info.UpdatePermute(scene); }));
        }

        block.ReloadPath = dir.file("mask.info");
        bool full = true;
        ASSERT_TRUE(quietly([&] { return block.PrepareReload(full); }));
        EXPECT_FALSE(full) << "a mask for the volume on screen";
        ASSERT_TRUE(quietly([&] { return info.ReloadMask1(scene); }));
        if (pending) {
            ASSERT_TRUE(quietly([&] { return info.UpdatePermute(scene); }));
        }

        const size_t n = voxelCount(info.m_Resolution);
        ASSERT_NE(info.m_Mask1.data, nullptr);
        EXPECT_EQ(std::vector<float>(info.m_Mask1.data, info.m_Mask1.data + n),
                  std::vector<float>(info.m_Intensity.data, info.m_Intensity.data + n));
        EXPECT_TRUE(VolumeInfoTest::equal(info.m_Resolution, uint3{3, 5, 4}));
    }
}
