// The real-time volume in the scene: placement and its updates, flip and permute
// of a loaded volume on the device and on the host, and what a failed update
// leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Volume_rtFixture.h"

using namespace MorvaneAlgorithm;
using namespace Volume_rtTest;
using testing::HasSubstr;

namespace {

// Each axis is compared separately with the same absolute tolerance. A tolerance of 0 demands
// exact values.
void expectPoint(const float3& actual, const float3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Compares all 16 entries with float equality, within a few ulps.
void expectSameMatrix(const Transform& a, const Transform& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(a.m[i][j], b.m[i][j]);
}

}  // namespace

TEST(Volume_rtPlacement, ConstructionAndTheUpdatesOfBoundRotationAndTranslation) {
    const Volume_rt fresh{};
    // A fresh bound has min above max (900000 against −900000), which marks it as empty. The world
    // transform starts as the identity.
    EXPECT_FLOAT_EQ(fresh.m_Bound.Min.x, 900000.0f);
    EXPECT_FLOAT_EQ(fresh.m_Bound.Max.z, -900000.0f);
    expectPoint(fresh.m_WorldToVolume.ApplyToPoint(float3{1, 2, 3}), float3{1, 2, 3}, 0.0f);
    EXPECT_FALSE(fresh.m_Intensity.present);
    EXPECT_EQ(fresh.m_Mask1Array, nullptr);
    EXPECT_EQ(fresh.m_HistogramBinCount, 256u);

    ScenePreset scene;
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    Volume_rt v{};
    // 100 voxels × 0.5 gives an extent of 50 on each axis, so the centre is 25. The
    // volume-to-world transform moves that centre to the origin.
    v.m_Resolution = uint3{100, 100, 100};
    v.m_VoxelSpacing = float3{0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(v.UpdateTransforms(scene));
    expectPoint(v.m_Bound.Min, float3{0, 0, 0}, 0.0f);
    expectPoint(v.m_Bound.Max, float3{50, 50, 50}, 0.0f);
    expectPoint(v.m_Centre, float3{25, 25, 25}, 0.0f);
    expectPoint(v.m_VolumeToWorld.ApplyToPoint(float3{25, 25, 25}), float3{0, 0, 0});

    // A new sub-box moves the centring; the rotation that follows turns about it.
    block.Bound = VolumeBound{float3{0.5f, 0.0f, 0.0f}, float3{1.0f, 1.0f, 1.0f}};
    EXPECT_TRUE(v.UpdateBound(scene));
    expectPoint(v.m_Centre, float3{37.5f, 25, 25}, 0.0f);
    block.RotateXY = float2{90.0f, 0.0f};
    EXPECT_TRUE(v.UpdateRotation(scene));
    // A point 1 above the new centre along y lands on +z in vis space. Its inverse must bring it
    // back.
    expectPoint(v.m_VolumeToVisSpace.ApplyToPoint(float3{37.5f, 26, 25}), float3{0, 0, 1});
    expectPoint(v.m_VisSpaceToVolume.ApplyToPoint(float3{0, 0, 1}), float3{37.5f, 26, 25});

    // Translation moves world space only.
    const Transform visBefore = v.m_VolumeToVisSpace;
    // After the translation, vis space must be unchanged while world space shifts by 10 along x.
    block.Translate = float3{10.0f, 0.0f, 0.0f};
    EXPECT_TRUE(v.UpdateTranslation(scene));
    expectSameMatrix(v.m_VolumeToVisSpace, visBefore);
    expectPoint(v.m_VolumeToWorld.ApplyToPoint(float3{37.5f, 26, 25}), float3{10, 0, 1});
    // The looser tolerance absorbs the error of the inverted matrix.
    expectPoint(v.m_WorldToVolume.ApplyToPoint(float3{10, 0, 1}), float3{37.5f, 26, 25}, 1e-3f);

    // The step-by-step updates agree with a full placement.
    Volume_rt full{};
    full.m_Resolution = v.m_Resolution;
    full.m_VoxelSpacing = v.m_VoxelSpacing;
    // The scene now holds the bound, rotation and translation, so one full placement must give the
    // same matrices as the three step-by-step updates.
    full.UpdateTransforms(scene);
    expectSameMatrix(full.m_VolumeToWorld, v.m_VolumeToWorld);
    expectSameMatrix(full.m_WorldToVolume, v.m_WorldToVolume);
}

TEST(Volume_rtUpdate, FlipMirrorsHostAndDeviceInTheExistingArrays) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{5, 4, 3};
    setIntensity(scene, dir, r, positionVoxels(r));
    setMask(scene, dir, r, positionVoxels(r));
    ScopedVolume scoped;
    Volume_rt& v = scoped.volume;
    ASSERT_TRUE(initializeQuietly(v, scene));
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    // The sub-box covers x from 0 to 0.4. Mirrored along x it becomes 0.6 to 1, which is 3 to 5
    // for 5 voxels of spacing 1.
    block.Bound = VolumeBound{float3{0.0f, 0.0f, 0.0f}, float3{0.4f, 1.0f, 1.0f}};
    ASSERT_TRUE(block.ApplyFlip(uint3{1, 0, 0}));
    // The handle is kept so the test can check that the flip writes into the existing device array
    // instead of making a new one.
    const DevArray_t array = v.m_Mask1Array;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(v.UpdateFlip(scene));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(v.m_Mask1Array, array);
    for (unsigned x = 0; x < r.x; ++x) {
        // After a flip along x, new x reads old x at r.x − 1 − x. Both host and device must agree.
        const float expected = positionValue(r.x - 1 - x, 2, 1);
        EXPECT_EQ(v.m_Intensity.data[indexOf(r, x, 2, 1)], expected);
        EXPECT_NEAR(voxelThroughTexture(v.m_IntensityTexture, r, x, 2, 1), expected, 1e-3f);
        EXPECT_NEAR(voxelThroughTexture(v.m_Mask1Texture, r, x, 2, 1), expected, 1e-3f);
    }
    // The mirrored sub-box is the one placed.
    EXPECT_FLOAT_EQ(v.m_Bound.Min.x, 3.0f);
    EXPECT_FLOAT_EQ(v.m_Bound.Max.x, 5.0f);
}

TEST(Volume_rtUpdate, PermuteRecreatesTheTexturesWithTheNewExtent) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{6, 5, 4};
    setIntensity(scene, dir, r, positionVoxels(r), float3{1.0f, 2.0f, 3.0f});
    setMask(scene, dir, r, positionVoxels(r), InterpolationType::Nearest);
    ScopedVolume scoped;
    Volume_rt& v = scoped.volume;
    ASSERT_TRUE(initializeQuietly(v, scene));
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    // Permute {2, 0, 1} makes new x old z (4), new y old x (6) and new z old y (5). Spacing {1, 2,
    // 3} becomes {3, 1, 2}.
    ASSERT_TRUE(block.ApplyPermute(uint3{2, 0, 1}));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(v.UpdatePermute(scene));
    testing::internal::GetCapturedStdout();
    const uint3 nr{4, 6, 5};
    EXPECT_TRUE(equal(v.m_Resolution, nr));
    EXPECT_FLOAT_EQ(v.m_InvResolution.x, 0.25f);
    EXPECT_FLOAT_EQ(v.m_InvVoxelSpacing.x, 1.0f / 3.0f);
    // Unlike the permute at load, an update permute writes the new order into LoadedResolution and
    // LoadedSpacing.
    EXPECT_TRUE(equal(block.LoadedResolution, nr));
    EXPECT_FLOAT_EQ(block.LoadedSpacing.x, 3.0f);
    EXPECT_FLOAT_EQ(block.LoadedSpacing.z, 2.0f);
    EXPECT_TRUE(equal(textureExtent(v.m_IntensityTexture), nr));
    EXPECT_TRUE(equal(textureExtent(v.m_Mask1Texture), nr));
    EXPECT_FLOAT_EQ(v.m_Bound.Max.x, 12.0f);  // 4 voxels of 3
    // New (i, j, k) is old (j, k, i).
    for (const uint3& p : {uint3{0, 0, 0}, uint3{3, 5, 4}, uint3{1, 2, 3}}) {
        const float expected = positionValue(p.y, p.z, p.x);
        EXPECT_NEAR(voxelThroughTexture(v.m_IntensityTexture, nr, p.x, p.y, p.z), expected, 1e-3f);
        EXPECT_NEAR(voxelThroughTexture(v.m_Mask1Texture, nr, p.x, p.y, p.z), expected, 1e-3f);
    }
    // The recreated mask texture keeps the slot's filter (nearest): halfway
    // between two voxels it returns one of them.
    const float between = devTex3D<float>(v.m_Mask1Texture, 0.5f, 0.5f / 6, 0.5f / 5) * 32767.0f;
    EXPECT_NEAR(between, positionValue(0, 0, 2), 1e-3f);
}

