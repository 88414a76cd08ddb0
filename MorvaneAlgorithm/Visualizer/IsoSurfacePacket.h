#pragma once
// The iso-surface kernel over packets of 4 × 2 neighbouring pixels: each kernel
// thread marches the rays of its eight pixels side by side, so that eight
// independent chains of skip lookups, jumps and reads run at once and each step
// addresses and blends the eight samples in vector registers. Every lane does
// exactly the arithmetic of the one-pixel kernel (IsoSurface_DEVICE) for its
// pixel, with its own random stream and its own film element: the frames are the
// same bit for bit.
//
// The lanes are GCC vector types of eight floats, one 256-bit register each in
// the kernel's entry, which is compiled for AVX2 without FMA (IsoSurface.cpp):
// the same per-lane IEEE operations as the one-pixel kernel, no multiply and add
// fused. (Split into SSE2 halves for the baseline they were slower than the
// one-pixel kernel, which stays the path of processors without AVX2.) Vectors are
// passed by reference only, so that no function's calling convention depends on
// the instruction set.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "MorvaneAlgorithm/Visualizer/IsoSurface.h"

namespace MorvaneAlgorithm {

constexpr int kIsoPacket = 8;  // pixels per kernel thread: 4 × 2 neighbours
constexpr int kIsoPacketWidth = 4, kIsoPacketHeight = 2;

typedef float IsoLanesF __attribute__((vector_size(32)));
typedef int32_t IsoLanesI __attribute__((vector_size(32)));

// What a lane's search is doing.
enum : uint8_t { kIsoLaneIdle = 0, kIsoLaneMarching = 1, kIsoLaneFound = 2 };

// The rays of a packet, lane by lane.
struct IsoPacketRays {
    IsoLanesF ox, oy, oz, dx, dy, dz;
};

// Lane l of `out` is devTex3D<float>(texture, cx[l], cy[l], cz[l]), bit for bit.
// Volumes of one float or 16-bit channel (linear, Clamp, offsets in 32 bits) are
// addressed and blended lane-parallel with the single fetch's operations in its
// order; other textures take one fetch per lane.
MV_FORCE_INLINE void FetchLanes(DevTextureObject texture, const IsoLanesF& cx, const IsoLanesF& cy,
                                const IsoLanesF& cz, IsoLanesF& out) {
    const IsoLanesF half = IsoLanesF{} + 0.5f;
    const DevTexture* tex = texture;
    if (tex == nullptr || !tex->offsets32 || !(tex->clampLinear || tex->clampLinearShort)) {
        for (int l = 0; l < kIsoPacket; ++l) out[l] = devTex3D<float>(texture, cx[l], cy[l], cz[l]);
        return;
    }
    // Per axis what devDetail::clampLinearCorner computes: the position in 1/256
    // texel steps clamped to [0.5, limit] (NaN → 0.5), the lower texel, whether the
    // upper one is the next, and the weight.
    IsoLanesI i0[3], more[3];
    IsoLanesF f[3];
    const IsoLanesF* c[3] = {&cx, &cy, &cz};
    for (int a = 0; a < 3; ++a) {
        IsoLanesF p = *c[a] * tex->clampScale256[a] - 127.5f;
        const IsoLanesF low = half, high = IsoLanesF{} + tex->clampLimit[a];
        p = p > low ? p : low;
        p = p < high ? p : high;
        const IsoLanesI q = __builtin_convertvector(p, IsoLanesI);
        i0[a] = q >> 8;
        more[a] = i0[a] < tex->clampLastIndex[a];
        f[a] = __builtin_convertvector(q & 255, IsoLanesF) * (1.0f / 256.0f);
    }
    const int32_t row = static_cast<int32_t>(tex->axis[1].stride), slice = static_cast<int32_t>(tex->axis[2].stride);
    const IsoLanesI base = i0[0] + i0[1] * row + i0[2] * slice;
    const IsoLanesI dx = more[0] & 1, dy = more[1] & row, dz = more[2] & slice;
    // Corners (r00, r10, r01, r11) at the lower x index, then at the upper one.
    const IsoLanesI o[8] = {base, base + dy, base + dz, base + dy + dz, base + dx, base + dx + dy, base + dx + dz,
                            base + dx + dy + dz};
    IsoLanesF s[8];
    if (tex->clampLinear) {
        const float* d = reinterpret_cast<const float*>(tex->data);
        for (int i = 0; i < 8; ++i)
            s[i] = IsoLanesF{d[o[i][0]], d[o[i][1]], d[o[i][2]], d[o[i][3]],
                             d[o[i][4]], d[o[i][5]], d[o[i][6]], d[o[i][7]]};
    } else {
        // 16-bit texels as stored (the sign bit, when they have one, weighing
        // −65536), each at least readMin, as devDetail::shortTexels converts them.
        const unsigned short* d = reinterpret_cast<const unsigned short*>(tex->data);
        const int32_t sign = tex->shortSignBit;
        const IsoLanesF lowest = IsoLanesF{} + tex->readMin;
        for (int i = 0; i < 8; ++i) {
            IsoLanesI raw = IsoLanesI{d[o[i][0]], d[o[i][1]], d[o[i][2]], d[o[i][3]],
                                      d[o[i][4]], d[o[i][5]], d[o[i][6]], d[o[i][7]]};
            raw = raw - ((raw & sign) << 1);
            const IsoLanesF value = __builtin_convertvector(raw, IsoLanesF);
            s[i] = value > lowest ? value : lowest;
        }
    }
    // Along x, then y, then z (devDetail::blendFractions).
    const IsoLanesF v00 = s[0] + f[0] * (s[4] - s[0]);
    const IsoLanesF v10 = s[1] + f[0] * (s[5] - s[1]);
    const IsoLanesF v01 = s[2] + f[0] * (s[6] - s[2]);
    const IsoLanesF v11 = s[3] + f[0] * (s[7] - s[3]);
    const IsoLanesF w0 = v00 + f[1] * (v10 - v00);
    const IsoLanesF w1 = v01 + f[1] * (v11 - v01);
    out = w0 + f[2] * (w1 - w0);
    if (tex->clampLinearShort) out = out / tex->readDivisor;
}

// The fetch at the point at distance t[l] along ray l (RawValueAlong).
MV_FORCE_INLINE void FetchAlongLanes(const VolumeInfo& v, DevTextureObject texture, const IsoPacketRays& r,
                                     const IsoLanesF& t, IsoLanesF& out) {
    const IsoLanesF px = r.ox + t * r.dx, py = r.oy + t * r.dy, pz = r.oz + t * r.dz;
    const IsoLanesF half = IsoLanesF{} + 0.5f;
    FetchLanes(texture, (px * v.m_InvVoxelSpacing.x + half) * v.m_InvResolution.x,
               (py * v.m_InvVoxelSpacing.y + half) * v.m_InvResolution.y,
               (pz * v.m_InvVoxelSpacing.z + half) * v.m_InvResolution.z, out);
}

// VolumeGradient at the hit point o + tHit[l]·d of every lane that found one
// (TextureGradient's six fetches and arithmetic, lane by lane).
MV_FORCE_INLINE void HitGradients(const VolumeInfo& v, const CameraRay (&ray)[kIsoPacket],
                                  const uint8_t (&state)[kIsoPacket], const float (&tHit)[kIsoPacket],
                                  VolumeGradientSample (&gradient)[kIsoPacket]) {
    IsoLanesF p[3];
    for (int l = 0; l < kIsoPacket; ++l) {
        const bool hit = state[l] == kIsoLaneFound;
        const float t = hit ? tHit[l] : 0.0f;
        p[0][l] = ray[l].origin.x + t * ray[l].direction.x;
        p[1][l] = ray[l].origin.y + t * ray[l].direction.y;
        p[2][l] = ray[l].origin.z + t * ray[l].direction.z;
    }
    const float invSpacing[3] = {v.m_InvVoxelSpacing.x, v.m_InvVoxelSpacing.y, v.m_InvVoxelSpacing.z};
    const float invResolution[3] = {v.m_InvResolution.x, v.m_InvResolution.y, v.m_InvResolution.z};
    IsoLanesF voxel[3], c[3];
    for (int a = 0; a < 3; ++a) {
        voxel[a] = p[a] * invSpacing[a];
        c[a] = (voxel[a] + 0.5f) * invResolution[a];
    }
    IsoLanesF g[3];
    for (int a = 0; a < 3; ++a) {
        IsoLanesF below[3] = {c[0], c[1], c[2]}, above[3] = {c[0], c[1], c[2]};
        below[a] = (voxel[a] - 1.1f + 0.5f) * invResolution[a];
        above[a] = (voxel[a] + 1.1f + 0.5f) * invResolution[a];
        IsoLanesF lower, upper;
        FetchLanes(v.m_Intensity.texture, below[0], below[1], below[2], lower);
        FetchLanes(v.m_Intensity.texture, above[0], above[1], above[2], upper);
        g[a] = lower - upper;
    }
    for (int l = 0; l < kIsoPacket; ++l) {
        const float3 gl{g[0][l], g[1][l], g[2][l]};
        gradient[l] = VolumeGradientSample{gl, std::sqrt(dot(gl, gl))};
    }
}

// BelowUntil for every lane at distance t[l] along its ray, the lane's octant
// plane starting `planeOffset[l]` bytes into the distances (the grid's eight
// planes of blocks must number fewer than 2³¹): `end` is what BelowUntil returns,
// `exit` what it gives as blockExit where that is −1. The same operations per
// lane as BelowUntil; lanes that ask nothing compute harmless values (every
// position is clamped to the grid).
MV_FORCE_INLINE void PacketBelowUntil(const IsoSurfaceSkip& skip, const IsoLanesI& planeOffset,
                                      const IsoPacketRays& r, const IsoLanesF (&inv)[3], const IsoLanesF& t,
                                      IsoLanesF& end, IsoLanesF& exit) {
    const IsoLanesF* o[3] = {&r.ox, &r.oy, &r.oz};
    const IsoLanesF* d[3] = {&r.dx, &r.dy, &r.dz};
    const IsoLanesF zero = IsoLanesF{};
    const IsoLanesI none = IsoLanesI{};
    IsoLanesI cell[3];
    for (int a = 0; a < 3; ++a) {
        IsoLanesF c = (*o[a] + t * *d[a]) * skip.invBlockSize[a];
        c = c > zero ? c : zero;
        const IsoLanesF last = zero + static_cast<float>(skip.count[a] - 1);
        c = c < last ? c : last;
        cell[a] = __builtin_convertvector(c, IsoLanesI);
    }
    const IsoLanesI index = planeOffset + (cell[2] * skip.count[1] + cell[1]) * skip.count[0] + cell[0];
    IsoLanesI D;
    for (int l = 0; l < kIsoPacket; ++l) D[l] = skip.distance[index[l]];
    const IsoLanesI reach = D > none ? D - 1 : none;
    IsoLanesF e = zero + std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a) {
        // The face the ray leaves through; none on an edge of the grid.
        const IsoLanesI lastCell = cell[a] + reach, firstCell = cell[a] - reach;
        const IsoLanesI up = *d[a] > zero, down = *d[a] < zero;
        const IsoLanesI crosses = (up & (lastCell < skip.count[a] - 1)) | (down & (firstCell > 0));
        const IsoLanesI faceIndex = up ? lastCell + 1 : firstCell;
        const IsoLanesF face = __builtin_convertvector(faceIndex, IsoLanesF) * skip.blockSize[a];
        const IsoLanesF ta = (face - *o[a]) * inv[a];
        e = crosses ? (ta < e ? ta : e) : e;
    }
    exit = e;
    end = D == none ? zero - 1.0f : (e > zero ? e : zero);
}

