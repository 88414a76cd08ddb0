#pragma once
// Pieces the renderers' scene fixtures share: a ball volume, a camera looking
// along +z at the volume's centre, a light shining along +z, and the scene built
// from the finished description.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MorvaneAlgorithm/Camera/CameraPreset.h"
#include "MorvaneAlgorithm/Light/LightPresets.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace RenderFixture {

// A cube of n voxels per axis: 100 where the squared distance of the voxel from
// the centre voxel position (n − 1)/2 is below `radiusSquared`, 0 elsewhere.
inline std::vector<float> BallVoxels(uint32_t n, float radiusSquared) {
    const float c = 0.5f * static_cast<float>(n - 1);
    std::vector<float> voxels(size_t(n) * n * n);
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i) {
                const float dx = i - c, dy = j - c, dz = k - c;
                voxels[i + n * (j + n * size_t(k))] = dx * dx + dy * dy + dz * dz < radiusSquared ? 100.0f : 0.0f;
            }
    return voxels;
}

// The camera at world z = `z` (< 0) looking along +z at the origin: no
// rotation, no jitter, no lens.
inline void LookAlongZ(MorvaneAlgorithm::CameraPreset& camera, float z, float fov) {
    camera.rotateXY = float2{0.0f, 0.0f};
    camera.translate = float3{0.0f, 0.0f, z};
    camera.Fov = fov;
    camera.PixelJittering = false;
    camera.LensRadius = 0.0f;
}

// A directional light on the light sphere at −z: it shines along +z.
inline MorvaneAlgorithm::Vis_DirectionalLightPreset LightAlongZ(float3 radiance, float scale) {
    MorvaneAlgorithm::Vis_DirectionalLightPreset light;
    light.radiance = radiance;
    light.scale = scale;
    light.latitude = 90.0f;
    light.longitude = 270.0f;
    return light;
}

// Gives `v` a new progressive scene built from `preset`: the transfer functions
// checked, the scene and the renderer initialised; a failure fails the test with
// the log.
inline void BuildScene(MorvaneAlgorithm::Visualizer& v, MorvaneAlgorithm::ScenePreset& preset) {
    v.m_Scene_morvane = MorvaneAlgorithm::Scene_morvane::Create();
    bool ok = false;
    const auto log = MorvaneTest::CaptureLog([&] {
        ok = preset.m_DataMapperPreset.m_CltfManagerPreset.Inspect() && v.m_Scene_morvane->Initialize(preset) &&
             v.Initialize(preset);
    });
    EXPECT_TRUE(ok) << log.text;
}

// The intensity channel read from the CT head series of the shared data (the
// other channel slots untouched), its values clamped to `clamp`.
inline void UseCtHeadIntensity(MorvaneAlgorithm::MedicalVolumeDataPreset& block, float2 clamp) {
    using namespace MorvaneAlgorithm;
    VolumeChannelFile& slot = block.ChannelFiles[VolumeType::Intensity];
    slot = VolumeChannelFile{};
    slot.present = true;
    slot.fileType = VolumeFileType::dcms;
    slot.fileDir = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    block.IntensityClamp = clamp;
}

}  // namespace RenderFixture
