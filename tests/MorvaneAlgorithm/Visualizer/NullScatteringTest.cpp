// The volumetric path tracer through its frame: a ball of intensity 100 and
// radius 8 in a 24³ volume seen from the front, in a constant environment that
// is also the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Visualizer/NullScattering.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Visualizer/RenderFixtureParts.h"
#include "tests/MorvaneAlgorithm/Volume/VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;

namespace {

constexpr uint32_t kWidth = 24, kHeight = 20;  // partial edge blocks on both axes
const float3 kSky{0.5f, 0.4f, 0.3f};
constexpr float kPi = 3.14159265f;

using Edit = std::function<void(ScenePreset&)>;

// Edits of the scene description.
void Mode(ScenePreset& p, int32_t mode) { p.m_VisualizerPreset.NullScatteringMode = mode; }
void Sdf(ScenePreset& p, const char* model) { p.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = model; }
void LightsOff(ScenePreset& p) {
    p.m_VisLightManagerPreset.useVisLight = Switch::Off;
    p.m_HdrEnvironmentLightPreset.usingIllumin = Switch::Off;
}
void UseOctree(ScenePreset& p) {
    p.m_MedicalVolumeDataPreset.Structure = VolumeStructure::Octree;
    p.m_MedicalVolumeDataPreset.VolumeSamplingWay = VolumeTraversal::Traversal_3D_DDA;
    p.m_MedicalVolumeDataPreset.OctreeAttribute.topLevel = 4;
    p.m_MedicalVolumeDataPreset.OctreeAttribute.showOctreeNodeLevel = 2;
}

// The scene: 24³ voxels of spacing 1, intensity 100 within 8 voxels of the
// centre, 0 elsewhere; opacity 0.5 in the ball (0 outside), white SphereScattering
// (kd = 1), density scale 1/3 (extinction 0.5 per voxel inside); the camera 30
// units in front of the centre looking along +z; a directional light shining
// along +z; a constant environment kSky, also the background; G-buffers on;
// NullScattering mode, maxScattering 8, one sample per frame.
struct BallScene {
    MorvaneTest::TempDir dir;
    ScenePreset preset;
    Visualizer v;

    explicit BallScene(const Edit& edit = nullptr) {
        const uint3 r{24, 24, 24};
        const std::vector<float> ball = RenderFixture::BallVoxels(24, 64.0f);
        VolumeInfoTest::setIntensity(preset, dir, r, ball);
        VisualizerPreset& vp = preset.m_VisualizerPreset;
        vp.VisualizerType = VisualizerType::NullScattering;
        vp.device = "GPU";
        vp.NullScatteringMode = NullScatteringMethod::NullScattering;
        vp.maxScattering = 8;
        vp.SppOneFrame = 1;
        FilmPreset& film = preset.m_FilmPreset;
        film.width = film.PendingWidth = kWidth;
        film.height = film.PendingHeight = kHeight;
        film.type = FilmType::GBuffers;
        film.OneChannelMaxValue = 1000.0f;
        RenderFixture::LookAlongZ(preset.m_CameraPreset, -30.0f, 40.0f);
        const Vis_DirectionalLightPreset light = RenderFixture::LightAlongZ(float3{1, 1, 1}, 2.0f);
        preset.m_VisLightManagerPreset.useVisLight = Switch::On;
        preset.m_VisLightManagerPreset.DirectionalLights = {light};
        HdrEnvironmentLightPreset& env = preset.m_HdrEnvironmentLightPreset;
        env.samplingType = EnvironmentSamplingType::Constant;
        env.usingIllumin = Switch::On;
        env.IlluminRadianceScale = 1.0f;
        env.BackgroundRadianceScale = 1.0f;
        env.ConstIlluminRadiance = kSky;
        env.ConstBackgroundRadiance = kSky;
        CltfManagerPreset& manager = preset.m_DataMapperPreset.m_CltfManagerPreset;
        SLTF_Preset f(VolumeType::Intensity);
        f.NormalizedIntensity = {0.0f, 0.4f, 0.6f, 1.0f};
        f.Opacity = {0.0f, 0.0f, 0.5f, 0.5f};
        f.Diffuse = {float3{1, 1, 1}, float3{1, 1, 1}, float3{1, 1, 1}, float3{1, 1, 1}};
        f.Specular = {float3{1, 1, 1}, float3{1, 1, 1}, float3{1, 1, 1}, float3{1, 1, 1}};
        f.Roughness = {0.5f, 0.5f, 0.5f, 0.5f};
        f.GlobalDensityScale = 1.0f / 3.0f;
        manager.m_SLTF_Preset = {f};
        manager.SDF_type = "SphereScattering";
        if (edit) edit(preset);
        v.m_Scene_morvane = Scene_morvane::Create();
        bool ok = false;
        const auto log = MorvaneTest::CaptureLog([&] {
            ok = manager.Inspect() && preset.m_HdrEnvironmentLightPreset.Inspect() && scene().Initialize(preset) &&
                 v.Initialize(preset) &&
                 (scene().m_Volume.m_Structure != VolumeStructure::Octree || UpdateOctreeNodes(&v));
        });
        EXPECT_TRUE(ok) << log.text;
    }
    Scene_morvane& scene() { return *v.m_Scene_morvane; }
    Film_morvane& film() { return scene().m_Film; }

