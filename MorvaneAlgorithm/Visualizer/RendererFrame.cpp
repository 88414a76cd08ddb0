/*
 * Drives one frame of rendering along three paths: the progressive renderer on the device, the
 * same renderer on the CPU, and the real-time renderer on the device. Each path has a start step
 * that advances the film's counters, places lights on the first sample and makes the random
 * buffer. Each also has a finish step that turns the film into display bytes in displayBuffer_host
 * and, on the progressive paths, marks the film as holding a frame. Between these two steps, a
 * device progressive frame takes its cancel token from ProgressiveFrameCancel and its result from
 * WaitForFrameKernel, which commits or rolls back the journal begun there. Cancelled frames set
 * m_Cancelled, and where the start step raised the sample count it is taken back.
 */
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

#include <string>

#include "MorvaneAlgorithm/Camera/DisplayConversion.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Visualizer/Visualizer";

// Logs the prefix followed by the device's error text and always answers false, so callers can
// write success || Failed(...).
bool Failed(const char* prefix, DevError error) {
    MV_LOG_ERROR(std::string(prefix) + devGetErrorString(error));
    return false;
}

// At the first sample of an accumulation the lights follow the volume.
void PlaceLights(VisLightManager& lights, const Transform& volumePlacement, uint64_t spp) {
    if (spp == 0) lights.TransformToWorld(volumePlacement);
}

// Steps 1 to 4 shared by the device and the CPU frame.
bool PrepareProgressiveFrame(Scene_morvane* scene, const FrameDeviation& deviation) {
    if (scene == nullptr) {
        MV_LOG_ERROR("m_Scene_morvane is a nullptr");
        return false;
    }
    Film_morvane& film = scene->m_Film;
    const Transform& placement = scene->m_Volume.m_VolumeInfo.m_VisSpaceToVolume;
    // The two deviation flags only reorder the same steps. With frameBeforeRandom the frame count
    // is raised before the random buffer is made, so a failed generation leaves it raised;
    // otherwise it rises only after success.
    if (deviation.frameBeforeRandom) ++film.frame;
    if (!deviation.randomBeforeLights) PlaceLights(scene->m_VisLightManager, placement, film.spp);
    if (!film.GenerateRandomBuffer()) {
        MV_LOG_ERROR("Cannot generate Random Buffer");
        return false;
    }
    // Either way the lights move at most once per call, and only while spp is 0, since preparation
    // never changes spp.
    if (deviation.randomBeforeLights) PlaceLights(scene->m_VisLightManager, placement, film.spp);
    if (!deviation.frameBeforeRandom) ++film.frame;
    return true;
}

// What a cancelled progressive frame drew is written back from its journal; a
// frame that drew pixels its journal had no memory to keep leaves a film that is
// no whole frame.
void GiveBackCancelledFrame(Visualizer& v) {
    if (!v.m_Journal.Rollback()) v.m_Scene_morvane->m_Film.DropFrame(FilmNoFrame::CancelUnkept);
}

bool Upload(void* device, const void* host, size_t bytes, const char* errorPrefix) {
    const DevError error = devMemcpy(device, host, bytes, DevMemcpyKind::HostToDevice);
    return error == DevError::Success || Failed(errorPrefix, error);
}

bool Download(uchar4* host, const uchar4* device, uint32_t width, uint32_t height) {
    const DevError error =
        devMemcpy(host, device, size_t(width) * height * sizeof(uchar4), DevMemcpyKind::DeviceToHost);
    return error == DevError::Success || Failed("Cuda memcpy error: ", error);
}

// The display conversion on the device, from the scene's device copy, and the
// download of its bytes into displayBuffer_host.
bool ConvertAndDownloadDisplay(Visualizer& v) {
    Film_morvane& film = v.m_Scene_morvane->m_Film;
    // The kernel reads the scene's device copy, so the current scene must already be uploaded; the
    // download runs only when launch and synchronisation both succeed.
    if (!WaitForKernel(devLaunchKernel(FilmGrid(film.width, film.height), kFilmBlock,
                                       MV_KERNEL(Rendering_GetRenderedBuffer_DEVICE), v.m_Scene_morvane_GPU)))
        return false;
    return Download(film.displayBuffer_host, film.displayBuffer_device, film.width, film.height);
}

}  // namespace

bool UploadProgressiveScene(Scene_morvane* device, const Scene_morvane& host, const char* errorPrefix) {
    return Upload(device, &host, sizeof(Scene_morvane), errorPrefix);
}

bool StartDeviceFrame(Visualizer& v, const FrameDeviation& deviation) {
    Scene_morvane* scene = v.m_Scene_morvane.get();
    // The upload runs only after preparation succeeds, so the device copy carries the advanced
    // frame counter and light placement.
    return PrepareProgressiveFrame(scene, deviation) &&
           UploadProgressiveScene(v.m_Scene_morvane_GPU, *scene, deviation.uploadErrorPrefix);
}

bool WaitForKernel(DevError launch) {
    // Synchronises before looking at the launch result, so the device is idle on every return; a
    // launch error is reported in place of any wait error.
    const DevError wait = devDeviceSynchronize();
    if (launch != DevError::Success) return Failed("Cuda run error: ", launch);
    return wait == DevError::Success || Failed("Cuda run error: ", wait);
}

DevCancel ProgressiveFrameCancel(Visualizer& v) {
    // Without a cancel request pointer no journal is begun and the token is returned as it is;
    // otherwise the journal starts recording the planes this visualizer type writes, and the token
    // is tied to it.
    if (v.m_Cancel.requested == nullptr) return v.m_Cancel;
    const Film_morvane& film = v.m_Scene_morvane->m_Film;
    v.m_Journal.BeginDeviceFrame(film, FilmPlanesWritten(v.m_VisualizerType, film));
    return v.m_Journal.Attach(v.m_Cancel);
}

