#pragma once
// Stepping over empty space in fixed-step marches. When the opacity at a point is
// one linearly filtered table read at one channel's value, the host hands the
// kernel which texels of that table are not zero (OpacityTexelMask). Together
// with the channel's block ranges (the smallest and largest voxel of every block
// of 8³ voxels and the voxels one step around it) a march can tell the blocks in
// which every sample reads zero opacity and jump over them to its first step past
// them. Such steps add nothing, draw no random number and stop nothing, so a march
// that skips them gives what the plain march gives, bit for bit.
#include <cmath>
#include <cstdint>
#include <limits>

#include "MorvaneAlgorithm/DataMapper/CLTF.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"

namespace MorvaneAlgorithm {

// Which texels of an opacity table are not zero. Made on the host from the
// table's host copy before a launch (MakeOpacityTexelMask).
constexpr int kZeroStretches = 4;

struct OpacityTexelMask {
    uint64_t nonZero[2];  // bit k: texel k of the table is not zero
    int32_t texels;       // texels of the table (at most 128); 0: no mask
    // The widest stretches [x, y] of table coordinates whose every filtered read
    // blends zero texels only, with a texel to spare on either side (±∞ where
    // the stretch reaches an end of the table, which clamp addressing extends);
    // made from the bits by FindZeroStretches.
    int32_t zeroStretches;
    float2 zeroStretch[kZeroStretches];
};

// Fills the zero stretches of a mask from its bits.
void FindZeroStretches(OpacityTexelMask& mask);

// The mask of the Opacity table of `channel`'s slot in `cltf`, with its zero
// stretches; no mask (0 texels) when the slot has no host table or more than
// 128 texels.
OpacityTexelMask MakeOpacityTexelMask(const CLTF& cltf, int channel);

// One channel's block ranges with the normalisation its samples go through before
// the table read, (v − min)·invRange, v in the units of the ranges.
struct BlockOpacityRanges {
    const float2* ranges;  // null: nothing is skipped
    float min;
    float invRange;
    OpacityTexelMask mask;
    uint3 resolution;      // of the channel's voxel grid
    float3 voxelSpacing;   // volume units per voxel
    // Optional: the answer of BlockReadsZeroOpacity for every block, one bit each
    // (bit i % 32 of word i / 32), made once for these ranges and this mask
    // (MakeDeviceEmptyBlockBits), so that a walk tests a bit instead of comparing
    // the block's range with every zero stretch. Null: the walk compares.
    const uint32_t* emptyBits = nullptr;
};

// The block ranges of the channel an opacity table reads (null: nothing to skip)
// with that table's mask.
MV_HOST_DEVICE BlockOpacityRanges MakeBlockOpacityRanges(const VolumeInfo& v, const VolumeChannelData* channel,
                                                         const OpacityTexelMask& mask) {
    return BlockOpacityRanges{channel != nullptr ? channel->blockRange : nullptr,
                              channel != nullptr ? channel->min : 0.0f,
                              channel != nullptr ? channel->invRange : 0.0f,
                              mask,
                              v.m_Resolution,
                              v.m_VoxelSpacing};
}

// Whether a block whose raw values lie in [range.x, range.y] can only read zero
// opacity: the table is read at u = (v − min)·invRange, which is monotonic in v,
// so the block's reads lie in [u(range.x), u(range.y)]; empty when that lies in a
// zero stretch of the mask. A NaN bound is never inside one.
MV_FORCE_INLINE bool BlockReadsZeroOpacity(const OpacityTexelMask& mask, float min, float invRange,
                                           const float2& range) {
    const float lo = (range.x - min) * invRange, hi = (range.y - min) * invRange;
    for (int k = 0; k < mask.zeroStretches; ++k)
        if (lo >= mask.zeroStretch[k].x && hi <= mask.zeroStretch[k].y) return true;
    return false;
}

// Whether block `index` of `b` reads only zero opacity: its bit where the bits
// are made, else its range compared with the mask.
MV_FORCE_INLINE bool BlockIsEmpty(const BlockOpacityRanges& b, uint32_t index) {
    if (b.emptyBits != nullptr) return (b.emptyBits[index >> 5] >> (index & 31u)) & 1u;
    return BlockReadsZeroOpacity(b.mask, b.min, b.invRange, b.ranges[index]);
}

// The device copy of the empty-block bits of `b` (BlockOpacityRanges::emptyBits),
// with a spare word after the last; null (nothing made) when `b` has no ranges or
// no mask, or the memory cannot be had. The caller frees it with devFree.
uint32_t* MakeDeviceEmptyBlockBits(const BlockOpacityRanges& b);

// The empty-block bits of one renderer kept from frame to frame: made anew only
// when the block ranges (their copy, see BlockRangesMade), their normalisation or
// the table's mask change.
class EmptyBlockBits {
public:
    EmptyBlockBits() = default;
    ~EmptyBlockBits();
    EmptyBlockBits(const EmptyBlockBits&) = delete;
    EmptyBlockBits& operator=(const EmptyBlockBits&) = delete;

