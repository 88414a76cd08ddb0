// The loading pipeline of VolumeInfo: reading, clamping, statistics, histograms,
// gradient magnitude, axis reordering, mirroring, resizing, upload and release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;
using namespace VolumeInfoTest;
using testing::HasSubstr;

namespace {

// Sum of the bin counts behind log2(count + 1) values.
double countsOf(const float* bins, int n) {
    // Each bin holds log2(count + 1), so exp2 minus one gives the count back; rounding removes
    // float error, e.g. a bin of 3.0 gives 8 − 1 = 7.
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += std::round(std::exp2(double(bins[i])) - 1.0);
    return sum;
}

}  // namespace

// The expected results fit a RunningPlusOne rule where a bin exceeding the running value makes it
// that bin plus one. With {7, 11}: bin 0 = 3 raises it to 4, and log2(12) ≈ 3.58 stays below 4.
// With {7, 11, 31}: bin 2 = log2(32) = 5 raises it to 6. Largest returns the largest bin itself.
TEST(VolumeInfoHistogram, MaximumRulesOfTheChannels) {
    // Bins of width 1 over [0, 256]: 0.5 lands in bin 0, 1.5 in bin 1, 2.5 in bin 2.
    struct Case {
        std::vector<int> counts;
        float intensityMax;
        float largest;
    };
    const Case cases[] = {
        {{7, 11}, 4.0f, std::log2(12.0f)},
        {{7, 11, 31}, 6.0f, 5.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> voxels;
        // Puts counts[bin] copies of bin + 0.5 into the buffer, the centre of each width-one bin.
        for (size_t bin = 0; bin < c.counts.size(); ++bin) voxels.insert(voxels.end(), c.counts[bin], bin + 0.5f);
        std::vector<float> bins(256);
        const float running = VolumeInfoOps::buildHistogram(voxels.data(), voxels.size(), 0.0f, 256.0f, bins.data(),
                                                            256, VolumeInfoOps::HistogramMaxRule::RunningPlusOne);
        // Both rules fill the same bins: bin 0 holds seven voxels, log2(7 + 1) = 3.
        EXPECT_FLOAT_EQ(bins[0], 3.0f);
        EXPECT_FLOAT_EQ(bins[1], std::log2(12.0f));
        EXPECT_FLOAT_EQ(running, c.intensityMax);
        const float largest = VolumeInfoOps::buildHistogram(voxels.data(), voxels.size(), 0.0f, 256.0f, bins.data(),
                                                            256, VolumeInfoOps::HistogramMaxRule::Largest);
        EXPECT_FLOAT_EQ(largest, c.largest);
    }
}

TEST(VolumeInfoHistogram, MaximumGoesToTheLastBinAndEveryVoxelIsCounted) {
    // Enough voxels for the parallel pass; values spread over an odd range.
    HostSrand(7);
    std::vector<float> voxels(300000);
    for (float& v : voxels) v = -1024.0f + float(HostRand()) * 0.141f;
    // Pins the range ends and one NaN among the random values, so both edges and the skip rule are
    // exercised in the parallel pass.
    voxels[12345] = -1024.0f;
    voxels[54321] = 3600.0f;
    voxels[777] = std::nanf("");
    std::vector<float> bins(256);
    VolumeInfoOps::buildHistogram(voxels.data(), voxels.size(), -1024.0f, 3600.0f, bins.data(), 256,
                                  VolumeInfoOps::HistogramMaxRule::Largest);
    EXPECT_DOUBLE_EQ(countsOf(bins.data(), 256), double(voxels.size() - 1));  // the NaN is not counted

    // With range [0, 10], the two voxels equal to max fall into the last bin, log2(2 + 1), rather
    // than one past it, and the 0 fills bin 0 with log2(1 + 1) = 1.
    const std::vector<float> top{0.0f, 10.0f, 10.0f};
    VolumeInfoOps::buildHistogram(top.data(), top.size(), 0.0f, 10.0f, bins.data(), 256,
                                  VolumeInfoOps::HistogramMaxRule::Largest);
    EXPECT_FLOAT_EQ(bins[255], std::log2(3.0f));
    EXPECT_FLOAT_EQ(bins[0], 1.0f);
}

// Every voxel in the bin a plain per-voxel division gives it, whatever the bin
// count: values on and next to bin edges, outside the range, infinite and NaN,
// in a run of one value (as air is in a CT), enough of them for the parallel pass.
TEST(VolumeInfoHistogram, EveryVoxelLandsInTheBinOfItsOwnDivision) {
    const float min = -1024.0f, max = 3071.0f;
    // The width is the range over 256 for every bin count tried below, computed in double and
    // rounded to float once.
    const float width = static_cast<float>((double(max) - double(min)) / 256.0);
    // The first 100,000 voxels are one value, a long run of the same bin. The rest sit on bin
    // edges (HostRand() % 260 reaches past max), one float below or above an edge, or spread from
    // 50 below min.
    std::vector<float> voxels(200003, -1000.0f);
    HostSrand(11);
    for (size_t i = 100000; i < voxels.size(); ++i) {
        const float edge = min + width * float(HostRand() % 260);
        switch (HostRand() % 5) {
            case 0: voxels[i] = edge; break;
            case 1: voxels[i] = std::nextafter(edge, -1.0e30f); break;
            case 2: voxels[i] = std::nextafter(edge, 1.0e30f); break;
            default: voxels[i] = min - 50.0f + float(HostRand()) * 0.13f; break;
        }
    }
    // Infinities clamp to the end bins, 1e30 clamps to the top bin and the NaN is skipped.
    voxels[5] = -std::numeric_limits<float>::infinity();
    voxels[6] = std::numeric_limits<float>::infinity();
    voxels[7] = std::nanf("");
    voxels[8] = 1.0e30f;
    for (const uint32_t binCount : {256u, 100u, 300u}) {
        SCOPED_TRACE(binCount);
        std::vector<double> expected(binCount, 0.0);
        // Because the width stays at range/256, 100 bins pile everything at q ≥ 99 into bin 99.
        // With 300 bins, only bins 0 to 255 can receive voxels.
        const int lastBin = int(std::min(binCount, 256u)) - 1;
        for (const float v : voxels) {
            const float q = (v - min) / width;
            if (std::isnan(q)) continue;
            expected[q <= 0.0f ? 0 : (q >= float(lastBin) ? lastBin : int(q))] += 1.0;
        }
        // Filled with −1 so a bin the histogram never writes fails the comparison instead of
        // passing as an empty bin, which should read log2(0 + 1) = 0.
        std::vector<float> bins(binCount, -1.0f);
        VolumeInfoOps::buildHistogram(voxels.data(), voxels.size(), min, max, bins.data(), binCount,
                                      VolumeInfoOps::HistogramMaxRule::Largest);
        int wrong = 0;
        // Compared exactly, not approximately: each bin must equal log2(expected count + 1) in
        // float.
        for (uint32_t b = 0; b < binCount; ++b) wrong += bins[b] != std::log2(float(expected[b]) + 1.0f);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(VolumeInfoLoad, RawIntensityIsClampedMeasuredPublishedAndUploaded) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 3, 2};
    std::vector<float> voxels = positionVoxels(r);
    voxels[0] = -5000.0f;  // below the window
    voxels[5] = 9.0e6f;    // above it
    // Spacing {1, 2, 4} with SpacingScale 0.5 becomes {0.5, 1, 2}. That gives spacing y = 1 and
    // inverse spacing z = 1/2, and 4 voxels along x give an inverse resolution of 0.25.
    setIntensity(scene, dir, r, voxels, float3{1.0f, 2.0f, 4.0f});
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    block.SpacingScale = 0.5f;
    block.IntensityClamp = float2{-2000.0f, 3000000.0f};

    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(info.InitializeData(scene));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_THAT(log, HasSubstr("1 voxel value lower the bound, and 1 voxel value higher the bound."));

    EXPECT_TRUE(equal(info.m_Resolution, r));
    EXPECT_FLOAT_EQ(info.m_VoxelSpacing.y, 1.0f);
    EXPECT_FLOAT_EQ(info.m_InvVoxelSpacing.z, 0.5f);
    EXPECT_FLOAT_EQ(info.m_InvResolution.x, 0.25f);
    // One voxel sits below and one above the window, so after clamping the minimum and maximum are
    // the window bounds, and invRange = 1/(3,000,000 + 2,000).
    EXPECT_FLOAT_EQ(info.m_Intensity.min, -2000.0f);
    EXPECT_FLOAT_EQ(info.m_Intensity.max, 3000000.0f);
    EXPECT_FLOAT_EQ(info.m_Intensity.invRange, 1.0f / 3002000.0f);
    EXPECT_TRUE(equal(block.LoadedResolution, r));
    EXPECT_FLOAT_EQ(block.LoadedSpacing.z, 2.0f);

    // Published histogram: every voxel counted; the buffer itself is gone.
    ASSERT_NE(block.Histogram.ChannelBins(VolumeType::Intensity), nullptr);
    // 4·3·2 = 24 voxels, all counted; the channel's own histogram buffer is freed once the scene
    // holds the published bins.
    EXPECT_DOUBLE_EQ(countsOf(block.Histogram.ChannelBins(VolumeType::Intensity), 256), 24.0);
    EXPECT_EQ(info.m_Intensity.histogram, nullptr);

    // No gradient transfer function: the gradient channel keeps its fixed range.
    EXPECT_FALSE(info.m_GradientMagnitude.present);
    EXPECT_FLOAT_EQ(info.m_GradientMagnitude.max, 3000.0f);
    EXPECT_FLOAT_EQ(info.m_GradientMagnitude.invRange, 1.0f / 3000.0f);

    // The device copy returns every voxel at its texel centre.
    ASSERT_NE(info.m_Intensity.texture, nullptr);
    // The expected array takes the clamped values, since the device copy is made after clamping.
    voxels[0] = -2000.0f;
    voxels[5] = 3000000.0f;
    for (unsigned z = 0; z < r.z; ++z)
        for (unsigned y = 0; y < r.y; ++y)
            for (unsigned x = 0; x < r.x; ++x)
                EXPECT_EQ(fetchVoxel(info.m_Intensity.texture, r, x, y, z), voxels[indexOf(r, x, y, z)]);
}

TEST(VolumeInfoLoad, PermuteReordersVoxelsResolutionSpacingAndDeviceArrays) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{100, 200, 50};
    // Setting the mask as well checks that the permutation is applied to every channel, not only
    // the intensity.
    setIntensity(scene, dir, r, positionVoxels(r), float3{1.0f, 2.0f, 3.0f});
    setMask(scene, dir, VolumeType::Mask1, r, positionVoxels(r), "mask.raw");
    // Permute {2, 1, 0} swaps x and z: 100×200×50 becomes 50×200×100, spacing {1, 2, 3} becomes
    // {3, 2, 1}, and the new inverse resolution along z is 1/100.
    scene.m_MedicalVolumeDataPreset.Permute = uint3{2, 1, 0};

    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(info.InitializeData(scene));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_THAT(log, HasSubstr("volume resolution before permute: 100,200,50"));
    EXPECT_THAT(log, HasSubstr("volume resolution after permute: 50,200,100"));

    const uint3 nr{50, 200, 100};
    EXPECT_TRUE(equal(info.m_Resolution, nr));
    EXPECT_FLOAT_EQ(info.m_VoxelSpacing.x, 3.0f);
    EXPECT_FLOAT_EQ(info.m_VoxelSpacing.y, 2.0f);
    EXPECT_FLOAT_EQ(info.m_VoxelSpacing.z, 1.0f);
    EXPECT_FLOAT_EQ(info.m_InvResolution.z, 0.01f);
    EXPECT_TRUE(equal(scene.m_MedicalVolumeDataPreset.LoadedResolution, nr));
    // New voxel (i, j, k) is old voxel (k, j, i), on the host and on the device.
    for (const uint3& p : {uint3{0, 0, 0}, uint3{49, 199, 99}, uint3{7, 123, 42}}) {
        // The old voxel (k, j, i) held k + 1000·j + 1000000·i, read here with the new coordinates
        // swapped back.
        const float expected = float(p.z) + 1000.0f * p.y + 1000000.0f * p.x;
        EXPECT_EQ(info.m_Intensity.data[indexOf(nr, p.x, p.y, p.z)], expected);
        EXPECT_EQ(info.m_Mask1.data[indexOf(nr, p.x, p.y, p.z)], expected);
        EXPECT_EQ(fetchVoxel(info.m_Intensity.texture, nr, p.x, p.y, p.z), expected);
        EXPECT_EQ(fetchVoxel(info.m_Mask1.texture, nr, p.x, p.y, p.z), expected);
    }
    EXPECT_TRUE(equal(textureExtent(info.m_Intensity.texture), nr));
}

