#pragma once
// The pose of a scene and who may write it. The pose is the volume's rotation
// and translation (MedicalVolumeDataPreset::RotateXY, Translate) and the camera's
// rotation, position and orbit (CameraPreset::rotateXY, translate, OrbitPitch,
// OrbitYaw, OrbitRadius).
//
// One thread owns the pose at a time. While a render loop runs, the loop does:
// only the rendering thread writes these fields (momentum, training replay, and
// the edits posted here), always while holding this record's lock, so a thread
// that reads them under the lock (Read, Lock) sees a whole pose. The GUI thread
// posts its edits (panels, drags without momentum, the view reset) and then
// raises the change flag that announces them, as it would after writing the
// fields; the loop applies the waiting edits, in the order they were posted, at
// the start of its flag phase and again right after it takes a pose flag, so
// the update that serves a flag always sees the edits posted before it. With no
// loop running, the GUI thread owns the pose and an edit is applied at once.
//
// A stop of the motion (StopMotion) takes effect when it is posted, not when the
// loop gets to it: it counts one more stop (MotionStops), and the motion the view
// had added for the loop's momentum before that stop is void from then on, while
// motion the view adds afterwards (a new drag) is kept.
//
// The view reset (OpeningView) brings back the view the scene opened in: the
// window that opens a scene records its pose (MarkOpening) before a loop owns it.
// A scene without a record opens, for the reset, at the front view: no rotation
// or translation of the volume, the camera on the front axis.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// The pose as recorded in motion files and saved with a scene.
struct ScenePose {
    float3 volumeTranslate{0.0f, 0.0f, 0.0f};
    float2 volumeRotateXY{0.0f, 0.0f};
    float3 cameraTranslate{0.0f, 0.0f, 0.0f};
    float2 cameraRotateXY{0.0f, 0.0f};
};

// The preset's pose, and the pose written back into the preset (the orbit stays).
// For the thread that owns the pose.
ScenePose PoseOf(const ScenePreset& preset);
void PutPose(ScenePreset& preset, const ScenePose& pose);
// The view the reset gives `preset` when the scene opened in `opening`: the
// volume's rotation and translation and the camera's rotation and x, y as they
// opened; the camera's z its viewing distance (CameraPreset::ViewingDepth), so
// that after an orbit it stands in front of the volume again at the orbit's
// radius, while a camera that was only moved keeps its z.
ScenePose OpeningViewOf(const ScenePreset& preset, const ScenePose& opening);

struct PoseEdit {
    enum class Kind : uint8_t {
        // One component := value.
        VolumeRotateX,
        VolumeRotateY,
        VolumeTranslateX,
        VolumeTranslateY,
        VolumeTranslateZ,
        CameraRotateX,
        CameraRotateY,
        CameraTranslateX,
        CameraTranslateY,
        CameraTranslateZ,
        // A mouse drag turned at once: MedicalVolumeDataPreset::RotateByMouse with
        // (value, value2), CameraPreset::RotateByMouse with (value, value2).
        VolumeDrag,
        CameraDrag,
        // The pose becomes OpeningViewOf(the preset, the recorded opening), and
        // the orbit starts over there (CameraPreset::RestartOrbit).
        OpeningView,
        // Motion that the render loop still has to apply (momentum) is dropped,
        // as soon as the edit is posted.
        StopMotion,
    };
    Kind kind;
    float value = 0.0f;
    float value2 = 0.0f;
};

class PoseEdits {
public:
    explicit PoseEdits(ScenePreset& preset) : m_Preset(preset) {}
    PoseEdits(const PoseEdits&) = delete;
    PoseEdits& operator=(const PoseEdits&) = delete;

    // GUI thread: `edits` in this order, applied at once when no loop owns the
    // pose, otherwise by the loop on its next application. A StopMotion among
    // them counts as a stop at once.
    void Post(std::initializer_list<PoseEdit> edits);

    // Render loop, when it starts: it owns the pose from now on.
    void Own();
    // Render loop, when it ends: applies the edits still waiting (their flags stay
    // raised for the next loop) and gives the pose back.
    void Release();
    // Render loop: applies the waiting edits in order.
    void ApplyWaiting();

    // Any thread: how many stops of the motion have been posted. Motion added
    // while the count was lower is void. Acquire: whatever the poster did before
    // the stop is visible to a thread that sees the new count.
    uint32_t MotionStops() const { return m_MotionStops.load(std::memory_order_acquire); }

    // Any thread: the pose as one consistent copy.
    ScenePose Read() const;
    // Any thread: the same, but only when no posted edit still waits for the loop;
    // a pose read while edits wait is about to change to what they give.
    std::optional<ScenePose> ReadApplied() const;

    // The thread that owns the pose, when the scene has been opened: its pose now
    // is the view the reset brings back.
    void MarkOpening();
    // Any thread: the pose OpeningView would give now.
    ScenePose ReadOpeningView() const;
    // Held by the owner while it writes pose fields and by another thread while it
    // reads several of them together.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(m_Mutex); }

private:
    // With the lock held: applies and empties the queue.
    void ApplyQueue();

    ScenePreset& m_Preset;
    mutable std::mutex m_Mutex;
    std::vector<PoseEdit> m_Queue;
    ScenePose m_Opening;
    int m_Owners = 0;
    std::atomic<uint32_t> m_MotionStops{0};
};

}  // namespace MorvaneAlgorithm
