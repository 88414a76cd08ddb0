#pragma once
// GPU information and device checks: the device list and memory figures that the
// application shell shows, and the one form in which a failed device-runtime call
// is reported on the console.
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/DeviceRuntime.h"

namespace MorvaneAlgorithm {

// One device as six texts (numbers in decimal without padding).
struct GpuDeviceInfo {
    std::string gpuName;            // the device name
    std::string computeCapability;  // "8.6"
    std::string coreClock;          // kHz, no unit
    std::string globalMemory;       // whole GiB + "GB"
    std::string constantMemory;     // whole KiB + "KB"
    std::string multiprocessors;
};

// The record of one device's properties.
GpuDeviceInfo MakeGpuDeviceInfo(const DevDeviceProp& prop);

// Replaces `list` with one record per device whose properties can be read, in
// device order. Failures print the red "Error: " line of CheckCudaError.
void GetGpuDeviceInfo(std::vector<GpuDeviceInfo>& list);

// Prints the blue heading "Cuda Support Devices" and seven lines per readable device.
void PrintGpuDevices();

// Device memory in MiB: used = total − free. A failed query logs an error and
// reports 0 for all three.
void GetGpuMemoryInfo(float& usedMB, float& freeMB, float& totalMB);

// The runtime's text for `result`, " in ", `file`, " at line " and `line`.
std::string FormatCudaError(DevError result, const std::string& file, int line);

// True on success. Otherwise prints "\033[1;31mError: \033[0m" + FormatCudaError and
// a line end to standard output and returns false.
bool CheckCudaError(DevError result, const std::string& file, int line);

}  // namespace MorvaneAlgorithm
