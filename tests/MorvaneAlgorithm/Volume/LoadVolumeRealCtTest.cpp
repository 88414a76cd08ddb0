// The volume tool on a real CT series: load, statistics, normalisation and the
// PNG export of every axial slice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
namespace fs = std::filesystem;

// Runs the volume tool end to end on a 245-slice DICOM head series: reading, statistics, a copy
// into the processed buffer, normalisation to [0, 1] and PNG export of each axial slice. Voxels
// are indexed as x + 512·y + 512·512·z, so one voxel can be followed from the original data
// through the normalised data into its exported image. Each step is ASSERTed, so a failure stops
// the test before later steps read that step's buffers.
TEST(LoadVolumeRealCt, LoadsNormalisesAndExportsSlices) {
    MORVANE_REQUIRE_SHARED_DATA();
    std::vector<std::string> files;
    ListFilesWithSuffix(MorvaneTest::SharedData("ct_vhp_male_head_jpegll"), files, ".dcm", 0);
    LoadVolume v;
    ASSERT_TRUE(v.ReadDicomSeries(files));
    ASSERT_EQ(v.m_Resolution.x, 512u);
    ASSERT_EQ(v.m_Resolution.y, 512u);
    ASSERT_EQ(v.m_Resolution.z, 245u);
    EXPECT_EQ(v.GetDataFormatName(StorageType::AsLoaded), "short");
    // vhm.1123 is slice 122; its stored [row 256, column 256] is 1083 (HU 59) and
    // [row 300, column 256] 1112 (HU 88).
    const size_t slice122 = size_t{512} * 512 * 122;
    // Voxel x = 256, y = 256 of slice 122; the original data already holds HU, not the stored
    // value.
    EXPECT_EQ(v.m_OriginalData[slice122 + 256 + 512 * 256], 59.0f);
    EXPECT_EQ(v.m_OriginalData[slice122 + 256 + 512 * 300], 88.0f);

    ASSERT_TRUE(v.ComputeStatistics());
    EXPECT_EQ(v.m_DataMin, -1024.0f);
    EXPECT_EQ(v.m_DataMax, 3617.0f);

    ASSERT_TRUE(v.CopyOriginalToProcessed());
    ASSERT_TRUE(v.Normalize(0.0f, 1.0f));
    // The processed range keeps the values from before normalisation, -1024 and 3617, not 0 and 1.
    EXPECT_EQ(v.m_ProcessedMin, -1024.0f);
    EXPECT_EQ(v.m_ProcessedMax, 3617.0f);
    // (59 − (−1024)) / (3617 − (−1024)) = 1083 / 4641 ≈ 0.233.
    EXPECT_FLOAT_EQ(v.m_ProcessedData[slice122 + 256 + 512 * 256], 1083.0f / 4641.0f);
    // Voxel 0 maps to exactly 0, so it holds the series minimum of -1024.
    EXPECT_EQ(v.m_ProcessedData[0], 0.0f);

    // Soft-tissue window [0, 100]: HU 59 becomes grey trunc(0.59 · 255.9) = 150,
    // HU 88 grey 225, air black.
    MorvaneTest::TempDir dir;
    ASSERT_TRUE(v.SaveSlicesToPng(dir.path().string(), "ct", 2, false, 0.0f, 100.0f, false, false));
    size_t pngs = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) pngs += e.path().extension() == ".png";
    EXPECT_EQ(pngs, 245u);
    for (const char* name : {"ct-[0].png", "ct-[244].png"}) EXPECT_TRUE(fs::exists(dir.file(name))) << name;
    unsigned width = 0, height = 0;
    const auto image = LoadImageRGBA8(dir.file("ct-[122].png"), width, height);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(width, 512u);
    EXPECT_EQ(height, 512u);
    // Reads the red byte of an RGBA pixel; for these grey pixels it stands for all three colour
    // bytes.
    const auto greyAt = [&](unsigned x, unsigned y) { return int(image[(x + size_t{width} * y) * 4]); };
    EXPECT_EQ(greyAt(256, 256), 150);
    // 88 / 100 · 255.9 = 225.19, truncated to 225.
    EXPECT_EQ(greyAt(256, 300), 225);
    EXPECT_EQ(greyAt(0, 0), 0);
}
