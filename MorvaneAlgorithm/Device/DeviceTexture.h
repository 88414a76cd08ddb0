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

struct DevTexture {
    const unsigned char* data;  // the array's texels, x fastest, then y, then z
    int size[3];                // texels per axis; 1 for the axes an array does not have
    float coordScale[3];        // N with normalised coordinates, else 1
    ptrdiff_t stride[3];        // distance of neighbours per axis, in channel values
    uint8_t address[3];         // DevAddressMode per axis
    uint8_t linear;             // linear filtering
    DevTexelType type;
    uint8_t channels;           // 1, 2 or 4
    uint8_t scalarPath;         // fast path of float fetches (0: general path)
    uint8_t vectorPath;         // fast path of float4 fetches (0: general path)
    float readScale;            // value → result: v · readScale, then at least readMin
    float readMin;
    float4 border;
};

// Handles: 0 (null) is "no object"; fetching through it returns zeros and writing
// through it does nothing.
using DevTextureObject = const DevTexture*;

// Out-of-line general fetch: every format, address mode and filter. `dims` is 1, 2
// or 3; the coordinates beyond it are ignored. Missing channels read 0, a missing
// w reads 1.
float4 devTexFetchGeneral(DevTextureObject tex, int dims, float x, float y, float z);

DevError devCreateTextureObject(DevTextureObject* tex, const DevResourceDesc* res, const DevTextureDesc* desc);
// Null is fine; an unknown handle gives InvalidResourceHandle.
DevError devDestroyTextureObject(DevTextureObject tex);

// ---- fetches -------------------------------------------------------------------------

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
// Wrap keeps the fractional part; mirror reflects every other period.
MV_FORCE_INLINE float repeatCoord(float u, int mode) {
    if (mode == static_cast<int>(DevAddressMode::Wrap)) {
        u = guardCoord(u);
        return u - static_cast<float>(floorToInt(u));
    }
    if (mode == static_cast<int>(DevAddressMode::Mirror)) {
        u = guardCoord(u);
        const float t = u - 2.0f * static_cast<float>(floorToInt(u * 0.5f));
        return t < 1.0f ? t : 2.0f - t;
    }
    return u;
}

// a + (b − a)·t, for texels of one or four channels.
MV_FORCE_INLINE float blend(float a, float b, float t) { return a + t * (b - a); }
MV_FORCE_INLINE float4 blend(const float4& a, const float4& b, float t) {
    return float4{blend(a.x, b.x, t), blend(a.y, b.y, t), blend(a.z, b.z, t), blend(a.w, b.w, t)};
}

// The filter's weight of the second texel, in steps of 1/256 (f in [0, 1]).
MV_FORCE_INLINE float filterWeight(float f) {
    return static_cast<float>(static_cast<int>(f * 256.0f + 0.5f)) * (1.0f / 256.0f);
}

struct AxisLinear {
    ptrdiff_t o0, o1;  // offsets of the two texels
    float f;           // weight of the second
};

MV_FORCE_INLINE AxisLinear axisLinear(const DevTexture* t, int axis, float u) {
    const int n = t->size[axis];
    const int mode = t->address[axis];
    u = repeatCoord(u, mode);
    const float x = guardCoord(u * t->coordScale[axis] - 0.5f);
    const int i = floorToInt(x);
    int i0, i1;
    if (mode == static_cast<int>(DevAddressMode::Wrap)) {
        i0 = i < 0 ? n - 1 : i;
        i1 = i + 1 >= n ? 0 : i + 1;
    } else {
        i0 = clampIndex(i, n);
        i1 = clampIndex(i + 1, n);
    }
    return AxisLinear{i0 * t->stride[axis], i1 * t->stride[axis], filterWeight(x - static_cast<float>(i))};
}

MV_FORCE_INLINE ptrdiff_t axisPoint(const DevTexture* t, int axis, float u) {
    const int n = t->size[axis];
    const int mode = t->address[axis];
    u = repeatCoord(u, mode);
    int i = floorToInt(guardCoord(u * t->coordScale[axis]));
    if (mode == static_cast<int>(DevAddressMode::Wrap)) i = i >= n ? 0 : i;
    return clampIndex(i, n) * t->stride[axis];
}

