/*
 * Tests how the camera preset exports training data. It writes a sphere of camera poses into a
 * motion file, then turns those poses into JSON transform files for instant-NGP and for a
 * Blender-style 3DGS layout; the NerfStudio path only checks its inputs. Each test makes a project
 * folder in a temporary directory and writes the motion file, either through WriteNeRFSphereMotion
 * or by hand. It then runs an exporter and reads the outputs back with the support helpers, which
 * parse the files on their own. All exporters share one signature, so the table-driven tests call
 * them through member pointers. Every refusal must log exactly one error, return false and leave
 * no new file behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/DeepLearning/NeRFTransforms.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "TrainingDataTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using MorvaneTest::Parse;
using MorvaneTest::ParsedLine;
using MorvaneTest::TempDir;
using json = nlohmann::json;
using Messages = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The project folder as the dispatch forms it, and its motion file.
struct Project {
    TempDir dir;
    std::string folder() const { return dir.path().string() + "/"; }
    std::string motion() const { return folder() + "/Motion.txt"; }
    std::string file(const std::string& name) const { return dir.file(name); }
    // json::parse throws on malformed text, so a broken output file fails the calling test.
    json Json(const std::string& name) const { return json::parse(MorvaneTest::ReadFile(file(name))); }
};

bool WriteSphere(const ScenePreset& scene, const Project& p) {
    // Writes the sphere poses to folder + "/Motion.txt" and returns the writer's success flag.
    return scene.m_CameraPreset.WriteNeRFSphereMotion(scene, p.folder(), "/Motion.txt");
}

// 4 x 4 matrix of a JSON "transform_matrix".
void ExpectMatrix(const json& m, const std::vector<std::vector<double>>& expected, double tolerance) {
    // An ASSERT in a void helper returns from the helper only, so the calling test carries on with
    // its remaining checks.
    ASSERT_EQ(m.size(), 4u);
    for (size_t r = 0; r < 4; ++r) {
        ASSERT_EQ(m[r].size(), 4u);
        for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(m[r][c].get<double>(), expected[r][c], tolerance) << r << "," << c;
    }
}

// The vertical angle is computed in float, from Fov 29 with the float constant 3.1415925f, and
// only then widened. The exact EXPECT_EQ checks below pass only if the exporter produces this same
// double.
const double kAngleY = static_cast<double>(29.0f * 3.1415925f / 180.0f);
// The horizontal angle comes from the vertical one and the default 1024 x 768 film: 29° gives
// tan(0.2531) ≈ 0.2586, times 4/3 ≈ 0.3448, and 2·atan of that ≈ 0.664 rad.
const double kAngleX = 2.0 * std::atan(1024.0 * std::tan(kAngleY / 2.0) / 768.0);

}  // namespace

// With the default steps, latitudes run 0..180 in steps of 30 and longitudes 0..300 in steps of
// 60. Each pole gets one pose and each of the five inner rings gets six, so 1 + 30 + 1 grid poses
// plus the camera's own pose make 33 lines.
TEST(NeRFSphereMotion, GridRunsFromPoleToPoleAndEndsWithTheCamera) {
    Project p;
    ScenePreset scene;
    scene.m_CameraPreset.rotateXY = float2{3, 4};
    // CapturedErrors runs the lambda and returns the error lines it logged; an empty result means
    // nothing was reported.
    ASSERT_TRUE(CapturedErrors([&] { EXPECT_TRUE(WriteSphere(scene, p)); }).empty());
    const std::vector<std::string> lines = MorvaneTest::FileLines(p.file("Motion.txt"));
    ASSERT_EQ(lines.size(), 33u);

    std::vector<std::string> names;
    for (const std::string& line : lines) {
        const ParsedLine l = Parse(line);
        // Nine words per line: a key with two angles, a key with three coordinates, and a key with
        // the image name.
        ASSERT_EQ(l.words.size(), 9u);
        EXPECT_EQ(l.words[0], "CameraRotateXY");
        EXPECT_EQ(l.words[3], "CameraTranslate");
        EXPECT_EQ(l.words[7], "CurrentImageName");
        names.push_back(l.words[8]);
    }
    std::vector<std::string> expected = {"nerf_img_rotateXY[0,0]"};
    for (int lat : {30, 60, 90, 120, 150})
        for (int lon : {0, 60, 120, 180, 240, 300})
            expected.push_back("nerf_img_rotateXY[" + std::to_string(lat) + "," + std::to_string(lon) + "]");
    expected.push_back("nerf_img_rotateXY[180,0]");
    expected.push_back("origin_pos_img");
    EXPECT_EQ(names, expected);

    const ParsedLine south = Parse(lines[0]);
    // The latitude angle is lat − 90, and the y position is 120·sin of that angle. Latitude 0
    // therefore gives rotate x −90 and y −120, latitude 30 gives −120·sin 60° ≈ −103.92, and
    // latitude 180 gives +120.
    EXPECT_NEAR(south.number(1), -90.0f, 1e-3f);
    // At both poles the second angle is written exactly as 0.000000, whatever the longitude.
    EXPECT_EQ(south.words[2], "0.000000") << "pole rule";
    EXPECT_NEAR(south.number(5), -120.0f, 1e-3f);
    const ParsedLine second = Parse(lines[1]);
    EXPECT_NEAR(second.number(5), -120.0 * std::sin(M_PI / 3), 1e-3) << "latitude angle -60";
    EXPECT_NEAR(Parse(lines[31]).number(5), 120.0f, 1e-3f);
    EXPECT_EQ(Parse(lines[31]).words[2], "0.000000");
    for (size_t i = 0; i < 32; ++i) {
        const ParsedLine l = Parse(lines[i]);
        EXPECT_NEAR(std::sqrt(l.number(4) * l.number(4) + l.number(5) * l.number(5) + l.number(6) * l.number(6)),
                    120.0f, 1e-3f);
        const float2 a = LookAtRotateXY(float3{l.number(4), l.number(5), l.number(6)}, true);
        EXPECT_NEAR(l.number(1), a.x, 2e-3f) << i;
    }
    // The last line comes from the preset's rotateXY {3, 4} and its default translate (0, 0,
    // −120), and keeps a trailing blank after the name.
    EXPECT_EQ(lines[32],
              "CameraRotateXY 3.000000 4.000000 CameraTranslate 0.000000 0.000000 -120.000000 "
              "CurrentImageName origin_pos_img ");
}

TEST(NeRFSphereMotion, StepsThatDoNotFitTheGrid) {
    {
        // A latitude step that does not divide 180 leaves one ring: two single poses.
        Project p;
        ScenePreset scene;
        // With step 100, the ring at latitude 100 has angle 100 − 90 = +10, which puts y at
        // 120·sin 10° ≈ 20.84.
        scene.m_CameraPreset.NeRFLatitudeStep = 100;
        ASSERT_TRUE(WriteSphere(scene, p));
        const std::vector<std::string> lines = MorvaneTest::FileLines(p.file("Motion.txt"));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(Parse(lines[0]).words[8], "nerf_img_rotateXY[0,0]");
        EXPECT_EQ(Parse(lines[1]).words[8], "nerf_img_rotateXY[100,0]");
        EXPECT_NEAR(Parse(lines[1]).number(5), 120.0 * std::sin(10.0 * M_PI / 180.0), 1e-3) << "latitude angle +10";
    }
    // A step of 0 would divide by zero; it is refused and nothing is written.
    for (const int2 steps : {int2{0, 60}, int2{30, 0}, int2{-30, 60}}) {
        Project p;
        ScenePreset scene;
        scene.m_CameraPreset.NeRFLatitudeStep = steps.x;
        scene.m_CameraPreset.NeRFLongitudeStep = steps.y;
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = WriteSphere(scene, p); }).size(), 1u);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(fs::exists(p.file("Motion.txt")));
    }
    {
        Project p;
        ScenePreset scene;
        bool ok = true;
        // The folder named here does not exist, so the motion file cannot be opened; the exact
        // message is compared.
        EXPECT_EQ(CapturedErrors([&] { ok = scene.m_CameraPreset.WriteNeRFSphereMotion(scene, p.file("none"), "M"); }),
                  Messages{"Failed to open file"});
        EXPECT_FALSE(ok);
    }
}

TEST(NeRFTransforms, InstantNGPFileNormalisesThePositions) {
    Project p;
    auto scene = MorvaneTest::SceneWithVolume();
    ASSERT_TRUE(WriteSphere(*scene, p));
    ASSERT_TRUE(CapturedErrors([&] {
                    EXPECT_TRUE(scene->m_CameraPreset.WriteInstantNGPTransforms(*scene, p.motion(), p.folder()));
                }).empty());
    const std::string text = MorvaneTest::ReadFile(p.file("transforms_insta ntNGP.json"));
    // rfind(..., 0) == 0 is a prefix test. It fixes the four-space indentation and makes
    // aabb_scale the first key.
    EXPECT_EQ(text.rfind("{\n    \"aabb_scale\": 1,\n    \"camera_angle_x\": ", 0), 0u) << text.substr(0, 80);
    EXPECT_EQ(text.back(), '}');
    const json j = json::parse(text);
    // Both angles are compared with no tolerance, against the float-derived constants above.
    EXPECT_EQ(j["camera_angle_x"].get<double>(), kAngleX);
    EXPECT_EQ(j["camera_angle_y"].get<double>(), kAngleY);
    EXPECT_EQ(j["h"], 768);
    EXPECT_EQ(j["w"], 1024);
    EXPECT_EQ(j["is_fisheye"], false);
    EXPECT_EQ(j["normal_mts_args"], true);
    // The 33 motion lines give 32 frames: the last line, origin_pos_img, gets no frame.
    ASSERT_EQ(j["frames"].size(), 32u) << "the camera's own pose is left out";
    EXPECT_EQ(j["frames"][0]["file_path"], "nerf_img_rotateXY[0,0].png");
    EXPECT_EQ(j["frames"][31]["file_path"], "nerf_img_rotateXY[180,0].png");

    // Every frame sits at distance 120 / 165 from the centre of the unit cube,
    // and the matrix file holds the same frames before the change of axes.
    const std::vector<std::string> before = MorvaneTest::FileLines(p.file("transform_matrices_before.txt"));
    ASSERT_EQ(before.size(), 32u);
    for (size_t k = 0; k < 32; ++k) {
        const json& m = j["frames"][k]["transform_matrix"];
        // The translation column minus the cube centre 0.5 gives each frame's offset. Poses at
        // radius 120 scaled by 1/165 lie about 0.7273 from (0.5, 0.5, 0.5).
        const double dx = m[0][3].get<double>() - 0.5, dy = m[1][3].get<double>() - 0.5, dz = m[2][3].get<double>() - 0.5;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 120.0 / 165.0, 1e-5) << k;
        const ParsedLine row = Parse(before[k]);
        ASSERT_EQ(row.words.size(), 16u);
        // The matrix file holds 16 numbers per frame in row-major order. Against the JSON, the x
        // and z rotation columns flip sign, while the y column and the translation match.
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(row.number(4 * r + 0), -m[r][0].get<double>(), 1e-6);
            EXPECT_NEAR(row.number(4 * r + 1), m[r][1].get<double>(), 1e-6);
            EXPECT_NEAR(row.number(4 * r + 2), -m[r][2].get<double>(), 1e-6);
            EXPECT_NEAR(row.number(4 * r + 3), m[r][3].get<double>(), 1e-6);
        }
    }
}

TEST(NeRFTransforms, FramesLookAtTheVolumeInTheLoadersConvention) {
    // A camera at (0, 0, -120) with angles (0, 0) looks along +z. NeRF-style
    // loaders look along the frame's -z axis with x to the right, y up.
    Project p;
    auto scene = MorvaneTest::SceneWithVolume();
    MorvaneTest::WriteFile(p.file("Motion.txt"),
                           "CameraRotateXY 0 0 CameraTranslate 0 0 -120 \r\nCameraRotateXY 0 0 CameraTranslate 0 0 -1 \r\n");
    ASSERT_TRUE(scene->m_CameraPreset.WriteInstantNGPTransforms(*scene, p.motion(), p.folder()));
    const json ngp = p.Json("transforms_insta ntNGP.json");
    ASSERT_EQ(ngp["frames"].size(), 1u);
    // A pose without a CurrentImageName takes "img_" plus its line index.
    EXPECT_EQ(ngp["frames"][0]["file_path"], "img_0.png") << "no name in the file: the replay's name";
    ExpectMatrix(ngp["frames"][0]["transform_matrix"],
                 {{-1, 0, 0, 0.5}, {0, 1, 0, 0.5}, {0, 0, -1, 0.5 - 120.0 / 165.0}, {0, 0, 0, 1}}, 1e-7);
    // This exact check fixes the float steps: 1/165 in float, times −120, plus 0.5.
    EXPECT_EQ(ngp["frames"][0]["transform_matrix"][2][3].get<double>(),
              static_cast<double>(1.0f / 165.0f * -120.0f + 0.5f));

    // The Blender export writes identical text to the train file and the test file.
    ASSERT_TRUE(scene->m_CameraPreset.Write3DGSBlenderTransforms(*scene, p.motion(), p.folder()));
    const std::string train = MorvaneTest::ReadFile(p.file("transforms_train.json"));
    EXPECT_EQ(train, MorvaneTest::ReadFile(p.file("transforms_test.json")));
    const json blender = json::parse(train);
    // Only three top-level keys: camera_angle_x, camera_angle_y and frames.
    EXPECT_EQ(blender.size(), 3u) << blender.dump();
    EXPECT_EQ(blender["camera_angle_x"].get<double>(), kAngleX);
    // Blender frame paths carry no ".png" extension.
    EXPECT_EQ(blender["frames"][0]["file_path"], "img_0");
    ExpectMatrix(blender["frames"][0]["transform_matrix"],
                 {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -120}, {0, 0, 0, 1}}, 0.0);
    // Entries that come from negating 0 print as "-0.0" and must stay in the text.
    EXPECT_NE(train.find("-0.0"), std::string::npos) << "negated zeros are kept";
    // The Blender export rewrites the matrix file with the raw pose: identity rotation,
    // translation −120, and a trailing blank.
    EXPECT_EQ(MorvaneTest::FileLines(p.file("transform_matrices_before.txt")),
              std::vector<std::string>{"1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 "
                                       "0.000000 0.000000 1.000000 -120.000000 0.000000 0.000000 0.000000 1.000000 "});
}

TEST(NeRFTransforms, BlenderFilesOfTheSphereGrid) {
    Project p;
    ScenePreset scene;
    scene.m_FilmPreset.width = 640;
    scene.m_FilmPreset.height = 480;
    scene.m_CameraPreset.Fov = 45;
    ASSERT_TRUE(WriteSphere(scene, p));
    ASSERT_TRUE(scene.m_CameraPreset.Write3DGSBlenderTransforms(scene, p.motion(), p.folder()));
    const json j = p.Json("transforms_train.json");
    ASSERT_EQ(j["frames"].size(), 32u);
    // Frame 0 is the pole and frames 1..6 are ring 30 at longitudes 0..300, so index 5 is
    // longitude 240.
    EXPECT_EQ(j["frames"][5]["file_path"], "nerf_img_rotateXY[30,240]");
    const double a = static_cast<double>(45.0f * 3.1415925f / 180.0f);
    // The same formula applied to the 640 x 480 film and Fov 45.
    EXPECT_EQ(j["camera_angle_x"].get<double>(), 2.0 * std::atan(640.0 * std::tan(a / 2.0) / 480.0));
    EXPECT_EQ(j["camera_angle_y"].get<double>(), a);
    EXPECT_EQ(MorvaneTest::FileLines(p.file("transform_matrices_before.txt")).size(), 32u);
}

TEST(NeRFTransforms, OnePoseGivesNoFrame) {
    Project p;
    auto scene = MorvaneTest::SceneWithVolume();
    MorvaneTest::WriteFile(p.file("Motion.txt"), "CameraRotateXY 0 0 CameraTranslate 0 0 -120 CurrentImageName a \r\n");
    ASSERT_TRUE(scene->m_CameraPreset.WriteInstantNGPTransforms(*scene, p.motion(), p.folder()));
    ASSERT_TRUE(scene->m_CameraPreset.Write3DGSBlenderTransforms(*scene, p.motion(), p.folder()));
    // A single pose is the camera's own line, so both files are still written but hold an empty
    // frames array.
    EXPECT_EQ(p.Json("transforms_insta ntNGP.json")["frames"], json::array());
    EXPECT_EQ(p.Json("transforms_train.json")["frames"], json::array());
}

TEST(NeRFTransforms, NerfStudioOnlyChecks) {
    Project p;
    ScenePreset scene;
    MorvaneTest::WriteFile(p.file("Motion.txt"), "not a motion file");
    EXPECT_TRUE(CapturedErrors([&] {
                    EXPECT_TRUE(scene.m_CameraPreset.WriteNerfStudioData(scene, p.motion(), p.folder()));
                }).empty());
    // Only Motion.txt sits in the folder: the garbage motion text is not parsed, and the result is
    // still true.
    EXPECT_EQ(std::distance(fs::directory_iterator(p.dir.path()), fs::directory_iterator()), 1) << "nothing written";

    // A missing project folder one level deep is created.
    const std::string project = p.file("new");
    // The one-level-deep project folder is created even though the export then fails on the
    // missing motion file.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(scene.m_CameraPreset.WriteNerfStudioData(scene, project + "/Motion.txt", project)); }),
              Messages{"motionFile is not exist!"});
    EXPECT_TRUE(fs::is_directory(project));
}

namespace {

using Exporter = bool (CameraPreset::*)(const ScenePreset&, const std::string&, const std::string&) const;

struct ExporterCase {
    const char* name;
    Exporter exporter;
    // Marks the exporters that parse the motion file; NerfStudio only checks that the file exists.
    bool readsPoses;
};

const ExporterCase kExporters[] = {
    {"instant-NGP", &CameraPreset::WriteInstantNGPTransforms, true},
    {"NerfStudio", &CameraPreset::WriteNerfStudioData, false},
    {"3DGS-Json", &CameraPreset::Write3DGSBlenderTransforms, true},
};

// Runs an exporter on the project; its result and error lines.
Messages Export(const ExporterCase& c, const ScenePreset& scene, const std::string& motion, const std::string& folder,
                bool& ok) {
    // The exporter's result goes out through ok, and the error lines captured during the call are
    // returned.
    return CapturedErrors([&] { ok = (scene.m_CameraPreset.*c.exporter)(scene, motion, folder); });
}

size_t FilesIn(const fs::path& folder) {
    // Counts direct entries only; subfolders are not searched.
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(NeRFTransforms, RefusalsLeaveNothingWritten) {
    struct Case {
        const char* what;
        std::string motionText;  // empty: no motion file
        bool nested;             // project folder two levels below an existing one
        std::string error;       // expected message (prefix)
        bool posesOnly;          // only for the exporters that read poses
    };
    const Case cases[] = {
        {"no project folder", "", true, "Cannot generate output dir", false},
        {"no motion file", "", false, "motionFile is not exist!", false},
        {"unknown token", "CameraRotateXY 0 0 CameraTranslate 0 0 -1 Zoom 2 \r\n", false, "Error token: Zoom", true},
        {"unpaired keys", "CameraTranslate 0 0 -1 \r\n", false, "The size of translates is not equal to rotates!", true},
        // A self-rotation file kept by answering No holds no camera pose.
        {"no camera pose", "VolumeRotateXY 0.000000 1.000000 \r\n", false, "The motion file holds no camera pose: ",
         true},
    };
    for (const ExporterCase& e : kExporters) {
        for (const Case& c : cases) {
            // Parse-error cases are skipped for NerfStudio, which accepts any motion text.
            if (c.posesOnly && !e.readsPoses) continue;
            SCOPED_TRACE(std::string(e.name) + ": " + c.what);
            TempDir dir;
            auto scene = MorvaneTest::SceneWithVolume();
            // The nested folder has no trailing slash, while the flat one keeps "/" as folder()
            // does.
            const std::string folder = c.nested ? dir.file("a/b") : dir.path().string() + "/";
            if (!c.motionText.empty()) MorvaneTest::WriteFile(dir.file("Motion.txt"), c.motionText);
            const size_t before = FilesIn(dir.path());
            bool ok = true;
            const Messages errors = Export(e, *scene, folder + "/Motion.txt", folder, ok);
            EXPECT_FALSE(ok);
            ASSERT_EQ(errors.size(), 1u);
            // A prefix match, because the "no camera pose" message goes on after its colon.
            EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
            // The file count in the temporary folder is unchanged: no folder and no output was
            // left behind.
            EXPECT_EQ(FilesIn(dir.path()), before);
        }
    }
}

TEST(NeRFTransforms, InstantNGPRefusesAVolumeWithoutExtent) {
    const float3 spacings[] = {{0, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 1, 1},
                               {std::numeric_limits<float>::infinity(), 1, 1}};
    // A zero, NaN or infinite spacing is refused with one error, and neither output file appears.
    for (const float3& spacing : spacings) {
        Project p;
        auto scene = MorvaneTest::SceneWithVolume();
        scene->m_MedicalVolumeDataPreset.LoadedSpacing = spacing;
        ASSERT_TRUE(WriteSphere(*scene, p));
        bool ok = true;
        const Messages errors = CapturedErrors([&] { ok = scene->m_CameraPreset.WriteInstantNGPTransforms(*scene, p.motion(), p.folder()); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_FALSE(fs::exists(p.file("transforms_insta ntNGP.json")));
        EXPECT_FALSE(fs::exists(p.file("transform_matrices_before.txt")));
    }
}

TEST(NeRFTransforms, OutputsThatCannotBeWrittenAreReported) {
    const struct {
        Exporter exporter;
        const char* blocked;
    } cases[] = {
        {&CameraPreset::WriteInstantNGPTransforms, "transforms_insta ntNGP.json"},
        {&CameraPreset::WriteInstantNGPTransforms, "transform_matrices_before.txt"},
        {&CameraPreset::Write3DGSBlenderTransforms, "transforms_train.json"},
        {&CameraPreset::Write3DGSBlenderTransforms, "transforms_test.json"},
        {&CameraPreset::Write3DGSBlenderTransforms, "transform_matrices_before.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        Project p;
        auto scene = MorvaneTest::SceneWithVolume();
        ASSERT_TRUE(WriteSphere(*scene, p));
        // A directory with the output's name makes opening that file for writing fail.
        fs::create_directory(p.file(c.blocked));  // a folder in the way of the file
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = (scene->m_CameraPreset.*c.exporter)(*scene, p.motion(), p.folder()); }),
                  Messages{"Cannot write to file: " + p.folder() + "/" + c.blocked});
        EXPECT_FALSE(ok);
    }
}

TEST(NeRFTransforms, ImageNameThatIsNotUtf8FailsTheExport) {
    for (Exporter exporter : {&CameraPreset::WriteInstantNGPTransforms, &CameraPreset::Write3DGSBlenderTransforms}) {
        Project p;
        auto scene = MorvaneTest::SceneWithVolume();
        MorvaneTest::WriteFile(p.file("Motion.txt"),
                               "CameraRotateXY 0 0 CameraTranslate 0 0 -120 CurrentImageName bad\xff\xfe \r\n"
                               "CameraRotateXY 0 0 CameraTranslate 0 0 -120 \r\n");
        bool ok = true;
        const Messages errors = CapturedErrors([&] { ok = (scene->m_CameraPreset.*exporter)(*scene, p.motion(), p.folder()); });
        EXPECT_FALSE(ok);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("UTF-8"), std::string::npos) << errors[0];
        // Only the motion file remains, so the failure leaves neither the JSON nor the matrix file
        // behind.
        EXPECT_EQ(FilesIn(p.dir.path()), 1u) << "only the motion file";
    }
}

TEST(NeRFTransforms, MatrixRowsAsNestedLists) {
    const float m[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    // Row r of the array becomes rows[r], in the same column order.
    const std::vector<std::vector<float>> rows = MatrixToNestedVector(m);
    EXPECT_EQ(rows, (std::vector<std::vector<float>>{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}));
}

TEST(NeRFTransforms, FilesAreTheSameUnderADecimalCommaLocale) {
    Project plain;
    auto scene = MorvaneTest::SceneWithVolume();
    ASSERT_TRUE(WriteSphere(*scene, plain));
    ASSERT_TRUE(scene->m_CameraPreset.WriteInstantNGPTransforms(*scene, plain.motion(), plain.folder()));
    ASSERT_TRUE(scene->m_CameraPreset.Write3DGSBlenderTransforms(*scene, plain.motion(), plain.folder()));

    // The first set of files is written under the default locale. This object switches to a
    // comma-decimal locale before the same scene is written again.
    MorvaneTest::CommaDecimalLocale german;
    MORVANE_REQUIRE_COMMA_LOCALE(german);
    Project p;
    ASSERT_TRUE(WriteSphere(*scene, p));
    ASSERT_TRUE(scene->m_CameraPreset.WriteInstantNGPTransforms(*scene, p.motion(), p.folder()));
    ASSERT_TRUE(scene->m_CameraPreset.Write3DGSBlenderTransforms(*scene, p.motion(), p.folder()));
    for (const char* name : {"Motion.txt", "transforms_insta ntNGP.json", "transforms_train.json",
                             "transform_matrices_before.txt"}) {
        EXPECT_EQ(MorvaneTest::ReadFile(p.file(name)), MorvaneTest::ReadFile(plain.file(name))) << name;
    }
}
