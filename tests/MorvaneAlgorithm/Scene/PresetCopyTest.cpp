// The render loop's copy of the shared scene description: a take copies the named
// blocks whole and leaves the others as earlier takes left them, and a volume
// load done on the copy hands back only what the load found.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "MorvaneAlgorithm/Scene/PresetCopy.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

using namespace MorvaneAlgorithm;

namespace {

// One block: how a panel edit changes it in the shared preset, and whether a
// preset shows that edit.
struct BlockRow {
    const char* name;
    uint32_t bit;
    std::function<void(ScenePreset&)> edit;
    std::function<bool(const ScenePreset&)> edited;
};

const std::vector<BlockRow>& blockRows() {
    static const std::vector<BlockRow> rows = {
        {"Camera", PresetBlock::Camera, [](ScenePreset& p) { p.m_CameraPreset.Fov = 61.0f; },
         [](const ScenePreset& p) { return p.m_CameraPreset.Fov == 61.0f; }},
        {"Film", PresetBlock::Film,
         [](ScenePreset& p) {
             p.m_FilmPreset.PendingWidth = 300;
             p.m_FilmPreset.PendingHeight = 200;
         },
         [](const ScenePreset& p) {
             return p.m_FilmPreset.PendingWidth == 300 && p.m_FilmPreset.PendingHeight == 200;
         }},
        {"Visualizer", PresetBlock::Visualizer, [](ScenePreset& p) { p.m_VisualizerPreset.shadow = 7.5f; },
         [](const ScenePreset& p) { return p.m_VisualizerPreset.shadow == 7.5f; }},
        {"Volume", PresetBlock::Volume,
         [](ScenePreset& p) { p.m_MedicalVolumeDataPreset.Bound = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}}; },
         [](const ScenePreset& p) {
             const VolumeBound& b = p.m_MedicalVolumeDataPreset.Bound;
             return b.start.x == 0.1f && b.end.z == 0.6f;
         }},
        {"Environment", PresetBlock::Environment,
         [](ScenePreset& p) { p.m_HdrEnvironmentLightPreset.ConstIlluminRadiance = {0.2f, 0.4f, 0.6f}; },
         [](const ScenePreset& p) { return p.m_HdrEnvironmentLightPreset.ConstIlluminRadiance.y == 0.4f; }},
        {"VisLights", PresetBlock::VisLights,
         [](ScenePreset& p) { p.m_VisLightManagerPreset.PointLights.emplace_back(); },
         [](const ScenePreset& p) { return p.m_VisLightManagerPreset.PointLights.size() == 1; }},
        {"DataMapper", PresetBlock::DataMapper,
         [](ScenePreset& p) { p.m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_PCMCLTF; },
         [](const ScenePreset& p) { return p.m_DataMapperPreset.DataMapperMode == DataMapperMode::DM_Mode_PCMCLTF; }},
        {"TrainingData", PresetBlock::TrainingData,
         [](ScenePreset& p) { p.m_DL_GenerateImageDataPreset.projectName = "taken"; },
         [](const ScenePreset& p) { return p.m_DL_GenerateImageDataPreset.projectName == "taken"; }},
    };
    return rows;
}

}  // namespace

TEST(PresetCopy, TakesTheNamedBlocksAndNoOther) {
    uint32_t all = 0;
    for (const BlockRow& row : blockRows()) all |= row.bit;
    EXPECT_EQ(all, uint32_t{PresetBlock::All});

    for (const BlockRow& row : blockRows()) {
        SCOPED_TRACE(row.name);
        ScenePreset shared;
        PresetCopy copy;
        for (const BlockRow& other : blockRows()) other.edit(shared);
        const ScenePreset& taken = copy.Take(shared, row.bit);
        for (const BlockRow& other : blockRows()) {
            EXPECT_EQ(other.edited(taken), other.bit == row.bit) << other.name;
        }
        // What the take left stays until the block is taken again.
        const ScenePreset& later = copy.Take(shared, 0);
        EXPECT_TRUE(row.edited(later));
    }
}

