// The scene volume: set-up with its placeholder and noise textures, release,
// reload of the whole volume or of mask 1 alone, and the perturbation noise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Volume/PerturbationNoise.h"
#include "MorvaneAlgorithm/Volume/Volume_morvane.h"
#include "VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;
using namespace VolumeInfoTest;
using testing::HasSubstr;

namespace {

// A Volume_morvane released when the test ends.
struct ScopedSceneVolume {
    // The destructor calls Release, so device objects are freed even when an ASSERT leaves the
    // test early.
    Volume_morvane volume;
    ~ScopedSceneVolume() { volume.Release(); }
};

}  // namespace

// Initialize with no intensity file still succeeds and builds a 20³ placeholder at spacing 0.5,
// giving an inverse spacing of 2 and an inverse resolution of 1/20 = 0.05. The loaded resolution
// and spacing are written back into the block. Gradient clamp, contour scale, sampling way and DDA
// level are copied from the block, and no noise textures are made.
TEST(SceneVolume, WithoutIntensityFileIsAPlaceholder) {
    ScenePreset scene;
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    block.GradientClamp = 500.0f;
    block.ContourScale = 2.5f;
    block.VolumeSamplingWay = VolumeTraversal::Traversal_3D_DDA;
    block.DDALevel = 3;
    ScopedSceneVolume scoped;
    Volume_morvane& volume = scoped.volume;
    ASSERT_TRUE(volume.Initialize(scene));
    const VolumeInfo& info = volume.m_VolumeInfo;
    EXPECT_TRUE(info.m_IsGPU);
    EXPECT_TRUE(equal(info.m_Resolution, uint3{20, 20, 20}));
    EXPECT_FLOAT_EQ(info.m_VoxelSpacing.y, 0.5f);
    EXPECT_FLOAT_EQ(info.m_InvVoxelSpacing.z, 2.0f);
    EXPECT_FLOAT_EQ(info.m_InvResolution.x, 0.05f);
    EXPECT_TRUE(equal(block.LoadedResolution, uint3{20, 20, 20}));
    EXPECT_FLOAT_EQ(block.LoadedSpacing.x, 0.5f);
    EXPECT_FLOAT_EQ(info.m_GradientMagnitude.maxGradientMagnitude, 500.0f);
    EXPECT_FLOAT_EQ(volume.m_ContourScale, 2.5f);
    EXPECT_EQ(volume.m_VolumeSamplingWay, VolumeTraversal::Traversal_3D_DDA);
    EXPECT_EQ(volume.m_DDALevel, 3);
    EXPECT_FALSE(info.m_Intensity.present);
    EXPECT_EQ(info.m_Intensity.texture, nullptr);
    for (int i = 0; i < VolumeInfo::kPerturbationCount; ++i) EXPECT_EQ(info.m_PerturbationTextures[i], nullptr);
    // Placed: the centre of the 10-unit box is the origin of display space.
    const float3 origin = info.m_VolumeToVisSpace.ApplyToPoint(float3{5.0f, 5.0f, 5.0f});
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-6f);
}

