// Loading the real-time volume: reading, clamping, statistics, histograms, the
// write-back into the volume block, permute and flip at load, the 16-bit
// textures, and the failures with their messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Volume_rtFixture.h"
#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

using namespace MorvaneAlgorithm;
using namespace Volume_rtTest;
using testing::HasSubstr;

namespace {

// Sum of the bin counts behind log2(count + 1) values.
double countsOf(const float* bins, int n) {
    // Each bin holds log2(count + 1), so exp2(bin) − 1 gives the count back, and rounding absorbs
    // the float error. For example, a bin of 3.0 gives 8 − 1 = 7 voxels. Summed over all bins, the
    // result should equal the voxel count.
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += std::round(std::exp2(double(bins[i])) - 1.0);
    return sum;
}

// Starting at 0 is enough because log2(count + 1) is never negative. With n = 0 the result is 0.
float largestBin(const float* bins, int n) {
    float m = 0.0f;
    for (int i = 0; i < n; ++i) m = bins[i] > m ? bins[i] : m;
    return m;
}

// A DICOM series of `slices` 2 × 3 slices whose pixels are `pixels` (stored
// values, 16 bits, signed or unsigned), one slice per millimetre.
template <typename T>
void writeSeries(const MorvaneTest::TempDir& dir, unsigned slices, const std::vector<T>& pixels,
                 uint16_t pixelRepresentation) {
    // Every slice gets the same pixels. Only the z of the backslash-separated position changes, by
    // 1 per slice, so the slices are 1 mm apart along the normal of the row (x) and column (y)
    // orientation. The files are named s0.dcm, s1.dcm and so on. An ASSERT failing in this void
    // helper only leaves the helper, and the calling test carries on.
    for (unsigned i = 0; i < slices; ++i) {
        MorvaneTest::DicomSliceSpec spec;
        spec.pixelRepresentation = pixelRepresentation;
        spec.pixelBytes = MorvaneTest::PixelBytes(pixels);
        spec.position = "0\\0\\" + std::to_string(i);
        spec.orientation = "1\\0\\0\\0\\1\\0";
        ASSERT_TRUE(MorvaneTest::WriteDicomSlice(dir.file("s" + std::to_string(i) + ".dcm"), spec));
    }
}

}  // namespace

