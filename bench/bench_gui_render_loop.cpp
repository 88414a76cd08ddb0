// The real render loop orbiting the Visible Human head CT, as the display window
// runs it: the loop on its own thread, the GUI thread taking every finished frame
// from the hand-off, turning the camera like a mouse drag every 10 ms and, at the
// same pace, moving the camera panel's "Fov" setter (a panel edit that the loop
// serves in its next pass). The third argument is the renderer type: -1 keeps the
// preset's default (ray casting), 2 is the iso-surface renderer.
//
// Per film size it reports:
//   fps           frames per second the loop delivers
//   loop_us       CPU time of the rendering thread per pass outside Visualizer::Render
//                 (flag phase, restart, frame hand-off copy, reports, memory report)
//   render_ms     wall time of Visualizer::Render per frame
//   stop_ms       from the stop request until the loop has returned
//   gui_late_ms   worst lateness of the GUI thread's 10 ms timer
//   edit_us       mean time of one panel edit (the "Fov" setter, slot included) on
//                 the GUI thread while the loop renders and serves such edits
//   edit_max_us   the longest of those edits: a panel edit never waits for a pass
//
// BM_CloseDuringALongFrame: a close while the null-scattering renderer draws a
// 1024 x 768 frame of 4096 samples per pixel (a minute or more), after one whole
// frame of one sample: close_ms from the stop request until the loop has
// returned, with nothing waiting (argument 0) or with a PNG and a float EXR save
// waiting (argument 1), which the loop writes from the last whole frame on its
// way out (saves_written counts them); the saves go to a temporary folder.
//
// The device layer uses the cores the process may run on: measure 2 cores with
// `taskset -c 0-1 build/bench_gui_render_loop`, all cores without taskset.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "BenchSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Display/FrameHandOff.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Display/SceneBindings.h"
#include "MorvaneGUI/Utility/StatusObjects.h"

using namespace MorvaneGUI;
using namespace MorvaneAlgorithm;

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The real scene steps, with the rendering thread's CPU time and the wall time
// spent inside Render counted, and the passes counted at their end.
class TimedScene : public ProgressiveSceneBinding {
public:
    using ProgressiveSceneBinding::ProgressiveSceneBinding;

    bool render() override {
        const double cpu = threadCpuSeconds(), wall = wallSeconds();
        const bool ok = ProgressiveSceneBinding::render();
        renderCpu += threadCpuSeconds() - cpu;
        renderWall += wallSeconds() - wall;
        ++frames;
        return ok;
    }
    bool trainingFrameStep() override {
        const bool next = ProgressiveSceneBinding::trainingFrameStep();
        if (measuring && passes == 0) {
            cpuAtFirstPass = threadCpuSeconds();
            renderCpuAtFirstPass = renderCpu;
        }
        if (measuring) {
            ++passes;
            cpuAtLastPass = threadCpuSeconds();
            renderCpuAtLastPass = renderCpu;
        }
        return next;
    }

    std::atomic<bool> measuring{false};
    int passes = 0;
    int frames = 0;
    double renderCpu = 0.0, renderWall = 0.0;
    double cpuAtFirstPass = 0.0, cpuAtLastPass = 0.0;
    double renderCpuAtFirstPass = 0.0, renderCpuAtLastPass = 0.0;
};

std::shared_ptr<ScenePreset> headPreset(uint64_t width, uint64_t height, int32_t rendererType) {
    auto preset = std::make_shared<ScenePreset>();
    VolumeFile series;
    series.volumeType = VolumeType::Intensity;
    series.fileType = VolumeFileType::dcms;
    series.pathType = PathType::Absolute;
    series.fileDir = MorvaneBench::SharedData("ct_vhp_male_head_jpegll");
    preset->m_MedicalVolumeDataPreset.DataFiles.push_back(series);
    preset->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    preset->m_FilmPreset.width = width;
    preset->m_FilmPreset.height = height;
    preset->m_FilmPreset.SppNeedLimitation = false;
    if (rendererType >= 0) preset->m_VisualizerPreset.VisualizerType = rendererType;
    preset->m_InteractionMode = 1;  // drags orbit the camera
    preset->m_CameraPreset.CameraInertia = false;
    return preset;
}

