#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageDataPreset.h"

namespace MorvaneAlgorithm {

void DL_GenerateImageDataPreset::Reset() {
    saveFolder = "Save/RenderedImages/DLData/";
    projectName = "project1";
    mode = TrainingDataMode::Demo;
    saveSpp = 1;
    startFrame = 0;
    gbuffersToExr = true;
    renderingsToPng = true;
    colmapPoints3D = true;
    spiralScale = 70.0f;
    maxPointsPerVoxel = 2;
    overwriteMotion = true;
    request = TrainingDataRequest::SpiralTrajectory;
}

}  // namespace MorvaneAlgorithm
