/*
 * Builds the HDR environment-light panel as a group box of float, colour and on/off controls, each
 * showing its field of the shared preset's HdrEnvironmentLightPreset when the panel is built. The
 * constructor creates and fills every control first and calls connectSetters last, so no slot runs
 * while the panel is built. Each slot then hands the preset, one field, the new value and one
 * change flag on g_RenderingStatus to storeInPreset. The four rotation angles raise
 * m_EnvironmentLightRotationChanged; the scales, the colours and the four switches raise
 * m_EnvironmentLightChanged, which the render loops' steps map to UpdateEnvironmentLight and
 * UpdateEnvironmentLightRotation.
 */
#include "MorvaneGUI/Light/HDREnvironmentLightWidget.h"

#include <QVBoxLayout>

#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

using MorvaneAlgorithm::HdrEnvironmentLightPreset;

// Creates a float control with the given range and step, sets its shown value before any signal is
// connected, and adds it to `layout`, which places it in the panel since it has no parent of its
// own.
FloatSetter* floatSetter(QVBoxLayout* layout, const QString& name, float minimum, float maximum, float step,
                         float value) {
    auto* setter = new FloatSetter(nullptr, name, minimum, maximum, step);
    setter->setValue(value);
    layout->addWidget(setter);
    return setter;
}

// RGBSetter takes its starting colour as a plain array with a count, so the float3 is unpacked
// into three floats here; the colour is given at construction, so no setValue call follows.
RGBSetter* colourSetter(QVBoxLayout* layout, const QString& name, const float3& value) {
    const float rgb[3] = {value.x, value.y, value.z};
    auto* setter = new RGBSetter(nullptr, name, rgb, 3);
    layout->addWidget(setter);
    return setter;
}

// On exactly when the field holds 1 (a 2 from a scene file shows off).
SingleSelectedSetter* switchSetter(QVBoxLayout* layout, const QString& name, int32_t field) {
    auto* setter = new SingleSelectedSetter(nullptr, name, false);
    setter->m_CheckBox.setChecked(field == 1);
    layout->addWidget(setter);
    return setter;
}

// Turns the check box back into the 1 or 0 that switchSetter reads, so a field that held 2 shows
// off and becomes 1 once checked.
int32_t switchValue(bool checked) { return checked ? 1 : 0; }

}  // namespace

// The group boxes are added to the main layout in order (Scale, Constant, Light Rotate, Light
// Setter, BackgroundRotate), and the background-rotate switch sits directly on the main layout
// below them; every starting value is read from the preset's environment-light block by reference.
HDREnvironmentLightWidget::HDREnvironmentLightWidget(QWidget* parent,
                                                     std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    setTitle(QStringLiteral("HDR Environment Light"));
    setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/LightWidget.qss")));
    m_MainLayout = new QVBoxLayout(this);
    const HdrEnvironmentLightPreset& light = m_ScenePreset->m_HdrEnvironmentLightPreset;

    // The returned layout receives this group's controls; the group box itself is held in the
    // member passed in.
    QVBoxLayout* scale = addGroupBox(m_MainLayout, m_ScaleGroup, QStringLiteral("Scale"));
    m_IlluminRadianceScaleSetter =
        floatSetter(scale, QStringLiteral("Illumination"), 0.0f, 100.0f, 0.1f, light.IlluminRadianceScale);
    m_BackgroundRadianceScaleSetter =
        floatSetter(scale, QStringLiteral("Background"), 0.0f, 100.0f, 0.1f, light.BackgroundRadianceScale);

    QVBoxLayout* constant = addGroupBox(m_MainLayout, m_ConstantGroup, QStringLiteral("Constant"));
    m_ConstIlluminRadianceSetter = colourSetter(constant, QStringLiteral("Illumination"), light.ConstIlluminRadiance);
    m_ConstBackgroundRadianceSetter =
        colourSetter(constant, QStringLiteral("Background"), light.ConstBackgroundRadiance);

    QVBoxLayout* rotate = addGroupBox(m_MainLayout, m_LightRotateGroup, QStringLiteral("Light Rotate"));
    // X spans -180 to 180 and Y 0 to 360, both in steps of 0.25; the background rotation below
    // uses the same ranges.
    m_RotateXSetter = floatSetter(rotate, QStringLiteral("Rotate-X"), -180.0f, 180.0f, 0.25f, light.RotateXY.x);
    m_RotateYSetter = floatSetter(rotate, QStringLiteral("Rotate-Y"), 0.0f, 360.0f, 0.25f, light.RotateXY.y);

    QVBoxLayout* switches = addGroupBox(m_MainLayout, m_LightSetterGroup, QStringLiteral("Light Setter"));
    // Each of these three fields is read as an on/off switch, on only when it holds 1.
    m_UsingEnvironmentLightSetter = switchSetter(switches, QStringLiteral("Using EnvironmentLight"), light.usingIllumin);
    m_UsingMapIlluminSetter = switchSetter(switches, QStringLiteral("Using Map Illumination"), light.illuminMode);
    m_UsingMapBackgroundSetter = switchSetter(switches, QStringLiteral("Using Map Background"), light.backgroundMode);

    QVBoxLayout* background = addGroupBox(m_MainLayout, m_BackgroundRotateGroup, QStringLiteral("BackgroundRotate"));
    m_BackgroundRotateXSetter =
        floatSetter(background, QStringLiteral("Rotate-X"), -180.0f, 180.0f, 0.25f, light.BackgroundRotateXY.x);
    m_BackgroundRotateYSetter =
        floatSetter(background, QStringLiteral("Rotate-Y"), 0.0f, 360.0f, 0.25f, light.BackgroundRotateXY.y);

    // Added to the main layout rather than to the BackgroundRotate group, so it shows as the
    // panel's last row.
    m_BackgroundRotateModeSetter =
        switchSetter(m_MainLayout, QStringLiteral("Using Background Rotate"), light.backgroundRotate);

    // Must stay the last step: a control whose value is set after its connection would raise a
    // flag while the panel is being built.
    connectSetters();
}

