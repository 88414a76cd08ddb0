#pragma once
// A progressive scene for the volume renderers' frame tests: a small float volume
// (intensity from a function of the voxel), one intensity transfer function with
// constant properties, a camera on the −z side of the volume looking along +z at
// its centre, one directional light shining along +z (from the camera's side), a
// constant background, no jitter and no perturbation. `edit` changes the
// description before the scene is built. Random numbers are seeded the same way
// before every frame, so that two scenes render the same samples.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Visualizer/RenderFixtureParts.h"
#include "tests/MorvaneAlgorithm/Volume/VolumeInfoFixture.h"

namespace VolumeRenderTest {

using namespace MorvaneAlgorithm;

inline const float3 kBackground{0.1f, 0.2f, 0.3f};
inline const float3 kDiffuse{0.8f, 0.6f, 0.4f};
inline const float3 kEmission{0.5f, 0.25f, 0.125f};
inline const float3 kLightColour{0.9f, 0.7f, 0.5f};

// Voxel value of voxel (i, j, k) of a grid of side n.
using VoxelFunction = std::function<float(int i, int j, int k, int n)>;

// Intensity 100 within 0.3·n of the centre, 0 outside.
inline float Ball(int i, int j, int k, int n) {
    const float c = 0.5f * n, dx = i + 0.5f - c, dy = j + 0.5f - c, dz = k + 0.5f - c;
    return dx * dx + dy * dy + dz * dz < 0.09f * n * n ? 100.0f : 0.0f;
}
// The x index: a range of values under a transfer function that ignores it.
inline float Ramp(int i, int, int, int) { return static_cast<float>(i); }

struct SceneSetup {
    int side = 16;                       // voxels per axis, spacing 1
    uint32_t width = 33, height = 33;    // odd: the centre pixel looks along the axis
    float cameraZ = -40.0f;              // world z of the camera (the volume is centred on 0)
    VoxelFunction voxels = Ramp;
};

struct VolumeScene {
    MorvaneTest::TempDir dir;
    ScenePreset preset;
    Visualizer v;
    SceneSetup setup;

    // Opacity `opacity`, Emission kEmission, Diffuse kDiffuse everywhere, G = 1.
    VolumeScene(int32_t type, const SceneSetup& s, float opacity,
                const std::function<void(ScenePreset&)>& edit = nullptr)
        : setup(s) {
        const int n = s.side;
        const uint3 r{uint32_t(n), uint32_t(n), uint32_t(n)};
        std::vector<float> voxels(size_t(n) * n * n);
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) voxels[i + n * (j + size_t(n) * k)] = s.voxels(i, j, k, n);
        VolumeInfoTest::setIntensity(preset, dir, r, voxels);
        MedicalVolumeDataPreset& block = preset.m_MedicalVolumeDataPreset;
        block.Perturbation = {0.0f, 0.0f, 0.0f, 0.0f};
        VisualizerPreset& vp = preset.m_VisualizerPreset;
        vp.VisualizerType = type;
        vp.device = "GPU";
        vp.StepLengthBenchMark = 1.0f;
        vp.sampling = 1.0f;
        vp.shadow = 0.5f;
        vp.SppOneFrame = 1;
        vp.rayMarchingJittering = false;
        preset.m_FilmPreset.width = preset.m_FilmPreset.PendingWidth = s.width;
        preset.m_FilmPreset.height = preset.m_FilmPreset.PendingHeight = s.height;
        RenderFixture::LookAlongZ(preset.m_CameraPreset, s.cameraZ, 60.0f);
        const Vis_DirectionalLightPreset light = RenderFixture::LightAlongZ(kLightColour, 1.0f);
        preset.m_VisLightManagerPreset.DirectionalLights = {light};
        HdrEnvironmentLightPreset& env = preset.m_HdrEnvironmentLightPreset;
        env.samplingType = EnvironmentSamplingType::Constant;
        env.BackgroundRadianceScale = 1.0f;
        env.ConstBackgroundRadiance = kBackground;
        CltfManagerPreset& manager = preset.m_DataMapperPreset.m_CltfManagerPreset;
        SLTF_Preset f(VolumeType::Intensity);
        f.GlobalDensityScale = 1.0f;
        f.Opacity = {opacity, opacity};
        f.Emission = {kEmission, kEmission};
        f.Diffuse = {kDiffuse, kDiffuse};
        manager.m_SLTF_Preset = {f};
        manager.SDF_type = "SphereScattering";
        if (edit) edit(preset);
        RenderFixture::BuildScene(v, preset);
    }
    Scene_morvane& scene() { return *v.m_Scene_morvane; }
    Film_morvane& film() { return v.m_Scene_morvane->m_Film; }

