// The volume-mesh path tracer: a small volume (a dense ball in a 24³ grid) with
// hand-made shapes, through whole frames on the device and through single paths
// from chosen rays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MeshTestSupport.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Visualizer/VolumeMeshPathTracing.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Visualizer/RenderFixtureParts.h"
#include "tests/MorvaneAlgorithm/Volume/VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;
using MeshTest::AddMaterial;
using MeshTest::AddShape;
using MeshTest::Square;

namespace {

constexpr uint32_t kSide = 32;
const float3 kEnvironment{0.5f, 0.45f, 0.4f};

// A 24³ volume of spacing 1 (volume space [0, 24]³, centred on the world origin)
// whose intensity is 100 within 9 voxels of the centre and 0 elsewhere; opacity 0
// at intensity 0 rising to 0.6 at the maximum, white Diffuse, SphereScattering;
// the camera 40 units in front of the centre looking along +z, 30° field of view,
// no jitter; a constant environment (background and illumination) and no lights.
struct VolumeMeshScene {
    MorvaneTest::TempDir dir;
    ScenePreset preset;
    Visualizer v;

    explicit VolumeMeshScene(int32_t type, const std::function<void(ScenePreset&)>& edit = nullptr) {
        const uint3 r{24, 24, 24};
        const std::vector<float> ball = RenderFixture::BallVoxels(24, 81.0f);
        VolumeInfoTest::setIntensity(preset, dir, r, ball);
        VisualizerPreset& vp = preset.m_VisualizerPreset;
        vp.VisualizerType = type;
        vp.device = "GPU";
        vp.maxScattering = 4;
        vp.SppOneFrame = 8;
        preset.m_FilmPreset.width = preset.m_FilmPreset.height = kSide;
        RenderFixture::LookAlongZ(preset.m_CameraPreset, -40.0f, 30.0f);
        preset.m_VisLightManagerPreset.useVisLight = Switch::Off;
        HdrEnvironmentLightPreset& env = preset.m_HdrEnvironmentLightPreset;
        env.samplingType = EnvironmentSamplingType::Constant;
        env.usingIllumin = Switch::On;
        env.BackgroundRadianceScale = env.IlluminRadianceScale = 1.0f;
        env.ConstBackgroundRadiance = env.ConstIlluminRadiance = kEnvironment;
        CltfManagerPreset& manager = preset.m_DataMapperPreset.m_CltfManagerPreset;
        SLTF_Preset f(VolumeType::Intensity);
        f.Opacity = {0.0f, 0.6f};
        f.Diffuse = {float3{1, 1, 1}, float3{1, 1, 1}};
        manager.m_SLTF_Preset = {f};
        manager.SDF_type = "SphereScattering";
        if (edit) edit(preset);
        v.m_Scene_morvane = Scene_morvane::Create();
        bool ok = false;
        const auto log = MorvaneTest::CaptureLog([&] {
            ok = preset.m_HdrEnvironmentLightPreset.Inspect() && manager.Inspect() && scene().Initialize(preset) &&
                 v.Initialize(preset);
        });
        EXPECT_TRUE(ok) << log.text;
    }
    Scene_morvane& scene() { return *v.m_Scene_morvane; }
    const VolumeInfo& volume() { return scene().m_Volume.m_VolumeInfo; }

    // Renders `frames` frames from the same random sequence as every other scene.
    std::vector<float4> Render(int frames = 1) {
        HostSrand(1);
        for (int i = 0; i < frames; ++i) {
            bool ok = false;
            const auto log = MorvaneTest::CaptureLog([&] { ok = v.Render(); });
            EXPECT_TRUE(ok) << log.text;
        }
        const Film_morvane& film = scene().m_Film;
        std::vector<float4> out(size_t(film.width) * film.height);
        EXPECT_EQ(devMemcpy(out.data(), film.accumulation_device, out.size() * sizeof(float4),
                            DevMemcpyKind::DeviceToHost),
                  DevError::Success);
        return out;
    }

    VolumeMedium Medium() {
        const VisualizerParameters& p = scene().m_VisualizerParameters;
        return MakeVolumeMedium(scene().m_Volume, scene().m_DataMapper, p.SamplingStepLength, p.SamplingStepRatio,
                                p.ShadowStepLength, p.ShadowStepRatio);
    }
    // One path of a volume-space ray.
    VolumeMeshSample Trace(const CameraRay& ray, RNG& rng) {
        const VolumeMedium m = Medium();
        return TraceVolumeMeshPath(scene(), m, volume().m_Bound, PrimaryRay{ray, kEnvironment}, rng);
    }
};

float3 Mean(const std::vector<float4>& image) {
    double r = 0, g = 0, b = 0;
    for (const float4& p : image) {
        r += p.x;
        g += p.y;
        b += p.z;
    }
    const double n = double(image.size());
    return float3{float(r / n), float(g / n), float(b / n)};
}

bool AllFinite(const std::vector<float4>& image) {
    for (const float4& p : image)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.w)) return false;
    return true;
}

