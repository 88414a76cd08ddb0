#pragma once
// The common body of the benchmark programs' main: the program's own options are
// taken out of argv, Google Benchmark gets the rest, and the size of the device
// pool is printed after the runs so figures can be read against it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"

namespace MorvaneBench {

// True when `arg` is "--save-images=DIR"; DIR goes to `dir`.
inline bool TakeSaveImagesOption(const char* arg, std::string& dir) {
    constexpr const char kOption[] = "--save-images=";
    if (std::strncmp(arg, kOption, sizeof(kOption) - 1) != 0) return false;
    dir = arg + sizeof(kOption) - 1;
    return true;
}

// Runs the registered benchmarks. `takeOption` sees every argument first and
// returns true for one it consumed. Returns main's exit code (1 for an argument
// nobody knows).
inline int RunBenchmarks(int argc, char** argv, const std::function<bool(const char*)>& takeOption = {},
                         bool reportDeviceWorkers = true) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && takeOption && takeOption(argv[i])) continue;
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (reportDeviceWorkers) {
        DevDeviceProp prop{};
        devGetDeviceProperties(&prop, 0);
        std::printf("device workers: %d\n", prop.multiProcessorCount);
    }
    return 0;
}

}  // namespace MorvaneBench
