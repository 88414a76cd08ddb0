#include "MorvaneAlgorithm/Visualizer/RayCasting.h"

#include <atomic>
#include <memory>

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RayCastingPacket.h"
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

BlockOpacityRanges RayCastingEmptyBlocks(const Scene_morvane& s, const OpacityTexelMask& mask) {
    return MakeRayCastingMarch(s, mask).empty;
}

namespace {
std::atomic<bool> g_RayCastingPackets{true};
}  // namespace

void SetRayCastingPackets(bool enabled) { g_RayCastingPackets.store(enabled); }

int RayCastingPacketWidth() {
#if defined(MV_RAY_CASTING_PACKETS)
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    return avx2 && g_RayCastingPackets.load() ? kRayCastingPacket : 0;
#else
    return 0;
#endif
}

// On the CPU device the renderer shows the emission-absorption preview shared by
// the volume renderers. On the device the packet kernel runs where the CPU has
// AVX2 (blocks of 2 × 16 threads, eight pixels each, over the same 16 × 16 tiles),
// else the one-pixel kernel.
//
// The empty-block bits of the opacity table and channel are kept with the
// visualizer and made again only when the table's mask or the volume changes.
bool Visualizer::RenderRayCasting() {
    const OpacityTexelMask mask =
        m_Scene_morvane != nullptr ? MakeOpacityTexelMask(*m_Scene_morvane) : OpacityTexelMask{};
    const uint32_t* bits = nullptr;
    if (m_IsGPU && m_Scene_morvane != nullptr && mask.texels > 0) {
        if (m_EmptyBlockBits == nullptr) m_EmptyBlockBits = std::make_shared<EmptyBlockBits>();
        bits = m_EmptyBlockBits->For(RayCastingEmptyBlocks(*m_Scene_morvane, mask));
    }
#if defined(MV_RAY_CASTING_PACKETS)
    if (m_IsGPU && RayCastingPacketWidth() == kRayCastingPacket)
        return RenderDeviceFrame(
            *this,
            [mask, bits](const DevThread& t, const Scene_morvane* scene) {
                EmissionAbsorption_RayCasting_Packet_DEVICE(t, scene, mask, bits);
            },
            kCommonFrame, dim3(kFilmBlock.x / kRayCastingPacket, kFilmBlock.y, 1));
#endif
    return RenderProgressiveFrame(
        *this,
        [mask, bits](const DevThread& t, const Scene_morvane* scene) {
            EmissionAbsorption_RayCasting_DEVICE(t, scene, mask, bits);
        },
        EmissionAbsorptionHostSample);
}

}  // namespace MorvaneAlgorithm
