#pragma once
// Light blocks of the scene description: the editable point, directional and
// quad-area light records with their two switches (`VisLightManagerPreset`, the
// block "VisLightManager" of the scene JSON) and the scene light block that
// nothing fills (`SceneLightManagerPreset`, written as null).
//
// A light sits on a sphere around the scene origin: latitude is the polar angle
// from +Y and longitude the azimuth, both in degrees, distance the radius. Colours
// are linear RGB; the renderer sees radiance × scale (VisLightManager.h).
//
// JSON readers apply a key only when it is present with the expected JSON type.
// "radiance" travels as an "x,y,z" text, "Size" as "x,y"; a malformed text makes
// the light's reader log the parser's message and return false, and the block
// reader then stops with its own message, keeping the lights read before.
#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"

namespace MorvaneAlgorithm {

struct Vis_PointLightPreset {
    float3 radiance{1.0f, 1.0f, 1.0f};
    float scale = 4.0f;
    float radius = 0.05f;
    float distance = 100.0f;
    float latitude = 86.0f;
    float longitude = 279.0f;

    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

struct Vis_DirectionalLightPreset {
    float3 radiance{1.0f, 1.0f, 1.0f};
    float scale = 5.0f;
    float latitude = 86.0f;
    float longitude = 279.0f;

    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

struct Vis_QuadAreaLightPreset {
    float3 radiance{1.0f, 1.0f, 1.0f};
    float scale = 10.0f;
    float2 Size{5.3f, 5.3f};
    float distance = 100.0f;
    float latitude = 86.0f;
    float longitude = 279.0f;

    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

struct VisLightManagerPreset {
    int32_t showVisLight;  // Switch: the renderers show the lights themselves
    int32_t useVisLight;   // Switch: the renderers light the scene with them
    // Any number of entries; the renderer takes the first five of each kind.
    std::vector<Vis_PointLightPreset> PointLights;
    std::vector<Vis_QuadAreaLightPreset> QuadAreaLights;
    std::vector<Vis_DirectionalLightPreset> DirectionalLights;

    VisLightManagerPreset() { Reset(); }

    // Switches back to showVisLight Off, useVisLight On; all three lists emptied.
    void Reset();
    // Empties the three lists; the switches stay.
    void Clear();

    // Reads the switches, then "PointLights", "DirectionalLights", "QuadAreaLights".
    // An array replaces its list (read element by element); anything else leaves
    // the list alone.
    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

// Three lists that nothing in the program fills or reads; kept so that the scene
// description has its block. Written to JSON as null.
struct SceneLightManagerPreset {
    std::vector<Vis_PointLightPreset> PointLights;
    std::vector<Vis_QuadAreaLightPreset> QuadAreaLights;
    std::vector<Vis_DirectionalLightPreset> DirectionalLights;

    void Reset();
    nlohmann::json ToJson() const;
};

}  // namespace MorvaneAlgorithm
