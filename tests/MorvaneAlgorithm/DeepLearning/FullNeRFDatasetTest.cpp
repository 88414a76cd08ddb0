/*
 * Tests WriteFullNeRFDataset, which writes a motion file of camera poses, a file of normalised
 * pose matrices and 25 transforms JSON files, one for each pair of angular steps. The first test
 * reads these files back against a scene from SceneWithVolume. It checks line counts, frame counts
 * per file, the shared camera fields and the matrix convention. The second test checks each
 * refusal by its logged message and by what is left on disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "TrainingDataTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using MorvaneTest::CaptureLog;
using MorvaneTest::Parse;
using MorvaneTest::ParsedLine;
using MorvaneTest::TempDir;
using json = nlohmann::json;
using Messages = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Angular steps in degrees; each ordered pair names one transforms file, 5 x 5 = 25 in all.
const int kSteps[] = {20, 30, 45, 60, 90};

std::string TransformsName(int a, int b) {
    return "transforms_[" + std::to_string(a) + "," + std::to_string(b) + "].json";
}

// Counts direct entries, files and folders alike, without descending into subfolders.
size_t FilesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(FullNeRFDataset, WritesThePoseSetAndTwentyFiveSubGrids) {
    TempDir dir;
    auto scene = MorvaneTest::SceneWithVolume();
    const std::string project = dir.file("project");  // created by the writer
    bool ok = false;
    const MorvaneTest::CapturedLog log =
        CaptureLog([&] { ok = scene->m_CameraPreset.WriteFullNeRFDataset(*scene, project, "/Motion.txt"); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(log.errors, Messages{"Error index found: 164"});

    const std::vector<std::string> motion = MorvaneTest::FileLines(project + "/Motion.txt");
    // 266 poses plus a closing line that puts the camera back at the origin pose, z = -120.
    ASSERT_EQ(motion.size(), 267u);
    // Word 8 is the image name, after a key, two angles, a key, three coordinates and a key.
    EXPECT_EQ(Parse(motion[0]).words.at(8), "nerf_img_rotateXY[0,0]");
    EXPECT_EQ(Parse(motion[1]).words.at(8), "nerf_img_rotateXY[20,0]");
    EXPECT_EQ(Parse(motion[2]).words.at(8), "nerf_img_rotateXY[20,20]");
    EXPECT_EQ(Parse(motion[265]).words.at(8), "nerf_img_rotateXY[180,0]");
    EXPECT_EQ(motion[266],
              "CameraRotateXY 0.000000 0.000000 CameraTranslate 0.000000 0.000000 -120.000000 "
              "CurrentImageName origin_pos_img ");
    // The motion file keeps the raw positions at the camera's distance.
    EXPECT_NEAR(Parse(motion[0]).number(5), -120.0f, 1e-3f);

    // The matrix file holds the normalised positions: 1 / (300 * 0.5) here.
    const std::vector<std::string> matrices = MorvaneTest::FileLines(project + "/transform_matrices_before.txt");
    // One row-major 4 x 4 matrix per pose, with no line for the origin pose; words 3, 7 and 11 are
    // the translation.
    ASSERT_EQ(matrices.size(), 266u);
    const ParsedLine south = Parse(matrices[0]);
    ASSERT_EQ(south.words.size(), 16u);
    EXPECT_NEAR(south.number(3), 0.5f, 1e-6f);
    // Pose [0,0] sits at y = -120, so its row-1 translation is 0.5 - 120/150 = -0.3; x and z are 0
    // and map to 0.5.
    EXPECT_NEAR(south.number(7), 0.5f - 120.0f / 150.0f, 1e-6f);
    EXPECT_NEAR(south.number(11), 0.5f, 1e-6f);

    // Rows follow the first step and columns the second; [90,90] in the last cell holds 6 frames,
    // the two poles and four longitudes at latitude 90.
    const int frames[5][5] = {{146, 66, 66, 50, 34},
                              {56, 26, 26, 20, 14},
                              {56, 26, 26, 20, 14},
                              {38, 18, 18, 14, 10},
                              {20, 10, 10, 8, 6}};
    // The 25 transforms files plus the motion file and the matrix file.
    EXPECT_EQ(FilesIn(project), 27u);
    for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b) {
            SCOPED_TRACE(TransformsName(kSteps[a], kSteps[b]));
            const json j = json::parse(MorvaneTest::ReadFile(project + "/" + TransformsName(kSteps[a], kSteps[b])));
            EXPECT_EQ(j["frames"].size(), static_cast<size_t>(frames[a][b]));
            EXPECT_EQ(j["aabb_scale"], 2);
            EXPECT_EQ(j["h"], 768);
            EXPECT_EQ(j["w"], 1024);
            EXPECT_TRUE(j.contains("camera_angle_x"));
            // 29 degrees converted with 3.1415925 in float and then widened; the JSON double has
            // to equal this exactly.
            EXPECT_EQ(j["camera_angle_y"].get<double>(), static_cast<double>(29.0f * 3.1415925f / 180.0f));
        }
    }

    // [90,90]: both poles and latitude 90 at four longitudes, each matrix that of
    // its pose (normalised, in the loaders' convention).
    const json j = json::parse(MorvaneTest::ReadFile(project + "/" + TransformsName(90, 90)));
    std::vector<std::string> paths;
    for (const json& f : j["frames"]) paths.push_back(f["file_path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{"nerf_img_rotateXY[0,0].png", "nerf_img_rotateXY[90,0].png",
                                                "nerf_img_rotateXY[90,90].png", "nerf_img_rotateXY[90,180].png",
                                                "nerf_img_rotateXY[90,270].png", "nerf_img_rotateXY[180,0].png"}));
    // Against the matrix file, columns 0 and 2 of the rotation are negated while column 1 and the
    // translation are copied.
    const json& m = j["frames"][0]["transform_matrix"];
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(m[r][0].get<double>(), -south.number(4 * r + 0), 1e-6);
        EXPECT_NEAR(m[r][1].get<double>(), south.number(4 * r + 1), 1e-6);
        EXPECT_NEAR(m[r][2].get<double>(), -south.number(4 * r + 2), 1e-6);
        EXPECT_NEAR(m[r][3].get<double>(), south.number(4 * r + 3), 1e-6);
    }

    // [30,30]: no ring at 30 or 150; the others keep the longitudes the set has.
    const json j30 = json::parse(MorvaneTest::ReadFile(project + "/" + TransformsName(30, 30)));
    std::set<std::string> names;
    for (const json& f : j30["frames"]) names.insert(f["file_path"].get<std::string>());
    EXPECT_EQ(names.size(), 26u);
    EXPECT_EQ(names.count("nerf_img_rotateXY[30,0].png"), 0u);
    EXPECT_EQ(names.count("nerf_img_rotateXY[60,30].png"), 0u);
    EXPECT_EQ(names.count("nerf_img_rotateXY[120,300].png"), 1u);
}

TEST(FullNeRFDataset, Refusals) {
    {
        TempDir dir;
        ScenePreset scene;
        // A valid 4 x 4 x 4 volume, so the only thing that fails is the folder a/b, whose parent a
        // does not exist.
        scene.m_MedicalVolumeDataPreset.LoadedResolution = uint3{4, 4, 4};
        scene.m_MedicalVolumeDataPreset.LoadedSpacing = float3{1, 1, 1};
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = scene.m_CameraPreset.WriteFullNeRFDataset(scene, dir.file("a/b"), "/Motion.txt"); }),
                  Messages{"Cannot generate output dir"});
        EXPECT_FALSE(ok);
    }
    {
        // The motion file cannot be opened: nothing else is written.
        TempDir dir;
        auto scene = MorvaneTest::SceneWithVolume();
        // A folder named Motion.txt keeps the motion file from opening; that folder is the one
        // entry counted afterwards.
        fs::create_directory(dir.file("Motion.txt"));
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = scene->m_CameraPreset.WriteFullNeRFDataset(*scene, dir.path().string(), "/Motion.txt"); }),
                  Messages{"Failed to open file"});
        EXPECT_FALSE(ok);
        EXPECT_EQ(FilesIn(dir.path()), 1u);
    }
    {
        // No loaded volume: no extent to normalise by, and no NaN is written.
        TempDir dir;
        ScenePreset scene;
        bool ok = true;
        // Exactly one error for the missing volume, and no file at all is left.
        EXPECT_EQ(CapturedErrors([&] { ok = scene.m_CameraPreset.WriteFullNeRFDataset(scene, dir.path().string(), "/Motion.txt"); }).size(),
                  1u);
        EXPECT_FALSE(ok);
        EXPECT_EQ(FilesIn(dir.path()), 0u);
    }
    {
        // A transforms file that cannot be written is reported.
        TempDir dir;
        auto scene = MorvaneTest::SceneWithVolume();
        // A folder under this transforms name blocks one of the 25 files; its message must come
        // first among the errors.
        fs::create_directory(dir.file(TransformsName(45, 60)));
        bool ok = true;
        const Messages errors =
            CapturedErrors([&] { ok = scene->m_CameraPreset.WriteFullNeRFDataset(*scene, dir.path().string(), "/Motion.txt"); });
        EXPECT_FALSE(ok);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], "Cannot write to file: " + dir.path().string() + "/" + TransformsName(45, 60));
    }
}
