/*
 * Emulates a device runtime on the host: device memory and arrays are aligned host heap blocks,
 * and device properties and memory figures come from /proc and sysconf. Each devMalloc block and
 * each array is entered in a registry under g_RegistryMutex, and copies, memsets and frees check
 * pointers and ranges against it before touching memory. A process-wide fault plan can fail
 * numbered allocations, copies and launches or report no device; its counters advance only while a
 * plan is active. Entry points validate arguments, then the device state, then ranges, and consult
 * the fault counters last. Each refusal is stored per thread through devDetail::record for
 * devGetLastError.
 */
#include "MorvaneAlgorithm/Device/DeviceRuntime.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

#include "MorvaneAlgorithm/Device/DeviceInternal.h"
#include "MorvaneAlgorithm/Utility/HostMemory.h"

namespace {

// ---- errors -------------------------------------------------------------------------

thread_local DevError tl_LastError = DevError::Success;

// ---- injected faults ------------------------------------------------------------------

std::mutex g_FaultMutex;
// Lets every fault query return its normal answer with one acquire load and no lock while no plan
// is set; devSetFaultPlan stores true only after the plan and counts are written.
std::atomic<bool> g_FaultPlanActive{false};
DevFaultPlan g_FaultPlan;
// Running counts since the last devSetFaultPlan; each is incremented before it is compared, so the
// first call is 1 and a plan value of 0 never matches.
unsigned int g_AllocationCount = 0;
unsigned int g_CopyCount = 0;
unsigned int g_LaunchCount = 0;

// ---- allocations and arrays -------------------------------------------------------------

constexpr size_t kDeviceAlignment = 256;
// Array storage is rounded up to a multiple of this before aligned_alloc, which needs the size to
// be a multiple of the alignment.
constexpr size_t kArrayAlignment = 64;

// Guards both g_Allocations and g_Arrays.
std::mutex g_RegistryMutex;
std::map<uintptr_t, size_t> g_Allocations;  // start → size of each devMalloc block
// Live array handles; calls that take an array check membership here, so a freed or foreign handle
// is refused rather than dereferenced.
std::unordered_set<const DevArray*> g_Arrays;

// True when [p, p + count) lies inside one device allocation.
bool isDeviceRange(const void* p, size_t count) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    std::lock_guard<std::mutex> lock(g_RegistryMutex);
    // The last allocation starting at or below p is the only one that can contain it. Example: a
    // 100-byte block at 0x1000 and p = 0x1040, count 36 gives offset 64 and 36 <= 36, so true;
    // count 37 is false. A p below every block makes upper_bound return begin, so false.
    auto it = g_Allocations.upper_bound(start);
    if (it == g_Allocations.begin()) return false;
    --it;
    const uintptr_t offset = start - it->first;
    // The size is the requested one, not the rounded one, so the padding past it counts as
    // outside. A zero count still needs p inside the block.
    return offset < it->second && count <= it->second - offset;
}

bool validKind(DevMemcpyKind kind) {
    const int k = static_cast<int>(kind);
    // Relies on the enumerators being consecutive from HostToHost to Default.
    return k >= static_cast<int>(DevMemcpyKind::HostToHost) && k <= static_cast<int>(DevMemcpyKind::Default);
}
// Default and HostToHost mark neither side as device, so those kinds get no registry range check.
bool srcIsDevice(DevMemcpyKind kind) {
    return kind == DevMemcpyKind::DeviceToHost || kind == DevMemcpyKind::DeviceToDevice;
}
bool dstIsDevice(DevMemcpyKind kind) {
    return kind == DevMemcpyKind::HostToDevice || kind == DevMemcpyKind::DeviceToDevice;
}

