// Grid and block effects with their pristine copy, the generated volume, and the
// saved ".info" + raw pairs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"
#include "VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;
using namespace VolumeInfoTest;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Reads every voxel back through the intensity texture with fetchVoxel and stores it at indexOf's
// position, so the result lines up element for element with hostVoxels and shows whether an effect
// reached the device copy as well as the host buffer.
std::vector<float> deviceVoxels(const VolumeInfo& info) {
    const uint3 r = info.m_Resolution;
    std::vector<float> out(voxelCount(r));
    for (unsigned z = 0; z < r.z; ++z)
        for (unsigned y = 0; y < r.y; ++y)
            for (unsigned x = 0; x < r.x; ++x)
                out[indexOf(r, x, y, z)] = fetchVoxel(info.m_Intensity.texture, r, x, y, z);
    return out;
}

// Copies voxelCount(m_Resolution) floats from the host intensity buffer, so it relies on the
// buffer holding at least the current resolution's voxels, as it does after InitializeData.
std::vector<float> hostVoxels(const VolumeInfo& info) {
    return std::vector<float>(info.m_Intensity.data, info.m_Intensity.data + voxelCount(info.m_Resolution));
}

}  // namespace

// On 9³ voxels whose values are all distinct, a 2-cell grid with thickness 1 must overwrite only
// the cell edges with one line value, on host and device alike, and a later grid of zero cells
// must bring back the loaded voxels exactly.
TEST(GridEffect, LinesWhereTwoAxesMeetAndARestoreWithZeroCells) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{9, 9, 9};
    const std::vector<float> loaded = positionVoxels(r);
    setIntensity(scene, dir, r, loaded);
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    // The line value is 10 above the largest loaded voxel, so no loaded voxel can be mistaken for
    // a line voxel.
    const float line = info.m_Intensity.max + 10.0f;

    ASSERT_TRUE(info.DrawGrid(uint3{2, 2, 2}, 1));
    EXPECT_TRUE(info.m_HasPristineIntensity);
    // With thickness 1 each plane is a single voxel wide.
    auto onPlane = [](unsigned v) { return v == 0 || v == 4 || v == 8; };  // step (9 − 1) / 2 = 4
    std::vector<float> expected = loaded;
    // A voxel becomes a line voxel only where at least two of its coordinates lie on a plane, so
    // the grid draws cell edges and not filled faces: (4, 0, 7) has x and y on planes and is a
    // line voxel, while (4, 1, 7) has only x and keeps its loaded value.
    for (unsigned z = 0; z < 9; ++z)
        for (unsigned y = 0; y < 9; ++y)
            for (unsigned x = 0; x < 9; ++x)
                if (int(onPlane(x)) + int(onPlane(y)) + int(onPlane(z)) >= 2) expected[indexOf(r, x, y, z)] = line;
    EXPECT_EQ(hostVoxels(info), expected);
    EXPECT_EQ(deviceVoxels(info), expected);
    // Drawing does not recompute the statistics, so the maximum still describes the loaded voxels
    // and the line value stays above it.
    EXPECT_FLOAT_EQ(info.m_Intensity.max, line - 10.0f);  // statistics unchanged

    // Zero cells on every axis restores the pristine copy that the first DrawGrid kept, on both
    // the host buffer and the texture.
    ASSERT_TRUE(info.DrawGrid(uint3{0, 0, 0}, 1));
    EXPECT_EQ(hostVoxels(info), loaded);
    EXPECT_EQ(deviceVoxels(info), loaded);
}

// Every refused grid must return false, print "Cannot draw a grid" and leave the previously drawn
// grid untouched; only after all refusals does the largest accepted grid get drawn.
TEST(GridEffect, GridsThatDoNotFitAreRefusedAndLeaveTheLook) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{9, 9, 9};
    setIntensity(scene, dir, r, positionVoxels(r));
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    ASSERT_TRUE(info.DrawGrid(uint3{2, 2, 2}, 1));
    // Snapshot of the drawn grid, compared after each refusal to prove nothing was written.
    const std::vector<float> drawn = hostVoxels(info);
    struct Case {
        uint3 cells;
        uint32_t thickness;
    };
    // The last case passes −1 through the unsigned parameter, so DrawGrid sees 4294967295.
    const Case refused[] = {
        {uint3{2, 2, 2}, 10},                           // thicker than the volume
        {uint3{9, 1, 1}, 1},                            // no room for 9 cells and a line
        {uint3{1, 1, 10}, 0},                           // more cells than voxels
        {uint3{2, 2, 2}, static_cast<uint32_t>(-1)},    // a negative thickness from the block
    };
    for (const Case& c : refused) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(info.DrawGrid(c.cells, c.thickness));
        EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Cannot draw a grid"));
        EXPECT_EQ(hostVoxels(info), drawn);
    }
    // The largest grid that fits: 8 cells and a line of 1 in 9 voxels.
    EXPECT_TRUE(info.DrawGrid(uint3{8, 8, 8}, 1));
}

