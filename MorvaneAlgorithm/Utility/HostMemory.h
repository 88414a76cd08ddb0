#pragma once
// Host memory helpers for large arrays (volumes, device arrays).
#include <cstddef>

namespace MorvaneAlgorithm {

// Marks the 2 MiB-aligned interior of [data, data + bytes) for transparent huge
// pages where the system supports it; otherwise does nothing. A large array that
// is written from end to end right after its allocation then takes one page fault
// per 2 MiB instead of one per 4 KiB, which otherwise costs more than the writing.
void adviseHugePages(void* data, size_t bytes);

}  // namespace MorvaneAlgorithm
