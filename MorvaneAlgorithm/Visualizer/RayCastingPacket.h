#pragma once
// The emission-absorption march of the ray-casting renderer in packets of eight
// neighbouring pixels of a row, marched together in the lanes of AVX2 registers:
// one address computation, one trilinear blend (its texels loaded lane by lane),
// one table read and one compositing step serve eight rays. Each lane does exactly the
// arithmetic of the one-pixel march (MarchSingleTable) for its own pixel, in the
// same order, so the images are the same bit for bit; every pixel keeps its own
// random stream and its own film element.
//
// Lanes differ in where they stand: each has its own step count, so a lane that
// steps over empty blocks (its own walk over the blocks, EmptyBlockSkip's walk
// done in the lanes) jumps ahead on its own, and a lane that is opaque or past
// its segment drops out while the others go on. What the lanes do not share
// stays per lane: the start of a sample (camera ray, background, box, jitter,
// perturbation), the light sample of a shaded step unless every light is
// directional (DirectionalLightLanes), the shading models other than
// PhongShading, Lambertian and SphereScattering, and the composition with the
// background.
//
// The packet kernel serves the march of one opacity table at one float channel
// (SingleTableMarchKind), as long as its texel offsets fit in 32 bits; for every
// other march (slices, macro cells, several tables, single scattering) its thread
// renders its eight pixels one after the other with the one-pixel march. The host
// launches it only on a CPU with AVX2 (RayCastingPacketWidth).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define MV_RAY_CASTING_PACKETS 1
#endif

#include "MorvaneAlgorithm/Visualizer/RayCasting.h"
#include "MorvaneAlgorithm/Visualizer/TexelLanes.h"

namespace MorvaneAlgorithm {

// Pixels of a packet, side by side along a row: a thread of the packet kernel
// renders pixels x … x + 7 of a 16 × 16 tile, so the launch runs blocks of 2 × 16
// threads over the same grid of tiles.
constexpr int kRayCastingPacket = 8;

// 8 when the host launches the packet kernel (the CPU has AVX2 and packets are
// not switched off), else 0: the one-pixel kernel.
int RayCastingPacketWidth();
// Switches the packet kernel off (false) or back on, for the whole process: tests
// compare the two kernels with it.
void SetRayCastingPackets(bool enabled);

// Whether the packet march serves `m` (else the packet kernel marches its pixels
// one at a time): emission-absorption with the single-table march, texel offsets
// of 32 bits, at least two texels along x (in the opacity channel and, for
// shaded steps, in the intensity the gradient reads), float4 emission tables that
// the packet reads itself, and fewer than 2³⁰ steps across the volume (the lanes
// count steps in 32 bits).
MV_HOST_DEVICE bool PacketMarchServes(const EmissionAbsorptionMarch& m) {
    const Scene_morvane& s = *m.scene;
    const VisualizerParameters& p = s.m_VisualizerParameters;
    if (p.RayCastingMode == RayCastingModeCode::SingleScattering) return false;
    if (m.singleTable == SingleTableMarchKind::None) return false;
    const DevTexture* opacity = m.medium.opacityChannel->texture;
    if (!opacity->offsets32 || opacity->axis[0].size < 2) return false;
    const DevTexture* intensity = s.m_Volume.m_VolumeInfo.m_Intensity.texture;
    if (m.singleTable == SingleTableMarchKind::Shaded && intensity != nullptr &&
        (!intensity->offsets32 || intensity->axis[0].size < 2))
        return false;
    const Bounds3& box = s.m_Volume.m_VolumeInfo.m_Bound;
    const float3 extent = box.Max - box.Min;
    const float diagonal = std::sqrt(dot(extent, extent));
    const float h = p.SamplingStepLength;
    if (!(h > 0.0f) || !(diagonal / h < 1.0e9f)) return false;
    if (m.singleTable == SingleTableMarchKind::Emission) {
        const CLTF& c = s.m_DataMapper.cltf;
        const int channel = m.medium.opacityChannel == &m.medium.volume->m_Mask1 ? VolumeType::Mask1
                                                                                  : VolumeType::Intensity;
        if (PropertyTables<TransferProperty::Emission>::Has(c, channel)) {
            const DevTexture* t = c.sltf[channel].texture[static_cast<int>(TransferProperty::Emission)];
            if (t == nullptr || !t->linear1DVector) return false;
        }
    }
    return true;
}

// Renders the pixels of a packet thread one at a time: what the one-pixel kernel
// does for each. `lanes` marks the pixels inside the film.
MV_HOST_DEVICE void RayCastingPixelsOneByOne(const EmissionAbsorptionMarch& m, const PixelIndex* pixel,
                                             uint32_t lanes, RNG* rng, int samples) {
    const Scene_morvane& s = *m.scene;
    const bool clampColour = s.m_VisualizerParameters.RayCastingMode == RayCastingModeCode::SingleScattering;
    for (int i = 0; i < kRayCastingPacket; ++i) {
        if (!((lanes >> i) & 1u)) continue;
        for (int k = 1; k <= samples; ++k)
            AccumulateSample(s.m_Film, pixel[i].index, RayCastingSample(m, pixel[i].x, pixel[i].y, rng[i]), k,
                             clampColour);
    }
}

#if defined(MV_RAY_CASTING_PACKETS)

#define MV_AVX2 __attribute__((target("avx2")))
#define MV_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

// The lanes of one sample of a packet, between the per-lane start and the march.
struct RayPacket {
    alignas(32) float t0[kRayCastingPacket];
    alignas(32) float q0[3][kRayCastingPacket];  // perturbed start per axis
    alignas(32) float d[3][kRayCastingPacket];   // direction per axis
    alignas(32) float tFar[kRayCastingPacket];
    alignas(32) float blockEnd[kRayCastingPacket];  // where the lane asks its skip again
    alignas(32) int32_t k[kRayCastingPacket];       // the lane's step
    alignas(32) float C[3][kRayCastingPacket];
    alignas(32) float A[kRayCastingPacket];
    uint32_t marching;  // lanes that march
    // The empty-block walk of each lane (BlockWalker's fields, a lane each).
    alignas(32) int32_t cell[3][kRayCastingPacket];
    alignas(32) int32_t step[3][kRayCastingPacket];
    alignas(32) float exitAt[3][kRayCastingPacket];
    alignas(32) float delta[3][kRayCastingPacket];
    uint32_t walking;  // lanes whose walk goes on
};

// ---- eight lanes ----

MV_AVX2_INLINE __m256 LaneMask(uint32_t bits) {
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), bit), bit));
}
MV_AVX2_INLINE uint32_t Bits(__m256 m) { return static_cast<uint32_t>(_mm256_movemask_ps(m)); }
// The trilinear fetch of a clamp-linear float volume with 32-bit texel offsets
// and at least two texels along x (PacketMarchServes) at the addresses x, y, z per
// lane, blended along x, then y, then z as blendTrilinear blends them. The two
// texels along x are adjacent in memory and come as one pair; at the last texel
// of a row (where both texels are that one) the pair starts a texel earlier and
// its upper texel serves as both, so no read goes past the row.
MV_AVX2_INLINE __m256 Trilinear8(const DevTexture* t, const Axis8& x, const Axis8& y, const Axis8& z) {
    const float* d = reinterpret_cast<const float*>(t->data);
    const int row = static_cast<int>(t->axis[1].stride), slice = static_cast<int>(t->axis[2].stride);
    const __m256i vrow = _mm256_set1_epi32(row), vslice = _mm256_set1_epi32(slice);
    const __m256i base = _mm256_add_epi32(
        x.i0, _mm256_add_epi32(_mm256_mullo_epi32(y.i0, vrow), _mm256_mullo_epi32(z.i0, vslice)));
    // base where the pair is (x, x + 1), base − 1 at the last texel of the row
    const __m256i o00 = _mm256_sub_epi32(_mm256_sub_epi32(base, _mm256_set1_epi32(1)), x.more);
    const __m256i dy = _mm256_and_si256(y.more, vrow);
    const __m256i dz = _mm256_and_si256(z.more, vslice);
    const __m256i o10 = _mm256_add_epi32(o00, dy), o01 = _mm256_add_epi32(o00, dz);
    const __m256i o11 = _mm256_add_epi32(o10, dz);
    __m256 l00, h00, l10, h10, l01, h01, l11, h11;
    TexelPairs8(d, o00, l00, h00);
    TexelPairs8(d, o10, l10, h10);
    TexelPairs8(d, o01, l01, h01);
    TexelPairs8(d, o11, l11, h11);
    const __m256 pair = _mm256_castsi256_ps(x.more);
    l00 = _mm256_blendv_ps(h00, l00, pair), l10 = _mm256_blendv_ps(h10, l10, pair);
    l01 = _mm256_blendv_ps(h01, l01, pair), l11 = _mm256_blendv_ps(h11, l11, pair);
    const __m256 v00 = Blend8(l00, h00, x.f), v10 = Blend8(l10, h10, x.f);
    const __m256 v01 = Blend8(l01, h01, x.f), v11 = Blend8(l11, h11, x.f);
    return Blend8(Blend8(v00, v10, y.f), Blend8(v01, v11, y.f), z.f);
}

