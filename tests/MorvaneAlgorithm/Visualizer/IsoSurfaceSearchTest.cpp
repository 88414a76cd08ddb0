// The iso-surface search and its shading.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "DeviceSceneFixture.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Visualizer/IsoSurface.h"
#include "MorvaneAlgorithm/Visualizer/IsoSurfaceSearch.h"
#include "MorvaneAlgorithm/Volume/Volume_morvane.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;

namespace {

CameraRay Ray(float3 o, float3 d) { return CameraRay{o, normalizeOrZero(d), kFirstSegmentStart, kCameraRayReach, 0}; }

// The segment of a ray inside the fixture's volume box.
bool Segment(const MorvaneTest::DeviceScene& s, const CameraRay& r, float& tNear, float& tFar) {
    return IntersectVolumeBox(r, s.volume.m_Bound, kCameraRayReach, tNear, tFar);
}

// The search as plainly as it can be written: one fetch per sample, every sample
// read, seven bisections one after the other. The renderer's search reads ahead,
// several samples at a time, and steps over blocks; it must find this same hit,
// bit for bit.
bool PlainSearch(const VolumeInfo& v, int mode, float iso, const CameraRay& r, float tNear, float tFar, float& tHit) {
    const VolumeChannelData* channel = IsoSurfaceChannel(v, mode);
    if (channel == nullptr) return false;
    const bool mask = channel == &v.m_Mask1;
    auto value = [&](float t) {
        const float3 c = VolumeTextureCoordinates(v, r.origin + t * r.direction);
        return devTex3D<float>(channel->texture, c.x, c.y, c.z);
    };
    auto below = [&](float s) { return mask ? s == 0.0f : s < iso; };
    auto above = [&](float s) { return mask ? s > 0.0f : s > iso; };
    const float h = fminf(v.m_VoxelSpacing.x, fminf(v.m_VoxelSpacing.y, v.m_VoxelSpacing.z));
    float previous = value(tNear), a = tNear, t = tNear + h;
    for (int64_t k = 1;; ++k) {
        t = tNear + static_cast<float>(k) * h;
        if (k > 1 && !(t <= tFar)) return false;
        const float s = value(t);
        if (above(s) && below(previous)) break;
        previous = s;
        a = t;
    }
    float lo = a, hi = t;
    for (int i = 0; i < 7; ++i) {
        const float m = 0.5f * (lo + hi);
        (below(value(m)) ? lo : hi) = m;
    }
    tHit = 0.5f * (lo + hi);
    return true;
}

}  // namespace

TEST(IsoSurfaceSearch, RampCrossingWithinAHundredAndTwentyEighthOfAStep) {
    // Intensity 10·i along x (voxel i is read at x = i·0.5): the value 105 lies at
    // voxel coordinate 10.5, x = 5.25.
    MorvaneTest::DeviceScene s;
    s.SetGrid(uint3{32, 8, 8}, float3{0.5f, 0.5f, 0.5f});
    s.SetChannel(s.volume.m_Intensity, [](int i, int, int) { return 10.0f * i; }, 0.0f, 1.0f / 310.0f);
    const float h = 0.5f;
    for (float3 d : {float3{1, 0, 0}, float3{1, 0.2f, 0}, float3{0.9f, -0.1f, 0.15f}}) {
        const CameraRay r = Ray(float3{-1.0f, 2.0f, 2.0f}, d);
        float tNear = 0, tFar = 0, t = 0;
        ASSERT_TRUE(Segment(s, r, tNear, tFar));
        ASSERT_TRUE(FindIsoSurface(s.volume, IsoSurfaceModeCode::IsoValue, 105.0f, r, tNear, tFar, t));
        const float x = r.origin.x + t * r.direction.x;
        EXPECT_NEAR(x, 5.25f, h / 128.0f * r.direction.x + 1e-4f) << d.x << "," << d.y << "," << d.z;
    }
    // Falling through the value is no surface: the same ramp seen from the far side.
    const CameraRay back = Ray(float3{17.0f, 2.0f, 2.0f}, float3{-1, 0, 0});
    float tNear = 0, tFar = 0, t = 0;
    ASSERT_TRUE(Segment(s, back, tNear, tFar));
    EXPECT_FALSE(FindIsoSurface(s.volume, IsoSurfaceModeCode::Normal, 105.0f, back, tNear, tFar, t));
    // A value the volume never reaches: no surface.
    const CameraRay along = Ray(float3{-1.0f, 2.0f, 2.0f}, float3{1, 0, 0});
    ASSERT_TRUE(Segment(s, along, tNear, tFar));
    EXPECT_FALSE(FindIsoSurface(s.volume, IsoSurfaceModeCode::Normal, 400.0f, along, tNear, tFar, t));
}

