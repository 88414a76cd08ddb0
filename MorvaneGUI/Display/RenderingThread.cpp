#include "MorvaneGUI/Display/RenderingThread.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageDataPreset.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/LoadProgress.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/SharedValue.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneGUI/Display/FrameHandOff.h"
#include "MorvaneGUI/Display/LoopScene.h"
#include "MorvaneGUI/Display/SceneBindings.h"
#include "MorvaneGUI/Utility/StatusReports.h"

namespace MorvaneGUI {

namespace {

constexpr const char* kLogSource = "MorvaneGUI/Display/RenderingThread";

using Flag = ChangeFlag RenderingStatus::*;
using RS = RenderingStatus;

// Topic groups of the flag phases, each in the order its loop applies them.
constexpr Flag kVolumeTopics[] = {
    &RS::m_VolumeInterpolationChanged, &RS::m_GradientParametersChanged, &RS::m_VolumePermuteChanged,
    &RS::m_VolumeFlipChanged,          &RS::m_VolumeSamplingChanged,     &RS::m_VolumeRotationChanged,
    &RS::m_VolumeTranslationChanged,   &RS::m_VolumeBoundChanged,        &RS::m_VolumeGridChanged,
    &RS::m_VolumeResolutionChanged,
};
// The volume requests that write files (served and answered), then those that
// only make or free the generated volume.
constexpr Flag kMaskSaves[] = {&RS::m_SaveMask1, &RS::m_SaveMask2};
constexpr Flag kGeneratedVolumeRequests[] = {&RS::m_CreateGeneratedVolume, &RS::m_DestroyGeneratedVolume};
constexpr Flag kShapeTopics[] = {&RS::m_VolumePerturbationChanged, &RS::m_OctreeDisplayChanged,
                                 &RS::m_MedicalMeshDisplayChanged, &RS::m_MedicalShapeTransformChanged,
                                 &RS::m_MedicalSphereDisplayChanged};
constexpr Flag kCameraAndFilmTopics[] = {&RS::m_CameraTransformChanged, &RS::m_ExposureChanged,
                                         &RS::m_CameraProjectionChanged, &RS::m_FilmTypeChanged,
                                         &RS::m_FilmResolutionChanged,   &RS::m_FilmOptionsChanged};
constexpr Flag kRendererTopics[] = {&RS::m_VisualizerTypeChanged, &RS::m_VisualizerParametersChanged,
                                    &RS::m_VisualizerShadingChanged, &RS::m_DataMapperModeChanged,
                                    &RS::m_TransferFunctionChanged};
constexpr Flag kEnvironmentTopics[] = {&RS::m_LightSwitchesChanged, &RS::m_EnvironmentLightChanged,
                                       &RS::m_EnvironmentLightRotationChanged};

constexpr Flag kRealtimeVolumeTopics[] = {&RS::m_VolumeRotationChanged, &RS::m_VolumeTranslationChanged,
                                          &RS::m_VolumeBoundChanged, &RS::m_VolumePermuteChanged,
                                          &RS::m_VolumeFlipChanged};
constexpr Flag kRealtimeFilmTopics[] = {&RS::m_FilmResolutionChanged, &RS::m_FilmOptionsChanged,
                                        &RS::m_TransferFunctionChanged};
constexpr Flag kRealtimeCameraTopics[] = {&RS::m_CameraTransformChanged, &RS::m_ExposureChanged,
                                          &RS::m_CameraProjectionChanged};
constexpr Flag kRealtimeRendererTopics[] = {&RS::m_VisualizerParametersChanged, &RS::m_VisualizerShadingChanged};

// The flags raised to restart accumulation that a loop takes: a frame in
// progress when one of them goes up is cancelled (RenderingThread::frameCancel).
// The progressive loop takes every flag of the table; the real-time loop only
// its own, so that a flag it leaves raised never cancels its frames.
template <size_t... N>
std::vector<Flag> restartingFlags(const Flag (&... groups)[N]) {
    std::vector<Flag> flags{&RS::m_ResetAccumulation};
    const auto add = [&](const auto& group) {
        for (const Flag flag : group) {
            const ChangeFlagInfo* info = findChangeFlag(flag);
            if (info != nullptr && info->restarts) flags.push_back(flag);
        }
    };
    (add(groups), ...);
    return flags;
}

constexpr Flag kLightFlags[] = {&RS::m_PointLightChanged,       &RS::m_PointLightListChanged,
                                &RS::m_DirectionalLightChanged, &RS::m_DirectionalLightListChanged,
                                &RS::m_QuadAreaLightChanged,    &RS::m_QuadAreaLightListChanged};

const std::vector<Flag>& progressiveRestarts() {
    static const std::vector<Flag> flags = [] {
        std::vector<Flag> restarting{&RS::m_ResetAccumulation};
        for (const ChangeFlagInfo& info : kChangeFlags) {
            if (info.restarts) restarting.push_back(info.flag);
        }
        return restarting;
    }();
    return flags;
}

const std::vector<Flag>& realtimeRestarts() {
    static const std::vector<Flag> flags =
        restartingFlags(kRealtimeVolumeTopics, kRealtimeFilmTopics, kLightFlags, kEnvironmentTopics,
                        kRealtimeCameraTopics, kRealtimeRendererTopics);
    return flags;
}

// The flags that announce an edit of the pose (volume rotation and translation,
// camera transform).
bool announcesPose(Flag flag) {
    return flag == &RS::m_VolumeRotationChanged || flag == &RS::m_VolumeTranslationChanged ||
           flag == &RS::m_CameraTransformChanged;
}

void applyLights(LoopScene& scene) {
    RenderingStatus& status = g_RenderingStatus;
    status.applyPointLights([&] { scene.update(&RS::m_PointLightListChanged); },
                            [&](int32_t i) { scene.updateLight(&RS::m_PointLightChanged, i); });
    status.applyDirectionalLights([&] { scene.update(&RS::m_DirectionalLightListChanged); },
                                  [&](int32_t i) { scene.updateLight(&RS::m_DirectionalLightChanged, i); });
    status.applyQuadAreaLights([&] { scene.update(&RS::m_QuadAreaLightListChanged); },
                               [&](int32_t i) { scene.updateLight(&RS::m_QuadAreaLightChanged, i); });
}

// The momentum scale is the factor by which pending motion shrinks per tick of
// 1/30 s: at 30 passes a second the inertia turns as it did when it decayed per
// pass, and at any other rate it turns as far and for as long.
constexpr double kMomentumTicksPerSecond = 30.0;

// The largest factor per tick. The volume panel offers momentum scales up to 2; a
// scale of 1 or more (or one that is not a number) decays by this factor instead,
// so the motion always stops. Scales below 1 decay by themselves; a negative one,
// which has no meaning over part of a tick, gives no momentum.
constexpr float kMaxMomentumFactor = 0.99f;

double momentumFactor(float scale) {
    if (!(scale < 1.0f)) return kMaxMomentumFactor;
    return std::max(scale, 0.0f);
}

// What one inertia step over `ticks` ticks does to the pending motion `pending`.
struct Coast {
    float applied;    // the turn of this step, in the pending motion's units
    float remaining;  // still pending afterwards
};

// The turns that ticks of 1/30 s would apply one after the other (pending,
// pending·f, pending·f², ...) summed over the step's ticks, fractions included;
// pending·f^ticks is left. As at 30 passes a second, what is left within [−1, 1]
// stops the motion: the step in which that happens applies the ticks up to the
// stop (at least one, the drag's own motion) however long it lasts, so the whole
// turn of a flick is the same at any pass rate, within one tick's turn.
Coast coast(float pending, double factor, double ticks) {
    const double v = pending;
    const auto turned = [&](double n) { return static_cast<float>(v * (1.0 - std::pow(factor, n)) / (1.0 - factor)); };
    const double left = v * std::pow(factor, ticks);
    if (std::abs(left) > 1.0) return {turned(ticks), static_cast<float>(left)};
    double ticksToStop = 1.0;
    if (std::abs(v) > 1.0 && factor > 0.0) {
        ticksToStop = std::max(1.0, std::ceil(std::log(std::abs(v)) / -std::log(factor)));
    }
    return {turned(ticksToStop), 0.0f};
}

using PendingTurn = RenderingThread::PendingTurn;

// The pending motion, unless a stop has voided it.
float live(const PendingTurn& turn, uint32_t stops) { return turn.stops == stops ? turn.amount : 0.0f; }

// The view adds motion under the current stop count; what was pending under an
// older count is void and gives way.
void addTurn(std::atomic<PendingTurn>& pending, float motion, uint32_t stops) {
    PendingTurn current = pending.load();
    while (!pending.compare_exchange_weak(current, PendingTurn{live(current, stops) + motion, stops})) {
    }
}

// The pending motion `seen`, which an inertia step has just applied, becomes
// `remaining`; motion the view added meanwhile is kept. The value stays in place
// while the step runs, so it never reads 0 while motion is still to come. After a
// stop the value is left alone: it is void, or it is the view's new motion.
void settle(std::atomic<PendingTurn>& pending, const PendingTurn& seen, float remaining) {
    PendingTurn current = pending.load();
    while (current.stops == seen.stops) {
        const float amount = current.amount == seen.amount ? remaining : current.amount - seen.amount + remaining;
        if (pending.compare_exchange_weak(current, PendingTurn{amount, seen.stops})) return;
    }
}

QString number(float value) { return QString::number(value, 'g', 6); }

void publish(const char* group, const char* name, const QString& value, const char* unit = "") {
    emit g_RenderingStatus.setDataChanged(group, name, value, unit, QString());
}

// Why a loop ends requests without carrying them out.
constexpr const char* kEndedFirst = "the rendering ended first";
constexpr const char* kRenderFailed = "the rendering failed";
constexpr const char* kRealtimeServesNone = "the real-time renderer carries out no saves or exports";

// The lines `log` collected since the last call (`errors`, `warnings` count what
// was taken already), one per line, each once: the errors only for a request
// that failed.
std::string logSince(const MorvaneAlgorithm::LogErrorCollector& log, size_t& errors, size_t& warnings, bool failed) {
    std::vector<std::string> lines;
    const auto add = [&lines](const std::vector<MorvaneAlgorithm::LoggedError>& from, size_t first) {
        for (size_t i = first; i < from.size(); ++i) {
            if (std::find(lines.begin(), lines.end(), from[i].message) == lines.end()) lines.push_back(from[i].message);
        }
    };
    if (failed) add(log.errors(), errors);
    add(log.warnings(), warnings);
    errors = log.errors().size();
    warnings = log.warnings().size();
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Image names in a list for the user: all of a few, or the first and the last.
std::string nameRange(const std::vector<std::string>& names) {
    if (names.empty()) return std::string();
    if (names.size() <= 3) {
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    }
    return names.front() + " ... " + names.back();
}

// What a replay cut short by the end of its loop (`stopped` says how it ended)
// leaves undone.
std::string replayCutShort(const MorvaneAlgorithm::TrainingCutShort& cut, const std::string& stopped) {
    std::string why = stopped + " after " + std::to_string(cut.run.done) + " of " + std::to_string(cut.run.total) +
                      " frames; " + std::to_string(cut.unsaved.size()) + " not saved: " + nameRange(cut.unsaved);
    if (cut.staleFiles > 0) {
        why += "; " + std::to_string(cut.staleFiles) + " of these names still have files of an earlier run in the " +
               "folder, which this run did not write";
    }
    return why;
}

// Runs `f` when the scope ends, whichever way it ends.
template <class F>
struct AtScopeEnd {
    F f;
    ~AtScopeEnd() { f(); }
};
template <class F>
AtScopeEnd(F) -> AtScopeEnd<F>;

// The loop owns the preset's pose while it runs, whichever way it ends.
class PoseOwned {
public:
    explicit PoseOwned(MorvaneAlgorithm::PoseEdits& pose) : m_Pose(pose) { m_Pose.Own(); }
    ~PoseOwned() { m_Pose.Release(); }
    PoseOwned(const PoseOwned&) = delete;
    PoseOwned& operator=(const PoseOwned&) = delete;

private:
    MorvaneAlgorithm::PoseEdits& m_Pose;
};

}  // namespace

RenderingThread::RenderingThread(QObject* parent) : QThread(parent) {}

RenderingThread::~RenderingThread() = default;

bool RenderingThread::initialize(const std::shared_ptr<MorvaneAlgorithm::ScenePreset>& preset) {
    m_Visualizer = std::make_shared<MorvaneAlgorithm::Visualizer>();
    m_Visualizer->m_VisualizerType = preset->m_VisualizerPreset.VisualizerType;
    m_Visualizer->m_Cancel = frameCancel();
    const int32_t kind = m_ScenePreset ? m_ScenePreset->SceneKind() : preset->SceneKind();
    if (kind == MorvaneAlgorithm::SceneKindCode::Morvane) {
        m_Visualizer->m_Scene_morvane = m_Scene_morvane;
    } else if (kind == MorvaneAlgorithm::SceneKindCode::RealTime) {
        m_Visualizer->m_Scene_realtime = m_Scene_realtime;
    }
    return m_Visualizer->Initialize(*preset);
}

void RenderingThread::run() {
    if (m_ScenePreset) {
        const int32_t kind = m_ScenePreset->SceneKind();
        if (kind == MorvaneAlgorithm::SceneKindCode::Morvane) {
            runSceneLoop();
        } else if (kind == MorvaneAlgorithm::SceneKindCode::RealTime) {
            runRealtimeLoop();
        }
    }
    // Released last; stopAndWait takes it after the thread has finished.
    const std::lock_guard<std::mutex> ended(m_PaceMutex);
}

void RenderingThread::runSceneLoop() {
    reportVolumeData();
    if (!m_Scene_morvane) {
        MV_GUI_ERROR("m_Scene_morvane is a nullptr");
        return;
    }
    if (!m_Visualizer || !m_ScenePreset) {
        MV_GUI_ERROR("The rendering thread was started without initialize().");
        return;
    }
    ProgressiveSceneBinding scene(*m_Scene_morvane, *m_Visualizer, *m_ScenePreset);
    runProgressiveLoop(scene);
}

void RenderingThread::runRealtimeLoop() {
    reportVolumeData();
    if (!m_Scene_realtime) {
        MV_GUI_ERROR("m_Scene_realtime is a nullptr");
        return;
    }
    if (!m_Visualizer || !m_ScenePreset) {
        MV_GUI_ERROR("The rendering thread was started without initialize().");
        return;
    }
    RealtimeSceneBinding scene(*m_Scene_realtime, *m_Visualizer, *m_ScenePreset);
    runRealtimeLoop(scene);
}

void RenderingThread::requestStop() {
    {
        std::lock_guard<std::mutex> lock(m_PaceMutex);
        m_IsRunning.store(false);
    }
    m_PaceWake.notify_all();
}

void RenderingThread::stopAndWait() {
    requestStop();
    if (isRunning()) {
        quit();
        wait();
    }
    // The thread's last act was to release this lock: what the loop wrote (the
    // scene, the film) is now the caller's to free.
    const std::lock_guard<std::mutex> ended(m_PaceMutex);
}

void RenderingThread::addPendingRotation(float vertical, float horizontal) {
    const uint32_t stops = motionStops();
    addTurn(m_PendingRotateX, vertical, stops);
    addTurn(m_PendingRotateY, horizontal, stops);
    m_MotionAdded.raise();
}

DevCancel RenderingThread::frameCancel() const { return DevCancel{&RenderingThread::frameCancelRequested, this}; }

bool RenderingThread::frameCancelRequested(const void* context) {
    const RenderingThread& self = *static_cast<const RenderingThread*>(context);
    if (!self.m_IsRunning.load(std::memory_order_relaxed)) return true;
    return self.restartPending() && ChangeFlag::sinceLastRaise() >= kEditSettle;
}

bool RenderingThread::restartPending() const {
    if (m_MotionAdded.isRaised()) return true;
    const std::vector<Flag>* flags = m_RestartFlags.load(std::memory_order_acquire);
    if (flags == nullptr) return false;
    for (const Flag flag : *flags) {
        if ((g_RenderingStatus.*flag).isRaised()) return true;
    }
    return false;
}

float RenderingThread::pendingRotateX() const { return live(m_PendingRotateX.load(), motionStops()); }

float RenderingThread::pendingRotateY() const { return live(m_PendingRotateY.load(), motionStops()); }

uint32_t RenderingThread::motionStops() const {
    return m_ScenePreset ? m_ScenePreset->m_PoseEdits.MotionStops() : 0;
}

void RenderingThread::reportVolumeData() {
    if (!m_Visualizer || m_Visualizer->m_SceneKind != MorvaneAlgorithm::SceneKindCode::Morvane || !m_Scene_morvane) {
        return;
    }
    const MorvaneAlgorithm::VolumeInfo& volume = m_Scene_morvane->m_Volume.m_VolumeInfo;
    if (!volume.m_Intensity.present) return;
    const auto range = [](float min, float max) { return "[" + number(min) + "," + number(max) + "]"; };

    publish("Volume", "Resolution", QString::fromStdString(MorvaneAlgorithm::formatUInt3(volume.m_Resolution)));
    publish("Volume", "Voxel Space", QString::fromStdString(MorvaneAlgorithm::formatFloat3(volume.m_VoxelSpacing)));
    QString type = "Intensity";
    if (volume.m_GradientMagnitude.present) type += "/GM";
    if (volume.m_Mask1.present) type += "/Mask1";
    if (volume.m_Mask2.present) type += "/Mask2";
    publish("Volume", "Type", type);
    publish("Volume", "Intensity Range", range(volume.m_Intensity.min, volume.m_Intensity.max));
    if (volume.m_GradientMagnitude.present) {
        publish("Volume", "Grad Range", range(volume.m_GradientMagnitude.min, volume.m_GradientMagnitude.max));
    }
    if (volume.m_Mask1.present) publish("Volume", "Mask1 Range", range(volume.m_Mask1.min, volume.m_Mask1.max));
    if (volume.m_Mask2.present) publish("Volume", "Mask2 Range", range(volume.m_Mask2.min, volume.m_Mask2.max));
}

void RenderingThread::reportPerformance(unsigned int milliseconds, float seconds, float fps, float averageFps) {
    publish("Performance", "Render one frame(ms)", QString::number(milliseconds), "ms");
    publish("Performance", "Render one frame(s)", number(seconds), "s");
    publish("Performance", "Frames per second(fps)", number(fps), "fps");
    publish("Performance", "Average fps", number(averageFps), "fps");
}

void RenderingThread::applyPoseEdits() { m_ScenePreset->m_PoseEdits.ApplyWaiting(); }

template <size_t N>
void RenderingThread::applyTopics(LoopScene& scene, ChangeFlag RenderingStatus::* const (&flags)[N]) {
    for (const Flag flag : flags) {
        g_RenderingStatus.apply(flag, [&] {
            // The edits posted before the flag went up are in the pose it announces.
            if (announcesPose(flag)) applyPoseEdits();
            scene.update(flag);
        });
    }
}

double RenderingThread::ticksSinceLastPass() {
    const TimePoint now = m_Clock();
    const std::chrono::duration<double> elapsed = now - m_LastPass;
    m_LastPass = now;
    return elapsed.count() * kMomentumTicksPerSecond;
}

void RenderingThread::applyInertia(LoopScene& scene, int32_t interactionMode, double ticks) {
    MorvaneAlgorithm::ScenePreset& preset = *m_ScenePreset;
    // Acquire: a switch of the mode stops the motion before it stores the new
    // mode, so motion of the old mode is void here once the new mode is seen.
    if (MorvaneAlgorithm::LoadShared(preset.m_InteractionMode, std::memory_order_acquire) != interactionMode) return;
    if (!(ticks > 0.0)) return;
    const PendingTurn x = m_PendingRotateX.load();
    const PendingTurn y = m_PendingRotateY.load();
    const uint32_t stops = motionStops();
    const float vertical = live(x, stops);
    const float horizontal = live(y, stops);
    if (vertical == 0.0f && horizontal == 0.0f) return;
    const bool volumeMode = interactionMode == 0;
    const float scale = volumeMode ? MorvaneAlgorithm::LoadShared(preset.m_MedicalVolumeDataPreset.MomentumScale)
                                   : preset.m_CameraPreset.OrbitSensitivity;
    const double factor = momentumFactor(scale);
    const Coast cx = coast(vertical, factor, ticks);
    const Coast cy = coast(horizontal, factor, ticks);
    {
        const std::unique_lock<std::mutex> pose = preset.m_PoseEdits.Lock();
        if (volumeMode) {
            preset.m_MedicalVolumeDataPreset.RotateByMouse(cx.applied, cy.applied);
        } else {
            preset.m_CameraPreset.RotateByMouse(cx.applied, cy.applied);
        }
    }
    scene.update(volumeMode ? &RS::m_VolumeRotationChanged : &RS::m_CameraTransformChanged);
    g_RenderingStatus.m_ResetAccumulation.raise();
    if (x.stops == stops) settle(m_PendingRotateX, x, cx.remaining);
    if (y.stops == stops) settle(m_PendingRotateY, y, cy.remaining);
}

int64_t RenderingThread::millisecondsSince(TimePoint start) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_Clock() - start).count();
}

