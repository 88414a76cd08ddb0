#pragma once
// Texture and surface objects and the fetch functions kernels sample them with.
// The overview of the whole layer is at the top of Device/Device.h.
//
// A texture object is a plain 64-bit handle (a pointer to the sampler state the
// runtime keeps), so scene objects that embed one can be copied byte for byte. The
// fetches follow the hardware rules: with normalised coordinates texel k of an axis
// of N texels is centred at (k + 0.5) / N; point filtering takes texel floor(u·N),
// linear filtering blends texels floor(x) and floor(x) + 1 at x = u·N − 0.5 with
// weight frac(x), rounded to a multiple of 1/256 as the hardware's filter does (so a
// coordinate a rounding error away from a texel centre still returns the texel).
// Without normalised coordinates u·N becomes the coordinate itself.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "MorvaneAlgorithm/Device/DeviceRuntime.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"

// ---- descriptions ------------------------------------------------------------------

// How a coordinate outside [0, 1) is brought back, per axis. Wrap repeats the
// texture, Mirror repeats it reflected every other period, Clamp repeats the edge
// texel, Border reads the border colour. Wrap and Mirror need normalised
// coordinates; without them they act as Clamp (as on the hardware).
enum class DevAddressMode : int { Wrap = 0, Clamp = 1, Mirror = 2, Border = 3 };
enum class DevFilterMode : int { Point = 0, Linear = 1 };
// ElementType returns the stored values (as float); NormalizedFloat maps 8- and
// 16-bit integers to [0, 1] (unsigned: v / 255, v / 65535) or [−1, 1] (signed:
// v / 127, v / 32767, the most negative value reading as −1). Linear filtering of
// integer texels needs NormalizedFloat; float texels need ElementType.
enum class DevReadMode : int { ElementType = 0, NormalizedFloat = 1 };

// The resource a texture or surface object reads: an array.
struct DevResourceDesc {
    DevArray_t array = nullptr;
};

