#pragma once
// The random stream of a kernel thread and the small warps every renderer draws
// directions with.
//
// RNG: the per-thread multiply-with-carry generator of every kernel, the same
// generator as the environment light's sampling check (MultiplyWithCarryUniform):
// two 32-bit words; each draw advances both and returns a float in [0, 1) with 23
// random mantissa bits. A thread seeds it once per frame from the film's frame
// counter, its pixel's random number and its pixel position (SeedRNG).
#include <cmath>
#include <cstdint>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/SamplingDistribution2D.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"

namespace MorvaneAlgorithm {

using RNG = MultiplyWithCarryUniform;

// Frames between two repeats of the seed's frame factor: F is folded into
// 1 … 131072, so that F · (coordinate + offset) · r stays below 2^32 for films up
// to 4096 pixels wide and high; an unfolded counter saturates both seed words
// after some 2.7 × 10^5 frames and from then on many pixels share one stream.
constexpr uint64_t kSeedFramePeriod = uint64_t(1) << 17;

// (F − 1) mod 2^17 + 1; 0 stays 0 (no frame rendered yet).
MV_HOST_DEVICE uint64_t FoldFrameCounter(uint64_t frame) {
    return frame == 0 ? 0 : ((frame - 1) % kSeedFramePeriod) + 1;
}

// One seed word: the 64-bit product F · (coordinate + offset), as a float, times r,
// truncated to 32 bits (negative and NaN give 0, values beyond the range saturate).
MV_HOST_DEVICE uint32_t SeedWord(uint64_t foldedFrame, uint64_t coordinate, uint64_t offset, float r) {
    const uint64_t product = foldedFrame * (coordinate + offset);
    return SaturateToUInt32(static_cast<float>(product) * r);
}

// The generator of pixel (x, y) for the frame `frame` (the film's counter, advanced
// before every frame), with r the pixel's entry of the film's random buffer.
MV_HOST_DEVICE RNG SeedRNG(uint64_t frame, float r, uint32_t x, uint32_t y) {
    const uint64_t f = FoldFrameCounter(frame);
    return RNG{SeedWord(f, x, 15372u, r), SeedWord(f, y, 26777u, r)};
}

// Maps (p, q) in [−1, 1]² to the unit disk, keeping areas: the square's rings go to
// circles. (0, 0) stays (0, 0). The angle is computed in double precision.
MV_HOST_DEVICE float2 ConcentricSampleDisk(float p, float q) {
    if (p == 0.0f && q == 0.0f) return float2{0.0f, 0.0f};
    constexpr double kQuarterPi = 0.78539816339744830962;
    double radius, angle;
    if (std::fabs(p) > std::fabs(q)) {
        radius = p;
        angle = kQuarterPi * (static_cast<double>(q) / static_cast<double>(p));
    } else {
        radius = q;
        angle = 2.0 * kQuarterPi - kQuarterPi * (static_cast<double>(p) / static_cast<double>(q));
    }
    return float2{static_cast<float>(radius * std::cos(angle)), static_cast<float>(radius * std::sin(angle))};
}

// A uniform direction on the sphere from two draws: z = 1 − 2·u1, azimuth 2π·u2
// (the single-precision 2π of the kernels, 6.28318501).
MV_HOST_DEVICE float3 UniformSphereDirection(float u1, float u2) {
    const float z = 1.0f - 2.0f * u1;
    const float s = 1.0f - z * z;
    const float r = std::sqrt(s > 0.0f ? s : 0.0f);
    const float phi = 6.28318501f * u2;
    return float3{r * std::cos(phi), r * std::sin(phi), z};
}

// Density of UniformSphereDirection per unit solid angle, 1/(4π).
constexpr float kInvFourPi = 0.0795774683f;
constexpr float kInvPi = 0.318309886f;

}  // namespace MorvaneAlgorithm
