#pragma once
// Allocation of large voxel arrays. A volume array is written once from end to
// end right after it is allocated; on Linux the array is marked for transparent
// huge pages first, so that filling it takes one page fault per 2 MiB instead of
// one per 4 KiB (page faults otherwise dominate loading a volume).
#include <cstddef>
#include <memory>
#include <new>

#include "MorvaneAlgorithm/Utility/HostMemory.h"

namespace MorvaneAlgorithm {

// Keeps the C library from handing the heap's freed memory back to the system
// after every image that an image decoder reads. GDCM allocates and frees several
// buffers of 0.1 to 0.7 MB per decoded image; with glibc's start-up thresholds
// (128 KiB) those pages return to the system after each image and are faulted in
// again for the next one, which costs more than the decoding itself and more still
// with several decoding threads. Raises glibc's mmap threshold to 4 MiB and its
// trim threshold to 8 MiB, once per process; arrays larger than that are still
// mapped and unmapped on their own. Does nothing with other C libraries.
void prepareAllocatorForImageDecoding();

// Test hook: the n-th voxel array allocated from now on fails (1 = the next one);
// 0 switches the hook off. Not for production use.
namespace VoxelBufferFaultInjection {
void FailAllocation(int n);
bool NextAllocationFails();
}  // namespace VoxelBufferFaultInjection

// A new, uninitialised array of `count` elements; null when it cannot be allocated.
template <typename T>
std::unique_ptr<T[]> allocateVoxels(size_t count) {
    if (VoxelBufferFaultInjection::NextAllocationFails()) return nullptr;
    std::unique_ptr<T[]> array(new (std::nothrow) T[count]);
    if (array) adviseHugePages(array.get(), count * sizeof(T));
    return array;
}

}  // namespace MorvaneAlgorithm
