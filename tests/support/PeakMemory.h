#pragma once
// Peak resident memory of the test process: shows that a refused file was refused
// before anything large was allocated (or zero-filled) for it.
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace MorvaneTest {

// The process's peak resident size (VmHWM) in bytes; 0 when it cannot be read.
inline uint64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            uint64_t kib = 0;
            fields >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// How far the peak resident size rises while `fn` runs. The kernel's peak mark is
// reset to the current size first, so a peak left by earlier work does not hide
// the growth.
inline uint64_t PeakGrowth(const std::function<void()>& fn) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const uint64_t before = PeakResidentBytes();
    fn();
    const uint64_t after = PeakResidentBytes();
    return after > before ? after - before : 0;
}

}  // namespace MorvaneTest
