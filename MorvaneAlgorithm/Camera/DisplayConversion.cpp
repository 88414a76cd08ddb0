#include "MorvaneAlgorithm/Camera/DisplayConversion.h"

#include <cstring>
#include <type_traits>

#include "MorvaneAlgorithm/Utility/HostSimd.h"

// The 256-bit helpers are only inlined into AVX2 code (HostSimd.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace MorvaneAlgorithm {
namespace {

#pragma GCC push_options
#pragma GCC target("avx2")
#if defined(__clang__)  // clang ignores the GCC pragmas (sanitizer builds)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#endif

// The scalar code of DisplayConversion.h on eight pixels at once, operation for
// operation, so a pixel gets the same bytes in a batch as alone.

MV_LANES_INLINE F8 ToneExp2x8(F8 t) {
    const F8 shifted = t + kToneRoundingShift;
    I8 bits;
    std::memcpy(&bits, &shifted, sizeof(bits));
    const F8 g = t - (shifted - kToneRoundingShift);
    F8 p = SplatF8(1.535336188319500e-4f);
    p = p * g + 1.339887440266574e-3f;
    p = p * g + 9.618437357674640e-3f;
    p = p * g + 5.550332471162809e-2f;
    p = p * g + 2.402264791363012e-1f;
    p = p * g + 6.931472028550421e-1f;
    p = p * g + 1.0f;
    const I8 exponent = (bits + 127) << 23;
    F8 scale;
    std::memcpy(&scale, &exponent, sizeof(scale));
    return p * scale;
}

// ToneByte of eight channels; `scale` is k * -kToneLog2E. v lies in (-1, 256), so
// truncation gives the scalar code's saturated byte.
MV_LANES_INLINE I8 ToneBytes8(F8 c, float scale) {
    F8 t = LaneMin(c * scale, SplatF8(0.0f));  // NaN and t >= 0 give 0
    t = LaneMax(t, SplatF8(-126.0f));
    const F8 v = (1.0f - ToneExp2x8(t)) * 255.99f;
    return __builtin_convertvector(v, I8);
}

// AlphaByte of eight values: the low byte of the 32-bit saturated truncation.
MV_LANES_INLINE I8 AlphaBytes8(F8 a) {
    const F8 v = a * 255.99f;
    // From 2^31 to 2^32 the truncation is a multiple of 256: low byte 0.
    const F8 fits = v > 0.0f && v < 2147483648.0f ? v : SplatF8(0.0f);
    return (__builtin_convertvector(fits, I8) & 0xFF) | ((v >= 4294967296.0f) & 0xFF);
}

// Eight pixels' bytes, one pixel per lane.
MV_LANES_INLINE I8 Pack(I8 r, I8 g, I8 b, I8 a) { return r | (g << 8) | (b << 16) | (a << 24); }

MV_LANES_INLINE F8 Join(F4 lo, F4 hi) { return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); }

