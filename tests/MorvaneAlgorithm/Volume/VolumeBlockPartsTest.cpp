// The two records the volume block carries beside its own fields: the channel
// histograms and the octree settings with their check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Volume/Octree.h"
#include "MorvaneAlgorithm/Volume/VolumeHistogram.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using Messages = std::vector<std::string>;

// Valid top levels are 4 to 7. Each refusal must print the message for the bound it broke,
// followed by the octree source location.
TEST(OctreeCheckTopLevel, AcceptsFourToSevenAndNamesTheBrokenBound) {
    struct Case {
        uint32_t topLevel;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {4, true, nullptr},
        {5, true, nullptr},
        {6, true, nullptr},
        {7, true, nullptr},
        {3, false, "topLevel cannot be less than 4."},
        {0, false, "topLevel cannot be less than 4."},
        {8, false, "topLevel cannot be greater than or equal to 8."},
        // -1 as written in a document, read as unsigned.
        {static_cast<uint32_t>(-1), false, "topLevel cannot be greater than or equal to 8."},
    };
    // Stdout is captured per case, so an accepted level must print nothing at all.
    for (const Case& c : cases) {
        OctreeAttribute attribute;
        attribute.topLevel = c.topLevel;
        testing::internal::CaptureStdout();
        const bool ok = Octree::CheckTopLevel(attribute);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok) << c.topLevel;
        if (c.message == nullptr) {
            EXPECT_EQ(out, "") << c.topLevel;
        } else {
            // The unsigned reading of -1 is 4294967295, so it hits the upper bound, not the lower.
            EXPECT_NE(out.find(std::string(c.message) + " in MorvaneAlgorithm/Volume/Octree"), std::string::npos)
                << c.topLevel << ": " << out;
        }
    }
}

TEST(OctreeAttribute, ResetRestoresTheDefaults) {
    OctreeAttribute attribute;
    attribute.topLevel = 9;
    attribute.showAOctreeNode = true;
    attribute.showValidOctreeNodes = true;
    attribute.showOctreeNodeLevel = 3;
    attribute.nodeIndex = uint3{1, 2, 3};
    // Reset overwrites even an out-of-range topLevel, returning every field to its default: level
    // 6, both flags false, node level 0, index zero.
    attribute.Reset();
    EXPECT_EQ(attribute.topLevel, 6u);
    EXPECT_FALSE(attribute.showAOctreeNode);
    EXPECT_FALSE(attribute.showValidOctreeNodes);
    EXPECT_EQ(attribute.showOctreeNodeLevel, 0);
    // The components are unsigned, so a zero sum means each component is zero.
    EXPECT_EQ(attribute.nodeIndex.x + attribute.nodeIndex.y + attribute.nodeIndex.z, 0u);
}

TEST(VolumeHistogram, SetChannelAllocatesOnFirstUseCopiesAndReleases) {
    VolumeHistogram h;
    ASSERT_EQ(h.BinCount, 256u);
    for (int channel = 0; channel < VolumeHistogram::kChannelCount; ++channel) {
        // A new histogram holds no bins in any channel until one is set.
        EXPECT_EQ(h.ChannelBins(channel), nullptr);
    }

    std::vector<float> bins(256);
    for (size_t i = 0; i < bins.size(); ++i) bins[i] = static_cast<float>(i) * 0.5f;
    h.SetChannel(bins.data(), 127.5f, VolumeType::Mask1);
    const float* stored = h.ChannelBins(VolumeType::Mask1);
    ASSERT_NE(stored, nullptr);
    // The histogram must keep its own copy, so later changes to bins do not reach it.
    EXPECT_NE(stored, bins.data()) << "the histogram keeps its own copy";
    EXPECT_EQ(stored[0], 0.0f);
    EXPECT_EQ(stored[255], 127.5f);
    EXPECT_EQ(h.Max[VolumeType::Mask1], 127.5f);
    EXPECT_EQ(h.ChannelBins(VolumeType::Intensity), nullptr) << "other channels stay without bins";

    // A second load reuses the channel's array and replaces its values.
    std::vector<float> again(256, 2.0f);
    h.SetChannel(again.data(), 3.0f, VolumeType::Mask1);
    // Reloading a channel keeps the same storage and overwrites its values and maximum.
    EXPECT_EQ(h.ChannelBins(VolumeType::Mask1), stored);
    EXPECT_EQ(stored[10], 2.0f);
    EXPECT_EQ(h.Max[VolumeType::Mask1], 3.0f);

    // Channels outside the four are ignored.
    h.SetChannel(bins.data(), 9.0f, 4);
    h.SetChannel(bins.data(), 9.0f, -1);
    EXPECT_EQ(h.ChannelBins(4), nullptr);

    h.Release();
    for (int channel = 0; channel < VolumeHistogram::kChannelCount; ++channel) {
        EXPECT_EQ(h.ChannelBins(channel), nullptr);
        // Release frees each channel's storage, not just its contents, but BinCount stays 256.
        EXPECT_EQ(h.Bins[static_cast<size_t>(channel)].capacity(), 0u) << "storage is given back";
    }
    EXPECT_EQ(h.BinCount, 256u);
    // After Release, a channel can be set again without logging an error, and it gets new storage.
    EXPECT_TRUE(CapturedErrors([&] { h.SetChannel(bins.data(), 1.0f, VolumeType::Intensity); }).empty());
    EXPECT_NE(h.ChannelBins(VolumeType::Intensity), nullptr);
}
