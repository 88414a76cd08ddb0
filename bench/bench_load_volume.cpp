// The volume tool's per-voxel operations on the real CT head (512 × 512 × 245,
// loaded once) with a three-label mask made from intensity thresholds: statistics
// with the label count, clamping, normalising, mask fusion, slice drawing across
// x and z, the PNG export of all axial slices, and saving and reading the volume
// as a raw file. Each runs with one thread and with all threads
// (argument = thread count).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"

#include "BenchSupport.h"

using namespace MorvaneAlgorithm;

namespace {

// Shared by every benchmark: created on the first call of loadOnce and deleted at the end of main.
// A failed load leaves it non-null but without original data, so later calls return false without
// reading again.
LoadVolume* g_Volume = nullptr;
std::string g_Folder;

bool loadOnce() {
    // A second call reports the first call's outcome instead of loading again.
    if (g_Volume != nullptr) return g_Volume->m_OriginalData != nullptr;
    g_Volume = new LoadVolume;
    std::vector<std::string> files;
    ListFilesWithSuffix(MorvaneBench::SharedData("ct_vhp_male_head_jpegll"), files, ".dcm", 0);
    MorvaneBench::QuietStdout quiet;
    if (!g_Volume->ReadDicomSeries(files)) return false;
    // The voxel count is multiplied in size_t, so 512 · 512 · 245 = 64,225,280 is formed without
    // narrowing.
    const size_t n = size_t{g_Volume->m_Resolution.x} * g_Volume->m_Resolution.y * g_Volume->m_Resolution.z;
    g_Volume->m_MaskData.reset(new float[n]);
    for (size_t i = 0; i < n; ++i) {
        const float v = g_Volume->m_OriginalData[i];
        // Three labels from the stored value: below −300 gives 0, from −300 up to below 300 gives
        // 1, and 300 or more gives 2. For example, 500 becomes label 2.
        g_Volume->m_MaskData[i] = v < -300.0f ? 0.0f : v < 300.0f ? 1.0f : 2.0f;
    }
    g_Volume->m_HasMask = true;
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable array. The folder
    // receives the PNG and raw outputs and is removed in main.
    char pattern[] = "/tmp/morvane_bench_load_volume_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    g_Folder = pattern;
    return true;
}

// Runs `step` per iteration with state.range(0) threads.
template <typename Step>
void run(benchmark::State& state, Step step) {
    if (!loadOnce()) {
        state.SkipWithError("the CT series did not load");
        return;
    }
    // The earlier OpenMP thread count is restored after the loop, so a run with argument 1 does
    // not leave the next benchmark on one thread.
    const int previous = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    MorvaneBench::QuietStdout quiet;
    for (auto _ : state) {
        // A step that returns false ends the timing loop and marks the run as failed.
        if (!step(*g_Volume)) {
            state.SkipWithError("the operation failed");
            break;
        }
    }
    omp_set_num_threads(previous);
}

void BM_Statistics(benchmark::State& s) { run(s, [](LoadVolume& v) { return v.ComputeStatistics(); }); }
void BM_ClampData(benchmark::State& s) { run(s, [](LoadVolume& v) { return v.ClampData(-200.0f, 1500.0f); }); }
void BM_Normalize(benchmark::State& s) {
    // Normalize is given processed data; when none exists yet, the original is copied first.
    run(s, [](LoadVolume& v) { return (v.m_ProcessedData || v.CopyOriginalToProcessed()) && v.Normalize(0.0f, 1000.0f); });
}
void BM_FuseMask(benchmark::State& s) { run(s, [](LoadVolume& v) { return v.FuseMask(-200.0f, 1500.0f); }); }
void BM_SliceAcrossX(benchmark::State& s) {
    // Axis 0 at index 256 is the middle of 512 voxels; axis 2 at index 122 is near the middle of
    // 245 slices.
    run(s, [](LoadVolume& v) { return v.GenerateSliceImage(0, 256, false, -200.0f, 1500.0f, true, false); });
}
void BM_SliceAcrossZ(benchmark::State& s) {
    run(s, [](LoadVolume& v) { return v.GenerateSliceImage(2, 122, false, -200.0f, 1500.0f, true, false); });
}
void BM_SavePngSlices(benchmark::State& s) {
    run(s, [](LoadVolume& v) { return v.SaveSlicesToPng(g_Folder, "ct", 2, false, -200.0f, 1500.0f, false, false); });
}
void BM_SaveRawShort(benchmark::State& s) {
    run(s, [](LoadVolume& v) { return v.SaveOriginalRawData(g_Folder, "ct", StorageType::Short); });
}
void BM_ReadRawShort(benchmark::State& s) {
    run(s, [](LoadVolume& v) {
        // A static initialiser runs only on the first call, so the file is written once, inside
        // the first iteration, and later iterations time only the read.
        static bool saved = v.SaveOriginalRawData(g_Folder, "read", StorageType::Short);
        // A fresh object per iteration, so each read starts empty and the shared volume is left
        // unchanged.
        LoadVolume other;
        return saved && other.ReadRawData(g_Folder, "read.info");
    });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Each benchmark is registered for one thread and for the OpenMP maximum; on a single-core
    // machine both arguments are 1.
    const int all = omp_get_max_threads();
    const std::pair<const char*, void (*)(benchmark::State&)> benches[] = {
        {"Statistics", BM_Statistics},       {"ClampData", BM_ClampData},
        {"Normalize", BM_Normalize},         {"FuseMask", BM_FuseMask},
        {"SliceAcrossX", BM_SliceAcrossX},   {"SliceAcrossZ", BM_SliceAcrossZ},
        {"SavePngSlices", BM_SavePngSlices}, {"SaveRawShort", BM_SaveRawShort},
        {"ReadRawShort", BM_ReadRawShort},
    };
    for (const auto& [name, fn] : benches) {
        benchmark::RegisterBenchmark(name, fn)->Arg(1)->Arg(all)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The folder name is set only when loadOnce reached mkdtemp successfully.
    if (!g_Folder.empty()) std::filesystem::remove_all(g_Folder);
    delete g_Volume;
    return 0;
}
