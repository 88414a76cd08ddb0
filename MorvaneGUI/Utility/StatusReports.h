#pragma once
// Process-wide reports published through g_GuiStatus (StatusObjects.h) for the
// launcher's "Data Present" dock: memory use, the GPU devices, the libraries.
// Callable from the GUI thread and from a rendering thread; the rows reach the
// dock queued.
#include <cstdint>
#include <string_view>

namespace MorvaneGUI {

// Four rows of group "CPU Memory Use" (unit "MB", powers of 1000): the process's
// resident size "WorkingSetSize" and its peak "PeakWorkingSetSize", its virtual
// size "PagefileUsage" and its peak "PeakPagefileUsage"; then four rows of group
// "GPU Memory Use" (MiB, with GiB in brackets): "Total Memory", "Used Memory",
// "Free Memory" and "Use Rate" in percent (0 when the device reports no memory).
// Runs after every render-loop pass, so it only reads: nothing is trimmed.
void reportMemoryUse();

// Hands the heap's free pages back to the system (glibc's malloc_trim), so that
// the resident size falls once large buffers are gone: the stand-in on this
// platform for trimming the process's working set. Freed memory is otherwise kept
// by the allocator for later use. Called where large buffers have just been
// released: after a window the launcher opened is destroyed, and after the render
// loop has replaced a volume. Walks every heap, so it is not for every pass.
void releaseFreedMemory();

// Prints the device list, then six rows per device under "GPU[i]": "GPU name",
// "Compute capability", "Clock rate", "Total global memory", "Total constant
// memory", "Multiprocessor count". No device: no rows.
void reportGpuInfo();

// The libraries the program is built on, group "Third-Party Libs", each with its
// web address as the value, in the order Qt 6, OpenEXR, Zlib, GDCM, Stb, Assimp.
void reportThirdPartyLibs();

// Process memory in bytes.
struct ProcessMemoryCounters {
    uint64_t residentBytes = 0;      // VmRSS
    uint64_t peakResidentBytes = 0;  // VmHWM
    uint64_t virtualBytes = 0;       // VmSize
    uint64_t peakVirtualBytes = 0;   // VmPeak
};

// The counters from the text of /proc/<pid>/status (lines "VmRSS:  1234 kB");
// a missing or malformed line leaves its counter 0.
ProcessMemoryCounters parseProcessMemory(std::string_view statusText);

// The counters of this process; all 0 when /proc/self/status cannot be read.
ProcessMemoryCounters queryProcessMemory();

// The eight rows of reportMemoryUse from given figures (device memory in MiB).
void publishMemoryUse(const ProcessMemoryCounters& process, float usedMB, float freeMB, float totalMB);

}  // namespace MorvaneGUI
