// Replay program of one fuzz target, built with the normal compiler: feeds the
// target's seeds (made from the shared data folder) and every file of the given
// folders or paths to LLVMFuzzerTestOneInput, one after another. A crash ends the
// program, so the test that runs it fails.
//
//   fuzz_replay_<target> [--shared-data DIR] [FILE_OR_FOLDER ...]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run(const std::string& bytes) {
    // A copy of exactly the input's size, so that a read past its end is a read
    // past an allocation, as under the fuzzer.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    std::string shared;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shared-data") == 0 && i + 1 < argc) {
            shared = argv[++i];
            continue;
        }
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], error)) {
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
                    inputs.push_back(entry.path());
                }
            }
        } else if (std::filesystem::exists(argv[i], error)) {
            inputs.push_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());

    std::vector<MorvaneFuzz::Seed> seeds;
    if (!shared.empty()) {
        seeds = MorvaneFuzz::MakeSeeds(MORVANE_FUZZ_TARGET, shared);
        if (seeds.empty()) {
            std::fprintf(stderr, "no seeds for %s from %s\n", MORVANE_FUZZ_TARGET, shared.c_str());
            // Under CI the shared data must be there; elsewhere the saved inputs still run.
            if (std::getenv("CI") != nullptr) return 1;
        }
    }

    // The readers log every refusal; only the replay's own summary is of interest.
    std::fflush(stdout);
    const int saved = dup(1);
    if (std::getenv("MORVANE_FUZZ_VERBOSE") == nullptr) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    for (const MorvaneFuzz::Seed& seed : seeds) run(seed.bytes);
    for (const auto& path : inputs) run(readFile(path));
    std::fflush(stdout);
    dup2(saved, 1);
    std::printf("%s: replayed %zu seeds and %zu saved inputs\n", MORVANE_FUZZ_TARGET, seeds.size(), inputs.size());
    return 0;
}
