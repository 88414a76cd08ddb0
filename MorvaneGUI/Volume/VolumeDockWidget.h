#pragma once
// The "Volume Settings" dock of the display window: the volume page in the shared
// scrolling settings frame.
#include <QDockWidget>

#include <memory>

class QGridLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class VolumeWidget;

class VolumeDockWidget : public QDockWidget {
    Q_OBJECT

public:
    VolumeDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QGridLayout* m_Layout = nullptr;
    VolumeWidget* m_VolumeWidget = nullptr;

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