void RenderingThread::pace(TimePoint start) {
    const int64_t left = kPassMilliseconds - millisecondsSince(start);
    if (left <= 0) return;
    std::unique_lock<std::mutex> lock(m_PaceMutex);
    m_PaceWake.wait_for(lock, std::chrono::milliseconds(left), [this] { return !m_IsRunning.load(); });
}

RenderingThread::Frame RenderingThread::renderFrame(LoopScene& scene, TimePoint start, bool progressive) {
    if (!scene.render()) {
        if (scene.renderCancelled()) {
            // What the stopped frame left in the pixels it reached is dropped: the
            // next pass starts the accumulation again.
            if (m_IsRunning.load()) g_RenderingStatus.m_ResetAccumulation.raise();
            return Frame::Cancelled;
        }
        MV_GUI_ERROR("Run Rendering Error.");
        m_DropReason = kRenderFailed;
        m_IsRunning.store(false);
        emit finishRenderingThread();
        return Frame::Failed;
    }
    if (m_FrameHandOff) scene.publishFrame(*m_FrameHandOff);
    m_ShownAFrame.store(true);
    const int64_t ms = millisecondsSince(start);
    const float fps = 1000.0f / static_cast<float>(ms + 1);
    if (!progressive) {
        reportPerformance(static_cast<unsigned int>(ms), static_cast<float>(ms) / 1000.0f, fps, 0.0f);
        emit finishRenderAFrame();
        return Frame::Rendered;
    }
    const uint64_t samples = scene.sampleCount();
    // A renderer that adds no samples leaves the running mean as it is (instead of
    // dividing by a count of zero).
    if (samples > 0) {
        const float n = static_cast<float>(samples);
        m_AverageFps = (n - 1.0f) * m_AverageFps / n + fps / n;
    }
    reportPerformance(static_cast<unsigned int>(ms), static_cast<float>(ms) / 1000.0f, fps, m_AverageFps);
    publish("Status", "Current SPP", QString::number(samples));
    m_FrameTimeSum = static_cast<float>(static_cast<double>(m_FrameTimeSum) + static_cast<double>(ms) * 0.001);
    publish("Status", "Frame Time", number(m_FrameTimeSum));
    emit finishRenderAFrame();
    return Frame::Rendered;
}

