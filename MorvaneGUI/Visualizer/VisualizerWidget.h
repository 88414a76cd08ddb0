#pragma once
// The renderer page of the display window: which renderer runs, in which mode, and
// its step lengths, sample counts and shading switches. Each edit is written
// straight into the renderer block of the shared scene description and announced
// with one change flag (renderer type, renderer parameters or shading); the render
// loop applies it on its next pass.
//
// The page reads the scene description only while it is built. The renderer list
// holds only renderers of the scene kind that was built (the eight offline ones,
// or the real-time one alone), so switching never needs another scene object. The
// ambient-occlusion, gradient-shading, slice and macro-cell groups belong to the
// ray caster and the iso-value group to the iso-surface renderer: for any other
// renderer they are hidden and disabled.
#include <QGroupBox>

#include <memory>

class QVBoxLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class ComboBoxSetWidget;
class FloatSetter;
class IntSetter;
class SingleSelectedSetter;

class VisualizerWidget : public QGroupBox {
    Q_OBJECT

public:
    VisualizerWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QVBoxLayout* m_MainLayout = nullptr;

    QGroupBox* m_VisualizerTypeGroup = nullptr;
    QVBoxLayout* m_VisualizerTypeLayout = nullptr;
    ComboBoxSetWidget* m_VisualizerTypeSetter = nullptr;

    QGroupBox* m_StepLengthGroup = nullptr;
    QVBoxLayout* m_StepLengthLayout = nullptr;
    FloatSetter* m_BenchMarkSetter = nullptr;
    FloatSetter* m_SamplingSetter = nullptr;
    FloatSetter* m_ShadowSetter = nullptr;

    QGroupBox* m_ModeGroup = nullptr;
    QVBoxLayout* m_ModeLayout = nullptr;
    ComboBoxSetWidget* m_ModeSetter = nullptr;
    IntSetter* m_MaxScatteringSetter = nullptr;
    SingleSelectedSetter* m_RayMarchingJitteringSetter = nullptr;
    IntSetter* m_SppSetter = nullptr;

    QGroupBox* m_AmbientOcclusionGroup = nullptr;
    QVBoxLayout* m_AmbientOcclusionLayout = nullptr;
    SingleSelectedSetter* m_AmbientOcclusionSetter = nullptr;
    ComboBoxSetWidget* m_AmbientOcclusionModeSetter = nullptr;

    QGroupBox* m_GradientShadingGroup = nullptr;
    QVBoxLayout* m_GradientShadingLayout = nullptr;
    SingleSelectedSetter* m_GradientShadingSetter = nullptr;

    QGroupBox* m_SliceGroup = nullptr;
    QVBoxLayout* m_SliceLayout = nullptr;
    SingleSelectedSetter* m_ShowSliceSetter = nullptr;
    IntSetter* m_SliceAxisSetter = nullptr;
    IntSetter* m_SliceIntervalSetter = nullptr;

    QGroupBox* m_MacroCellGroup = nullptr;
    QVBoxLayout* m_MacroCellLayout = nullptr;
    SingleSelectedSetter* m_ShowMacroCellSetter = nullptr;
    FloatSetter* m_MaxDensityScaleSetter = nullptr;

    QGroupBox* m_IsoSurfaceGroup = nullptr;
    QVBoxLayout* m_IsoSurfaceLayout = nullptr;
    FloatSetter* m_IsoValueSetter = nullptr;

private slots:
    void onVisualizerTypeChanged();
    void onBenchMarkChanged(double value);
    void onSamplingChanged(double value);
    void onShadowChanged(double value);
    void onMode_ListChanged();
    void onMaxScatteringChanged(int value);
    void onRayMarchingJitteringChanged(bool value);
    void onSppChanged(int value);
    void onAmbientOcclusionSetterChanged(bool value);
    void onAmbientOcclusionModeChanged();
    void onGradientShadingSetterChanged(bool value);
    void onShowSliceSetterChanged(bool value);
    void onShowSliceAxisChanged(int value);
    void onShowSliceIntervalChanged(int value);
    void onShowMacroCellMaxDensitySetterChanged(bool value);
    void onMaxDensityScaleChanged(double value);
    void onIsoSurfaceValueChanged(double value);

private:
    void buildTypeGroup();
    void buildStepLengthGroup();
    void buildModeGroup();
    void buildShadingGroups();
    void buildIsoSurfaceGroup();
    // Shows the groups the current renderer type uses and hides the others.
    void showGroupsOfType();

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
