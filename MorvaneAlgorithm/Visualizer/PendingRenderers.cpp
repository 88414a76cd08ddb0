// Frame functions of the renderers whose kernels and CPU samples are not built
// yet: each renders nothing and returns true. A renderer's own unit takes over
// its function, naming its kernel and sample (see RendererFrame.h).
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

bool Visualizer::RenderRayCasting() { return RenderProgressiveFrame(*this, kNoKernel, kNoHostSample); }

bool Visualizer::RenderNullScattering() { return RenderProgressiveFrame(*this, kNoKernel, kNoHostSample); }

bool Visualizer::RenderNonPhotorealistic() {
    return RenderProgressiveFrame(*this, kNoKernel, kNoHostSample, kNonPhotorealisticFrame);
}

bool Visualizer::RenderVolumeMeshPathTracing() { return RenderProgressiveFrame(*this, kNoKernel, kNoHostSample); }

bool Visualizer::RenderRealTimeRealisticDVR() { return RenderRealTimeFrame(*this, kNoKernel); }

}  // namespace MorvaneAlgorithm
