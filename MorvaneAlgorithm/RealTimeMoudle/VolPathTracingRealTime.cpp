#include "MorvaneAlgorithm/RealTimeMoudle/VolPathTracingRealTime.h"

#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

bool Visualizer::RenderRealTimeRealisticDVR() {
    const OpacityTexelMask mask =
        m_Scene_realtime != nullptr ? MakeRealTimeOpacityMask(*m_Scene_realtime) : OpacityTexelMask{};
    return RenderRealTimeFrame(*this, [mask](const DevThread& t, const Scene_realtime* scene) {
        Rendering_RealTimeRealisticDVR_DEVICE(t, scene, mask);
    });
}

}  // namespace MorvaneAlgorithm