TEST(Volume_rtLoad, RawChannelsAreLoadedPublishedAndReadAsNormalisedFloats) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    // 4 × 3 × 2 = 24 voxels. The intensity values are 0, 10, …, 230, except the two overridden
    // below.
    const uint3 r{4, 3, 2};
    std::vector<int16_t> intensity(24);
    for (int i = 0; i < 24; ++i) intensity[i] = static_cast<int16_t>(10 * i);
    intensity[0] = -5000;  // below the window
    intensity[5] = 9000;   // above it
    setIntensity(scene, dir, r, intensity, float3{1.0f, 2.0f, 4.0f});
    // The spacing scale multiplies the file spacing {1, 2, 4} into {0.5, 1, 2}. The inverse
    // spacing and the published LoadedSpacing are checked against these scaled values.
    block.SpacingScale = 0.5f;
    block.IntensityClamp = float2{-100.0f, 1000.0f};
    // The mask holds the extremes of the 16-bit range; masks are not clamped.
    std::vector<int16_t> mask(24);
    for (int i = 0; i < 24; ++i) mask[i] = static_cast<int16_t>(i);
    // Index 3 is voxel (3, 0, 0) and index 7 is voxel (3, 1, 0), which are the two texels fetched
    // further down.
    mask[3] = 32767;
    mask[7] = -32768;
    setMask(scene, dir, r, mask, InterpolationType::Nearest);

    ScopedVolume scoped;
    Volume_rt& v = scoped.volume;
    std::string log;
    ASSERT_TRUE(initializeQuietly(v, scene, &log));
    // The log reports exactly one voxel under −100 (−5000) and one over 1000 (9000).
    EXPECT_THAT(log, HasSubstr("1 voxel value lower the bound, and 1 voxel value higher the bound."));
    EXPECT_TRUE(v.m_IsGPU);

    EXPECT_TRUE(equal(v.m_Resolution, r));
    EXPECT_FLOAT_EQ(v.m_VoxelSpacing.x, 0.5f);
    EXPECT_FLOAT_EQ(v.m_VoxelSpacing.z, 2.0f);
    EXPECT_FLOAT_EQ(v.m_InvVoxelSpacing.x, 2.0f);
    EXPECT_FLOAT_EQ(v.m_InvResolution.y, 1.0f / 3.0f);
    EXPECT_TRUE(equal(block.LoadedResolution, r));
    EXPECT_FLOAT_EQ(block.LoadedSpacing.y, 1.0f);
    // After clamping, −5000 became −100 and 9000 became 1000. So the smallest and largest values
    // equal the window, and the range is 1100.
    EXPECT_FLOAT_EQ(v.m_Intensity.min, -100.0f);
    EXPECT_FLOAT_EQ(v.m_Intensity.max, 1000.0f);
    EXPECT_FLOAT_EQ(v.m_Intensity.range, 1100.0f);
    EXPECT_FLOAT_EQ(v.m_Intensity.invRange, 1.0f / 1100.0f);
    // The mask keeps the full 16-bit extremes because it is not clamped.
    EXPECT_FLOAT_EQ(v.m_Mask1.min, -32768.0f);
    EXPECT_FLOAT_EQ(v.m_Mask1.max, 32767.0f);

    // Both histograms published, every voxel counted, the buffers gone.
    for (int channel : {int(VolumeType::Intensity), int(VolumeType::Mask1)}) {
        SCOPED_TRACE(channel);
        const float* bins = block.Histogram.ChannelBins(channel);
        ASSERT_NE(bins, nullptr);
        // Both channels count all 24 voxels, whatever their value range. The published maximum
        // must be the tallest bin.
        EXPECT_DOUBLE_EQ(countsOf(bins, 256), 24.0);
        EXPECT_FLOAT_EQ(block.Histogram.Max[static_cast<size_t>(channel)], largestBin(bins, 256));
    }
    // The volume's own histogram buffers are freed once the bins have been handed to the scene
    // block.
    EXPECT_EQ(v.m_IntensityHistogram, nullptr);
    EXPECT_EQ(v.m_Mask1Histogram, nullptr);

    // The extremes read exactly ±1; every voxel comes back as sample × 32767.
    ASSERT_NE(v.m_Mask1Texture, nullptr);
    EXPECT_EQ(fetchVoxel(v.m_Mask1Texture, r, 3, 0, 0), 1.0f);
    EXPECT_EQ(fetchVoxel(v.m_Mask1Texture, r, 3, 1, 0), -1.0f);
    // The expected values become the clamped ones, so the whole grid can be compared with both the
    // texture and the host copy.
    intensity[0] = -100;
    intensity[5] = 1000;
    for (unsigned z = 0; z < r.z; ++z)
        for (unsigned y = 0; y < r.y; ++y)
            for (unsigned x = 0; x < r.x; ++x) {
                EXPECT_NEAR(voxelThroughTexture(v.m_IntensityTexture, r, x, y, z), intensity[indexOf(r, x, y, z)],
                            1e-3f);
                EXPECT_EQ(v.m_Intensity.data[indexOf(r, x, y, z)], intensity[indexOf(r, x, y, z)]);
            }
    // Filters follow the slots: intensity trilinear, mask nearest. Halfway
    // between voxels 1 and 2 of the first row (values 10 and 20, mask 1 and 2):
    EXPECT_NEAR(devTex3D<float>(v.m_IntensityTexture, 0.5f, 0.5f / 3, 0.25f) * 32767.0f, 15.0f, 1e-2f);
    // With nearest filtering, the same coordinate 2.0 selects voxel 2, whose mask value is 2.
    EXPECT_NEAR(devTex3D<float>(v.m_Mask1Texture, 0.5f, 0.5f / 3, 0.25f) * 32767.0f, 2.0f, 1e-3f);

    // Release frees everything; the flags stay; a second release does nothing.
    v.Release();
    EXPECT_EQ(v.m_Intensity.data, nullptr);
    EXPECT_EQ(v.m_Mask1.data, nullptr);
    EXPECT_EQ(v.m_IntensityArray, nullptr);
    EXPECT_EQ(v.m_Mask1Texture, nullptr);
    // Release clears the data and device handles but leaves the present flags as they were.
    EXPECT_TRUE(v.m_Intensity.present);
    EXPECT_TRUE(v.m_Mask1.present);
    // The second Release is checked by capturing its output and expecting nothing printed.
    testing::internal::CaptureStdout();
    v.Release();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Volume_rtLoad, HistogramMaximumIsTheLargestBinForBothChannels) {
    // Bins of width 255/256 over [0, 255]: 0 in bin 0, 1 in bin 1, the maximum in bin 255.
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    // On the CPU path, only host data is built, which keeps this histogram check free of device
    // objects.
    setCpu(scene);
    // There are 7 zeros, 11 ones and one 255, so 19 voxels. The bins are 0 → log2(8) = 3, 1 →
    // log2(12) and 255 → log2(2) = 1.
    std::vector<int16_t> voxels(7, 0);
    voxels.insert(voxels.end(), 11, 1);
    voxels.push_back(255);
    const uint3 r{19, 1, 1};
    setIntensity(scene, dir, r, voxels);
    // The same voxels go to the mask, so both channels must give identical bins.
    setMask(scene, dir, r, voxels);
    ScopedVolume scoped;
    ASSERT_TRUE(initializeQuietly(scoped.volume, scene));
    const VolumeHistogram& histogram = scene.m_MedicalVolumeDataPreset.Histogram;
    for (int channel : {int(VolumeType::Intensity), int(VolumeType::Mask1)}) {
        SCOPED_TRACE(channel);
        const float* bins = histogram.ChannelBins(channel);
        ASSERT_NE(bins, nullptr);
        EXPECT_FLOAT_EQ(bins[0], 3.0f);
        EXPECT_FLOAT_EQ(bins[1], std::log2(12.0f));
        EXPECT_FLOAT_EQ(bins[255], 1.0f);
        EXPECT_DOUBLE_EQ(countsOf(bins, 256), 19.0);
        // Not the progressive scene's running "+ 1" rule for the intensity.
        EXPECT_FLOAT_EQ(histogram.Max[static_cast<size_t>(channel)], std::log2(12.0f));
    }
    // On the CPU no device objects are made.
    EXPECT_FALSE(scoped.volume.m_IsGPU);
    // No device array or texture exists, yet the host voxels are still there.
    EXPECT_EQ(scoped.volume.m_IntensityArray, nullptr);
    EXPECT_EQ(scoped.volume.m_Mask1Texture, nullptr);
    EXPECT_NE(scoped.volume.m_Mask1.data, nullptr);
}

