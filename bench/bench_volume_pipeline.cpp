// The volume loading pipeline of the progressive scene, stage by stage and as a
// whole (VolumeInfo::InitializeData with the upload to the device), on the real
// 512 × 512 × 245 CT series and on a generated 512³ volume.
//
// Stage benchmarks work on a fresh copy of the loaded voxels in every iteration
// (the copy is not timed): clamp, min/max, histogram, gradient magnitude (with its
// min/max), permute (2, 1, 0) and, as its yardstick, a parallel copy into a fresh
// array, flip of all three axes, and the upload (array, texture and 3-D copy).
// The whole-pipeline benchmarks run InitializeData from the files: "plain" as a
// scene loads by default (no gradient transfer function, no reordering), "all"
// with a gradient transfer function, Permute (2, 1, 0) and Flip (1, 0, 0),
// "upright" with the reordering that stands an axial series upright (Permute
// (0, 2, 1), Flip (1, 0, 0), as the DICOM quick start places the CT).
// Subtract the read benchmark of the same volume to get the time after reading
// the files. At the end the program prints the thread count.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

#include "BenchSupport.h"

using namespace MorvaneAlgorithm;

namespace {

// The generated volume's raw file, removed at exit.
std::string g_GeneratedRawPath;

std::string ctFolder() { return MorvaneBench::SharedData("ct_vhp_male_head_jpegll"); }

struct Source {
    uint3 resolution{0, 0, 0};
    std::vector<float> voxels;
    std::string rawPath;  // the generated volume as a raw file, for InitializeData
};

const Source& ctSource() {
    static const Source source = [] {
        Source s;
        float3 spacing{};
        std::unique_ptr<float[]> data;
        MorvaneBench::QuietStdout quiet;
        if (readDicomVolumeToFloat(ctFolder(), s.resolution, spacing, data)) {
            s.voxels.assign(data.get(), data.get() + voxelCount(s.resolution));
        }
        return s;
    }();
    return source;
}

// A smooth head-like blob with ripples, in a CT-like value range.
const Source& generatedSource() {
    static const Source source = [] {
        Source s;
        s.resolution = uint3{512, 512, 512};
        s.voxels.resize(voxelCount(s.resolution));
        const int n = 512;
#pragma omp parallel for schedule(static)
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const float dx = (x - 256) / 200.0f, dy = (y - 256) / 180.0f, dz = (z - 256) / 220.0f;
                    const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
                    const float ripple = 60.0f * std::sin(0.3f * x + 0.2f * y);
                    const float v = r < 1.0f ? 40.0f + 900.0f * (1.0f - r) + ripple : -1024.0f;
                    s.voxels[size_t(x) + size_t(n) * (size_t(y) + size_t(n) * size_t(z))] = v;
                }
        const std::string name = "morvane_bench_volume_" + std::to_string(getpid()) + ".raw";
        s.rawPath = (std::filesystem::temp_directory_path() / name).string();
        std::ofstream file(s.rawPath, std::ios::binary);
        file.write(reinterpret_cast<const char*>(s.voxels.data()), std::streamsize(s.voxels.size() * sizeof(float)));
        g_GeneratedRawPath = s.rawPath;
        return s;
    }();
    return source;
}

const Source& sourceOf(int which) { return which == 0 ? ctSource() : generatedSource(); }
const char* nameOf(int which) { return which == 0 ? "ct_512x512x245" : "generated_512cubed"; }

// A working copy of the source voxels, refreshed before each timed iteration.
struct Working {
    std::unique_ptr<float[]> voxels;
    size_t count = 0;
    explicit Working(const Source& s) : voxels(new float[s.voxels.size()]), count(s.voxels.size()) {}
    void refresh(const Source& s) { std::memcpy(voxels.get(), s.voxels.data(), count * sizeof(float)); }
};

