// Speed of the per-frame work at 1024 × 768: the display conversion kernel
// (accumulation to RGBA8 bytes), on one core (the launch's threads one after
// another on the calling thread) and on all cores (the device launch), the
// per-pixel random buffer, which is filled on the calling thread, and a whole
// full-scene path-tracing frame through Visualizer::Render with its steps apart:
// random buffer, scene upload, kernel, display conversion, display download.
// The scene upload reports the scene object's size in its "scene_bytes" counter.
//
// The device pool uses the cores of the process's affinity mask, so
// `taskset -c 0 bench_frame` gives every launch's one-core figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "MorvaneAlgorithm/Camera/Camera.h"
#include "MorvaneAlgorithm/Camera/FilmBuffers.h"
#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Visualizer/FullScenePathTracing.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"

using namespace MorvaneAlgorithm;

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;

// A progressive scene in a Visualizer with the members a frame reads set up:
// renderer parameters, camera and film.
struct Fixture {
    ScenePreset preset;
    Visualizer visualizer;
    Scene_morvane& scene;

    Fixture() : scene(*(visualizer.m_Scene_morvane = Scene_morvane::Create())) {
        preset.m_FilmPreset.width = kWidth;
        preset.m_FilmPreset.height = kHeight;
        preset.m_FilmPreset.AlphaBackground = true;
        preset.m_VisualizerPreset.device = "GPU";
        preset.m_VisualizerPreset.VisualizerType = VisualizerType::FullScenePathTracing;
        scene.m_IsGPU = true;
        if (!scene.m_VisualizerParameters.Initialize(preset) || !scene.m_Camera.Initialize(preset) ||
            !scene.m_Film.Initialize(preset) || !visualizer.Initialize(preset)) {
            std::fprintf(stderr, "frame set-up failed\n");
            std::exit(1);
        }
        // A rendered-looking accumulation: smooth radiance from 0 to about 3, coverage 0 .. 1.
        std::vector<Spectrum4> accumulation(size_t(kWidth) * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                accumulation[x + y * kWidth] = Spectrum4{3.0f * x / kWidth, 2.0f * y / kHeight,
                                                         0.5f + 0.5f * static_cast<float>((x ^ y) & 255) / 255.0f,
                                                         static_cast<float>(x) / kWidth};
        devMemcpy(scene.m_Film.accumulation_device, accumulation.data(), accumulation.size() * sizeof(Spectrum4),
                  DevMemcpyKind::HostToDevice);
        HostSrand(1);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const dim3 kBlock(16, 16);
const dim3 kGrid((kWidth + 15) / 16, (kHeight + 15) / 16);

void BM_DisplayConversion_OneCore(benchmark::State& state) {
    const Scene_morvane* scene = &fixture().scene;
    DevThread t;
    t.blockDim = kBlock;
    t.gridDim = kGrid;
    for (auto _ : state) {
        for (unsigned by = 0; by < kGrid.y; ++by)
            for (unsigned bx = 0; bx < kGrid.x; ++bx)
                for (unsigned ty = 0; ty < kBlock.y; ++ty)
                    for (unsigned tx = 0; tx < kBlock.x; ++tx) {
                        t.blockIdx = uint3{bx, by, 0};
                        t.threadIdx = uint3{tx, ty, 0};
                        Rendering_GetRenderedBuffer_DEVICE(t, scene);
                    }
        benchmark::DoNotOptimize(scene->m_Film.displayBuffer_device);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_DisplayConversion_OneCore)->Unit(benchmark::kMillisecond);

void BM_DisplayConversion_AllCores(benchmark::State& state) {
    const Scene_morvane* scene = &fixture().scene;
    for (auto _ : state) {
        devLaunchKernel(kGrid, kBlock, MV_KERNEL(Rendering_GetRenderedBuffer_DEVICE), scene);
        if (devDeviceSynchronize() != DevError::Success) state.SkipWithError("launch failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_DisplayConversion_AllCores)->UseRealTime()->Unit(benchmark::kMillisecond);

// The film's whole random-buffer step on the device path: the fill and the
// upload. The fill runs on the calling thread by design (several columns per
// SIMD lane group), so its one-core and all-core figures are the same.
void BM_GenerateRandomBuffer(benchmark::State& state) {
    Film_morvane& film = fixture().scene.m_Film;
    for (auto _ : state) {
        if (!film.GenerateRandomBuffer()) state.SkipWithError("random buffer failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_GenerateRandomBuffer)->Unit(benchmark::kMillisecond);

// The fill alone, without the upload.
void BM_FillRandomBuffer(benchmark::State& state) {
    float* buffer = fixture().scene.m_Film.randomBuffer_host;
    for (auto _ : state) {
        FillRandomBuffer(buffer, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_FillRandomBuffer)->Unit(benchmark::kMillisecond);

// A whole frame of the full-scene path tracer, as the render loop runs it.
void BM_FullSceneFrame(benchmark::State& state) {
    Visualizer& v = fixture().visualizer;
    for (auto _ : state) {
        if (!v.Render()) state.SkipWithError("frame failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_FullSceneFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// Its steps apart (the random buffer is BM_GenerateRandomBuffer, the conversion
// BM_DisplayConversion_AllCores).
void BM_FrameSceneUpload(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        if (devMemcpy(f.visualizer.m_Scene_morvane_GPU, &f.scene, sizeof(Scene_morvane), DevMemcpyKind::HostToDevice) !=
            DevError::Success)
            state.SkipWithError("upload failed");
        benchmark::ClobberMemory();
    }
    state.counters["scene_bytes"] = static_cast<double>(sizeof(Scene_morvane));
}
BENCHMARK(BM_FrameSceneUpload)->Unit(benchmark::kMicrosecond);

void BM_FrameFullSceneKernel(benchmark::State& state) {
    Fixture& f = fixture();
    devMemcpy(f.visualizer.m_Scene_morvane_GPU, &f.scene, sizeof(Scene_morvane), DevMemcpyKind::HostToDevice);
    for (auto _ : state) {
        devLaunchKernel(kGrid, kBlock, MV_KERNEL(Rendering_FullScenePathTracing_DEVICE), f.visualizer.m_Scene_morvane_GPU);
        if (devDeviceSynchronize() != DevError::Success) state.SkipWithError("launch failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_FrameFullSceneKernel)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FrameDisplayDownload(benchmark::State& state) {
    Film_morvane& film = fixture().scene.m_Film;
    for (auto _ : state) {
        if (devMemcpy(film.displayBuffer_host, film.displayBuffer_device, size_t(kWidth) * kHeight * sizeof(uchar4),
                      DevMemcpyKind::DeviceToHost) != DevError::Success)
            state.SkipWithError("download failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameDisplayDownload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
