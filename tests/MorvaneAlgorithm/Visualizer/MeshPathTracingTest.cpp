// The mesh path tracer: whole frames on the device (furnaces, empty scenes, no
// bounces, a Metal bunny) and single paths from chosen rays (mirrors, edges,
// glass, shadows through AlphaWithPhong).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "FrameTestSupport.h"
#include "MeshTestSupport.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Visualizer/MeshPathTracing.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MeshTest::AddMaterial;
using MeshTest::AddShape;
using MeshTest::Ball;
using MeshTest::Square;

namespace {

// A progressive scene rendered by the mesh path tracer on the device: a pinhole
// camera at (0, 0, −4) looking along +z with a 30° field of view and no jitter,
// no lights, and a constant environment of radiance c (background c, illumination
// switched on); shapes and materials are added by the test.
struct MeshScene {
    FrameTest::ProgressiveFrame f;
    float3 c;

    MeshScene(uint32_t side, int32_t spp, int32_t maxScattering, float3 environment = {0.5f, 0.4f, 0.3f})
        : f(side, side, true, spp), c(environment) {
        ScenePreset& p = f.preset;
        p.m_VisualizerPreset.VisualizerType = VisualizerType::MeshPathTracing;
        p.m_VisualizerPreset.maxScattering = maxScattering;
        CameraPreset& camera = p.m_CameraPreset;
        camera.rotateXY = float2{0.0f, 0.0f};
        camera.translate = float3{0.0f, 0.0f, -4.0f};
        camera.Fov = 30.0f;
        camera.PixelJittering = false;
        camera.LensRadius = 0.0f;
        Scene_morvane& s = scene();
        bool ok = false;
        MorvaneTest::CaptureLog([&] {
            ok = s.m_Camera.Initialize(p) && s.m_VisualizerParameters.Initialize(p) && f.v.Initialize(p);
        });
        EXPECT_TRUE(ok);
        s.m_VisLightManager.useVisLight = false;
        HdrEnvironmentLight& env = s.m_HdrEnvironmentLight;
        env.samplingType = 0;
        env.usingIllumin = true;
        env.illuminRadianceScale = env.backgroundRadianceScale = 1.0f;
        env.constIlluminRadiance = env.constBackgroundRadiance = c;
    }
    Scene_morvane& scene() { return f.scene(); }

    // Renders `frames` frames; the accumulation afterwards.
    std::vector<float4> Render(int frames = 1) {
        for (int i = 0; i < frames; ++i) EXPECT_TRUE(f.v.Render());
        const Film_morvane& film = f.film();
        std::vector<float4> out(size_t(film.width) * film.height);
        EXPECT_EQ(devMemcpy(out.data(), film.accumulation_device, out.size() * sizeof(float4),
                            DevMemcpyKind::DeviceToHost),
                  DevError::Success);
        return out;
    }
};

// Mean colour over the square window of half-width `half` pixels around the centre.
float3 CentreMean(const std::vector<float4>& image, int side, int half) {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = side / 2 - half; y < side / 2 + half; ++y)
        for (int x = side / 2 - half; x < side / 2 + half; ++x) {
            const float4 p = image[size_t(y) * side + x];
            r += p.x;
            g += p.y;
            b += p.z;
            ++n;
        }
    return float3{float(r / n), float(g / n), float(b / n)};
}

void ExpectRelative(const float3& got, const float3& want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance * want.x) << what;
    EXPECT_NEAR(got.y, want.y, tolerance * want.y) << what;
    EXPECT_NEAR(got.z, want.z, tolerance * want.z) << what;
}

bool AllFinite(const std::vector<float4>& image) {
    for (const float4& p : image)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.w)) return false;
    return true;
}

}  // namespace