    bool Render() {
        bool ok = false;
        HostSrand(7);
        const auto log = MorvaneTest::CaptureLog([&] { ok = v.Render(); });
        EXPECT_TRUE(ok) << log.text;
        return ok;
    }
    template <typename T>
    std::vector<T> Download(const T* device) {
        std::vector<T> out(size_t(film().width) * film().height);
        EXPECT_EQ(devMemcpy(out.data(), device, out.size() * sizeof(T), DevMemcpyKind::DeviceToHost),
                  DevError::Success);
        return out;
    }
    std::vector<float4> Accumulation() { return Download(film().accumulation_device); }
    // Runs `kernel` (DevThread, device scene) once over the film in 16 × 16 tiles
    // (blocks of `block` threads),
    // from sample 0 (the accumulation starts afresh), and returns the accumulation.
    template <typename Kernel>
    std::vector<float4> RunFromFirstSample(const Kernel& kernel, dim3 block = dim3(16, 16)) {
        Scene_morvane& s = scene();
        s.m_Film.spp = 0;
        EXPECT_EQ(devLaunchKernel(dim3((setup.width + 15) / 16, (setup.height + 15) / 16), block, kernel,
                                  static_cast<const Scene_morvane*>(&s)),
                  DevError::Success);
        return Accumulation();
    }
    float4 At(const std::vector<float4>& a, uint32_t x, uint32_t y) const { return a[x + y * setup.width]; }
    float4 Centre(const std::vector<float4>& a) const { return At(a, setup.width / 2, setup.height / 2); }
};

// The CT head of the shared data with a skin-like opacity (nothing below −300 HU),
// PhongShading, gradient shading and jitter, seen from the front, for renderer
// `type`; `edit` changes it further.
inline VolumeScene CtHeadScene(int32_t type, const SceneSetup& setup,
                               const std::function<void(ScenePreset&)>& edit = nullptr) {
    return VolumeScene(type, setup, 0.0f, [edit](ScenePreset& p) {
        RenderFixture::UseCtHeadIntensity(p.m_MedicalVolumeDataPreset, float2{-1024.0f, 3071.0f});
        SLTF_Preset& f = p.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.front();
        f.NormalizedIntensity = {0.0f, 0.18f, 0.25f, 0.5f, 1.0f};  // −1024, −287, 0, 1024, 3071 HU
        f.Opacity = {0.0f, 0.0f, 0.05f, 0.6f, 0.8f};
        f.Emission.assign(5, kEmission);
        f.Diffuse.assign(5, kDiffuse);
        p.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "PhongShading";
        p.m_VisualizerPreset.usingGradientBasedShading = true;
        p.m_VisualizerPreset.rayMarchingJittering = true;
        p.m_CameraPreset.rotateXY = float2{-90.0f, 180.0f};
        p.m_CameraPreset.translate = float3{0.0f, -600.0f, 0.0f};
        p.m_CameraPreset.Fov = 40.0f;
        if (edit) edit(p);
    });
}

// The CT head scene of CtHeadScene on a film of width × height pixels.
inline VolumeScene CtHeadScene(int32_t type, uint32_t width, uint32_t height) {
    SceneSetup setup;
    setup.width = width;
    setup.height = height;
    return CtHeadScene(type, setup);
}

inline bool SameBytes(const std::vector<float4>& a, const std::vector<float4>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float4)) == 0;
}

}  // namespace VolumeRenderTest
