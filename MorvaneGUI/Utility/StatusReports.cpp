/*
 * Gathers process and GPU figures and sends them as rows through g_GuiStatus.setDataChanged. For
 * memory use, queryProcessMemory reads the process status text, parseProcessMemory picks out four
 * kB figures, and publishMemoryUse formats them together with the GPU memory numbers;
 * reportMemoryUse chains these steps. Device details and a fixed list of libraries are reported
 * separately.
 */
#include "MorvaneGUI/Utility/StatusReports.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <QString>

#include <array>
#include <charconv>
#include <vector>

#include "MorvaneAlgorithm/Utility/GpuInfo.h"
#include "MorvaneGUI/Utility/StatusObjects.h"

namespace MorvaneGUI {

namespace {

// The kB figure of the line that starts with `key` (e.g. "VmRSS:"), in bytes.
uint64_t statusFigure(std::string_view text, std::string_view key) {
    // A match counts only at the start of the text or just after a newline; a key found inside
    // another line is skipped, and the search resumes past it.
    size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::string_view::npos) {
        if (pos == 0 || text[pos - 1] == '\n') break;
        pos += key.size();
    }
    if (pos == std::string_view::npos) return 0;
    pos += key.size();
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    // Leading spaces and tabs are skipped, and the figure must be digits followed by " kB",
    // otherwise the result is 0. For example, "VmRSS:\t  2048 kB" gives 2048 × 1024 = 2097152
    // bytes.
    uint64_t kiB = 0;
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(begin, end, kiB);
    if (error != std::errc() || next == begin) return 0;
    const std::string_view rest(next, static_cast<size_t>(end - next));
    if (rest.substr(0, 3) != " kB") return 0;
    return kiB * 1024;
}

QString number(float value) { return QString::number(value, 'g', 6); }

// Bytes as MB (powers of 1000), in single precision.
QString megabytes(uint64_t bytes) { return number(static_cast<float>(bytes) / 1000.0f / 1000.0f); }

// "MiB (GiB)".
QString mebibytesAndGibibytes(float mebibytes) {
    return number(mebibytes) + " (" + number(mebibytes / 1024.0f) + ")";
}

void publishCpuRow(const char* name, uint64_t bytes) {
    emit g_GuiStatus.setDataChanged("CPU Memory Use", name, megabytes(bytes), "MB", QString());
}

void publishGpuRow(const char* name, const QString& value, const char* unit) {
    emit g_GuiStatus.setDataChanged("GPU Memory Use", name, value, unit, QString());
}

}  // namespace

ProcessMemoryCounters parseProcessMemory(std::string_view statusText) {
    ProcessMemoryCounters counters;
    counters.residentBytes = statusFigure(statusText, "VmRSS:");
    counters.peakResidentBytes = statusFigure(statusText, "VmHWM:");
    counters.virtualBytes = statusFigure(statusText, "VmSize:");
    counters.peakVirtualBytes = statusFigure(statusText, "VmPeak:");
    return counters;
}

ProcessMemoryCounters queryProcessMemory() {
    // Read with plain system calls: this runs after every render-loop pass.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    // A failed open yields default counters, which are then published like any others.
    if (fd < 0) return {};
    std::array<char, 8192> buffer;
    size_t size = 0;
    // Reading stops at end of file, on an error, or when the 8192-byte buffer is full; text beyond
    // that is not parsed.
    while (size < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + size, buffer.size() - size);
        if (got <= 0) break;
        size += static_cast<size_t>(got);
    }
    ::close(fd);
    return parseProcessMemory(std::string_view(buffer.data(), size));
}

void publishMemoryUse(const ProcessMemoryCounters& process, float usedMB, float freeMB, float totalMB) {
    // The four CPU rows keep these labels but carry the resident, peak resident, virtual and peak
    // virtual sizes; 2097152 bytes, for example, shows as 2.09715 MB.
    publishCpuRow("WorkingSetSize", process.residentBytes);
    publishCpuRow("PeakWorkingSetSize", process.peakResidentBytes);
    publishCpuRow("PagefileUsage", process.virtualBytes);
    publishCpuRow("PeakPagefileUsage", process.peakVirtualBytes);

    publishGpuRow("Total Memory", mebibytesAndGibibytes(totalMB), "MB (GB)");
    publishGpuRow("Used Memory", mebibytesAndGibibytes(usedMB), "MB (GB)");
    publishGpuRow("Free Memory", mebibytesAndGibibytes(freeMB), "MB (GB)");
    // A failed device query reports no memory at all: show 0 rather than divide by it.
    const float useRate = totalMB > 0.0f ? usedMB * 100.0f / totalMB : 0.0f;
    // For example, 2048 used of 8192 total gives 25 %.
    publishGpuRow("Use Rate", number(useRate), "%");
}

void reportMemoryUse() {
    float usedMB = 0.0f, freeMB = 0.0f, totalMB = 0.0f;
    // The figures start at 0, so a query that writes none of them publishes rows of 0 and a 0 use
    // rate.
    MorvaneAlgorithm::GetGpuMemoryInfo(usedMB, freeMB, totalMB);
    publishMemoryUse(queryProcessMemory(), usedMB, freeMB, totalMB);
}

// Returns free heap memory held by the allocator to the system; the argument 0 keeps no extra
// padding at the top of the heap.
void releaseFreedMemory() { malloc_trim(0); }

void reportGpuInfo() {
    MorvaneAlgorithm::PrintGpuDevices();
    std::vector<MorvaneAlgorithm::GpuDeviceInfo> devices;
    MorvaneAlgorithm::GetGpuDeviceInfo(devices);
    // Each device gets its own group, GPU[0], GPU[1] and so on, with six rows; an empty list
    // publishes nothing.
    for (size_t i = 0; i < devices.size(); ++i) {
        const MorvaneAlgorithm::GpuDeviceInfo& device = devices[i];
        const QString group = "GPU[" + QString::number(i) + "]";
        const auto row = [&](const char* name, const std::string& value) {
            emit g_GuiStatus.setDataChanged(group, name, QString::fromStdString(value), QString(), QString());
        };
        row("GPU name", device.gpuName);
        row("Compute capability", device.computeCapability);
        row("Clock rate", device.coreClock);
        row("Total global memory", device.globalMemory);
        row("Total constant memory", device.constantMemory);
        row("Multiprocessor count", device.multiprocessors);
    }
}

void reportThirdPartyLibs() {
    static constexpr std::array<std::array<const char*, 2>, 6> kLibraries{{
        {"Qt 6", "https://www.qt.io/product/qt6"},
        {"OpenEXR", "https://openexr.com/en/latest/"},
        {"Zlib", "https://zlib.net/"},
        {"GDCM", "https://gdcm.sourceforge.net/"},
        {"Stb", "https://github.com/nothings/stb"},
        {"Assimp", "https://www.assimp.org/"},
    }};
    // Each library becomes one row in a single group, with its address as the value.
    for (const auto& [name, address] : kLibraries) {
        emit g_GuiStatus.setDataChanged("Third-Party Libs", name, address, QString(), QString());
    }
}

}  // namespace MorvaneGUI
