#include "MorvaneAlgorithm/Camera/DisplayConversion.h"

#include <cstring>

#include "MorvaneAlgorithm/Utility/HostSimd.h"

namespace MorvaneAlgorithm {
namespace {

// The scalar code of DisplayConversion.h run on N lanes at once, operation for
// operation, so a pixel gets the same bytes in a batch as alone (HostSimd.h).
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename F, typename I>
MV_LANES_INLINE F ToneExp2Lanes(F t) {
    const F shifted = t + kToneRoundingShift;
    I bits;
    std::memcpy(&bits, &shifted, sizeof(bits));
    const F g = t - (shifted - kToneRoundingShift);
    F p = Splat<F, float>(1.535336188319500e-4f);
    p = p * g + 1.339887440266574e-3f;
    p = p * g + 9.618437357674640e-3f;
    p = p * g + 5.550332471162809e-2f;
    p = p * g + 2.402264791363012e-1f;
    p = p * g + 6.931472028550421e-1f;
    p = p * g + 1.0f;
    const I exponent = (bits + 127) << 23;
    F scale;
    std::memcpy(&scale, &exponent, sizeof(scale));
    return p * scale;
}

// ToneByte of N channels; `scale` is k * -kToneLog2E. A NaN lane is clamped like
// a number and cleared at the end (the scalar code returns 0 for it at once).
template <typename F, typename I>
MV_LANES_INLINE I ToneBytesLanes(F c, float scale) {
    F t = c * scale;
    const I number = t == t;
    t = t > -126.0f ? t : Splat<F, float>(-126.0f);
    t = t < 126.0f ? t : Splat<F, float>(126.0f);
    F v = (1.0f - ToneExp2Lanes<F, I>(t)) * 255.99f;
    v = v > 0.0f ? v : Splat<F, float>(0.0f);
    return __builtin_convertvector(v, I) & number;  // below 256: no saturation needed
}

// AlphaByte of N values: the low byte of the 32-bit saturated truncation.
template <typename F, typename I>
MV_LANES_INLINE I AlphaBytesLanes(F a) {
    const F v = a * 255.99f;
    // From 2^31 to 2^32 the truncation is a multiple of 256: low byte 0.
    const F fits = v > 0.0f && v < 2147483648.0f ? v : Splat<F, float>(0.0f);
    return (__builtin_convertvector(fits, I) & 0xFF) | ((v >= 4294967296.0f) & 0xFF);
}

template <typename I>
MV_LANES_INLINE void StoreLanes(uchar4* dst, I r, I g, I b, I a) {
    const I packed = r | (g << 8) | (b << 16) | (a << 24);
    std::memcpy(dst, &packed, sizeof(packed));
}

// Four pixels as one vector per channel.
MV_LANES_INLINE void LoadFour(const Spectrum4* src, F4& r, F4& g, F4& b, F4& a) {
    F4 p0, p1, p2, p3;
    std::memcpy(&p0, src, sizeof(F4));
    std::memcpy(&p1, src + 1, sizeof(F4));
    std::memcpy(&p2, src + 2, sizeof(F4));
    std::memcpy(&p3, src + 3, sizeof(F4));
    const F4 rg01 = __builtin_shufflevector(p0, p1, 0, 4, 1, 5);
    const F4 rg23 = __builtin_shufflevector(p2, p3, 0, 4, 1, 5);
    const F4 ba01 = __builtin_shufflevector(p0, p1, 2, 6, 3, 7);
    const F4 ba23 = __builtin_shufflevector(p2, p3, 2, 6, 3, 7);
    r = __builtin_shufflevector(rg01, rg23, 0, 1, 4, 5);
    g = __builtin_shufflevector(rg01, rg23, 2, 3, 6, 7);
    b = __builtin_shufflevector(ba01, ba23, 0, 1, 4, 5);
    a = __builtin_shufflevector(ba01, ba23, 2, 3, 6, 7);
}

// Four pixels are twelve floats: (r0 g0 b0 r1) (g1 b1 r2 g2) (b2 r3 g3 b3).
MV_LANES_INLINE void LoadFour(const Spectrum3* src, F4& r, F4& g, F4& b) {
    F4 p0, p1, p2;
    const float* f = reinterpret_cast<const float*>(src);
    std::memcpy(&p0, f, sizeof(F4));
    std::memcpy(&p1, f + 4, sizeof(F4));
    std::memcpy(&p2, f + 8, sizeof(F4));
    r = __builtin_shufflevector(__builtin_shufflevector(p0, p1, 0, 3, 6, 6), p2, 0, 1, 2, 5);
    g = __builtin_shufflevector(__builtin_shufflevector(p0, p1, 1, 4, 7, 7), p2, 0, 1, 2, 6);
    b = __builtin_shufflevector(__builtin_shufflevector(p0, p1, 2, 5, 5, 5), p2, 0, 1, 4, 7);
}

// N pixels (4 or 8) as one vector per channel.
template <int N>
MV_LANES_INLINE void LoadLanes(const Spectrum4* src, typename Lanes<N>::F (&c)[4]) {
    if constexpr (N == 4) {
        LoadFour(src, c[0], c[1], c[2], c[3]);
    } else {
        F4 lo[4], hi[4];
        LoadFour(src, lo[0], lo[1], lo[2], lo[3]);
        LoadFour(src + 4, hi[0], hi[1], hi[2], hi[3]);
        for (int j = 0; j < 4; ++j) c[j] = __builtin_shufflevector(lo[j], hi[j], 0, 1, 2, 3, 4, 5, 6, 7);
    }
}
template <int N>
MV_LANES_INLINE void LoadLanes(const Spectrum3* src, typename Lanes<N>::F (&c)[4]) {
    if constexpr (N == 4) {
        LoadFour(src, c[0], c[1], c[2]);
    } else {
        F4 lo[3], hi[3];
        LoadFour(src, lo[0], lo[1], lo[2]);
        LoadFour(src + 4, hi[0], hi[1], hi[2]);
        for (int j = 0; j < 3; ++j) c[j] = __builtin_shufflevector(lo[j], hi[j], 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

// Converts the pixels of a row in batches of N; returns how many it converted.
template <int N, typename Pixel>
MV_LANES_INLINE int ConvertLanes(const Pixel* src, uchar4* dst, int count, float k, bool alphaFromSource) {
    using F = typename Lanes<N>::F;
    using I = typename Lanes<N>::I;
    const float scale = k * -kToneLog2E;
    int x = 0;
    for (; x + N <= count; x += N) {
        F c[4];
        LoadLanes<N>(src + x, c);
        I alpha = Splat<I, int32_t>(255);
        if constexpr (std::is_same_v<Pixel, Spectrum4>) {
            if (alphaFromSource) alpha = AlphaBytesLanes<F, I>(c[3]);
        }
        StoreLanes(dst + x, ToneBytesLanes<F, I>(c[0], scale), ToneBytesLanes<F, I>(c[1], scale),
                   ToneBytesLanes<F, I>(c[2], scale), alpha);
    }
    return x;
}

template <typename Pixel>
MV_TARGET_AVX2 int ConvertLanesAvx2(const Pixel* src, uchar4* dst, int count, float k,
                                                     bool alphaFromSource) {
    return ConvertLanes<8>(src, dst, count, k, alphaFromSource);
}

template <typename Pixel>
void ConvertRow(const Pixel* src, uchar4* dst, int count, float k, bool alphaFromSource) {
    int x = HostHasAvx2() ? ConvertLanesAvx2(src, dst, count, k, alphaFromSource)
                       : ConvertLanes<4>(src, dst, count, k, alphaFromSource);
    for (; x < count; ++x) {
        if constexpr (std::is_same_v<Pixel, Spectrum4>) {
            dst[x] = DisplayPixel(src[x], k, alphaFromSource);
        } else {
            dst[x] = DisplayPixel(src[x], k);
        }
    }
}

}  // namespace

void ConvertDisplayRow(const Spectrum4* src, uchar4* dst, int count, float k, bool alphaFromSource) {
    ConvertRow(src, dst, count, k, alphaFromSource);
}

void ConvertDisplayRow(const Spectrum3* src, uchar4* dst, int count, float k) {
    ConvertRow(src, dst, count, k, false);
}

}  // namespace MorvaneAlgorithm
