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
    // Linear addressing of every non-border axis side by side (the float4 fast
    // path): a coordinate is folded (Wrap: period 1, Mirror: period 2 and
    // reflected; Clamp: kept), scaled by 256·N, offset and clamped to
    // [0.5, addrHigh]; the texel pair follows as in devDetail::axisLinear.
    alignas(16) float addrOffset[4];     // Wrap: 256·N − 127.5, else −127.5
    alignas(16) float addrHigh[4];       // Wrap: 512·N (no clamp), else 256·(N − 1) + 0.5
    alignas(16) float foldPeriod[4];     // Mirror 2, else 1
    alignas(16) float foldInvPeriod[4];  // Mirror 0.5, else 1
    alignas(16) int keepCoord[4];        // −1 for Clamp axes (no fold)
    alignas(16) int mirrorFold[4];       // −1 for Mirror axes
    alignas(16) int axisSize[4];         // N
    alignas(16) int edgeNext[4];         // second texel after the last: Wrap 0, else N − 1
    uint8_t clampLinear;        // the volume case applies (float texels)
    uint8_t clampLinearShort;   // the same with 16-bit texels read as normalised floats
    uint8_t offsets32;          // fewer than 2³¹ texels: texel offsets fit in 32 bits
    uint8_t linear1D;           // float 1-D fetches: float texels, linear, Clamp along x
    uint8_t linear1DVector;     // float4 1-D fetches: float4 texels, linear, Clamp along x
    uint8_t linearVector;       // float4 texels, linear, no Border axis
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
    int shortSignBit;           // 0x8000 for signed 16-bit texels, else 0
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

// Linear filtering along the x axis of a Clamp axis: what axisLinear does for it,
// without the mode tests.
MV_FORCE_INLINE AxisLinear clampAxisLinear(const DevTextureAxis& a, float u) {
    const int v = static_cast<int>(clampCoord(u * a.scale256 - 127.5f, 0.5f, a.last256 + 0.5f));
    const int i0 = v >> 8;
    const int i1 = i0 + 1 < a.size ? i0 + 1 : i0;
    return AxisLinear{i0 * a.stride, i1 * a.stride, static_cast<float>(v & 255) * (1.0f / 256.0f)};
}

// 1-D tables (DevTexture::linear1D, linear1DVector): linear, Clamp along x.
MV_FORCE_INLINE float sampleLinear1(const DevTexture* t, float x) {
    const AxisLinear ax = clampAxisLinear(t->axis[0], x);
    const float* d = reinterpret_cast<const float*>(t->data);
    return blend(d[ax.o0], d[ax.o1], ax.f);
}

#if defined(__SSE2__)

// a + (b − a)·t on all four lanes, as blend() does per channel.
MV_FORCE_INLINE __m128 blend4(__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a))); }
MV_FORCE_INLINE float4 toFloat4(__m128 v) {
    float4 r;
    _mm_storeu_ps(&r.x, v);
    return r;
}

MV_FORCE_INLINE float4 sampleLinear1Vector(const DevTexture* t, float x) {
    const AxisLinear ax = clampAxisLinear(t->axis[0], x);
    const float* d = reinterpret_cast<const float*>(t->data);
    return toFloat4(blend4(_mm_loadu_ps(d + ax.o0), _mm_loadu_ps(d + ax.o1), _mm_set1_ps(ax.f)));
}

// Lower and upper texel indices and weights of the clamp-linear volume cases,
// the three axes in one register each.
struct Address3 {
    alignas(16) int i0[4];
    alignas(16) int i1[4];
    __m128 f;
};

MV_FORCE_INLINE void clampLinearAddress(const DevTexture* t, float x, float y, float z, Address3& a) {
    __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_set_ps(0.0f, z, y, x), _mm_load_ps(t->clampScale256)), _mm_set1_ps(127.5f));
    p = _mm_min_ps(_mm_max_ps(p, _mm_set1_ps(0.5f)), _mm_load_ps(t->clampLimit));  // NaN → 0.5
    const __m128i v = _mm_cvttps_epi32(p);
    const __m128i i0 = _mm_srai_epi32(v, 8);
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(t->clampLastIndex));
    const __m128i i1 = _mm_sub_epi32(i0, _mm_cmplt_epi32(i0, last));  // + 1 below the last texel
    a.f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(255))), _mm_set1_ps(1.0f / 256.0f));
    _mm_store_si128(reinterpret_cast<__m128i*>(a.i0), i0);
    _mm_store_si128(reinterpret_cast<__m128i*>(a.i1), i1);
}