    bool Render() {
        bool ok = false;
        const auto log = MorvaneTest::CaptureLog([&] { ok = v.Render(); });
        EXPECT_TRUE(ok) << log.text;
        return ok;
    }
    // Renders `frames` frames of `spp` samples after a restart of the accumulation.
    bool RenderFresh(int frames, int spp) {
        scene().m_VisualizerParameters.SppOneFrame = spp;
        film().spp = 0;
        for (int i = 0; i < frames; ++i)
            if (!Render()) return false;
        return true;
    }

    template <typename T>
    std::vector<T> Download(const T* device) {
        std::vector<T> out(size_t(kWidth) * kHeight);
        EXPECT_EQ(devMemcpy(out.data(), device, out.size() * sizeof(T), DevMemcpyKind::DeviceToHost),
                  DevError::Success);
        return out;
    }
    std::vector<float4> Accumulation() { return Download(film().accumulation_device); }
    std::vector<float> Plane(int plane) { return Download<float>(film().gbuffer_device[plane]); }
    std::vector<float> HitCount() { return Download<float>(film().hitCount_device); }
};

size_t Centre() { return kWidth / 2 + (kHeight / 2) * kWidth; }

bool Finite(const float4& c) {
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.w);
}

// No accumulation element and no G-buffer value is NaN or infinite.
void ExpectAllFinite(BallScene& s) {
    for (const float4& c : s.Accumulation()) ASSERT_TRUE(Finite(c));
    for (int plane = 0; plane < kGBufferPlaneCount; ++plane)
        for (float g : s.Plane(plane)) ASSERT_TRUE(std::isfinite(g)) << kGBufferChannels[plane].name;
}

}  // namespace

TEST(NullScattering, WhiteFurnaceKeepsTheEnvironment) {
    // A white (kd = 1) scattering ball lit only by an environment equal to the
    // background loses and gains nothing: every pixel's expected value is the
    // environment's. 24 frames of 6 samples each give a per-pixel standard error.
    for (const int32_t mode : {NullScatteringMethod::NullScattering, NullScatteringMethod::KroesRayMarching}) {
        SCOPED_TRACE(mode);
        BallScene s([&](ScenePreset& p) {
            Mode(p, mode);
            p.m_VisLightManagerPreset.useVisLight = Switch::Off;
            p.m_VisualizerPreset.maxScattering = 256;
        });
        // The film seeds its per-frame random numbers from the clock; a fixed seed
        // keeps the 5-standard-error bound over hundreds of pixels from failing
        // now and then by chance.
        HostSrand(20261213u);
        constexpr int kFrames = 24;
        std::vector<double> sum(size_t(kWidth) * kHeight), sumSq(sum.size());
        for (int f = 0; f < kFrames; ++f) {
            ASSERT_TRUE(s.RenderFresh(1, 6));
            const std::vector<float4> a = s.Accumulation();
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_TRUE(Finite(a[i])) << i;
                const double g = a[i].y;
                sum[i] += g;
                sumSq[i] += g * g;
            }
        }
        double mean = 0.0;
        int hit = 0;
        for (size_t i = 0; i < sum.size(); ++i) {
            const double m = sum[i] / kFrames;
            const double variance = std::max(0.0, sumSq[i] / kFrames - m * m) * kFrames / (kFrames - 1);
            const double standardError = std::sqrt(variance / kFrames);
            if (standardError > 0.0) ++hit;
            EXPECT_LE(std::fabs(m - kSky.y), 5.0 * standardError + 1e-5) << "pixel " << i;
            mean += m;
        }
        mean /= double(sum.size());
        EXPECT_NEAR(mean, kSky.y, 0.01 * kSky.y);
        EXPECT_GT(hit, int(sum.size()) / 4) << "the ball covers a good part of the image";
    }
}

