#pragma once
// Host-only SIMD for the few per-pixel host loops that run every frame (display
// conversion, per-pixel random numbers): GCC vector types and lane helpers for
// AVX2 code, chosen at run time with HostHasAvx2() (a scalar loop serves other
// CPUs).
//
// Pattern: put the vector code between
//     #pragma GCC push_options
//     #pragma GCC target("avx2")
//     ... 8-lane functions ...
//     #pragma GCC pop_options
// and call it only when HostHasAvx2(). Such a file also adds
// `#pragma GCC diagnostic ignored "-Wpsabi"`: its 256-bit helpers are inlined into
// AVX2 code only, so GCC's warning about passing 256-bit vectors to functions
// built without AVX concerns calls that never happen.
//
// Not for device code: kernels keep to plain scalar code.
#include <cstddef>
#include <cstdint>

namespace MorvaneAlgorithm {

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using U8 = uint32_t __attribute__((vector_size(32)));

#define MV_LANES_INLINE inline __attribute__((always_inline))

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC push_options
#pragma GCC target("avx2")
#if defined(__clang__)  // clang ignores the GCC pragmas (sanitizer builds)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#endif

// Every lane set to `v`.
MV_LANES_INLINE F8 SplatF8(float v) { return F8{v, v, v, v, v, v, v, v}; }
MV_LANES_INLINE I8 SplatI8(int32_t v) { return I8{v, v, v, v, v, v, v, v}; }
MV_LANES_INLINE U8 SplatU8(uint32_t v) { return U8{v, v, v, v, v, v, v, v}; }

// Lane-wise a < b ? a : b and a > b ? a : b (b where a is NaN), one instruction each.
MV_LANES_INLINE F8 LaneMin(F8 a, F8 b) { return __builtin_ia32_minps256(a, b); }
MV_LANES_INLINE F8 LaneMax(F8 a, F8 b) { return __builtin_ia32_maxps256(a, b); }

#if defined(__clang__)
#pragma clang attribute pop
#endif
#pragma GCC pop_options
#pragma GCC diagnostic pop

// The CPU runs AVX2 code (checked once).
inline bool HostHasAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

}  // namespace MorvaneAlgorithm
