#include "MorvaneAlgorithm/RealTimeMoudle/RealTimePacket.h"

#include <immintrin.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>

#include "MorvaneAlgorithm/RealTimeMoudle/VolPathTracingRealTime.h"
#include "MorvaneAlgorithm/Visualizer/TexelLanes.h"

// AVX2 only, never FMA: a fused multiply-add would change the bits of the results.
#define MV_PACKET_AVX2 __attribute__((target("avx2")))
#define MV_PACKET_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace MorvaneAlgorithm {

namespace {

std::atomic<bool> g_PacketsAllowed{true};

constexpr unsigned kAllLanes = (1u << kRealTimePacket) - 1u;

// Whether the packet pre-pass reads the medium's opacity: the 16-bit texture and
// the linear table of the fast path, texel offsets in 32 bits, and at least two
// texels along x (a texel's right-hand neighbour is read with it, see Opacity8).
bool PacketReadsOpacity(const RealTimeMedium& m) {
    const DevTexture* t = m.shortIntensity;
    return t != nullptr && m.linearOpacity != nullptr && t->offsets32 && t->axis[0].size >= 2 &&
           t->axis[0].stride == 1;
}

// What Opacity8 needs of the medium, once per thread, in registers.
struct PacketOpacity {
    ShortTexels8 texels;  // the 16-bit texels, read two at a time
    __m256 invSpacing[3];
    __m256 invResolution[3];
    __m256 scale256[3];
    __m256 limit[3];
    __m256i lastIndex[3];
    __m256i row;
    __m256i slice;
    __m256 readDivisor;
    __m256 min;
    __m256 invRange;
    const float* table;
    __m256 tableScale256;
    __m256 tableLimit;
    __m256i tableLastIndex;
    bool tablePairs;  // at least two texels: the two texels of a read come as one pair
};

MV_PACKET_AVX2_INLINE PacketOpacity MakePacketOpacity(const RealTimeMedium& m) {
    const Volume_rt& v = *m.volume;
    const DevTexture* t = m.shortIntensity;
    const DevTexture* table = m.linearOpacity;
    PacketOpacity c;
    c.texels = ShortTexels8{reinterpret_cast<const int*>(t->data), _mm256_set1_epi32(t->shortSignBit),
                            _mm256_set1_ps(t->readMin)};
    const float invSpacing[3] = {v.m_InvVoxelSpacing.x, v.m_InvVoxelSpacing.y, v.m_InvVoxelSpacing.z};
    const float invResolution[3] = {v.m_InvResolution.x, v.m_InvResolution.y, v.m_InvResolution.z};
    for (int a = 0; a < 3; ++a) {
        c.invSpacing[a] = _mm256_set1_ps(invSpacing[a]);
        c.invResolution[a] = _mm256_set1_ps(invResolution[a]);
        c.scale256[a] = _mm256_set1_ps(t->clampScale256[a]);
        c.limit[a] = _mm256_set1_ps(t->clampLimit[a]);
        c.lastIndex[a] = _mm256_set1_epi32(t->clampLastIndex[a]);
    }
    c.row = _mm256_set1_epi32(static_cast<int>(t->axis[1].stride));
    c.slice = _mm256_set1_epi32(static_cast<int>(t->axis[2].stride));
    c.readDivisor = _mm256_set1_ps(t->readDivisor);
    c.min = _mm256_set1_ps(v.m_Intensity.min);
    c.invRange = _mm256_set1_ps(v.m_Intensity.invRange);
    c.table = reinterpret_cast<const float*>(table->data);
    c.tableScale256 = _mm256_set1_ps(table->axis[0].scale256);
    c.tableLimit = _mm256_set1_ps(table->axis[0].last256 + 0.5f);
    c.tableLastIndex = _mm256_set1_epi32(table->axis[0].size - 1);
    c.tablePairs = table->axis[0].size >= 2;
    return c;
}

// RealTimeOpacity on the fast path at eight volume-space points, a point per lane:
// the 16-bit trilinear fetch (sampleClampLinearShort3, its texel pairs along x
// read as one 32-bit element, see ShortTrilinear8) and the linear table read
// (sampleLinear1, its two texels read as one 64-bit pair per lane) with the same operations in the same order, so each lane gets
// the single read's bits.
MV_PACKET_AVX2_INLINE __m256 Opacity8(const PacketOpacity& c, __m256 px, __m256 py, __m256 pz) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 p[3] = {px, py, pz};
    Axis8 axis[3];
    for (int a = 0; a < 3; ++a) {
        // RealTimeTextureCoordinates, then clampLinearCorner's addressing
        const __m256 u = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(p[a], c.invSpacing[a]), half), c.invResolution[a]);
        axis[a] = ClampAxis8(u, c.scale256[a], c.limit[a], c.lastIndex[a]);
    }
    const __m256 raw =
        _mm256_div_ps(ShortTrilinear8(c.texels, axis[0], axis[1], axis[2], c.row, c.slice), c.readDivisor);
    // the table read at (raw·32767 − min)·invRange
    const __m256 x =
        _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(raw, _mm256_set1_ps(kShortTextureScale)), c.min), c.invRange);
    const Axis8 t = ClampAxis8(x, c.tableScale256, c.tableLimit, c.tableLastIndex);
    if (c.tablePairs) return TablePairRead8(c.table, t);
    // one texel: both reads are that texel
    return Blend8(LoadLanes8(c.table, t.i0), LoadLanes8(c.table, _mm256_sub_epi32(t.i0, t.more)), t.f);
}

