#pragma once
// Trilinear fetches of clamp-linear volumes in the eight lanes of AVX2 registers,
// shared by the packet kernels (ray casting, real-time rendering): the addressing
// of an axis as devDetail::clampLinearCorner computes it, the fetch of 16-bit
// texels, whose two neighbours along x are adjacent in memory and come in one
// 32-bit load per lane, and the per-lane loads of float texels (single, or two
// adjacent ones as one 64-bit pair). Each lane gets what the single fetch returns, bit for bit.
//
// Callers compile these inside functions of their own marked target("avx2") (never
// "fma": a fused multiply-add would change the bits of the results), on a CPU that
// has AVX2.
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#define MV_TEXEL_LANES 1
#define MV_TEXEL_LANES_INLINE inline __attribute__((target("avx2"), always_inline))

namespace MorvaneAlgorithm {

// a + (b − a)·t per lane, as devDetail::blend.
MV_TEXEL_LANES_INLINE __m256 Blend8(__m256 a, __m256 b, __m256 t) {
    return _mm256_add_ps(a, _mm256_mul_ps(t, _mm256_sub_ps(b, a)));
}

// The offsets of eight lanes, spilled for per-lane loads: eight ordinary loads
// cost less than one gather instruction (measured on an AMD EPYC: about 8 % of a
// phantom frame).
struct LaneOffsets8 {
    alignas(32) int32_t at[8];

    MV_TEXEL_LANES_INLINE explicit LaneOffsets8(__m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(at), v); }
    // The `Word` that starts `Scale` bytes × lane k's offset after `base` (plain
    // scalar code, so that the lane lambdas of the callers may inline it).
    template <typename Word, int Scale>
    inline __attribute__((always_inline)) Word Load(const void* base, int k) const {
        Word w;
        std::memcpy(&w, static_cast<const char*>(base) + Scale * static_cast<ptrdiff_t>(at[k]), sizeof(w));
        return w;
    }
};

// The texel pairs (x, x + 1) of eight lanes, each pair read as one 64-bit
// element from the float offsets `start`: the lower texels in `lo`, the upper in
// `hi`. The pairs of lanes 0, 1, 4, 5 fill one register and those of lanes 2, 3,
// 6, 7 the other, so that they de-interleave into lanes 0 … 7 with in-lane
// shuffles alone.
MV_TEXEL_LANES_INLINE void TexelPairs8(const float* d, __m256i start, __m256& lo, __m256& hi) {
    const LaneOffsets8 at(start);
    auto pair = [d, &at](int i) { return at.Load<double, sizeof(float)>(d, i); };
    const __m256 a = _mm256_castpd_ps(_mm256_setr_pd(pair(0), pair(1), pair(4), pair(5)));
    const __m256 b = _mm256_castpd_ps(_mm256_setr_pd(pair(2), pair(3), pair(6), pair(7)));
    lo = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    hi = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// d[at[i]] in lane i.
MV_TEXEL_LANES_INLINE __m256 LoadLanes8(const float* d, __m256i at) {
    const LaneOffsets8 i(at);
    auto v = [d, &i](int k) { return i.Load<float, sizeof(float)>(d, k); };
    return _mm256_setr_ps(v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7));
}
// d[at[i]] in lane i, for 32-bit words.
MV_TEXEL_LANES_INLINE __m256i LoadLanes8(const uint32_t* d, __m256i at) {
    const LaneOffsets8 i(at);
    auto v = [d, &i](int k) { return i.Load<int32_t, sizeof(uint32_t)>(d, k); };
    return _mm256_setr_epi32(v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7));
}

// Linear addressing of one Clamp axis per lane, as clampLinearAddress (volumes)
// and clampAxisLinear (tables) compute it: the position in 1/256 texel steps
// clamped to [0.5, limit] (NaN → 0.5), the lower index, whether the upper texel
// is the next one, and the weight.
struct Axis8 {
    __m256i i0;
    __m256i more;  // −1 where the upper index is i0 + 1, 0 at the last texel
    __m256 f;
};
MV_TEXEL_LANES_INLINE Axis8 ClampAxis8(__m256 u, __m256 scale256, __m256 limit, __m256i lastIndex) {
    __m256 p = _mm256_sub_ps(_mm256_mul_ps(u, scale256), _mm256_set1_ps(127.5f));
    p = _mm256_min_ps(_mm256_max_ps(p, _mm256_set1_ps(0.5f)), limit);
    const __m256i v = _mm256_cvttps_epi32(p);
    Axis8 a;
    a.i0 = _mm256_srai_epi32(v, 8);
    a.more = _mm256_cmpgt_epi32(lastIndex, a.i0);
    a.f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(255))),
                        _mm256_set1_ps(1.0f / 256.0f));
    return a;
}
MV_TEXEL_LANES_INLINE Axis8 ClampAxis8(__m256 u, float scale256, float limit, int lastIndex) {
    return ClampAxis8(u, _mm256_set1_ps(scale256), _mm256_set1_ps(limit), _mm256_set1_epi32(lastIndex));
}

