#include "MorvaneAlgorithm/Visualizer/NullScattering.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// On the CPU device the path tracer shows the emission-absorption preview.
bool Visualizer::RenderNullScattering() {
    return RenderProgressiveFrame(*this, MV_KERNEL(Rendering_NullScattering_DEVICE), EmissionAbsorptionHostSample);
}

}  // namespace MorvaneAlgorithm