// The 6×4×2 volume at spacing 1 has its centre at (3, 2, 1), which must map to the display origin.
// Release must free every device object and pristine state, and a second Release must print
// nothing.
TEST(SceneVolume, InitializeLoadsPlacesAndBuildsNoiseThenReleaseFreesAll) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{6, 4, 2};
    setIntensity(scene, dir, r, positionVoxels(r), float3{1.0f, 1.0f, 1.0f});
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    block.Perturbation = {0.5f, 0.25f, 0.125f, 1.0f};
    block.GradientClamp = 750.0f;
    Volume_morvane volume;
    testing::internal::CaptureStdout();
    const bool initialized = volume.Initialize(scene);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Perturbation initialization ..."));
    ASSERT_TRUE(initialized);
    VolumeInfo& info = volume.m_VolumeInfo;
    EXPECT_NE(info.m_Intensity.texture, nullptr);
    EXPECT_FLOAT_EQ(info.m_PerturbationScales[1], 0.25f);
    EXPECT_FLOAT_EQ(info.m_GradientMagnitude.maxGradientMagnitude, 750.0f);
    // The cube side of each noise level matches perturbationSide for levels 0, 2 and 3, as checked
    // in the noise test.
    const unsigned sides[4] = {128, 64, 42, 32};
    for (int i = 0; i < VolumeInfo::kPerturbationCount; ++i) {
        ASSERT_NE(info.m_PerturbationTextures[i], nullptr);
        EXPECT_TRUE(equal(textureExtent(info.m_PerturbationTextures[i]), uint3{sides[i], sides[i], sides[i]}));
        // Smoothed noise in [-1, 1), wrapping: one period further reads the same.
        const float4 a = devTex3D<float4>(info.m_PerturbationTextures[i], 0.3f, 0.6f, 0.1f);
        // These coordinates differ from the first sample by whole periods (1, −1, 2), so wrapping
        // gives the same texel values.
        const float4 b = devTex3D<float4>(info.m_PerturbationTextures[i], 1.3f, -0.4f, 2.1f);
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.w, b.w, 1e-5f);
        EXPECT_LT(std::fabs(a.y), 1.0f);
    }
    const float3 centre = info.m_VolumeToVisSpace.ApplyToPoint(float3{3.0f, 2.0f, 1.0f});
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);

    // The handles are kept so that, after Release, the device layer can be asked to destroy them
    // and must report them as already invalid.
    const DevTextureObject noise = info.m_PerturbationTextures[0];
    const DevArray_t intensityArray = info.m_Intensity.array;
    // A generated volume and a grid are created so Release also has those objects to free.
    ASSERT_TRUE(info.CreateGeneratedVolume());
    ASSERT_TRUE(info.DrawGrid(uint3{1, 1, 1}, 1));
    volume.Release();
    EXPECT_EQ(info.m_Intensity.data, nullptr);
    EXPECT_EQ(info.m_PerturbationTextures[0], nullptr);
    EXPECT_EQ(info.m_PerturbationArrays[3], nullptr);
    EXPECT_EQ(info.m_GeneratedVolume.array, nullptr);
    EXPECT_FALSE(info.m_HasPristineIntensity);
    EXPECT_EQ(devDestroyTextureObject(noise), DevError::InvalidResourceHandle);
    EXPECT_EQ(devFreeArray(intensityArray), DevError::InvalidResourceHandle);
    testing::internal::CaptureStdout();
    volume.Release();  // harmless
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The guard ends with the block, so allocation is normal again before the checks. Initialize must
// fail and leave no noise array or texture behind, including those made before the failing
// allocation.
TEST(SceneVolume, FailedNoiseSetUpFailsInitializeAndLeavesNoNoiseObjects) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 3, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    ScopedSceneVolume scoped;
    bool initialized = true;
    std::string log;
    {
        // Allocations: intensity array and texture, then noise array 0, texture 0,
        // array 1 (fails).
        DevFaultPlan plan;
        plan.failAllocationAt = 5;
        FaultPlanGuard guard(plan);
        testing::internal::CaptureStdout();
        initialized = scoped.volume.Initialize(scene);
        log = testing::internal::GetCapturedStdout();
    }
    EXPECT_FALSE(initialized);
    EXPECT_THAT(log, HasSubstr("Cuda memory error: out of memory"));
    for (int i = 0; i < VolumeInfo::kPerturbationCount; ++i) {
        EXPECT_EQ(scoped.volume.m_VolumeInfo.m_PerturbationArrays[i], nullptr);
        EXPECT_EQ(scoped.volume.m_VolumeInfo.m_PerturbationTextures[i], nullptr);
    }
}

// Setting the device to "CPU" makes m_IsGPU false, with no device array for intensity and no noise
// textures.
TEST(SceneVolume, HostOnlySceneBuildsNoNoise) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    scene.m_VisualizerPreset.device = "CPU";
    const uint3 r{4, 3, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    ScopedSceneVolume scoped;
    ASSERT_TRUE(scoped.volume.Initialize(scene));
    EXPECT_FALSE(scoped.volume.m_VolumeInfo.m_IsGPU);
    EXPECT_EQ(scoped.volume.m_VolumeInfo.m_PerturbationTextures[0], nullptr);
    EXPECT_EQ(scoped.volume.m_VolumeInfo.m_Intensity.array, nullptr);
}

