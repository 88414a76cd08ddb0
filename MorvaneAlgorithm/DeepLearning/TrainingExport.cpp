/*
 * Helpers shared by the training-data exporters. They check folders and motion files and log any
 * failure. They build camera-to-world matrices from pitch, yaw and position and convert them to
 * the NeRF convention. Other helpers derive the field-of-view entries, scale positions by the
 * loaded volume's largest extent, place poses on the sphere grid, and serialise and write the
 * files.
 */
#include "MorvaneAlgorithm/DeepLearning/TrainingExport.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DeepLearning/TrainingExport";

// The training-data writers take pi as this single-precision constant.
constexpr float kPi = 3.1415925f;

}  // namespace

bool EnsureProjectFolder(const std::string& project) {
    // An existing folder is accepted; otherwise one is created, and only failure of both logs.
    if (DirectoryExists(project) || MakeDirectory(project)) return true;
    MV_LOG_ERROR("Cannot generate output dir");
    return false;
}

bool MotionFileExists(const std::string& motionFile) {
    if (FileExists(motionFile)) return true;
    MV_LOG_ERROR("motionFile is not exist!");
    return false;
}

bool ReadExportPoses(const std::string& motionFile, MotionPoses& poses) {
    if (!ReadMotionFile(motionFile, poses)) return false;
    // An empty pose list is rejected, so that callers can index at least one pose.
    if (poses.size() == 0) {
        MV_LOG_ERROR("The motion file holds no camera pose: " + motionFile);
        return false;
    }
    return true;
}

Transform CameraToWorld(const float2& rotateXY, const float3& translate) {
    // The product is built in a fixed order: translation, then yaw about Y, then pitch about X.
    return Translate(translate) * RotateY(rotateXY.y) * RotateX(rotateXY.x);
}

Matrix4x4 ToNeRFConvention(const Transform& cameraToWorld) {
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r.m[row][col] = cameraToWorld.m[row][col];
    // Columns 0 and 2 of the upper three rows are negated, which flips the camera's x and z axes.
    // The translation column and the bottom row stay as they are.
    for (int row = 0; row < 3; ++row) {
        r.m[row][0] = -r.m[row][0];
        r.m[row][2] = -r.m[row][2];
    }
    return r;
}

float FieldOfViewRadians(float fovDegrees) { return fovDegrees * kPi / 180.0f; }

double FocalLengthPixels(uint64_t height, float fovDegrees) {
    const double a = FieldOfViewRadians(fovDegrees);
    // For example, a height of 512 at 90 degrees gives about 256 pixels, because tan(45°) is 1.
    return static_cast<double>(height) / (2.0 * std::tan(a / 2.0));
}

double CameraAngleX(uint64_t width, uint64_t height, float fovDegrees) {
    const double f = FocalLengthPixels(height, fovDegrees);
    // For example, 1024 by 512 at 90 degrees gives f ≈ 256 and 2·atan(2) ≈ 2.214 radians. The y
    // entry is the configured vertical angle itself.
    return 2.0 * std::atan(static_cast<double>(width) / (2.0 * f));
}

void AddFieldOfView(nlohmann::json& object, const ScenePreset& scene, float fovDegrees) {
    object["camera_angle_x"] = CameraAngleX(scene.m_FilmPreset.width, scene.m_FilmPreset.height, fovDegrees);
    object["camera_angle_y"] = FieldOfViewRadians(fovDegrees);
}

bool VolumeNormalisationScale(const ScenePreset& scene, float factor, float& scale) {
    const MedicalVolumeDataPreset& volume = scene.m_MedicalVolumeDataPreset;
    const float3 extent = make_float3(static_cast<float>(volume.LoadedResolution.x) * volume.LoadedSpacing.x,
                                      static_cast<float>(volume.LoadedResolution.y) * volume.LoadedSpacing.y,
                                      static_cast<float>(volume.LoadedResolution.z) * volume.LoadedSpacing.z);
    const float m = MaxComponent(extent);
    // For example, an extent of 200 × 100 × 50 with factor 1 gives m = 200 and s = 0.01, so a
    // position (100, 0, 0) becomes (1.5, 0.5, 0.5). s is stored only after the checks pass.
    const float s = 1.0f / (m * 0.5f * factor);
    // A zero, infinite or NaN extent (no volume loaded) would put every camera at
    // infinity or NaN.
    if (!(m > 0.0f) || !std::isfinite(m) || !std::isfinite(s) || !std::isfinite(extent.x) ||
        !std::isfinite(extent.y) || !std::isfinite(extent.z)) {
        MV_LOG_ERROR("Cannot normalise the camera positions: the loaded volume's largest extent is " +
                     formatFloat(m) + ", not a finite size above 0");
        return false;
    }
    scale = s;
    return true;
}

float3 NormalisePosition(const float3& t, float scale) {
    return make_float3(scale * t.x + 0.5f, scale * t.y + 0.5f, scale * t.z + 0.5f);
}

GridPose SphereGridPose(int latitude, int longitude, float radius) {
    // Latitude 90 gives no X rotation, so at longitude 0 the point (0, 0, −radius) stays on −z.
    // Latitudes 0 and 180 turn it onto the Y axis.
    const Transform m = RotateY(static_cast<float>(longitude)) * RotateX(static_cast<float>(latitude - 90));
    GridPose pose;
    pose.translate = m.ApplyToPoint(make_float3(0.0f, 0.0f, -radius));
    // The pole rule keeps the yaw at 0 on the poles, where the look-at yaw is otherwise arbitrary.
    pose.rotateXY = LookAtRotateXY(pose.translate, true);
    // The name carries the integer angles, the same form the full data set uses in its file paths.
    pose.name = "nerf_img_rotateXY[" + std::to_string(latitude) + "," + std::to_string(longitude) + "]";
    return pose;
}

bool DumpExportJson(const nlohmann::json& object, const std::string& path, std::string& text) {
    try {
        // The dump uses an indent of 4 blanks and leaves non-ASCII characters unescaped; with the
        // strict handler, invalid UTF-8 throws instead of being replaced.
        text = object.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
        return true;
    } catch (const nlohmann::json::exception& e) {
        MV_LOG_ERROR("Cannot write " + path + ": " + e.what());
        return false;
    }
}

bool WriteExportFile(const std::string& path, const std::string& text) {
    bool opened = false;
    // Unlike WriteMotionText, the log names the path but does not tell a failed open from a failed
    // write.
    if (ReplaceFileText(path, text, opened)) return true;
    MV_LOG_ERROR("Cannot write to file: " + path);
    return false;
}

}  // namespace MorvaneAlgorithm
