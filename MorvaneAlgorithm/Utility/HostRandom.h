#pragma once
// The project-wide host random generator: 15-bit values 0..32767 from a linear
// congruential sequence, the contract that host code written for a `rand()` of
// that range expects (values / 32768 stay below 1). Thread-safe; seeded from the
// time by the film's set-up, and seedable in tests.
//
// Bulk consumers (a film's per-pixel random buffer) take a run of draws at once
// with HostRandReserve and compute any draw of the run directly with a skip-ahead
// (HostRandJumpOf), so the run can be filled in parallel and in any order while
// every value is the one the one-at-a-time sequence would have given.
#include <cstdint>

namespace MorvaneAlgorithm {

constexpr int kHostRandMax = 32767;

void HostSrand(uint32_t seed);
// Seeds from the current time.
void HostSrandFromTime();
int HostRand();

// The generator's step applied a number of times, as one multiply-add on the
// state (mod 2^32).
struct HostRandJump {
    uint32_t mul = 1;
    uint32_t add = 0;
    uint32_t Apply(uint32_t state) const { return mul * state + add; }
};

// The jump over `draws` steps (0 gives the identity).
HostRandJump HostRandJumpOf(uint64_t draws);

// Takes `count` consecutive draws of the shared sequence: returns the state
// before the first of them and moves the shared state past them, exactly as
// `count` calls of HostRand would. Draw k (0-based) of the run is
// HostRandValue(HostRandJumpOf(k + 1).Apply(returned state)).
uint32_t HostRandReserve(uint64_t count);

// The value HostRand returns for the draw that leaves the generator in `state`.
inline int HostRandValue(uint32_t state) { return static_cast<int>((state >> 16) & 0x7FFFu); }

}  // namespace MorvaneAlgorithm
