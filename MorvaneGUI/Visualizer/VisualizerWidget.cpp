/*
 * Builds the renderer page of the visualizer dock from the shared scene preset and writes each
 * user edit straight back into it. The constructor lays out the type, step-length, mode, shading
 * and iso-surface groups in that order, then hides the groups the current renderer type does not
 * use. Each slot stores one value through editPreset or storeInPreset and raises a
 * g_RenderingStatus flag. A type change is the one edit that also reshapes the page: it refills
 * the mode list and reruns the group visibility.
 */
#include "MorvaneGUI/Visualizer/VisualizerWidget.h"

#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/QuietRefresh.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

using MorvaneAlgorithm::VisualizerPreset;

// Renderers the list offers: those of the scene kind that was built. The table
// offers nothing for the iso-surface renderer; its scene is an offline one like
// the others, so it gets the offline list and the user can switch away from it.
QList<QString> offeredTypeNames(const MorvaneAlgorithm::ScenePreset& scene) {
    std::vector<std::string> names;
    scene.m_VisualizerPreset.GetVisualizerTypeNames(names);
    // Only a Morvane scene with an empty list falls back to the offline names; any other scene
    // kind with an empty list gets an empty type list.
    if (names.empty() && scene.SceneKind() == MorvaneAlgorithm::SceneKindCode::Morvane) {
        VisualizerPreset::GetOfflineVisualizerTypeNames(names);
    }
    return toQStringList(names);
}

// Asks the preset for its mode names, so the list reflects what the preset holds at the call;
// onVisualizerTypeChanged calls it only after storing the new type.
QList<QString> modeNames(const VisualizerPreset& visualizer) {
    std::vector<std::string> names;
    visualizer.GetVisualizerModeNames(names);
    return toQStringList(names);
}

// Reads the current item's Qt::UserRole data; every list on this page is built with the same
// strings as texts and data, so this is the shown name, which the slots hand to the name-to-code
// converters.
std::string currentData(const ComboBoxSetWidget* setter) {
    return setter->m_ComboBox.currentData().toString().toStdString();
}

}  // namespace

VisualizerWidget::VisualizerWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    setTitle(QStringLiteral("Visualizer"));
    // Each build step adds its group to this layout, so the order of the calls below is the order
    // of the groups on the page.
    m_MainLayout = new QVBoxLayout(this);
    buildTypeGroup();
    buildStepLengthGroup();
    buildModeGroup();
    buildShadingGroups();
    buildIsoSurfaceGroup();
    // Runs last because it shows or hides groups the build steps create.
    showGroupsOfType();
}

// Every setter is given its value before its signal is connected, so building the
// page raises no flag.

void VisualizerWidget::buildTypeGroup() {
    const VisualizerPreset& v = m_ScenePreset->m_VisualizerPreset;
    m_VisualizerTypeLayout = addGroupBox(m_MainLayout, m_VisualizerTypeGroup, QStringLiteral("Visualizer Type"));
    // The names serve as both texts and data, so currentData later yields the name that
    // visualizerTypeFromName turns back into a code.
    const QList<QString> names = offeredTypeNames(*m_ScenePreset);
    m_VisualizerTypeSetter =
        new ComboBoxSetWidget(nullptr, QStringLiteral("Visualizer Type"), names, names,
                              QString::fromStdString(MorvaneAlgorithm::visualizerTypeToName(v.VisualizerType)));
    m_VisualizerTypeLayout->addWidget(m_VisualizerTypeSetter);
    connect(m_VisualizerTypeSetter, &ComboBoxSetWidget::onComboBoxChanged, this,
            &VisualizerWidget::onVisualizerTypeChanged);
}

void VisualizerWidget::buildStepLengthGroup() {
    const VisualizerPreset& v = m_ScenePreset->m_VisualizerPreset;
    m_StepLengthLayout = addGroupBox(m_MainLayout, m_StepLengthGroup, QStringLiteral("StepLength"));
    // All three step lengths share the range 0.01 to 100 with a step of 0.1; the spin box shows
    // two decimals, so a stored 1.234 shows as 1.23 while the preset keeps 1.234 until the user
    // edits it.
    m_BenchMarkSetter = new FloatSetter(nullptr, QStringLiteral("BenchMark"), 0.01f, 100.0f, 0.1f);
    m_BenchMarkSetter->setValue(v.StepLengthBenchMark);
    m_SamplingSetter = new FloatSetter(nullptr, QStringLiteral("Sampling"), 0.01f, 100.0f, 0.1f);
    m_SamplingSetter->setValue(v.sampling);
    m_ShadowSetter = new FloatSetter(nullptr, QStringLiteral("Shadow"), 0.01f, 100.0f, 0.1f);
    m_ShadowSetter->setValue(v.shadow);
    for (FloatSetter* setter : {m_BenchMarkSetter, m_SamplingSetter, m_ShadowSetter}) {
        m_StepLengthLayout->addWidget(setter);
    }
    connect(m_BenchMarkSetter, &FloatSetter::signal_valueChanged, this, &VisualizerWidget::onBenchMarkChanged);
    connect(m_SamplingSetter, &FloatSetter::signal_valueChanged, this, &VisualizerWidget::onSamplingChanged);
    connect(m_ShadowSetter, &FloatSetter::signal_valueChanged, this, &VisualizerWidget::onShadowChanged);
}

