#include "MorvaneAlgorithm/Visualizer/NonPhotorealisticRenderer.h"

#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// On the CPU device the renderer uses the serial emission-absorption march shared
// by the volume renderers, which its own unit provides.
bool Visualizer::RenderNonPhotorealistic() {
    return RenderProgressiveFrame(*this, MV_KERNEL(Rendering_NonPhotorealisticRenderer_DEVICE), kNoHostSample,
                                  kNonPhotorealisticFrame);
}

}  // namespace MorvaneAlgorithm