// All lanes whose bit is set in `bits`, as a lane mask.
MV_PACKET_AVX2_INLINE __m256 LaneMask(unsigned bits) {
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i set = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), bit);
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(set, bit));
}

MV_PACKET_AVX2_INLINE unsigned Bits(__m256 mask) { return static_cast<unsigned>(_mm256_movemask_ps(mask)); }

// The lanes of `jump`, whose step is not known to lie in a non-empty block, ask
// their walker for the first step from theirs that may read a non-zero opacity
// (steps of `h` from their walk's start t0); their steps, distances and keep
// bounds follow. A lane
// whose answer is past 2^30 steps is far past its segment's end (segments span
// fewer than 10^6 steps) and leaves `active`.
MV_PACKET_AVX2_INLINE void AskWalkers(unsigned jump, EmptyBlockSkip* const* skip, const float* t0, float h,
                                      unsigned& active, __m256i& vk, __m256& vt, __m256& vKeep) {
    alignas(32) int k[kRealTimePacket];
    alignas(32) float t[kRealTimePacket], keep[kRealTimePacket];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), vk);
    _mm256_store_ps(t, vt);
    _mm256_store_ps(keep, vKeep);
    for (unsigned bits = jump; bits != 0; bits &= bits - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(bits));
        const int64_t next = skip[i]->FirstStep(k[i], t0[i], h);
        keep[i] = skip[i]->KeepsBelow();
        if (next > 0x3FFFFFFF) {
            active &= ~(1u << i);
            continue;
        }
        k[i] = static_cast<int>(next);
        t[i] = t0[i] + static_cast<float>(next) * h;
    }
    vk = _mm256_load_si256(reinterpret_cast<const __m256i*>(k));
    vt = _mm256_load_ps(t);
    vKeep = _mm256_load_ps(keep);
}

// The rays of a packet's lane marches, lane by lane as they are set up: origin,
// direction, segment [t0, tEnd], and the empty-block walker with the distance
// below which it vouches for every step. Lanes outside the packet march
// harmlessly in place and never ask their walker. The walkers live inside, so
// the object is not copied.
struct LaneRays {
    alignas(32) float o[3][kRealTimePacket] = {}, d[3][kRealTimePacket] = {};
    alignas(32) float t0[kRealTimePacket] = {}, tEnd[kRealTimePacket] = {}, keep[kRealTimePacket];
    float walkFrom[kRealTimePacket] = {};  // where each walker's steps are counted from
    alignas(EmptyBlockSkip) unsigned char skipStorage[kRealTimePacket][sizeof(EmptyBlockSkip)];
    EmptyBlockSkip* skip[kRealTimePacket] = {};
    unsigned active = 0;

    LaneRays() {
        for (float& k : keep) k = std::numeric_limits<float>::infinity();
    }
    LaneRays(const LaneRays&) = delete;
    LaneRays& operator=(const LaneRays&) = delete;

