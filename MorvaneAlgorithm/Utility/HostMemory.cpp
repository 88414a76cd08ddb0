/*
 * Asks the kernel to back large host arrays with transparent huge pages through madvise, where
 * MADV_HUGEPAGE is defined.
 */
#include "MorvaneAlgorithm/Utility/HostMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace MorvaneAlgorithm {

void adviseHugePages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // With data at 0x1000 and 6 MiB, begin rounds up to 2 MiB and end rounds down to 6 MiB.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace MorvaneAlgorithm
