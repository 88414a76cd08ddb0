#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace MorvaneAlgorithm {

void prepareAllocatorForImageDecoding() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 8 << 20);
    });
#endif
}

}  // namespace MorvaneAlgorithm
