#pragma once
// The end of every sample: its colour and alpha folded into the film's running
// mean. The routine reads these members of the film: spp (samples in the
// accumulation before this frame), accumulation_device (one RGBA element per
// pixel) and oneChannelMax.
#include <cstdint>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// A colour component clamped to [0, max]; NaN counts as below 0.
MV_HOST_DEVICE float ClampChannel(float c, float max) {
    if (!(c > 0.0f)) return 0.0f;
    return c < max ? c : max;
}

// Sample s (1 … SppOneFrame) of this frame into element `index`: with n = spp + s,
// element := (n − 1)·old·(1/n) + (1/n)·sample per component. The first sample of
// an accumulation (n = 1) replaces the element outright, so that nothing of an
// earlier accumulation survives a restart (a NaN or an infinity included).
// `clampColour` clamps each colour component to [0, oneChannelMax] first (the
// renderers whose Parts say so); alpha is taken as it is.
template <typename Film>
MV_HOST_DEVICE void AccumulateSample(const Film& film, int index, float4 sample, int s, bool clampColour) {
    if (clampColour) {
        sample.x = ClampChannel(sample.x, film.oneChannelMax);
        sample.y = ClampChannel(sample.y, film.oneChannelMax);
        sample.z = ClampChannel(sample.z, film.oneChannelMax);
    }
    float4& element = film.accumulation_device[index];
    const uint64_t n = film.spp + static_cast<uint64_t>(s);
    if (n <= 1) {
        element = sample;
        return;
    }
    const float nf = static_cast<float>(n);
    const float inv = 1.0f / nf;
    const float keep = nf - 1.0f;
    element = float4{keep * element.x * inv + inv * sample.x, keep * element.y * inv + inv * sample.y,
                     keep * element.z * inv + inv * sample.z, keep * element.w * inv + inv * sample.w};
}

}  // namespace MorvaneAlgorithm