// Only the load's findings go back; the edits the panels made meanwhile (here
// the bound) stay.
TEST(PresetCopy, AVolumeLoadHandsBackWhatItFound) {
    ScenePreset shared, loaded;
    MedicalVolumeDataPreset& found = loaded.m_MedicalVolumeDataPreset;
    found.LoadedResolution = uint3{7, 8, 9};
    found.LoadedSpacing = float3{0.5f, 0.25f, 2.0f};
    found.ChannelFiles[VolumeType::GradientMagnitude].present = true;
    const std::vector<float> bins(found.Histogram.BinCount, 3.0f);
    found.Histogram.SetChannel(bins.data(), 3.0f, VolumeType::Intensity);
    found.Bound = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}};
    shared.m_MedicalVolumeDataPreset.Bound = {{0.2f, 0.2f, 0.2f}, {0.9f, 0.9f, 0.9f}};

    PublishVolumeLoad(shared, loaded);
    const MedicalVolumeDataPreset& block = shared.m_MedicalVolumeDataPreset;
    EXPECT_EQ(block.LoadedResolution.y, 8u);
    EXPECT_EQ(block.LoadedSpacing.z, 2.0f);
    EXPECT_TRUE(block.ChannelFiles[VolumeType::GradientMagnitude].present);
    ASSERT_NE(block.Histogram.ChannelBins(VolumeType::Intensity), nullptr);
    EXPECT_EQ(block.Histogram.ChannelBins(VolumeType::Intensity)[5], 3.0f);
    EXPECT_EQ(block.Bound.start.x, 0.2f);
}

// A dropped file prepared on the copy hands back the slots it filled: for a full
// reload every slot with the resolution and spacing, for a mask the Mask1 slot
// alone. The edits the panels made meanwhile (the bound, the intensity slot's
// interpolation when only a mask came) stay.
TEST(PresetCopy, APreparedReloadHandsBackItsSlots) {
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full reload" : "mask only");
        ScenePreset shared, prepared;
        MedicalVolumeDataPreset& edited = shared.m_MedicalVolumeDataPreset;
        edited.ChannelFiles[VolumeType::Intensity].filePath = "old.raw";
        edited.ChannelFiles[VolumeType::Intensity].interpolation = InterpolationType::Nearest;
        edited.Resolution = uint3{4, 4, 3};
        edited.VoxelSpacing = float3{1.0f, 1.0f, 3.0f};
        edited.Bound = {{0.2f, 0.2f, 0.2f}, {0.9f, 0.9f, 0.9f}};
        MedicalVolumeDataPreset& made = prepared.m_MedicalVolumeDataPreset;
        made.ChannelFiles[VolumeType::Intensity].filePath = "new.raw";
        made.ChannelFiles[VolumeType::Mask1].filePath = "new-mask.raw";
        made.ChannelFiles[VolumeType::Mask1].present = true;
        made.Resolution = uint3{64, 64, 32};
        made.VoxelSpacing = float3{0.5f, 0.5f, 1.0f};

        PublishReloadPrepared(shared, prepared, full);
        const MedicalVolumeDataPreset& block = shared.m_MedicalVolumeDataPreset;
        EXPECT_EQ(block.ChannelFiles[VolumeType::Mask1].filePath, "new-mask.raw");
        EXPECT_TRUE(block.ChannelFiles[VolumeType::Mask1].present);
        EXPECT_EQ(block.ChannelFiles[VolumeType::Intensity].filePath, full ? "new.raw" : "old.raw");
        EXPECT_EQ(block.Resolution.x, full ? 64u : 4u);
        EXPECT_EQ(block.VoxelSpacing.z, full ? 1.0f : 3.0f);
        if (!full) {
            EXPECT_EQ(block.ChannelFiles[VolumeType::Intensity].interpolation, InterpolationType::Nearest);
        }
        EXPECT_EQ(block.Bound.start.x, 0.2f);
    }
}
