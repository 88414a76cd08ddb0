// The demo data: the written files read back through the program's own readers,
// the phantom's anatomy, the committed transfer function that colours its labels,
// repeatable output, and a folder that cannot be made.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DataMapper/CLTF.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"
#include "MorvaneGUI/Main/DemoAssets.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
using namespace MorvaneAlgorithm;
using MorvaneTest::ReadFile;
using MorvaneTest::TempDir;

namespace {

const char* const kAllFiles[] = {kDemoEnvironmentMap, kPresetEnvironmentMap, kDemoHeadInfo, kDemoHeadIntensity,
                                 kDemoHeadMask};

}  // namespace

TEST(DemoAssets, WrittenFilesReadBackThroughTheProgramsReaders) {
    TempDir dir;
    ASSERT_TRUE(WriteDemoAssets(dir.path().string()));

    // The head description names both raw files, at the phantom's size.
    std::vector<VolumeFile> files;
    float3 spacing{0, 0, 0};
    ASSERT_TRUE(readVolumeInfoFile(dir.file(kDemoHeadInfo), files, spacing));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].volumeType, VolumeType::Intensity);
    EXPECT_EQ(files[0].dataFormat, DataFormat::Short);
    EXPECT_EQ(files[1].volumeType, VolumeType::Mask1);
    EXPECT_EQ(files[1].dataFormat, DataFormat::UChar);
    EXPECT_EQ(files[1].interpolation, InterpolationType::Nearest);
    for (const VolumeFile& file : files) {
        EXPECT_EQ(file.resolution.x, kDemoHeadResolution.x);
        EXPECT_EQ(file.resolution.y, kDemoHeadResolution.y);
        EXPECT_EQ(file.resolution.z, kDemoHeadResolution.z);
    }
    EXPECT_FLOAT_EQ(spacing.x, kDemoHeadSpacing);
    EXPECT_FLOAT_EQ(spacing.z, kDemoHeadSpacing);
    const size_t voxels = size_t{kDemoHeadResolution.x} * kDemoHeadResolution.y * kDemoHeadResolution.z;
    EXPECT_EQ(ReadFile(files[0].filePath).size(), voxels * 2);
    EXPECT_EQ(ReadFile(files[1].filePath).size(), voxels);

    // Dropping the description on a view reloads the whole volume.
    MedicalVolumeDataPreset block;
    block.ReloadPath = dir.file(kDemoHeadInfo);
    bool fullReload = false;
    ASSERT_TRUE(block.PrepareReload(fullReload));
    EXPECT_TRUE(fullReload);
    EXPECT_TRUE(block.ChannelFiles[VolumeType::Mask1].present);

    // Both environment maps decode to the generated radiance (RGBE keeps about
    // 1% of each value).
    const std::vector<float> expected = GenerateEnvironmentMap(kEnvironmentMapWidth, kEnvironmentMapHeight);
    for (const char* map : {kDemoEnvironmentMap, kPresetEnvironmentMap}) {
        SCOPED_TRACE(map);
        unsigned width = 0, height = 0;
        const auto pixels = LoadHdrImageRGBA32F(dir.file(map), width, height, 8192, 8192);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(width, unsigned(kEnvironmentMapWidth));
        ASSERT_EQ(height, unsigned(kEnvironmentMapHeight));
        float brightest = 0.0f;
        for (size_t i = 0; i < size_t{width} * height; i += 97) {
            EXPECT_NEAR(pixels[i].x, expected[i * 3], 0.01f * expected[i * 3] + 1e-3f) << i;
            EXPECT_NEAR(pixels[i].z, expected[i * 3 + 2], 0.01f * expected[i * 3 + 2] + 1e-3f) << i;
            brightest = std::max(brightest, pixels[i].y);
        }
        // Windows and lamps light the scene: far above the walls' radiance.
        EXPECT_GT(brightest, 10.0f);
    }
}

TEST(DemoAssets, OutputIsTheSameOnEveryRun) {
    TempDir first, second;
    ASSERT_TRUE(WriteDemoAssets(first.path().string()));
    ASSERT_TRUE(WriteDemoAssets(second.path().string()));
    for (const char* file : kAllFiles) {
        const std::string bytes = ReadFile(first.file(file));
        EXPECT_FALSE(bytes.empty()) << file;
        EXPECT_TRUE(bytes == ReadFile(second.file(file))) << file;
    }
}

