// Loading a real JPEG-lossless CT series (245 slices of 512 × 512) through
// listDicomFilesFloat, against a plain single-threaded GDCM decode of the same
// files (read and decode each file, nothing else). The plain decode runs twice:
// first with the C library's start-up allocator settings, then after the loader
// has raised them (prepareAllocatorForImageDecoding), so that the second run
// compares decoding work alone. At the end the program prints both ratios of the
// wall-clock times and the thread count.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gdcmImage.h>
#include <gdcmImageReader.h>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"

#include "BenchSupport.h"

using namespace MorvaneAlgorithm;

namespace {

std::string seriesFolder() { return MorvaneBench::SharedData("ct_vhp_male_head_jpegll"); }

void BM_ListDicomFilesFloat(benchmark::State& state) {
    const std::string folder = seriesFolder();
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
        if (!ok || resolution.z != 245) {
            state.SkipWithError("the series did not load");
            break;
        }
        benchmark::DoNotOptimize(data.get());
    }
}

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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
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
    return 0;
}