TEST(VolumeInfoLoad, IdentityPermuteAndNoFlipLogNothingForThem) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    setIntensity(scene, dir, uint3{3, 2, 2}, positionVoxels(uint3{3, 2, 2}));
    ScopedVolume volume;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(volume.info.InitializeData(scene));
    const std::string log = testing::internal::GetCapturedStdout();
    // An identity permutation and an all-zero flip must both skip their steps entirely, including
    // their log lines.
    EXPECT_THAT(log, testing::Not(HasSubstr("permute")));
    EXPECT_THAT(log, testing::Not(HasSubstr("Flip")));
}

TEST(VolumeInfoLoad, FlipMirrorsTheFlaggedAxes) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 3, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    scene.m_MedicalVolumeDataPreset.Flip = uint3{1, 0, 1};
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(info.InitializeData(scene));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Flip the volume by preset flip value."));
    for (unsigned z = 0; z < r.z; ++z)
        for (unsigned y = 0; y < r.y; ++y)
            for (unsigned x = 0; x < r.x; ++x) {
                // Flip {1, 0, 1} mirrors x and z only, so the new voxel x reads the old voxel r.x
                // − 1 − x while y is unchanged.
                const float expected = float(r.x - 1 - x) + 1000.0f * y + 1000000.0f * (r.z - 1 - z);
                EXPECT_EQ(fetchVoxel(info.m_Intensity.texture, r, x, y, z), expected);
            }
}

