#pragma once
// A generated thin-slice head CT and the process's resident-memory figures, for
// the benchmarks that load a large series (the series reader, the quick start).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

namespace MorvaneBench {

// Writes `count` axial CT slices of 512 × 512 signed 16-bit pixels, explicit VR
// little endian, 0.5 mm apart, as a scanner's thin-slice series: a head-sized
// ellipse of soft tissue in a skull ring, air around it. False when a file
// cannot be written. The files are read once afterwards, so that every run finds
// them in the page cache, as a second look at a folder does.
inline bool writeThinSliceSeries(const std::filesystem::path& target, int count) {
    std::filesystem::create_directories(target);
    bool ok = true;
#pragma omp parallel for schedule(dynamic, 8)
    for (int k = 0; k < count; ++k) {
        MorvaneTest::DicomSliceSpec spec;
        spec.rows = 512;
        spec.columns = 512;
        std::vector<int16_t> pixels(size_t{512} * 512);
        const double z = (k - count / 2.0) / (count / 2.0);
        const double scale = std::sqrt(std::max(0.0, 1.0 - z * z));
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) {
                const double u = (x - 256) / (200.0 * scale + 1e-9), v = (y - 256) / (240.0 * scale + 1e-9);
                const double r = u * u + v * v;
                const int value = r < 0.8 ? 40 + ((x * 7 + y * 3 + k) % 20) : r < 1.0 ? 1200 : -1000;
                pixels[size_t(y) * 512 + size_t(x)] = static_cast<int16_t>(value + 1024);
            }
        }
        spec.pixelBytes = MorvaneTest::PixelBytes(pixels);
        spec.thickness = "0.5";
        spec.pixelSpacing = "0.48828125\\0.48828125";
        spec.sliceLocation = std::to_string(0.5 * k);
        spec.position = "-125\\-125\\" + std::to_string(0.5 * k);
        spec.orientation = "1\\0\\0\\0\\1\\0";
        spec.intercept = "-1024";
        spec.seriesUid = "1.2.826.0.1.3680043.9.7777.1";
        spec.imageType = "ORIGINAL\\PRIMARY\\AXIAL";
        char name[32];
        std::snprintf(name, sizeof(name), "IM%05d.dcm", k + 1);
        if (!MorvaneTest::WriteDicomSlice((target / name).string(), spec)) {
#pragma omp atomic write
            ok = false;
        }
    }
    if (!ok) return false;
    std::vector<char> bytes;
    for (const auto& entry : std::filesystem::directory_iterator(target)) {
        std::ifstream file(entry.path(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return true;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline uint64_t statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    }
    return 0;
}

// Sets the kernel's peak mark (VmHWM) back to the resident size now.
inline void resetPeakResident() {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
}

}  // namespace MorvaneBench
