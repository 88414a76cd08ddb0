// The volume on the device and in the scene: placement transforms, texture
// updates, flip and permute of a loaded volume, and the host sampler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"
#include "VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;
using namespace VolumeInfoTest;
using testing::HasSubstr;

namespace {

// A tolerance of 0 demands exact equality, used where the placement arithmetic produces exact
// values.
void expectPoint(const float3& actual, const float3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A volume of the given geometry, placed by the block's defaults.
VolumeInfo placedVolume(ScenePreset& scene, const uint3& resolution, const float3& spacing) {
    VolumeInfo info;
    info.m_Resolution = resolution;
    info.m_VoxelSpacing = spacing;
    // UpdateTransforms reads the scene's block, so the block's state at the time of the call
    // decides the placement, as with the fresh volume rebuilt later.
    info.UpdateTransforms(scene);
    return info;
}

}  // namespace

// The default bound is inverted, with its minimum far above its maximum, so it describes no box
// until a placement sets it.
TEST(VolumePlacement, ConstructionIsEmptyWithIdentities) {
    const VolumeInfo info;
    EXPECT_FLOAT_EQ(info.m_Bound.Min.x, 900000.0f);
    EXPECT_FLOAT_EQ(info.m_Bound.Max.z, -900000.0f);
    expectPoint(info.m_VolumeToWorld.ApplyToPoint(float3{1, 2, 3}), float3{1, 2, 3}, 0.0f);
    EXPECT_FLOAT_EQ(info.m_GradientMagnitude.maxGradientMagnitude, 2000.0f);
    EXPECT_FALSE(info.m_Intensity.present);
    EXPECT_EQ(info.m_PerturbationArrays[3], nullptr);
}

// 256 · 0.5 = 128 and 128 · 1 = 128, so the bound is a 128 cube with centre 64; vis space puts
// that centre at the origin, and with the default block world space matches it, so world (1, 2, 3)
// is volume (65, 66, 67).
TEST(VolumePlacement, WholeBoundIsCentredOnTheOrigin) {
    ScenePreset scene;
    const VolumeInfo info = placedVolume(scene, uint3{256, 256, 128}, float3{0.5f, 0.5f, 1.0f});
    expectPoint(info.m_Bound.Min, float3{0, 0, 0}, 0.0f);
    expectPoint(info.m_Bound.Max, float3{128, 128, 128}, 0.0f);
    expectPoint(info.m_Centre, float3{64, 64, 64}, 0.0f);
    expectPoint(info.m_VolumeToVisSpace.ApplyToPoint(info.m_Centre), float3{0, 0, 0});
    expectPoint(info.m_VisSpaceToVolume.ApplyToPoint(float3{0, 0, 0}), info.m_Centre);
    expectPoint(info.m_WorldToVolume.ApplyToPoint(float3{1, 2, 3}), float3{65, 66, 67});
}

// On a 100³ volume with spacing 1 and centre 50: a 90° rotation about X sends +y to +z, a
// translation shifts only world space, and a sub-box given as fractions of the extent moves the
// centre. Rebuilding from the block must then match the step-by-step updates element for element.
TEST(VolumePlacement, SubBoxRotationAndTranslation) {
    ScenePreset scene;
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    VolumeInfo info = placedVolume(scene, uint3{100, 100, 100}, float3{1, 1, 1});

    // Rotation about X by 90°: one unit above the centre along +y goes to +z.
    block.RotateXY = float2{90.0f, 0.0f};
    EXPECT_TRUE(info.UpdateRotation(scene));
    const float3 above{50.0f, 51.0f, 50.0f};
    expectPoint(info.m_VolumeToVisSpace.ApplyToPoint(above), float3{0, 0, 1});
    expectPoint(info.m_VisSpaceToVolume.ApplyToPoint(float3{0, 0, 1}), above);

    // Translation moves world space only.
    const float3 vis = info.m_VolumeToVisSpace.ApplyToPoint(float3{10, 20, 30});
    block.Translate = float3{10.0f, 0.0f, 0.0f};
    EXPECT_TRUE(info.UpdateTranslation(scene));
    expectPoint(info.m_VolumeToVisSpace.ApplyToPoint(float3{10, 20, 30}), vis);
    expectPoint(info.m_VolumeToWorld.ApplyToPoint(float3{10, 20, 30}), float3{vis.x + 10.0f, vis.y, vis.z});
    // The inverse passes through more arithmetic, hence the looser tolerance.
    expectPoint(info.m_WorldToVolume.ApplyToPoint(float3{vis.x + 10.0f, vis.y, vis.z}), float3{10, 20, 30}, 1e-3f);

    // A sub-box moves the centre; rotation and translation are kept.
    block.Bound = VolumeBound{float3{0.5f, 0.0f, 0.0f}, float3{1.0f, 0.5f, 1.0f}};
    EXPECT_TRUE(info.UpdateBound(scene));
    // The fractions 0.5..1, 0..0.5 and 0..1 of 100 give 50..100, 0..50 and 0..100, with centre
    // (75, 25, 50).
    expectPoint(info.m_Bound.Min, float3{50, 0, 0}, 0.0f);
    expectPoint(info.m_Bound.Max, float3{100, 50, 100}, 0.0f);
    expectPoint(info.m_Centre, float3{75, 25, 50}, 0.0f);
    // (75, 26, 50) is one unit above the new centre, which the rotation turns into +z, and the
    // translation adds 10 to x, giving (10, 0, 1).
    expectPoint(info.m_VolumeToWorld.ApplyToPoint(float3{75, 26, 50}), float3{10, 0, 1});

    // UpdateTransforms rebuilds everything from the block.
    VolumeInfo fresh = placedVolume(scene, uint3{100, 100, 100}, float3{1, 1, 1});
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_FLOAT_EQ(fresh.m_VolumeToWorld.m[i][j], info.m_VolumeToWorld.m[i][j]);
            EXPECT_FLOAT_EQ(fresh.m_WorldToVolume.m[i][j], info.m_WorldToVolume.m[i][j]);
        }
}