TEST(Volume_rtUpdate, FailedUpdatesLeaveVoxelsGeometryAndTexturesAsTheyWere) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 3, 2};
    const std::vector<int16_t> voxels = positionVoxels(r);
    setIntensity(scene, dir, r, voxels, float3{1.0f, 2.0f, 3.0f});
    setMask(scene, dir, r, voxels);
    ScopedVolume scoped;
    Volume_rt& v = scoped.volume;
    ASSERT_TRUE(initializeQuietly(v, scene));
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    const DevTextureObject texture = v.m_IntensityTexture;

    // A mask without voxels cannot follow: the intensity must not stay mirrored
    // or reordered on its own.
    int16_t* mask = v.m_Mask1.data;
    // With the mask's host data gone, both updates must fail before touching the intensity.
    v.m_Mask1.data = nullptr;
    block.FlipRequest = uint3{1, 1, 0};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(v.UpdateFlip(scene));
    EXPECT_THAT(lastLine(testing::internal::GetCapturedStdout()), HasSubstr("Flip and Permute error"));
    block.PermuteRequest = uint3{2, 1, 0};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(v.UpdatePermute(scene));
    EXPECT_THAT(lastLine(testing::internal::GetCapturedStdout()), HasSubstr("Permute error"));
    // The pointer is restored so that the ScopedVolume can still free the mask.
    v.m_Mask1.data = mask;
    EXPECT_EQ(std::vector<int16_t>(v.m_Intensity.data, v.m_Intensity.data + voxels.size()), voxels);
    EXPECT_TRUE(equal(v.m_Resolution, r));
    EXPECT_FLOAT_EQ(v.m_VoxelSpacing.x, 1.0f);
    EXPECT_TRUE(equal(block.LoadedResolution, r));
    // The same texture handle shows that the failed updates recreated nothing.
    EXPECT_EQ(v.m_IntensityTexture, texture);

    // A request that is no permutation changes nothing either.
    block.PermuteRequest = uint3{0, 0, 1};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(v.UpdatePermute(scene));
    EXPECT_THAT(lastLine(testing::internal::GetCapturedStdout()), HasSubstr("Permute error"));
    // The mask voxels are still in file order after the rejected request.
    EXPECT_EQ(std::vector<int16_t>(v.m_Mask1.data, v.m_Mask1.data + voxels.size()), voxels);
    EXPECT_TRUE(equal(v.m_Resolution, r));

    // A device copy that fails is reported.
    block.FlipRequest = uint3{1, 0, 0};
    DevFaultPlan plan;
    // The first device copy during the flip fails.
    plan.failCopyAt = 1;
    // Starting from true means the check below only passes if UpdateFlip really returned false.
    bool flipped = true;
    std::string log;
    {
        FaultPlanGuard guard(plan);
        testing::internal::CaptureStdout();
        flipped = v.UpdateFlip(scene);
        log = testing::internal::GetCapturedStdout();
    }
    EXPECT_FALSE(flipped);
    EXPECT_THAT(log, HasSubstr("Cuda memcpy error: "));
}

