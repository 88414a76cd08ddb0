// The surface materials on the device: texture references by kind, what each type
// fetches and how it sets specularBounce, light-sample values, sampled directions,
// and the types that end a path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Material/MaterialTestSupport.h"
#include "MorvaneAlgorithm/Visualizer/MeshMaterials.h"
#include "MeshTestSupport.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MeshTest::Materials;

namespace {

// Compares each component against one tolerance and tags any failure with the case name; an eps of
// 0 demands exact equality.
void ExpectNear3(const float3& a, const float3& b, float eps, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

// Weighted sum of the three channels; a colour texture or constant read through the scalar path is
// expected to collapse to this value.
float Luma(float3 c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }

}  // namespace

TEST(MeshMaterials, TextureReferencesFollowTheKindTable) {
    MorvaneTest::TempDir dir;
    // One texel each: a grey map of byte 102 and a colour map of (51, 102, 204).
    MaterialTest::WritePng(dir.file("grey.png"), 1, 1, 1, {102});
    MaterialTest::WritePng(dir.file("colour.png"), 1, 1, 3, {51, 102, 204});
    Materials m;
    MaterialTable& t = *m.t;
    const TextureRef scalar = m.Scalar(0.3f);
    const TextureRef colour = m.Colour({0.2f, 0.4f, 0.8f});
    MorvaneTest::CaptureLog([&] {
        ASSERT_TRUE(t.greyMaps[0].LoadGreyMap(dir.file("grey.png"), true));
        ASSERT_TRUE(t.colorMaps[0].LoadColorMap(dir.file("colour.png"), true));
    });
    // The albedo scales multiply the texel, so the grey byte 102 reads as 2 × 102/255 = 0.8 and
    // each colour channel is halved, exactly as g and c compute below.
    t.greyMaps[0].mapAlbedoScale = 2.0f;
    t.colorMaps[0].mapAlbedoScale = 0.5f;
    // Only slot 0 of each table counts as loaded, so the case that reads colour slot 1 is expected
    // to come back black.
    t.greyMapCount = t.colorMapCount = 1;
    const float g = 2.0f * 102.0f / 255.0f;
    const float3 c = 0.5f * float3{51.0f / 255.0f, 102.0f / 255.0f, 204.0f / 255.0f};
    struct Case {
        const char* what;
        TextureRef ref;
        float3 colour;
        float scalar;
    };
    // Absent is expected to read as white (1,1,1) in both paths, while a kind the table doesn't
    // define and an index past the table both read as zero.
    const Case cases[] = {
        {"constant scalar", scalar, {0.3f, 0.3f, 0.3f}, 0.3f},
        {"constant colour", colour, {0.2f, 0.4f, 0.8f}, Luma({0.2f, 0.4f, 0.8f})},
        {"grey map", {TextureKind::GreyMap, 0}, {g, g, g}, g},
        {"colour map", {TextureKind::ColorMap, 0}, c, Luma(c)},
        {"map without an image", {TextureKind::ColorMap, 1}, {0, 0, 0}, 0.0f},
        {"absent", {TextureKind::Absent, 0}, {1, 1, 1}, 1.0f},
        {"unknown kind", {7, 0}, {0, 0, 0}, 0.0f},
        {"index past the table", {TextureKind::ConstantScalar, 256}, {0, 0, 0}, 0.0f},
    };
    for (const Case& k : cases) {
        // The second uv pair lies outside [0,1]; a one-texel map or a constant gives the same
        // result anywhere, so the expectations don't depend on how coordinates wrap.
        for (const float2 uv : {float2{0.1f, 0.9f}, float2{3.7f, -1.2f}}) {
            ExpectNear3(EvaluateTextureRef(t, k.ref, uv.x, uv.y), k.colour, 1e-5f, k.what);
            EXPECT_NEAR(EvaluateTextureRefScalar(t, k.ref, uv.x, uv.y), k.scalar, 1e-5f) << k.what;
        }
    }
}

TEST(MeshMaterials, FetchedPropertiesAndSpecularBounceByType) {
    Materials m;
    struct Case {
        int32_t type;
        int bounce;  // 1 set, 0 cleared, -1 unchanged
        bool kd, ks, phong, eta;
    };
    const Case cases[] = {
        {MaterialType::Lambertian, 0, true, false, false, false},
        {MaterialType::AlphaWithPhong, 1, true, true, true, false},
        {MaterialType::Mirror, 1, false, true, false, false},
        {MaterialType::DifSpecMixed, 0, true, true, false, false},
        {MaterialType::Glasses, 1, false, true, false, true},
        {MaterialType::Metal, 1, false, true, false, false},
        {MaterialType::Plastics, 0, false, true, false, false},
        {MaterialType::FrostedGlass, 0, false, true, false, false},
        {MaterialType::Color, -1, false, false, false, false},
        {42, -1, false, false, false, false},  // a type outside the list behaves as Color
    };
    const float3 kd{0.1f, 0.2f, 0.3f}, ks{0.4f, 0.5f, 0.6f};
    for (const Case& c : cases) {
        // The 0.7 passed here is expected to come back as alpha, but only for AlphaWithPhong.
        const int32_t index = m.Add(c.type, 0.7f, kd, ks);
        // Each type is fetched once with the flag starting false and once starting true, so an
        // unchanged flag (-1) can be told apart from one that is set or cleared.
        for (const bool before : {false, true}) {
            SurfaceMaterial s;
            // Every field starts at a -1 sentinel, so a field the type doesn't fetch is seen still
            // holding -1, and a field it does fetch must be overwritten exactly.
            const float3 stale{-1, -1, -1};
            s.kd = s.ks = stale;
            s.roughness = s.alpha = s.etaIn = s.etaOut = -1.0f;
            bool bounce = before;
            FetchMeshMaterial(*m, index, float2{0.3f, 0.3f}, s, bounce);
            const std::string what = "type " + std::to_string(c.type);
            EXPECT_EQ(s.type, c.type) << what;
            EXPECT_EQ(bounce, c.bounce < 0 ? before : c.bounce == 1) << what;
            ExpectNear3(s.kd, c.kd ? kd : stale, 0.0f, what);
            ExpectNear3(s.ks, c.ks ? ks : stale, 0.0f, what);
            // Roughness 0.5 and the eta pair 1.0 out, 1.5 in are never passed to Add, so the test
            // expects them as fixed values in the fetched record.
            EXPECT_EQ(s.roughness, c.phong ? 0.5f : -1.0f) << what;
            EXPECT_EQ(s.alpha, c.phong ? 0.7f : -1.0f) << what;
            EXPECT_EQ(s.etaOut, c.eta ? 1.0f : -1.0f) << what;
            EXPECT_EQ(s.etaIn, c.eta ? 1.5f : -1.0f) << what;
        }
    }
    // An index without a record fetches nothing and ends paths like Color.
    SurfaceMaterial s{};
    bool bounce = true;
    // Index 1000 has no record: the type is reported as Color and a flag that starts true stays
    // true.
    FetchMeshMaterial(*m, 1000, float2{0, 0}, s, bounce);
    EXPECT_EQ(s.type, MaterialType::Color);
    EXPECT_TRUE(bounce);
}

TEST(MeshMaterials, LightSampleValues) {
    const float3 n{0, 0, 1};
    SurfaceMaterial lambert{};
    lambert.type = MaterialType::Lambertian;
    lambert.kd = {0.5f, 0.6f, 0.7f};
    const float3 wi = normalize(float3{0, 1, 1});
    const float3 wo{0, 0, 1};
    // Lambertian gives kd·cos θ/π; at 45° cos θ is 0.7071, so each channel is kd × 0.2251.
    ExpectNear3(EvaluateMeshMaterial(lambert, n, wi, wo), lambert.kd * (0.70710678f / 3.14159265f), 1e-6f,
                "lambertian at 45°");
    // Light in the tangent plane has cos 0, and light from below has a negative cosine; both must
    // give exactly zero.
    ExpectNear3(EvaluateMeshMaterial(lambert, n, float3{1, 0, 0}, wo), {0, 0, 0}, 0.0f, "in the tangent plane");
    ExpectNear3(EvaluateMeshMaterial(lambert, n, float3{0, 0, -1}, wo), {0, 0, 0}, 0.0f, "from below");

    SurfaceMaterial mixed = lambert;
    mixed.type = MaterialType::DifSpecMixed;
    mixed.ks = {1, 1, 1};
    // With ks at 1 the mixed type still returns exactly half the Lambertian value, so its specular
    // part adds nothing to a light sample.
    ExpectNear3(EvaluateMeshMaterial(mixed, n, wi, wo), 0.5f * EvaluateMeshMaterial(lambert, n, wi, wo), 1e-7f,
                "diffuse half");

    SurfaceMaterial phong{};
    phong.type = MaterialType::AlphaWithPhong;
    phong.kd = {0.2f, 0.2f, 0.2f};
    phong.ks = {1, 1, 1};
    phong.roughness = 0.25f;
    phong.alpha = 1.0f;
    // Light along the normal, viewer along its mirror direction: the full highlight.
    const float3 f = EvaluateMeshMaterial(phong, n, n, n);
    // Roughness 0.25 gives the diffuse weight 0.1 + 0.9 × 0.25 = 0.325, so kd adds 0.065; the full
    // highlight adds 0.9 × (1 − 0.25) = 0.675, for 0.74 in all.
    EXPECT_NEAR(f.x, 0.2f * (0.1f + 0.9f * 0.25f) + 0.9f * 0.75f, 1e-5f);
    // Viewer at right angles to the mirror direction: no highlight, the diffuse term only.
    EXPECT_NEAR(EvaluateMeshMaterial(phong, n, n, float3{1, 0, 0}).x, 0.2f * (0.1f + 0.9f * 0.25f), 1e-6f);

    // These types, and the unlisted 42, return zero from light sampling even though kd and ks are
    // both non-zero.
    for (const int32_t type : std::vector<int32_t>{MaterialType::Mirror, MaterialType::Glasses, MaterialType::Metal,
                               MaterialType::Plastics, MaterialType::FrostedGlass, MaterialType::Color, 42}) {
        SurfaceMaterial s = lambert;
        s.type = type;
        s.ks = {1, 1, 1};
        ExpectNear3(EvaluateMeshMaterial(s, n, wi, wo), {0, 0, 0}, 0.0f, "type " + std::to_string(type));
    }
}

TEST(MeshMaterials, SampledDirectionsOfTheSpecularTypes) {
    RNG rng = SeedRNG(3, 0.5f, 1, 2);
    const float3 n{0, 0, 1}, t1{1, 0, 0}, t2{0, 1, 0};
    // d points down into the surface: 0.6 along x and −0.8 along z.
    const float3 d = normalize(float3{0.6f, 0, -0.8f});
    DirectionSample s{};

    SurfaceMaterial phong{};
    phong.type = MaterialType::AlphaWithPhong;
    // The phong type passes the ray straight on with weight 1 − alpha and pdf 1; alpha 0 passes
    // everything and alpha 1 passes nothing.
    for (const float alpha : {0.0f, 0.3f, 1.0f}) {
        phong.alpha = alpha;
        ASSERT_TRUE(SampleMeshMaterial(phong, n, t1, t2, d, rng, s));
        ExpectNear3(s.next, d, 0.0f, "passes straight on");
        ExpectNear3(s.value, make_float3(1.0f - alpha), 0.0f, "1 − alpha");
        EXPECT_EQ(s.pdf, 1.0f);
    }

    SurfaceMaterial mirror{};
    mirror.type = MaterialType::Mirror;
    mirror.ks = {0.9f, 0.8f, 0.7f};
    ASSERT_TRUE(SampleMeshMaterial(mirror, n, t1, t2, d, rng, s));
    // The mirror flips only the normal component, so (0.6, 0, −0.8) becomes (0.6, 0, 0.8); the
    // weight is ks and the pdf is 1.
    ExpectNear3(s.next, {0.6f, 0, 0.8f}, 1e-6f, "mirror");
    ExpectNear3(s.value, mirror.ks, 0.0f, "mirror value");
    EXPECT_EQ(s.pdf, 1.0f);

    SurfaceMaterial glass{};
    glass.type = MaterialType::Glasses;
    glass.ks = {1, 1, 1};
    glass.etaOut = glass.etaIn = 1.33f;
    // With equal indices the direction must be unchanged whether it enters (d), leaves (−d) or
    // grazes the surface.
    for (const float3 dir : {d, -d, normalize(float3{0.99f, 0, 0.05f})}) {
        ASSERT_TRUE(SampleMeshMaterial(glass, n, t1, t2, dir, rng, s));
        ExpectNear3(s.next, dir, 1e-6f, "equal indices: no bending");
    }
    glass.etaOut = 1.0f;
    glass.etaIn = 1.5f;
    // Entering against the normal at 45°: Snell's law with η = 1/1.5.
    const float3 in45 = normalize(float3{1, 0, -1});
    ASSERT_TRUE(SampleMeshMaterial(glass, n, t1, t2, in45, rng, s));
    // Refraction scales the tangential part by η, so 0.7071/1.5 = 0.4714, and z stays negative as
    // the ray goes on into the material.
    EXPECT_NEAR(s.next.x, 0.70710678f / 1.5f, 1e-6f);
    EXPECT_LT(s.next.z, 0.0f);
    EXPECT_NEAR(length(s.next), 1.0f, 1e-6f);
    // Leaving from inside at a grazing angle: total internal reflection.
    const float3 grazing = normalize(float3{0.95f, 0, 0.3f});
    ASSERT_TRUE(SampleMeshMaterial(glass, n, t1, t2, grazing, rng, s));
    // The grazing ray has sin θ ≈ 0.954, and 1.5 × 0.954 > 1 leaves no refracted ray, so only the
    // z component flips.
    ExpectNear3(s.next, {grazing.x, 0, -grazing.z}, 1e-6f, "reflected inside");
    // Leaving steeply refracts out with η = 1.5.
    const float3 steep = normalize(float3{0.2f, 0, 1});
    ASSERT_TRUE(SampleMeshMaterial(glass, n, t1, t2, steep, rng, s));
    // Here sin θ ≈ 0.196 and 1.5 × 0.196 = 0.294 < 1, so the ray refracts out with a positive z.
    EXPECT_NEAR(s.next.x, 1.5f * steep.x, 1e-6f);
    EXPECT_GT(s.next.z, 0.0f);
}

TEST(MeshMaterials, CosineLobesAndTheirDensities) {
    RNG rng = SeedRNG(7, 0.25f, 3, 4);
    // The normal is off every axis, so the tangent frame built by BuildShadingFrame is actually
    // tested.
    const float3 n = normalize(float3{1, 2, 2});
    float3 t1, t2;
    BuildShadingFrame(n, t1, t2);
    // The ray arrives straight against the normal, so a mirror sample of the mixed type comes back
    // along n with cos exactly 1.
    const float3 d = -n;
    SurfaceMaterial lambert{};
    lambert.type = MaterialType::Lambertian;
    lambert.kd = {0.8f, 0.8f, 0.8f};
    SurfaceMaterial mixed = lambert;
    mixed.type = MaterialType::DifSpecMixed;
    mixed.ks = {0.4f, 0.4f, 0.4f};
    constexpr int kSamples = 20000;
    double meanCos = 0.0;
    int mirrored = 0;
    for (int i = 0; i < kSamples; ++i) {
        DirectionSample s{};
        ASSERT_TRUE(SampleMeshMaterial(lambert, n, t1, t2, d, rng, s));
        const float c = dot(n, s.next);
        ASSERT_GE(c, -1e-6f);
        ASSERT_NEAR(length(s.next), 1.0f, 1e-5f);
        // The pdf is cos/π floored at 0.0001, so a direction near the tangent plane never gives a
        // pdf of 0.
        ASSERT_NEAR(s.pdf, std::max(std::fabs(c) / 3.14159265f, 0.0001f), 1e-6f);
        ASSERT_NEAR(s.value.x, 0.8f * std::max(c, 0.0f) / 3.14159265f, 1e-6f);
        meanCos += c;

        ASSERT_TRUE(SampleMeshMaterial(mixed, n, t1, t2, d, rng, s));
        const float cm = dot(n, s.next);
        // A mirror pick is recognised by cos 1 together with a pdf of exactly 0.5, which is the
        // delta lobe's pdf of 1 times its chance of being chosen.
        const bool mirror = std::fabs(cm - 1.0f) < 1e-6f && s.pdf == 0.5f;
        mirrored += mirror;
        if (!mirror) {
            ASSERT_NEAR(s.pdf, 0.5f * std::max(std::fabs(cm) / 3.14159265f, 0.0001f), 1e-6f);
        }
        // Whichever lobe was chosen, the value is half the diffuse 0.8·cos/π plus 0.2, which is
        // half of ks = 0.4.
        ASSERT_NEAR(s.value.x, std::max(cm, 0.0f) * 0.8f / (2.0f * 3.14159265f) + 0.2f, 1e-6f);
    }
    // A cosine lobe has E[cos θ] = 2/3; the mixture picks each lobe half the time.
    EXPECT_NEAR(meanCos / kSamples, 2.0 / 3.0, 0.01);
    EXPECT_NEAR(mirrored / double(kSamples), 0.5, 0.02);

    // A zero normal gives a zero frame: a zero direction that carries nothing.
    DirectionSample s{};
    // Even with a zero frame the pdf keeps its floor, so dividing value by pdf gives zero rather
    // than NaN.
    ASSERT_TRUE(SampleMeshMaterial(lambert, float3{0, 0, 0}, float3{0, 0, 0}, float3{0, 0, 0}, d, rng, s));
    EXPECT_GE(s.pdf, 0.0001f);
    EXPECT_EQ(length(s.next), 0.0f);
    ExpectNear3(s.value, {0, 0, 0}, 0.0f, "zero normal");
}

// Metal, Plastics, FrostedGlass, Color and unknown types give no direction: value
// and pdf both 0, whatever the sample record held, so no path divides by a stale
// or uninitialised pdf.
TEST(MeshMaterials, TypesWithoutADirectionReportNone) {
    RNG rng = SeedRNG(1, 0.5f, 0, 0);
    // The list includes 42 and −3, so type values above and below the known types are both
    // covered.
    for (const int32_t type : std::vector<int32_t>{MaterialType::Metal, MaterialType::Plastics, MaterialType::FrostedGlass, MaterialType::Color, 42, -3}) {
        SurfaceMaterial m{};
        m.type = type;
        m.ks = {1, 1, 1};
        DirectionSample s{};
        // The NaN pdf and the value of 5 stand for stale contents, which the call must overwrite
        // with zeros.
        s.pdf = std::nanf("");
        s.value = {5, 5, 5};
        EXPECT_FALSE(SampleMeshMaterial(m, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, rng, s)) << type;
        EXPECT_EQ(s.pdf, 0.0f) << type;
        ExpectNear3(s.value, {0, 0, 0}, 0.0f, "type " + std::to_string(type));
    }
}