// BracketAndBisect for the lanes that are marching (state kIsoLaneMarching on
// entry): each lane takes the steps, skip lookups, jumps and bisections of the
// one-ray search along its own ray, and ends kIsoLaneFound with tHit[l], or idle.
// Each step, the lanes that must ask their skip distances do so in rounds of one
// lookup per lane, addressed together (their chains are independent), then all
// lanes read their samples together.
template <typename Below, typename Above>
MV_FORCE_INLINE void PacketBracketAndBisect(const VolumeInfo& v, const VolumeChannelData& channel,
                                            const CameraRay (&ray)[kIsoPacket], const float (&tNear)[kIsoPacket],
                                            const float (&tFar)[kIsoPacket], float h, const Below& below,
                                            const Above& above, const IsoSurfaceSkip* skip,
                                            uint8_t (&state)[kIsoPacket], float (&tHit)[kIsoPacket]) {
    const DevTextureObject texture = channel.texture;
    IsoPacketRays r;
    const uint8_t* plane[kIsoPacket];
    float3 invD[kIsoPacket];
    int64_t k[kIsoPacket];
    float readUntil[kIsoPacket];
    bool previousBelow[kIsoPacket];
    alignas(32) float t[kIsoPacket], lo[kIsoPacket], hi[kIsoPacket];
    const float invH = 1.0f / h;
    IsoLanesI planeOffset{};
    for (int l = 0; l < kIsoPacket; ++l) {
        r.ox[l] = ray[l].origin.x;
        r.oy[l] = ray[l].origin.y;
        r.oz[l] = ray[l].origin.z;
        r.dx[l] = ray[l].direction.x;
        r.dy[l] = ray[l].direction.y;
        r.dz[l] = ray[l].direction.z;
        plane[l] = IsoSkipPlane(skip, ray[l].direction);
        invD[l] = InverseDirection(ray[l].direction);
        k[l] = 0;
        t[l] = IsoSampleDistance(tNear[l], 0, h);
        readUntil[l] = -std::numeric_limits<float>::infinity();
        previousBelow[l] = true;
        lo[l] = hi[l] = 0.0f;
        if (plane[l] != nullptr) planeOffset[l] = static_cast<int32_t>(plane[l] - skip->distance);
    }
    const IsoLanesF one = IsoLanesF{} + 1.0f;
    const IsoLanesF inv[3] = {one / r.dx, one / r.dy, one / r.dz};  // InverseDirection, lane by lane
    // The lanes ask their distances together while the planes' bytes are addressable
    // in 32 bits, else one by one.
    const bool vectorLookups = skip != nullptr && skip->distance != nullptr &&
                               int64_t(kIsoSkipOctants) * skip->count[0] * skip->count[1] * skip->count[2] <
                                   int64_t(std::numeric_limits<int32_t>::max());
    for (;;) {
        // SkipToRead for every lane, in rounds of one question per lane that asks,
        // so that the lanes' questions are in flight together.
        bool ask[kIsoPacket];
        bool asking = false;
        for (int l = 0; l < kIsoPacket; ++l) {
            ask[l] = state[l] == kIsoLaneMarching && plane[l] != nullptr && !(t[l] < readUntil[l]);
            asking = asking || ask[l];
        }
        while (asking) {
            asking = false;
            IsoLanesF endv, exitv;
            if (vectorLookups) {
                IsoLanesF tv;
                std::memcpy(&tv, t, sizeof(tv));
                PacketBelowUntil(*skip, planeOffset, r, inv, tv, endv, exitv);
            }
            for (int l = 0; l < kIsoPacket; ++l) {
                if (!ask[l]) continue;
                IsoSkipStep step;
                if (vectorLookups) {
                    const float end = endv[l];
                    if (end < 0.0f) {
                        readUntil[l] = exitv[l];
                        step = IsoSkipStep::Read;
                    } else {
                        step = JumpPast(end, tNear[l], tFar[l], h, invH, k[l], t[l]);
                    }
                } else {
                    step = SkipAhead(*skip, plane[l], ray[l], invD[l], tNear[l], tFar[l], h, invH, k[l], t[l],
                                     readUntil[l]);
                }
                if (step == IsoSkipStep::Jumped) {
                    previousBelow[l] = true;
                    ask[l] = !(t[l] < readUntil[l]);
                } else {
                    if (step == IsoSkipStep::Ended) state[l] = kIsoLaneIdle;
                    ask[l] = false;
                }
                asking = asking || ask[l];
            }
        }
        bool marching = false;
        for (int l = 0; l < kIsoPacket; ++l) marching = marching || state[l] == kIsoLaneMarching;
        if (!marching) break;

        IsoLanesF tv, sv;
        std::memcpy(&tv, t, sizeof(tv));
        FetchAlongLanes(v, texture, r, tv, sv);
        for (int l = 0; l < kIsoPacket; ++l) {
            if (state[l] != kIsoLaneMarching) continue;
            const float s = sv[l];
            if (k[l] > 0 && above(s) && previousBelow[l]) {
                state[l] = kIsoLaneFound;
                lo[l] = IsoSampleDistance(tNear[l], k[l] - 1, h);
                hi[l] = t[l];
                continue;
            }
            previousBelow[l] = below(s);
            const float tNext = IsoSampleDistance(tNear[l], k[l] + 1, h);
            if (k[l] > 0 && (!(tNext <= tFar[l]) || !(tNext > t[l]))) {
                state[l] = kIsoLaneIdle;
                continue;
            }
            ++k[l];
            t[l] = tNext;
        }
    }
    // The seven bisections of BracketAndBisect for all lanes at once (the lanes
    // without a bracket bisect [0, 0] and are not read). One at a time: the lanes
    // already give each round eight independent reads, and the brackets are those
    // of the two-at-a-time halvings.
    bool found = false;
    for (int l = 0; l < kIsoPacket; ++l) found = found || state[l] == kIsoLaneFound;
    if (!found) return;
    IsoLanesF l8, h8;
    std::memcpy(&l8, lo, sizeof(l8));
    std::memcpy(&h8, hi, sizeof(h8));
    const IsoLanesF half = IsoLanesF{} + 0.5f;
    for (int i = 0; i < 7; ++i) {
        const IsoLanesF m = half * (l8 + h8);
        IsoLanesF sm;
        FetchAlongLanes(v, texture, r, m, sm);
        IsoLanesI belowM;
        for (int l = 0; l < kIsoPacket; ++l) belowM[l] = below(sm[l]) ? -1 : 0;
        l8 = belowM ? m : l8;
        h8 = belowM ? h8 : m;
    }
    const IsoLanesF hit = half * (l8 + h8);
    for (int l = 0; l < kIsoPacket; ++l)
        if (state[l] == kIsoLaneFound) tHit[l] = hit[l];
}