// A zero-initialised description means wrap, point, element type, unnormalised
// coordinates and a zero border colour.
struct DevTextureDesc {
    DevAddressMode addressMode[3] = {DevAddressMode::Wrap, DevAddressMode::Wrap, DevAddressMode::Wrap};
    DevFilterMode filterMode = DevFilterMode::Point;
    DevReadMode readMode = DevReadMode::ElementType;
    int normalizedCoords = 0;
    float borderColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// ---- sampler state (filled by devCreateTextureObject; read only by the fetches) -------

enum class DevTexelType : uint8_t { F32, U8, S8, U16, S16 };

// One axis of a texture, with the constants its addressing needs.
struct DevTextureAxis {
    float scale;       // N with normalised coordinates, else 1
    float scale256;    // 256 · scale: coordinates in 1/256 texel steps
    float last;        // N − 1
    float last256;     // 256 · (N − 1)
    int size;          // N; 1 for the axes an array does not have
    int mode;          // DevAddressMode
    ptrdiff_t stride;  // distance of neighbouring texels, in channel values
};

struct alignas(16) DevTexture {
    const unsigned char* data;  // the array's texels, x fastest, then y, then z
    DevTextureAxis axis[3];
    // The volume case (one float channel, linear, Clamp on every axis) with the
    // three axes side by side, for fetching them together in vector registers.
    alignas(16) float clampScale256[4];  // axis[i].scale256
    alignas(16) float clampLimit[4];     // axis[i].last256 + 0.5
    alignas(16) int clampLastIndex[4];   // N − 1
    uint8_t clampLinear;        // this case applies
    uint8_t linear;             // linear filtering
    DevTexelType type;
    uint8_t channels;           // 1, 2 or 4
    uint8_t scalarPath;         // how float fetches run (see devDetail::kPath*)
    uint8_t vectorPath;         // how float4 fetches run
    // Integer texels are filtered as they are stored (each at least readMin) and the
    // result divided by readDivisor once: 255, 127, 65535 or 32767 for normalised
    // reads (readMin −127 or −32767 for signed texels), else 1.
    float readDivisor;
    float readMin;
    float4 border;
};

// Handles: 0 (null) is "no object"; fetching through it returns zeros and writing
// through it does nothing.
using DevTextureObject = const DevTexture*;

DevError devCreateTextureObject(DevTextureObject* tex, const DevResourceDesc* res, const DevTextureDesc* desc);
// Null is fine; an unknown handle gives InvalidResourceHandle.
DevError devDestroyTextureObject(DevTextureObject tex);

// The texture form the program uses everywhere: the whole of `array`, normalised
// coordinates, one address mode per axis. A creation that reports success without
// an object is an allocation failure (devRequireResult); `*tex` stays null then.
DevError devCreateArrayTexture(DevTextureObject* tex, DevArray_t array, DevAddressMode u, DevAddressMode v,
                               DevAddressMode w, DevFilterMode filter, DevReadMode readMode);

// Out-of-line fetches for what the inline fast paths below leave out: integer
// texels (float results), non-float4 texels (float4 results) and border addressing.
// `dims` is 1, 2 or 3; the coordinates beyond it are ignored. Missing channels read
// 0, a missing w reads 1.
float devTexFetchScalar(DevTextureObject tex, int dims, float x, float y, float z);
float4 devTexFetchVector(DevTextureObject tex, int dims, float x, float y, float z);

// ---- fetches -------------------------------------------------------------------------
//
// Each axis is addressed on its own. Coordinates are taken in 1/256 texel steps and
// rounded: the integer part picks the texel, the remainder is the filter weight.
// Clamp and Mirror clamp that position to [0, N − 1] before rounding, so an index
// never leaves the texture and NaN reads texel 0; Wrap folds the coordinate into
// [0, 1] first.

namespace devDetail {

enum : uint8_t { kPathGeneral = 0, kPathF32, kPathU8, kPathS8, kPathU16, kPathS16, kPathF32x4, kPathU8x4 };

// Keeps a coordinate inside the int range (NaN goes to the low end) so the index
// conversions below are defined for any input.
MV_FORCE_INLINE float guardCoord(float x) {
    x = x > -1.0e8f ? x : -1.0e8f;
    return x < 1.0e8f ? x : 1.0e8f;
}
// floor() for values in the int range, without a library call.
MV_FORCE_INLINE int floorToInt(float x) {
    const int i = static_cast<int>(x);
    return i - (x < static_cast<float>(i) ? 1 : 0);
}
MV_FORCE_INLINE int clampIndex(int i, int n) {
    i = i < 0 ? 0 : i;
    return i < n ? i : n - 1;
}
MV_FORCE_INLINE float clampCoord(float x, float lo, float hi) {
    x = x > lo ? x : lo;  // NaN → lo
    return x < hi ? x : hi;
}
// The fractional part, in [0, 1].
MV_FORCE_INLINE float wrapCoord(float u) {
    u = guardCoord(u);
    return u - static_cast<float>(floorToInt(u));
}
// Reflected every other period, in [0, 1].
MV_FORCE_INLINE float mirrorCoord(float u) {
    u = guardCoord(u);
    const float t = u - 2.0f * static_cast<float>(floorToInt(u * 0.5f));
    return t < 1.0f ? t : 2.0f - t;
}

constexpr int kWrap = static_cast<int>(DevAddressMode::Wrap);
constexpr int kMirror = static_cast<int>(DevAddressMode::Mirror);

// a + (b − a)·t, for texels of one or four channels.
MV_FORCE_INLINE float blend(float a, float b, float t) { return a + t * (b - a); }
MV_FORCE_INLINE float4 blend(const float4& a, const float4& b, float t) {
    return float4{blend(a.x, b.x, t), blend(a.y, b.y, t), blend(a.z, b.z, t), blend(a.w, b.w, t)};
}

struct AxisLinear {
    ptrdiff_t o0, o1;  // offsets of the two texels
    float f;           // weight of the second, a multiple of 1/256
};

// Linear filtering along one axis (Clamp, Wrap or Mirror).
MV_FORCE_INLINE AxisLinear axisLinear(const DevTextureAxis& a, float u) {
    int v, i0, i1;
    if (a.mode == kWrap) {
        // 256·(u·N − 0.5) + 256·N, rounded: positive for u in [0, 1].
        v = static_cast<int>(wrapCoord(u) * a.scale256 + (a.scale256 - 127.5f));
        const int i = v >> 8;
        i0 = i >= a.size ? i - a.size : i;
        i1 = i0 + 1 >= a.size ? 0 : i0 + 1;
    } else {
        if (a.mode == kMirror) u = mirrorCoord(u);
        v = static_cast<int>(clampCoord(u * a.scale256 - 127.5f, 0.5f, a.last256 + 0.5f));
        i0 = v >> 8;
        i1 = i0 + 1 < a.size ? i0 + 1 : i0;
    }
    return AxisLinear{i0 * a.stride, i1 * a.stride, static_cast<float>(v & 255) * (1.0f / 256.0f)};
}

// Point filtering along one axis: the offset of texel floor(u·N) after addressing.
MV_FORCE_INLINE ptrdiff_t axisPoint(const DevTextureAxis& a, float u) {
    if (a.mode == kWrap) {
        const int i = static_cast<int>(wrapCoord(u) * a.scale);
        return (i >= a.size ? 0 : i) * a.stride;
    }
    if (a.mode == kMirror) u = mirrorCoord(u);
    return static_cast<int>(clampCoord(u * a.scale, 0.0f, a.last)) * a.stride;
}

// Texel readers: the value at an offset (in channel values) as the fetch's result.
struct LoadF32 {
    const float* p;
    MV_FORCE_INLINE float operator()(ptrdiff_t o) const { return p[o]; }
};
template <typename T>
struct LoadInt {
    const T* p;
    float lo;
    MV_FORCE_INLINE float operator()(ptrdiff_t o) const {
        const float v = static_cast<float>(p[o]);
        return v > lo ? v : lo;
    }
};
struct LoadF32x4 {
    const float* p;
    MV_FORCE_INLINE float4 operator()(ptrdiff_t o) const {
        float4 v;
        std::memcpy(&v, p + o, sizeof(float4));
        return v;
    }
};
struct LoadU8x4 {
    const unsigned char* p;
    MV_FORCE_INLINE float4 operator()(ptrdiff_t o) const {
        return float4{static_cast<float>(p[o]), static_cast<float>(p[o + 1]), static_cast<float>(p[o + 2]),
                      static_cast<float>(p[o + 3])};
    }
};

template <typename V, typename Load>
MV_FORCE_INLINE V sample1(const DevTexture* t, float x, Load load) {
    if (t->linear) {
        const AxisLinear ax = axisLinear(t->axis[0], x);
        return blend(load(ax.o0), load(ax.o1), ax.f);
    }
    return load(axisPoint(t->axis[0], x));
}

template <typename V, typename Load>
MV_FORCE_INLINE V sample2(const DevTexture* t, float x, float y, Load load) {
    if (t->linear) {
        const AxisLinear ax = axisLinear(t->axis[0], x);
        const AxisLinear ay = axisLinear(t->axis[1], y);
        const V v0 = blend(load(ay.o0 + ax.o0), load(ay.o0 + ax.o1), ax.f);
        const V v1 = blend(load(ay.o1 + ax.o0), load(ay.o1 + ax.o1), ax.f);
        return blend(v0, v1, ay.f);
    }
    return load(axisPoint(t->axis[0], x) + axisPoint(t->axis[1], y));
}

template <typename V, typename Load>
MV_FORCE_INLINE V sample3(const DevTexture* t, float x, float y, float z, Load load) {
    if (t->linear) {
        const AxisLinear ax = axisLinear(t->axis[0], x);
        const AxisLinear ay = axisLinear(t->axis[1], y);
        const AxisLinear az = axisLinear(t->axis[2], z);
        const ptrdiff_t r00 = ay.o0 + az.o0, r10 = ay.o1 + az.o0, r01 = ay.o0 + az.o1, r11 = ay.o1 + az.o1;
        const V v00 = blend(load(r00 + ax.o0), load(r00 + ax.o1), ax.f);
        const V v10 = blend(load(r10 + ax.o0), load(r10 + ax.o1), ax.f);
        const V v01 = blend(load(r01 + ax.o0), load(r01 + ax.o1), ax.f);
        const V v11 = blend(load(r11 + ax.o0), load(r11 + ax.o1), ax.f);
        return blend(blend(v00, v10, ay.f), blend(v01, v11, ay.f), az.f);
    }
    return load(axisPoint(t->axis[0], x) + axisPoint(t->axis[1], y) + axisPoint(t->axis[2], z));
}

// Trilinear fetch of the volume case (see DevTexture::clampLinear): the three axes
// are addressed together in one vector register, the eight texels blended pairwise
// in another. Same arithmetic, same results as sample3.
MV_FORCE_INLINE float sampleClampLinear3(const DevTexture* t, float x, float y, float z) {
#if defined(__SSE2__)
    __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_set_ps(0.0f, z, y, x), _mm_load_ps(t->clampScale256)), _mm_set1_ps(127.5f));
    p = _mm_min_ps(_mm_max_ps(p, _mm_set1_ps(0.5f)), _mm_load_ps(t->clampLimit));  // NaN → 0.5
    const __m128i v = _mm_cvttps_epi32(p);
    const __m128i i0 = _mm_srai_epi32(v, 8);
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(t->clampLastIndex));
    const __m128i i1 = _mm_sub_epi32(i0, _mm_cmplt_epi32(i0, last));  // + 1 below the last texel
    const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(255))), _mm_set1_ps(1.0f / 256.0f));
    alignas(16) int a0[4];
    alignas(16) int a1[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(a0), i0);
    _mm_store_si128(reinterpret_cast<__m128i*>(a1), i1);
    const float* d = reinterpret_cast<const float*>(t->data);
    const ptrdiff_t row = t->axis[1].stride, slice = t->axis[2].stride;
    const ptrdiff_t y0 = a0[1] * row, y1 = a1[1] * row, z0 = a0[2] * slice, z1 = a1[2] * slice;
    const float* p00 = d + (y0 + z0);
    const float* p10 = d + (y1 + z0);
    const float* p01 = d + (y0 + z1);
    const float* p11 = d + (y1 + z1);
    const int x0 = a0[0], x1 = a1[0];
    const __m128 lo = _mm_set_ps(p11[x0], p01[x0], p10[x0], p00[x0]);
    const __m128 hi = _mm_set_ps(p11[x1], p01[x1], p10[x1], p00[x1]);
    // along x: (v00, v10, v01, v11)
    const __m128 vx = _mm_add_ps(lo, _mm_mul_ps(_mm_shuffle_ps(f, f, 0x00), _mm_sub_ps(hi, lo)));
    // along y: (v00, v01) with (v10, v11)
    const __m128 ya = _mm_shuffle_ps(vx, vx, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 yb = _mm_shuffle_ps(vx, vx, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 vy = _mm_add_ps(ya, _mm_mul_ps(_mm_shuffle_ps(f, f, 0x55), _mm_sub_ps(yb, ya)));
    const float w0 = _mm_cvtss_f32(vy);
    const float w1 = _mm_cvtss_f32(_mm_shuffle_ps(vy, vy, 0x01));
    const float fz = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 0x02));
    return w0 + fz * (w1 - w0);