TEST(IsoSurfaceSearch, ARayEnteringAboveTheValueHitsOnlyAfterFallingBelow) {
    // 300 for x-voxels 0..4, 0 for 5..11, 300 from 12 on.
    MorvaneTest::DeviceScene s;
    s.SetGrid(uint3{20, 4, 4}, float3{1, 1, 1});
    s.SetChannel(s.volume.m_Intensity, [](int i, int, int) { return (i < 5 || i >= 12) ? 300.0f : 0.0f; }, 0.0f,
                 1.0f / 300.0f);
    const CameraRay r = Ray(float3{-1.0f, 1.5f, 1.5f}, float3{1, 0, 0});
    float tNear = 0, tFar = 0, t = 0;
    ASSERT_TRUE(Segment(s, r, tNear, tFar));
    ASSERT_TRUE(FindIsoSurface(s.volume, IsoSurfaceModeCode::Normal, 150.0f, r, tNear, tFar, t));
    EXPECT_NEAR(r.origin.x + t, 11.5f, 1.0f / 128.0f + 1e-4f) << "the rise between voxels 11 and 12";
}

TEST(IsoSurfaceSearch, MaskModeAndModesBeyondIt) {
    // Mask 1 is 2 inside voxels x 3..6 and 12..15 (0 elsewhere); the intensity
    // rises through 50 at x = 8.5.
    MorvaneTest::DeviceScene s;
    s.SetGrid(uint3{20, 4, 4}, float3{1, 1, 1});
    s.SetChannel(s.volume.m_Intensity, [](int i, int, int) { return i <= 8 ? 0.0f : 100.0f; }, 0.0f, 0.01f);
    s.SetChannel(s.volume.m_Mask1, [](int i, int, int) { return ((i >= 3 && i <= 6) || (i >= 12 && i <= 15)) ? 2.0f : 0.0f; },
                 0.0f, 0.5f);
    const CameraRay outside = Ray(float3{-1.0f, 1.5f, 1.5f}, float3{1, 0, 0});
    float tNear = 0, tFar = 0, t = 0;
    ASSERT_TRUE(Segment(s, outside, tNear, tFar));
    ASSERT_TRUE(FindIsoSurface(s.volume, IsoSurfaceModeCode::Mask, 50.0f, outside, tNear, tFar, t));
    EXPECT_GT(outside.origin.x + t, 2.0f);
    EXPECT_LT(outside.origin.x + t, 3.0f) << "the mask region's first border";

    // A ray starting inside the region finds the border where it enters it again.
    const CameraRay inside = Ray(float3{4.0f, 1.5f, 1.5f}, float3{1, 0, 0});
    ASSERT_TRUE(Segment(s, inside, tNear, tFar));
    ASSERT_TRUE(FindIsoSurface(s.volume, IsoSurfaceModeCode::Mask, 50.0f, inside, tNear, tFar, t));
    EXPECT_GT(inside.origin.x + t, 11.0f);
    EXPECT_LT(inside.origin.x + t, 12.0f);

    // Mode 3 or above: nothing with a mask, the intensity surface without one.
    ASSERT_TRUE(Segment(s, outside, tNear, tFar));
    EXPECT_FALSE(FindIsoSurface(s.volume, 3, 50.0f, outside, tNear, tFar, t));
    ASSERT_TRUE(FindIsoSurface(s.volume, IsoSurfaceModeCode::Normal, 50.0f, outside, tNear, tFar, t));
    EXPECT_NEAR(outside.origin.x + t, 8.5f, 1.0f / 128.0f + 1e-4f);
    s.volume.m_Mask1.present = false;
    ASSERT_TRUE(FindIsoSurface(s.volume, 3, 50.0f, outside, tNear, tFar, t));
    EXPECT_NEAR(outside.origin.x + t, 8.5f, 1.0f / 128.0f + 1e-4f);
    ASSERT_TRUE(FindIsoSurface(s.volume, IsoSurfaceModeCode::Mask, 50.0f, outside, tNear, tFar, t))
        << "mask mode without a mask searches the intensity";
    s.volume.m_Intensity.present = false;
    EXPECT_FALSE(FindIsoSurface(s.volume, IsoSurfaceModeCode::Normal, 50.0f, outside, tNear, tFar, t));
}

