#pragma once
// Shared by the fuzz targets (fuzz_<name>.cpp, one reader of untrusted input each),
// their replay programs and the seed maker.
//
// A target is built two ways from the same source: with clang and libFuzzer under
// AddressSanitizer and UndefinedBehaviorSanitizer (scripts/fuzz.sh), and with the
// normal compiler as a replay program (ReplayMain.cpp) that the test suite runs
// over the target's seeds and every saved crash input in fuzz/crashes/<name>/, so
// that a known crash coming back fails the suite without the fuzzing build.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MorvaneFuzz {

// A folder of this process for the files the readers are handed (below /dev/shm
// when it exists); removed when the process ends.
const std::string& ScratchFolder();

// Writes `size` bytes as ScratchFolder()/name and returns the path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

// A small, sound CT slice (32 x 32 signed 16-bit pixels, explicit VR little
// endian) of one fixed series, lying at `z` mm along an axial stack: the good
// file beside a fuzzed one in the DICOM target, and a seed of its neighbour.
std::string GoodDicomSlice(double z, int16_t value);

struct Seed {
    std::string name;
    std::string bytes;
};

// The names of every target, in the order the scripts run them.
const std::vector<std::string>& TargetNames();

// Starting inputs of one target, made at run time from the shared data folder
// (real series, volumes and maps, shrunk where they are large), or for the text
// formats the shared data lacks, from the project's own writers. Empty for an
// unknown target or when the folder is missing.
std::vector<Seed> MakeSeeds(const std::string& target, const std::string& sharedDataDir);

}  // namespace MorvaneFuzz
