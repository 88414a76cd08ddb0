// Free flight and transmittance: each method against the closed form of its own
// medium on a homogeneous volume, the degenerate density scales, the macro-cell
// walk, the noise perturbation and the event record.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "DeviceSceneFixture.h"
#include "MorvaneAlgorithm/Visualizer/VolumeSampling.h"

using namespace MorvaneAlgorithm;

namespace {

enum class Method { Delta, Kroes, RayMarching };

// A 16³ volume of spacing 1 whose opacity is `alpha` everywhere (a constant
// intensity read through a constant table), with density scale G.
struct Homogeneous {
    MorvaneTest::DeviceScene s;
    VolumeMedium m{};

    Homogeneous(float alpha, float G, float step = 0.5f) {
        s.SetGrid(uint3{16, 16, 16}, float3{1, 1, 1});
        s.SetChannel(s.volume.m_Intensity, [](int, int, int) { return 0.5f; }, 0.0f, 1.0f);
        s.SetScalarTable(VolumeType::Intensity, SltfTable::Opacity, SltfShading::Opacity, [alpha](float) { return alpha; });
        s.mapper.cltf.sltf[VolumeType::Intensity].GlobalDensityScale = G;
        s.mapper.cltf.SDF_type = ShadingModel::Lambertian;
        s.SetColourTable(VolumeType::Intensity, SltfTable::Diffuse, SltfShading::Diffuse,
                         [](float) { return float3{0.7f, 0.6f, 0.5f}; });
        Medium(step, false);
    }
    // Steps of `step` (both), ratio 1 to the reference step.
    void Medium(float step, bool macroCells) {
        m.volume = &s.volume;
        m.octree = &s.octree;
        m.mapper = &s.mapper;
        m.sdf = s.mapper.cltf.SDF_type;
        m.densityScale = DensityScaleProduct(s.mapper);
        m.samplingStep = m.shadowStep = step;
        m.samplingRatio = m.shadowRatio = 1.0f;
        m.macroCells = macroCells;
        m.withGradient = false;
        m.lookups = nullptr;
        ChooseOpacityLookup(m);
        m.finer = ChooseFinerMajorants(s.octree);
    }
};

// The ray along +x at (2, 8.5, 8.5) and its segment [0, D].
const float3 kOrigin{2.0f, 8.5f, 8.5f}, kDir{1.0f, 0.0f, 0.0f};
CameraRay Ray() { return CameraRay{kOrigin, kDir, kFirstSegmentStart, kCameraRayReach, 0}; }

int FreeFlight(Method method, const VolumeMedium& m, RNG& rng, float D, VolumeIntersection& e) {
    e = VolumeIntersection{};
    const Bounds3& box = m.volume->m_Bound;
    switch (method) {
        case Method::Delta:
            return getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(m, rng, box, Ray(), 0.0f, D, e);
        case Method::Kroes: return getScatteringLocation_KroesRayMarching_All_DEVICE(m, rng, box, Ray(), 0.0f, D, e);
        default: return getScatteringLocation_RayMarching_All_DEVICE(m, rng, box, Ray(), 0.0f, D, e);
    }
}

float Transmittance(Method method, const VolumeMedium& m, RNG& rng, float D) {
    const Bounds3& box = m.volume->m_Bound;
    switch (method) {
        case Method::Delta: return getTransmittance_NullScattering_All_DEVICE(m, rng, box, kOrigin, kDir, 0.0f, D);
        case Method::Kroes: return getTransmittance_KroesRayMarching_All_DEVICE(m, rng, box, kOrigin, kDir, 0.0f, D);
        default: return getTransmittance_RayMarching_All_DEVICE(m, rng, box, kOrigin, kDir, 0.0f, D);
    }
}

// Mean and standard error of n values.
struct Estimate {
    double mean = 0, error = 0;
};
template <typename F>
Estimate Sample(int n, F draw) {
    double sum = 0, sq = 0;
    for (int i = 0; i < n; ++i) {
        const double v = draw();
        sum += v;
        sq += v * v;
    }
    Estimate e;
    e.mean = sum / n;
    e.error = std::sqrt(std::max(0.0, sq / n - e.mean * e.mean) / n);
    return e;
}

// The estimate lies within 4 standard errors of the closed form.
void ExpectWithinFourErrors(const Estimate& e, double expected, const char* what) {
    EXPECT_LT(std::fabs(e.mean - expected), 4.0 * std::max(e.error, 1e-4))
        << what << ": mean " << e.mean << " ± " << e.error << ", expected " << expected;
}

}  // namespace

TEST(VolumeSampling, EachMethodMatchesItsOwnMediumOnAHomogeneousVolume) {
    struct Case {
        float alpha, G, D;
    };
    const int n = 20000;
    for (const Case& c : {Case{0.1f, 1.0f, 3.0f}, Case{0.05f, 2.0f, 4.0f}, Case{0.3f, 0.5f, 2.0f}}) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " G " << c.G << " D " << c.D);
        Homogeneous h(c.alpha, c.G);
        RNG rng{1234567u, 7654321u};
        VolumeIntersection e{};
        // Ratio tracking: E[T] = exp(−3GαD). Delta tracking: P(no event) the same.
        const double extinction = std::exp(-3.0 * c.G * c.alpha * c.D);
        ExpectWithinFourErrors(Sample(n, [&] { return Transmittance(Method::Delta, h.m, rng, c.D); }), extinction,
                                  "ratio tracking");
        ExpectWithinFourErrors(Sample(n, [&] { return FreeFlight(Method::Delta, h.m, rng, c.D, e) ? 0.0 : 1.0; }),
                                  extinction, "delta tracking");
        // Kroes: P(no event) = P(T = 1) = exp(−G²·Σα′); with D a whole number of
        // steps of 0.5 (ratio 1, α′ = α), a march takes 2D samples.
        const double kroes = std::exp(-double(c.G) * c.G * (2.0 * c.D) * c.alpha);
        ExpectWithinFourErrors(Sample(n, [&] { return FreeFlight(Method::Kroes, h.m, rng, c.D, e) ? 0.0 : 1.0; }),
                                  kroes, "Kroes free flight");
        ExpectWithinFourErrors(Sample(n, [&] { return Transmittance(Method::Kroes, h.m, rng, c.D); }), kroes,
                                  "Kroes transmittance");
    }
    // α = 1: every tentative collision is real, so the mean free path is 1/(3G).
    Homogeneous opaque(1.0f, 2.0f);
    RNG rng{42u, 4242u};
    VolumeIntersection e{};
    const Estimate path = Sample(n, [&] {
        EXPECT_EQ(FreeFlight(Method::Delta, opaque.m, rng, 1.0e6f, e), 1);
        return double(e.position.x - kOrigin.x);
    });
    ExpectWithinFourErrors(path, 1.0 / 6.0, "mean free path");
}

