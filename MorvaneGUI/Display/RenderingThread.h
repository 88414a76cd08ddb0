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
// every core), and a stop request wakes it. Finished frames go to the view
// through the FrameHandOff; results and reports go out as signals, which reach
// the GUI thread queued.
//
// Cancelling a frame. The renderer's kernel asks frameCancel() before every row
// of pixels of its tiles, so a frame in progress stops within one row per worker
// when the loop is asked to stop, or when an edit that restarts accumulation
// waits for the next pass (a flag of the loop's restarting topics, a restart
// request, mouse motion added for the inertia) and no flag has been raised for
// kEditSettle: a stream of edits (a drag, a slider) lets frames finish and show,
// and the frame in progress is cancelled once the stream pauses. A cancelled
// frame is no failure: it adds no samples, publishes and reports nothing, counts
// for no training frame, gives back what it drew into the film (the film is as
// the last whole frame left it), and the next pass restarts accumulation. After
// a stop the pass ends there and the loop serves what still waits (Ending, below).
// Edits that keep the samples (exposure) and requests never cancel.
//
// Momentum: a drag with momentum adds its motion to the pending rotation, and the
// loop's inertia step applies it over the following passes by the time that has
// passed, not by the number of passes: the momentum scale is the factor by which
// the pending motion shrinks per 1/30 s (at most 0.99, so that the motion always
// stops), so a flick turns as far and for as long whether a pass takes 20 ms or
// a second. The loop's clock (m_Clock) times the inertia, the frame reports and
// the pacing.
//
// Shared with the GUI thread: the change flags (StatusObjects.h), the preset
// fields they announce (written by the panels under the preset's edit lock and
// taken by the loop's scene steps under it as a copy, SceneBindings.h), the
// pending mouse rotation (atomics: added by the view,
// applied and decayed by the loop; a stop of the motion posted to the pose,
// PoseEdits::MotionStops, voids what was pending then) and the running flag.
// While a loop runs it owns the preset's pose (ScenePreset::m_PoseEdits): the GUI
// thread posts its pose edits and the loop applies them in its flag phase. The
// interaction mode and the momentum scale, which the loop reads on every pass,
// are accessed atomically.
// The GUI never waits for a pass; it waits at most for the pose lock, which the
// loop holds only while it writes pose fields.
//
// Requests that read the film (saves, G-buffers, point clouds, outlier removal)
// are served only while the film holds a whole frame of its current buffers
// (LoopScene::filmHoldsFrame): after a new size or film type they wait for the
// first frame of the new buffers to finish, however many frames are cancelled
// meanwhile, and are then written from that frame, with the pose it was drawn
// with (the view says meanwhile that they wait). When no frame
// will come (rendering stopped after a failed rebuild or load, a renderer that
// draws nothing, the sample limit reached: LoopScene::framesStopped) they are
// answered at once as not written, with why, and so is every later one. The
// others are served after every pass.
//
// Answers. Every request served or dropped is answered: in a session by the
// signal of its kind (saveRenderedBuffers, finishSaveTrajectory,
// generateDataStatus; mask saves and outlier removals by their log lines),
// preceded by requestNote when there is more to say: why it failed, in the log's
// own error lines, what a served request could not do, in its warning lines
// (frames an export found missing), or why it was not carried out.
//
// Ending. When the progressive loop is stopped (a close), it serves, before it
// returns, every request still waiting: the trajectory and training-data
// exports, the mask saves, the opacity volumes and, while the film holds a whole
// frame, the film's saves, G-buffers, point clouds and outlier removals,
// written from the film as the last whole frame left it (the stopped frame gave
// back what it drew). Film requests made while it holds none (no frame yet, or a
// rebuilt film whose first frame was stopped) are not written; the close
// question names them beforehand (DisplayWidget::closeQuestion). A stop before
// the loop's first pass ends the same way. A replay still running is cut short
// (its answer names the frames it did not save); a recording ends. Every
// request ends in an answer that is kept (answersAtEnd) instead of signalled,
// for the view to give once the window has gone: served, with its result and
// what it wrote, or not carried out, with why. Then the loop lowers the
// one-shot requests of the flag block, so that a request of this scene never
// runs in the next one (topic flags stay raised), and answers and names in the
// log whatever else it drops (mask saves included): everything after a render
// failure, every request of the real-time loop, which serves none.
//
// Log lines name "MorvaneGUI/Display/RenderingThread".
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"
#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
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
    // How long the edits must have paused before a pending restart cancels the
    // frame in progress.
    static constexpr std::chrono::milliseconds kEditSettle{80};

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
    // Mouse motion still to be applied by the inertia step on one axis, with the
    // count of motion stops (PoseEdits::MotionStops) it was added under: once the
    // count has moved on, the motion is void. Aligned to its size, so that every
    // compiler accesses it with plain atomic instructions.
    struct alignas(8) PendingTurn {
        float amount = 0.0f;
        uint32_t stops = 0;
    };
    static_assert(std::atomic<PendingTurn>::is_always_lock_free);
    // Vertical (about X) and horizontal (about Y).
    std::atomic<PendingTurn> m_PendingRotateX{};
    std::atomic<PendingTurn> m_PendingRotateY{};
    // The loop's clock, a steady one; tests set their own before a loop runs.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    Clock m_Clock = [] { return std::chrono::steady_clock::now(); };

    // GUI thread, before start(): creates the Visualizer, hands it the scene of
    // the preset's kind and initialises it. False when that failed.
    bool initialize(const std::shared_ptr<MorvaneAlgorithm::ScenePreset>& preset);

    // GUI thread: the frame in progress is cancelled and the loop ends with its
    // pass, once it has served the requests still waiting (a pacing sleep ends at
    // once). Never waits.
    void requestStop();
    // GUI thread: requestStop(), then waits without a time limit until run() has
    // returned; everything the loop did happens before the return (also when the
    // thread had already finished, where QThread::wait has nothing to wait for).
    void stopAndWait();
    // GUI thread: a mouse drag with momentum, applied over the following passes.
    void addPendingRotation(float vertical, float horizontal);
    // The cancel check of this loop's frames (see "Cancelling a frame");
    // initialize() hands it to the Visualizer. Safe to call from any thread.
    DevCancel frameCancel() const;
    // The motion still to be applied (0 once stopped), for a look from any thread.
    float pendingRotateX() const;
    float pendingRotateY() const;

    // A request the loop ended: served, with its result, or not carried out.
    // Replay and Recording are the training-data runs a stopping loop ends.
    enum class Request { Save, Trajectory, CommonData, Outliers, MaskSave, Replay, Recording };
    struct Answer {
        Request request;
        bool ok;                  // carried out, and it succeeded
        std::string what;         // what it writes ("Save/RenderedImages/Image.png"), or empty
        bool carriedOut = true;   // false: dropped, for the reason `why`
        std::string why;
        // Served: what the log said while it ran, one line each (its errors and
        // warnings when it failed, its warnings when it succeeded).
        std::string note;

        bool operator==(const Answer&) const = default;
    };
    // Any thread: the loop has rendered a frame whole and shown it.
    bool hasShownAFrame() const { return m_ShownAFrame.load(); }
    // Any thread: a film save served now would be written: no rebuild of the
    // film is asked for or under way (RenderingStatus::raiseFilmRebuild counts
    // the rebuilds asked for, and the loop reports the count it has applied),
    // and the film holds a whole frame.
    bool filmServesSaves() const;
    // Any thread: the replay or recording in progress, as the loop last saw it.
    MorvaneAlgorithm::TrainingRun trainingRun() const;
    // GUI thread, after stopAndWait: the answers of the requests the loop ended
    // with (served while it ended, or dropped), in order; taken, so a second call
    // gets none.
    std::vector<Answer> takeAnswersAtEnd();
    // The line that names a request that was not carried out, and why: "Not
    // written: Save/RenderedImages/Image.png (no frame had been rendered yet)."
    static std::string droppedLine(const Answer& answer);
    // Called on the loop's thread when a stopped loop begins to serve what still
    // waits (tests look at the view then); empty by default.
    std::function<void()> m_OnServingAtEnd;
    // Called on the loop's thread between the loop's look at the film's flags and
    // its take of them (tests raise a rebuild there); empty by default.
    std::function<void()> m_BeforeFilmTopics;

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
    // The progressive loop loads a dropped volume: the step it begins (reading
    // the headers, decoding, resampling, ...), and then, once it has loaded or
    // refused it, whether the new volume is in place.
    void volumeLoadStep(const QString& step);
    void droppedVolumeHandled(bool loaded);
    // More to say about the answer that follows at once (the Request kind as an
    // int, the lines to add to its box).
    void requestNote(int request, const QString& note);
    // The display buffer was converted again (a new exposure) without a frame.
    void displayRetoned();

