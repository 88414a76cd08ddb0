/*
 * Writes the sphere-grid motion file and the NeRF-style transforms exports of CameraPreset. Each
 * exporter first checks the project folder and the motion file, then reads the poses with
 * ReadExportPoses. PoseFrames turns each pose into a camera-to-world matrix, giving both a JSON
 * frame and a row of the matrix text. The JSON is serialised with DumpExportJson before any file
 * is written, so a serialisation error leaves every file untouched; WriteExportFile then writes
 * the files.
 */
#include "MorvaneAlgorithm/DeepLearning/NeRFTransforms.h"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Camera/CameraPreset.h"
#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/DeepLearning/TrainingExport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DeepLearning/NeRFTransforms";

using json = nlohmann::json;

// Frames of poses 0 … N − 2 (the last pose of a motion file is the camera's own,
// which belongs to no image), and the row text of their matrices before the
// change of convention. With `scale` the positions are normalised into the unit
// cube first.
void PoseFrames(const MotionPoses& poses, const float* scale, const std::string& extension, json& frames,
                std::string& matrices) {
    // Whatever the target held is replaced; the callers pass object["frames"], which creates the
    // key.
    frames = json::array();
    // Writing k + 1 < size avoids the unsigned underflow that size − 1 would give on an empty
    // list. A file with a single pose gives no frames.
    for (size_t k = 0; k + 1 < poses.size(); ++k) {
        const float3 t = scale ? NormalisePosition(poses.translations[k], *scale) : poses.translations[k];
        const Transform c = CameraToWorld(poses.rotations[k], t);
        matrices += MatrixToRowString(c.m);
        matrices += kMotionLineEnd;
        json frame = json::object();
        // A line without a name yields "img_" + k, followed by the extension; the 3DGS export
        // passes an empty extension.
        frame["file_path"] = poses.ImageName(k) + extension;
        frame["transform_matrix"] = MatrixToNestedVector(ToNeRFConvention(c).m);
        frames.push_back(std::move(frame));
    }
}

}  // namespace

std::vector<std::vector<float>> MatrixToNestedVector(const float m[4][4]) {
    std::vector<std::vector<float>> rows(4);
    for (int r = 0; r < 4; ++r) rows[r].assign(m[r], m[r] + 4);
    return rows;
}

bool CameraPreset::WriteNeRFSphereMotion(const ScenePreset&, const std::string& folder,
                                         const std::string& fileName) const {
    const int latitudeStep = NeRFLatitudeStep;
    const int longitudeStep = NeRFLongitudeStep;
    // The steps are checked because they are divisors in the rows and columns below; zero would
    // divide by zero.
    if (latitudeStep <= 0 || longitudeStep <= 0) {
        MV_LOG_ERROR("The sphere-grid steps must be above 0 degrees, not " + std::to_string(latitudeStep) + " and " +
                     std::to_string(longitudeStep));
        return false;
    }
    const float radius = std::sqrt(translate.x * translate.x + translate.y * translate.y + translate.z * translate.z);
    // For example, steps of 30 and 45 give 6 rows and 8 columns: 2 pole poses plus 5 rings of 8,
    // that is 42, and the camera's own line makes 43. A step that does not divide 180, such as 50,
    // makes the last ring, at 150, a single pose.
    const int rows = 180 / latitudeStep;
    const int cols = 360 / longitudeStep;
    std::string text;
    // Rings from the south pole (latitude 0) to the north pole; each pole is one pose.
    for (int i = 0; i <= rows; ++i) {
        const int ringPoses = (i == 0 || i == rows) ? 1 : cols;
        for (int j = 0; j < ringPoses; ++j) {
            const GridPose pose = SphereGridPose(i * latitudeStep, j * longitudeStep, radius);
            text += CameraPoseLine(pose.rotateXY, pose.translate, &pose.name);
        }
    }
    const std::string ownName = "origin_pos_img";
    // The camera's own pose goes last; PoseFrames drops the last pose of a file, so it never
    // becomes a frame.
    text += CameraPoseLine(rotateXY, translate, &ownName);
    return WriteMotionText(folder + "/" + fileName, text);
}

bool CameraPreset::WriteInstantNGPTransforms(const ScenePreset& scene, const std::string& motionFile,
                                             const std::string& project) const {
    if (!EnsureProjectFolder(project) || !MotionFileExists(motionFile)) return false;
    MotionPoses poses;
    if (!ReadExportPoses(motionFile, poses)) return false;
    float scale = 0.0f;
    // A factor of 1.1 gives a scale 1/1.1 times that of the full data set, which uses 1.0.
    if (!VolumeNormalisationScale(scene, 1.1f, scale)) return false;

    json object = json::object();
    std::string matrices;
    PoseFrames(poses, &scale, ".png", object["frames"], matrices);
    object["aabb_scale"] = 1;
    AddFieldOfView(object, scene, Fov);
    object["h"] = scene.m_FilmPreset.height;
    object["is_fisheye"] = false;
    object["normal_mts_args"] = true;
    object["w"] = scene.m_FilmPreset.width;

    const std::string jsonPath = project + "/transforms_insta ntNGP.json";
    std::string text;
    if (!DumpExportJson(object, jsonPath, text)) return false;
    // The matrix file is written first. If it fails, the short-circuit leaves the JSON unwritten.
    return WriteExportFile(project + "/transform_matrices_before.txt", matrices) && WriteExportFile(jsonPath, text);
}

bool CameraPreset::WriteNerfStudioData(const ScenePreset&, const std::string& motionFile,
                                       const std::string& project) const {
    return EnsureProjectFolder(project) && MotionFileExists(motionFile);
}

bool CameraPreset::Write3DGSBlenderTransforms(const ScenePreset& scene, const std::string& motionFile,
                                              const std::string& project) const {
    if (!EnsureProjectFolder(project) || !MotionFileExists(motionFile)) return false;
    MotionPoses poses;
    if (!ReadExportPoses(motionFile, poses)) return false;

    json object = json::object();
    std::string matrices;
    // Without a scale the positions stay as read, and the file paths are the bare image names.
    PoseFrames(poses, nullptr, "", object["frames"], matrices);
    AddFieldOfView(object, scene, Fov);

    const std::string trainPath = project + "/transforms_train.json";
    std::string text;
    if (!DumpExportJson(object, trainPath, text)) return false;
    // The same JSON text is written to both the train file and the test file.
    return WriteExportFile(project + "/transform_matrices_before.txt", matrices) &&
           WriteExportFile(trainPath, text) && WriteExportFile(project + "/transforms_test.json", text);
}

}  // namespace MorvaneAlgorithm