// Four voxels 0, 10, 20, 30 along x; 0.25 of the width is 1.0 in voxels, halfway between the
// centres 0.5 and 1.5, so linear filtering gives 5 and nearest filtering gives voxel 1, which
// holds 10. Switching keeps the array, replaces and destroys the texture, and a failed switch
// keeps the previous texture.
TEST(VolumeDevice, InterpolationSwitchReplacesOnlyTheTexture) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 1, 1};
    setIntensity(scene, dir, r, std::vector<float>{0.0f, 10.0f, 20.0f, 30.0f});
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    const DevArray_t array = info.m_Intensity.array;
    const DevTextureObject linear = info.m_Intensity.texture;
    // Halfway between the centres of voxels 0 and 1.
    EXPECT_FLOAT_EQ(devTex3D<float>(linear, 0.25f, 0.5f, 0.5f), 5.0f);

    scene.m_MedicalVolumeDataPreset.SetInterpolation(VolumeType::Intensity, "Nearest");
    EXPECT_TRUE(info.UpdateInterpolation(scene));
    EXPECT_EQ(info.m_Intensity.array, array);
    EXPECT_NE(info.m_Intensity.texture, linear);
    EXPECT_FLOAT_EQ(devTex3D<float>(info.m_Intensity.texture, 0.25f, 0.5f, 0.5f), 10.0f);
    EXPECT_EQ(devDestroyTextureObject(linear), DevError::InvalidResourceHandle);  // the old one is gone

    // A texture that cannot be made leaves the channel sampling through the old one.
    const DevTextureObject nearest = info.m_Intensity.texture;
    scene.m_MedicalVolumeDataPreset.SetInterpolation(VolumeType::Intensity, "TriLinear");
    DevFaultPlan plan;
    plan.failAllocationAt = 1;
    bool updated = true;
    {
        FaultPlanGuard guard(plan);
        testing::internal::CaptureStdout();
        updated = info.UpdateInterpolation(scene);
        EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Cuda memory error: out of memory"));
    }
    EXPECT_FALSE(updated);
    // The old texture is still in place after the failure.
    EXPECT_EQ(info.m_Intensity.texture, nearest);
}