TEST(VolumeSampling, TransparentVolumeAndDegenerateDensityScales) {
    VolumeIntersection e{};
    // α = 0: no method finds an event and every transmittance is 1.
    {
        Homogeneous clear(0.0f, 1.0f);
        RNG rng{5u, 6u};
        for (Method method : {Method::Delta, Method::Kroes, Method::RayMarching}) {
            for (int i = 0; i < 200; ++i) {
                ASSERT_EQ(FreeFlight(method, clear.m, rng, 10.0f, e), 0);
                ASSERT_EQ(Transmittance(method, clear.m, rng, 10.0f), 1.0f);
            }
        }
        // Nor when the acceptance draw of delta tracking's first collision is
        // exactly 0 (1 in 2^23 draws; such events once put G-buffer positions
        // outside the volume's visible part). The state is built backwards from
        // the generator's step: the second draw comes out 0.
        auto unstep = [](uint32_t next, uint32_t a) { return ((next % a) << 16) | (next / a); };
        RNG zero{unstep(unstep(1u, 36969u), 36969u), unstep(unstep(0x7F0000u, 18000u), 18000u)};
        RNG replay = zero;
        ASSERT_LT(-std::log(replay.Next()), 3.0f * 10.0f) << "the first collision lies on the segment";
        ASSERT_EQ(replay.Next(), 0.0f);
        EXPECT_EQ(FreeFlight(Method::Delta, clear.m, zero, 10.0f, e), 0);
    }
    // G = 0: no event and T = 1 for delta, ratio and Kroes (infinite target); ray
    // marching's acceptance α′/G is infinite and takes the first sampled point.
    {
        Homogeneous zero(0.2f, 0.0f);
        RNG rng{5u, 6u};
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(FreeFlight(Method::Delta, zero.m, rng, 10.0f, e), 0);
            ASSERT_EQ(Transmittance(Method::Delta, zero.m, rng, 10.0f), 1.0f);
            ASSERT_EQ(FreeFlight(Method::Kroes, zero.m, rng, 10.0f, e), 0);
            ASSERT_EQ(Transmittance(Method::Kroes, zero.m, rng, 10.0f), 1.0f);
            RNG replay = rng;
            ASSERT_EQ(FreeFlight(Method::RayMarching, zero.m, rng, 10.0f, e), 1);
            ASSERT_NEAR(e.position.x - kOrigin.x, 0.99f * replay.Next() * 0.5f, 1e-6f) << "the first sample";
            ASSERT_EQ(Transmittance(Method::RayMarching, zero.m, rng, 10.0f), 0.0f);
        }
    }
    // A negative, NaN or infinite density scale: delta and ratio tracking behave as
    // G = 0 without marching (a majorant that is not a positive number used to make
    // t run backwards or stay NaN forever); Kroes free flight with a target that is
    // not positive finds no event without marching.
    for (float G : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(G);
        Homogeneous bad(0.5f, G);
        uint64_t lookups = 0;
        bad.m.lookups = &lookups;
        RNG rng{5u, 6u};
        const RNG start = rng;
        EXPECT_EQ(FreeFlight(Method::Delta, bad.m, rng, 10.0f, e), 0);
        EXPECT_EQ(Transmittance(Method::Delta, bad.m, rng, 10.0f), 1.0f);
        EXPECT_EQ(rng.z, start.z) << "no draw, no march";
        if (!(G > 0.0f)) {
            EXPECT_EQ(FreeFlight(Method::Kroes, bad.m, rng, 10.0f, e), 0);
            EXPECT_EQ(lookups, 0u) << "no march";
        }
        bad.Medium(0.5f, true);  // the macro-cell variants as well
        bad.s.SetMacroCells(2, 4, [](int, int, int) { return 1.0f; });
        EXPECT_EQ(FreeFlight(Method::Delta, bad.m, rng, 10.0f, e), 0);
        EXPECT_EQ(Transmittance(Method::Delta, bad.m, rng, 10.0f), 1.0f);
        EXPECT_EQ(lookups, 0u);
    }
    // A density scale above 1 makes stochastic step acceptance accept less often.
    Homogeneous g1(0.1f, 1.0f), g2(0.1f, 2.0f);
    RNG rng{9u, 10u};
    const Estimate p1 = Sample(4000, [&] { return FreeFlight(Method::RayMarching, g1.m, rng, 5.0f, e); });
    const Estimate p2 = Sample(4000, [&] { return FreeFlight(Method::RayMarching, g2.m, rng, 5.0f, e); });
    EXPECT_LT(p2.mean + 4 * p2.error, p1.mean - 4 * p1.error);
}

TEST(VolumeSampling, MarchStepsBelowTheFloatResolutionEndTheMarch) {
    // A step that no longer moves t far from the origin must not spin forever.
    Homogeneous h(0.0f, 1.0f, 1.0e-6f);
    RNG rng{3u, 4u};
    VolumeIntersection e{};
    const Bounds3& box = h.s.volume.m_Bound;
    const CameraRay far{float3{-1.0e4f, 8.5f, 8.5f}, kDir, kFirstSegmentStart, kCameraRayReach, 0};
    EXPECT_EQ(getScatteringLocation_KroesRayMarching_All_DEVICE(h.m, rng, box, far, 1.0e4f, 1.0e4f + 16.0f, e), 0);
    EXPECT_EQ(getScatteringLocation_RayMarching_All_DEVICE(h.m, rng, box, far, 1.0e4f, 1.0e4f + 16.0f, e), 0);
    EXPECT_EQ(getTransmittance_KroesRayMarching_All_DEVICE(h.m, rng, box, far.origin, kDir, 1.0e4f, 1.0e4f + 16.0f),
              1.0f);
}

TEST(VolumeSampling, KroesEventIsTheLastPerturbedSamplePoint) {
    // Opacity 1, G = 1, ratio 1: each step adds 1 to the sum, so the march stops at
    // step ceil(S), S = −ln(u). The noise moves every sample point by (0.25, −0.5,
    // 0.125): the event must be that moved point, not a point on the ray.
    Homogeneous h(1.0f, 1.0f);
    h.s.SetNoise(2, 8, float4{0.25f, -0.5f, 0.125f, 7.0f});
    h.s.volume.m_PerturbationScales[2] = 1.0f;
    RNG rng{77u, 88u};
    for (int i = 0; i < 200; ++i) {
        RNG replay = rng;
        const float S = -std::log(replay.Next());
        float t = static_cast<float>(0.99 * double(replay.Next()) * 0.5);
        float sum = 1.0f;
        while (sum < S) {
            t = t + 0.5f;
            sum += 1.0f;
        }
        VolumeIntersection e{};
        if (t > 10.0f) {
            ASSERT_EQ(FreeFlight(Method::Kroes, h.m, rng, 10.0f, e), 0);
            continue;
        }
        ASSERT_EQ(FreeFlight(Method::Kroes, h.m, rng, 10.0f, e), 1);
        EXPECT_NEAR(e.position.x, kOrigin.x + t + 0.25f, 1e-5f);
        EXPECT_NEAR(e.position.y, kOrigin.y - 0.5f, 1e-6f);
        EXPECT_NEAR(e.position.z, kOrigin.z + 0.125f, 1e-6f);
    }
}

