// Writes the seeds of every fuzz target (or of the named ones) as files:
//   fuzz_seeds SHARED_DATA_DIR OUTPUT_DIR [TARGET ...]
// makes OUTPUT_DIR/<target>/<seed name> for libFuzzer to start from.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SHARED_DATA_DIR OUTPUT_DIR [TARGET ...]\n", argv[0]);
        return 2;
    }
    std::vector<std::string> targets(argv + 3, argv + argc);
    if (targets.empty()) targets = MorvaneFuzz::TargetNames();
    int failures = 0;
    for (const std::string& target : targets) {
        const std::vector<MorvaneFuzz::Seed> seeds = MorvaneFuzz::MakeSeeds(target, argv[1]);
        const std::filesystem::path folder = std::filesystem::path(argv[2]) / target;
        std::filesystem::create_directories(folder);
        for (const MorvaneFuzz::Seed& seed : seeds) {
            std::ofstream(folder / seed.name, std::ios::binary).write(seed.bytes.data(), std::streamsize(seed.bytes.size()));
        }
        std::printf("%-10s %zu seeds\n", target.c_str(), seeds.size());
        if (seeds.empty()) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