void RenderingThread::runProgressiveLoop(LoopScene& scene) {
    m_DropReason = kEndedFirst;
    const AtScopeEnd dropRequests{[&] { endLoop(&scene); }};
    RenderingStatus& status = g_RenderingStatus;
    noteFilm(scene);
    m_FilmRebuildsApplied.store(status.filmRebuildsAsked());
    if (!m_IsRunning.load()) {
        // Stopped before the first pass: what waits is served or answered as at
        // any other stop.
        serveWaitingAtEnd(scene);
        return;
    }
    m_RestartFlags.store(&progressiveRestarts(), std::memory_order_release);
    PoseOwned pose(m_ScenePreset->m_PoseEdits);
    if (!scene.refreshOctree()) {
        // Without its octree the scene cannot render: end as after a failed frame,
        // so that the view lets go of the thread.
        MV_GUI_ERROR("Octree refresh failed before rendering; the rendering thread ends.");
        m_DropReason = kRenderFailed;
        m_IsRunning.store(false);
        emit finishRenderingThread();
        return;
    }
    m_SppReportArmed = true;
    m_FrameTimeSum = 0.0f;
    m_AverageFps = 0.0f;
    m_LastPass = m_Clock();

    do {
        // ---- flag phase ----
        const double ticks = ticksSinceLastPass();
        m_MotionAdded.take();
        applyPoseEdits();
        status.apply(&RS::m_VolumeFileDropped, [&] {
            const MorvaneAlgorithm::LoadStepListener steps(
                [this](const std::string& step) { emit volumeLoadStep(QString::fromStdString(step)); });
            bool fullReload = false;
            bool loaded = false;
            if (scene.prepareReload(fullReload)) {
                loaded = scene.reload(fullReload);
                if (!loaded) scene.disableRendering();
                releaseFreedMemory();  // the replaced volume's buffers
                emit status.volumeDataReload();
            }
            emit droppedVolumeHandled(loaded);
        });
        status.apply(&RS::m_TrainingDataModeChanged, [&] {
            scene.update(&RS::m_TrainingDataModeChanged);
            noteTraining(scene);
        });
        serveRequests(scene, &RS::m_SaveTrajectory, Request::Trajectory);
        applyInertia(scene, 0, ticks);
        applyTopics(scene, kVolumeTopics);
        for (const Flag flag : kMaskSaves) serveRequests(scene, flag, Request::MaskSave);
        applyTopics(scene, kGeneratedVolumeRequests);
        applyTopics(scene, kShapeTopics);
        applyInertia(scene, 1, ticks);
        // A film about to be rebuilt holds no whole frame from now on: said before
        // its flag goes down, so a look at the flag and then at the film
        // (filmServesSaves) never misses the rebuild. A rebuild asked for after
        // this look, whose flag the take below still catches, is counted before
        // the look from the GUI thread and reported as applied only once the new
        // buffers are in place (and the film said to hold no frame).
        if (status.m_FilmTypeChanged.isRaised() || status.m_FilmResolutionChanged.isRaised()) {
            m_FilmHoldsFrame.store(false);
        }
        if (m_BeforeFilmTopics) m_BeforeFilmTopics();
        const bool retone = status.m_ExposureChanged.isRaised();
        applyTopics(scene, kCameraAndFilmTopics);
        noteFilm(scene);
        m_FilmRebuildsApplied.store(status.filmRebuildsAsked());
        // A new exposure re-tones the frame the film holds (the scene's update),
        // shown at once: no frame may follow (the sample limit).
        if (retone && scene.filmHoldsFrame() && m_FrameHandOff) {
            scene.publishFrame(*m_FrameHandOff);
            emit displayRetoned();
        }
        applyTopics(scene, kRendererTopics);
        applyLights(scene);
        applyTopics(scene, kEnvironmentTopics);

        // ---- accumulation restart ----
        if (status.m_ResetAccumulation.take()) {
            scene.restartAccumulation();
            m_SppReportArmed = true;
            m_FrameTimeSum = 0.0f;
        }

        // ---- frame ----
        noteFilm(scene);
        const TimePoint frameStart = m_Clock();
        Frame frame = Frame::None;
        if (scene.keepRendering()) {
            frame = renderFrame(scene, frameStart, true);
            noteFilm(scene);
            if (frame == Frame::Failed) return;
            // Stopped: the pass ends with its frame.
            if (frame == Frame::Cancelled && !m_IsRunning.load()) break;
        } else if (m_SppReportArmed && scene.sampleLimitReached()) {
            emit finishRenderSetSpp();
            m_SppReportArmed = false;
        }

        // ---- after-frame requests: every one made since the last pass, in
        // order, each answered with its own result; those that read the film
        // wait for a whole frame ----
        serveAfterFrame(scene);
        settleFilmRequests(scene);

        // ---- training data ----
        // A cancelled frame is no frame of the replay: nothing is saved from it and
        // the replay waits for the next one.
        if (frame != Frame::Cancelled) {
            if (scene.trainingFrameStep()) status.m_ResetAccumulation.raise();
            noteTraining(scene);
        }

        pace(frameStart);
        reportMemoryUse();
    } while (m_IsRunning.load());
    serveWaitingAtEnd(scene);
}

