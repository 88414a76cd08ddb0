#pragma once
// The Visualizer owns the device copy of the active scene object and renders frames
// with the renderer the preset names. The rendering thread creates one before it
// starts, stores the scene object of the preset's kind in it, calls Initialize
// (which allocates the device copy when the scene renders on the device) and from
// then on uses it between frames. Before every kernel launch the whole host scene
// object is copied into the device copy in one copy of its full size; the device
// copy is never copied back.
//
// Log lines name "MorvaneAlgorithm/Visualizer/Visualizer".
#include <cstdint>
#include <memory>

namespace MorvaneAlgorithm {

struct ScenePreset;
struct Scene_morvane;

struct Visualizer {
    int32_t m_SceneKind = 0;                          // SceneKindCode of the preset
    std::shared_ptr<Scene_morvane> m_Scene_morvane;   // the progressive scene (kind 0)
    Scene_morvane* m_Scene_morvane_GPU = nullptr;     // its device copy
    int32_t m_VisualizerType = 0;                     // renderer type
    bool m_IsGPU = false;                             // the renderer device is "GPU"

    Visualizer() = default;
    // Frees the device copy.
    ~Visualizer();
    Visualizer(const Visualizer&) = delete;
    Visualizer& operator=(const Visualizer&) = delete;

    // Renderer type, device and scene kind from the preset; on the device, the
    // device copy of the progressive scene (for kind 0). False (logged) when the
    // device memory cannot be had; the settings are taken all the same.
    bool Initialize(const ScenePreset& preset);
};

}  // namespace MorvaneAlgorithm
