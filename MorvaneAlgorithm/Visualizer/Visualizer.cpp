#include "MorvaneAlgorithm/Visualizer/Visualizer.h"

#include <string>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Visualizer/Visualizer";

}  // namespace

Visualizer::~Visualizer() {
    // Failures of the release are not reported: nothing could act on them here.
    if (m_Scene_morvane_GPU != nullptr) devFree(m_Scene_morvane_GPU);
    m_Scene_morvane_GPU = nullptr;
}

bool Visualizer::Initialize(const ScenePreset& preset) {
    m_VisualizerType = preset.m_VisualizerPreset.VisualizerType;
    m_IsGPU = preset.IsGPUDevice();
    m_SceneKind = preset.SceneKind();
    if (!m_IsGPU || m_SceneKind != SceneKindCode::Morvane || m_Scene_morvane_GPU != nullptr) return true;
    Scene_morvane* device = nullptr;
    DevError err = devMalloc(&device, sizeof(Scene_morvane));
    err = devRequireResult(err, device);
    if (err != DevError::Success) {
        MV_LOG_ERROR(std::string("Cuda memory error: ") + devGetErrorString(err));
        return false;
    }
    m_Scene_morvane_GPU = device;
    return true;
}

}  // namespace MorvaneAlgorithm