TEST(VolumeInfoLoad, GradientMagnitudeChannelForAGradientTransferFunction) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{5, 4, 3};
    HostSrand(11);
    std::vector<float> voxels(60);
    for (float& v : voxels) v = float(HostRand() % 1000);
    setIntensity(scene, dir, r, voxels);
    // A transfer function on the GradientMagnitude channel asks the load to generate that channel.
    // Its file slot is marked absent, so the channel must come from the intensity rather than from
    // a file.
    scene.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.push_back(SLTF_Preset(VolumeType::GradientMagnitude));
    scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::GradientMagnitude].present = false;

    // Central differences with clamped neighbours, no halving.
    auto I = [&](int x, int y, int z) {
        // Neighbours outside the volume clamp to the edge, so on a boundary one side of a
        // difference is the voxel itself.
        x = std::clamp(x, 0, int(r.x) - 1);
        y = std::clamp(y, 0, int(r.y) - 1);
        z = std::clamp(z, 0, int(r.z) - 1);
        return voxels[indexOf(r, x, y, z)];
    };
    float gmin = 1e30f, gmax = -1e30f;
    for (int z = 0; z < int(r.z); ++z)
        for (int y = 0; y < int(r.y); ++y)
            for (int x = 0; x < int(r.x); ++x) {
                const float dx = I(x + 1, y, z) - I(x - 1, y, z);
                const float dy = I(x, y + 1, z) - I(x, y - 1, z);
                const float dz = I(x, y, z + 1) - I(x, y, z - 1);
                const float g = std::sqrt(dx * dx + dy * dy + dz * dz);
                gmin = std::min(gmin, g);
                gmax = std::max(gmax, g);
            }

    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(info.InitializeData(scene));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Generate gradient..."));
    EXPECT_TRUE(info.m_GradientMagnitude.present);
    EXPECT_TRUE(scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::GradientMagnitude].present);
    EXPECT_FLOAT_EQ(info.m_GradientMagnitude.min, gmin);
    EXPECT_FLOAT_EQ(info.m_GradientMagnitude.max, gmax);
    // Only the range survives on the host: the generated voxels and the channel's histogram buffer
    // are freed after the bins are published, with 5·4·3 = 60 counted.
    EXPECT_EQ(info.m_GradientMagnitude.data, nullptr);
    EXPECT_EQ(info.m_GradientMagnitude.histogram, nullptr);
    const float* bins = scene.m_MedicalVolumeDataPreset.Histogram.ChannelBins(VolumeType::GradientMagnitude);
    ASSERT_NE(bins, nullptr);
    EXPECT_DOUBLE_EQ(countsOf(bins, 256), 60.0);
}