// Texel type, channel count and element size of a channel format; false when
// arrays cannot hold it.
bool parseFormat(const DevChannelFormatDesc& d, DevTexelType& type, int& channels, int& elementSize) {
    const int bits = d.x;
    // Every present channel must have x's width; 0 marks an absent channel.
    if (d.y != 0 && d.y != bits) return false;
    if (d.z != 0 && d.z != bits) return false;
    if (d.w != 0 && d.w != bits) return false;
    // Allows only x; x,y; or x,y,z,w. For example (8,8,8,0) fails the second clause and (8,0,8,8)
    // the first.
    if ((d.y == 0 && (d.z != 0 || d.w != 0)) || (d.z == 0) != (d.w == 0)) return false;  // 1, 2 or 4 channels
    channels = 1 + (d.y != 0) + (d.z != 0) + (d.w != 0);
    switch (d.f) {
        case DevChannelFormatKind::Float:
            if (bits != 32) return false;
            type = DevTexelType::F32;
            break;
        case DevChannelFormatKind::Signed:
            if (bits != 8 && bits != 16) return false;
            type = bits == 8 ? DevTexelType::S8 : DevTexelType::S16;
            break;
        case DevChannelFormatKind::Unsigned:
            if (bits != 8 && bits != 16) return false;
            type = bits == 8 ? DevTexelType::U8 : DevTexelType::U16;
            break;
        default:
            return false;
    }
    // Example: (16,16,0,0, Signed) gives S16, 2 channels, 4 bytes; (8,8,8,8, Unsigned) gives U8, 4
    // channels, 4 bytes.
    elementSize = bits / 8 * channels;
    return true;
}

DevError allocateArray(DevArray_t* array, const DevChannelFormatDesc* desc, size_t width, size_t height,
                       size_t depth, int dims, unsigned int flags) {
    // Height and depth are never 0 here because both public callers replace 0 with 1, which also
    // keeps the divisions below from dividing by zero.
    if (array == nullptr || desc == nullptr || width == 0) return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    if (flags != devArrayDefault && flags != devArraySurfaceLoadStore)
        return devDetail::record(DevError::InvalidValue);
    DevArray a{};
    if (!parseFormat(*desc, a.type, a.channels, a.elementSize)) return devDetail::record(DevError::InvalidValue);
    a.desc = *desc;
    a.dims = dims;
    a.width = width;
    a.height = height;
    a.depth = depth;
    a.flags = flags;

    // Leaves room for rounding up to kArrayAlignment without wrapping.
    const size_t maxBytes = std::numeric_limits<size_t>::max() - kArrayAlignment;
    size_t bytes = static_cast<size_t>(a.elementSize);
    for (size_t n : {width, height, depth}) {
        // Checks before each multiply that the product stays within maxBytes. Example: element
        // size 4, 100 × 3 × 1 gives 1200 bytes, stored in a 1216-byte block.
        if (bytes > maxBytes / n) return devDetail::record(DevError::MemoryAllocation);
        bytes *= n;
    }

    // The fault check follows every argument check, so refused calls do not advance the allocation
    // count.
    if (DevError planned{}; devDetail::plannedAllocationFault(array, planned)) return planned;
    a.data = static_cast<unsigned char*>(
        std::aligned_alloc(kArrayAlignment, (bytes + kArrayAlignment - 1) / kArrayAlignment * kArrayAlignment));
    if (a.data == nullptr) return devDetail::record(DevError::MemoryAllocation);
    // Arrays are filled right after their allocation (an upload).
    MorvaneAlgorithm::adviseHugePages(a.data, bytes);
    // The heap copy is the handle handed out; it is registered before the caller sees it so later
    // calls accept it.
    DevArray* result = new DevArray(a);
    {
        std::lock_guard<std::mutex> lock(g_RegistryMutex);
        g_Arrays.insert(result);
    }
    *array = result;
    return DevError::Success;
}

// One side of a 3-D copy: where its first byte is, how rows and slices are spaced,
// and how far it reaches.
struct CopySide {
    unsigned char* first = nullptr;
    size_t rowPitch = 0;
    size_t slicePitch = 0;
};

// ---- host description ---------------------------------------------------------------------

// The value after the first "key ... :" line of a /proc text file.
std::string procField(const char* path, const char* key) {
    std::ifstream in(path);
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, keyLength, key) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t begin = line.find_first_not_of(" \t", colon + 1);
        return begin == std::string::npos ? std::string() : line.substr(begin);
    }
    return std::string();
}