// The trilinear blend of eight texels with fractions f = (fx, fy, fz, ·): `lo`
// holds the texels at the lower x index in the order (r00, r10, r01, r11), `hi`
// those at the upper one; blended along x, then y, then z.
MV_FORCE_INLINE float blendFractions(__m128 f, __m128 lo, __m128 hi) {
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
}

// The eight texels of one channel at an address, blended along x, y, then z as
// sample3 does. `load` gets the offsets of the eight texels, (r00, r10, r01, r11)
// at the lower x index and then at the upper one, and returns them as two
// registers `lo` and `hi`.
template <typename Load>
MV_FORCE_INLINE float blendTrilinear(const DevTexture* t, const Address3& a, Load load) {
    const ptrdiff_t row = t->axis[1].stride, slice = t->axis[2].stride;
    const ptrdiff_t y0 = a.i0[1] * row, y1 = a.i1[1] * row, z0 = a.i0[2] * slice, z1 = a.i1[2] * slice;
    const ptrdiff_t r00 = y0 + z0, r10 = y1 + z0, r01 = y0 + z1, r11 = y1 + z1;
    const ptrdiff_t x0 = a.i0[0], x1 = a.i1[0];
    const ptrdiff_t offsets[8] = {r00 + x0, r10 + x0, r01 + x0, r11 + x0, r00 + x1, r10 + x1, r01 + x1, r11 + x1};
    __m128 lo, hi;
    load(offsets, lo, hi);
    return blendFractions(a.f, lo, hi);
}

// The texel offsets of the clamp-linear volume cases for textures of fewer than
// 2³¹ texels (offsets32): the lower corner's offset and the steps to the upper
// texel along x, y and z (0 at the last texel of an axis), computed in 32 bits in
// one register. The same texels as clampLinearAddress picks, with fewer steps.
struct Corner3 {
    uint32_t base, dx, dy, dz;
    __m128 f;
};

MV_FORCE_INLINE Corner3 clampLinearCorner(const DevTexture* t, float x, float y, float z) {
    __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_set_ps(0.0f, z, y, x), _mm_load_ps(t->clampScale256)), _mm_set1_ps(127.5f));
    p = _mm_min_ps(_mm_max_ps(p, _mm_set1_ps(0.5f)), _mm_load_ps(t->clampLimit));  // NaN → 0.5
    const __m128i v = _mm_cvttps_epi32(p);
    const __m128i i0 = _mm_srai_epi32(v, 8);
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(t->clampLastIndex));
    const __m128i more = _mm_cmplt_epi32(i0, last);  // −1 where the upper texel is the next one
    // (1, row, slice, 0) strides; lanes 0 and 2 multiplied by pmuludq, lane 1 after a shift
    const __m128i stride = _mm_set_epi32(0, static_cast<int>(t->axis[2].stride), static_cast<int>(t->axis[1].stride), 1);
    const __m128i even = _mm_mul_epu32(i0, stride);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(i0, 32), _mm_srli_epi64(stride, 32));
    const __m128i scaled = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    const __m128i step = _mm_and_si128(more, stride);
    alignas(16) uint32_t lane[4], steps[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), scaled);
    _mm_store_si128(reinterpret_cast<__m128i*>(steps), step);
    Corner3 c;
    c.base = lane[0] + lane[1] + lane[2];
    c.dx = steps[0];
    c.dy = steps[1];
    c.dz = steps[2];
    c.f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(255))), _mm_set1_ps(1.0f / 256.0f));
    return c;
}

// The blend of blendTrilinear on the texels of a Corner3: `lo` holds the texels at
// the lower x index in the order (r00, r10, r01, r11), `hi` those at the upper one.
MV_FORCE_INLINE float blendCorner(const Corner3& c, __m128 lo, __m128 hi) { return blendFractions(c.f, lo, hi); }