TEST(NullScattering, MethodTable) {
    // Normal, KroesRayMarching and an unknown mode run the same method on the same
    // random sequence: their images are bit-identical. The other two methods give
    // another image.
    auto image = [](int32_t mode) {
        BallScene s([&](ScenePreset& p) { Mode(p, mode); });
        s.film().frame = 0;
        HostSrand(1);
        EXPECT_TRUE(s.RenderFresh(1, 4));
        return s.Accumulation();
    };
    auto same = [](const std::vector<float4>& a, const std::vector<float4>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z || a[i].w != b[i].w) return false;
        return true;
    };
    const std::vector<float4> normal = image(NullScatteringMethod::Normal);
    // The ball is drawn and the corner is not.
    EXPECT_GT(std::count_if(normal.begin(), normal.end(), [](const float4& e) { return e.w > 0.0f; }), 20);
    EXPECT_EQ(normal[0].w, 0.0f);
    EXPECT_TRUE(same(normal, image(NullScatteringMethod::KroesRayMarching)));
    EXPECT_TRUE(same(normal, image(17)));
    EXPECT_FALSE(same(normal, image(NullScatteringMethod::RayMarching)));
    EXPECT_FALSE(same(normal, image(NullScatteringMethod::NullScattering)));
}

TEST(NullScattering, DepthOneIsSingleScatteringAndDepthZeroTheBackground) {
    // Depth 1 with the light set off: a hit sample's colour is the environment
    // sample of its one event, which the SingleRadi planes hold; nothing reaches
    // MultiRadi.
    BallScene one([](ScenePreset& p) {
        p.m_VisualizerPreset.maxScattering = 1;
        p.m_VisLightManagerPreset.useVisLight = Switch::Off;
    });
    ASSERT_TRUE(one.RenderFresh(1, 1));
    const std::vector<float4> a = one.Accumulation();
    const std::vector<float> single = one.Plane(GBufferPlane::SingleRadi_G);
    int hits = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].w != 1.0f) continue;
        ++hits;
        EXPECT_FLOAT_EQ(a[i].y, single[i]) << i;
    }
    EXPECT_GT(hits, 20);
    for (int plane : {GBufferPlane::MultiRadi_R, GBufferPlane::MultiRadi_G, GBufferPlane::MultiRadi_B})
        for (float m : one.Plane(plane)) ASSERT_EQ(m, 0.0f);

    // Depth 0: the background everywhere, alpha 0, no hit counted.
    BallScene zero([](ScenePreset& p) { p.m_VisualizerPreset.maxScattering = 0; });
    ASSERT_TRUE(zero.RenderFresh(1, 2));
    for (const float4& c : zero.Accumulation()) {
        ASSERT_FLOAT_EQ(c.x, kSky.x);
        ASSERT_FLOAT_EQ(c.z, kSky.z);
        ASSERT_EQ(c.w, 0.0f);
    }
    for (float h : zero.HitCount()) ASSERT_EQ(h, 0.0f);
}