// The addresses of a 1-D table (linear, Clamp) at u per lane: the offsets of the
// two texels (in channel values) and the weight, as clampAxisLinear gives them.
struct Table8 {
    __m256i o0, o1;
    __m256 f;
};
// The clamped linear addressing of a table's axis at u per lane (ClampAxis8 with
// the table's own scale and limits).
MV_AVX2_INLINE Axis8 TableAxis8(const DevTexture* t, __m256 u) {
    const DevTextureAxis& a = t->axis[0];
    return ClampAxis8(u, a.scale256, a.last256 + 0.5f, a.size - 1);
}
MV_AVX2_INLINE Table8 TableAddress8(const DevTexture* t, __m256 u) {
    const DevTextureAxis& a = t->axis[0];
    const Axis8 x = TableAxis8(t, u);
    const __m256i stride = _mm256_set1_epi32(static_cast<int>(a.stride));
    const __m256i i1 = _mm256_sub_epi32(x.i0, x.more);
    return Table8{_mm256_mullo_epi32(x.i0, stride), _mm256_mullo_epi32(i1, stride), x.f};
}
// Channel `c` of a float table at those addresses: blend(d[o0 + c], d[o1 + c], f).
MV_AVX2_INLINE __m256 TableChannel8(const DevTexture* t, const Table8& a, int c) {
    const float* d = reinterpret_cast<const float*>(t->data) + c;
    return Blend8(LoadLanes8(d, a.o0), LoadLanes8(d, a.o1), a.f);
}
// A float table of one channel (linear1D, texels adjacent, at least two) read at
// u per lane, as TableChannel8 reads channel 0 at TableAddress8's addresses, its
// two texels as one pair per lane (TablePairRead8).
MV_AVX2_INLINE __m256 TablePairs8(const DevTexture* t, __m256 u) {
    return TablePairRead8(reinterpret_cast<const float*>(t->data), TableAxis8(t, u));
}
// Whether TablePairs8 reads `t`.
MV_HOST_DEVICE bool TablePairsServe(const DevTexture* t) {
    return t != nullptr && t->linear1D && t->axis[0].size >= 2 && t->axis[0].stride == 1;
}

// The first three channels of a float4 table (linear1DVector) at the addresses
// `a`: TableChannel8 for channels 0, 1 and 2, each texel read whole per lane and
// the lanes transposed into channels.
MV_AVX2_INLINE __m256 TexelRows8(const float* d, const LaneOffsets8& i, int lane) {
    return _mm256_loadu2_m128(d + i.at[lane + 4], d + i.at[lane]);
}
// Channels 0 … 2 of the float4 texels at the float offsets `at`, a register each.
MV_AVX2_INLINE void TexelChannels8(const float* d, __m256i at, __m256 (&out)[3]) {
    const LaneOffsets8 i(at);
    // rows: the texels of lanes l and l + 4
    const __m256 r0 = TexelRows8(d, i, 0), r1 = TexelRows8(d, i, 1), r2 = TexelRows8(d, i, 2),
                 r3 = TexelRows8(d, i, 3);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    out[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    out[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    out[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
}
MV_AVX2_INLINE void TableColour8(const DevTexture* t, const Table8& a, __m256 (&out)[3]) {
    const float* d = reinterpret_cast<const float*>(t->data);
    __m256 lo[3], hi[3];
    TexelChannels8(d, a.o0, lo);
    TexelChannels8(d, a.o1, hi);
    for (int c = 0; c < 3; ++c) out[c] = Blend8(lo[c], hi[c], a.f);
}

// ---- the empty-block walk of the lanes ----

// The walks of the lanes (EmptyBlockSkip's, side by side): the block each lane is
// in, where the lane leaves it and whether it reads only zero opacity.
struct BlockWalk8 {
    __m256i cell[3], step[3];
    __m256 exitAt[3], delta[3];
    __m256 walking;  // mask
    __m256 exit;     // where the current block ends
    __m256 empty;    // mask: the current block reads zero opacity only
    __m256 runEnd;   // after FirstSteps8: where the lane's run of sampled blocks ends
};

// Blocks past the one FirstSteps8 stops in that it looks at for more blocks to
// sample (so that the lane asks again only at the end of that run).
constexpr int kSampledRunAhead = 8;

// EmptyBlockSkip's Enter for the lanes `m`: the exit of the current block and
// whether its value range reads only zero texels of the opacity table.
MV_AVX2_INLINE void EnterBlocks8(const BlockOpacityRanges& b, const __m256i (&count)[3], __m256 m, BlockWalk8& w) {
    const __m256 exit = _mm256_min_ps(_mm256_min_ps(w.exitAt[0], w.exitAt[1]), w.exitAt[2]);
    const __m256i index = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(w.cell[2], count[1]), w.cell[1]), count[0]),
        w.cell[0]);
    const __m256i at = _mm256_and_si256(_mm256_castps_si256(m), index);  // block 0 in the other lanes
    __m256 empty = _mm256_setzero_ps();
    if (b.emptyBits != nullptr) {
        // The block's bit.
        const __m256i word = LoadLanes8(b.emptyBits, _mm256_srli_epi32(at, 5));
        const __m256i bit = _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_and_si256(at, _mm256_set1_epi32(31))),
                                             _mm256_set1_epi32(1));
        empty = _mm256_castsi256_ps(_mm256_cmpeq_epi32(bit, _mm256_set1_epi32(1)));
    } else {
        // The block's range against each zero stretch.
        const __m256i pair = _mm256_add_epi32(at, at);
        const float* ranges = reinterpret_cast<const float*>(b.ranges);
        const __m256 lo = _mm256_mul_ps(_mm256_sub_ps(_mm256_i32gather_ps(ranges, pair, 4), _mm256_set1_ps(b.min)),
                                        _mm256_set1_ps(b.invRange));
        const __m256 hi = _mm256_mul_ps(_mm256_sub_ps(_mm256_i32gather_ps(ranges + 1, pair, 4), _mm256_set1_ps(b.min)),
                                        _mm256_set1_ps(b.invRange));
        for (int k = 0; k < b.mask.zeroStretches; ++k)
            empty = _mm256_or_ps(
                empty, _mm256_and_ps(_mm256_cmp_ps(lo, _mm256_set1_ps(b.mask.zeroStretch[k].x), _CMP_GE_OQ),
                                     _mm256_cmp_ps(hi, _mm256_set1_ps(b.mask.zeroStretch[k].y), _CMP_LE_OQ)));
    }
    w.exit = _mm256_blendv_ps(w.exit, exit, m);
    w.empty = _mm256_blendv_ps(w.empty, empty, m);
}

