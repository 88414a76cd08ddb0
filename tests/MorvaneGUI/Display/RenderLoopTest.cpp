// The two render loops, driven pass by pass with a scene that records what the
// loop asks of it: which flags a pass applies and in which order, which restart
// accumulation, the light-list rule, the inertia of mouse drags, the dropped
// volume, the sample-limit signal, the frame reports, failures, and the one-shot
// requests a finished loop drops.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneGUI/Display/FrameHandOff.h"
#include "MorvaneGUI/Display/LoopScene.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "support/FlagBlock.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::ScenePreset;
using RS = RenderingStatus;
using Flag = ChangeFlag RenderingStatus::*;

namespace {

std::string nameOf(Flag flag) {
    const ChangeFlagInfo* info = findChangeFlag(flag);
    return info != nullptr ? info->name : "?";
}

// A scene that records every call. The loop stops after `passes` passes (the
// training step runs once at the end of every pass); `atPassEnd` runs there
// first, with the number of the pass that ends; `duringUpdate` runs in every
// scene update, with the flag's name.
class RecordingScene : public LoopScene {
public:
    explicit RecordingScene(RenderingThread& thread) : m_Thread(thread) {}

    int passes = 1;
    // The real-time loop has no training step: count its passes by frames.
    bool countPassesByFrames = false;
    std::function<void(int)> atPassEnd;
    std::function<void()> duringRender;
    std::function<void(const std::string&)> duringUpdate;
    std::vector<std::string> calls;
    uint64_t samples = 0;
    bool enabled = true;
    bool limitOn = false;
    uint64_t limit = 0;
    bool renderOk = true;
    bool octreeOk = true;
    bool prepareOk = true;
    bool fullReloadFile = true;
    bool reloadOk = true;
    bool requestResult = true;
    // The film holds a whole frame (as after earlier passes): a film-type or
    // resolution update rebuilds it empty, a rendered frame fills it again.
    bool filmWhole = true;
    int framesPublished = 0;
    // The first `longFrames` frames have `frameRows` rows of about a millisecond
    // each and ask the loop's cancel check before every row, as a renderer's
    // kernel does; later frames are instant. The last long frame's rows run, and
    // when it was cancelled; `longFrameDone` goes up when one ends either way.
    int longFrames = 0;
    int frameRows = 0;
    int rowsRun = 0;
    std::chrono::steady_clock::time_point cancelledAt{};
    std::atomic<bool> longFrameDone{false};
    bool cancelled = false;

    bool update(Flag flag) override {
        calls.push_back(nameOf(flag));
        if (flag == &RS::m_FilmTypeChanged || flag == &RS::m_FilmResolutionChanged) filmWhole = false;
        if (duringUpdate) duringUpdate(calls.back());
        return requestResult;
    }
    void updateLight(Flag flag, int32_t index) override { calls.push_back(nameOf(flag) + "[" + std::to_string(index) + "]"); }
    bool prepareReload(bool& fullReload) override {
        calls.push_back("prepareReload");
        fullReload = fullReloadFile;
        return prepareOk;
    }
    bool reload(bool fullReload) override {
        calls.push_back(fullReload ? "reloadVolume" : "reloadMask1");
        return reloadOk;
    }
    void disableRendering() override {
        calls.push_back("disableRendering");
        enabled = false;
    }
    bool refreshOctree() override {
        calls.push_back("refreshOctree");
        return octreeOk;
    }
    void restartAccumulation() override {
        calls.push_back("restart");
        samples = 0;
    }
    bool keepRendering() override { return enabled && !(limitOn && samples >= limit); }
    bool render() override {
        calls.push_back("render");
        if (duringRender) duringRender();
        cancelled = false;
        if (longFrames > 0) {
            --longFrames;
            cancelled = !runRows();
            longFrameDone = true;
            if (cancelled) {
                calls.back() = "render cancelled";
                return false;
            }
        }
        if (countPassesByFrames && ++m_Pass >= passes) m_Thread.requestStop();
        if (!renderOk) return false;
        ++samples;
        filmWhole = true;
        return true;
    }
    bool renderCancelled() const override { return cancelled; }
    uint64_t sampleCount() const override { return samples; }
    bool sampleLimitReached() const override { return limitOn && samples >= limit; }
    void publishFrame(FrameHandOff& handOff) override {
        const uint8_t pixel[4] = {1, 2, 3, 4};
        handOff.publish(pixel, 1, 1);
        ++framesPublished;
    }
    bool filmHoldsFrame() const override { return filmWhole; }
    bool trainingFrameStep() override {
        ++m_Pass;
        if (atPassEnd) atPassEnd(m_Pass);
        if (m_Pass >= passes) m_Thread.requestStop();
        return false;
    }

