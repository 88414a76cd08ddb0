/*
 * Holds the camera block's values with their defaults, checks them, and reads and writes them as
 * JSON. It also turns mouse drags into an orbit about the world origin. RotateByMouse accumulates
 * OrbitPitch and OrbitYaw, places translate on the sphere of OrbitRadius and sets rotateXY so the
 * camera faces the origin. RestartOrbit and ViewingDepth read the same orbit state. FromJson does
 * not call Inspect, so a loaded block must be checked separately.
 */
#include "MorvaneAlgorithm/Camera/CameraPreset.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/PresetJson.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Camera/CameraPreset";

// Radians to degrees divide by this single-precision constant, one step below the
// float nearest pi; the orbit angles are defined with it.
constexpr float kPi = 3.1415925f;

}  // namespace

void CameraPreset::Reset() {
    CameraType = ProjectionType::Perspective;
    rotateXY = make_float2(0.0f, 0.0f);
    // With no rotation the camera looks along +z, so it stands 120 units in front of the origin
    // and faces it.
    translate = make_float3(0.0f, 0.0f, -120.0f);
    Exposure = 0.75f;
    Fov = 29.0f;
    OrthoScale = 1.0f;
    LensRadius = 0.0f;
    FocalDistance = 0.0f;
    BackgroundLensRadius = 0.0f;
    PixelJittering = true;
    SecondSwitch = true;
    SecondValue = 0.1f;
    CameraInertia = true;
    OrbitSensitivity = 0.25f;
    OrbitRadius = 100.0f;
    OrbitPitch = 0.0f;
    OrbitYaw = 0.0f;
    NeRFLatitudeStep = 30;
    NeRFLongitudeStep = 60;
}

bool CameraPreset::Inspect() const {
    // Every range test is written so that a NaN fails it.
    const bool perspective = CameraType != ProjectionType::Orthographic;
    // The Fov and OrthoScale ranges are checked for both projection types, not only for the one in
    // use.
    if (!(Fov >= 5.0f && Fov <= 170.0f)) {
        MV_LOG_ERROR("invalid fov in CameraPreset");
        return false;
    }
    if (!(Exposure > 0.0f && Exposure <= 1.0f)) {
        MV_LOG_ERROR("invalid exposure in CameraPreset");
        return false;
    }
    // The orthographic camera skips the lens range tests, but its lens values must
    // still be numbers.
    if (!std::isfinite(LensRadius) || (perspective && LensRadius < 0.0f)) {
        MV_LOG_ERROR("invalid lensRadius in CameraPreset");
        return false;
    }
    // A positive focal distance is required only for a perspective thin lens; a pinhole
    // (LensRadius 0) ignores it.
    if (!std::isfinite(FocalDistance) || (perspective && LensRadius > 0.0f && FocalDistance <= 0.0f)) {
        MV_LOG_ERROR("invalid focalDistance in CameraPreset");
        return false;
    }
    if (!(BackgroundLensRadius >= 0.0f) || !std::isfinite(BackgroundLensRadius)) {
        MV_LOG_ERROR("invalid backgroundLensRadius in CameraPreset");
        return false;
    }
    if (!(OrthoScale > 0.0f) || !std::isfinite(OrthoScale)) {
        MV_LOG_ERROR("invalid orthoScale in CameraPreset");
        return false;
    }
    if (!isFinite(translate)) {
        MV_LOG_ERROR("invalid translate in CameraPreset");
        return false;
    }
    if (!isFinite(rotateXY)) {
        MV_LOG_ERROR("invalid rotateXY in CameraPreset");
        return false;
    }
    return true;
}

bool CameraPreset::FromJson(const nlohmann::json& j) {
    using namespace PresetJson;
    try {
        std::string type;
        // An unknown type name becomes Perspective; a missing key keeps the current type.
        if (ReadString(j, "CameraType", type)) CameraType = CameraTypeFromString(type);
        ReadFloat(j, "Exposure", Exposure);
        ReadFloat(j, "Fov", Fov);
        ReadFloat(j, "OrthoScale", OrthoScale);
        ReadFloat(j, "LensRadius", LensRadius);
        ReadFloat(j, "FocalDistance", FocalDistance);
        ReadFloat(j, "BackgroundLensRadius", BackgroundLensRadius);
        ReadBool(j, "PixelJittering", PixelJittering);
        ReadFloat2(j, "rotateXY", rotateXY);
        ReadFloat3(j, "translate", translate);
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Load camera json block error: ") + e.what());
        return false;
    }
    return true;
}

