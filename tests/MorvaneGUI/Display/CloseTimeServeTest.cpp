// What the render loop does with the requests that read the film, without a
// display: on a real scene (the small volume on a 24 x 16 G-buffer film, null
// scattering), driven pass by pass on the test's thread. A stopped loop serves
// what waits in the order of a pass and keeps the answers; a render failure and a
// stop before the first pass answer what they drop; after a resize, saves wait
// for the first whole frame of the new film (at a close they are not written,
// never written from the rebuilt film); and saves after a cancelled frame carry
// the pose of the image they write.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ForwardingScene.h"
#include "LoopSceneFixture.h"
#include "MorvaneAlgorithm/Camera/GBufferMatrices.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/PresetCopy.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneGUI/Display/FrameHandOff.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Display/SceneBindings.h"
#include "support/FlagBlock.h"
#include "support/LogCapture.h"
#include "tests/MorvaneAlgorithm/Camera/FilmOutputTestSupport.h"

using namespace MorvaneGUI;
using namespace MorvaneAlgorithm;
using RS = RenderingStatus;
using Answer = RenderingThread::Answer;
using Request = RenderingThread::Request;
namespace fs = std::filesystem;

namespace MorvaneGUI {
// Answers as the failure messages show them.
void PrintTo(const RenderingThread::Answer& a, std::ostream* out) {
    *out << "{request " << static_cast<int>(a.request) << (a.ok ? ", ok" : ", failed") << ", \"" << a.what << "\""
         << (a.carriedOut ? "" : ", not carried out: " + a.why) << (a.note.empty() ? "" : ", note: " + a.note) << "}";
}
}  // namespace MorvaneGUI

namespace {

Answer served(Request request, const std::string& what, const std::string& note = std::string()) {
    return {request, true, what, true, std::string(), note};
}
Answer dropped(Request request, const std::string& what, const std::string& why) {
    return {request, false, what, false, why, std::string()};
}

constexpr const char* kNoFrameYet = "no frame had been rendered yet";
constexpr const char* kFilmRebuilt = "the film had been rebuilt for a new size or type and no frame of it had finished";

// The scene's binding, with `beforeFrame(n)` run before the n-th frame and
// `atPassEnd(n)` at the end of pass n, which stops the loop when it answers true.
// A pass whose frame was cancelled has no end of its own here (the loop skips
// its training step).
class Passes : public MorvaneTest::ForwardingScene {
public:
    Passes(LoopScene& binding, RenderingThread& thread) : ForwardingScene(binding), m_Thread(thread) {}

    std::function<void(int)> beforeFrame = [](int) {};
    std::function<bool(int)> atPassEnd = [](int) { return true; };

    bool render() override {
        beforeFrame(++m_Frames);
        return ForwardingScene::render();
    }
    bool trainingFrameStep() override {
        const bool moved = ForwardingScene::trainingFrameStep();
        if (atPassEnd(++m_Passes)) m_Thread.requestStop();
        return moved;
    }

private:
    RenderingThread& m_Thread;
    int m_Frames = 0;
    int m_Passes = 0;
};

class CloseTimeServe : public ::testing::Test, protected LoopSceneTest::LoopScene {
protected:
    void SetUp() override {
        MorvaneTest::LowerAllFlags();
        preset->m_FilmPreset.type = FilmType::GBuffers;
        ASSERT_NO_FATAL_FAILURE(build(VisualizerType::NullScattering));
        scene->SetEnable(true);
        fs::create_directories("Save/Output");
        fs::create_directories("Save/RenderedImages/DLData/p");
        thread.m_ScenePreset = preset;
        thread.m_FrameHandOff = std::make_shared<FrameHandOff>();
        // The loop's own cancel (a stop), and one the test raises in place of an
        // edit that restarts the accumulation.
        visualizer.m_Cancel = DevCancel{[](const void* self) {
                                            const CloseTimeServe& t = *static_cast<const CloseTimeServe*>(self);
                                            return !t.thread.m_IsRunning.load() || t.cancelFrames.load();
                                        },
                                        this};
    }
    void TearDown() override {
        devClearFaultPlan();
        MorvaneTest::LowerAllFlags();
    }

