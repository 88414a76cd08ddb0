// Visible light proxies, the environment background and the one-light sample.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Visualizer/SceneLights.h"

using namespace MorvaneAlgorithm;

namespace {

CameraRay RayFrom(float3 o, float3 d) { return CameraRay{o, d, kFirstSegmentStart, kCameraRayReach, 0}; }

Vis_PointLight PointLight(float3 at, float radius, float3 radiance) {
    Vis_PointLight l{};
    l.worldPosition = at;
    l.radius = radius;
    l.radiance = radiance;
    return l;
}

// A quad facing −Z (its stored normal has the length of its distance, as placed
// lights have), centred at `at`, w × h along X and Y.
Vis_QuadAreaLight Quad(float3 at, float w, float h, float3 radiance) {
    Vis_QuadAreaLight q{};
    q.worldPosition = at;
    q.worldNormal = float3{0.0f, 0.0f, -std::fabs(at.z)};
    q.worldEdgeU = float3{1.0f, 0.0f, 0.0f};
    q.worldEdgeV = float3{0.0f, 1.0f, 0.0f};
    q.size = float2{w, h};
    q.radiance = radiance;
    return q;
}

// A generator whose next draw is 0.99999988 (the largest a draw can be), and one
// whose next draw is 0.
RNG LargestDraw() { return RNG{0u, (607u << 16) | 466u}; }
RNG ZeroDraw() { return RNG{0u, 0u}; }

// An 8 × 4 float4 map whose texel (i, j) holds (i, j, 7, 1), read as the
// environment's maps are (linear, wrap along u).
struct IndexMap {
    DevArray_t array = nullptr;
    DevTextureObject tex = nullptr;
    IndexMap() {
        std::vector<float4> texels(32);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 8; ++i) texels[j * 8 + i] = float4{float(i), float(j), 7.0f, 1.0f};
        const DevChannelFormatDesc format = devCreateChannelDesc<float4>();
        EXPECT_EQ(devMallocArray(&array, &format, 8, 4), DevError::Success);
        EXPECT_EQ(devMemcpy2DToArray(array, 0, 0, texels.data(), 8 * sizeof(float4), 8 * sizeof(float4), 4,
                                     DevMemcpyKind::HostToDevice),
                  DevError::Success);
        EXPECT_EQ(devCreateArrayTexture(&tex, array, DevAddressMode::Wrap, DevAddressMode::Wrap, DevAddressMode::Wrap,
                                        DevFilterMode::Linear, DevReadMode::ElementType),
                  DevError::Success);
    }
    ~IndexMap() {
        devDestroyTextureObject(tex);
        devFreeArray(array);
    }
};

// The direction of map texel centre (i + 0.5, j + 0.5) of an 8 × 4 map.
float3 TexelDirection(int i, int j) {
    const double phi = 2.0 * M_PI * (i + 0.5) / 8.0, theta = M_PI * (j + 0.5) / 4.0;
    return float3{float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)), float(std::sin(theta) * std::sin(phi))};
}

}  // namespace

TEST(SceneLights, BackgroundCoordinatesOfTheAxes) {
    struct Case {
        float3 d;
        float u, v;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {{1, 0, 0}, 1.0f, 0.5f},    {{0, 0, 1}, 0.25f, 0.5f},  {{-1, 0, 0}, 0.5f, 0.5f}, {{0, 0, -1}, 0.75f, 0.5f},
        {{0, 1, 0}, 0.5f, 0.0f},    {{0, -1, 0}, 0.5f, 1.0f},  {{s, s, 0}, 1.0f, 0.25f},
        {{0, -s, s}, 0.25f, 0.75f},
        {{1, 1e-8f, 1e-7f}, 1e-7f / 6.2831853f, 0.5f},  // just above +X towards +Z
    };
    for (const Case& c : cases) {
        const float2 uv = LatLongCoordinates(c.d);
        EXPECT_NEAR(uv.x, c.u, 2e-6f) << c.d.x << "," << c.d.y << "," << c.d.z;
        EXPECT_NEAR(uv.y, c.v, 2e-6f) << c.d.x << "," << c.d.y << "," << c.d.z;
    }
    // A direction a rounding step longer than 1 stays on the map.
    const float2 longer = LatLongCoordinates(float3{1.0000001f, 0.0f, 0.0f});
    EXPECT_FALSE(std::isnan(longer.y));
}

