#pragma once
// Axis-aligned box of two float corners. Default construction gives the empty box
// (Min far above, Max far below every coordinate), so that the first union with a
// point or box yields that point or box. Unions work per component: the smaller
// of the Min components, the larger of the Max components.
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

struct Bounds3 {
    float3 Min{900000.0f, 900000.0f, 900000.0f};
    float3 Max{-900000.0f, -900000.0f, -900000.0f};

    Bounds3() = default;
    MV_HOST_DEVICE Bounds3(const float3& lo, const float3& hi) : Min(lo), Max(hi) {}
};

// (Written out rather than through the vector helpers: this header travels into
// every file that includes the scene description.)
MV_HOST_DEVICE Bounds3 Union(const Bounds3& b, const float3& p) {
    return Bounds3(float3{p.x < b.Min.x ? p.x : b.Min.x, p.y < b.Min.y ? p.y : b.Min.y, p.z < b.Min.z ? p.z : b.Min.z},
                   float3{b.Max.x < p.x ? p.x : b.Max.x, b.Max.y < p.y ? p.y : b.Max.y, b.Max.z < p.z ? p.z : b.Max.z});
}

MV_HOST_DEVICE Bounds3 Union(const Bounds3& a, const Bounds3& b) { return Union(Union(a, b.Min), b.Max); }

}  // namespace MorvaneAlgorithm
