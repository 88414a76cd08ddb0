#include "MorvaneAlgorithm/Visualizer/MeshPathTracing.h"

#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// The CPU device's preview of this renderer belongs to the serial host paths; until
// it is there, a CPU frame renders nothing.
bool Visualizer::RenderMeshPathTracing() {
    return RenderProgressiveFrame(*this, MV_KERNEL(Rendering_MeshPathTracing_DEVICE), kNoHostSample);
}

}  // namespace MorvaneAlgorithm