// Trilinear fetch of the volume case (see DevTexture::clampLinear): the three axes
// are addressed together in one vector register, the eight texels blended pairwise
// in another. Same arithmetic, same results as sample3.
MV_FORCE_INLINE float sampleClampLinear3(const DevTexture* t, float x, float y, float z) {
    if (t->offsets32) {
        const Corner3 c = clampLinearCorner(t, x, y, z);
        const float* d = reinterpret_cast<const float*>(t->data) + c.base;
        const float *dy = d + c.dy, *dz = d + c.dz, *dyz = dy + c.dz;
        return blendCorner(c, _mm_set_ps(dyz[0], dz[0], dy[0], d[0]), _mm_set_ps(dyz[c.dx], dz[c.dx], dy[c.dx], d[c.dx]));
    }
    Address3 a;
    clampLinearAddress(t, x, y, z, a);
    const float* d = reinterpret_cast<const float*>(t->data);
    return blendTrilinear(t, a, [d](const ptrdiff_t* o, __m128& lo, __m128& hi) {
        lo = _mm_set_ps(d[o[3]], d[o[2]], d[o[1]], d[o[0]]);
        hi = _mm_set_ps(d[o[7]], d[o[6]], d[o[5]], d[o[4]]);
    });
}

// Eight raw 16-bit texels as filtered values: each as stored (the sign bit, when
// the texels have one, weighing −65536), at least readMin; the first four in `lo`.
MV_FORCE_INLINE void shortTexels(const DevTexture* t, __m128i raw, __m128& lo, __m128& hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign = _mm_set1_epi32(t->shortSignBit);
    __m128i l = _mm_unpacklo_epi16(raw, zero), h = _mm_unpackhi_epi16(raw, zero);
    l = _mm_sub_epi32(l, _mm_slli_epi32(_mm_and_si128(l, sign), 1));
    h = _mm_sub_epi32(h, _mm_slli_epi32(_mm_and_si128(h, sign), 1));
    const __m128 lowest = _mm_set1_ps(t->readMin);
    lo = _mm_max_ps(_mm_cvtepi32_ps(l), lowest);
    hi = _mm_max_ps(_mm_cvtepi32_ps(h), lowest);
}

// The same for one 16-bit channel read as normalised floats (clampLinearShort):
// texels are filtered as stored, each at least readMin, and the result divided by
// readDivisor, as the integer path of sample3 does. Signed and unsigned texels
// share the code: the sign bit, when the texels have one, weighs −65536.
MV_FORCE_INLINE float sampleClampLinearShort3(const DevTexture* t, float x, float y, float z) {
    if (t->offsets32) {
        const Corner3 c = clampLinearCorner(t, x, y, z);
        const unsigned short* d = reinterpret_cast<const unsigned short*>(t->data) + c.base;
        const unsigned short *dy = d + c.dy, *dz = d + c.dz, *dyz = dy + c.dz;
        __m128i raw = _mm_cvtsi32_si128(d[0]);
        raw = _mm_insert_epi16(raw, dy[0], 1);
        raw = _mm_insert_epi16(raw, dz[0], 2);
        raw = _mm_insert_epi16(raw, dyz[0], 3);
        raw = _mm_insert_epi16(raw, d[c.dx], 4);
        raw = _mm_insert_epi16(raw, dy[c.dx], 5);
        raw = _mm_insert_epi16(raw, dz[c.dx], 6);
        raw = _mm_insert_epi16(raw, dyz[c.dx], 7);
        __m128 lo, hi;
        shortTexels(t, raw, lo, hi);
        return blendCorner(c, lo, hi) / t->readDivisor;
    }
    Address3 a;
    clampLinearAddress(t, x, y, z, a);
    const unsigned short* d = reinterpret_cast<const unsigned short*>(t->data);
    const float v = blendTrilinear(t, a, [d, t](const ptrdiff_t* o, __m128& lo, __m128& hi) {
        __m128i raw = _mm_cvtsi32_si128(d[o[0]]);
        raw = _mm_insert_epi16(raw, d[o[1]], 1);
        raw = _mm_insert_epi16(raw, d[o[2]], 2);
        raw = _mm_insert_epi16(raw, d[o[3]], 3);
        raw = _mm_insert_epi16(raw, d[o[4]], 4);
        raw = _mm_insert_epi16(raw, d[o[5]], 5);
        raw = _mm_insert_epi16(raw, d[o[6]], 6);
        raw = _mm_insert_epi16(raw, d[o[7]], 7);
        shortTexels(t, raw, lo, hi);
    });
    return v / t->readDivisor;
}

// ---- four trilinear fetches at once (devTex3Dx4) ----