TEST(VolumeInfoOpsGradient, MatchesCentralDifferencesOnALargeVolume) {
    // Large enough for the parallel pass, with a one-voxel-wide axis.
    for (const uint3& r : {uint3{64, 48, 40}, uint3{1, 70, 80}}) {
        std::vector<float> voxels(size_t{r.x} * r.y * r.z);
        // Reseeded for each resolution so both volumes get reproducible values.
        HostSrand(3);
        for (float& v : voxels) v = float(HostRand());
        std::vector<float> gradient(voxels.size());
        VolumeInfoOps::gradientMagnitude(voxels.data(), r, gradient.data());
        for (const uint3& p : {uint3{0, 0, 0}, uint3{r.x - 1, r.y - 1, r.z - 1}, uint3{r.x / 2, 5, 7}}) {
            auto I = [&](int x, int y, int z) {
                x = std::clamp(x, 0, int(r.x) - 1);
                y = std::clamp(y, 0, int(r.y) - 1);
                z = std::clamp(z, 0, int(r.z) - 1);
                return voxels[indexOf(r, x, y, z)];
            };
            const int x = p.x, y = p.y, z = p.z;
            const float dx = I(x + 1, y, z) - I(x - 1, y, z), dy = I(x, y + 1, z) - I(x, y - 1, z),
                        dz = I(x, y, z + 1) - I(x, y, z - 1);
            EXPECT_FLOAT_EQ(gradient[indexOf(r, x, y, z)], std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
}

TEST(VolumeInfoLoad, ResizeScalesResolutionAndOptionallySpacing) {
    struct Case {
        uint3 resolution;
        bool recalculate;
        uint3 expected;
        float spacingX;
    };
    const Case cases[] = {
        {uint3{101, 100, 3}, true, uint3{50, 50, 1}, 4.0f},
        {uint3{101, 100, 3}, false, uint3{50, 50, 1}, 2.0f},
    };
    for (const Case& c : cases) {
        MorvaneTest::TempDir dir;
        ScenePreset scene;
        setIntensity(scene, dir, c.resolution, positionVoxels(c.resolution), float3{2.0f, 2.0f, 2.0f});
        setMask(scene, dir, VolumeType::Mask1, c.resolution, positionVoxels(c.resolution), "m.raw");
        scene.m_MedicalVolumeDataPreset.ResizeScale = 0.5f;
        scene.m_MedicalVolumeDataPreset.ReCalculateVoxelSpacing = c.recalculate;
        ScopedVolume volume;
        VolumeInfo& info = volume.info;
        ASSERT_TRUE(info.InitializeData(scene));
        EXPECT_TRUE(equal(info.m_Resolution, c.expected));
        EXPECT_TRUE(equal(scene.m_MedicalVolumeDataPreset.LoadedResolution, c.expected));
        EXPECT_FLOAT_EQ(info.m_VoxelSpacing.x, c.spacingX);
        EXPECT_FLOAT_EQ(info.m_InvVoxelSpacing.x, 1.0f / c.spacingX);
        EXPECT_FLOAT_EQ(info.m_InvResolution.y, 1.0f / 50.0f);
        EXPECT_TRUE(equal(textureExtent(info.m_Intensity.texture), c.expected));
        EXPECT_TRUE(equal(textureExtent(info.m_Mask1.texture), c.expected));
    }
}

TEST(VolumeInfoLoad, RefusedResizeStopsBeforeUploadAndWriteBack) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 4, 4};
    setIntensity(scene, dir, r, positionVoxels(r));
    // Scale 0.2 on 4 voxels gives 0.8, which rounds down to 0, so the resize is refused.
    scene.m_MedicalVolumeDataPreset.ResizeScale = 0.2f;
    // A sentinel value: if it survives, the load stopped before writing its results back into the
    // scene.
    scene.m_MedicalVolumeDataPreset.LoadedResolution = uint3{9, 9, 9};
    ScopedVolume volume;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(volume.info.InitializeData(scene));
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("invalid resized resolution in MedicalVolumeDataPreset"));
    EXPECT_EQ(volume.info.m_Intensity.array, nullptr);
    EXPECT_TRUE(equal(scene.m_MedicalVolumeDataPreset.LoadedResolution, uint3{9, 9, 9}));
}