    void Add(unsigned i, const BlockOpacityRanges& empty, const CameraRay& ray, float start, float end) {
        Add(i, empty, ray, start, end, ray, start);
    }
    // A lane whose walker walks another ray (`walked`, from `walkStart`) than the
    // one it samples.
    void Add(unsigned i, const BlockOpacityRanges& empty, const CameraRay& ray, float start, float end,
             const CameraRay& walked, float walkStart) {
        o[0][i] = ray.origin.x;
        o[1][i] = ray.origin.y;
        o[2][i] = ray.origin.z;
        d[0][i] = ray.direction.x;
        d[1][i] = ray.direction.y;
        d[2][i] = ray.direction.z;
        t0[i] = start;
        tEnd[i] = end;
        walkFrom[i] = walkStart;
        skip[i] = new (skipStorage[i]) EmptyBlockSkip(empty, walked, walkStart);
        keep[i] = skip[i]->KeepsBelow();
        active |= 1u << i;
    }
};

// The steps of the lane marches of `rays` in registers: step k of a lane lies at
// t0 + k·h, each lane's walker asked when its step leaves the block it vouched for.
struct LaneSteps {
    LaneRays& rays;
    float h;
    __m256 vh, t0, tEnd, o[3], d[3], keep;
    __m256i k;

    MV_PACKET_AVX2_INLINE LaneSteps(LaneRays& r, float step) : rays(r), h(step) {
        vh = _mm256_set1_ps(step);
        t0 = _mm256_load_ps(r.t0);
        tEnd = _mm256_load_ps(r.tEnd);
        for (int a = 0; a < 3; ++a) {
            o[a] = _mm256_load_ps(r.o[a]);
            d[a] = _mm256_load_ps(r.d[a]);
        }
        keep = _mm256_load_ps(r.keep);
        k = _mm256_setzero_si256();
    }
    // The distance of each lane's current step, after the walkers of the lanes
    // whose step is not known to lie in a non-empty block have moved it.
    MV_PACKET_AVX2_INLINE __m256 Distance(unsigned& active) {
        __m256 t = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_cvtepi32_ps(k), vh));
        const unsigned jump = active & ~Bits(_mm256_cmp_ps(t, keep, _CMP_LT_OQ));
        if (jump != 0) AskWalkers(jump, rays.skip, rays.walkFrom, h, active, k, t, keep);
        return t;
    }
    // o + t·d per lane, axis a.
    MV_PACKET_AVX2_INLINE __m256 Along(__m256 t, int a) const { return _mm256_add_ps(o[a], _mm256_mul_ps(t, d[a])); }
    // The next step; lanes whose next step would not move t past `t` stop.
    MV_PACKET_AVX2_INLINE void Advance(__m256 t, unsigned& active) {
        const __m256i k1 = _mm256_add_epi32(k, _mm256_set1_epi32(1));
        active &= Bits(_mm256_cmp_ps(_mm256_add_ps(t0, _mm256_mul_ps(_mm256_cvtepi32_ps(k1), vh)), t, _CMP_GT_OQ));
        k = k1;
    }
};

