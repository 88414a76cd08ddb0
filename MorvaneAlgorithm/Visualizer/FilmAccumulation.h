#pragma once
// The end of every sample: its colour and alpha folded into the film's running
// mean. The routine reads these members of the film: spp (samples in the
// accumulation before this frame), accumulation_device (one RGBA element per
// pixel) and oneChannelMax.
#include <cstdint>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/RandomSampling.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

// A colour component clamped to [0, max]; NaN counts as below 0.
MV_HOST_DEVICE float ClampChannel(float c, float max) {
    if (!(c > 0.0f)) return 0.0f;
    return c < max ? c : max;
}

// Sample s (1 … SppOneFrame) of this frame into element `index` with the film's
// running mean (BlendRunningMean) over n = spp + s: the first sample of an
// accumulation replaces the element outright. `clampColour` clamps each colour
// component to [0, oneChannelMax] first (the renderers whose Parts say so); alpha
// is taken as it is.
template <typename Film>
MV_HOST_DEVICE void AccumulateSample(const Film& film, int index, float4 sample, int s, bool clampColour) {
    if (clampColour) {
        sample.x = ClampChannel(sample.x, film.oneChannelMax);
        sample.y = ClampChannel(sample.y, film.oneChannelMax);
        sample.z = ClampChannel(sample.z, film.oneChannelMax);
    }
    float4& element = film.accumulation_device[index];
    element = BlendRunningMean(element, sample, film.spp + static_cast<uint64_t>(s));
}

// The start of a progressive kernel's thread: its pixel, the samples it adds this
// frame (SppOneFrame) and its random stream. False for the surplus threads of the
// edge blocks and, for every thread, when SppOneFrame is not positive: such
// threads write nothing.
MV_HOST_DEVICE bool BeginProgressivePixel(const DevThread& t, const Scene_morvane& s, PixelIndex& pixel, int& samples,
                                          RNG& rng) {
    const Film_morvane& film = s.m_Film;
    if (!PixelFromThread(t, static_cast<int>(film.width), static_cast<int>(film.height), pixel)) return false;
    samples = s.m_VisualizerParameters.SppOneFrame;
    if (samples <= 0) return false;
    rng = SeedRNG(film.frame, film.randomBuffer_device[pixel.index], static_cast<uint32_t>(pixel.x),
                  static_cast<uint32_t>(pixel.y));
    return true;
}

}  // namespace MorvaneAlgorithm
