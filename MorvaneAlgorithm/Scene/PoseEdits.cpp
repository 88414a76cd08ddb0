/*
 * Collects edits to the volume and camera pose, posted from the GUI thread, and applies them to
 * m_Preset. While no owner holds PoseEdits, Post applies them at once; while an owner does, they
 * are queued under m_Mutex and applied in posting order by ApplyWaiting or Release. StopMotion
 * edits are counted in an atomic counter outside the lock. Readers take snapshots of the pose
 * under the same mutex. MarkOpening records the pose that OpeningView returns to.
 */
#include "MorvaneAlgorithm/Scene/PoseEdits.h"

#include <algorithm>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneAlgorithm {
namespace {

// Axis edits overwrite a single field with edit.value. Drags pass value and value2 to
// RotateByMouse. OpeningView restores the marked pose at the current viewing depth and then
// restarts the camera orbit.
void Apply(ScenePreset& preset, const ScenePose& opening, const PoseEdit& edit) {
    MedicalVolumeDataPreset& volume = preset.m_MedicalVolumeDataPreset;
    CameraPreset& camera = preset.m_CameraPreset;
    using K = PoseEdit::Kind;
    switch (edit.kind) {
        case K::VolumeRotateX: volume.RotateXY.x = edit.value; break;
        case K::VolumeRotateY: volume.RotateXY.y = edit.value; break;
        case K::VolumeTranslateX: volume.Translate.x = edit.value; break;
        case K::VolumeTranslateY: volume.Translate.y = edit.value; break;
        case K::VolumeTranslateZ: volume.Translate.z = edit.value; break;
        case K::CameraRotateX: camera.rotateXY.x = edit.value; break;
        case K::CameraRotateY: camera.rotateXY.y = edit.value; break;
        case K::CameraTranslateX: camera.translate.x = edit.value; break;
        case K::CameraTranslateY: camera.translate.y = edit.value; break;
        case K::CameraTranslateZ: camera.translate.z = edit.value; break;
        case K::VolumeDrag: volume.RotateByMouse(edit.value, edit.value2); break;
        case K::CameraDrag: camera.RotateByMouse(edit.value, edit.value2); break;
        case K::OpeningView:
            PutPose(preset, OpeningViewOf(preset, opening));
            camera.RestartOrbit();
            break;
        case K::StopMotion: break;  // took effect when it was posted
    }
}

}  // namespace

// A pose is the four fields copied here; PutPose writes the same four back.
ScenePose PoseOf(const ScenePreset& preset) {
    const MedicalVolumeDataPreset& volume = preset.m_MedicalVolumeDataPreset;
    const CameraPreset& camera = preset.m_CameraPreset;
    return ScenePose{volume.Translate, volume.RotateXY, camera.translate, camera.rotateXY};
}

void PutPose(ScenePreset& preset, const ScenePose& pose) {
    preset.m_MedicalVolumeDataPreset.Translate = pose.volumeTranslate;
    preset.m_MedicalVolumeDataPreset.RotateXY = pose.volumeRotateXY;
    preset.m_CameraPreset.translate = pose.cameraTranslate;
    preset.m_CameraPreset.rotateXY = pose.cameraRotateXY;
}

ScenePose OpeningViewOf(const ScenePreset& preset, const ScenePose& opening) {
    ScenePose view = opening;
    // Only the camera depth changes: an opening camera translate of (1, 2, 3) with a ViewingDepth
    // of 10 gives (1, 2, 10).
    view.cameraTranslate.z = preset.m_CameraPreset.ViewingDepth();
    return view;
}

void PoseEdits::Post(std::initializer_list<PoseEdit> edits) {
    // Counted once per call, however many StopMotion edits the list holds, and before the lock is
    // taken or the edits are applied or queued.
    if (std::any_of(edits.begin(), edits.end(),
                    [](const PoseEdit& edit) { return edit.kind == PoseEdit::Kind::StopMotion; })) {
        m_MotionStops.fetch_add(1, std::memory_order_acq_rel);
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Owners == 0) {
        // No loop: the GUI thread owns the pose.
        for (const PoseEdit& edit : edits) Apply(m_Preset, m_Opening, edit);
        return;
    }
    // Appended at the end, so the queue keeps posting order across calls.
    m_Queue.insert(m_Queue.end(), edits);
}

void PoseEdits::Own() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Owners nest: edits keep queuing until every Own has been matched by a Release.
    ++m_Owners;
}

void PoseEdits::Release() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The queue is drained before the count drops, so no edit is left waiting once the last owner
    // is gone. An extra Release still drains but never takes the count below zero.
    ApplyQueue();
    if (m_Owners > 0) --m_Owners;
}

void PoseEdits::ApplyWaiting() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    ApplyQueue();
}

ScenePose PoseEdits::Read() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return PoseOf(m_Preset);
}

std::optional<ScenePose> PoseEdits::ReadApplied() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // While edits are waiting, no pose is returned, because the current one is about to change.
    if (!m_Queue.empty()) return std::nullopt;
    return PoseOf(m_Preset);
}

void PoseEdits::MarkOpening() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Opening = PoseOf(m_Preset);
}

ScenePose PoseEdits::ReadOpeningView() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return OpeningViewOf(m_Preset, m_Opening);
}

// The caller must hold m_Mutex; edits are applied in posting order and then cleared.
void PoseEdits::ApplyQueue() {
    for (const PoseEdit& edit : m_Queue) Apply(m_Preset, m_Opening, edit);
    m_Queue.clear();
}

}  // namespace MorvaneAlgorithm
