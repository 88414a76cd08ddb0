#pragma once
// The outlier-removal post-filter: work buffers sized like the film (Filter, a
// member of the progressive scene) and the device kernels that clamp each pixel
// to a band around the mean of its neighbourhood. The program allocates and
// releases the buffers with the film size; nothing launches the kernels yet.
//
// Band clamp of one channel at pixel (x, y) with radius r and factor K: over the
// offsets -r <= dx, dy <= r (the plain kernel includes (0, 0), the
// channel-independent kernels skip it), read the input at the offset pixel with
// its column and row clamped to the image; mean = sum / count, variance =
// sum of squares / count - mean^2, band = K * variance (the variance itself, not
// its square root). A value below mean - band becomes mean - band, one above
// mean + band becomes mean + band, anything else stays. Input and output are
// separate buffers.
//
// Kernels: one thread per pixel, x = block index * block size + thread index in
// each dimension; threads outside the image (its size a Vector2, compared as
// signed) write nothing.
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Utility/PixelTypes.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// A host array and its device twin.
template <typename T>
struct HostDevicePlane {
    T* host = nullptr;
    T* device = nullptr;
};

struct Filter {
    uint32_t m_Width = 0;  // film size at the last allocation
    uint32_t m_Height = 0;
    bool m_IsGPU = false;  // device twins exist only when true
    HostDevicePlane<float> m_Scalar1;  // host copies not cleared
    HostDevicePlane<float> m_Scalar2;
    HostDevicePlane<Spectrum3> m_Colour1;  // host copies zero-filled
    HostDevicePlane<Spectrum3> m_Colour2;
    HostDevicePlane<Spectrum4> m_ColourAlpha1;
    HostDevicePlane<Spectrum4> m_ColourAlpha2;

    // The device switch and the film size from the preset, then AllocateBuffers.
    bool Initialize(const ScenePreset& preset);
    // Releases and allocates every buffer for the film block's committed size.
    // Failures log "Unable to apply for sufficient memory." (host) or
    // "Cuda memcpy error: " + text (device) and make the result false; the other
    // allocations still run. A size outside 1 .. 4096 is refused first
    // ("invalid width or height in FilmPreset", false) and nothing changes.
    bool AllocateBuffers(const ScenePreset& preset);
    // Frees every buffer and clears the addresses; false when a device free failed.
    bool ReleaseBuffers();
    // ReleaseBuffers. Repeatable.
    void Release();
};

static_assert(std::is_trivially_copyable_v<Filter>, "the filter travels to the device inside the scene object");

namespace FilterDetail {

MV_HOST_DEVICE float Channel(const Spectrum3& s, int c) { return c == 0 ? s.x : (c == 1 ? s.y : s.z); }
MV_HOST_DEVICE float Channel(const Spectrum4& s, int c) { return c == 0 ? s.x : (c == 1 ? s.y : s.z); }
MV_HOST_DEVICE void SetChannel(Spectrum3& s, int c, float v) { (c == 0 ? s.x : (c == 1 ? s.y : s.z)) = v; }
MV_HOST_DEVICE void SetChannel(Spectrum4& s, int c, float v) { (c == 0 ? s.x : (c == 1 ? s.y : s.z)) = v; }

// The pixel of a thread, or false for a thread outside the image.
MV_HOST_DEVICE bool PixelOf(const DevThread& t, Vector2 size, int& x, int& y) {
    x = static_cast<int>(t.blockIdx.x * t.blockDim.x + t.threadIdx.x);
    y = static_cast<int>(t.blockIdx.y * t.blockDim.y + t.threadIdx.y);
    return x < static_cast<int>(size.x) && y < static_cast<int>(size.y);
}

// The band clamp of the value at (x, y); `read(i)` gives the channel at index i.
template <typename Read>
MV_HOST_DEVICE float BandClamp(const Read& read, int x, int y, int radius, Vector2 size, float K,
                               bool includeCentre) {
    const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
    float sum = 0.0f, sumSq = 0.0f;
    int count = 0;
    for (int dy = -radius; dy <= radius; ++dy) {
        const int yy = y + dy < 0 ? 0 : (y + dy > h - 1 ? h - 1 : y + dy);
        for (int dx = -radius; dx <= radius; ++dx) {
            if (!includeCentre && dx == 0 && dy == 0) continue;
            const int xx = x + dx < 0 ? 0 : (x + dx > w - 1 ? w - 1 : x + dx);
            const float v = read(xx + yy * w);
            sum += v;
            sumSq += v * v;
            ++count;
        }
    }
    const float mean = sum / static_cast<float>(count);
    const float band = K * (sumSq / static_cast<float>(count) - mean * mean);
    const float v = read(x + y * w);
    if (v < mean - band) return mean - band;
    if (v > mean + band) return mean + band;
    return v;
}

template <typename Pixel>
MV_HOST_DEVICE void ChannelIndependently(const DevThread& t, const Pixel* input, Pixel* output, int radius,
                                         Vector2 size, float K) {
    int x, y;
    if (!PixelOf(t, size, x, y)) return;
    Pixel& out = output[x + y * static_cast<int>(size.x)];
    for (int c = 0; c < 3; ++c) {
        const auto read = [input, c](int i) { return Channel(input[i], c); };
        SetChannel(out, c, BandClamp(read, x, y, radius, size, K, false));
    }
}

}  // namespace FilterDetail

// Band clamp of one scalar plane; the window includes the pixel itself.
MV_HOST_DEVICE void OutlierValueRemoval_DEVICE(const DevThread& t, const float* input, float* output, int radius,
                                               Vector2 size, float K) {
    int x, y;
    if (!FilterDetail::PixelOf(t, size, x, y)) return;
    const auto read = [input](int i) { return input[i]; };
    output[x + y * static_cast<int>(size.x)] = FilterDetail::BandClamp(read, x, y, radius, size, K, true);
}

// Band clamp of R, G and B, each by its own statistics; the window leaves out
// the pixel itself.
MV_HOST_DEVICE void OutlierValueRemoval_ChannelIndependently_DEVICE(const DevThread& t, const Spectrum3* input,
                                                                    Spectrum3* output, int radius, Vector2 size,
                                                                    float K) {
    FilterDetail::ChannelIndependently(t, input, output, radius, size, K);
}
// As above for R, G and B; the output's fourth channel is not written.
MV_HOST_DEVICE void OutlierValueRemoval_ChannelIndependently_DEVICE(const DevThread& t, const Spectrum4* input,
                                                                    Spectrum4* output, int radius, Vector2 size,
                                                                    float K) {
    FilterDetail::ChannelIndependently(t, input, output, radius, size, K);
}

// Splits each pixel into its R, G and B planes.
MV_HOST_DEVICE void Spectrum3_ToSeparateChannel_DEVICE(const DevThread& t, const Spectrum3* input, float* r, float* g,
                                                       float* b, Vector2 size) {
    int x, y;
    if (!FilterDetail::PixelOf(t, size, x, y)) return;
    const int i = x + y * static_cast<int>(size.x);
    r[i] = input[i].x;
    g[i] = input[i].y;
    b[i] = input[i].z;
}

}  // namespace MorvaneAlgorithm
