// The non-photorealistic renderer: its flat colours under the light switches, the
// per-pixel hit count, the contour band on an analytic spherical field, and the
// stepping over empty blocks on the CT head.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Visualizer/NonPhotorealisticRenderer.h"
#include "MorvaneAlgorithm/Visualizer/RayCasting.h"
#include "tests/MorvaneAlgorithm/Visualizer/DeviceSceneFixture.h"
#include "tests/MorvaneAlgorithm/Visualizer/VolumeRenderScene.h"

using namespace MorvaneAlgorithm;
using namespace VolumeRenderTest;

namespace {

bool Same(const float4& e, const float3& c) { return e.x == c.x && e.y == c.y && e.z == c.z; }

// An opaque ball (intensity 100 inside radius 9.6 of a 32³ volume, opacity 1 from
// intensity 60 on) under the scene's light.
VolumeScene BallScene(const std::function<void(ScenePreset&)>& edit) {
    SceneSetup setup;
    setup.side = 32;
    setup.voxels = Ball;
    return VolumeScene(VisualizerType::NonPhotorealisticRenderer, setup, 0.0f, [&](ScenePreset& p) {
        SLTF_Preset& f = p.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.front();
        f.NormalizedIntensity = {0.0f, 0.4f, 0.6f, 1.0f};
        f.Opacity = {0.0f, 0.0f, 1.0f, 1.0f};
        f.Emission.assign(4, kEmission);
        f.Diffuse.assign(4, kDiffuse);
        p.m_MedicalVolumeDataPreset.ContourScale = 1.0f;
        if (edit) edit(p);
    });
}

}  // namespace

TEST(NonPhotorealistic, FlatColoursUnderTheLightSwitches) {
    // Pixels with an event (hit count 1) take exactly black, the light's colour
    // or the Diffuse colour, nothing in between; the others show the background,
    // with the alpha background too. No light, or a light behind the ball whose
    // shadow rays all cross it: every event is black, a black silhouette.
    struct Case {
        const char* name;
        std::function<void(ScenePreset&)> edit;
        bool onlyBlack;
    };
    const Case cases[] = {
        {"light from the camera's side", nullptr, false},
        {"alpha background", [](ScenePreset& p) { p.m_FilmPreset.AlphaBackground = true; }, false},
        {"light set off", [](ScenePreset& p) { p.m_VisLightManagerPreset.useVisLight = Switch::Off; }, true},
        {"light behind the ball",
         [](ScenePreset& p) { p.m_VisLightManagerPreset.DirectionalLights.front().longitude = 90.0f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeScene s = BallScene(c.edit);
        ASSERT_TRUE(s.Render());
        const std::vector<float4> a = s.Accumulation();
        const std::vector<float> hits = s.Download(s.film().hitCount_device);
        int black = 0, light = 0, diffuse = 0, background = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].w, 0.0f);
            if (hits[i] == 0.0f) {
                ASSERT_TRUE(Same(a[i], kBackground)) << i;
                ++background;
                continue;
            }
            ASSERT_EQ(hits[i], 1.0f);
            black += Same(a[i], float3{0, 0, 0});
            light += Same(a[i], kLightColour);
            diffuse += Same(a[i], kDiffuse);
        }
        const int events = int(a.size()) - background;
        EXPECT_GT(events, int(a.size()) / 10);
        EXPECT_GT(background, int(a.size()) / 4);
        EXPECT_EQ(black + light + diffuse, events);
        if (c.onlyBlack) {
            EXPECT_EQ(black, events);
        } else {
            EXPECT_GT(light, 0);    // facing the light within 18°
            EXPECT_GT(diffuse, 0);  // turned further away
            EXPECT_GT(black, 0);    // contours
        }
    }
}

