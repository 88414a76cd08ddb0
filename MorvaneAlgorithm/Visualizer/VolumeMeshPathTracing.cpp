#include "MorvaneAlgorithm/Visualizer/VolumeMeshPathTracing.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// On the CPU device the renderer shows its preview (the volume's box).
bool Visualizer::RenderVolumeMeshPathTracing() {
    return RenderProgressiveFrame(*this, MV_KERNEL(Rendering_VolumeMeshPathTracing_DEVICE), VolumeBoxHostSample);
}

}  // namespace MorvaneAlgorithm