// Reloading replaces the resolution, voxels and placement, drops the pristine copy, and keeps the
// existing noise texture handle.
TEST(SceneVolume, ReloadReplacesTheVoxelsAndKeepsTheRest) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 3, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    ScopedSceneVolume scoped;
    Volume_morvane& volume = scoped.volume;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(volume.Initialize(scene));
    VolumeInfo& info = volume.m_VolumeInfo;
    ASSERT_TRUE(info.DrawGrid(uint3{1, 1, 1}, 1));  // takes a pristine copy of the old voxels
    const DevTextureObject noise = info.m_PerturbationTextures[2];

    MorvaneTest::TempDir other;
    const uint3 r2{5, 5, 5};
    setIntensity(scene, other, r2, std::vector<float>(125, 7.0f));
    std::vector<float> voxels(125, 7.0f);
    voxels[3] = 9.0f;
    // The file is overwritten so that voxel (3, 0, 0) holds 9, which becomes the new maximum and
    // is read back through the texture.
    writeFloats(other.file("intensity.raw"), voxels);
    scene.m_MedicalVolumeDataPreset.Translate = float3{1.0f, 0.0f, 0.0f};
    ASSERT_TRUE(volume.ReloadVolume(scene));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(equal(info.m_Resolution, r2));
    EXPECT_FLOAT_EQ(info.m_Intensity.max, 9.0f);
    EXPECT_FALSE(info.m_HasPristineIntensity);
    EXPECT_EQ(info.m_PerturbationTextures[2], noise);
    EXPECT_EQ(fetchVoxel(info.m_Intensity.texture, r2, 3, 0, 0), 9.0f);
    // A translation of 1 along x moves the centre (2.5, 2.5, 2.5) of the 5³ volume to x = 1.
    EXPECT_NEAR(info.m_VolumeToWorld.ApplyToPoint(float3{2.5f, 2.5f, 2.5f}).x, 1.0f, 1e-6f);

    // A reload that cannot read its file reports it; the old voxels are gone.
    setRawChannel(scene, VolumeType::Intensity, other.file("missing.raw"), r2);
    testing::internal::CaptureStdout();
    // A reload whose file is missing fails, logs the error on its last line, and leaves no
    // intensity device array.
    EXPECT_FALSE(volume.ReloadVolume(scene));
    EXPECT_THAT(lastLine(testing::internal::GetCapturedStdout()), HasSubstr("reload new data error"));
    EXPECT_EQ(info.m_Intensity.array, nullptr);
}

// The update methods copy contour scale, sampling way, DDA level and perturbation scales from the
// block without calling Initialize.
TEST(SceneVolume, ContourScaleAndSamplingFollowTheBlock) {
    ScenePreset scene;
    Volume_morvane volume;
    scene.m_MedicalVolumeDataPreset.ContourScale = 8.0f;
    scene.m_MedicalVolumeDataPreset.VolumeSamplingWay = VolumeTraversal::Traversal_Octree;
    scene.m_MedicalVolumeDataPreset.DDALevel = 2;
    scene.m_MedicalVolumeDataPreset.Perturbation = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_TRUE(volume.UpdateContourScale(scene));
    EXPECT_TRUE(volume.UpdateSampling(scene));
    EXPECT_TRUE(volume.m_VolumeInfo.UpdatePerturbation(scene));
    EXPECT_FLOAT_EQ(volume.m_ContourScale, 8.0f);
    EXPECT_EQ(volume.m_VolumeSamplingWay, VolumeTraversal::Traversal_Octree);
    EXPECT_EQ(volume.m_DDALevel, 2);
    EXPECT_FLOAT_EQ(volume.m_VolumeInfo.m_PerturbationScales[3], 4.0f);
}

// After HostSrand(99), FillNoiseVolume takes four draws per voxel and stores them into w, z, y, x
// in that order. Reseeding and applying (HostRand()/32768 − 0.5)·2 reproduces them exactly. The
// 32³ fill then checks that every component lies in [−1, 1).
TEST(PerturbationNoise, DrawsFourComponentsPerValueFromWToX) {
    EXPECT_EQ(perturbationSide(0), 128u);
    EXPECT_EQ(perturbationSide(2), 42u);
    EXPECT_EQ(perturbationSide(3), 32u);
    HostSrand(99);
    std::vector<float4> values(2 * 2 * 2);
    FillNoiseVolume(values.data(), 2);
    HostSrand(99);
    auto next = [] { return (float(HostRand()) / 32768.0f - 0.5f) * 2.0f; };
    for (const float4& v : values) {
        EXPECT_EQ(v.w, next());
        EXPECT_EQ(v.z, next());
        EXPECT_EQ(v.y, next());
        EXPECT_EQ(v.x, next());
    }
    std::vector<float4> many(32 * 32 * 32);
    FillNoiseVolume(many.data(), 32);
    for (const float4& v : many) {
        for (float c : {v.x, v.y, v.z, v.w}) {
            ASSERT_GE(c, -1.0f);
            ASSERT_LT(c, 1.0f);
        }
    }
}