void RenderingThread::answer(const Answer& a) {
    if (!a.carriedOut) MV_GUI_WARNING(droppedLine(a));
    if (m_Ending) {
        m_AnswersAtEnd.push_back(a);
        return;
    }
    // Outlier removals and mask saves are answered by their log lines alone.
    const bool signalled =
        a.request == Request::Save || a.request == Request::Trajectory || a.request == Request::CommonData;
    if (!signalled) return;
    const std::string note = a.carriedOut ? a.note : droppedLine(a);
    if (!note.empty()) emit requestNote(static_cast<int>(a.request), QString::fromStdString(note));
    switch (a.request) {
        case Request::Save: emit saveRenderedBuffers(a.ok); break;
        case Request::Trajectory: emit finishSaveTrajectory(a.ok); break;
        default: emit generateDataStatus(a.ok); break;
    }
}

void RenderingThread::answerDropped(Request request, const std::string& what, const std::string& why) {
    answer(Answer{request, false, what, false, why, std::string()});
}

std::string RenderingThread::droppedLine(const Answer& answer) {
    std::string line;
    switch (answer.request) {
        case Request::Save:
        case Request::MaskSave: line = "Not written: " + answer.what; break;
        case Request::Trajectory: line = "Not written: the trajectory or export of " + answer.what; break;
        case Request::CommonData: line = "Not written: the opacity volume " + answer.what; break;
        case Request::Outliers: line = "Not carried out: the outlier removal"; break;
        case Request::Replay: line = "Not finished: the replay into " + answer.what; break;
        case Request::Recording: line = "Not finished: the recording into " + answer.what; break;
    }
    return line + " (" + answer.why + ").";
}