// Eight RGBA pixels as one vector per channel: a 4 x 4 transpose within each
// 128-bit half, so lane order is pixel 0, 2, 4, 6, 1, 3, 5, 7 (Store8Permuted
// puts the pixels back in order).
MV_LANES_INLINE void LoadEight(const Spectrum4* src, F8 (&c)[4]) {
    F8 q0, q1, q2, q3;  // two pixels each
    std::memcpy(&q0, src, sizeof(F8));
    std::memcpy(&q1, src + 2, sizeof(F8));
    std::memcpy(&q2, src + 4, sizeof(F8));
    std::memcpy(&q3, src + 6, sizeof(F8));
    const F8 rg01 = __builtin_shufflevector(q0, q1, 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 ba01 = __builtin_shufflevector(q0, q1, 2, 10, 3, 11, 6, 14, 7, 15);
    const F8 rg23 = __builtin_shufflevector(q2, q3, 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 ba23 = __builtin_shufflevector(q2, q3, 2, 10, 3, 11, 6, 14, 7, 15);
    c[0] = __builtin_shufflevector(rg01, rg23, 0, 1, 8, 9, 4, 5, 12, 13);
    c[1] = __builtin_shufflevector(rg01, rg23, 2, 3, 10, 11, 6, 7, 14, 15);
    c[2] = __builtin_shufflevector(ba01, ba23, 0, 1, 8, 9, 4, 5, 12, 13);
    c[3] = __builtin_shufflevector(ba01, ba23, 2, 3, 10, 11, 6, 7, 14, 15);
}

MV_LANES_INLINE void Store8Permuted(uchar4* dst, I8 packed) {
    const I8 ordered = __builtin_shufflevector(packed, packed, 0, 4, 1, 5, 2, 6, 3, 7);
    std::memcpy(dst, &ordered, sizeof(ordered));
}

// Four RGB pixels are twelve floats: (r0 g0 b0 r1) (g1 b1 r2 g2) (b2 r3 g3 b3).
MV_LANES_INLINE void LoadFour(const Spectrum3* src, F4 (&c)[3]) {
    F4 p[3];
    const float* f = reinterpret_cast<const float*>(src);
    std::memcpy(&p[0], f, sizeof(F4));
    std::memcpy(&p[1], f + 4, sizeof(F4));
    std::memcpy(&p[2], f + 8, sizeof(F4));
    c[0] = __builtin_shufflevector(__builtin_shufflevector(p[0], p[1], 0, 3, 6, 6), p[2], 0, 1, 2, 5);
    c[1] = __builtin_shufflevector(__builtin_shufflevector(p[0], p[1], 1, 4, 7, 7), p[2], 0, 1, 2, 6);
    c[2] = __builtin_shufflevector(__builtin_shufflevector(p[0], p[1], 2, 5, 5, 5), p[2], 0, 1, 4, 7);
}

// Converts the block eight pixels at a time, the rest of each row one by one.
template <typename Pixel>
void ConvertBlockAvx2(const Pixel* src, uchar4* dst, int stride, int columns, int rows, float k,
                      bool alphaFromSource) {
    const float scale = k * -kToneLog2E;
    for (int y = 0; y < rows; ++y) {
        const Pixel* s = src + size_t(y) * stride;
        uchar4* d = dst + size_t(y) * stride;
        int x = 0;
        for (; x + 8 <= columns; x += 8) {
            if constexpr (std::is_same_v<Pixel, Spectrum4>) {
                F8 c[4];
                LoadEight(s + x, c);
                const I8 alpha = alphaFromSource ? AlphaBytes8(c[3]) : SplatI8(255);
                Store8Permuted(d + x, Pack(ToneBytes8(c[0], scale), ToneBytes8(c[1], scale),
                                           ToneBytes8(c[2], scale), alpha));
            } else {
                F4 lo[3], hi[3];
                LoadFour(s + x, lo);
                LoadFour(s + x + 4, hi);
                const I8 packed = Pack(ToneBytes8(Join(lo[0], hi[0]), scale), ToneBytes8(Join(lo[1], hi[1]), scale),
                                       ToneBytes8(Join(lo[2], hi[2]), scale), SplatI8(255));
                std::memcpy(d + x, &packed, sizeof(packed));
            }
        }
        for (; x < columns; ++x) {
            if constexpr (std::is_same_v<Pixel, Spectrum4>) {
                d[x] = DisplayPixel(s[x], k, alphaFromSource);
            } else {
                d[x] = DisplayPixel(s[x], k);
            }
        }
    }
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
#pragma GCC pop_options

template <typename Pixel>
void ConvertBlock(const Pixel* src, uchar4* dst, int stride, int columns, int rows, float k, bool alphaFromSource) {
    if (HostHasAvx2()) {
        ConvertBlockAvx2(src, dst, stride, columns, rows, k, alphaFromSource);
        return;
    }
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const size_t i = size_t(y) * stride + x;
            if constexpr (std::is_same_v<Pixel, Spectrum4>) {
                dst[i] = DisplayPixel(src[i], k, alphaFromSource);
            } else {
                dst[i] = DisplayPixel(src[i], k);
            }
        }
    }
}

}  // namespace

void ConvertDisplayPixels(const Spectrum4* src, uchar4* dst, int stride, int columns, int rows, float k,
                          bool alphaFromSource) {
    ConvertBlock(src, dst, stride, columns, rows, k, alphaFromSource);
}

void ConvertDisplayPixels(const Spectrum3* src, uchar4* dst, int stride, int columns, int rows, float k) {
    ConvertBlock(src, dst, stride, columns, rows, k, false);
}

}  // namespace MorvaneAlgorithm
