/*
 * Converts the light presets of the scene description into the fixed render-side records and keeps
 * those records current. Initialize takes the device choice and the two switches, then fills the
 * point, quad-area and directional arrays through one shared loader that caps each kind at
 * kMaxVisLightsPerKind. The Update methods reconvert a single record, or just the switches, after
 * an edit. Each conversion turns latitude, longitude and distance into Cartesian light-frame
 * values and multiplies radiance by scale. TransformToWorld then derives the world fields from
 * those light-frame fields, once for each time needsTransform is raised.
 */
#include "MorvaneAlgorithm/Light/VisLightManager.h"

#include <cmath>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Light/VisLightManager";

// Each channel is scaled on its own: radiance (0.5, 1, 1) with scale 4 gives (2, 4, 4).
float3 scaled(const float3& radiance, float scale) {
    return make_float3(radiance.x * scale, radiance.y * scale, radiance.z * scale);
}

// Point on the light sphere: (cos φ · (sin θ · d), cos θ · d, sin φ · (sin θ · d)).
float3 spherePosition(float latitude, float longitude, float distance) {
    // Latitude is measured from +Y. Latitude 0 with distance 100 gives exactly (0, 100, 0).
    // Latitude 90 with longitude 0 gives only about (100, 0, 0), because the angle conversion uses
    // a constant slightly below pi.
    const float theta = LightAngleToRadians(latitude);
    const float phi = LightAngleToRadians(longitude);
    const float sinTheta = std::sin(theta);
    return make_float3(std::cos(phi) * (sinTheta * distance), std::cos(theta) * distance,
                       std::sin(phi) * (sinTheta * distance));
}

// Any value other than Switch::On counts as off, including one outside the enum.
bool switchIsOn(int32_t value) { return value == Switch::On; }

// Loads up to the capacity of one kind. Entries beyond it are left out with the
// kind's warning; records beyond the count keep stale contents that nothing reads.
template <typename Record, typename Preset>
bool loadKind(const std::vector<Preset>& presets, Record (&records)[kMaxVisLightsPerKind], uint32_t& count,
              const char* warningSentence) {
    size_t n = presets.size();
    // Seven presets give n = 5 and a warning ending "only the first 5 are loaded."; the last two
    // presets are never converted.
    if (n > kMaxVisLightsPerKind) {
        n = kMaxVisLightsPerKind;
        MV_LOG_WARNING(std::string(warningSentence) + std::to_string(kMaxVisLightsPerKind) + " are loaded.");
    }
    // An empty list gives count 0, so TransformToWorld and the renderers read none of this kind's
    // records.
    count = static_cast<uint32_t>(n);
    bool ok = true;
    // FromPreset is evaluated before the &&, so a failed conversion does not stop the later
    // records from being converted. The result is false if any single conversion failed.
    for (size_t i = 0; i < n; ++i) ok = records[i].FromPreset(presets[i]) && ok;
    return ok;
}

// Reconverts one record. The index must name an entry of the preset list and one
// of the fixed records: a list may hold more lights than the renderer takes, and
// an edit of such a light must not write past the record array.
template <typename Record, typename Preset>
bool updateOne(const std::vector<Preset>& presets, Record (&records)[kMaxVisLightsPerKind], int index,
               const char* outOfRange) {
    // Both bounds are needed. With seven point presets, index 6 names a preset but no record, so
    // it is refused.
    if (index < 0 || static_cast<size_t>(index) >= presets.size() ||
        static_cast<uint32_t>(index) >= kMaxVisLightsPerKind) {
        MV_LOG_ERROR(outOfRange);
        return false;
    }
    return records[index].FromPreset(presets[static_cast<size_t>(index)]);
}

}  // namespace

// ---- conversions ----

bool Vis_PointLight::FromPreset(const Vis_PointLightPreset& preset) {
    radiance = scaled(preset.radiance, preset.scale);
    position = spherePosition(preset.latitude, preset.longitude, preset.distance);
    radius = preset.radius;
    return true;
}

// The direction is the negated unit point on the sphere, so distance plays no part. Latitude 0
// gives (0, −1, 0), straight down the polar axis.
bool Vis_DirectionalLight::FromPreset(const Vis_DirectionalLightPreset& preset) {
    radiance = scaled(preset.radiance, preset.scale);
    const float theta = LightAngleToRadians(preset.latitude);
    const float phi = LightAngleToRadians(preset.longitude);
    const float sinTheta = std::sin(theta);
    direction = make_float3(-(std::cos(phi) * sinTheta), -std::cos(theta), -(std::sin(phi) * sinTheta));
    return true;
}