bool WaitForFrameKernel(Visualizer& v, DevError launch) {
    // Any result other than a cancelled launch commits the journal, a failed launch included, and
    // then waits for the device.
    if (launch != DevError::LaunchCancelled) {
        v.m_Journal.Commit();
        return WaitForKernel(launch);
    }
    GiveBackCancelledFrame(v);
    v.m_Cancelled = true;
    return false;
}

bool FinishDeviceFrame(Visualizer& v) {
    Film_morvane& film = v.m_Scene_morvane->m_Film;
    if (!ConvertAndDownloadDisplay(v)) return false;
    // The device frame counts its samples only after a successful download: spp 4 with SppOneFrame
    // 2 becomes 6 and invSpp 1/6; a failed download leaves both unchanged.
    film.spp += static_cast<uint64_t>(v.m_Scene_morvane->m_VisualizerParameters.SppOneFrame);
    film.invSpp = 1.0f / static_cast<float>(film.spp);
    const bool gbuffers = (FilmPlanesWritten(v.m_VisualizerType, film) & FilmPlane::GBuffers) != 0;
    film.HoldFrame(v.m_Scene_morvane->CurrentPose(), v.m_VisualizerType, gbuffers);
    return true;
}

bool StartHostFrame(Visualizer& v, const FrameDeviation& deviation) {
    Scene_morvane* scene = v.m_Scene_morvane.get();
    if (!PrepareProgressiveFrame(scene, deviation)) return false;
    Film_morvane& film = scene->m_Film;
    // The CPU path counts its single sample before drawing, and CancelHostFrame takes it back.
    film.spp += 1;
    film.invSpp = 1.0f / static_cast<float>(film.spp);
    return true;
}

// A cancelled frame takes back the sample its start counted, so the film's
// count and weight are as before the frame; the frame answers false.
template <class Film>
bool TakeBackCancelledSample(Visualizer& v, Film& film) {
    film.spp -= 1;
    // For example, spp 3 becomes 2 with invSpp 0.5; reaching 0 sets invSpp to 0 instead of
    // dividing by zero.
    film.invSpp = film.spp > 0 ? 1.0f / static_cast<float>(film.spp) : 0.0f;
    v.m_Cancelled = true;
    return false;
}

bool CancelHostFrame(Visualizer& v) {
    GiveBackCancelledFrame(v);
    return TakeBackCancelledSample(v, v.m_Scene_morvane->m_Film);
}

void FinishHostFrame(Visualizer& v) {
    Scene_morvane& scene = *v.m_Scene_morvane;
    ConvertHostDisplay(scene);
    // The CPU path draws the running mean only, never the G-buffer planes.
    scene.m_Film.HoldFrame(scene.CurrentPose(), v.m_VisualizerType, false);
}

void ConvertHostDisplay(Scene_morvane& scene) {
    Film_morvane& film = scene.m_Film;
    const int width = static_cast<int>(film.width);
    ConvertDisplayPixels(film.accumulation_host, film.displayBuffer_host, width, width,
                         static_cast<int>(film.height), ToneScale(scene.m_Camera.m_Exposure), film.alphaBackground);
}

bool RetoneProgressiveDisplay(Visualizer& v) {
    Scene_morvane* scene = v.m_Scene_morvane.get();
    // Re-converts the last held frame without rendering, for example after an exposure change;
    // false when there is no scene or no held frame.
    if (scene == nullptr || !scene->m_Film.holdsFrame) return false;
    if (!v.m_IsGPU) {
        ConvertHostDisplay(*scene);
        return true;
    }
    // The conversion reads the exposure from the device copy of the scene.
    return UploadProgressiveScene(v.m_Scene_morvane_GPU, *scene) && ConvertAndDownloadDisplay(v);
}

bool StartRealTimeFrame(Visualizer& v) {
    Scene_realtime* scene = v.m_Scene_realtime.get();
    if (scene == nullptr) {
        MV_LOG_ERROR("m_Scene_realtime is a nullptr");
        return false;
    }
    Film_rt& film = scene->m_Film;
    // The real-time start has one fixed order and raises both spp and frame by one, so frame 9
    // becomes 10 and invFrame 0.1.
    PlaceLights(scene->m_VisLightManager, scene->m_Volume.m_VisSpaceToVolume, film.spp);
    if (!film.GenerateRandomBuffer()) {
        MV_LOG_ERROR("Cannot generate Random Buffer");
        return false;
    }
    film.spp += 1;
    film.invSpp = 1.0f / static_cast<float>(film.spp);
    film.frame += 1;
    film.invFrame = 1.0f / static_cast<float>(film.frame);
    return true;
}

// Only spp and invSpp are taken back; frame and invFrame stay raised.
bool CancelRealTimeFrame(Visualizer& v) { return TakeBackCancelledSample(v, v.m_Scene_realtime->m_Film); }

bool UploadRealTimeScene(Visualizer& v) {
    return Upload(v.m_Scene_realtime_GPU, v.m_Scene_realtime.get(), sizeof(Scene_realtime), "Cuda run error: ");
}

bool FinishRealTimeFrame(Visualizer& v) {
    Film_rt& film = v.m_Scene_realtime->m_Film;
    // No sample counting happens here, since StartRealTimeFrame already did it, and no frame is
    // marked as held.
    if (!WaitForKernel(devLaunchKernel(FilmGrid(film.width, film.height), kFilmBlock,
                                       MV_KERNEL(Rendering_GetRenderedBuffer_realtime_DEVICE),
                                       v.m_Scene_realtime_GPU)))
        return false;
    return Download(film.displayBuffer_host, film.displayBuffer_device, film.width, film.height);
}

}  // namespace MorvaneAlgorithm