// Three voxels 10, 20, 30 with block size 2 form the blocks {0, 1} and {2}; each voxel takes its
// block's first voxel, giving 10, 10, 30. Block size 1 must restore 10, 20, 30, which shows every
// block pass starts from the pristine voxels rather than the last result; size 0 is refused with
// its message.
TEST(BlockEffect, BlocksTakeTheirFirstVoxelAndStartFromThePristineVoxels) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    setIntensity(scene, dir, uint3{3, 1, 1}, std::vector<float>{10.0f, 20.0f, 30.0f});
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    ASSERT_TRUE(info.ApplyBlockResolution(2));
    EXPECT_EQ(hostVoxels(info), (std::vector<float>{10.0f, 10.0f, 30.0f}));
    EXPECT_EQ(deviceVoxels(info), (std::vector<float>{10.0f, 10.0f, 30.0f}));
    ASSERT_TRUE(info.ApplyBlockResolution(1));
    EXPECT_EQ(hostVoxels(info), (std::vector<float>{10.0f, 20.0f, 30.0f}));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(info.ApplyBlockResolution(0));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Invalid block resolution 0"));
}

// 70 × 65 × 33 = 150150 voxels; since 70 = 17 · 4 + 2, 65 = 16 · 4 + 1 and 33 = 8 · 4 + 1, the
// last block on each axis is partial. The expected value comes from the loaded voxels, not from
// the drawn grid, so any surviving grid line counts as a mismatch.
TEST(BlockEffect, LargeVolumeMatchesTheBlockRuleAfterAGrid) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{70, 65, 33};  // enough voxels for the parallel pass, sizes no multiple of 4
    const std::vector<float> loaded = positionVoxels(r);
    setIntensity(scene, dir, r, loaded);
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    ASSERT_TRUE(info.DrawGrid(uint3{3, 3, 3}, 2));
    ASSERT_TRUE(info.ApplyBlockResolution(4));  // the grid is gone: the pristine voxels are blocked
    // A single count over all voxels; voxel (69, 64, 32) must equal loaded voxel (68, 64, 32), the
    // first voxel of its partial block.
    size_t mismatches = 0;
    for (unsigned z = 0; z < r.z; ++z)
        for (unsigned y = 0; y < r.y; ++y)
            for (unsigned x = 0; x < r.x; ++x)
                mismatches +=
                    info.m_Intensity.data[indexOf(r, x, y, z)] != loaded[indexOf(r, x / 4 * 4, y / 4 * 4, z / 4 * 4)];
    EXPECT_EQ(mismatches, 0u);
}

// The pristine copy must be reordered by permute and flipped along with the volume, so restoring
// after both updates gives the loaded voxels in the new axis order and not in the old one; a
// volume without intensity voxels refuses both effects.
TEST(PristineIntensity, FollowsPermuteAndFlipAndNeedsIntensity) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{5, 4, 3};
    setIntensity(scene, dir, r, positionVoxels(r));
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    ASSERT_TRUE(info.DrawGrid(uint3{1, 1, 1}, 1));
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(block.ApplyPermute(uint3{2, 0, 1}));
    ASSERT_TRUE(info.UpdatePermute(scene));
    ASSERT_TRUE(block.ApplyFlip(uint3{1, 0, 0}));
    ASSERT_TRUE(info.UpdateFlip(scene));
    // The printed output of the updates is captured only to discard it; the return values are what
    // is checked.
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(info.DrawGrid(uint3{0, 0, 0}, 1));
    // The loaded voxels in the current axis order: new (i, j, k) is old (j, k, 2 − i).
    const uint3 nr = info.m_Resolution;
    // Permute {2, 0, 1} turns 5 × 4 × 3 into 3 × 5 × 4; new voxel (0, 0, 0) is old (0, 0, 2),
    // whose value is 2000000.
    ASSERT_TRUE(equal(nr, uint3{3, 5, 4}));
    for (unsigned k = 0; k < nr.z; ++k)
        for (unsigned j = 0; j < nr.y; ++j)
            for (unsigned i = 0; i < nr.x; ++i)
                EXPECT_EQ(info.m_Intensity.data[indexOf(nr, i, j, k)], float(j) + 1000.0f * k + 1000000.0f * (2 - i));

    // Without intensity voxels there is nothing to draw into.
    ScopedVolume empty;
    // Only a resolution is set and no intensity is loaded, so both effects must fail and print the
    // no-data message.
    empty.info.m_Resolution = uint3{4, 4, 4};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(empty.info.DrawGrid(uint3{1, 1, 1}, 1));
    EXPECT_FALSE(empty.info.ApplyBlockResolution(2));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("No pure volume data was obtained for processing!"));
}

