#include "MorvaneAlgorithm/RealTimeMoudle/VolPathTracingRealTime.h"

#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

bool Visualizer::RenderRealTimeRealisticDVR() {
    return RenderRealTimeFrame(*this, MV_KERNEL(Rendering_RealTimeRealisticDVR_DEVICE));
}

}  // namespace MorvaneAlgorithm