void RenderingThread::endLoop(LoopScene* scene) {
    m_Ending = true;
    RenderingStatus& status = g_RenderingStatus;
    const std::string why = m_DropReason.empty() ? std::string(kEndedFirst) : m_DropReason;
    const bool mask1 = status.m_SaveMask1.take();
    const bool mask2 = status.m_SaveMask2.take();
    status.clearOneShotRequests();
    const MorvaneAlgorithm::ScenePreset::Requests dropped = m_ScenePreset->DropRequests();
    for (const MorvaneAlgorithm::DL_GenerateImageDataPreset& r : dropped.trainingData)
        answerDropped(Request::Trajectory, MorvaneAlgorithm::TrainingRequestFolder(r), why);
    if (mask1) answerDropped(Request::MaskSave, MorvaneAlgorithm::MaskSaveFiles(1), why);
    if (mask2) answerDropped(Request::MaskSave, MorvaneAlgorithm::MaskSaveFiles(2), why);
    for (const int32_t code : dropped.commonData)
        answerDropped(Request::CommonData, MorvaneAlgorithm::CommonDataRequestFiles(code), why);
    for (size_t i = 0; i < dropped.outliers.size(); ++i) answerDropped(Request::Outliers, std::string(), why);
    for (const MorvaneAlgorithm::FilmSaveRequest& r : dropped.saves)
        answerDropped(Request::Save, MorvaneAlgorithm::SaveRequestFiles(r), why);
    if (scene != nullptr) {
        // A replay or recording ends with its loop; a replay that had frames left
        // says which it did not save.
        const MorvaneAlgorithm::TrainingCutShort cut = scene->cutTrainingShort();
        const std::string stopped = why == kRenderFailed ? "the rendering failed" : "the rendering stopped";
        if (cut.run.mode == MorvaneAlgorithm::TrainingDataMode::ReadAndRender) {
            answerDropped(Request::Replay, cut.run.where, replayCutShort(cut, stopped));
        } else if (cut.run.mode == MorvaneAlgorithm::TrainingDataMode::WriteMotion) {
            answer(Answer{Request::Recording, true, cut.run.where, true, std::string(),
                          std::to_string(cut.run.done) + " poses recorded before " + stopped});
        }
    }
    {
        const std::lock_guard<std::mutex> lock(m_TrainingMutex);
        m_TrainingRun = MorvaneAlgorithm::TrainingRun{};
    }
    m_Ending = false;
}

