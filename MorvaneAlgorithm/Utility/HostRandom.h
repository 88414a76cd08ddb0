#pragma once
// The project-wide host random generator: 15-bit values 0..32767 from a linear
// congruential sequence, the contract that host code written for a `rand()` of
// that range expects (values / 32768 stay below 1). Thread-safe; seeded from the
// time by the film's set-up, and seedable in tests.
#include <cstdint>

namespace MorvaneAlgorithm {

constexpr int kHostRandMax = 32767;

void HostSrand(uint32_t seed);
// Seeds from the current time.
void HostSrandFromTime();
int HostRand();

}  // namespace MorvaneAlgorithm
