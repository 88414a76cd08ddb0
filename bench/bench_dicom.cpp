// Loading a real JPEG-lossless CT series (245 slices of 512 × 512) through
// listDicomFilesFloat, against a plain single-threaded GDCM decode of the same
// files (read and decode each file, nothing else). The plain decode runs twice:
// first with the C library's start-up allocator settings, then after the loader
// has raised them (prepareAllocatorForImageDecoding), so that the second run
// compares decoding work alone. At the end the program prints both ratios of the
// wall-clock times and the thread count.
//
// Then the tilted GE head (28 slices of 512 × 512, gaps of 4, 1.08 and 7 mm,
// gantry tilt 18.5°), which the loader resamples where its slices lie (onto 55
// planes 2.67 mm apart, on a grid of 512 × 611), against a copy of it written at
// the start whose Image Positions are moved onto even, untilted places (same
// pixels, nothing to resample): the difference is what the resampling costs.
//
// Last, the quick start's placement query (readDicomSeriesAxes) and its slice
// count (findDicomSeries, also a dropped folder's check) against the load
// of the same folder: a thin-slice head CT of 1,200 uncompressed slices of
// 512 × 512 at 0.5 mm (MORVANE_BENCH_THIN_SLICES sets another count), written by
// the program into a temporary folder at the start and removed at the end. Each
// reports its wall-clock time and how far it raised the process's peak resident
// memory (the kernel's peak mark is reset before each run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gdcmAttribute.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gdcmWriter.h>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Volume/DicomSeriesCount.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"

#include "BenchSupport.h"
#include "ThinSliceSeries.h"

using namespace MorvaneAlgorithm;