TEST(VolumeSampling, PerturbationWeightsAndTheEventRecord) {
    MorvaneTest::DeviceScene s;
    s.SetGrid(uint3{8, 8, 8}, float3{0.5f, 0.5f, 0.5f});
    s.SetNoise(0, 8, float4{1.0f, 2.0f, 3.0f, 0.0f});
    s.SetNoise(2, 8, float4{-1.0f, 0.5f, 0.25f, 0.0f});
    const float3 x{1.2345f, 2.5f, 0.75f};
    // All weights 0: the point is returned unchanged, bit for bit.
    const float3 same = PerturbSamplePosition(s.volume, x);
    EXPECT_EQ(same.x, x.x);
    EXPECT_EQ(same.y, x.y);
    EXPECT_EQ(same.z, x.z);
    // s0·N0 + s1·N2 + s2·N2 + s3·N2 (the second and fourth noise volumes unread).
    const float w[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 4; ++i) s.volume.m_PerturbationScales[i] = w[i];
    const float3 moved = PerturbSamplePosition(s.volume, x);
    EXPECT_NEAR(moved.x, x.x + 0.1f * 1.0f + 0.9f * -1.0f, 1e-6f);
    EXPECT_NEAR(moved.y, x.y + 0.1f * 2.0f + 0.9f * 0.5f, 1e-6f);
    EXPECT_NEAR(moved.z, x.z + 0.1f * 3.0f + 0.9f * 0.25f, 1e-6f);

    // The event record: gradient normal and factor, the incident direction, and the
    // shading model's properties (KroesScattering converts the roughness).
    s.SetChannel(s.volume.m_Intensity, [](int i, int, int) { return 10.0f * i; }, 0.0f, 1.0f / 70.0f);
    s.volume.m_GradientMagnitude.maxGradientMagnitude = 100.0f;
    s.SetColourTable(VolumeType::Intensity, SltfTable::Diffuse, SltfShading::Diffuse, [](float) { return float3{0.1f, 0.2f, 0.3f}; });
    s.SetColourTable(VolumeType::Intensity, SltfTable::Specular, SltfShading::Specular, [](float) { return float3{0.4f, 0.5f, 0.6f}; });
    s.SetScalarTable(VolumeType::Intensity, SltfTable::Roughness, SltfShading::Roughness, [](float) { return 0.25f; });
    Volume_morvane vm{};
    vm.m_VolumeInfo = s.volume;
    struct Case {
        int sdf;
        int mode;
        float3 diffuse, specular;
        float exponent;
    };
    const float3 zero{0, 0, 0}, kd{0.1f, 0.2f, 0.3f}, ks{0.4f, 0.5f, 0.6f};
    const Case cases[] = {
        {ShadingModel::KroesScattering, DataMapperMode::DM_Mode_CLTF, kd, ks, 75.0f},
        {ShadingModel::PhongShading, DataMapperMode::DM_Mode_CLTF, kd, ks, 0.25f},
        {ShadingModel::BlinnMicrofacet, DataMapperMode::DM_Mode_CLTF, kd, ks, 0.25f},
        {ShadingModel::Lambertian, DataMapperMode::DM_Mode_CLTF, kd, zero, 0.0f},
        {ShadingModel::SphereScattering, DataMapperMode::DM_Mode_CLTF, kd, zero, 0.0f},
        {ShadingModel::Emission, DataMapperMode::DM_Mode_CLTF, zero, zero, 0.0f},
        {ShadingModel::KroesScattering, DataMapperMode::DM_Mode_DPMCLTF, zero, zero, 0.0f},  // fetches nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.sdf << " mode " << c.mode);
        s.mapper.cltf.SDF_type = c.sdf;
        s.mapper.DataMapperMode = c.mode;
        const VolumeMedium m = MakeVolumeMedium(vm, s.mapper, 1, 1, 1, 1);
        VolumeIntersection e{};
        const float3 at{1.5f, 2.0f, 2.0f}, d{0.0f, 0.6f, 0.8f};
        FillScatteringEvent(m, at, d, e);
        EXPECT_EQ(e.position.x, at.x);
        EXPECT_NEAR(e.normal.x, -1.0f, 1e-6f) << "from high to low intensity";
        EXPECT_NEAR(e.gradientFactor, 1.0f - std::exp(-5.0f * 22.0f / 100.0f), 0.01f);
        EXPECT_EQ(e.incident.z, d.z);
        EXPECT_NEAR(e.diffuse.y, c.diffuse.y, 1e-6f);
        EXPECT_NEAR(e.specular.z, c.specular.z, 1e-6f);
        EXPECT_NEAR(e.exponent, c.exponent, 1e-4f);
    }
}

TEST(VolumeSampling, MacroCellsMatchThePlainVariantsWithValidMajorants) {
    // Cells of 4 units (level 2 over 16 units); the segment [0, 8] from x = 2
    // crosses three of them. Majorants anywhere in [α, 1] change the cost, not the
    // result; Kroes marches restart per cell with steps that tile the cells.
    const float alpha = 0.1f, G = 1.0f, D = 8.0f;
    Homogeneous h(alpha, G);
    h.s.SetMacroCells(2, 4, [&](int i, int j, int k) { return alpha + (1 - alpha) * ((i * 7 + j * 3 + k) % 5) / 4.0f; });
    h.Medium(0.5f, true);
    RNG rng{31u, 41u};
    VolumeIntersection e{};
    const int n = 20000;
    const double extinction = std::exp(-3.0 * G * alpha * D);
    ExpectWithinFourErrors(Sample(n, [&] { return Transmittance(Method::Delta, h.m, rng, D); }), extinction,
                              "ratio tracking");
    ExpectWithinFourErrors(Sample(n, [&] { return FreeFlight(Method::Delta, h.m, rng, D, e) ? 0.0 : 1.0; }),
                              extinction, "delta tracking");
    // Segments from x = 2: the first cell holds 2 units, the others 4 (whole steps).
    const double kroes = std::exp(-double(G) * G * (2.0 * D) * alpha);
    ExpectWithinFourErrors(Sample(n, [&] { return FreeFlight(Method::Kroes, h.m, rng, D, e) ? 0.0 : 1.0; }), kroes,
                              "Kroes free flight");
    ExpectWithinFourErrors(Sample(n, [&] { return Transmittance(Method::Kroes, h.m, rng, D); }), kroes,
                              "Kroes transmittance");

    // Cells with maxDensity 0 are invisible although the transfer function gives
    // them opacity: nothing is sampled there.
    Homogeneous opaque(1.0f, 1.0f);
    opaque.s.SetMacroCells(2, 4, [](int i, int, int) { return i == 1 ? 0.0f : 1.0f; });  // x in [4, 8) empty
    opaque.Medium(0.5f, true);
    const CameraRay inEmpty{float3{4.5f, 8.5f, 8.5f}, kDir, kFirstSegmentStart, kCameraRayReach, 0};
    for (int i = 0; i < 100; ++i) {
        VolumeIntersection hit{};
        ASSERT_EQ(getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(opaque.m, rng, opaque.s.volume.m_Bound,
                                                                                 inEmpty, 0.0f, 3.0f, hit),
                  0);
        ASSERT_EQ(getTransmittance_NullScattering_All_DEVICE(opaque.m, rng, opaque.s.volume.m_Bound, inEmpty.origin,
                                                             kDir, 0.0f, 3.0f),
                  1.0f);
        ASSERT_EQ(getScatteringLocation_KroesRayMarching_All_DEVICE(opaque.m, rng, opaque.s.volume.m_Bound, inEmpty,
                                                                    0.0f, 3.0f, hit),
                  0);
        // Beyond the empty cell the opaque one stops the ray at once.
        ASSERT_EQ(getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(opaque.m, rng, opaque.s.volume.m_Bound,
                                                                                 inEmpty, 0.0f, 8.0f, hit),
                  1);
        ASSERT_GE(hit.position.x, 8.0f);
    }
}

