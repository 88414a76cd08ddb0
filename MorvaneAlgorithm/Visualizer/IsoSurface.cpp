#include "MorvaneAlgorithm/Visualizer/IsoSurface.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// On the CPU device the iso-surface renderer shows the emission-absorption march
// shared by the volume renderers (CpuPreview.h).
bool Visualizer::RenderIsoSurface() {
    return RenderProgressiveFrame(*this, MV_KERNEL(IsoSurface_DEVICE), EmissionAbsorptionHostSample);
}

}  // namespace MorvaneAlgorithm
