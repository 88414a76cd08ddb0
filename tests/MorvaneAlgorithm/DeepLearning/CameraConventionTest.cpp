// The exported poses against the renderer's own camera: a point on the ray that
// the camera shoots through a pixel centre must project back onto that pixel
// through the exported matrix and field of view, in the pinhole model of the
// tools that read each file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Camera/Camera.h"
#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "TrainingDataTestSupport.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::TempDir;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct Film {
    uint64_t width, height;
    float fov;
};
// Each film has its own aspect ratio (1024/768 and 900/500) and field of view, and every test runs
// once per film.
const Film kFilms[] = {{1024, 768, 29.0f}, {900, 500, 40.0f}};

struct Pixel {
    double x, y;  // pixel centre
};

// Pixel centres sit at half-integers: the four corner pixels plus the middle one, e.g. (512.5,
// 384.5) on 1024x768 and (450.5, 250.5) on 900x500.
std::vector<Pixel> CornersAndCentre(const Film& f) {
    const double w = static_cast<double>(f.width), h = static_cast<double>(f.height);
    return {{0.5, 0.5}, {w - 0.5, 0.5}, {0.5, h - 0.5}, {w - 0.5, h - 0.5}, {std::floor(w / 2) + 0.5, std::floor(h / 2) + 0.5}};
}

// The renderer's camera for a motion pose on this film.
Camera CameraFor(ScenePreset& scene, const float2& rotateXY, const float3& translate) {
    // The pose is written into the shared scene before Initialize builds the camera from it, so
    // each call overwrites the previous pose; EXPECT is used because ASSERT needs a void function.
    scene.m_CameraPreset.rotateXY = rotateXY;
    scene.m_CameraPreset.translate = translate;
    Camera camera;
    EXPECT_TRUE(camera.Initialize(scene));
    return camera;
}

// A point at `distance` along the camera's primary ray through a pixel centre.
void PointOnRay(const Camera& camera, const Pixel& px, double distance, double out[3]) {
    // The raster point at depth 0 is taken to camera space and read as a direction from the camera
    // origin.
    const float3 p = camera.Raster2Camera.ApplyToPoint(float3{static_cast<float>(px.x), static_cast<float>(px.y), 0.0f});
    // Normalising in double puts the point exactly `distance` units from the origin along that
    // direction.
    const double len = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
    const float3 onRay = float3{static_cast<float>(p.x / len * distance), static_cast<float>(p.y / len * distance),
                                static_cast<float>(p.z / len * distance)};
    // This world point is what every projection below must map back onto the pixel.
    const float3 w = camera.Camera2World.ApplyToPoint(onRay);
    out[0] = w.x;
    out[1] = w.y;
    out[2] = w.z;
}

// NeRF pinhole model: the frame looks along its -z axis, x right, y up; row 0 at
// the top; the focal length from camera_angle_x over the width.
Pixel ProjectNeRF(const json& matrix, double angleX, const Film& f, const double p[3]) {
    double c[3] = {0, 0, 0};
    // The matrix is camera to world, so the transposed upper 3x3 applied to the world point minus
    // column 3 gives camera coordinates.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) c[i] += matrix[k][i].get<double>() * (p[k] - matrix[k][3].get<double>());
    // camera_angle_x is the full horizontal angle in radians, so half the width over tan of half
    // the angle is the focal length in pixels.
    const double focal = static_cast<double>(f.width) / (2.0 * std::tan(angleX / 2.0));
    // Depth is -c[2] because the frame looks down -z; y is negated because it points up while rows
    // grow downwards; the image centre is added last.
    return {focal * c[0] / -c[2] + f.width / 2.0, -focal * c[1] / -c[2] + f.height / 2.0};
}

// Both coordinates must agree within a hundredth of a pixel.
void ExpectSamePixel(const Pixel& got, const Pixel& want, const std::string& where) {
    EXPECT_NEAR(got.x, want.x, 0.01) << where;
    EXPECT_NEAR(got.y, want.y, 0.01) << where;
}

