#include "MorvaneAlgorithm/Visualizer/NonPhotorealisticRenderer.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RayCasting.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// On the CPU device the renderer shows the emission-absorption preview shared by
// the volume renderers.
bool Visualizer::RenderNonPhotorealistic() {
    const OpacityTexelMask mask =
        m_Scene_morvane != nullptr ? MakeOpacityTexelMask(*m_Scene_morvane) : OpacityTexelMask{};
    return RenderProgressiveFrame(
        *this,
        [mask](const DevThread& t, const Scene_morvane* scene) {
            Rendering_NonPhotorealisticRenderer_DEVICE(t, scene, mask);
        },
        EmissionAbsorptionHostSample, kNonPhotorealisticFrame);
}

}  // namespace MorvaneAlgorithm
