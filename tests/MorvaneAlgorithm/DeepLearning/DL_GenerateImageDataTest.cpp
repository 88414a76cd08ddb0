// The training-frame generator's initialisation into the idle state.
#include <gtest/gtest.h>

#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

using namespace MorvaneAlgorithm;

TEST(DL_GenerateImageData, InitialiseGoesIdleWithTheBlocksSwitchesAndKeepsTheHostState) {
    ScenePreset preset;
    DL_GenerateImageDataPreset& block = preset.m_DL_GenerateImageDataPreset;
    block.saveSpp = 128;
    block.startFrame = 3;
    block.gbuffersToExr = true;
    block.renderingsToPng = false;
    block.colmapPoints3D = true;
    block.mode = TrainingDataMode::ReadAndRender;  // reaches the generator only through a mode change

    DL_GenerateImageData g;
    // The host part must exist before host->projectDir can be set.
    g.CreateHostPart();
    g.host->projectDir = "Save/Project";
    g.frameIndex = 9;
    g.finished = false;
    g.mode = TrainingDataMode::ReadAndRender;
    g.savedPose.cameraTranslate = float3{1.0f, 2.0f, 3.0f};
    // Initialize resets frameIndex, finished and mode, copies saveSpp, startFrame and the three
    // output switches from the preset's block, and leaves the host part and savedPose as they
    // were.
    EXPECT_TRUE(g.Initialize(preset));
    EXPECT_EQ(g.frameIndex, 0u);
    EXPECT_TRUE(g.finished);
    EXPECT_EQ(g.mode, TrainingDataMode::Demo);
    EXPECT_EQ(g.saveSpp, 128u);
    EXPECT_EQ(g.startFrame, 3u);
    EXPECT_TRUE(g.gbuffersToExr);
    EXPECT_FALSE(g.renderingsToPng);
    EXPECT_TRUE(g.colmapPoints3D);
    EXPECT_EQ(g.host->projectDir, "Save/Project");
    EXPECT_EQ(g.savedPose.cameraTranslate.y, 2.0f);
    // A finished generator in Demo mode yields no next frame.
    EXPECT_FALSE(g.NextFrame(preset, 1000, 1));
    g.Release();
    EXPECT_EQ(g.host, nullptr);
    // Release is called again after host is already null; the test requires only that this
    // returns.
    g.Release();
}
