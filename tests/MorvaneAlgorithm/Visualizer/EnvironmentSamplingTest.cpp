// The environment-light sample: constant and importance-sampled maps, on a small
// made-up map and on the real light maps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLightPreset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneAlgorithm/Visualizer/EnvironmentSampling.h"
#include "MorvaneAlgorithm/Visualizer/SceneLights.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct EnvironmentLight : HdrEnvironmentLight {
    ~EnvironmentLight() { Release(); }
};

// A map environment over a made-up 8 × 4 image (bright column 5, row 1), its
// distribution on the device and its light texture (wrap along u, mirror along v).
struct SmallMap {
    EnvironmentLight env{};
    std::vector<float4> image;
    DevArray_t array = nullptr;

    SmallMap() {
        image.resize(32);
        for (int v = 0; v < 4; ++v)
            for (int u = 0; u < 8; ++u) image[v * 8 + u] = float4{0.5f + u, 1.0f + (u == 5 && v == 1) * 30.0f, 0.25f, 1.0f};
        env.samplingType = EnvironmentSamplingType::SphericalSampling;
        env.usingIllumin = true;
        env.useLightMap = true;
        env.illuminRadianceScale = 3.0f;
        EXPECT_TRUE(env.distribution.Build(image.data(), 8, 4));
        EXPECT_TRUE(env.distribution.CopyToDevice());
        const DevChannelFormatDesc format = devCreateChannelDesc<float4>();
        EXPECT_EQ(devMallocArray(&array, &format, 8, 4), DevError::Success);
        EXPECT_EQ(devMemcpy2DToArray(array, 0, 0, image.data(), 8 * sizeof(float4), 8 * sizeof(float4), 4,
                                     DevMemcpyKind::HostToDevice),
                  DevError::Success);
        EXPECT_EQ(devCreateArrayTexture(&env.lightMapTexture, array, DevAddressMode::Wrap, DevAddressMode::Mirror,
                                        DevAddressMode::Wrap, DevFilterMode::Linear, DevReadMode::ElementType),
                  DevError::Success);
    }
    ~SmallMap() {
        devDestroyTextureObject(env.lightMapTexture);
        env.lightMapTexture = nullptr;
        devFreeArray(array);
    }
};

// A test's working folder with "Save/TestInfo/", where the distribution's check
// images go when a real map is loaded.
struct Workspace {
    MorvaneTest::TempDir dir;
    MorvaneTest::ScopedWorkingDirectory cwd{dir.path()};
    Workspace() { std::filesystem::create_directories("Save/TestInfo"); }
};

}  // namespace

TEST(EnvironmentSampling, ConstantEnvironmentIsUniformOverTheSphere) {
    EnvironmentLight env{};
    env.usingIllumin = true;
    env.illuminRadianceScale = 2.5f;
    env.constIlluminRadiance = float3{0.4f, 0.4f, 0.45f};
    RNG rng{101u, 202u};
    // A constant type, and a map type whose illumination mode is constant.
    for (auto [type, useMap] : {std::pair{0, true}, std::pair{1, false}}) {
        env.samplingType = type;
        env.useLightMap = useMap;
        for (int i = 0; i < 100; ++i) {
            EnvironmentSample s{};
            ASSERT_TRUE(SampleEnvironmentLight(rng, env, Transform(), s));
            EXPECT_FLOAT_EQ(s.pdf, 0.0795774683f);
            EXPECT_NEAR(s.L.z / s.pdf, 4 * kPi * 2.5 * 0.45, 1e-4) << "L/pdf = 4π·k·c";
            EXPECT_NEAR(dot(s.wi, s.wi), 1.0f, 1e-5f);
            EXPECT_EQ(s.shadowLength, 10000.0f);
        }
    }
    // Illumination switched off: no sample and no draw, whatever the map.
    env.usingIllumin = false;
    const RNG before = rng;
    EnvironmentSample s{};
    EXPECT_FALSE(SampleEnvironmentLight(rng, env, Transform(), s));
    EXPECT_EQ(rng.z, before.z);
}

