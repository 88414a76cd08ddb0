#include "MorvaneAlgorithm/Visualizer/IsoSurface.h"

#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// On the CPU device the iso-surface renderer uses the serial emission-absorption
// march shared by the volume renderers, which its own unit provides.
bool Visualizer::RenderIsoSurface() { return RenderProgressiveFrame(*this, MV_KERNEL(IsoSurface_DEVICE), kNoHostSample); }

}  // namespace MorvaneAlgorithm