bool Vis_QuadAreaLight::FromPreset(const Vis_QuadAreaLightPreset& preset) {
    radiance = scaled(preset.radiance, preset.scale);
    position = spherePosition(preset.latitude, preset.longitude, preset.distance);
    normal = make_float3(-position.x, -position.y, -position.z);
    // edgeU is perpendicular to both the normal and +Y. At latitude 0 the normal is parallel to
    // +Y, so the cross product is zero and edgeU comes out zero. edgeV, built from edgeU, is then
    // zero as well.
    edgeU = normalizeOrZero(crossInDouble(normal, make_float3(0.0f, 1.0f, 0.0f)));
    // Built from the normal and edgeU, edgeV is perpendicular to both and completes the frame of
    // the quad.
    edgeV = normalizeOrZero(crossInDouble(normal, edgeU));
    size = preset.Size;
    distance = preset.distance;
    return true;
}

// ---- the manager ----

bool VisLightManager::Initialize(const ScenePreset& preset) {
    // Raising the flag makes the next TransformToWorld fill the world fields of the records loaded
    // below.
    onGPU = preset.IsGPUDevice();
    needsTransform = true;
    showVisLight = switchIsOn(preset.m_VisLightManagerPreset.showVisLight);
    useVisLight = switchIsOn(preset.m_VisLightManagerPreset.useVisLight);
    // The && stops at the first kind whose loader returns false, and the kinds after it keep their
    // earlier records and counts.
    return LoadPointLights(preset) && LoadQuadAreaLights(preset) && LoadDirectionalLights(preset);
}

bool VisLightManager::LoadPointLights(const ScenePreset& preset) {
    return loadKind(preset.m_VisLightManagerPreset.PointLights, pointLights, pointLightCount,
                    "The number of vis point lights in the preset file is greater than the maximum supported "
                    "number of vis point lights, so only the first ");
}

bool VisLightManager::LoadQuadAreaLights(const ScenePreset& preset) {
    return loadKind(preset.m_VisLightManagerPreset.QuadAreaLights, quadAreaLights, quadAreaLightCount,
                    "The number of vis quad area lights in the preset file is greater than the maximum supported "
                    "number of vis quad area lights, so only the first ");
}

bool VisLightManager::LoadDirectionalLights(const ScenePreset& preset) {
    return loadKind(preset.m_VisLightManagerPreset.DirectionalLights, directionalLights, directionalLightCount,
                    "The number of vis directional lights in the preset file is greater than the maximum "
                    "supported number of vis directional lights, so only the first ");
}

bool VisLightManager::UpdatePointLight(const ScenePreset& preset, int index) {
    return updateOne(preset.m_VisLightManagerPreset.PointLights, pointLights, index,
                     "Index out of range for the point light update.");
}

bool VisLightManager::UpdateDirectionalLight(const ScenePreset& preset, int index) {
    return updateOne(preset.m_VisLightManagerPreset.DirectionalLights, directionalLights, index,
                     "Index out of range for the directional light update.");
}

bool VisLightManager::UpdateQuadAreaLight(const ScenePreset& preset, int index) {
    return updateOne(preset.m_VisLightManagerPreset.QuadAreaLights, quadAreaLights, index,
                     "Index out of range for the quad area light update.");
}

bool VisLightManager::UpdateSwitches(const ScenePreset& preset) {
    showVisLight = switchIsOn(preset.m_VisLightManagerPreset.showVisLight);
    useVisLight = switchIsOn(preset.m_VisLightManagerPreset.useVisLight);
    // Only the two booleans change; the light records are left as they were.
    return true;
}

void VisLightManager::TransformToWorld(const Transform& toWorld) {
    // When the flag is lowered the call does nothing, and the world fields keep the values from
    // the last placement.
    if (!needsTransform) return;
    for (uint32_t i = 0; i < pointLightCount; ++i) {
        pointLights[i].worldPosition = toWorld.ApplyToPoint(pointLights[i].position);
    }
    for (uint32_t i = 0; i < directionalLightCount; ++i) {
        directionalLights[i].worldDirection = toWorld.ApplyToVector(directionalLights[i].direction);
    }
    for (uint32_t i = 0; i < quadAreaLightCount; ++i) {
        Vis_QuadAreaLight& q = quadAreaLights[i];
        q.worldPosition = toWorld.ApplyToPoint(q.position);
        q.worldNormal = toWorld.ApplyToVector(q.normal);
        q.worldEdgeU = toWorld.ApplyToVector(q.edgeU);
        q.worldEdgeV = toWorld.ApplyToVector(q.edgeV);
    }
    needsTransform = false;
}

}  // namespace MorvaneAlgorithm
