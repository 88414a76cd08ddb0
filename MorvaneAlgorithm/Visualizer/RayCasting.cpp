#include "MorvaneAlgorithm/Visualizer/RayCasting.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

OpacityTexelMask MakeOpacityTexelMask(const Scene_morvane& s) {
    OpacityTexelMask mask{{0, 0}, 0};
    const VisualizerParameters& p = s.m_VisualizerParameters;
    const VolumeMedium m = MakeVolumeMedium(s.m_Volume, s.m_DataMapper, p.SamplingStepLength, p.SamplingStepRatio,
                                            p.ShadowStepLength, p.ShadowStepRatio);
    if (m.opacityChannel == nullptr) return mask;
    const int channel = m.opacityChannel == &s.m_Volume.m_VolumeInfo.m_Mask1 ? VolumeType::Mask1 : VolumeType::Intensity;
    const SLTF& slot = s.m_DataMapper.cltf.sltf[channel];
    const float* table = slot.table[SltfTable::Opacity].scalar;
    if (table == nullptr || slot.tableSize < 1 || slot.tableSize > 128) return mask;
    for (int k = 0; k < slot.tableSize; ++k)
        if (table[k] != 0.0f) mask.nonZero[k / 64] |= uint64_t(1) << (k % 64);
    mask.texels = slot.tableSize;
    return mask;
}

// On the CPU device the renderer shows the emission-absorption preview shared by
// the volume renderers.
bool Visualizer::RenderRayCasting() {
    const OpacityTexelMask mask =
        m_Scene_morvane != nullptr ? MakeOpacityTexelMask(*m_Scene_morvane) : OpacityTexelMask{{0, 0}, 0};
    return RenderProgressiveFrame(
        *this,
        [mask](const DevThread& t, const Scene_morvane* scene) { EmissionAbsorption_RayCasting_DEVICE(t, scene, mask); },
        EmissionAbsorptionHostSample);
}

}  // namespace MorvaneAlgorithm