// EmptyBlockSkip's Advance for the lanes `m`: into the next block along the axis
// whose border comes first; a lane that leaves the grid stops walking.
MV_AVX2_INLINE void AdvanceBlocks8(const BlockOpacityRanges& b, const __m256i (&count)[3], __m256 m, BlockWalk8& w) {
    const __m256 e01 = _mm256_cmp_ps(w.exitAt[0], w.exitAt[1], _CMP_LT_OQ);
    const __m256 e02 = _mm256_cmp_ps(w.exitAt[0], w.exitAt[2], _CMP_LT_OQ);
    const __m256 e12 = _mm256_cmp_ps(w.exitAt[1], w.exitAt[2], _CMP_LT_OQ);
    const __m256 on0 = _mm256_and_ps(e01, e02);
    const __m256 on1 = _mm256_andnot_ps(e01, e12);
    const __m256 axis[3] = {_mm256_and_ps(m, on0), _mm256_and_ps(m, on1),
                            _mm256_andnot_ps(_mm256_or_ps(on0, on1), m)};
    __m256 inside = _mm256_setzero_ps();
    for (int a = 0; a < 3; ++a) {
        const __m256i moved = _mm256_castps_si256(axis[a]);
        w.cell[a] = _mm256_add_epi32(w.cell[a], _mm256_and_si256(moved, w.step[a]));
        w.exitAt[a] = _mm256_blendv_ps(w.exitAt[a], _mm256_add_ps(w.exitAt[a], w.delta[a]), axis[a]);
        const __m256i in = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), w.cell[a]),
                                               _mm256_cmpgt_epi32(count[a], w.cell[a]));
        inside = _mm256_or_ps(inside, _mm256_and_ps(axis[a], _mm256_castsi256_ps(in)));
    }
    w.walking = _mm256_andnot_ps(_mm256_andnot_ps(inside, m), w.walking);
    EnterBlocks8(b, count, _mm256_and_ps(m, w.walking), w);
}

// t0 + i·h per lane: the distance of step i.
MV_AVX2_INLINE __m256 StepDistance8(__m256 t0, __m256i i, __m256 h) {
    return _mm256_add_ps(t0, _mm256_mul_ps(_mm256_cvtepi32_ps(i), h));
}

// EmptyBlockSkip::FirstStep for the lanes `r` (all walking) at their steps k:
// each lane's first step from k on that may read a non-zero opacity, with the
// same arithmetic per lane.
MV_AVX2_INLINE __m256i FirstSteps8(const BlockOpacityRanges& b, const __m256i (&count)[3], __m256 r, __m256i k,
                                   __m256 t0, __m256 h, BlockWalk8& w) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 asked = r;
    for (;;) {
        const __m256 t = StepDistance8(t0, k, h);
        for (;;) {
            const __m256 behind = _mm256_andnot_ps(_mm256_cmp_ps(w.exit, t, _CMP_GT_OQ), _mm256_and_ps(r, w.walking));
            if (Bits(behind) == 0) break;
            AdvanceBlocks8(b, count, behind, w);
        }
        const __m256 jump = _mm256_and_ps(r, _mm256_and_ps(w.walking, w.empty));
        if (Bits(jump) == 0) break;
        // This block and the empty ones after it: to the first step past them.
        __m256 end = w.exit;
        __m256 run = jump;
        do {
            AdvanceBlocks8(b, count, run, w);
            run = _mm256_and_ps(run, _mm256_and_ps(w.walking, w.empty));
            end = _mm256_blendv_ps(end, w.exit, run);
        } while (Bits(run) != 0);
        const __m256i first = _mm256_add_epi32(k, one);
        const __m256 guess = _mm256_div_ps(_mm256_sub_ps(end, t0), h);
        const __m256 useGuess = _mm256_and_ps(_mm256_cmp_ps(guess, _mm256_cvtepi32_ps(first), _CMP_GT_OQ),
                                              _mm256_cmp_ps(guess, _mm256_set1_ps(1.0e15f), _CMP_LT_OQ));
        __m256i next = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(_mm256_cvttps_epi32(guess)), useGuess));
        for (;;) {
            const __m256 back = _mm256_and_ps(
                jump, _mm256_andnot_ps(_mm256_cmp_ps(StepDistance8(t0, _mm256_sub_epi32(next, one), h), end, _CMP_LT_OQ),
                                       _mm256_castsi256_ps(_mm256_cmpgt_epi32(next, first))));
            if (Bits(back) == 0) break;
            next = _mm256_add_epi32(next, _mm256_castps_si256(back));  // −1 in those lanes
        }
        for (;;) {
            const __m256 on = _mm256_and_ps(jump, _mm256_cmp_ps(StepDistance8(t0, next, h), end, _CMP_LT_OQ));
            if (Bits(on) == 0) break;
            next = _mm256_sub_epi32(next, _mm256_castps_si256(on));  // +1 in those lanes
        }
        k = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(k), _mm256_castsi256_ps(next), jump));
        r = jump;
    }
    // Each asked lane that still walks stands in a block that may read a non-zero
    // opacity, and FirstStep returns every step as it is up to that block's exit.
    // The same holds through the non-empty blocks after it: the run ends at the
    // exit of the last of them (the walk then stands in the empty block after it,
    // where the lane's next question finds it) or where the walk leaves the grid.
    __m256 run = _mm256_and_ps(asked, w.walking);
    w.runEnd = _mm256_blendv_ps(w.runEnd, w.exit, run);
    for (int n = 0; n < kSampledRunAhead && Bits(run) != 0; ++n) {
        AdvanceBlocks8(b, count, run, w);
        run = _mm256_andnot_ps(w.empty, _mm256_and_ps(run, w.walking));
        w.runEnd = _mm256_blendv_ps(w.runEnd, w.exit, run);
    }
    return k;
}