TEST(NullScattering, HitsMissesLightsAndAlphaBackground) {
    struct Case {
        const char* name;
        Edit edit;
        bool black;          // hit pixels are black (no light reaches them)
        float3 miss;         // colour of a corner pixel
        float missAlpha;     // its alpha
        float3 centre;       // colour of the centre pixel when it does not hit (NaN: it hits)
        float centreAlpha;
    };
    const float3 black{0, 0, 0};
    const float nan = std::nanf("");
    const float3 hit{nan, nan, nan};
    const float3 lamp{6.0f, 3.0f, 1.5f};
    auto visibleLamp = [lamp](ScenePreset& p) {
        // A point light between camera and ball, on the axis of view.
        Vis_PointLightPreset l;
        l.radiance = float3{lamp.x / 1.5f, lamp.y / 1.5f, lamp.z / 1.5f};
        l.scale = 1.5f;
        l.radius = 2.0f;
        l.distance = 18.0f;
        l.latitude = 90.0f;
        l.longitude = 270.0f;
        p.m_VisLightManagerPreset.PointLights = {l};
        p.m_VisLightManagerPreset.showVisLight = Switch::On;
    };
    const Case cases[] = {
        {"lit ball", nullptr, false, kSky, 0.0f, hit, 1.0f},
        {"lights and environment off", LightsOff, true, kSky, 0.0f, hit, 1.0f},
        // Every opacity is 1: the whole volume box is an opaque black body.
        {"data mapper not CLTF", nullptr, true, black, 1.0f, hit, 1.0f},
        {"alpha background", [](ScenePreset& p) { p.m_FilmPreset.AlphaBackground = true; }, false, black, 0.0f, hit, 1.0f},
        {"visible light in front", visibleLamp, false, kSky, 0.0f, lamp, 0.0f},
        {"visible light, alpha background",
         [&](ScenePreset& p) {
             visibleLamp(p);
             p.m_FilmPreset.AlphaBackground = true;
         },
         false, black, 0.0f, black, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BallScene s(c.edit);
        if (std::string(c.name) == "data mapper not CLTF")
            s.scene().m_DataMapper.DataMapperMode = DataMapperMode::DM_Mode_DPMCLTF;
        ASSERT_TRUE(s.RenderFresh(1, 1));
        const std::vector<float4> a = s.Accumulation();
        for (const float4& corner : {a[0], a[a.size() - 1]}) {
            EXPECT_EQ(corner.w, c.missAlpha);
            EXPECT_FLOAT_EQ(corner.x, c.miss.x);
            EXPECT_FLOAT_EQ(corner.z, c.miss.z);
        }
        const float4 centre = a[Centre()];
        EXPECT_EQ(centre.w, c.centreAlpha);
        if (std::isnan(c.centre.x)) {
            if (c.black) {
                EXPECT_EQ(centre.x, 0.0f);
                EXPECT_EQ(centre.z, 0.0f);
            } else {
                EXPECT_GT(centre.y, 0.0f);
            }
        } else {
            EXPECT_FLOAT_EQ(centre.x, c.centre.x);
            EXPECT_FLOAT_EQ(centre.z, c.centre.z);
            EXPECT_EQ(s.HitCount()[Centre()], 0.0f) << "the volume behind a light is not entered";
        }
        for (const float4& e : a) ASSERT_TRUE(e.w == 0.0f || e.w == 1.0f);
    }
}

TEST(NullScattering, FirstEventPlanesHoldItsLastLightSample) {
    // Kroes transmittance is 0 or 1. With both light passes at the first event the
    // environment pass comes last: Illumin = T·4π·sky (0 when blocked, which still
    // counts), Sdf = kd/(4π) whatever the direction, SingleRadi = T·sky. The
    // directional light's own weight (radiance 2 of one light) never shows.
    BallScene s([](ScenePreset& p) {
        Mode(p, NullScatteringMethod::KroesRayMarching);
        p.m_VisualizerPreset.maxScattering = 3;
    });
    ASSERT_TRUE(s.RenderFresh(1, 1));
    const std::vector<float4> a = s.Accumulation();
    const std::vector<float> illumin = s.Plane(GBufferPlane::Illumin_B), sdf = s.Plane(GBufferPlane::Sdf_G),
                             single = s.Plane(GBufferPlane::SingleRadi_B), alpha = s.Plane(GBufferPlane::Alpha),
                             background = s.Plane(GBufferPlane::Background_R);
    int lit = 0, blocked = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_FLOAT_EQ(background[i], kSky.x) << "every pixel, hit or not";
        EXPECT_EQ(alpha[i], a[i].w);
        if (a[i].w == 0.0f) {
            EXPECT_EQ(illumin[i], 0.0f);
            continue;
        }
        EXPECT_NEAR(sdf[i], 1.0f / (4.0f * kPi), 1e-6f);
        if (illumin[i] == 0.0f) {
            ++blocked;
            EXPECT_EQ(single[i], 0.0f);
        } else {
            ++lit;
            EXPECT_NEAR(illumin[i], 4.0f * kPi * kSky.z, 1e-4f);
            EXPECT_NEAR(single[i], kSky.z, 1e-5f);
        }
    }
    EXPECT_GT(lit, 10);
    EXPECT_GT(blocked, 10);
}

