// Environment light: building the sampling distribution of a real map, drawing
// the samples of its check image, and a whole initialisation on the CPU and GPU
// paths (load, shrink, distribution, check images, textures).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "MorvaneAlgorithm/Light/HdrEnvironmentLight.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLightPreset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/SamplingDistribution2D.h"

#include "BenchSupport.h"

using namespace MorvaneAlgorithm;

namespace {

std::string envMap(const char* name) {
    return MorvaneBench::SharedData(std::string("envmaps/") + name);
}

// The 400 × 200 copy of the sunset map the distribution is built from.
std::unique_ptr<float4[]> sunsetCopy() {
    unsigned w = 0, h = 0;
    std::unique_ptr<float4[]> map = LoadHdrImageRGBA32F(envMap("venice_sunset_1k.hdr"), w, h, 2000, 1000);
    if (!map) return nullptr;
    return ResizeImageRGBA32F(map.get(), w, h, 400, 200);
}

}  // namespace

static void BM_BuildDistribution(benchmark::State& state) {
    const std::unique_ptr<float4[]> image = sunsetCopy();
    if (!image) {
        state.SkipWithError("shared data missing");
        return;
    }
    for (auto _ : state) {
        SamplingDistribution2D d;
        if (!d.Build(image.get(), 400, 200)) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(d.marginalIntegral);
        d.Release();
    }
}
BENCHMARK(BM_BuildDistribution)->Unit(benchmark::kMicrosecond);

// The 8,000,000 samples of the check image.
static void BM_SamplingHistogram(benchmark::State& state) {
    const std::unique_ptr<float4[]> image = sunsetCopy();
    if (!image) {
        state.SkipWithError("shared data missing");
        return;
    }
    SamplingDistribution2D d;
    d.Build(image.get(), 400, 200);
    std::unique_ptr<float[]> histogram(new float[400 * 200]());
    for (auto _ : state) {
        MultiplyWithCarryUniform random{12345, 6789};
        AccumulateSamplingHistogram(d, random, 8000000, histogram.get());
        benchmark::DoNotOptimize(histogram.get());
    }
    d.Release();
}
BENCHMARK(BM_SamplingHistogram)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole initialisation from the sunset map; the check images go to a
// temporary folder.
static void BM_InitializeEnvironmentLight(benchmark::State& state, const char* device) {
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "morvane_bench_environment_light";
    std::filesystem::create_directories(dir / "Save" / "TestInfo");
    std::filesystem::current_path(dir);
    ScenePreset scene;
    HdrEnvironmentLightPreset& p = scene.m_HdrEnvironmentLightPreset;
    p.samplingType = EnvironmentSamplingType::SphericalSampling;
    p.illuminMode = p.backgroundMode = EnvironmentMapMode::Map;
    p.filePath = envMap("venice_sunset_1k.hdr");
    scene.m_VisualizerPreset.device = device;
    p.Inspect();
    for (auto _ : state) {
        HdrEnvironmentLight light;
        if (!light.Initialize(scene)) state.SkipWithError("initialisation failed (shared data missing?)");
        light.Release();
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_InitializeEnvironmentLight, cpu, "CPU")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_InitializeEnvironmentLight, gpu, "GPU")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
