#pragma once
// The full-scene path tracer is a placeholder renderer: every sample is the
// constant (0, 0, 1, 0), blended into the film's running mean like any other
// renderer's samples, so a frame shows a uniform colour and the sample count
// advances as usual. Its CPU preview fills (0, 1, 1, 0) (CpuPreview.h).
#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

MV_HOST_DEVICE void Rendering_FullScenePathTracing_DEVICE(const DevThread& t, const Scene_morvane* scene) {
    const Film_morvane& film = scene->m_Film;
    const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
    if (x >= film.width || y >= film.height) return;
    Spectrum4& element = film.accumulation_device[x + y * film.width];
    const Spectrum4 sample{0.0f, 0.0f, 1.0f, 0.0f};
    const int samples = scene->m_VisualizerParameters.SppOneFrame;
    for (int s = 1; s <= samples; ++s) element = BlendRunningMean(element, sample, film.spp + uint64_t(s));
}

}  // namespace MorvaneAlgorithm
