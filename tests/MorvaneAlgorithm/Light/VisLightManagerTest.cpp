/*
 * Tests VisLightManager: converting presets given by latitude, longitude and distance into fixed
 * records, loading at most five lights of each kind, updating one light at a time with index
 * checks, and TransformToWorld running only while needsTransform is raised. Latitude is measured
 * from the +Y axis, and for each light the result is the preset's radiance times its scale. Many
 * checks use memcmp on the whole object or on fields, so even a tiny float difference or an
 * untouched field that changed makes them fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Light/VisLightManager.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using Messages = std::vector<std::string>;

namespace {

// A tolerance of 0 asks for exact equality.
void expectNear(const float3& v, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

float length(const float3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vis_PointLightPreset pointAt(float latitude, float longitude, float distance) {
    Vis_PointLightPreset p;
    p.latitude = latitude;
    p.longitude = longitude;
    p.distance = distance;
    return p;
}

Vis_DirectionalLightPreset directionalAt(float latitude, float longitude) {
    Vis_DirectionalLightPreset p;
    p.latitude = latitude;
    p.longitude = longitude;
    return p;
}

Vis_QuadAreaLightPreset quadAt(float latitude, float longitude, float distance) {
    Vis_QuadAreaLightPreset p;
    p.latitude = latitude;
    p.longitude = longitude;
    p.distance = distance;
    return p;
}

// Compares the whole object representation, padding included. That is why the test for a new
// manager builds it in zeroed storage.
bool sameBytes(const VisLightManager& a, const VisLightManager& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(VisLightManager, NewManagerIsEmpty) {
    // Built in zeroed storage: the comparison is byte-wise, and padding bytes of a
    // constructed object hold whatever the storage held.
    alignas(VisLightManager) unsigned char storage[sizeof(VisLightManager)] = {};
    const VisLightManager& m = *new (storage) VisLightManager;
    VisLightManager zero;
    // The void* cast lets memset clear an object of class type. Afterwards the only nonzero field
    // is useVisLight, the one default the constructor sets to true.
    std::memset(static_cast<void*>(&zero), 0, sizeof zero);
    zero.useVisLight = true;
    EXPECT_TRUE(sameBytes(m, zero)) << "all counts and record fields 0, only useVisLight set";
}

// At latitude 0 the light sits on the +Y axis whatever its longitude, so (0, 123, 100) lands at
// (0, 100, 0). The radiance (0.5, 1, 2) scaled by 3 gives (1.5, 3, 6).
TEST(VisLightManager, ConversionsPlaceLightsOnTheSphere) {
    // Point lights.
    Vis_PointLight point{};
    Vis_PointLightPreset p = pointAt(0, 123, 100);
    p.radiance = {0.5f, 1, 2};
    p.scale = 3;
    p.radius = 0.25f;
    EXPECT_TRUE(point.FromPreset(p));
    expectNear(point.position, 0, 100, 0, 1e-5f);
    expectNear(point.radiance, 1.5f, 3, 6, 0);
    EXPECT_EQ(point.radius, 0.25f);
    point.FromPreset(Vis_PointLightPreset{});
    // Default preset: latitude 86, longitude 279, distance 100. The y value is 100·cos86° = 6.976.
    // The horizontal radius is 100·sin86° = 99.756. Then x = 99.756·cos279° = 15.605 and z =
    // 99.756·sin279° = −98.528.
    expectNear(point.position, 15.605f, 6.976f, -98.528f, 1e-3f);

    // Directional light at latitude 90, longitude 0: along −X; the rounded angle
    // leaves a small negative y.
    Vis_DirectionalLight directional{};
    // A point light at these angles would sit at +X, but the direction comes out along −X, the
    // opposite way.
    EXPECT_TRUE(directional.FromPreset(directionalAt(90, 0)));
    EXPECT_EQ(directional.direction.x, -1.0f);
    EXPECT_LT(directional.direction.y, 0.0f);
    EXPECT_NEAR(directional.direction.y, -7.5e-8f, 1e-8f);
    EXPECT_EQ(directional.direction.z, 0.0f);
    directional.FromPreset(Vis_DirectionalLightPreset{});
    expectNear(directional.radiance, 5, 5, 5, 0);
    EXPECT_NEAR(length(directional.direction), 1.0f, 1e-6f);

    // Quad light at latitude 90, longitude 0, distance 100.
    Vis_QuadAreaLight quad{};
    Vis_QuadAreaLightPreset q = quadAt(90, 0, 100);
    q.Size = {2, 3};
    EXPECT_TRUE(quad.FromPreset(q));
    // The normal is the negated position and is not normalized, so its length equals the distance.
    // The edges are unit vectors, and the size is kept separately. The default radiance 1 times
    // scale 10 gives 10.
    expectNear(quad.position, 100, 0, 0, 1e-4f);
    expectNear(quad.normal, -100, 0, 0, 1e-4f);
    EXPECT_EQ(quad.edgeU.x, 0.0f);
    EXPECT_EQ(quad.edgeU.y, 0.0f);
    EXPECT_EQ(quad.edgeU.z, -1.0f);
    expectNear(quad.edgeV, 0, -1, 0, 1e-6f);
    EXPECT_EQ(quad.size.x, 2.0f);
    EXPECT_EQ(quad.size.y, 3.0f);
    EXPECT_EQ(quad.distance, 100.0f);
    expectNear(quad.radiance, 10, 10, 10, 0);

    // On the polar axis the edge axes degenerate to zero; at latitude 180 the
    // rounded angle moves the quad just off the axis and both axes are unit.
    quad.FromPreset(quadAt(0, 0, 100));
    expectNear(quad.edgeU, 0, 0, 0, 0);
    expectNear(quad.edgeV, 0, 0, 0, 0);
    quad.FromPreset(quadAt(180, 0, 100));
    EXPECT_NE(quad.position.x, 0.0f);
    EXPECT_NEAR(quad.position.y, -100.0f, 1e-4f);
    EXPECT_NEAR(length(quad.edgeU), 1.0f, 1e-6f);
    EXPECT_NEAR(length(quad.edgeV), 1.0f, 1e-6f);
}

// The first 5 of the 7 point lights are loaded, with one warning. Record 4 comes from latitude
// 40°, which is 0.69813 rad, giving (100·sin, 100·cos, 0). useVisLight 2 reads as false, and the
// device text "gpu" sets onGPU.
TEST(VisLightManager, InitializeLoadsAtMostFivePerKind) {
    ScenePreset scene;
    VisLightManagerPreset& lights = scene.m_VisLightManagerPreset;
    for (int i = 0; i < 7; ++i) lights.PointLights.push_back(pointAt(10.0f * i, 0, 100));
    lights.QuadAreaLights.push_back(quadAt(90, 0, 100));
    lights.showVisLight = Switch::On;
    lights.useVisLight = 2;  // only exactly On counts
    scene.m_VisualizerPreset.device = "gpu";

    VisLightManager m;
    bool ok = false;
    const auto log = CaptureLog([&] { ok = m.Initialize(scene); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(log.errors, Messages{});
    EXPECT_EQ(log.warnings,
              Messages{"The number of vis point lights in the preset file is greater than the maximum supported "
                       "number of vis point lights, so only the first 5 are loaded."});
    EXPECT_EQ(m.pointLightCount, 5u);
    EXPECT_EQ(m.quadAreaLightCount, 1u);
    EXPECT_EQ(m.directionalLightCount, 0u);
    expectNear(m.pointLights[4].position, 100 * std::sin(0.69813f), 100 * std::cos(0.69813f), 0, 1e-3f);
    EXPECT_TRUE(m.needsTransform);
    EXPECT_TRUE(m.onGPU);
    EXPECT_TRUE(m.showVisLight);
    EXPECT_FALSE(m.useVisLight);

    // The other two kinds warn with their own sentences.
    lights.PointLights.clear();
    lights.QuadAreaLights.assign(6, quadAt(45, 45, 10));
    lights.DirectionalLights.assign(8, directionalAt(45, 45));
    scene.m_VisualizerPreset.device = "CPU";
    // The quad warning comes before the directional one. The device "CPU" leaves onGPU false.
    const auto log2 = CaptureLog([&] { ok = m.Initialize(scene); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(log2.warnings,
              (Messages{"The number of vis quad area lights in the preset file is greater than the maximum "
                        "supported number of vis quad area lights, so only the first 5 are loaded.",
                        "The number of vis directional lights in the preset file is greater than the maximum "
                        "supported number of vis directional lights, so only the first 5 are loaded."}));
    EXPECT_EQ(m.pointLightCount, 0u);
    EXPECT_EQ(m.quadAreaLightCount, 5u);
    EXPECT_EQ(m.directionalLightCount, 5u);
    EXPECT_FALSE(m.onGPU);

    // Empty lists and switch updates.
    lights.Clear();
    lights.showVisLight = Switch::Off;
    lights.useVisLight = Switch::On;
    EXPECT_TRUE(m.Initialize(scene));
    EXPECT_EQ(m.pointLightCount + m.quadAreaLightCount + m.directionalLightCount, 0u);
    EXPECT_FALSE(m.showVisLight);
    EXPECT_TRUE(m.useVisLight);
    lights.showVisLight = Switch::On;
    lights.useVisLight = Switch::Off;
    EXPECT_TRUE(m.UpdateSwitches(scene));
    EXPECT_TRUE(m.showVisLight);
    EXPECT_FALSE(m.useVisLight);
}

TEST(VisLightManager, UpdatesConvertOneLightAndRefuseIndicesWithoutARecord) {
    ScenePreset scene;
    VisLightManagerPreset& lights = scene.m_VisLightManagerPreset;
    for (int i = 0; i < 7; ++i) lights.PointLights.push_back(pointAt(10.0f * i, 0, 100));
    for (int i = 0; i < 6; ++i) lights.DirectionalLights.push_back(directionalAt(10.0f * i, 0));
    for (int i = 0; i < 2; ++i) lights.QuadAreaLights.push_back(quadAt(10.0f * i, 0, 100));
    VisLightManager m;
    CaptureLog([&] { m.Initialize(scene); });

    // Lists longer than the five records: an index inside the list but past the
    // records is refused as well.
    using Update = bool (VisLightManager::*)(const ScenePreset&, int);
    struct Case {
        const char* what;
        Update update;
        int index;
        const char* error;
    };
    const char* pointError = "Index out of range for the point light update.";
    const char* directionalError = "Index out of range for the directional light update.";
    const char* quadError = "Index out of range for the quad area light update.";
    // The valid range is from 0 up to the record count, which is the list size capped at 5. It is
    // not the list size. So point index 5 is refused even though the list has 7 lights.
    const Case refused[] = {
        {"point -1", &VisLightManager::UpdatePointLight, -1, pointError},
        {"point 5 (in the list, past the records)", &VisLightManager::UpdatePointLight, 5, pointError},
        {"point 6 (in the list, past the records)", &VisLightManager::UpdatePointLight, 6, pointError},
        {"point 7 (list size)", &VisLightManager::UpdatePointLight, 7, pointError},
        {"directional 5 (in the list, past the records)", &VisLightManager::UpdateDirectionalLight, 5,
         directionalError},
        {"directional -3", &VisLightManager::UpdateDirectionalLight, -3, directionalError},
        {"quad 2 (list size)", &VisLightManager::UpdateQuadAreaLight, 2, quadError},
        {"quad -1", &VisLightManager::UpdateQuadAreaLight, -1, quadError},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const VisLightManager before = m;
        bool ok = true;
        const auto log = CaptureLog([&] { ok = (m.*c.update)(scene, c.index); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.errors, Messages{c.error});
        // A refused update logs exactly one error and leaves every byte of the manager as it was.
        EXPECT_TRUE(sameBytes(m, before)) << "nothing may change";
    }

    // A valid index reconverts exactly that record; counts and the others stay.
    lights.PointLights[4] = pointAt(0, 0, 7);
    lights.PointLights[3] = pointAt(0, 0, 9);
    const VisLightManager before = m;
    // Record 3's preset was changed too, but only index 4 is converted again. Record 3 stays
    // byte-identical, which shows the update touches nothing else.
    EXPECT_TRUE(m.UpdatePointLight(scene, 4));
    expectNear(m.pointLights[4].position, 0, 7, 0, 1e-5f);
    EXPECT_EQ(std::memcmp(&m.pointLights[3], &before.pointLights[3], sizeof(Vis_PointLight)), 0);
    EXPECT_EQ(m.pointLightCount, 5u);

    lights.QuadAreaLights[1] = quadAt(90, 0, 100);
    EXPECT_TRUE(m.UpdateQuadAreaLight(scene, 1));
    EXPECT_EQ(m.quadAreaLights[1].edgeU.z, -1.0f);
    lights.DirectionalLights[0] = directionalAt(90, 0);
    EXPECT_TRUE(m.UpdateDirectionalLight(scene, 0));
    EXPECT_EQ(m.directionalLights[0].direction.x, -1.0f);
}

TEST(VisLightManager, TransformToWorldPlacesOncePerRaise) {
    ScenePreset scene;
    scene.m_VisLightManagerPreset.PointLights = {pointAt(90, 0, 100)};
    scene.m_VisLightManagerPreset.DirectionalLights = {directionalAt(90, 0)};
    scene.m_VisLightManagerPreset.QuadAreaLights = {quadAt(90, 0, 100)};
    VisLightManager m;
    ASSERT_TRUE(m.Initialize(scene));

    // Points take the translation, directions and quad axes only the rotation.
    const Transform toWorld = Translate(10, 20, 30) * RotateY(90);
    m.TransformToWorld(toWorld);
    EXPECT_FALSE(m.needsTransform);
    expectNear(m.pointLights[0].worldPosition, 10, 20, -70, 1e-3f);
    expectNear(m.directionalLights[0].worldDirection, 0, 0, 1, 1e-6f);
    expectNear(m.quadAreaLights[0].worldPosition, 10, 20, -70, 1e-3f);
    expectNear(m.quadAreaLights[0].worldNormal, 0, 0, 100, 1e-3f);
    expectNear(m.quadAreaLights[0].worldEdgeU, -1, 0, 0, 1e-6f);
    expectNear(m.quadAreaLights[0].worldEdgeV, 0, -1, 0, 1e-6f);
    // The light-frame fields are untouched.
    expectNear(m.pointLights[0].position, 100, 0, 0, 1e-4f);

    // Without a new raise a second call changes nothing, even with another transform.
    const VisLightManager placed = m;
    // needsTransform was cleared by the first call. With the flag down, this call does nothing,
    // whatever transform it is given.
    m.TransformToWorld(Transform());
    EXPECT_TRUE(sameBytes(m, placed));

    // Raised again, the identity places every light where its light-frame field is.
    m.needsTransform = true;
    // With the flag raised again, the identity copies each light-frame field exactly, so the
    // comparisons are byte-wise.
    m.TransformToWorld(Transform());
    EXPECT_EQ(std::memcmp(&m.pointLights[0].worldPosition, &m.pointLights[0].position, sizeof(float3)), 0);
    EXPECT_EQ(std::memcmp(&m.directionalLights[0].worldDirection, &m.directionalLights[0].direction, sizeof(float3)),
              0);
    EXPECT_EQ(std::memcmp(&m.quadAreaLights[0].worldEdgeU, &m.quadAreaLights[0].edgeU, sizeof(float3)), 0);
    EXPECT_EQ(std::memcmp(&m.quadAreaLights[0].worldNormal, &m.quadAreaLights[0].normal, sizeof(float3)), 0);
}
