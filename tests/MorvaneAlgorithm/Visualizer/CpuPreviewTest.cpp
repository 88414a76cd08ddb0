// The CPU previews: the preview ray (pixel corner, one fixed lens point), the
// host table and transfer-function lookups, the emission–absorption march
// against closed forms, the normal and box previews, and whole CPU frames of
// every renderer type.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Shape/ShapeContainer.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using Messages = std::vector<std::string>;

namespace {

constexpr float kHalfSqrt2 = 0.70710678f;

// Raster position of a world point through the camera's own chain (world →
// camera → screen → raster), independent of how the rays are made.
float3 RasterOf(const Camera& camera, const float3& world) {
    const float3 c = camera.World2Camera.ApplyToPoint(world);
    return camera.Screen2Raster.ApplyToPoint(camera.Camera2Screen.ApplyToPoint(c));
}

void ExpectNear(const float3& a, const float3& b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

void ExpectSample(const Spectrum4& s, const Spectrum4& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(s.x, expected.x, tolerance) << what;
    EXPECT_NEAR(s.y, expected.y, tolerance) << what;
    EXPECT_NEAR(s.z, expected.z, tolerance) << what;
    EXPECT_NEAR(s.w, expected.w, tolerance) << what;
}

// A progressive scene that renders on the CPU, built from its description: an
// 8 × 8 × 8 volume of unit spacing (the box [−4, 4]³ in the world), the default
// camera 120 in front of it looking along +z, and the transfer functions added.
struct PreviewScene {
    MorvaneTest::TempDir dir;
    std::unique_ptr<ScenePreset> preset = std::make_unique<ScenePreset>();
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    std::unique_ptr<Visualizer> visualizer = std::make_unique<Visualizer>();
    static constexpr uint32_t kWidth = 24, kHeight = 16;

    PreviewScene() {
        preset->m_FilmPreset.width = kWidth;
        preset->m_FilmPreset.height = kHeight;
        preset->m_VisualizerPreset.device = "CPU";
        const uint3 r{8, 8, 8};
        VolumeInfoTest::setIntensity(*preset, dir, r, VolumeInfoTest::positionVoxels(r));
        // Samples 3 apart, each counting as k = 2 reference steps.
        preset->m_VisualizerPreset.sampling = 3.0f;
        preset->m_VisualizerPreset.StepLengthBenchMark = 1.5f;
    }
    ~PreviewScene() { scene->ReleaseResources(); }

    // A transfer function of `channel` with constant opacity and emission.
    SLTF_Preset& AddConstantFunction(int32_t channel, float opacity, const float3& emission) {
        SLTF_Preset f(channel);
        f.NormalizedIntensity = {0.0f, 1.0f};
        f.Opacity = {opacity, opacity};
        f.Emission = {emission, emission};
        auto& list = preset->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset;
        list.push_back(f);
        return list.back();
    }

    // A mesh group of one model file: a square across the whole view at volume-space
    // depth z (world z − 4), its normals (0, 0, −1) facing the camera.
    void AddMeshSquare(float z) {
        const std::string z_ = std::to_string(z);
        MorvaneTest::WriteFile(dir.file("square.obj"), "v -1000 -1000 " + z_ + "\nv 1000 -1000 " + z_ +
                                                           "\nv 1000 1000 " + z_ + "\nv -1000 1000 " + z_ +
                                                           "\nvn 0 0 -1\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n");
        TexturePreset grey, opaque;
        grey.name = "grey";
        opaque.name = "opaque";
        opaque.channel = 1;
        opaque.scalarValue = 1.0f;
        preset->m_TexturePresetGroups.resize(1);
        preset->m_TexturePresetGroups[0].m_TexturePresets = {grey, opaque};
        MaterialPreset skin;
        skin.name = "skin";
        skin.hasDiffTex = skin.hasAlphaTex = true;
        skin.diffTexName = "grey";
        skin.alphaTexName = "opaque";
        preset->m_MaterialPresetGroups.resize(1);
        preset->m_MaterialPresetGroups[0].m_MaterialPresets = {skin};
        MedicalMeshDataPreset square;
        square.materialName = "skin";
        square.filePath = dir.file("square.obj");
        square.pathType = PathType::Absolute;
        MedicalMeshDataPresetGroup group;
        group.MedicalMeshData = {square};
        group.initialTransform.resize(1);
        preset->m_MedicalMeshDataPresetGroups = {group};
    }

    bool Initialize() {
        bool ok = false;
        const auto log = CaptureLog([&] {
            ok = preset->m_DataMapperPreset.m_CltfManagerPreset.Inspect() && scene->Initialize(*preset);
            visualizer->m_Scene_morvane = scene;
            ok = ok && visualizer->Initialize(*preset);
        });
        EXPECT_TRUE(ok) << log.text;
        return ok;
    }

    // One CPU frame of renderer `type` after an accumulation restart.
    bool RenderFresh(int32_t type) {
        scene->m_Film.spp = 0;
        return Render(type);
    }
    bool Render(int32_t type) {
        visualizer->m_VisualizerType = type;
        bool ok = false;
        const auto log = CaptureLog([&] { ok = visualizer->Render(); });
        EXPECT_EQ(log.errors, Messages{});
        return ok;
    }

    Spectrum4 Pixel(int x, int y) const { return scene->m_Film.accumulation_host[x + y * kWidth]; }
    std::vector<Spectrum4> Image() const {
        return std::vector<Spectrum4>(scene->m_Film.accumulation_host,
                                      scene->m_Film.accumulation_host + kWidth * kHeight);
    }
};

// The pixel whose corner ray runs along the camera's axis, through the box centre.
constexpr int kCentreX = PreviewScene::kWidth / 2, kCentreY = PreviewScene::kHeight / 2;

}  // namespace

// ---- rays ----------------------------------------------------------------------------------

TEST(CpuPreviewRay, ApplyToCameraRayMovesTheOriginAndTurnsTheDirection) {
    float projective[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0.5f, 1}};
    struct Case {
        const char* name;
        Transform t;
        float3 origin, direction;
    };
    const Case cases[] = {
        {"identity", Transform(), {1, 2, 3}, {0, 0.6f, 0.8f}},
        // The direction goes through the 3 × 3 block only and is not renormalised.
        {"translate and scale", Translate(10, 0, -1) * Scale(2, 3, 4), {12, 6, 11}, {0, 1.8f, 3.2f}},
        // w = 0.5·z + 1 = 2.5: the origin is divided by it, the direction is not.
        {"projective", Transform(projective), {0.4f, 0.8f, 1.2f}, {0, 0.6f, 0.8f}},
    };
    const CameraRay in{float3{1, 2, 3}, float3{0, 0.6f, 0.8f}, 0.25f, 77.0f, 5};
    for (const Case& c : cases) {
        const CameraRay out = c.t.ApplyToCameraRay(in);
        ExpectNear(out.origin, c.origin, 1e-6f, c.name);
        ExpectNear(out.direction, c.direction, 1e-6f, c.name);
        EXPECT_EQ(out.tMin, 0.25f) << c.name;
        EXPECT_EQ(out.tMax, 77.0f) << c.name;
        EXPECT_EQ(out.flag, 5) << c.name;
    }
}