void VisualizerWidget::buildModeGroup() {
    const VisualizerPreset& v = m_ScenePreset->m_VisualizerPreset;
    m_ModeLayout = addGroupBox(m_MainLayout, m_ModeGroup, QStringLiteral("Mode Setting"));
    const QList<QString> modes = modeNames(v);
    m_ModeSetter = new ComboBoxSetWidget(nullptr, QStringLiteral("Mode"), modes, modes,
                                         QString::fromStdString(v.GetVisualizerModeName()));
    m_MaxScatteringSetter = new IntSetter(nullptr, QStringLiteral("Max Scattering"), 1, 10, 1);
    // Set on the spin box itself, which clamps into 1 to 10: a stored 0 would show as 1 while the
    // preset keeps 0, since the signal is not connected yet.
    m_MaxScatteringSetter->m_SpinBox.setValue(v.maxScattering);
    m_RayMarchingJitteringSetter =
        new SingleSelectedSetter(nullptr, QStringLiteral("RayMarching Jittering"), v.rayMarchingJittering);
    m_SppSetter = new IntSetter(nullptr, QStringLiteral("SPP"), 1, 100, 1);
    m_SppSetter->m_SpinBox.setValue(v.SppOneFrame);
    m_ModeLayout->addWidget(m_ModeSetter);
    m_ModeLayout->addWidget(m_MaxScatteringSetter);
    m_ModeLayout->addWidget(m_RayMarchingJitteringSetter);
    m_ModeLayout->addWidget(m_SppSetter);
    connect(m_ModeSetter, &ComboBoxSetWidget::onComboBoxChanged, this, &VisualizerWidget::onMode_ListChanged);
    connect(m_MaxScatteringSetter, &IntSetter::signal_valueChanged, this, &VisualizerWidget::onMaxScatteringChanged);
    connect(m_RayMarchingJitteringSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &VisualizerWidget::onRayMarchingJitteringChanged);
    connect(m_SppSetter, &IntSetter::signal_valueChanged, this, &VisualizerWidget::onSppChanged);
}

