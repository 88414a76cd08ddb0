#include "MorvaneAlgorithm/Utility/HostRandom.h"

#include <atomic>
#include <ctime>

namespace MorvaneAlgorithm {
namespace {

std::atomic<uint32_t> g_State{1};

}  // namespace

void HostSrand(uint32_t seed) { g_State.store(seed, std::memory_order_relaxed); }

void HostSrandFromTime() { HostSrand(static_cast<uint32_t>(std::time(nullptr))); }

int HostRand() {
    uint32_t state = g_State.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = state * 214013u + 2531011u;
    } while (!g_State.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

}  // namespace MorvaneAlgorithm
