#pragma once
// Shared state of the device runtime's translation units. Not for callers: kernels
// and host code include Device/Device.h.
#include <cstddef>

#include "MorvaneAlgorithm/Device/DeviceRuntime.h"
#include "MorvaneAlgorithm/Device/DeviceTexture.h"

// An array's storage: elements x fastest, then y, then z, rows without padding.
struct DevArray {
    DevChannelFormatDesc desc;
    DevTexelType type;
    int channels;
    int elementSize;  // bytes
    int dims;         // 1, 2 or 3
    size_t width, height, depth;  // elements; 1 for the axes the array does not have
    unsigned int flags;
    unsigned char* data;
};

namespace devDetail {

// Keeps `error` as the calling thread's last error unless it is Success; returns it.
DevError record(DevError error);

// Injected faults.
bool noDevice();
enum class AllocationFault { None, Fail, Null };
AllocationFault nextAllocationFault();
// Counts one allocation against the fault plan. True when the plan decides the
// call's outcome: `result` is then the error to return, and for a planned null
// result `*out` is null and `result` is success.
template <typename T>
bool plannedAllocationFault(T* out, DevError& result) {
    switch (nextAllocationFault()) {
        case AllocationFault::Fail:
            result = record(DevError::MemoryAllocation);
            return true;
        case AllocationFault::Null:
            *out = nullptr;
            result = DevError::Success;
            return true;
        case AllocationFault::None:
            break;
    }
    return false;
}
bool nextCopyFails();
bool nextLaunchFails();
// The fault plan asks for launches on the calling thread (DevFaultPlan::serialLaunches).
bool serialLaunches();
int injectedDeviceCount();
int injectedUnreadableDevice();

// True when `array` is a live array handle.
bool isLiveArray(const DevArray* array);

// Threads that run blocks (the cores this process may use).
int workerThreadCount();

}  // namespace devDetail
