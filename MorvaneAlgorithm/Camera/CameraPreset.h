#pragma once
// Camera block of the scene description: projection, pose, exposure, field of
// view, lens settings and the orbit state that camera-mode mouse drags drive.
// Read from and written to the scene JSON as the block "Camera", checked by
// Inspect, edited in place by the camera panel, the render view and the render
// loop's inertia.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

struct ProjectionType {
    enum : int32_t { Perspective = 0, Orthographic = 1 };
};

struct CameraPreset {
    int32_t CameraType;          // ProjectionType
    float2 rotateXY;             // pitch (x) and yaw (y), degrees
    float3 translate;            // camera position
    float Exposure;              // (0, 1]
    float Fov;                   // full vertical field of view, degrees
    float OrthoScale;            // orthographic window half height
    float LensRadius;            // thin-lens radius
    float FocalDistance;
    float BackgroundLensRadius;  // lens radius of background rays
    bool PixelJittering;
    // Carried with the block; nothing reads them.
    bool SecondSwitch;
    float SecondValue;
    // Interaction state; no document carries it.
    bool CameraInertia;      // camera drags feed the render loop's inertia instead of turning at once
    float OrbitSensitivity;  // degrees per unit of mouse motion
    float OrbitRadius;       // distance from the origin after RotateByMouse
    float OrbitPitch;        // accumulated orbit angles, degrees
    float OrbitYaw;
    int32_t NeRFLatitudeStep;   // degree steps of the training-data sphere grid
    int32_t NeRFLongitudeStep;

    CameraPreset() { Reset(); }

    void Reset();

    // First failing check logs its line and returns false. Values that are not
    // finite numbers fail as well: they would poison every camera ray.
    bool Inspect() const;

    // Applies each key that is present with the expected JSON type; false (after
    // logging) when a vector text is malformed. Keys read before that keep their
    // new values.
    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;

    // Orbits the camera about the origin by the mouse motion (dy vertical, dx
    // horizontal) and points it back at the origin.
    void RotateByMouse(float dy, float dx);

    // "Perspective" 0, "Orthographic" 1 (letter case ignored); anything else 0.
    static int32_t CameraTypeFromString(const std::string& name);
};

}  // namespace MorvaneAlgorithm