TEST(Volume_rtLoad, PermuteAtLoadKeepsTheLoadedGeometryInFileOrder) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    // This is 1,000,000 voxels. positionValue stays below 30011, so every value fits in int16.
    const uint3 r{100, 200, 50};
    setIntensity(scene, dir, r, positionVoxels(r), float3{1.0f, 2.0f, 3.0f});
    setMask(scene, dir, r, positionVoxels(r));
    block.Permute = uint3{2, 1, 0};
    block.Flip = uint3{0, 0, 1};  // applied after the permute, to the new z axis

    ScopedVolume scoped;
    Volume_rt& v = scoped.volume;
    std::string log;
    ASSERT_TRUE(initializeQuietly(v, scene, &log));
    EXPECT_THAT(log, HasSubstr("Rotate the volume by preset permute value."));
    EXPECT_THAT(log, HasSubstr("Flip the volume by preset flip value."));
    // Permute {2, 1, 0} swaps x and z. Resolution 100 × 200 × 50 becomes 50 × 200 × 100, and
    // spacing {1, 2, 3} becomes {3, 2, 1}.
    const uint3 nr{50, 200, 100};
    EXPECT_TRUE(equal(v.m_Resolution, nr));
    EXPECT_FLOAT_EQ(v.m_VoxelSpacing.x, 3.0f);
    EXPECT_FLOAT_EQ(v.m_VoxelSpacing.z, 1.0f);
    EXPECT_FLOAT_EQ(v.m_InvResolution.x, 1.0f / 50.0f);
    EXPECT_FLOAT_EQ(v.m_InvVoxelSpacing.x, 1.0f / 3.0f);
    // LoadedResolution and LoadedSpacing stay in file order after a permute applied at load.
    EXPECT_TRUE(equal(block.LoadedResolution, r));
    EXPECT_FLOAT_EQ(block.LoadedSpacing.x, 1.0f);
    EXPECT_FLOAT_EQ(block.LoadedSpacing.z, 3.0f);
    EXPECT_TRUE(equal(textureExtent(v.m_IntensityTexture), nr));
    EXPECT_TRUE(equal(textureExtent(v.m_Mask1Texture), nr));
    EXPECT_FLOAT_EQ(v.m_Bound.Max.x, 150.0f);  // 50 voxels of 3
    // New (i, j, k) is file voxel (99 − k, j, i): the new z axis is mirrored.
    for (const uint3& p : {uint3{0, 0, 0}, uint3{49, 199, 99}, uint3{7, 31, 60}}) {
        // For p = (7, 31, 60), the file voxel is (99 − 60, 31, 7) = (39, 31, 7). The tolerance is
        // looser because the values reach into the tens of thousands.
        const float expected = positionValue(r.x - 1 - p.z, p.y, p.x);
        EXPECT_NEAR(voxelThroughTexture(v.m_IntensityTexture, nr, p.x, p.y, p.z), expected, 1e-2f);
        EXPECT_NEAR(voxelThroughTexture(v.m_Mask1Texture, nr, p.x, p.y, p.z), expected, 1e-2f);
    }

    // The next permute writes the geometry of the voxels as they now lie.
    ASSERT_TRUE(block.ApplyPermute(uint3{1, 0, 2}));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(v.UpdatePermute(scene));
    // The log is only captured to keep it quiet; its content is not checked.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(equal(block.LoadedResolution, uint3{200, 50, 100}));
    EXPECT_FLOAT_EQ(block.LoadedSpacing.x, 2.0f);
}

