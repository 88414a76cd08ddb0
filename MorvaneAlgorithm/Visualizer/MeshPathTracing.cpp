#include "MorvaneAlgorithm/Visualizer/MeshPathTracing.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// On the CPU device the renderer shows its preview (primary hits coloured by their
// normals).
bool Visualizer::RenderMeshPathTracing() {
    return RenderProgressiveFrame(*this, MV_KERNEL(Rendering_MeshPathTracing_DEVICE), MeshNormalHostSample);
}

}  // namespace MorvaneAlgorithm