// A white (kd = 1) Lambertian object in a constant environment c reflects exactly
// c in every direction: the sum over bounces of the environment samples. A mirror
// with ks = 1 shows the environment itself.
TEST(MeshPathTracer, FurnaceObjectsLookLikeTheirEnvironment) {
    constexpr int kSide = 48;
    struct Case {
        const char* what;
        int32_t type;
        int32_t maxScattering;
        int spp;
    };
    const Case cases[] = {
        {"white sphere", MaterialType::Lambertian, 4, 128},
        {"mirror sphere", MaterialType::Mirror, 4, 4},
    };
    for (const Case& k : cases) {
        MeshScene m(kSide, k.spp, k.maxScattering);
        Scene_morvane& s = m.scene();
        const int32_t material = AddMaterial(s.m_MaterialTable, k.type, 1.0f, {1, 1, 1}, {1, 1, 1});
        AddShape(s.m_ShapeContainer, {Ball({0, 0, 0}, 1.0f, material)});
        const std::vector<float4> image = m.Render();
        // The sphere covers the central half of the image.
        ExpectRelative(CentreMean(image, kSide, kSide / 4), m.c, 0.01f, k.what);
        EXPECT_TRUE(AllFinite(image)) << k.what;
    }
}

// The bunny, concave, at up to 16 bounces: interreflections keep the furnace.
TEST(MeshPathTracer, FurnaceBunny) {
    MORVANE_REQUIRE_SHARED_DATA();
    constexpr int kSide = 48;
    MeshScene m(kSide, 64, 16);
    Scene_morvane& s = m.scene();
    const int32_t white = AddMaterial(s.m_MaterialTable, MaterialType::Lambertian, 1.0f, {1, 1, 1});
    PrimitiveList bunny;
    // About 0.15 units across: scaled by 12 and centred on the origin.
    const Transform place = Scale(12, 12, 12) * Translate(0.0169f, -0.110f, 0.0f);
    MorvaneTest::CaptureLog(
        [&] { ASSERT_TRUE(LoadTriangles(MorvaneTest::SharedData("meshes/bunny.ply"), bunny, place, white)); });
    // The file's faces wind clockwise seen from outside, so its generated normals
    // point into the bunny, and surfaces keep their normals as they are: turned
    // round here, so that the white surface faces the environment.
    int inward = 0;
    for (auto& p : bunny) {
        Triangle& t = static_cast<TrianglePrimitive*>(p.get())->record;
        inward += dot(cross(t.p1 - t.p0, t.p2 - t.p0), t.normal0) > 0.0f && dot(t.normal0, t.p0) < 0.0f;
        std::swap(t.p1, t.p2);
        std::swap(t.normal1, t.normal2);
        std::swap(t.uv1, t.uv2);
        t.normal0 = -t.normal0;
        t.normal1 = -t.normal1;
        t.normal2 = -t.normal2;
    }
    EXPECT_GT(inward, int(bunny.size()) / 2);
    AddShape(s.m_ShapeContainer, std::move(bunny));
    const std::vector<float4> image = m.Render();
    double r = 0, g = 0, b = 0;
    for (const float4& p : image) {
        r += p.x;
        g += p.y;
        b += p.z;
    }
    const double n = double(image.size());
    ExpectRelative(float3{float(r / n), float(g / n), float(b / n)}, m.c, 0.01f, "bunny");
    // The bunny really is in the picture: the centre pixel's first hit is a surface.
    const PrimaryRay centre{CameraRay{{0, 0, -4}, {0, 0, 1}, 0.001f, 999999.0f, 0}, m.c};
    EXPECT_TRUE(IntersectMeshes(s.m_ShapeContainer, s.m_MaterialTable, centre.ray).hit);
}

