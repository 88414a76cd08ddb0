// The real-time realistic renderer through its frame: a 16³ cube of 16-bit voxels
// seen along +z from a 33 × 33 film (the centre pixel looks along the axis, the
// corner pixel misses the cube), one directional light from the camera's side, a
// constant background and a constant environment light.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/RealTimeMoudle/RealTimePacket.h"
#include "MorvaneAlgorithm/RealTimeMoudle/VolPathTracingRealTime.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/RealTimeMoudle/Volume_rtFixture.h"

using namespace MorvaneAlgorithm;

namespace {

constexpr uint32_t kSide = 33;
constexpr uint32_t kCentre = kSide / 2 + kSide / 2 * kSide;
const float3 kBackground{0.1f, 0.2f, 0.3f};
const float3 kDiffuse{0.8f, 0.6f, 0.4f};
const float3 kLight{0.9f, 0.7f, 0.5f};

struct RealTimeScene {
    MorvaneTest::TempDir dir;
    ScenePreset preset;
    Visualizer v;
    std::shared_ptr<Scene_realtime> scene = Scene_realtime::Create();

    // Voxel (i, j, k) = 100·i; opacity `opacity` everywhere, Diffuse kDiffuse,
    // SphereScattering, G = 1.
    RealTimeScene(float opacity, const std::function<void(ScenePreset&)>& edit = nullptr) {
        const uint3 r{16, 16, 16};
        std::vector<int16_t> voxels(16 * 16 * 16);
        for (size_t n = 0; n < voxels.size(); ++n) voxels[n] = static_cast<int16_t>(100 * (n % 16));
        Volume_rtTest::setIntensity(preset, dir, r, voxels);
        VisualizerPreset& vp = preset.m_VisualizerPreset;
        vp.VisualizerType = VisualizerType::RealTimeRealisticDVR;
        vp.device = "GPU";
        vp.StepLengthBenchMark = 1.0f;
        vp.sampling = 1.0f;
        vp.shadow = 0.5f;
        vp.SppOneFrame = 1;
        preset.m_FilmPreset.width = preset.m_FilmPreset.PendingWidth = kSide;
        preset.m_FilmPreset.height = preset.m_FilmPreset.PendingHeight = kSide;
        CameraPreset& camera = preset.m_CameraPreset;
        camera.rotateXY = float2{0.0f, 0.0f};
        camera.translate = float3{0.0f, 0.0f, -40.0f};
        camera.Fov = 60.0f;
        camera.LensRadius = 0.0f;
        Vis_DirectionalLightPreset light;
        light.radiance = kLight;
        light.scale = 1.0f;
        light.latitude = 90.0f;  // shines along +z
        light.longitude = 270.0f;
        preset.m_VisLightManagerPreset.DirectionalLights = {light};
        HdrEnvironmentLightPreset& env = preset.m_HdrEnvironmentLightPreset;
        env.samplingType = EnvironmentSamplingType::Constant;
        env.usingIllumin = Switch::On;
        env.IlluminRadianceScale = 1.0f;
        env.ConstIlluminRadiance = float3{0.2f, 0.2f, 0.2f};
        env.BackgroundRadianceScale = 1.0f;
        env.ConstBackgroundRadiance = kBackground;
        CltfManagerPreset& manager = preset.m_DataMapperPreset.m_CltfManagerPreset;
        SLTF_Preset f(VolumeType::Intensity);
        f.GlobalDensityScale = 1.0f;
        f.Opacity = {opacity, opacity};
        f.Diffuse = {kDiffuse, kDiffuse};
        manager.m_SLTF_Preset = {f};
        manager.SDF_type = "SphereScattering";
        if (edit) edit(preset);
        v.m_Scene_realtime = scene;
        bool ok = false;
        const auto log = MorvaneTest::CaptureLog(
            [&] { ok = manager.Inspect() && scene->Initialize(preset) && v.Initialize(preset); });
        EXPECT_TRUE(ok) << log.text;
    }
    Film_rt& film() { return scene->m_Film; }
    bool Render() {
        bool ok = false;
        HostSrand(3);
        const auto log = MorvaneTest::CaptureLog([&] { ok = v.Render(); });
        EXPECT_TRUE(ok) << log.text;
        return ok;
    }
    template <typename T>
    std::vector<T> Download(const T* device) {
        std::vector<T> out(size_t(kSide) * kSide);
        EXPECT_EQ(devMemcpy(out.data(), device, out.size() * sizeof(T), DevMemcpyKind::DeviceToHost),
                  DevError::Success);
        return out;
    }
};

// The coarse opacity of the centre ray: 15 pre-pass steps of 1.1 from t = 32
// below 48, each adding (1 − Ac)·a.
float CoarseOpacity(float a) { return 1.0f - std::pow(1.0f - a, 15.0f); }

void ExpectNear(const float3& a, const float3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

float3 Rgb(const float4& c) { return float3{c.x, c.y, c.z}; }

}  // namespace

TEST(RealTimeRenderer, CompositeAndShadingWithoutLightOrEvents) {
    // An empty ray gives the background as composite and 0 as shading value, so
    // the window is black there. Without samples (SppOneFrame 0) the centre blends
    // (1 − Ac)·b; with the lights and the environment off every shading value is 0
    // and the whole window black, while an opaque cube (Ac = 1, no light) gives a
    // black composite. Composite alphas are 0.
    struct Case {
        const char* name;
        float opacity;
        std::function<void(ScenePreset&)> edit;
        float3 centreComposite;
    };
    const float Ac = CoarseOpacity(0.05f);
    const Case cases[] = {
        {"no samples", 0.05f, [](ScenePreset& p) { p.m_VisualizerPreset.SppOneFrame = 0; },
         (1.0f - Ac) * kBackground},
        {"lights and environment off", 1.0f,
         [](ScenePreset& p) {
             p.m_VisLightManagerPreset.useVisLight = Switch::Off;
             p.m_HdrEnvironmentLightPreset.usingIllumin = Switch::Off;
         },
         float3{0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealTimeScene s(c.opacity, c.edit);
        ASSERT_TRUE(s.Render());
        const std::vector<float4> composite = s.Download(s.film().accumulation_device);
        const std::vector<float3> shading = s.Download(s.film().spectrum1_device);
        const std::vector<float> events = s.Download(s.film().scalar1_device);
        ExpectNear(Rgb(composite[kCentre]), c.centreComposite, 1e-5f);
        ExpectNear(Rgb(composite[0]), kBackground, 0.0f);
        for (size_t i = 0; i < composite.size(); ++i) {
            ASSERT_EQ(composite[i].w, 0.0f);
            ASSERT_EQ(shading[i].x, 0.0f) << i;
            ASSERT_EQ(shading[i].z, 0.0f) << i;
            const uchar4 shown = s.film().displayBuffer_host[i];
            ASSERT_EQ(shown.x + shown.y + shown.z, 0) << i;
            ASSERT_EQ(shown.w, 255);
        }
        EXPECT_EQ(events[0], 0.0f);
        EXPECT_EQ(events[kCentre], c.opacity == 1.0f ? 1.0f : 0.0f);
    }
}

TEST(RealTimeRenderer, PlanesAreMeansOverTheSettingNotOverEvents) {
    // Eight samples a frame in a thin cube, lit by the one light only: every event
    // has the shading value f = kd/(4π) (SphereScattering), so the shading plane is
    // events·f/8 = (event fraction)·f wherever some samples found no event. The
    // window shows that plane through the tone curve.
    RealTimeScene s(0.02f, [](ScenePreset& p) {
        p.m_VisualizerPreset.SppOneFrame = 8;
        p.m_HdrEnvironmentLightPreset.usingIllumin = Switch::Off;
    });
    ASSERT_TRUE(s.Render());
    const std::vector<float3> shading = s.Download(s.film().spectrum1_device);
    const std::vector<float> events = s.Download(s.film().scalar1_device);
    const float3 f = kInvFourPi * kDiffuse;
    int partial = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        ASSERT_NEAR(shading[i].x, events[i] * f.x, 1e-6) << i;
        ASSERT_NEAR(shading[i].z, events[i] * f.z, 1e-6) << i;
        partial += events[i] > 0.0f && events[i] < 1.0f;
    }
    EXPECT_GT(partial, 10);
    const float shown = static_cast<float>(s.film().displayBuffer_host[kCentre].x);
    const float k = 1.0f / (1.0f - s.scene->m_Camera.m_Exposure);
    EXPECT_NEAR(shown, std::floor((1.0f - std::exp(-shading[kCentre].x * k)) * 255.99f), 1.0f);
}

TEST(RealTimeRenderer, RestartsResetTheSampleMeansButNotTheBackgroundMean) {
    // After a restart the first frame replaces the means over spp (the shading
    // plane of an empty ray becomes 0 again), while the background mean over
    // frames keeps what came before: (X + b)/2 at the second frame.
    RealTimeScene s(0.05f);
    ASSERT_TRUE(s.Render());
    s.film().spectrum1_device[0] = float3{7, 7, 7};
    s.film().spectrum4_device[0] = float3{1, 1, 1};
    s.film().spp = 0;
    ASSERT_TRUE(s.Render());
    EXPECT_EQ(s.film().frame, 2u);
    EXPECT_EQ(s.Download(s.film().spectrum1_device)[0].x, 0.0f);
    ExpectNear(s.Download(s.film().spectrum4_device)[0], 0.5f * (float3{1, 1, 1} + kBackground), 1e-6f);
}

TEST(RealTimeRenderer, Mask2AndGradientTransferFunctionsHaveNoEffect) {
    // With the fetch mode ValueMultiplied, transfer functions of the gradient
    // magnitude and of mask 2 that are 1 at value 0 and 0 above it leave the image
    // as it is: those channels read 0 in the real-time volume.
    auto render = [](bool extra) {
        RealTimeScene s(0.1f, [extra](ScenePreset& p) {
            CltfManagerPreset& manager = p.m_DataMapperPreset.m_CltfManagerPreset;
            manager.CLTF_FetchMode = CLTF_FetchMode::ValueMultiplied;
            if (!extra) return;
            for (const int channel : {int(VolumeType::GradientMagnitude), int(VolumeType::Mask2)}) {
                SLTF_Preset f(channel);
                f.NormalizedIntensity = {0.0f, 0.01f, 1.0f};
                const std::vector<float> one{1.0f, 0.0f, 0.0f};
                const std::vector<float3> white{float3{1, 1, 1}, float3{0, 0, 0}, float3{0, 0, 0}};
                f.Opacity = f.Roughness = f.Metallic = f.HG_Phase = f.DensityScale = one;
                f.Diffuse = f.Specular = f.Emission = f.Absorption = f.Scattering = white;
                manager.m_SLTF_Preset.push_back(f);
            }
        });
        EXPECT_TRUE(s.Render());
        EXPECT_EQ(s.scene->m_CLTF.channelPresent[VolumeType::Mask2], extra);
        return std::make_pair(s.Download(s.film().accumulation_device), s.Download(s.film().spectrum1_device));
    };
    const auto plain = render(false), extra = render(true);
    // The cube is drawn: the centre ray's composite is not the background, the
    // corner's is, and the shading plane is lit over part of the film.
    EXPECT_NE(plain.first[kCentre].x, kBackground.x);
    EXPECT_EQ(plain.first[0].x, kBackground.x);
    EXPECT_GT(std::count_if(plain.second.begin(), plain.second.end(), [](const float3& e) { return e.y > 0.0f; }),
              std::ptrdiff_t(plain.second.size() / 20));
    for (size_t i = 0; i < plain.first.size(); ++i) {
        ASSERT_EQ(plain.first[i].x, extra.first[i].x) << i;
        ASSERT_EQ(plain.second[i].y, extra.second[i].y) << i;
    }
}

// The pre-pass as written out: every step from tNear while t < tFar.
RealTimeStretch EveryStep(const RealTimeMedium& m, const CameraRay& ray, float tNear, float tFar) {
    const float H = 1.1f * std::min({m.volume->m_VoxelSpacing.x, m.volume->m_VoxelSpacing.y, m.volume->m_VoxelSpacing.z});
    RealTimeStretch r{false, 0.0f, 0.0f, 0.0f};
    for (int64_t k = 0; tNear + static_cast<float>(k) * H < tFar; ++k) {
        const float t = tNear + static_cast<float>(k) * H;
        const float a = RealTimeOpacity(m, ray.origin + t * ray.direction);
        if (a > 0.0f) {
            if (!r.found) r.tStart = t - 0.5f * H;
            r.found = true;
            r.tEnd = t;
            r.Ac = std::min(1.0f, r.Ac + m.G2 * (1.0f - r.Ac) * a);
        }
    }
    return r;
}

TEST(RealTimeRenderer, SteppingOverEmptyBlocksOfTheHeadChangesNothing) {
    // The CT head with a skin-like opacity (nothing below −300 HU). On random rays
    // from inside the volume the pre-pass and the march to a random optical depth
    // that step over empty blocks give what the plain ones give, bit for bit; and
    // so does a whole frame. The plain pre-pass is also pinned against a march
    // over every step to tFar: the same stretch, and a coarse opacity that stops
    // growing within 2^-20 of 1.
    MORVANE_REQUIRE_SHARED_DATA();
    RealTimeScene s(0.0f, [](ScenePreset& p) {
        Volume_rtTest::setDicomSlot(p, VolumeType::Intensity, MorvaneTest::SharedData("ct_vhp_male_head_jpegll"));
        p.m_MedicalVolumeDataPreset.SpacingScale = 0.5f;
        p.m_VisualizerPreset.SppOneFrame = 2;
        p.m_CameraPreset.translate = float3{0.0f, 0.0f, -300.0f};
        SLTF_Preset& f = p.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.front();
        f.NormalizedIntensity = {0.0f, 0.15f, 0.25f, 1.0f};  // −1024, −328, 136, 3617 HU
        f.Opacity = {0.0f, 0.0f, 0.3f, 0.8f};
        f.Diffuse.assign(4, kDiffuse);
    });
    ASSERT_TRUE(s.Render());
    const Scene_realtime& scene = *s.scene;
    const OpacityTexelMask mask = MakeRealTimeOpacityMask(scene);
    ASSERT_GT(mask.texels, 0);
    const RealTimeMedium skipping = MakeRealTimeMedium(scene, mask);
    const RealTimeMedium plain = MakeRealTimeMedium(scene, OpacityTexelMask{});
    ASSERT_NE(skipping.empty.ranges, nullptr);
    // The opacity read straight from the 16-bit texture and the linear table, and
    // through the general fetches.
    ASSERT_NE(skipping.shortIntensity, nullptr);
    RealTimeMedium general = skipping;
    general.shortIntensity = nullptr;
    general.linearOpacity = nullptr;

    HostSrand(7);
    auto uniform = [] { return static_cast<float>(HostRand()) / (static_cast<float>(kHostRandMax) + 1.0f); };
    const Bounds3& box = scene.m_Volume.m_Bound;
    int jumped = 0, stretches = 0, opaque = 0, reached = 0;
    const int rays = 3000;
    for (int n = 0; n < rays; ++n) {
        const float3 o{box.Min.x + uniform() * (box.Max.x - box.Min.x), box.Min.y + uniform() * (box.Max.y - box.Min.y),
                       box.Min.z + uniform() * (box.Max.z - box.Min.z)};
        const float3 w = UniformSphereDirection(uniform(), uniform());
        const CameraRay ray{o, w, kFirstSegmentStart, kCameraRayReach, 0};
        float tNear = 0.0f, tFar = 0.0f;
        ASSERT_TRUE(IntersectVolumeBox(ray, box, kCameraRayReach, tNear, tFar));
        for (float f : {0.0f, 0.3f, 0.7f}) {
            const float3 x = ray.origin + (tNear + f * (tFar - tNear)) * ray.direction;
            ASSERT_EQ(RealTimeOpacity(skipping, x), RealTimeOpacity(general, x)) << n;
        }
        const RealTimeStretch a = FindNonEmptyStretch(skipping, ray, tNear, tFar);
        const RealTimeStretch b = FindNonEmptyStretch(plain, ray, tNear, tFar);
        ASSERT_EQ(a.found, b.found) << n;
        ASSERT_EQ(a.tStart, b.tStart) << n;
        ASSERT_EQ(a.tEnd, b.tEnd) << n;
        ASSERT_EQ(a.Ac, b.Ac) << n;
        const RealTimeStretch c = EveryStep(plain, ray, tNear, tFar);
        ASSERT_EQ(a.found, c.found) << n;
        ASSERT_EQ(a.tStart, c.tStart) << n;
        ASSERT_EQ(a.tEnd, c.tEnd) << n;
        ASSERT_LE(a.Ac, c.Ac) << n;
        ASSERT_GE(a.Ac, c.Ac - 1.0f / 1048576.0f) << n;
        stretches += a.found;
        opaque += a.Ac >= kRealTimeOpaque;  // the end of the stretch found from the far end

        const float step = 0.5f + uniform(), start = tNear + uniform() * step, tau = 3.0f * uniform();
        float3 xa{0, 0, 0}, xb{0, 0, 0};
        const bool ha = MarchToDepth(skipping, o, w, start, tFar, step, tau, xa);
        const bool hb = MarchToDepth(plain, o, w, start, tFar, step, tau, xb);
        ASSERT_EQ(ha, hb) << n;
        if (ha) {
            ASSERT_TRUE(xa.x == xb.x && xa.y == xb.y && xa.z == xb.z) << n;
        }
        reached += ha;

        EmptyBlockSkip skip(skipping.empty, ray, tNear);
        jumped += skip.FirstStep(0, tNear, 1.0f) > 0;
    }
    // Rays of every kind: through empty blocks, into tissue, to the depth or not.
    EXPECT_GT(jumped, rays / 5);
    EXPECT_GT(stretches, rays / 5);
    EXPECT_GT(opaque, rays / 20);
    EXPECT_GT(reached, rays / 10);
    EXPECT_LT(reached, rays - rays / 10);

    auto frame = [&](const OpacityTexelMask& m) {
        EXPECT_EQ(devLaunchKernel(dim3((kSide + 15) / 16, (kSide + 15) / 16), dim3(16, 16),
                                  [m](const DevThread& t, const Scene_realtime* sc) {
                                      Rendering_RealTimeRealisticDVR_DEVICE(t, sc, m);
                                  },
                                  static_cast<const Scene_realtime*>(&scene)),
                  DevError::Success);
        return std::make_tuple(s.Download(s.film().accumulation_device), s.Download(s.film().spectrum1_device),
                               s.Download(s.film().spectrum2_device), s.Download(s.film().scalar1_device));
    };
    ASSERT_EQ(s.film().spp, 1u);  // each launch replaces the planes over spp
    const auto a = frame(mask);
    const auto b = frame(OpacityTexelMask{});
    int covered = 0;
    for (size_t i = 0; i < std::get<0>(a).size(); ++i) {
        ASSERT_EQ(std::memcmp(&std::get<0>(a)[i], &std::get<0>(b)[i], sizeof(float4)), 0) << i;
        ASSERT_EQ(std::memcmp(&std::get<1>(a)[i], &std::get<1>(b)[i], sizeof(float3)), 0) << i;
        ASSERT_EQ(std::memcmp(&std::get<2>(a)[i], &std::get<2>(b)[i], sizeof(float3)), 0) << i;
        ASSERT_EQ(std::get<3>(a)[i], std::get<3>(b)[i]) << i;
        covered += std::get<3>(a)[i] > 0.0f;
    }
    EXPECT_GT(covered, int(kSide * kSide) / 10);
}

TEST(RealTimeRenderer, PacketKernelRendersTheOnePixelKernelsFrames) {
    // The kernel that marches eight pixels of a row together (AVX2) against the
    // one-pixel kernel on the CT head: every film plane and the window's bytes
    // agree bit for bit over three frames, for the 16-bit opacity fast path (with
    // opaque stretches, empty blocks, packets cut by the film's edge), for a
    // turned camera with several samples a frame, and for a fetch mode off
    // the fast path (the packet kernel's one-pixel fallback).
    if (!RealTimePacketsSupported()) GTEST_SKIP() << "no AVX2 on this processor: only the one-pixel kernel runs";
    MORVANE_REQUIRE_SHARED_DATA();
    struct Case {
        const char* name;
        std::function<void(ScenePreset&)> edit;
    };
    const Case cases[] = {
        {"skin-like opacity, 2 samples", [](ScenePreset&) {}},
        {"turned camera, 5 samples",
         [](ScenePreset& p) {
             p.m_CameraPreset.rotateXY = float2{8.0f, 10.0f};
             p.m_VisualizerPreset.SppOneFrame = 5;
         }},
        {"value-multiplied fetch",
         [](ScenePreset& p) {
             p.m_DataMapperPreset.m_CltfManagerPreset.CLTF_FetchMode = CLTF_FetchMode::ValueMultiplied;
         }},
    };
    struct Planes {
        std::vector<float4> accumulation;
        std::vector<float3> s1, s2, s3, s4;
        std::vector<float> events;
        std::vector<uchar4> shown;
    };
    auto render = [](const Case& c, bool packets) {
        SetRealTimePacketsAllowed(packets);
        RealTimeScene s(0.0f, [&c](ScenePreset& p) {
            Volume_rtTest::setDicomSlot(p, VolumeType::Intensity, MorvaneTest::SharedData("ct_vhp_male_head_jpegll"));
            p.m_MedicalVolumeDataPreset.SpacingScale = 0.5f;
            p.m_VisualizerPreset.SppOneFrame = 2;
            p.m_CameraPreset.translate = float3{0.0f, 0.0f, -300.0f};
            SLTF_Preset& f = p.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.front();
            f.NormalizedIntensity = {0.0f, 0.15f, 0.25f, 1.0f};
            f.Opacity = {0.0f, 0.0f, 0.3f, 0.8f};
            f.Diffuse.assign(4, kDiffuse);
            c.edit(p);
        });
        std::vector<Planes> frames;
        for (int n = 0; n < 3; ++n) {
            EXPECT_TRUE(s.Render());
            frames.push_back(Planes{s.Download(s.film().accumulation_device), s.Download(s.film().spectrum1_device),
                                    s.Download(s.film().spectrum2_device), s.Download(s.film().spectrum3_device),
                                    s.Download(s.film().spectrum4_device), s.Download(s.film().scalar1_device),
                                    std::vector<uchar4>(s.film().displayBuffer_host,
                                                        s.film().displayBuffer_host + size_t(kSide) * kSide)});
        }
        SetRealTimePacketsAllowed(true);
        return frames;
    };
    auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Planes> packed = render(c, true), plain = render(c, false);
        ASSERT_EQ(packed.size(), plain.size());
        int covered = 0;
        for (size_t n = 0; n < packed.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_TRUE(same(packed[n].accumulation, plain[n].accumulation));
            EXPECT_TRUE(same(packed[n].s1, plain[n].s1));
            EXPECT_TRUE(same(packed[n].s2, plain[n].s2));
            EXPECT_TRUE(same(packed[n].s3, plain[n].s3));
            EXPECT_TRUE(same(packed[n].s4, plain[n].s4));
            EXPECT_TRUE(same(packed[n].events, plain[n].events));
            EXPECT_TRUE(same(packed[n].shown, plain[n].shown));
            for (float e : packed[n].events) covered += e > 0.0f;
        }
        EXPECT_GT(covered, int(kSide * kSide) / 10);
    }
}