// A host-only volume (ScopedVolume(false), as in the host-only device test) saves its mask as a
// ".info" text with CRLF line endings and a raw file of the exact float bytes, and the pair must
// read back through readVolumeInfoFile and readRawVolumeToFloat.
TEST(SavedVolumePair, MaskPairIsByteExactAndReadsBack) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{64, 64, 32};
    setIntensity(scene, dir, r, positionVoxels(r), float3{0.5f, 0.5f, 1.0f});
    std::vector<float> mask(voxelCount(r));
    // Mask values run from −0.5 to 5.5 in a repeating pattern of seven, none of them integers, so
    // the byte comparison checks real float bits.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = float(i % 7) - 0.5f;
    setMask(scene, dir, VolumeType::Mask1, r, mask, "mask.raw");
    ScopedVolume volume(false);
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));

    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    // The callers pass "Save/Output/": a doubled separator is fine.
    ASSERT_TRUE(info.SaveMask1Volume(out.string() + "/", "m"));
    // The spacing is printed in its shortest form ("0.5 0.5 1"), and the data line names the raw
    // file by its bare name.
    EXPECT_EQ(MorvaneTest::ReadFile((out / "m.info").string()),
              "resolution 64 64 32\r\nspacing 0.5 0.5 1\r\ndataformat float\r\ndata m.raw\r\n");
    const std::string raw = MorvaneTest::ReadFile((out / "m.raw").string());
    // 64 · 64 · 32 = 131072 floats at 4 bytes each is 524288 bytes, with no header.
    ASSERT_EQ(raw.size(), 524288u);
    EXPECT_EQ(std::memcmp(raw.data(), mask.data(), raw.size()), 0);

    std::vector<VolumeFile> files;
    float3 spacing{0, 0, 0};
    ASSERT_TRUE(readVolumeInfoFile((out / "m.info").string(), files, spacing));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(equal(files[0].resolution, r));
    EXPECT_EQ(files[0].dataFormat, DataFormat::Float);
    EXPECT_FLOAT_EQ(spacing.z, 1.0f);
    std::unique_ptr<float[]> back;
    ASSERT_TRUE(readRawVolumeToFloat(files[0].filePath, files[0].dataFormat, back, files[0].resolution));
    EXPECT_EQ(back[12345], mask[12345]);
}

// Saving a channel that does not exist must fail with that channel's message and create no file at
// all. Once the generated volume exists, a missing folder fails at the info file, and a directory
// named "m.raw" fails at the raw file after the info file was already written, which shows the
// info file is written first.
TEST(SavedVolumePair, MissingSourcesAndUnwritableFolders) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 3, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    struct Case {
        const char* name;
        bool (*save)(const VolumeInfo&, const std::string&);
        const char* message;
    };
    const Case cases[] = {
        {"mask 1", [](const VolumeInfo& v, const std::string& d) { return v.SaveMask1Volume(d, "m"); },
         "No Mask1 Volume Exists."},
        {"mask 2", [](const VolumeInfo& v, const std::string& d) { return v.SaveMask2Volume(d, "m"); },
         "No Mask2 Volume Exists."},
        {"generated", [](const VolumeInfo& v, const std::string& d) { return v.SaveGeneratedVolume(d, "m"); },
         "No Generated Volume Exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(c.save(info, out.string()));
        EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(c.message));
        // The folder stays empty after every refused save.
        EXPECT_TRUE(fs::is_empty(out));
    }
    ASSERT_TRUE(info.CreateGeneratedVolume());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(info.SaveGeneratedVolume((dir.path() / "no-such-folder").string(), "m"));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Fail to write to info file"));
    // The description is written but its raw file cannot be opened.
    fs::create_directory(out / "m.raw");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(info.SaveGeneratedVolume(out.string(), "m"));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Unable to open output file."));
    EXPECT_TRUE(fs::exists(out / "m.info"));
    info.ReleaseGeneratedVolume();
}