template <typename Stage>
void runStage(benchmark::State& state, Stage stage) {
    const Source& source = sourceOf(int(state.range(0)));
    state.SetLabel(nameOf(int(state.range(0))));
    if (source.voxels.empty()) {
        state.SkipWithError("volume not available");
        return;
    }
    Working work(source);
    for (auto _ : state) {
        state.PauseTiming();
        work.refresh(source);
        state.ResumeTiming();
        MorvaneBench::QuietStdout quiet;
        // A stage may replace the array (the reordering hands back a new one).
        float* voxels = work.voxels.release();
        stage(source.resolution, voxels);
        work.voxels.reset(voxels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(work.count));
}

void BM_Clamp(benchmark::State& state) {
    runStage(state, [](const uint3& r, float* v) {
        float mn, mx, range, inv;
        clampVolumeData(v, -2000.0f, 3000.0f, r, mn, mx, range, inv);
    });
}

void BM_MinMax(benchmark::State& state) {
    runStage(state, [](const uint3& r, float* v) {
        float mn, mx, range, inv;
        computeVolumeMinMax(v, mn, mx, range, inv, r);
        benchmark::DoNotOptimize(mx);
    });
}

void BM_Histogram(benchmark::State& state) {
    runStage(state, [](const uint3& r, float* v) {
        float bins[256];
        benchmark::DoNotOptimize(VolumeInfoOps::buildHistogram(v, voxelCount(r), -1024.0f, 3617.0f, bins, 256,
                                                                VolumeInfoOps::HistogramMaxRule::RunningPlusOne));
    });
}

void BM_GradientWithMinMax(benchmark::State& state) {
    const uint64_t count = voxelCount(sourceOf(int(state.range(0))).resolution);
    std::unique_ptr<float[]> gradient = allocateVoxels<float>(count);
    std::fill(gradient.get(), gradient.get() + count, 0.0f);  // touched before timing, as a reused buffer
    float* g = gradient.get();
    runStage(state, [g](const uint3& r, float* v) {
        VolumeInfoOps::gradientMagnitude(v, r, g);
        float mn, mx, range, inv;
        computeVolumeMinMax(g, mn, mx, range, inv, r);
    });
}

void BM_Permute210(benchmark::State& state) {
    runStage(state, [](const uint3& r, float*& v) { permuteVolumeData(v, r, uint3{2, 1, 0}); });
}

// The yardstick of the reordering: a parallel copy of the same voxels into a fresh
// array, as the reordering's own new array is.
void BM_ParallelCopy(benchmark::State& state) {
    runStage(state, [](const uint3& r, float* v) {
        std::unique_ptr<float[]> copy = allocateVoxels<float>(voxelCount(r));
        copyVoxelsParallel(v, copy.get(), voxelCount(r) * sizeof(float));
        benchmark::DoNotOptimize(copy.get());
    });
}

void BM_FlipXYZ(benchmark::State& state) {
    runStage(state, [](const uint3& r, float* v) { flipVolumeData(v, r, uint3{1, 1, 1}); });
}

void BM_Upload(benchmark::State& state) {
    const Source& source = sourceOf(int(state.range(0)));
    state.SetLabel(nameOf(int(state.range(0))));
    if (source.voxels.empty()) {
        state.SkipWithError("volume not available");
        return;
    }
    ScenePreset scene;
    VolumeInfo info;
    info.m_IsGPU = true;
    info.m_Resolution = source.resolution;
    info.m_Intensity.present = true;
    info.m_Intensity.data = const_cast<float*>(source.voxels.data());
    for (auto _ : state) {
        if (!info.CreateChannelTexture(VolumeType::Intensity, scene) || !info.UploadChannel(VolumeType::Intensity)) {
            state.SkipWithError("upload failed");
            break;
        }
        state.PauseTiming();
        info.m_Intensity.data = nullptr;  // not ours to free
        info.ReleaseData();
        info.m_Intensity.present = true;
        info.m_Intensity.data = const_cast<float*>(source.voxels.data());
        state.ResumeTiming();
    }
    info.m_Intensity.data = nullptr;
    info.ReleaseData();
}

void BM_ReadFiles(benchmark::State& state) {
    const int which = int(state.range(0));
    state.SetLabel(nameOf(which));
    if (sourceOf(which).voxels.empty()) {
        state.SkipWithError("volume not available");
        return;
    }
    for (auto _ : state) {
        MorvaneBench::QuietStdout quiet;
        uint3 resolution = sourceOf(which).resolution;
        float3 spacing{};
        std::unique_ptr<float[]> data;
        const bool ok = which == 0 ? readDicomVolumeToFloat(ctFolder(), resolution, spacing, data)
                                   : readRawVolumeToFloat(sourceOf(which).rawPath, DataFormat::Float, data, resolution);
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(data.get());
    }
}

// InitializeData from the files, the upload included. range(1): 0 plain, 1 all
// stages, 2 upright.
void BM_InitializeData(benchmark::State& state) {
    const int which = int(state.range(0));
    const bool all = state.range(1) == 1;
    const bool upright = state.range(1) == 2;
    state.SetLabel(std::string(nameOf(which)) + (all ? " all stages" : upright ? " upright" : " plain"));
    const Source& source = sourceOf(which);
    if (source.voxels.empty()) {
        state.SkipWithError("volume not available");
        return;
    }
    ScenePreset scene;
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    VolumeChannelFile& slot = block.ChannelFiles[VolumeType::Intensity];
    slot.present = true;
    if (which == 0) {
        slot.fileType = VolumeFileType::dcms;
        slot.fileDir = ctFolder();
    } else {
        slot.fileType = VolumeFileType::raw;
        slot.dataFormat = DataFormat::Float;
        slot.filePath = source.rawPath;
        slot.resolution = source.resolution;
        block.VoxelSpacing = float3{1.0f, 1.0f, 1.0f};
    }
    if (all) {
        std::vector<SLTF_Preset>& functions = scene.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset;
        functions.push_back(SLTF_Preset(VolumeType::GradientMagnitude));
        block.Permute = uint3{2, 1, 0};
        block.Flip = uint3{1, 0, 0};
    }
    if (upright) {
        block.Permute = uint3{0, 2, 1};
        block.Flip = uint3{1, 0, 0};
    }
    for (auto _ : state) {
        VolumeInfo info;
        info.m_IsGPU = true;
        bool ok = false;
        {
            MorvaneBench::QuietStdout quiet;
            ok = info.InitializeData(scene);
        }
        state.PauseTiming();
        info.ReleaseData();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("InitializeData failed");
            break;
        }
    }
}

void stageArgs(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime(); }

BENCHMARK(BM_ReadFiles)->Apply(stageArgs);
BENCHMARK(BM_Clamp)->Apply(stageArgs);
BENCHMARK(BM_MinMax)->Apply(stageArgs);
BENCHMARK(BM_Histogram)->Apply(stageArgs);
BENCHMARK(BM_GradientWithMinMax)->Apply(stageArgs);
BENCHMARK(BM_Permute210)->Apply(stageArgs);
BENCHMARK(BM_ParallelCopy)->Apply(stageArgs);
BENCHMARK(BM_FlipXYZ)->Apply(stageArgs);
BENCHMARK(BM_Upload)->Apply(stageArgs);
BENCHMARK(BM_InitializeData)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("OpenMP threads: %d\n", omp_get_max_threads());
    if (!g_GeneratedRawPath.empty()) std::filesystem::remove(g_GeneratedRawPath);
    return 0;
}
