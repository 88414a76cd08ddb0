#pragma once
// The "DeepLearning Data" dock of the display window: the "Common Data" group
// (opacity volume) above the training-data group, in the shared scrolling
// settings frame.
#include <QDockWidget>

#include <memory>

class QGridLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class DL_DenoisingDataWidget;
class GenerateCommonDataWidget;

class DeepLearningDockWidget : public QDockWidget {
    Q_OBJECT

public:
    DeepLearningDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QGridLayout* m_Layout = nullptr;
    GenerateCommonDataWidget* m_GenerateCommonDataWidget = nullptr;
    DL_DenoisingDataWidget* m_DL_DenoisingDataWidget = nullptr;

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