TEST(IsoSurfaceSearch, SurfaceShadingByModelAndLights) {
    // A surface facing −x (intensity rises along +x), lit by one directional light
    // from −x: Lambertian gives kd/π · 1 · radiance.
    MorvaneTest::DeviceScene s;
    s.SetGrid(uint3{16, 4, 4}, float3{1, 1, 1});
    s.SetChannel(s.volume.m_Intensity, [](int i, int, int) { return 10.0f * i; }, 0.0f, 1.0f / 150.0f);
    s.volume.m_GradientMagnitude.maxGradientMagnitude = 2000.0f;
    s.SetColourTable(VolumeType::Intensity, SltfTable::Diffuse, SltfShading::Diffuse,
                     [](float) { return float3{0.5f, 0.25f, 1.0f}; });
    VisLightManager lights{};
    lights.directionalLightCount = 1;
    lights.directionalLights[0].worldDirection = float3{1, 0, 0};
    lights.directionalLights[0].radiance = float3{2, 2, 2};
    const float3 x{7.0f, 1.5f, 1.5f}, d{1, 0, 0};
    RNG rng{1u, 2u};
    s.mapper.cltf.SDF_type = ShadingModel::Lambertian;
    const float3 lit = ShadeIsoSurface(s.volume, s.mapper, lights, x, d, rng);
    EXPECT_NEAR(lit.x, 0.5f / 3.14159265f * 2.0f, 1e-3f);
    EXPECT_NEAR(lit.z, 1.0f / 3.14159265f * 2.0f, 1e-3f);
    struct Case {
        const char* name;
        int sdf;
        int mode;
        bool useLights;
    };
    for (const Case& c : {Case{"None", ShadingModel::None, DataMapperMode::DM_Mode_CLTF, true},
                          Case{"Emission", ShadingModel::Emission, DataMapperMode::DM_Mode_CLTF, true},
                          Case{"lights off", ShadingModel::Lambertian, DataMapperMode::DM_Mode_CLTF, false},
                          Case{"other data mapper", ShadingModel::Lambertian, DataMapperMode::DM_Mode_DPMCLTF, true}}) {
        s.mapper.cltf.SDF_type = c.sdf;
        s.mapper.DataMapperMode = c.mode;
        lights.useVisLight = c.useLights;
        const float3 black = ShadeIsoSurface(s.volume, s.mapper, lights, x, d, rng);
        EXPECT_EQ(black.x + black.y + black.z, 0.0f) << c.name;
    }
}

