#pragma once
// Axis-aligned box of two float corners. Default construction gives the empty box
// (Min far above, Max far below every coordinate), so that the first union with a
// point or box yields that point or box. (The box operations are added with the
// primitives that accumulate boxes.)
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

struct Bounds3 {
    float3 Min{900000.0f, 900000.0f, 900000.0f};
    float3 Max{-900000.0f, -900000.0f, -900000.0f};

    Bounds3() = default;
    MV_HOST_DEVICE Bounds3(const float3& lo, const float3& hi) : Min(lo), Max(hi) {}
};

}  // namespace MorvaneAlgorithm