TEST(NullScattering, PositionsAndNormalsFollowTheHitCounter) {
    BallScene s;
    std::vector<float> guard(size_t(kWidth) * kHeight, -5.0f);
    ASSERT_EQ(devMemcpy(s.film().gbuffer_device[GBufferPlane::Pos_X], guard.data(), guard.size() * sizeof(float),
                        DevMemcpyKind::HostToDevice),
              DevError::Success);
    ASSERT_TRUE(s.RenderFresh(2, 3));
    std::vector<float> hits = s.HitCount();
    const std::vector<float> posX = s.Plane(GBufferPlane::Pos_X), posZ = s.Plane(GBufferPlane::Pos_Z),
                             normalZ = s.Plane(GBufferPlane::Normal_Z);
    const std::vector<float4> a = s.Accumulation();
    int some = 0, none = 0;
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_LE(hits[i], 6.0f);
        EXPECT_NEAR(a[i].w, hits[i] / 6.0f, 1e-5f) << "the counter counts the samples with a hit";
        if (hits[i] == 0.0f) {
            ++none;
            EXPECT_EQ(posX[i], -5.0f) << "untouched without a hit";
            continue;
        }
        ++some;
        // The mean of first-event positions lies in the ball's front half (the
        // camera looks along +z), where the outward normal faces the camera.
        EXPECT_GE(posX[i], 3.0f);
        EXPECT_LE(posX[i], 20.0f);
        EXPECT_LE(posZ[i], 13.0f);
        EXPECT_LE(normalZ[i], 0.2f);
    }
    EXPECT_GT(some, 20);
    EXPECT_GT(none, 20);
    // A restarted accumulation restarts the counter.
    ASSERT_TRUE(s.RenderFresh(1, 1));
    hits = s.HitCount();
    for (float h : hits) ASSERT_LE(h, 1.0f);
}

TEST(NullScattering, ModelsWithoutADirectionEndThePathCleanly) {
    // None and Emission sample no direction; Blinn and Kroes sample directions of
    // density 0 now and then; a data mapper out of mode CLTF samples none. Each path
    // must end after that event's light samples, with nothing undefined in the film.
    struct Case {
        const char* name;
        Edit edit;
        bool cltf;
    };
    const Case cases[] = {
        {"None", [](ScenePreset& p) { Sdf(p, "None"); }, true},
        {"Emission", [](ScenePreset& p) { Sdf(p, "Emission"); }, true},
        {"BlinnMicrofacet", [](ScenePreset& p) { Sdf(p, "PhongShading"); }, true},
        {"KroesScattering", [](ScenePreset& p) { Sdf(p, "KroesScattering"); }, true},
        {"Lambertian", [](ScenePreset& p) { Sdf(p, "Lambertian"); }, true},
        {"PhongShading", [](ScenePreset& p) { Sdf(p, "PhongShading"); }, true},
        {"not CLTF", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BallScene s(c.edit);
        if (!c.cltf) s.scene().m_DataMapper.DataMapperMode = DataMapperMode::DM_Mode_PCMCLTF;
        // The transfer-function block refuses BlinnMicrofacet; its tables are Phong's.
        if (std::string(c.name) == "BlinnMicrofacet") s.scene().m_DataMapper.cltf.SDF_type = ShadingModel::BlinnMicrofacet;
        ASSERT_TRUE(s.RenderFresh(2, 4));
        ExpectAllFinite(s);
    }
}

TEST(NullScattering, MacroCellView) {
    // Level 2 of the octree (4³ cells): every hit pixel shows the colour of a
    // non-empty cell with alpha 1 (its Alpha plane 0, its position zero); the
    // corners miss every non-empty cell.
    BallScene s([](ScenePreset& p) {
        UseOctree(p);
        p.m_MedicalVolumeDataPreset.OctreeAttribute.showValidOctreeNodes = true;
    });
    ASSERT_TRUE(s.RenderFresh(1, 1));
    const Octree& o = s.scene().m_Volume.m_Octree;
    ASSERT_EQ(o.m_ShowLevel, 2);
    std::set<std::vector<float>> filled, empty;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const OctreeNode& n = o.Node(2, i, j, k);
                (n.maxDensity > 0.0f ? filled : empty).insert({n.colour.x, n.colour.y, n.colour.z});
            }
    ASSERT_FALSE(filled.empty());
    ASSERT_FALSE(empty.empty());
    const std::vector<float4> a = s.Accumulation();
    const std::vector<float> alpha = s.Plane(GBufferPlane::Alpha), posY = s.Plane(GBufferPlane::Pos_Y);
    int hits = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(alpha[i], 0.0f);
        if (a[i].w == 0.0f) continue;
        ++hits;
        EXPECT_EQ(a[i].w, 1.0f);
        EXPECT_EQ(posY[i], 0.0f);
        EXPECT_EQ(filled.count({a[i].x, a[i].y, a[i].z}), 1u) << "pixel " << i;
    }
    EXPECT_GT(hits, 20);
    EXPECT_EQ(a[0].w, 0.0f);
    EXPECT_FLOAT_EQ(a[0].x, kSky.x);
}

