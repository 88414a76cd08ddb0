#pragma once
// The display tone curve: how a film's running mean becomes the RGBA8 bytes the
// window shows. Each colour channel c becomes trunc((1 - exp(-c * k)) * 255.99)
// with k = 1 / (1 - exposure); negative and NaN values give 0, and at exposure 1
// (k infinite) every positive channel gives 255 and 0 stays 0. The alpha byte is
// the low 8 bits of trunc(A * 255.99) (saturated to 32 bits, NaN and negative 0)
// or 255, as the film's alpha-background switch says.
//
// Both films' display kernels use ConvertDisplayPixels_DEVICE; the host form of
// the same conversion (the serial CPU frame) uses ConvertDisplayPixels or
// DisplayPixel, which give identical bytes.
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/PixelTypes.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"

namespace MorvaneAlgorithm {

// k of the tone curve for an exposure in (0, 1].
MV_HOST_DEVICE float ToneScale(float exposure) { return 1.0f / (1.0f - exposure); }

// The curve is evaluated as 1 - 2^t with t = c * (-k * log2(e)).
constexpr float kToneLog2E = 1.44269504f;
// 1.5 * 2^23: adding it to a float below 2^22 in magnitude rounds it to an
// integer n held in the low mantissa bits (bits 0x4B400000 + n).
constexpr float kToneRoundingShift = 12582912.0f;

// 2^t for t in [-126, 126] (callers clamp), within about one unit in the last
// place: n = round(t) goes into the exponent bits, a degree-6 polynomial gives
// 2^(t - n). Branch-free, so the host batches run the same operations on SIMD
// lanes with the same results.
MV_HOST_DEVICE float ToneExp2(float t) {
    const float shifted = t + kToneRoundingShift;
    uint32_t bits;
    __builtin_memcpy(&bits, &shifted, sizeof(bits));
    const float g = t - (shifted - kToneRoundingShift);  // in [-0.5, 0.5]
    float p = 1.535336188319500e-4f;
    p = p * g + 1.339887440266574e-3f;
    p = p * g + 9.618437357674640e-3f;
    p = p * g + 5.550332471162809e-2f;
    p = p * g + 2.402264791363012e-1f;
    p = p * g + 6.931472028550421e-1f;
    p = p * g + 1.0f;
    const uint32_t exponent = (bits + 127u) << 23;  // (n + 127) << 23: the high bits shift out
    float scale;
    __builtin_memcpy(&scale, &exponent, sizeof(scale));
    return p * scale;
}

// The display byte of a colour channel for the curve's k. The exponent t is
// kept in [-126, 0]: a NaN (a NaN channel, or 0 times an infinite k) and any
// t >= 0 (c <= 0) become 0, which gives byte 0 as the curve does.
MV_HOST_DEVICE uint8_t ToneByte(float c, float k) {
    float t = c * (k * -kToneLog2E);
    t = t < 0.0f ? t : 0.0f;
    t = t > -126.0f ? t : -126.0f;
    const float v = (1.0f - ToneExp2(t)) * 255.99f;
    return static_cast<uint8_t>(SaturateToUInt32(v) & 0xFFu);
}

MV_HOST_DEVICE uint8_t AlphaByte(float a) { return static_cast<uint8_t>(SaturateToUInt32(a * 255.99f) & 0xFFu); }

// The bytes of one pixel; alpha from the fourth channel when `alphaFromSource`.
MV_HOST_DEVICE uchar4 DisplayPixel(const Spectrum4& c, float k, bool alphaFromSource) {
    return uchar4{ToneByte(c.x, k), ToneByte(c.y, k), ToneByte(c.z, k),
                  alphaFromSource ? AlphaByte(c.w) : static_cast<uint8_t>(255)};
}
// Colour only: alpha 255.
MV_HOST_DEVICE uchar4 DisplayPixel(const Spectrum3& c, float k) {
    return uchar4{ToneByte(c.x, k), ToneByte(c.y, k), ToneByte(c.z, k), 255};
}

// Host batches: `rows` rows of `columns` pixels, consecutive rows `stride`
// pixels apart in both `src` and `dst`, converted several pixels at a time in
// SIMD lanes. A whole film is one batch: (src, dst, width, width, height, ...).
void ConvertDisplayPixels(const Spectrum4* src, uchar4* dst, int stride, int columns, int rows, float k,
                          bool alphaFromSource);
void ConvertDisplayPixels(const Spectrum3* src, uchar4* dst, int stride, int columns, int rows, float k);

// The body of a display kernel: converts `src` into `dst` (width x height pixels,
// index x + y * width); surplus threads of edge blocks write nothing. On a GPU
// every thread converts its own pixel. Here the threads of a block run one after
// another on one core, so the block's first thread converts the block's pixels
// as one SIMD batch (as a GPU's warps would, lane by lane) and the others find
// their pixels done; every pixel is still written once, by one thread.
template <typename Pixel>
MV_HOST_DEVICE void ConvertDisplayPixels_DEVICE(const DevThread& t, int width, int height, const Pixel* src,
                                                uchar4* dst, float k, bool alphaFromSource) {
#if defined(__CUDACC__)
    const int x = static_cast<int>(t.blockIdx.x * t.blockDim.x + t.threadIdx.x);
    const int y = static_cast<int>(t.blockIdx.y * t.blockDim.y + t.threadIdx.y);
    if (x >= width || y >= height) return;
    const int i = x + y * width;
    if constexpr (std::is_same_v<Pixel, Spectrum4>) {
        dst[i] = DisplayPixel(src[i], k, alphaFromSource);
    } else {
        dst[i] = DisplayPixel(src[i], k);
    }
#else
    if (t.threadIdx.x != 0 || t.threadIdx.y != 0) return;
    const int x0 = static_cast<int>(t.blockIdx.x * t.blockDim.x);
    const int y0 = static_cast<int>(t.blockIdx.y * t.blockDim.y);
    if (x0 >= width || y0 >= height) return;
    const int bw = static_cast<int>(t.blockDim.x), bh = static_cast<int>(t.blockDim.y);
    const int columns = width - x0 < bw ? width - x0 : bw;
    const int rows = height - y0 < bh ? height - y0 : bh;
    const int i = x0 + y0 * width;
    if constexpr (std::is_same_v<Pixel, Spectrum4>) {
        ConvertDisplayPixels(src + i, dst + i, width, columns, rows, k, alphaFromSource);
    } else {
        (void)alphaFromSource;
        ConvertDisplayPixels(src + i, dst + i, width, columns, rows, k);
    }
#endif
}

}  // namespace MorvaneAlgorithm
