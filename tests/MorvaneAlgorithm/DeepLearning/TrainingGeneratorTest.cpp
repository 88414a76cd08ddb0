// The training-frame generator driven as the progressive loop drives it: the mode
// changes (start of a replay with skipped lines, reopening, a missing file, the
// pose put back by "Demo"), the per-pass replay step, and recording with one line
// per accumulation restart that the loop reports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/DeepLearning/TrainingDataTestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using Lines = std::vector<std::string>;

namespace {

Lines InfoLines(const std::string& text) { return MorvaneTest::MessagesAfter(text, "Algorithm-Info: \x1b[m"); }

// A generator over a project folder "<temp>/save/" + "proj" (the block as the
// panel stores it, the folder with its trailing "/").
struct Generator {
    MorvaneTest::TempDir temp;
    ScenePreset preset;
    DL_GenerateImageData g;

    Generator() {
        std::filesystem::create_directories(temp.path() / "save" / "proj");
        DL_GenerateImageDataPreset& block = preset.m_DL_GenerateImageDataPreset;
        block.saveFolder = temp.file("save") + "/";
        block.projectName = "proj";
        g.CreateHostPart();
        g.Initialize(preset);
    }
    ~Generator() { g.Release(); }

    std::string motionPath() const { return (temp.path() / "save" / "proj" / "Motion.txt").string(); }
    void writeMotion(const std::string& text) const { MorvaneTest::WriteFile(motionPath(), text); }
    void setMode(int32_t mode) {
        preset.m_DL_GenerateImageDataPreset.mode = mode;
        g.SetMode(preset, CopyTrainingDataBlock(preset));
    }
    float cameraX() const { return preset.m_CameraPreset.translate.x; }
};

// A motion line that puts the camera at x = `x`.
std::string CameraAt(int x) { return "CameraTranslate " + std::to_string(x) + " 0 -120 \r\n"; }

std::string Lines0To(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += CameraAt(i);
    return text;
}

}  // namespace

TEST(TrainingGenerator, ReplayStartSkipsLinesThenEachPassAppliesTheNext) {
    Generator t;
    t.writeMotion(Lines0To(6));
    t.preset.m_DL_GenerateImageDataPreset.startFrame = 3;
    t.preset.m_DL_GenerateImageDataPreset.saveSpp = 2;
    const auto log = CaptureLog([&] { t.setMode(TrainingDataMode::ReadAndRender); });
    EXPECT_EQ(InfoLines(log.text), (Lines{"Rendering: skip frame [0]", "Rendering: skip frame [0]",
                                          "Rendering: skip frame [1]", "Rendering: skip frame [2]",
                                          "Start to read motion and generate images: [3]"}));
    EXPECT_EQ(t.cameraX(), 3.0f) << "the fourth line is applied";
    EXPECT_EQ(t.g.host->imageName, "img_3");
    EXPECT_FALSE(t.g.finished);

    // Not enough samples yet: the pose stays.
    EXPECT_FALSE(t.g.NextFrame(t.preset, 2, 1));
    EXPECT_EQ(t.cameraX(), 3.0f);
    // Changing the block during the replay does not change the running replay.
    t.preset.m_DL_GenerateImageDataPreset.saveSpp = 100;
    EXPECT_TRUE(t.g.NextFrame(t.preset, 3, 2));
    EXPECT_EQ(t.cameraX(), 4.0f);
    EXPECT_EQ(t.g.host->imageName, "img_4");
    EXPECT_TRUE(t.g.NextFrame(t.preset, 3, 3));
    EXPECT_EQ(t.g.host->imageName, "img_5");
    EXPECT_FALSE(t.g.NextFrame(t.preset, 3, 4)) << "end of the file";
    EXPECT_TRUE(t.g.finished);
    EXPECT_EQ(t.g.mode, TrainingDataMode::ReadAndRender);
    EXPECT_FALSE(t.g.host->motionFile.is_open());
    EXPECT_FALSE(t.g.NextFrame(t.preset, 3, 5));
}

