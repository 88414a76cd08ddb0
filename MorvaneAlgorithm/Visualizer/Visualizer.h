#pragma once
// The Visualizer owns the device copy of the active scene object and renders frames
// with the renderer the preset names. The rendering thread creates one before it
// starts, stores the scene object of the preset's kind in it (m_Scene_morvane for
// kind 0, m_Scene_realtime for kind 3), calls Initialize (which allocates the
// device copy of that kind when the scene renders on the device) and from then on
// calls Render once per pass. Before every kernel launch the whole host scene
// object is copied into the device copy in one copy of its full size; the device
// copy is never copied back.
//
// Each renderer type has one frame function (RenderRayCasting ...). All of them
// run the shared frame sequence of RendererFrame.h around the renderer's own
// kernel (device) or per-pixel sample (CPU); a renderer whose kernel or sample
// does not exist yet renders nothing and returns true. Only a frame's final
// download (or host conversion) writes the film's displayBuffer_host, so a caller
// that copies it after Render always gets a whole frame.
//
// A frame can be cancelled: its renderer kernel (or the CPU path's rows) asks
// m_Cancel before every row of pixels and stops once it answers true. Render then
// answers false with m_Cancelled set and nothing logged, and the film is as the
// last whole frame left it: its sample count and display buffer stay, and what
// the stopped frame drew into the pixels it reached is written back from the
// frame's journal (FilmJournal.h), which keeps the planes FilmPlanesWritten names
// for the renderer type.
//
// Log lines name "MorvaneAlgorithm/Visualizer/Visualizer".
#include <cstdint>
#include <memory>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Visualizer/FilmJournal.h"

namespace MorvaneAlgorithm {

struct Film_morvane;
struct ScenePreset;
struct Scene_morvane;
struct Scene_realtime;
class EmptyBlockBits;

struct Visualizer {
    int32_t m_SceneKind = 0;                          // SceneKindCode of the preset
    std::shared_ptr<Scene_morvane> m_Scene_morvane;   // the progressive scene (kind 0)
    Scene_morvane* m_Scene_morvane_GPU = nullptr;     // its device copy
    std::shared_ptr<Scene_realtime> m_Scene_realtime;  // the real-time scene (kind 3)
    Scene_realtime* m_Scene_realtime_GPU = nullptr;    // its device copy
    int32_t m_VisualizerType = 0;                     // renderer type
    bool m_IsGPU = false;                             // the renderer device is "GPU"
    // Ray casting: which volume blocks read zero opacity, kept between frames.
    std::shared_ptr<EmptyBlockBits> m_EmptyBlockBits;
    // Asked by a frame's renderer kernel before every row of pixels; empty: never
    // cancelled.
    DevCancel m_Cancel{};
    // The last Render stopped at m_Cancel's request (it answered false without a
    // failure).
    bool m_Cancelled = false;
    // What a cancellable progressive frame overwrote, for its cancel to give back.
    FilmJournal m_Journal;

    Visualizer() = default;
    // Frees the device copies.
    ~Visualizer();
    Visualizer(const Visualizer&) = delete;
    Visualizer& operator=(const Visualizer&) = delete;

    // Renderer type, device and scene kind from the preset; on the device, the
    // device copy of the scene of that kind. False (logged) when the device memory
    // cannot be had; the settings are taken all the same.
    bool Initialize(const ScenePreset& preset);
    // One frame with the renderer of m_VisualizerType; false after a logged
    // failure or a cancel (m_Cancelled). VolumePhotonMapping and unknown types
    // render nothing and return true.
    bool Render();
    // m_VisualizerType := the preset's renderer type; the scene kind stays. True.
    bool UpdateVisualizerType(const ScenePreset& preset);

    // The frame functions of the renderer types.
    bool RenderRayCasting();
    bool RenderNullScattering();
    bool RenderIsoSurface();
    bool RenderNonPhotorealistic();
    bool RenderMeshPathTracing();
    bool RenderVolumeMeshPathTracing();
    bool RenderFullScenePathTracing();
    bool RenderRealTimeRealisticDVR();
};

// The device planes of `film` (FilmPlane bits) that the frame kernel of renderer
// type `rendererType` writes, and so what a cancellable frame keeps: every kernel
// folds its samples into the running mean; null scattering and the
// non-photorealistic renderer count hits too, and null scattering also writes the
// G-buffers when the film has every one of them. A type without a progressive
// kernel of its own (a test kernel's frame) is taken to write the running mean.
uint32_t FilmPlanesWritten(int32_t rendererType, const Film_morvane& film);

// Whether renderer type `rendererType` draws the G-buffer planes of a G-buffer
// film: only the null-scattering kernel does, on the device.
bool RendererDrawsGBuffers(int32_t rendererType, bool onDevice);

// Whether renderer type `rendererType` draws frames at all: VolumePhotonMapping
// and unknown types render nothing (Render answers true and leaves the film).
bool RendererDrawsFrames(int32_t rendererType);

}  // namespace MorvaneAlgorithm
