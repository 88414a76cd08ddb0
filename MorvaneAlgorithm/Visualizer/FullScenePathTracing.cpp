/*
 * Runs this renderer's frame through the shared progressive driver, using its device kernel and
 * its host preview sample.
 */
#include "MorvaneAlgorithm/Visualizer/FullScenePathTracing.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"

namespace MorvaneAlgorithm {

bool Visualizer::RenderFullScenePathTracing() {
    return RenderProgressiveFrame(*this, MV_KERNEL(Rendering_FullScenePathTracing_DEVICE), FullSceneHostSample,
                                  kFullSceneFrame);
}

}  // namespace MorvaneAlgorithm
