// A sphere-grid motion file replayed on real volumes the way the progressive loop
// does it (mode change, then per pass: frame, training save, next pose, restart),
// and the sparse model made from what the replay saved: every frame's points lie
// where that frame's G-buffers saw a surface, seen through that frame's pose.
// The G-buffer planes are filled by the test after each frame (a sphere off the
// origin, through the scene's own camera), as no renderer writes them yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Camera/GBufferMatrices.h"
#include "MorvaneAlgorithm/DeepLearning/ColmapPoints3D.h"
#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"
#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "tests/MorvaneAlgorithm/Camera/FilmOutputTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Scene/RequestSceneFixture.h"

using namespace MorvaneAlgorithm;
using Files = std::set<std::string>;

namespace {

namespace fs = std::filesystem;

constexpr const char* kProject = "DL/head";

// The shared head volume as a ".info" description beside a link to its raw file.
void DescribeHeadsq(ScenePreset& preset) {
    fs::create_directories("head");
    fs::create_symlink(MorvaneTest::SharedData("raw_vtk_headsq/headsq_64x64x93_int16le.raw"), "head/headsq.raw");
    MorvaneTest::WriteFile("head/head.info",
                           "resolution 64 64 93\r\nspacing 3.2 3.2 1.5\r\ndataformat short\r\ndata headsq.raw\r\n");
    VolumeFile entry;
    entry.fileType = VolumeFileType::info;
    entry.pathType = PathType::Absolute;
    entry.filePath = fs::absolute("head/head.info").string();
    preset.m_MedicalVolumeDataPreset.DataFiles.push_back(entry);
}

void DescribeHeadCt(ScenePreset& preset) {
    VolumeFile series;
    series.volumeType = VolumeType::Intensity;
    series.fileType = VolumeFileType::dcms;
    series.pathType = PathType::Absolute;
    series.fileDir = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    preset.m_MedicalVolumeDataPreset.DataFiles.push_back(series);
}

// Builds the request scene with a `width` x `height` G-buffer film and the
// iso-surface renderer over the volume that `describe` lists.
template <class Describe>
bool BuildOn(MorvaneTest::RequestScene& s, Describe describe, uint64_t width, uint64_t height) {
    describe(s.preset);
    s.preset.m_FilmPreset.width = width;
    s.preset.m_FilmPreset.height = height;
    s.preset.m_MedicalVolumeDataPreset.IntensityClamp = float2{-1.0e9f, 1.0e9f};
    bool inspected = false;
    const auto log = MorvaneTest::CaptureLog([&] { inspected = s.preset.m_MedicalVolumeDataPreset.Inspect("", ""); });
    EXPECT_TRUE(inspected) << log.text;
    s.preset.m_VisualizerPreset.VisualizerType = VisualizerType::IsoSurface;
    s.v.m_VisualizerType = VisualizerType::IsoSurface;
    if (!inspected || !s.Build()) return false;
    // The camera outside the volume, looking at its centre.
    const VolumeInfo& volume = s.scene().m_Volume.m_VolumeInfo;
    s.preset.SetDefaultCameraDistance(float3{float(volume.m_Resolution.x) * volume.m_VoxelSpacing.x,
                                             float(volume.m_Resolution.y) * volume.m_VoxelSpacing.y,
                                             float(volume.m_Resolution.z) * volume.m_VoxelSpacing.z});
    s.scene().UpdateCameraTransform(s.preset);
    s.scene().SetEnable(true);
    return true;
}

// Stands in for the G-buffer writer, which no renderer of this build has yet:
// after a frame, every pixel whose ray (through the scene's actual camera) meets
// the sphere of `radius` about `centre` gets the hit as its position (in volume
// space, as the G-buffers keep it) and alpha 1; every other pixel alpha 0. The
// sphere lies off the origin that every pose looks at, so each pose sees it in a
// different place of the image.
void FillSphereGBuffers(Scene_morvane& scene, const float3& centre, float radius) {
    Film_morvane& film = scene.m_Film;
    const Camera& camera = scene.m_Camera;
    const Transform& toVolume = scene.m_Volume.m_VolumeInfo.m_WorldToVolume;
    const size_t n = size_t(film.width) * film.height;
    std::vector<float> x(n, 0.0f), y(n, 0.0f), z(n, 0.0f), alpha(n, 0.0f);
    const float3 world = camera.Camera2World.ApplyToPoint(float3{0.0f, 0.0f, 0.0f});
    const float3 eye{world.x - centre.x, world.y - centre.y, world.z - centre.z};
    for (uint32_t r = 0; r < film.height; ++r) {
        for (uint32_t c = 0; c < film.width; ++c) {
            const float3 onImage = camera.Raster2Camera.ApplyToPoint(float3{c + 0.5f, r + 0.5f, 0.0f});
            float3 d = camera.Camera2World.ApplyToVector(onImage);
            const double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
            const double dx = d.x / length, dy = d.y / length, dz = d.z / length;
            const double b = eye.x * dx + eye.y * dy + eye.z * dz;
            const double cc = double(eye.x) * eye.x + double(eye.y) * eye.y + double(eye.z) * eye.z -
                              double(radius) * radius;
            const double disc = b * b - cc;
            if (disc < 0.0) continue;
            const double t = -b - std::sqrt(disc);
            if (t <= 0.0) continue;
            const float3 hit{float(world.x + t * dx), float(world.y + t * dy), float(world.z + t * dz)};
            const float3 v = toVolume.ApplyToPoint(hit);
            const size_t i = size_t(r) * film.width + c;
            x[i] = v.x;
            y[i] = v.y;
            z[i] = v.z;
            alpha[i] = 1.0f;
        }
    }
    MorvaneTest::SetPlane(film, GBufferPlane::Pos_X, x);
    MorvaneTest::SetPlane(film, GBufferPlane::Pos_Y, y);
    MorvaneTest::SetPlane(film, GBufferPlane::Pos_Z, z);
    MorvaneTest::SetPlane(film, GBufferPlane::Alpha, alpha);
    // The frame now holds G-buffers of its own pose, as a null-scattering frame's would.
    film.HoldFrame(scene.CurrentPose(), VisualizerType::NullScattering, true);
}

// Replays the project's motion file as the render loop would, calling
// `afterFrame` after every frame; false when it does not end within `maxPasses`.
template <class AfterFrame>
bool Replay(MorvaneTest::RequestScene& s, int maxPasses, AfterFrame afterFrame) {
    Scene_morvane& scene = s.scene();
    DL_GenerateImageDataPreset& block = s.preset.m_DL_GenerateImageDataPreset;
    block.saveFolder = "DL/";
    block.projectName = "head";
    block.mode = TrainingDataMode::ReadAndRender;
    block.saveSpp = 1;
    scene.m_DL_GenerateImageData.SetMode(s.preset, CopyTrainingDataBlock(s.preset));
    scene.ApplyTrainingPose(s.preset);
    scene.m_Film.spp = 0;
    for (int pass = 0; pass < maxPasses; ++pass) {
        if (!s.v.Render()) return false;
        afterFrame();
        scene.SaveTrainingFrame(s.preset);
        if (scene.NextTrainingFrame(s.preset)) scene.m_Film.spp = 0;
        if (scene.m_DL_GenerateImageData.finished) return true;
    }
    return false;
}

// Where a world point lands on the film of a camera at `pose`: the camera frame is
// Translate(t) * RotateY(yaw) * RotateX(pitch), the camera looks along +z with +y
// up, raster column 0 looks toward camera +x and row 0 is the top.
bool ProjectToPixel(const float2& rotateXY, const float3& t, float fovDegrees, uint32_t width, uint32_t height,
                    const float3& p, int& column, int& row) {
    const double kDegree = 0.017453292;
    double x = p.x - t.x, y = p.y - t.y, z = p.z - t.z;
    const double yaw = -rotateXY.y * kDegree, pitch = -rotateXY.x * kDegree;
    const double x1 = x * std::cos(yaw) + z * std::sin(yaw), z1 = -x * std::sin(yaw) + z * std::cos(yaw);
    x = x1;
    z = z1;
    const double y2 = y * std::cos(pitch) - z * std::sin(pitch), z2 = y * std::sin(pitch) + z * std::cos(pitch);
    y = y2;
    z = z2;
    if (z <= 0.0) return false;
    const double invTan = 1.0 / std::tan(fovDegrees * kDegree / 2.0);
    const double aspect = double(width) / double(height);
    const double sx = x * invTan / z, sy = y * invTan / z;
    column = static_cast<int>(std::floor((aspect - sx) / (2.0 * aspect) * width));
    row = static_cast<int>(std::floor((1.0 - sy) / 2.0 * height));
    return true;
}

Files FilesIn(const std::string& folder) { return MorvaneTest::SaveFolders::Files(folder); }

}  // namespace