#else
    return sample3<float>(t, x, y, z, LoadF32{reinterpret_cast<const float*>(t->data)});
#endif
}

}  // namespace devDetail

// Fetches: devTex1D<T>(tex, x), devTex2D<T>(tex, x, y), devTex3D<T>(tex, x, y, z)
// for T = float (the first channel) and T = float4 (all channels). Float texels
// (and float4 texels for float4 results) without border addressing run inline.
template <typename T>
T devTex1D(DevTextureObject tex, float x);
template <typename T>
T devTex2D(DevTextureObject tex, float x, float y);
template <typename T>
T devTex3D(DevTextureObject tex, float x, float y, float z);

template <>
MV_HOST_DEVICE float devTex1D<float>(DevTextureObject t, float x) {
    if (t == nullptr) return 0.0f;
    if (t->scalarPath == devDetail::kPathF32)
        return devDetail::sample1<float>(t, x, devDetail::LoadF32{reinterpret_cast<const float*>(t->data)});
    return devTexFetchScalar(t, 1, x, 0.0f, 0.0f);
}

template <>
MV_HOST_DEVICE float devTex2D<float>(DevTextureObject t, float x, float y) {
    if (t == nullptr) return 0.0f;
    if (t->scalarPath == devDetail::kPathF32)
        return devDetail::sample2<float>(t, x, y, devDetail::LoadF32{reinterpret_cast<const float*>(t->data)});
    return devTexFetchScalar(t, 2, x, y, 0.0f);
}