TEST(PerturbationNoise, SmoothingKeepsConstantsAndSpreadsAnImpulseByTheKernel) {
    const uint32_t n = 42;  // large enough for the parallel pass
    // A constant field must stay constant, which holds only if the kernel weights are normalised.
    std::vector<float4> constant(size_t{n} * n * n, float4{0.25f, -0.5f, 0.75f, -1.0f});
    ASSERT_TRUE(SmoothNoiseVolume(constant.data(), n));
    for (const float4& v : constant) {
        ASSERT_FLOAT_EQ(v.x, 0.25f);
        ASSERT_FLOAT_EQ(v.w, -1.0f);
    }

    // An impulse in the middle of 5³: each neighbour gets exp(−d²/2) / Σ.
    std::vector<float4> impulse(125, float4{0, 0, 0, 0});
    impulse[2 + 5 * (2 + 5 * 2)] = float4{1, 1, 1, 1};
    ASSERT_TRUE(SmoothNoiseVolume(impulse.data(), 5));
    double sum = 0.0;
    // The 3×3×3 block around a voxel has 1, 6, 12 and 8 members at squared distances 0–3, so Σ = 1
    // + 6e^−0.5 + 12e^−1 + 8e^−1.5 ≈ 10.84.
    for (int d2 : {0, 1, 2, 3}) {
        const int count[4] = {1, 6, 12, 8};
        sum += count[d2] * std::exp(-d2 / 2.0);
    }
    EXPECT_FLOAT_EQ(impulse[2 + 5 * (2 + 5 * 2)].x, float(1.0 / sum));
    // (3, 3, 3) is a diagonal neighbour of the centre (squared distance 3); (0, 0, 0) lies two
    // steps away on each axis and gets nothing.
    EXPECT_FLOAT_EQ(impulse[3 + 5 * (3 + 5 * 3)].y, float(std::exp(-1.5) / sum));
    EXPECT_EQ(impulse[0].z, 0.0f);
    // A corner renormalises over its 8 neighbours: the impulse at (1, 1, 1) of
    // the corner's block gives exp(−1.5) / (its own weights).
    std::vector<float4> corner(125, float4{0, 0, 0, 0});
    corner[1 + 5 * (1 + 5 * 1)] = float4{1, 1, 1, 1};
    ASSERT_TRUE(SmoothNoiseVolume(corner.data(), 5));
    // Corner (0, 0, 0) has 8 in-volume voxels in its block: itself, 3 at squared distance 1, 3 at
    // 2 and 1 at 3.
    const double cornerWeights = 1.0 + 3.0 * std::exp(-0.5) + 3.0 * std::exp(-1.0) + std::exp(-1.5);
    EXPECT_FLOAT_EQ(corner[0].x, float(std::exp(-1.5) / cornerWeights));
}

// With Permute {2, 1, 0}, the 100×200×50 file loads as 50×200×100. The mask is the negated
// position field, so its maximum 0 is at the origin. Its minimum is at file voxel (99, 199, 49),
// which gives −(99 + 199·1000 + 49·10⁶).
TEST(MaskReload, PermutedMaskFileOfTheLoadedSizeReplacesMask1) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 fileRes{100, 200, 50};
    setIntensity(scene, dir, fileRes, positionVoxels(fileRes));
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    block.Permute = uint3{2, 1, 0};
    block.Flip = uint3{0, 1, 0};
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(info.InitializeData(scene));
    const uint3 loaded{50, 200, 100};
    ASSERT_TRUE(equal(info.m_Resolution, loaded));

    std::vector<float> mask(positionVoxels(fileRes));
    for (float& v : mask) v = -v;
    setMask(scene, dir, VolumeType::Mask1, fileRes, mask, "mask.raw");
    ASSERT_TRUE(info.ReloadMask1(scene));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(info.m_Mask1.present);
    EXPECT_FLOAT_EQ(info.m_Mask1.max, 0.0f);
    EXPECT_FLOAT_EQ(info.m_Mask1.min, -(99.0f + 199000.0f + 49000000.0f));
    ASSERT_NE(block.Histogram.ChannelBins(VolumeType::Mask1), nullptr);
    // New (i, j, k) is file voxel (k, 199 − j, i): permuted, then mirrored along y.
    for (const uint3& p : {uint3{0, 0, 0}, uint3{49, 199, 99}, uint3{7, 20, 42}}) {
        // For p = (49, 199, 99), the file voxel is (99, 0, 49), giving −(99 + 49·10⁶).
        const float expected = -(float(p.z) + 1000.0f * (199 - p.y) + 1000000.0f * p.x);
        EXPECT_EQ(info.m_Mask1.data[indexOf(loaded, p.x, p.y, p.z)], expected);
        EXPECT_EQ(fetchVoxel(info.m_Mask1.texture, loaded, p.x, p.y, p.z), expected);
    }
}