TEST(MeshPathTracer, NoBouncesNoShapesAndPathEndingMaterials) {
    constexpr int kSide = 20;
    {
        // maxScattering 0: black, alpha min(1, one-channel maximum).
        for (const float maximum : {5.0f, 0.5f}) {
            MeshScene m(kSide, 2, 0);
            Scene_morvane& s = m.scene();
            s.m_Film.oneChannelMax = maximum;
            AddShape(s.m_ShapeContainer, {Ball({0, 0, 0}, 1.0f, AddMaterial(s.m_MaterialTable, 0))});
            for (const float4& p : m.Render()) {
                ASSERT_EQ(p.x + p.y + p.z, 0.0f);
                ASSERT_EQ(p.w, std::min(1.0f, maximum));
            }
        }
    }
    {
        // No shapes: the background everywhere, alpha 1.
        MeshScene m(kSide, 2, 3);
        for (const float4& p : m.Render()) {
            ASSERT_EQ(p.x, m.c.x);
            ASSERT_EQ(p.z, m.c.z);
            ASSERT_EQ(p.w, 1.0f);
        }
    }
    // Metal and Color give no direction: their surfaces show only their (zero)
    // light samples, never a NaN, also on the real bunny.
    for (const int32_t type : std::vector<int32_t>{MaterialType::Metal, MaterialType::Color}) {
        MeshScene m(kSide, 2, 8);
        Scene_morvane& s = m.scene();
        AddShape(s.m_ShapeContainer, {Ball({0, 0, 0}, 1.0f, AddMaterial(s.m_MaterialTable, type))});
        const std::vector<float4> image = m.Render(2);
        ASSERT_TRUE(AllFinite(image)) << type;
        const float4 centre = image[size_t(kSide / 2) * kSide + kSide / 2];
        EXPECT_EQ(centre.x + centre.y + centre.z, 0.0f) << type;
        EXPECT_EQ(centre.w, 1.0f) << type;
    }
    // The metal bunny, scaled to reach y = 0.4 to 2.25 in front of the camera:
    // black where it is (its own zero light samples), the background below it.
    MORVANE_REQUIRE_SHARED_DATA();
    MeshScene m(kSide, 2, 8);
    Scene_morvane& s = m.scene();
    const int32_t metal = AddMaterial(s.m_MaterialTable, MaterialType::Metal);
    PrimitiveList bunny;
    bool loaded = false;
    MorvaneTest::CaptureLog([&] {
        loaded = LoadTriangles(MorvaneTest::SharedData("meshes/bunny.ply"), bunny, Scale(12, 12, 12), metal);
    });
    ASSERT_TRUE(loaded);
    ASSERT_EQ(bunny.size(), 69451u);
    AddShape(s.m_ShapeContainer, std::move(bunny));
    const std::vector<float4> image = m.Render(2);
    ASSERT_TRUE(AllFinite(image));
    int black = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float4 p = image[size_t(y) * kSide + x];
            const bool surface = p.x + p.y + p.z == 0.0f;
            ASSERT_TRUE(surface || (p.x == m.c.x && p.y == m.c.y && p.z == m.c.z)) << x << ", " << y;
            ASSERT_EQ(p.w, 1.0f) << x << ", " << y;
            if (surface) {
                EXPECT_LT(y, kSide / 2) << "the bunny lies above the camera's axis";
            }
            black += surface;
        }
    EXPECT_GT(black, kSide * kSide / 8);
    EXPECT_EQ(image[size_t(2) * kSide + kSide / 2].x, 0.0f) << "the bunny's back, above the centre";
}

// Single paths from chosen rays.
TEST(MeshPathTracer, MirrorsShowLightsAndGlassKeepsItsThroughput) {
    MeshScene m(4, 1, 4);
    Scene_morvane& s = m.scene();
    RNG rng = SeedRNG(1, 0.5f, 0, 0);
    // A mirror facing the camera at z = 0, a point light behind the camera: the
    // reflected ray meets the light although lights are not shown.
    const int32_t mirror = AddMaterial(s.m_MaterialTable, MaterialType::Mirror);
    AddShape(s.m_ShapeContainer, Square(-5, 5, -5, 5, 0, mirror));
    VisLightManager& lights = s.m_VisLightManager;
    lights.showVisLight = false;
    lights.pointLightCount = 1;
    lights.pointLights[0].worldPosition = {0, 0, -20};
    lights.pointLights[0].radius = 1.0f;
    lights.pointLights[0].radiance = {7, 8, 9};
    // The square is built facing +z; its normal is used as it is, so the mirror
    // reflects rays from either side.
    const PrimaryRay ray{CameraRay{{0, 0, -4}, {0, 0, 1}, 0.001f, 999999.0f, 0}, m.c};
    float3 L = TraceMeshPath(s, ray, rng);
    EXPECT_EQ(L.x, 7.0f);
    EXPECT_EQ(L.z, 9.0f);
    // Without the light the reflected ray brings back the environment.
    lights.pointLightCount = 0;
    L = TraceMeshPath(s, ray, rng);
    EXPECT_EQ(L.x, m.c.x);

    // Four glass plates (ks = 1) in a row: the path crosses them with β = 1 and
    // escapes into the environment only when it has a bounce left for the escape.
    MeshScene g(4, 1, 4);
    Scene_morvane& gs = g.scene();
    const int32_t glass = AddMaterial(gs.m_MaterialTable, MaterialType::Glasses, 1.0f, {0, 0, 0}, {1, 1, 1});
    PrimitiveList plates;
    for (int i = 0; i < 4; ++i)
        for (auto& t : Square(-5, 5, -5, 5, float(i), glass)) plates.push_back(t);
    AddShape(gs.m_ShapeContainer, std::move(plates));
    const PrimaryRay slanted{CameraRay{{0, 0, -4}, normalize(float3{0.1f, 0.05f, 1}), 0.001f, 999999.0f, 0}, g.c};
    for (const int32_t bounces : {4, 5, 30}) {
        gs.m_VisualizerParameters.maxScattering = bounces;
        const float3 got = TraceMeshPath(gs, slanted, rng);
        const float3 want = bounces > 4 ? g.c : float3{0, 0, 0};
        EXPECT_NEAR(got.x, want.x, 1e-6f) << bounces;
        EXPECT_NEAR(got.z, want.z, 1e-6f) << bounces;
    }
}