void BM_RenderLoopOrbit(benchmark::State& state) {
    const uint64_t width = uint64_t(state.range(0)), height = uint64_t(state.range(1));
    std::shared_ptr<ScenePreset> preset;
    std::shared_ptr<Scene_morvane> scene;
    {
        MorvaneBench::QuietStdout quiet;
        preset = headPreset(width, height, int32_t(state.range(2)));
        scene = Scene_morvane::Create();
        if (!preset->Inspect() || !scene->Initialize(*preset)) {
            state.SkipWithError("the head CT scene could not be set up (../shared/data missing?)");
            return;
        }
        const VolumeInfo& volume = scene->m_Volume.m_VolumeInfo;
        preset->SetDefaultCameraDistance(float3{float(volume.m_Resolution.x) * volume.m_VoxelSpacing.x,
                                                float(volume.m_Resolution.y) * volume.m_VoxelSpacing.y,
                                                float(volume.m_Resolution.z) * volume.m_VoxelSpacing.z});
        preset->m_CameraPreset.OrbitRadius = -preset->m_CameraPreset.translate.z;
        scene->UpdateCameraTransform(*preset);
        scene->SetEnable(true);
    }

    RenderingThread thread(nullptr);
    auto handOff = std::make_shared<FrameHandOff>();
    thread.m_ScenePreset = preset;
    thread.m_Scene_morvane = scene;
    thread.m_FrameHandOff = handOff;
    if (!thread.initialize(preset)) {
        state.SkipWithError("the Visualizer could not be set up");
        return;
    }
    TimedScene timed(*scene, *thread.m_Visualizer, *preset);

    // The GUI side: take every frame as the view does, turn the camera every 10 ms
    // like a mouse drag, move the field of view in the camera panel, and note how
    // late the timer fires and how long the panel edit takes.
    CameraWidget cameraPanel(nullptr, preset);
    const float fov = preset->m_CameraPreset.Fov;
    int ticks = 0, edits = 0;
    double editSeconds = 0.0, worstEditSeconds = 0.0;
    int framesTaken = 0;
    QObject gui;
    QObject::connect(&thread, &RenderingThread::finishRenderAFrame, &gui, [&] {
        FrameHandOff::Frame frame;
        if (handOff->takeNewest(frame)) ++framesTaken;
    });
    double worstLateMs = 0.0;
    QElapsedTimer sinceTick;
    QTimer orbit;
    orbit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&orbit, &QTimer::timeout, &gui, [&] {
        if (timed.measuring) worstLateMs = std::max(worstLateMs, double(sinceTick.nsecsElapsed()) * 1e-6 - 10.0);
        sinceTick.restart();
        preset->m_PoseEdits.Post({{PoseEdit::Kind::CameraDrag, 0.0f, 4.0f}});
        g_RenderingStatus.m_CameraTransformChanged.raise();
        const double editStart = wallSeconds();
        cameraPanel.m_FovSetter->setValue(++ticks % 2 == 0 ? fov : fov + 1.0f);
        const double edit = wallSeconds() - editStart;
        if (timed.measuring) {
            ++edits;
            editSeconds += edit;
            worstEditSeconds = std::max(worstEditSeconds, edit);
        }
    });

    double stopMs = 0.0, seconds = 0.0;
    for (auto _ : state) {
        MorvaneBench::QuietStdout quiet;
        std::thread loop([&] { thread.runProgressiveLoop(timed); });
        sinceTick.start();
        orbit.start(10);
        // Warm up, then measure for three seconds.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int framesBefore = timed.frames;
        timed.measuring = true;
        clock.restart();
        while (clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        seconds = double(clock.nsecsElapsed()) * 1e-9;
        timed.measuring = false;
        const int frames = timed.frames - framesBefore;
        orbit.stop();

        const double stopStart = wallSeconds();
        thread.requestStop();
        loop.join();
        stopMs = (wallSeconds() - stopStart) * 1e3;
        state.SetIterationTime(seconds);
        state.counters["fps"] = double(frames) / seconds;
    }
    QCoreApplication::processEvents();
    const int spans = std::max(1, timed.passes - 1);
    state.counters["loop_us"] = ((timed.cpuAtLastPass - timed.cpuAtFirstPass) -
                                 (timed.renderCpuAtLastPass - timed.renderCpuAtFirstPass)) /
                                spans * 1e6;
    state.counters["render_ms"] = timed.frames > 0 ? timed.renderWall / timed.frames * 1e3 : 0.0;
    state.counters["stop_ms"] = stopMs;
    state.counters["gui_late_ms"] = worstLateMs;
    state.counters["frames_shown"] = framesTaken;
    state.counters["edit_us"] = edits > 0 ? editSeconds / edits * 1e6 : 0.0;
    state.counters["edit_max_us"] = worstEditSeconds * 1e6;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof(cpus), &cpus);
    state.SetLabel(std::to_string(CPU_COUNT(&cpus)) + " cores, renderer type " +
                   std::to_string(preset->m_VisualizerPreset.VisualizerType));
    for (const ChangeFlagInfo& info : kChangeFlags) (g_RenderingStatus.*info.flag).lower();
}