// The iso-surface search of FindIsoSurface for the marching lanes.
MV_FORCE_INLINE void FindIsoSurfacePacket(const VolumeInfo& v, int mode, float isoValue,
                                          const CameraRay (&ray)[kIsoPacket], const float (&tNear)[kIsoPacket],
                                          const float (&tFar)[kIsoPacket], const IsoSurfaceSkip* skip,
                                          uint8_t (&state)[kIsoPacket], float (&tHit)[kIsoPacket]) {
    const bool searched =
        WithIsoSearch(v, mode, isoValue,
                      [&](const VolumeChannelData& channel, float h, const auto& below, const auto& above)
                          __attribute__((always_inline)) {
            PacketBracketAndBisect(v, channel, ray, tNear, tFar, h, below, above, skip, state, tHit);
            return true;
        });
    if (!searched)
        for (uint8_t& s : state) s = kIsoLaneIdle;
}

// normalizeOrZero lane by lane.
MV_FORCE_INLINE void NormalizeLanes(IsoLanesF& x, IsoLanesF& y, IsoLanesF& z) {
    const IsoLanesF zero{}, one = zero + 1.0f;
    const IsoLanesF lengthSquared = x * x + y * y + z * z;
    IsoLanesF root;
    for (int l = 0; l < kIsoPacket; ++l) root[l] = sqrtf(lengthSquared[l]);
    const IsoLanesF inv = one / root;
    const IsoLanesI none = lengthSquared == zero;
    x = none ? zero : x * inv;
    y = none ? zero : y * inv;
    z = none ? zero : z * inv;
}

