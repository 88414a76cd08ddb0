// Shading models, the shading frame and the sampling of scattering directions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MorvaneAlgorithm/Visualizer/ShadingModels.h"

using namespace MorvaneAlgorithm;

namespace {

constexpr double kPi = 3.14159265358979323846;

void ExpectNear3(const float3& a, const float3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// An event at a surface facing +Z whose incident ray came along `incident`.
VolumeIntersection EventFacingZ(float3 incident, float P, float exponent) {
    VolumeIntersection e{};
    e.normal = float3{0, 0, 1};
    BuildShadingFrame(e.normal, e.tangent1, e.tangent2);
    e.incident = incident;
    e.diffuse = float3{0.6f, 0.5f, 0.4f};
    e.specular = float3{0.9f, 0.8f, 0.7f};
    e.gradientFactor = P;
    e.exponent = exponent;
    return e;
}

// χ² per degree of freedom of `counts` against expected shares `p` of `n` samples.
double ChiSquarePerDof(const std::vector<double>& counts, const std::vector<double>& p, double n) {
    double chi = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const double expected = n * p[i];
        chi += (counts[i] - expected) * (counts[i] - expected) / expected;
    }
    return chi / double(counts.size() - 1);
}

}  // namespace

TEST(ShadingModels, EachModelGivesItsTabledValue) {
    const float3 n{0, 0, 1}, wi{0.6f, 0, 0.8f}, wo{-0.6f, 0, 0.8f};  // wo is wi mirrored about n
    const float3 kd{0.6f, 0.5f, 0.4f}, ks{0.9f, 0.8f, 0.7f};
    const float P = 0.6f;
    // With h = n: D = (e + 2)/(2π), G = 1, 4·|n·wi|·|n·wo| = 2.56.
    auto blinn = [&](float e) { return float((e + 2) / (2 * kPi) / 2.56); };
    struct Case {
        int sdf;
        float roughness;
        float3 expected;
    };
    const Case cases[] = {
        {ShadingModel::None, 0.3f, float3{0, 0, 0}},
        {ShadingModel::Emission, 0.3f, float3{0, 0, 0}},
        {ShadingModel::PhongShading, 0.3f, kd * (0.1f + 0.9f * 0.3f * 0.8f) + ks * (0.9f * 0.7f)},
        {ShadingModel::SphereScattering, 0.3f, kd * float(1 / (4 * kPi))},
        {ShadingModel::Lambertian, 0.3f, kd * float(0.8 / kPi)},
        {ShadingModel::BlinnMicrofacet, 20.0f, ks * (0.8f * blinn(20))},
        {ShadingModel::KroesScattering, 0.8f,  // exponent max(1 − 0.8, 0.01)·100 = 20
         kd * float(0.4 / (4 * kPi)) + (0.6f * 0.5f * 0.8f) * (kd * float(1 / kPi) + ks * blinn(20))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdf);
        ExpectNear3(EvaluateShadingModel(c.sdf, n, wi, wo, kd, ks, c.roughness, P), c.expected, 1e-5f, "lit");
    }
    // The Phong highlight off the mirror direction: max(0, wo·R)^32 with R = −wi
    // mirrored about n, to within a few units in the last place (roughness 0, no
    // diffuse part beyond the ambient 0.1·kd = 0).
    for (int i = 0; i <= 40; ++i) {
        const double angle = 0.02 * i;  // between wo and R
        const float3 view{float(std::sin(angle)), 0.0f, float(std::cos(angle))};
        const float3 mirror{0.0f, 0.0f, 1.0f};  // wi = n: R = n
        const float rv = dot(view, mirror);
        const double expected = 0.9 * std::pow(double(rv), 32.0);
        const float3 f = EvaluateShadingModel(ShadingModel::PhongShading, n, mirror, view, float3{0, 0, 0},
                                              float3{1, 1, 1}, 0.0f, P);
        EXPECT_NEAR(f.x, expected, 1e-6 * expected) << angle;
    }
    // Light from below: only the view-independent parts remain.
    const float3 below{0.6f, 0, -0.8f};
    ExpectNear3(EvaluateShadingModel(ShadingModel::Lambertian, n, below, wo, kd, ks, 0.3f, P), float3{0, 0, 0}, 0, "");
    ExpectNear3(EvaluateShadingModel(ShadingModel::PhongShading, n, below, wo, kd, ks, 0.3f, P), kd * 0.1f, 1e-6f, "");
    ExpectNear3(EvaluateShadingModel(ShadingModel::KroesScattering, n, below, wo, kd, ks, 0.8f, P),
                kd * float(0.4 / (4 * kPi)), 1e-6f, "");
    // A grazing viewer (n·wo = 0): the factor G/(4…) counts as 1, finite.
    const float3 grazing{1, 0, 0}, up{0, 0, 1};
    const float e = 10.0f;
    const float d = float((e + 2) / (2 * kPi) * std::pow(std::sqrt(0.5), e));
    ExpectNear3(EvaluateShadingModel(ShadingModel::BlinnMicrofacet, n, up, grazing, kd, ks, e, P), ks * d, 1e-6f,
                "grazing");
    // Light straight against the viewer (h undefined): no NaN.
    const float3 opposite = EvaluateShadingModel(ShadingModel::KroesScattering, n, up, -up, kd, ks, 0.5f, P);
    EXPECT_FALSE(std::isnan(opposite.x));
}