void RenderingThread::dropFilmRequests(const std::string& why) {
    // Lowered before the queues are taken: a request posted meanwhile raises its
    // flag again and waits for the next look.
    g_RenderingStatus.m_SaveRenderedBuffers.lower();
    g_RenderingStatus.m_UpdateRadianceFromGBuffers.lower();
    for (const MorvaneAlgorithm::FilmSaveRequest& r : m_ScenePreset->TakeSaveRequests())
        answerDropped(Request::Save, MorvaneAlgorithm::SaveRequestFiles(r), why);
    for (size_t i = 0, n = m_ScenePreset->TakeOutlierRequests().size(); i < n; ++i)
        answerDropped(Request::Outliers, std::string(), why);
}

void RenderingThread::settleFilmRequests(LoopScene& scene) {
    const RenderingStatus& status = g_RenderingStatus;
    if (scene.filmHoldsFrame()) return;
    if (!status.m_SaveRenderedBuffers.isRaised() && !status.m_UpdateRadianceFromGBuffers.isRaised()) return;
    const std::string stopped = scene.framesStopped();
    if (!stopped.empty()) dropFilmRequests(stopped);
}

void RenderingThread::noteFilm(const LoopScene& scene) { m_FilmHoldsFrame.store(scene.filmHoldsFrame()); }

