// The iso-surface renderer through its frame: a sphere of intensity 100 in a 32³
// volume seen from the front, lit by one directional light shining along the view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Visualizer/IsoSurface.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Visualizer/RenderFixtureParts.h"
#include "tests/MorvaneAlgorithm/Volume/VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;

namespace {

constexpr uint32_t kWidth = 40, kHeight = 36;  // partial edge blocks on both axes
const float3 kBackground{0.1f, 0.2f, 0.3f};
const float3 kDiffuse{0.8f, 0.6f, 0.4f};

// The scene: 32³ voxels of spacing 1, intensity 100 within 10 voxels of the
// centre, mask 1 the same region; the camera 40 units in front of the volume's
// centre looking along +z; a directional light along +z of radiance 1; a constant
// background; Lambertian shading with a constant Diffuse.
struct IsoScene {
    MorvaneTest::TempDir dir;
    ScenePreset preset;
    Visualizer v;

    explicit IsoScene(const std::function<void(ScenePreset&)>& edit = nullptr) {
        const uint3 r{32, 32, 32};
        const std::vector<float> sphere = RenderFixture::BallVoxels(32, 100.0f);
        VolumeInfoTest::setIntensity(preset, dir, r, sphere);
        VolumeInfoTest::setMask(preset, dir, VolumeType::Mask1, r, sphere, "mask1.raw");
        preset.m_VisualizerPreset.VisualizerType = VisualizerType::IsoSurface;
        preset.m_VisualizerPreset.device = "GPU";
        preset.m_VisualizerPreset.IsoSurfaceValue = 50.0f;
        preset.m_FilmPreset.width = kWidth;
        preset.m_FilmPreset.height = kHeight;
        RenderFixture::LookAlongZ(preset.m_CameraPreset, -40.0f, 60.0f);
        const Vis_DirectionalLightPreset light = RenderFixture::LightAlongZ(float3{1, 1, 1}, 1.0f);
        preset.m_VisLightManagerPreset.DirectionalLights = {light};
        HdrEnvironmentLightPreset& env = preset.m_HdrEnvironmentLightPreset;
        env.samplingType = EnvironmentSamplingType::Constant;
        env.BackgroundRadianceScale = 1.0f;
        env.ConstBackgroundRadiance = kBackground;
        CltfManagerPreset& manager = preset.m_DataMapperPreset.m_CltfManagerPreset;
        SLTF_Preset f(VolumeType::Intensity);
        f.Diffuse = {kDiffuse, kDiffuse};
        manager.m_SLTF_Preset = {f};
        manager.SDF_type = "Lambertian";
        if (edit) edit(preset);
        RenderFixture::BuildScene(v, preset);
    }
    Scene_morvane& scene() { return *v.m_Scene_morvane; }
    std::vector<float4> Accumulation() {
        const Film_morvane& film = scene().m_Film;
        std::vector<float4> out(size_t(film.width) * film.height);
        EXPECT_EQ(devMemcpy(out.data(), film.accumulation_device, out.size() * sizeof(float4),
                            DevMemcpyKind::DeviceToHost),
                  DevError::Success);
        return out;
    }
    bool Render() {
        bool ok = false;
        const auto log = MorvaneTest::CaptureLog([&] { ok = v.Render(); });
        EXPECT_TRUE(ok) << log.text;
        return ok;
    }
};

const float4& At(const std::vector<float4>& a, uint32_t x, uint32_t y) { return a[x + y * kWidth]; }

}  // namespace

