#pragma once
// The volume page of the display window: how the loaded volume is filtered,
// sampled, cut, placed, reordered, mirrored, decorated and perturbed while the
// scene keeps rendering, and which octree nodes are drawn. Each edit is written
// straight into the volume block of the shared scene description and announced
// with one change flag; the render loop applies it on its next pass. Topics that
// only the progressive scene serves (interpolation, gradient, sampling, grid,
// resolution, perturbation, octree display, the mask and generated-volume
// requests) stay raised under the real-time scene.
//
// Three interaction values go without a flag: the drag's degrees per pixel and
// the rotation inertia switch (read by the render view's mouse handling) and the
// inertia decay (read by the render loop).
//
// Which groups exist is decided once, when the page is built: one interpolation
// group per present channel, and the octree traversals and the "Octree Node"
// group only for an octree volume. The page reads the scene description while it
// is built and, through quiet refreshes that never re-enter its own slots, after
// a flip, a permutation or an octree edit, and shows the pose the window hands
// it (showPose): the view the scene page puts back, and where a drag or a coast
// takes the volume.
#include <QGroupBox>

#include <array>
#include <memory>

#include "MorvaneAlgorithm/Scene/PoseEdits.h"

class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class ComboBoxSetWidget;
class DoubleRangeFloatSetter;
class FloatSetter;
class IntSetter;
class SingleSelectedSetter;

class VolumeWidget : public QGroupBox {
    Q_OBJECT

public:
    VolumeWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    // Shows the volume's rotation and translation of `pose` in the transform
    // group, quietly: nothing is stored or announced. A field the user is typing
    // in is left as it is until the edit ends (FloatSetter::showValue).
    void showPose(const MorvaneAlgorithm::ScenePose& pose);

    QVBoxLayout* m_MainLayout = nullptr;

    // Per channel (Intensity, GradientMagnitude, Mask1, Mask2); null when the
    // channel is absent.
    std::array<QGroupBox*, 4> m_InterpolationGroups{};
    std::array<ComboBoxSetWidget*, 4> m_InterpolationSetters{};

    QGroupBox* m_ValueGroup = nullptr;
    FloatSetter* m_MaxGradientMagnitudeSetter = nullptr;

    QGroupBox* m_SamplingGroup = nullptr;
    ComboBoxSetWidget* m_VolumeSamplingSetter = nullptr;
    ComboBoxSetWidget* m_DDALevelSetter = nullptr;

    QGroupBox* m_BoundGroup = nullptr;
    DoubleRangeFloatSetter* m_BoundXSetter = nullptr;
    DoubleRangeFloatSetter* m_BoundYSetter = nullptr;
    DoubleRangeFloatSetter* m_BoundZSetter = nullptr;

    QGroupBox* m_TransformGroup = nullptr;
    FloatSetter* m_RotateXSetter = nullptr;
    FloatSetter* m_RotateYSetter = nullptr;
    FloatSetter* m_TranslateXSetter = nullptr;
    FloatSetter* m_TranslateYSetter = nullptr;
    FloatSetter* m_TranslateZSetter = nullptr;

    QGroupBox* m_InteractionGroup = nullptr;
    FloatSetter* m_RotateScaleSetter = nullptr;
    SingleSelectedSetter* m_UseRotateMomentumSetter = nullptr;
    FloatSetter* m_MomentumScaleSetter = nullptr;

    // Null unless the volume is an octree.
    QGroupBox* m_OctreeGroup = nullptr;
    SingleSelectedSetter* m_ShowAOctreeNodeSetter = nullptr;
    SingleSelectedSetter* m_ShowValidOctreeNodesSetter = nullptr;
    ComboBoxSetWidget* m_NodeLevelSetter = nullptr;
    IntSetter* m_NodeXIndexSetter = nullptr;
    IntSetter* m_NodeYIndexSetter = nullptr;
    IntSetter* m_NodeZIndexSetter = nullptr;

    QGroupBox* m_ContourGroup = nullptr;
    FloatSetter* m_ContourScaleSetter = nullptr;

    QGroupBox* m_PermuteGroup = nullptr;
    QPushButton* m_PermuteXYButton = nullptr;
    QPushButton* m_PermuteYZButton = nullptr;
    QPushButton* m_PermuteXZButton = nullptr;

