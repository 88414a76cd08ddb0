#include "MorvaneGUI/Display/PoseWatch.h"

#include <optional>
#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"

namespace MorvaneGUI {
namespace {

// Whether any number of the two poses differs (a NaN always does).
bool differs(const MorvaneAlgorithm::ScenePose& a, const MorvaneAlgorithm::ScenePose& b) {
    using MorvaneAlgorithm::differs;
    return differs(a.volumeTranslate, b.volumeTranslate) || differs(a.volumeRotateXY, b.volumeRotateXY) ||
           differs(a.cameraTranslate, b.cameraTranslate) || differs(a.cameraRotateXY, b.cameraRotateXY);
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
    if (!pose || !differs(*pose, m_Seen)) return;
    m_Seen = *pose;
    emit poseChanged(*pose);
}

}  // namespace MorvaneGUI