void VisualizerWidget::buildShadingGroups() {
    const VisualizerPreset& v = m_ScenePreset->m_VisualizerPreset;

    m_AmbientOcclusionLayout =
        addGroupBox(m_MainLayout, m_AmbientOcclusionGroup, QStringLiteral("Ambient Occlusion Setting"));
    m_AmbientOcclusionSetter = new SingleSelectedSetter(nullptr, QStringLiteral("AO"), v.usingAmbientOcclusion);
    // These literal texts reach ambientOcclusionModeFromName unchanged through currentData; the
    // current entry is the stored mode's name.
    const QList<QString> aoModes{QStringLiteral("Spherical"), QStringLiteral("GradientHalfSpherical"),
                                 QStringLiteral("LightShading")};
    m_AmbientOcclusionModeSetter = new ComboBoxSetWidget(
        nullptr, QStringLiteral("AO type"), aoModes, aoModes,
        QString::fromStdString(MorvaneAlgorithm::ambientOcclusionModeToName(v.AmbientOcclusionMode)));
    m_AmbientOcclusionLayout->addWidget(m_AmbientOcclusionSetter);
    m_AmbientOcclusionLayout->addWidget(m_AmbientOcclusionModeSetter);
    connect(m_AmbientOcclusionSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &VisualizerWidget::onAmbientOcclusionSetterChanged);
    connect(m_AmbientOcclusionModeSetter, &ComboBoxSetWidget::onComboBoxChanged, this,
            &VisualizerWidget::onAmbientOcclusionModeChanged);

    m_GradientShadingLayout =
        addGroupBox(m_MainLayout, m_GradientShadingGroup, QStringLiteral("Gradient Shading Setting"));
    m_GradientShadingSetter = new SingleSelectedSetter(nullptr, QStringLiteral("GB"), v.usingGradientBasedShading);
    m_GradientShadingLayout->addWidget(m_GradientShadingSetter);
    connect(m_GradientShadingSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &VisualizerWidget::onGradientShadingSetterChanged);

    m_SliceLayout = addGroupBox(m_MainLayout, m_SliceGroup, QStringLiteral("Slice Setting"));
    m_ShowSliceSetter = new SingleSelectedSetter(nullptr, QStringLiteral("Show"), v.isShowSlice);
    // The axis spin box takes only 0, 1 and 2; the interval below takes 0 to 50.
    m_SliceAxisSetter = new IntSetter(nullptr, QStringLiteral("Axis"), 0, 2, 1);
    m_SliceAxisSetter->m_SpinBox.setValue(v.Axis);
    m_SliceIntervalSetter = new IntSetter(nullptr, QStringLiteral("Interval"), 0, 50, 1);
    m_SliceIntervalSetter->m_SpinBox.setValue(v.Interval);
    m_SliceLayout->addWidget(m_ShowSliceSetter);
    m_SliceLayout->addWidget(m_SliceAxisSetter);
    m_SliceLayout->addWidget(m_SliceIntervalSetter);
    connect(m_ShowSliceSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &VisualizerWidget::onShowSliceSetterChanged);
    connect(m_SliceAxisSetter, &IntSetter::signal_valueChanged, this, &VisualizerWidget::onShowSliceAxisChanged);
    connect(m_SliceIntervalSetter, &IntSetter::signal_valueChanged, this,
            &VisualizerWidget::onShowSliceIntervalChanged);

    m_MacroCellLayout = addGroupBox(m_MainLayout, m_MacroCellGroup, QStringLiteral("Macro Cell"));
    m_ShowMacroCellSetter = new SingleSelectedSetter(nullptr, QStringLiteral("Show"), v.ShowMacroCellMaxDensity);
    // Scale runs 0 to 1 with step 0.01, matching the spin box's two decimals, so each arrow click
    // moves one hundredth.
    m_MaxDensityScaleSetter = new FloatSetter(nullptr, QStringLiteral("Scale"), 0.0f, 1.0f, 0.01f);
    m_MaxDensityScaleSetter->setValue(v.MaxDensityScale);
    m_MacroCellLayout->addWidget(m_ShowMacroCellSetter);
    m_MacroCellLayout->addWidget(m_MaxDensityScaleSetter);
    connect(m_ShowMacroCellSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &VisualizerWidget::onShowMacroCellMaxDensitySetterChanged);
    connect(m_MaxDensityScaleSetter, &FloatSetter::signal_valueChanged, this,
            &VisualizerWidget::onMaxDensityScaleChanged);
}

void VisualizerWidget::buildIsoSurfaceGroup() {
    // The iso value's range is the volume's intensity clamp, read once here; nothing on this page
    // updates it afterwards, and the clamp must lie within the FloatSetter limit of plus or minus
    // 214748.
    const float2 clamp = m_ScenePreset->m_MedicalVolumeDataPreset.IntensityClamp;
    m_IsoSurfaceLayout = addGroupBox(m_MainLayout, m_IsoSurfaceGroup, QStringLiteral("Iso Surface"));
    m_IsoValueSetter = new FloatSetter(nullptr, QStringLiteral("IsoValue"), clamp.x, clamp.y, 1.0f);
    m_IsoValueSetter->setValue(m_ScenePreset->m_VisualizerPreset.IsoSurfaceValue);
    m_IsoSurfaceLayout->addWidget(m_IsoValueSetter);
    connect(m_IsoValueSetter, &FloatSetter::signal_valueChanged, this, &VisualizerWidget::onIsoSurfaceValueChanged);
}

void VisualizerWidget::showGroupsOfType() {
    // The type, step-length and mode groups are never hidden here. RayCasting shows the four
    // shading groups and hides the iso group, IsoSurface shows only the iso group of these five,
    // and any other type hides all five.
    const int32_t type = m_ScenePreset->m_VisualizerPreset.VisualizerType;
    const bool rayCasting = type == MorvaneAlgorithm::VisualizerType::RayCasting;
    for (QGroupBox* group : {m_AmbientOcclusionGroup, m_GradientShadingGroup, m_SliceGroup, m_MacroCellGroup}) {
        showGroup(group, rayCasting);
    }
    showGroup(m_IsoSurfaceGroup, type == MorvaneAlgorithm::VisualizerType::IsoSurface);
}

// ---- slots: store the value, then raise the flag ----