    void run() { thread.runProgressiveLoop(passes); }

    void postSave(int32_t code, const std::string& name) {
        preset->PostSaveRequest({code, name});
        g_RenderingStatus.m_SaveRenderedBuffers.raise();
    }
    void postTrajectory() {
        DL_GenerateImageDataPreset request;
        request.saveFolder = "Save/RenderedImages/DLData/";
        request.projectName = "p";
        request.request = TrainingDataRequest::SpiralTrajectory;
        preset->PostTrainingDataRequest(request);
        g_RenderingStatus.m_SaveTrajectory.raise();
    }
    // "Reset Resolution" with the film panel's width and height.
    void resize(uint64_t width, uint64_t height) {
        WithEditLock(*preset, [&] {
            preset->m_FilmPreset.PendingWidth = width;
            preset->m_FilmPreset.PendingHeight = height;
        });
        g_RenderingStatus.m_FilmResolutionChanged.raise();
    }

    // The PNG `file` shows the film's display buffer, at the film's size.
    void expectShowsTheFilm(const std::string& file) {
        const Film_morvane& film = scene->m_Film;
        unsigned width = 0, height = 0;
        const auto png = LoadImageRGBA8(file, width, height);
        ASSERT_NE(png, nullptr) << file;
        ASSERT_EQ(width, film.width);
        ASSERT_EQ(height, film.height);
        EXPECT_EQ(std::memcmp(png.get(), film.displayBuffer_host, size_t{width} * height * 4), 0);
    }

    RenderingThread thread{nullptr};
    ProgressiveSceneBinding binding{*scene, visualizer, *preset};
    Passes passes{binding, thread};
    std::atomic<bool> cancelFrames{false};
};

}  // namespace

