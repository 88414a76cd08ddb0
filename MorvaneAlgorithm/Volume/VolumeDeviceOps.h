#pragma once
// Device calls of the volumes, each tested where it is made: a failure logs an
// algorithm error "Cuda memory error: " (allocations, object creation, releases)
// or "Cuda memcpy error: " (copies) followed by the runtime's text, under
// "MorvaneAlgorithm/Volume/Volume_morvane". An allocation that reports success
// with a null result counts as failed. Releases null the handle they were given,
// whatever the outcome, so a later release never frees it again.
#include <cstddef>

#include "MorvaneAlgorithm/Device/Device.h"

namespace MorvaneAlgorithm::VolumeDevice {

// Logs "Cuda memory error: " with the text of `error` unless it is Success and
// `result` is not null; true when the allocation is usable.
bool allocationSucceeded(DevError error, const void* result);

// A 3-D array of `format` with extent X × Y × Z; null (logged) on failure.
DevArray_t allocateArray3D(const DevChannelFormatDesc& format, const uint3& extent, unsigned int flags);

// A texture object over `array` with normalised coordinates, element-type reads
// and `address` on all three axes; null (logged) on failure.
DevTextureObject createTexture(DevArray_t array, DevAddressMode address, DevFilterMode filter);

// A surface object over `array`; null (logged) on failure.
DevSurfaceObject createSurface(DevArray_t array);

// Host → array copy of the whole extent (rows of X elements of `elementBytes`).
bool uploadToArray(const void* host, size_t elementBytes, DevArray_t array, const uint3& extent);
// Array → host copy of the whole extent.
bool downloadFromArray(DevArray_t array, size_t elementBytes, void* host, const uint3& extent);

// Releases; each logs a failure, nulls the handle and returns false then.
bool destroyTexture(DevTextureObject& texture);
bool destroySurface(DevSurfaceObject& surface);
bool freeArray(DevArray_t& array);

}  // namespace MorvaneAlgorithm::VolumeDevice
