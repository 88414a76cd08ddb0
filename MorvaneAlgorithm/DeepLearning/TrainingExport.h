#pragma once
// Steps shared by the training-data exporters (transforms files, full pose sets,
// sparse model): the project-folder and motion-file checks, the camera matrix of a
// motion pose, the sphere-grid pose, the focal length, the normalisation into the
// unit cube and the writing of whole output files. Each step logs its own error.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// The project folder exists or is created (one level); else "Cannot generate
// output dir" and false.
bool EnsureProjectFolder(const std::string& project);
// The motion file exists; else "motionFile is not exist!" and false.
bool MotionFileExists(const std::string& motionFile);
// ReadMotionFile, refusing a file without any camera pose: every exporter leaves
// out the last pose, so it needs at least one.
bool ReadExportPoses(const std::string& motionFile, MotionPoses& poses);

// Camera-to-world matrix the renderer's camera builds from a pose:
// Translate(t) * RotateY(yaw) * RotateX(pitch). The camera looks along its +z
// axis, with +x towards the image's left and +y up.
Transform CameraToWorld(const float2& rotateXY, const float3& translate);
// The same frame in the x-right, y-up, looking-along -z convention of NeRF-style
// loaders: the matrix with its first and third columns negated.
Matrix4x4 ToNeRFConvention(const Transform& cameraToWorld);

// Vertical field of view in radians, in single precision.
float FieldOfViewRadians(float fovDegrees);
// Focal length in pixels of a pinhole camera whose vertical field of view spans
// `height` pixels (double precision from the single-precision angle).
double FocalLengthPixels(uint64_t height, float fovDegrees);
// Horizontal field of view (radians) of that camera over `width` pixels.
double CameraAngleX(uint64_t width, uint64_t height, float fovDegrees);

// "camera_angle_x" (the horizontal angle above, over the film) and
// "camera_angle_y" (the single-precision vertical angle) of a transforms file.
void AddFieldOfView(nlohmann::json& object, const ScenePreset& scene, float fovDegrees);

// Scale s that maps camera positions into the unit cube around (0.5, 0.5, 0.5):
// s = 1 / (m * 0.5 * factor), m the largest extent of the loaded volume. False,
// after logging, when that extent is 0 or not finite (no volume loaded).
bool VolumeNormalisationScale(const ScenePreset& scene, float factor, float& scale);
// s * t + (0.5, 0.5, 0.5).
float3 NormalisePosition(const float3& t, float scale);

// A pose of the latitude-longitude sphere grid about the origin: the camera at
// distance `radius`, latitude 0 the south pole and 180 the north pole, looking
// at the origin, named "nerf_img_rotateXY[" + latitude + "," + longitude + "]".
struct GridPose {
    float3 translate;
    float2 rotateXY;
    std::string name;
};
GridPose SphereGridPose(int latitude, int longitude, float radius);

// Serialises a JSON object with an indentation of four blanks. Text the
// serialiser cannot write (an image name that is not UTF-8) is logged and gives
// false instead of an exception.
bool DumpExportJson(const nlohmann::json& object, const std::string& path, std::string& text);
// Replaces `path` with `text`; "Cannot write to file: " + path and false when it
// cannot be opened or written.
bool WriteExportFile(const std::string& path, const std::string& text);

}  // namespace MorvaneAlgorithm
