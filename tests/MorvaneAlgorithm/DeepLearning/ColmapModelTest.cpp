/*
 * Tests Write3DGSColmapModel, which turns a motion file plus per-frame point files and PNGs into a
 * COLMAP sparse model (cameras.bin, images.bin, points3D.bin under sparse/0) and an images folder.
 * ReadModel parses the three binaries on its own with FieldReader, independent of the writer, and
 * Project builds a temporary project holding the default camera's sphere-grid motion file and a
 * sparse folder, with Write capturing the logged errors and warnings. The tests cover camera
 * intrinsics, image poses whose camera centre equals the motion pose, merging and per-voxel
 * thinning of point clouds, images composited over black, fallback frame names, and the message
 * and leftover files of each failure. When a colmap executable is on PATH, its converter and
 * analyzer must also read the model back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DeepLearning/ColmapPoints3D.h"
#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "TrainingDataTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using MorvaneTest::CaptureLog;
using MorvaneTest::TempDir;
using Messages = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// ---- An independent reader of the three model files (little-endian, no padding) ----

class FieldReader {
public:
    // The whole file is held in memory; m_Pos is the read cursor, advanced by each get and
    // zeroTerminated.
    explicit FieldReader(std::string data) : m_Data(std::move(data)) {}
    template <typename T>
    T get() {
        T v{};
        // Reading past the end records a test failure, moves the cursor to the end so atEnd turns
        // true and the callers' loops stop, and returns a zero value.
        if (m_Pos + sizeof(T) > m_Data.size()) {
            ADD_FAILURE() << "read past the end at byte " << m_Pos;
            m_Pos = m_Data.size();
            return v;
        }
        // Bytes are copied as stored, with no padding between fields, so each field starts right
        // after the previous one.
        std::memcpy(&v, m_Data.data() + m_Pos, sizeof(T));
        m_Pos += sizeof(T);
        return v;
    }
    std::string zeroTerminated() {
        // A name runs up to its zero byte; the cursor skips past that byte.
        const size_t end = m_Data.find('\0', m_Pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "name without its zero byte";
            m_Pos = m_Data.size();
            return {};
        }
        std::string s = m_Data.substr(m_Pos, end - m_Pos);
        m_Pos = end + 1;
        return s;
    }
    bool atEnd() const { return m_Pos == m_Data.size(); }

private:
    std::string m_Data;
    size_t m_Pos = 0;
};

// Fields follow the order of a cameras.bin record; model stays -1 if the file is too short to
// supply it.
struct ModelCamera {
    uint32_t id = 0;
    int32_t model = -1;
    uint64_t width = 0, height = 0;
    double fx = 0, fy = 0, cx = 0, cy = 0;
};

// Fields follow the order of an images.bin record, with the variable-length name between the
// camera id and the 2-D point count.
struct ModelImage {
    uint32_t id = 0;
    double q[4] = {};  // w, x, y, z
    double t[3] = {};
    uint32_t camera = 0;
    std::string name;
    uint64_t points2D = 0;
};

// Each points3D.bin record also carries an error value and a track length after the colour;
// ReadModel checks both and does not store them.
struct ModelPoint {
    uint64_t id = 0;
    double x = 0, y = 0, z = 0;
    uint8_t rgb[3] = {};
};

struct Model {
    uint64_t cameraCount = 0;
    ModelCamera camera;
    std::vector<ModelImage> images;
    std::vector<ModelPoint> points;
    // Kept to check the byte layout: 8 bytes of count plus 51 per point (8 id + 24 position + 3
    // colour + 8 error + 8 track length).
    size_t pointsFileSize = 0;
};

Model ReadModel(const std::string& sparse) {
    Model m;
    FieldReader cameras(MorvaneTest::ReadFile(sparse + "/cameras.bin"));
    m.cameraCount = cameras.get<uint64_t>();
    m.camera.id = cameras.get<uint32_t>();
    m.camera.model = cameras.get<int32_t>();
    m.camera.width = cameras.get<uint64_t>();
    m.camera.height = cameras.get<uint64_t>();
    m.camera.fx = cameras.get<double>();
    m.camera.fy = cameras.get<double>();
    m.camera.cx = cameras.get<double>();
    m.camera.cy = cameras.get<double>();
    // One PINHOLE record with four doubles makes cameras.bin exactly 64 bytes; anything after it
    // fails here.
    EXPECT_TRUE(cameras.atEnd()) << "cameras.bin is longer than one pinhole camera";

    FieldReader images(MorvaneTest::ReadFile(sparse + "/images.bin"));
    const uint64_t count = images.get<uint64_t>();
    // The loop also stops at the end of the data, so a count larger than the records present
    // cannot run on; the size check below then reports the shortfall.
    for (uint64_t i = 0; i < count && !images.atEnd(); ++i) {
        ModelImage im;
        im.id = images.get<uint32_t>();
        for (double& v : im.q) v = images.get<double>();
        for (double& v : im.t) v = images.get<double>();
        im.camera = images.get<uint32_t>();
        im.name = images.zeroTerminated();
        im.points2D = images.get<uint64_t>();
        m.images.push_back(im);
    }
    EXPECT_EQ(m.images.size(), count);
    EXPECT_TRUE(images.atEnd()) << "images.bin holds more than its images";

    const std::string pointsData = MorvaneTest::ReadFile(sparse + "/points3D.bin");
    m.pointsFileSize = pointsData.size();
    FieldReader points(pointsData);
    const uint64_t pointCount = points.get<uint64_t>();
    for (uint64_t i = 0; i < pointCount && !points.atEnd(); ++i) {
        ModelPoint p;
        p.id = points.get<uint64_t>();
        p.x = points.get<double>();
        p.y = points.get<double>();
        p.z = points.get<double>();
        for (uint8_t& c : p.rgb) c = points.get<uint8_t>();
        // Each point must have error 0 and an empty track.
        EXPECT_EQ(points.get<double>(), 0.0);
        EXPECT_EQ(points.get<uint64_t>(), 0u) << "no track";
        m.points.push_back(p);
    }
    EXPECT_TRUE(points.atEnd());
    return m;
}

// Row-major rotation matrix of a unit quaternion (w, x, y, z).
void RotationOf(const double q[4], double r[3][3]) {
    // Dividing by the norm first lets a quaternion that is not exactly unit length still give a
    // rotation matrix.
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - w * z);
    r[0][2] = 2 * (x * z + w * y);
    r[1][0] = 2 * (x * y + w * z);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - w * x);
    r[2][0] = 2 * (x * z - w * y);
    r[2][1] = 2 * (y * z + w * x);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

// A project with the sphere-grid motion file of the default camera (33 poses)
// and the sparse/0 folder the training-data panel creates.
struct Project {
    TempDir dir;
    // A scene with a loaded volume; the constructor then writes the 33-pose sphere-grid motion
    // file for it.
    std::unique_ptr<ScenePreset> scene = MorvaneTest::SceneWithVolume();
    Project() {
        // Only "sparse" is made here; the failure case that removes it shows the writer then
        // cannot create sparse/0.
        fs::create_directories(dir.path() / "sparse");
        EXPECT_TRUE(scene->m_CameraPreset.WriteNeRFSphereMotion(*scene, folder(), "/Motion.txt"));
    }
    std::string folder() const { return dir.path().string() + "/"; }
    // The folder's trailing "/" plus "/Motion.txt" makes a doubled slash, which also shows in the
    // expected error texts below.
    std::string motion() const { return folder() + "/Motion.txt"; }
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string sparse() const { return dir.file("sparse/0"); }
    // Both message lists are optional; pass a pointer only for the ones a test compares.
    bool Write(Messages* errors = nullptr, Messages* warnings = nullptr) {
        bool ok = false;
        const MorvaneTest::CapturedLog log =
            CaptureLog([&] { ok = scene->m_CameraPreset.Write3DGSColmapModel(*scene, motion(), folder()); });
        if (errors) *errors = log.errors;
        if (warnings) *warnings = log.warnings;
        return ok;
    }
};

double ExpectedFocal(double height, float fov) {
    // The angle is rounded to float with the constant 3.1415925f before the tangent is taken in
    // double; the camera test allows only 1e-12 relative error, so this rounding matters.
    const float a = fov * 3.1415925f / 180.0f;
    return height / (2.0 * std::tan(static_cast<double>(a) / 2.0));
}

}  // namespace

TEST(ColmapModel, CameraAndImagesOfTheSphereGrid) {
    Project p;
    Messages errors, warnings;
    ASSERT_TRUE(p.Write(&errors, &warnings));
    EXPECT_TRUE(errors.empty());
    // Nothing was rendered yet: every point file and image is missing.
    EXPECT_EQ(warnings, (Messages{"Missing 32 points3D files, please regenerate", "Missing 33 image files, please regenerate"}));

    const Model m = ReadModel(p.sparse());
    EXPECT_EQ(m.cameraCount, 1u);
    EXPECT_EQ(m.camera.id, 1u);
    EXPECT_EQ(m.camera.model, 1) << "PINHOLE";
    EXPECT_EQ(m.camera.width, 1024u);
    EXPECT_EQ(m.camera.height, 768u);
    EXPECT_NEAR(m.camera.fx, ExpectedFocal(768, 29.0f), 1e-12 * m.camera.fx);
    // Square pixels: fy equals fx, and the principal point is the centre of 1024×768.
    EXPECT_EQ(m.camera.fy, m.camera.fx);
    EXPECT_EQ(m.camera.cx, 512.0);
    EXPECT_EQ(m.camera.cy, 384.0);

    MotionPoses poses;
    ASSERT_TRUE(ReadMotionFile(p.file("Motion.txt"), poses));
    // The last motion pose gives no image entry, so 33 poses make 32 images.
    ASSERT_EQ(m.images.size(), 32u);
    for (size_t k = 0; k < m.images.size(); ++k) {
        const ModelImage& im = m.images[k];
        // Ids run from 1 in motion-file order, and each name is the pose name plus ".png".
        EXPECT_EQ(im.id, k + 1);
        EXPECT_EQ(im.camera, 1u);
        EXPECT_EQ(im.name, poses.names[k] + ".png");
        EXPECT_EQ(im.points2D, 0u);
        // The camera centre -R^T t is the pose's position.
        double r[3][3];
        RotationOf(im.q, r);
        for (int i = 0; i < 3; ++i) {
            // Column i of R dotted with t, negated, gives coordinate i of the camera centre -Rᵀt.
            const double c = -(r[0][i] * im.t[0] + r[1][i] * im.t[1] + r[2][i] * im.t[2]);
            const float expected = i == 0 ? poses.translations[k].x : (i == 1 ? poses.translations[k].y : poses.translations[k].z);
            EXPECT_NEAR(c, expected, 1e-3) << "image " << k << " axis " << i;
        }
    }
    // 8 bytes is the point count alone, so with no point files the cloud is empty.
    EXPECT_EQ(m.pointsFileSize, 8u) << "no point files: an empty cloud";
}

TEST(ColmapModel, CameraInFrontOfTheVolumeHasAHalfTurnAboutZ) {
    Project p;
    MorvaneTest::WriteFile(p.file("Motion.txt"),
                           "CameraRotateXY 0 0 CameraTranslate 0 0 -120 CurrentImageName front \r\n"
                           "CameraRotateXY 0 0 CameraTranslate 0 0 -120 CurrentImageName origin_pos_img \r\n");
    ASSERT_TRUE(p.Write());
    const Model m = ReadModel(p.sparse());
    ASSERT_EQ(m.images.size(), 1u);
    // Quaternion (0, 0, 0, 1) is a half turn about z, R = diag(-1, -1, 1); then -Rᵀt = -(0, 0,
    // 120) = (0, 0, -120), the pose's position.
    const double q[4] = {0, 0, 0, 1}, t[3] = {0, 0, 120};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.images[0].q[i], q[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.images[0].t[i], t[i]) << i;
    EXPECT_EQ(m.images[0].name, "front.png");
}

TEST(ColmapModel, PointFilesAreMergedAndThinned) {
    Project p;
    // Voxel size 0.25, the smallest spacing component, as the trailing comment states.
    p.scene->m_MedicalVolumeDataPreset.LoadedSpacing = float3{0.5f, 0.25f, 1.0f};  // voxel 0.25
    p.scene->m_DL_GenerateImageDataPreset.maxPointsPerVoxel = 1;
    // Two frames' clouds; the second repeats a voxel of the first. A point file of
    // the camera's own pose (the last line) is never read.
    ASSERT_TRUE(WriteColmapPoints3D(p.file("nerf_img_rotateXY[0,0]_points3D.bin"), {{0, 0, 0}, {1, 1, 1}},
                                    {{1, 0, 0}, {0, 1, 0}}));
    // (0.1, 0.1, 0.1) lies within 0.25 of (0, 0, 0) on every axis, in the same voxel, so with one
    // point per voxel it is dropped, leaving 3 points.
    ASSERT_TRUE(WriteColmapPoints3D(p.file("nerf_img_rotateXY[90,120]_points3D.bin"), {{0.1f, 0.1f, 0.1f}, {-2, 3, 4}},
                                    {{0, 0, 1}, {0.5f, 0.5f, 0.5f}}));
    ASSERT_TRUE(WriteColmapPoints3D(p.file("origin_pos_img_points3D.bin"), {{9, 9, 9}}, {{1, 1, 1}}));
    // An unreadable point file contributes nothing.
    MorvaneTest::WriteFile(p.file("nerf_img_rotateXY[30,0]_points3D.bin"), "bad");

    Messages errors, warnings;
    ASSERT_TRUE(p.Write(&errors, &warnings));
    // The damaged file logs a read error and adds no points.
    EXPECT_EQ(errors, (Messages{"Failed to read number of points from " + p.folder() + "/nerf_img_rotateXY[30,0]_points3D.bin",
                                "A total of 1 point clouds were deleted during packaging"}));
    // Of the 32 frames, three have a file, the damaged one included, so 29 are missing.
    EXPECT_EQ(warnings.at(0), "Missing 29 points3D files, please regenerate");

    const Model m = ReadModel(p.sparse());
    ASSERT_EQ(m.points.size(), 3u);
    // 8 bytes of count plus 3 points of 51 bytes each.
    EXPECT_EQ(m.pointsFileSize, 8u + 51u * 3u);
    const double xs[] = {0, 1, -2};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.points[i].id, i) << "ids from 0 in the merged file";
        EXPECT_EQ(m.points[i].x, xs[i]);
    }
    // Colour 0.5 becomes 0.5·255 = 127.5, stored as 127.
    EXPECT_EQ(m.points[2].rgb[0], 127);
}

TEST(ColmapModel, FrameImagesAreCopiedOverBlack) {
    Project p;
    // Two RGBA pixels: (200, 100, 50) at alpha 128 and (10, 20, 30) fully opaque.
    const unsigned char pixels[] = {200, 100, 50, 128, 10, 20, 30, 255};
    ASSERT_TRUE(WritePngRGBA8(p.file("nerf_img_rotateXY[60,60].png"), pixels, 2, 1));
    ASSERT_TRUE(WritePngRGBA8(p.file("origin_pos_img.png"), pixels, 2, 1));  // the last name is copied too
    Messages warnings;
    ASSERT_TRUE(p.Write(nullptr, &warnings));
    // 33 names need images, 2 exist, so 31 are missing.
    EXPECT_EQ(warnings.at(1), "Missing 31 image files, please regenerate");
    for (const char* name : {"images/nerf_img_rotateXY[60,60].png", "images/origin_pos_img.png"}) {
        unsigned w = 0, h = 0;
        const auto rgb = LoadImageRGBA8(p.file(name), w, h);
        const auto alpha = LoadImageAlpha(p.file(name), w, h);
        ASSERT_TRUE(rgb && alpha) << name;
        ASSERT_EQ(w, 2u);
        // Over black the first pixel is scaled by 128/255: 200 → 100, 100 → 50, 50 → 25, and alpha
        // becomes 255.
        EXPECT_EQ(rgb[0], 100);
        EXPECT_EQ(rgb[1], 50);
        EXPECT_EQ(rgb[2], 25);
        EXPECT_EQ(alpha[0], 255);
        // The opaque second pixel keeps its colour.
        EXPECT_EQ(rgb[4], 10);
        EXPECT_EQ(alpha[1], 255);
    }
}

TEST(ColmapModel, PosesWithoutNamesTakeTheReplaysNames) {
    // A recorded motion file names no frame: the replay saves them as img_0, img_1, ...
    Project p;
    MorvaneTest::WriteFile(p.file("Motion.txt"),
                           "VolumeRotateXY 0 0 VolumeTranslate 0 0 0 CameraRotateXY 0 0 CameraTranslate 0 0 -120 \r\n"
                           "VolumeRotateXY 0 0 VolumeTranslate 0 0 0 CameraRotateXY 0 90 CameraTranslate -120 0 0 \r\n"
                           "VolumeRotateXY 0 0 VolumeTranslate 0 0 0 CameraRotateXY 0 0 CameraTranslate 0 0 -120 \r\n");
    // The frame names become img_0, img_1, img_2; only the first two get images.bin entries, and
    // img_1's point file is the one merged.
    ASSERT_TRUE(WriteColmapPoints3D(p.file("img_1_points3D.bin"), {{1, 2, 3}}, {{1, 1, 1}}));
    const unsigned char pixel[] = {1, 2, 3, 255};
    ASSERT_TRUE(WritePngRGBA8(p.file("img_2.png"), pixel, 1, 1));
    Messages warnings;
    ASSERT_TRUE(p.Write(nullptr, &warnings));
    // Points: 2 frames, img_1 present, 1 missing; images: 3 names, img_2 present, 2 missing.
    EXPECT_EQ(warnings, (Messages{"Missing 1 points3D files, please regenerate", "Missing 2 image files, please regenerate"}));
    const Model m = ReadModel(p.sparse());
    ASSERT_EQ(m.images.size(), 2u);
    EXPECT_EQ(m.images[0].name, "img_0.png");
    EXPECT_EQ(m.images[1].name, "img_1.png");
    EXPECT_EQ(m.points.size(), 1u);
    EXPECT_TRUE(fs::exists(p.file("images/img_2.png")));
}

TEST(ColmapModel, FailuresGiveTheirMessageAndFalse) {
    struct Case {
        const char* what;
        std::function<void(Project&)> setUp;
        // The model files are written in order cameras.bin, images.bin, points3D.bin, so a failure
        // leaves only the files written before it.
        std::string error;  // the first error line, "<project>" standing for the project folder
        std::vector<std::string> written;  // model files present afterwards
    };
    const Case cases[] = {
        {"no sparse folder", [](Project& p) { fs::remove_all(p.dir.path() / "sparse"); },
         "Cannot generate colmap output dir[/sparse/0/]", {}},
        {"images is a file", [](Project& p) { MorvaneTest::WriteFile(p.file("images"), "x"); },
         "Cannot generate colmap images output dir[/images/]", {}},
        {"no motion file", [](Project& p) { fs::remove(p.file("Motion.txt")); }, "motionFile is not exist!", {}},
        {"cameras.bin blocked", [](Project& p) { fs::create_directories(p.dir.path() / "sparse/0/cameras.bin"); },
         "Cannot write to file: <project>/sparse/0/cameras.bin", {}},
        {"unknown token",
         [](Project& p) { MorvaneTest::WriteFile(p.file("Motion.txt"), "CameraRotateXY 0 0 CameraTranslate 0 0 -1 Zoom \r\n"); },
         "Error token: Zoom", {"cameras.bin"}},
        {"unpaired keys", [](Project& p) { MorvaneTest::WriteFile(p.file("Motion.txt"), "CameraRotateXY 0 0 \r\n"); },
         "The size of translates is not equal to rotates!", {"cameras.bin"}},
        // A self-rotation file kept by answering No holds no camera pose.
        {"no camera pose",
         [](Project& p) {
             MedicalVolumeDataPreset volume;
             ASSERT_TRUE(volume.WriteSelfRotationMotion(p.folder(), "/Motion.txt"));
         },
         "The motion file holds no camera pose: <project>/Motion.txt", {"cameras.bin"}},
        {"images.bin blocked", [](Project& p) { fs::create_directories(p.dir.path() / "sparse/0/images.bin"); },
         "Cannot write to file: <project>/sparse/0/images.bin", {"cameras.bin"}},
        {"points3D.bin blocked", [](Project& p) { fs::create_directories(p.dir.path() / "sparse/0/points3D.bin"); },
         "Cannot open the file <project>/sparse/0/points3D.bin", {"cameras.bin", "images.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        c.setUp(p);
        Messages errors;
        EXPECT_FALSE(p.Write(&errors));
        ASSERT_FALSE(errors.empty());
        std::string expected = c.error;
        const size_t at = expected.find("<project>");
        // "<project>" is 9 characters long and is replaced by the project folder with its trailing
        // "/".
        if (at != std::string::npos) expected.replace(at, 9, p.folder());
        EXPECT_EQ(errors[0], expected);
        for (const char* name : {"cameras.bin", "images.bin"}) {
            const bool present = fs::is_regular_file(p.dir.path() / "sparse/0" / name);
            const bool wanted = std::find(c.written.begin(), c.written.end(), name) != c.written.end();
            EXPECT_EQ(present, wanted) << name;
        }
        // Only this case logs a second error after the first one.
        if (std::string(c.what) == "points3D.bin blocked") {
            EXPECT_EQ(errors, (Messages{expected, "Failed to generate points3D.bin file"}));
        }
    }
    // The project folder is created one level deep, but not two.
    TempDir dir;
    ScenePreset scene;
    // Neither "a" nor "a/b" exists; the writer creates one missing level, so "a/b" fails.
    const std::string project = dir.file("a/b");
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(scene.m_CameraPreset.Write3DGSColmapModel(scene, project + "/Motion.txt", project)); }),
              Messages{"Cannot generate output dir"});
}

// ---- The sparse-model tool reads the model back ----

namespace {

// Path of the sparse-model tool, or "" when it is not installed.
std::string FindColmap() {
    // PATH is split on ':' and the first entry holding a regular file named colmap wins; an unset
    // PATH gives "".
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':')) {
        const fs::path candidate = fs::path(d) / "colmap";
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

// Runs the tool with a time limit (a damaged images.bin can make it loop) and
// returns its exit status; its output lands in `log`.
int RunColmap(const std::string& colmap, const std::string& arguments, const std::string& log) {
    // Paths are wrapped in single quotes, and stdout and stderr both go to the log; the result is
    // std::system's raw status.
    const std::string command = "timeout 60 '" + colmap + "' " + arguments + " > '" + log + "' 2>&1";
    return std::system(command.c_str());
}

std::vector<std::vector<std::string>> DataLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and '#' header lines of the text model are skipped; each other line becomes
        // its whitespace-separated words.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        words.imbue(std::locale::classic());
        std::vector<std::string> row;
        std::string w;
        while (words >> w) row.push_back(w);
        rows.push_back(row);
    }
    return rows;
}

double Number(const std::string& text) {
    std::istringstream in(text);
    // The classic locale keeps '.' as the decimal point whatever the global locale; text that does
    // not parse gives 0.
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    return v;
}

}  // namespace

TEST(ColmapModel, TheSparseModelToolReadsTheModel) {
    const std::string colmap = FindColmap();
    MORVANE_REQUIRE_UNDER_CI(!colmap.empty(), "colmap is not installed (scripts/install-deps.sh)");
    Project p;
    ASSERT_TRUE(WriteColmapPoints3D(p.file("nerf_img_rotateXY[0,0]_points3D.bin"), {{1, 2, 3}, {-4, 5.5f, 6}},
                                    {{1, 0.5f, 0}, {0, 0, 1}}));
    ASSERT_TRUE(p.Write());
    const Model m = ReadModel(p.sparse());

    const std::string text = p.file("text");
    fs::create_directory(text);
    ASSERT_EQ(RunColmap(colmap, "model_converter --input_path '" + p.sparse() + "' --output_path '" + text +
                                    "' --output_type TXT",
                        p.file("converter.log")),
              0)
        << MorvaneTest::ReadFile(p.file("converter.log"));

    const auto cameras = DataLines(text + "/cameras.txt");
    ASSERT_EQ(cameras.size(), 1u);
    ASSERT_EQ(cameras[0].size(), 8u);
    EXPECT_EQ(cameras[0][0], "1");
    EXPECT_EQ(cameras[0][1], "PINHOLE");
    EXPECT_EQ(cameras[0][2], "1024");
    EXPECT_EQ(cameras[0][3], "768");
    EXPECT_NEAR(Number(cameras[0][4]), m.camera.fx, 1e-9);
    EXPECT_NEAR(Number(cameras[0][5]), m.camera.fy, 1e-9);
    EXPECT_EQ(Number(cameras[0][6]), 512.0);
    EXPECT_EQ(Number(cameras[0][7]), 384.0);

    // Two lines per image (pose, then the empty 2-D point list, which the reader drops).
    const auto images = DataLines(text + "/images.txt");
    // Each image row has 10 words: id, qw qx qy qz, tx ty tz, camera id, name.
    ASSERT_EQ(images.size(), 32u);
    for (const auto& row : images) {
        ASSERT_EQ(row.size(), 10u);
        // Rows are matched by id, not by position, so their order in the file does not matter.
        const size_t id = static_cast<size_t>(Number(row[0]));
        ASSERT_GE(id, 1u);
        ASSERT_LE(id, 32u);
        const ModelImage& im = m.images[id - 1];
        // The tool normalises the rotation when it reads it.
        const double n = std::sqrt(im.q[0] * im.q[0] + im.q[1] * im.q[1] + im.q[2] * im.q[2] + im.q[3] * im.q[3]);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(Number(row[1 + i]), im.q[i] / n, 1e-12) << "image " << id;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(Number(row[5 + i]), im.t[i], 1e-9) << "image " << id;
        EXPECT_EQ(row[8], "1");
        EXPECT_EQ(row[9], im.name);
    }

    const auto points = DataLines(text + "/points3D.txt");
    ASSERT_EQ(points.size(), 2u);
    for (const auto& row : points) {
        const size_t id = static_cast<size_t>(Number(row.at(0)));
        // Merged point ids start at 0, so two points have ids 0 and 1.
        ASSERT_LT(id, 2u);
        EXPECT_NEAR(Number(row.at(1)), m.points[id].x, 1e-12);
        EXPECT_NEAR(Number(row.at(2)), m.points[id].y, 1e-12);
        // Word 4 is the red channel, written as an integer.
        EXPECT_EQ(row.at(4), std::to_string(m.points[id].rgb[0]));
    }

    ASSERT_EQ(RunColmap(colmap, "model_analyzer --path '" + p.sparse() + "'", p.file("analyzer.log")), 0);
    const std::string report = MorvaneTest::ReadFile(p.file("analyzer.log"));
    // The analyzer's report must count 1 camera, all 32 images registered and both points.
    EXPECT_NE(report.find("Cameras: 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Registered images: 32\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Points: 2\n"), std::string::npos) << report;
}
