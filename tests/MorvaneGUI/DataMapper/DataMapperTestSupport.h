#pragma once
// Shared by the editor-page and dock tests: the change flags that are up, a
// transfer function with distinct values at every node, and the real CT loaded
// through the volume loader.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"
#include "support/TestSupport.h"
#include "MorvaneGUI/Utility/StatusObjects.h"

namespace MorvaneTest {

// Lowers every flag of the process-wide block.
inline void lowerAllChangeFlags() {
    for (const MorvaneGUI::ChangeFlagInfo& info : MorvaneGUI::kChangeFlags) {
        (MorvaneGUI::g_RenderingStatus.*info.flag).lower();
    }
}

// The names of the raised flags, in table order.
inline std::vector<std::string> raisedChangeFlags() {
    std::vector<std::string> names;
    for (const MorvaneGUI::ChangeFlagInfo& info : MorvaneGUI::kChangeFlags) {
        if ((MorvaneGUI::g_RenderingStatus.*info.flag).isRaised()) names.push_back(info.name);
    }
    return names;
}

// Five nodes at 0, 0.25, 0.5, 0.75, 1 of the channel, every value distinct and
// off the hundredths grid, shaded with `shadingModel`.
inline MorvaneAlgorithm::SLTF_Preset fiveNodeSLTF(int32_t channel, const char* shadingModel) {
    MorvaneAlgorithm::SLTF_Preset sltf(channel);
    sltf.NormalizedIntensity = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    sltf.Opacity = {0.2f, 0.5f, 0.8f, 0.4f, 0.1f};
    sltf.DensityScale = {0.5f, 1.5f, 12.345f, 2.5f, 3.5f};  // node 2 above the setter's range
    sltf.Roughness = {0.111f, 0.222f, 0.333f, 0.444f, 0.555f};
    sltf.Metallic = {0.123f, 0.234f, 0.345f, 0.456f, 0.567f};
    sltf.HG_Phase = {-0.901f, -0.402f, 0.003f, 0.404f, 0.905f};
    const auto colours = [](float base) {
        std::vector<float3> c;
        for (int i = 0; i < 5; ++i) {
            const float f = base + 0.1f * static_cast<float>(i);
            c.push_back(float3{f, f + 0.013f, f + 0.027f});
        }
        return c;
    };
    sltf.Emission = colours(0.011f);
    sltf.Absorption = colours(0.031f);
    sltf.Scattering = colours(0.051f);
    sltf.Diffuse = colours(0.071f);
    sltf.Specular = colours(0.091f);
    sltf.SetShadingModel(shadingModel);
    return sltf;
}

// Loads the CT head series as the scene's intensity channel, as a render loop does
// for a dropped volume: afterwards the volume block holds its histograms. The
// voxels are released again; only the block's figures stay.
inline bool loadRealCtIntensity(MorvaneAlgorithm::ScenePreset& scene) {
    using namespace MorvaneAlgorithm;
    VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Intensity];
    slot.fileType = VolumeFileType::dcms;
    slot.present = true;
    slot.fileDir = SharedData("ct_vhp_male_head_jpegll");
    // A window wide enough to keep every stored value.
    scene.m_MedicalVolumeDataPreset.IntensityClamp = float2{-2000.0f, 5000.0f};
    VolumeInfo info;
    info.m_IsGPU = false;
    testing::internal::CaptureStdout();
    const bool loaded = info.InitializeData(scene);
    testing::internal::GetCapturedStdout();
    info.ReleaseData();
    return loaded;
}

}  // namespace MorvaneTest