// Texel readers: the value at an offset (in channel values) as the fetch's result.
struct LoadF32 {
    const float* p;
    MV_FORCE_INLINE float operator()(ptrdiff_t o) const { return p[o]; }
};
template <typename T>
struct LoadInt {
    const T* p;
    float scale, lo;
    MV_FORCE_INLINE float operator()(ptrdiff_t o) const {
        const float v = static_cast<float>(p[o]) * scale;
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
    float scale;
    MV_FORCE_INLINE float4 operator()(ptrdiff_t o) const {
        return float4{p[o] * scale, p[o + 1] * scale, p[o + 2] * scale, p[o + 3] * scale};
    }
};

template <typename V, typename Load>
MV_FORCE_INLINE V sample1(const DevTexture* t, float x, Load load) {
    if (t->linear) {
        const AxisLinear ax = axisLinear(t, 0, x);
        return blend(load(ax.o0), load(ax.o1), ax.f);
    }
    return load(axisPoint(t, 0, x));
}

template <typename V, typename Load>
MV_FORCE_INLINE V sample2(const DevTexture* t, float x, float y, Load load) {
    if (t->linear) {
        const AxisLinear ax = axisLinear(t, 0, x);
        const AxisLinear ay = axisLinear(t, 1, y);
        const V v0 = blend(load(ay.o0 + ax.o0), load(ay.o0 + ax.o1), ax.f);
        const V v1 = blend(load(ay.o1 + ax.o0), load(ay.o1 + ax.o1), ax.f);
        return blend(v0, v1, ay.f);
    }
    return load(axisPoint(t, 0, x) + axisPoint(t, 1, y));
}

template <typename V, typename Load>
MV_FORCE_INLINE V sample3(const DevTexture* t, float x, float y, float z, Load load) {
    if (t->linear) {
        const AxisLinear ax = axisLinear(t, 0, x);
        const AxisLinear ay = axisLinear(t, 1, y);
        const AxisLinear az = axisLinear(t, 2, z);
        const ptrdiff_t r00 = ay.o0 + az.o0, r10 = ay.o1 + az.o0, r01 = ay.o0 + az.o1, r11 = ay.o1 + az.o1;
        const V v00 = blend(load(r00 + ax.o0), load(r00 + ax.o1), ax.f);
        const V v10 = blend(load(r10 + ax.o0), load(r10 + ax.o1), ax.f);
        const V v01 = blend(load(r01 + ax.o0), load(r01 + ax.o1), ax.f);
        const V v11 = blend(load(r11 + ax.o0), load(r11 + ax.o1), ax.f);
        return blend(blend(v00, v10, ay.f), blend(v01, v11, ay.f), az.f);
    }
    return load(axisPoint(t, 0, x) + axisPoint(t, 1, y) + axisPoint(t, 2, z));
}

// Runs `sample` with the reader that matches the texture's fast path for float
// results; the general path handles the rest (border addressing).
#define MV_DEV_SCALAR_DISPATCH(t, SAMPLE, DIMS, X, Y, Z)                                                    \
    switch ((t)->scalarPath) {                                                                               \
        case kPathF32:                                                                                       \
            return SAMPLE(LoadF32{reinterpret_cast<const float*>((t)->data)});                               \
        case kPathU8:                                                                                        \
            return SAMPLE((LoadInt<unsigned char>{(t)->data, (t)->readScale, (t)->readMin}));                \
        case kPathS8:                                                                                        \
            return SAMPLE((LoadInt<signed char>{reinterpret_cast<const signed char*>((t)->data),             \
                                                (t)->readScale, (t)->readMin}));                             \
        case kPathU16:                                                                                       \
            return SAMPLE((LoadInt<unsigned short>{reinterpret_cast<const unsigned short*>((t)->data),       \
                                                   (t)->readScale, (t)->readMin}));                          \
        case kPathS16:                                                                                       \
            return SAMPLE(                                                                                   \
                (LoadInt<short>{reinterpret_cast<const short*>((t)->data), (t)->readScale, (t)->readMin}));  \
        default:                                                                                             \
            return devTexFetchGeneral((t), DIMS, X, Y, Z).x;                                                 \
    }

#define MV_DEV_VECTOR_DISPATCH(t, SAMPLE, DIMS, X, Y, Z)                          \
    switch ((t)->vectorPath) {                                                     \
        case kPathF32x4:                                                           \
            return SAMPLE(LoadF32x4{reinterpret_cast<const float*>((t)->data)});   \
        case kPathU8x4:                                                            \
            return SAMPLE((LoadU8x4{(t)->data, (t)->readScale}));                  \
        default:                                                                   \
            return devTexFetchGeneral((t), DIMS, X, Y, Z);                         \
    }

}  // namespace devDetail