// FindStretchEndBackwards for the lanes of `lanes`, which turned opaque at step
// opaqueAt: the backward searches from the last steps before their tFar marched
// together, each lane with its own walker on its reversed ray; the new ends
// replace the lanes' ends in `ends`.
MV_PACKET_AVX2 __m256 FindStretchEndsBackwards(const RealTimeMedium& m, const PacketOpacity& c,
                                              const RealTimePixel* px, unsigned lanes, __m256i opaqueAt, float H,
                                              __m256 ends) {
    alignas(32) int k[kRealTimePacket], last[kRealTimePacket] = {};
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), opaqueAt);
    LaneRays rays;
    for (unsigned n = 0; n < kRealTimePacket; ++n) {
        if (!(lanes >> n & 1u)) continue;
        const CameraRay& ray = px[n].ray;
        // the segment spans fewer than 10⁶ steps (countable), so every step number fits
        last[n] = static_cast<int>(LastStepBefore(px[n].tNear, px[n].tFar, H, k[n]));
        // the reversed ray's walk starts at the last step: −t(last)
        const float back0 = -(px[n].tNear + static_cast<float>(last[n]) * H);
        rays.Add(n, m.empty, ray, px[n].tNear, px[n].tFar, CameraRay{ray.origin, -ray.direction, 0.0f, 0.0f, 0},
                 back0);
    }
    const __m256 vH = _mm256_set1_ps(H), vt0 = _mm256_load_ps(rays.t0), vBack0 = _mm256_load_ps(rays.walkFrom);
    const __m256 ox = _mm256_load_ps(rays.o[0]), oy = _mm256_load_ps(rays.o[1]), oz = _mm256_load_ps(rays.o[2]);
    const __m256 dx = _mm256_load_ps(rays.d[0]), dy = _mm256_load_ps(rays.d[1]), dz = _mm256_load_ps(rays.d[2]);
    const __m256i vk = opaqueAt, vLast = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
    __m256i vi = _mm256_setzero_si256();
    __m256 vKeep = _mm256_load_ps(rays.keep);
    unsigned active = lanes;
    while (true) {
        active &= Bits(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_sub_epi32(vLast, vi), vk)));  // last − i > k
        if (active == 0) break;
        // on the reversed ray, step i lies at −t(last) + i·H
        __m256 vb = _mm256_add_ps(vBack0, _mm256_mul_ps(_mm256_cvtepi32_ps(vi), vH));
        const unsigned jump = active & ~Bits(_mm256_cmp_ps(vb, vKeep, _CMP_LT_OQ));
        // the walkers move their lanes' steps; a lane moved past step k (dropped there
        // or by the test below) has no non-empty step left
        if (jump != 0) AskWalkers(jump, rays.skip, rays.walkFrom, H, active, vi, vb, vKeep);
        const __m256i vj = _mm256_sub_epi32(vLast, vi);
        active &= Bits(_mm256_castsi256_ps(_mm256_cmpgt_epi32(vj, vk)));  // j ≤ k ends the search
        if (active == 0) break;
        const __m256 tj = _mm256_add_ps(vt0, _mm256_mul_ps(_mm256_cvtepi32_ps(vj), vH));
        const __m256 a = Opacity8(c, _mm256_add_ps(ox, _mm256_mul_ps(tj, dx)), _mm256_add_ps(oy, _mm256_mul_ps(tj, dy)),
                                  _mm256_add_ps(oz, _mm256_mul_ps(tj, dz)));
        const unsigned hit = active & Bits(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ));
        if (hit != 0) {
            ends = _mm256_blendv_ps(ends, tj, LaneMask(hit));
            active &= ~hit;
        }
        vi = _mm256_add_epi32(vi, _mm256_set1_epi32(1));
    }
    return ends;
}

// FindNonEmptyStretch for the pixels of `lanes` (their rays meet the box), one
// per lane: each lane takes the one-ray march's steps, its empty-block jumps (the
// lane's own walker, asked only when its step leaves the block it knows) and its
// backward search once opaque. A lane whose segment is too long to count its steps
// runs the one-ray march instead.
MV_PACKET_AVX2 void FindNonEmptyStretches(const RealTimeMedium& m, const RealTimePixel* px, unsigned lanes,
                                          RealTimeStretch* out) {
    const float H = RealTimeCoarseStep(*m.volume);
    for (unsigned i = 0; i < kRealTimePacket; ++i) out[i] = RealTimeStretch{false, 0.0f, 0.0f, 0.0f};
    if (!(H > 0.0f) || lanes == 0) return;
    const PacketOpacity c = MakePacketOpacity(m);
    LaneRays rays;
    for (unsigned i = 0; i < kRealTimePacket; ++i) {
        if (!(lanes >> i & 1u)) continue;
        const RealTimePixel& p = px[i];
        if (!RealTimeStepsCountable(p.tNear, p.tFar, H)) {
            out[i] = FindNonEmptyStretch(m, p.ray, p.tNear, p.tFar);
            continue;
        }
        rays.Add(i, m.empty, p.ray, p.tNear, p.tFar);
    }
    unsigned active = rays.active;
    const unsigned packed = active;
    LaneSteps steps(rays, H);
    const __m256 halfH = _mm256_set1_ps(0.5f * H), one = _mm256_set1_ps(1.0f);
    const __m256 G2 = _mm256_set1_ps(m.G2), opaque = _mm256_set1_ps(kRealTimeOpaque);
    __m256 Ac = _mm256_setzero_ps(), tStart = _mm256_setzero_ps(), tEnd = _mm256_setzero_ps();
    __m256 found = _mm256_setzero_ps();
    __m256i opaqueAt = _mm256_setzero_si256();
    unsigned turned = 0;
    while (active != 0) {
        const __m256 vt = steps.Distance(active);
        active &= Bits(_mm256_cmp_ps(vt, steps.tEnd, _CMP_LT_OQ));
        if (active == 0) break;
        const __m256 a = Opacity8(c, steps.Along(vt, 0), steps.Along(vt, 1), steps.Along(vt, 2));
        const __m256 hit = _mm256_and_ps(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ), LaneMask(active));
        const unsigned hits = Bits(hit);
        if (hits != 0) {
            tStart = _mm256_blendv_ps(tStart, _mm256_sub_ps(vt, halfH), _mm256_andnot_ps(found, hit));
            found = _mm256_or_ps(found, hit);
            tEnd = _mm256_blendv_ps(tEnd, vt, hit);
            const __m256 sum = _mm256_add_ps(Ac, _mm256_mul_ps(_mm256_mul_ps(G2, _mm256_sub_ps(one, Ac)), a));
            Ac = _mm256_blendv_ps(Ac, _mm256_min_ps(sum, one), hit);
            const unsigned done = hits & Bits(_mm256_cmp_ps(Ac, opaque, _CMP_GE_OQ));
            if (done != 0) {
                // the step at which each of these lanes turned opaque, for the backward search
                opaqueAt = _mm256_blendv_epi8(opaqueAt, steps.k, _mm256_castps_si256(LaneMask(done)));
                turned |= done;
                active &= ~done;
            }
        }
        steps.Advance(vt, active);
    }
    if (turned != 0) tEnd = FindStretchEndsBackwards(m, c, px, turned, opaqueAt, H, tEnd);
    alignas(32) float starts[kRealTimePacket], ends[kRealTimePacket], opacity[kRealTimePacket];
    _mm256_store_ps(starts, tStart);
    _mm256_store_ps(ends, tEnd);
    _mm256_store_ps(opacity, Ac);
    const unsigned foundBits = Bits(found);
    for (unsigned bits = packed; bits != 0; bits &= bits - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(bits));
        out[i] = RealTimeStretch{(foundBits >> i & 1u) != 0, starts[i], ends[i], opacity[i]};
    }
}