// A linear float table (texels adjacent, at least two) at the addresses `x`, a
// lane each: the two texels of a lane come as one pair; at the last texel the pair
// starts a texel earlier and its upper texel serves as both. Blended as the single
// read blends them.
MV_TEXEL_LANES_INLINE __m256 TablePairRead8(const float* d, const Axis8& x) {
    __m256 lo, hi;
    TexelPairs8(d, _mm256_sub_epi32(_mm256_sub_epi32(x.i0, _mm256_set1_epi32(1)), x.more), lo, hi);
    return Blend8(_mm256_blendv_ps(hi, lo, _mm256_castsi256_ps(x.more)), hi, x.f);
}

// 16-bit texels (one channel, x fastest, texel offsets in 32 bits, at least two
// texels along x), each read as stored, the sign bit weighing −65536 where the
// texels are signed, and at least `readMin`; what the filtering of the single
// fetch starts from.
struct ShortTexels8 {
    const int* texels;  // read two at a time
    __m256i signBit;    // 0x8000 for signed texels, else 0
    __m256 readMin;

    // The texel pairs along x at the texel offsets `at`, one 32-bit load per lane
    // (eight loads cost less than a gather instruction): the lower texel in the
    // lower half; where `more` is 0, at the last texel of a row, the pair starts a
    // texel earlier and its upper half serves as both.
    MV_TEXEL_LANES_INLINE __m256i Pairs(__m256i at) const {
        const LaneOffsets8 i(at);
        auto pair = [this, &i](int k) { return i.Load<int32_t, sizeof(int16_t)>(texels, k); };
        return _mm256_setr_epi32(pair(0), pair(1), pair(2), pair(3), pair(4), pair(5), pair(6), pair(7));
    }
    // Pairs `g` (Pairs) blended along x with weight fx.
    MV_TEXEL_LANES_INLINE __m256 PairAlongX(__m256i g, __m256i more, __m256 fx) const {
        const __m256i upper = _mm256_srli_epi32(g, 16);
        const __m256 lo = Value(_mm256_blendv_epi8(upper, _mm256_and_si256(g, _mm256_set1_epi32(0xFFFF)), more));
        const __m256 hi = Value(upper);
        return Blend8(lo, hi, fx);
    }
    // One texel per lane (zero-extended in its 32-bit lane) as a float.
    MV_TEXEL_LANES_INLINE __m256 Value(__m256i v) const {
        v = _mm256_sub_epi32(v, _mm256_slli_epi32(_mm256_and_si256(v, signBit), 1));
        return _mm256_max_ps(_mm256_cvtepi32_ps(v), readMin);
    }
};

// The trilinear blend of 16-bit texels (ShortTexels8) at the
// addresses x, y, z per lane: along x, then y, then z as blendTrilinear blends
// them (the caller divides by the read divisor where there is one). `row` and
// `slice` are the texel strides of y and z.
template <typename Texels>
MV_TEXEL_LANES_INLINE __m256 ShortTrilinear8(const Texels& c, const Axis8& x, const Axis8& y, const Axis8& z,
                                             __m256i row, __m256i slice) {
    const __m256i base =
        _mm256_add_epi32(x.i0, _mm256_add_epi32(_mm256_mullo_epi32(y.i0, row), _mm256_mullo_epi32(z.i0, slice)));
    const __m256i dy = _mm256_and_si256(y.more, row), dz = _mm256_and_si256(z.more, slice);
    // base where the pair is (x, x + 1), base − 1 at the last texel of the row
    const __m256i at = _mm256_sub_epi32(_mm256_sub_epi32(base, _mm256_set1_epi32(1)), x.more);
    // All four sets of pairs read before any of their values is used, so that
    // their loads overlap (measured with gathers: about 4 % of a real-time frame
    // when each set was converted before the next one was read).
    const __m256i g00 = c.Pairs(at);
    const __m256i g10 = c.Pairs(_mm256_add_epi32(at, dy));
    const __m256i g01 = c.Pairs(_mm256_add_epi32(at, dz));
    const __m256i g11 = c.Pairs(_mm256_add_epi32(_mm256_add_epi32(at, dy), dz));
    const __m256 v00 = c.PairAlongX(g00, x.more, x.f);
    const __m256 v10 = c.PairAlongX(g10, x.more, x.f);
    const __m256 v01 = c.PairAlongX(g01, x.more, x.f);
    const __m256 v11 = c.PairAlongX(g11, x.more, x.f);
    return Blend8(Blend8(v00, v10, y.f), Blend8(v01, v11, y.f), z.f);
}

}  // namespace MorvaneAlgorithm

#undef MV_TEXEL_LANES_INLINE

#endif