TEST(Volume_rtUpdate, OnTheCpuOnlyHostDataAndPlacementChange) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    setCpu(scene);
    const uint3 r{3, 2, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    ScopedVolume scoped;
    Volume_rt& v = scoped.volume;
    ASSERT_TRUE(initializeQuietly(v, scene));
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    ASSERT_TRUE(block.ApplyPermute(uint3{2, 1, 0}));
    // One capture covers both updates.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(v.UpdatePermute(scene));
    ASSERT_TRUE(block.ApplyFlip(uint3{0, 0, 1}));
    EXPECT_TRUE(v.UpdateFlip(scene));
    testing::internal::GetCapturedStdout();
    // Permute {2, 1, 0} turns 3 × 2 × 2 into 2 × 2 × 3, and on the CPU no device objects appear.
    EXPECT_TRUE(equal(v.m_Resolution, uint3{2, 2, 3}));
    EXPECT_EQ(v.m_IntensityArray, nullptr);
    EXPECT_EQ(v.m_IntensityTexture, nullptr);
    // New (i, j, k) is old (2 − k, j, i).
    EXPECT_EQ(v.m_Intensity.data[indexOf(v.m_Resolution, 1, 0, 0)], positionValue(2, 0, 1));
    // 3 voxels of spacing 1 along the new z.
    EXPECT_FLOAT_EQ(v.m_Bound.Max.z, 3.0f);
}