nlohmann::json CameraPreset::ToJson() const {
    // Writes only the document fields: the orbit state, SecondSwitch, SecondValue and the grid
    // steps are left out. Any CameraType other than Orthographic is written as Perspective.
    nlohmann::json j = nlohmann::json::object();
    j["CameraType"] = CameraType == ProjectionType::Orthographic ? "Orthographic" : "Perspective";
    j["rotateXY"] = formatFloat2(rotateXY);
    j["translate"] = formatFloat3(translate);
    j["Exposure"] = Exposure;
    j["Fov"] = Fov;
    j["OrthoScale"] = OrthoScale;
    j["LensRadius"] = LensRadius;
    j["FocalDistance"] = FocalDistance;
    j["BackgroundLensRadius"] = BackgroundLensRadius;
    j["PixelJittering"] = PixelJittering;
    return j;
}

void CameraPreset::RotateByMouse(float dy, float dx) {
    const float s = OrbitSensitivity;
    // A drag of dy = 40 at sensitivity 0.25 lowers the pitch by 10 degrees; the ±89 clamp keeps
    // the camera off the poles.
    OrbitPitch -= s * dy;
    if (OrbitPitch > 89.0f) OrbitPitch = 89.0f;
    if (OrbitPitch < -89.0f) OrbitPitch = -89.0f;
    // Within one turn either way, however large the step.
    OrbitYaw = WrapDegrees(OrbitYaw + s * dx, 360.0f);

    const Transform r = RotateY(OrbitYaw) * RotateX(OrbitPitch);
    // The position is OrbitRadius times the rotation's third column, the rotated +z axis: at zero
    // angles with radius 100 it is (0, 0, 100).
    translate = make_float3(OrbitRadius * r.m[0][2], OrbitRadius * r.m[1][2], OrbitRadius * r.m[2][2]);

    // Direction from the camera to the origin, formed as origin minus position so
    // that a zero component stays +0 (atan2 tells -0 from +0).
    float3 d = make_float3(0.0f - translate.x, 0.0f - translate.y, 0.0f - translate.z);
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A zero radius leaves d at zero rather than dividing by zero.
    if (len > 0.0f) d = make_float3(d.x / len, d.y / len, d.z / len);

    // Continuing the example, d = (0, 0, -1) gives pitch 0 and yaw atan2(+0, -1) = +180 degrees.
    const float pitch = std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z)) * 180.0f / kPi;
    float yaw = 0.0f;
    // Straight up or down the direction has no horizontal part, so the yaw is left at 0.
    if (!(std::fabs(pitch - 90.0f) < 0.0001f || std::fabs(pitch + 90.0f) < 0.0001f)) {
        yaw = std::atan2(d.x, d.z) * 180.0f / kPi;
    }
    rotateXY = make_float2(pitch, yaw);
}

float CameraPreset::ViewingDepth() const {
    const bool orbited = OrbitPitch != 0.0f || OrbitYaw != 0.0f;
    return orbited ? OrbitRadius : translate.z;
}

void CameraPreset::RestartOrbit() {
    OrbitPitch = 0.0f;
    OrbitYaw = 0.0f;
    // With translate (0, 0, -120) the radius becomes -120. At zero orbit angles RotateByMouse then
    // places the camera at -120 * (0, 0, 1), the same point: a negative radius puts the orbit
    // point on the -z side.
    OrbitRadius = translate.z;
}

int32_t CameraPreset::CameraTypeFromString(const std::string& name) {
    if (stringEquals(name, "Perspective", false)) return ProjectionType::Perspective;
    if (stringEquals(name, "Orthographic", false)) return ProjectionType::Orthographic;
    return ProjectionType::Perspective;
}

}  // namespace MorvaneAlgorithm