// A 16³ volume of thin tissue (α 0.02 to 0.05) with a dense layer of voxels (α
// 0.7) at x = 5, the identity as opacity table, and display cells of 8 voxels
// (level 1 of a tree of top level 3) holding the largest opacity of the voxels
// each covers.
struct LayeredTissue {
    MorvaneTest::DeviceScene s;

    static float Voxel(int i, int j, int k) { return i == 5 ? 0.7f : 0.02f + 0.01f * float((j + 2 * k) % 4); }

    // The largest voxel opacity of each cell of `cell` voxels (its far border included).
    static std::function<float(int, int, int)> Largest(int cell) {
        return [cell](int x, int y, int z) {
            float m = 0.0f;
            for (int k = z * cell; k <= std::min(z * cell + cell, 15); ++k)
                for (int j = y * cell; j <= std::min(y * cell + cell, 15); ++j)
                    for (int i = x * cell; i <= std::min(x * cell + cell, 15); ++i) m = std::max(m, Voxel(i, j, k));
            return m;
        };
    }

    LayeredTissue() {
        s.SetGrid(uint3{16, 16, 16}, float3{1, 1, 1});
        s.SetChannel(s.volume.m_Intensity, Voxel, 0.0f, 1.0f);
        s.SetScalarTable(VolumeType::Intensity, SltfTable::Opacity, SltfShading::Opacity, [](float v) { return v; });
        s.SetMacroCells(1, 3, Largest(8));
    }

    // The volume as an octree walked with the 3D DDA (macro cells).
    Volume_morvane Volume() const {
        Volume_morvane vm{};
        vm.m_Structure = VolumeStructure::Octree;
        vm.m_VolumeSamplingWay = VolumeTraversal::Traversal_3D_DDA;
        vm.m_VolumeInfo = s.volume;
        vm.m_Octree = s.octree;
        return vm;
    }
};

TEST(VolumeSampling, FinerMajorantsSampleTheSameMediumWithFewerCollisions) {
    // A 16³ volume of thin tissue (α 0.02 to 0.05) with a dense layer of voxels
    // (α 0.7) at x = 5; display cells of 8 voxels (level 1) and finer cells of 2 (level 3)
    // with the largest opacity of the voxels each covers. On random rays through
    // the volume, delta and ratio tracking over the finer cells agree with the
    // plain variants and with the display cells alone, and need far fewer
    // tentative collisions.
    LayeredTissue tissue;
    MorvaneTest::DeviceScene& s = tissue.s;
    s.mapper.cltf.sltf[VolumeType::Intensity].GlobalDensityScale = 1.0f;
    Volume_morvane vm = tissue.Volume();
    const VolumeMedium display = MakeVolumeMedium(vm, s.mapper, 1, 1, 1, 1);
    ASSERT_EQ(display.finer.densities, nullptr) << "no finer level given";
    s.SetFinerMajorants(3, LayeredTissue::Largest(2));
    vm.m_Octree = s.octree;
    const VolumeMedium finer = MakeVolumeMedium(vm, s.mapper, 1, 1, 1, 1);
    ASSERT_NE(finer.finer.densities, nullptr);
    EXPECT_EQ(finer.finer.factor, 4);
    VolumeMedium plain = finer;
    plain.macroCells = false;

    struct Tally {
        double T = 0, T2 = 0, escape = 0;
        uint64_t lookups = 0;
    };
    auto run = [&](VolumeMedium m, uint32_t seed) {
        Tally tally;
        m.lookups = &tally.lookups;
        RNG rays{2024u, 4202u}, rng{seed, seed + 1};
        const Bounds3& box = s.volume.m_Bound;
        for (int n = 0; n < 20000; ++n) {
            const float3 p{0.1f + 15.8f * rays.Next(), 0.1f + 15.8f * rays.Next(), 0.1f + 15.8f * rays.Next()};
            const float3 w = UniformSphereDirection(rays.Next(), rays.Next());
            float t0 = 0, t1 = 0;
            if (!IntersectBox(p, w, box.Min, box.Max, kFirstSegmentStart, kCameraRayReach, t0, t1)) continue;
            const float T = getTransmittance_NullScattering_All_DEVICE(m, rng, box, p, w, t0, t1);
            tally.T += T;
            tally.T2 += double(T) * T;
            VolumeIntersection e{};
            const CameraRay ray{p, w, kFirstSegmentStart, kCameraRayReach, 0};
            tally.escape += getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(m, rng, box, ray, t0, t1, e)
                                ? 0.0
                                : 1.0;
        }
        return tally;
    };
    const Tally a = run(plain, 11u), b = run(display, 12u), c = run(finer, 13u);
    auto agree = [](const Tally& x, const Tally& y, const char* what) {
        const double n = 20000.0;
        const double vx = x.T2 / n - (x.T / n) * (x.T / n), vy = y.T2 / n - (y.T / n) * (y.T / n);
        EXPECT_LT(std::fabs(x.T - y.T) / n, 4.0 * std::sqrt((vx + vy) / n)) << what << ": mean transmittance";
        const double px = x.escape / n, py = y.escape / n;
        EXPECT_LT(std::fabs(px - py), 4.0 * std::sqrt((px * (1 - px) + py * (1 - py)) / n)) << what << ": escapes";
    };
    agree(a, c, "finer cells against the plain variants");
    agree(b, c, "finer cells against the display cells");
    EXPECT_LT(c.lookups * 2, b.lookups) << "finer cells " << c.lookups << ", display cells " << b.lookups;
}