// A "1234 kB" field of /proc/meminfo in bytes; 0 when missing.
size_t memInfoBytes(const char* key) {
    const std::string text = procField("/proc/meminfo", key);
    unsigned long long kib = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), kib);
    return result.ec == std::errc() ? static_cast<size_t>(kib) * 1024u : 0;
}

size_t hostTotalMemory() {
    size_t total = memInfoBytes("MemTotal");
    if (total == 0) total = static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return total;
}

size_t hostAvailableMemory() {
    size_t available = memInfoBytes("MemAvailable");
    if (available == 0)
        available = static_cast<size_t>(sysconf(_SC_AVPHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return available;
}

}  // namespace

// ---- shared state -----------------------------------------------------------------------

namespace devDetail {

// Success never overwrites an earlier stored error, so the last failure survives later successful
// calls until devGetLastError reads it.
DevError record(DevError error) {
    if (error != DevError::Success) tl_LastError = error;
    return error;
}

bool noDevice() {
    // Without an active plan the device is always present.
    if (!g_FaultPlanActive.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(g_FaultMutex);
    return g_FaultPlan.noDevice;
}

AllocationFault nextAllocationFault() {
    if (!g_FaultPlanActive.load(std::memory_order_acquire)) return AllocationFault::None;
    std::lock_guard<std::mutex> lock(g_FaultMutex);
    ++g_AllocationCount;
    // When both numbers name the same allocation, Fail wins over Null.
    if (g_AllocationCount == g_FaultPlan.failAllocationAt) return AllocationFault::Fail;
    if (g_AllocationCount == g_FaultPlan.nullAllocationAt) return AllocationFault::Null;
    return AllocationFault::None;
}

bool nextCopyFails() {
    if (!g_FaultPlanActive.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(g_FaultMutex);
    return ++g_CopyCount == g_FaultPlan.failCopyAt;
}

bool nextLaunchFails() {
    if (!g_FaultPlanActive.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(g_FaultMutex);
    return ++g_LaunchCount == g_FaultPlan.failLaunchAt;
}

bool serialLaunches() {
    if (!g_FaultPlanActive.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(g_FaultMutex);
    return g_FaultPlan.serialLaunches;
}

int injectedDeviceCount() {
    // One device when no plan is active; with noDevice set the count is 0 whatever deviceCount
    // says.
    if (!g_FaultPlanActive.load(std::memory_order_acquire)) return 1;
    std::lock_guard<std::mutex> lock(g_FaultMutex);
    return g_FaultPlan.noDevice ? 0 : g_FaultPlan.deviceCount;
}

// -1 matches no valid ordinal, so no device is unreadable by default.
int injectedUnreadableDevice() {
    if (!g_FaultPlanActive.load(std::memory_order_acquire)) return -1;
    std::lock_guard<std::mutex> lock(g_FaultMutex);
    return g_FaultPlan.unreadableDevice;
}

bool isLiveArray(const DevArray* array) {
    std::lock_guard<std::mutex> lock(g_RegistryMutex);
    return g_Arrays.count(array) != 0;
}

}  // namespace devDetail

// ---- errors -----------------------------------------------------------------------------

const char* devGetErrorString(DevError error) {
    // Every enumerator has its text; the fallback after the switch covers values cast from other
    // integers.
    switch (error) {
        case DevError::Success: return "no error";
        case DevError::InvalidValue: return "invalid argument";
        case DevError::MemoryAllocation: return "out of memory";
        case DevError::InvalidConfiguration: return "invalid configuration argument";
        case DevError::InvalidDevice: return "invalid device ordinal";
        case DevError::NoDevice: return "no device available";
        case DevError::InvalidResourceHandle: return "invalid resource handle";
        case DevError::InvalidMemcpyDirection: return "invalid copy direction";
        case DevError::LaunchFailure: return "kernel launch failure";
        case DevError::LaunchCancelled: return "launch cancelled";
    }
    return "unrecognized error code";
}

DevError devGetLastError() {
    // Reading clears the slot, so a second call right after returns Success.
    const DevError error = tl_LastError;
    tl_LastError = DevError::Success;
    return error;
}

// ---- device -------------------------------------------------------------------------------

DevError devGetDeviceCount(int* count) {
    if (count == nullptr) return devDetail::record(DevError::InvalidValue);
    // Writes 0 before failing so a caller reading the count still sees no devices.
    if (devDetail::noDevice()) {
        *count = 0;
        return devDetail::record(DevError::NoDevice);
    }
    *count = devDetail::injectedDeviceCount();
    return DevError::Success;
}

DevError devGetDeviceProperties(DevDeviceProp* prop, int device) {
    if (prop == nullptr) return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    // Ordinals run from 0 to the reported count minus one; the plan's unreadable ordinal is
    // refused as if it did not exist.
    if (device < 0 || device >= devDetail::injectedDeviceCount() || device == devDetail::injectedUnreadableDevice())
        return devDetail::record(DevError::InvalidDevice);

    // Zero-initialised, so clockRate stays 0 when the MHz text does not parse, and name keeps a
    // terminating zero after strncpy copies at most 255 bytes.
    DevDeviceProp p{};
    std::string name = procField("/proc/cpuinfo", "model name");
    if (name.empty()) name = "Host CPU";
    std::strncpy(p.name, name.c_str(), sizeof(p.name) - 1);

    const std::string mhzText = procField("/proc/cpuinfo", "cpu MHz");
    double mhz = 0.0;
    if (std::from_chars(mhzText.data(), mhzText.data() + mhzText.size(), mhz).ec == std::errc())
        p.clockRate = static_cast<int>(mhz * 1000.0 + 0.5);

    p.totalGlobalMem = hostTotalMemory();
    // The remaining figures are fixed values, the same for every ordinal.
    p.totalConstMem = 65536;
    p.major = 8;
    p.minor = 6;
    p.multiProcessorCount = devDetail::workerThreadCount();
    p.maxThreadsPerBlock = 1024;
    p.maxThreadsDim[0] = 1024;
    p.maxThreadsDim[1] = 1024;
    p.maxThreadsDim[2] = 64;
    p.maxGridSize[0] = 2147483647;
    p.maxGridSize[1] = 65535;
    p.maxGridSize[2] = 65535;
    *prop = p;
    return DevError::Success;
}

DevError devMemGetInfo(size_t* freeBytes, size_t* totalBytes) {
    if (freeBytes == nullptr || totalBytes == nullptr) return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    // The override is read under the fault mutex so it cannot be seen half replaced by
    // devSetFaultPlan.
    if (g_FaultPlanActive.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_FaultMutex);
        if (g_FaultPlan.overrideMemInfo) {
            *freeBytes = g_FaultPlan.memFree;
            *totalBytes = g_FaultPlan.memTotal;
            return DevError::Success;
        }
    }
    *totalBytes = hostTotalMemory();
    *freeBytes = hostAvailableMemory();
    return DevError::Success;
}

// ---- linear memory ---------------------------------------------------------------------------

DevError devMalloc(void** ptr, size_t size) {
    if (ptr == nullptr) return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    // Runs before the size-0 case, so a zero-byte request still counts as an allocation in the
    // fault plan.
    if (DevError planned{}; devDetail::plannedAllocationFault(ptr, planned)) return planned;
    if (size == 0) {
        *ptr = nullptr;
        return DevError::Success;
    }
    // Keeps the round-up below from wrapping.
    if (size > std::numeric_limits<size_t>::max() - kDeviceAlignment)
        return devDetail::record(DevError::MemoryAllocation);
    // Example: 100 bytes rounds to 256, but the registry records 100, so range checks stop at byte
    // 100.
    const size_t rounded = (size + kDeviceAlignment - 1) / kDeviceAlignment * kDeviceAlignment;
    void* p = std::aligned_alloc(kDeviceAlignment, rounded);
    if (p == nullptr) return devDetail::record(DevError::MemoryAllocation);
    {
        std::lock_guard<std::mutex> lock(g_RegistryMutex);
        // Keyed by start address; isDeviceRange looks up the block below a pointer from this map.
        g_Allocations[reinterpret_cast<uintptr_t>(p)] = size;
    }
    *ptr = p;
    return DevError::Success;
}

DevError devFree(void* ptr) {
    if (ptr == nullptr) return DevError::Success;
    {
        std::lock_guard<std::mutex> lock(g_RegistryMutex);
        // Only exact start addresses match, so an interior pointer or a second free is refused
        // before std::free is reached.
        if (g_Allocations.erase(reinterpret_cast<uintptr_t>(ptr)) == 0)
            return devDetail::record(DevError::InvalidValue);
    }
    std::free(ptr);
    return DevError::Success;
}

DevError devMemset(void* ptr, int value, size_t count) {
    if (ptr == nullptr) return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    // The range is checked before the fault counter, so a refused range does not use up a planned
    // copy failure.
    if (!isDeviceRange(ptr, count)) return devDetail::record(DevError::InvalidValue);
    if (devDetail::nextCopyFails()) return devDetail::record(DevError::InvalidValue);
    std::memset(ptr, value, count);
    return DevError::Success;
}

DevError devMemcpy(void* dst, const void* src, size_t count, DevMemcpyKind kind) {
    if (dst == nullptr || src == nullptr) return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    if (!validKind(kind)) return devDetail::record(DevError::InvalidMemcpyDirection);
    // Only the sides that kind names as device are checked; for Default or HostToHost both
    // pointers are taken as given.
    if ((dstIsDevice(kind) && !isDeviceRange(dst, count)) || (srcIsDevice(kind) && !isDeviceRange(src, count)))
        return devDetail::record(DevError::InvalidValue);
    if (devDetail::nextCopyFails()) return devDetail::record(DevError::InvalidValue);
    // memmove, so overlapping source and destination are copied correctly.
    if (count != 0) std::memmove(dst, src, count);
    return DevError::Success;
}

// ---- channel formats and arrays -------------------------------------------------------------

DevChannelFormatDesc devCreateChannelDesc(int x, int y, int z, int w, DevChannelFormatKind f) {
    return DevChannelFormatDesc{x, y, z, w, f};
}

DevError devMallocArray(DevArray_t* array, const DevChannelFormatDesc* desc, size_t width, size_t height,
                        unsigned int flags) {
    // A height of 0 is stored as a 1-D array of height 1; depth is always 1, so allocateArray's
    // element count is width × height.
    return allocateArray(array, desc, width, height == 0 ? 1 : height, 1, height == 0 ? 1 : 2, flags);
}

DevError devMalloc3DArray(DevArray_t* array, const DevChannelFormatDesc* desc, DevExtent extent,
                          unsigned int flags) {
    // A depth without a height is refused; otherwise dims is the highest nonzero extent, and zeros
    // become 1 for the element count.
    if (extent.height == 0 && extent.depth != 0) return devDetail::record(DevError::InvalidValue);
    const int dims = extent.depth != 0 ? 3 : (extent.height != 0 ? 2 : 1);
    return allocateArray(array, desc, extent.width, extent.height == 0 ? 1 : extent.height,
                         extent.depth == 0 ? 1 : extent.depth, dims, flags);
}

DevError devFreeArray(DevArray_t array) {
    if (array == nullptr) return DevError::Success;
    {
        std::lock_guard<std::mutex> lock(g_RegistryMutex);
        // Unregistering first means a second free of the same handle is reported as
        // InvalidResourceHandle instead of freeing twice.
        if (g_Arrays.erase(array) == 0) return devDetail::record(DevError::InvalidResourceHandle);
    }
    std::free(array->data);
    delete array;
    return DevError::Success;
}

DevError devMemcpy2DToArray(DevArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                            size_t width, size_t height, DevMemcpyKind kind) {
    if (dst == nullptr || src == nullptr) return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    if (!devDetail::isLiveArray(dst)) return devDetail::record(DevError::InvalidResourceHandle);
    if (!validKind(kind)) return devDetail::record(DevError::InvalidMemcpyDirection);
    // The destination is an array, so kinds whose destination is host memory are refused.
    if (kind == DevMemcpyKind::HostToHost || kind == DevMemcpyKind::DeviceToHost)
        return devDetail::record(DevError::InvalidMemcpyDirection);
    const size_t rowBytes = dst->width * static_cast<size_t>(dst->elementSize);
    // Offsets and widths are in bytes against a row of width × elementSize; subtraction keeps the
    // sums from overflowing. Example: 10 four-byte elements give rowBytes 40, so wOffset 8 with
    // width 32 fits and width 33 is refused.
    if (dst->dims == 3 || spitch < width || wOffset > rowBytes || width > rowBytes - wOffset ||
        hOffset > dst->height || height > dst->height - hOffset)
        return devDetail::record(DevError::InvalidValue);
    // The source span ends at the last row's width, not a full pitch: 3 rows, spitch 64, width 40
    // need (3 − 1) × 64 + 40 = 168 bytes.
    if (height != 0 && srcIsDevice(kind) && !isDeviceRange(src, (height - 1) * spitch + width))
        return devDetail::record(DevError::InvalidValue);
    if (devDetail::nextCopyFails()) return devDetail::record(DevError::InvalidValue);
    const unsigned char* from = static_cast<const unsigned char*>(src);
    unsigned char* to = dst->data + hOffset * rowBytes + wOffset;
    // Destination rows are packed rowBytes apart; source rows are spitch apart.
    for (size_t row = 0; row < height; ++row) std::memmove(to + row * rowBytes, from + row * spitch, width);
    return DevError::Success;
}

namespace {

// Copies a contiguous range; a large one (a whole volume) in parallel pieces, so
// that the copy and the first touch of fresh device pages spread over the cores.
// Overlapping ranges keep memmove's single pass.
void copyBytes(unsigned char* to, const unsigned char* from, size_t bytes) {
    // Pieces of 4 MiB; copies under 16 MiB stay a single memmove.
    constexpr size_t kPiece = size_t{4} << 20;
    const bool overlap = to < from + bytes && from < to + bytes;
    if (overlap || bytes < 4 * kPiece) {
        std::memmove(to, from, bytes);
        return;
    }
    const int64_t pieces = static_cast<int64_t>((bytes + kPiece - 1) / kPiece);
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < pieces; ++i) {
        const size_t start = static_cast<size_t>(i) * kPiece;
        std::memcpy(to + start, from + start, std::min(kPiece, bytes - start));
    }
}

}  // namespace

DevError devMemcpy3D(const DevMemcpy3DParms* p) {
    if (p == nullptr) return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    if (!validKind(p->kind)) return devDetail::record(DevError::InvalidMemcpyDirection);
    const bool srcArray = p->srcArray != nullptr, dstArray = p->dstArray != nullptr;
    // Each side must name exactly one of an array and a pointer; both or neither is refused.
    if (srcArray == (p->srcPtr.ptr != nullptr) || dstArray == (p->dstPtr.ptr != nullptr))
        return devDetail::record(DevError::InvalidValue);
    if ((srcArray && !devDetail::isLiveArray(p->srcArray)) || (dstArray && !devDetail::isLiveArray(p->dstArray)))
        return devDetail::record(DevError::InvalidResourceHandle);
    // An array is device storage, so a kind naming the array's side as host is refused.
    if ((srcArray && (p->kind == DevMemcpyKind::HostToDevice || p->kind == DevMemcpyKind::HostToHost)) ||
        (dstArray && (p->kind == DevMemcpyKind::DeviceToHost || p->kind == DevMemcpyKind::HostToHost)))
        return devDetail::record(DevError::InvalidMemcpyDirection);

    // Stays 1 when neither side is an array, which makes the extent width a byte count.
    size_t elementSize = 1;
    if (srcArray) elementSize = static_cast<size_t>(p->srcArray->elementSize);
    if (dstArray) {
        if (srcArray && static_cast<size_t>(p->dstArray->elementSize) != elementSize)
            return devDetail::record(DevError::InvalidValue);
        elementSize = static_cast<size_t>(p->dstArray->elementSize);
    }
    const DevExtent e = p->extent;
    // An empty extent succeeds after validation but before the fault counter, so it copies nothing
    // and uses no planned copy.
    if (e.width == 0 || e.height == 0 || e.depth == 0) return DevError::Success;
    // Keeps widthBytes from wrapping.
    if (e.width > std::numeric_limits<size_t>::max() / elementSize) return devDetail::record(DevError::InvalidValue);
    const size_t widthBytes = e.width * elementSize;

    // Resolves one side; false when the copy would leave it.
    auto resolve = [&](DevArray_t array, const DevPitchedPtr& ptr, const DevPos& pos, bool device,
                       CopySide& side) -> bool {
        if (array != nullptr) {
            // Array bounds are in elements on every axis, with subtraction to avoid overflow.
            if (pos.x > array->width || e.width > array->width - pos.x || pos.y > array->height ||
                e.height > array->height - pos.y || pos.z > array->depth || e.depth > array->depth - pos.z)
                return false;
            side.rowPitch = array->width * elementSize;
            side.slicePitch = side.rowPitch * array->height;
            side.first = array->data + pos.z * side.slicePitch + pos.y * side.rowPitch + pos.x * elementSize;
            return true;
        }
        // For pitched memory x is in bytes and the row must fit within the pitch.
        if (pos.x > ptr.pitch || widthBytes > ptr.pitch - pos.x) return false;
        // ysize is only checked when the copy starts past slice 0 or covers more than one slice; a
        // single slice at z 0 accepts any ysize.
        const bool slices = pos.z + e.depth > 1;
        if (slices && (pos.y > ptr.ysize || e.height > ptr.ysize - pos.y)) return false;
        side.rowPitch = ptr.pitch;
        side.slicePitch = ptr.pitch * ptr.ysize;
        const size_t start = pos.z * side.slicePitch + pos.y * side.rowPitch + pos.x;
        // Bytes from the first to the last copied byte, which is all that must lie inside a device
        // allocation.
        const size_t span = (e.depth - 1) * side.slicePitch + (e.height - 1) * side.rowPitch + widthBytes;
        side.first = static_cast<unsigned char*>(ptr.ptr) + start;
        return !device || isDeviceRange(side.first, span);
    };
    CopySide from, to;
    if (!resolve(p->srcArray, p->srcPtr, p->srcPos, srcIsDevice(p->kind), from) ||
        !resolve(p->dstArray, p->dstPtr, p->dstPos, dstIsDevice(p->kind), to))
        return devDetail::record(DevError::InvalidValue);
    // Bounds are checked on both sides before the fault counter advances, so a refused copy does
    // not consume a planned failure.
    if (devDetail::nextCopyFails()) return devDetail::record(DevError::InvalidValue);

    const size_t sliceBytes = widthBytes * e.height;
    // When rows and slices on both sides are packed with no gaps, the whole box is one contiguous
    // run and goes to copyBytes.
    if (from.rowPitch == widthBytes && to.rowPitch == widthBytes && from.slicePitch == sliceBytes &&
        to.slicePitch == sliceBytes) {
        copyBytes(to.first, from.first, sliceBytes * e.depth);
        return DevError::Success;
    }
    // Otherwise each row is copied on its own, stepping each side by its own pitches.
    for (size_t z = 0; z < e.depth; ++z)
        for (size_t y = 0; y < e.height; ++y)
            std::memmove(to.first + z * to.slicePitch + y * to.rowPitch,
                         from.first + z * from.slicePitch + y * from.rowPitch, widthBytes);
    return DevError::Success;
}

// ---- failure injection --------------------------------------------------------------------

void devSetFaultPlan(const DevFaultPlan& plan) {
    std::lock_guard<std::mutex> lock(g_FaultMutex);
    // Counts restart with the new plan so its numbers count from this call.
    g_FaultPlan = plan;
    g_AllocationCount = 0;
    g_CopyCount = 0;
    g_LaunchCount = 0;
    // Set last, after the plan and counts, so a reader whose acquire load sees true also sees the
    // new plan.
    g_FaultPlanActive.store(true, std::memory_order_release);
}

void devClearFaultPlan() {
    std::lock_guard<std::mutex> lock(g_FaultMutex);
    // Counts are left as they are; the next devSetFaultPlan resets them, and while the flag is
    // false nothing reads or advances them.
    g_FaultPlan = DevFaultPlan{};
    g_FaultPlanActive.store(false, std::memory_order_release);
}