protected:
    void run() override;

private:
    // What became of a pass's frame.
    enum class Frame { None, Rendered, Cancelled, Failed };

    static bool frameCancelRequested(const void* context);
    // A restart waits for the next pass.
    bool restartPending() const;
    // The pose edits the GUI thread posted (ScenePreset::m_PoseEdits).
    void applyPoseEdits();
    // The flags of one topic group, in order; a pose flag applies the posted pose
    // edits before its update.
    template <size_t N>
    void applyTopics(LoopScene& scene, ChangeFlag RenderingStatus::* const (&flags)[N]);
    using TimePoint = std::chrono::steady_clock::time_point;
    // The stop count the pending motion is compared with.
    uint32_t motionStops() const;
    // Ticks of 1/30 s since the previous call (the previous pass).
    double ticksSinceLastPass();
    // The inertia step of the mode (0 volume, 1 camera) over `ticks`, when that
    // mode is active and motion is pending. It writes the pose under the pose lock.
    void applyInertia(LoopScene& scene, int32_t interactionMode, double ticks);
    // The answer to a request, served or not: its note and signal, or, while the
    // loop ends, an entry of m_AnswersAtEnd. One not carried out is logged.
    void answer(const Answer& answer);
    // A request not carried out, for `why`.
    void answerDropped(Request request, const std::string& what, const std::string& why);
    // Whichever way a loop ends: a replay still running cut short and a
    // recording ended (scene given), the one-shot requests lowered, every
    // request still waiting dropped and answered with m_DropReason.
    void endLoop(LoopScene* scene);
    // The film's saves and outlier removals still waiting, taken and answered as
    // not written for `why`.
    void dropFilmRequests(const std::string& why);
    // After a pass: the film requests that wait for a whole frame dropped when
    // no frame will come.
    void settleFilmRequests(LoopScene& scene);
    // The training-data run as the loop sees it now, for trainingRun().
    void noteTraining(const LoopScene& scene);
    // Every request that `flag` announced, served in turn and answered.
    void serveRequests(LoopScene& scene, ChangeFlag RenderingStatus::* flag, Request request);
    // The requests served after a frame, in order; those that read the film only
    // while it holds a whole frame (they wait otherwise).
    void serveAfterFrame(LoopScene& scene);
    // The requests still waiting when the progressive loop stops, served in the
    // order of a pass, their answers kept in m_AnswersAtEnd; while the film holds
    // no whole frame its requests are left for endLoop, with the reason why.
    void serveWaitingAtEnd(LoopScene& scene);
    // Publishes whether the film holds a whole frame (filmServesSaves).
    void noteFilm(const LoopScene& scene);
    // Milliseconds since `start` by the loop's clock.
    int64_t millisecondsSince(TimePoint start) const;
    // Sleeps until kPassMilliseconds after `start`, or until a stop request.
    void pace(TimePoint start);
    // The frame of one pass with its reports. After a failure the loop ends.
    Frame renderFrame(LoopScene& scene, TimePoint start, bool progressive);

    std::mutex m_PaceMutex;
    std::condition_variable m_PaceWake;
    // Per accumulation run: the sample-limit signal is still to come.
    bool m_SppReportArmed = true;
    float m_FrameTimeSum = 0.0f;
    float m_AverageFps = 0.0f;
    // When the previous pass applied its inertia.
    TimePoint m_LastPass{};
    // Raised by addPendingRotation, taken at the start of every pass.
    ChangeFlag m_MotionAdded;
    std::atomic<bool> m_ShownAFrame{false};
    std::atomic<bool> m_FilmHoldsFrame{false};
    // While serveWaitingAtEnd and endLoop run: answers are kept, not signalled
    // (loop thread only).
    bool m_Ending = false;
    // Why the requests a loop drops on its way out were not carried out (loop
    // thread only; set where the loop ends).
    std::string m_DropReason;
    // The film rebuilds (RenderingStatus::filmRebuildsAsked) the loop has applied.
    std::atomic<uint32_t> m_FilmRebuildsApplied{0};
    mutable std::mutex m_TrainingMutex;
    MorvaneAlgorithm::TrainingRun m_TrainingRun;  // under m_TrainingMutex
    // Written by the ending loop, read after the thread has finished.
    std::vector<Answer> m_AnswersAtEnd;
    // The restarting flags of the running loop's kind.
    std::atomic<const std::vector<ChangeFlag RenderingStatus::*>*> m_RestartFlags{nullptr};
};

}  // namespace MorvaneGUI
