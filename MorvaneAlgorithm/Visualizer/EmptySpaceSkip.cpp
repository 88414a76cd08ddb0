#include "MorvaneAlgorithm/Visualizer/EmptySpaceSkip.h"

#include <algorithm>
#include <limits>
#include <cstring>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"

namespace MorvaneAlgorithm {

namespace {

constexpr unsigned kWordBlock = 256;  // threads per block of the launch over words

// One thread per word of the bits: blocks 32·w … 32·w + 31 (those that exist).
MV_HOST_DEVICE void EmptyBlockBits_DEVICE(const DevThread& t, BlockOpacityRanges b, int64_t blocks,
                                          int64_t words, uint32_t* bits) {
    const int64_t w = static_cast<int64_t>(t.blockIdx.x) * t.blockDim.x + t.threadIdx.x;
    if (w >= words) return;
    uint32_t word = 0;
    for (int64_t i = w * 32, end = i + 32 < blocks ? i + 32 : blocks; i < end; ++i)
        if (BlockReadsZeroOpacity(b.mask, b.min, b.invRange, b.ranges[i])) word |= 1u << (i - w * 32);
    bits[w] = word;
}

}  // namespace

uint32_t* MakeDeviceEmptyBlockBits(const BlockOpacityRanges& b) {
    if (b.ranges == nullptr || b.mask.texels <= 0) return nullptr;
    const uint3 n = VolumeBlockCount(b.resolution);
    const int64_t blocks = static_cast<int64_t>(n.x) * n.y * n.z;
    if (blocks == 0) return nullptr;
    // and a spare word, so that a walk may read the word after a block's
    const int64_t words = (blocks + 31) / 32 + 1;
    uint32_t* bits = nullptr;
    const DevError allocated = devMalloc(&bits, static_cast<size_t>(words) * sizeof(uint32_t));
    if (devRequireResult(allocated, bits) != DevError::Success) return nullptr;
    BlockOpacityRanges plain = b;
    plain.emptyBits = nullptr;
    if (devLaunchKernel(dim3(static_cast<unsigned>((words + kWordBlock - 1) / kWordBlock)), dim3(kWordBlock),
                        MV_KERNEL(EmptyBlockBits_DEVICE), plain, blocks, words, bits) != DevError::Success) {
        // Without the bits the walks compare the ranges: the failed launch is
        // taken here and not left for the caller's next synchronisation.
        devDeviceSynchronize();
        devFree(bits);
        return nullptr;
    }
    return bits;
}

EmptyBlockBits::~EmptyBlockBits() { devFree(m_Bits); }

const uint32_t* EmptyBlockBits::For(const BlockOpacityRanges& b) {
    const uint64_t made = BlockRangesMade();
    const bool same = m_Bits != nullptr && b.ranges == m_Ranges && made == m_RangesMade &&
                      b.resolution.x == m_Resolution.x && b.resolution.y == m_Resolution.y &&
                      b.resolution.z == m_Resolution.z && b.min == m_Min && b.invRange == m_InvRange &&
                      std::memcmp(&b.mask, &m_Mask, sizeof(OpacityTexelMask)) == 0;
    if (same) return m_Bits;
    devFree(m_Bits);
    m_Bits = MakeDeviceEmptyBlockBits(b);
    m_Ranges = b.ranges;
    m_RangesMade = made;
    m_Resolution = b.resolution;
    m_Min = b.min;
    m_InvRange = b.invRange;
    m_Mask = b.mask;
    return m_Bits;
}

void FindZeroStretches(OpacityTexelMask& mask) {
    mask.zeroStretches = 0;
    const int n = mask.texels;
    if (n < 1 || n > 128) return;
    const float N = static_cast<float>(n);
    const float inf = std::numeric_limits<float>::infinity();
    // A read at u blends texels floor(u·N − 0.5) and the one after it (clamped to
    // the table). For a run of zero texels f..l the reads with u·N − 0.5 in
    // [f + 1, l − 1) blend only texels f + 1..l − 1: one texel of the run to spare
    // on either side for the rounding of the filter, and a hundredth of a texel
    // more for the rounding of u.
    const float spare = 0.01f / N;
    std::vector<float2> stretches;
    for (int f = 0; f < n;) {
        if ((mask.nonZero[f / 64] >> (f % 64)) & 1u) {
            ++f;
            continue;
        }
        int l = f;
        while (l + 1 < n && !((mask.nonZero[(l + 1) / 64] >> ((l + 1) % 64)) & 1u)) ++l;
        const float x = f == 0 ? -inf : (static_cast<float>(f) + 1.5f) / N + spare;
        const float y = l == n - 1 ? inf : (static_cast<float>(l) - 0.5f) / N - spare;
        if (x <= y) stretches.push_back(float2{x, y});
        f = l + 1;
    }
    // The widest first (an open end counts as the widest).
    auto width = [](const float2& s) { return s.y - s.x; };
    std::stable_sort(stretches.begin(), stretches.end(),
                     [&](const float2& a, const float2& b) { return width(a) > width(b); });
    for (const float2& s : stretches) {
        if (mask.zeroStretches == kZeroStretches) break;
        mask.zeroStretch[mask.zeroStretches++] = s;
    }
}

OpacityTexelMask MakeOpacityTexelMask(const CLTF& cltf, int channel) {
    OpacityTexelMask mask{};
    if (channel < 0 || channel >= 4) return mask;
    const SLTF& slot = cltf.sltf[channel];
    const float* table = slot.table[SltfTable::Opacity].scalar;
    if (table == nullptr || slot.tableSize < 1 || slot.tableSize > 128) return mask;
    for (int k = 0; k < slot.tableSize; ++k)
        if (table[k] != 0.0f) mask.nonZero[k / 64] |= uint64_t(1) << (k % 64);
    mask.texels = slot.tableSize;
    FindZeroStretches(mask);
    return mask;
}

}  // namespace MorvaneAlgorithm