TEST(VolumeSampling, FinerMajorantsApplyToTheirOwnCells) {
    // An opaque volume (α 1, G 20: a collision every 1/60 unit) whose finer cell
    // (5, 2, 6) of level 3, the box [10, 12] × [4, 6] × [12, 14], has majorant 0:
    // segments inside that box see nothing in any direction, segments reaching
    // half a unit past it are stopped there.
    Homogeneous h(1.0f, 20.0f);
    h.s.SetMacroCells(1, 3, [](int, int, int) { return 1.0f; });
    h.s.SetFinerMajorants(3, [](int i, int j, int k) { return i == 5 && j == 2 && k == 6 ? 0.0f : 1.0f; });
    h.Medium(0.5f, true);
    ASSERT_NE(h.m.finer.densities, nullptr);
    const float3 centre{11.0f, 5.0f, 13.0f};
    const Bounds3& box = h.s.volume.m_Bound;
    RNG rng{3u, 33u};
    const float3 directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
                                 normalizeOrZero(float3{1, -1, 1}), normalizeOrZero(float3{-0.3f, 0.5f, -1})};
    for (const float3& w : directions) {
        SCOPED_TRACE(testing::Message() << w.x << " " << w.y << " " << w.z);
        // From the centre to the cell's face along w (the nearest of the three slabs).
        float toFace = kCameraRayReach;
        for (float c : {w.x, w.y, w.z})
            if (c != 0.0f) toFace = std::min(toFace, 1.0f / std::fabs(c));
        const float3 start = centre - (0.99f * toFace) * w;
        const CameraRay ray{start, w, kFirstSegmentStart, kCameraRayReach, 0};
        for (int i = 0; i < 50; ++i) {
            VolumeIntersection e{};
            ASSERT_EQ(getTransmittance_NullScattering_All_DEVICE(h.m, rng, box, start, w, 0.0f, 1.98f * toFace), 1.0f);
            ASSERT_EQ(getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(h.m, rng, box, ray, 0.0f,
                                                                                    1.98f * toFace, e),
                      0);
            const float past = 1.98f * toFace + 0.5f;
            ASSERT_EQ(getTransmittance_NullScattering_All_DEVICE(h.m, rng, box, start, w, 0.0f, past), 0.0f);
            ASSERT_EQ(getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(h.m, rng, box, ray, 0.0f, past, e),
                      1);
            const float3 d = e.position - centre;
            EXPECT_GT(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 0.999f) << "outside the cell";
        }
    }
}

// Tracking over macro cells with one tentative collision at a time, as the
// routines would run without looking ahead: the pieces in ray order, τ spent
// across them; delta tracking draws u′ at each collision, ratio tracking draws the
// next distance before it evaluates the current collision.
struct OneAtATime {
    const VolumeMedium& m;
    const Bounds3& box;

    float Transmittance(RNG& rng, const float3& p, const float3& w, float t0, float t1) const {
        float T = 1.0f;
        const bool stopped = Track(rng, p, w, t0, t1, true, [&](float density, float t) {
            T = T * (1.0f - OpacityAt(m, p + t * w) / density);
            return NegligibleTransmittance(T);
        });
        return stopped ? 0.0f : T;
    }
    bool FreeFlight(RNG& rng, const float3& o, const float3& d, float t0, float t1, float3& x) const {
        return Track(rng, o, d, t0, t1, false, [&](float density, float t) {
            x = o + t * d;
            return !(rng.Next() > OpacityAt(m, x) / density);
        });
    }

  private:
    template <typename Collide>
    bool Track(RNG& rng, const float3& o, const float3& d, float t0, float t1, bool drawNextFirst,
               Collide&& collide) const {
        const float majorant = 3.0f * m.densityScale;
        MajorantPieces pieces;
        pieces.Start(m, box, o, d, t0, t1, t0, t1, majorant);
        float tau = -1.0f, density = 0.0f, a = 0.0f, b = 0.0f;
        while (pieces.Next(density, a, b)) {
            const float sigma = density * majorant;
            if (!UsableMajorant(sigma)) continue;
            float t = a;
            for (;;) {
                const float next = t + OpticalDistanceLeft(rng, tau) / sigma;
                if (!(next < b)) {
                    const float left = tau - sigma * (b - t);
                    tau = left > 0.0f ? left : 0.0f;
                    break;
                }
                t = next;
                tau = -1.0f;
                if (drawNextFirst) OpticalDistanceLeft(rng, tau);
                if (collide(density, t)) return true;
            }
        }
        return false;
    }
};

TEST(VolumeSampling, LookingAheadChangesNoRandomNumber) {
    // Thin tissue with a dense layer at x = 5 whose voxels reach the majorant of
    // their finer cells (a factor 1 − α/ρ of 0 ends ratio tracking there), display
    // cells of 8 voxels and finer cells of 2, density scales from thin to opaque.
    // On random rays the routines, which draw and load several collisions ahead,
    // give bit for bit what tracking one collision at a time gives, and leave the
    // random state where it leaves it.
    LayeredTissue tissue;
    MorvaneTest::DeviceScene& s = tissue.s;
    s.SetFinerMajorants(3, LayeredTissue::Largest(2));
    Volume_morvane vm = tissue.Volume();
    const Bounds3& box = s.volume.m_Bound;
    // On 3000 random rays through the box of medium m, the routines give what the
    // reference transmittance and free flight give on a copy of the random state,
    // and leave the random state where the references leave it.
    using Transmittance = std::function<float(RNG&, const float3&, const float3&, float, float)>;
    using FreeFlight = std::function<bool(RNG&, const float3&, const float3&, float, float, float3&)>;
    auto agrees = [&box](const VolumeMedium& m, RNG rays, const Transmittance& transmittance,
                         const FreeFlight& freeFlight, bool dense) {
        RNG a{5u, 55u};
        int zeros = 0, events = 0;
        for (int n = 0; n < 3000; ++n) {
            const float3 p{0.1f + 15.8f * rays.Next(), 0.1f + 15.8f * rays.Next(), 0.1f + 15.8f * rays.Next()};
            const float3 w = UniformSphereDirection(rays.Next(), rays.Next());
            float t0 = 0, t1 = 0;
            if (!IntersectBox(p, w, box.Min, box.Max, kFirstSegmentStart, kCameraRayReach, t0, t1)) continue;
            RNG b = a;
            const float T = getTransmittance_NullScattering_All_DEVICE(m, a, box, p, w, t0, t1);
            ASSERT_EQ(T, transmittance(b, p, w, t0, t1)) << "ray " << n;
            ASSERT_TRUE(a.z == b.z && a.w == b.w) << "random state after transmittance, ray " << n;
            zeros += T == 0.0f;
            VolumeIntersection e{};
            const CameraRay ray{p, w, kFirstSegmentStart, kCameraRayReach, 0};
            float3 x{0, 0, 0};
            const int hit = getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(m, a, box, ray, t0, t1, e);
            ASSERT_EQ(hit != 0, freeFlight(b, p, w, t0, t1, x)) << "ray " << n;
            if (hit) {
                ASSERT_TRUE(e.position.x == x.x && e.position.y == x.y && e.position.z == x.z) << "ray " << n;
            }
            ASSERT_TRUE(a.z == b.z && a.w == b.w) << "random state after free flight, ray " << n;
            events += hit;
        }
        if (dense) {
            EXPECT_GT(zeros, 0) << "some rays end on a negligible transmittance";
        }
        EXPECT_GT(events, 0);
    };

    // With the finer majorants and over the display cells alone (where delta
    // tracking looks further ahead).
    for (const bool finer : {true, false}) {
        for (const float G : {0.3f, 3.0f, 40.0f}) {
            SCOPED_TRACE(testing::Message() << (finer ? "finer majorants" : "display cells only") << ", G " << G);
            s.mapper.cltf.sltf[VolumeType::Intensity].GlobalDensityScale = G;
            VolumeMedium m = MakeVolumeMedium(vm, s.mapper, 1, 1, 1, 1);
            ASSERT_TRUE(m.macroCells);
            ASSERT_NE(m.finer.densities, nullptr);
            if (!finer) m.finer = FinerMajorants{};
            const OneAtATime reference{m, box};
            agrees(
                m, RNG{7u, 77u},
                [&](RNG& b, const float3& p, const float3& w, float t0, float t1) {
                    return reference.Transmittance(b, p, w, t0, t1);
                },
                [&](RNG& b, const float3& p, const float3& w, float t0, float t1, float3& x) {
                    return reference.FreeFlight(b, p, w, t0, t1, x);
                },
                G > 1.0f);
        }
    }

    // Without macro cells (the texture structure) tracking looks ahead too, and
    // gives what tracking against the constant majorant one collision at a time
    // gives, with the draws in its order.
    vm.m_Structure = VolumeStructure::Texture3D;
    for (const float G : {0.3f, 3.0f, 40.0f}) {
        SCOPED_TRACE(testing::Message() << "plain, G " << G);
        s.mapper.cltf.sltf[VolumeType::Intensity].GlobalDensityScale = G;
        const VolumeMedium m = MakeVolumeMedium(vm, s.mapper, 1, 1, 1, 1);
        ASSERT_FALSE(m.macroCells);
        const float sigma = 3.0f * m.densityScale;
        agrees(
            m, RNG{9u, 99u},
            [&](RNG& b, const float3& p, const float3& w, float t0, float t1) {
                // Ratio tracking: T·(1 − α) at every collision up to and including t1.
                float expectedT = 1.0f;
                for (float t = t0 - std::log(b.Next()) / sigma; t <= t1; t = t - std::log(b.Next()) / sigma) {
                    expectedT = expectedT * (1.0f - OpacityAt(m, p + t * w) / 1.0f);
                    if (NegligibleTransmittance(expectedT)) return 0.0f;
                }
                return expectedT;
            },
            [&](RNG& b, const float3& p, const float3& w, float t0, float t1, float3& x) {
                // Delta tracking: the first collision before t1 whose draw u′ ≤ α.
                for (float t = t0;;) {
                    t = t - std::log(b.Next()) / sigma;
                    if (!(t < t1)) return false;
                    x = p + t * w;
                    if (!(b.Next() > OpacityAt(m, x) / 1.0f)) return true;
                }
            },
            G > 1.0f);
    }
}

