#pragma once
// The environment-light page: the radiance scales of illumination and background,
// their constant radiances (used where no map is used), the rotations of the light
// map and of the background map, and the switches. Each edit is written straight
// into the environment block of the shared scene description; the rotations raise
// the environment-rotation flag, everything else the environment flag, which makes
// the render loop copy switches, modes, scales and constants without reloading a
// map. The map files, the sampling type and the weights come from the scene
// document and are not edited here.
#include <QGroupBox>

#include <memory>

class QVBoxLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class FloatSetter;
class RGBSetter;
class SingleSelectedSetter;

class HDREnvironmentLightWidget : public QGroupBox {
    Q_OBJECT

public:
    HDREnvironmentLightWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QVBoxLayout* m_MainLayout = nullptr;

    QGroupBox* m_ScaleGroup = nullptr;
    FloatSetter* m_IlluminRadianceScaleSetter = nullptr;
    FloatSetter* m_BackgroundRadianceScaleSetter = nullptr;

    QGroupBox* m_ConstantGroup = nullptr;
    RGBSetter* m_ConstIlluminRadianceSetter = nullptr;
    RGBSetter* m_ConstBackgroundRadianceSetter = nullptr;

    QGroupBox* m_LightRotateGroup = nullptr;
    FloatSetter* m_RotateXSetter = nullptr;
    FloatSetter* m_RotateYSetter = nullptr;

    QGroupBox* m_LightSetterGroup = nullptr;
    SingleSelectedSetter* m_UsingEnvironmentLightSetter = nullptr;
    SingleSelectedSetter* m_UsingMapIlluminSetter = nullptr;
    SingleSelectedSetter* m_UsingMapBackgroundSetter = nullptr;

    QGroupBox* m_BackgroundRotateGroup = nullptr;
    FloatSetter* m_BackgroundRotateXSetter = nullptr;
    FloatSetter* m_BackgroundRotateYSetter = nullptr;

    SingleSelectedSetter* m_BackgroundRotateModeSetter = nullptr;

private slots:
    void onIlluminRadianceScaleChanged(double value);
    void onBackgroundRadianceScaleChanged(double value);
    void onConstIlluminRadianceChanged(const float* color);
    void onConstBackgroundRadianceChanged(const float* color);
    void onRotateXChanged(double value);
    void onRotateYChanged(double value);
    void onUsingEnvironmentLightChanged(bool checked);
    void onUsingEnvironmentLightMapIlluminChanged(bool checked);
    void onUsingEnvironmentLightMapBackgroundChanged(bool checked);
    void onBackgroundRotateXChanged(double value);
    void onBackgroundRotateYChanged(double value);
    void onBackgroundRotateModeChanged(bool checked);

private:
    void connectSetters();

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