// The mode list follows the new renderer and shows "Normal"; the stored mode stays
// as it was until the user picks one.
void VisualizerWidget::onVisualizerTypeChanged() {
    VisualizerPreset& v = m_ScenePreset->m_VisualizerPreset;
    // The new type is read from the list first, then stored; this editPreset call is given no
    // flag, and the one flag for a type change is raised at the end.
    const int32_t type = MorvaneAlgorithm::visualizerTypeFromName(currentData(m_VisualizerTypeSetter));
    editPreset(*m_ScenePreset, [&] { v.VisualizerType = type; });
    // Read after the store, so these are the mode names of the new type.
    const QList<QString> modes = modeNames(v);
    // The refill runs with the mode list's signal cut off from onMode_ListChanged, which is how
    // the stored mode stays untouched while modes.front() becomes the selected entry.
    quietRefresh(m_ModeSetter, &ComboBoxSetWidget::onComboBoxChanged, this, &VisualizerWidget::onMode_ListChanged,
                 [&] { m_ModeSetter->setItems(modes, modes, modes.front()); });
    // Reads the stored type, so it must come after the editPreset call above.
    showGroupsOfType();
    g_RenderingStatus.m_VisualizerTypeChanged.raise();
}

// The step lengths, mode, scattering, jittering, SPP and iso value raise
// m_VisualizerParametersChanged; the ambient-occlusion, gradient, slice and macro-cell slots raise
// m_VisualizerShadingChanged.
void VisualizerWidget::onBenchMarkChanged(double value) {
    // The value arrives already rounded to hundredths by the spin box: a slider drag to 3.14159 is
    // stored as 3.14.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.StepLengthBenchMark, value,
                  g_RenderingStatus.m_VisualizerParametersChanged);
}

void VisualizerWidget::onSamplingChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.sampling, value,
                  g_RenderingStatus.m_VisualizerParametersChanged);
}

void VisualizerWidget::onShadowChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.shadow, value,
                  g_RenderingStatus.m_VisualizerParametersChanged);
}

void VisualizerWidget::onMode_ListChanged() {
    // The mode is read before the edit and handed to SetVisualizerMode by name, so the preset maps
    // the name to its mode.
    const std::string mode = currentData(m_ModeSetter);
    editPreset(*m_ScenePreset, g_RenderingStatus.m_VisualizerParametersChanged,
               [&] { m_ScenePreset->m_VisualizerPreset.SetVisualizerMode(mode); });
}

void VisualizerWidget::onMaxScatteringChanged(int value) {
    // Arrives within the spin box's range of 1 to 10.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.maxScattering, value,
                  g_RenderingStatus.m_VisualizerParametersChanged);
}

void VisualizerWidget::onRayMarchingJitteringChanged(bool value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.rayMarchingJittering, value,
                  g_RenderingStatus.m_VisualizerParametersChanged);
}

void VisualizerWidget::onSppChanged(int value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.SppOneFrame, value,
                  g_RenderingStatus.m_VisualizerParametersChanged);
}

void VisualizerWidget::onAmbientOcclusionSetterChanged(bool value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.usingAmbientOcclusion, value,
                  g_RenderingStatus.m_VisualizerShadingChanged);
}

// The name read back is one of the three literal texts of buildShadingGroups, turned into the
// stored code before storeInPreset.
void VisualizerWidget::onAmbientOcclusionModeChanged() {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.AmbientOcclusionMode,
                  MorvaneAlgorithm::ambientOcclusionModeFromName(currentData(m_AmbientOcclusionModeSetter)),
                  g_RenderingStatus.m_VisualizerShadingChanged);
}

void VisualizerWidget::onGradientShadingSetterChanged(bool value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.usingGradientBasedShading, value,
                  g_RenderingStatus.m_VisualizerShadingChanged);
}

void VisualizerWidget::onShowSliceSetterChanged(bool value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.isShowSlice, value,
                  g_RenderingStatus.m_VisualizerShadingChanged);
}

// Arrives within 0 to 2, the axis range set at build time.
void VisualizerWidget::onShowSliceAxisChanged(int value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.Axis, value,
                  g_RenderingStatus.m_VisualizerShadingChanged);
}

void VisualizerWidget::onShowSliceIntervalChanged(int value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.Interval, value,
                  g_RenderingStatus.m_VisualizerShadingChanged);
}

void VisualizerWidget::onShowMacroCellMaxDensitySetterChanged(bool value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.ShowMacroCellMaxDensity, value,
                  g_RenderingStatus.m_VisualizerShadingChanged);
}

void VisualizerWidget::onMaxDensityScaleChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.MaxDensityScale, value,
                  g_RenderingStatus.m_VisualizerShadingChanged);
}

// Though shown in its own group, the iso value raises the parameters flag, not the shading one; it
// arrives rounded to hundredths within the intensity clamp read at build time.
void VisualizerWidget::onIsoSurfaceValueChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisualizerPreset.IsoSurfaceValue, value,
                  g_RenderingStatus.m_VisualizerParametersChanged);
}

}  // namespace MorvaneGUI