    // The calls of one pass's flag phase: everything before the first "render"
    // or request of the frame.
    std::vector<std::string> callsBefore(const std::string& marker) const {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (call == marker) break;
            out.push_back(call);
        }
        return out;
    }

private:
    // False when the cancel check stopped the rows.
    bool runRows() {
        const DevCancel cancel = m_Thread.frameCancel();
        for (rowsRun = 0; rowsRun < frameRows; ++rowsRun) {
            if (cancel.Requested()) {
                cancelledAt = std::chrono::steady_clock::now();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    RenderingThread& m_Thread;
    int m_Pass = 0;
};

struct Row {
    QString group, name, value, unit;
};

std::vector<Row> rowsOf(const QSignalSpy& spy, const QString& group = QString()) {
    std::vector<Row> rows;
    for (const QList<QVariant>& args : spy) {
        if (!group.isEmpty() && args[0].toString() != group) continue;
        rows.push_back({args[0].toString(), args[1].toString(), args[2].toString(), args[3].toString()});
    }
    return rows;
}

std::vector<QString> valuesOf(const QSignalSpy& spy, const QString& name) {
    std::vector<QString> values;
    for (const QList<QVariant>& args : spy) {
        if (args[1].toString() == name) values.push_back(args[2].toString());
    }
    return values;
}

// The loop's clock, moved on by the test: every frame takes `pass`, so a pass
// lasts that long by the loop's clock (and a pass of 20 ms or more waits for
// nothing real).
struct SteppedClock {
    std::chrono::steady_clock::time_point now{};
    std::chrono::nanoseconds pass{};

    void drive(RenderingThread& loop, RecordingScene& scene) {
        loop.m_Clock = [this] { return now; };
        scene.duringRender = [this] { now += pass; };
    }
    double seconds() const { return std::chrono::duration<double>(now.time_since_epoch()).count(); }
};

constexpr std::chrono::nanoseconds kThirtiethOfASecond{33'333'333};

class RenderLoop : public ::testing::Test {
protected:
    void SetUp() override {
        MorvaneTest::LowerAllFlags();
        thread.m_ScenePreset = preset;
        thread.m_FrameHandOff = handOff;
    }
    void TearDown() override { MorvaneTest::LowerAllFlags(); }

    std::shared_ptr<ScenePreset> preset = std::make_shared<ScenePreset>();
    std::shared_ptr<FrameHandOff> handOff = std::make_shared<FrameHandOff>();
    RenderingThread thread{nullptr};
    RecordingScene scene{thread};
};

// Every flag of the progressive loop, raised before one pass.
void raiseEveryProgressiveFlag() {
    for (const ChangeFlagInfo& info : kChangeFlags) (g_RenderingStatus.*info.flag).raise();
    g_RenderingStatus.raiseDirectionalLightEdit(2);
    g_RenderingStatus.raiseDirectionalLightEdit(0);
    g_RenderingStatus.raiseQuadAreaLightEdit(1);
    g_RenderingStatus.m_QuadAreaLightListChanged.lower();
    g_RenderingStatus.m_DirectionalLightListChanged.lower();
}

}  // namespace

TEST_F(RenderLoop, ProgressivePassAppliesEveryFlagOnceInItsOrder) {
    raiseEveryProgressiveFlag();
    QSignalSpy reloads(&g_RenderingStatus, &RenderingStatus::volumeDataReload);
    QSignalSpy trajectories(&thread, &RenderingThread::finishSaveTrajectory);
    QSignalSpy generated(&thread, &RenderingThread::generateDataStatus);
    QSignalSpy saved(&thread, &RenderingThread::saveRenderedBuffers);
    scene.requestResult = false;

    thread.runProgressiveLoop(scene);

    const std::vector<std::string> expected = {
        "refreshOctree",
        "prepareReload", "reloadVolume",
        "m_TrainingDataModeChanged",
        "m_SaveTrajectory",
        "m_VolumeInterpolationChanged", "m_GradientParametersChanged", "m_VolumePermuteChanged",
        "m_VolumeFlipChanged", "m_VolumeSamplingChanged", "m_VolumeRotationChanged", "m_VolumeTranslationChanged",
        "m_VolumeBoundChanged", "m_VolumeGridChanged", "m_VolumeResolutionChanged",
        "m_SaveMask1", "m_SaveMask2", "m_CreateGeneratedVolume", "m_DestroyGeneratedVolume",
        "m_VolumePerturbationChanged", "m_OctreeDisplayChanged", "m_MedicalMeshDisplayChanged",
        "m_MedicalShapeTransformChanged", "m_MedicalSphereDisplayChanged",
        "m_CameraTransformChanged", "m_ExposureChanged", "m_CameraProjectionChanged", "m_FilmTypeChanged",
        "m_FilmResolutionChanged", "m_FilmOptionsChanged",
        "m_VisualizerTypeChanged", "m_VisualizerParametersChanged", "m_VisualizerShadingChanged",
        "m_DataMapperModeChanged", "m_TransferFunctionChanged",
        // The point list was raised with its edit flag: the list reloads once.
        "m_PointLightListChanged",
        // Two directional lights edited in one pass: both are updated.
        "m_DirectionalLightChanged[0]", "m_DirectionalLightChanged[2]",
        "m_QuadAreaLightChanged[1]",
        "m_LightSwitchesChanged", "m_EnvironmentLightChanged", "m_EnvironmentLightRotationChanged",
        "restart",
        "render",
        "m_GenerateCommonData", "m_UpdateRadianceFromGBuffers", "m_SaveRenderedBuffers",
    };
    EXPECT_EQ(scene.calls, expected);
    for (const ChangeFlagInfo& info : kChangeFlags) {
        EXPECT_FALSE((g_RenderingStatus.*info.flag).isRaised()) << info.name;
    }
    EXPECT_EQ(reloads.count(), 1);
    ASSERT_EQ(trajectories.count(), 1);
    EXPECT_FALSE(trajectories[0][0].toBool());
    ASSERT_EQ(generated.count(), 1);
    EXPECT_FALSE(generated[0][0].toBool());
    ASSERT_EQ(saved.count(), 1);
    EXPECT_FALSE(saved[0][0].toBool());
}

// One row per flag: the progressive loop's pass applies it (with the call the
// row names) and restarts accumulation exactly for the rows the table marks.
TEST_F(RenderLoop, EachFlagRestartsAccumulationAsTabled) {
    for (const ChangeFlagInfo& info : kChangeFlags) {
        SCOPED_TRACE(info.name);
        MorvaneTest::LowerAllFlags();
        RenderingThread loop(nullptr);
        loop.m_ScenePreset = preset;
        RecordingScene one(loop);
        one.samples = 5;
        if (info.flag == &RS::m_PointLightChanged) {
            g_RenderingStatus.raisePointLightEdit(3);
        } else if (info.flag == &RS::m_DirectionalLightChanged) {
            g_RenderingStatus.raiseDirectionalLightEdit(3);
        } else if (info.flag == &RS::m_QuadAreaLightChanged) {
            g_RenderingStatus.raiseQuadAreaLightEdit(3);
        } else {
            (g_RenderingStatus.*info.flag).raise();
        }
        loop.runProgressiveLoop(one);

        const bool restarted = std::find(one.calls.begin(), one.calls.end(), "restart") != one.calls.end();
        const bool restarts = info.restarts || info.flag == &RS::m_ResetAccumulation;
        EXPECT_EQ(restarted, restarts);
        EXPECT_EQ(one.samples, restarts ? 1u : 6u);
        EXPECT_FALSE((g_RenderingStatus.*info.flag).isRaised());

        std::string call = info.name;
        if (info.flag == &RS::m_VolumeFileDropped) call = "reloadVolume";
        if (info.flag == &RS::m_PointLightChanged || info.flag == &RS::m_DirectionalLightChanged ||
            info.flag == &RS::m_QuadAreaLightChanged) {
            call += "[3]";
        }
        if (info.flag != &RS::m_ResetAccumulation) {
            EXPECT_EQ(std::count(one.calls.begin(), one.calls.end(), call), 1) << call;
        }
    }
}

// The real-time loop applies its own topics in its own order; progressive-only
// topics stay raised for the next progressive loop, requests are dropped when it
// ends.
TEST_F(RenderLoop, RealtimePassAppliesItsTopicsAndLeavesTheRest) {
    raiseEveryProgressiveFlag();
    QSignalSpy spp(&thread, &RenderingThread::finishRenderSetSpp);
    QSignalSpy rows(&g_RenderingStatus, &RenderingStatus::setDataChanged);
    scene.countPassesByFrames = true;

    thread.runRealtimeLoop(scene);

    const std::vector<std::string> expected = {
        "m_VolumeRotationChanged", "m_VolumeTranslationChanged", "m_VolumeBoundChanged", "m_VolumePermuteChanged",
        "m_VolumeFlipChanged",
        "m_FilmResolutionChanged", "m_FilmOptionsChanged",
        "m_TransferFunctionChanged",
        "m_PointLightListChanged", "m_DirectionalLightChanged[0]", "m_DirectionalLightChanged[2]",
        "m_QuadAreaLightChanged[1]",
        "m_LightSwitchesChanged", "m_EnvironmentLightChanged", "m_EnvironmentLightRotationChanged",
        "m_CameraTransformChanged", "m_ExposureChanged", "m_CameraProjectionChanged",
        "m_VisualizerParametersChanged", "m_VisualizerShadingChanged",
        "restart",
        "render",
    };
    EXPECT_EQ(scene.calls, expected);
    const std::vector<std::string> leftRaised = {
        "m_FilmTypeChanged", "m_TrainingDataModeChanged", "m_VisualizerTypeChanged", "m_VolumeInterpolationChanged",
        "m_GradientParametersChanged", "m_VolumeSamplingChanged", "m_VolumeGridChanged", "m_VolumeResolutionChanged",
        "m_VolumePerturbationChanged", "m_OctreeDisplayChanged", "m_MedicalMeshDisplayChanged",
        "m_MedicalShapeTransformChanged", "m_MedicalSphereDisplayChanged", "m_DataMapperModeChanged"};
    for (const ChangeFlagInfo& info : kChangeFlags) {
        const bool stays = std::find(leftRaised.begin(), leftRaised.end(), info.name) != leftRaised.end();
        EXPECT_EQ((g_RenderingStatus.*info.flag).isRaised(), stays) << info.name;
    }
    // Only the performance rows, with 0 as the average frame rate.
    EXPECT_TRUE(rowsOf(rows, "Status").empty());
    EXPECT_EQ(valuesOf(rows, "Average fps"), std::vector<QString>{"0"});
    EXPECT_EQ(spp.count(), 0);
}

// At 30 passes a second a drag with momentum turns as it did when the momentum
// decayed per pass: each pass turns by the pending motion, which then shrinks by
// the mode's factor (the volume's momentum scale, the camera's orbit
// sensitivity), until it falls within [−1, 1]; motion of the other mode waits.
TEST_F(RenderLoop, InertiaAtThirtyPassesASecondStepsByThePendingMotion) {
    struct Case {
        const char* name;
        int32_t mode;
        float vertical, horizontal;
        int expectedSteps;  // passes that turn
        const char* update;
    };
    const Case cases[] = {
        // 10 · 0.8^k stays above 1 for k = 0 … 10.
        {"volume", 0, 10.0f, 0.0f, 11, "m_VolumeRotationChanged"},
        // 8, 2, then 0.5 → 0.
        {"camera", 1, 8.0f, -8.0f, 2, "m_CameraTransformChanged"},
        // Already within [−1, 1]: one step, then nothing.
        {"small motion", 0, 0.5f, -1.0f, 1, "m_VolumeRotationChanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::LowerAllFlags();
        auto own = std::make_shared<ScenePreset>();
        own->m_InteractionMode = c.mode;
        RenderingThread loop(nullptr);
        loop.m_ScenePreset = own;
        RecordingScene passes(loop);
        SteppedClock clock{{}, kThirtiethOfASecond};
        clock.drive(loop, passes);
        // The first pass has no time behind it; the motion starts with the second.
        passes.passes = c.expectedSteps + 2;
        loop.addPendingRotation(c.vertical, c.horizontal);
        const auto volumeBefore = own->m_MedicalVolumeDataPreset.RotateXY;
        const auto cameraBefore = own->m_CameraPreset.rotateXY;

        loop.runProgressiveLoop(passes);

        EXPECT_EQ(std::count(passes.calls.begin(), passes.calls.end(), c.update), c.expectedSteps);
        EXPECT_EQ(std::count(passes.calls.begin(), passes.calls.end(), "restart"), c.expectedSteps);
        EXPECT_EQ(loop.pendingRotateX(), 0.0f);
        EXPECT_EQ(loop.pendingRotateY(), 0.0f);
        if (c.mode == 0) {
            EXPECT_NEAR(own->m_MedicalVolumeDataPreset.RotateXY.x - volumeBefore.x,
                        0.1 * c.vertical * (1.0 - std::pow(0.8, c.expectedSteps)) / 0.2, 1e-4);
        } else {
            EXPECT_NE(own->m_CameraPreset.rotateXY.y, cameraBefore.y);
        }
    }

    // Motion left over in the other mode stays pending.
    MorvaneTest::LowerAllFlags();
    preset->m_InteractionMode = 1;
    SteppedClock clock{{}, kThirtiethOfASecond};
    clock.drive(thread, scene);
    scene.passes = 2;
    thread.addPendingRotation(5.0f, 5.0f);
    thread.runProgressiveLoop(scene);
    EXPECT_EQ(std::count(scene.calls.begin(), scene.calls.end(), "m_CameraTransformChanged"), 1);
    EXPECT_NEAR(thread.pendingRotateX(), 1.25f, 1e-6f);
}

// The turn that the old per-pass rule gives a flick of `pixels` at 30 passes a
// second with the factor `factor`, in degrees at `degreesPerPixel`, and how long
// it turns.
struct ThirtyHertzCoast {
    double degrees = 0.0;
    double seconds = 0.0;
};
ThirtyHertzCoast coastAtThirtyHertz(float pixels, float factor, double degreesPerPixel) {
    ThirtyHertzCoast coast;
    for (float v = pixels; v != 0.0f; coast.seconds += 1.0 / 30.0) {
        coast.degrees += degreesPerPixel * v;
        v *= factor;
        if (std::abs(v) <= 1.0f) v = 0.0f;
    }
    return coast;
}

// A flick of 300 pixels to the right coasts by the time that passes, not by the
// number of passes: whether a pass takes 700 ms (a CT on this machine), 30 ms or
// exactly 1/30 s, it turns the volume by the angle the old rule gives at 30
// passes a second, within one pixel's turn, and comes to rest when that rule
// does, at most one pass later; at the default scale 0.8 within 2 s. Scales of 1
// and more coast like 0.99 (with a smaller drag scale, to keep the turn within
// one revolution).
TEST_F(RenderLoop, AFlickCoastsAsLongAndAsFarAtAnyPassRate) {
    struct Case {
        float momentumScale;
        float factor;  // per 1/30 s
        float degreesPerPixel;
        std::chrono::nanoseconds pass;
    };
    using std::chrono::milliseconds;
    const Case cases[] = {
        {0.8f, 0.8f, 0.1f, milliseconds(700)},  {0.8f, 0.8f, 0.1f, milliseconds(30)},
        {0.8f, 0.8f, 0.1f, kThirtiethOfASecond}, {0.99f, 0.99f, 0.004f, milliseconds(700)},
        {0.99f, 0.99f, 0.004f, milliseconds(30)}, {2.0f, 0.99f, 0.004f, milliseconds(700)},
    };
    constexpr float kFlick = 300.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.momentumScale) + ", passes of " +
                     std::to_string(c.pass.count() / 1000) + " us");
        MorvaneTest::LowerAllFlags();
        auto own = std::make_shared<ScenePreset>();
        own->m_MedicalVolumeDataPreset.MomentumScale = c.momentumScale;
        own->m_MedicalVolumeDataPreset.RotateScale = c.degreesPerPixel;
        RenderingThread loop(nullptr);
        loop.m_ScenePreset = own;
        RecordingScene passes(loop);
        SteppedClock clock{{}, c.pass};
        clock.drive(loop, passes);
        const ThirtyHertzCoast reference = coastAtThirtyHertz(kFlick, c.factor, c.degreesPerPixel);
        const double seconds = std::chrono::duration<double>(c.pass).count();
        passes.passes = static_cast<int>((reference.seconds + 1.0) / seconds) + 3;

        // The flick comes during the first pass; the passes after it turn.
        double flickAt = 0.0, lastTurnAt = 0.0;
        float angle = 0.0f;
        passes.atPassEnd = [&](int pass) {
            if (pass == 1) {
                flickAt = clock.seconds();
                loop.addPendingRotation(0.0f, kFlick);
            }
            const float now = own->m_MedicalVolumeDataPreset.RotateXY.y;
            if (now != angle) lastTurnAt = clock.seconds() - seconds;  // the pass's start
            angle = now;
        };

        loop.runProgressiveLoop(passes);

        EXPECT_NEAR(angle, reference.degrees, c.degreesPerPixel + 0.005);
        EXPECT_EQ(own->m_MedicalVolumeDataPreset.RotateXY.x, 0.0f);
        EXPECT_EQ(loop.pendingRotateY(), 0.0f);
        EXPECT_LE(lastTurnAt - flickAt, reference.seconds + seconds) << "at rest in time";
        if (c.momentumScale == 0.8f) {
            EXPECT_LE(lastTurnAt - flickAt, 2.0);
        }
        EXPECT_LT(lastTurnAt + seconds, clock.seconds()) << "a last pass without a turn";
    }
}