TEST(VolumeSampling, OctreeTraversalIsTheTextureVolumeBitForBit) {
    // The variant follows the volume's structure and sampling way: only the octree
    // with Traversal_3D_DDA walks macro cells; Traversal_Octree runs the plain code.
    Homogeneous h(0.2f, 1.0f);
    h.s.SetMacroCells(2, 4, [](int, int, int) { return 0.5f; });  // majorants too low: walking would differ
    Volume_morvane texture{}, octree{}, dda{};
    texture.m_VolumeInfo = octree.m_VolumeInfo = dda.m_VolumeInfo = h.s.volume;
    octree.m_Octree = dda.m_Octree = h.s.octree;
    texture.m_Structure = VolumeStructure::Texture3D;
    texture.m_VolumeSamplingWay = VolumeTraversal::Traversal_3D_DDA;
    octree.m_Structure = dda.m_Structure = VolumeStructure::Octree;
    octree.m_VolumeSamplingWay = VolumeTraversal::Traversal_Octree;
    dda.m_VolumeSamplingWay = VolumeTraversal::Traversal_3D_DDA;
    const VolumeMedium a = MakeVolumeMedium(texture, h.s.mapper, 0.5f, 1, 0.5f, 1);
    const VolumeMedium b = MakeVolumeMedium(octree, h.s.mapper, 0.5f, 1, 0.5f, 1);
    EXPECT_FALSE(a.macroCells);
    EXPECT_FALSE(b.macroCells);
    EXPECT_TRUE(MakeVolumeMedium(dda, h.s.mapper, 0.5f, 1, 0.5f, 1).macroCells);
    RNG ra{5u, 55u}, rb{5u, 55u};
    for (int i = 0; i < 500; ++i) {
        for (Method method : {Method::Delta, Method::Kroes, Method::RayMarching}) {
            VolumeIntersection ea{}, eb{};
            ASSERT_EQ(FreeFlight(method, a, ra, 12.0f, ea), FreeFlight(method, b, rb, 12.0f, eb));
            ASSERT_EQ(ea.position.x, eb.position.x);
            ASSERT_EQ(Transmittance(method, a, ra, 12.0f), Transmittance(method, b, rb, 12.0f));
        }
    }
    EXPECT_EQ(ra.z, rb.z);
    EXPECT_EQ(ra.w, rb.w);
}