// One axis of four points of a clamp-linear volume, a point per lane: per lane what
// clampLinearAddress computes for that axis; `more` is −1 where the upper texel is
// the next one (i1 = i0 + 1) and 0 at the last texel (i1 = i0).
MV_FORCE_INLINE void clampLinearAxis4(const DevTexture* t, int axis, __m128 u, __m128i& i0, __m128i& more,
                                      __m128& f) {
    __m128 p = _mm_sub_ps(_mm_mul_ps(u, _mm_set1_ps(t->clampScale256[axis])), _mm_set1_ps(127.5f));
    p = _mm_min_ps(_mm_max_ps(p, _mm_set1_ps(0.5f)), _mm_set1_ps(t->clampLimit[axis]));  // NaN → 0.5
    const __m128i v = _mm_cvttps_epi32(p);
    i0 = _mm_srai_epi32(v, 8);
    more = _mm_cmplt_epi32(i0, _mm_set1_epi32(t->clampLastIndex[axis]));
    f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(255))), _mm_set1_ps(1.0f / 256.0f));
}

// a · b per lane for products that fit in 31 bits (SSE2 has no 32-bit multiply).
MV_FORCE_INLINE __m128i mulLow32(__m128i a, int b) {
    const __m128i bb = _mm_set1_epi32(b);
    const __m128i even = _mm_mul_epu32(a, bb);                      // lanes 0 and 2
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), bb);  // lanes 1 and 3
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The eight texel offsets of each of four points, all addresses computed first so
// that the 32 loads that follow are independent of one another and their cache
// misses overlap. o[c][k]: corner c of point k, corners in the order (r00, r10,
// r01, r11) at the lower x index, then the same at the upper one. Textures of
// fewer than 2³¹ texels compute them four at a time in 32 bits.
struct Corners4 {
    alignas(16) int o32[8][4];
    ptrdiff_t o[8][4];
    bool wide;  // the offsets are in o, else in o32
    __m128 fx, fy, fz;
};

MV_FORCE_INLINE void clampLinearCorners4(const DevTexture* t, __m128 x, __m128 y, __m128 z, Corners4& c) {
    __m128i x0, mx, y0, my, z0, mz;
    clampLinearAxis4(t, 0, x, x0, mx, c.fx);
    clampLinearAxis4(t, 1, y, y0, my, c.fy);
    clampLinearAxis4(t, 2, z, z0, mz, c.fz);
    const ptrdiff_t row = t->axis[1].stride, slice = t->axis[2].stride;
    c.wide = slice * t->axis[2].size > 0x7FFFFFFF;
    if (!c.wide) {
        const __m128i ry0 = mulLow32(y0, static_cast<int>(row));
        const __m128i ry1 = _mm_add_epi32(ry0, _mm_and_si128(my, _mm_set1_epi32(static_cast<int>(row))));
        const __m128i rz0 = mulLow32(z0, static_cast<int>(slice));
        const __m128i rz1 = _mm_add_epi32(rz0, _mm_and_si128(mz, _mm_set1_epi32(static_cast<int>(slice))));
        const __m128i x1 = _mm_sub_epi32(x0, mx);
        const __m128i r[4] = {_mm_add_epi32(ry0, rz0), _mm_add_epi32(ry1, rz0), _mm_add_epi32(ry0, rz1),
                              _mm_add_epi32(ry1, rz1)};
        for (int i = 0; i < 4; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(c.o32[i]), _mm_add_epi32(r[i], x0));
            _mm_store_si128(reinterpret_cast<__m128i*>(c.o32[i + 4]), _mm_add_epi32(r[i], x1));
        }
        return;
    }
    alignas(16) int ix0[4], ix1[4], iy0[4], iy1[4], iz0[4], iz1[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ix0), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(ix1), _mm_sub_epi32(x0, mx));
    _mm_store_si128(reinterpret_cast<__m128i*>(iy0), y0);
    _mm_store_si128(reinterpret_cast<__m128i*>(iy1), _mm_sub_epi32(y0, my));
    _mm_store_si128(reinterpret_cast<__m128i*>(iz0), z0);
    _mm_store_si128(reinterpret_cast<__m128i*>(iz1), _mm_sub_epi32(z0, mz));
    for (int k = 0; k < 4; ++k) {
        const ptrdiff_t r00 = iy0[k] * row + iz0[k] * slice, r10 = iy1[k] * row + iz0[k] * slice;
        const ptrdiff_t r01 = iy0[k] * row + iz1[k] * slice, r11 = iy1[k] * row + iz1[k] * slice;
        c.o[0][k] = r00 + ix0[k];
        c.o[1][k] = r10 + ix0[k];
        c.o[2][k] = r01 + ix0[k];
        c.o[3][k] = r11 + ix0[k];
        c.o[4][k] = r00 + ix1[k];
        c.o[5][k] = r10 + ix1[k];
        c.o[6][k] = r01 + ix1[k];
        c.o[7][k] = r11 + ix1[k];
    }
}