// A flip along x must mirror the host voxels and both textures, so new x reads old r.x − 1 − x,
// and must mirror the sub-box too. With the mask's extent unchanged its array is reused.
TEST(VolumeDevice, FlipUpdateMirrorsHostAndDeviceAndReplacesTheBox) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{5, 4, 3};
    setIntensity(scene, dir, r, positionVoxels(r));
    setMask(scene, dir, VolumeType::Mask1, r, positionVoxels(r), "m.raw");
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    info.UpdateTransforms(scene);
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    block.Bound = VolumeBound{float3{0.0f, 0.0f, 0.0f}, float3{0.4f, 1.0f, 1.0f}};
    ASSERT_TRUE(block.ApplyFlip(uint3{1, 0, 0}));
    const DevArray_t array = info.m_Mask1.array;
    EXPECT_TRUE(info.UpdateFlip(scene));
    EXPECT_EQ(info.m_Mask1.array, array);  // same extent: the array is reused
    for (unsigned x = 0; x < r.x; ++x) {
        const float expected = float(r.x - 1 - x) + 1000.0f * 2 + 1000000.0f * 1;
        EXPECT_EQ(info.m_Intensity.data[indexOf(r, x, 2, 1)], expected);
        EXPECT_EQ(fetchVoxel(info.m_Intensity.texture, r, x, 2, 1), expected);
        EXPECT_EQ(fetchVoxel(info.m_Mask1.texture, r, x, 2, 1), expected);
    }
    // The mirrored sub-box is the one placed.
    EXPECT_FLOAT_EQ(info.m_Bound.Min.x, 3.0f);
    EXPECT_FLOAT_EQ(info.m_Bound.Max.x, 5.0f);
}

// Permute {2, 0, 1} takes the new x from old z, so 6 × 5 × 4 becomes 4 × 6 × 5 and spacing (1, 2,
// 3) becomes (3, 1, 2). Both are written back into the block, and both textures are rebuilt at the
// new extent. A request that repeats an axis is refused, and an allocation failure partway through
// must restore every channel.
TEST(VolumeDevice, PermuteUpdateRecreatesArraysAndWritesBackTheGeometry) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{6, 5, 4};
    setIntensity(scene, dir, r, positionVoxels(r), float3{1.0f, 2.0f, 3.0f});
    setMask(scene, dir, VolumeType::Mask2, r, positionVoxels(r), "m2.raw");
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    ASSERT_TRUE(block.ApplyPermute(uint3{2, 0, 1}));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(info.UpdatePermute(scene));
    testing::internal::GetCapturedStdout();
    const uint3 nr{4, 6, 5};
    EXPECT_TRUE(equal(info.m_Resolution, nr));
    EXPECT_TRUE(equal(block.LoadedResolution, nr));
    EXPECT_FLOAT_EQ(block.LoadedSpacing.x, 3.0f);
    EXPECT_FLOAT_EQ(block.LoadedSpacing.z, 2.0f);
    EXPECT_TRUE(equal(textureExtent(info.m_Intensity.texture), nr));
    EXPECT_TRUE(equal(textureExtent(info.m_Mask2.texture), nr));
    // New (i, j, k) is old (j, k, i).
    for (const uint3& p : {uint3{0, 0, 0}, uint3{3, 5, 4}, uint3{1, 2, 3}}) {
        const float expected = float(p.y) + 1000.0f * p.z + 1000000.0f * p.x;
        EXPECT_EQ(fetchVoxel(info.m_Intensity.texture, nr, p.x, p.y, p.z), expected);
        EXPECT_EQ(fetchVoxel(info.m_Mask2.texture, nr, p.x, p.y, p.z), expected);
    }
    // The bound along x is now old z: 4 voxels of spacing 3.
    EXPECT_FLOAT_EQ(info.m_Bound.Max.x, 12.0f);  // 4 voxels of 3

    // A request that is no permutation is refused and changes nothing.
    block.PermuteRequest = uint3{0, 0, 1};
    const DevTextureObject texture = info.m_Intensity.texture;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(info.UpdatePermute(scene));
    EXPECT_THAT(lastLine(testing::internal::GetCapturedStdout()), HasSubstr("Permute error"));
    EXPECT_TRUE(equal(info.m_Resolution, nr));
    EXPECT_EQ(info.m_Intensity.texture, texture);

    // A reordering that runs out of memory at the second array puts the first
    // back: every array still matches the resolution it had. Moving the x axis,
    // the third voxel allocation is the second array's copy (the first array's
    // copy takes a scratch block too); keeping it, rows move in place, and the
    // second allocation is the second array's spare rows.
    const size_t n = size_t{nr.x} * nr.y * nr.z;
    const std::vector<float> intensity(info.m_Intensity.data, info.m_Intensity.data + n);
    const std::vector<float> mask(info.m_Mask2.data, info.m_Mask2.data + n);
    // Each pair is a request and the allocation number at which the voxel buffer must fail; the
    // count is set back to 0 before the channels are compared with their snapshots.
    for (const auto& [request, failing] : {std::pair{uint3{1, 0, 2}, 3}, std::pair{uint3{0, 2, 1}, 2}}) {
        block.PermuteRequest = request;
        VoxelBufferFaultInjection::FailAllocation(failing);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(info.UpdatePermute(scene));
        testing::internal::GetCapturedStdout();
        VoxelBufferFaultInjection::FailAllocation(0);
        EXPECT_TRUE(equal(info.m_Resolution, nr));
        EXPECT_EQ(std::vector<float>(info.m_Intensity.data, info.m_Intensity.data + n), intensity);
        EXPECT_EQ(std::vector<float>(info.m_Mask2.data, info.m_Mask2.data + n), mask);
    }
}

