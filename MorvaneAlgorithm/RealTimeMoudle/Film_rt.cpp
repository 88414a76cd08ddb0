/*
 * Builds and frees the real-time film's per-pixel buffers from a scene preset. Initialize copies
 * the film and camera settings, allocates the host display buffer, then calls InitializeBuffers.
 * InitializeBuffers releases any existing buffers and reallocates the accumulation, random and
 * eight work-plane arrays at width x height, with device twins only when isGPU. Allocation
 * failures are gathered into one flag, so the later steps still run. Release frees the buffers and
 * the display buffer, and FinalRelease also frees the overlay mask.
 */
#include "MorvaneAlgorithm/RealTimeMoudle/Film_rt.h"

#include "MorvaneAlgorithm/Camera/FilmBuffers.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/RealTimeMoudle/Film_rt";

// Calls visit(host, device) for each of the renderer's work planes.
template <typename Visit>
void ForEachWorkPlane(Film_rt& f, Visit visit) {
    // Allocation order: spectrum 1 to 4, scalar 1 and 2, spectrum 5 and 6.
    visit(f.spectrum1_host, f.spectrum1_device);
    visit(f.spectrum2_host, f.spectrum2_device);
    visit(f.spectrum3_host, f.spectrum3_device);
    visit(f.spectrum4_host, f.spectrum4_device);
    visit(f.scalar1_host, f.scalar1_device);
    visit(f.scalar2_host, f.scalar2_device);
    visit(f.spectrum5_host, f.spectrum5_device);
    visit(f.spectrum6_host, f.spectrum6_device);
}

}  // namespace

bool Film_rt::Initialize(const ScenePreset& preset) {
    const FilmPreset& film = preset.m_FilmPreset;
    isGPU = preset.IsGPUDevice();
    alphaBackground = film.AlphaBackground;
    oneChannelMax = film.OneChannelMaxValue;
    sppLimitOn = film.SppNeedLimitation;
    maxSpp = film.SppLimitationNum;
    exposure = preset.m_CameraPreset.Exposure;
    HostSrandFromTime();
    // Only spp restarts here; frame keeps its count, so the 1 / frame mean spans
    // re-initialisations.
    spp = 0;
    if (!AllocateDisplayBuffer(displayBuffer_host)) return false;
    if (!InitializeBuffers(preset)) return false;
    return overlayMask.Create(OverlaySourceImage(), kOverlaySourceWidth, kOverlaySourceHeight, isGPU);
}

bool Film_rt::InitializeBuffers(const ScenePreset& preset) {
    // The display download and the launch assume 1 .. 4096 pixels a side.
    if (!preset.m_FilmPreset.Inspect()) return false;
    // Freeing first keeps a resize from leaking the old arrays, and a failed device free already
    // makes the result false.
    bool ok = ReleaseBuffers();
    width = static_cast<uint32_t>(preset.m_FilmPreset.width);
    height = static_cast<uint32_t>(preset.m_FilmPreset.height);
    spp = 0;
    // Widened to size_t before the multiply; at the 4096 x 4096 limit this is 16777216 pixels.
    const size_t n = size_t(width) * height;
    if (isGPU) AllocateDevice(displayBuffer_device, n, ok);
    AllocateHost(accumulation_host, n, kHostMemoryMessage, ok);
    if (isGPU) AllocateDevice(accumulation_device, n, ok);
    AllocateHost(randomBuffer_host, n, kHostMemoryMessage, ok);
    if (isGPU) AllocateDevice(randomBuffer_device, n, ok);
    // Every host plane is allocated before any device plane; both loops visit the planes in the
    // same order.
    ForEachWorkPlane(*this, [&](auto& host, auto&) { AllocateHost(host, n, kHostMemoryMessageStop, ok); });
    if (isGPU) ForEachWorkPlane(*this, [&](auto&, auto& device) { AllocateDevice(device, n, ok); });
    bool missing = false;
    ForEachWorkPlane(*this, [&](auto& host, auto& device) {
        // Device planes count as missing only on the GPU path, where they are allocated.
        missing = missing || host == nullptr || (isGPU && device == nullptr);
    });
    if (missing) {
        MV_LOG_ERROR("GBuffers have null pointers");
        MV_LOG_INFO("Failed to initialize Buffers of Film");
        return false;
    }
    if (!ok) MV_LOG_INFO("Failed to initialize Buffers of Film");
    return ok;
}

bool Film_rt::ReleaseBuffers() {
    bool ok = true;
    FreeDevice(displayBuffer_device, ok);
    FreeHost(accumulation_host);
    FreeDevice(accumulation_device, ok);
    FreeHost(randomBuffer_host);
    FreeDevice(randomBuffer_device, ok);
    ForEachWorkPlane(*this, [&](auto& host, auto& device) {
        FreeHost(host);
        FreeDevice(device, ok);
    });
    return ok;
}

void Film_rt::Release() {
    // The ReleaseBuffers result is dropped, since Release returns nothing.
    ReleaseBuffers();
    // Freed only here, because InitializeBuffers keeps the display buffer and its address across
    // resizes.
    FreeHost(displayBuffer_host);
}

void Film_rt::FinalRelease() {
    Release();
    overlayMask.Release();
}

bool Film_rt::GenerateRandomBuffer() {
    return GenerateFilmRandomBuffer(randomBuffer_host, randomBuffer_device, isGPU, width, height);
}

bool Film_rt::UpdateExposure(const ScenePreset& preset) {
    exposure = preset.m_CameraPreset.Exposure;
    return true;
}

}  // namespace MorvaneAlgorithm
