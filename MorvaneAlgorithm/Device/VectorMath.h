#pragma once
// Arithmetic on the small vector types for host and device code: component-wise
// operators (vector with vector, vector with scalar), dot and cross products,
// length and normalisation, linear interpolation, clamping and component-wise
// minimum and maximum.
//
// The minimum, maximum and clamp helpers compare with `<` so that they compile to
// single min/max instructions; their result for NaN inputs is unspecified (as in
// fast-math device code). Everything is in the global namespace, beside the types.
// The scalar lerp(float, float, float) is the standard library's (<math.h> brings
// std::lerp into the global namespace); the vector forms are here.
#include <math.h>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"

// ---- scalar helpers ---------------------------------------------------------------

MV_HOST_DEVICE float clamp(float x, float lo, float hi) {
    x = x < lo ? lo : x;
    return hi < x ? hi : x;
}
MV_HOST_DEVICE int clamp(int x, int lo, int hi) {
    x = x < lo ? lo : x;
    return hi < x ? hi : x;
}

// ---- constructors from scalars and between sizes -----------------------------------

MV_HOST_DEVICE float2 make_float2(float s) { return float2{s, s}; }
MV_HOST_DEVICE float3 make_float3(float s) { return float3{s, s, s}; }
MV_HOST_DEVICE float4 make_float4(float s) { return float4{s, s, s, s}; }
MV_HOST_DEVICE float3 make_float3(const float4& v) { return float3{v.x, v.y, v.z}; }
MV_HOST_DEVICE float4 make_float4(const float3& v, float w) { return float4{v.x, v.y, v.z, w}; }
MV_HOST_DEVICE float3 make_float3(const int3& v) {
    return float3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
MV_HOST_DEVICE float3 make_float3(const uint3& v) {
    return float3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// ---- operators ---------------------------------------------------------------------
// One macro per arity keeps the three vector sizes identical.

#define MV_VEC_BINARY_OPS(T, OP, OPEQ, EXPAND2, EXPANDS, EXPANDSL)                            \
    MV_HOST_DEVICE T operator OP(const T& a, const T& b) { return T{EXPAND2(OP)}; }            \
    MV_HOST_DEVICE T operator OP(const T& a, float s) { return T{EXPANDS(OP)}; }               \
    MV_HOST_DEVICE T operator OP(float s, const T& a) { return T{EXPANDSL(OP)}; }              \
    MV_HOST_DEVICE T& operator OPEQ(T& a, const T& b) { return a = a OP b; }                   \
    MV_HOST_DEVICE T& operator OPEQ(T& a, float s) { return a = a OP s; }

#define MV_F2_VV(OP) a.x OP b.x, a.y OP b.y
#define MV_F2_VS(OP) a.x OP s, a.y OP s
#define MV_F2_SV(OP) s OP a.x, s OP a.y
#define MV_F3_VV(OP) a.x OP b.x, a.y OP b.y, a.z OP b.z
#define MV_F3_VS(OP) a.x OP s, a.y OP s, a.z OP s
#define MV_F3_SV(OP) s OP a.x, s OP a.y, s OP a.z
#define MV_F4_VV(OP) a.x OP b.x, a.y OP b.y, a.z OP b.z, a.w OP b.w
#define MV_F4_VS(OP) a.x OP s, a.y OP s, a.z OP s, a.w OP s
#define MV_F4_SV(OP) s OP a.x, s OP a.y, s OP a.z, s OP a.w

MV_VEC_BINARY_OPS(float2, +, +=, MV_F2_VV, MV_F2_VS, MV_F2_SV)
MV_VEC_BINARY_OPS(float2, -, -=, MV_F2_VV, MV_F2_VS, MV_F2_SV)
MV_VEC_BINARY_OPS(float2, *, *=, MV_F2_VV, MV_F2_VS, MV_F2_SV)
MV_VEC_BINARY_OPS(float2, /, /=, MV_F2_VV, MV_F2_VS, MV_F2_SV)
MV_VEC_BINARY_OPS(float3, +, +=, MV_F3_VV, MV_F3_VS, MV_F3_SV)
MV_VEC_BINARY_OPS(float3, -, -=, MV_F3_VV, MV_F3_VS, MV_F3_SV)
MV_VEC_BINARY_OPS(float3, *, *=, MV_F3_VV, MV_F3_VS, MV_F3_SV)
MV_VEC_BINARY_OPS(float3, /, /=, MV_F3_VV, MV_F3_VS, MV_F3_SV)
MV_VEC_BINARY_OPS(float4, +, +=, MV_F4_VV, MV_F4_VS, MV_F4_SV)
MV_VEC_BINARY_OPS(float4, -, -=, MV_F4_VV, MV_F4_VS, MV_F4_SV)
MV_VEC_BINARY_OPS(float4, *, *=, MV_F4_VV, MV_F4_VS, MV_F4_SV)
MV_VEC_BINARY_OPS(float4, /, /=, MV_F4_VV, MV_F4_VS, MV_F4_SV)

#undef MV_VEC_BINARY_OPS
#undef MV_F2_VV
#undef MV_F2_VS
#undef MV_F2_SV
#undef MV_F3_VV
#undef MV_F3_VS
#undef MV_F3_SV
#undef MV_F4_VV
#undef MV_F4_VS
#undef MV_F4_SV

MV_HOST_DEVICE float2 operator-(const float2& a) { return float2{-a.x, -a.y}; }
MV_HOST_DEVICE float3 operator-(const float3& a) { return float3{-a.x, -a.y, -a.z}; }
MV_HOST_DEVICE float4 operator-(const float4& a) { return float4{-a.x, -a.y, -a.z, -a.w}; }

// ---- products, length, normalisation ------------------------------------------------

MV_HOST_DEVICE float dot(const float2& a, const float2& b) { return a.x * b.x + a.y * b.y; }
MV_HOST_DEVICE float dot(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
MV_HOST_DEVICE float dot(const float4& a, const float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
MV_HOST_DEVICE float3 cross(const float3& a, const float3& b) {
    return float3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
MV_HOST_DEVICE float length(const float2& v) { return sqrtf(dot(v, v)); }
MV_HOST_DEVICE float length(const float3& v) { return sqrtf(dot(v, v)); }
MV_HOST_DEVICE float length(const float4& v) { return sqrtf(dot(v, v)); }
// A zero vector has no direction: normalising it gives non-finite components.
MV_HOST_DEVICE float2 normalize(const float2& v) { return v * (1.0f / length(v)); }
MV_HOST_DEVICE float3 normalize(const float3& v) { return v * (1.0f / length(v)); }
MV_HOST_DEVICE float4 normalize(const float4& v) { return v * (1.0f / length(v)); }
// The unit vector for geometry that may degenerate: a vector whose squared length
// (summed in float) is exactly 0 stays (0, 0, 0); any other is multiplied by
// 1 / √(squared length).
MV_HOST_DEVICE float3 normalizeOrZero(const float3& v) {
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (lengthSquared == 0.0f) return float3{0.0f, 0.0f, 0.0f};
    const float inv = 1.0f / sqrtf(lengthSquared);
    return float3{v.x * inv, v.y * inv, v.z * inv};
}
// The cross product evaluated in double from the float components, rounded to float.
MV_HOST_DEVICE float3 crossInDouble(const float3& a, const float3& b) {
    const double ax = a.x, ay = a.y, az = a.z;
    const double bx = b.x, by = b.y, bz = b.z;
    return float3{static_cast<float>(ay * bz - az * by), static_cast<float>(az * bx - ax * bz),
                  static_cast<float>(ax * by - ay * bx)};
}

// ---- interpolation, clamping, component-wise min and max -----------------------------

MV_HOST_DEVICE float2 lerp(const float2& a, const float2& b, float t) { return a + t * (b - a); }
MV_HOST_DEVICE float3 lerp(const float3& a, const float3& b, float t) { return a + t * (b - a); }
MV_HOST_DEVICE float4 lerp(const float4& a, const float4& b, float t) { return a + t * (b - a); }

MV_HOST_DEVICE float2 fminf(const float2& a, const float2& b) {
    return float2{b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y};
}
MV_HOST_DEVICE float3 fminf(const float3& a, const float3& b) {
    return float3{b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y, b.z < a.z ? b.z : a.z};
}
MV_HOST_DEVICE float4 fminf(const float4& a, const float4& b) {
    return float4{b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y, b.z < a.z ? b.z : a.z, b.w < a.w ? b.w : a.w};
}
MV_HOST_DEVICE float2 fmaxf(const float2& a, const float2& b) {
    return float2{a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
}
MV_HOST_DEVICE float3 fmaxf(const float3& a, const float3& b) {
    return float3{a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y, a.z < b.z ? b.z : a.z};
}
MV_HOST_DEVICE float4 fmaxf(const float4& a, const float4& b) {
    return float4{a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y, a.z < b.z ? b.z : a.z, a.w < b.w ? b.w : a.w};
}

MV_HOST_DEVICE float2 clamp(const float2& v, float lo, float hi) {
    return float2{clamp(v.x, lo, hi), clamp(v.y, lo, hi)};
}
MV_HOST_DEVICE float3 clamp(const float3& v, float lo, float hi) {
    return float3{clamp(v.x, lo, hi), clamp(v.y, lo, hi), clamp(v.z, lo, hi)};
}
MV_HOST_DEVICE float4 clamp(const float4& v, float lo, float hi) {
    return float4{clamp(v.x, lo, hi), clamp(v.y, lo, hi), clamp(v.z, lo, hi), clamp(v.w, lo, hi)};
}
MV_HOST_DEVICE float3 clamp(const float3& v, const float3& lo, const float3& hi) {
    return float3{clamp(v.x, lo.x, hi.x), clamp(v.y, lo.y, hi.y), clamp(v.z, lo.z, hi.z)};
}