// A stop of the motion (a press in the view, the momentum switch, a mode switch,
// "Reset") voids the motion pending then, at once: no pass after the one under
// way turns by it, also when the stop comes while that pass's inertia step turns
// the volume; a drag the view adds after the stop turns by its own motion.
TEST_F(RenderLoop, AStopVoidsThePendingMotionAndKeepsTheDragAfterIt) {
    const bool duringTheStep[] = {false, true};
    for (const bool during : duringTheStep) {
        SCOPED_TRACE(during ? "stop during the inertia step" : "stop between passes");
        MorvaneTest::LowerAllFlags();
        auto own = std::make_shared<ScenePreset>();
        RenderingThread loop(nullptr);
        loop.m_ScenePreset = own;
        RecordingScene passes(loop);
        SteppedClock clock{{}, std::chrono::milliseconds(30)};
        clock.drive(loop, passes);
        passes.passes = 40;
        loop.addPendingRotation(100.0f, 0.0f);  // a long coast upwards

        // The second pass turns first; the view grabs the volume in it and drags
        // 20 pixels to the right.
        const auto grab = [&] {
            own->m_PoseEdits.Post({{MorvaneAlgorithm::PoseEdit::Kind::StopMotion}});
            loop.addPendingRotation(0.0f, 20.0f);
        };
        float angleXAfterGrab = 0.0f;
        bool grabbed = false;
        passes.duringUpdate = [&](const std::string& flag) {
            if (during && !grabbed && flag == "m_VolumeRotationChanged") {
                grab();
                grabbed = true;
            }
        };
        passes.atPassEnd = [&](int pass) {
            if (!during && pass == 2) grab();
            if (pass == 2) angleXAfterGrab = own->m_MedicalVolumeDataPreset.RotateXY.x;
        };

        loop.runProgressiveLoop(passes);

        const auto angle = own->m_MedicalVolumeDataPreset.RotateXY;
        EXPECT_NE(angleXAfterGrab, 0.0f) << "the coast had begun";
        EXPECT_EQ(angle.x, angleXAfterGrab) << "no turn upwards after the grab";
        EXPECT_NEAR(angle.y, coastAtThirtyHertz(20.0f, 0.8f, 0.1).degrees, 0.1 + 1e-3) << "the new drag";
        EXPECT_EQ(loop.pendingRotateX(), 0.0f);
        EXPECT_EQ(loop.pendingRotateY(), 0.0f);
    }
}