// The next value of each lane's generator (RNG::Next, lane by lane) in the lanes
// `m`; the other lanes' generators stay as they are.
MV_AVX2_INLINE __m256 NextUniform8(RNG* rng, __m256 m) {
    static_assert(sizeof(RNG) == 8 && offsetof(RNG, z) == 0 && offsetof(RNG, w) == 4, "z, w pairs");
    __m256i* states = reinterpret_cast<__m256i*>(rng);
    const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(states));      // z0 w0 z1 w1 | z2 w2 z3 w3
    const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(states + 1));  // z4 w4 z5 w5 | z6 w6 z7 w7
    const __m256i z = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                               _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i w = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                                               _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256i z1 = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(36969), _mm256_and_si256(z, low)),
                                        _mm256_srli_epi32(z, 16));
    const __m256i w1 = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(18000), _mm256_and_si256(w, low)),
                                        _mm256_srli_epi32(w, 16));
    const __m256i bits = _mm256_or_si256(
        _mm256_and_si256(_mm256_add_epi32(_mm256_slli_epi32(z1, 16), w1), _mm256_set1_epi32(0x007FFFFF)),
        _mm256_set1_epi32(0x40000000));
    const __m256i mask = _mm256_castps_si256(m);
    const __m256i zs = _mm256_permute4x64_epi64(_mm256_blendv_epi8(z, z1, mask), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i ws = _mm256_permute4x64_epi64(_mm256_blendv_epi8(w, w1, mask), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(states, _mm256_unpacklo_epi32(zs, ws));
    _mm256_storeu_si256(states + 1, _mm256_unpackhi_epi32(zs, ws));
    return _mm256_mul_ps(_mm256_sub_ps(_mm256_castsi256_ps(bits), _mm256_set1_ps(2.0f)), _mm256_set1_ps(0.5f));
}

// SampleOneLight for the lanes `hits` when every light of the set is directional:
// each lane draws its pick from its own stream and takes that light's direction
// and weight, with SampleOneLight's arithmetic; `lit` marks the lanes with a
// sample. False, with nothing drawn, for sets with other lights (the caller asks
// SampleOneLight per lane then).
MV_AVX2_INLINE bool DirectionalLightLanes(const VisLightManager& lights, uint32_t hits, RNG* rng, __m256 (&wi)[3],
                                          __m256 (&Li)[3], uint32_t& lit) {
    if (lights.pointLightCount != 0 || lights.quadAreaLightCount != 0) return false;
    const uint32_t n = lights.directionalLightCount;
    lit = 0;
    if (!lights.useVisLight || n == 0) return true;
    const __m256 nf = _mm256_set1_ps(static_cast<float>(n));
    const __m256 pick = _mm256_mul_ps(_mm256_sub_ps(NextUniform8(rng, LaneMask(hits)), _mm256_set1_ps(0.0001f)), nf);
    // index = pick > 0 ? ⌊pick⌋ : 0, at most n − 1 (pick < n)
    const __m256i index = _mm256_min_epi32(
        _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(pick, _mm256_setzero_ps(), _CMP_GT_OQ)),
                         _mm256_cvttps_epi32(pick)),
        _mm256_set1_epi32(static_cast<int>(n - 1)));
    const Vis_DirectionalLight& first = lights.directionalLights[0];
    const __m256 sign = _mm256_set1_ps(-0.0f);
    if (n == 1) {
        const float direction[3] = {first.worldDirection.x, first.worldDirection.y, first.worldDirection.z};
        const float radiance[3] = {first.radiance.x, first.radiance.y, first.radiance.z};
        for (int a = 0; a < 3; ++a) {
            wi[a] = _mm256_xor_ps(_mm256_set1_ps(direction[a]), sign);
            Li[a] = _mm256_mul_ps(_mm256_set1_ps(radiance[a]), nf);
        }
    } else {
        static_assert(sizeof(Vis_DirectionalLight) % sizeof(float) == 0, "lights in floats");
        const __m256i at = _mm256_mullo_epi32(index, _mm256_set1_epi32(sizeof(Vis_DirectionalLight) / sizeof(float)));
        const float* direction = &first.worldDirection.x;
        const float* radiance = &first.radiance.x;
        for (int a = 0; a < 3; ++a) {
            wi[a] = _mm256_xor_ps(_mm256_i32gather_ps(direction + a, at, 4), sign);
            Li[a] = _mm256_mul_ps(_mm256_i32gather_ps(radiance + a, at, 4), nf);
        }
    }
    lit = hits;
    return true;
}

// A property of the transfer functions at the channel values of the lanes, for
// the fetch modes of one table per channel (OnlyIntensity, OnlyMask1): the table
// of that channel read at `value`, 1 without one. Colours fill all three
// components, scalars the first.
template <TransferProperty Property>
MV_AVX2_INLINE void PropertyLanes(const CLTF& c, int channel, __m256 value, __m256 (&out)[3]) {
    constexpr bool kColour = PropertyTables<Property>::kColour;
    if (!PropertyTables<Property>::Has(c, channel)) {
        out[0] = out[1] = out[2] = _mm256_set1_ps(1.0f);
        return;
    }
    const DevTexture* t = c.sltf[channel].texture[static_cast<int>(Property)];
    const Table8 a = TableAddress8(t, value);
    if constexpr (kColour) {
        TableColour8(t, a, out);
    } else {
        out[0] = out[1] = out[2] = TableChannel8(t, a, 0);
    }
}

// Whether the lanes can fetch a property themselves: no table, or a table of the
// kind PropertyLanes reads (float4 or float, linear, Clamp).
template <TransferProperty Property>
MV_HOST_DEVICE bool PropertyLanesServe(const CLTF& c, int channel) {
    if (!PropertyTables<Property>::Has(c, channel)) return true;
    const DevTexture* t = c.sltf[channel].texture[static_cast<int>(Property)];
    if (t == nullptr) return false;
    return PropertyTables<Property>::kColour ? t->linear1DVector != 0 : t->linear1D != 0;
}