TEST(NonPhotorealistic, HitCountRestartsWithTheAccumulation) {
    // In a cube of opacity 1 every sample through it finds an event: two samples a
    // frame count 2, 4, and 2 again after a restart; rays that miss count nothing.
    VolumeScene s(VisualizerType::NonPhotorealisticRenderer, SceneSetup{}, 1.0f,
                  [](ScenePreset& p) { p.m_VisualizerPreset.SppOneFrame = 2; });
    const uint32_t centre = s.setup.width / 2 + s.setup.height / 2 * s.setup.width;
    for (const float expected : {2.0f, 4.0f}) {
        ASSERT_TRUE(s.Render());
        const std::vector<float> hits = s.Download(s.film().hitCount_device);
        EXPECT_EQ(hits[centre], expected);
        EXPECT_EQ(hits[0], 0.0f);
    }
    s.film().spp = 0;
    ASSERT_TRUE(s.Render());
    EXPECT_EQ(s.Download(s.film().hitCount_device)[centre], 2.0f);
}

TEST(NonPhotorealistic, ContourBandOnASphericalField) {
    // I = −|x − c|² sampled at voxel centres, read at a voxel centre 10 units from
    // c. The 1.1-voxel differences of the trilinear field give g = 4.4·r·r̂, a
    // Hessian of −(2·1.21 + 2·0.09) on the diagonal (0.09 the interpolation error
    // of x² 0.1 voxel from a texel) and 0 off it, so the curvature along any
    // tangent view is κ = 2.6/(4.4·r). With c = T·min(κ, 1/T) the band is
    // |cos θ| < √(c·(2 − c)), θ between view and normal: it widens with
    // T = ContourScale until it covers every angle but the normal itself (c = 1);
    // a point whose gradient factor is below 0.01 is never on a contour.
    MorvaneTest::DeviceScene d;
    d.SetGrid(uint3{32, 32, 32}, float3{1, 1, 1});
    const float3 centre{16.5f, 16.5f, 16.5f};
    d.SetChannel(
        d.volume.m_Intensity,
        [&](int i, int j, int k) {
            const float dx = i + 0.5f - centre.x, dy = j + 0.5f - centre.y, dz = k + 0.5f - centre.z;
            return -(dx * dx + dy * dy + dz * dz);
        },
        0.0f, 1.0f);
    const float kappa = 2.6f / (4.4f * 10.0f);
    // Two points 10 units out, each with a tangent.
    const struct {
        float3 normal, tangent;
    } points[] = {{{1, 0, 0}, {0, 0, 1}}, {{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}}};
    for (const float T : {0.5f, 2.0f, 10.0f, 40.0f}) {
        const float c = T * std::fmin(kappa, 1.0f / T);
        const float band = std::sqrt(c * (2.0f - c));
        for (const float cosine : {0.1f, 0.35f, 0.6f, 0.97f}) {
            ASSERT_GT(std::fabs(cosine - band), 0.025f) << "a case too close to the band's edge";
            const float sine = std::sqrt(std::fmax(0.0f, 1.0f - cosine * cosine));
            for (const auto& p : points) {
                const float3 x = centre + 10.0f * p.normal;
                const float3 v = cosine * p.normal + sine * p.tangent;
                EXPECT_EQ(OnContour(d.volume, x, v, T, 1.0f), cosine < band)
                    << "T " << T << " cos " << cosine << " normal " << p.normal.x << "," << p.normal.y;
                EXPECT_FALSE(OnContour(d.volume, x, v, T, 0.005f));
            }
        }
    }
}

