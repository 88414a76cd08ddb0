// Speed of the render loop's save and generate requests.
//
//   BM_OpacityKernel        the opacity-volume kernel alone over the real
//                           512 × 512 × 245 CT series (one thread per voxel column,
//                           a trilinear fetch and a surface write per voxel).
//   BM_OpacityRequest       the whole opacity request on that CT: generated volume,
//                           scene upload, kernel, download, the 245 MiB ".raw" and
//                           its ".info" written, release.
//   BM_PointCloud/N         the point cloud of a 1024 × 768 G-buffer film whose
//                           pixels all pass the threshold, thinned to N points
//                           (-1: all 786,432 kept).
//   BM_GBufferDownload      the 22 device planes of that film copied to the host
//                           (part of every G-buffer output).
//   BM_GBufferExrHalf       the 22-plane half-float G-buffer EXR of that film.
//   BM_GBufferPngs          the eight G-buffer PNG images of that film.
//
// Files go to a temporary working directory that is removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MorvaneAlgorithm/Camera/GBufferMatrices.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

using namespace MorvaneAlgorithm;

namespace {

using MorvaneBench::QuietStdout;

constexpr uint32_t kWidth = 1024, kHeight = 768;

// The CT series loaded as a device scene's volume.
struct CtScene {
    std::unique_ptr<ScenePreset> preset = std::make_unique<ScenePreset>();
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    Scene_morvane* device = nullptr;
    bool ok = false;

    CtScene() {
        VolumeChannelFile& slot = preset->m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Intensity];
        slot.present = true;
        slot.fileType = VolumeFileType::dcms;
        slot.fileDir = MorvaneBench::SharedData("ct_vhp_male_head_jpegll");
        if (!std::filesystem::is_directory(slot.fileDir)) return;
        preset->m_VisualizerPreset.device = "GPU";
        QuietStdout quiet;
        scene->m_IsGPU = true;
        ok = scene->m_Volume.Initialize(*preset) && devMalloc(&device, sizeof(Scene_morvane)) == DevError::Success;
    }
};

// Built once and kept to the end of the program (the process frees it).
CtScene& Ct() {
    static CtScene* ct = new CtScene();
    return *ct;
}

void BM_OpacityKernel(benchmark::State& state) {
    CtScene& ct = Ct();
    VolumeInfo& volume = ct.scene->m_Volume.m_VolumeInfo;
    if (!ct.ok || !volume.CreateGeneratedVolume() || !UploadProgressiveScene(ct.device, *ct.scene)) {
        state.SkipWithError("CT not available");
        return;
    }
    const uint3 r = volume.m_Resolution;
    const dim3 grid((r.x + 15) / 16, (r.y + 15) / 16, 1);
    const Scene_morvane* device = ct.device;
    for (auto _ : state) {
        devLaunchKernel(grid, dim3(16, 16, 1), MV_KERNEL(GetVolumeOpacity_DEVICE), device);
        devDeviceSynchronize();
    }
    volume.ReleaseGeneratedVolume();
    state.counters["voxels/s"] =
        benchmark::Counter(double(r.x) * r.y * r.z * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OpacityRequest(benchmark::State& state) {
    CtScene& ct = Ct();
    if (!ct.ok) {
        state.SkipWithError("CT not available");
        return;
    }
    for (auto _ : state) {
        QuietStdout quiet;
        if (!GenerateVolumeOpacity(*ct.preset, *ct.scene, ct.device)) {
            state.SkipWithError("request failed");
            break;
        }
    }
}

// A 1024 × 768 device film with G-buffers that look rendered: every pixel opaque,
// positions on a sphere-like surface, smooth radiance.
struct GBufferFilm {
    ScenePreset preset;
    Film_morvane film;
    bool ok = false;

    GBufferFilm() {
        preset.m_FilmPreset.width = kWidth;
        preset.m_FilmPreset.height = kHeight;
        preset.m_FilmPreset.type = FilmType::GBuffers;
        preset.m_VisualizerPreset.device = "GPU";
        QuietStdout quiet;
        ok = film.Initialize(preset);
        if (!ok) return;
        const size_t n = size_t(kWidth) * kHeight;
        std::vector<float> plane(n);
        for (int p = 0; p < kGBufferPlaneCount; ++p) {
            for (size_t i = 0; i < n; ++i) {
                const float u = float(i % kWidth) / kWidth, v = float(i / kWidth) / kHeight;
                plane[i] = p == GBufferPlane::Alpha ? 1.0f : std::sin(3.0f * u + float(p)) * std::cos(2.0f * v) + 0.5f;
            }
            devMemcpy(film.gbuffer_device[p], plane.data(), n * sizeof(float), DevMemcpyKind::HostToDevice);
        }
        // The first download touches the host planes' pages for the first time
        // (several hundred ms on a loaded machine); the benchmarks time later ones.
        ok = film.CopyGBuffersToHost();
    }
};

GBufferFilm& Film() {
    static GBufferFilm* film = new GBufferFilm();
    return *film;
}

void BM_PointCloud(benchmark::State& state) {
    GBufferFilm& f = Film();
    if (!f.ok) {
        state.SkipWithError("film set-up failed");
        return;
    }
    const Transform toWorld = Translate(1.0f, 2.0f, 3.0f) * RotateY(30.0f);
    std::vector<float3> points, colors;
    for (auto _ : state) {
        if (!f.film.GetPointCloud(toWorld, points, colors, 0.75f, static_cast<int32_t>(state.range(0)))) {
            state.SkipWithError("no cloud");
            break;
        }
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = double(points.size());
}

void BM_GBufferDownload(benchmark::State& state) {
    GBufferFilm& f = Film();
    for (auto _ : state) {
        if (!f.film.CopyGBuffersToHost()) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.counters["bytes/s"] = benchmark::Counter(double(kGBufferPlaneCount) * kWidth * kHeight * sizeof(float) *
                                                       double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_GBufferExrHalf(benchmark::State& state) {
    GBufferFilm& f = Film();
    GBufferMatrices matrices;
    matrices.fov = 29.0f;
    for (auto _ : state) {
        if (!f.film.SaveGBuffersExrHalf(matrices, "bench")) {
            state.SkipWithError("save failed");
            break;
        }
    }
}

void BM_GBufferPngs(benchmark::State& state) {
    GBufferFilm& f = Film();
    for (auto _ : state) {
        if (!f.film.SaveGBuffersPng("bench")) {
            state.SkipWithError("save failed");
            break;
        }
    }
}

BENCHMARK(BM_OpacityKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpacityRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PointCloud)->Arg(5000)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GBufferDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GBufferExrHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GBufferPngs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("morvane_bench_scene_outputs_" + std::to_string(getpid()));
    std::filesystem::create_directories(work / "Save/RenderedImages");
    std::filesystem::create_directories(work / "Save/Output");
    std::filesystem::current_path(work);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(work);
    return 0;
}