TEST(MeshPathTracer, EdgesAndShadowsThroughAlphaWithPhong) {
    MeshScene m(4, 1, 1);  // direct light at the first hit only
    Scene_morvane& s = m.scene();
    s.m_HdrEnvironmentLight.usingIllumin = false;
    RNG rng = SeedRNG(1, 0.5f, 0, 0);
    // A Lambertian floor at z = 0 facing +z, lit by a directional light from +z.
    const float3 kd{0.6f, 0.6f, 0.6f};
    const int32_t floor = AddMaterial(s.m_MaterialTable, MaterialType::Lambertian, 1.0f, kd);
    AddShape(s.m_ShapeContainer, Square(-5, 5, -5, 5, 0, floor));
    VisLightManager& lights = s.m_VisLightManager;
    lights.useVisLight = true;
    lights.directionalLightCount = 1;
    lights.directionalLights[0].worldDirection = {0, 0, -1};  // light travels along −z: comes from +z
    lights.directionalLights[0].radiance = {2, 2, 2};

    // Rays look down on it along −z.
    const auto from = [&](float x, float y) {
        return PrimaryRay{CameraRay{{x, y, 4}, {0, 0, -1}, 0.001f, 999999.0f, 0}, m.c};
    };
    const float lit = TraceMeshPath(s, from(0.3f, 0.2f), rng).x;
    EXPECT_NEAR(lit, 0.6f / 3.14159265f * 2.0f, 1e-5f);

    // An AlphaWithPhong square of alpha 0.5 over part of the floor, at z = 2: a
    // light sample through it contributes half.
    const int32_t half = AddMaterial(s.m_MaterialTable, MaterialType::AlphaWithPhong, 0.5f);
    AddShape(s.m_ShapeContainer, Square(1, 5, -5, 5, 2, half));
    // A floor point under the square, reached by a ray that misses the square.
    const PrimaryRay under{CameraRay{{0, 0.2f, 1}, normalize(float3{2, 0, -1}), 0.001f, 999999.0f, 0}, m.c};
    EXPECT_NEAR(TraceMeshPath(s, under, rng).x, 0.5f * lit, 1e-5f);
    EXPECT_NEAR(TraceMeshPath(s, from(-2, 0.2f), rng).x, lit, 1e-5f);

    // An OnlyEdge triangle at z = 3: rays within 0.001 of an edge show
    // edgeColour · β and end; through its middle the floor is seen as before.
    const float3 edge{0.1f, 0.9f, 0.3f};
    AddShape(s.m_ShapeContainer, {MeshTest::Tri({-4, -1, 3}, {0, -1, 3}, {-2, 3, 3})}, {Transform()},
             MeshEdgeMode::OnlyEdge, edge);
    const float3 onEdge = TraceMeshPath(s, from(-2, -0.9995f), rng);
    EXPECT_NEAR(onEdge.y, edge.y, 1e-6f);
    EXPECT_NEAR(onEdge.x, edge.x, 1e-6f);
    EXPECT_NEAR(TraceMeshPath(s, from(-2, 0.2f), rng).x, lit, 1e-5f);
}
