/*
 * Builds the overlay's coverage image once and copies it into a zero-padded host array, with a
 * device copy when asked. OverlaySourceImage computes the soft rounded frame on its first call.
 * Create releases any previous image, allocates the padded array, places each source row inside
 * the margins and uploads the whole padded array. Release frees both copies.
 */
#include "MorvaneAlgorithm/Camera/OverlayMask.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "MorvaneAlgorithm/Camera/FilmBuffers.h"
#include "MorvaneAlgorithm/Device/DeviceRuntime.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Camera/OverlayMask";

using SourceImage = std::array<float, size_t(kOverlaySourceWidth) * kOverlaySourceHeight>;

// A rounded frame two pixels wide, inset by four pixels, with a one-pixel soft
// edge: the coverage of each pixel centre by the frame's outline.
SourceImage MakeSourceImage() {
    SourceImage image{};
    // These are the frame's half extents after the four-pixel inset; for 200 x 73 they are 96 and
    // 32.5.
    const float halfW = kOverlaySourceWidth * 0.5f - 4.0f, halfH = kOverlaySourceHeight * 0.5f - 4.0f;
    const float radius = 12.0f, halfThickness = 1.0f;
    for (int j = 0; j < kOverlaySourceHeight; ++j) {
        for (int i = 0; i < kOverlaySourceWidth; ++i) {
            // Signed distance from the pixel centre to the rounded rectangle's outline.
            const float px = std::fabs(i + 0.5f - kOverlaySourceWidth * 0.5f) - (halfW - radius);
            const float py = std::fabs(j + 0.5f - kOverlaySourceHeight * 0.5f) - (halfH - radius);
            const float outside = std::hypot(std::max(px, 0.0f), std::max(py, 0.0f));
            // px and py measure how far the pixel lies beyond the rectangle shrunk by the corner
            // radius. The hypot term covers the corners, and the min term is negative inside, so
            // distance is 0 exactly on the rounded outline.
            const float distance = outside + std::min(std::max(px, py), 0.0f) - radius;
            // The coverage is 1.5 minus the absolute distance, then clamped. It is 1 up to 0.5
            // from the outline, 0.5 at a distance of 1 and 0 from 1.5 on.
            const float coverage = halfThickness + 0.5f - std::fabs(distance);
            image[size_t(j) * kOverlaySourceWidth + i] = std::clamp(coverage, 0.0f, 1.0f);
        }
    }
    return image;
}

}  // namespace

const float* OverlaySourceImage() {
    // A function-local static: it is built on the first call and then returns the same address for
    // the rest of the process.
    static const SourceImage image = MakeSourceImage();
    return image.data();
}

bool OverlayMask::Create(const float* source, int width, int height, bool onGPU) {
    if (source == nullptr) {
        MV_LOG_ERROR("There is a null pointer present");
        return false;
    }
    // A null source has already returned above, so the old image survives that case. Otherwise the
    // previous arrays are freed here before new ones are made.
    Release();
    m_OnGPU = onGPU;
    m_PaddedWidth = width + 2 * kOverlayMarginX;
    m_PaddedHeight = height + 2 * kOverlayMarginY;
    // With the 200 x 73 source this is 250 x 103 = 25750 floats.
    const size_t count = size_t(m_PaddedWidth) * size_t(m_PaddedHeight);
    bool ok = true;
    AllocateHost(m_HostData, count, kHostMemoryMessage, ok);
    if (m_HostData != nullptr) {
        for (int j = 0; j < height; ++j) {
            // Source row j starts at padded row j + 15, column 25. The margins rely on the
            // zero-filled host allocation.
            std::memcpy(m_HostData + size_t(j + kOverlayMarginY) * m_PaddedWidth + kOverlayMarginX,
                        source + size_t(j) * width, size_t(width) * sizeof(float));
        }
    }
    // On the CPU the result is the host allocation's outcome alone.
    if (!m_OnGPU) return ok;
    AllocateDevice(m_DeviceData, count, ok, false);
    // A failed device allocation fails Create, but the host array stays until Release.
    if (m_DeviceData == nullptr) return false;
    if (m_HostData != nullptr) {
        // The padded array is uploaded whole, margins included.
        const DevError error = devMemcpy(m_DeviceData, m_HostData, count * sizeof(float), DevMemcpyKind::HostToDevice);
        if (error != DevError::Success) {
            MV_LOG_ERROR(std::string(kDeviceMemoryPrefix) + devGetErrorString(error));
            return false;
        }
    }
    return ok;
}

void OverlayMask::Release() {
    FreeHost(m_HostData);
    // Release has no result, so the device free's outcome is dropped.
    bool ok = true;
    FreeDevice(m_DeviceData, ok);
}

}  // namespace MorvaneAlgorithm