TEST(EnvironmentSampling, MapSampleWeightAndDirection) {
    SmallMap map;
    const SamplingDistribution2D& d = map.env.distribution;
    RNG spherical{303u, 404u}, directional{303u, 404u};
    for (int i = 0; i < 2000; ++i) {
        EnvironmentSample s{}, t{};
        map.env.samplingType = EnvironmentSamplingType::SphericalSampling;
        ASSERT_TRUE(SampleEnvironmentLight(spherical, map.env, Transform(), s));
        map.env.samplingType = EnvironmentSamplingType::DirectionalSampling;
        ASSERT_TRUE(SampleEnvironmentLight(directional, map.env, Transform(), t));
        // Both map types give the same sample.
        ASSERT_EQ(s.wi.x, t.wi.x);
        ASSERT_EQ(s.L.y, t.L.y);
        ASSERT_EQ(s.pdf, t.pdf);

        // Weight L/pdf = L·2π²·sin θ/(10000·pU·pV), pU·pV the cell's share of the weights.
        const int cell = int(s.v) * 8 + int(s.u);
        const double share = d.func[cell] / d.marginalIntegral;
        const double sinTheta = std::sin(kPi * s.v / 4.0);
        ASSERT_NEAR(s.L.x / s.pdf, s.L.x * 2 * kPi * kPi * sinTheta / (10000.0 * share), 1e-4 * s.L.x / s.pdf);
        // L = scale × the map at the cell's coordinates ((u + 0.5)/nu, (v + 0.5)/nv).
        const float4 texel = devTex2D<float4>(map.env.lightMapTexture, (s.u + 0.5f) / 8.0f, (s.v + 0.5f) / 4.0f);
        ASSERT_FLOAT_EQ(s.L.x, 3.0f * texel.x);
        // The direction of the map's parameterisation: θ from +Y, φ from +X to +Z.
        const double theta = kPi * s.v / 4.0, phi = 2 * kPi * s.u / 8.0;
        ASSERT_NEAR(s.wi.y, std::cos(theta), 1e-5);
        ASSERT_NEAR(s.wi.x, std::sin(theta) * std::cos(phi), 1e-5);
        ASSERT_NEAR(s.wi.z, std::sin(theta) * std::sin(phi), 1e-5);
    }
    // The light rotation, then the volume's world-to-volume rotation, turn it.
    map.env.lightRotation = RotateY(90.0f);
    const Transform toVolume = RotateX(90.0f);
    RNG a{7u, 8u}, b{7u, 8u};
    EnvironmentSample plain{}, turned{};
    map.env.lightRotation = Transform();
    SampleEnvironmentLight(a, map.env, Transform(), plain);
    map.env.lightRotation = RotateY(90.0f);
    SampleEnvironmentLight(b, map.env, toVolume, turned);
    const float3 expected = toVolume.ApplyToVector(RotateY(90.0f).ApplyToVector(plain.wi));
    EXPECT_NEAR(turned.wi.x, expected.x, 1e-6f);
    EXPECT_NEAR(turned.wi.y, expected.y, 1e-6f);
    EXPECT_NEAR(turned.wi.z, expected.z, 1e-6f);
}

TEST(EnvironmentSampling, RealMapsAreSampledByTheirWeightsAndSeenWhereSampled) {
    MORVANE_REQUIRE_SHARED_DATA();
    Workspace ws;
    for (const char* file : {"envmaps/venice_sunset_1k.hdr", "envmaps/blender_city.exr"}) {
        SCOPED_TRACE(file);
        ScenePreset scene;
        HdrEnvironmentLightPreset& p = scene.m_HdrEnvironmentLightPreset;
        p.samplingType = EnvironmentSamplingType::SphericalSampling;
        p.illuminMode = EnvironmentMapMode::Map;
        p.backgroundMode = EnvironmentMapMode::Map;
        p.usingIllumin = Switch::On;
        p.filePath = MorvaneTest::SharedData(file);
        p.lightPathType = PathType::Absolute;
        p.RotateXY = float2{25.0f, -140.0f};
        scene.m_VisualizerPreset.device = "GPU";
        ASSERT_TRUE(p.Inspect());
        EnvironmentLight env;
        bool ok = false;
        const auto log = MorvaneTest::CaptureLog([&] { ok = env.Initialize(scene); });
        ASSERT_TRUE(ok) << log.text;
        const SamplingDistribution2D& d = env.distribution;
        ASSERT_EQ(d.nu, 400u);
        ASSERT_EQ(d.nv, 200u);

        // Histogram of the sampled cells in blocks of 20 × 20 cells against func/∫.
        const int bu = 20, bv = 10, samples = 1000000;
        std::vector<double> counts(bu * bv, 0.0), expected(bu * bv, 0.0);
        for (uint32_t v = 0; v < d.nv; ++v)
            for (uint32_t u = 0; u < d.nu; ++u)
                expected[(v / 20) * bu + u / 20] += double(d.func[v * d.nu + u]) / d.marginalIntegral;
        RNG rng{2463534242u, 88675123u};
        double worst = 0;
        for (int i = 0; i < samples; ++i) {
            EnvironmentSample s{};
            ASSERT_TRUE(SampleEnvironmentLight(rng, env, Transform(), s));
            counts[(int(s.v) / 20) * bu + int(s.u) / 20] += 1;
            // The background lookup takes the sampled direction back to the sample's
            // (u/nu, v/nv): the pixel seen is the pixel sampled.
            const float2 uv = LatLongCoordinates(env.lightRotationInverse.ApplyToVector(s.wi));
            double du = std::fabs(uv.x - s.u / 400.0);
            du = std::min(du, 1.0 - du);
            worst = std::max({worst, du, std::fabs(uv.y - s.v / 200.0)});
        }
        EXPECT_LT(worst, 1e-4) << "mapping consistency";
        double chi = 0;
        int dof = -1;
        for (size_t b = 0; b < counts.size(); ++b) {
            if (expected[b] * samples < 5) continue;
            chi += (counts[b] - samples * expected[b]) * (counts[b] - samples * expected[b]) / (samples * expected[b]);
            ++dof;
        }
        EXPECT_LT(chi / dof, 1.5) << dof << " degrees of freedom";
    }
}
