#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"

#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneAlgorithm {

void DL_GenerateImageData::CreateHostPart() {
    if (host == nullptr) host = new DL_GenerateImageDataHost();
}

void DL_GenerateImageData::Release() {
    delete host;  // the stream closes with it
    host = nullptr;
}

bool DL_GenerateImageData::Initialize(const ScenePreset& preset) {
    const DL_GenerateImageDataPreset& block = preset.m_DL_GenerateImageDataPreset;
    finished = true;
    frameIndex = 0;
    mode = TrainingDataMode::Demo;
    gbuffersToExr = block.gbuffersToExr;
    renderingsToPng = block.renderingsToPng;
    colmapPoints3D = block.colmapPoints3D;
    saveSpp = block.saveSpp;
    startFrame = block.startFrame;
    return true;
}

bool DL_GenerateImageData::NextFrame(ScenePreset& /*preset*/, uint32_t /*spp*/) {
    // Only recording and replay apply poses; neither runs in the idle mode.
    return false;
}

}  // namespace MorvaneAlgorithm
