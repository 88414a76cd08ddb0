// Frame functions of the renderers whose kernels are not built yet: on the
// device each renders nothing and returns true; on the CPU each shows its
// preview (CpuPreview.h). A renderer's own unit takes over its function, naming
// its kernel and keeping its preview (see RendererFrame.h).
#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

bool Visualizer::RenderVolumeMeshPathTracing() {
    return RenderProgressiveFrame(*this, kNoKernel, VolumeBoxHostSample);
}

}  // namespace MorvaneAlgorithm
