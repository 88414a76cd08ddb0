/*
 * Turns device-runtime queries into text: device properties become GpuDeviceInfo records or
 * printed blocks, and memory figures become MiB values. Each runtime call in the device loops goes
 * through CheckCudaError, which prints a red line built by FormatCudaError and tells the caller to
 * stop or skip. Both loops read the device count first, then query indices from 0 upward. A device
 * whose properties fail is skipped.
 */
#include "MorvaneAlgorithm/Utility/GpuInfo.h"

#include <iostream>

#include "MorvaneAlgorithm/Utility/Log.h"

namespace {
constexpr const char* kLogSource = "MorvaneAlgorithm/Utility/Common";

// 8589934592 bytes gives 8192.0.
double toMiB(size_t bytes) { return static_cast<double>(bytes) / 1024.0 / 1024.0; }
}  // namespace

namespace MorvaneAlgorithm {

GpuDeviceInfo MakeGpuDeviceInfo(const DevDeviceProp& prop) {
    GpuDeviceInfo info;
    info.gpuName = prop.name;
    // major 8 and minor 6 give "8.6".
    info.computeCapability = std::to_string(prop.major) + "." + std::to_string(prop.minor);
    info.coreClock = std::to_string(prop.clockRate);
    // The shift truncates to whole GiB; for example 12348030976 bytes (11.5 GiB) gives "11GB".
    info.globalMemory = std::to_string(prop.totalGlobalMem >> 30) + "GB";
    // 65536 bytes gives "64KB".
    info.constantMemory = std::to_string(prop.totalConstMem >> 10) + "KB";
    info.multiprocessors = std::to_string(prop.multiProcessorCount);
    return info;
}

std::string FormatCudaError(DevError result, const std::string& file, int line) {
    return std::string(devGetErrorString(result)) + " in " + file + " at line " + std::to_string(line);
}

bool CheckCudaError(DevError result, const std::string& file, int line) {
    if (result == DevError::Success) return true;
    // The whole line is built before a single insertion, then flushed.
    std::cout << ("\033[1;31mError: \033[0m" + FormatCudaError(result, file, line) + "\n") << std::flush;
    return false;
}

void GetGpuDeviceInfo(std::vector<GpuDeviceInfo>& list) {
    // Clearing first means a failed count leaves the list empty.
    list.clear();
    int count = 0;
    if (!CheckCudaError(devGetDeviceCount(&count), kLogSource, __LINE__)) return;
    for (int device = 0; device < count; ++device) {
        DevDeviceProp prop{};
        // After a skip, a record's position in the list no longer equals its device number.
        if (!CheckCudaError(devGetDeviceProperties(&prop, device), kLogSource, __LINE__)) continue;
        list.push_back(MakeGpuDeviceInfo(prop));
    }
}

void PrintGpuDevices() {
    // "\033[m" resets the colour after the heading.
    std::cout << "\033[1;34mCuda Support Devices\033[m\n" << std::flush;
    int count = 0;
    if (!CheckCudaError(devGetDeviceCount(&count), kLogSource, __LINE__)) return;
    for (int device = 0; device < count; ++device) {
        DevDeviceProp prop{};
        if (!CheckCudaError(devGetDeviceProperties(&prop, device), kLogSource, __LINE__)) continue;
        std::string text;
        text += "GPU sequence " + std::to_string(device) + "\n";
        text += "  GPU name " + std::string(prop.name) + "\n";
        text += "  Compute capability " + std::to_string(prop.major) + "." + std::to_string(prop.minor) + "\n";
        text += "  Clock rate " + std::to_string(prop.clockRate) + "\n";
        text += "  Total global memory " + std::to_string(prop.totalGlobalMem >> 30) + "GB\n";
        text += "  Total constant memory " + std::to_string(prop.totalConstMem >> 10) + "KB\n";
        text += "  Multiprocessor count " + std::to_string(prop.multiProcessorCount) + "\n";
        std::cout << text << std::flush;
    }
}

void GetGpuMemoryInfo(float& usedMB, float& freeMB, float& totalMB) {
    size_t freeBytes = 0, totalBytes = 0;
    const DevError error = devMemGetInfo(&freeBytes, &totalBytes);
    if (error != DevError::Success) {
        MV_LOG_ERROR(std::string("Error: cudaMemGetInfo fails, ") + devGetErrorString(error));
        // Zeroing both makes all three outputs 0 after a failure.
        freeBytes = 0;
        totalBytes = 0;
    }
    // If free ever exceeds total, used is reported as 0 rather than wrapping around.
    const size_t usedBytes = totalBytes >= freeBytes ? totalBytes - freeBytes : 0;
    usedMB = static_cast<float>(toMiB(usedBytes));
    freeMB = static_cast<float>(toMiB(freeBytes));
    totalMB = static_cast<float>(toMiB(totalBytes));
}

}  // namespace MorvaneAlgorithm
