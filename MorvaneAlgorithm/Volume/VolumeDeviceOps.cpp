/*
 * Wraps each device call of the volumes so its outcome is tested where it is made. reportMemory
 * and reportCopy turn any code other than Success into a logged algorithm error and false.
 * allocationSucceeded first passes the code and the returned handle through devRequireResult, so a
 * null handle also counts as a failure. Allocating and creating functions return their handle or
 * null, and copies return true or false. Releases return true at once for a null handle; otherwise
 * they null the handle and then report the runtime's result.
 */
#include "MorvaneAlgorithm/Volume/VolumeDeviceOps.h"

#include <string>

#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm::VolumeDevice {
namespace {

bool reportMemory(DevError error, const char* logSource = kDefaultLogSource) {
    if (error == DevError::Success) return true;
    // __LINE__ names this line, not the caller's, so only the log source tells callers apart.
    logAlgorithmError(std::string("Cuda memory error: ") + devGetErrorString(error), logSource, __LINE__);
    return false;
}

bool reportCopy(DevError error, const char* logSource) {
    if (error == DevError::Success) return true;
    logAlgorithmError(std::string("Cuda memcpy error: ") + devGetErrorString(error), logSource, __LINE__);
    return false;
}

}  // namespace

bool allocationSucceeded(DevError error, const void* result, const char* logSource) {
    const DevError outcome = devRequireResult(error, result);
    // Short-circuit: Success returns true without logging; any other outcome goes to reportMemory,
    // which logs it and returns false.
    return outcome == DevError::Success || reportMemory(outcome, logSource);
}

DevArray_t allocateArray3D(const DevChannelFormatDesc& format, const uint3& extent, unsigned int flags,
                           const char* logSource) {
    // Starts null, so a failed call that leaves the handle untouched is also seen as a null
    // result.
    DevArray_t array = nullptr;
    const DevError error = devMalloc3DArray(&array, &format, make_devExtent(extent.x, extent.y, extent.z), flags);
    return allocationSucceeded(error, array, logSource) ? array : nullptr;
}

DevTextureObject createTexture(DevArray_t array, DevAddressMode address, DevFilterMode filter, DevReadMode readMode,
                               const char* logSource) {
    DevTextureObject texture = nullptr;
    // The one address mode is passed for all three axes.
    const DevError error = devCreateArrayTexture(&texture, array, address, address, address, filter, readMode);
    return allocationSucceeded(error, texture, logSource) ? texture : nullptr;
}

DevSurfaceObject createSurface(DevArray_t array) {
    DevResourceDesc resource{};
    resource.array = array;
    DevSurfaceObject surface = nullptr;
    const DevError error = devCreateSurfaceObject(&surface, &resource);
    // Surface failures always log under the default source, since this function takes none.
    return allocationSucceeded(error, surface) ? surface : nullptr;
}

bool uploadToArray(const void* host, size_t elementBytes, DevArray_t array, const uint3& extent,
                   const char* logSource) {
    DevMemcpy3DParms parms{};
    // Rows are tightly packed: the pitch is X × elementBytes, so 512 floats give 2048 bytes per
    // row. The const_cast only fits the pitched-pointer type.
    parms.srcPtr = make_devPitchedPtr(const_cast<void*>(host), extent.x * elementBytes, extent.x, extent.y);
    parms.dstArray = array;
    parms.extent = make_devExtent(extent.x, extent.y, extent.z);
    parms.kind = DevMemcpyKind::HostToDevice;
    return reportCopy(devMemcpy3D(&parms), logSource);
}

bool downloadFromArray(DevArray_t array, size_t elementBytes, void* host, const uint3& extent) {
    DevMemcpy3DParms parms{};
    parms.srcArray = array;
    parms.dstPtr = make_devPitchedPtr(host, extent.x * elementBytes, extent.x, extent.y);
    parms.extent = make_devExtent(extent.x, extent.y, extent.z);
    parms.kind = DevMemcpyKind::DeviceToHost;
    // A failed download logs with the memory prefix, not the memcpy one, and under the default
    // source.
    return reportMemory(devMemcpy3D(&parms));
}

bool destroyTexture(DevTextureObject& texture, const char* logSource) {
    if (texture == nullptr) return true;
    const DevError error = devDestroyTextureObject(texture);
    // Nulled before reporting, so the handle is cleared even when destruction fails.
    texture = nullptr;
    return reportMemory(error, logSource);
}

bool destroySurface(DevSurfaceObject& surface) {
    if (surface == nullptr) return true;
    const DevError error = devDestroySurfaceObject(surface);
    surface = nullptr;
    return reportMemory(error);
}

bool freeArray(DevArray_t& array, const char* logSource) {
    if (array == nullptr) return true;
    const DevError error = devFreeArray(array);
    array = nullptr;
    return reportMemory(error, logSource);
}

}  // namespace MorvaneAlgorithm::VolumeDevice