TEST(VolumeSampling, MacroCellWalkStops) {
    MorvaneTest::DeviceScene s;
    s.SetGrid(uint3{16, 16, 16}, float3{1, 1, 1});
    s.SetMacroCells(2, 4, [](int, int, int) { return 1.0f; });
    const Octree& o = s.octree;
    const Bounds3& box = s.volume.m_Bound;
    int visits = 0;
    auto count = [&](const OctreeNode&, float, float) {
        ++visits;
        return 0;
    };
    // Through the whole box: its 4 cells, then the probe leaves the box.
    EXPECT_EQ(WalkMacroCells(o, box, float3{-1, 8.5f, 8.5f}, kDir, 0.001f, 1e6f, 1.0f, 17.0f, count), 0);
    EXPECT_EQ(visits, 4);
    // A segment ending inside the box: the cell holding its end is not visited twice.
    visits = 0;
    EXPECT_EQ(WalkMacroCells(o, box, float3{-1, 8.5f, 8.5f}, kDir, 0.001f, 1e6f, 1.0f, 7.0f, count), 0);
    EXPECT_EQ(visits, 2);
    // A probe outside the box ends the walk before any cell.
    visits = 0;
    EXPECT_EQ(WalkMacroCells(o, box, float3{-1, 8.5f, 8.5f}, kDir, 0.001f, 1e6f, 0.0f, 17.0f, count), 0);
    EXPECT_EQ(visits, 0);
    // A visitor's event or refusal ends the walk with it.
    EXPECT_EQ(WalkMacroCells(o, box, float3{-1, 8.5f, 8.5f}, kDir, 0.001f, 1e6f, 1.0f, 17.0f,
                             [](const OctreeNode&, float, float) { return 1; }),
              1);
    EXPECT_EQ(WalkMacroCells(o, box, float3{-1, 8.5f, 8.5f}, kDir, 0.001f, 1e6f, 1.0f, 17.0f,
                             [](const OctreeNode&, float, float) { return -1; }),
              -1);

    // A ray along the body diagonal crosses 3·R − 2 cells, more than 2·R: it visits
    // every one of them.
    visits = 0;
    const float3 diagonal = normalizeOrZero(float3{1.0f, 0.97f, 0.94f});
    EXPECT_EQ(WalkMacroCells(o, box, float3{0.01f, 0.2f, 0.4f} - diagonal, diagonal, 0.001f, 1e6f, 1.0f, 40.0f, count),
              0);
    EXPECT_EQ(visits, 3 * 4 - 2);

    // Node boxes that send the walk back and forth between two cells: it stops
    // after 3·R passes.
    MorvaneTest::DeviceScene pair;
    pair.SetGrid(uint3{2, 2, 2}, float3{1, 1, 1});
    pair.SetMacroCells(1, 4, [](int, int, int) { return 1.0f; });
    pair.nodes[0].max.x = 1.2f;                    // cell 0 reaches past its border
    pair.nodes[1].min = float3{0, 0, 0};           // cell 1 ends before it begins
    pair.nodes[1].max = float3{0.9f, 1.0f, 1.0f};
    visits = 0;
    EXPECT_EQ(WalkMacroCells(pair.octree, pair.volume.m_Bound, float3{0, 0.5f, 0.5f}, kDir, 0.001f, 1e6f, 0.9f, 10.0f,
                             count),
              0);
    EXPECT_EQ(visits, 6);
    // A display level without nodes walks nothing.
    pair.octree.m_ShowLevel = 3;
    EXPECT_EQ(WalkMacroCells(pair.octree, pair.volume.m_Bound, float3{0, 0.5f, 0.5f}, kDir, 0.001f, 1e6f, 0.0f, 10.0f,
                             count),
              0);
}

// The box clip with a crossing test after every slab, as the walk first used it.
bool ClipAxisByAxis(const float3& o, const float3& inv, const float3& lo, const float3& hi, float tNearStart,
                    float tMax, float& tNear, float& tFar) {
    float t0 = tNearStart, t1 = tMax;
    const float os[3] = {o.x, o.y, o.z}, is[3] = {inv.x, inv.y, inv.z};
    const float ls[3] = {lo.x, lo.y, lo.z}, hs[3] = {hi.x, hi.y, hi.z};
    for (int a = 0; a < 3; ++a) {
        const float ta = (ls[a] - os[a]) * is[a], tb = (hs[a] - os[a]) * is[a];
        const float entry = ta < tb ? ta : tb, exit = ta < tb ? tb : ta;
        t0 = entry > t0 ? entry : t0;
        t1 = exit < t1 ? exit : t1;
        if (t0 > t1) return false;
    }
    if (t0 > tMax) return false;
    tNear = t0 > 0.0f ? t0 : 0.0f;
    tFar = t1;
    return true;
}

struct CellVisit {
    int cell;
    uint32_t c0, c1;  // bits
    bool operator==(const CellVisit&) const = default;
};

// The macro-cell walk written out plainly: each pass clips the ray to the node's
// box, and the next cell is the one holding the probe 0.05·d past the part's end
// (saturated, clamped indices); the walk ends on a probe outside the box, a
// repeated cell, a missed box or after 3·R passes.
std::vector<CellVisit> ProbeWalk(const Octree& o, const Bounds3& box, const float3& org, const float3& d,
                                 float rayTMin, float rayTMax, float tMin, float tMax) {
    const int L = o.m_ShowLevel, R = o.m_LevelResolution[L];
    const OctreeNode* nodes = o.m_DeviceLevelNodes[L];
    const float3 inv = InverseDirection(d), invCell = o.m_LevelInvCellSize[L];
    auto cellAt = [&](float t) {
        const float3 p = (org + t * d) + 0.05f * d;
        if (!(p.x >= box.Min.x && p.x <= box.Max.x && p.y >= box.Min.y && p.y <= box.Max.y && p.z >= box.Min.z &&
              p.z <= box.Max.z))
            return -1;
        const int kx = clamp(SaturateToInt32(p.x * invCell.x), 0, R - 1);
        const int ky = clamp(SaturateToInt32(p.y * invCell.y), 0, R - 1);
        const int kz = clamp(SaturateToInt32(p.z * invCell.z), 0, R - 1);
        return (kz * R + ky) * R + kx;
    };
    std::vector<CellVisit> visits;
    int cell = cellAt(tMin), previous = -1;
    for (int pass = 0; pass < 3 * R && cell >= 0 && cell != previous; ++pass) {
        previous = cell;
        const OctreeNode& n = nodes[cell];
        float entry = 0.0f, exit = 0.0f;
        if (!ClipAxisByAxis(org, inv, n.min, n.max, rayTMin, rayTMax, entry, exit)) break;
        const float c0 = entry > tMin ? entry : tMin, c1 = exit < tMax ? exit : tMax;
        if (n.maxDensity > 0.0f) visits.push_back({cell, std::bit_cast<uint32_t>(c0), std::bit_cast<uint32_t>(c1)});
        cell = cellAt(c1);
    }
    return visits;
}

