#pragma once
// Keeps the docks showing the pose the view has. While a render loop runs it
// owns the scene's pose and turns it (a drag, the coast of its momentum, the
// edits it applies); the GUI thread never writes it then. The watch reads the
// pose a few times a second as one consistent copy (PoseEdits::Read, which waits
// at most for the loop's short hold of the pose lock) and announces it when it
// differs from the pose it saw last, so a drag or a coast shows while it runs
// and where it came to rest. While edits posted to the loop still wait, it
// waits too: the pose is about to change to what they give. Whoever shows the
// announced pose does so quietly: nothing is posted back and no flag goes up.
// GUI thread only.
#include <QObject>
#include <QTimer>

#include <memory>

#include "MorvaneAlgorithm/Scene/PoseEdits.h"

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class PoseWatch : public QObject {
    Q_OBJECT

public:
    // How often the pose is read while the window is open.
    static constexpr int kIntervalMilliseconds = 200;

    // Starts watching `scenePreset`; the pose it holds now counts as seen.
    PoseWatch(QObject* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    // Reads the pose now; emits poseChanged when it differs from the last pose seen.
    void look();

signals:
    void poseChanged(const MorvaneAlgorithm::ScenePose& pose);

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
    MorvaneAlgorithm::ScenePose m_Seen;
    QTimer m_Timer;
};

}  // namespace MorvaneGUI
