/*
 * Checks that Reset brings every field of DL_GenerateImageDataPreset back to its default after all
 * of them were changed.
 */
#include <gtest/gtest.h>

#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageDataPreset.h"

using namespace MorvaneAlgorithm;

TEST(DL_GenerateImageDataPreset, ResetRestoresEveryDefault) {
    DL_GenerateImageDataPreset p;
    // Every field is moved off its default, so a field that Reset misses shows up below.
    p.saveFolder = "x/";
    p.projectName = "y";
    p.mode = TrainingDataMode::ReadAndRender;
    p.saveSpp = 64;
    p.startFrame = 3;
    p.gbuffersToExr = p.renderingsToPng = p.colmapPoints3D = false;
    p.spiralScale = 1;
    p.maxPointsPerVoxel = 9;
    p.overwriteMotion = false;
    p.request = TrainingDataRequest::FullNeRFTrajectory;
    p.Reset();
    EXPECT_EQ(p.saveFolder, "Save/RenderedImages/DLData/");
    EXPECT_EQ(p.projectName, "project1");
    // mode and request compare equal to 0, the value of their default enumerators.
    EXPECT_EQ(p.mode, 0);
    EXPECT_EQ(p.saveSpp, 1u);
    EXPECT_EQ(p.startFrame, 0u);
    EXPECT_TRUE(p.gbuffersToExr && p.renderingsToPng && p.colmapPoints3D);
    EXPECT_EQ(p.spiralScale, 70.0f);
    EXPECT_EQ(p.maxPointsPerVoxel, 2);
    EXPECT_TRUE(p.overwriteMotion);
    EXPECT_EQ(p.request, 0);
}