// A kernel writes the generated volume through its surface, the download brings it to the host
// buffer, and the save writes those bytes unchanged. A second creation must reuse every device
// object, and releasing must free the array.
TEST(GeneratedVolume, KernelFillsItThroughTheSurfaceAndItIsSaved) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{20, 18, 5};
    setIntensity(scene, dir, r, positionVoxels(r), float3{1.0f, 1.0f, 2.0f});
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    ASSERT_TRUE(info.CreateGeneratedVolume());
    // A copy of the handles, used to check reuse and later to try freeing the released array.
    const GeneratedVolumeData made = info.m_GeneratedVolume;
    ASSERT_NE(made.surface, nullptr);

    // A second creation allocates nothing: every allocation would fail now.
    {
        DevFaultPlan plan;
        plan.failAllocationAt = 1;
        FaultPlanGuard guard(plan);
        // With the first allocation set to fail, success here shows the existing buffers were kept
        // and nothing new was allocated.
        EXPECT_TRUE(info.CreateGeneratedVolume());
    }
    EXPECT_EQ(info.m_GeneratedVolume.data, made.data);
    EXPECT_EQ(info.m_GeneratedVolume.array, made.array);

    // The opacity kernel's shape: one thread per (x, y) column, 100 × normalised intensity.
    auto kernel = [](const DevThread& t, VolumeInfo v) {
        // The launch below rounds up to 2 × 2 blocks of 16 × 16 threads, covering 32 × 32 columns,
        // so threads with x ≥ 20 or y ≥ 18 must return.
        const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
        const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
        if (x >= v.m_Resolution.x || y >= v.m_Resolution.y) return;
        for (unsigned z = 0; z < v.m_Resolution.z; ++z) {
            // Sampling at (x + 0.5) · inverse resolution hits voxel centres, so linear filtering
            // returns the voxel value itself.
            const float s = devTex3D<float>(v.m_Intensity.texture, (x + 0.5f) * v.m_InvResolution.x,
                                            (y + 0.5f) * v.m_InvResolution.y, (z + 0.5f) * v.m_InvResolution.z);
            // The surface's x coordinate is in bytes, so it is x · sizeof(float).
            devSurf3Dwrite(100.0f * (s - v.m_Intensity.min) * v.m_Intensity.invRange, v.m_GeneratedVolume.surface,
                           int(x * sizeof(float)), int(y), int(z));
        }
    };
    ASSERT_EQ(devLaunchKernel(dim3((r.x + 15) / 16, (r.y + 15) / 16, 1), dim3(16, 16, 1), kernel, info),
              DevError::Success);
    ASSERT_EQ(devDeviceSynchronize(), DevError::Success);
    ASSERT_TRUE(info.DownloadGeneratedVolume());
    const float range = info.m_Intensity.range;
    // Voxel (19, 17, 4) holds the largest value and (0, 0, 0) the smallest, 0, so its normalised
    // value is exactly 1 and the stored value is 100.
    EXPECT_FLOAT_EQ(info.m_GeneratedVolume.data[indexOf(r, 19, 17, 4)], 100.0f);
    EXPECT_FLOAT_EQ(info.m_GeneratedVolume.data[indexOf(r, 3, 2, 1)], 100.0f * (3.0f + 2000.0f + 1000000.0f) / range);

    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    ASSERT_TRUE(info.SaveGeneratedVolume(out.string(), "sample"));
    EXPECT_EQ(MorvaneTest::ReadFile((out / "sample.info").string()),
              "resolution 20 18 5\r\nspacing 1 1 2\r\ndataformat float\r\ndata sample.raw\r\n");
    const std::string raw = MorvaneTest::ReadFile((out / "sample.raw").string());
    // 20 · 18 · 5 = 1800 floats, 7200 bytes.
    ASSERT_EQ(raw.size(), voxelCount(r) * 4);
    EXPECT_EQ(std::memcmp(raw.data(), info.m_GeneratedVolume.data, raw.size()), 0);

    EXPECT_TRUE(info.ReleaseGeneratedVolume());
    EXPECT_FALSE(info.m_GeneratedVolume.present);
    EXPECT_EQ(info.m_GeneratedVolume.surface, nullptr);
    // Freeing the old array again reports an invalid handle, which shows the release already freed
    // it.
    EXPECT_EQ(devFreeArray(made.array), DevError::InvalidResourceHandle);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(info.DownloadGeneratedVolume());
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("No Generated Volume Exists."));
}