void BM_CloseDuringALongFrame(benchmark::State& state) {
    const bool withSaves = state.range(0) != 0;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "morvane_bench_close";
    std::filesystem::create_directories(folder / "Save" / "RenderedImages");
    const std::filesystem::path home = std::filesystem::current_path();
    double closeMs = 0.0;
    size_t written = 0;
    for (auto _ : state) {
        std::shared_ptr<ScenePreset> preset;
        std::shared_ptr<Scene_morvane> scene;
        {
            MorvaneBench::QuietStdout quiet;
            preset = headPreset(1024, 768, VisualizerType::NullScattering);
            preset->m_VisualizerPreset.SppOneFrame = 1;
            scene = Scene_morvane::Create();
            if (!preset->Inspect() || !scene->Initialize(*preset)) {
                state.SkipWithError("the head CT scene could not be set up (../shared/data missing?)");
                return;
            }
            scene->SetEnable(true);
        }
        RenderingThread thread(nullptr);
        thread.m_ScenePreset = preset;
        thread.m_Scene_morvane = scene;
        thread.m_FrameHandOff = std::make_shared<FrameHandOff>();
        if (!thread.initialize(preset)) {
            state.SkipWithError("the Visualizer could not be set up");
            return;
        }
        ProgressiveSceneBinding binding(*scene, *thread.m_Visualizer, *preset);
        std::filesystem::current_path(folder);
        MorvaneBench::QuietStdout quiet;
        std::thread loop([&] { thread.runProgressiveLoop(binding); });
        while (!thread.hasShownAFrame()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        WithEditLock(*preset, [&] { preset->m_VisualizerPreset.SppOneFrame = 4096; });
        g_RenderingStatus.m_VisualizerParametersChanged.raise();
        while (g_RenderingStatus.m_VisualizerParametersChanged.isRaised()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into the long frame
        if (withSaves) {
            preset->PostSaveRequest(FilmSaveRequest{0, "close"});
            preset->PostSaveRequest(FilmSaveRequest{2, "close"});
            g_RenderingStatus.m_SaveRenderedBuffers.raise();
        }
        const double stopStart = wallSeconds();
        thread.stopAndWait();
        loop.join();
        closeMs = (wallSeconds() - stopStart) * 1e3;
        std::filesystem::current_path(home);
        written = 0;
        for (const RenderingThread::Answer& answer : thread.takeAnswersAtEnd()) written += answer.ok ? 1 : 0;
        state.SetIterationTime(closeMs * 1e-3);
    }
    std::filesystem::remove_all(folder);
    state.counters["close_ms"] = closeMs;
    state.counters["saves_written"] = double(written);
    for (const ChangeFlagInfo& info : kChangeFlags) (g_RenderingStatus.*info.flag).lower();
}

}  // namespace

BENCHMARK(BM_CloseDuringALongFrame)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RenderLoopOrbit)
    ->Args({1024, 768, -1})
    ->Args({512, 512, -1})
    ->Args({1024, 768, 2})
    ->Args({512, 512, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