TEST(SceneLights, BackgroundIsConstantOrTheMapAlongTheTurnedDirection) {
    HdrEnvironmentLight env{};
    env.backgroundRadianceScale = 2.0f;
    env.constBackgroundRadiance = float3{0.1f, 0.2f, 0.3f};
    IndexMap map;
    env.backgroundMapTexture = map.tex;

    // A constant type, or a map type whose background is constant: scale × constant.
    for (auto [type, useMap] : {std::pair{0, true}, std::pair{0, false}, std::pair{2, false}}) {
        env.samplingType = type;
        env.useBackgroundMap = useMap;
        const float3 b = LookupBackground(float3{0.3f, 0.4f, 0.5f}, env);
        EXPECT_FLOAT_EQ(b.x, 0.2f);
        EXPECT_FLOAT_EQ(b.y, 0.4f);
        EXPECT_FLOAT_EQ(b.z, 0.6f);
    }

    env.samplingType = 1;
    env.useBackgroundMap = true;
    const Transform light = RotateX(30.0f) * RotateY(50.0f), background = RotateX(-70.0f) * RotateY(10.0f);
    struct Case {
        bool backgroundRotate;
        Transform world;  // what turns the map direction into the world direction
    };
    env.lightRotation = light;
    env.lightRotationInverse = light.Inverted();
    env.backgroundRotation = background;
    env.backgroundRotationInverse = background.Inverted();
    for (const Case& c : {Case{false, light}, Case{true, background}}) {
        env.backgroundRotate = c.backgroundRotate;
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 8; ++i) {
                const float3 b = LookupBackground(c.world.ApplyToVector(TexelDirection(i, j)), env);
                ASSERT_FLOAT_EQ(b.x, 2.0f * i) << c.backgroundRotate << " " << i << "," << j;
                ASSERT_FLOAT_EQ(b.y, 2.0f * j) << c.backgroundRotate << " " << i << "," << j;
                ASSERT_FLOAT_EQ(b.z, 14.0f);
            }
        }
    }
}

TEST(SceneLights, VisibleLightsFirstInOrderNotNearest) {
    VisLightManager lights{};
    lights.showVisLight = true;
    const CameraRay ray = RayFrom(float3{0, 0, 0}, float3{0, 0, 1});
    float3 radiance{};
    float tMax = 0;

    // Two point lights on the ray: index 0 far, index 1 near. Index 0 wins.
    lights.pointLightCount = 2;
    lights.pointLights[0] = PointLight(float3{0, 0, 10}, 1.0f, float3{1, 0, 0});
    lights.pointLights[1] = PointLight(float3{0, 0, 5}, 1.0f, float3{0, 1, 0});
    ASSERT_TRUE(IntersectVisibleLights(ray, lights, radiance, tMax));
    EXPECT_FLOAT_EQ(radiance.x, 1.0f);
    EXPECT_FLOAT_EQ(tMax, 9.0f);

    // A light of radius 0 is never hit; the quad behind it is.
    lights.pointLightCount = 1;
    lights.pointLights[0] = PointLight(float3{0, 0, 2}, 0.0f, float3{1, 0, 0});
    lights.quadAreaLightCount = 1;
    lights.quadAreaLights[0] = Quad(float3{0, 0, 3}, 2.0f, 1.0f, float3{0, 0, 4});
    ASSERT_TRUE(IntersectVisibleLights(ray, lights, radiance, tMax));
    EXPECT_FLOAT_EQ(radiance.z, 4.0f);
    EXPECT_FLOAT_EQ(tMax, 3.0f) << "a quad hit lowers tMax";

    // Outside the quad's half extents (x within 1, y within 0.5), or parallel to it: no hit.
    EXPECT_TRUE(IntersectVisibleLights(RayFrom(float3{0.9f, 0.4f, 0}, float3{0, 0, 1}), lights, radiance, tMax));
    EXPECT_FALSE(IntersectVisibleLights(RayFrom(float3{0.0f, 0.6f, 0}, float3{0, 0, 1}), lights, radiance, tMax));
    EXPECT_FALSE(IntersectVisibleLights(RayFrom(float3{0, 0, 0}, float3{1, 0, 0}), lights, radiance, tMax));
    EXPECT_FALSE(IntersectVisibleLights(RayFrom(float3{0, 0, 4}, float3{0, 0, 1}), lights, radiance, tMax))
        << "a light behind the origin";
    EXPECT_FLOAT_EQ(tMax, kCameraRayReach);

    lights.showVisLight = false;
    EXPECT_FALSE(IntersectVisibleLights(ray, lights, radiance, tMax));
}