TEST(IsoSurfaceSearch, SkippingBlocksChangesNothing) {
    // Blobs of intensity and mask over noise: the search that steps over blocks
    // lying below the value finds the same surface, bit for bit, as the one that
    // reads every sample, and both the one of the plain search.
    MorvaneTest::DeviceScene s;
    s.SetGrid(uint3{40, 36, 30}, float3{1.0f, 0.75f, 1.25f});
    auto blob = [](int i, int j, int k, float cx, float cy, float cz) {
        const float dx = i - cx, dy = j - cy, dz = k - cz;
        return std::exp(-(dx * dx + dy * dy + dz * dz) / 40.0f);
    };
    s.SetChannel(
        s.volume.m_Intensity,
        [&](int i, int j, int k) {
            return 100.0f * blob(i, j, k, 12, 10, 9) + 80.0f * blob(i, j, k, 28, 25, 20) + float((i * 7 + j * 13 + k * 3) % 5);
        },
        0.0f, 0.01f);
    s.SetChannel(s.volume.m_Mask1, [&](int i, int j, int k) { return blob(i, j, k, 20, 18, 15) > 0.5f ? 1.0f : 0.0f; },
                 0.0f, 1.0f);
    s.volume.UpdateBlockRanges(VolumeType::Intensity);
    s.volume.UpdateBlockRanges(VolumeType::Mask1);
    ASSERT_NE(s.volume.m_Intensity.blockRange, nullptr);
    const std::vector<int> modes{IsoSurfaceModeCode::Normal, IsoSurfaceModeCode::Mask};
    const std::vector<float> isos{30.0f, 60.0f, 95.0f};
    std::vector<std::unique_ptr<IsoSurfaceSkipBuffer>> skips;
    for (int mode : modes)
        for (float iso : isos) {
            skips.push_back(std::make_unique<IsoSurfaceSkipBuffer>());
            skips.back()->Make(s.volume, mode, iso);
            ASSERT_NE(skips.back()->Get(), nullptr) << "mode " << mode << " iso " << iso;
        }
    RNG rng{99u, 101u};
    const float3 centre = (s.volume.m_Bound.Min + s.volume.m_Bound.Max) * 0.5f;
    // Rays from a sphere around the volume towards its middle, then rays with
    // direction components of 0 and of either sign (the distances ahead depend on
    // the signs), from outside and from inside the box.
    std::vector<CameraRay> rays;
    for (int i = 0; i < 400; ++i) {
        const float3 w = UniformSphereDirection(rng.Next(), rng.Next());
        const float3 aim = centre + float3{rng.Next() - 0.5f, rng.Next() - 0.5f, rng.Next() - 0.5f} * 20.0f;
        rays.push_back(Ray(centre + w * 60.0f, aim - (centre + w * 60.0f)));
    }
    for (int i = 0; i < 200; ++i) {
        float c[3] = {0.0f, 0.0f, 0.0f};
        const int axes = 1 + i % 3;  // one, two or three axes
        for (int a = 0; a < axes; ++a) c[(i / 3 + a) % 3] = (rng.Next() < 0.5f ? -1.0f : 1.0f) * (0.2f + rng.Next());
        const float3 d{c[0], c[1], c[2]};
        const float3 inside = centre + float3{rng.Next() - 0.5f, rng.Next() - 0.5f, rng.Next() - 0.5f} * 30.0f;
        rays.push_back(Ray(i % 2 == 0 ? inside : inside - normalizeOrZero(d) * 60.0f, d));
    }
    int hits = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        const CameraRay& r = rays[i];
        float tNear = 0, tFar = 0;
        if (!Segment(s, r, tNear, tFar)) continue;
        for (size_t m = 0; m < modes.size(); ++m) {
            for (size_t j = 0; j < isos.size(); ++j) {
                const int mode = modes[m];
                const float iso = isos[j];
                float a = -1, b = -1;
                const bool fa =
                    FindIsoSurface(s.volume, mode, iso, r, tNear, tFar, a, skips[m * isos.size() + j]->Get());
                const bool fb = FindIsoSurface(s.volume, mode, iso, r, tNear, tFar, b);
                ASSERT_EQ(fa, fb) << i << " mode " << mode << " iso " << iso;
                ASSERT_EQ(a, b) << i << " mode " << mode << " iso " << iso;
                float c = -1;
                ASSERT_EQ(PlainSearch(s.volume, mode, iso, r, tNear, tFar, c), fa) << i << " mode " << mode;
                if (fa) {
                    ASSERT_EQ(a, c) << i << " mode " << mode << " iso " << iso;
                }
                hits += fa;
            }
        }
    }
    EXPECT_GT(hits, 700);
}