TEST(TrainingReplayRealData, SphereGridOnTheHeadGivesFramesPointsAndASparseModel) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::RequestScene s;
    constexpr uint32_t kWidth = 48, kHeight = 36;
    ASSERT_TRUE(BuildOn(s, DescribeHeadsq, kWidth, kHeight));
    fs::create_directories(kProject);
    ASSERT_TRUE(s.preset.m_CameraPreset.WriteNeRFSphereMotion(s.preset, kProject, "/Motion.txt"));
    MotionPoses poses;
    ASSERT_TRUE(ReadMotionFile(std::string(kProject) + "/Motion.txt", poses));
    ASSERT_EQ(poses.size(), 33u);

    const float d = std::fabs(s.preset.m_CameraPreset.translate.z);
    const float3 centre{0.15f * d, 0.05f * d, 0.0f};
    const auto log = MorvaneTest::CaptureLog(
        [&] { EXPECT_TRUE(Replay(s, 200, [&] { FillSphereGBuffers(s.scene(), centre, 0.12f * d); })); });
    ASSERT_EQ(log.errors, std::vector<std::string>{}) << log.text;
    Files expected{"Motion.txt"};
    for (size_t k = 0; k < poses.size(); ++k) {
        for (const char* suffix : {".png", "_GBuffers.exr", "_points3D.bin"}) expected.insert(poses.ImageName(k) + suffix);
    }
    ASSERT_EQ(FilesIn(kProject), expected);

    // Every point of frame k lies where frame k's G-buffers saw the surface.
    const float threshold = s.preset.m_FilmPreset.AlphaThreshold;
    size_t total = 0;
    for (size_t k = 0; k < poses.size(); ++k) {
        SCOPED_TRACE(poses.ImageName(k));
        const std::string stem = std::string(kProject) + "/" + poses.ImageName(k);
        std::vector<float3> points, colors;
        ASSERT_TRUE(ReadColmapPoints3D(stem + "_points3D.bin", points, colors));
        const auto exr = MorvaneTest::ReadExr(stem + "_GBuffers.exr");
        const std::vector<float>& alpha = exr.channels.at("Alpha");
        const auto seen = [&](int c, int r) {
            return c >= 0 && r >= 0 && c < int(kWidth) && r < int(kHeight) && alpha[size_t(r) * kWidth + c] > threshold;
        };
        size_t outside = 0;
        for (const float3& p : points) {
            int c = 0, r = 0;
            bool hit = ProjectToPixel(poses.rotations[k], poses.translations[k], s.preset.m_CameraPreset.Fov, kWidth,
                                      kHeight, p, c, r);
            bool near = false;
            for (int dr = -1; hit && dr <= 1 && !near; ++dr)
                for (int dc = -1; dc <= 1 && !near; ++dc) near = seen(c + dc, r + dr);
            if (!near) ++outside;
        }
        EXPECT_EQ(outside, 0u) << "of " << points.size();
        total += points.size();
    }
    EXPECT_GT(total, 0u);

    // The sparse model from the motion file that is there (the export answered
    // No), into the model folder the dock creates.
    fs::create_directories(std::string(kProject) + "/sparse/0");
    DL_GenerateImageDataPreset& block = s.preset.m_DL_GenerateImageDataPreset;
    block.request = TrainingDataRequest::GaussianSplattingColmap;
    block.overwriteMotion = false;
    ASSERT_TRUE(s.scene().SaveTrajectory(s.preset));
    const std::string images = MorvaneTest::ReadFile(std::string(kProject) + "/sparse/0/images.bin");
    ASSERT_GE(images.size(), 8u);
    uint64_t registered = 0;
    std::memcpy(&registered, images.data(), sizeof registered);
    EXPECT_EQ(registered, 32u) << "every pose but the last";
    EXPECT_EQ(FilesIn(std::string(kProject) + "/images").size(), 33u);
    std::vector<float3> merged, mergedColors;
    ASSERT_TRUE(ReadColmapPoints3D(std::string(kProject) + "/sparse/0/points3D.bin", merged, mergedColors));
    EXPECT_FALSE(merged.empty());
}

