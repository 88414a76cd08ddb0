/*
 * Sizes, allocates and frees the filter's six work planes to match the film. Each plane gets a
 * host array of width times height elements, and a device array of the same size only when the
 * scene runs on the GPU. Initialize records the device switch before AllocateBuffers reads it.
 */
#include "MorvaneAlgorithm/Postprocess/Filtering.h"

#include "MorvaneAlgorithm/Camera/FilmBuffers.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kDeviceFailPrefix = "Cuda memcpy error: ";

template <typename Visit>
void ForEachPlane(Filter& f, Visit visit) {
    visit(f.m_Scalar1, false);
    visit(f.m_Scalar2, false);
    visit(f.m_Colour1, true);
    visit(f.m_Colour2, true);
    visit(f.m_ColourAlpha1, true);
    visit(f.m_ColourAlpha2, true);
}

}  // namespace

bool Filter::Initialize(const ScenePreset& preset) {
    m_IsGPU = preset.IsGPUDevice();
    return AllocateBuffers(preset);
}

bool Filter::AllocateBuffers(const ScenePreset& preset) {
    // The buffers follow the film, which refuses such a size.
    if (!preset.m_FilmPreset.Inspect()) return false;
    m_Width = static_cast<uint32_t>(preset.m_FilmPreset.width);
    m_Height = static_cast<uint32_t>(preset.m_FilmPreset.height);
    ReleaseBuffers();
    const size_t n = size_t(m_Width) * m_Height;
    bool ok = true;
    // All allocations share `ok`: a failure clears it, but the remaining planes are still
    // allocated.
    ForEachPlane(*this, [&](auto& plane, bool zero) { AllocateHost(plane.host, n, kHostMemoryMessageStop, ok, zero); });
    if (m_IsGPU) {
        ForEachPlane(*this, [&](auto& plane, bool) { AllocateDevice(plane.device, n, ok, false, kDeviceFailPrefix); });
    }
    return ok;
}

bool Filter::ReleaseBuffers() {
    bool ok = true;
    ForEachPlane(*this, [&](auto& plane, bool) {
        FreeHost(plane.host);
        FreeDevice(plane.device, ok, kDeviceFailPrefix);
    });
    return ok;
}

void Filter::Release() { ReleaseBuffers(); }

}  // namespace MorvaneAlgorithm
