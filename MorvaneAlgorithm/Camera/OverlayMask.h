#pragma once
// OverlayMask: a single-channel float image that each film builds at the end of
// its initialisation from the program's stored 200 x 73 coverage image, padded by
// 25 columns left and right and 15 rows top and bottom (250 x 103), with a device
// copy when the scene renders on the device. Nothing reads it yet; it is
// allocated, uploaded and released with the film.
//
// Plain fields and raw addresses (it travels inside the film in the scene object);
// Release frees what exists and clears the addresses, so releasing twice is
// harmless. Host data come from calloc and go back with free.
#include <cstdint>
#include <type_traits>

namespace MorvaneAlgorithm {

constexpr int kOverlaySourceWidth = 200;
constexpr int kOverlaySourceHeight = 73;
constexpr int kOverlayMarginX = 25;  // columns of padding on each side
constexpr int kOverlayMarginY = 15;  // rows of padding on each side

// The stored coverage image: kOverlaySourceWidth x kOverlaySourceHeight values in
// [0, 1], row-major, computed once (a soft-edged rounded frame).
const float* OverlaySourceImage();

struct OverlayMask {
    float* m_HostData = nullptr;    // padded image, row-major
    float* m_DeviceData = nullptr;  // its device copy (on the device only)
    int32_t m_PaddedWidth = 0;      // source width + 50
    int32_t m_PaddedHeight = 0;     // source height + 30
    bool m_OnGPU = false;

    // Builds the padded image from `source` (width x height floats, row-major):
    // source (row j, column i) lands at (j + 15, i + 25), the rest is 0; on the
    // device it is uploaded too. A null source logs "There is a null pointer
    // present" and allocates nothing. A previous image is released first. False
    // after a logged allocation or copy failure.
    bool Create(const float* source, int width, int height, bool onGPU);
    // Frees both copies and clears the addresses.
    void Release();
};

static_assert(std::is_trivially_copyable_v<OverlayMask>);

}  // namespace MorvaneAlgorithm