// The upper-left 3 × 3 block of a transform applied to vectors lane by lane
// (Transform::ApplyToVector).
MV_FORCE_INLINE void ApplyToVectorLanes(const Transform& m, IsoLanesF& x, IsoLanesF& y, IsoLanesF& z) {
    const IsoLanesF a = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z;
    const IsoLanesF b = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z;
    const IsoLanesF c = m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z;
    x = a;
    y = b;
    z = c;
}

// StartIsoSurfaceRay for the valid lanes (the others get an empty ray outside the
// box). For the pinhole perspective camera, the film points, the two transforms,
// both normalisations and the box test run lane-parallel with the operations of
// GenerateCameraRay, ToVolumeSpace and IntersectVolumeBox (every lane's ray starts
// at the same point); each lane draws its own random numbers and asks the visible
// lights and the background as StartIsoSurfaceRay does. Other cameras start lane
// by lane.
MV_FORCE_INLINE void StartIsoSurfaceRays(const Scene_morvane& s, const PixelIndex (&pixel)[kIsoPacket],
                                         const bool (&valid)[kIsoPacket], RNG (&rng)[kIsoPacket],
                                         IsoSurfaceRay (&r)[kIsoPacket]) {
    const Camera& camera = s.m_Camera;
    if (camera.m_CameraType != 0 || camera.m_LensRadius > 0.0f) {
        for (int l = 0; l < kIsoPacket; ++l)
            r[l] = valid[l] ? StartIsoSurfaceRay(s, pixel[l].x, pixel[l].y, rng[l]) : IsoSurfaceRay{};
        return;
    }
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    IsoLanesF fx, fy;
    for (int l = 0; l < kIsoPacket; ++l) {
        const int x = valid[l] ? pixel[l].x : 0, y = valid[l] ? pixel[l].y : 0;
        fx[l] = static_cast<float>(x) + 0.5f;
        fy[l] = static_cast<float>(y) + 0.5f;
        if (!valid[l]) continue;
        if (camera.m_PixelJittering) {
            fx[l] = static_cast<float>(x) + rng[l].Next();
            fy[l] = static_cast<float>(y) + rng[l].Next();
        }
        rng[l].Next();  // the lens draws, taken without a lens too
        rng[l].Next();
    }
    // Raster2Camera.ApplyToPoint of (fx, fy, 0), then normalised.
    const Transform& rc = camera.Raster2Camera;
    const IsoLanesF zero{}, one = zero + 1.0f;
    const IsoLanesF xp = rc.m[0][0] * fx + rc.m[0][1] * fy + rc.m[0][2] * zero + rc.m[0][3];
    const IsoLanesF yp = rc.m[1][0] * fx + rc.m[1][1] * fy + rc.m[1][2] * zero + rc.m[1][3];
    const IsoLanesF zp = rc.m[2][0] * fx + rc.m[2][1] * fy + rc.m[2][2] * zero + rc.m[2][3];
    const IsoLanesF wp = rc.m[3][0] * fx + rc.m[3][1] * fy + rc.m[3][2] * zero + rc.m[3][3];
    const IsoLanesI unit = wp == one;
    const IsoLanesF invW = one / wp;
    IsoLanesF dx = unit ? xp : xp * invW, dy = unit ? yp : yp * invW, dz = unit ? zp : zp * invW;
    NormalizeLanes(dx, dy, dz);
    // Into the world (the origin a point, the same for every lane), then into the
    // volume's space and normalised.
    const float3 worldOrigin = camera.Camera2World.ApplyToPoint(float3{0.0f, 0.0f, 0.0f});
    const float3 origin = v.m_WorldToVolume.ApplyToPoint(worldOrigin);
    ApplyToVectorLanes(camera.Camera2World, dx, dy, dz);
    IsoLanesF vx = dx, vy = dy, vz = dz;
    ApplyToVectorLanes(v.m_WorldToVolume, vx, vy, vz);
    NormalizeLanes(vx, vy, vz);
    IsoLanesF tMax;
    for (int l = 0; l < kIsoPacket; ++l) {
        tMax[l] = kCameraRayReach;
        if (!valid[l]) {
            r[l] = IsoSurfaceRay{};
            continue;
        }
        r[l].ray = CameraRay{origin, float3{vx[l], vy[l], vz[l]}, kFirstSegmentStart, kCameraRayReach, 0};
        float3 background{0.0f, 0.0f, 0.0f};
        float reach = kCameraRayReach;  // a vector lane cannot bind to a reference (clang)
        if (!IntersectVisibleLights(r[l].ray, s.m_VisLightManager, background, reach))
            background = LookupBackground(float3{dx[l], dy[l], dz[l]}, s.m_HdrEnvironmentLight);
        tMax[l] = reach;
        r[l].behind = s.m_Film.alphaBackground ? float3{0.0f, 0.0f, 0.0f} : background;
    }
    // IntersectVolumeBox lane by lane (a lane that fails early in the scalar test
    // fails here at the end: its t0 only grows and its t1 only shrinks).
    const float o[3] = {origin.x, origin.y, origin.z};
    const float lo[3] = {v.m_Bound.Min.x, v.m_Bound.Min.y, v.m_Bound.Min.z};
    const float hi[3] = {v.m_Bound.Max.x, v.m_Bound.Max.y, v.m_Bound.Max.z};
    const IsoLanesF inv[3] = {one / vx, one / vy, one / vz};
    IsoLanesF t0 = zero + kFirstSegmentStart, t1 = tMax;
    IsoLanesI outside{};
    for (int a = 0; a < 3; ++a) {
        const IsoLanesF ta = (lo[a] - o[a]) * inv[a];
        const IsoLanesF tb = (hi[a] - o[a]) * inv[a];
        const IsoLanesI order = ta < tb;
        const IsoLanesF entry = order ? ta : tb, exit = order ? tb : ta;
        t0 = entry > t0 ? entry : t0;
        t1 = exit < t1 ? exit : t1;
        outside |= t0 > t1;
    }
    outside |= t0 > tMax;
    const IsoLanesF tNear = t0 > zero ? t0 : zero;
    for (int l = 0; l < kIsoPacket; ++l) {
        r[l].inBox = valid[l] && outside[l] == 0;
        r[l].tNear = r[l].inBox ? tNear[l] : 0.0f;
        r[l].tFar = r[l].inBox ? t1[l] : 0.0f;
    }
}

