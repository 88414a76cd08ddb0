#pragma once
// Film_rt: the film of the real-time scene, a leaner sibling of Film_morvane
// (Camera/Film_morvane.h, whose buffer conventions hold here too: index
// x + y * width, host arrays with device twins only when isGPU, zero-filled
// allocation, a display buffer with room for 4096 x 4096 that keeps its address).
//
// The real-time renderer keeps its running means in the Spectrum3 planes:
// spectrum1_device is the plane the window shows, 2 and 3 are further means
// weighted by 1 / spp, 4 a mean weighted by 1 / frame; 5 and 6 and scalar2 are
// allocated but unused; scalar1_device is a mean weighted by 1 / spp. The host
// twins of these planes are allocated and never used (no CPU path).
//
// Counters: the real-time frame raises spp and frame by 1 each before its kernel
// (invSpp, invFrame := their reciprocals). The render loop sets spp to 0 after
// any applied change; frame counts from construction and is never reset by the
// film, so the 1 / frame mean keeps averaging across restarts and resizes.
//
// Plain fields and raw addresses (the film is byte-copied to the device inside
// the scene object), no destructor: Release frees the buffers and keeps the
// overlay mask (the scene's release), FinalRelease also frees the mask (the
// owner's last release). Both are repeatable.
//
// Log lines name "MorvaneAlgorithm/RealTimeMoudle/Film_rt" (buffer steps
// "MorvaneAlgorithm/Camera/FilmBuffers").
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Camera/DisplayConversion.h"
#include "MorvaneAlgorithm/Camera/OverlayMask.h"
#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/PixelTypes.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

struct Film_rt {
    bool isGPU = false;
    bool alphaBackground = false;  // copied from the film block; the display ignores it
    uchar4* displayBuffer_host = nullptr;    // room for 4096 x 4096; first width x height in use
    uchar4* displayBuffer_device = nullptr;  // written by Rendering_GetRenderedBuffer_realtime_DEVICE
    Spectrum4* accumulation_host = nullptr;  // running mean of the frame colour (device array used)
    Spectrum4* accumulation_device = nullptr;
    float* randomBuffer_host = nullptr;  // one number in [0, 1) per pixel, renewed every frame
    float* randomBuffer_device = nullptr;
    Spectrum3* spectrum1_host = nullptr;
    Spectrum3* spectrum2_host = nullptr;
    Spectrum3* spectrum3_host = nullptr;
    Spectrum3* spectrum4_host = nullptr;
    Spectrum3* spectrum5_host = nullptr;
    Spectrum3* spectrum6_host = nullptr;
    float* scalar1_host = nullptr;
    float* scalar2_host = nullptr;
    Spectrum3* spectrum1_device = nullptr;  // the displayed mean
    Spectrum3* spectrum2_device = nullptr;
    Spectrum3* spectrum3_device = nullptr;
    Spectrum3* spectrum4_device = nullptr;
    Spectrum3* spectrum5_device = nullptr;
    Spectrum3* spectrum6_device = nullptr;
    float* scalar1_device = nullptr;
    float* scalar2_device = nullptr;
    float exposure = 0.0f;       // the camera block's Exposure (the display reads the camera's)
    float oneChannelMax = 5.0f;  // the renderer clamps its sample channels to [0, oneChannelMax]
    uint64_t spp = 0;            // frames since the last accumulation restart
    float invSpp = 0.0f;
    uint64_t frame = 0;          // frames since construction
    float invFrame = 0.0f;
    uint32_t width = 0;
    uint32_t height = 0;
    OverlayMask overlayMask;
    bool sppLimitOn = false;  // copied from the film block; stops nothing
    int32_t maxSpp = 30;

    // Copies the film block's settings and the camera's exposure, seeds the host
    // generator from the time, spp := 0 (frame keeps counting), allocates a new
    // display buffer, then InitializeBuffers and the overlay mask. False at the
    // first failing step.
    bool Initialize(const ScenePreset& preset);
    // Releases and rebuilds every per-pixel buffer for the film block's committed
    // size, zero-filled; spp := 0. Failing steps are logged and the others still
    // run; the result is then false. A size outside 1 .. 4096 is refused first
    // ("invalid width or height in FilmPreset", false) and nothing changes.
    bool InitializeBuffers(const ScenePreset& preset);
    // Frees every per-pixel buffer except displayBuffer_host and clears the
    // addresses. False when a device free failed.
    bool ReleaseBuffers();
    // ReleaseBuffers and the display buffer; the overlay mask stays.
    void Release();
    // Release and the overlay mask.
    void FinalRelease();
    // New random numbers for every pixel, uploaded on the device; as
    // Film_morvane::GenerateRandomBuffer.
    bool GenerateRandomBuffer();
    // exposure := the camera block's Exposure. Always true.
    bool UpdateExposure(const ScenePreset& preset);
};

static_assert(std::is_trivially_copyable_v<Film_rt>, "the film travels to the device inside the scene object");

// Display conversion of the real-time scene: spectrum1_device becomes
// displayBuffer_device with the tone curve of the scene camera's exposure and
// alpha 255. `scene` is the device copy of the scene object, any type with the
// members m_Camera (Camera) and m_Film (Film_rt). Launched over 16 x 16 blocks
// covering the film.
template <typename SceneT>
MV_HOST_DEVICE void Rendering_GetRenderedBuffer_realtime_DEVICE(const DevThread& t, const SceneT* scene) {
    const Film_rt& film = scene->m_Film;
    ConvertDisplayPixels_DEVICE(t, static_cast<int>(film.width), static_cast<int>(film.height),
                                film.spectrum1_device, film.displayBuffer_device,
                                ToneScale(scene->m_Camera.m_Exposure), false);
}

}  // namespace MorvaneAlgorithm