TEST(VolumeInfoLoad, FailedMaskResizeKeepsOneResolutionAndUploadsNothing) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{20, 10, 6};
    setIntensity(scene, dir, r, positionVoxels(r));
    setMask(scene, dir, VolumeType::Mask1, r, positionVoxels(r), "m.raw");
    scene.m_MedicalVolumeDataPreset.ResizeScale = 0.5f;
    scene.m_MedicalVolumeDataPreset.LoadedResolution = uint3{9, 9, 9};
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    // Each resize allocates its result and an intermediate; the third allocation
    // is the mask's.
    ImageFilesFaultInjection::FailAllocation(3);
    testing::internal::CaptureStdout();
    const bool loaded = info.InitializeData(scene);
    const std::string log = testing::internal::GetCapturedStdout();
    ImageFilesFaultInjection::FailAllocation(0);
    EXPECT_FALSE(loaded);
    EXPECT_THAT(log, HasSubstr("Resizing the volume failed"));
    // The resized intensity sets the resolution; the mask that could not follow is gone.
    EXPECT_TRUE(equal(info.m_Resolution, uint3{10, 5, 3}));
    EXPECT_NE(info.m_Intensity.data, nullptr);
    EXPECT_FALSE(info.m_Mask1.present);
    EXPECT_EQ(info.m_Mask1.data, nullptr);
    EXPECT_EQ(info.m_Intensity.array, nullptr);
    EXPECT_TRUE(equal(scene.m_MedicalVolumeDataPreset.LoadedResolution, uint3{9, 9, 9}));
    // The host sampler reads only within the new size.
    EXPECT_EQ(info.SampleTrilinear(VolumeType::Intensity, float3{100.0f, 100.0f, 100.0f}),
              info.m_Intensity.data[voxelCount(info.m_Resolution) - 1]);
}

