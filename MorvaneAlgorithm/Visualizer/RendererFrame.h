#pragma once
// The frame sequence every renderer shares. A renderer's frame function is one
// call that names its kernel (device path) and its per-pixel sample (CPU path):
//
//     bool Visualizer::RenderIsoSurface() {
//         return RenderProgressiveFrame(*this, MV_KERNEL(IsoSurface_DEVICE), IsoSurfaceHostSample);
//     }
//
// kNoKernel or kNoHostSample in place of either makes that path render nothing
// and return true, touching neither the film nor the device.
//
// Progressive frame on the device (renderer types 0 to 7):
//   1. no scene object: "m_Scene_morvane is a nullptr", false;
//   2. at the first sample of an accumulation (spp 0) the lights are placed with
//      the volume's placement (VisLightManager::TransformToWorld, which acts only
//      while its placement flag is raised);
//   3. new random numbers ("Cannot generate Random Buffer", false);
//   4. frame + 1;
//   5. the whole scene object is copied into its device copy ("Cuda run error: "
//      + text, false; a missing device copy fails here too, so no kernel ever
//      reads an absent scene);
//   6. the renderer's kernel over 16 x 16 blocks covering the film, then the
//      display conversion, each waited for ("Cuda run error: " + text, false);
//   7. the display bytes are downloaded into displayBuffer_host ("Cuda memcpy
//      error: " + text, false);
//   8. spp += SppOneFrame, invSpp = 1 / spp; the film holds this frame, drawn
//      at the scene's current pose (Film_morvane::HoldFrame).
// Kernels fold sample s (1 .. SppOneFrame) of a pixel into the film's running
// mean with n = spp + s (BlendRunningMean).
//
// Progressive frame on the CPU: steps 1 to 4, then spp + 1 (one sample per frame
// whatever SppOneFrame says), every pixel's sample folded into accumulation_host
// with n = spp, and the host display conversion into displayBuffer_host, after
// which the film holds the frame as on the device. Pixels
// run in parallel; samples draw no random numbers, so the image does not depend
// on the thread count.
//
// Real-time frame (type 8, on Scene_realtime): 1. "m_Scene_realtime is a nullptr";
// 2. lights at spp 0; 3. random numbers; 4. spp + 1 and frame + 1 with their
// inverses, before the kernel; on the CPU the frame ends here (true, nothing
// drawn); 5. upload; 6. kernel and the real-time display conversion; 7. download.
//
// A failed step leaves the film as the last completed step left it.
// displayBuffer_host is written only by the download (device) or the host
// conversion (CPU), once everything before it has succeeded, so the window never
// gets a partial frame.
//
// The renderer's kernel (and the CPU path's rows) stops early when the
// Visualizer's m_Cancel asks: the frame then ends there with m_Cancelled set,
// false and no log line, and the sample count is what it was before the frame (on
// the CPU and in the real-time frame, which count before drawing, the count is
// taken back). A progressive frame also gives back what it drew: its journal
// (Visualizer::m_Journal) kept each tile (CPU: each row) of the planes the
// renderer writes before the frame first wrote it, and writes it back. The frame
// counter keeps its step.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"