TEST(CpuPreviewRay, GoesThroughThePixelCornerAndOneLensPoint) {
    struct Case {
        const char* name;
        int32_t type;
        float lensRadius;
        float focalDistance;
    };
    const Case cases[] = {
        {"pinhole", ProjectionType::Perspective, 0.0f, 0.0f},
        {"thin lens", ProjectionType::Perspective, 0.5f, 60.0f},
        {"orthographic", ProjectionType::Orthographic, 0.0f, 0.0f},
        {"orthographic with a lens", ProjectionType::Orthographic, 2.0f, 30.0f},
    };
    const int pixels[][2] = {{0, 0}, {7, 3}, {23, 15}, {12, 8}};
    for (const Case& c : cases) {
        FrameTest::ProgressiveFrame f(24, 16, false);
        CameraPreset& cp = f.preset.m_CameraPreset;
        cp.CameraType = c.type;
        cp.OrthoScale = 20.0f;
        cp.LensRadius = c.lensRadius;
        cp.FocalDistance = c.focalDistance;
        cp.rotateXY = float2{20.0f, -30.0f};
        cp.translate = float3{5.0f, -3.0f, -80.0f};
        ASSERT_TRUE(f.scene().m_Camera.Initialize(f.preset));
        const Camera& camera = f.scene().m_Camera;
        // The volume is placed away from the world origin and turned; the ray comes
        // back in its space with a unit direction.
        VolumeInfo& volume = f.scene().m_Volume.m_VolumeInfo;
        volume.m_WorldToVolume = Translate(3.0f, 1.0f, -2.0f) * RotateY(40.0f);
        const Transform volumeToWorld = volume.m_WorldToVolume.Inverted();

        for (const auto& px : pixels) {
            const std::string what = std::string(c.name) + " pixel " + std::to_string(px[0]) + "," +
                                     std::to_string(px[1]);
            const CameraRay r = PreviewCameraRay(f.scene(), px[0], px[1]);
            EXPECT_NEAR(dot(r.direction, r.direction), 1.0f, 1e-5f) << what;
            EXPECT_EQ(r.tMin, 0.001f) << what;
            EXPECT_EQ(r.tMax, 999999.0f) << what;
            const float3 origin = camera.World2Camera.ApplyToPoint(volumeToWorld.ApplyToPoint(r.origin));
            const float3 direction = camera.World2Camera.ApplyToVector(volumeToWorld.ApplyToVector(r.direction));
            if (c.lensRadius > 0.0f) {
                // Every pixel looks from the same lens point, and its ray meets the plane
                // of focus where the pixel's corner lies: shifted, but sharp.
                ExpectNear(origin, float3{-kHalfSqrt2 * c.lensRadius, -kHalfSqrt2 * c.lensRadius, 0.0f}, 1e-4f,
                           what);
                const float3 focus = origin + (c.focalDistance / direction.z) * direction;
                const float3 raster = RasterOf(camera, camera.Camera2World.ApplyToPoint(focus));
                EXPECT_NEAR(raster.x, float(px[0]), 2e-3f) << what;
                EXPECT_NEAR(raster.y, float(px[1]), 2e-3f) << what;
            } else {
                // Any point of the ray projects onto the corner (x, y), not the centre.
                for (float s : {0.0f, 10.0f, 150.0f}) {
                    if (c.type == ProjectionType::Perspective && s == 0.0f) continue;  // the eye itself
                    const float3 raster = RasterOf(camera, camera.Camera2World.ApplyToPoint(origin + s * direction));
                    EXPECT_NEAR(raster.x, float(px[0]), 2e-3f) << what << " at " << s;
                    EXPECT_NEAR(raster.y, float(px[1]), 2e-3f) << what << " at " << s;
                }
            }
        }
    }
}