std::unique_ptr<ScenePreset> SceneOn(const Film& f) {
    auto scene = MorvaneTest::SceneWithVolume();
    // Width and PendingWidth, height and PendingHeight are set together so each pair agrees.
    scene->m_FilmPreset.width = scene->m_FilmPreset.PendingWidth = f.width;
    scene->m_FilmPreset.height = scene->m_FilmPreset.PendingHeight = f.height;
    scene->m_CameraPreset.Fov = f.fov;
    scene->m_CameraPreset.translate = float3{20, -30, -110};
    return scene;
}

// Checks every frame of a transforms file against the camera of its motion pose.
// `scale` maps a world point into the file's normalised space (1 and no offset
// for raw positions).
void CheckNeRFFrames(const json& transforms, const std::map<std::string, std::pair<float2, float3>>& posesByFile,
                     ScenePreset& scene, const Film& f, double scale, double offset) {
    const double angleX = transforms["camera_angle_x"].get<double>();
    ASSERT_FALSE(transforms["frames"].empty());
    for (const json& frame : transforms["frames"]) {
        const std::string file = frame["file_path"];
        // Frames are matched to poses by file_path; a path with no pose in the motion file stops
        // this check.
        const auto pose = posesByFile.find(file);
        ASSERT_NE(pose, posesByFile.end()) << file;
        const Camera camera = CameraFor(scene, pose->second.first, pose->second.second);
        for (const Pixel& px : CornersAndCentre(f)) {
            double p[3];
            PointOnRay(camera, px, 60.0, p);
            // E.g. for the instant-NGP file with s = 1/165 and offset 0.5, a world coordinate of
            // 165 becomes 1.5.
            for (double& v : p) v = v * scale + offset;
            ExpectSamePixel(ProjectNeRF(frame["transform_matrix"], angleX, f, p), px,
                            file + " at " + std::to_string(px.x) + "," + std::to_string(px.y));
        }
    }
}

// Keys are image name plus extension; if two poses share a name the later one wins.
std::map<std::string, std::pair<float2, float3>> PosesByFile(const std::string& motion, const std::string& extension) {
    MotionPoses poses;
    EXPECT_TRUE(ReadMotionFile(motion, poses));
    std::map<std::string, std::pair<float2, float3>> byFile;
    for (size_t k = 0; k < poses.size(); ++k) byFile[poses.ImageName(k) + extension] = {poses.rotations[k], poses.translations[k]};
    return byFile;
}

}  // namespace

TEST(CameraConvention, TransformsFilesMatchTheRenderingCamera) {
    for (const Film& f : kFilms) {
        SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height));
        TempDir dir;
        const std::string project = dir.path().string();
        auto scene = SceneOn(f);
        // The motion file is written first because the transforms writers read it back from the
        // project folder.
        ASSERT_TRUE(scene->m_CameraPreset.WriteNeRFSphereMotion(*scene, project, "/Motion.txt"));
        ASSERT_TRUE(scene->m_CameraPreset.WriteInstantNGPTransforms(*scene, project + "/Motion.txt", project));
        ASSERT_TRUE(scene->m_CameraPreset.Write3DGSBlenderTransforms(*scene, project + "/Motion.txt", project));
        const json ngp = json::parse(MorvaneTest::ReadFile(project + "/transforms_insta ntNGP.json"));
        const json blender = json::parse(MorvaneTest::ReadFile(project + "/transforms_train.json"));

        // Request 4 normalises by 1 / (300 * 0.5 * 1.1); request 6 keeps the world.
        const double s = 1.0f / (300.0f * 0.5f * 1.1f);
        CheckNeRFFrames(ngp, PosesByFile(project + "/Motion.txt", ".png"), *scene, f, s, 0.5);
        // Blender frames are keyed by the bare image name, instant-NGP frames by name plus .png.
        CheckNeRFFrames(blender, PosesByFile(project + "/Motion.txt", ""), *scene, f, 1.0, 0.0);

        // Request 8, on the sub-grid of 90-degree steps, normalised by 1 / 150.
        const std::string full = project + "/full";
        // WriteFullNeRFDataset writes its own Motion.txt under full, and the poses for the grid
        // file are read from there.
        ASSERT_TRUE(scene->m_CameraPreset.WriteFullNeRFDataset(*scene, full, "/Motion.txt"));
        const json grid = json::parse(MorvaneTest::ReadFile(full + "/transforms_[90,90].json"));
        CheckNeRFFrames(grid, PosesByFile(full + "/Motion.txt", ".png"), *scene, f, 1.0f / 150.0f, 0.5);
    }
}