    // The bits of `b` (null when none can be made).
    const uint32_t* For(const BlockOpacityRanges& b);

private:
    uint32_t* m_Bits = nullptr;
    const float2* m_Ranges = nullptr;
    uint64_t m_RangesMade = 0;
    uint3 m_Resolution{0, 0, 0};
    float m_Min = 0.0f, m_InvRange = 0.0f;
    OpacityTexelMask m_Mask{};
};

// The blocks of a block grid along one ray, one after the other (a 3-D digital
// differential analyser over blocks of kVolumeBlockSide voxels): the current block
// and the distance at which the ray leaves it.
struct BlockWalker {
    int cell[3];
    int step[3];
    int count[3];
    float exitAt[3];  // distance of the next block border on each axis
    float delta[3];   // distance between two borders on each axis

    // Starts at the block holding the point at distance t (clamped to the grid).
    MV_HOST_DEVICE BlockWalker(const uint3& resolution, const float3& spacing, const CameraRay& ray, float t) {
        const uint3 n = VolumeBlockCount(resolution);
        const float side = static_cast<float>(kVolumeBlockSide);
        const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z}, d[3] = {ray.direction.x, ray.direction.y,
                                                                              ray.direction.z};
        const float size[3] = {side * spacing.x, side * spacing.y, side * spacing.z};
        const int counts[3] = {static_cast<int>(n.x), static_cast<int>(n.y), static_cast<int>(n.z)};
        for (int a = 0; a < 3; ++a) {
            count[a] = counts[a];
            const int c = SaturateToInt32((o[a] + t * d[a]) / size[a]);  // truncation is floor inside the grid
            cell[a] = c < 0 ? 0 : (c >= count[a] ? count[a] - 1 : c);
            const float inv = 1.0f / d[a];
            if (d[a] > 0.0f) {
                step[a] = 1;
                exitAt[a] = (static_cast<float>(cell[a] + 1) * size[a] - o[a]) * inv;
                delta[a] = size[a] * inv;
            } else if (d[a] < 0.0f) {
                step[a] = -1;
                exitAt[a] = (static_cast<float>(cell[a]) * size[a] - o[a]) * inv;
                delta[a] = -size[a] * inv;
            } else {
                step[a] = 0;
                exitAt[a] = std::numeric_limits<float>::infinity();
                delta[a] = 0.0f;
            }
        }
    }
    MV_HOST_DEVICE BlockWalker(const VolumeInfo& v, const CameraRay& ray, float t)
        : BlockWalker(v.m_Resolution, v.m_VoxelSpacing, ray, t) {}

    MV_FORCE_INLINE float Exit() const {
        const float e = exitAt[0] < exitAt[1] ? exitAt[0] : exitAt[1];
        return e < exitAt[2] ? e : exitAt[2];
    }
    MV_FORCE_INLINE uint32_t Index() const {
        return static_cast<uint32_t>((cell[2] * count[1] + cell[1]) * count[0] + cell[0]);
    }
    // Into the next block; false once the ray has left the grid.
    MV_FORCE_INLINE bool Advance() {
        const int a = exitAt[0] < exitAt[1] ? (exitAt[0] < exitAt[2] ? 0 : 2) : (exitAt[1] < exitAt[2] ? 1 : 2);
        cell[a] += step[a];
        exitAt[a] += delta[a];
        return cell[a] >= 0 && cell[a] < count[a];
    }
};

