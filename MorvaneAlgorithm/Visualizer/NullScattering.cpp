#include "MorvaneAlgorithm/Visualizer/NullScattering.h"

#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// The CPU device has no preview of its own for this renderer yet: that path
// renders nothing and returns true.
bool Visualizer::RenderNullScattering() {
    return RenderProgressiveFrame(*this, MV_KERNEL(Rendering_NullScattering_DEVICE), kNoHostSample);
}

}  // namespace MorvaneAlgorithm
