#include "MorvaneAlgorithm/Utility/HostRandom.h"

#include <atomic>
#include <ctime>

namespace MorvaneAlgorithm {
namespace {

constexpr HostRandJump kStep{214013u, 2531011u};

std::atomic<uint32_t> g_State{1};

// Advances the shared state by `jump` and returns the state before it.
uint32_t Advance(const HostRandJump& jump) {
    uint32_t state = g_State.load(std::memory_order_relaxed);
    while (!g_State.compare_exchange_weak(state, jump.Apply(state), std::memory_order_relaxed)) {
    }
    return state;
}

}  // namespace

void HostSrand(uint32_t seed) { g_State.store(seed, std::memory_order_relaxed); }

void HostSrandFromTime() { HostSrand(static_cast<uint32_t>(std::time(nullptr))); }

int HostRand() { return HostRandValue(kStep.Apply(Advance(kStep))); }

HostRandJump HostRandJumpOf(uint64_t draws) {
    // Square-and-multiply on the affine map s -> mul * s + add.
    HostRandJump result;
    HostRandJump power = kStep;
    for (; draws != 0; draws >>= 1) {
        if (draws & 1u) result = HostRandJump{power.mul * result.mul, power.mul * result.add + power.add};
        power = HostRandJump{power.mul * power.mul, power.mul * power.add + power.add};
    }
    return result;
}

uint32_t HostRandReserve(uint64_t count) { return Advance(HostRandJumpOf(count)); }

}  // namespace MorvaneAlgorithm