namespace devDetail {
// The float 3-D fetches other than the volume case, kept out of devTex3D<float> so
// that the volume case stays small enough to be inlined into the sampling loops.
inline float tex3DFloatOther(DevTextureObject t, float x, float y, float z) {
    if (t == nullptr) return 0.0f;
    if (t->scalarPath == kPathF32) return sample3<float>(t, x, y, z, LoadF32{reinterpret_cast<const float*>(t->data)});
    return devTexFetchScalar(t, 3, x, y, z);
}
}  // namespace devDetail

template <>
MV_HOST_DEVICE float devTex3D<float>(DevTextureObject t, float x, float y, float z) {
    if (t != nullptr && t->clampLinear) return devDetail::sampleClampLinear3(t, x, y, z);
    return devDetail::tex3DFloatOther(t, x, y, z);
}

template <>
MV_HOST_DEVICE float4 devTex1D<float4>(DevTextureObject t, float x) {
    if (t == nullptr) return float4{0.0f, 0.0f, 0.0f, 0.0f};
    if (t->vectorPath == devDetail::kPathF32x4)
        return devDetail::sample1<float4>(t, x, devDetail::LoadF32x4{reinterpret_cast<const float*>(t->data)});
    return devTexFetchVector(t, 1, x, 0.0f, 0.0f);
}