TEST(TrainingGenerator, ReplayLinesNameFramesAndSayWhetherTheyMoved) {
    Generator t;
    // A named pose, a name alone, a line of unknown tokens, an unnamed pose, an
    // empty line (the end), and a line after it that is never read.
    t.writeMotion("CameraTranslate 1 0 -120 CurrentImageName first \r\n"
                  "CurrentImageName second \r\n"
                  "bogus 7 \r\n" +
                  CameraAt(4) + "\r\n" + CameraAt(9));
    t.setMode(TrainingDataMode::ReadAndRender);
    EXPECT_EQ(t.g.host->imageName, "first");
    struct Step {
        bool moved;
        std::string name;
        float x;
    };
    const Step steps[] = {{true, "second", 1.0f}, {false, "img_2", 1.0f}, {true, "img_3", 4.0f}};
    uint64_t frame = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        bool moved = false;
        const auto log = CaptureLog([&] { moved = t.g.NextFrame(t.preset, 2, ++frame); });
        EXPECT_EQ(moved, s.moved);
        EXPECT_EQ(t.g.host->imageName, s.name);
        EXPECT_EQ(t.cameraX(), s.x);
        if (s.name == "img_2") {
            EXPECT_EQ(log.errors, (Lines{"Error token: bogus", "Error token: 7"}));
        }
    }
    EXPECT_FALSE(t.g.NextFrame(t.preset, 2, ++frame));
    EXPECT_TRUE(t.g.finished) << "an empty line ends the replay";
    EXPECT_EQ(t.cameraX(), 4.0f);
}

TEST(TrainingGenerator, ReplayOfAMissingFileEndsAtOnce) {
    Generator t;  // no motion file
    t.preset.m_CameraPreset.translate = float3{5.0f, 6.0f, 7.0f};
    const auto log = CaptureLog([&] { t.setMode(TrainingDataMode::ReadAndRender); });
    EXPECT_EQ(log.errors, Lines{"Failed to open file"});
    EXPECT_EQ(InfoLines(log.text), Lines{}) << "no replay starts";
    EXPECT_TRUE(t.g.finished) << "nothing will be saved";
    EXPECT_EQ(t.cameraX(), 5.0f);
    EXPECT_FALSE(t.g.NextFrame(t.preset, 100, 1));
}

TEST(TrainingGenerator, ReplayChosenAgainReadsTheFileFromItsStart) {
    Generator t;
    t.writeMotion(Lines0To(4));
    t.setMode(TrainingDataMode::ReadAndRender);
    ASSERT_TRUE(t.g.NextFrame(t.preset, 2, 1));
    ASSERT_EQ(t.cameraX(), 1.0f);
    // Again while the first replay runs, and after replaying straight into recording.
    for (const int32_t between : {TrainingDataMode::ReadAndRender, TrainingDataMode::WriteMotion}) {
        SCOPED_TRACE(between);
        if (between == TrainingDataMode::WriteMotion) t.setMode(between);
        const auto log = CaptureLog([&] { t.setMode(TrainingDataMode::ReadAndRender); });
        EXPECT_EQ(log.errors, Lines{});
        EXPECT_EQ(t.cameraX(), 0.0f);
        EXPECT_EQ(t.g.host->imageName, "img_0");
        EXPECT_TRUE(t.g.NextFrame(t.preset, 2, 2));
        EXPECT_EQ(t.cameraX(), 1.0f);
        EXPECT_EQ(t.g.host->imageName, "img_1");
    }
}

TEST(TrainingGenerator, DemoPutsBackThePoseOfTheLastStartOnce) {
    Generator t;
    CameraPreset& camera = t.preset.m_CameraPreset;
    MedicalVolumeDataPreset& volume = t.preset.m_MedicalVolumeDataPreset;
    camera.translate = float3{1.0f, 2.0f, -100.0f};
    camera.rotateXY = float2{10.0f, 20.0f};
    volume.Translate = float3{3.0f, 4.0f, 5.0f};
    volume.RotateXY = float2{30.0f, 40.0f};

    t.setMode(TrainingDataMode::Demo);
    EXPECT_EQ(camera.translate.z, -100.0f) << "no start yet: the view stays";
    EXPECT_EQ(volume.RotateXY.y, 40.0f);

    t.setMode(TrainingDataMode::WriteMotion);
    camera.translate = float3{9.0f, 9.0f, 9.0f};
    camera.rotateXY = float2{9.0f, 9.0f};
    volume.Translate = float3{9.0f, 9.0f, 9.0f};
    volume.RotateXY = float2{9.0f, 9.0f};
    t.setMode(TrainingDataMode::Demo);
    EXPECT_EQ(camera.translate.z, -100.0f);
    EXPECT_EQ(camera.rotateXY.y, 20.0f);
    EXPECT_EQ(volume.Translate.z, 5.0f);
    EXPECT_EQ(volume.RotateXY.x, 30.0f);

    camera.translate.z = -50.0f;
    t.setMode(TrainingDataMode::Demo);
    EXPECT_EQ(camera.translate.z, -50.0f) << "put back once only";
}