namespace {

std::string seriesFolder() { return MorvaneBench::SharedData("ct_vhp_male_head_jpegll"); }
std::string tiltedFolder() { return MorvaneBench::SharedData("ct_ge_head_tilt"); }

// The tilted series with every Image Position (Patient) moved onto an even,
// untilted place: the first slice's origin plus k times the mean step along the
// slice normal. Written to `target`; false when a file cannot be rewritten.
bool writeEvenCopy(const std::string& source, const std::filesystem::path& target) {
    std::vector<std::string> files;
    ListFilesWithSuffix(source, files, ".dcm", 0);
    std::sort(files.begin(), files.end());  // 01 ... 28: the slice order
    if (files.size() < 3) return false;
    std::vector<std::unique_ptr<gdcm::Reader>> readers;
    for (const std::string& file : files) {
        readers.push_back(std::make_unique<gdcm::Reader>());
        readers.back()->SetFileName(file.c_str());
        if (!readers.back()->Read()) return false;
    }
    const auto position = [](gdcm::Reader& r) {
        gdcm::Attribute<0x0020, 0x0032> at;
        at.Set(r.GetFile().GetDataSet());
        return std::vector<double>{at[0], at[1], at[2]};
    };
    gdcm::Attribute<0x0020, 0x0037> orientation;
    orientation.Set(readers.front()->GetFile().GetDataSet());
    const double n[3] = {orientation[1] * orientation[5] - orientation[2] * orientation[4],
                         orientation[2] * orientation[3] - orientation[0] * orientation[5],
                         orientation[0] * orientation[4] - orientation[1] * orientation[3]};
    const std::vector<double> first = position(*readers.front());
    const std::vector<double> last = position(*readers.back());
    double along = 0.0;
    for (int i = 0; i < 3; ++i) along += (last[size_t(i)] - first[size_t(i)]) * n[i];
    const double step = along / double(files.size() - 1);
    std::filesystem::create_directories(target);
    for (size_t k = 0; k < files.size(); ++k) {
        gdcm::Attribute<0x0020, 0x0032> moved;
        for (unsigned i = 0; i < 3; ++i) moved[i] = first[i] + double(k) * step * n[i];
        readers[k]->GetFile().GetDataSet().Replace(moved.GetAsDataElement());
        gdcm::Writer writer;
        writer.SetFile(readers[k]->GetFile());
        const std::string name = (target / std::filesystem::path(files[k]).filename()).string();
        writer.SetFileName(name.c_str());
        if (!writer.Write()) return false;
    }
    return true;
}

std::filesystem::path g_EvenCopy;

std::filesystem::path g_ThinSlices;
int g_ThinSliceCount = 1200;

// Runs `work` once per iteration and reports, besides the time, the largest rise
// of the peak resident memory over the resident size before the run (MB). The
// allocator first gives its free memory back to the system, so that memory an
// earlier run freed, still resident, does not hide what this run takes.
template <typename Work>
void withPeakMemory(benchmark::State& state, Work work) {
    double peakMB = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        MorvaneBench::resetPeakResident();
        const uint64_t before = MorvaneBench::statusKiB("VmRSS");
        state.ResumeTiming();
        if (!work()) {
            state.SkipWithError("the thin-slice series did not read");
            break;
        }
        state.PauseTiming();
        const uint64_t peak = MorvaneBench::statusKiB("VmHWM");
        peakMB = std::max(peakMB, peak > before ? double(peak - before) / 1024.0 : 0.0);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMB;
}

void BM_ThinSliceAxesQuery(benchmark::State& state) {
    withPeakMemory(state, [] {
        PatientAxes axes;
        return readDicomSeriesAxes(g_ThinSlices.string(), axes);
    });
}

void BM_ThinSliceCount(benchmark::State& state) {
    withPeakMemory(state, [] {
        DicomFolderSeries series;
        return findDicomSeries(g_ThinSlices.string(), series) &&
               series.slices == static_cast<size_t>(g_ThinSliceCount);
    });
}

void BM_ThinSliceLoad(benchmark::State& state) {
    withPeakMemory(state, [] {
        LoadVolume volume;
        uint3 resolution{};
        float3 spacing{};
        std::unique_ptr<float[]> data;
        MorvaneBench::QuietStdout quiet;
        return listDicomFilesFloat(volume, g_ThinSlices.string(), resolution, spacing, data) &&
               resolution.z == static_cast<uint32_t>(g_ThinSliceCount);
    });
}

// Loads `folder` (resolution z `slices` once loaded) each iteration.
void loadSeries(benchmark::State& state, const std::string& folder, uint32_t slices) {
    for (auto _ : state) {
        LoadVolume volume;
        uint3 resolution{};
        float3 spacing{};
        std::unique_ptr<float[]> data;
        bool ok = false;
        {
            MorvaneBench::QuietStdout quiet;
            ok = listDicomFilesFloat(volume, folder, resolution, spacing, data);
        }
        if (!ok || resolution.z != slices) {
            state.SkipWithError("the series did not load");
            break;
        }
        benchmark::DoNotOptimize(data.get());
    }
}

void BM_TiltedSeries(benchmark::State& state) { loadSeries(state, tiltedFolder(), 55); }

void BM_TiltedSeriesAsEven(benchmark::State& state) {
    if (g_EvenCopy.empty()) {
        state.SkipWithError("no even copy");
        return;
    }
    loadSeries(state, g_EvenCopy.string(), 28);
}

void BM_ListDicomFilesFloat(benchmark::State& state) { loadSeries(state, seriesFolder(), 245); }

void BM_PlainGdcmDecodeSingleThread(benchmark::State& state) {
    std::vector<std::string> files;
    ListFilesWithSuffix(seriesFolder(), files, ".dcm", 0);
    if (files.empty()) {
        state.SkipWithError("no files");
        return;
    }
    std::vector<char> buffer;
    for (auto _ : state) {
        for (const std::string& file : files) {
            gdcm::ImageReader reader;
            reader.SetFileName(file.c_str());
            if (!reader.Read()) {
                state.SkipWithError("read failed");
                return;
            }
            const gdcm::Image& image = reader.GetImage();
            buffer.resize(image.GetBufferLength());
            if (!image.GetBuffer(buffer.data())) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
}

// Console output as usual, plus the wall-clock time of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                m_Times[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& times() const { return m_Times; }

private:
    std::map<std::string, double> m_Times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Registered in the order they run.
    const char* kPlainFirst = "PlainDecodeSingleThread/start_up_allocator";
    const char* kLoader = "ListDicomFilesFloat";
    const char* kPlainSecond = "PlainDecodeSingleThread/same_allocator";
    for (const char* name : {kPlainFirst, kLoader, kPlainSecond}) {
        benchmark::RegisterBenchmark(name, name == kLoader ? BM_ListDicomFilesFloat : BM_PlainGdcmDecodeSingleThread)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(3.0);
    }
    const char* kTilted = "TiltedSeries/resampled";
    const char* kTiltedEven = "TiltedSeries/even_positions";
    const std::filesystem::path evenCopy =
        std::filesystem::temp_directory_path() / ("bench_dicom_even_" + std::to_string(getpid()));
    if (writeEvenCopy(tiltedFolder(), evenCopy)) g_EvenCopy = evenCopy;
    benchmark::RegisterBenchmark(kTilted, BM_TiltedSeries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
    benchmark::RegisterBenchmark(kTiltedEven, BM_TiltedSeriesAsEven)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);

    const char* kQuery = "ThinSlices/axes_query";
    const char* kCount = "ThinSlices/slice_count";
    const char* kThinLoad = "ThinSlices/load";
    if (const char* count = std::getenv("MORVANE_BENCH_THIN_SLICES")) g_ThinSliceCount = std::max(3, std::atoi(count));
    const std::filesystem::path thin =
        std::filesystem::temp_directory_path() / ("bench_dicom_thin_" + std::to_string(getpid()));
    if (MorvaneBench::writeThinSliceSeries(thin, g_ThinSliceCount)) g_ThinSlices = thin;
    if (!g_ThinSlices.empty()) {
        benchmark::RegisterBenchmark(kQuery, BM_ThinSliceAxesQuery)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(kCount, BM_ThinSliceCount)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(kThinLoad, BM_ThinSliceLoad)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    if (!g_EvenCopy.empty()) std::filesystem::remove_all(g_EvenCopy, ignored);
    std::filesystem::remove_all(thin, ignored);
    const auto& t = reporter.times();
    const auto time = [&](const std::string& prefix) {
        for (const auto& [name, ms] : t) {
            if (name.rfind(prefix, 0) == 0) return ms;
        }
        return 0.0;
    };
    const double loader = time(kLoader);
    if (loader > 0.0) {
        std::printf("threads %d: listDicomFilesFloat %.1f ms\n", omp_get_max_threads(), loader);
        for (const char* plain : {kPlainFirst, kPlainSecond}) {
            if (time(plain) > 0.0) {
                std::printf("  %s %.1f ms: loader %.2fx faster\n", plain, time(plain), time(plain) / loader);
            }
        }
    }
    const double tilted = time(kTilted), even = time(kTiltedEven);
    if (tilted > 0.0 && even > 0.0) {
        std::printf("ct_ge_head_tilt: %.1f ms resampled, %.1f ms with even positions: resampling %.1f ms\n", tilted,
                    even, tilted - even);
    }
    const double query = time(kQuery), thinLoad = time(kThinLoad);
    if (query > 0.0 && thinLoad > 0.0) {
        std::printf("%d thin slices: axes query %.1f ms, slice count %.1f ms, load %.1f ms: the query takes %.2f "
                    "of the load's time\n",
                    g_ThinSliceCount, query, time(kCount), thinLoad, query / thinLoad);
    }
    return 0;
}