// The 32 texels of four points as eight registers, corner c of the four points in
// v[c]; `load(offset)` reads one texel as a float.
template <typename Load>
MV_FORCE_INLINE void loadCorners4(const Corners4& c, Load load, __m128 (&v)[8]) {
    if (!c.wide) {
        for (int i = 0; i < 8; ++i)
            v[i] = _mm_set_ps(load(c.o32[i][3]), load(c.o32[i][2]), load(c.o32[i][1]), load(c.o32[i][0]));
    } else {
        for (int i = 0; i < 8; ++i) v[i] = _mm_set_ps(load(c.o[i][3]), load(c.o[i][2]), load(c.o[i][1]), load(c.o[i][0]));
    }
}

// The blend of blendTrilinear with a point per lane: along x, then y, then z, the
// same operations in the same order, so each lane gets the single fetch's bits.
// v[c]: corner c of the four points.
MV_FORCE_INLINE __m128 blendTrilinear4(const Corners4& c, const __m128 (&v)[8]) {
    const __m128 v00 = _mm_add_ps(v[0], _mm_mul_ps(c.fx, _mm_sub_ps(v[4], v[0])));
    const __m128 v10 = _mm_add_ps(v[1], _mm_mul_ps(c.fx, _mm_sub_ps(v[5], v[1])));
    const __m128 v01 = _mm_add_ps(v[2], _mm_mul_ps(c.fx, _mm_sub_ps(v[6], v[2])));
    const __m128 v11 = _mm_add_ps(v[3], _mm_mul_ps(c.fx, _mm_sub_ps(v[7], v[3])));
    const __m128 w0 = _mm_add_ps(v00, _mm_mul_ps(c.fy, _mm_sub_ps(v10, v00)));
    const __m128 w1 = _mm_add_ps(v01, _mm_mul_ps(c.fy, _mm_sub_ps(v11, v01)));
    return _mm_add_ps(w0, _mm_mul_ps(c.fz, _mm_sub_ps(w1, w0)));
}

MV_FORCE_INLINE float4 sampleClampLinear3x4(const DevTexture* t, const float4& x, const float4& y,
                                            const float4& z) {
    Corners4 c;
    clampLinearCorners4(t, _mm_loadu_ps(&x.x), _mm_loadu_ps(&y.x), _mm_loadu_ps(&z.x), c);
    const float* d = reinterpret_cast<const float*>(t->data);
    __m128 v[8];
    loadCorners4(c, [d](ptrdiff_t o) { return d[o]; }, v);
    return toFloat4(blendTrilinear4(c, v));
}

// The 16-bit normalised case, as sampleClampLinearShort3 per lane.
MV_FORCE_INLINE float4 sampleClampLinearShort3x4(const DevTexture* t, const float4& x, const float4& y,
                                                 const float4& z) {
    Corners4 c;
    clampLinearCorners4(t, _mm_loadu_ps(&x.x), _mm_loadu_ps(&y.x), _mm_loadu_ps(&z.x), c);
    const unsigned short* d = reinterpret_cast<const unsigned short*>(t->data);
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign = _mm_set1_epi32(t->shortSignBit);
    const __m128 lowest = _mm_set1_ps(t->readMin);
    __m128 v[8];
    auto convert = [&](const auto& o) {
        for (int i = 0; i < 8; i += 2) {
            // corners i and i + 1 of the four points in one register of eight texels,
            // converted as the single fetch converts its eight
            __m128i raw = _mm_cvtsi32_si128(d[o[i][0]]);
            raw = _mm_insert_epi16(raw, d[o[i][1]], 1);
            raw = _mm_insert_epi16(raw, d[o[i][2]], 2);
            raw = _mm_insert_epi16(raw, d[o[i][3]], 3);
            raw = _mm_insert_epi16(raw, d[o[i + 1][0]], 4);
            raw = _mm_insert_epi16(raw, d[o[i + 1][1]], 5);
            raw = _mm_insert_epi16(raw, d[o[i + 1][2]], 6);
            raw = _mm_insert_epi16(raw, d[o[i + 1][3]], 7);
            __m128i l = _mm_unpacklo_epi16(raw, zero), h = _mm_unpackhi_epi16(raw, zero);
            l = _mm_sub_epi32(l, _mm_slli_epi32(_mm_and_si128(l, sign), 1));
            h = _mm_sub_epi32(h, _mm_slli_epi32(_mm_and_si128(h, sign), 1));
            v[i] = _mm_max_ps(_mm_cvtepi32_ps(l), lowest);
            v[i + 1] = _mm_max_ps(_mm_cvtepi32_ps(h), lowest);
        }
    };
    if (!c.wide) {
        convert(c.o32);
    } else {
        convert(c.o);
    }
    return toFloat4(_mm_div_ps(blendTrilinear4(c, v), _mm_set1_ps(t->readDivisor)));
}