// After every control shows its field, so building raises no flag.
void HDREnvironmentLightWidget::connectSetters() {
    using W = HDREnvironmentLightWidget;
    // Each connection pairs one control with one slot; the float controls signal a double, the
    // colour control a pointer to its three floats and the switches a bool.
    connect(m_IlluminRadianceScaleSetter, &FloatSetter::signal_valueChanged, this, &W::onIlluminRadianceScaleChanged);
    connect(m_BackgroundRadianceScaleSetter, &FloatSetter::signal_valueChanged, this,
            &W::onBackgroundRadianceScaleChanged);
    connect(m_ConstIlluminRadianceSetter, &RGBSetter::signal_valueChanged, this, &W::onConstIlluminRadianceChanged);
    connect(m_ConstBackgroundRadianceSetter, &RGBSetter::signal_valueChanged, this,
            &W::onConstBackgroundRadianceChanged);
    connect(m_RotateXSetter, &FloatSetter::signal_valueChanged, this, &W::onRotateXChanged);
    connect(m_RotateYSetter, &FloatSetter::signal_valueChanged, this, &W::onRotateYChanged);
    connect(m_UsingEnvironmentLightSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &W::onUsingEnvironmentLightChanged);
    connect(m_UsingMapIlluminSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &W::onUsingEnvironmentLightMapIlluminChanged);
    connect(m_UsingMapBackgroundSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &W::onUsingEnvironmentLightMapBackgroundChanged);
    connect(m_BackgroundRotateXSetter, &FloatSetter::signal_valueChanged, this, &W::onBackgroundRotateXChanged);
    connect(m_BackgroundRotateYSetter, &FloatSetter::signal_valueChanged, this, &W::onBackgroundRotateYChanged);
    connect(m_BackgroundRotateModeSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &W::onBackgroundRotateModeChanged);
}

// ---- slots: store the field, then raise the flag ----

void HDREnvironmentLightWidget::onIlluminRadianceScaleChanged(double value) {
    // A scale edit raises the general environment-light flag, the same one as a colour or switch
    // edit.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.IlluminRadianceScale, value,
                  g_RenderingStatus.m_EnvironmentLightChanged);
}

void HDREnvironmentLightWidget::onBackgroundRadianceScaleChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.BackgroundRadianceScale, value,
                  g_RenderingStatus.m_EnvironmentLightChanged);
}

void HDREnvironmentLightWidget::onConstIlluminRadianceChanged(const float* color) {
    // Reads three floats from `color`, matching the count of 3 the control was built with.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.ConstIlluminRadiance,
                  make_float3(color[0], color[1], color[2]), g_RenderingStatus.m_EnvironmentLightChanged);
}

void HDREnvironmentLightWidget::onConstBackgroundRadianceChanged(const float* color) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.ConstBackgroundRadiance,
                  make_float3(color[0], color[1], color[2]), g_RenderingStatus.m_EnvironmentLightChanged);
}

void HDREnvironmentLightWidget::onRotateXChanged(double value) {
    // Only the rotation angles raise the rotation flag, which the loops serve with
    // UpdateEnvironmentLightRotation on a copy of the environment block.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.RotateXY.x, value,
                  g_RenderingStatus.m_EnvironmentLightRotationChanged);
}

void HDREnvironmentLightWidget::onRotateYChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.RotateXY.y, value,
                  g_RenderingStatus.m_EnvironmentLightRotationChanged);
}

void HDREnvironmentLightWidget::onUsingEnvironmentLightChanged(bool checked) {
    // Stores 1 or 0, never another value, whatever the field held before.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.usingIllumin, switchValue(checked),
                  g_RenderingStatus.m_EnvironmentLightChanged);
}

void HDREnvironmentLightWidget::onUsingEnvironmentLightMapIlluminChanged(bool checked) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.illuminMode, switchValue(checked),
                  g_RenderingStatus.m_EnvironmentLightChanged);
}

void HDREnvironmentLightWidget::onUsingEnvironmentLightMapBackgroundChanged(bool checked) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.backgroundMode, switchValue(checked),
                  g_RenderingStatus.m_EnvironmentLightChanged);
}

void HDREnvironmentLightWidget::onBackgroundRotateXChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.BackgroundRotateXY.x, value,
                  g_RenderingStatus.m_EnvironmentLightRotationChanged);
}

void HDREnvironmentLightWidget::onBackgroundRotateYChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.BackgroundRotateXY.y, value,
                  g_RenderingStatus.m_EnvironmentLightRotationChanged);
}

void HDREnvironmentLightWidget::onBackgroundRotateModeChanged(bool checked) {
    // Although this switch concerns rotation, it raises the general environment-light flag, not
    // the rotation one, like the other switches.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_HdrEnvironmentLightPreset.backgroundRotate, switchValue(checked),
                  g_RenderingStatus.m_EnvironmentLightChanged);
}

}  // namespace MorvaneGUI
