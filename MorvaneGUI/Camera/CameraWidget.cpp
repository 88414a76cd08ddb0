/*
 * Builds the camera group's two sub-groups from the scene's camera block, then connects each
 * setter to a slot that writes the new value back. The movement slots go through editPose and
 * raise the camera transform flag. Exposure raises its own flag, and the remaining internal
 * parameters are stored with storeInPreset and raise the projection flag. showPose refreshes the
 * movement setters from a pose without storing anything. Building comes before connecting, so
 * showing the initial values reaches no slot.
 */
#include "MorvaneGUI/Camera/CameraWidget.h"

#include <QVBoxLayout>

#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/PoseEditing.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

using Kind = MorvaneAlgorithm::PoseEdit::Kind;

// A number setter showing `value` (clamped to its range by the spin box); built
// before any connection exists, so showing the value reports nothing.
FloatSetter* addFloatSetter(QVBoxLayout* layout, const QString& name, float minimum, float maximum, float step,
                            float value) {
    auto* setter = new FloatSetter(nullptr, name, minimum, maximum, step);
    setter->setValue(value);
    layout->addWidget(setter);
    return setter;
}

}  // namespace

// The order matters. Both groups must exist before connectSetters, which dereferences every setter
// pointer, and connecting last keeps the initial values from being written back to the preset.
CameraWidget::CameraWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    setTitle(QStringLiteral("Camera"));
    m_MainLayout = new QVBoxLayout(this);
    buildMovementGroup();
    buildInternalParametersGroup();
    connectSetters();
}

void CameraWidget::buildMovementGroup() {
    const MorvaneAlgorithm::CameraPreset& camera = m_ScenePreset->m_CameraPreset;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_MovementGroup, QStringLiteral("Movement"));
    // Pitch runs from -90 to 90 degrees and yaw from -180 to 180, both in half-degree steps.
    m_RotateXSetter = addFloatSetter(layout, QStringLiteral("Rotate X"), -90.0f, 90.0f, 0.5f, camera.rotateXY.x);
    m_RotateYSetter = addFloatSetter(layout, QStringLiteral("Rotate Y"), -180.0f, 180.0f, 0.5f, camera.rotateXY.y);
    // A one-pixel gap between the rotation and translation setters.
    layout->addSpacing(1);
    // Each translation axis spans -1000 to 1000 in steps of 1.
    m_TranslateXSetter =
        addFloatSetter(layout, QStringLiteral("Translate X"), -1000.0f, 1000.0f, 1.0f, camera.translate.x);
    m_TranslateYSetter =
        addFloatSetter(layout, QStringLiteral("Translate Y"), -1000.0f, 1000.0f, 1.0f, camera.translate.y);
    m_TranslateZSetter =
        addFloatSetter(layout, QStringLiteral("Translate Z"), -1000.0f, 1000.0f, 1.0f, camera.translate.z);
}

void CameraWidget::showPose(const MorvaneAlgorithm::ScenePose& pose) {
    // Only the five movement setters are touched; the internal parameters keep what they show.
    m_RotateXSetter->showValue(pose.cameraRotateXY.x);
    m_RotateYSetter->showValue(pose.cameraRotateXY.y);
    m_TranslateXSetter->showValue(pose.cameraTranslate.x);
    m_TranslateYSetter->showValue(pose.cameraTranslate.y);
    m_TranslateZSetter->showValue(pose.cameraTranslate.z);
}

void CameraWidget::buildInternalParametersGroup() {
    const MorvaneAlgorithm::CameraPreset& camera = m_ScenePreset->m_CameraPreset;
    QVBoxLayout* layout =
        addGroupBox(m_MainLayout, m_InternalParametersGroup, QStringLiteral("Internal Parameters"));
    // Exposure stays strictly between 0 and 1: 0.01 to 0.99 in hundredths.
    m_ExposureSetter = addFloatSetter(layout, QStringLiteral("Exposure"), 0.01f, 0.99f, 0.01f, camera.Exposure);
    // The switch takes its initial state in its constructor instead of through a setValue call.
    m_PixelJitteringSetter =
        new SingleSelectedSetter(nullptr, QStringLiteral("PixelJittering"), camera.PixelJittering);
    layout->addWidget(m_PixelJitteringSetter);
    // Fov keeps the setter's default step, (max - min) x 0.005 = 0.3.
    m_FovSetter = new FloatSetter(nullptr, QStringLiteral("Fov"), 15.0f, 75.0f);
    m_FovSetter->setValue(camera.Fov);
    layout->addWidget(m_FovSetter);
    // Ortho scale runs from 1 to 100 in whole steps, and lens radius from 0 to 1 in hundredths.
    m_OrthoScaleSetter = addFloatSetter(layout, QStringLiteral("Ortho Scale"), 1.0f, 100.0f, 1.0f, camera.OrthoScale);
    m_LensRadiusSetter = addFloatSetter(layout, QStringLiteral("Lens Radius"), 0.0f, 1.0f, 0.01f, camera.LensRadius);
    // Focal distance runs from 10 to 500 in whole steps; the background lens radius uses the same
    // range as the lens radius.
    m_FocalDistanceSetter =
        addFloatSetter(layout, QStringLiteral("Focal Distance"), 10.0f, 500.0f, 1.0f, camera.FocalDistance);
    m_BackgroundLensRadiusSetter =
        addFloatSetter(layout, QStringLiteral("BackLens Radius"), 0.0f, 1.0f, 0.01f, camera.BackgroundLensRadius);
}

