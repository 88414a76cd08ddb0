/*
 * Builds, sets up and tears down the real-time scene. Create hands out a shared pointer whose
 * deleter does the teardown. Initialize fills the members from a preset in a fixed order and
 * reports success only when every step succeeded. ReleaseResources frees the heavy members but
 * leaves the object ready for another Initialize.
 */
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime";

}  // namespace

std::shared_ptr<Scene_realtime> Scene_realtime::Create() {
    // The teardown sits in the deleter because the scene must stay trivially copyable and so has
    // no destructor.
    return std::shared_ptr<Scene_realtime>(new Scene_realtime(), [](Scene_realtime* s) {
        s->ReleaseResources();
        s->m_Film.FinalRelease();
        delete s;
    });
}

bool Scene_realtime::Initialize(ScenePreset& preset) {
    // Set before any step runs, so it holds even when a later step fails.
    m_IsGPU = preset.IsGPUDevice();
    bool ok = true;
    // Each step is announced even when an earlier one failed; it then does not run.
    auto step = [&ok](const char* announcement, auto&& run) {
        MV_LOG_INFO(announcement);
        // Only run is skipped after a failure; the announcement above is still logged.
        if (ok) ok = run();
    };
    step("Initialize Visualizer...", [&] {
        // The && means the shading is only updated once the parameters updated successfully.
        return m_VisualizerParameters.UpdateParameters(preset) && m_VisualizerParameters.UpdateShading(preset);
    });
    step("Initialize Scene Camera...", [&] { return m_Camera.Initialize(preset); });
    step("Initialize Scene Film...", [&] { return m_Film.Initialize(preset); });
    step("Initialize Volume...", [&] { return m_Volume.Initialize(preset); });
    step("Initialize Scalar Linear TransferFunction...", [&] { return m_CLTF.Initialize(preset); });
    step("Initialize Light...", [&] { return m_VisLightManager.Initialize(preset); });
    step("Initialize HDR Environment...", [&] { return m_HdrEnvironmentLight.Initialize(preset); });
    return ok;
}

void Scene_realtime::ReleaseResources() {
    m_Volume.Release();
    m_CLTF.Release();
    m_HdrEnvironmentLight.Release();
    m_Film.Release();
}

void Scene_realtime::SetEnable(bool enable) { m_Enable = enable; }

bool Scene_realtime::KeepRendering() const { return true; }

}  // namespace MorvaneAlgorithm
