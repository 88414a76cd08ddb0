#pragma once
// Element-wise tests and helpers on the small vectors that describe volumes
// (resolutions, spacings, axis orders and flips, the angles and positions of a
// pose).
#include <cmath>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// True when any element differs; for floats a NaN element always differs.
MV_HOST_DEVICE bool differs(const uint3& a, const uint3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }
MV_HOST_DEVICE bool differs(const float2& a, const float2& b) { return !(a.x == b.x) || !(a.y == b.y); }
MV_HOST_DEVICE bool differs(const float3& a, const float3& b) {
    return !(a.x == b.x) || !(a.y == b.y) || !(a.z == b.z);
}

MV_HOST_DEVICE bool hasZero(const uint3& v) { return v.x == 0 || v.y == 0 || v.z == 0; }
MV_HOST_DEVICE bool hasZero(const float3& v) { return v.x == 0.0f || v.y == 0.0f || v.z == 0.0f; }
MV_HOST_DEVICE bool anyNonZero(const uint3& v) { return v.x != 0 || v.y != 0 || v.z != 0; }
MV_HOST_DEVICE bool isFinite(const float2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
MV_HOST_DEVICE bool isFinite(const float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// NaN counts as not positive.
MV_HOST_DEVICE bool allPositive(const float3& v) { return v.x > 0.0f && v.y > 0.0f && v.z > 0.0f; }

// An axis order: each of 0, 1, 2 exactly once.
MV_HOST_DEVICE bool isPermutation(const uint3& p) {
    return p.x <= 2 && p.y <= 2 && p.z <= 2 && p.x != p.y && p.y != p.z && p.x != p.z;
}
MV_HOST_DEVICE bool isIdentityPermutation(const uint3& p) { return p.x == 0 && p.y == 1 && p.z == 2; }

// Element-wise reciprocals.
MV_HOST_DEVICE float3 inverse(const float3& v) { return float3{1.0f / v.x, 1.0f / v.y, 1.0f / v.z}; }
MV_HOST_DEVICE float3 inverse(const uint3& v) {
    return float3{1.0f / static_cast<float>(v.x), 1.0f / static_cast<float>(v.y), 1.0f / static_cast<float>(v.z)};
}

}  // namespace MorvaneAlgorithm