TEST(IsoSurfaceSearch, RealHeadBoneSurfaceAgreesWithAHostSearch) {
    // The CT head (512 × 512 × 245, spacing 1, HU): rays from a sphere around it
    // towards its middle find the bone surface (400 HU) where a search along the
    // same ray over the host voxels (VolumeInfo::SampleTrilinear, steps of h, then
    // bisection to float precision) finds it, within h/8, for rays at least 20°
    // from grazing.
    MORVANE_REQUIRE_SHARED_DATA();
    auto preset = std::make_unique<ScenePreset>();
    MedicalVolumeDataPreset& block = preset->m_MedicalVolumeDataPreset;
    VolumeChannelFile& slot = block.ChannelFiles[VolumeType::Intensity];
    slot.present = true;
    slot.fileType = VolumeFileType::dcms;
    slot.fileDir = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    block.SpacingScale = 1.0f;
    preset->m_VisualizerPreset.device = "GPU";
    Volume_morvane volume{};
    bool loaded = false;
    const auto log = MorvaneTest::CaptureLog([&] { loaded = volume.Initialize(*preset); });
    ASSERT_TRUE(loaded) << log.text;
    const VolumeInfo& v = volume.m_VolumeInfo;
    ASSERT_EQ(v.m_Resolution.z, 245u);
    ASSERT_FLOAT_EQ(v.m_VoxelSpacing.x, 1.0f);
    ASSERT_NE(v.m_Intensity.blockRange, nullptr);

    const float iso = 400.0f, h = 1.0f;
    IsoSurfaceSkipBuffer skip;
    skip.Make(v, IsoSurfaceModeCode::Normal, iso);
    ASSERT_NE(skip.Get(), nullptr);
    auto I = [&](const float3& p) { return v.SampleTrilinear(VolumeType::Intensity, p); };
    auto hostSearch = [&](const CameraRay& r, float tNear, float tFar, float& tHit) {
        float previous = I(r.origin + tNear * r.direction), a = tNear, t = tNear + h;
        for (;;) {
            const float s = I(r.origin + t * r.direction);
            if (s > iso && previous < iso) break;
            previous = s;
            a = t;
            t += h;
            if (t > tFar) return false;
        }
        float lo = a, hi = t;
        for (int i = 0; i < 40; ++i) {
            const float m = 0.5f * (lo + hi);
            (I(r.origin + m * r.direction) < iso ? lo : hi) = m;
        }
        tHit = 0.5f * (lo + hi);
        return true;
    };
    const float3 centre = (v.m_Bound.Min + v.m_Bound.Max) * 0.5f;
    RNG rng{123u, 456u};
    int compared = 0, found = 0;
    for (int i = 0; i < 64; ++i) {
        const float3 w = UniformSphereDirection(rng.Next(), rng.Next());
        const float3 aim = centre + float3{rng.Next() - 0.5f, rng.Next() - 0.5f, rng.Next() - 0.5f} * 60.0f;
        const CameraRay r = Ray(centre + w * 600.0f, aim - (centre + w * 600.0f));
        float tNear = 0, tFar = 0, tDevice = 0, tHost = 0;
        if (!IntersectVolumeBox(r, v.m_Bound, kCameraRayReach, tNear, tFar)) continue;
        const bool d = FindIsoSurface(v, IsoSurfaceModeCode::Normal, iso, r, tNear, tFar, tDevice, skip.Get());
        float tUnskipped = -1.0f;
        ASSERT_EQ(FindIsoSurface(v, IsoSurfaceModeCode::Normal, iso, r, tNear, tFar, tUnskipped), d);
        float tPlain = -1.0f;
        ASSERT_EQ(PlainSearch(v, IsoSurfaceModeCode::Normal, iso, r, tNear, tFar, tPlain), d) << "ray " << i;
        if (d) {
            ASSERT_EQ(tUnskipped, tDevice) << "skipped blocks change the hit";
            ASSERT_EQ(tPlain, tDevice) << "reading ahead changes the hit";
        }
        const bool hst = hostSearch(r, tNear, tFar, tHost);
        if (!d || !hst) {
            EXPECT_EQ(d, hst) << "ray " << i;
            continue;
        }
        ++found;
        const float3 x = r.origin + tHost * r.direction;
        const float3 g{I(x - float3{1, 0, 0}) - I(x + float3{1, 0, 0}), I(x - float3{0, 1, 0}) - I(x + float3{0, 1, 0}),
                       I(x - float3{0, 0, 1}) - I(x + float3{0, 0, 1})};
        if (std::fabs(dot(normalizeOrZero(g), r.direction)) < std::sin(20.0f * 3.14159265f / 180.0f)) continue;
        ++compared;
        EXPECT_NEAR(tDevice, tHost, h / 8.0f) << "ray " << i;
    }
    EXPECT_GE(compared, 24) << found << " surfaces found";
    volume.Release();
}