    QGroupBox* m_FlipGroup = nullptr;
    QPushButton* m_FlipXButton = nullptr;
    QPushButton* m_FlipYButton = nullptr;
    QPushButton* m_FlipZButton = nullptr;

    QGroupBox* m_GridGroup = nullptr;
    IntSetter* m_GridXSetter = nullptr;
    IntSetter* m_GridYSetter = nullptr;
    IntSetter* m_GridZSetter = nullptr;
    IntSetter* m_GridThicknessSetter = nullptr;
    IntSetter* m_ResolutionSetter = nullptr;

    QGroupBox* m_PerturbationGroup = nullptr;
    std::array<FloatSetter*, 4> m_PerturbationSetters{};

    QGroupBox* m_SaveVolumeGroup = nullptr;
    // Shown for the user's choice; nothing reads it yet.
    ComboBoxSetWidget* m_SaveFormatSetter = nullptr;
    QPushButton* m_SaveMask1Button = nullptr;
    QPushButton* m_SaveMask2Button = nullptr;
    QPushButton* m_CreateGeneratedVolumeButton = nullptr;
    QPushButton* m_DestroyGeneratedVolumeButton = nullptr;

private slots:
    void onInterpolationChanged();
    void onMaxGradientMagnitudeChanged(double value);
    void onVolumeSamplingChanged();
    void onBoundXChanged(double lower, double upper);
    void onBoundYChanged(double lower, double upper);
    void onBoundZChanged(double lower, double upper);
    void onRotateXChanged(double value);
    void onRotateYChanged(double value);
    void onTranslateXChanged(double value);
    void onTranslateYChanged(double value);
    void onTranslateZChanged(double value);
    void onGrid_x_Changed(int value);
    void onGrid_y_Changed(int value);
    void onGrid_z_Changed(int value);
    void onGridThicknessChanged(int value);
    void onResolutionChanged(int value);
    void onRotateScaleChanged(double value);
    void useRotateMomentumChanged(bool value);
    void onMomentumScaleChanged(double value);
    void onShowAOctreeNodeChanged(bool value);
    void onShowValidOctreeNodesChanged(bool value);
    void onShowOctreeNodeLevelChanged();
    void onNodeXIndexChanged(int value);
    void onNodeYIndexChanged(int value);
    void onNodeZIndexChanged(int value);
    void onContourScaleChanged(double value);
    void onPermuteXYChanged();
    void onPermuteYZChanged();
    void onPermuteXZChanged();
    void onFlipXChanged();
    void onFlipYChanged();
    void onFlipZChanged();
    void onPreturbation_s0_Changed(double value);
    void onPreturbation_s1_Changed(double value);
    void onPreturbation_s2_Changed(double value);
    void onPreturbation_s3_Changed(double value);
    void onSaveMask1Data();
    void onSaveMask2Data();
    void onCreateGeneratedVolume();
    void onDestroyGeneratedVolume();

private:
    void buildInterpolationGroups();
    void buildValueGroup();
    void buildSamplingGroup();
    void buildBoundGroup();
    void buildTransformGroup();
    void buildInteractionGroup();
    void buildOctreeGroup();
    void buildContourGroup();
    void buildPermuteGroup();
    void buildFlipGroup();
    void buildGridGroup();
    void buildPerturbationGroup();
    void buildSaveVolumeGroup();

    // Mirrors the sub-box along one axis (x 0, y 1, z 2) and shows that axis's new
    // bound.
    void flip(unsigned int axis);
    // Reorders the axes by `request` and shows all three bounds.
    void permute(unsigned int first, unsigned int second, unsigned int third);
    // Shows the stored bound of one axis in its setter without calling the
    // page's bound slot.
    void showBound(unsigned int axis);
    // The bound setter of an axis and the slot it reports to.
    DoubleRangeFloatSetter* boundSetter(unsigned int axis) const;
    // Stores both ends of one axis of the bound and raises the bound flag.
    void setBound(unsigned int axis, double lower, double upper);
    // Stores one component of the node index and raises the octree flag while
    // "Show a Node" is ticked.
    void setNodeIndex(unsigned int axis, int value);
    void setPerturbation(unsigned int index, double value);

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