// The number setters report a double through signal_valueChanged and the pixel jittering switch
// reports a bool; each slot's parameter type matches its signal.
void CameraWidget::connectSetters() {
    connect(m_RotateXSetter, &FloatSetter::signal_valueChanged, this, &CameraWidget::onRotateXChanged);
    connect(m_RotateYSetter, &FloatSetter::signal_valueChanged, this, &CameraWidget::onRotateYChanged);
    connect(m_TranslateXSetter, &FloatSetter::signal_valueChanged, this, &CameraWidget::onTranslateXChanged);
    connect(m_TranslateYSetter, &FloatSetter::signal_valueChanged, this, &CameraWidget::onTranslateYChanged);
    connect(m_TranslateZSetter, &FloatSetter::signal_valueChanged, this, &CameraWidget::onTranslateZChanged);
    connect(m_ExposureSetter, &FloatSetter::signal_valueChanged, this, &CameraWidget::onExposureChanged);
    connect(m_PixelJitteringSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &CameraWidget::onPixelJitteringChanged);
    connect(m_FovSetter, &FloatSetter::signal_valueChanged, this, &CameraWidget::onFovChanged);
    connect(m_OrthoScaleSetter, &FloatSetter::signal_valueChanged, this, &CameraWidget::onOrthoScaleChanged);
    connect(m_LensRadiusSetter, &FloatSetter::signal_valueChanged, this, &CameraWidget::onLensRadiusChanged);
    connect(m_FocalDistanceSetter, &FloatSetter::signal_valueChanged, this, &CameraWidget::onFocalDistanceChanged);
    connect(m_BackgroundLensRadiusSetter, &FloatSetter::signal_valueChanged, this,
            &CameraWidget::onBackgroundLensRadiusChanged);
}

// ---- slots: store the value under the edit lock, then raise the flag
// (PresetEditing.h) ----

// The pose goes to its owner, the render loop while it runs (editPose).
void CameraWidget::onRotateXChanged(double value) {
    // The whole movement group uses editPose with its own Kind instead of writing m_CameraPreset
    // directly, and all five slots raise the same m_CameraTransformChanged flag.
    editPose(*m_ScenePreset, Kind::CameraRotateX, value, g_RenderingStatus.m_CameraTransformChanged);
}

void CameraWidget::onRotateYChanged(double value) {
    editPose(*m_ScenePreset, Kind::CameraRotateY, value, g_RenderingStatus.m_CameraTransformChanged);
}

void CameraWidget::onTranslateXChanged(double value) {
    editPose(*m_ScenePreset, Kind::CameraTranslateX, value, g_RenderingStatus.m_CameraTransformChanged);
}

void CameraWidget::onTranslateYChanged(double value) {
    editPose(*m_ScenePreset, Kind::CameraTranslateY, value, g_RenderingStatus.m_CameraTransformChanged);
}

void CameraWidget::onTranslateZChanged(double value) {
    editPose(*m_ScenePreset, Kind::CameraTranslateZ, value, g_RenderingStatus.m_CameraTransformChanged);
}

void CameraWidget::onExposureChanged(double value) {
    // The only camera slot that raises m_ExposureChanged instead of one of the two camera flags.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_CameraPreset.Exposure, value,
                  g_RenderingStatus.m_ExposureChanged);
}

void CameraWidget::onPixelJitteringChanged(bool value) {
    // PixelJittering counts as a projection setting: toggling it raises m_CameraProjectionChanged,
    // like the lens and field-of-view values below.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_CameraPreset.PixelJittering, value,
                  g_RenderingStatus.m_CameraProjectionChanged);
}

void CameraWidget::onFovChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_CameraPreset.Fov, value,
                  g_RenderingStatus.m_CameraProjectionChanged);
}

void CameraWidget::onOrthoScaleChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_CameraPreset.OrthoScale, value,
                  g_RenderingStatus.m_CameraProjectionChanged);
}

void CameraWidget::onLensRadiusChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_CameraPreset.LensRadius, value,
                  g_RenderingStatus.m_CameraProjectionChanged);
}

void CameraWidget::onFocalDistanceChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_CameraPreset.FocalDistance, value,
                  g_RenderingStatus.m_CameraProjectionChanged);
}

// The last of the projection slots; all six from PixelJittering on raise the same flag.
void CameraWidget::onBackgroundLensRadiusChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_CameraPreset.BackgroundLensRadius, value,
                  g_RenderingStatus.m_CameraProjectionChanged);
}

}  // namespace MorvaneGUI
