#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "TrainingDataTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using MorvaneTest::TempDir;
using Messages = std::vector<std::string>;

TEST(MotionFile, TokenizerSplitsAtEverySingleBlank) {
    struct Case {
        std::string line;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a ", {"a"}},  // a trailing blank yields nothing further
        {"a b ", {"a", "b"}},
        {"a  b", {"a", "", "b"}},  // two blanks: an empty token between them
        {" a", {"", "a"}},
        {" ", {""}},
        {"a\tb \r", {"a\tb", "\r"}},  // tabs and a carriage return are part of tokens
    };
    for (const Case& c : cases) EXPECT_EQ(TokenizeMotionLine(c.line), c.tokens) << '"' << c.line << '"';
}

TEST(MotionFile, LineReaderDropsTheCarriageReturnOfEachLine) {
    std::istringstream in("one \r\ntwo\n\r\nlast");
    std::vector<std::string> lines;
    std::string line;
    while (ReadMotionLine(in, line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one ", "two", "", "last"}));
}

namespace {

struct Pose {
    float2 rotate;
    float3 translate;
};

// Both readers on a one-line file; the replay starts from camera (7, 8) at (9, 9, 9).
struct BothReaders {
    bool exportOk = false;
    MotionPoses poses;
    Messages exportErrors;
    bool applied = false;
    Pose replayed{};
    std::string name;
    Messages replayErrors;
};

BothReaders ReadWithBoth(const std::string& line) {
    TempDir dir;
    MorvaneTest::WriteFile(dir.file("Motion.txt"), line + "\r\n");
    BothReaders r;
    r.exportErrors = CapturedErrors([&] { r.exportOk = ReadMotionFile(dir.file("Motion.txt"), r.poses); });
    ScenePreset scene;
    scene.m_CameraPreset.rotateXY = float2{7, 8};
    scene.m_CameraPreset.translate = float3{9, 9, 9};
    r.replayErrors = CapturedErrors([&] { r.applied = ApplyMotionLine(scene, line, 5, r.name); });
    r.replayed = Pose{scene.m_CameraPreset.rotateXY, scene.m_CameraPreset.translate};
    return r;
}

void ExpectPose(const float2& r, const float3& t, const Pose& expected) {
    EXPECT_EQ(r.x, expected.rotate.x);
    EXPECT_EQ(r.y, expected.rotate.y);
    EXPECT_EQ(t.x, expected.translate.x);
    EXPECT_EQ(t.y, expected.translate.y);
    EXPECT_EQ(t.z, expected.translate.z);
}

}  // namespace

TEST(MotionFile, BothReadersAgreeOnWellFormedLines) {
    struct Case {
        std::string line;
        Pose pose;
    };
    const Case cases[] = {
        // Keys in any letter case; the trailing blank yields no token.
        {"cameraRotateXY 10.5 -20 cameratranslate 1 2 3 ", {{10.5f, -20}, {1, 2, 3}}},
        // A key as the last token reads its missing values as 0.
        {"CameraTranslate 1 2 3 CameraRotateXY 4", {{4, 0}, {1, 2, 3}}},
        {"CameraRotateXY 1 2 CameraTranslate", {{1, 2}, {0, 0, 0}}},
        // The value after a key is taken whatever it holds: atof-like, 0 for no number.
        {"CameraRotateXY abc 2.5xyz CameraTranslate 1e2 -0.5 +3 ", {{0, 2.5f}, {100, -0.5f, 3}}},
        // Volume keys are skipped by the export reader.
        {"VolumeRotateXY 1 2 VolumeTranslate 3 4 5 CameraRotateXY 6 7 CameraTranslate 8 9 10 ", {{6, 7}, {8, 9, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const BothReaders r = ReadWithBoth(c.line);
        ASSERT_TRUE(r.exportOk);
        EXPECT_TRUE(r.exportErrors.empty());
        ASSERT_EQ(r.poses.size(), 1u);
        ExpectPose(r.poses.rotations[0], r.poses.translations[0], c.pose);
        EXPECT_TRUE(r.applied);
        EXPECT_TRUE(r.replayErrors.empty());
        ExpectPose(r.replayed.rotate, r.replayed.translate, c.pose);
        EXPECT_EQ(r.name, "img_5") << "a line without a name is named after the frame index";
    }
}

TEST(MotionFile, ExportReaderFailsWhereTheReplayGoesOn) {
    {
        // Two blanks: the replay reports the empty token and applies the rest.
        const BothReaders r = ReadWithBoth("CameraRotateXY 1 2  CameraTranslate 3 4 5 ");
        EXPECT_FALSE(r.exportOk);
        EXPECT_EQ(r.exportErrors, Messages{"Error token: "});
        EXPECT_TRUE(r.applied);
        EXPECT_EQ(r.replayErrors, Messages{"Error token: "});
        ExpectPose(r.replayed.rotate, r.replayed.translate, Pose{{1, 2}, {3, 4, 5}});
    }
    {
        // A translation without a rotation: the replay moves the camera and keeps its angles.
        const BothReaders r = ReadWithBoth("CameraTranslate 1 2 3 ");
        EXPECT_FALSE(r.exportOk);
        EXPECT_EQ(r.exportErrors, Messages{"The size of translates is not equal to rotates!"});
        EXPECT_TRUE(r.applied);
        ExpectPose(r.replayed.rotate, r.replayed.translate, Pose{{7, 8}, {1, 2, 3}});
    }
    {
        // Only unknown tokens: nothing applied, each one reported.
        const BothReaders r = ReadWithBoth("Zoom 2");
        EXPECT_FALSE(r.exportOk);
        EXPECT_EQ(r.exportErrors, Messages{"Error token: Zoom"});
        EXPECT_FALSE(r.applied);
        EXPECT_EQ(r.replayErrors, (Messages{"Error token: Zoom", "Error token: 2"}));
        ExpectPose(r.replayed.rotate, r.replayed.translate, Pose{{7, 8}, {9, 9, 9}});
    }
}

TEST(MotionFile, ReplayAppliesVolumePosesAndImageNames) {
    ScenePreset scene;
    std::string name = "previous";
    EXPECT_TRUE(ApplyMotionLine(scene, "VolumeRotateXY 10 20 VolumeTranslate 1 2 3 CurrentImageName frame_a ", 3, name));
    EXPECT_EQ(scene.m_MedicalVolumeDataPreset.RotateXY.x, 10.0f);
    EXPECT_EQ(scene.m_MedicalVolumeDataPreset.RotateXY.y, 20.0f);
    EXPECT_EQ(scene.m_MedicalVolumeDataPreset.Translate.x, 1.0f);
    EXPECT_EQ(scene.m_MedicalVolumeDataPreset.Translate.y, 2.0f);
    EXPECT_EQ(scene.m_MedicalVolumeDataPreset.Translate.z, 3.0f);
    EXPECT_EQ(name, "frame_a");

    // A name alone counts as applied; an empty line applies nothing and names the frame.
    EXPECT_TRUE(ApplyMotionLine(scene, "CurrentImageName other ", 4, name));
    EXPECT_EQ(name, "other");
    EXPECT_FALSE(ApplyMotionLine(scene, "", 12, name));
    EXPECT_EQ(name, "img_12");
}

TEST(MotionFile, ExportReaderCollectsNamesAndAcceptsBothLineEnds) {
    TempDir dir;
    // LF and CR LF lines mixed, an empty line, a line ending in a blank before CR LF.
    MorvaneTest::WriteFile(dir.file("Motion.txt"),
                           "CameraRotateXY 1 2 CameraTranslate 3 4 5 CurrentImageName a \r\n"
                           "\r\n"
                           "CameraRotateXY 6 7 CameraTranslate 8 9 10 \n"
                           "CURRENTIMAGENAME b CameraRotateXY 0 0 CameraTranslate 0 0 -1\r\n");
    MotionPoses poses;
    EXPECT_TRUE(CapturedErrors([&] { EXPECT_TRUE(ReadMotionFile(dir.file("Motion.txt"), poses)); }).empty());
    ASSERT_EQ(poses.size(), 3u);
    EXPECT_EQ(poses.names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(poses.translations[2].z, -1.0f);
    // Names are given in file order; a pose beyond the name list gets the replay's name.
    EXPECT_EQ(poses.ImageName(0), "a");
    EXPECT_EQ(poses.ImageName(2), "img_2");
}

TEST(MotionFile, SelfRotationFileHoldsNoCameraPose) {
    TempDir dir;
    MedicalVolumeDataPreset volume;
    ASSERT_TRUE(volume.WriteSelfRotationMotion(dir.path().string(), "Motion.txt"));
    MotionPoses poses;
    poses.names.push_back("stale");
    EXPECT_TRUE(CapturedErrors([&] { EXPECT_TRUE(ReadMotionFile(dir.file("Motion.txt"), poses)); }).empty());
    EXPECT_EQ(poses.size(), 0u);
    EXPECT_TRUE(poses.rotations.empty());
    EXPECT_TRUE(poses.names.empty());
}

TEST(MotionFile, ExportReaderReportsAMissingFile) {
    TempDir dir;
    MotionPoses poses;
    const Messages errors = CapturedErrors([&] { EXPECT_FALSE(ReadMotionFile(dir.file("none.txt"), poses)); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(dir.file("none.txt")), std::string::npos);
}

TEST(MotionFile, NumbersAreReadAndWrittenInTheCLocale) {
    MorvaneTest::CommaDecimalLocale german;
    MORVANE_REQUIRE_COMMA_LOCALE(german);
    ScenePreset scene;
    std::string name;
    EXPECT_TRUE(ApplyMotionLine(scene, "CameraRotateXY 10.5 -0.25 CameraTranslate 1,5 2 3 ", 0, name));
    EXPECT_EQ(scene.m_CameraPreset.rotateXY.x, 10.5f);
    EXPECT_EQ(scene.m_CameraPreset.rotateXY.y, -0.25f);
    EXPECT_EQ(scene.m_CameraPreset.translate.x, 1.0f) << "a decimal comma ends the number";

    const std::string n = "x";
    EXPECT_EQ(CameraPoseLine(float2{-0.0f, 0.5f}, float3{1.25f, -2, 120}, &n),
              "CameraRotateXY -0.000000 0.500000 CameraTranslate 1.250000 -2.000000 120.000000 CurrentImageName x \r\n");
    float m[4][4] = {{1, -0.0f, 0.5f, -120}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(MatrixToRowString(m),
              "1.000000 -0.000000 0.500000 -120.000000 0.000000 1.000000 0.000000 0.000000 "
              "0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 ");
}

TEST(MotionFile, LookAtAnglesPointTheCameraAtTheOrigin) {
    // The camera-to-world transform Translate(p) * RotateY(yaw) * RotateX(pitch)
    // maps the viewing axis +z onto the direction towards the origin.
    const float3 positions[] = {{0, 0, -120}, {120, 0, 0}, {-30, 40, 50}, {10, -80, -5}, {0.5f, 3, 200}};
    for (const float3& p : positions) {
        const float2 a = LookAtRotateXY(p);
        const Transform r = RotateY(a.y) * RotateX(a.x);
        const float3 axis = r.ApplyToPoint(float3{0, 0, 1});
        const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        EXPECT_NEAR(axis.x, -p.x / len, 1e-5f);
        EXPECT_NEAR(axis.y, -p.y / len, 1e-5f);
        EXPECT_NEAR(axis.z, -p.z / len, 1e-5f);
    }

    const float2 front = LookAtRotateXY(float3{0, 0, -120});
    EXPECT_EQ(front.x, 0.0f);
    EXPECT_TRUE(std::signbit(front.x)) << "pitch of a position at height +0 is -0";
    EXPECT_EQ(front.y, 0.0f);
    EXPECT_FALSE(std::signbit(front.y));

    // With 3.1415925 for pi the quarter turn comes out just beyond 90 degrees.
    const float2 side = LookAtRotateXY(float3{120, 0, 0});
    EXPECT_LT(side.y, -90.0f);
    EXPECT_GT(side.y, -90.0001f);
    const float2 top = LookAtRotateXY(float3{0, 120, 0});
    EXPECT_GT(top.x, 90.0f);
    EXPECT_EQ(LookAtRotateXY(float3{0, 120, 0}, true).y, 0.0f) << "pole rule";
    EXPECT_EQ(LookAtRotateXY(float3{0, -120, 1e-6f}, true).y, 0.0f) << "pole rule at the south pole";
    EXPECT_NE(LookAtRotateXY(float3{1, -120, 1}, true).y, 0.0f) << "away from the poles the yaw stays";
}
