/*
 * Tests the three camera trajectory writers (orbit, gyro, spiral) by running each through a
 * member-function pointer into a temporary folder and reading back Motion.txt. WriteAndRead makes
 * a writer's call, requires that it logs no error and returns true, and hands the file's lines to
 * the checks. PoseOf turns one line into angles and a position, and ExpectLookingAtOrigin
 * recomputes the angles from that position with LookAtRotateXY. Further tests check the built-in
 * spiral table against its closed form, that writers truncate an existing file and fail on a
 * missing folder, and that output is unchanged under a decimal-comma locale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DeepLearning/CameraTrajectories.h"
#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "TrainingDataTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using MorvaneTest::Parse;
using MorvaneTest::ParsedLine;
using MorvaneTest::TempDir;
using Messages = std::vector<std::string>;

namespace {

using Writer = bool (CameraPreset::*)(const ScenePreset&, const std::string&, const std::string&) const;

// Writes a trajectory the way the dispatch does (folder ending in "/", name
// "/Motion.txt") and returns its lines.
std::vector<std::string> WriteAndRead(Writer writer, const ScenePreset& scene, const TempDir& dir) {
    bool ok = false;
    EXPECT_TRUE(CapturedErrors([&] {
                    // The folder ends in "/" and the name starts with "/", so the path holds a
                    // doubled slash; the file still lands at dir/Motion.txt, where the read below
                    // looks for it.
                    ok = (scene.m_CameraPreset.*writer)(scene, dir.path().string() + "/", "/Motion.txt");
                }).empty());
    EXPECT_TRUE(ok);
    return MorvaneTest::FileLines(dir.file("Motion.txt"));
}

// Fields follow the order of a line's numbers: pitch and yaw after CameraRotateXY, then x, y, z
// after CameraTranslate.
struct TrajectoryPose {
    float pitch, yaw, x, y, z;
};

TrajectoryPose PoseOf(const std::string& line) {
    const ParsedLine p = Parse(line);
    // A pose line is exactly "CameraRotateXY p y CameraTranslate x y z", so the numbers sit at
    // word indices 1, 2, 4, 5 and 6.
    EXPECT_EQ(p.words.size(), 7u) << line;
    EXPECT_EQ(p.words.at(0), "CameraRotateXY");
    EXPECT_EQ(p.words.at(3), "CameraTranslate");
    return {p.number(1), p.number(2), p.number(4), p.number(5), p.number(6)};
}

// The file's poses look at the origin: recomputing the angles from the written
// position gives the written angles (within the six written decimals).
void ExpectLookingAtOrigin(const std::vector<std::string>& lines, size_t count, bool poleRule) {
    for (size_t i = 0; i < count; ++i) {
        const TrajectoryPose p = PoseOf(lines[i]);
        const float2 a = LookAtRotateXY(float3{p.x, p.y, p.z}, poleRule);
        EXPECT_NEAR(p.pitch, a.x, 2e-3f) << "line " << i;
        // At a pole (pitch ±90) the position fixes no yaw, so yaw is checked only away from the
        // poles; remainder by 360 accepts a yaw that differs by whole turns, e.g. 180 against -180
        // gives 0.
        if (std::fabs(std::fabs(p.pitch) - 90.0f) > 0.01f) {
            EXPECT_NEAR(std::remainder(p.yaw - a.y, 360.0f), 0.0f, 2e-3f) << "line " << i;
        }
    }
}

}  // namespace

TEST(CameraTrajectories, OrbitTurnsOnceAboutTheYAxis) {
    TempDir dir;
    ScenePreset scene;  // camera at (0, 0, -120), angles (0, 0)
    const std::vector<std::string> lines = WriteAndRead(&CameraPreset::Write360Trajectory, scene, dir);
    // 360 orbit poses, one per degree, plus the camera's own pose as the closing line.
    ASSERT_EQ(lines.size(), 361u);
    // The first pitch is printed as -0.000000, a negative zero, which the exact string comparison
    // pins down.
    EXPECT_EQ(lines[0], "CameraRotateXY -0.000000 0.000000 CameraTranslate 0.000000 0.000000 -120.000000 ");
    const TrajectoryPose quarter = PoseOf(lines[90]);
    EXPECT_NEAR(quarter.x, -120.0f, 1e-3f);
    EXPECT_NEAR(quarter.z, 0.0f, 1e-3f);
    EXPECT_NEAR(quarter.yaw, 90.0f, 1e-3f);
    for (size_t i = 0; i < 360; ++i) {
        const TrajectoryPose p = PoseOf(lines[i]);
        EXPECT_NEAR(std::hypot(p.x, p.z), 120.0f, 1e-3f);
        EXPECT_EQ(p.y, 0.0f);
    }
    ExpectLookingAtOrigin(lines, 360, false);
    EXPECT_EQ(lines[360], "CameraRotateXY 0.000000 0.000000 CameraTranslate 0.000000 0.000000 -120.000000 ")
        << "the camera's own pose comes last, unchanged";
}

TEST(CameraTrajectories, GyroPathPassesOverBothPoles) {
    TempDir dir;
    ScenePreset scene;
    // Distance from the origin is sqrt(72² + 96²) = sqrt(14400) = 120, the radius the path keeps.
    scene.m_CameraPreset.translate = float3{0, 72, -96};  // distance 120
    scene.m_CameraPreset.rotateXY = float2{12.5f, -3};
    const std::vector<std::string> lines = WriteAndRead(&CameraPreset::WriteGyroTrajectory, scene, dir);
    // 180 gyro steps plus the camera's own pose.
    ASSERT_EQ(lines.size(), 181u);

    // The path starts above the origin at (0, 120, 0), looking straight down with pitch 90.
    const TrajectoryPose top = PoseOf(lines[0]);
    EXPECT_NEAR(top.y, 120.0f, 1e-3f);
    EXPECT_NEAR(top.pitch, 90.0f, 1e-3f);
    EXPECT_EQ(Parse(lines[0]).words[2], "0.000000") << "pole rule: yaw exactly 0";

    const TrajectoryPose c90 = PoseOf(lines[45]);  // c = 90
    EXPECT_NEAR(c90.x, 0.0f, 1e-3f);
    EXPECT_NEAR(c90.y, 0.0f, 1e-3f);
    EXPECT_NEAR(c90.z, 120.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(c90.yaw), 180.0f, 1e-3f);

    // The closed form (-d |sin c| sin 2c, d cos c, -d |sin c| cos 2c) at every step.
    for (size_t i = 0; i < 180; ++i) {
        // Step i is c = 2i degrees, so the 180 steps cover c from 0 to 358 and pass both poles (c
        // = 0 and c = 180).
        const double c = 2.0 * i * M_PI / 180.0;
        const TrajectoryPose p = PoseOf(lines[i]);
        EXPECT_NEAR(p.x, -120.0 * std::fabs(std::sin(c)) * std::sin(2 * c), 2e-3) << i;
        EXPECT_NEAR(p.y, 120.0 * std::cos(c), 2e-3) << i;
        EXPECT_NEAR(p.z, -120.0 * std::fabs(std::sin(c)) * std::cos(2 * c), 2e-3) << i;
    }
    ExpectLookingAtOrigin(lines, 180, true);
    // The last line keeps the camera's own angles (12.5, -3) and position, not a look-at pose.
    EXPECT_EQ(lines[180], "CameraRotateXY 12.500000 -3.000000 CameraTranslate 0.000000 72.000000 -96.000000 ");
}

TEST(CameraTrajectories, SpiralTableFollowsItsRule) {
    // The table is whitespace-separated text read as 360 numbers, 120 (x, y, z) triples.
    std::istringstream table{std::string(SpiralTrajectoryTable)};
    std::vector<double> v;
    std::string token;
    while (table >> token) v.push_back(std::stod(token));
    ASSERT_EQ(v.size(), 360u);
    const double A = 1.4545923471450806, B = 0.8245576918125153, C = 0.2749036431312562;
    for (int i = 0; i < 120; ++i) {
        // With 60 points per turn, t runs two full turns over the 120 points, so the third
        // coordinate, built on t/2, runs one full period.
        const double t = 2.0 * M_PI * i / 60.0;
        EXPECT_NEAR(v[3 * i], A * std::cos(t), 3e-15) << i;
        EXPECT_NEAR(v[3 * i + 1], -B * std::sin(t), 3e-15) << i;
        EXPECT_NEAR(v[3 * i + 2], -C * std::sin(t / 2), 3e-15) << i;
    }
    // The leading 67 characters are compared as text so the exact digits and the "-0.0" signs stay
    // fixed.
    EXPECT_EQ(std::string(SpiralTrajectoryTable).substr(0, 67),
              "1.4545923471450806 -0.0 -0.0 1.446623938070911 -0.08618974840068562");
}

TEST(CameraTrajectories, SpiralIsScaledAndCentredOnTheCamera) {
    TempDir dir;
    ScenePreset scene;
    const std::vector<std::string> lines = WriteAndRead(&CameraPreset::WriteSpiralTrajectory, scene, dir);
    ASSERT_EQ(lines.size(), 121u);
    const TrajectoryPose first = PoseOf(lines[0]);
    // With default settings the first table point (A, 0, 0) is scaled by 70 and centred on the
    // camera at (0, 0, -120).
    EXPECT_NEAR(first.x, 1.4545923471450806 * 70.0, 1e-4);
    EXPECT_EQ(first.y, 0.0f);
    EXPECT_EQ(first.z, -120.0f);
    for (size_t i = 0; i < 120; ++i) {
        const TrajectoryPose p = PoseOf(lines[i]);
        // The bounds are the table amplitudes times 70: A·70 ≈ 101.82, B·70 ≈ 57.72, C·70 ≈ 19.24.
        EXPECT_LE(std::fabs(p.x), 101.83f);
        EXPECT_LE(std::fabs(p.y), 57.72f);
        EXPECT_LE(std::fabs(p.z + 120.0f), 19.25f);
    }
    ExpectLookingAtOrigin(lines, 120, false);
    EXPECT_EQ(lines[120], "CameraRotateXY 0.000000 0.000000 CameraTranslate 0.000000 0.000000 -120.000000 ");

    // The scale comes from the export settings; the centre from the camera.
    TempDir other;
    scene.m_DL_GenerateImageDataPreset.spiralScale = 10.0f;
    scene.m_CameraPreset.translate = float3{5, 6, -50};
    const TrajectoryPose scaled = PoseOf(WriteAndRead(&CameraPreset::WriteSpiralTrajectory, scene, other)[30]);
    // At point 30, t = π, so cos t = -1, sin t ≈ 0 and sin(t/2) = 1; scaled by 10 and centred at
    // (5, 6, -50) this gives (5 - 10A, 6, -50 - 10C).
    EXPECT_NEAR(scaled.x, 5.0 - 14.545923471450806, 1e-4);  // point 30 is (-A, about 0, -C)
    EXPECT_NEAR(scaled.y, 6.0f, 1e-4f);
    EXPECT_NEAR(scaled.z, -50.0 - 2.749036431312562, 1e-4);
}

TEST(CameraTrajectories, WritersReplaceTheFileAndFailWithoutTheFolder) {
    const Writer writers[] = {&CameraPreset::WriteSpiralTrajectory, &CameraPreset::Write360Trajectory,
                              &CameraPreset::WriteGyroTrajectory};
    for (Writer writer : writers) {
        TempDir dir;
        ScenePreset scene;
        // A longer file already in place; if the writer appended instead of truncating, the line
        // count below would not match any trajectory.
        MorvaneTest::WriteFile(dir.file("Motion.txt"), "VolumeRotateXY 1 2 \r\n" + std::string(40000, 'x'));
        const size_t lines = WriteAndRead(writer, scene, dir).size();
        // Which count is correct depends on the writer: spiral 121, orbit 361, gyro 181.
        EXPECT_TRUE(lines == 121 || lines == 361 || lines == 181) << lines;

        bool ok = true;
        // The folder "missing" does not exist, so the open fails with one logged error and the
        // writer returns false.
        EXPECT_EQ(CapturedErrors([&] { ok = (scene.m_CameraPreset.*writer)(scene, dir.file("missing"), "/Motion.txt"); }),
                  Messages{"Failed to open file"});
        EXPECT_FALSE(ok);
        EXPECT_FALSE(std::filesystem::exists(dir.file("missing"))) << "no folder is created";
    }
}

TEST(CameraTrajectories, LinesAreTheSameUnderADecimalCommaLocale) {
    TempDir plain;
    ScenePreset scene;
    scene.m_CameraPreset.translate = float3{3.25f, -7.5f, -110};
    WriteAndRead(&CameraPreset::Write360Trajectory, scene, plain);
    const std::string expected = MorvaneTest::ReadFile(plain.file("Motion.txt"));
    MorvaneTest::CommaDecimalLocale german;
    // The second run happens under a locale whose decimal separator is a comma.
    MORVANE_REQUIRE_COMMA_LOCALE(german);
    TempDir dir;
    WriteAndRead(&CameraPreset::Write360Trajectory, scene, dir);
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("Motion.txt")), expected);
    // The text written without that locale holds no comma, so equal contents show that the locale
    // changed nothing.
    EXPECT_EQ(expected.find(','), std::string::npos);
}
