// Image files: volume resampling at CT sizes, the environment map's shrink for
// its sampling distribution, and loading the real environment maps.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "MorvaneAlgorithm/Utility/ImageFiles.h"

#include "BenchSupport.h"

using namespace MorvaneAlgorithm;

namespace {

std::string envMap(const char* name) {
    return MorvaneBench::SharedData(std::string("envmaps/") + name);
}

}  // namespace

// args: old X, Y, Z, new X, Y, Z
static void BM_ResizeVolume(benchmark::State& state) {
    // The arguments give the source and target grid sizes; the first case halves each axis (512 ×
    // 512 × 300 to 256 × 256 × 150) and the second doubles each one.
    const uint3 from = make_uint3(unsigned(state.range(0)), unsigned(state.range(1)), unsigned(state.range(2)));
    const uint3 to = make_uint3(unsigned(state.range(3)), unsigned(state.range(4)), unsigned(state.range(5)));
    // Voxel count of the source grid, e.g. 512 · 512 · 300 = 78,643,200 floats.
    const size_t n = size_t(from.x) * from.y * from.z;
    for (auto _ : state) {
        // Allocating and filling a fresh source volume is kept out of the timing, so every
        // iteration resizes the same input.
        state.PauseTiming();
        float* volume = new float[n];
        // Values repeat 0 to 4095 along the buffer.
        for (size_t i = 0; i < n; ++i) volume[i] = float(i % 4096);
        state.ResumeTiming();
        if (!ResizeVolume(from, to, volume)) state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(volume);
        delete[] volume;
    }
}
BENCHMARK(BM_ResizeVolume)
    ->Args({512, 512, 300, 256, 256, 150})
    ->Args({256, 256, 256, 512, 512, 512})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

static void BM_ResizeEnvironmentMap(benchmark::State& state) {
    // A 1024 × 512 map whose first channel ramps with the column, shrunk to 400 × 200 in every
    // iteration.
    std::unique_ptr<float4[]> map(new float4[1024 * 512]);
    for (size_t i = 0; i < 1024 * 512; ++i) map[i] = make_float4(float(i % 1024), 1.0f, 2.0f, 0.0f);
    for (auto _ : state) {
        std::unique_ptr<float4[]> small = ResizeImageRGBA32F(map.get(), 1024, 512, 400, 200);
        benchmark::DoNotOptimize(small.get());
    }
}
BENCHMARK(BM_ResizeEnvironmentMap)->Unit(benchmark::kMillisecond);

static void BM_LoadEnvironmentMap(benchmark::State& state, const char* name, bool exr) {
    const std::string path = envMap(name);
    for (auto _ : state) {
        unsigned w = 0, h = 0;
        // The boolean picks the EXR or the Radiance HDR loader; both get the same two size
        // arguments.
        std::unique_ptr<float4[]> image =
            exr ? LoadExrImageRGBA32F(path, w, h, 2000, 1000) : LoadHdrImageRGBA32F(path, w, h, 2000, 1000);
        // A null image means the file was missing or could not be read, and the run is marked
        // skipped.
        if (!image) state.SkipWithError("load failed (shared data missing?)");
        benchmark::DoNotOptimize(image.get());
    }
}
// Each capture times one file: a Radiance HDR map and two EXR maps.
BENCHMARK_CAPTURE(BM_LoadEnvironmentMap, radiance_hdr, "venice_sunset_1k.hdr", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadEnvironmentMap, exr_dwa, "blender_sunset.exr", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadEnvironmentMap, exr_tiled_half, "KernerEnvLatLong.exr", true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
