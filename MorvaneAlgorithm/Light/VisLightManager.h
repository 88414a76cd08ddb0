#pragma once
// The render-side lights: at most five point, five directional and five quad-area
// lights, converted from the presets of the scene description (LightPresets.h)
// into Cartesian records with radiance already multiplied by the scale.
//
// The manager lives by value inside the scene object that is copied byte for byte
// to the device before each launch, so it is a fixed-size, pointer-free, trivially
// copyable aggregate; it owns no memory and needs no release. Device code reads the
// records in the order declared here.
//
// Positions and directions are computed in the light frame (a sphere around the
// origin, polar axis +Y). TransformToWorld places them with the volume's inverse
// placement transform before the first sample of every accumulation; it does its
// work only while `needsTransform` is raised, and always starts from the
// light-frame fields, so placing again with another transform never accumulates.
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Light/LightPresets.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// Capacity of each light kind in the render-side arrays.
constexpr uint32_t kMaxVisLightsPerKind = 5;

// Degrees to radians for every light and environment-light angle: the literal
// 3.1415925 in single precision (one step below the float nearest pi), multiplied
// first and divided by 180 after.
MV_HOST_DEVICE float LightAngleToRadians(float degrees) { return degrees * 3.1415925f / 180.0f; }

struct Vis_PointLight {
    float3 radiance;       // preset radiance × scale
    float3 position;       // light frame
    float3 worldPosition;  // position placed by TransformToWorld
    float radius;

    bool FromPreset(const Vis_PointLightPreset& preset);
};

struct Vis_DirectionalLight {
    float3 radiance;
    float3 direction;       // unit, from the light towards the origin
    float3 worldDirection;  // direction turned by TransformToWorld

    bool FromPreset(const Vis_DirectionalLightPreset& preset);
};

struct Vis_QuadAreaLight {
    float3 position;  // centre of the quad
    float2 size;
    float3 normal;    // −position: points at the origin, length = distance (not normalised)
    float3 edgeU;     // unit edge axes; (0, 0, 0) when the quad sits on the polar axis
    float3 edgeV;
    float distance;
    float3 worldPosition;
    float3 worldNormal;
    float3 worldEdgeU;
    float3 worldEdgeV;
    float3 radiance;

    bool FromPreset(const Vis_QuadAreaLightPreset& preset);
};

struct VisLightManager {
    uint32_t pointLightCount = 0;
    uint32_t directionalLightCount = 0;
    uint32_t quadAreaLightCount = 0;
    Vis_PointLight pointLights[kMaxVisLightsPerKind] = {};
    Vis_DirectionalLight directionalLights[kMaxVisLightsPerKind] = {};
    Vis_QuadAreaLight quadAreaLights[kMaxVisLightsPerKind] = {};
    bool needsTransform = false;  // the world fields are stale
    bool showVisLight = false;    // camera rays may hit the lights themselves
    bool useVisLight = true;      // the lights illuminate the scene
    bool onGPU = false;           // the scene runs on the device

    // Takes the device choice and the switches, raises needsTransform and loads the
    // three kinds (point, quad, directional).
    bool Initialize(const ScenePreset& preset);

    // Rebuild one kind from its preset list; more than five entries load the first
    // five with a warning.
    bool LoadPointLights(const ScenePreset& preset);
    bool LoadQuadAreaLights(const ScenePreset& preset);
    bool LoadDirectionalLights(const ScenePreset& preset);

    // Reconvert the light at `index` after an edit. An index outside the preset
    // list, or beyond the five records, is refused with an error line and changes
    // nothing.
    bool UpdatePointLight(const ScenePreset& preset, int index);
    bool UpdateDirectionalLight(const ScenePreset& preset, int index);
    bool UpdateQuadAreaLight(const ScenePreset& preset, int index);

    // The two switches (true exactly when the preset value is On).
    bool UpdateSwitches(const ScenePreset& preset);

    // Places the counted lights with `toWorld` when needsTransform is raised, then
    // lowers it: points through the full transform, directions, normals and edges
    // through its upper-left 3 × 3 block (no translation, no renormalisation).
    void TransformToWorld(const Transform& toWorld);
};

static_assert(std::is_trivially_copyable_v<VisLightManager>,
              "VisLightManager is copied byte for byte to the device inside the scene object");

}  // namespace MorvaneAlgorithm
