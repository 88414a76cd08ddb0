/*
 * Builds a film's buffers from the scene preset and releases them. `Initialize` copies the film
 * and camera settings, seeds the host generator, allocates the fixed-size display buffer, then
 * calls `InitializeBuffers`, and finally creates the overlay mask; it stops at the first step that
 * fails. `InitializeBuffers` releases any existing buffers before allocating new ones, so it can
 * run again when the resolution changes. All its allocations share one `ok` flag, so a failure
 * does not stop the later steps. `ReleaseBuffers` also drops the held frame, marking the film as
 * rebuilt or not yet rendered.
 */
#include "MorvaneAlgorithm/Camera/Film_morvane.h"

#include "MorvaneAlgorithm/Camera/FilmBuffers.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Camera/Film_morvane";

// A host array and, on the device, its twin.
template <typename T>
void AllocatePair(T*& host, T*& device, size_t count, bool onDevice, bool& ok) {
    AllocateHost(host, count, kHostMemoryMessage, ok);
    // Without a device, the device pointer is left as it was, which is null after `ClearPointers`.
    if (onDevice) AllocateDevice(device, count, ok);
}

template <typename T>
void FreePair(T*& host, T*& device, bool& ok) {
    FreeHost(host);
    FreeDevice(device, ok);
}

}  // namespace

bool Film_morvane::Initialize(const ScenePreset& preset) {
    const FilmPreset& film = preset.m_FilmPreset;
    type = film.type;
    hasGBuffers = type == FilmType::GBuffers;
    isGPU = preset.IsGPUDevice();
    alphaBackground = film.AlphaBackground;
    alphaWeighted = film.AlphaWeighted;
    oneChannelMax = film.OneChannelMaxValue;
    sppLimitOn = film.SppNeedLimitation;
    maxSpp = film.SppLimitationNum;
    exposure = preset.m_CameraPreset.Exposure;
    // Seeding from the clock makes the random buffers differ between runs.
    HostSrandFromTime();
    frame = 0;
    spp = 0;
    // The display buffer is sized for the largest film and is allocated outside
    // `InitializeBuffers`, so a resize keeps it.
    if (!AllocateDisplayBuffer(displayBuffer_host)) return false;
    if (!InitializeBuffers(preset)) return false;
    return overlayMask.Create(OverlaySourceImage(), kOverlaySourceWidth, kOverlaySourceHeight, isGPU);
}

bool Film_morvane::InitializeBuffers(const ScenePreset& preset) {
    // The display download and the launch assume 1 .. 4096 pixels a side.
    if (!preset.m_FilmPreset.Inspect()) return false;
    // Starting from the release result means a failed device free makes initialisation report
    // false even if every allocation succeeds.
    bool ok = ReleaseBuffers();
    width = static_cast<uint32_t>(preset.m_FilmPreset.width);
    height = static_cast<uint32_t>(preset.m_FilmPreset.height);
    frame = 0;
    spp = 0;
    // At most 4096 × 4096 = 16,777,216 pixels.
    const size_t n = size_t(width) * height;
    if (isGPU) AllocateDevice(displayBuffer_device, n, ok);
    AllocatePair(accumulation_host, accumulation_device, n, isGPU, ok);
    AllocatePair(hitCount_host, hitCount_device, n, isGPU, ok);
    AllocatePair(floatWork_host, floatWork_device, n, isGPU, ok);
    AllocatePair(randomBuffer_host, randomBuffer_device, n, isGPU, ok);
    AllocatePair(spectrumWork_host, spectrumWork_device, n, isGPU, ok);
    if (hasGBuffers) {
        for (const GBufferChannel& c : kGBufferChannels)
            AllocateHost(gbuffer_host[c.plane], n, kHostMemoryMessageStop, ok);
        if (isGPU) {
            for (const GBufferChannel& c : kGBufferChannels) AllocateDevice(gbuffer_device[c.plane], n, ok);
        }
        AllocatePair(gbufferWork_host, gbufferWork_device, n, isGPU, ok);
        // This returns before the final `ok` check, so it logs its own failure line.
        if (HasNullGBuffer()) {
            MV_LOG_ERROR("GBuffers have null pointers");
            MV_LOG_INFO("Failed to initialize Buffers of Film");
            return false;
        }
    }
    if (!ok) MV_LOG_INFO("Failed to initialize Buffers of Film");
    return ok;
}

bool Film_morvane::ReleaseBuffers() {
    // Device twins are freed whatever isGPU says now: they exist only if they
    // were made, and freeing null does nothing.
    bool ok = true;
    // `displayBuffer_host` is left alone here; only `Release` frees it.
    FreeDevice(displayBuffer_device, ok);
    FreePair(accumulation_host, accumulation_device, ok);
    FreePair(hitCount_host, hitCount_device, ok);
    FreePair(randomBuffer_host, randomBuffer_device, ok);
    FreePair(spectrumWork_host, spectrumWork_device, ok);
    FreePair(floatWork_host, floatWork_device, ok);
    for (float*& plane : gbuffer_host) FreeHost(plane);
    for (float*& plane : gbuffer_device) FreeDevice(plane, ok);
    FreePair(gbufferWork_host, gbufferWork_device, ok);
    ClearPointers();
    // A film that never held a frame still has none "yet"; one that did was rebuilt.
    if (holdsFrame || noFrameWhy != FilmNoFrame::NotYet) {
        DropFrame(FilmNoFrame::Rebuilt);
    } else {
        DropFrame(FilmNoFrame::NotYet);
    }
    return ok;
}

void Film_morvane::ClearPointers() {
    hitCount_host = hitCount_device = nullptr;
    displayBuffer_device = nullptr;
    accumulation_host = accumulation_device = nullptr;
    spectrumWork_host = spectrumWork_device = nullptr;
    floatWork_host = floatWork_device = nullptr;
    randomBuffer_host = randomBuffer_device = nullptr;
    for (float*& plane : gbuffer_host) plane = nullptr;
    for (float*& plane : gbuffer_device) plane = nullptr;
    gbufferWork_host = gbufferWork_device = nullptr;
}

void Film_morvane::Release() {
    ReleaseBuffers();
    // Unlike `ReleaseBuffers`, this also frees the display buffer and releases the overlay mask.
    FreeHost(displayBuffer_host);
    ClearPointers();
    overlayMask.Release();
}

bool Film_morvane::GenerateRandomBuffer() {
    return GenerateFilmRandomBuffer(randomBuffer_host, randomBuffer_device, isGPU, width, height);
}

bool Film_morvane::UpdateExposure(const ScenePreset& preset) {
    exposure = preset.m_CameraPreset.Exposure;
    return true;
}

bool Film_morvane::HasNullGBuffer() const {
    // A device plane only counts as missing when the film runs on the device.
    for (int plane = 0; plane < kGBufferPlaneCount; ++plane) {
        if (gbuffer_host[plane] == nullptr) return true;
        if (isGPU && gbuffer_device[plane] == nullptr) return true;
    }
    return false;
}

}  // namespace MorvaneAlgorithm
