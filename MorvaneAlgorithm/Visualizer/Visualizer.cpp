/*
 * Allocates and frees the device copies of the scene objects, sends each frame to the frame
 * function of the current renderer type, and answers which frames and film planes a renderer type
 * writes. Initialize stores the preset's settings first and then, only on the device, allocates
 * the copy for the preset's scene kind. The destructor frees both copies whatever the kind. Render
 * clears the cancel flag before it dispatches. The free functions turn a renderer type into the
 * plane bits that a cancellable frame's journal keeps.
 */
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"

#include <string>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Visualizer/NullScattering.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Visualizer/Visualizer";

// The device copy of a scene, as large as the whole object, unless it exists. False (logged) when
// the device memory cannot be had.
template <typename SceneT>
bool AllocateDeviceCopy(SceneT*& copy) {
    // An existing copy is kept, so a second Initialize of the same kind reuses it instead of
    // allocating again.
    if (copy != nullptr) return true;
    SceneT* device = nullptr;
    DevError err = devMalloc(&device, sizeof(SceneT));
    // Only a Success answer from devRequireResult lets the pointer be stored; on any other answer
    // `copy` keeps its old value, which is null.
    err = devRequireResult(err, device);
    if (err != DevError::Success) {
        MV_LOG_ERROR(std::string("Cuda memory error: ") + devGetErrorString(err));
        return false;
    }
    copy = device;
    return true;
}

template <typename SceneT>
void FreeDeviceCopy(SceneT*& copy) {
    // Failures of the release are not reported: nothing could act on them here.
    if (copy != nullptr) devFree(copy);
    // Nulling the pointer makes a second free do nothing and lets a later AllocateDeviceCopy
    // allocate again.
    copy = nullptr;
}

// The member VisualizerType hides the enumeration inside the class.
using RendererType = ::MorvaneAlgorithm::VisualizerType;

}  // namespace

// Both pointers are passed to FreeDeviceCopy; a copy that was never allocated is null and is
// skipped.
Visualizer::~Visualizer() {
    FreeDeviceCopy(m_Scene_morvane_GPU);
    FreeDeviceCopy(m_Scene_realtime_GPU);
}

bool Visualizer::Initialize(const ScenePreset& preset) {
    m_VisualizerType = preset.m_VisualizerPreset.VisualizerType;
    m_IsGPU = preset.IsGPUDevice();
    m_SceneKind = preset.SceneKind();
    // A CPU scene needs no device copy, so this returns true without allocating.
    if (!m_IsGPU) return true;
    switch (m_SceneKind) {
        case SceneKindCode::Morvane: return AllocateDeviceCopy(m_Scene_morvane_GPU);
        case SceneKindCode::RealTime: return AllocateDeviceCopy(m_Scene_realtime_GPU);
        // Scene kinds other than Morvane and RealTime get no device copy and still succeed.
        default: return true;
    }
}

bool Visualizer::Render() {
    // Clearing the flag first means m_Cancelled describes only this frame; a frame function sets
    // it again if m_Cancel stops it.
    m_Cancelled = false;
    switch (m_VisualizerType) {
        case RendererType::RayCasting: return RenderRayCasting();
        case RendererType::NullScattering: return RenderNullScattering();
        case RendererType::IsoSurface: return RenderIsoSurface();
        case RendererType::NonPhotorealisticRenderer: return RenderNonPhotorealistic();
        case RendererType::MeshPathTracing: return RenderMeshPathTracing();
        case RendererType::VolumeMeshPathTracing: return RenderVolumeMeshPathTracing();
        case RendererType::FullScenePathTracing: return RenderFullScenePathTracing();
        case RendererType::RealTimeRealisticDVR: return RenderRealTimeRealisticDVR();
        default: return true;  // VolumePhotonMapping and unknown types draw nothing
    }
}

// The device flag and the device copies stay as Initialize left them, so a renderer switch
// allocates nothing.
bool Visualizer::UpdateVisualizerType(const ScenePreset& preset) {
    m_VisualizerType = preset.m_VisualizerPreset.VisualizerType;
    return true;
}

// For example, NullScattering on a CPU film answers false, and RayCasting on the device answers
// false.
bool RendererDrawsGBuffers(int32_t rendererType, bool onDevice) {
    return onDevice && rendererType == RendererType::NullScattering;
}

// Types are compared as numbers: every value from RayCasting to RealTimeRealisticDVR counts except
// VolumePhotonMapping, and values outside that span give false.
bool RendererDrawsFrames(int32_t rendererType) {
    // Every type Render dispatches to a frame function.
    return rendererType >= RendererType::RayCasting && rendererType <= RendererType::RealTimeRealisticDVR &&
           rendererType != RendererType::VolumePhotonMapping;
}

uint32_t FilmPlanesWritten(int32_t rendererType, const Film_morvane& film) {
    // The running mean is always set, so even a type without a kernel of its own yields at least
    // Accumulation.
    uint32_t planes = FilmPlane::Accumulation;
    if (rendererType == RendererType::NullScattering || rendererType == RendererType::NonPhotorealisticRenderer) {
        planes |= FilmPlane::HitCount;
    }
    // Example: NullScattering on a GPU film that has device G-buffers gives
    // Accumulation|HitCount|GBuffers; the same type on a CPU film gives Accumulation|HitCount.
    if (RendererDrawsGBuffers(rendererType, film.isGPU) && HasDeviceGBuffers(film)) planes |= FilmPlane::GBuffers;
    return planes;
}

}  // namespace MorvaneAlgorithm