bool RenderingThread::filmServesSaves() const {
    const RenderingStatus& status = g_RenderingStatus;
    // The count first: a rebuild the loop reports as applied has dropped the
    // film's frame before the report; one it has not reported may be under way.
    const uint32_t asked = status.filmRebuildsAsked();
    if (asked != m_FilmRebuildsApplied.load()) return false;
    if (status.m_FilmResolutionChanged.isRaised() || status.m_FilmTypeChanged.isRaised()) return false;
    return m_FilmHoldsFrame.load();
}

void RenderingThread::noteTraining(const LoopScene& scene) {
    MorvaneAlgorithm::TrainingRun run = scene.trainingRun();
    const std::lock_guard<std::mutex> lock(m_TrainingMutex);
    if (!(run == m_TrainingRun)) m_TrainingRun = std::move(run);
}

MorvaneAlgorithm::TrainingRun RenderingThread::trainingRun() const {
    const std::lock_guard<std::mutex> lock(m_TrainingMutex);
    return m_TrainingRun;
}

void RenderingThread::serveRequests(LoopScene& scene, Flag flag, Request request) {
    g_RenderingStatus.apply(flag, [&] {
        // Each request's log lines, from the line after the previous answer on.
        const MorvaneAlgorithm::LogErrorCollector log;
        size_t errors = 0, warnings = 0;
        scene.serve(flag, [&](bool ok, const std::string& what) {
            answer(Answer{request, ok, what, true, std::string(), logSince(log, errors, warnings, !ok)});
        });
    });
}