// Walking down the middle of the head from above the crown meets scalp, skull,
// fluid, brain and back out through the neck; every label occurs, and the
// intensity of every voxel is its label's value within the noise.
TEST(DemoAssets, PhantomHasAHeadsLayersAndEveryLabel) {
    const uint3 r = kDemoHeadResolution;
    const HeadPhantom head = GenerateHeadPhantom(r);
    ASSERT_EQ(head.labels.size(), size_t{r.x} * r.y * r.z);

    std::array<size_t, kHeadLabelMax + 1> counts{};
    for (size_t i = 0; i < head.labels.size(); ++i) {
        const uint8_t label = head.labels[i];
        ASSERT_LE(label, kHeadLabelMax);
        ++counts[label];
        const int expected = kHeadIntensity[label];
        ASSERT_LE(std::abs(head.intensity[i] - expected), label == kLabelBrain ? 12 : 4) << i;
    }
    for (int label = 0; label <= kHeadLabelMax; ++label) EXPECT_GT(counts[label], 0u) << label;
    EXPECT_GT(counts[kLabelBrain], counts[kLabelSkull]);

    // The labels met from the top of the box down through its centre, without repeats.
    std::vector<uint8_t> walk;
    const unsigned x = r.x / 2, z = r.z / 2;
    for (unsigned y = 0; y < r.y; ++y) {
        const uint8_t label = head.labels[x + r.x * (y + size_t{r.y} * z)];
        if (walk.empty() || walk.back() != label) walk.push_back(label);
    }
    ASSERT_GE(walk.size(), 5u);
    const std::vector<uint8_t> top(walk.begin(), walk.begin() + 5);
    EXPECT_EQ(top, (std::vector<uint8_t>{kLabelBackground, kLabelSoftTissue, kLabelSkull, kLabelCsf, kLabelBrain}));
    EXPECT_EQ(walk.back(), kLabelSoftTissue) << "the neck reaches the bottom of the box";

    // The face is at the front (small z): the eyes lie in the front half.
    EXPECT_EQ(HeadLabelAt(0.27f, 0.28f, -0.68f), kLabelEye);
    EXPECT_NE(HeadLabelAt(0.27f, 0.28f, 0.68f), kLabelEye);
}

// The committed transfer function: one Mask1 function that the scene check
// accepts, whose tables read each label's own look at the label's normalised
// position (the mask runs 0..kHeadLabelMax, so label i sits at i / kHeadLabelMax).
TEST(DemoAssets, CommittedTransferFunctionColoursEachLabel) {
    ScenePreset preset;
    ASSERT_TRUE(preset.LoadDataMapperText("Resources/Preset/brain-mask-tf.txt"));
    CltfManagerPreset& manager = preset.m_DataMapperPreset.m_CltfManagerPreset;
    ASSERT_EQ(manager.m_SLTF_Preset.size(), 1u);
    EXPECT_EQ(manager.m_SLTF_Preset[0].volumeType, VolumeType::Mask1);
    const std::vector<std::string> errors = MorvaneTest::CapturedErrors([&] { EXPECT_TRUE(manager.Inspect()); });
    EXPECT_TRUE(errors.empty());

    CLTF cltf;
    ASSERT_TRUE(cltf.Initialize(preset));
    ASSERT_TRUE(cltf.channelPresent[VolumeType::Mask1]);
    const SLTF& slot = cltf.sltf[VolumeType::Mask1];
    ASSERT_NE(slot.table[SltfTable::Opacity].scalar, nullptr);

    struct Look {
        uint8_t label;
        float minOpacity, maxOpacity;
    };
    const Look looks[] = {
        {kLabelBackground, 0.0f, 0.0f}, {kLabelSoftTissue, 0.01f, 0.1f}, {kLabelSkull, 0.1f, 0.5f},
        {kLabelCsf, 0.0f, 0.0f},        {kLabelBrain, 1.0f, 1.0f},       {kLabelEye, 0.3f, 0.9f},
    };
    for (const Look& look : looks) {
        // The texels that a linear fetch at the label's position blends.
        const float position = float(look.label) / float(kHeadLabelMax);
        const float texel = position * float(slot.tableSize) - 0.5f;
        const int low = std::max(0, int(std::floor(texel)));
        const int high = std::min(slot.tableSize - 1, low + 1);
        for (int entry : {low, high}) {
            const float opacity = slot.table[SltfTable::Opacity].scalar[entry];
            EXPECT_GE(opacity, look.minOpacity) << "label " << int(look.label) << " entry " << entry;
            EXPECT_LE(opacity, look.maxOpacity) << "label " << int(look.label) << " entry " << entry;
        }
    }
    // The brain is pink: more red than green or blue.
    const float4 brain = slot.table[SltfTable::Diffuse].color[int(0.8f * float(slot.tableSize))];
    EXPECT_GT(brain.x, brain.y + 0.2f);
    cltf.Release();
}

TEST(DemoAssets, FolderThatCannotBeMadeFailsWithAMessage) {
    TempDir dir;
    // A file where the first folder should go.
    MorvaneTest::WriteFile(dir.file("SceneGeometry-Demo"), "x");
    bool ok = true;
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { ok = WriteDemoAssets(dir.path().string()); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.text.find("Cannot create the folder"), std::string::npos) << log.text;
}