// One pose replayed with the null-scattering renderer, which draws the G-buffers
// the frame's file holds: the head seen from the side covers part of the image.
TEST(TrainingReplayRealData, OnePoseOfTheHeadCtSeries) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::RequestScene s;
    ASSERT_TRUE(BuildOn(s, DescribeHeadCt, 32, 24));
    s.preset.m_VisualizerPreset.VisualizerType = VisualizerType::NullScattering;
    s.v.m_VisualizerType = VisualizerType::NullScattering;
    s.preset.m_DL_GenerateImageDataPreset.colmapPoints3D = false;
    fs::create_directories(kProject);
    MorvaneTest::WriteFile(std::string(kProject) + "/Motion.txt",
                           "CameraRotateXY 0 90 CameraTranslate -300 0 0 CurrentImageName side \r\n");
    const auto log = MorvaneTest::CaptureLog([&] { EXPECT_TRUE(Replay(s, 10, [] {})); });
    EXPECT_EQ(log.errors, std::vector<std::string>{}) << log.text;
    EXPECT_EQ(FilesIn(kProject), (Files{"Motion.txt", "side.png", "side_GBuffers.exr"}));
    EXPECT_EQ(s.scene().m_Camera.Camera2World.m[0][3], -300.0f) << "the pose was applied";
    const MorvaneTest::ExrContents exr = MorvaneTest::ReadExr(std::string(kProject) + "/side_GBuffers.exr");
    const std::vector<float>& alpha = exr.channels.at("Alpha");
    const auto covered = std::count_if(alpha.begin(), alpha.end(), [](float a) { return a > 0.0f; });
    EXPECT_GT(covered, 0) << "the head is in the picture";
    EXPECT_LT(covered, static_cast<long>(alpha.size())) << "and so is the background";
    EXPECT_EQ(exr.strings.at("Camera2World"), MatrixToString(s.scene().m_Camera.Camera2World.m));
}
