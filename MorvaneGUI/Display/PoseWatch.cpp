#include "MorvaneGUI/Display/PoseWatch.h"

#include <optional>
#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneGUI {
namespace {

bool same(const float2& a, const float2& b) { return a.x == b.x && a.y == b.y; }
bool same(const float3& a, const float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool samePose(const MorvaneAlgorithm::ScenePose& a, const MorvaneAlgorithm::ScenePose& b) {
    return same(a.volumeTranslate, b.volumeTranslate) && same(a.volumeRotateXY, b.volumeRotateXY) &&
           same(a.cameraTranslate, b.cameraTranslate) && same(a.cameraRotateXY, b.cameraRotateXY);
}

}  // namespace

PoseWatch::PoseWatch(QObject* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QObject(parent), m_ScenePreset(std::move(scenePreset)), m_Seen(m_ScenePreset->m_PoseEdits.Read()) {
    m_Timer.setInterval(kIntervalMilliseconds);
    connect(&m_Timer, &QTimer::timeout, this, &PoseWatch::look);
    m_Timer.start();
}

// A pose read while posted edits still wait for the loop is left alone: the
// docks may already show what those edits give (a typed value, the reset view),
// and the pose is about to become that.
void PoseWatch::look() {
    const std::optional<MorvaneAlgorithm::ScenePose> pose = m_ScenePreset->m_PoseEdits.ReadApplied();
    if (!pose || samePose(*pose, m_Seen)) return;
    m_Seen = *pose;
    emit poseChanged(*pose);
}

}  // namespace MorvaneGUI