TEST(SceneLights, OneLightSampleByKind) {
    VisLightManager lights{};
    const float3 p{0, 0, 0};
    lights.pointLightCount = 1;
    lights.pointLights[0] = PointLight(float3{0, 3, 4}, 0.1f, float3{1, 2, 3});
    lights.directionalLightCount = 1;
    lights.directionalLights[0].worldDirection = float3{0, -1, 0};
    lights.directionalLights[0].radiance = float3{5, 5, 5};
    lights.quadAreaLightCount = 1;
    lights.quadAreaLights[0] = Quad(float3{0, 0, 10}, 2.0f, 4.0f, float3{7, 7, 7});
    LightSample s{};

    // The smallest draw picks the point light: no distance fall-off, Li = radiance·N.
    RNG rng = ZeroDraw();
    ASSERT_TRUE(SampleOneLight(p, rng, lights, s));
    EXPECT_FLOAT_EQ(s.wi.y, 0.6f);
    EXPECT_FLOAT_EQ(s.wi.z, 0.8f);
    EXPECT_FLOAT_EQ(s.distance, 5.0f);
    EXPECT_FLOAT_EQ(s.Li.z, 9.0f);
    EXPECT_FLOAT_EQ(s.pdf, 1.0f / 3.0f);

    // The largest draw (just below 1) picks light N − 1, the quad, never index N.
    rng = LargestDraw();
    RNG replay = rng;
    replay.Next();
    const float u1 = replay.Next(), u2 = replay.Next();
    ASSERT_TRUE(SampleOneLight(p, rng, lights, s));
    EXPECT_FLOAT_EQ(s.radiance.x, 7.0f);
    const float3 point{(u1 - 0.5f) * 2.0f, (u2 - 0.5f) * 4.0f, 10.0f};
    const float dist = std::sqrt(point.x * point.x + point.y * point.y + 100.0f);
    const float cosL = std::fabs(10.0f / dist * -10.0f);  // against the stored normal of length 10
    const float density = dist * dist / (cosL * 2.0f * 4.0f);
    EXPECT_NEAR(s.distance, dist, 1e-4f);
    EXPECT_NEAR(s.density, density, density * 1e-5f);
    EXPECT_NEAR(s.Li.x, 7.0f * 3.0f / density, 7.0f * 3.0f / density * 1e-5f);
    EXPECT_NEAR(s.pdf, density / 3.0f, density * 1e-5f);

    // A point in the quad's plane sees it edge-on: cosL < 0.0001 gives density 1.
    rng = LargestDraw();
    ASSERT_TRUE(SampleOneLight(float3{50, 0, 10}, rng, lights, s));
    EXPECT_FLOAT_EQ(s.density, 1.0f);
    EXPECT_FLOAT_EQ(s.Li.x, 21.0f);

    // The directional light: minus its direction, "infinitely" far.
    lights.pointLightCount = 0;
    lights.quadAreaLightCount = 0;
    rng = LargestDraw();
    ASSERT_TRUE(SampleOneLight(p, rng, lights, s));
    EXPECT_FLOAT_EQ(s.wi.y, 1.0f);
    EXPECT_FLOAT_EQ(s.distance, kDirectionalLightDistance);
    EXPECT_FLOAT_EQ(s.Li.x, 5.0f);

    // Switched off or empty: no sample, no draw.
    lights.useVisLight = false;
    rng = ZeroDraw();
    EXPECT_FALSE(SampleOneLight(p, rng, lights, s));
    EXPECT_EQ(rng.w, 0u);
    lights.useVisLight = true;
    lights.directionalLightCount = 0;
    EXPECT_FALSE(SampleOneLight(p, rng, lights, s));
}

TEST(SceneLights, LightIndexNeverReachesTheCount) {
    // For every light count up to the capacity, the largest draw picks the last light.
    VisLightManager lights{};
    for (uint32_t n = 1; n <= 3 * kMaxVisLightsPerKind; ++n) {
        lights.pointLightCount = std::min(n, kMaxVisLightsPerKind);
        lights.directionalLightCount = std::min(n - lights.pointLightCount, kMaxVisLightsPerKind);
        lights.quadAreaLightCount = n - lights.pointLightCount - lights.directionalLightCount;
        for (uint32_t i = 0; i < kMaxVisLightsPerKind; ++i) {
            lights.pointLights[i] = PointLight(float3{0, 0, 1}, 0.1f, float3{1, 0, 0});
            lights.directionalLights[i].worldDirection = float3{0, 0, -1};
            lights.directionalLights[i].radiance = float3{2, 0, 0};
            lights.quadAreaLights[i] = Quad(float3{0, 0, 1}, 1, 1, float3{3, 0, 0});
        }
        RNG rng = LargestDraw();
        LightSample s{};
        ASSERT_TRUE(SampleOneLight(float3{0, 0, 0}, rng, lights, s));
        const float lastKind = lights.quadAreaLightCount > 0 ? 3.0f : (lights.directionalLightCount > 0 ? 2.0f : 1.0f);
        EXPECT_EQ(s.radiance.x, lastKind) << n << " lights";
    }
}