TEST(VolumeSampling, MacroCellWalkIsThePlainProbeWalkBitForBit) {
    // Random rays and segments, and rays along axes, face diagonals and body
    // diagonals from cell corners, edges and faces, and rays grazing a face plane:
    // the walk hands on the cells, parts and stop the plain walk gives, bit for bit,
    // on grids whose probe indices and node planes round differently.
    RNG rng{7u, 77u};
    int walks = 0, cells = 0;
    for (int level : {2, 4}) {
        for (const float3 spacing : {float3{1, 1, 1}, float3{0.7f, 1.3f, 1.1f}}) {
            MorvaneTest::DeviceScene s;
            s.SetGrid(uint3{32, 48, 40}, spacing);
            s.SetMacroCells(level, 6, [](int i, int j, int k) { return (i * 7 + j * 3 + k * 5) % 3 == 0 ? 0.0f : 0.5f; });
            const Bounds3& box = s.volume.m_Bound;
            const float3 extent = box.Max - box.Min;
            const int R = 1 << level;
            const float3 cell{extent.x / R, extent.y / R, extent.z / R};
            auto check = [&](const float3& org, const float3& d, float rayTMin, float rayTMax, float tMin, float tMax) {
                if (::testing::Test::HasFailure()) return;  // one ray's report is enough
                std::vector<CellVisit> visits;
                WalkMacroCells(s.octree, box, org, d, rayTMin, rayTMax, tMin, tMax,
                               [&](const OctreeNode& n, float c0, float c1) {
                                   visits.push_back({static_cast<int>(&n - s.nodes.data()),
                                                     std::bit_cast<uint32_t>(c0), std::bit_cast<uint32_t>(c1)});
                                   return 0;
                               });
                ++walks;
                cells += static_cast<int>(visits.size());
                ASSERT_EQ(visits, ProbeWalk(s.octree, box, org, d, rayTMin, rayTMax, tMin, tMax))
                    << "origin (" << org.x << ", " << org.y << ", " << org.z << ") direction (" << d.x << ", " << d.y
                    << ", " << d.z << ") segment [" << tMin << ", " << tMax << "]";
            };
            // The ray's segment in the box, or a random part of it.
            auto segment = [&](const float3& org, const float3& d, bool part) {
                float t0 = 0.0f, t1 = 0.0f;
                if (!IntersectBox(org, d, box.Min, box.Max, kFirstSegmentStart, kCameraRayReach, t0, t1)) return;
                if (part) {
                    const float a = t0 + rng.Next() * (t1 - t0), b = t0 + rng.Next() * (t1 - t0);
                    t0 = std::min(a, b);
                    t1 = std::max(a, b);
                }
                check(org, d, kFirstSegmentStart, kCameraRayReach, t0, t1);
            };
            for (int i = 0; i < 2000; ++i) {
                const float3 org{box.Min.x - 0.2f * extent.x + 1.4f * extent.x * rng.Next(),
                                 box.Min.y - 0.2f * extent.y + 1.4f * extent.y * rng.Next(),
                                 box.Min.z - 0.2f * extent.z + 1.4f * extent.z * rng.Next()};
                segment(org, UniformSphereDirection(rng.Next(), rng.Next()), i % 2 == 1);
            }
            const float s2 = std::sqrt(0.5f), s3 = std::sqrt(1.0f / 3.0f);
            std::vector<float3> directions;
            for (float sign : {1.0f, -1.0f}) {
                for (const float3 d : {float3{1, 0, 0}, float3{0, 1, 0}, float3{0, 0, 1}, float3{s2, s2, 0},
                                       float3{s2, 0, -s2}, float3{0, -s2, s2}, float3{s3, s3, s3}, float3{-s3, s3, s3},
                                       float3{1.0f, 1e-7f, 0.0f}, float3{1e-7f, 0.0f, 1.0f}})
                    directions.push_back(sign * d);
            }
            // Origins on cell corners, edge midpoints and face centres, inside and on the box faces.
            for (int i = 0; i < 60; ++i) {
                const int a = static_cast<int>(rng.Next() * (R + 1)), b = static_cast<int>(rng.Next() * (R + 1)),
                          c = static_cast<int>(rng.Next() * (R + 1));
                const float fa = i % 3 == 0 ? 0.5f : 0.0f, fb = i % 3 == 1 ? 0.5f : 0.0f;
                const float3 org{(a + fa) * cell.x, (b + fb) * cell.y, c * cell.z};
                for (const float3& d : directions) segment(org, d, false);
            }
            // Rays grazing a face plane (parallel to it, in it or just beside it).
            for (float offset : {0.0f, 1e-6f, -1e-6f}) {
                const float3 org{box.Min.x - 1.0f, 2.0f * cell.y + offset, 0.5f * cell.z};
                check(org, float3{1, 0, 0}, kFirstSegmentStart, kCameraRayReach, 0.5f, extent.x + 2.0f);
                check(float3{0.3f * cell.x, box.Max.y + offset, box.Min.z - 1.0f}, float3{0, 0, 1}, kFirstSegmentStart,
                      kCameraRayReach, 0.5f, extent.z + 2.0f);
            }
        }
    }
    EXPECT_GT(cells, walks);  // the rays cross several non-empty cells on average

    // The box clip with one crossing test at the end gives what the test after
    // every slab gives: random boxes and rays, with direction components of 0 (an
    // infinite slab distance) and origins on a face plane (NaN distances).
    for (int i = 0; i < 20000; ++i) {
        float3 lo{rng.Next() * 4.0f - 2.0f, rng.Next() * 4.0f - 2.0f, rng.Next() * 4.0f - 2.0f};
        const float3 hi = lo + float3{rng.Next() * 3.0f, rng.Next() * 3.0f, rng.Next() * 3.0f};
        float3 o{rng.Next() * 8.0f - 4.0f, rng.Next() * 8.0f - 4.0f, rng.Next() * 8.0f - 4.0f};
        float3 d = UniformSphereDirection(rng.Next(), rng.Next());
        if (i % 4 == 1) d.y = 0.0f;
        if (i % 4 == 2) {
            d.x = 0.0f;
            o.x = lo.x;
        }
        const float tStart = i % 3 == 0 ? -1.0f : rng.Next(), tEnd = i % 5 == 0 ? 1e6f : rng.Next() * 6.0f;
        const float3 inv = InverseDirection(d);
        float a0 = -7.0f, a1 = -7.0f, b0 = -7.0f, b1 = -7.0f;
        const bool a = IntersectBoxInv(o, inv, lo, hi, tStart, tEnd, a0, a1);
        ASSERT_EQ(a, ClipAxisByAxis(o, inv, lo, hi, tStart, tEnd, b0, b1)) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(a0), std::bit_cast<uint32_t>(b0)) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(a1), std::bit_cast<uint32_t>(b1)) << i;
    }
}

TEST(VolumeSampling, SingleTableOpacityLookupReadsWhatTheFetchModesRead) {
    // Where the opacity is one table at one channel the lookup reads just those;
    // it must give what the fetch modes give, and other modes must not take it.
    MorvaneTest::DeviceScene s;
    s.SetGrid(uint3{9, 7, 5}, float3{0.5f, 1.0f, 2.0f});
    s.SetChannel(s.volume.m_Intensity, [](int i, int j, int k) { return float(i * 13 + j * 7 + k * 3); }, 0.0f, 1.0f / 160.0f);
    s.SetChannel(s.volume.m_Mask1, [](int i, int j, int) { return float((i + j) % 3); }, 0.0f, 0.5f);
    s.SetScalarTable(VolumeType::Intensity, SltfTable::Opacity, SltfShading::Opacity, [](float v) { return v * v; });
    s.SetScalarTable(VolumeType::Mask1, SltfTable::Opacity, SltfShading::Opacity, [](float v) { return 1.0f - v; });
    Volume_morvane vm{};
    vm.m_VolumeInfo = s.volume;
    RNG rng{17u, 71u};
    for (int mode : {CLTF_FetchMode::OnlyIntensity, CLTF_FetchMode::OnlyMask1, CLTF_FetchMode::ValueMultiplied}) {
        s.mapper.cltf.CLTF_FetchMode = mode;
        const VolumeMedium m = MakeVolumeMedium(vm, s.mapper, 1, 1, 1, 1);
        EXPECT_EQ(m.opacityTable != nullptr, mode != CLTF_FetchMode::ValueMultiplied) << mode;
        for (int i = 0; i < 500; ++i) {
            const float3 x{rng.Next() * 5.0f - 0.25f, rng.Next() * 7.5f, rng.Next() * 10.5f - 0.25f};
            const float general = VolumeOpacity(s.mapper, SampleVolumeChannels(s.volume, x, false));
            ASSERT_EQ(OpacityAt(m, x), general) << mode;
        }
    }
}