TEST(NullScattering, SingleNodeViewRendersOnlyThatNodesBox) {
    // The whole ball hits many pixels; node (1, 1, 0) of level 2 (the front
    // quarter-cube just off the axis) far fewer, and the empty corner node none.
    // The device copy of the scene keeps the volume's own bounds.
    auto hits = [](uint3 node, bool show) {
        BallScene s([&](ScenePreset& p) {
            UseOctree(p);
            p.m_MedicalVolumeDataPreset.OctreeAttribute.showAOctreeNode = show;
            p.m_MedicalVolumeDataPreset.OctreeAttribute.nodeIndex = node;
        });
        EXPECT_TRUE(s.RenderFresh(1, 4));
        const Bounds3 device = s.v.m_Scene_morvane_GPU->m_Volume.m_VolumeInfo.m_Bound;
        const Bounds3 host = s.scene().m_Volume.m_VolumeInfo.m_Bound;
        EXPECT_EQ(device.Min.x, host.Min.x);
        EXPECT_EQ(device.Max.z, host.Max.z);
        int n = 0;
        for (const float4& c : s.Accumulation()) n += c.w > 0.0f ? 1 : 0;
        return n;
    };
    const int whole = hits(uint3{0, 0, 0}, false);
    const int inner = hits(uint3{1, 1, 0}, true);
    const int corner = hits(uint3{3, 3, 3}, true);
    EXPECT_GT(whole, 100);
    EXPECT_GT(inner, 5);
    EXPECT_LT(inner, whole / 2);
    EXPECT_EQ(corner, 0);
}

TEST(NullScattering, SurplusThreadsWriteNothing) {
    BallScene s;
    Scene_morvane& scene = s.scene();
    Film_morvane& film = scene.m_Film;
    const size_t n = size_t(kWidth) * kHeight;
    const float4 guard{-7, -7, -7, -7};
    std::vector<float4> buffer(n + 64, guard);
    std::vector<float> counter(n + 64, -7.0f);
    Spectrum4* const ownAccumulation = film.accumulation_device;
    float* const ownCounter = film.hitCount_device;
    film.accumulation_device = buffer.data();
    film.hitCount_device = counter.data();
    film.hasGBuffers = false;
    film.frame = 1;
    film.spp = 0;
    scene.m_VisualizerParameters.SppOneFrame = 2;
    ASSERT_EQ(devLaunchKernel(dim3((kWidth + 15) / 16, (kHeight + 15) / 16), dim3(16, 16),
                              MV_KERNEL(Rendering_NullScattering_DEVICE), static_cast<const Scene_morvane*>(&scene)),
              DevError::Success);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_NE(buffer[i].x, -7.0f) << "pixel " << i;
        ASSERT_GE(counter[i], 0.0f) << "pixel " << i;
    }
    for (size_t i = n; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i].x, -7.0f) << "behind the film";
        ASSERT_EQ(counter[i], -7.0f) << "behind the film";
    }
    film.accumulation_device = ownAccumulation;
    film.hitCount_device = ownCounter;
    film.hasGBuffers = true;
}