// Linear addressing of up to three axes of any non-border mode at once (see the
// addr* fields of DevTexture): per lane what axisLinear computes, without branches.
MV_FORCE_INLINE void linearAddress(const DevTexture* t, float x, float y, float z, Address3& a) {
    const __m128 c = _mm_set_ps(0.0f, z, y, x);
    // The fold of Wrap (period 1) and Mirror (period 2, reflected), as wrapCoord
    // and mirrorCoord compute it.
    const __m128 g = _mm_min_ps(_mm_max_ps(c, _mm_set1_ps(-1.0e8f)), _mm_set1_ps(1.0e8f));
    const __m128 h = _mm_mul_ps(g, _mm_load_ps(t->foldInvPeriod));
    __m128i fl = _mm_cvttps_epi32(h);
    fl = _mm_add_epi32(fl, _mm_castps_si128(_mm_cmplt_ps(h, _mm_cvtepi32_ps(fl))));  // floor
    __m128 folded = _mm_sub_ps(g, _mm_mul_ps(_mm_load_ps(t->foldPeriod), _mm_cvtepi32_ps(fl)));
    const __m128 reflect =
        _mm_andnot_ps(_mm_cmplt_ps(folded, _mm_set1_ps(1.0f)), _mm_load_ps(reinterpret_cast<const float*>(t->mirrorFold)));
    folded = _mm_or_ps(_mm_and_ps(reflect, _mm_sub_ps(_mm_set1_ps(2.0f), folded)), _mm_andnot_ps(reflect, folded));
    const __m128 keep = _mm_load_ps(reinterpret_cast<const float*>(t->keepCoord));
    const __m128 u = _mm_or_ps(_mm_and_ps(keep, c), _mm_andnot_ps(keep, folded));
    __m128 p = _mm_add_ps(_mm_mul_ps(u, _mm_load_ps(t->clampScale256)), _mm_load_ps(t->addrOffset));
    p = _mm_min_ps(_mm_max_ps(p, _mm_set1_ps(0.5f)), _mm_load_ps(t->addrHigh));  // NaN → 0.5
    const __m128i v = _mm_cvttps_epi32(p);
    const __m128i i = _mm_srai_epi32(v, 8);
    const __m128i n = _mm_load_si128(reinterpret_cast<const __m128i*>(t->axisSize));
    const __m128i i0 = _mm_sub_epi32(i, _mm_andnot_si128(_mm_cmpgt_epi32(n, i), n));  // Wrap: i − N past the end
    const __m128i next = _mm_add_epi32(i0, _mm_set1_epi32(1));
    const __m128i inside = _mm_cmpgt_epi32(n, next);
    const __m128i edge = _mm_load_si128(reinterpret_cast<const __m128i*>(t->edgeNext));
    const __m128i i1 = _mm_or_si128(_mm_and_si128(inside, next), _mm_andnot_si128(inside, edge));
    a.f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(255))), _mm_set1_ps(1.0f / 256.0f));
    _mm_store_si128(reinterpret_cast<__m128i*>(a.i0), i0);
    _mm_store_si128(reinterpret_cast<__m128i*>(a.i1), i1);
}

