#pragma once
// Host-only SIMD lanes for the few per-pixel host loops that run every frame
// (display conversion, per-pixel random numbers): GCC vector types of 4 lanes
// (SSE2, every x86-64 CPU) and 8 lanes (AVX2, chosen at run time), and the
// helpers that let one template serve both widths.
//
// Pattern: write the loop body as an always-inline template over the lane count,
// call Body<4> from a plain function and Body<8> from a function marked
// MV_TARGET_AVX2, and pick with HostHasAvx2(). A translation unit that does this
// adds `#pragma GCC diagnostic ignored "-Wpsabi"`: the 8-lane helpers are only
// ever inlined into AVX2 code, so GCC's warning about passing 256-bit vectors to
// functions built without AVX concerns calls that never happen.
//
// Not for device code: kernels keep to plain scalar code.
#include <cstddef>
#include <cstdint>

namespace MorvaneAlgorithm {

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using U4 = uint32_t __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using U8 = uint32_t __attribute__((vector_size(32)));

template <int N>
struct Lanes;
template <>
struct Lanes<4> {
    using F = F4;
    using I = I4;
    using U = U4;
};
template <>
struct Lanes<8> {
    using F = F8;
    using I = I8;
    using U = U8;
};

#define MV_LANES_INLINE inline __attribute__((always_inline))
#define MV_TARGET_AVX2 __attribute__((target("avx2")))

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Every lane set to `v`.
template <typename V, typename T>
MV_LANES_INLINE V Splat(T v) {
    V r;
    for (size_t i = 0; i < sizeof(V) / sizeof(r[0]); ++i) r[i] = v;
    return r;
}
#pragma GCC diagnostic pop

// The CPU runs AVX2 code (checked once).
inline bool HostHasAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

}  // namespace MorvaneAlgorithm
