#pragma once
// Small vector types shared by host and device code (positions, colours, sizes,
// texels and launch shapes), with their make_* helpers. Plain aggregates: they are
// embedded by value in the scene objects that are copied to the device whole.
#include "MorvaneAlgorithm/Device/HostDevice.h"

using uchar = unsigned char;
using ushort = unsigned short;
using uint = unsigned int;

struct alignas(8) float2 { float x, y; };
struct float3 { float x, y, z; };
struct alignas(16) float4 { float x, y, z, w; };
struct alignas(8) int2 { int x, y; };
struct int3 { int x, y, z; };
struct alignas(16) int4 { int x, y, z, w; };
struct alignas(8) uint2 { unsigned int x, y; };
struct uint3 { unsigned int x, y, z; };
struct alignas(16) uint4 { unsigned int x, y, z, w; };
struct alignas(2) uchar2 { unsigned char x, y; };
struct uchar3 { unsigned char x, y, z; };
struct alignas(4) uchar4 { unsigned char x, y, z, w; };
struct alignas(4) short2 { short x, y; };
struct alignas(8) short4 { short x, y, z, w; };

// Launch shape: grid or block size in three dimensions; unset dimensions are 1.
struct dim3 {
    unsigned int x = 1, y = 1, z = 1;
    constexpr dim3() = default;
    constexpr dim3(unsigned int vx, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
    constexpr operator uint3() const { return uint3{x, y, z}; }
};

MV_HOST_DEVICE float2 make_float2(float x, float y) { return float2{x, y}; }
MV_HOST_DEVICE float3 make_float3(float x, float y, float z) { return float3{x, y, z}; }
MV_HOST_DEVICE float4 make_float4(float x, float y, float z, float w) { return float4{x, y, z, w}; }
MV_HOST_DEVICE int2 make_int2(int x, int y) { return int2{x, y}; }
MV_HOST_DEVICE int3 make_int3(int x, int y, int z) { return int3{x, y, z}; }
MV_HOST_DEVICE int4 make_int4(int x, int y, int z, int w) { return int4{x, y, z, w}; }
MV_HOST_DEVICE uint2 make_uint2(unsigned int x, unsigned int y) { return uint2{x, y}; }
MV_HOST_DEVICE uint3 make_uint3(unsigned int x, unsigned int y, unsigned int z) { return uint3{x, y, z}; }
MV_HOST_DEVICE uint4 make_uint4(unsigned int x, unsigned int y, unsigned int z, unsigned int w) {
    return uint4{x, y, z, w};
}
MV_HOST_DEVICE uchar2 make_uchar2(unsigned char x, unsigned char y) { return uchar2{x, y}; }
MV_HOST_DEVICE uchar3 make_uchar3(unsigned char x, unsigned char y, unsigned char z) { return uchar3{x, y, z}; }
MV_HOST_DEVICE uchar4 make_uchar4(unsigned char x, unsigned char y, unsigned char z, unsigned char w) {
    return uchar4{x, y, z, w};
}
MV_HOST_DEVICE short2 make_short2(short x, short y) { return short2{x, y}; }
MV_HOST_DEVICE short4 make_short4(short x, short y, short z, short w) { return short4{x, y, z, w}; }