// The render loop tells the generator of each accumulation restart; the pose is
// appended in the first pass after it that renders a frame, once, however many
// samples that frame holds.
TEST(TrainingGenerator, RecordingAppendsOnceInTheFirstRenderedPassOfEachAccumulation) {
    // Each pass: whether the loop restarted accumulation before it, and the film
    // as the per-pass step sees it (samples, frames rendered so far); the camera
    // is at x = the pass number.
    struct Pass {
        bool restart;
        uint32_t spp;
        uint64_t frame;
    };
    struct Case {
        const char* label;
        std::vector<Pass> passes;
        std::vector<int> recorded;  // passes whose pose is appended
    };
    constexpr bool R = true;
    const Case cases[] = {
        {"a drag restarts every pass", {{R, 1, 1}, {R, 1, 2}, {R, 1, 3}}, {0, 1, 2}},
        {"a still view", {{R, 1, 1}, {!R, 2, 2}, {!R, 3, 3}}, {0}},
        {"sample limit 1 reached, nothing rendered", {{R, 1, 1}, {!R, 1, 1}, {!R, 1, 1}}, {0}},
        {"sample limit 1, a move", {{R, 1, 1}, {!R, 1, 1}, {R, 1, 2}}, {0, 2}},
        {"four samples per frame", {{R, 4, 1}, {!R, 8, 2}, {R, 4, 3}, {!R, 8, 4}}, {0, 2}},
        {"restart while nothing renders", {{R, 3, 3}, {R, 0, 3}, {!R, 1, 4}}, {0, 2}},
        // The first frame after a restart holds more samples than the pass before
        // (the renderer now adds more per frame): still a new view.
        {"first frames of more samples", {{R, 1, 1}, {R, 4, 2}, {!R, 8, 3}, {R, 16, 4}}, {0, 1, 3}},
        {"two restarts, one frame", {{R, 1, 1}, {R, 1, 1}, {R, 1, 2}, {!R, 2, 3}}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Generator t;
        t.writeMotion("earlier line \r\n");
        t.setMode(TrainingDataMode::WriteMotion);
        for (size_t i = 0; i < c.passes.size(); ++i) {
            t.preset.m_CameraPreset.translate.x = static_cast<float>(i);
            if (c.passes[i].restart) t.g.AccumulationRestarted();
            EXPECT_FALSE(t.g.NextFrame(t.preset, c.passes[i].spp, c.passes[i].frame));
        }
        Lines expected{"earlier line "};
        for (const int i : c.recorded) {
            expected.push_back("VolumeRotateXY 0.000000 0.000000 VolumeTranslate 0.000000 0.000000 0.000000 "
                               "CameraRotateXY 0.000000 0.000000 CameraTranslate " +
                               std::to_string(i) + ".000000 0.000000 -120.000000 ");
        }
        EXPECT_EQ(MorvaneTest::FileLines(t.motionPath()), expected);
    }
}

TEST(TrainingGenerator, RecordingIntoAMissingFolderLogsEveryLineItCannotAppend) {
    Generator t;
    t.preset.m_DL_GenerateImageDataPreset.projectName = "missing";
    t.setMode(TrainingDataMode::WriteMotion);
    const auto log = CaptureLog([&] {
        t.g.NextFrame(t.preset, 1, 1);
        t.g.AccumulationRestarted();
        t.g.NextFrame(t.preset, 1, 2);
    });
    EXPECT_EQ(log.errors, (Lines{"Failed to open file", "Failed to open file"}));
    EXPECT_FALSE(std::filesystem::exists(t.temp.path() / "save" / "missing"));
}

TEST(TrainingGenerator, BlockCopyWaitsForAPanelEditInProgress) {
    ScenePreset preset;
    DL_GenerateImageDataPreset& block = preset.m_DL_GenerateImageDataPreset;
    std::future<DL_GenerateImageDataPreset> copy;
    {
        std::unique_lock<std::mutex> lock(preset.m_EditMutex);
        copy = std::async(std::launch::async, [&] { return CopyTrainingDataBlock(preset); });
        EXPECT_EQ(copy.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        block.saveFolder = "new/";
        block.projectName = "second";
        block.mode = TrainingDataMode::WriteMotion;
    }
    const DL_GenerateImageDataPreset taken = copy.get();
    EXPECT_EQ(taken.saveFolder, "new/");
    EXPECT_EQ(taken.projectName, "second");
    EXPECT_EQ(taken.mode, TrainingDataMode::WriteMotion);
}