TEST(VolumeInfoLoad, ReadFailuresEndWithTheirMessages) {
    struct Case {
        const char* name;
        void (*prepare)(ScenePreset&, const MorvaneTest::TempDir&);
        const char* message;
        const char* last;  // expected in the last line
        bool clamps = false;  // the intensity reaches the clamp step
    };
    // Static so the capture-less lambdas below, converted to plain function pointers, can still
    // use it.
    static const uint3 kRes{4, 3, 2};
    const Case cases[] = {
        {"missing raw intensity",
         [](ScenePreset& s, const MorvaneTest::TempDir& d) {
             setRawChannel(s, VolumeType::Intensity, d.file("none.raw"), kRes);
         },
         "Unable to read the file!", "Volume file loading error"},
        {"unreadable mask",
         [](ScenePreset& s, const MorvaneTest::TempDir& d) {
             setIntensity(s, d, kRes, positionVoxels(kRes));
             setRawChannel(s, VolumeType::Mask2, d.file("none.raw"), kRes);
         },
         "Unable to read the file!", "Volume file loading error"},
        {"raw mask of another resolution",
         [](ScenePreset& s, const MorvaneTest::TempDir& d) {
             setIntensity(s, d, kRes, positionVoxels(kRes));
             // Smaller than the intensity: statistics over the intensity's size
             // would read past its end.
             setMask(s, d, VolumeType::Mask1, uint3{2, 3, 2}, positionVoxels(uint3{2, 3, 2}), "m.raw");
         },
         "Mask1 has a different resolution than Intensity", "Volume file loading error"},
        {"unreadable DICOM folder",
         [](ScenePreset& s, const MorvaneTest::TempDir& d) {
             VolumeChannelFile& slot = s.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Intensity];
             slot.fileType = VolumeFileType::dcms;
             slot.present = true;
             slot.fileDir = d.file("no-such-folder");
         },
         "Invalid resolution for dicom file", "Invalid resolution for dicom file"},
        {"unsupported file type",
         [](ScenePreset& s, const MorvaneTest::TempDir&) {
             VolumeChannelFile& slot = s.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Intensity];
             slot.fileType = VolumeFileType::nii;
             slot.present = true;
         },
         "Unsupported volume data file type", "Unsupported volume data file type"},
        {"uniform volume",
         [](ScenePreset& s, const MorvaneTest::TempDir& d) {
             // Every voxel is 5000, above the 3000 upper bound, so clamping leaves one value
             // everywhere and the minimum equals the maximum; only this case reaches the clamp
             // step.
             setIntensity(s, d, kRes, std::vector<float>(24, 5000.0f));
             s.m_MedicalVolumeDataPreset.IntensityClamp = float2{-2000.0f, 3000.0f};
         },
         "Cannot calculate min value and max value correctly!", "Volume file loading error", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::TempDir dir;
        ScenePreset scene;
        c.prepare(scene, dir);
        ScopedVolume volume;
        VolumeInfo& info = volume.info;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(info.InitializeData(scene));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_THAT(log, HasSubstr(c.message));
        // The final log line names the failure, either the general loading error or the reader's
        // own message.
        EXPECT_THAT(lastLine(log), HasSubstr(c.last));
        if (!c.clamps) {
            EXPECT_THAT(log, testing::Not(HasSubstr("voxel value lower the bound")));
        }
        // Whatever step failed, nothing reaches the device and no mask voxels or mask bins are
        // left behind.
        EXPECT_EQ(info.m_Intensity.array, nullptr);
        EXPECT_EQ(info.m_Mask1.array, nullptr);
        EXPECT_EQ(info.m_Mask1.data, nullptr);
        EXPECT_EQ(scene.m_MedicalVolumeDataPreset.Histogram.ChannelBins(VolumeType::Mask1), nullptr);
    }
}

