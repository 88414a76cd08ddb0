#pragma once
// Device runtime, host side: errors, the device and its memory, channel formats,
// arrays and the copies into and out of them, and failure injection for tests.
// The overview of the whole layer is at the top of Device/Device.h.
#include <cstddef>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

// ---- errors ------------------------------------------------------------------------

enum class DevError : int {
    Success = 0,
    InvalidValue,            // "invalid argument"
    MemoryAllocation,        // "out of memory"
    InvalidConfiguration,    // "invalid configuration argument"
    InvalidDevice,           // "invalid device ordinal"
    NoDevice,                // "no device available"
    InvalidResourceHandle,   // "invalid resource handle"
    InvalidMemcpyDirection,  // "invalid copy direction"
    LaunchFailure,           // "kernel launch failure"
    LaunchCancelled,         // "launch cancelled": a cancellable launch stopped early (DeviceLaunch.h)
};

// Text of an error; an unknown value gives "unrecognized error code".
const char* devGetErrorString(DevError error);

// The outcome of a call that hands back an object or pointer: a call that reports
// success without a result is an allocation that did not happen.
inline DevError devRequireResult(DevError error, const void* result) {
    return error == DevError::Success && result == nullptr ? DevError::MemoryAllocation : error;
}

// The last error any runtime call of the calling thread reported; resets it to
// Success. (Errors are kept per host thread.)
DevError devGetLastError();

// Waits for the kernels of the calling thread to finish (launches already run to
// completion, so nothing is waited for) and reports the outcome of the launches
// since the previous synchronisation: the first failed launch's error, else Success.
// The outcome is cleared by reporting it.
DevError devDeviceSynchronize();

// ---- device ------------------------------------------------------------------------

struct DevDeviceProp {
    char name[256];            // the host CPU's model name
    size_t totalGlobalMem;     // installed memory, bytes
    size_t totalConstMem;      // 65536 bytes
    int major;                 // compute capability 8.6
    int minor;
    int clockRate;             // kHz, from the CPU's clock
    int multiProcessorCount;   // worker threads (the cores this process may use)
    int maxThreadsPerBlock;    // 1024
    int maxThreadsDim[3];      // 1024, 1024, 64
    int maxGridSize[3];        // 2147483647, 65535, 65535
};

DevError devGetDeviceCount(int* count);
DevError devGetDeviceProperties(DevDeviceProp* prop, int device);
// Free and total device memory in bytes: the host's available and installed memory.
DevError devMemGetInfo(size_t* freeBytes, size_t* totalBytes);

// ---- linear memory -----------------------------------------------------------------

enum class DevMemcpyKind : int {
    HostToHost = 0,
    HostToDevice = 1,
    DeviceToHost = 2,
    DeviceToDevice = 3,
    Default = 4,  // direction inferred from the pointers
};

// Allocates `size` bytes of device memory (256-byte aligned, not cleared). A size
// of 0 succeeds with a null pointer.
DevError devMalloc(void** ptr, size_t size);
template <typename T>
DevError devMalloc(T** ptr, size_t size) {
    return devMalloc(reinterpret_cast<void**>(ptr), size);
}
// Frees device memory; null is fine. A pointer that devMalloc did not return is
// refused with InvalidValue (no double free, no heap damage).
DevError devFree(void* ptr);
// Sets `count` bytes of device memory to `value`. The range must lie inside one
// allocation.
DevError devMemset(void* ptr, int value, size_t count);
// Copies `count` bytes. Null pointers are refused with InvalidValue; the device side
// of a copy (by `kind`) must lie inside one allocation, else InvalidValue.
DevError devMemcpy(void* dst, const void* src, size_t count, DevMemcpyKind kind);

// ---- channel formats and arrays -------------------------------------------------------

enum class DevChannelFormatKind : int { Signed = 0, Unsigned = 1, Float = 2, None = 3 };

// Bits per channel x, y, z, w (0 = channel absent) and the number kind. Arrays take
// 1, 2 or 4 channels of equal size: 8 or 16 bits signed or unsigned, 32 bits float.
struct DevChannelFormatDesc {
    int x = 0, y = 0, z = 0, w = 0;
    DevChannelFormatKind f = DevChannelFormatKind::None;
};

DevChannelFormatDesc devCreateChannelDesc(int x, int y, int z, int w, DevChannelFormatKind f);
// The format of an element type: float, float2, float4, unsigned char, uchar2,
// uchar4, signed char, short, short2, short4, unsigned short (defined below).
template <typename T>
DevChannelFormatDesc devCreateChannelDesc();

struct DevArray;                 // an array's storage; opaque to callers
using DevArray_t = DevArray*;

enum : unsigned int {
    devArrayDefault = 0,
    devArraySurfaceLoadStore = 2,  // the array may back a surface object
};

// Sizes of arrays are in elements; for copies of linear memory, width is in bytes.
struct DevExtent {
    size_t width = 0, height = 0, depth = 0;
};
struct DevPos {
    size_t x = 0, y = 0, z = 0;
};
// Linear memory seen as rows of `pitch` bytes, `ysize` rows per slice.
struct DevPitchedPtr {
    void* ptr = nullptr;
    size_t pitch = 0;
    size_t xsize = 0;  // logical width in elements (informational)
    size_t ysize = 0;  // rows per slice
};
inline DevExtent make_devExtent(size_t w, size_t h, size_t d) { return DevExtent{w, h, d}; }
inline DevPos make_devPos(size_t x, size_t y, size_t z) { return DevPos{x, y, z}; }
inline DevPitchedPtr make_devPitchedPtr(void* ptr, size_t pitch, size_t xsize, size_t ysize) {
    return DevPitchedPtr{ptr, pitch, xsize, ysize};
}