TEST(ShadingModels, FrameIsOrthonormalWithTheAxisRule) {
    std::vector<float3> normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0.95f, 0.3122499f, 0}, {0.9f, 0.4358899f, 0},
                                   {-0.91f, 0, 0.4146082f}};
    RNG rng{12345u, 67890u};
    for (int i = 0; i < 200; ++i) normals.push_back(UniformSphereDirection(rng.Next(), rng.Next()));
    for (const float3& n : normals) {
        float3 t1, t2;
        BuildShadingFrame(n, t1, t2);
        SCOPED_TRACE(testing::Message() << n.x << "," << n.y << "," << n.z);
        ASSERT_NEAR(dot(t1, t1), 1.0f, 1e-5f);
        ASSERT_NEAR(dot(t2, t2), 1.0f, 1e-5f);
        ASSERT_NEAR(dot(t1, n), 0.0f, 1e-5f);
        ASSERT_NEAR(dot(t2, n), 0.0f, 1e-5f);
        ASSERT_NEAR(dot(t1, t2), 0.0f, 1e-5f);
        // The auxiliary axis: t2 is perpendicular to +Y when |n.x| > 0.9, else to +X.
        if (std::fabs(n.x) > 0.9f) {
            ASSERT_NEAR(t2.y, 0.0f, 1e-6f);
        } else {
            ASSERT_NEAR(t2.x, 0.0f, 1e-6f);
        }
    }
    float3 t1{1, 1, 1}, t2{1, 1, 1};
    BuildShadingFrame(float3{0, 0, 0}, t1, t2);
    ExpectNear3(t1, float3{0, 0, 0}, 0, "zero normal");
    ExpectNear3(t2, float3{0, 0, 0}, 0, "zero normal");
}

TEST(ShadingModels, CosineAndSphereLobesFollowTheirStatedDensity) {
    // Directions binned by cos θ about the normal (10 bins) and azimuth (8 bins);
    // each bin's expected share is the integral of the stated pdf over it. The same
    // counts fail against the other lobe's density by far.
    const int nc = 10, nphi = 8, samples = 200000;
    const float3 n = normalizeOrZero(float3{0.3f, -0.5f, 0.8f});
    VolumeIntersection e{};
    e.normal = n;
    BuildShadingFrame(n, e.tangent1, e.tangent2);
    e.diffuse = float3{1, 1, 1};
    auto binOf = [&](const float3& d, float lo) {
        const float c = dot(d, n);
        const float phi = std::atan2(dot(d, e.tangent2), dot(d, e.tangent1)) + float(kPi);
        const int ic = std::min(nc - 1, int((c - lo) / (1 - lo) * nc));
        const int ip = std::min(nphi - 1, int(phi / (2 * kPi) * nphi));
        return ic * nphi + ip;
    };
    auto shares = [&](float lo, auto cdfOfCos) {
        std::vector<double> p(nc * nphi);
        for (int ic = 0; ic < nc; ++ic) {
            const double c0 = lo + (1 - lo) * ic / double(nc), c1 = lo + (1 - lo) * (ic + 1) / double(nc);
            for (int ip = 0; ip < nphi; ++ip) p[ic * nphi + ip] = (cdfOfCos(c1) - cdfOfCos(c0)) / nphi;
        }
        return p;
    };
    const auto cosineShares = shares(0, [](double c) { return c * c; });        // ∫ 2c dc over [0, c]
    const auto sphereShares = shares(-1, [](double c) { return (c + 1) / 2; });  // uniform in cos θ
    const auto sphereAsCosine = shares(0, [](double c) { return c; });          // upper half of the sphere

    RNG rng{2463534242u, 88675123u};
    std::vector<double> cosine(nc * nphi), sphere(nc * nphi);
    for (int i = 0; i < samples; ++i) {
        const DirectionSample c = SampleCosineLobe(rng, e);
        ASSERT_NEAR(dot(c.next, c.next), 1.0f, 1e-4f);
        ASSERT_NEAR(c.pdf, dot(c.next, n) / kPi, 1e-5f) << "the reported density";
        ASSERT_NEAR(c.value.x, dot(c.next, n) / kPi, 1e-5f);
        cosine[binOf(c.next, 0)] += 1;
        const DirectionSample s = SampleSphereLobe(rng, e);
        ASSERT_FLOAT_EQ(s.pdf, 1 / (4 * kPi));
        sphere[binOf(s.next, -1)] += 1;
    }
    EXPECT_LT(ChiSquarePerDof(cosine, cosineShares, samples), 1.5);
    EXPECT_LT(ChiSquarePerDof(sphere, sphereShares, samples), 1.5);
    EXPECT_GT(ChiSquarePerDof(cosine, sphereAsCosine, samples), 15.0) << "the test tells the lobes apart";
}