// Requests made after a pass has served its own wait for the end: the stopped
// loop serves them in the order of a pass (trajectory, mask save, opacity volume,
// the film's saves in the order clicked), signals nothing, and keeps one answer
// for each with what it wrote.
TEST_F(CloseTimeServe, AStopServesWhatWaitsInTheOrderOfAPass) {
    passes.atPassEnd = [&](int) {
        postSave(SaveCode::DisplayPng, "a");
        postSave(SaveCode::GBuffersExrFloat, "a");
        preset->PostCommonDataRequest(1);
        g_RenderingStatus.m_GenerateCommonData.raise();
        g_RenderingStatus.m_SaveMask1.raise();
        postTrajectory();
        return true;
    };
    QSignalSpy saved(&thread, &RenderingThread::saveRenderedBuffers);
    QSignalSpy trajectories(&thread, &RenderingThread::finishSaveTrajectory);
    run();

    const std::vector<Answer> expected = {
        served(Request::Trajectory, "Save/RenderedImages/DLData/p"),
        served(Request::MaskSave, "Save/Output/Mask1.info"),
        served(Request::CommonData, "Save/Output/sample.info"),
        served(Request::Save, "Save/RenderedImages/a.png"),
        served(Request::Save, "Save/RenderedImages/a_GBuffers.exr"),
    };
    EXPECT_EQ(thread.takeAnswersAtEnd(), expected);
    EXPECT_TRUE(thread.takeAnswersAtEnd().empty()) << "taken once";
    EXPECT_EQ(saved.count() + trajectories.count(), 0) << "kept, not signalled";
    for (const char* file : {"Save/RenderedImages/DLData/p/Motion.txt", "Save/Output/sample.info",
                             "Save/Output/Mask1.info", "Save/RenderedImages/a_GBuffers.exr"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    expectShowsTheFilm("Save/RenderedImages/a.png");
    EXPECT_TRUE(preset->WaitingRequests().Empty());
}

// A render failure ends the loop: what waited is not carried out, and the log
// and the answers name each request and why.
TEST_F(CloseTimeServe, ARenderFailureAnswersTheSavesItDrops) {
    postSave(SaveCode::DisplayPng, "f");
    postSave(SaveCode::ColmapPoints, "f");
    passes.atPassEnd = [](int) { return false; };
    passes.beforeFrame = [](int) {
        DevFaultPlan plan;
        plan.failLaunchAt = 1;  // the frame's renderer kernel
        devSetFaultPlan(plan);
    };
    QSignalSpy ended(&thread, &RenderingThread::finishRenderingThread);
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { run(); });

    EXPECT_EQ(ended.count(), 1);
    const std::vector<Answer> expected = {
        dropped(Request::Save, "Save/RenderedImages/f.png", "the rendering failed"),
        dropped(Request::Save, "Save/RenderedImages/f_points3D.bin", "the rendering failed"),
    };
    EXPECT_EQ(thread.takeAnswersAtEnd(), expected);
    EXPECT_EQ(log.guiWarnings,
              (std::vector<std::string>{"Not written: Save/RenderedImages/f.png (the rendering failed).",
                                        "Not written: Save/RenderedImages/f_points3D.bin (the rendering failed)."}))
        << log.text;
    EXPECT_FALSE(fs::exists("Save/RenderedImages/f.png"));
    EXPECT_FALSE(fs::exists("Save/RenderedImages/f_points3D.bin"));
}

// Stopped before its first pass, the loop renders nothing; what needs no image
// is served, the film's saves are answered as not written.
TEST_F(CloseTimeServe, AStopBeforeTheFirstPassServesWhatNeedsNoImage) {
    postTrajectory();
    postSave(SaveCode::DisplayPng, "s");
    thread.requestStop();
    run();

    const std::vector<Answer> expected = {
        served(Request::Trajectory, "Save/RenderedImages/DLData/p"),
        dropped(Request::Save, "Save/RenderedImages/s.png", kNoFrameYet),
    };
    EXPECT_EQ(thread.takeAnswersAtEnd(), expected);
    EXPECT_EQ(scene->m_Film.frame, 0u) << "no frame was begun";
    EXPECT_TRUE(fs::is_regular_file("Save/RenderedImages/DLData/p/Motion.txt"));
    EXPECT_FALSE(fs::exists("Save/RenderedImages/s.png"));
}

// Saves clicked after "Reset Resolution": a close that stops the first frame of
// the new film writes neither (the old frame is gone, the new film is empty)
// and says so; once a frame of the new film has finished, a close writes both
// at the new size.
TEST_F(CloseTimeServe, AfterAResizeACloseWritesOnlyAWholeFrameOfTheNewFilm) {
    for (const bool frameOfTheNewFilm : {false, true}) {
        SCOPED_TRACE(frameOfTheNewFilm ? "a frame of the new film finished" : "the close stops its first frame");
        MorvaneTest::LowerAllFlags();
        const uint64_t width = frameOfTheNewFilm ? 40 : 32;
        Passes close(binding, thread);
        if (frameOfTheNewFilm) {
            close.atPassEnd = [&](int pass) {
                if (pass == 1) resize(width, 20);
                if (pass == 2) {
                    postSave(SaveCode::DisplayPng, "r");
                    postSave(SaveCode::RadianceExrFloat, "r");
                }
                return pass == 2;
            };
        } else {
            close.atPassEnd = [&](int) {
                resize(width, 20);
                postSave(SaveCode::DisplayPng, "r");
                postSave(SaveCode::RadianceExrFloat, "r");
                return false;
            };
            // The close comes during the first frame of the new film.
            close.beforeFrame = [&](int frame) {
                if (frame == 2) thread.requestStop();
            };
        }
        thread.m_IsRunning = true;
        thread.runProgressiveLoop(close);

        EXPECT_EQ(scene->m_Film.width, width);
        const std::vector<Answer> answers = thread.takeAnswersAtEnd();
        if (!frameOfTheNewFilm) {
            EXPECT_FALSE(scene->m_Film.holdsFrame);
            const std::vector<Answer> expected = {
                dropped(Request::Save, "Save/RenderedImages/r.png", kFilmRebuilt),
                dropped(Request::Save, "Save/RenderedImages/r.exr", kFilmRebuilt),
            };
            EXPECT_EQ(answers, expected);
            EXPECT_FALSE(fs::exists("Save/RenderedImages/r.png"));
            EXPECT_FALSE(fs::exists("Save/RenderedImages/r.exr"));
            continue;
        }
        const std::vector<Answer> expected = {
            served(Request::Save, "Save/RenderedImages/r.png"),
            served(Request::Save, "Save/RenderedImages/r.exr"),
        };
        EXPECT_EQ(answers, expected);
        expectShowsTheFilm("Save/RenderedImages/r.png");
        const MorvaneTest::ExrContents exr = MorvaneTest::ReadExr("Save/RenderedImages/r.exr");
        EXPECT_EQ(exr.width, int(width));
        EXPECT_EQ(exr.height, 20);
        float sum = 0.0f;
        for (const float v : exr.channels.at("R")) sum += v;
        EXPECT_GT(sum, 0.0f) << "the image, not the zeros of a new film";
    }
}

// Within a session, a save clicked after "Reset Resolution" waits while the first
// frame of the new film is cancelled (an edit), and is written once a frame of
// the new film has finished: from that frame, at the new size, answered once.
TEST_F(CloseTimeServe, AfterAResizeASaveWaitsForTheFirstWholeFrame) {
    QSignalSpy saved(&thread, &RenderingThread::saveRenderedBuffers);
    int answeredBeforeTheWholeFrame = -1;
    bool writtenBeforeTheWholeFrame = true;
    passes.atPassEnd = [&](int pass) {
        if (pass == 1) {
            resize(40, 20);
            postSave(SaveCode::DisplayPng, "w");
        }
        return pass == 2;
    };
    // Frame 2, the first of the new film, is cancelled; its pass ends without a
    // training step, and frame 3 follows.
    passes.beforeFrame = [&](int frame) {
        cancelFrames = frame == 2;
        if (frame == 3) {
            answeredBeforeTheWholeFrame = saved.count();
            writtenBeforeTheWholeFrame = fs::exists("Save/RenderedImages/w.png");
        }
    };
    run();

    EXPECT_EQ(answeredBeforeTheWholeFrame, 0);
    EXPECT_FALSE(writtenBeforeTheWholeFrame);
    ASSERT_EQ(saved.count(), 1);
    EXPECT_TRUE(saved[0][0].toBool());
    expectShowsTheFilm("Save/RenderedImages/w.png");
    EXPECT_EQ(scene->m_Film.width, 40u);
    EXPECT_EQ(scene->m_Film.frame, 2u) << "two frames of the new film: the cancelled one and the whole one";
}

// The first frame after a turn of the camera and the volume is cancelled: the
// film still holds the frame before the turn, and a G-buffer save served then
// carries that frame's matrices, not the new pose.
TEST_F(CloseTimeServe, SavesAfterACancelledFrameCarryThePoseOfTheirImage) {
    FramePose drawnAt;
    passes.atPassEnd = [&](int pass) {
        if (pass == 1) {
            drawnAt = scene->CurrentPose();
            {
                const auto lock = preset->m_PoseEdits.Lock();
                preset->m_CameraPreset.translate.z += 7.0f;
                preset->m_MedicalVolumeDataPreset.RotateXY.y += 30.0f;
            }
            g_RenderingStatus.m_CameraTransformChanged.raise();
            g_RenderingStatus.m_VolumeRotationChanged.raise();
            postSave(SaveCode::GBuffersExrFloat, "pose");
        }
        return pass == 2;
    };
    passes.beforeFrame = [&](int frame) { cancelFrames = frame == 2; };
    run();

    const Scene_morvane& s = *scene;
    ASSERT_NE(MatrixToString(s.m_Camera.Camera2World.m), MatrixToString(drawnAt.camera2World.m)) << "the turn applied";
    ASSERT_NE(MatrixToString(s.m_Volume.m_VolumeInfo.m_VolumeToWorld.m), MatrixToString(drawnAt.volumeToWorld.m));
    const MorvaneTest::ExrContents exr = MorvaneTest::ReadExr("Save/RenderedImages/pose_GBuffers.exr");
    EXPECT_EQ(exr.strings.at("Camera2World"), MatrixToString(drawnAt.camera2World.m));
    EXPECT_EQ(exr.strings.at("VolumeToWorld"), MatrixToString(drawnAt.volumeToWorld.m));
    EXPECT_EQ(exr.strings.at("World2Camera"), MatrixToString(drawnAt.world2Camera.m));
}

// When no frame will come to give the film a whole frame, the film's saves are
// answered at once, in the session, as not written and why; so is one made
// later. The reason names what happened: a renderer that draws nothing after a
// resize, or a resize whose buffers could not be allocated.
TEST_F(CloseTimeServe, SavesNoFrameCanServeAreAnsweredAtOnceWithWhy) {
    struct Case {
        const char* label;
        std::function<void()> breakTheFilm;
        std::string why;
    };
    const Case cases[] = {
        {"a renderer that draws nothing",
         [&] {
             WithEditLock(*preset,
                          [&] { preset->m_VisualizerPreset.VisualizerType = VisualizerType::VolumePhotonMapping; });
             g_RenderingStatus.m_VisualizerTypeChanged.raise();
             resize(32, 20);
         },
         "the renderer VolumePhotonMapping draws no image"},
        {"a failed allocation",
         [&] {
             DevFaultPlan plan;
             plan.failAllocationAt = 1;  // the first buffer of the new size
             devSetFaultPlan(plan);
             resize(32, 20);
         },
         "the film could not be built at 32 x 20 pixels, so rendering has stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MorvaneTest::LowerAllFlags();
        thread.m_IsRunning = true;
        Passes loop(binding, thread);
        loop.atPassEnd = [&](int pass) {
            if (pass == 1) {
                c.breakTheFilm();
                postSave(SaveCode::DisplayPng, "n");
            }
            if (pass == 2) postSave(SaveCode::RadianceExrFloat, "n");
            return pass == 3;
        };
        QSignalSpy saved(&thread, &RenderingThread::saveRenderedBuffers);
        QSignalSpy notes(&thread, &RenderingThread::requestNote);
        thread.runProgressiveLoop(loop);
        devClearFaultPlan();

        EXPECT_FALSE(scene->m_Film.holdsFrame);
        ASSERT_EQ(saved.count(), 2) << "each answered once, in the session";
        EXPECT_FALSE(saved[0][0].toBool());
        EXPECT_FALSE(saved[1][0].toBool());
        ASSERT_EQ(notes.count(), 2);
        EXPECT_EQ(notes[0][1].toString().toStdString(), "Not written: Save/RenderedImages/n.png (" + c.why + ").");
        EXPECT_EQ(notes[1][1].toString().toStdString(), "Not written: Save/RenderedImages/n.exr (" + c.why + ").");
        EXPECT_TRUE(thread.takeAnswersAtEnd().empty()) << "nothing left for the close";
        EXPECT_FALSE(fs::exists("Save/RenderedImages/n.png"));
        EXPECT_FALSE(fs::exists("Save/RenderedImages/n.exr"));
        // The next case starts from a whole film again.
        WithEditLock(*preset, [&] {
            preset->m_VisualizerPreset.VisualizerType = VisualizerType::NullScattering;
            preset->m_FilmPreset.width = 24;
            preset->m_FilmPreset.height = 16;
        });
        ASSERT_TRUE(visualizer.UpdateVisualizerType(*preset));
        ASSERT_TRUE(scene->UpdateFilmResolution(*preset));
        scene->SetEnable(true);
    }
}

// Mask saves are answered like the other requests: at a close, a mask save that
// fails is named with the log's reason; one that a render failure drops is named
// with that.
TEST_F(CloseTimeServe, MaskSavesAreAnsweredAtTheEnd) {
    passes.atPassEnd = [&](int) {
        g_RenderingStatus.m_SaveMask1.raise();
        g_RenderingStatus.m_SaveMask2.raise();  // the small volume has no second mask
        return true;
    };
    run();
    const std::vector<Answer> expected = {
        served(Request::MaskSave, "Save/Output/Mask1.info"),
        {Request::MaskSave, false, "Save/Output/Mask2.info", true, std::string(), "No Mask2 Volume Exists."},
    };
    EXPECT_EQ(thread.takeAnswersAtEnd(), expected);
    EXPECT_TRUE(fs::is_regular_file("Save/Output/Mask1.info"));

    // A mask save raised while the frame that then fails runs.
    MorvaneTest::LowerAllFlags();
    thread.m_IsRunning = true;
    Passes failing(binding, thread);
    failing.beforeFrame = [](int) {
        g_RenderingStatus.m_SaveMask1.raise();
        DevFaultPlan plan;
        plan.failLaunchAt = 1;
        devSetFaultPlan(plan);
    };
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { thread.runProgressiveLoop(failing); });
    EXPECT_EQ(thread.takeAnswersAtEnd(),
              std::vector<Answer>{dropped(Request::MaskSave, "Save/Output/Mask1.info", "the rendering failed")});
    EXPECT_NE(log.text.find("Not written: Save/Output/Mask1.info (the rendering failed)."), std::string::npos)
        << log.text;
}

// A rebuild asked for between the loop's look at the film's flags and its take
// of them: while the loop builds the new buffers, a look from the GUI thread (the
// close question's) never finds the film serving saves.
TEST_F(CloseTimeServe, ARebuildRaisedAtTheTakeIsSeenWhileItIsBuilt) {
    class WatchedRebuild : public Passes {
    public:
        using Passes::Passes;
        std::function<void()> duringRebuild;
        bool update(Flag flag) override {
            if (flag == &RS::m_FilmResolutionChanged && duringRebuild) duringRebuild();
            return Passes::update(flag);
        }
    };
    WatchedRebuild loop(binding, thread);
    std::vector<bool> servesSaves;
    loop.duringRebuild = [&] { servesSaves.push_back(thread.filmServesSaves()); };
    loop.atPassEnd = [&](int pass) {
        servesSaves.push_back(thread.filmServesSaves());
        if (pass == 1) {
            // Raised at the take: after the loop's look at the flags.
            thread.m_BeforeFilmTopics = [&] {
                thread.m_BeforeFilmTopics = nullptr;
                WithEditLock(*preset, [&] {
                    preset->m_FilmPreset.PendingWidth = 40;
                    preset->m_FilmPreset.PendingHeight = 20;
                });
                g_RenderingStatus.raiseFilmRebuild(g_RenderingStatus.m_FilmResolutionChanged);
            };
        }
        return pass == 3;
    };
    thread.runProgressiveLoop(loop);
    // Pass 1 ends on a whole frame; the rebuild in pass 2 is seen while it runs;
    // its first whole frame ends pass 2 (frames are not cancelled here), and so on.
    EXPECT_EQ(servesSaves, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(scene->m_Film.width, 40u);
}

// A replay that a close cuts short says where it stopped: the frames saved of
// how many, and those not saved, some of whose names still have files of an
// earlier, longer run in the folder.
TEST_F(CloseTimeServe, AReplayCutShortByAStopSaysWhereItStopped) {
    const std::string project = "Save/RenderedImages/DLData/p";
    std::string motion;
    for (int k = 0; k < 5; ++k) motion += "CameraRotateXY 0 0 CameraTranslate 0 0 -" + std::to_string(20 + k) + " \r\n";
    MorvaneTest::WriteFile(project + "/Motion.txt", motion);
    for (const char* old : {"img_1.png", "img_3.png", "img_4.png"}) MorvaneTest::WriteFile(project + "/" + old, "old");
    WithEditLock(*preset, [&] {
        DL_GenerateImageDataPreset& block = preset->m_DL_GenerateImageDataPreset;
        block.saveFolder = "Save/RenderedImages/DLData/";
        block.projectName = "p";
        block.mode = TrainingDataMode::ReadAndRender;
        block.saveSpp = 0;
        block.startFrame = 0;
        block.gbuffersToExr = false;
        block.colmapPoints3D = false;
        block.renderingsToPng = true;
    });
    g_RenderingStatus.m_TrainingDataModeChanged.raise();
    std::vector<TrainingRun> seen;
    passes.atPassEnd = [&](int pass) {
        seen.push_back(thread.trainingRun());
        return pass == 2;
    };
    run();

    // What the loop had seen at the end of each pass before: the replay started,
    // then one frame saved.
    EXPECT_EQ(seen, (std::vector<TrainingRun>{{TrainingDataMode::ReadAndRender, 0, 5, project},
                                              {TrainingDataMode::ReadAndRender, 1, 5, project}}));
    EXPECT_EQ(thread.takeAnswersAtEnd(),
              std::vector<Answer>{dropped(Request::Replay, project,
                                          "the rendering stopped after 2 of 5 frames; 3 not saved: img_2, img_3, "
                                          "img_4; 2 of these names still have files of an earlier run in the folder, "
                                          "which this run did not write")});
    EXPECT_NE(MorvaneTest::ReadFile(project + "/img_1.png"), "old") << "saved by this run";
    EXPECT_FALSE(fs::exists(project + "/img_2.png"));
    EXPECT_TRUE(thread.trainingRun() == TrainingRun{}) << "nothing runs after the loop";
}

// An exposure change after the sample limit re-tones the frame the film holds:
// the view gets it, a PNG save writes it, and no sample is added.
TEST_F(CloseTimeServe, AnExposureChangeAfterTheSampleLimitRetonesTheDisplay) {
    WithEditLock(*preset, [&] {
        preset->m_FilmPreset.SppNeedLimitation = true;
        preset->m_FilmPreset.SppLimitationNum = 1;
    });
    g_RenderingStatus.m_FilmOptionsChanged.raise();
    const Film_morvane& film = scene->m_Film;
    const size_t bytes = size_t{film.width} * film.height * 4;
    std::string before;
    passes.atPassEnd = [&](int pass) {
        if (pass == 2) {  // no frame: the limit is reached
            before.assign(reinterpret_cast<const char*>(film.displayBuffer_host), bytes);
            WithEditLock(*preset, [&] { preset->m_CameraPreset.Exposure = 0.3f; });
            g_RenderingStatus.m_ExposureChanged.raise();
            postSave(SaveCode::DisplayPng, "e");
        }
        return pass == 3;
    };
    QSignalSpy retoned(&thread, &RenderingThread::displayRetoned);
    run();

    EXPECT_EQ(film.spp, 1u) << "no sample added";
    EXPECT_EQ(retoned.count(), 1);
    const std::string after(reinterpret_cast<const char*>(film.displayBuffer_host), bytes);
    EXPECT_NE(after, before) << "re-toned";
    expectShowsTheFilm("Save/RenderedImages/e.png");
    FrameHandOff::Frame shown;
    ASSERT_TRUE(thread.m_FrameHandOff->takeNewest(shown));
    EXPECT_EQ(std::memcmp(shown.pixels, film.displayBuffer_host, bytes), 0) << "the view has the re-toned frame";
}

// An export whose motion file names frames the project does not hold reports
// success with how many are missing and that they need regenerating.
TEST_F(CloseTimeServe, AnExportOverMissingFramesSaysSo) {
    const std::string project = "Save/RenderedImages/DLData/p";
    MorvaneTest::WriteFile(project + "/Motion.txt",
                           "CameraRotateXY 0 0 CameraTranslate 0 0 -20 CurrentImageName a \r\n"
                           "CameraRotateXY 0 90 CameraTranslate -20 0 0 CurrentImageName b \r\n"
                           "CameraRotateXY 0 0 CameraTranslate 0 0 -20 CurrentImageName c \r\n");
    fs::create_directories(project + "/sparse/0");  // as the training-data panel makes it
    passes.atPassEnd = [&](int pass) {
        if (pass == 1) {
            DL_GenerateImageDataPreset request;
            request.saveFolder = "Save/RenderedImages/DLData/";
            request.projectName = "p";
            request.request = TrainingDataRequest::GaussianSplattingColmap;
            request.overwriteMotion = false;
            preset->PostTrainingDataRequest(request);
            g_RenderingStatus.m_SaveTrajectory.raise();
        }
        return pass == 2;
    };
    QSignalSpy written(&thread, &RenderingThread::finishSaveTrajectory);
    QSignalSpy notes(&thread, &RenderingThread::requestNote);
    run();
    ASSERT_EQ(written.count(), 1);
    EXPECT_TRUE(written[0][0].toBool()) << "the model is written all the same";
    ASSERT_EQ(notes.count(), 1);
    EXPECT_EQ(notes[0][1].toString().toStdString(),
              "Missing 2 points3D files, please regenerate\nMissing 3 image files, please regenerate");
    EXPECT_TRUE(fs::is_regular_file(project + "/sparse/0/points3D.bin"));
}

// A frame stopped by a close while its journal had no memory: stopped before it
// drew anything, the film still holds the frame before it and the save is
// written; stopped after it drew, the film holds no whole frame, and the save is
// not written, for that reason (not "rebuilt").
TEST_F(CloseTimeServe, AJournalWithoutMemoryLosesTheFrameOnlyWhenTheStoppedFrameDrew) {
    DevFaultPlan serial;
    serial.serialLaunches = true;  // the stop comes after a known number of rows
    devSetFaultPlan(serial);
    for (const int rowsDrawn : {0, 3}) {
        SCOPED_TRACE(rowsDrawn);
        MorvaneTest::LowerAllFlags();
        thread.m_IsRunning = true;
        std::atomic<int> asked{0};
        bool inSecondFrame = false;
        // The second frame asks before each row: it draws `rowsDrawn` rows, then
        // the close stops it.
        struct Check {
            RenderingThread* thread;
            std::atomic<int>* asked;
            const bool* inSecondFrame;
            int rowsDrawn;
        } check{&thread, &asked, &inSecondFrame, rowsDrawn};
        visualizer.m_Cancel = DevCancel{[](const void* p) {
                                            const Check& c = *static_cast<const Check*>(p);
                                            if (!*c.inSecondFrame) return false;
                                            if (c.asked->fetch_add(1) >= c.rowsDrawn) c.thread->requestStop();
                                            return !c.thread->m_IsRunning.load();
                                        },
                                        &check};
        Passes loop(binding, thread);
        loop.beforeFrame = [&](int frame) {
            if (frame != 2) return;
            inSecondFrame = true;
            MorvaneAlgorithm::FilmJournal::FailStorageAt(1);
            postSave(SaveCode::DisplayPng, "j");
        };
        loop.atPassEnd = [](int) { return false; };
        thread.runProgressiveLoop(loop);
        MorvaneAlgorithm::FilmJournal::FailStorageAt(0);
        const std::vector<Answer> answers = thread.takeAnswersAtEnd();
        if (rowsDrawn == 0) {
            EXPECT_TRUE(scene->m_Film.holdsFrame);
            EXPECT_EQ(answers, std::vector<Answer>{served(Request::Save, "Save/RenderedImages/j.png")});
            expectShowsTheFilm("Save/RenderedImages/j.png");
        } else {
            EXPECT_FALSE(scene->m_Film.holdsFrame);
            EXPECT_EQ(answers, std::vector<Answer>{dropped(Request::Save, "Save/RenderedImages/j.png",
                                                           "a stopped frame had drawn into the film without the "
                                                           "memory to undo it, and no whole frame had finished "
                                                           "since")});
        }
        fs::remove("Save/RenderedImages/j.png");
    }
}