// MarchToDepth for the lanes of `lanes`, a march per lane along p + t·w from
// start[i] while t ≤ end[i] in steps of `step`, to the depth tau[i]: the lanes
// that reach it (with their last sampled point in x[i]). Each lane takes the
// one-ray march's steps and empty-block jumps; a lane whose segment is too long to
// count its steps, or a medium the packet cannot read, runs the one-ray march.
MV_PACKET_AVX2 unsigned MarchesToDepth(const RealTimeMedium& m, bool packet, unsigned lanes, const float3* p,
                                       const float3* w, const float* start, const float* end, float step,
                                       const float* tau, float3* x) {
    unsigned reached = 0;
    LaneRays rays;
    alignas(32) float target[kRealTimePacket] = {};
    for (unsigned i = 0; i < kRealTimePacket; ++i) {
        if (!(lanes >> i & 1u)) continue;
        if (!packet || !RealTimeStepsCountable(start[i], end[i], step)) {
            if (MarchToDepth(m, p[i], w[i], start[i], end[i], step, tau[i], x[i])) reached |= 1u << i;
            continue;
        }
        target[i] = tau[i];
        rays.Add(i, m.empty, CameraRay{p[i], w[i], 0.0f, 0.0f, 0}, start[i], end[i]);
    }
    unsigned active = rays.active;
    if (active == 0) return reached;
    const PacketOpacity c = MakePacketOpacity(m);
    LaneSteps steps(rays, step);
    const __m256 G2 = _mm256_set1_ps(m.G2), vTau = _mm256_load_ps(target);
    __m256 sigma = _mm256_setzero_ps();
    while (active != 0) {
        const __m256 vt = steps.Distance(active);
        active &= Bits(_mm256_cmp_ps(vt, steps.tEnd, _CMP_LE_OQ));
        if (active == 0) break;
        const __m256 px = steps.Along(vt, 0), py = steps.Along(vt, 1), pz = steps.Along(vt, 2);
        sigma = _mm256_add_ps(sigma, _mm256_mul_ps(G2, Opacity8(c, px, py, pz)));
        const unsigned deep = active & Bits(_mm256_cmp_ps(sigma, vTau, _CMP_GE_OQ));
        if (deep != 0) {
            alignas(32) float at[3][kRealTimePacket];
            _mm256_store_ps(at[0], px);
            _mm256_store_ps(at[1], py);
            _mm256_store_ps(at[2], pz);
            for (unsigned bits = deep; bits != 0; bits &= bits - 1) {
                const unsigned i = static_cast<unsigned>(__builtin_ctz(bits));
                x[i] = float3{at[0][i], at[1][i], at[2][i]};
            }
            reached |= deep;
            active &= ~deep;
        }
        steps.Advance(vt, active);
    }
    return reached;
}