TEST(VolumeInfoLoad, MaskOnlyLoadStopsAfterTheMasks) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 3, 2};
    setMask(scene, dir, VolumeType::Mask1, r, positionVoxels(r), "m.raw");
    scene.m_MedicalVolumeDataPreset.Permute = uint3{2, 1, 0};
    ScopedVolume volume;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(volume.info.InitializeData(scene));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("No Intensity Volume"));
    // With no intensity, the load returns after reading the masks and their statistics: the
    // permutation is not applied and nothing is uploaded. The maximum is voxel (3, 2, 1), 3 + 2000
    // + 1000000.
    EXPECT_TRUE(equal(volume.info.m_Resolution, r));  // not permuted
    EXPECT_EQ(volume.info.m_Mask1.array, nullptr);  // not uploaded
    EXPECT_FLOAT_EQ(volume.info.m_Mask1.max, 1000000.0f + 2000.0f + 3.0f);
}

TEST(VolumeInfoDevice, FailedDeviceCallsAreReportedAndLeaveNoHandles) {
    struct Case {
        const char* name;
        DevFaultPlan plan;
        const char* message;
    };
    DevFaultPlan arrayFails;
    // Plans count device calls from 1: the first allocation is the array, the second the texture,
    // and the first copy is the upload.
    arrayFails.failAllocationAt = 1;
    DevFaultPlan textureNull;
    textureNull.nullAllocationAt = 2;
    DevFaultPlan copyFails;
    copyFails.failCopyAt = 1;
    const Case cases[] = {
        {"array allocation", arrayFails, "Cuda memory error: out of memory"},
        {"texture with a null result", textureNull, "Cuda memory error: out of memory"},
        {"upload", copyFails, "Cuda memcpy error: invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::TempDir dir;
        ScenePreset scene;
        const uint3 r{4, 3, 2};
        setIntensity(scene, dir, r, positionVoxels(r));
        ScopedVolume volume;
        VolumeInfo& info = volume.info;
        bool loaded = true;
        std::string log;
        {
            // Scoped so the fault plan is cleared as soon as the load returns, before any
            // expectation runs.
            FaultPlanGuard guard(c.plan);
            testing::internal::CaptureStdout();
            loaded = info.InitializeData(scene);
            log = testing::internal::GetCapturedStdout();
        }
        EXPECT_FALSE(loaded);
        EXPECT_THAT(log, HasSubstr(c.message));
        // A failed upload happens after both device objects exist, so its handles are not checked
        // here.
        if (std::string(c.name) != "upload") {
            EXPECT_EQ(info.m_Intensity.array, nullptr);
            EXPECT_EQ(info.m_Intensity.texture, nullptr);
        }
        // The host voxels and the write-back are still there.
        EXPECT_NE(info.m_Intensity.data, nullptr);
        EXPECT_TRUE(equal(scene.m_MedicalVolumeDataPreset.LoadedResolution, r));
    }
}

TEST(VolumeInfoLoad, ReleaseFreesEverythingOnceAndKeepsTheStatistics) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 3, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    setMask(scene, dir, VolumeType::Mask2, r, positionVoxels(r), "m2.raw");
    // A plain VolumeInfo instead of ScopedVolume, since the test calls ReleaseData itself and
    // checks a second call.
    VolumeInfo info;
    info.m_IsGPU = true;
    ASSERT_TRUE(info.InitializeData(scene));
    const DevTextureObject intensityTexture = info.m_Intensity.texture;
    DevArray_t maskArray = info.m_Mask2.array;
    ASSERT_NE(intensityTexture, nullptr);
    ASSERT_NE(maskArray, nullptr);

    EXPECT_TRUE(info.ReleaseData());
    EXPECT_FALSE(info.m_Intensity.present);
    EXPECT_FALSE(info.m_Mask2.present);
    EXPECT_EQ(info.m_Intensity.data, nullptr);
    EXPECT_EQ(info.m_Intensity.texture, nullptr);
    EXPECT_EQ(info.m_Mask2.array, nullptr);
    // The device objects are really gone.
    EXPECT_EQ(devDestroyTextureObject(intensityTexture), DevError::InvalidResourceHandle);
    EXPECT_EQ(devFreeArray(maskArray), DevError::InvalidResourceHandle);
    // Statistics and geometry stay; a second release does nothing.
    EXPECT_TRUE(equal(info.m_Resolution, r));
    EXPECT_FLOAT_EQ(info.m_Intensity.max, 1000000.0f + 2000.0f + 3.0f);
    testing::internal::CaptureStdout();
    // A second release finds nothing to free: it still returns true and prints nothing.
    EXPECT_TRUE(info.ReleaseData());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(VolumeInfoLoad, HostOnlySceneCreatesNoDeviceObjects) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 3, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    setMask(scene, dir, VolumeType::Mask1, r, positionVoxels(r), "m.raw");
    // With m_IsGPU false the load stops at host data: no arrays or textures for any channel, while
    // the mask voxels stay.
    ScopedVolume volume(false);
    ASSERT_TRUE(volume.info.InitializeData(scene));
    EXPECT_EQ(volume.info.m_Intensity.array, nullptr);
    EXPECT_EQ(volume.info.m_Intensity.texture, nullptr);
    EXPECT_EQ(volume.info.m_Mask1.array, nullptr);
    EXPECT_NE(volume.info.m_Mask1.data, nullptr);
}