// The kernel body of one thread: pixels x0 … x0 + 3 of rows y0 and y0 + 1, where
// lane l stands for the one-pixel kernel's thread of pixel (x0 + l mod 4,
// y0 + l div 4) (same block, thread indices scaled by the packet's sides), so
// that it has that thread's pixel, surplus test,
// samples and random stream. Per sample: every lane's camera ray, the search of
// all lanes together, every lane's shading and film element.
MV_FORCE_INLINE void IsoSurfacePacketBody(const DevThread& t, const Scene_morvane* scene, const IsoSurfaceSkip* skip) {
    const Scene_morvane& s = *scene;
    const Film_morvane& film = s.m_Film;
    const VisualizerParameters& p = s.m_VisualizerParameters;
    PixelIndex pixel[kIsoPacket];
    RNG rng[kIsoPacket];
    bool valid[kIsoPacket];
    int samples = 0;
    bool any = false;
    for (int l = 0; l < kIsoPacket; ++l) {
        DevThread lane = t;
        lane.blockDim.x = t.blockDim.x * kIsoPacketWidth;
        lane.blockDim.y = t.blockDim.y * kIsoPacketHeight;
        lane.threadIdx.x = t.threadIdx.x * kIsoPacketWidth + static_cast<unsigned>(l % kIsoPacketWidth);
        lane.threadIdx.y = t.threadIdx.y * kIsoPacketHeight + static_cast<unsigned>(l / kIsoPacketWidth);
        valid[l] = BeginProgressivePixel(lane, s, pixel[l], samples, rng[l]);
        any = any || valid[l];
    }
    if (!any) return;
    for (int k = 1; k <= samples; ++k) {
        IsoSurfaceRay r[kIsoPacket];
        CameraRay ray[kIsoPacket];
        float tNear[kIsoPacket], tFar[kIsoPacket], tHit[kIsoPacket];
        uint8_t state[kIsoPacket];
        StartIsoSurfaceRays(s, pixel, valid, rng, r);
        for (int l = 0; l < kIsoPacket; ++l) {
            state[l] = r[l].inBox ? kIsoLaneMarching : kIsoLaneIdle;
            tHit[l] = 0.0f;
            ray[l] = r[l].ray;
            tNear[l] = r[l].tNear;
            tFar[l] = r[l].tFar;
        }
        FindIsoSurfacePacket(s.m_Volume.m_VolumeInfo, p.IsoSurfaceMode, p.IsoSurfaceValue, ray, tNear, tFar, skip,
                             state, tHit);
        bool found = false;
        for (int l = 0; l < kIsoPacket; ++l) found = found || state[l] == kIsoLaneFound;
        VolumeGradientSample gradient[kIsoPacket];
        if (found) HitGradients(s.m_Volume.m_VolumeInfo, ray, state, tHit, gradient);
        for (int l = 0; l < kIsoPacket; ++l) {
            if (!valid[l]) continue;
            const bool hit = state[l] == kIsoLaneFound;
            AccumulateSample(film, pixel[l].index,
                             FinishIsoSurfaceSample(s, r[l], hit, tHit[l], rng[l], hit ? &gradient[l] : nullptr), k,
                             false);
        }
    }
}

}  // namespace MorvaneAlgorithm