namespace {

template <typename T>
T Take(const std::string& data, size_t& pos) {
    // Copies sizeof(T) raw bytes at pos in host byte order, with no alignment needs, then advances
    // pos past them.
    T v{};
    std::memcpy(&v, data.data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
}

}  // namespace

TEST(CameraConvention, SparseModelPosesMatchTheRenderingCamera) {
    for (const Film& f : kFilms) {
        SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height));
        TempDir dir;
        const std::string project = dir.path().string();
        // The sparse folder is created beforehand; the model is then read from sparse/0.
        fs::create_directory(dir.path() / "sparse");
        auto scene = SceneOn(f);
        ASSERT_TRUE(scene->m_CameraPreset.WriteNeRFSphereMotion(*scene, project, "/Motion.txt"));
        ASSERT_TRUE(scene->m_CameraPreset.Write3DGSColmapModel(*scene, project + "/Motion.txt", project));
        MotionPoses poses;
        ASSERT_TRUE(ReadMotionFile(project + "/Motion.txt", poses));

        const std::string cameras = MorvaneTest::ReadFile(project + "/sparse/0/cameras.bin");
        // In the COLMAP binary layout for one camera, count, id, model, width and height take 32
        // bytes, followed by four doubles fx, fy, cx, cy.
        ASSERT_EQ(cameras.size(), 64u);
        size_t pos = 32;
        const double fx = Take<double>(cameras, pos), fy = Take<double>(cameras, pos);
        const double cx = Take<double>(cameras, pos), cy = Take<double>(cameras, pos);

        const std::string images = MorvaneTest::ReadFile(project + "/sparse/0/images.bin");
        pos = 0;
        const uint64_t count = Take<uint64_t>(images, pos);
        // The model holds one image fewer than the motion file has poses, and image k is checked
        // against pose k.
        ASSERT_EQ(count, poses.size() - 1);
        for (uint64_t k = 0; k < count; ++k) {
            // Each record holds image id, quaternion (w, x, y, z), translation, camera id, a
            // NUL-terminated name, then a 2D point count that is read and not used.
            Take<uint32_t>(images, pos);
            double q[4], t[3];
            for (double& v : q) v = Take<double>(images, pos);
            for (double& v : t) v = Take<double>(images, pos);
            Take<uint32_t>(images, pos);
            // Moves pos just past the name's terminator.
            pos = images.find('\0', pos) + 1;
            // The next record is read straight after this count, so no point entries are expected
            // to follow it.
            Take<uint64_t>(images, pos);

            // The quaternion is normalised before being turned into a rotation matrix.
            const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
            const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                                    {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                                    {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
            const Camera camera = CameraFor(*scene, poses.rotations[k], poses.translations[k]);
            for (const Pixel& px : CornersAndCentre(f)) {
                double p[3];
                PointOnRay(camera, px, 60.0, p);
                double c[3];
                // R p + t takes the world point into COLMAP camera coordinates, which look down +z
                // with y down, so the pinhole formula below needs no sign flips.
                for (int i = 0; i < 3; ++i) c[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + t[i];
                ExpectSamePixel(Pixel{fx * c[0] / c[2] + cx, fy * c[1] / c[2] + cy}, px,
                                poses.ImageName(k) + " at " + std::to_string(px.x) + "," + std::to_string(px.y));
            }
        }
    }
}