namespace {

// The CT head seen from the front (from −y, z up) on a 20 × 20 film, with a
// skin-and-bone transfer function over the loaded intensity range: air clear, soft
// tissue faint and skin-coloured, bone dense and white; NullScattering mode,
// depth 8, light and environment on.
struct HeadScene : BallScene {
    static constexpr uint32_t kSide = 20;

    const int32_t structure;

    // Macro cells of `displayLevel` in a tree of top level 4: below 4 the tracking
    // also reads the finer majorants of the levels beneath.
    HeadScene(int32_t structure, const char* model, int displayLevel = 4)
        : BallScene([structure, displayLevel](ScenePreset& p) {
              MedicalVolumeDataPreset& block = p.m_MedicalVolumeDataPreset;
              RenderFixture::UseCtHeadIntensity(block, float2{-2000.0f, 3000.0f});
              block.Structure = structure;
              block.VolumeSamplingWay = VolumeTraversal::Traversal_3D_DDA;
              block.OctreeAttribute.topLevel = 4;
              block.OctreeAttribute.showOctreeNodeLevel = displayLevel;
              p.m_FilmPreset.width = p.m_FilmPreset.PendingWidth = kSide;
              p.m_FilmPreset.height = p.m_FilmPreset.PendingHeight = kSide;
              p.m_FilmPreset.OneChannelMaxValue = 5.0f;
              p.m_CameraPreset.rotateXY = float2{-90.0f, 180.0f};
              p.m_CameraPreset.translate = float3{0.0f, -480.0f, 0.0f};
              p.m_CameraPreset.Fov = 40.0f;
          }),
          structure(structure) {
        SetModel(model);
    }

    // The transfer function with shading model `model`.
    void SetModel(const char* model) {
        const VolumeChannelData& intensity = scene().m_Volume.m_VolumeInfo.m_Intensity;
        const float lo = intensity.min, range = intensity.max - intensity.min;
        auto at = [&](float hu) { return std::clamp((hu - lo) / range, 0.0f, 1.0f); };
        SLTF_Preset f(VolumeType::Intensity);
        f.NormalizedIntensity = {0.0f, at(-400.0f), at(-100.0f), at(150.0f), at(400.0f), 1.0f};
        f.Opacity = {0.0f, 0.0f, 0.05f, 0.08f, 0.8f, 0.9f};
        const float3 skin{0.85f, 0.55f, 0.45f}, bone{1.0f, 0.95f, 0.85f};
        f.Diffuse = {skin, skin, skin, skin, bone, bone};
        f.Specular = {bone, bone, bone, bone, bone, bone};
        f.Roughness = {0.4f, 0.4f, 0.4f, 0.4f, 0.3f, 0.3f};
        f.GlobalDensityScale = 1.0f / 3.0f;
        CltfManagerPreset& manager = preset.m_DataMapperPreset.m_CltfManagerPreset;
        manager.m_SLTF_Preset = {f};
        manager.SDF_type = model;
        bool ok = false;
        const auto log = MorvaneTest::CaptureLog([&] {
            scene().m_DataMapper.Release();
            ok = manager.Inspect() && scene().m_DataMapper.Initialize(preset) &&
                 (structure != VolumeStructure::Octree || UpdateOctreeNodes(&v));
        });
        EXPECT_TRUE(ok) << log.text;
    }
};

}  // namespace