TEST(VolumeInfoLoad, RealCtSeriesGivesItsIntensityRangeInHounsfieldUnits) {
    MORVANE_REQUIRE_SHARED_DATA();
    ScenePreset scene;
    VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Intensity];
    slot.fileType = VolumeFileType::dcms;
    slot.present = true;
    slot.fileDir = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    // A window wide enough to keep every stored value.
    scene.m_MedicalVolumeDataPreset.IntensityClamp = float2{-2000.0f, 5000.0f};
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    testing::internal::CaptureStdout();
    const bool loaded = info.InitializeData(scene);
    // The captured output is discarded only to keep the long reader log out of the test output.
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(equal(info.m_Resolution, uint3{512, 512, 245}));
    // 1 mm voxels times the default spacing scale 0.1.
    EXPECT_FLOAT_EQ(info.m_VoxelSpacing.x, 0.1f);
    EXPECT_FLOAT_EQ(info.m_VoxelSpacing.z, 0.1f);
    EXPECT_FLOAT_EQ(info.m_Intensity.min, -1024.0f);
    EXPECT_FLOAT_EQ(info.m_Intensity.max, 3617.0f);
    // 30,244,328 of the 64,225,280 voxels are air (-1024), all in the first bin.
    const float* bins = scene.m_MedicalVolumeDataPreset.Histogram.ChannelBins(VolumeType::Intensity);
    ASSERT_NE(bins, nullptr);
    // Every air voxel falls in the first bin, so it holds at least log2(air count + 1) and less
    // than log2 of all voxels.
    EXPECT_GE(bins[0], std::log2(30244328.0f + 1.0f));
    EXPECT_LT(bins[0], std::log2(64225280.0f));
    // Slice z = 122 is vhm.1123.dcm; its voxel at row 256, column 256 is 59 HU.
    EXPECT_EQ(info.m_Intensity.data[indexOf(info.m_Resolution, 256, 256, 122)], 59.0f);
    EXPECT_EQ(fetchVoxel(info.m_Intensity.texture, info.m_Resolution, 256, 256, 122), 59.0f);
}