void RenderingThread::serveAfterFrame(LoopScene& scene) {
    serveRequests(scene, &RS::m_GenerateCommonData, Request::CommonData);
    // A film without a whole frame (a new size or type whose first frame has
    // not finished) has no image to save: its requests wait, flags raised.
    if (!scene.filmHoldsFrame()) return;
    g_RenderingStatus.apply(&RS::m_UpdateRadianceFromGBuffers,
                            [&] { scene.update(&RS::m_UpdateRadianceFromGBuffers); });
    serveRequests(scene, &RS::m_SaveRenderedBuffers, Request::Save);
}

void RenderingThread::serveWaitingAtEnd(LoopScene& scene) {
    m_Ending = true;
    if (m_OnServingAtEnd) m_OnServingAtEnd();
    serveRequests(scene, &RS::m_SaveTrajectory, Request::Trajectory);
    for (const Flag flag : kMaskSaves) serveRequests(scene, flag, Request::MaskSave);
    serveAfterFrame(scene);
    // What would read the film still waits when there is no image for it: not
    // written, and why (no frame was coming, or none had finished).
    if (!scene.filmHoldsFrame()) {
        const std::string stopped = scene.framesStopped();
        dropFilmRequests(stopped.empty() ? scene.filmEmptyWhy() : stopped);
    }
    m_Ending = false;
}

std::vector<RenderingThread::Answer> RenderingThread::takeAnswersAtEnd() { return std::exchange(m_AnswersAtEnd, {}); }

void RenderingThread::runRealtimeLoop(LoopScene& scene) {
    m_DropReason = kRealtimeServesNone;
    const AtScopeEnd dropRequests{[this] { endLoop(nullptr); }};
    RenderingStatus& status = g_RenderingStatus;
    if (!m_IsRunning.load()) return;
    m_RestartFlags.store(&realtimeRestarts(), std::memory_order_release);
    PoseOwned pose(m_ScenePreset->m_PoseEdits);
    m_LastPass = m_Clock();
    do {
        const double ticks = ticksSinceLastPass();
        m_MotionAdded.take();
        applyPoseEdits();
        applyInertia(scene, 0, ticks);
        applyTopics(scene, kRealtimeVolumeTopics);
        applyTopics(scene, kRealtimeFilmTopics);
        applyLights(scene);
        applyTopics(scene, kEnvironmentTopics);
        applyInertia(scene, 1, ticks);
        applyTopics(scene, kRealtimeCameraTopics);
        applyTopics(scene, kRealtimeRendererTopics);

        if (status.m_ResetAccumulation.take()) {
            scene.restartAccumulation();
            m_SppReportArmed = true;
        }

        const TimePoint frameStart = m_Clock();
        if (scene.keepRendering() && renderFrame(scene, frameStart, false) == Frame::Failed) return;

        pace(frameStart);
        reportMemoryUse();
    } while (m_IsRunning.load());
}

}  // namespace MorvaneGUI
