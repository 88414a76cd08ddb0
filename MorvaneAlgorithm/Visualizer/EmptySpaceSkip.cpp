#include "MorvaneAlgorithm/Visualizer/EmptySpaceSkip.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace MorvaneAlgorithm {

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
