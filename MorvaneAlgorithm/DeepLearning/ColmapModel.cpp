// Sparse reconstruction model of a motion file's camera poses, in the binary
// layout that Gaussian-splatting and reconstruction tools read: below the project
// folder, sparse/0/cameras.bin (one pinhole camera of the film), images.bin (one
// registered image per pose but the last, with its world-to-camera pose),
// points3D.bin (the per-frame point files merged and thinned per voxel), and
// images/ with an opaque copy of every frame image.
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Camera/CameraPreset.h"
#include "MorvaneAlgorithm/DeepLearning/ColmapBinary.h"
#include "MorvaneAlgorithm/DeepLearning/ColmapPoints3D.h"
#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/DeepLearning/TrainingExport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DeepLearning/ColmapModel";

constexpr int32_t kPinholeModel = 1;

bool EnsureFolder(const std::string& path, const char* failure) {
    if (DirectoryExists(path) || MakeDirectory(path)) return true;
    MV_LOG_ERROR(failure);
    return false;
}

// One pinhole camera: both focal lengths from the vertical field of view over
// the film's height, the principal point at the film's centre.
ColmapBytes CamerasFile(const ScenePreset& scene) {
    const uint64_t width = scene.m_FilmPreset.width;
    const uint64_t height = scene.m_FilmPreset.height;
    const double focal = FocalLengthPixels(height, scene.m_CameraPreset.Fov);
    ColmapBytes out;
    out.put<uint64_t>(1);
    out.put<uint32_t>(1);
    out.put<int32_t>(kPinholeModel);
    out.put<uint64_t>(width);
    out.put<uint64_t>(height);
    out.put<double>(focal);
    out.put<double>(focal);
    out.put<double>(static_cast<double>(width) * 0.5);
    out.put<double>(static_cast<double>(height) * 0.5);
    return out;
}

// World-to-camera pose of each pose but the last. The model's camera looks along
// +z with x to the right and y down; the renderer's camera has x to the left and
// y up, so its first two axes are negated before the inversion.
ColmapBytes ImagesFile(const MotionPoses& poses) {
    ColmapBytes out;
    const size_t images = poses.size() - 1;
    out.put<uint64_t>(images);
    for (size_t k = 0; k < images; ++k) {
        const Transform c = CameraToWorld(poses.rotations[k], poses.translations[k]);
        Matrix4x4 flip = IdentityMatrix();
        flip.m[0][0] = -1.0f;
        flip.m[1][1] = -1.0f;
        // The inverse the transforms carry is exact up to rounding (transposed
        // rotations, negated translation), closer than a general inversion.
        const Transform v = (c * Transform(flip, flip)).Inverted();
        const Quaternion q(v);
        out.put<uint32_t>(static_cast<uint32_t>(k + 1));
        out.put<double>(q.w);
        out.put<double>(q.x);
        out.put<double>(q.y);
        out.put<double>(q.z);
        out.put<double>(v.m[0][3]);
        out.put<double>(v.m[1][3]);
        out.put<double>(v.m[2][3]);
        out.put<uint32_t>(1);
        out.putString(poses.ImageName(k) + ".png");
        out.put<uint64_t>(0);
    }
    return out;
}

// Merges the per-frame point files of every image pose, thins the cloud per voxel
// of the volume's smallest spacing and writes it as the model's points.
bool WriteMergedPoints(const ScenePreset& scene, const MotionPoses& poses, const std::string& project) {
    std::vector<float3> points, colors;
    size_t missing = 0;
    for (size_t k = 0; k + 1 < poses.size(); ++k) {
        const std::string path = project + "/" + poses.ImageName(k) + "_points3D.bin";
        if (!FileExists(path)) {
            ++missing;
            continue;
        }
        std::vector<float3> filePoints, fileColors;
        if (!ReadColmapPoints3D(path, filePoints, fileColors)) continue;
        points.insert(points.end(), filePoints.begin(), filePoints.end());
        colors.insert(colors.end(), fileColors.begin(), fileColors.end());
    }
    if (missing > 0) MV_LOG_WARNING("Missing " + std::to_string(missing) + " points3D files, please regenerate");
    const float3 spacing = scene.m_MedicalVolumeDataPreset.LoadedSpacing;
    PackPointCloud(points, colors, MinComponent(Vector3{spacing.x, spacing.y, spacing.z}),
                   scene.m_DL_GenerateImageDataPreset.maxPointsPerVoxel);
    if (!WriteColmapPoints3D(project + "/sparse/0/points3D.bin", points, colors)) {
        MV_LOG_ERROR("Failed to generate points3D.bin file");
        return false;
    }
    return true;
}

// Copies every frame image into images/, blended over black and made opaque.
void CopyFrameImages(const MotionPoses& poses, const std::string& project) {
    size_t missing = 0;
    for (size_t k = 0; k < poses.size(); ++k) {
        const std::string name = poses.ImageName(k) + ".png";
        const std::string source = project + "/" + name;
        if (!FileExists(source)) {
            ++missing;
            continue;
        }
        BlendImageOverBackground(source, project + "/images/" + name, make_uchar3(0, 0, 0));
    }
    if (missing > 0) MV_LOG_WARNING("Missing " + std::to_string(missing) + " image files, please regenerate");
}

}  // namespace

bool CameraPreset::Write3DGSColmapModel(const ScenePreset& scene, const std::string& motionFile,
                                        const std::string& project) const {
    if (!EnsureProjectFolder(project) ||
        !EnsureFolder(project + "/sparse/0/", "Cannot generate colmap output dir[/sparse/0/]") ||
        !EnsureFolder(project + "/images/", "Cannot generate colmap images output dir[/images/]") ||
        !MotionFileExists(motionFile)) {
        return false;
    }
    if (!WriteExportFile(project + "/sparse/0/cameras.bin", CamerasFile(scene).bytes())) return false;

    MotionPoses poses;
    if (!ReadExportPoses(motionFile, poses)) return false;
    if (!WriteExportFile(project + "/sparse/0/images.bin", ImagesFile(poses).bytes())) return false;

    const bool pointsWritten = WriteMergedPoints(scene, poses, project);
    CopyFrameImages(poses, project);
    return pointsWritten;
}

}  // namespace MorvaneAlgorithm