template <>
MV_HOST_DEVICE float4 devTex2D<float4>(DevTextureObject t, float x, float y) {
    if (t == nullptr) return float4{0.0f, 0.0f, 0.0f, 0.0f};
    if (t->vectorPath == devDetail::kPathF32x4)
        return devDetail::sample2<float4>(t, x, y, devDetail::LoadF32x4{reinterpret_cast<const float*>(t->data)});
    return devTexFetchVector(t, 2, x, y, 0.0f);
}

template <>
MV_HOST_DEVICE float4 devTex3D<float4>(DevTextureObject t, float x, float y, float z) {
    if (t == nullptr) return float4{0.0f, 0.0f, 0.0f, 0.0f};
    if (t->vectorPath == devDetail::kPathF32x4)
        return devDetail::sample3<float4>(t, x, y, z, devDetail::LoadF32x4{reinterpret_cast<const float*>(t->data)});
    return devTexFetchVector(t, 3, x, y, z);
}

// ---- surfaces --------------------------------------------------------------------------

// Storage a surface object writes to (filled by devCreateSurfaceObject).
struct DevSurface {
    unsigned char* data;
    int size[3];          // elements per axis
    int elementSize;      // bytes per element
    size_t rowPitch;      // bytes
    size_t slicePitch;    // bytes
};
using DevSurfaceObject = const DevSurface*;

// The array must have been allocated with devArraySurfaceLoadStore.
DevError devCreateSurfaceObject(DevSurfaceObject* surf, const DevResourceDesc* res);
// Null is fine; an unknown handle gives InvalidResourceHandle.
DevError devDestroySurfaceObject(DevSurfaceObject surf);

// Writes one element at (x, y, z). x is a BYTE offset into the row (element index ×
// sizeof(T)), y and z are element indices, as on the hardware. A write whose type
// size differs from the array's element size, whose x is not a multiple of it, or
// that falls outside the array is dropped.
template <typename T>
MV_HOST_DEVICE void devSurf3Dwrite(T value, DevSurfaceObject surf, int x, int y, int z) {
    if (surf == nullptr || static_cast<int>(sizeof(T)) != surf->elementSize) return;
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(surf->size[0]) * sizeof(T) || x % sizeof(T) != 0 ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(surf->size[1]) ||
        static_cast<unsigned>(z) >= static_cast<unsigned>(surf->size[2]))
        return;
    std::memcpy(surf->data + static_cast<size_t>(z) * surf->slicePitch + static_cast<size_t>(y) * surf->rowPitch +
                    static_cast<size_t>(x),
                &value, sizeof(T));
}