// Bilinear and trilinear fetches of float4 texels (linearVector), in the blend
// order of sample2 and sample3.
MV_FORCE_INLINE float4 sampleLinearVector2(const DevTexture* t, float x, float y) {
    Address3 a;
    linearAddress(t, x, y, 0.0f, a);
    const float* d = reinterpret_cast<const float*>(t->data);
    const ptrdiff_t sx = t->axis[0].stride, sy = t->axis[1].stride;
    const ptrdiff_t x0 = a.i0[0] * sx, x1 = a.i1[0] * sx, y0 = a.i0[1] * sy, y1 = a.i1[1] * sy;
    const __m128 fx = _mm_shuffle_ps(a.f, a.f, 0x00), fy = _mm_shuffle_ps(a.f, a.f, 0x55);
    const __m128 v0 = blend4(_mm_loadu_ps(d + y0 + x0), _mm_loadu_ps(d + y0 + x1), fx);
    const __m128 v1 = blend4(_mm_loadu_ps(d + y1 + x0), _mm_loadu_ps(d + y1 + x1), fx);
    return toFloat4(blend4(v0, v1, fy));
}

MV_FORCE_INLINE float4 sampleLinearVector3(const DevTexture* t, float x, float y, float z) {
    Address3 a;
    linearAddress(t, x, y, z, a);
    const float* d = reinterpret_cast<const float*>(t->data);
    const ptrdiff_t sx = t->axis[0].stride, sy = t->axis[1].stride, sz = t->axis[2].stride;
    const ptrdiff_t x0 = a.i0[0] * sx, x1 = a.i1[0] * sx;
    const ptrdiff_t r00 = a.i0[1] * sy + a.i0[2] * sz, r10 = a.i1[1] * sy + a.i0[2] * sz;
    const ptrdiff_t r01 = a.i0[1] * sy + a.i1[2] * sz, r11 = a.i1[1] * sy + a.i1[2] * sz;
    const __m128 fx = _mm_shuffle_ps(a.f, a.f, 0x00), fy = _mm_shuffle_ps(a.f, a.f, 0x55);
    const __m128 fz = _mm_shuffle_ps(a.f, a.f, 0xAA);
    const __m128 v00 = blend4(_mm_loadu_ps(d + r00 + x0), _mm_loadu_ps(d + r00 + x1), fx);
    const __m128 v10 = blend4(_mm_loadu_ps(d + r10 + x0), _mm_loadu_ps(d + r10 + x1), fx);
    const __m128 v01 = blend4(_mm_loadu_ps(d + r01 + x0), _mm_loadu_ps(d + r01 + x1), fx);
    const __m128 v11 = blend4(_mm_loadu_ps(d + r11 + x0), _mm_loadu_ps(d + r11 + x1), fx);
    return toFloat4(blend4(blend4(v00, v10, fy), blend4(v01, v11, fy), fz));
}

#else

MV_FORCE_INLINE float4 sampleLinear1Vector(const DevTexture* t, float x) {
    return sample1<float4>(t, x, LoadF32x4{reinterpret_cast<const float*>(t->data)});
}
MV_FORCE_INLINE float sampleClampLinear3(const DevTexture* t, float x, float y, float z) {
    return sample3<float>(t, x, y, z, LoadF32{reinterpret_cast<const float*>(t->data)});
}
MV_FORCE_INLINE float sampleClampLinearShort3(const DevTexture* t, float x, float y, float z) {
    return devTexFetchScalar(t, 3, x, y, z);
}
MV_FORCE_INLINE float4 sampleLinearVector2(const DevTexture* t, float x, float y) {
    return sample2<float4>(t, x, y, LoadF32x4{reinterpret_cast<const float*>(t->data)});
}
MV_FORCE_INLINE float4 sampleClampLinear3x4(const DevTexture* t, const float4& x, const float4& y,
                                            const float4& z) {
    return float4{sampleClampLinear3(t, x.x, y.x, z.x), sampleClampLinear3(t, x.y, y.y, z.y),
                  sampleClampLinear3(t, x.z, y.z, z.z), sampleClampLinear3(t, x.w, y.w, z.w)};
}
MV_FORCE_INLINE float4 sampleClampLinearShort3x4(const DevTexture* t, const float4& x, const float4& y,
                                                 const float4& z) {
    return float4{sampleClampLinearShort3(t, x.x, y.x, z.x), sampleClampLinearShort3(t, x.y, y.y, z.y),
                  sampleClampLinearShort3(t, x.z, y.z, z.z), sampleClampLinearShort3(t, x.w, y.w, z.w)};
}
MV_FORCE_INLINE float4 sampleLinearVector3(const DevTexture* t, float x, float y, float z) {
    return sample3<float4>(t, x, y, z, LoadF32x4{reinterpret_cast<const float*>(t->data)});
}

#endif

