#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageDataPreset.h"

#include <filesystem>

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

std::string TrainingRequestFolder(const DL_GenerateImageDataPreset& request) {
    // The writers join with "/" onto a folder that ends in one (or more): the
    // user is shown the folder that names.
    return (std::filesystem::path(request.saveFolder + "/" + request.projectName).lexically_normal()).generic_string();
}

}  // namespace MorvaneAlgorithm