TEST(IsoSurface, SurfaceBackgroundAndTheirSwitches) {
    struct Case {
        const char* name;
        std::function<void(ScenePreset&)> edit;
        float3 centre;  // expected colour at the image centre (NaN: the lit Lambertian value)
        float centreAlpha;
        float3 corner;
    };
    const float lit = std::nanf("");
    const float3 black{0, 0, 0};
    const Case cases[] = {
        {"lit sphere", nullptr, float3{lit, lit, lit}, 1.0f, kBackground},
        {"model None",
         [](ScenePreset& p) { p.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "None"; }, black, 1.0f,
         kBackground},
        {"model Emission",
         [](ScenePreset& p) { p.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "Emission"; }, black, 1.0f,
         kBackground},
        {"light set off", [](ScenePreset& p) { p.m_VisLightManagerPreset.useVisLight = Switch::Off; }, black, 1.0f,
         kBackground},
        {"mode 3 with a mask", [](ScenePreset& p) { p.m_VisualizerPreset.IsoSurfaceMode = 3; }, kBackground, 0.0f,
         kBackground},
        {"mask mode", [](ScenePreset& p) { p.m_VisualizerPreset.IsoSurfaceMode = 2; }, float3{lit, lit, lit}, 1.0f,
         kBackground},
        {"alpha background", [](ScenePreset& p) { p.m_FilmPreset.AlphaBackground = true; }, float3{lit, lit, lit},
         1.0f, black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsoScene s(c.edit);
        ASSERT_TRUE(s.Render());
        const std::vector<float4> a = s.Accumulation();
        const float4 centre = At(a, kWidth / 2, kHeight / 2), corner = At(a, 0, 0), edge = At(a, kWidth - 1, kHeight - 1);
        EXPECT_EQ(centre.w, c.centreAlpha);
        if (std::isnan(c.centre.x)) {
            // Facing the light and the camera: kd/π · cos θ · radiance with cos θ near 1.
            EXPECT_NEAR(centre.x, kDiffuse.x / 3.14159265f, 0.02f);
            EXPECT_NEAR(centre.z, kDiffuse.z / 3.14159265f, 0.02f);
        } else {
            EXPECT_FLOAT_EQ(centre.x, c.centre.x);
            EXPECT_FLOAT_EQ(centre.z, c.centre.z);
        }
        for (const float4& background : {corner, edge}) {
            EXPECT_EQ(background.w, 0.0f);
            EXPECT_FLOAT_EQ(background.x, c.corner.x);
            EXPECT_FLOAT_EQ(background.z, c.corner.z);
        }
        EXPECT_EQ(s.scene().m_Film.spp, 1u);
    }
}

TEST(IsoSurface, SurplusThreadsAndAnEmptyFrameWriteNothing) {
    // Each kernel on the host object with a buffer that has guard elements behind
    // the film, 37 × 35 pixels: the last packets of a row and of a column have
    // surplus lanes, the last blocks surplus threads.
    IsoScene s;
    Scene_morvane& scene = s.scene();
    Film_morvane& film = scene.m_Film;
    constexpr uint32_t kNarrow = 37, kLow = 35;
    film.width = kNarrow;
    film.height = kLow;
    const size_t n = size_t(kNarrow) * kLow;
    const float4 guard{-7, -7, -7, -7};
    Spectrum4* const own = film.accumulation_device;
    film.frame = 1;
    for (IsoSurfaceKernel kernel : {IsoSurfaceKernel::OnePixel, IsoSurfaceKernel::PacketAvx2}) {
        SCOPED_TRACE(static_cast<int>(kernel));
        std::vector<float4> buffer(n + 64, guard);
        film.accumulation_device = buffer.data();
        scene.m_VisualizerParameters.SppOneFrame = 0;
        ASSERT_EQ(LaunchIsoSurface(scene, &scene, kernel), DevError::Success);
        for (const float4& e : buffer) ASSERT_EQ(e.x, -7.0f) << "SppOneFrame 0";
        scene.m_VisualizerParameters.SppOneFrame = 2;
        ASSERT_EQ(LaunchIsoSurface(scene, &scene, kernel), DevError::Success);
        for (size_t i = 0; i < n; ++i) ASSERT_NE(buffer[i].x, -7.0f) << "pixel " << i;
        for (size_t i = n; i < buffer.size(); ++i) ASSERT_EQ(buffer[i].x, -7.0f) << "behind the film";
    }
    film.accumulation_device = own;
    film.width = kWidth;
    film.height = kHeight;
}

namespace {

// The CT head from the front (from −y, z up), bone at 400 HU.
void UseRealHead(ScenePreset& p) {
    MedicalVolumeDataPreset& block = p.m_MedicalVolumeDataPreset;
    block.ChannelFiles[VolumeType::Mask1] = VolumeChannelFile{};
    RenderFixture::UseCtHeadIntensity(block, float2{-2000.0f, 3000.0f});
    p.m_VisualizerPreset.IsoSurfaceValue = 400.0f;
    p.m_CameraPreset.rotateXY = float2{-90.0f, 180.0f};
    p.m_CameraPreset.translate = float3{0.0f, -600.0f, 0.0f};
    p.m_CameraPreset.Fov = 40.0f;
}

}  // namespace

TEST(IsoSurface, PacketKernelsRenderTheOnePixelKernelsFrames) {
    // Whole kernel passes over one frame's device scene: the packet kernel writes
    // the one-pixel kernel's film bit for bit, with jittered rays through a lens
    // and several samples a frame, in mask mode, without skip distances (no block
    // ranges), and on the CT head.
    if (!IsoSurfaceHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor: no packet kernel to compare";
    struct Case {
        const char* name;
        std::function<void(ScenePreset&)> edit;
        bool withoutSkip = false;
    };
    const Case cases[] = {
        {"jitter, lens, three samples, partial packets",
         [](ScenePreset& p) {
             p.m_FilmPreset.width = 45;
             p.m_FilmPreset.height = 35;
             p.m_CameraPreset.PixelJittering = true;
             p.m_CameraPreset.LensRadius = 2.0f;
             p.m_CameraPreset.FocalDistance = 40.0f;
             p.m_VisualizerPreset.SppOneFrame = 3;
         }},
        {"mask mode", [](ScenePreset& p) { p.m_VisualizerPreset.IsoSurfaceMode = IsoSurfaceModeCode::Mask; }},
        {"no skip distances", [](ScenePreset& p) { p.m_CameraPreset.PixelJittering = true; }, true},
        {"CT head",
         [](ScenePreset& p) {
             UseRealHead(p);
             p.m_FilmPreset.width = 160;
             p.m_FilmPreset.height = 120;
             p.m_CameraPreset.PixelJittering = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "CT head" && !MorvaneTest::HaveSharedData()) continue;
        IsoScene s(c.edit);
        ASSERT_TRUE(s.Render());
        // The skip distances are made from the host scene's block ranges.
        VolumeChannelData& intensity = s.scene().m_Volume.m_VolumeInfo.m_Intensity;
        float2* const ranges = intensity.blockRange;
        if (c.withoutSkip) intensity.blockRange = nullptr;
        auto pass = [&](IsoSurfaceKernel kernel) {
            EXPECT_EQ(LaunchIsoSurface(s.scene(), s.v.m_Scene_morvane_GPU, kernel), DevError::Success);
            EXPECT_EQ(devDeviceSynchronize(), DevError::Success);
            return s.Accumulation();
        };
        const std::vector<float4> one = pass(IsoSurfaceKernel::OnePixel);
        int surface = 0;
        for (const float4& e : one) surface += e.w == 1.0f;
        EXPECT_GT(surface, int(one.size()) / 20);
        EXPECT_LT(surface, int(one.size()) - int(one.size()) / 20);
        const std::vector<float4> packet = pass(IsoSurfaceKernel::PacketAvx2);
        ASSERT_EQ(packet.size(), one.size());
        for (size_t i = 0; i < one.size(); ++i)
            ASSERT_EQ(std::memcmp(&packet[i], &one[i], sizeof(float4)), 0)
                << "pixel " << i << ": " << packet[i].x << " vs " << one[i].x << ", alpha " << packet[i].w << " vs "
                << one[i].w;
        intensity.blockRange = ranges;
    }
    MORVANE_REQUIRE_SHARED_DATA();
}

TEST(IsoSurface, TheFrameKernelCanBeForced) {
    // Device frames follow SetIsoSurfaceKernel; the packet kernel only where the
    // processor has AVX2, the one-pixel kernel otherwise.
    const IsoSurfaceKernel before = IsoSurfaceFrameKernel();
    SetIsoSurfaceKernel(IsoSurfaceKernel::OnePixel);
    EXPECT_EQ(IsoSurfaceFrameKernel(), IsoSurfaceKernel::OnePixel);
    SetIsoSurfaceKernel(IsoSurfaceKernel::PacketAvx2);
    EXPECT_EQ(IsoSurfaceFrameKernel(),
              IsoSurfaceHasAvx2() ? IsoSurfaceKernel::PacketAvx2 : IsoSurfaceKernel::OnePixel);
    IsoScene s;
    SetIsoSurfaceKernel(IsoSurfaceKernel::OnePixel);
    ASSERT_TRUE(s.Render());
    const std::vector<float4> first = s.Accumulation();
    SetIsoSurfaceKernel(before);
    EXPECT_EQ(IsoSurfaceFrameKernel(), before);
    ASSERT_TRUE(s.Render());
    EXPECT_EQ(s.scene().m_Film.spp, 2u);
    int surface = 0;
    for (const float4& e : first) surface += e.w == 1.0f;
    EXPECT_GT(surface, 0);
}

TEST(IsoSurface, RealHeadRendersItsBone) {
    // The CT head from the front (from −y, z up), bone at 400 HU: the image holds
    // both bone (alpha 1) and background (alpha 0), and its surface stays where it
    // is frame after frame.
    MORVANE_REQUIRE_SHARED_DATA();
    IsoScene s(UseRealHead);
    ASSERT_EQ(s.scene().m_Volume.m_VolumeInfo.m_Resolution.z, 245u);
    ASSERT_TRUE(s.Render());
    const std::vector<float4> first = s.Accumulation();
    int bone = 0, background = 0;
    for (const float4& e : first) (e.w == 1.0f ? bone : background)++;
    EXPECT_GT(bone, int(first.size()) / 10);
    EXPECT_GT(background, int(first.size()) / 10);
    ASSERT_TRUE(s.Render());
    const std::vector<float4> second = s.Accumulation();
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i].w, second[i].w) << i;
}