// A host-only volume runs permute, flip and the interpolation update without creating any array or
// texture: permute {1, 0, 2} turns 3 × 2 × 2 into 2 × 3 × 2, and flip mirrors z.
TEST(VolumeDevice, HostOnlyUpdatesTouchNoDeviceObjects) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{3, 2, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    ScopedVolume volume(false);
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    ASSERT_TRUE(block.ApplyPermute(uint3{1, 0, 2}));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(info.UpdatePermute(scene));
    ASSERT_TRUE(block.ApplyFlip(uint3{0, 0, 1}));
    EXPECT_TRUE(info.UpdateFlip(scene));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(info.UpdateInterpolation(scene));
    EXPECT_EQ(info.m_Intensity.array, nullptr);
    EXPECT_EQ(info.m_Intensity.texture, nullptr);
    EXPECT_TRUE(equal(info.m_Resolution, uint3{2, 3, 2}));
    // New (x, y, z) is old (y, x, 1 − z).
    EXPECT_EQ(info.m_Intensity.data[indexOf(info.m_Resolution, 1, 2, 0)], 2.0f + 1000.0f + 1000000.0f);
}

// The limit is copied straight from the block's GradientClamp.
TEST(VolumeDevice, GradientLimitFollowsTheBlock) {
    ScenePreset scene;
    VolumeInfo info;
    scene.m_MedicalVolumeDataPreset.GradientClamp = 350.0f;
    EXPECT_TRUE(info.UpdateMaxGradientMagnitude(scene));
    EXPECT_FLOAT_EQ(info.m_GradientMagnitude.maxGradientMagnitude, 350.0f);
}

// Points are physical positions with voxel i at i · spacing, not at voxel centres: with spacing 2
// along x, x = 2 is voxel 1, and (1, 0.5, 0.5) lies at voxel (0.5, 0.5, 0.5), the average of all
// eight neighbours. Points outside are clamped to the nearest border voxel, and a channel with no
// voxels samples as 0.
TEST(VolumeHostSampler, TrilinearBetweenVoxelsClampedAtTheBorder) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{3, 3, 2};
    setIntensity(scene, dir, r, positionVoxels(r), float3{2.0f, 1.0f, 1.0f});
    ScopedVolume volume(false);
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    struct Case {
        float3 point;
        float expected;
    };
    const Case cases[] = {
        {float3{2.0f, 1.0f, 0.0f}, 1.0f + 1000.0f},                    // voxel (1, 1, 0)
        {float3{1.0f, 0.5f, 0.5f}, 0.5f + 500.0f + 500000.0f},         // between all eight
        {float3{-5.0f, 1.0f, 0.0f}, 1000.0f},                          // clamped below
        {float3{100.0f, 100.0f, 100.0f}, 2.0f + 2000.0f + 1000000.0f},  // clamped above
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(info.SampleTrilinear(VolumeType::Intensity, c.point), c.expected);
    EXPECT_EQ(info.SampleTrilinear(VolumeType::Mask1, float3{1, 1, 1}), 0.0f);  // no voxels
}