// The empty blocks along a march whose step k samples the point at distance
// t(k) = t0 + k·h of `ray` (up to rounding: the ranges' one-voxel margin covers
// a sample point a rounding error away from where the walker puts it). Without
// ranges or mask it skips nothing.
class EmptyBlockSkip {
public:
    MV_HOST_DEVICE EmptyBlockSkip(const BlockOpacityRanges& b, const CameraRay& ray, float t0)
        : m_Blocks(&b), m_Walker(b.resolution, b.voxelSpacing, ray, t0) {
        m_Walking = Walks(b);
        if (m_Walking) Enter();
    }

    // Whether marches over these blocks walk them at all (they have ranges and
    // the table a zero stretch).
    MV_HOST_DEVICE static bool Walks(const BlockOpacityRanges& b) { return b.ranges != nullptr && b.mask.texels > 0; }

    // Whether the march may still skip (it stops once the ray leaves the grid).
    MV_FORCE_INLINE bool Active() const { return m_Walking; }

    // The walk over the blocks (for marches that carry it on themselves, e.g. in
    // vector lanes).
    MV_FORCE_INLINE const BlockWalker& Walker() const { return m_Walker; }

    // While active, after FirstStep: where the block of the step it returned
    // ends. FirstStep returns every later step before that distance unchanged,
    // so a march may run up to it without asking.
    MV_FORCE_INLINE float BlockExit() const { return m_Exit; }

    // Whether FirstStep would return a step at distance t as it is, without
    // moving: the walk has ended, or t lies before the exit of the block the walk
    // is in and that block may read a non-zero opacity. A march through a
    // non-empty block asks this cheap question at each step instead.
    MV_FORCE_INLINE bool Keeps(float t) const { return !m_Walking || (!m_Empty && m_Exit > t); }

    // Keeps as one bound: Keeps(t) is t < KeepsBelow() for every t that is not
    // NaN (+∞ once the walk has ended, −∞ in an empty block), so that a march
    // holding several rays can ask for all of them with one comparison.
    MV_FORCE_INLINE float KeepsBelow() const {
        if (!m_Walking) return std::numeric_limits<float>::infinity();
        return m_Empty ? -std::numeric_limits<float>::infinity() : m_Exit;
    }

    // The first step from k on that may read a non-zero opacity: k itself, or the
    // first step past the run of empty blocks that holds t(k). Steps must be asked
    // for in increasing order.
    MV_FORCE_INLINE int64_t FirstStep(int64_t k, float t0, float h) {
        auto at = [t0, h](int64_t i) { return t0 + static_cast<float>(i) * h; };
        while (m_Walking) {
            const float t = at(k);
            while (m_Walking && !(m_Exit > t)) Advance();
            if (!m_Walking || !m_Empty) break;
            // This block and the empty ones after it: to the first step past them.
            float end = m_Exit;
            for (Advance(); m_Walking && m_Empty; Advance()) end = m_Exit;
            int64_t next = k + 1;
            const float guess = (end - t0) / h;
            if (guess > static_cast<float>(next) && guess < 1.0e15f) next = static_cast<int64_t>(guess);
            while (next > k + 1 && !(at(next - 1) < end)) --next;
            while (at(next) < end) ++next;
            k = next;
        }
        return k;
    }

    // For marches whose distances grow by repeated addition (not from a step
    // count): where the run of empty blocks that holds distance t ends, or t
    // itself when the block of t may read a non-zero opacity or the walk has
    // stopped. Distances must be asked for in increasing order.
    MV_FORCE_INLINE float EmptyRunEnd(float t) {
        while (m_Walking && !(m_Exit > t)) Advance();
        if (!m_Walking || !m_Empty) return t;
        float end = m_Exit;
        for (Advance(); m_Walking && m_Empty; Advance()) end = m_Exit;
        return end;
    }

private:
    MV_FORCE_INLINE void Enter() {
        m_Exit = m_Walker.Exit();
        m_Empty = BlockIsEmpty(*m_Blocks, m_Walker.Index());
    }
    MV_FORCE_INLINE void Advance() {
        m_Walking = m_Walker.Advance();
        if (m_Walking) Enter();
    }

    const BlockOpacityRanges* m_Blocks;  // outlives the skip
    BlockWalker m_Walker;
    bool m_Walking = false;
    bool m_Empty = false;
    float m_Exit = 0.0f;
};

}  // namespace MorvaneAlgorithm
