#pragma once
// The camera group of the "Camera Settings" dock: where the camera stands (pitch,
// yaw, position) and its internal parameters (exposure, pixel jittering, field of
// view, orthographic scale, lens radius, focal distance, background lens radius),
// edited while the scene renders.
//
// Every edit is written straight into the camera block of the shared scene
// description and announced with one change flag: a movement restarts
// accumulation through the camera transform; the exposure only re-maps the
// accumulated image (the sample count keeps growing); every other parameter
// restarts accumulation through the projection.
//
// The group reads the scene description while it is built, and shows the pose
// the window hands it (showPose): the view the scene page puts back, and where a
// drag or a coast takes the camera. A stored value outside a
// control's range (a scene file's pitch of 120 degrees) is shown clamped and
// stays stored until the user moves that control.
#include <QGroupBox>

#include <memory>

#include "MorvaneAlgorithm/Scene/PoseEdits.h"

class QVBoxLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class FloatSetter;
class SingleSelectedSetter;

class CameraWidget : public QGroupBox {
    Q_OBJECT

public:
    CameraWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    // Shows the camera's rotation and position of `pose` in the movement group,
    // quietly: nothing is stored or announced. A field the user is typing in is
    // left as it is until the edit ends (FloatSetter::showValue).
    void showPose(const MorvaneAlgorithm::ScenePose& pose);

    QVBoxLayout* m_MainLayout = nullptr;

    QGroupBox* m_MovementGroup = nullptr;
    FloatSetter* m_RotateXSetter = nullptr;
    FloatSetter* m_RotateYSetter = nullptr;
    FloatSetter* m_TranslateXSetter = nullptr;
    FloatSetter* m_TranslateYSetter = nullptr;
    FloatSetter* m_TranslateZSetter = nullptr;

    QGroupBox* m_InternalParametersGroup = nullptr;
    FloatSetter* m_ExposureSetter = nullptr;
    SingleSelectedSetter* m_PixelJitteringSetter = nullptr;
    FloatSetter* m_FovSetter = nullptr;
    FloatSetter* m_OrthoScaleSetter = nullptr;
    FloatSetter* m_LensRadiusSetter = nullptr;
    FloatSetter* m_FocalDistanceSetter = nullptr;
    FloatSetter* m_BackgroundLensRadiusSetter = nullptr;

private slots:
    void onRotateXChanged(double value);
    void onRotateYChanged(double value);
    void onTranslateXChanged(double value);
    void onTranslateYChanged(double value);
    void onTranslateZChanged(double value);
    void onExposureChanged(double value);
    void onPixelJitteringChanged(bool value);
    void onFovChanged(double value);
    void onOrthoScaleChanged(double value);
    void onLensRadiusChanged(double value);
    void onFocalDistanceChanged(double value);
    void onBackgroundLensRadiusChanged(double value);

private:
    void buildMovementGroup();
    void buildInternalParametersGroup();
    void connectSetters();

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