// Whether the shaded steps of a packet are shaded in the lanes: the models
// PhongShading, Lambertian and SphereScattering with tables PropertyLanes reads.
// (Every other model is shaded per lane by SingleTableColour.)
MV_HOST_DEVICE bool ShadingInLanes(const CLTF& c, int channel) {
    const int sdf = c.SDF_type;
    if (sdf != ShadingModel::PhongShading && sdf != ShadingModel::Lambertian && sdf != ShadingModel::SphereScattering)
        return false;
    return PropertyLanesServe<TransferProperty::Diffuse>(c, channel) &&
           PropertyLanesServe<TransferProperty::Specular>(c, channel) &&
           PropertyLanesServe<TransferProperty::Roughness>(c, channel);
}

// The colour of shaded steps in the lanes `hits`: what SingleTableColour gives
// for the models ShadingInLanes admits, lane by lane the same operations.
// q: the march positions, ax/ay/az: their addresses in the intensity texture,
// value: the channel value, d: the ray directions. Each hit lane draws its light
// sample from its own stream.
template <int Mode>
MV_AVX2_INLINE void ShadeLanes(const EmissionAbsorptionMarch& m, uint32_t hits, const __m256 (&q)[3],
                               const Axis8& ax, const Axis8& ay, const Axis8& az, __m256 value,
                               const __m256 (&d)[3], RNG* rng, __m256 (&colour)[3]) {
    const Scene_morvane& s = *m.scene;
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    const CLTF& c = s.m_DataMapper.cltf;
    const int sdf = c.SDF_type;
    constexpr int kChannel = Mode == CLTF_FetchMode::OnlyMask1 ? VolumeType::Mask1 : VolumeType::Intensity;
    const DevTexture* t = v.m_Intensity.texture;

    // The gradient: the six fetches 1.1 voxels either side, each with the
    // centre's addresses on the other two axes (SharedAddressGradient).
    const float invSpacing[3] = {v.m_InvVoxelSpacing.x, v.m_InvVoxelSpacing.y, v.m_InvVoxelSpacing.z};
    const float invResolution[3] = {v.m_InvResolution.x, v.m_InvResolution.y, v.m_InvResolution.z};
    Axis8 minus[3], plus[3];
    for (int a = 0; a < 3; ++a) {
        const __m256 voxel = _mm256_mul_ps(q[a], _mm256_set1_ps(invSpacing[a]));
        const __m256 r = _mm256_set1_ps(invResolution[a]);
        const __m256 lo = _mm256_mul_ps(
            _mm256_add_ps(_mm256_sub_ps(voxel, _mm256_set1_ps(1.1f)), _mm256_set1_ps(0.5f)), r);
        const __m256 hi = _mm256_mul_ps(
            _mm256_add_ps(_mm256_add_ps(voxel, _mm256_set1_ps(1.1f)), _mm256_set1_ps(0.5f)), r);
        minus[a] = ClampAxis8(lo, t->clampScale256[a], t->clampLimit[a], t->clampLastIndex[a]);
        plus[a] = ClampAxis8(hi, t->clampScale256[a], t->clampLimit[a], t->clampLastIndex[a]);
    }
    const __m256 g[3] = {_mm256_sub_ps(Trilinear8(t, minus[0], ay, az), Trilinear8(t, plus[0], ay, az)),
                         _mm256_sub_ps(Trilinear8(t, ax, minus[1], az), Trilinear8(t, ax, plus[1], az)),
                         _mm256_sub_ps(Trilinear8(t, ax, ay, minus[2]), Trilinear8(t, ax, ay, plus[2]))};

    // The properties of the model.
    __m256 kd[3], ks[3] = {}, roughness[3] = {};
    PropertyLanes<TransferProperty::Diffuse>(c, kChannel, value, kd);
    const bool specular = sdf == ShadingModel::PhongShading;
    if (specular) {
        PropertyLanes<TransferProperty::Specular>(c, kChannel, value, ks);
        PropertyLanes<TransferProperty::Roughness>(c, kChannel, value, roughness);
    }

    // One light sample per hit lane, from its own stream.
    __m256 w[3], Li[3];
    uint32_t lit = 0;
    if (!DirectionalLightLanes(s.m_VisLightManager, hits, rng, w, Li, lit)) {
        alignas(32) float wl[3][kRayCastingPacket] = {}, Ll[3][kRayCastingPacket] = {};
        alignas(32) float position[3][kRayCastingPacket];
        for (int a = 0; a < 3; ++a) _mm256_store_ps(position[a], q[a]);
        for (uint32_t bits = hits; bits != 0; bits &= bits - 1) {
            const int i = __builtin_ctz(bits);
            LightSample light{};
            if (!SampleOneLight(float3{position[0][i], position[1][i], position[2][i]}, rng[i],
                                s.m_VisLightManager, light))
                continue;
            wl[0][i] = light.wi.x, wl[1][i] = light.wi.y, wl[2][i] = light.wi.z;
            Ll[0][i] = light.Li.x, Ll[1][i] = light.Li.y, Ll[2][i] = light.Li.z;
            lit |= 1u << i;
        }
        for (int a = 0; a < 3; ++a) w[a] = _mm256_load_ps(wl[a]), Li[a] = _mm256_load_ps(Ll[a]);
    }
    const __m256 zero = _mm256_setzero_ps();
    if (lit == 0) {
        colour[0] = colour[1] = colour[2] = zero;
        return;
    }

    // n = normalizeOrZero(g).
    const __m256 lengthSquared =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(g[0], g[0]), _mm256_mul_ps(g[1], g[1])), _mm256_mul_ps(g[2], g[2]));
    const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(lengthSquared));
    const __m256 nonZero = _mm256_cmp_ps(lengthSquared, zero, _CMP_NEQ_UQ);
    __m256 n[3];
    for (int a = 0; a < 3; ++a) n[a] = _mm256_and_ps(nonZero, _mm256_mul_ps(g[a], inv));

    // EvaluateShadingModel.
    const __m256 nwi =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n[0], w[0]), _mm256_mul_ps(n[1], w[1])), _mm256_mul_ps(n[2], w[2]));
    const __m256 cosine = _mm256_max_ps(nwi, zero);
    __m256 f[3];
    if (sdf == ShadingModel::PhongShading) {
        const __m256 twice = _mm256_mul_ps(_mm256_set1_ps(2.0f), nwi);
        __m256 reflected[3];
        for (int a = 0; a < 3; ++a) reflected[a] = _mm256_sub_ps(_mm256_mul_ps(twice, n[a]), w[a]);
        // wo = −d
        const __m256 sign = _mm256_set1_ps(-0.0f);
        const __m256 wo[3] = {_mm256_xor_ps(d[0], sign), _mm256_xor_ps(d[1], sign), _mm256_xor_ps(d[2], sign)};
        const __m256 rv = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(wo[0], reflected[0]), _mm256_mul_ps(wo[1], reflected[1])),
            _mm256_mul_ps(wo[2], reflected[2]));
        const __m256 r1 = _mm256_max_ps(rv, zero), r2 = _mm256_mul_ps(r1, r1), r4 = _mm256_mul_ps(r2, r2);
        const __m256 r8 = _mm256_mul_ps(r4, r4), r16 = _mm256_mul_ps(r8, r8);
        const __m256 highlight = _mm256_mul_ps(r16, r16);
        const __m256 parameter = roughness[0];
        const __m256 diffuseWeight =
            _mm256_add_ps(_mm256_set1_ps(0.1f), _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.9f), parameter), cosine));
        const __m256 specularWeight = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_set1_ps(0.9f), _mm256_sub_ps(_mm256_set1_ps(1.0f), parameter)), highlight);
        for (int a = 0; a < 3; ++a)
            f[a] = _mm256_add_ps(_mm256_mul_ps(kd[a], diffuseWeight), _mm256_mul_ps(ks[a], specularWeight));
    } else if (sdf == ShadingModel::Lambertian) {
        const __m256 weight = _mm256_mul_ps(_mm256_set1_ps(kInvPi), cosine);
        for (int a = 0; a < 3; ++a) f[a] = _mm256_mul_ps(kd[a], weight);
    } else {
        for (int a = 0; a < 3; ++a) f[a] = _mm256_mul_ps(kd[a], _mm256_set1_ps(kInvFourPi));
    }
    const __m256 litLanes = LaneMask(lit);
    for (int a = 0; a < 3; ++a) colour[a] = _mm256_and_ps(litLanes, _mm256_mul_ps(f[a], Li[a]));
}