TEST(Volume_rtLoad, RawMaskIsReadWithTheIntensityResolution) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{3, 2, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    // The file holds 12 voxels but the slot claims 2 × 2 × 2. The mask is still read as 3 × 2 × 2.
    setMask(scene, dir, uint3{2, 2, 2}, positionVoxels(r));  // the slot's own size is not used
    ScopedVolume scoped;
    ASSERT_TRUE(initializeQuietly(scoped.volume, scene));
    // Index 11 is 2 + 1·3 + 1·6, which is the last voxel (2, 1, 1). It would be missing if the
    // mask had been read with eight voxels.
    EXPECT_EQ(scoped.volume.m_Mask1.data[11], positionValue(2, 1, 1));
    EXPECT_TRUE(equal(textureExtent(scoped.volume.m_Mask1Texture), r));
}

TEST(Volume_rtLoad, UnsignedValuesAboveTheSignedRangeSaturateInsteadOfTurningNegative) {
    // 40000, 65535 and 32768 lie above the int16 range and all become 32767. Values that fit are
    // kept.
    const std::vector<uint16_t> stored{0, 100, 40000, 65535, 32767, 32768};
    const std::vector<int16_t> expected{0, 100, 32767, 32767, 32767, 32767};
    struct Case {
        const char* name;
        std::function<void(ScenePreset&, const MorvaneTest::TempDir&)> setup;
        uint3 resolution;
    };
    const Case cases[] = {
        {"raw ushort",
         [&](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             // setIntensity writes an empty intensity file and fills in the block. The next two
             // lines overwrite that file with the six unsigned values and mark the slot as UShort.
             setIntensity(scene, dir, uint3{3, 2, 1}, {});
             writeElements(dir.file("intensity.raw"), stored);
             setRawSlot(scene, VolumeType::Intensity, dir.file("intensity.raw"), uint3{3, 2, 1}, DataFormat::UShort);
         },
         uint3{3, 2, 1}},
        {"unsigned DICOM series",
         [&](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             // Pixel representation 0 means unsigned stored values. The two slices give a
             // resolution of 3 × 2 × 2.
             writeSeries(dir, 2, stored, 0);
             setDicomSlot(scene, VolumeType::Intensity, dir.path().string());
             scene.m_MedicalVolumeDataPreset.SpacingScale = 1.0f;
             // The window is wide enough that no value is clamped. The checked min and max
             // therefore come from saturation alone: 0 and 32767.
             scene.m_MedicalVolumeDataPreset.IntensityClamp = float2{-40000.0f, 70000.0f};
         },
         uint3{3, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::TempDir dir;
        ScenePreset scene;
        c.setup(scene, dir);
        ScopedVolume scoped;
        Volume_rt& v = scoped.volume;
        std::string log;
        ASSERT_TRUE(initializeQuietly(v, scene, &log)) << log;
        ASSERT_TRUE(equal(v.m_Resolution, c.resolution));
        // Only the first six voxels are compared; in the DICOM case these are the first slice.
        EXPECT_EQ(std::vector<int16_t>(v.m_Intensity.data, v.m_Intensity.data + 6), expected);
        EXPECT_FLOAT_EQ(v.m_Intensity.min, 0.0f);
        EXPECT_FLOAT_EQ(v.m_Intensity.max, 32767.0f);
        // Voxel (2, 0, 0) is index 2, which stored 40000. A saturated value reads as exactly 1.
        EXPECT_EQ(fetchVoxel(v.m_IntensityTexture, c.resolution, 2, 0, 0), 1.0f);
        EXPECT_EQ(fetchVoxel(v.m_IntensityTexture, c.resolution, 0, 1, 0), 1.0f);  // 65535
    }
}

TEST(Volume_rtLoad, FailuresEndWithTheirMessages) {
    const uint3 r{3, 2, 2};
    struct Case {
        const char* name;
        std::function<void(ScenePreset&, const MorvaneTest::TempDir&)> setup;
        DevFaultPlan plan;
        // Each message is searched for starting at the previous match, which enforces the order.
        std::vector<std::string> logged;  // in the log, in this order
        std::string last;                 // the last line
    };
    auto good = [r](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
        setIntensity(scene, dir, r, positionVoxels(r));
    };
    auto missingRaw = [r](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
        setIntensity(scene, dir, r, positionVoxels(r));
        // The real raw file is written, but the slot is then pointed at a name that does not
        // exist.
        scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Intensity].filePath = dir.file("missing.raw");
    };
    DevFaultPlan failAllocation;
    // The first device allocation fails.
    failAllocation.failAllocationAt = 1;
    DevFaultPlan nullAllocation;
    nullAllocation.nullAllocationAt = 2;  // the texture object
    DevFaultPlan failCopy;
    failCopy.failCopyAt = 2;  // the mask upload
    const Case cases[] = {
        {"intensity of another file type",
         [](ScenePreset& scene, const MorvaneTest::TempDir&) {
             VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Intensity];
             slot.present = true;
             slot.fileType = VolumeFileType::info;
         },
         {},
         {},
         "Unsupported volume data file type"},
        {"unreadable DICOM folder",
         [](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             // The temporary folder holds no slices, so no resolution can be derived.
             setDicomSlot(scene, VolumeType::Intensity, dir.path().string());
         },
         {},
         {},
         "Invalid resolution for dicom file"},
        {"unreadable raw file on the GPU", missingRaw, {}, {"Unable to read the file!"},
         "Error found when initializing data in GPU"},
        {"unreadable raw file on the CPU",
         [&](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             missingRaw(scene, dir);
             setCpu(scene);
         },
         {},
         {"Unable to read the file!"},
         "Error found when loading volume"},
        {"unreadable raw file with a permute",
         [&](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             missingRaw(scene, dir);
             // The read failure surfaces under the permute message instead of the plain loading
             // message.
             scene.m_MedicalVolumeDataPreset.Permute = uint3{2, 1, 0};
         },
         {},
         {},
         "Error found when rotating volume"},
        {"a permute that is no permutation",
         [&](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             good(scene, dir);
             scene.m_MedicalVolumeDataPreset.Permute = uint3{0, 0, 1};
         },
         {},
         {},
         "Error found when rotating volume"},
        {"constant intensity",
         [r](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             // All 12 voxels are 5. This gives a zero range, which the GPU initialisation rejects.
             setIntensity(scene, dir, r, std::vector<int16_t>(12, 5));
         },
         {},
         {},
         "Error found when initializing data in GPU"},
        {"DICOM mask of another resolution",
         [&](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             // Three slices of 3 × 2 give 3 × 2 × 3 against the intensity's 3 × 2 × 2.
             writeSeries(dir, 3, std::vector<int16_t>{1, 2, 3, 4, 5, 6}, 1);
             good(scene, dir);
             setDicomSlot(scene, VolumeType::Mask1, dir.path().string());
         },
         {},
         {"Mask1 has a different resolution than Intensity"},
         "Error found when initializing data in GPU"},
        {"mask of another file type",
         [&](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             good(scene, dir);
             VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Mask1];
             slot.present = true;
             slot.fileType = VolumeFileType::nii;
         },
         {},
         {"Unsupported volume data file type"},
         "Error found when initializing data in GPU"},
        {"mask while the intensity failed",
         [&](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             // Loading still reaches the mask after the intensity read has failed, so both
             // messages appear in order.
             missingRaw(scene, dir);
             VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Mask1];
             slot.present = true;
             slot.fileType = VolumeFileType::info;
         },
         {},
         {"Unable to read the file!", "Unsupported volume data file type"},
         "Error found when initializing data in GPU"},
        {"no device array", good, failAllocation,
         {"Cuda memory error: out of memory in MorvaneAlgorithm/RealTimeMoudle/Volume_rt"},
         "Error found when initializing data in GPU"},
        {"texture object reported without a result", good, nullAllocation, {"Cuda memory error: "},
         "Error found when initializing data in GPU"},
        {"mask upload fails",
         [&](ScenePreset& scene, const MorvaneTest::TempDir& dir) {
             good(scene, dir);
             setMask(scene, dir, r, positionVoxels(r));
         },
         failCopy, {"Cuda memcpy error: "}, "Error found when initializing data in GPU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::TempDir dir;
        ScenePreset scene;
        c.setup(scene, dir);
        ScopedVolume scoped;
        bool ok = true;
        std::string log;
        {
            // The fault plan is active only inside this block. The ScopedVolume outlives it, so
            // its Release runs without injected faults.
            FaultPlanGuard guard(c.plan);
            ok = initializeQuietly(scoped.volume, scene, &log);
        }
        // Every case must make Initialize return false.
        EXPECT_FALSE(ok);
        // A message that is missing sets at to npos, and every later search from npos then fails
        // as well.
        size_t at = 0;
        for (const std::string& message : c.logged) {
            at = log.find(message, at);
            EXPECT_NE(at, std::string::npos) << message << "\n" << log;
        }
        // The final line always names the error together with its source file.
        EXPECT_THAT(lastLine(log), HasSubstr(c.last + " in MorvaneAlgorithm/RealTimeMoudle/Volume_rt")) << log;
    }
}
