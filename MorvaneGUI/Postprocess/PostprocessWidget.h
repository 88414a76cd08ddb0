#pragma once
// The post-processing group of the "Camera Settings" dock: the outlier-removal
// filter's radius and band factor, and five buttons that ask the rendering thread
// to remove outliers of one quantity:
//   0 "Radiance"  1 "Sdf"  2 "RadiDividedBySdf"  3 "MultiRadi"  4 "All"
// A press writes radius, K and mode into the filter block of the shared scene
// description together and raises m_UpdateRadianceFromGBuffers. Modes 1 to 4 need
// a film that keeps G-buffers (read from the scene description at the press);
// otherwise the press logs "There is no G-Buffers exists." and changes nothing.
//
// The setters start at fixed values (radius 3, K 3.0), not at the stored ones; the
// "Mode" setter is shown and read by nothing.
#include <QGroupBox>

#include <cstdint>
#include <memory>

class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class FloatSetter;
class IntSetter;

class PostprocessWidget : public QGroupBox {
    Q_OBJECT

public:
    PostprocessWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QVBoxLayout* m_MainLayout = nullptr;

    QGroupBox* m_CommonSettingsGroup = nullptr;
    IntSetter* m_RadiusSetter = nullptr;
    IntSetter* m_ModeSetter = nullptr;

    QGroupBox* m_OutlierRemovalGroup = nullptr;
    FloatSetter* m_KValueSetter = nullptr;
    QGridLayout* m_ButtonLayout = nullptr;
    QPushButton* m_RadianceButton = nullptr;
    QPushButton* m_SdfButton = nullptr;
    QPushButton* m_RadiDividedBySdfButton = nullptr;
    QPushButton* m_MultiRadiButton = nullptr;
    QPushButton* m_AllButton = nullptr;

private slots:
    void onOutlierRadianceRemoval();
    void onOutlierSdfRemoval();
    void onOutlierRadiDividedBySdfRemoval();
    void onOutlierMultiRadiRemoval();
    void onOutlierAllRemoval();

private:
    // Stores radius, K and `mode`, then raises the flag; refuses modes that need
    // G-buffers when the film keeps none.
    void requestOutlierRemoval(int32_t mode);

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