// ---- the march ----

// The march of the lanes of P that march, each as MarchSingleTable<Kind, Mode>
// marches its ray, leaving each lane's (C, A) in P.
template <int32_t Kind, int Mode>
MV_AVX2 void MarchPacket(const EmissionAbsorptionMarch& m, RayPacket& P, RNG* rng) {
    const Scene_morvane& s = *m.scene;
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    const VisualizerParameters& p = s.m_VisualizerParameters;
    const float h = p.SamplingStepLength, ratio = p.SamplingStepRatio;
    const VolumeChannelData& channel = *m.medium.opacityChannel;
    const DevTexture* const texture = channel.texture;
    const DevTexture* const table = m.medium.opacityTable;
    const CLTF& cltf = s.m_DataMapper.cltf;
    constexpr int kChannel = Mode == CLTF_FetchMode::OnlyMask1 ? VolumeType::Mask1 : VolumeType::Intensity;
    const DevTexture* emission = nullptr;
    if constexpr (Kind == SingleTableMarchKind::Emission) {
        if (PropertyTables<TransferProperty::Emission>::Has(cltf, kChannel))
            emission = cltf.sltf[kChannel].texture[static_cast<int>(TransferProperty::Emission)];
    }

    const bool shadeInLanes = Kind == SingleTableMarchKind::Shaded && ShadingInLanes(cltf, kChannel);
    const bool alphaPairs = TablePairsServe(table);

    const __m256 vh = _mm256_set1_ps(h), vratio = _mm256_set1_ps(ratio), one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 invSpacing[3] = {_mm256_set1_ps(v.m_InvVoxelSpacing.x), _mm256_set1_ps(v.m_InvVoxelSpacing.y),
                                  _mm256_set1_ps(v.m_InvVoxelSpacing.z)};
    const __m256 invResolution[3] = {_mm256_set1_ps(v.m_InvResolution.x), _mm256_set1_ps(v.m_InvResolution.y),
                                     _mm256_set1_ps(v.m_InvResolution.z)};
    const __m256 channelMin = _mm256_set1_ps(channel.min), channelInvRange = _mm256_set1_ps(channel.invRange);
    const __m256 opaque = _mm256_set1_ps(kMarchOpaque);

    __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i*>(P.k));
    __m256 blockEnd = _mm256_load_ps(P.blockEnd);
    const __m256 t0 = _mm256_load_ps(P.t0), tFar = _mm256_load_ps(P.tFar);
    __m256 q0[3], d[3], C[3];
    for (int a = 0; a < 3; ++a) {
        q0[a] = _mm256_load_ps(P.q0[a]);
        d[a] = _mm256_load_ps(P.d[a]);
        C[a] = _mm256_setzero_ps();
    }
    __m256 A = _mm256_setzero_ps();
    __m256 live = LaneMask(P.marching);

    // The lanes' walks over the empty blocks.
    const BlockOpacityRanges& blocks = m.empty;
    const __m256i count[3] = {_mm256_set1_epi32(static_cast<int>(VolumeBlockCount(blocks.resolution).x)),
                              _mm256_set1_epi32(static_cast<int>(VolumeBlockCount(blocks.resolution).y)),
                              _mm256_set1_epi32(static_cast<int>(VolumeBlockCount(blocks.resolution).z))};
    BlockWalk8 walk;
    for (int a = 0; a < 3; ++a) {
        walk.cell[a] = _mm256_load_si256(reinterpret_cast<const __m256i*>(P.cell[a]));
        walk.step[a] = _mm256_load_si256(reinterpret_cast<const __m256i*>(P.step[a]));
        walk.exitAt[a] = _mm256_load_ps(P.exitAt[a]);
        walk.delta[a] = _mm256_load_ps(P.delta[a]);
    }
    walk.walking = _mm256_and_ps(live, LaneMask(P.walking));
    walk.exit = _mm256_setzero_ps();
    walk.empty = _mm256_setzero_ps();
    walk.runEnd = _mm256_setzero_ps();
    if (Bits(walk.walking) != 0) EnterBlocks8(blocks, count, walk.walking, walk);

    for (;;) {
        __m256 kf = _mm256_cvtepi32_ps(k);
        __m256 t = _mm256_add_ps(t0, _mm256_mul_ps(kf, vh));
        // Lanes inside their segment that left the run of blocks their skip
        // vouched for ask it again (up to the end of that run every step is
        // sampled).
        const uint32_t refresh =
            Bits(_mm256_andnot_ps(_mm256_cmp_ps(t, blockEnd, _CMP_LT_OQ),
                                  _mm256_and_ps(live, _mm256_cmp_ps(t, tFar, _CMP_LT_OQ))));
        if (refresh != 0) {
            const __m256 r = LaneMask(refresh);
            k = FirstSteps8(blocks, count, r, k, t0, vh, walk);
            const __m256 end = _mm256_blendv_ps(_mm256_set1_ps(std::numeric_limits<float>::infinity()), walk.runEnd,
                                                walk.walking);
            blockEnd = _mm256_blendv_ps(blockEnd, end, r);
            kf = _mm256_cvtepi32_ps(k);
            t = _mm256_add_ps(t0, _mm256_mul_ps(kf, vh));
        }
        live = _mm256_and_ps(live, _mm256_cmp_ps(t, tFar, _CMP_LT_OQ));
        if (Bits(live) == 0) break;

        // q = q0 + (k·h)·d, its texture coordinates and the opacity there.
        const __m256 kh = _mm256_mul_ps(kf, vh);
        __m256 q[3], c[3];
        for (int a = 0; a < 3; ++a) {
            q[a] = _mm256_add_ps(q0[a], _mm256_mul_ps(kh, d[a]));
            c[a] = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(q[a], invSpacing[a]), half), invResolution[a]);
        }
        const Axis8 ax = ClampAxis8(c[0], texture->clampScale256[0], texture->clampLimit[0], texture->clampLastIndex[0]);
        const Axis8 ay = ClampAxis8(c[1], texture->clampScale256[1], texture->clampLimit[1], texture->clampLastIndex[1]);
        const Axis8 az = ClampAxis8(c[2], texture->clampScale256[2], texture->clampLimit[2], texture->clampLastIndex[2]);
        const __m256 raw = Trilinear8(texture, ax, ay, az);
        const __m256 value = _mm256_mul_ps(_mm256_sub_ps(raw, channelMin), channelInvRange);
        const __m256 alpha = alphaPairs ? TablePairs8(table, value) : TableChannel8(table, TableAddress8(table, value), 0);

        const __m256 hit = _mm256_and_ps(live, _mm256_cmp_ps(alpha, _mm256_setzero_ps(), _CMP_GT_OQ));
        const uint32_t hits = Bits(hit);
        if (hits != 0) {
            // The colour weight w = ratio·colour of the lanes that add something.
            __m256 w[3];
            if constexpr (Kind == SingleTableMarchKind::Emission) {
                if (emission == nullptr) {
                    w[0] = w[1] = w[2] = _mm256_mul_ps(vratio, one);
                } else {
                    const Table8 e = TableAddress8(emission, value);
                    __m256 colour[3];
                    TableColour8(emission, e, colour);
                    for (int a = 0; a < 3; ++a) w[a] = _mm256_mul_ps(vratio, colour[a]);
                }
            } else if (shadeInLanes) {
                __m256 colour[3];
                ShadeLanes<Mode>(m, hits, q, ax, ay, az, value, d, rng, colour);
                for (int a = 0; a < 3; ++a) w[a] = _mm256_mul_ps(vratio, colour[a]);
            } else {
                alignas(32) float lane[7][kRayCastingPacket];
                for (int a = 0; a < 3; ++a) {
                    _mm256_store_ps(lane[a], q[a]);
                    _mm256_store_ps(lane[3 + a], c[a]);
                }
                _mm256_store_ps(lane[6], value);
                alignas(32) float colour[3][kRayCastingPacket] = {};
                for (uint32_t bits = hits; bits != 0; bits &= bits - 1) {
                    const int i = __builtin_ctz(bits);
                    devDetail::Address3 address;
                    devDetail::clampLinearAddress(texture, lane[3][i], lane[4][i], lane[5][i], address);
                    ChannelValues values{0.0f, 0.0f, 0.0f, 0.0f};
                    (Mode == CLTF_FetchMode::OnlyMask1 ? values.mask1 : values.intensity) = lane[6][i];
                    const float3 qi{lane[0][i], lane[1][i], lane[2][i]};
                    const float3 di{P.d[0][i], P.d[1][i], P.d[2][i]};
                    const float3 col = SingleTableColour<Kind, Mode>(m, qi, di, values, address, rng[i]);
                    colour[0][i] = col.x;
                    colour[1][i] = col.y;
                    colour[2][i] = col.z;
                }
                for (int a = 0; a < 3; ++a) w[a] = _mm256_mul_ps(vratio, _mm256_load_ps(colour[a]));
            }
            // CompositeStep per lane.
            __m256 stepAlpha = alpha;
            if (ratio != 1.0f) {
                alignas(32) float lane[kRayCastingPacket];
                _mm256_store_ps(lane, alpha);
                for (uint32_t bits = hits; bits != 0; bits &= bits - 1) {
                    const int i = __builtin_ctz(bits);
                    lane[i] = StepOpacity(lane[i], ratio);
                }
                stepAlpha = _mm256_load_ps(lane);
            }
            const __m256 weight = _mm256_mul_ps(_mm256_sub_ps(one, A), stepAlpha);
            for (int a = 0; a < 3; ++a)
                C[a] = _mm256_blendv_ps(C[a], _mm256_add_ps(C[a], _mm256_mul_ps(weight, w[a])), hit);
            A = _mm256_blendv_ps(A, _mm256_add_ps(A, weight), hit);
            live = _mm256_andnot_ps(_mm256_and_ps(hit, _mm256_cmp_ps(A, opaque, _CMP_GE_OQ)), live);
        }
        // The next step, unless it would not advance t.
        k = _mm256_add_epi32(k, _mm256_set1_epi32(1));
        const __m256 next = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_cvtepi32_ps(k), vh));
        live = _mm256_and_ps(live, _mm256_cmp_ps(next, t, _CMP_GT_OQ));
    }
    for (int a = 0; a < 3; ++a) _mm256_store_ps(P.C[a], C[a]);
    _mm256_store_ps(P.A, A);
}

