#include "MorvaneAlgorithm/Visualizer/EmptySpaceSkip.h"

namespace MorvaneAlgorithm {

OpacityTexelMask MakeOpacityTexelMask(const CLTF& cltf, int channel) {
    OpacityTexelMask mask{{0, 0}, 0};
    if (channel < 0 || channel >= 4) return mask;
    const SLTF& slot = cltf.sltf[channel];
    const float* table = slot.table[SltfTable::Opacity].scalar;
    if (table == nullptr || slot.tableSize < 1 || slot.tableSize > 128) return mask;
    for (int k = 0; k < slot.tableSize; ++k)
        if (table[k] != 0.0f) mask.nonZero[k / 64] |= uint64_t(1) << (k % 64);
    mask.texels = slot.tableSize;
    return mask;
}

}  // namespace MorvaneAlgorithm