namespace MorvaneAlgorithm {

// A renderer without a kernel, or without a CPU sample, for now.
struct NoKernel {};
struct NoHostSample {};
inline constexpr NoKernel kNoKernel{};
inline constexpr NoHostSample kNoHostSample{};

// How a renderer's frame departs from the common order.
struct FrameDeviation {
    bool randomBeforeLights = false;  // new random numbers before the lights are placed
    bool frameBeforeRandom = false;   // frame + 1 before the random numbers, also when they fail
    const char* uploadErrorPrefix = "Cuda run error: ";
};
inline constexpr FrameDeviation kCommonFrame{};
// The non-photorealistic renderer renews the random numbers before it places the lights.
inline constexpr FrameDeviation kNonPhotorealisticFrame{true, false, "Cuda run error: "};
// The full-scene placeholder counts the frame before the random numbers and
// reports a failed upload as a copy error.
inline constexpr FrameDeviation kFullSceneFrame{false, true, "Cuda memcpy error: "};

// Every kernel runs one thread per pixel in blocks of 16 x 16.
inline constexpr dim3 kFilmBlock{16, 16, 1};
inline dim3 FilmGrid(uint32_t width, uint32_t height) { return dim3((width + 15) >> 4, (height + 15) >> 4, 1); }

// The film's running mean: the n-th sample since the accumulation restarted
// replaces the stored v by ((n - 1) v + sample) / n, evaluated as
// (n - 1) v (1/n) + (1/n) sample. The first sample (n <= 1) replaces v outright,
// so nothing of an earlier accumulation (a NaN included) survives a restart.
MV_HOST_DEVICE Spectrum4 BlendRunningMean(const Spectrum4& v, const Spectrum4& sample, uint64_t n) {
    if (n <= 1) return sample;
    const float nf = static_cast<float>(n);
    const float inv = 1.0f / nf;
    const float keep = nf - 1.0f;
    return Spectrum4{keep * v.x * inv + inv * sample.x, keep * v.y * inv + inv * sample.y,
                     keep * v.z * inv + inv * sample.z, keep * v.w * inv + inv * sample.w};
}

// ---- the steps (RendererFrame.cpp) ----

// Copies the whole progressive scene object into its device copy: step 5 of the
// device frame, and what any other launch on the scene needs first. Logs
// `errorPrefix` + the runtime's text and returns false when the copy fails (a
// missing device copy included).
bool UploadProgressiveScene(Scene_morvane* device, const Scene_morvane& host,
                            const char* errorPrefix = "Cuda run error: ");
// Steps 1 to 5 of the device frame.
bool StartDeviceFrame(Visualizer& v, const FrameDeviation& deviation);
// Waits for a launch; "Cuda run error: " + text and false when it or the device failed.
bool WaitForKernel(DevError launch);
// The cancel to launch a progressive frame's renderer kernel with: v.m_Cancel
// with the journal of this frame attached, which starts here and keeps the planes
// the kernel of v.m_VisualizerType writes (FilmPlanesWritten). An empty m_Cancel
// (nothing can cancel the frame) keeps no journal.
DevCancel ProgressiveFrameCancel(Visualizer& v);
// WaitForKernel for a frame's renderer kernel launched with
// ProgressiveFrameCancel: a cancelled launch gives back what it drew, sets
// v.m_Cancelled and answers false without a log line.
bool WaitForFrameKernel(Visualizer& v, DevError launch);
// Display conversion, download and sample advance.
bool FinishDeviceFrame(Visualizer& v);
// Steps 1 to 4 of the CPU frame, then spp + 1.
bool StartHostFrame(Visualizer& v, const FrameDeviation& deviation);
// A CPU frame stopped at v.m_Cancel's request: the rows it drew given back,
// spp - 1 again, v.m_Cancelled; false.
bool CancelHostFrame(Visualizer& v);
// The host display conversion; the film then holds the frame.
void FinishHostFrame(Visualizer& v);
// The host display conversion alone, with the scene camera's exposure: the host
// accumulation into displayBuffer_host.
void ConvertHostDisplay(Scene_morvane& scene);
// A new exposure for the frame the film holds: the display buffer is converted
// again from the accumulation, without a new sample. False (nothing changed) when
// the film holds no whole frame, or after a logged failure of the conversion.
bool RetoneProgressiveDisplay(Visualizer& v);
// Steps 1 to 4 of the real-time frame.
bool StartRealTimeFrame(Visualizer& v);
// A real-time frame whose kernel was cancelled: spp - 1 again, v.m_Cancelled; false.
bool CancelRealTimeFrame(Visualizer& v);
// Upload of the real-time scene.
bool UploadRealTimeScene(Visualizer& v);
// Real-time display conversion and download.
bool FinishRealTimeFrame(Visualizer& v);

// ---- the frames ----

// `block` is kFilmBlock for a kernel of one thread per pixel; a kernel whose
// threads each take several pixels passes a block as much smaller, so that a block
// still covers a tile of 16 × 16 pixels of the same grid.
template <typename Kernel>
bool RenderDeviceFrame(Visualizer& v, const Kernel& kernel, const FrameDeviation& deviation,
                       dim3 block = kFilmBlock) {
    if constexpr (std::is_same_v<Kernel, NoKernel>) {
        return true;
    } else {
        if (!StartDeviceFrame(v, deviation)) return false;
        const Film_morvane& film = v.m_Scene_morvane->m_Film;
        if (!WaitForFrameKernel(v, devLaunchCancellable(ProgressiveFrameCancel(v), FilmGrid(film.width, film.height),
                                                        block, kernel, v.m_Scene_morvane_GPU)))
            return false;
        return FinishDeviceFrame(v);
    }
}

// `sample(scene, x, y)` returns the Spectrum4 sample of pixel (x, y).
template <typename HostSample>
bool RenderHostFrame(Visualizer& v, const HostSample& sample, const FrameDeviation& deviation) {
    if constexpr (std::is_same_v<HostSample, NoHostSample>) {
        return true;
    } else {
        if (!StartHostFrame(v, deviation)) return false;
        const Scene_morvane& scene = *v.m_Scene_morvane;
        const Film_morvane& film = scene.m_Film;
        const int width = static_cast<int>(film.width), height = static_cast<int>(film.height);
        Spectrum4* accumulation = film.accumulation_host;
        const uint64_t n = film.spp;
        const DevCancel cancel = v.m_Cancel;
        FilmJournal& journal = v.m_Journal;
        if (cancel.requested != nullptr) journal.BeginHostFrame(film);
        std::atomic<bool> cancelled{false};
#pragma omp parallel for schedule(dynamic, 4)
        for (int y = 0; y < height; ++y) {
            if (cancel.requested != nullptr) {
                if (cancelled.load(std::memory_order_relaxed)) continue;
                if (cancel.Requested()) {
                    cancelled.store(true, std::memory_order_relaxed);
                    continue;
                }
                journal.KeepRow(static_cast<uint32_t>(y));
            }
            for (int x = 0; x < width; ++x) {
                Spectrum4& element = accumulation[x + y * width];
                element = BlendRunningMean(element, sample(scene, x, y), n);
            }
        }
        if (cancelled.load(std::memory_order_relaxed)) return CancelHostFrame(v);
        journal.Commit();
        FinishHostFrame(v);
        return true;
    }
}

template <typename Kernel, typename HostSample>
bool RenderProgressiveFrame(Visualizer& v, const Kernel& kernel, const HostSample& sample,
                            const FrameDeviation& deviation = kCommonFrame) {
    return v.m_IsGPU ? RenderDeviceFrame(v, kernel, deviation) : RenderHostFrame(v, sample, deviation);
}

// `block` as for RenderDeviceFrame.
template <typename Kernel>
bool RenderRealTimeFrame(Visualizer& v, const Kernel& kernel, dim3 block = kFilmBlock) {
    constexpr bool noKernel = std::is_same_v<Kernel, NoKernel>;
    if (noKernel && v.m_IsGPU) return true;
    if (!StartRealTimeFrame(v)) return false;
    if (!v.m_IsGPU) return true;  // no CPU path: the counters advance, nothing is drawn
    if constexpr (!noKernel) {
        if (!UploadRealTimeScene(v)) return false;
        const Film_rt& film = v.m_Scene_realtime->m_Film;
        const DevError launch =
            devLaunchCancellable(v.m_Cancel, FilmGrid(film.width, film.height), block, kernel, v.m_Scene_realtime_GPU);
        if (launch == DevError::LaunchCancelled) return CancelRealTimeFrame(v);
        if (!WaitForKernel(launch)) return false;
        return FinishRealTimeFrame(v);
    }
    return true;
}

}  // namespace MorvaneAlgorithm
