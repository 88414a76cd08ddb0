/*
 * Implements the progressive scene's lifetime and loop checks. Create builds the scene with a
 * shared owner whose deleter releases its resources, and Initialize brings the members up from the
 * preset in order. RestartAccumulation and KeepRendering let the render loop reset and bound the
 * film's sample count.
 */
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"

#include <cstdint>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Scene/Scene_morvane";

}  // namespace

std::shared_ptr<Scene_morvane> Scene_morvane::Create() {
    Scene_morvane* scene = new Scene_morvane();
    // The generator's host part is created before ownership is handed over, so the deleter's
    // Release has a created part to pair with.
    scene->m_DL_GenerateImageData.CreateHostPart();
    return std::shared_ptr<Scene_morvane>(scene, [](Scene_morvane* s) {
        s->ReleaseResources();
        s->m_DL_GenerateImageData.Release();
        delete s;
    });
}

bool Scene_morvane::Initialize(ScenePreset& preset) {
    m_IsGPU = preset.IsGPUDevice();
    // The && chain stops at the first false, so later members stay uninitialised and the error
    // line is logged once.
    const bool ok = m_VisualizerParameters.Initialize(preset) &&  //
                    m_Camera.Initialize(preset) &&                //
                    m_Film.Initialize(preset) &&                  //
                    m_Filter.Initialize(preset) &&                //
                    m_MaterialTable.Initialize(preset) &&         //
                    m_Volume.Initialize(preset) &&                //
                    m_VisLightManager.Initialize(preset) &&       //
                    m_HdrEnvironmentLight.Initialize(preset) &&   //
                    m_ShapeContainer.Initialize(preset) &&        //
                    m_DataMapper.Initialize(preset) &&            //
                    m_DL_GenerateImageData.Initialize(preset);
    if (!ok) MV_LOG_ERROR("Error Found in Scene Morvane Initialization!");
    return ok;
}

void Scene_morvane::ReleaseResources() {
    m_Film.Release();
    m_Filter.Release();
    m_Volume.Release();
    m_DataMapper.Release();
    m_ShapeContainer.Release();
    m_MaterialTable.Release();
    m_HdrEnvironmentLight.Release();
}

void Scene_morvane::SetEnable(bool enable) { m_Enable = enable; }

void Scene_morvane::RestartAccumulation() {
    m_Film.spp = 0;
    m_DL_GenerateImageData.AccumulationRestarted();
}

bool Scene_morvane::KeepRendering() const {
    // The limit is widened with its sign, so a negative one compares as a huge
    // count that is never reached.
    const uint64_t limit = static_cast<uint64_t>(static_cast<int64_t>(m_Film.maxSpp));
    // Example: with sppLimitOn and maxSpp 256, rendering continues through spp 255 and stops at
    // 256; with maxSpp -1 the limit becomes 2^64 - 1.
    return m_Enable && !(m_Film.sppLimitOn && m_Film.spp >= limit);
}

}  // namespace MorvaneAlgorithm