// Each refused or failed reload must keep the old mask data pointer, texture, voxel values,
// maximum and histogram maximum. The old mask is 1 except voxel 0, so its min and max differ.
TEST(MaskReload, RefusalsAndFailuresKeepThePreviousMask) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{6, 4, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    setMask(scene, dir, VolumeType::Mask1, r, std::vector<float>(48, 1.0f), "old.raw");
    std::vector<float> old(48, 1.0f);
    old[0] = 0.0f;
    writeFloats(dir.file("old.raw"), old);
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    const float* oldVoxels = info.m_Mask1.data;
    const DevTextureObject oldTexture = info.m_Mask1.texture;
    const float oldHistogramMax = scene.m_MedicalVolumeDataPreset.Histogram.Max[VolumeType::Mask1];
    std::vector<float> fresh(48, 5.0f);
    fresh[7] = 6.0f;
    writeFloats(dir.file("new.raw"), fresh);
    writeFloats(dir.file("uniform.raw"), std::vector<float>(48, 5.0f));

    DevFaultPlan copyFails;
    // Fails the first device copy made under the guard, which is the mask upload.
    copyFails.failCopyAt = 1;
    struct Case {
        const char* name;
        uint3 fileResolution;
        std::string file;
        int32_t fileType;
        const DevFaultPlan* plan;
        const char* message;
    };
    // The first case has the same 48 voxels as the loaded 6×4×2 volume but a different shape, and
    // is still refused.
    const Case cases[] = {
        {"resolution differs from the loaded one", uint3{4, 6, 2}, "new.raw", VolumeFileType::raw, nullptr,
         "Only mask1 is provided, but resolution is not the same as before, so load error."},
        {"not a raw file", r, "new.raw", VolumeFileType::dcms, nullptr, "Unsupported volume data file type"},
        {"unreadable file", r, "missing.raw", VolumeFileType::raw, nullptr, "Unable to read the file!"},
        {"uniform mask", r, "uniform.raw", VolumeFileType::raw, nullptr, "Cannot calculate min value and max value"},
        {"upload fails", r, "new.raw", VolumeFileType::raw, &copyFails, "Cuda memcpy error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRawChannel(scene, VolumeType::Mask1, dir.file(c.file), c.fileResolution);
        scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Mask1].fileType = c.fileType;
        bool reloaded = true;
        std::string log;
        {
            std::unique_ptr<FaultPlanGuard> guard;
            // A guard is made only for cases that carry a fault plan, and it is destroyed at the
            // end of the block.
            if (c.plan != nullptr) guard = std::make_unique<FaultPlanGuard>(*c.plan);
            testing::internal::CaptureStdout();
            reloaded = info.ReloadMask1(scene);
            log = testing::internal::GetCapturedStdout();
        }
        EXPECT_FALSE(reloaded);
        EXPECT_THAT(log, HasSubstr(c.message));
        EXPECT_EQ(info.m_Mask1.data, oldVoxels);
        EXPECT_EQ(info.m_Mask1.data[1], 1.0f);
        EXPECT_EQ(info.m_Mask1.texture, oldTexture);
        EXPECT_EQ(fetchVoxel(info.m_Mask1.texture, r, 1, 0, 0), 1.0f);
        EXPECT_FLOAT_EQ(info.m_Mask1.max, 1.0f);
        EXPECT_FLOAT_EQ(scene.m_MedicalVolumeDataPreset.Histogram.Max[VolumeType::Mask1], oldHistogramMax);
    }

    // Without a Mask1 slot there is nothing to do.
    scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Mask1].present = false;
    // With the Mask1 slot marked absent, ReloadMask1 returns true and changes nothing.
    EXPECT_TRUE(info.ReloadMask1(scene));
    EXPECT_EQ(info.m_Mask1.data, oldVoxels);
}

// With no mask at set-up, m_Mask1.array is null, and the first reload must create the device array
// and texture. Voxel (2, 1, 1) holds 2 + 1000 + 10⁶.
TEST(MaskReload, FirstMaskGetsItsDeviceArray) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{3, 2, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    ASSERT_EQ(info.m_Mask1.array, nullptr);
    setMask(scene, dir, VolumeType::Mask1, r, positionVoxels(r), "m.raw");
    scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Mask1].interpolation = InterpolationType::Nearest;
    ASSERT_TRUE(info.ReloadMask1(scene));
    ASSERT_NE(info.m_Mask1.texture, nullptr);
    EXPECT_EQ(fetchVoxel(info.m_Mask1.texture, r, 2, 1, 1), 2.0f + 1000.0f + 1000000.0f);
    // Nearest filtering: a quarter past the first texel centre still reads it.
    EXPECT_EQ(devTex3D<float>(info.m_Mask1.texture, 0.25f, 0.25f, 0.25f), 0.0f);
}