// Fetches: devTex1D<T>(tex, x), devTex2D<T>(tex, x, y), devTex3D<T>(tex, x, y, z)
// for T = float (the first channel) and T = float4 (all channels).
template <typename T>
T devTex1D(DevTextureObject tex, float x);
template <typename T>
T devTex2D(DevTextureObject tex, float x, float y);
template <typename T>
T devTex3D(DevTextureObject tex, float x, float y, float z);

template <>
MV_HOST_DEVICE float devTex1D<float>(DevTextureObject t, float x) {
    using namespace devDetail;
    if (t == nullptr) return 0.0f;
#define MV_SAMPLE(LOAD) sample1<float>(t, x, LOAD)
    MV_DEV_SCALAR_DISPATCH(t, MV_SAMPLE, 1, x, 0.0f, 0.0f)
#undef MV_SAMPLE
}

template <>
MV_HOST_DEVICE float devTex2D<float>(DevTextureObject t, float x, float y) {
    using namespace devDetail;
    if (t == nullptr) return 0.0f;
#define MV_SAMPLE(LOAD) sample2<float>(t, x, y, LOAD)
    MV_DEV_SCALAR_DISPATCH(t, MV_SAMPLE, 2, x, y, 0.0f)
#undef MV_SAMPLE
}

template <>
MV_HOST_DEVICE float devTex3D<float>(DevTextureObject t, float x, float y, float z) {
    using namespace devDetail;
    if (t == nullptr) return 0.0f;
#define MV_SAMPLE(LOAD) sample3<float>(t, x, y, z, LOAD)
    MV_DEV_SCALAR_DISPATCH(t, MV_SAMPLE, 3, x, y, z)
#undef MV_SAMPLE
}

template <>
MV_HOST_DEVICE float4 devTex1D<float4>(DevTextureObject t, float x) {
    using namespace devDetail;
    if (t == nullptr) return float4{0.0f, 0.0f, 0.0f, 0.0f};
#define MV_SAMPLE(LOAD) sample1<float4>(t, x, LOAD)
    MV_DEV_VECTOR_DISPATCH(t, MV_SAMPLE, 1, x, 0.0f, 0.0f)
#undef MV_SAMPLE
}

template <>
MV_HOST_DEVICE float4 devTex2D<float4>(DevTextureObject t, float x, float y) {
    using namespace devDetail;
    if (t == nullptr) return float4{0.0f, 0.0f, 0.0f, 0.0f};
#define MV_SAMPLE(LOAD) sample2<float4>(t, x, y, LOAD)
    MV_DEV_VECTOR_DISPATCH(t, MV_SAMPLE, 2, x, y, 0.0f)
#undef MV_SAMPLE
}

template <>
MV_HOST_DEVICE float4 devTex3D<float4>(DevTextureObject t, float x, float y, float z) {
    using namespace devDetail;
    if (t == nullptr) return float4{0.0f, 0.0f, 0.0f, 0.0f};
#define MV_SAMPLE(LOAD) sample3<float4>(t, x, y, z, LOAD)
    MV_DEV_VECTOR_DISPATCH(t, MV_SAMPLE, 3, x, y, z)
#undef MV_SAMPLE
}

#undef MV_DEV_SCALAR_DISPATCH
#undef MV_DEV_VECTOR_DISPATCH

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
