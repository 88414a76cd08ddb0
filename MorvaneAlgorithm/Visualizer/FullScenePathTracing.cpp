#include "MorvaneAlgorithm/Visualizer/FullScenePathTracing.h"

namespace MorvaneAlgorithm {

bool Visualizer::RenderFullScenePathTracing() {
    return RenderProgressiveFrame(*this, MV_KERNEL(Rendering_FullScenePathTracing_DEVICE), kNoHostSample,
                                  kFullSceneFrame);
}

}  // namespace MorvaneAlgorithm