TEST_F(RenderLoop, DroppedVolumeIsPreparedReloadedAndAnnounced) {
    struct Case {
        const char* name;
        bool prepareOk, fullReloadFile, reloadOk;
        std::vector<std::string> calls;
        bool announced;
    };
    const Case cases[] = {
        {"volume", true, true, true, {"prepareReload", "reloadVolume"}, true},
        {"mask only", true, false, true, {"prepareReload", "reloadMask1"}, true},
        {"unusable drop keeps the old volume", false, true, true, {"prepareReload"}, false},
        {"failed reload stops rendering", true, true, false, {"prepareReload", "reloadVolume", "disableRendering"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::LowerAllFlags();
        RenderingThread loop(nullptr);
        loop.m_ScenePreset = preset;
        RecordingScene one(loop);
        one.samples = 7;
        one.prepareOk = c.prepareOk;
        one.fullReloadFile = c.fullReloadFile;
        one.reloadOk = c.reloadOk;
        QSignalSpy reloads(&g_RenderingStatus, &RenderingStatus::volumeDataReload);
        QSignalSpy frames(&loop, &RenderingThread::finishRenderAFrame);
        g_RenderingStatus.m_VolumeFileDropped.raise();

        loop.runProgressiveLoop(one);

        std::vector<std::string> expected = {"refreshOctree"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        expected.push_back("restart");  // also when the drop could not be used
        if (c.reloadOk || !c.prepareOk) expected.push_back("render");
        EXPECT_EQ(one.calls, expected);
        EXPECT_EQ(reloads.count(), c.announced ? 1 : 0);
        EXPECT_EQ(frames.count(), (c.reloadOk || !c.prepareOk) ? 1 : 0);
    }
}

// With the sample limit on and reached the loop renders no more, signals it once
// per accumulation run and keeps applying flags; a restart renders again from
// sample 0, and a request is still carried out while nothing renders.
TEST_F(RenderLoop, SampleLimitSignalsOncePerRun) {
    scene.limitOn = true;
    scene.limit = 2;
    scene.passes = 8;
    QSignalSpy limitReached(&thread, &RenderingThread::finishRenderSetSpp);
    QSignalSpy frames(&thread, &RenderingThread::finishRenderAFrame);
    QSignalSpy saved(&thread, &RenderingThread::saveRenderedBuffers);
    scene.atPassEnd = [&](int pass) {
        if (pass == 3) g_RenderingStatus.m_SaveRenderedBuffers.raise();  // carried out in pass 4
        if (pass == 4) g_RenderingStatus.m_CameraTransformChanged.raise();  // restart in pass 5
    };

    thread.runProgressiveLoop(scene);

    // Passes 1, 2 render; 3 signals; 4 waits; 5, 6 render; 7 signals; 8 waits.
    EXPECT_EQ(frames.count(), 4);
    EXPECT_EQ(limitReached.count(), 2);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(scene.samples, 2u);
}

// Frame rows: a camera edit raised before a pass shows in that very pass as
// sample 1; the frame time restarts with the accumulation; the first average
// after a restart is that frame's rate; every frame goes to the view.
TEST_F(RenderLoop, FrameRowsFollowTheAccumulation) {
    scene.passes = 4;
    QSignalSpy rows(&g_RenderingStatus, &RenderingStatus::setDataChanged);
    scene.atPassEnd = [&](int pass) {
        if (pass == 2) g_RenderingStatus.m_CameraTransformChanged.raise();
    };

    thread.runProgressiveLoop(scene);

    EXPECT_EQ(valuesOf(rows, "Current SPP"), (std::vector<QString>{"1", "2", "1", "2"}));
    const std::vector<QString> frameTimes = valuesOf(rows, "Frame Time");
    ASSERT_EQ(frameTimes.size(), 4u);
    EXPECT_LE(frameTimes[2].toFloat(), frameTimes[1].toFloat());
    const std::vector<QString> fps = valuesOf(rows, "Frames per second(fps)");
    const std::vector<QString> average = valuesOf(rows, "Average fps");
    ASSERT_EQ(average.size(), 4u);
    EXPECT_EQ(average[0], fps[0]);
    for (const Row& row : rowsOf(rows, "Performance")) {
        if (row.name == "Render one frame(ms)") {
            EXPECT_EQ(row.unit, "ms");
        }
        if (row.name == "Average fps") {
            EXPECT_EQ(row.unit, "fps");
        }
    }
    EXPECT_EQ(scene.framesPublished, 4);
    FrameHandOff::Frame frame;
    ASSERT_TRUE(handOff->takeNewest(frame));
    EXPECT_EQ(frame.width, 1);
}

TEST_F(RenderLoop, RendererThatAddsNoSamplesKeepsAFiniteAverage) {
    scene.passes = 2;
    QSignalSpy rows(&g_RenderingStatus, &RenderingStatus::setDataChanged);
    scene.duringRender = [&] { scene.samples = static_cast<uint64_t>(-1); };  // wraps to 0 in render()
    thread.runProgressiveLoop(scene);
    EXPECT_EQ(valuesOf(rows, "Average fps"), (std::vector<QString>{"0", "0"}));
}

// A failed frame ends the loop with one signal and no further frame; a failed
// octree refresh ends it before the first pass in the same way, with a message.
TEST_F(RenderLoop, FailuresEndTheLoopWithOneSignal) {
    struct Case {
        const char* name;
        bool octreeOk, renderOk;
        const char* message;
    };
    const Case cases[] = {
        {"render", true, false, "Run Rendering Error."},
        {"octree", false, true, "Octree refresh failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::LowerAllFlags();
        RenderingThread loop(nullptr);
        loop.m_ScenePreset = preset;
        RecordingScene one(loop);
        one.passes = 5;
        one.octreeOk = c.octreeOk;
        one.renderOk = c.renderOk;
        QSignalSpy ended(&loop, &RenderingThread::finishRenderingThread);
        QSignalSpy frames(&loop, &RenderingThread::finishRenderAFrame);
        g_RenderingStatus.m_SaveRenderedBuffers.raise();

        testing::internal::CaptureStdout();
        loop.runProgressiveLoop(one);
        const std::string log = testing::internal::GetCapturedStdout();

        EXPECT_NE(log.find(std::string("Gui-Error: [") + c.message), std::string::npos) << log;
        EXPECT_EQ(ended.count(), 1);
        EXPECT_EQ(frames.count(), 0);
        EXPECT_FALSE(loop.m_IsRunning.load());
        EXPECT_EQ(std::count(one.calls.begin(), one.calls.end(), "render"), c.octreeOk ? 1 : 0);
        EXPECT_EQ(std::count(one.calls.begin(), one.calls.end(), "m_SaveRenderedBuffers"), 0);
        EXPECT_FALSE(g_RenderingStatus.m_SaveRenderedBuffers.isRaised()) << "dropped with the loop";
    }
}

// A frame that would take 30 s, and what happens while it runs. A stop ends it
// and the loop with it, serving nothing more (the save waiting there has no
// whole frame to write); an edit that restarts
// accumulation (of the running loop's topics) cancels it once no flag has been
// raised for the settle time, and the next pass applies the edit, restarts and
// renders; an edit that keeps the samples, a request, a topic the loop does not
// take, or a stream of edits lets it finish. A cancelled frame is no failure,
// adds no sample, shows nothing and counts for no training frame.
TEST_F(RenderLoop, LongFrameGivesWayToAStopOrARestartingEdit) {
    using namespace std::chrono;
    constexpr int kLongFrame = 30000;  // rows of a millisecond
    constexpr int kShortFrame = 200;
    struct Case {
        const char* name;
        bool realtime;
        int rows;
        std::function<void(RenderingThread&, RecordingScene&)> act;
        bool cancels;
        const char* applied;  // the update the next pass runs, if any
    };
    const auto raise = [](Flag flag) {
        return [flag](RenderingThread&, RecordingScene&) { (g_RenderingStatus.*flag).raise(); };
    };
    const Case cases[] = {
        {"stop", false, kLongFrame, [](RenderingThread& t, RecordingScene&) { t.requestStop(); }, true, nullptr},
        {"camera turned", false, kLongFrame, raise(&RS::m_CameraTransformChanged), true, "m_CameraTransformChanged"},
        {"transfer function (restart request)", false, kLongFrame, raise(&RS::m_ResetAccumulation), true, nullptr},
        {"drag with momentum", false, kLongFrame,
         [](RenderingThread& t, RecordingScene&) { t.addPendingRotation(8.0f, 0.0f); }, true,
         "m_VolumeRotationChanged"},
        {"camera turned, real-time loop", true, kLongFrame, raise(&RS::m_CameraTransformChanged), true,
         "m_CameraTransformChanged"},
        {"exposure", false, kShortFrame, raise(&RS::m_ExposureChanged), false, "m_ExposureChanged"},
        {"save request", false, kShortFrame, raise(&RS::m_SaveRenderedBuffers), false, "m_SaveRenderedBuffers"},
        {"grid, real-time loop", true, kShortFrame, raise(&RS::m_VolumeGridChanged), false, nullptr},
        {"stream of camera turns", false, kShortFrame,
         [](RenderingThread&, RecordingScene& scene) {
             while (!scene.longFrameDone) {
                 g_RenderingStatus.m_CameraTransformChanged.raise();
                 std::this_thread::sleep_for(milliseconds(2));
             }
         },
         false, "m_CameraTransformChanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::LowerAllFlags();
        RenderingThread loop(nullptr);
        loop.m_ScenePreset = preset;
        loop.m_FrameHandOff = handOff;
        RecordingScene one(loop);
        one.passes = c.realtime || c.cancels ? 1 : 2;
        one.countPassesByFrames = c.realtime;
        one.longFrames = 1;
        one.frameRows = c.rows;
        std::atomic<bool> started{false};
        one.duringRender = [&] { started = true; };
        QSignalSpy frames(&loop, &RenderingThread::finishRenderAFrame);
        QSignalSpy failed(&loop, &RenderingThread::finishRenderingThread);
        const bool stop = std::string(c.name) == "stop";
        // A request waiting for the end of the pass that the stop cuts short,
        // with no whole frame in the film to write.
        if (stop) {
            g_RenderingStatus.m_SaveRenderedBuffers.raise();
            one.filmWhole = false;
        }

        testing::internal::CaptureStdout();
        std::thread running([&] { c.realtime ? loop.runRealtimeLoop(one) : loop.runProgressiveLoop(one); });
        while (!started) std::this_thread::sleep_for(milliseconds(1));
        c.act(loop, one);
        const steady_clock::time_point acted = steady_clock::now();
        running.join();
        const std::string log = testing::internal::GetCapturedStdout();

        EXPECT_EQ(log.find("Run Rendering Error."), std::string::npos) << log;
        EXPECT_EQ(failed.count(), 0);
        const auto at = std::find(one.calls.begin(), one.calls.end(), "render cancelled");
        ASSERT_EQ(at != one.calls.end(), c.cancels);
        if (!c.cancels) {
            EXPECT_EQ(one.rowsRun, c.rows) << "the frame ran to its end";
            if (c.applied != nullptr) {
                EXPECT_EQ(std::count(one.calls.begin(), one.calls.end(), c.applied), 1);
            }
            continue;
        }
        EXPECT_LT(one.rowsRun, c.rows);
        if (stop) {
            EXPECT_EQ(one.calls.back(), "render cancelled") << "the pass ends with its frame";
            EXPECT_EQ(frames.count(), 0);
            EXPECT_EQ(one.samples, 0u);
            continue;
        }
        // Cancelled once the edit had settled, then the next pass took it.
        EXPECT_GE(one.cancelledAt - acted, RenderingThread::kEditSettle - milliseconds(5));
        const std::vector<std::string> after(at + 1, one.calls.end());
        std::vector<std::string> expected;
        if (c.applied != nullptr) expected.push_back(c.applied);
        expected.insert(expected.end(), {"restart", "render"});
        EXPECT_EQ(after, expected);
        EXPECT_EQ(frames.count(), 1) << "only the frame after the edit";
        EXPECT_EQ(one.framesPublished, 1);
        EXPECT_EQ(one.samples, 1u);
    }
    MorvaneTest::LowerAllFlags();
}

// Requests raised while the last pass runs belong to this scene: the loop drops
// them when it ends, so the next scene does not carry them out. Topics stay.
TEST_F(RenderLoop, EndedLoopDropsItsRequestsAndKeepsTopics) {
    scene.duringRender = [this] {
        preset->PostCommonDataRequest(1);
        preset->PostOutlierRequest(MorvaneAlgorithm::FilterPreset());
        g_RenderingStatus.m_SaveMask1.raise();
        g_RenderingStatus.m_VolumeFileDropped.raise();
        g_RenderingStatus.m_VolumeGridChanged.raise();
        g_RenderingStatus.m_ExposureChanged.raise();
    };
    thread.runProgressiveLoop(scene);
    // This scene does not serve the queued requests; the ended loop drops them.
    EXPECT_TRUE(preset->TakeCommonDataRequests().empty());
    EXPECT_TRUE(preset->TakeOutlierRequests().empty());
    EXPECT_FALSE(g_RenderingStatus.m_SaveMask1.isRaised());
    EXPECT_FALSE(g_RenderingStatus.m_VolumeFileDropped.isRaised());
    EXPECT_TRUE(g_RenderingStatus.m_VolumeGridChanged.isRaised());
    EXPECT_TRUE(g_RenderingStatus.m_ExposureChanged.isRaised());
}

TEST_F(RenderLoop, StoppedThreadRunsNoPass) {
    thread.requestStop();
    g_RenderingStatus.m_ExposureChanged.raise();
    thread.runProgressiveLoop(scene);
    thread.runRealtimeLoop(scene);
    EXPECT_TRUE(scene.calls.empty());
    EXPECT_TRUE(g_RenderingStatus.m_ExposureChanged.isRaised());
}

// The volume rows at loop start: only for a progressive scene with intensity
// data, with a row per channel it has.
TEST_F(RenderLoop, VolumeRowsDescribeTheLoadedChannels) {
    auto volumeScene = MorvaneAlgorithm::Scene_morvane::Create();
    MorvaneAlgorithm::VolumeInfo& volume = volumeScene->m_Volume.m_VolumeInfo;
    volume.m_Resolution = uint3{512, 512, 245};
    volume.m_VoxelSpacing = float3{0.5f, 0.5f, 0.7f};
    volume.m_Intensity.present = true;
    volume.m_Intensity.min = -1024.0f;
    volume.m_Intensity.max = 3071.0f;
    volume.m_GradientMagnitude.present = true;
    volume.m_GradientMagnitude.min = 0.0f;
    volume.m_GradientMagnitude.max = 1234.5678f;
    volume.m_Mask1.present = true;
    volume.m_Mask1.max = 5.0f;
    thread.m_Visualizer = std::make_shared<MorvaneAlgorithm::Visualizer>();
    thread.m_Scene_morvane = volumeScene;

    QSignalSpy rows(&g_RenderingStatus, &RenderingStatus::setDataChanged);
    thread.reportVolumeData();
    const std::vector<Row> volumeRows = rowsOf(rows, "Volume");
    std::vector<std::pair<QString, QString>> got;
    for (const Row& row : volumeRows) got.emplace_back(row.name, row.value);
    const std::vector<std::pair<QString, QString>> expected = {
        {"Resolution", "512,512,245"},
        {"Voxel Space", "0.500000,0.500000,0.700000"},
        {"Type", "Intensity/GM/Mask1"},
        {"Intensity Range", "[-1024,3071]"},
        {"Grad Range", "[0,1234.57]"},
        {"Mask1 Range", "[0,5]"},
    };
    EXPECT_EQ(got, expected);

    rows.clear();
    thread.m_Visualizer->m_SceneKind = MorvaneAlgorithm::SceneKindCode::RealTime;
    thread.reportVolumeData();
    thread.m_Visualizer->m_SceneKind = MorvaneAlgorithm::SceneKindCode::Morvane;
    volume.m_Intensity.present = false;
    thread.reportVolumeData();
    EXPECT_EQ(rows.count(), 0);
}