// FinishRealTimePixel for the pixels of `pixels`: sample by sample, the camera
// rays' marches to their depths run together, then each lane's event is lit by
// its own light samples and shadow rays (those go in all directions and gain
// nothing from lanes). Every lane draws its random numbers in the one-pixel
// order.
MV_PACKET_AVX2 void FinishRealTimePixels(const Scene_realtime& s, const RealTimeMedium& m, bool packet,
                                         unsigned pixels, RealTimePixel* px, const RealTimeStretch* stretch) {
    const VisualizerParameters& vp = s.m_VisualizerParameters;
    RealTimeSums sums[kRealTimePacket];
    unsigned found = 0;
    for (unsigned i = 0; i < kRealTimePacket; ++i) {
        sums[i] = RealTimeSums{float3{0.0f, 0.0f, 0.0f}, float3{0.0f, 0.0f, 0.0f}, 0};
        if ((pixels >> i & 1u) && stretch[i].found) found |= 1u << i;
    }
    for (int n = 0; found != 0 && n < vp.SppOneFrame; ++n) {
        float3 o[kRealTimePacket], d[kRealTimePacket], x[kRealTimePacket];
        float start[kRealTimePacket], end[kRealTimePacket], tau[kRealTimePacket];
        for (unsigned bits = found; bits != 0; bits &= bits - 1) {
            const unsigned i = static_cast<unsigned>(__builtin_ctz(bits));
            const RealTimeSampleMarch march = BeginRealTimeSample(s, stretch[i], px[i].rng);
            o[i] = px[i].ray.origin;
            d[i] = px[i].ray.direction;
            start[i] = march.start;
            end[i] = stretch[i].tEnd;
            tau[i] = march.tau;
        }
        const unsigned events = MarchesToDepth(m, packet, found, o, d, start, end, vp.SamplingStepLength, tau, x);
        for (unsigned bits = events; bits != 0; bits &= bits - 1) {
            const unsigned i = static_cast<unsigned>(__builtin_ctz(bits));
            ++sums[i].events;
            LightRealTimeEvent(s, m, MakeRealTimeEvent(m, x[i]), d[i], px[i].rng, sums[i]);
        }
    }
    for (unsigned bits = pixels; bits != 0; bits &= bits - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(bits));
        WriteRealTimePixel(s, px[i], stretch[i], sums[i]);
    }
}

MV_PACKET_AVX2 void PacketKernel(const DevThread& t, const Scene_realtime* scene, const OpacityTexelMask& mask) {
    const Scene_realtime& s = *scene;
    const Film_rt& film = s.m_Film;
    const RealTimeMedium m = MakeRealTimeMedium(s, mask);
    // Lane i is the thread that pixel would have in the one-pixel kernel's grid.
    DevThread lane = t;
    lane.blockDim.x = t.blockDim.x * kRealTimePacket;
    RealTimePixel px[kRealTimePacket];
    unsigned pixels = 0, inBox = 0;
    for (unsigned i = 0; i < kRealTimePacket; ++i) {
        lane.threadIdx.x = t.threadIdx.x * kRealTimePacket + i;
        PixelIndex pixel{};
        if (!PixelFromThread(lane, static_cast<int>(film.width), static_cast<int>(film.height), pixel)) continue;
        pixels |= 1u << i;
        px[i] = BeginRealTimePixel(s, pixel);
        if (px[i].inBox) inBox |= 1u << i;
    }
    RealTimeStretch stretch[kRealTimePacket];
    const bool packet = PacketReadsOpacity(m);
    if (packet) {
        FindNonEmptyStretches(m, px, inBox, stretch);
    } else {
        for (unsigned i = 0; i < kRealTimePacket; ++i)
            stretch[i] = (inBox >> i & 1u) ? FindNonEmptyStretch(m, px[i].ray, px[i].tNear, px[i].tFar)
                                           : RealTimeStretch{false, 0.0f, 0.0f, 0.0f};
    }
    FinishRealTimePixels(s, m, packet, pixels & kAllLanes, px, stretch);
}

}  // namespace

bool RealTimePacketsSupported() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

void SetRealTimePacketsAllowed(bool allowed) { g_PacketsAllowed.store(allowed); }

bool RealTimePacketsAllowed() { return g_PacketsAllowed.load(); }

void Rendering_RealTimeRealisticDVR_Packet(const DevThread& t, const Scene_realtime* scene,
                                           const OpacityTexelMask& mask) {
    PacketKernel(t, scene, mask);
}

}  // namespace MorvaneAlgorithm