// The walks over the blocks of the lanes of P, each what BlockWalker makes of its
// skip's ray (through q0 − t0·d along d) at t0, with the same arithmetic per
// lane: the block of the point at t0 (clamped to the grid, SaturateToInt32 before
// the clamp), the direction's step per axis, the distance of the next border and
// between borders.
MV_AVX2 inline void StartBlockWalks8(const BlockOpacityRanges& b, RayPacket& P) {
    const uint3 n = VolumeBlockCount(b.resolution);
    const int counts[3] = {static_cast<int>(n.x), static_cast<int>(n.y), static_cast<int>(n.z)};
    const float spacing[3] = {b.voxelSpacing.x, b.voxelSpacing.y, b.voxelSpacing.z};
    const float side = static_cast<float>(kVolumeBlockSide);
    const __m256 t0 = _mm256_load_ps(P.t0), zero = _mm256_setzero_ps();
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int a = 0; a < 3; ++a) {
        const __m256 d = _mm256_load_ps(P.d[a]);
        const __m256 o = _mm256_sub_ps(_mm256_load_ps(P.q0[a]), _mm256_mul_ps(t0, d));
        const __m256 size = _mm256_set1_ps(side * spacing[a]);
        const __m256 u = _mm256_div_ps(_mm256_add_ps(o, _mm256_mul_ps(t0, d)), size);
        // SaturateToInt32: NaN 0, from 2^31 on INT32_MAX, from −2^31 down INT32_MIN
        // (what the conversion gives there, as for NaN, which the clamp makes 0).
        __m256i c = _mm256_cvttps_epi32(u);
        c = _mm256_blendv_epi8(c, _mm256_set1_epi32(2147483647),
                               _mm256_castps_si256(_mm256_cmp_ps(u, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ)));
        c = _mm256_min_epi32(_mm256_max_epi32(c, _mm256_setzero_si256()), _mm256_set1_epi32(counts[a] - 1));
        const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), d);
        const __m256 up = _mm256_cmp_ps(d, zero, _CMP_GT_OQ), down = _mm256_cmp_ps(d, zero, _CMP_LT_OQ);
        const __m256 cf = _mm256_cvtepi32_ps(c);
        const __m256 border = _mm256_blendv_ps(cf, _mm256_cvtepi32_ps(_mm256_add_epi32(c, _mm256_set1_epi32(1))), up);
        const __m256 exitAt = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(border, size), o), inv);
        const __m256 delta = _mm256_mul_ps(_mm256_blendv_ps(size, _mm256_xor_ps(size, sign), down), inv);
        const __m256 moves = _mm256_or_ps(up, down);
        const __m256i step = _mm256_or_si256(_mm256_and_si256(_mm256_castps_si256(up), _mm256_set1_epi32(1)),
                                             _mm256_castps_si256(down));  // −1 where down
        _mm256_store_si256(reinterpret_cast<__m256i*>(P.cell[a]), c);
        _mm256_store_si256(reinterpret_cast<__m256i*>(P.step[a]), step);
        _mm256_store_ps(P.exitAt[a],
                        _mm256_blendv_ps(_mm256_set1_ps(std::numeric_limits<float>::infinity()), exitAt, moves));
        _mm256_store_ps(P.delta[a], _mm256_and_ps(moves, delta));
    }
}