TEST(NonPhotorealistic, SteppingOverEmptyBlocksOfTheHeadChangesNothing) {
    // The Kroes marches (free flight and shadow rays) that step over empty blocks
    // give the frame, the hit counts and the random draws of the marches that
    // sample every step.
    MORVANE_REQUIRE_SHARED_DATA();
    VolumeScene s = CtHeadScene(VisualizerType::NonPhotorealisticRenderer, 48, 40);
    ASSERT_TRUE(s.Render());
    Scene_morvane& scene = s.scene();
    const OpacityTexelMask mask = MakeOpacityTexelMask(scene);
    ASSERT_GT(mask.texels, 0);
    auto launch = [&](const OpacityTexelMask& m) {
        std::vector<float4> frame = s.RunFromFirstSample([m](const DevThread& t, const Scene_morvane* sc) {
            Rendering_NonPhotorealisticRenderer_DEVICE(t, sc, m);
        });
        return std::make_pair(std::move(frame), s.Download(scene.m_Film.hitCount_device));
    };
    const auto skipping = launch(mask);
    const auto every = launch(OpacityTexelMask{});
    EXPECT_TRUE(SameBytes(skipping.first, every.first));
    EXPECT_EQ(skipping.second, every.second);
    int events = 0, lit = 0;
    for (size_t i = 0; i < every.second.size(); ++i) {
        events += every.second[i] > 0.0f;
        lit += every.second[i] > 0.0f && every.first[i].x > 0.0f;
    }
    EXPECT_GT(events, int(every.second.size()) / 10);
    EXPECT_GT(lit, 0);

    // Random rays from inside the volume in any direction, with fine and coarse
    // steps: the same events and transmittances, drawing the same numbers.
    const VisualizerParameters& p = scene.m_VisualizerParameters;
    VolumeMedium medium = MakeVolumeMedium(scene.m_Volume, scene.m_DataMapper, p.SamplingStepLength,
                                           p.SamplingStepRatio, p.ShadowStepLength, p.ShadowStepRatio);
    medium.macroCells = false;
    const BlockOpacityRanges empty = MakeBlockOpacityRanges(scene.m_Volume.m_VolumeInfo, medium.opacityChannel, mask);
    ASSERT_NE(empty.ranges, nullptr);
    RNG draws{4242u, 17u};
    const Bounds3& box = scene.m_Volume.m_VolumeInfo.m_Bound;
    int found = 0, passed = 0;
    for (int n = 0; n < 1500; ++n) {
        medium.samplingStep = medium.shadowStep = n % 2 == 0 ? 1.0f : 3.7f;
        medium.samplingRatio = medium.shadowRatio = medium.samplingStep;
        const float3 o{box.Min.x + draws.Next() * (box.Max.x - box.Min.x),
                       box.Min.y + draws.Next() * (box.Max.y - box.Min.y),
                       box.Min.z + draws.Next() * (box.Max.z - box.Min.z)};
        const float3 w = UniformSphereDirection(draws.Next(), draws.Next());
        const CameraRay ray{o, w, kFirstSegmentStart, kCameraRayReach, 0};
        float tNear = 0.0f, tFar = 0.0f;
        ASSERT_TRUE(IntersectVolumeBox(ray, box, kCameraRayReach, tNear, tFar));
        RNG a{draws.z, draws.w}, b = a;
        VolumeIntersection ea{}, eb{};
        const int ra = getScatteringLocation_KroesRayMarching_All_DEVICE(medium, a, box, ray, tNear, tFar, ea, &empty);
        const int rb = getScatteringLocation_KroesRayMarching_All_DEVICE(medium, b, box, ray, tNear, tFar, eb);
        ASSERT_EQ(ra, rb) << n;
        ASSERT_EQ(std::memcmp(&ea.position, &eb.position, sizeof(float3)), 0) << n;
        const float ta = getTransmittance_KroesRayMarching_All_DEVICE(medium, a, box, o, w, tNear, tFar, &empty);
        const float tb = getTransmittance_KroesRayMarching_All_DEVICE(medium, b, box, o, w, tNear, tFar);
        ASSERT_EQ(ta, tb) << n;
        ASSERT_EQ(a.z, b.z) << n;
        ASSERT_EQ(a.w, b.w) << n;
        draws.Next();
        found += ra;
        passed += ta == 1.0f;
    }
    EXPECT_GT(found, 200);
    EXPECT_GT(passed, 200);
}