// A 1-D array when height is 0, else 2-D (width × height elements).
DevError devMallocArray(DevArray_t* array, const DevChannelFormatDesc* desc, size_t width, size_t height = 0,
                        unsigned int flags = devArrayDefault);
// A 3-D array of extent width × height × depth elements (depth 0: 2-D; height and
// depth 0: 1-D).
DevError devMalloc3DArray(DevArray_t* array, const DevChannelFormatDesc* desc, DevExtent extent,
                          unsigned int flags = devArrayDefault);
// Frees an array; null is fine. Destroy the texture and surface objects over it
// first: they do not keep it alive.
DevError devFreeArray(DevArray_t array);

// Copies `height` rows of `width` bytes, `spitch` bytes apart in the source, into a
// 1-D or 2-D array at byte column wOffset and row hOffset. The kind is
// HostToDevice, DeviceToDevice or Default.
DevError devMemcpy2DToArray(DevArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                            size_t width, size_t height, DevMemcpyKind kind);

// A 3-D copy between an array and pitched memory (or between two arrays, or two
// pitched memories). Each side is an array (with srcPos/dstPos in elements) or a
// pitched pointer (with the position's x in bytes), never both. The extent is in
// elements when an array takes part, else its width is in bytes.
struct DevMemcpy3DParms {
    DevArray_t srcArray = nullptr;
    DevPos srcPos;
    DevPitchedPtr srcPtr;
    DevArray_t dstArray = nullptr;
    DevPos dstPos;
    DevPitchedPtr dstPtr;
    DevExtent extent;
    DevMemcpyKind kind = DevMemcpyKind::HostToHost;
};
DevError devMemcpy3D(const DevMemcpy3DParms* parms);

// ---- failure injection (tests) ---------------------------------------------------------

// Counts run from the moment the plan is set; 0 means "never". Allocations are
// devMalloc, devMallocArray, devMalloc3DArray, devCreateTextureObject and
// devCreateSurfaceObject; copies are devMemcpy, devMemset, devMemcpy2DToArray and
// devMemcpy3D; launches are devLaunchKernel. The plan can also make every launch
// run its blocks one after another on the calling thread, so that a test can look
// at memory from inside a launch (a cancel check) without racing the kernel.
struct DevFaultPlan {
    unsigned int failAllocationAt = 0;  // that allocation fails with MemoryAllocation
    unsigned int nullAllocationAt = 0;  // that allocation reports Success with a null result
    unsigned int failCopyAt = 0;        // that copy fails with InvalidValue, copying nothing
    unsigned int failLaunchAt = 0;      // that launch fails with LaunchFailure, running nothing
    bool noDevice = false;              // every call but the releases fails with NoDevice
    int deviceCount = 1;                // identical devices reported
    int unreadableDevice = -1;          // its properties fail with InvalidDevice
    bool overrideMemInfo = false;       // report memFree and memTotal instead of the host's
    size_t memFree = 0;
    size_t memTotal = 0;
    bool serialLaunches = false;  // blocks run in order (x fastest) on the launching thread
};

// Replaces the plan (process-wide) and restarts its counts.
void devSetFaultPlan(const DevFaultPlan& plan);
// Back to normal operation.
void devClearFaultPlan();

// ---- channel formats of the element types -----------------------------------------------

template <>
inline DevChannelFormatDesc devCreateChannelDesc<float>() {
    return devCreateChannelDesc(32, 0, 0, 0, DevChannelFormatKind::Float);
}
template <>
inline DevChannelFormatDesc devCreateChannelDesc<float2>() {
    return devCreateChannelDesc(32, 32, 0, 0, DevChannelFormatKind::Float);
}
template <>
inline DevChannelFormatDesc devCreateChannelDesc<float4>() {
    return devCreateChannelDesc(32, 32, 32, 32, DevChannelFormatKind::Float);
}
template <>
inline DevChannelFormatDesc devCreateChannelDesc<unsigned char>() {
    return devCreateChannelDesc(8, 0, 0, 0, DevChannelFormatKind::Unsigned);
}
template <>
inline DevChannelFormatDesc devCreateChannelDesc<uchar2>() {
    return devCreateChannelDesc(8, 8, 0, 0, DevChannelFormatKind::Unsigned);
}
template <>
inline DevChannelFormatDesc devCreateChannelDesc<uchar4>() {
    return devCreateChannelDesc(8, 8, 8, 8, DevChannelFormatKind::Unsigned);
}
template <>
inline DevChannelFormatDesc devCreateChannelDesc<signed char>() {
    return devCreateChannelDesc(8, 0, 0, 0, DevChannelFormatKind::Signed);
}
template <>
inline DevChannelFormatDesc devCreateChannelDesc<short>() {
    return devCreateChannelDesc(16, 0, 0, 0, DevChannelFormatKind::Signed);
}
template <>
inline DevChannelFormatDesc devCreateChannelDesc<short2>() {
    return devCreateChannelDesc(16, 16, 0, 0, DevChannelFormatKind::Signed);
}
template <>
inline DevChannelFormatDesc devCreateChannelDesc<short4>() {
    return devCreateChannelDesc(16, 16, 16, 16, DevChannelFormatKind::Signed);
}
template <>
inline DevChannelFormatDesc devCreateChannelDesc<unsigned short>() {
    return devCreateChannelDesc(16, 0, 0, 0, DevChannelFormatKind::Unsigned);
}