// A generated volume keeps the resolution it was created with: after permute {1, 0, 2} turns 6 × 4
// × 2 into 4 × 6 × 2, download and save must refuse with "another resolution" and write no info
// file, while a new creation must take the new size.
TEST(GeneratedVolume, ItKeepsTheSizeOfItsCreation) {
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{6, 4, 2};
    setIntensity(scene, dir, r, positionVoxels(r));
    ScopedVolume volume;
    VolumeInfo& info = volume.info;
    ASSERT_TRUE(info.InitializeData(scene));
    ASSERT_TRUE(info.CreateGeneratedVolume());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(scene.m_MedicalVolumeDataPreset.ApplyPermute(uint3{1, 0, 2}));
    ASSERT_TRUE(info.UpdatePermute(scene));
    EXPECT_FALSE(info.DownloadGeneratedVolume());
    EXPECT_FALSE(info.SaveGeneratedVolume(dir.path().string(), "g"));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("another resolution"));
    EXPECT_FALSE(fs::exists(dir.path() / "g.info"));
    // Creating again gives one of the new size.
    ASSERT_TRUE(info.CreateGeneratedVolume());
    EXPECT_TRUE(equal(info.m_GeneratedVolume.resolution, uint3{4, 6, 2}));
    EXPECT_TRUE(info.DownloadGeneratedVolume());
    info.ReleaseGeneratedVolume();
}

// Whether the array allocation fails or the surface comes back null at the second allocation,
// creation must print "Cuda memory error: " and undo everything, leaving no present flag and no
// data, array or surface. The volume is built directly with m_IsGPU set, without ScopedVolume.
TEST(GeneratedVolume, FailedCreationLeavesNothingAndHostOnlyCreationIsKept) {
    struct Case {
        const char* name;
        DevFaultPlan plan;
    };
    DevFaultPlan arrayFails;
    arrayFails.failAllocationAt = 1;
    DevFaultPlan surfaceNull;
    surfaceNull.nullAllocationAt = 2;
    for (const Case& c : {Case{"array", arrayFails}, Case{"surface", surfaceNull}}) {
        SCOPED_TRACE(c.name);
        VolumeInfo info;
        info.m_IsGPU = true;
        info.m_Resolution = uint3{8, 8, 8};
        bool created = true;
        {
            FaultPlanGuard guard(c.plan);
            testing::internal::CaptureStdout();
            created = info.CreateGeneratedVolume();
            EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Cuda memory error: "));
        }
        EXPECT_FALSE(created);
        EXPECT_FALSE(info.m_GeneratedVolume.present);
        EXPECT_EQ(info.m_GeneratedVolume.data, nullptr);
        EXPECT_EQ(info.m_GeneratedVolume.array, nullptr);
        EXPECT_EQ(info.m_GeneratedVolume.surface, nullptr);
    }

    // On the host there is no array: a second creation keeps the first buffer.
    VolumeInfo host;
    // Without m_IsGPU the volume is host-only, so creation only allocates the host buffer.
    host.m_Resolution = uint3{8, 8, 8};
    ASSERT_TRUE(host.CreateGeneratedVolume());
    const float* buffer = host.m_GeneratedVolume.data;
    ASSERT_TRUE(host.CreateGeneratedVolume());
    EXPECT_EQ(host.m_GeneratedVolume.data, buffer);
    // Index 511 is the last of the 8 · 8 · 8 = 512 voxels, and it must read 0.
    EXPECT_EQ(host.m_GeneratedVolume.data[511], 0.0f);
    EXPECT_TRUE(host.ReleaseGeneratedVolume());
    EXPECT_EQ(host.m_GeneratedVolume.data, nullptr);
}