TEST(NullScatteringRealData, HeadStaysFiniteForEveryShadingModel) {
    MORVANE_REQUIRE_SHARED_DATA();
    HeadScene s(VolumeStructure::Texture3D, "None");
    for (const char* model : {"None", "Emission", "PhongShading", "SphereScattering", "Lambertian", "BlinnMicrofacet",
                              "KroesScattering"}) {
        SCOPED_TRACE(model);
        // The transfer-function block refuses BlinnMicrofacet; its tables are Phong's.
        const bool blinn = std::string(model) == "BlinnMicrofacet";
        s.SetModel(blinn ? "PhongShading" : model);
        if (blinn) s.scene().m_DataMapper.cltf.SDF_type = ShadingModel::BlinnMicrofacet;
        ASSERT_TRUE(s.RenderFresh(4, 16));
        ASSERT_EQ(s.film().spp, 64u);
        const size_t n = size_t(HeadScene::kSide) * HeadScene::kSide;
        std::vector<float4> a(n);
        ASSERT_EQ(devMemcpy(a.data(), s.film().accumulation_device, n * sizeof(float4), DevMemcpyKind::DeviceToHost),
                  DevError::Success);
        int hits = 0;
        for (const float4& c : a) {
            ASSERT_TRUE(Finite(c));
            hits += c.w > 0.5f ? 1 : 0;
        }
        EXPECT_GT(hits, int(n) / 10) << "the head fills part of the image";
        std::vector<float> g(n);
        for (int plane = 0; plane < kGBufferPlaneCount; ++plane) {
            ASSERT_EQ(devMemcpy(g.data(), s.film().gbuffer_device[plane], n * sizeof(float),
                                DevMemcpyKind::DeviceToHost),
                      DevError::Success);
            for (float v : g) ASSERT_TRUE(std::isfinite(v)) << kGBufferChannels[plane].name;
        }
    }
}

TEST(NullScatteringRealData, MacroCellsAgreeWithThePlainVolume) {
    // Delta and ratio tracking over the macro cells of level 4, over those of
    // level 2 with the finer majorants of level 4 inside them, and over the plain
    // volume sample the same medium: the image means of colour and of coverage
    // agree within their noise. A majorant too low or stale, or a finer cell
    // taken for another, would lose whole regions or make them denser.
    MORVANE_REQUIRE_SHARED_DATA();
    struct Means {
        double colour[2];  // mean, standard error
        double alpha[2];
    };
    auto render = [](int32_t structure, int displayLevel) {
        HeadScene s(structure, "SphereScattering", displayLevel);
        const size_t n = size_t(HeadScene::kSide) * HeadScene::kSide;
        constexpr int kFrames = 8;
        std::vector<double> colour, alpha;
        for (int f = 0; f < kFrames; ++f) {
            EXPECT_TRUE(s.RenderFresh(1, 8));
            std::vector<float4> a(n);
            EXPECT_EQ(devMemcpy(a.data(), s.film().accumulation_device, n * sizeof(float4),
                                DevMemcpyKind::DeviceToHost),
                      DevError::Success);
            double c = 0.0, w = 0.0;
            for (const float4& e : a) {
                c += e.x + e.y + e.z;
                w += e.w;
            }
            colour.push_back(c / (3.0 * n));
            alpha.push_back(w / n);
        }
        auto meanAndError = [](const std::vector<double>& v, double* out) {
            double m = 0.0, var = 0.0;
            for (double x : v) m += x;
            m /= double(v.size());
            for (double x : v) var += (x - m) * (x - m);
            out[0] = m;
            out[1] = std::sqrt(var / double(v.size() - 1) / double(v.size()));
        };
        Means r{};
        meanAndError(colour, r.colour);
        meanAndError(alpha, r.alpha);
        return r;
    };
    const Means plain = render(VolumeStructure::Texture3D, 4);
    auto agree = [](const double* a, const double* b) {
        return std::fabs(a[0] - b[0]) < 5.0 * std::sqrt(a[1] * a[1] + b[1] * b[1]) + 0.002 * a[0];
    };
    for (int level : {4, 2}) {
        const Means cells = render(VolumeStructure::Octree, level);
        EXPECT_TRUE(agree(plain.colour, cells.colour))
            << "colour: plain " << plain.colour[0] << " ± " << plain.colour[1] << ", macro cells of level " << level
            << " " << cells.colour[0] << " ± " << cells.colour[1];
        EXPECT_TRUE(agree(plain.alpha, cells.alpha))
            << "coverage: plain " << plain.alpha[0] << " ± " << plain.alpha[1] << ", macro cells of level " << level
            << " " << cells.alpha[0] << " ± " << cells.alpha[1];
    }
    EXPECT_GT(plain.alpha[0], 0.2) << "the head fills a good part of the image";
}
