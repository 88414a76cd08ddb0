/*
 * Holds the process-wide countdown behind the voxel allocation test hook, and tunes glibc's malloc
 * thresholds once for image decoding.
 */
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

#include <mutex>

#include "MorvaneAlgorithm/Utility/FaultCountdown.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace MorvaneAlgorithm {

namespace {
FaultCountdown g_voxelAllocationFault;
}  // namespace

namespace VoxelBufferFaultInjection {
void FailAllocation(int n) { g_voxelAllocationFault.Arm(n); }
bool NextAllocationFails() { return g_voxelAllocationFault.Consume(); }
}  // namespace VoxelBufferFaultInjection

void prepareAllocatorForImageDecoding() {
#ifdef __GLIBC__
    static std::once_flag once;
    // call_once keeps concurrent callers from each running mallopt. 4 << 20 is 4 MiB and 8 << 20
    // is 8 MiB.
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 8 << 20);
    });
#endif
}

}  // namespace MorvaneAlgorithm
