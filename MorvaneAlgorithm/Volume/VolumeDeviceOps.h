#pragma once
// Device calls of the volumes, each tested where it is made: a failure logs an
// algorithm error "Cuda memory error: " (allocations, object creation, releases)
// or "Cuda memcpy error: " (copies) followed by the runtime's text, under the
// caller's log source (the progressive scene's volume unless given). An
// allocation that reports success with a null result counts as failed. Releases
// null the handle they were given, whatever the outcome, so a later release never
// frees it again.
#include <cstddef>

#include "MorvaneAlgorithm/Device/Device.h"

namespace MorvaneAlgorithm::VolumeDevice {

// Log source of the progressive scene's volume, the default of every call.
inline constexpr const char* kDefaultLogSource = "MorvaneAlgorithm/Volume/Volume_morvane";

// Logs "Cuda memory error: " with the text of `error` unless it is Success and
// `result` is not null; true when the allocation is usable.
bool allocationSucceeded(DevError error, const void* result, const char* logSource = kDefaultLogSource);

// A 3-D array of `format` with extent X × Y × Z; null (logged) on failure.
DevArray_t allocateArray3D(const DevChannelFormatDesc& format, const uint3& extent, unsigned int flags,
                           const char* logSource = kDefaultLogSource);

// A texture object over `array` with normalised coordinates, `readMode` reads
// (element type unless given) and `address` on all three axes; null (logged) on
// failure.
DevTextureObject createTexture(DevArray_t array, DevAddressMode address, DevFilterMode filter,
                               DevReadMode readMode = DevReadMode::ElementType,
                               const char* logSource = kDefaultLogSource);

// A surface object over `array`; null (logged) on failure.
DevSurfaceObject createSurface(DevArray_t array);

// Host → array copy of the whole extent (rows of X elements of `elementBytes`).
bool uploadToArray(const void* host, size_t elementBytes, DevArray_t array, const uint3& extent,
                   const char* logSource = kDefaultLogSource);
// Array → host copy of the whole extent.
bool downloadFromArray(DevArray_t array, size_t elementBytes, void* host, const uint3& extent);

// Releases; each logs a failure, nulls the handle and returns false then.
bool destroyTexture(DevTextureObject& texture, const char* logSource = kDefaultLogSource);
bool destroySurface(DevSurfaceObject& surface);
bool freeArray(DevArray_t& array, const char* logSource = kDefaultLogSource);

}  // namespace MorvaneAlgorithm::VolumeDevice