TEST(ShadingModels, SampledDirectionsByModel) {
    RNG rng{11u, 22u};
    // KroesScattering without a gradient (P = 0) always takes the sphere: value
    // kd/(4π), pdf 1/(4π), so the throughput is multiplied by kd.
    for (int i = 0; i < 1000; ++i) {
        VolumeIntersection e = EventFacingZ(float3{0, 0, -1}, 0.0f, 50.0f);
        ASSERT_TRUE(SampleShadingDirection(rng, ShadingModel::KroesScattering, DataMapperMode::DM_Mode_CLTF, e));
        ASSERT_FLOAT_EQ(e.pdf, float(1 / (4 * kPi)));
        ExpectNear3(e.value / e.pdf, e.diffuse, 1e-6f, "throughput factor");
        ASSERT_NEAR(dot(e.next, e.next), 1.0f, 1e-5f);
    }
    // With a gradient, every lobe occurs; the value is the mixture for the direction.
    for (int i = 0; i < 1000; ++i) {
        VolumeIntersection e = EventFacingZ(normalizeOrZero(float3{0.3f, 0, -1}), 0.7f, 30.0f);
        SampleShadingDirection(rng, ShadingModel::KroesScattering, DataMapperMode::DM_Mode_CLTF, e);
        ASSERT_GT(e.pdf, 0.0f);
        const float3 expected = EvaluateShadingModelWithParameter<double>(ShadingModel::KroesScattering, e.normal, e.next,
                                                                  -e.incident, e.diffuse, e.specular, 30.0f, 0.7f);
        ExpectNear3(e.value, expected, 1e-6f, "mixture value");
    }

    // BlinnMicrofacet: a half vector drawn facing away from wo gets pdf 0 (the path
    // stops there); one facing wo gets the Blinn density and the model's own value.
    VolumeIntersection away = EventFacingZ(float3{0, 0, 1}, 0.5f, 1.0e5f);  // viewer below the surface
    EXPECT_FALSE(SampleShadingDirection(rng, ShadingModel::BlinnMicrofacet, DataMapperMode::DM_Mode_CLTF, away));
    EXPECT_EQ(away.pdf, 0.0f);
    VolumeIntersection facing = EventFacingZ(normalizeOrZero(float3{0.2f, 0, -1}), 0.5f, 1.0e5f);
    EXPECT_TRUE(SampleShadingDirection(rng, ShadingModel::BlinnMicrofacet, DataMapperMode::DM_Mode_CLTF, facing));
    EXPECT_GT(facing.pdf, 0.0f);
    ExpectNear3(facing.value,
                EvaluateShadingModelWithParameter<double>(ShadingModel::BlinnMicrofacet, facing.normal, facing.next,
                                                  -facing.incident, facing.diffuse, facing.specular, 1.0e5f, 0.5f),
                1e-6f, "Blinn value");
    // A sharp lobe mirrors the incident direction about the normal.
    ExpectNear3(facing.next, normalizeOrZero(float3{0.2f, 0, 1}), 0.02f, "mirror direction");

    // None and Emission sample nothing; neither does a data mapper in another mode.
    for (int sdf : {int(ShadingModel::None), int(ShadingModel::Emission)}) {
        VolumeIntersection e = EventFacingZ(float3{0, 0, -1}, 0.5f, 10.0f);
        EXPECT_FALSE(SampleShadingDirection(rng, sdf, DataMapperMode::DM_Mode_CLTF, e));
        EXPECT_EQ(e.value.x, 0.0f);
    }
    VolumeIntersection other = EventFacingZ(float3{0, 0, -1}, 0.5f, 10.0f);
    const RNG before = rng;
    EXPECT_FALSE(SampleShadingDirection(rng, ShadingModel::Lambertian, DataMapperMode::DM_Mode_DPMCLTF, other));
    EXPECT_EQ(other.pdf, 0.0f);
    EXPECT_EQ(rng.z, before.z) << "no draw";
}
