#include "MorvaneAlgorithm/Volume/VolumeDeviceOps.h"

#include <string>

#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm::VolumeDevice {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume_morvane";

bool reportMemory(DevError error) {
    if (error == DevError::Success) return true;
    MV_LOG_ERROR(std::string("Cuda memory error: ") + devGetErrorString(error));
    return false;
}

bool reportCopy(DevError error) {
    if (error == DevError::Success) return true;
    MV_LOG_ERROR(std::string("Cuda memcpy error: ") + devGetErrorString(error));
    return false;
}

}  // namespace

bool allocationSucceeded(DevError error, const void* result) {
    if (error == DevError::Success && result != nullptr) return true;
    // A success without a result is an allocation that did not happen.
    return reportMemory(error == DevError::Success ? DevError::MemoryAllocation : error);
}

DevArray_t allocateArray3D(const DevChannelFormatDesc& format, const uint3& extent, unsigned int flags) {
    DevArray_t array = nullptr;
    const DevError error = devMalloc3DArray(&array, &format, make_devExtent(extent.x, extent.y, extent.z), flags);
    return allocationSucceeded(error, array) ? array : nullptr;
}

DevTextureObject createTexture(DevArray_t array, DevAddressMode address, DevFilterMode filter) {
    DevResourceDesc resource{};
    resource.array = array;
    DevTextureDesc description{};
    description.addressMode[0] = description.addressMode[1] = description.addressMode[2] = address;
    description.filterMode = filter;
    description.readMode = DevReadMode::ElementType;
    description.normalizedCoords = 1;
    DevTextureObject texture = nullptr;
    const DevError error = devCreateTextureObject(&texture, &resource, &description);
    return allocationSucceeded(error, texture) ? texture : nullptr;
}

DevSurfaceObject createSurface(DevArray_t array) {
    DevResourceDesc resource{};
    resource.array = array;
    DevSurfaceObject surface = nullptr;
    const DevError error = devCreateSurfaceObject(&surface, &resource);
    return allocationSucceeded(error, surface) ? surface : nullptr;
}

bool uploadToArray(const void* host, size_t elementBytes, DevArray_t array, const uint3& extent) {
    DevMemcpy3DParms parms{};
    parms.srcPtr = make_devPitchedPtr(const_cast<void*>(host), extent.x * elementBytes, extent.x, extent.y);
    parms.dstArray = array;
    parms.extent = make_devExtent(extent.x, extent.y, extent.z);
    parms.kind = DevMemcpyKind::HostToDevice;
    return reportCopy(devMemcpy3D(&parms));
}

bool downloadFromArray(DevArray_t array, size_t elementBytes, void* host, const uint3& extent) {
    DevMemcpy3DParms parms{};
    parms.srcArray = array;
    parms.dstPtr = make_devPitchedPtr(host, extent.x * elementBytes, extent.x, extent.y);
    parms.extent = make_devExtent(extent.x, extent.y, extent.z);
    parms.kind = DevMemcpyKind::DeviceToHost;
    return reportMemory(devMemcpy3D(&parms));
}

bool destroyTexture(DevTextureObject& texture) {
    if (texture == nullptr) return true;
    const DevError error = devDestroyTextureObject(texture);
    texture = nullptr;
    return reportMemory(error);
}

bool destroySurface(DevSurfaceObject& surface) {
    if (surface == nullptr) return true;
    const DevError error = devDestroySurfaceObject(surface);
    surface = nullptr;
    return reportMemory(error);
}

bool freeArray(DevArray_t& array) {
    if (array == nullptr) return true;
    const DevError error = devFreeArray(array);
    array = nullptr;
    return reportMemory(error);
}

}  // namespace MorvaneAlgorithm::VolumeDevice
