/*
 * Renders one real-time frame with the packet kernel when it is both allowed and supported, else
 * with one thread per pixel. Both kernels get the same opacity mask, built once on the host.
 */
#include "MorvaneAlgorithm/RealTimeMoudle/VolPathTracingRealTime.h"

#include "MorvaneAlgorithm/RealTimeMoudle/RealTimePacket.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

bool Visualizer::RenderRealTimeRealisticDVR() {
    const OpacityTexelMask mask =
        m_Scene_realtime != nullptr ? MakeRealTimeOpacityMask(*m_Scene_realtime) : OpacityTexelMask{};
    if (RealTimePacketsAllowed() && RealTimePacketsSupported()) {
        // The block's x size is divided by kRealTimePacket because each thread covers that many
        // neighbouring pixels: 16 / 8 gives 2 threads across a 16-pixel-wide block.
        return RenderRealTimeFrame(
            *this,
            [mask](const DevThread& t, const Scene_realtime* scene) {
                Rendering_RealTimeRealisticDVR_Packet(t, scene, mask);
            },
            dim3(kFilmBlock.x / kRealTimePacket, kFilmBlock.y, 1));
    }
    return RenderRealTimeFrame(*this, [mask](const DevThread& t, const Scene_realtime* scene) {
        Rendering_RealTimeRealisticDVR_DEVICE(t, scene, mask);
    });
}

}  // namespace MorvaneAlgorithm
