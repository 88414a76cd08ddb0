// Speed of the per-frame film work at 1024 × 768: the display conversion kernel
// (accumulation to RGBA8 bytes), on one core (the launch's threads one after
// another on the calling thread) and on all cores (the device launch), and the
// per-pixel random buffer, which is filled on the calling thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "MorvaneAlgorithm/Camera/Camera.h"
#include "MorvaneAlgorithm/Camera/FilmBuffers.h"
#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"

using namespace MorvaneAlgorithm;

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;

// The members the display kernel reads.
struct FrameScene {
    Camera m_Camera;
    Film_morvane m_Film;
};

struct Fixture {
    ScenePreset preset;
    FrameScene scene;

    Fixture() {
        preset.m_FilmPreset.width = kWidth;
        preset.m_FilmPreset.height = kHeight;
        preset.m_FilmPreset.AlphaBackground = true;
        preset.m_VisualizerPreset.device = "GPU";
        if (!scene.m_Camera.Initialize(preset) || !scene.m_Film.Initialize(preset)) {
            std::fprintf(stderr, "film set-up failed\n");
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
    const FrameScene* scene = &fixture().scene;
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
    const FrameScene* scene = &fixture().scene;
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

}  // namespace

BENCHMARK_MAIN();
