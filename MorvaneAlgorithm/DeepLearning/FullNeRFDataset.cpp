// The full pose set: 266 camera poses on a fixed latitude-longitude grid, written
// as one motion file so that a single replay renders every image, and 25
// transforms files, one per pair of latitude and longitude steps, each listing
// the frames of its sub-grid that the pose set holds.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Camera/CameraPreset.h"
#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/DeepLearning/NeRFTransforms.h"
#include "MorvaneAlgorithm/DeepLearning/TrainingExport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DeepLearning/FullNeRFDataset";

using json = nlohmann::json;

constexpr int kLatitudes[] = {0, 20, 40, 45, 60, 80, 90, 100, 120, 135, 140, 160, 180};
constexpr int kLongitudes[] = {0,   20,  40,  45,  60,  80,  90,  100, 120, 135, 140, 160,
                               180, 200, 220, 225, 240, 260, 270, 280, 300, 315, 320, 340};
constexpr int kSteps[] = {20, 30, 45, 60, 90};

std::string PoseKey(int latitude, int longitude) {
    return std::to_string(latitude) + "_" + std::to_string(longitude);
}

struct KeyedPose {
    GridPose pose;
    std::string key;
};

// Row by row from the south pole; the poles hold one pose at longitude 0.
std::vector<KeyedPose> FullPoseSet(float radius) {
    std::vector<KeyedPose> poses;
    const size_t rows = std::size(kLatitudes);
    for (size_t i = 0; i < rows; ++i) {
        const bool pole = i == 0 || i + 1 == rows;
        for (int longitude : kLongitudes) {
            poses.push_back(KeyedPose{SphereGridPose(kLatitudes[i], longitude, radius), PoseKey(kLatitudes[i], longitude)});
            if (pole) break;
        }
    }
    return poses;
}

}  // namespace

bool CameraPreset::WriteFullNeRFDataset(const ScenePreset& scene, const std::string& folder,
                                        const std::string& fileName) const {
    if (!EnsureProjectFolder(folder)) return false;
    // Checked before anything is written, so that a refused normalisation leaves
    // no half-written data set.
    float scale = 0.0f;
    if (!VolumeNormalisationScale(scene, 1.0f, scale)) return false;

    const float radius = std::sqrt(translate.x * translate.x + translate.y * translate.y + translate.z * translate.z);
    const std::vector<KeyedPose> poses = FullPoseSet(radius);

    std::string motion;
    for (const KeyedPose& p : poses) motion += CameraPoseLine(p.pose.rotateXY, p.pose.translate, &p.pose.name);
    const std::string ownName = "origin_pos_img";
    motion += CameraPoseLine(rotateXY, translate, &ownName);
    if (!WriteMotionText(folder + "/" + fileName, motion)) return false;

    // Matrices of the normalised positions: as they are in the matrix file, in the
    // NeRF convention in the transforms files.
    std::string matrices;
    std::map<std::string, Matrix4x4> frameMatrices;
    for (const KeyedPose& p : poses) {
        const Transform c = CameraToWorld(p.pose.rotateXY, NormalisePosition(p.pose.translate, scale));
        matrices += MatrixToRowString(c.m);
        matrices += kMotionLineEnd;
        frameMatrices[p.key] = ToNeRFConvention(c);
    }
    if (!WriteExportFile(folder + "/transform_matrices_before.txt", matrices)) return false;

    size_t missing = 0;
    for (int latitudeStep : kSteps) {
        for (int longitudeStep : kSteps) {
            const int rows = 180 / latitudeStep;
            const int cols = 360 / longitudeStep;
            json object = json::object();
            json& frames = object["frames"] = json::array();
            for (int j = 0; j <= rows; ++j) {
                const int ringFrames = (j == 0 || j == rows) ? 1 : cols;
                for (int k = 0; k < ringFrames; ++k) {
                    const int latitude = latitudeStep * j;
                    const int longitude = longitudeStep * k;
                    const auto found = frameMatrices.find(PoseKey(latitude, longitude));
                    if (found == frameMatrices.end()) {
                        ++missing;
                        continue;
                    }
                    json frame = json::object();
                    frame["file_path"] = "nerf_img_rotateXY[" + std::to_string(latitude) + "," +
                                         std::to_string(longitude) + "].png";
                    frame["transform_matrix"] = MatrixToNestedVector(found->second.m);
                    frames.push_back(std::move(frame));
                }
            }
            object["aabb_scale"] = 2;
            AddFieldOfView(object, scene, Fov);
            object["h"] = scene.m_FilmPreset.height;
            object["is_fisheye"] = false;
            object["normal_mts_args"] = true;
            object["w"] = scene.m_FilmPreset.width;

            const std::string path = folder + "/transforms_[" + std::to_string(latitudeStep) + "," +
                                     std::to_string(longitudeStep) + "].json";
            std::string text;
            if (!DumpExportJson(object, path, text) || !WriteExportFile(path, text)) return false;
        }
    }
    if (missing > 0) MV_LOG_ERROR("Error index found: " + std::to_string(missing));
    return true;
}

}  // namespace MorvaneAlgorithm