// SppOneFrame samples of the pixels `lanes` of a packet with the packet march.
template <int32_t Kind, int Mode>
MV_AVX2 void RayCastingPacketSamples(const EmissionAbsorptionMarch& m, const PixelIndex* pixel, uint32_t lanes,
                                     RNG* rng, int samples) {
    const Film_morvane& film = m.scene->m_Film;
    // Whether the lanes walk over the blocks (as a lane's EmptyBlockSkip would).
    const bool walks = EmptyBlockSkip::Walks(m.empty);
    for (int sample = 1; sample <= samples; ++sample) {
        RayPacket P{};
        float3 background[kRayCastingPacket];
        float4 out[kRayCastingPacket];
        for (int i = 0; i < kRayCastingPacket; ++i) {
            P.tFar[i] = 0.0f;
            if (!((lanes >> i) & 1u)) continue;
            CameraRay ray{};
            float tNear = 0.0f, tFar = 0.0f;
            if (!RayCastingSampleStart(m, pixel[i].x, pixel[i].y, rng[i], ray, background[i], tNear, tFar, out[i]))
                continue;
            float t0 = 0.0f;
            float3 q0{};
            MarchStart::Begin(m, ray, tNear, rng[i], t0, q0);
            P.t0[i] = t0;
            P.q0[0][i] = q0.x, P.q0[1][i] = q0.y, P.q0[2][i] = q0.z;
            P.d[0][i] = ray.direction.x, P.d[1][i] = ray.direction.y, P.d[2][i] = ray.direction.z;
            P.tFar[i] = tFar;
            P.k[i] = 0;
            // The lane's walk over the blocks (from the block of its first step; it
            // asks for that step before sampling).
            P.blockEnd[i] = walks ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
            P.marching |= 1u << i;
        }
        if (walks && P.marching != 0) {
            StartBlockWalks8(m.empty, P);
            P.walking = P.marching;
        }
        if (P.marching != 0) MarchPacket<Kind, Mode>(m, P, rng);
        for (int i = 0; i < kRayCastingPacket; ++i) {
            if (!((lanes >> i) & 1u)) continue;
            if ((P.marching >> i) & 1u)
                out[i] = RayCastingComposite(m, float4{P.C[0][i], P.C[1][i], P.C[2][i], P.A[i]}, background[i]);
            AccumulateSample(film, pixel[i].index, out[i], sample, false);
        }
    }
}

// The packet kernel: thread (x, y) of a block of 2 × 16 renders pixels 8x … 8x + 7
// of row y of its 16 × 16 tile; pixels outside the film write nothing, and nothing
// is written when SppOneFrame is 0. Each pixel is seeded and accumulated as the
// one-pixel kernel does it.
MV_AVX2 inline void EmissionAbsorption_RayCasting_Packet_DEVICE(const DevThread& t, const Scene_morvane* scene,
                                                                const OpacityTexelMask& mask,
                                                                const uint32_t* emptyBits = nullptr) {
    const Scene_morvane& s = *scene;
    PixelIndex pixel[kRayCastingPacket]{};
    RNG rng[kRayCastingPacket]{};
    uint32_t lanes = 0;
    int samples = 0;
    DevThread lane = t;
    lane.blockDim.x = t.blockDim.x * kRayCastingPacket;
    for (int i = 0; i < kRayCastingPacket; ++i) {
        lane.threadIdx.x = t.threadIdx.x * kRayCastingPacket + static_cast<unsigned>(i);
        if (BeginProgressivePixel(lane, s, pixel[i], samples, rng[i])) lanes |= 1u << i;
    }
    if (lanes == 0) return;
    const EmissionAbsorptionMarch m = MakeRayCastingMarch(s, mask, emptyBits);
    if (!PacketMarchServes(m)) {
        RayCastingPixelsOneByOne(m, pixel, lanes, rng, samples);
        return;
    }
    const bool mask1 = m.medium.opacityChannel == &m.medium.volume->m_Mask1;
    if (m.singleTable == SingleTableMarchKind::Emission) {
        if (mask1) {
            RayCastingPacketSamples<SingleTableMarchKind::Emission, CLTF_FetchMode::OnlyMask1>(m, pixel, lanes, rng,
                                                                                              samples);
        } else {
            RayCastingPacketSamples<SingleTableMarchKind::Emission, CLTF_FetchMode::OnlyIntensity>(m, pixel, lanes,
                                                                                                  rng, samples);
        }
    } else if (mask1) {
        RayCastingPacketSamples<SingleTableMarchKind::Shaded, CLTF_FetchMode::OnlyMask1>(m, pixel, lanes, rng,
                                                                                        samples);
    } else {
        RayCastingPacketSamples<SingleTableMarchKind::Shaded, CLTF_FetchMode::OnlyIntensity>(m, pixel, lanes, rng,
                                                                                            samples);
    }
}

#undef MV_AVX2
#undef MV_AVX2_INLINE

#endif  // MV_RAY_CASTING_PACKETS

}  // namespace MorvaneAlgorithm