CameraRay VolumeRay(float3 o, float3 d) { return CameraRay{o, normalize(d), kFirstSegmentStart, kCameraRayReach, 0}; }

}  // namespace

// Without shapes the tracer renders the volume as the null-scattering tracer does
// in its Kroes mode; the renderer mode changes nothing.
TEST(VolumeMeshPathTracer, WithoutShapesItRendersTheVolumeLikeTheKroesMode) {
    VolumeMeshScene kroes(VisualizerType::NullScattering,
                          [](ScenePreset& p) { p.m_VisualizerPreset.NullScatteringMode = 2; });
    VolumeMeshScene mesh(VisualizerType::VolumeMeshPathTracing);
    const std::vector<float4> a = kroes.Render(4), b = mesh.Render(4);
    const float3 ma = Mean(a), mb = Mean(b);
    EXPECT_NEAR(mb.x, ma.x, 0.02f * ma.x);
    EXPECT_NEAR(mb.z, ma.z, 0.02f * ma.z);
    // The ball is in the picture and scatters: the centre is neither background nor black.
    const float4 centre = b[size_t(kSide / 2) * kSide + kSide / 2];
    EXPECT_FLOAT_EQ(centre.w, 1.0f);
    EXPECT_NE(centre.x, kEnvironment.x);
    EXPECT_GT(centre.x, 0.0f);

    // The default mode is Normal (0); RayMarching and NullScattering change nothing.
    VolumeMeshScene first(VisualizerType::VolumeMeshPathTracing);
    const std::vector<float4> normal = first.Render(1);
    for (const int32_t mode : {1, 3}) {
        VolumeMeshScene other(VisualizerType::VolumeMeshPathTracing,
                              [mode](ScenePreset& p) { p.m_VisualizerPreset.NullScatteringMode = mode; });
        const std::vector<float4> c = other.Render(1);
        ASSERT_EQ(c.size(), normal.size());
        EXPECT_EQ(0, std::memcmp(c.data(), normal.data(), c.size() * sizeof(float4))) << "mode " << mode;
    }
}

