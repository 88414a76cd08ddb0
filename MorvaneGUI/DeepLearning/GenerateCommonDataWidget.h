#pragma once
// The "Common Data" group of the "DeepLearning Data" dock: "Opacity Volume" asks
// the rendering thread for the opacity volume of the loaded intensity data
// (common-data request code 1, flag m_GenerateCommonData); the thread answers
// through the display widget's generate-data box.
#include <QGroupBox>

#include <memory>

class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class GenerateCommonDataWidget : public QGroupBox {
    Q_OBJECT

public:
    GenerateCommonDataWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QVBoxLayout* m_MainLayout = nullptr;
    QGroupBox* m_GenerateDataGroup = nullptr;
    QVBoxLayout* m_GenerateDataLayout = nullptr;
    QGridLayout* m_GridLayout = nullptr;
    QPushButton* m_OpacityVolumeButton = nullptr;

private slots:
    void onGenerateOpacityVolume();

private:
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
