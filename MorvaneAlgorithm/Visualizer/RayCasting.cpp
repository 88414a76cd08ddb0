#include "MorvaneAlgorithm/Visualizer/RayCasting.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {

OpacityTexelMask MakeOpacityTexelMask(const Scene_morvane& s) {
    const VisualizerParameters& p = s.m_VisualizerParameters;
    const VolumeMedium m = MakeVolumeMedium(s.m_Volume, s.m_DataMapper, p.SamplingStepLength, p.SamplingStepRatio,
                                            p.ShadowStepLength, p.ShadowStepRatio);
    if (m.opacityChannel == nullptr) return OpacityTexelMask{};
    const int channel = m.opacityChannel == &s.m_Volume.m_VolumeInfo.m_Mask1 ? VolumeType::Mask1 : VolumeType::Intensity;
    return MakeOpacityTexelMask(s.m_DataMapper.cltf, channel);
}

// On the CPU device the renderer shows the emission-absorption preview shared by
// the volume renderers.
bool Visualizer::RenderRayCasting() {
    const OpacityTexelMask mask =
        m_Scene_morvane != nullptr ? MakeOpacityTexelMask(*m_Scene_morvane) : OpacityTexelMask{};
    return RenderProgressiveFrame(
        *this,
        [mask](const DevThread& t, const Scene_morvane* scene) { EmissionAbsorption_RayCasting_DEVICE(t, scene, mask); },
        EmissionAbsorptionHostSample);
}

}  // namespace MorvaneAlgorithm
