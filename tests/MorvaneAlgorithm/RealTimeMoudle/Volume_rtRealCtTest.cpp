// The Visible Human head CT of the shared data as a real-time volume.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Volume_rtFixture.h"

using namespace MorvaneAlgorithm;
using namespace Volume_rtTest;

TEST(Volume_rtRealCt, VisibleHumanHeadLoadsAsSixteenBitTextures) {
    MORVANE_REQUIRE_SHARED_DATA();
    ScenePreset scene;
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    setDicomSlot(scene, VolumeType::Intensity, MorvaneTest::SharedData("ct_vhp_male_head_jpegll"));
    block.SpacingScale = 0.5f;
    block.IntensityClamp = float2{-3000.0f, 5000.0f};
    ScopedVolume scoped;
    Volume_rt& v = scoped.volume;
    std::string log;
    ASSERT_TRUE(initializeQuietly(v, scene, &log)) << log;

    const uint3 r{512, 512, 245};
    ASSERT_TRUE(equal(v.m_Resolution, r));
    EXPECT_TRUE(equal(block.LoadedResolution, r));
    EXPECT_FLOAT_EQ(v.m_VoxelSpacing.x, 0.5f);  // 1 mm × the spacing scale
    EXPECT_FLOAT_EQ(v.m_VoxelSpacing.z, 0.5f);
    // Stored 0 … 4641 with intercept −1024.
    EXPECT_FLOAT_EQ(v.m_Intensity.min, -1024.0f);
    EXPECT_FLOAT_EQ(v.m_Intensity.max, 3617.0f);
    EXPECT_FLOAT_EQ(v.m_Intensity.invRange, 1.0f / 4641.0f);

    // vhm.1123 is slice 122; its pixel [256, 256] is HU 59 and [300, 256] HU 88.
    EXPECT_EQ(v.m_Intensity.data[indexOf(r, 256, 256, 122)], 59);
    EXPECT_NEAR(voxelThroughTexture(v.m_IntensityTexture, r, 256, 256, 122), 59.0f, 1e-3f);
    EXPECT_NEAR(voxelThroughTexture(v.m_IntensityTexture, r, 256, 300, 122), 88.0f, 1e-3f);
    // Air reads back as −1024, normalised to 0 the way the renderer does it.
    const float air = voxelThroughTexture(v.m_IntensityTexture, r, 0, 0, 0);
    EXPECT_NEAR(air, -1024.0f, 1e-2f);
    EXPECT_NEAR((air - v.m_Intensity.min) * v.m_Intensity.invRange, 0.0f, 1e-5f);

    // Every voxel is in the published histogram; the 30,244,328 air voxels
    // fill the first bin.
    const float* bins = block.Histogram.ChannelBins(VolumeType::Intensity);
    ASSERT_NE(bins, nullptr);
    double total = 0.0;
    for (int i = 0; i < 256; ++i) total += std::round(std::exp2(double(bins[i])) - 1.0);
    EXPECT_NEAR(total, 64225280.0, 1000.0);  // log2 in single precision blurs large counts
    EXPECT_GE(std::exp2(double(bins[0])), 30244328.0 * 0.999);
}