// ---- the host voxels ------------------------------------------------------------------------

TEST(CpuPreviewVolume, TrilinearSamplePlacesVoxelsWhereTheTexturesDo) {
    // Voxels x + 1000·y + 10⁶·z on a 4 × 3 × 5 grid of spacing (2, 1, 0.5): the
    // preview's march reads the host copy, the kernels the texture, and both must
    // see voxel i at volume-space i·spacing.
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    const uint3 r{4, 3, 5};
    const float3 spacing{2.0f, 1.0f, 0.5f};
    VolumeInfoTest::setIntensity(scene, dir, r, VolumeInfoTest::positionVoxels(r), spacing);
    VolumeInfoTest::ScopedVolume volume(true);
    VolumeInfo& v = volume.info;
    const auto log = CaptureLog([&] { ASSERT_TRUE(v.InitializeData(scene)); });
    ASSERT_NE(v.m_Intensity.texture, nullptr) << log.text;
    auto at = [&](float cx, float cy, float cz) {
        return v.SampleTrilinear(VolumeType::Intensity, float3{cx * spacing.x, cy * spacing.y, cz * spacing.z});
    };
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        float3 c;  // voxel coordinates
        float expected;
    };
    const Case cases[] = {
        {"voxel centre", {1, 2, 3}, 1.0f + 2000.0f + 3000000.0f},
        {"halfway along x", {1.5f, 2, 3}, 1.5f + 2000.0f + 3000000.0f},
        {"last cell, a quarter from the end", {2.75f, 1.75f, 3.75f}, 2.75f + 1750.0f + 3750000.0f},
        {"the far corner", {3, 2, 4}, 3.0f + 2000.0f + 4000000.0f},
        {"beyond the far end", {9, 2.5f, 40}, 3.0f + 2000.0f + 4000000.0f},
        {"below the near end", {-0.5f, -7, 1}, 1000000.0f},
        {"not a number", {nan, 1, nan}, 1000.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(at(c.c.x, c.c.y, c.c.z), c.expected) << c.name;

    // The texture agrees on a grid of quarter-voxel steps (which its filter
    // weights hold exactly), inside the volume and beyond its edges.
    int compared = 0;
    for (float cz = -1.0f; cz <= 5.0f; cz += 0.75f)
        for (float cy = -1.0f; cy <= 3.0f; cy += 0.5f)
            for (float cx = -1.0f; cx <= 4.0f; cx += 0.25f) {
                const float3 p{cx * spacing.x, cy * spacing.y, cz * spacing.z};
                const float3 u = VolumeTextureCoordinates(v, p);
                const float texel = devTex3D<float>(v.m_Intensity.texture, u.x, u.y, u.z);
                const float host = v.SampleTrilinear(VolumeType::Intensity, p);
                ASSERT_NEAR(host, texel, 1e-6f * std::fabs(texel) + 1e-3f) << cx << ", " << cy << ", " << cz;
                ++compared;
            }
    EXPECT_GT(compared, 1000);
}

// ---- lookup tables ---------------------------------------------------------------------------

TEST(CpuPreviewLookup, TablesInterpolateBetweenNeighboursAndReachTheSpareEntry) {
    // Four entries and a spare fifth that differs from the fourth.
    const float scalar[5] = {0.0f, 10.0f, 20.0f, 30.0f, 100.0f};
    float4 colour[5];
    for (int i = 0; i < 5; ++i) colour[i] = float4{scalar[i], -scalar[i], 1.0f, 2.0f * scalar[i]};
    struct Case {
        float x;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {0.25f, 10.0f},  // on entry 1
        {0.375f, 15.0f},  // halfway between entries 1 and 2
        {0.9f, 72.0f},   // s = 3.6, between entry 3 and the spare one
        {1.0f, 100.0f},  // the spare entry itself
        // Outside [0, 1] (a value rounded past 1) or NaN: clamped, never beyond the table.
        {1.0000001f, 100.0f},
        {7.0f, 100.0f},
        {-0.5f, 0.0f},
        {std::nanf(""), 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(LerpTable1(scalar, 4, c.x), c.expected) << "x = " << c.x;
        const float4 v = LerpTable4(colour, 4, c.x);
        EXPECT_FLOAT_EQ(v.x, c.expected) << "x = " << c.x;
        EXPECT_FLOAT_EQ(v.y, -c.expected) << "x = " << c.x;
        EXPECT_FLOAT_EQ(v.z, 1.0f) << "x = " << c.x;
        EXPECT_FLOAT_EQ(v.w, 2.0f * c.expected) << "x = " << c.x;
    }
}

TEST(CpuPreviewLookup, DataMapperCombinesTheHostTablesByFetchMode) {
    // Baked host tables (no device): intensity opacity rising 0 → 1 with emission
    // cI, gradient opacity 0.25 with emission cG, mask-1 opacity 0 below 0.5 and
    // 0.8 above with emission cM1; no mask-2 function.
    ScenePreset preset;
    preset.m_VisualizerPreset.device = "CPU";
    auto& list = preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset;
    const float3 cI{0.5f, 0.4f, 0.3f}, cG{0.5f, 0.5f, 0.5f}, cM1{0.1f, 0.2f, 0.3f};
    SLTF_Preset intensity(VolumeType::Intensity);
    intensity.NormalizedIntensity = {0.0f, 1.0f};
    intensity.Opacity = {0.0f, 1.0f};
    intensity.Emission = {cI, cI};
    list.push_back(intensity);
    SLTF_Preset gradient(VolumeType::GradientMagnitude);
    gradient.NormalizedIntensity = {0.0f, 1.0f};
    gradient.Opacity = {0.25f, 0.25f};
    gradient.Emission = {cG, cG};
    list.push_back(gradient);
    SLTF_Preset mask(VolumeType::Mask1);
    mask.NormalizedIntensity = {0.0f, 0.45f, 0.55f, 1.0f};
    mask.Opacity = {0.0f, 0.0f, 0.8f, 0.8f};
    mask.Emission = {cM1, cM1, cM1, cM1};
    list.push_back(mask);
    DataMapper mapper;
    const auto log = CaptureLog([&] {
        ASSERT_TRUE(preset.m_DataMapperPreset.m_CltfManagerPreset.Inspect());
        ASSERT_TRUE(mapper.Initialize(preset));
    });
    ASSERT_EQ(log.errors, Messages{});
    ASSERT_EQ(mapper.cltf.sltf[VolumeType::Intensity].texture[SltfTable::Opacity], nullptr) << "host tables only";

    const float vI = 0.375f, vG = 1.0f;  // vI on entry 48 of the rising table
    struct Case {
        int32_t mode;
        float vM1;
        float opacity;
        float3 colour;
    };
    const Case cases[] = {
        {CLTF_FetchMode::OnlyIntensity, 0.9f, vI, cI},
        {CLTF_FetchMode::OnlyGradientMagnitude, 0.9f, 0.25f, cG},
        {CLTF_FetchMode::OnlyMask1, 0.9f, 0.8f, cM1},
        {CLTF_FetchMode::ValueMultiplied, 0.9f, vI * 0.25f * 0.8f, cI * cG * cM1},  // no mask-2 table: not counted
        {CLTF_FetchMode::Mask1Prior, 0.9f, 0.8f, cM1},
        {CLTF_FetchMode::Mask1Prior, 0.2f, vI * 0.25f, cI * cG},  // mask-1 opacity 0 there
        {CLTF_FetchMode::Mask1AsOpacity, 0.2f, 0.0f, cI * cG},
        {CLTF_FetchMode::Mask1AsOpacity, 0.9f, 0.8f, cI * cG},
        {6, 0.9f, 0.0f, float3{0, 0, 0}},
        {-1, 0.9f, 0.0f, float3{0, 0, 0}},
    };
    for (const Case& c : cases) {
        mapper.cltf.CLTF_FetchMode = c.mode;
        const std::string what = "mode " + std::to_string(c.mode) + " at vM1 " + std::to_string(c.vM1);
        EXPECT_NEAR(mapper.LookupOpacity(vI, vG, c.vM1, 0.0f), c.opacity, 1e-6f) << what;
        ExpectNear(mapper.LookupColor(vI, vG, c.vM1, 0.0f), c.colour, 1e-6f, what);
    }

    // At x = 1 the rising table gives its last node's value from the spare entry.
    mapper.cltf.CLTF_FetchMode = CLTF_FetchMode::OnlyIntensity;
    EXPECT_FLOAT_EQ(mapper.LookupOpacity(1.0f, 0.0f, 0.0f, 0.0f), 1.0f);
    // A missing table counts as opacity 1 and colour (1, 1, 1).
    mapper.cltf.CLTF_FetchMode = CLTF_FetchMode::OnlyIntensity;
    mapper.cltf.sltf[VolumeType::Intensity].hasTable[SltfShading::Emission] = false;
    ExpectNear(mapper.LookupColor(vI, vG, 0.9f, 0.0f), float3{1, 1, 1}, 0.0f, "no emission table");
    mapper.cltf.channelPresent[VolumeType::Intensity] = false;
    EXPECT_EQ(mapper.LookupOpacity(vI, vG, 0.9f, 0.0f), 1.0f) << "no intensity function";
    mapper.cltf.channelPresent[VolumeType::Intensity] = true;
    mapper.Release();
}

// ---- the emission–absorption march -------------------------------------------------------------

TEST(CpuPreviewMarch, AccumulatesOpacityAndEmissionPerStep) {
    // The centre ray crosses the box from t = 116 to 124: with steps of 3 it samples
    // at 116, 119 and 122, each with k = 2, so a′ = 1 − (1 − a)² and after n samples
    // A = 1 − (1 − a′)^n, C = k·c·A.
    const float3 c{0.5f, 0.25f, 1.0f};
    struct Case {
        const char* name;
        float opacity;
        float sampling;
        int32_t dataMapperMode;
        Spectrum4 expected;
    };
    const auto closed = [&](float a, int n) {
        const float aStep = 1.0f - (1.0f - a) * (1.0f - a);
        const float A = 1.0f - std::pow(1.0f - aStep, float(n));
        return Spectrum4{2.0f * c.x * A, 2.0f * c.y * A, 2.0f * c.z * A, A};
    };
    const Case cases[] = {
        {"three samples", 0.4f, 3.0f, DataMapperMode::DM_Mode_CLTF, closed(0.4f, 3)},
        {"one step longer than the box", 0.4f, 10.0f, DataMapperMode::DM_Mode_CLTF, closed(0.4f, 1)},
        {"opaque: stops at the first", 1.0f, 3.0f, DataMapperMode::DM_Mode_CLTF, closed(1.0f, 1)},
        {"transparent", 0.0f, 3.0f, DataMapperMode::DM_Mode_CLTF, Spectrum4{0, 0, 0, 0}},
        // Without the CLTF tables every sample is opaque white.
        {"other data mapper", 0.4f, 3.0f, DataMapperMode::DM_Mode_DPMCLTF, Spectrum4{2, 2, 2, 1}},
    };
    for (const Case& k : cases) {
        PreviewScene s;
        s.AddConstantFunction(VolumeType::Intensity, k.opacity, c);
        s.preset->m_VisualizerPreset.sampling = k.sampling;
        s.preset->m_VisualizerPreset.StepLengthBenchMark = k.sampling / 2.0f;  // k = 2 throughout
        s.preset->m_DataMapperPreset.DataMapperMode = k.dataMapperMode;
        ASSERT_TRUE(s.Initialize()) << k.name;
        ExpectSample(EmissionAbsorptionHostSample(*s.scene, kCentreX, kCentreY), k.expected, 1e-5f, k.name);
        ExpectSample(EmissionAbsorptionHostSample(*s.scene, 0, 0), Spectrum4{0, 0, 0, 0}, 0.0f,
                     std::string(k.name) + ": a ray beside the box");
    }
}

TEST(CpuPreviewMarch, GradientFunctionsReadOneWithTheChannelAndZeroWithout) {
    // Opacity of the gradient-magnitude function rises from 0 at vG = 0 to 1 at 1;
    // the loader computes the channel because a function reads it.
    PreviewScene s;
    SLTF_Preset& f = s.AddConstantFunction(VolumeType::GradientMagnitude, 0.0f, float3{1, 1, 1});
    f.Opacity = {0.0f, 1.0f};
    s.preset->m_DataMapperPreset.m_CltfManagerPreset.CLTF_FetchMode = CLTF_FetchMode::OnlyGradientMagnitude;
    ASSERT_TRUE(s.Initialize());
    bool& present = s.scene->m_Volume.m_VolumeInfo.m_GradientMagnitude.present;
    ASSERT_TRUE(present);
    ExpectSample(EmissionAbsorptionHostSample(*s.scene, kCentreX, kCentreY), Spectrum4{2, 2, 2, 1}, 1e-6f,
                 "with a gradient channel");
    present = false;
    ExpectSample(EmissionAbsorptionHostSample(*s.scene, kCentreX, kCentreY), Spectrum4{0, 0, 0, 0}, 0.0f,
                 "without");
}

TEST(CpuPreviewMarch, ABoxFarFromTheCameraIsCrossedToItsFarSide) {
    // At t ≈ 5·10^5 the float spacing is 1/32, above the step of 0.01: an added-up
    // t would never move. Each of the ≈ 800 samples has a = 0.01 and k = 0.01.
    PreviewScene s;
    s.AddConstantFunction(VolumeType::Intensity, 0.01f, float3{1, 1, 1});
    s.preset->m_CameraPreset.translate = float3{0.0f, 0.0f, -500000.0f};
    s.preset->m_VisualizerPreset.sampling = 0.01f;
    s.preset->m_VisualizerPreset.StepLengthBenchMark = 1.0f;
    ASSERT_TRUE(s.Initialize());
    const Spectrum4 sample = EmissionAbsorptionHostSample(*s.scene, kCentreX, kCentreY);
    const float aStep = 1.0f - std::pow(0.99f, 0.01f);
    EXPECT_NEAR(sample.w, 1.0f - std::pow(1.0f - aStep, 800.0f), 2e-4f);
}

// ---- the mesh preview ----------------------------------------------------------------------------

namespace {

// A square of two triangles across the whole view at depth z (world = volume
// space here), with every vertex normal n.
PrimitiveList Square(float z, const float3& n) {
    PrimitiveList list;
    const float3 a{-100, -100, z}, b{100, -100, z}, c{100, 100, z}, d{-100, 100, z};
    for (const auto& corners : {std::array{a, b, c}, std::array{a, c, d}}) {
        auto t = std::make_shared<TrianglePrimitive>();
        t->record.p0 = corners[0];
        t->record.p1 = corners[1];
        t->record.p2 = corners[2];
        t->record.normal0 = t->record.normal1 = t->record.normal2 = n;
        list.push_back(t);
    }
    return list;
}

// A CPU scene whose shape container holds the given trees, one aggregate each, in
// the order given by `order`.
struct MeshScene {
    FrameTest::ProgressiveFrame f{24, 16, false};
    MeshScene(std::vector<PrimitiveList> trees, const std::vector<int>& order) {
        ShapeContainer& shapes = f.scene().m_ShapeContainer;
        for (size_t i = 0; i < trees.size(); ++i) {
            const auto log = CaptureLog([&] {
                EXPECT_TRUE(shapes.trees[i].Build(trees[i], PrimitiveKind::Triangle, false));
            });
            shapes.treeCount = static_cast<uint32_t>(i + 1);
        }
        for (int tree : order) shapes.aggregates[shapes.aggregateCount++].treeIndex = tree;
        f.v.m_VisualizerType = VisualizerType::MeshPathTracing;
    }
    ~MeshScene() { f.scene().m_ShapeContainer.Release(); }
};

}  // namespace

TEST(CpuPreviewMesh, NearestHitOverAllAggregatesColouredByItsNormal) {
    struct Case {
        const char* name;
        std::vector<int> order;
        Spectrum4 expected;
    };
    // Tree 0 at z = 10 faces +x; tree 1 at z = 0, nearer the camera at z = −120, +y.
    const Case cases[] = {
        {"near tree last", {0, 1}, Spectrum4{0.5f, 1.0f, 0.5f, 1.0f}},
        {"near tree first", {1, 0}, Spectrum4{0.5f, 1.0f, 0.5f, 1.0f}},
        {"far tree alone", {0}, Spectrum4{1.0f, 0.5f, 0.5f, 1.0f}},
        {"no aggregates", {}, Spectrum4{0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        MeshScene m({Square(10.0f, float3{3, 0, 0}), Square(0.0f, float3{0, 0.5f, 0})}, c.order);
        for (const auto& px : {std::pair{0, 0}, std::pair{12, 8}, std::pair{23, 15}})
            ExpectSample(MeshNormalHostSample(m.f.scene(), px.first, px.second), c.expected, 1e-6f, c.name);
    }
}

TEST(CpuPreviewMesh, AZeroNormalGivesMidGreyNotNaN) {
    MeshScene m({Square(0.0f, float3{0, 0, 0})}, {0});
    ASSERT_TRUE(m.f.v.Render());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const Spectrum4 p = m.f.film().accumulation_host[x + 24 * y];
            ExpectSample(p, Spectrum4{0.5f, 0.5f, 0.5f, 1.0f}, 0.0f, "pixel " + std::to_string(x));
        }
}

// ---- whole frames ----------------------------------------------------------------------------------

TEST(CpuPreviewFrame, EveryRendererTypeShowsItsPreview) {
    PreviewScene s;
    s.AddConstantFunction(VolumeType::Intensity, 0.4f, float3{0.5f, 0.25f, 1.0f});
    s.AddMeshSquare(2.0f);
    ASSERT_TRUE(s.Initialize());
    const Scene_morvane& scene = *s.scene;

    // The four volume renderers show the march, the same pixel by pixel as a serial
    // loop over the samples: the parallel rows do not change the picture.
    std::vector<Spectrum4> march;
    int inBox = 0;
    for (int y = 0; y < int(PreviewScene::kHeight); ++y)
        for (int x = 0; x < int(PreviewScene::kWidth); ++x) {
            march.push_back(EmissionAbsorptionHostSample(scene, x, y));
            inBox += march.back().w > 0.0f ? 1 : 0;
        }
    ASSERT_GT(inBox, 4);
    ASSERT_LT(inBox, int(march.size()) - 4);
    for (int32_t type : {VisualizerType::RayCasting, VisualizerType::NullScattering, VisualizerType::IsoSurface,
                         VisualizerType::NonPhotorealisticRenderer}) {
        ASSERT_TRUE(s.RenderFresh(type));
        const std::vector<Spectrum4> image = s.Image();
        for (size_t i = 0; i < image.size(); ++i)
            ExpectSample(image[i], march[i], 0.0f, "type " + std::to_string(type) + " pixel " + std::to_string(i));
        EXPECT_EQ(s.scene->m_Film.spp, 1u);
    }
    // The next frame adds the same samples: the picture stays.
    ASSERT_TRUE(s.Render(VisualizerType::RayCasting));
    EXPECT_EQ(s.scene->m_Film.spp, 2u);
    for (size_t i = 0; i < march.size(); ++i)
        ExpectSample(s.Image()[i], march[i], 1e-6f, "second frame pixel " + std::to_string(i));

    // The volume-and-mesh renderer shows the box where the march entered it; the
    // full-scene placeholder a constant colour; the mesh renderer the square that
    // the scene built into its shape container, coloured by its normal.
    ASSERT_TRUE(s.RenderFresh(VisualizerType::VolumeMeshPathTracing));
    for (size_t i = 0; i < march.size(); ++i)
        ExpectSample(s.Image()[i], march[i].w > 0.0f ? Spectrum4{1, 1, 1, 1} : Spectrum4{0, 0, 0, 0}, 0.0f,
                     "box pixel " + std::to_string(i));
    ASSERT_TRUE(s.RenderFresh(VisualizerType::FullScenePathTracing));
    for (const Spectrum4& p : s.Image()) ExpectSample(p, Spectrum4{0, 1, 1, 0}, 0.0f, "full scene");
    EXPECT_EQ(s.scene->m_Film.spp, 1u);
    ASSERT_EQ(s.scene->m_ShapeContainer.aggregateCount, 1u);
    ASSERT_TRUE(s.RenderFresh(VisualizerType::MeshPathTracing));
    for (const Spectrum4& p : s.Image()) ExpectSample(p, Spectrum4{0.5f, 0.5f, 0.0f, 1.0f}, 1e-6f, "square");
}
