#pragma once
// Host side of the perturbation noise volumes: cubes of n³ float4 values (x
// fastest, then y, then z) filled with random values and smoothed once, which the
// scene volume uploads as wrapping, trilinear 3-D textures.
#include <cstdint>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// Side of noise volume i (0..3): 128 / (i + 1), i.e. 128, 64, 42, 32.
constexpr uint32_t perturbationSide(int i) { return 128u / static_cast<uint32_t>(i + 1); }

// Fills n³ values with four draws of the host generator each, every component
// (r / 32768 − 0.5) · 2 in [−1, 1); per value the first draw goes to w, then z,
// y and x.
void FillNoiseVolume(float4* values, uint32_t n);

// One Gaussian smoothing pass over the 3 × 3 × 3 neighbourhood (weights
// exp(−d² / 2)); near the border only the neighbours inside count and the
// weights are renormalised, so a constant volume stays constant. False, with the
// values unchanged, when the second buffer cannot be allocated.
bool SmoothNoiseVolume(float4* values, uint32_t n);

}  // namespace MorvaneAlgorithm