// Everything the inline fast paths below leave out, kept out of line so that the
// fast paths stay small enough to be inlined into the sampling loops.
float tex1DFloatOther(DevTextureObject t, float x);
float tex2DFloatOther(DevTextureObject t, float x, float y);
float tex3DFloatOther(DevTextureObject t, float x, float y, float z);
float4 tex1DVectorOther(DevTextureObject t, float x);
float4 tex2DVectorOther(DevTextureObject t, float x, float y);
float4 tex3DVectorOther(DevTextureObject t, float x, float y, float z);

}  // namespace devDetail

// Fetches: devTex1D<T>(tex, x), devTex2D<T>(tex, x, y), devTex3D<T>(tex, x, y, z)
// for T = float (the first channel) and T = float4 (all channels). The kinds of
// texture kernels read in their inner loops run inline, without branches inside
// the fetch: 1-D lookup tables (float or float4, linear, Clamp), volumes of one
// float or 16-bit normalised channel (linear, Clamp on every axis) and float4
// images and volumes with linear filtering (any address mode but Border). The
// other kinds run out of line; every kind returns the same values on either path.
template <typename T>
T devTex1D(DevTextureObject tex, float x);
template <typename T>
T devTex2D(DevTextureObject tex, float x, float y);
template <typename T>
T devTex3D(DevTextureObject tex, float x, float y, float z);

template <>
MV_FORCE_INLINE float devTex1D<float>(DevTextureObject t, float x) {
    if (t != nullptr && t->linear1D) return devDetail::sampleLinear1(t, x);
    return devDetail::tex1DFloatOther(t, x);
}

template <>
MV_HOST_DEVICE float devTex2D<float>(DevTextureObject t, float x, float y) {
    if (t != nullptr && t->scalarPath == devDetail::kPathF32)
        return devDetail::sample2<float>(t, x, y, devDetail::LoadF32{reinterpret_cast<const float*>(t->data)});
    return devDetail::tex2DFloatOther(t, x, y);
}

template <>
MV_FORCE_INLINE float devTex3D<float>(DevTextureObject t, float x, float y, float z) {
    if (t != nullptr && t->clampLinear) return devDetail::sampleClampLinear3(t, x, y, z);
    if (t != nullptr && t->clampLinearShort) return devDetail::sampleClampLinearShort3(t, x, y, z);
    return devDetail::tex3DFloatOther(t, x, y, z);
}

// Four trilinear fetches of the first channel at once: lane k of the result (x, y,
// z, w for k = 0 to 3) is devTex3D<float>(tex, x_k, y_k, z_k), bit for bit, for
// every texture. For the scene volumes (one float or 16-bit normalised channel,
// linear, Clamp on every axis) the four points are addressed together in vector
// registers and all 32 texel loads are issued before any blend, so that their
// cache misses overlap instead of following one another; other kinds take four
// single fetches. For loops that know several sample points ahead (the next steps
// of a march, the midpoints of a bisection): one call costs no more than four
// single fetches, and less where the texels miss the caches (random points).
MV_FORCE_INLINE float4 devTex3Dx4(DevTextureObject t, const float4& x, const float4& y, const float4& z) {
    if (t != nullptr && t->clampLinear) return devDetail::sampleClampLinear3x4(t, x, y, z);
    if (t != nullptr && t->clampLinearShort) return devDetail::sampleClampLinearShort3x4(t, x, y, z);
    return float4{devTex3D<float>(t, x.x, y.x, z.x), devTex3D<float>(t, x.y, y.y, z.y),
                  devTex3D<float>(t, x.z, y.z, z.z), devTex3D<float>(t, x.w, y.w, z.w)};
}

template <>
MV_FORCE_INLINE float4 devTex1D<float4>(DevTextureObject t, float x) {
    if (t != nullptr && t->linear1DVector) return devDetail::sampleLinear1Vector(t, x);
    return devDetail::tex1DVectorOther(t, x);
}

template <>
MV_FORCE_INLINE float4 devTex2D<float4>(DevTextureObject t, float x, float y) {
    if (t != nullptr && t->linearVector) return devDetail::sampleLinearVector2(t, x, y);
    return devDetail::tex2DVectorOther(t, x, y);
}

template <>
MV_FORCE_INLINE float4 devTex3D<float4>(DevTextureObject t, float x, float y, float z) {
    if (t != nullptr && t->linearVector) return devDetail::sampleLinearVector3(t, x, y, z);
    return devDetail::tex3DVectorOther(t, x, y, z);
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
