#pragma once
// The worker that renders one scene for one DisplayWidget.
//
// The display widget creates it, gives it the shared ScenePreset, the scene of
// the preset's kind and the frame hand-off, calls initialize() (which sets up the
// Visualizer) and starts it. run() then runs the loop of the scene's kind until
// the running flag goes down:
//
//   progressive loop (Scene_morvane): volume rows, octree refresh, then passes of
//     flag phase (every change flag, in a fixed order) → accumulation restart →
//     frame (or the one "sample limit reached" signal of this accumulation run)
//     → after-frame requests → training-data step → pacing → memory report;
//   real-time loop (Scene_realtime): the same without the octree, the requests,
//     the training data and the sample-limit signal, with its own flag order.
//
// A pass lasts at least 20 ms: the loop sleeps for the rest (the renderer needs
// every core), and a stop request wakes it, so stopping waits at most for the
// frame in progress. Finished frames go to the view through the FrameHandOff;
// results and reports go out as signals, which reach the GUI thread queued.
//
// Shared with the GUI thread: the change flags (StatusObjects.h), the preset
// fields they announce, the pending mouse rotation (atomics: added by the view,
// applied and decayed by the loop, which decays by at most 0.99 per pass so that
// the motion always stops) and the running flag. While a loop runs it owns the
// preset's pose (ScenePreset::m_PoseEdits): the GUI thread posts its pose edits
// and the loop applies them in its flag phase. The interaction mode and the
// momentum scale, which the loop reads on every pass, are accessed atomically.
// The GUI never waits for a pass; it waits at most for the pose lock, which the
// loop holds only while it writes pose fields.
//
// When a loop ends it lowers the one-shot requests of the flag block, so that a
// request of this scene never runs in the next one; topic flags stay raised.
//
// Log lines name "MorvaneGUI/Display/RenderingThread".
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "MorvaneGUI/Utility/StatusObjects.h"

namespace MorvaneAlgorithm {
struct ScenePreset;
struct Scene_morvane;
struct Scene_realtime;
struct Visualizer;
}  // namespace MorvaneAlgorithm

namespace MorvaneGUI {

class FrameHandOff;
class LoopScene;

class RenderingThread : public QThread {
    Q_OBJECT
public:
    // The shortest pass: at most 50 frames per second.
    static constexpr int kPassMilliseconds = 20;

    explicit RenderingThread(QObject* parent);
    ~RenderingThread() override;

    std::shared_ptr<MorvaneAlgorithm::Scene_morvane> m_Scene_morvane;
    std::shared_ptr<MorvaneAlgorithm::Scene_realtime> m_Scene_realtime;
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
    std::shared_ptr<MorvaneAlgorithm::Visualizer> m_Visualizer;
    // Where finished frames go (the display widget's).
    std::shared_ptr<FrameHandOff> m_FrameHandOff;
    // The loop runs while it stays true; requestStop() lowers it.
    std::atomic<bool> m_IsRunning{true};
    // Mouse motion still to be applied by the inertia step: vertical (about X) and
    // horizontal (about Y).
    std::atomic<float> m_PendingRotateX{0.0f};
    std::atomic<float> m_PendingRotateY{0.0f};

    // GUI thread, before start(): creates the Visualizer, hands it the scene of
    // the preset's kind and initialises it. False when that failed.
    bool initialize(const std::shared_ptr<MorvaneAlgorithm::ScenePreset>& preset);

    // GUI thread: the loop ends at the end of the pass in progress (a pacing
    // sleep ends at once). Never waits.
    void requestStop();
    // GUI thread: requestStop(), then waits without a time limit until run() has
    // returned; everything the loop did happens before the return (also when the
    // thread had already finished, where QThread::wait has nothing to wait for).
    void stopAndWait();
    // GUI thread: a mouse drag with momentum, applied over the following passes.
    void addPendingRotation(float vertical, float horizontal);

    // The "Volume" rows of the loaded volume (progressive scene with intensity
    // data only).
    void reportVolumeData();
    // The "Performance" rows.
    void reportPerformance(unsigned int milliseconds, float seconds, float fps, float averageFps);

    // The loops of both kinds. run() calls the one of its scene's kind with the
    // binding of its scene; tests call them directly with a scene of their own.
    void runSceneLoop();
    void runRealtimeLoop();
    void runProgressiveLoop(LoopScene& scene);
    void runRealtimeLoop(LoopScene& scene);

signals:
    void finishRenderSetSpp();
    void finishRenderAFrame();
    void finishRenderingThread();
    void saveRenderedBuffers(bool ok);
    void finishSaveTrajectory(bool ok);
    void generateDataStatus(bool ok);

protected:
    void run() override;

private:
    // The pose edits the GUI thread posted (ScenePreset::m_PoseEdits); a view
    // reset among them drops the pending rotation.
    void applyPoseEdits();
    // The flags of one topic group, in order; a pose flag applies the posted pose
    // edits before its update.
    template <size_t N>
    void applyTopics(LoopScene& scene, ChangeFlag RenderingStatus::* const (&flags)[N]);
    // The inertia step of the mode (0 volume, 1 camera), when that mode is active
    // and motion is pending. It writes the pose under the pose lock.
    void applyInertia(LoopScene& scene, int32_t interactionMode);
    // Sleeps until kPassMilliseconds after the timer's start, or until a stop request.
    void pace(const QElapsedTimer& timer);
    // The frame of one pass with its reports; false after a render failure (the
    // loop then ends).
    bool renderFrame(LoopScene& scene, const QElapsedTimer& timer, bool progressive);

    std::mutex m_PaceMutex;
    std::condition_variable m_PaceWake;
    // Per accumulation run: the sample-limit signal is still to come.
    bool m_SppReportArmed = true;
    float m_FrameTimeSum = 0.0f;
    float m_AverageFps = 0.0f;
};

}  // namespace MorvaneGUI