TEST(VolumeMeshPathTracer, EscapesShowTheBackgroundWithTheAlphaSwitch) {
    for (const bool alphaBackground : {false, true}) {
        VolumeMeshScene s(VisualizerType::VolumeMeshPathTracing,
                          [alphaBackground](ScenePreset& p) { p.m_FilmPreset.AlphaBackground = alphaBackground; });
        const std::vector<float4> image = s.Render();
        const float4 corner = image[0];  // misses the ball and has no shapes
        EXPECT_FLOAT_EQ(corner.x, kEnvironment.x);
        EXPECT_FLOAT_EQ(corner.z, kEnvironment.z);
        EXPECT_FLOAT_EQ(corner.w, alphaBackground ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(image[size_t(kSide / 2) * kSide + kSide / 2].w, 1.0f);
    }
}

// Paths that end: Metal and Color surfaces, shading models None and Emission, and
// a data mapper outside the CLTF mode leave no NaN.
TEST(VolumeMeshPathTracer, PathEndingSurfacesAndVolumesLeaveNoNaN) {
    struct Case {
        const char* what;
        std::function<void(ScenePreset&)> edit;
        int32_t surface;
    };
    const Case cases[] = {
        {"metal", nullptr, MaterialType::Metal},
        {"colour", nullptr, MaterialType::Color},
        {"model None", [](ScenePreset& p) { p.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "None"; },
         MaterialType::Lambertian},
        {"model Emission", [](ScenePreset& p) { p.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "Emission"; },
         MaterialType::Lambertian},
    };
    for (const Case& c : cases) {
        VolumeMeshScene s(VisualizerType::VolumeMeshPathTracing, c.edit);
        Scene_morvane& scene = s.scene();
        const int32_t m = AddMaterial(scene.m_MaterialTable, c.surface);
        // A plate through the ball's middle, across half the picture.
        AddShape(scene.m_ShapeContainer, Square(0, 30, -6, 30, 12, m));
        const std::vector<float4> image = s.Render(2);
        EXPECT_TRUE(AllFinite(image)) << c.what;
    }
}

TEST(VolumeMeshPathTracer, SurfacesStopTheMarchAndShadowTheVolume) {
    VolumeMeshScene s(VisualizerType::VolumeMeshPathTracing, [](ScenePreset& p) {
        p.m_VisualizerPreset.maxScattering = 1;  // the first event or surface only
    });
    Scene_morvane& scene = s.scene();
    RNG rng = SeedRNG(5, 0.5f, 1, 1);
    const float3 centre{12, 12, 12};

    // A black opaque plate in front of the ball: the march stops at it, so no event
    // behind it adds light; without it the same rays scatter in the ball.
    const int32_t black = AddMaterial(scene.m_MaterialTable, MaterialType::Lambertian, 1.0f, {0, 0, 0});
    const CameraRay towardsCentre = VolumeRay({12, 12, -10}, {0, 0, 1});
    float lit = 0.0f;
    for (int i = 0; i < 64; ++i) lit += s.Trace(towardsCentre, rng).colour.x;
    EXPECT_GT(lit, 0.0f);
    AddShape(scene.m_ShapeContainer, Square(-5, 30, -5, 30, 1.0f, black));
    for (int i = 0; i < 64; ++i) {
        const VolumeMeshSample hit = s.Trace(towardsCentre, rng);
        ASSERT_EQ(hit.colour.x + hit.colour.y + hit.colour.z, 0.0f);
        ASSERT_TRUE(hit.hit);
    }
    scene.m_ShapeContainer.Release();
    scene.m_ShapeContainer = ShapeContainer{};

    // An edge in front of the dense ball: edgeColour, even where an event lies
    // before it, and the path ends there.
    const float3 edge{0.2f, 0.7f, 0.1f};
    AddShape(scene.m_ShapeContainer, {MeshTest::Tri({0, 12, 14}, {24, 12, 14}, {12, 30, 14})}, {Transform()},
             MeshEdgeMode::OnlyEdge, edge);
    const CameraRay onEdge = VolumeRay({12, 12.0005f, -10}, {0, 0, 1});
    for (int i = 0; i < 16; ++i) {
        const VolumeMeshSample e = s.Trace(onEdge, rng);
        ASSERT_NEAR(e.colour.y, edge.y, 1e-6f);
        ASSERT_NEAR(e.colour.x, edge.x, 1e-6f);
    }
    scene.m_ShapeContainer.Release();
    scene.m_ShapeContainer = ShapeContainer{};

    // Light-set samples at volume events: a directional light from +x; an opaque
    // plate beside the ball on that side blocks every such sample, whatever the
    // volume lets through.
    scene.m_HdrEnvironmentLight.usingIllumin = false;
    VisLightManager& lights = scene.m_VisLightManager;
    lights.useVisLight = true;
    lights.directionalLightCount = 1;
    lights.directionalLights[0].worldDirection = {-1, 0, 0};
    lights.directionalLights[0].radiance = {3, 3, 3};
    float open = 0.0f;
    for (int i = 0; i < 64; ++i) open += s.Trace(towardsCentre, rng).colour.x;
    EXPECT_GT(open, 0.0f);
    const int32_t opaque = AddMaterial(scene.m_MaterialTable, MaterialType::Lambertian);
    // Facing away from the ball (its normal +x), seen by shadow rays only.
    AddShape(scene.m_ShapeContainer,
             {MeshTest::Tri({30, -50, -50}, {30, 50, -50}, {30, 0, 80}, opaque)});
    for (int i = 0; i < 64; ++i) ASSERT_EQ(s.Trace(towardsCentre, rng).colour.x, 0.0f);
    (void)centre;
}

// A surface outside the volume's box is lit exactly as the mesh tracer lights it:
// its shadow rays miss the box (T = 1) and draw nothing for the volume.
TEST(VolumeMeshPathTracer, ShadowRaysThatMissTheBoxAreNotDimmed) {
    VolumeMeshScene s(VisualizerType::VolumeMeshPathTracing,
                      [](ScenePreset& p) { p.m_VisualizerPreset.maxScattering = 1; });
    Scene_morvane& scene = s.scene();
    const int32_t floor = AddMaterial(scene.m_MaterialTable, MaterialType::Lambertian, 1.0f, {0.7f, 0.7f, 0.7f});
    // Above the box, facing away from it: no shadow ray of its upper side meets the box.
    AddShape(scene.m_ShapeContainer, Square(0, 24, 0, 24, 100, floor));
    const CameraRay down = VolumeRay({12, 12, 110}, {0, 0, -1});
    float total = 0.0f;
    for (int i = 0; i < 32; ++i) {
        RNG a = SeedRNG(9, 0.25f, uint32_t(i), 3), b = a;
        const VolumeMeshSample withVolume = s.Trace(down, a);
        const float3 meshOnly = TraceMeshPath(scene, PrimaryRay{down, kEnvironment}, b);
        ASSERT_EQ(withVolume.colour.x, meshOnly.x);
        ASSERT_EQ(withVolume.colour.z, meshOnly.z);
        total += meshOnly.x;
    }
    EXPECT_GT(total, 0.0f);
}
