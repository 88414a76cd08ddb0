#include "MorvaneAlgorithm/Visualizer/NonPhotorealisticRenderer.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// On the CPU device the renderer shows the emission-absorption preview shared by
// the volume renderers.
bool Visualizer::RenderNonPhotorealistic() {
    return RenderProgressiveFrame(*this, MV_KERNEL(Rendering_NonPhotorealisticRenderer_DEVICE), EmissionAbsorptionHostSample,
                                  kNonPhotorealisticFrame);
}

}  // namespace MorvaneAlgorithm
