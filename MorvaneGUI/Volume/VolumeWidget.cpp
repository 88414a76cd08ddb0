/*
 * Builds the volume settings page from the shared scene description and turns each edit into a
 * write to its medical-volume block, in most cases also raising a change flag in
 * g_RenderingStatus. The constructor runs one build step per group; each step reads the current
 * values, creates the setters and connects their signals. Slots write through editPreset,
 * storeInPreset or editPose, so the render loop picks the change up on a later pass. The permute,
 * flip, octree-level and octree-checkbox slots also push values back into other setters through
 * quietRefresh, so those updates do not run a second slot. The request buttons at the end only
 * raise flags.
 */
#include "MorvaneGUI/Volume/VolumeWidget.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <string>
#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"
#include "MorvaneAlgorithm/Utility/SharedValue.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/PoseEditing.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/QuietRefresh.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

using MorvaneAlgorithm::MedicalVolumeDataPreset;
using MorvaneAlgorithm::VolumeTraversal;
using Kind = MorvaneAlgorithm::PoseEdit::Kind;

// These tables turn an axis index 0, 1 or 2 into the x, y or z field, so the bound, node-index and
// flip code need one helper per task instead of three; for example, bound.start.*kFloatAxis[1]
// reads bound.start.y.
constexpr float float3::*kFloatAxis[3] = {&float3::x, &float3::y, &float3::z};
constexpr unsigned int uint3::*kUIntAxis[3] = {&uint3::x, &uint3::y, &uint3::z};

// Each button group reads this path once and applies the same sheet text to all of its buttons:
// the permute and flip groups and the save group's grid.
const char* const kButtonStyleSheet = "Resources/qss/QPushButtonInVolumeWidget.qss";

// "0", "1", ... up to `topLevel`: the octree levels a selector offers.
QList<QString> levelNames(uint32_t topLevel) {
    // For topLevel 3 the list is "0", "1", "2", "3", which is four entries. Level 0 is always
    // included, so the list is never empty and callers can take front() without a check.
    QList<QString> names;
    for (uint32_t level = 0; level <= topLevel; ++level) names.push_back(QString::number(level));
    return names;
}

// The traversal named by a sampling item (letter case ignored); the voxel walk for
// any other text.
int32_t samplingWayFromName(const std::string& name) {
    // The array is indexed by the traversal value itself, so its order must follow the
    // VolumeTraversal values from Traversal_Voxel to Traversal_Octree. For example,
    // "traversal_3d_dda" matches the second entry because letter case is ignored.
    const char* const names[] = {"Traversal_Voxel", "Traversal_3D_DDA", "Traversal_Octree"};
    for (int32_t way = VolumeTraversal::Traversal_Voxel; way <= VolumeTraversal::Traversal_Octree; ++way) {
        if (MorvaneAlgorithm::stringEquals(name, names[way], false)) return way;
    }
    // An unknown or empty name falls back to the voxel walk instead of failing, so any item text
    // still yields a way that can be stored.
    return VolumeTraversal::Traversal_Voxel;
}

// Returns the item's data string, not its shown text; in the save-format selector, "unsigned
// short" is the text shown and "ushort" is the data.
QString currentData(const ComboBoxSetWidget* setter) { return setter->m_ComboBox.currentData().toString(); }

// A row of push buttons in a grid, all with the page's button style sheet (read
// once per group).
QGridLayout* addButtonGroup(QVBoxLayout* page, QGroupBox*& group, const QString& title) {
    // The group pointer is passed by reference so that the caller's member, for example
    // m_PermuteGroup, is set here; the returned grid is then filled by addButton.
    group = new QGroupBox(title);
    auto* grid = new QGridLayout(group);
    page->addWidget(group);
    return grid;
}

QPushButton* addButton(QGridLayout* grid, const QString& text, const QString& styleSheet, int row, int column) {
    // The sheet arrives as text rather than a path, so one file read serves every button in the
    // group.
    auto* button = new QPushButton(text);
    button->setStyleSheet(styleSheet);
    grid->addWidget(button, row, column);
    return button;
}

}  // namespace

VolumeWidget::VolumeWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    // Each build step appends its group to m_MainLayout, so the order of the calls below is the
    // order in which the groups appear on the page.
    setTitle(QStringLiteral("Volume"));
    m_MainLayout = new QVBoxLayout(this);
    buildInterpolationGroups();
    buildValueGroup();
    buildSamplingGroup();
    buildBoundGroup();
    buildTransformGroup();
    buildInteractionGroup();
    buildOctreeGroup();
    buildContourGroup();
    buildPermuteGroup();
    buildFlipGroup();
    buildGridGroup();
    buildPerturbationGroup();
    buildSaveVolumeGroup();
}

// ---- building the page: every setter gets its value before its signal is
// connected, so building raises no flag ----

void VolumeWidget::buildInterpolationGroups() {
    const MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    // The shown names and the data names are the same, so the chosen data string is exactly what
    // SetInterpolation later receives.
    const QList<QString> names{QStringLiteral("Nearest"), QStringLiteral("TriLinear")};
    for (int32_t channel = 0; channel < 4; ++channel) {
        // A channel whose file is absent gets neither a group nor a setter; onInterpolationChanged
        // skips any null setter slot.
        if (!volume.ChannelFiles[static_cast<size_t>(channel)].present) continue;
        // The reference lets addGroupBox store the new group straight into this channel's slot of
        // m_InterpolationGroups.
        QGroupBox*& group = m_InterpolationGroups[static_cast<size_t>(channel)];
        QVBoxLayout* layout =
            addGroupBox(m_MainLayout, group, QString::fromStdString(MorvaneAlgorithm::volumeTypeToName(channel)));
        // The selector starts on the channel's current interpolation name, read from the volume
        // block.
        auto* setter = new ComboBoxSetWidget(nullptr, QStringLiteral("Interpolation"), names, names,
                                             QString::fromStdString(volume.GetInterpolationName(channel)));
        layout->addWidget(setter);
        connect(setter, &ComboBoxSetWidget::onComboBoxChanged, this, &VolumeWidget::onInterpolationChanged);
        m_InterpolationSetters[static_cast<size_t>(channel)] = setter;
    }
}

void VolumeWidget::buildValueGroup() {
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_ValueGroup, QStringLiteral("Volume Value Set"));
    // Spans 1 to 50000 in steps of 1, starting from the preset's GradientClamp.
    m_MaxGradientMagnitudeSetter = new FloatSetter(nullptr, QStringLiteral("Max Gradient Mag"), 1.0f, 50000.0f, 1.0f);
    m_MaxGradientMagnitudeSetter->setValue(m_ScenePreset->m_MedicalVolumeDataPreset.GradientClamp);
    layout->addWidget(m_MaxGradientMagnitudeSetter);
    connect(m_MaxGradientMagnitudeSetter, &FloatSetter::signal_valueChanged, this,
            &VolumeWidget::onMaxGradientMagnitudeChanged);
}

void VolumeWidget::buildSamplingGroup() {
    const MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_SamplingGroup, QStringLiteral("Volume Sampling"));
    QList<QString> ways{QStringLiteral("Traversal_Voxel")};
    // Only an octree volume offers the 3D DDA and octree walks; every other structure offers the
    // voxel walk alone.
    if (volume.Structure == MorvaneAlgorithm::VolumeStructure::Octree) {
        ways << QStringLiteral("Traversal_3D_DDA") << QStringLiteral("Traversal_Octree");
    }
    // The way selector starts on Traversal_Voxel, the first entry, and the DDA level selector
    // starts on "0".
    m_VolumeSamplingSetter =
        new ComboBoxSetWidget(nullptr, QStringLiteral("Volume Sampling Way"), ways, ways, ways.front());
    const QList<QString> levels = levelNames(volume.OctreeAttribute.topLevel);
    m_DDALevelSetter = new ComboBoxSetWidget(nullptr, QStringLiteral("DDA Level"), levels, levels, levels.front());
    layout->addWidget(m_VolumeSamplingSetter);
    layout->addWidget(m_DDALevelSetter);
    // Both selectors feed the same slot, and that slot reads both of them, so changing either one
    // writes the way and the level together.
    connect(m_VolumeSamplingSetter, &ComboBoxSetWidget::onComboBoxChanged, this,
            &VolumeWidget::onVolumeSamplingChanged);
    connect(m_DDALevelSetter, &ComboBoxSetWidget::onComboBoxChanged, this, &VolumeWidget::onVolumeSamplingChanged);
}

void VolumeWidget::buildBoundGroup() {
    const MorvaneAlgorithm::VolumeBound& bound = m_ScenePreset->m_MedicalVolumeDataPreset.Bound;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_BoundGroup, QStringLiteral("Bound"));
    const QString names[3] = {QStringLiteral("Bound-x"), QStringLiteral("Bound-y"), QStringLiteral("Bound-z")};
    // Pointers to the three members let the loop create each setter and store it in the matching
    // bound-setter field.
    DoubleRangeFloatSetter** setters[3] = {&m_BoundXSetter, &m_BoundYSetter, &m_BoundZSetter};
    for (unsigned int axis = 0; axis < 3; ++axis) {
        // Each axis is a range within 0 to 1 in steps of 0.01. Its lower end comes from
        // bound.start and its upper end from bound.end.
        auto* setter = new DoubleRangeFloatSetter(nullptr, names[axis], 0.0f, 1.0f, 0.01f);
        setter->setLowerValue(bound.start.*kFloatAxis[axis]);
        setter->setUpperValue(bound.end.*kFloatAxis[axis]);
        layout->addWidget(setter);
        *setters[axis] = setter;
    }
    // There are three slots because the signal carries only the two ends and not the axis; each
    // slot fixes its own axis for setBound.
    connect(m_BoundXSetter, &DoubleRangeFloatSetter::signal_valueChanged, this, &VolumeWidget::onBoundXChanged);
    connect(m_BoundYSetter, &DoubleRangeFloatSetter::signal_valueChanged, this, &VolumeWidget::onBoundYChanged);
    connect(m_BoundZSetter, &DoubleRangeFloatSetter::signal_valueChanged, this, &VolumeWidget::onBoundZChanged);
}

void VolumeWidget::buildTransformGroup() {
    const MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_TransformGroup, QStringLiteral("Transform"));
    // Rotations span -180 to 180 and translations -500 to 500, both in steps of 0.5. Rotations
    // start from RotateXY and translations from Translate.
    m_RotateXSetter = new FloatSetter(nullptr, QStringLiteral("Rotate-X"), -180.0f, 180.0f, 0.5f);
    m_RotateXSetter->setValue(volume.RotateXY.x);
    m_RotateYSetter = new FloatSetter(nullptr, QStringLiteral("Rotate-Y"), -180.0f, 180.0f, 0.5f);
    m_RotateYSetter->setValue(volume.RotateXY.y);
    m_TranslateXSetter = new FloatSetter(nullptr, QStringLiteral("Translate-X"), -500.0f, 500.0f, 0.5f);
    m_TranslateXSetter->setValue(volume.Translate.x);
    m_TranslateYSetter = new FloatSetter(nullptr, QStringLiteral("Translate-Y"), -500.0f, 500.0f, 0.5f);
    m_TranslateYSetter->setValue(volume.Translate.y);
    m_TranslateZSetter = new FloatSetter(nullptr, QStringLiteral("Translate-Z"), -500.0f, 500.0f, 0.5f);
    m_TranslateZSetter->setValue(volume.Translate.z);
    for (FloatSetter* setter :
         {m_RotateXSetter, m_RotateYSetter, m_TranslateXSetter, m_TranslateYSetter, m_TranslateZSetter}) {
        layout->addWidget(setter);
    }
    connect(m_RotateXSetter, &FloatSetter::signal_valueChanged, this, &VolumeWidget::onRotateXChanged);
    connect(m_RotateYSetter, &FloatSetter::signal_valueChanged, this, &VolumeWidget::onRotateYChanged);
    connect(m_TranslateXSetter, &FloatSetter::signal_valueChanged, this, &VolumeWidget::onTranslateXChanged);
    connect(m_TranslateYSetter, &FloatSetter::signal_valueChanged, this, &VolumeWidget::onTranslateYChanged);
    connect(m_TranslateZSetter, &FloatSetter::signal_valueChanged, this, &VolumeWidget::onTranslateZChanged);
}

void VolumeWidget::showPose(const MorvaneAlgorithm::ScenePose& pose) {
    // Copies a pose's two rotation angles and three translations into the transform setters
    // through showValue, rather than the setValue used while building.
    m_RotateXSetter->showValue(pose.volumeRotateXY.x);
    m_RotateYSetter->showValue(pose.volumeRotateXY.y);
    m_TranslateXSetter->showValue(pose.volumeTranslate.x);
    m_TranslateYSetter->showValue(pose.volumeTranslate.y);
    m_TranslateZSetter->showValue(pose.volumeTranslate.z);
}

void VolumeWidget::buildInteractionGroup() {
    const MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_InteractionGroup, QStringLiteral("Interaction Parameters"));
    // Rotate scale spans 0.01 to 0.5 and momentum scale spans 0 to 2; the momentum switch gets its
    // starting state from its constructor argument.
    m_RotateScaleSetter = new FloatSetter(nullptr, QStringLiteral("Rotate Scale"), 0.01f, 0.5f, 0.01f);
    m_RotateScaleSetter->setValue(volume.RotateScale);
    m_UseRotateMomentumSetter =
        new SingleSelectedSetter(nullptr, QStringLiteral("Use Rotate Momentum"), volume.UseRotateMomentum);
    m_MomentumScaleSetter = new FloatSetter(nullptr, QStringLiteral("Momentum Scale"), 0.0f, 2.0f, 0.01f);
    m_MomentumScaleSetter->setValue(volume.MomentumScale);
    layout->addWidget(m_RotateScaleSetter);
    layout->addWidget(m_UseRotateMomentumSetter);
    layout->addWidget(m_MomentumScaleSetter);
    connect(m_RotateScaleSetter, &FloatSetter::signal_valueChanged, this, &VolumeWidget::onRotateScaleChanged);
    connect(m_UseRotateMomentumSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &VolumeWidget::useRotateMomentumChanged);
    connect(m_MomentumScaleSetter, &FloatSetter::signal_valueChanged, this, &VolumeWidget::onMomentumScaleChanged);
}

void VolumeWidget::buildOctreeGroup() {
    const MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    // A volume that is not an octree gets no octree group. Its setters are then never created or
    // connected, so the octree slots, which read those setters, can run only for an octree volume.
    if (volume.Structure != MorvaneAlgorithm::VolumeStructure::Octree) return;
    const MorvaneAlgorithm::OctreeAttribute& octree = volume.OctreeAttribute;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_OctreeGroup, QStringLiteral("Octree Node"));
    m_ShowAOctreeNodeSetter = new SingleSelectedSetter(nullptr, QStringLiteral("Show a Node"), octree.showAOctreeNode);
    m_ShowValidOctreeNodesSetter =
        new SingleSelectedSetter(nullptr, QStringLiteral("Show Valid Nodes"), octree.showValidOctreeNodes);
    const QList<QString> levels = levelNames(octree.topLevel);
    // The level selector starts at "0", which matches the 0-to-0 index ranges below, since level 0
    // has a single node per axis.
    m_NodeLevelSetter = new ComboBoxSetWidget(nullptr, QStringLiteral("Node Level"), levels, levels, levels.front());
    // The index ranges open up with the first level choice.
    m_NodeXIndexSetter = new IntSetter(nullptr, QStringLiteral("X Range"), 0, 0, 1);
    m_NodeYIndexSetter = new IntSetter(nullptr, QStringLiteral("Y Range"), 0, 0, 1);
    m_NodeZIndexSetter = new IntSetter(nullptr, QStringLiteral("Z Range"), 0, 0, 1);
    layout->addWidget(m_ShowAOctreeNodeSetter);
    layout->addWidget(m_ShowValidOctreeNodesSetter);
    layout->addWidget(m_NodeLevelSetter);
    layout->addWidget(m_NodeXIndexSetter);
    layout->addWidget(m_NodeYIndexSetter);
    layout->addWidget(m_NodeZIndexSetter);
    connect(m_ShowAOctreeNodeSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &VolumeWidget::onShowAOctreeNodeChanged);
    connect(m_ShowValidOctreeNodesSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &VolumeWidget::onShowValidOctreeNodesChanged);
    // Picking a level resets all three indices and sets their ranges; see
    // onShowOctreeNodeLevelChanged.
    connect(m_NodeLevelSetter, &ComboBoxSetWidget::onComboBoxChanged, this,
            &VolumeWidget::onShowOctreeNodeLevelChanged);
    connect(m_NodeXIndexSetter, &IntSetter::signal_valueChanged, this, &VolumeWidget::onNodeXIndexChanged);
    connect(m_NodeYIndexSetter, &IntSetter::signal_valueChanged, this, &VolumeWidget::onNodeYIndexChanged);
    connect(m_NodeZIndexSetter, &IntSetter::signal_valueChanged, this, &VolumeWidget::onNodeZIndexChanged);
}

void VolumeWidget::buildContourGroup() {
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_ContourGroup, QStringLiteral("Contour"));
    // Spans 0.1 to 15 in steps of 0.02, starting from the preset's ContourScale.
    m_ContourScaleSetter = new FloatSetter(nullptr, QStringLiteral("Scale"), 0.1f, 15.0f, 0.02f);
    m_ContourScaleSetter->setValue(m_ScenePreset->m_MedicalVolumeDataPreset.ContourScale);
    layout->addWidget(m_ContourScaleSetter);
    connect(m_ContourScaleSetter, &FloatSetter::signal_valueChanged, this, &VolumeWidget::onContourScaleChanged);
}

void VolumeWidget::buildPermuteGroup() {
    QGridLayout* grid = addButtonGroup(m_MainLayout, m_PermuteGroup, QStringLiteral("Permute"));
    const QString sheet = readStyleSheet(kButtonStyleSheet);
    // The three permute buttons sit in one row, in columns 0 to 2.
    m_PermuteXYButton = addButton(grid, QStringLiteral("X-Y"), sheet, 0, 0);
    m_PermuteYZButton = addButton(grid, QStringLiteral("Y-Z"), sheet, 0, 1);
    m_PermuteXZButton = addButton(grid, QStringLiteral("X-Z"), sheet, 0, 2);
    connect(m_PermuteXYButton, &QPushButton::clicked, this, &VolumeWidget::onPermuteXYChanged);
    connect(m_PermuteYZButton, &QPushButton::clicked, this, &VolumeWidget::onPermuteYZChanged);
    connect(m_PermuteXZButton, &QPushButton::clicked, this, &VolumeWidget::onPermuteXZChanged);
}

void VolumeWidget::buildFlipGroup() {
    QGridLayout* grid = addButtonGroup(m_MainLayout, m_FlipGroup, QStringLiteral("Flip"));
    const QString sheet = readStyleSheet(kButtonStyleSheet);
    m_FlipXButton = addButton(grid, QStringLiteral("X"), sheet, 0, 0);
    m_FlipYButton = addButton(grid, QStringLiteral("Y"), sheet, 0, 1);
    m_FlipZButton = addButton(grid, QStringLiteral("Z"), sheet, 0, 2);
    connect(m_FlipXButton, &QPushButton::clicked, this, &VolumeWidget::onFlipXChanged);
    connect(m_FlipYButton, &QPushButton::clicked, this, &VolumeWidget::onFlipYChanged);
    connect(m_FlipZButton, &QPushButton::clicked, this, &VolumeWidget::onFlipZChanged);
}

// The grid and the block look start from nothing drawn, whatever the scene holds.
void VolumeWidget::buildGridGroup() {
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_GridGroup, QStringLiteral("Grid"));
    m_GridXSetter = new IntSetter(nullptr, QStringLiteral("Grid-X"), 0, 100, 1);
    m_GridYSetter = new IntSetter(nullptr, QStringLiteral("Grid-Y"), 0, 100, 1);
    m_GridZSetter = new IntSetter(nullptr, QStringLiteral("Grid-Z"), 0, 100, 1);
    // Thickness and resolution cannot go below 1, while each grid count may be 0.
    m_GridThicknessSetter = new IntSetter(nullptr, QStringLiteral("Grid Thickness"), 1, 20, 1);
    m_ResolutionSetter = new IntSetter(nullptr, QStringLiteral("Resolution"), 1, 100, 1);
    for (IntSetter* setter : {m_GridXSetter, m_GridYSetter, m_GridZSetter, m_GridThicknessSetter, m_ResolutionSetter}) {
        layout->addWidget(setter);
    }
    connect(m_GridXSetter, &IntSetter::signal_valueChanged, this, &VolumeWidget::onGrid_x_Changed);
    connect(m_GridYSetter, &IntSetter::signal_valueChanged, this, &VolumeWidget::onGrid_y_Changed);
    connect(m_GridZSetter, &IntSetter::signal_valueChanged, this, &VolumeWidget::onGrid_z_Changed);
    connect(m_GridThicknessSetter, &IntSetter::signal_valueChanged, this, &VolumeWidget::onGridThicknessChanged);
    connect(m_ResolutionSetter, &IntSetter::signal_valueChanged, this, &VolumeWidget::onResolutionChanged);
}

void VolumeWidget::buildPerturbationGroup() {
    const MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_PerturbationGroup, QStringLiteral("Preturb"));
    for (size_t i = 0; i < 4; ++i) {
        // The label number is the index, giving "Preturb-0" through "Preturb-3". Each setter spans
        // 0 to 20 and starts from its Perturbation entry.
        auto* setter = new FloatSetter(nullptr, QStringLiteral("Preturb-%1").arg(i), 0.0f, 20.0f, 0.01f);
        setter->setValue(volume.Perturbation[i]);
        layout->addWidget(setter);
        m_PerturbationSetters[i] = setter;
    }
    // There is one slot per setter because the signal carries only the value; each slot passes its
    // fixed index to setPerturbation.
    connect(m_PerturbationSetters[0], &FloatSetter::signal_valueChanged, this,
            &VolumeWidget::onPreturbation_s0_Changed);
    connect(m_PerturbationSetters[1], &FloatSetter::signal_valueChanged, this,
            &VolumeWidget::onPreturbation_s1_Changed);
    connect(m_PerturbationSetters[2], &FloatSetter::signal_valueChanged, this,
            &VolumeWidget::onPreturbation_s2_Changed);
    connect(m_PerturbationSetters[3], &FloatSetter::signal_valueChanged, this,
            &VolumeWidget::onPreturbation_s3_Changed);
}

void VolumeWidget::buildSaveVolumeGroup() {
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_SaveVolumeGroup, QStringLiteral("Save Volume"));
    // The texts and the data names pair up by position, so "unsigned int" is shown for the data
    // "uint".
    const QList<QString> texts{QStringLiteral("unsigned char"), QStringLiteral("char"), QStringLiteral("unsigned short"),
                               QStringLiteral("short"),         QStringLiteral("unsigned int"), QStringLiteral("int"),
                               QStringLiteral("float")};
    const QList<QString> data{QStringLiteral("uchar"), QStringLiteral("char"), QStringLiteral("ushort"),
                              QStringLiteral("short"), QStringLiteral("uint"), QStringLiteral("int"),
                              QStringLiteral("float")};
    // No slot is connected to the format selector; its choice is only held in the widget.
    m_SaveFormatSetter = new ComboBoxSetWidget(nullptr, QStringLiteral("Format"), texts, data, QStringLiteral("float"));
    layout->addWidget(m_SaveFormatSetter);

    // A nested grid places Save Mask1 and Save Mask2 on row 0 and the create and destroy buttons
    // on row 1, below the format selector.
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    const QString sheet = readStyleSheet(kButtonStyleSheet);
    m_SaveMask1Button = addButton(grid, QStringLiteral("Save Mask1"), sheet, 0, 0);
    m_SaveMask2Button = addButton(grid, QStringLiteral("Save Mask2"), sheet, 0, 1);
    m_CreateGeneratedVolumeButton = addButton(grid, QStringLiteral("Create GenVolume"), sheet, 1, 0);
    m_DestroyGeneratedVolumeButton = addButton(grid, QStringLiteral("Destroy GenVolume"), sheet, 1, 1);
    connect(m_SaveMask1Button, &QPushButton::clicked, this, &VolumeWidget::onSaveMask1Data);
    connect(m_SaveMask2Button, &QPushButton::clicked, this, &VolumeWidget::onSaveMask2Data);
    connect(m_CreateGeneratedVolumeButton, &QPushButton::clicked, this, &VolumeWidget::onCreateGeneratedVolume);
    connect(m_DestroyGeneratedVolumeButton, &QPushButton::clicked, this, &VolumeWidget::onDestroyGeneratedVolume);
}

// ---- slots: store the value under the edit lock, then raise the flag
// (PresetEditing.h) ----

// Every present channel takes its selector's choice again, not only the one that
// changed.
void VolumeWidget::onInterpolationChanged() {
    // The reference is taken outside the lambda, which captures it by reference, so the writes go
    // straight into the shared block while editPreset runs the lambda.
    MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    editPreset(*m_ScenePreset, g_RenderingStatus.m_VolumeInterpolationChanged, [&] {
        for (int32_t channel = 0; channel < 4; ++channel) {
            const ComboBoxSetWidget* setter = m_InterpolationSetters[static_cast<size_t>(channel)];
            if (setter == nullptr) continue;
            // Each remaining setter's data string, "Nearest" or "TriLinear", goes to
            // SetInterpolation for its channel; one flag covers all four channels.
            volume.SetInterpolation(channel, currentData(setter).toStdString());
        }
    });
}

void VolumeWidget::onMaxGradientMagnitudeChanged(double value) {
    // The double from the setter is stored into GradientClamp. The contour scale raises the same
    // m_GradientParametersChanged flag.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_MedicalVolumeDataPreset.GradientClamp, value,
                  g_RenderingStatus.m_GradientParametersChanged);
}

// The way and its level go together.
void VolumeWidget::onVolumeSamplingChanged() {
    MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    // Both selectors are read before editPreset, so the lambda only assigns. For example, the way
    // "Traversal_Octree" with level "2" stores the octree traversal and DDALevel 2.
    const int32_t way = samplingWayFromName(currentData(m_VolumeSamplingSetter).toStdString());
    // Level names come from levelNames and are always digit strings, so toInt returns the level
    // itself, for example 3 for "3".
    const int32_t level = currentData(m_DDALevelSetter).toInt();
    editPreset(*m_ScenePreset, g_RenderingStatus.m_VolumeSamplingChanged, [&] {
        volume.VolumeSamplingWay = way;
        volume.DDALevel = level;
    });
}

// Both ends of the axis in one edit: the loop never sees the new lower end with
// the old upper one.
void VolumeWidget::setBound(unsigned int axis, double lower, double upper) {
    MorvaneAlgorithm::VolumeBound& bound = m_ScenePreset->m_MedicalVolumeDataPreset.Bound;
    editPreset(*m_ScenePreset, g_RenderingStatus.m_VolumeBoundChanged, [&] {
        // kFloatAxis picks the field, so for axis 2 both start.z and end.z change. Both ends are
        // narrowed from double to float.
        bound.start.*kFloatAxis[axis] = static_cast<float>(lower);
        bound.end.*kFloatAxis[axis] = static_cast<float>(upper);
    });
}

// These wrappers only bind X, Y and Z to axes 0, 1 and 2 for setBound.
void VolumeWidget::onBoundXChanged(double lower, double upper) { setBound(0, lower, upper); }
void VolumeWidget::onBoundYChanged(double lower, double upper) { setBound(1, lower, upper); }
void VolumeWidget::onBoundZChanged(double lower, double upper) { setBound(2, lower, upper); }

// The pose goes to its owner, the render loop while it runs (editPose).
void VolumeWidget::onRotateXChanged(double value) {
    // The kind tells editPose which pose value the number replaces. Rotation about X and about Y
    // share m_VolumeRotationChanged.
    editPose(*m_ScenePreset, Kind::VolumeRotateX, value, g_RenderingStatus.m_VolumeRotationChanged);
}

void VolumeWidget::onRotateYChanged(double value) {
    editPose(*m_ScenePreset, Kind::VolumeRotateY, value, g_RenderingStatus.m_VolumeRotationChanged);
}

void VolumeWidget::onTranslateXChanged(double value) {
    // All three translation slots raise the same m_VolumeTranslationChanged flag and differ only
    // in their kind.
    editPose(*m_ScenePreset, Kind::VolumeTranslateX, value, g_RenderingStatus.m_VolumeTranslationChanged);
}

void VolumeWidget::onTranslateYChanged(double value) {
    editPose(*m_ScenePreset, Kind::VolumeTranslateY, value, g_RenderingStatus.m_VolumeTranslationChanged);
}

void VolumeWidget::onTranslateZChanged(double value) {
    editPose(*m_ScenePreset, Kind::VolumeTranslateZ, value, g_RenderingStatus.m_VolumeTranslationChanged);
}

// The grid setters never go below 0, so the counts convert without loss.
void VolumeWidget::onGrid_x_Changed(int value) {
    // The three grid counts and the thickness share m_VolumeGridChanged; resolution raises its own
    // m_VolumeResolutionChanged.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_MedicalVolumeDataPreset.Grid.x, value,
                  g_RenderingStatus.m_VolumeGridChanged);
}

void VolumeWidget::onGrid_y_Changed(int value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_MedicalVolumeDataPreset.Grid.y, value,
                  g_RenderingStatus.m_VolumeGridChanged);
}

void VolumeWidget::onGrid_z_Changed(int value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_MedicalVolumeDataPreset.Grid.z, value,
                  g_RenderingStatus.m_VolumeGridChanged);
}

void VolumeWidget::onGridThicknessChanged(int value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_MedicalVolumeDataPreset.GridThickness, value,
                  g_RenderingStatus.m_VolumeGridChanged);
}

void VolumeWidget::onResolutionChanged(int value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_MedicalVolumeDataPreset.BlockResolution, value,
                  g_RenderingStatus.m_VolumeResolutionChanged);
}

// The three interaction values are read where they are used; no flag. The render
// loop reads the two scales on every pass while it turns the volume, without the
// edit lock: they are shared values besides (SharedValue.h). The momentum switch
// is read by the view only.
void VolumeWidget::onRotateScaleChanged(double value) {
    MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    // The value is narrowed to float before StoreShared; this editPreset overload takes no flag,
    // so nothing is announced.
    editPreset(*m_ScenePreset, [&] { MorvaneAlgorithm::StoreShared(volume.RotateScale, static_cast<float>(value)); });
}

// Switching momentum off also stops the turn that momentum still had to make.
void VolumeWidget::useRotateMomentumChanged(bool value) {
    // A plain assignment is enough here, since no pass of the render loop reads this switch.
    editPreset(*m_ScenePreset, [&] { m_ScenePreset->m_MedicalVolumeDataPreset.UseRotateMomentum = value; });
    // The StopMotion edit is posted after the preset edit and only when momentum is switched off;
    // switching momentum on posts nothing.
    if (!value) m_ScenePreset->m_PoseEdits.Post({{MorvaneAlgorithm::PoseEdit::Kind::StopMotion}});
}

void VolumeWidget::onMomentumScaleChanged(double value) {
    MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    editPreset(*m_ScenePreset, [&] { MorvaneAlgorithm::StoreShared(volume.MomentumScale, static_cast<float>(value)); });
}

// "Show a Node" and "Show Valid Nodes" exclude each other: ticking one unticks the
// other quietly, so the other's slot does not run; both fields change in one edit.
void VolumeWidget::onShowAOctreeNodeChanged(bool value) {
    MorvaneAlgorithm::OctreeAttribute& octree = m_ScenePreset->m_MedicalVolumeDataPreset.OctreeAttribute;
    if (value) {
        // When value is false the other box is left alone, so unticking one box never ticks the
        // other. For example, with Valid ticked, ticking Node unticks Valid on the page, then
        // stores showValidOctreeNodes false and showAOctreeNode true in one edit with one flag.
        quietRefresh(m_ShowValidOctreeNodesSetter, &SingleSelectedSetter::signal_valueChanged, this,
                     &VolumeWidget::onShowValidOctreeNodesChanged,
                     [&] { m_ShowValidOctreeNodesSetter->m_CheckBox.setChecked(false); });
    }
    editPreset(*m_ScenePreset, g_RenderingStatus.m_OctreeDisplayChanged, [&] {
        // Clearing the other field inside the same edit means the two fields are never true
        // together, not even between two passes.
        if (value) octree.showValidOctreeNodes = false;
        octree.showAOctreeNode = value;
    });
}

void VolumeWidget::onShowValidOctreeNodesChanged(bool value) {
    MorvaneAlgorithm::OctreeAttribute& octree = m_ScenePreset->m_MedicalVolumeDataPreset.OctreeAttribute;
    if (value) {
        quietRefresh(m_ShowAOctreeNodeSetter, &SingleSelectedSetter::signal_valueChanged, this,
                     &VolumeWidget::onShowAOctreeNodeChanged,
                     [&] { m_ShowAOctreeNodeSetter->m_CheckBox.setChecked(false); });
    }
    editPreset(*m_ScenePreset, g_RenderingStatus.m_OctreeDisplayChanged, [&] {
        // This mirrors onShowAOctreeNodeChanged: the other field is cleared in the same edit, and
        // only when this box is ticked.
        if (value) octree.showAOctreeNode = false;
        octree.showValidOctreeNodes = value;
    });
}

// A new level starts at node (0, 0, 0); each index then runs over the level's
// 2^level nodes per axis.
void VolumeWidget::onShowOctreeNodeLevelChanged() {
    MorvaneAlgorithm::OctreeAttribute& octree = m_ScenePreset->m_MedicalVolumeDataPreset.OctreeAttribute;
    // For level 3, ldexp gives 8.0 and last is 7, so each index spans 0 to 7; level 0 gives a last
    // index of 0.
    const int level = currentData(m_NodeLevelSetter).toInt();
    const int last = MorvaneAlgorithm::SaturateDoubleToInt32(std::ldexp(1.0, level)) - 1;
    using IndexSlot = void (VolumeWidget::*)(int);
    const std::pair<IntSetter*, IndexSlot> indices[3] = {{m_NodeXIndexSetter, &VolumeWidget::onNodeXIndexChanged},
                                                         {m_NodeYIndexSetter, &VolumeWidget::onNodeYIndexChanged},
                                                         {m_NodeZIndexSetter, &VolumeWidget::onNodeZIndexChanged}};
    for (const auto& [setter, slot] : indices) {
        // The init-capture copies the binding's pointer into the lambda. The reset writes the spin
        // box, the slider and m_Value together, so all three agree on 0.
        quietRefresh(setter, &IntSetter::signal_valueChanged, this, slot, [setter = setter] {
            setter->m_SpinBox.setValue(0);
            setter->m_Slider.setValue(0);
            setter->m_Value = 0;
        });
        // The range is set after the value is already 0, and 0 lies inside every range, so moving
        // down from a higher level cannot leave an index outside the new range.
        setter->setRange(0, last);
    }
    // This edit raises no flag; it only stores the level and clears the index to (0, 0, 0).
    editPreset(*m_ScenePreset, [&] {
        octree.showOctreeNodeLevel = static_cast<int32_t>(level);
        octree.nodeIndex = make_uint3(0, 0, 0);
    });
    // With both boxes unticked, the new level is only stored and is announced later, when a box is
    // ticked.
    if (m_ShowAOctreeNodeSetter->m_CheckBox.isChecked() || m_ShowValidOctreeNodesSetter->m_CheckBox.isChecked()) {
        g_RenderingStatus.m_OctreeDisplayChanged.raise();
    }
}

void VolumeWidget::setNodeIndex(unsigned int axis, int value) {
    // The reference points at nodeIndex.x, .y or .z through kUIntAxis. The setter's range starts
    // at 0, so the int never arrives negative before the cast to unsigned.
    unsigned int& index = m_ScenePreset->m_MedicalVolumeDataPreset.OctreeAttribute.nodeIndex.*kUIntAxis[axis];
    editPreset(*m_ScenePreset, [&] { index = static_cast<unsigned int>(value); });
    // Only the "Show a Node" box raises the flag here; with "Show Valid Nodes" ticked alone, the
    // index is stored without a flag.
    if (m_ShowAOctreeNodeSetter->m_CheckBox.isChecked()) g_RenderingStatus.m_OctreeDisplayChanged.raise();
}

void VolumeWidget::onNodeXIndexChanged(int value) { setNodeIndex(0, value); }
void VolumeWidget::onNodeYIndexChanged(int value) { setNodeIndex(1, value); }
void VolumeWidget::onNodeZIndexChanged(int value) { setNodeIndex(2, value); }

void VolumeWidget::onContourScaleChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_MedicalVolumeDataPreset.ContourScale, value,
                  g_RenderingStatus.m_GradientParametersChanged);
}

// ---- permute and flip ----

DoubleRangeFloatSetter* VolumeWidget::boundSetter(unsigned int axis) const {
    // axis must be 0, 1 or 2; callers pass only those values, and the function itself does not
    // check.
    DoubleRangeFloatSetter* const setters[3] = {m_BoundXSetter, m_BoundYSetter, m_BoundZSetter};
    return setters[axis];
}

// The setter's own range is restored first: it limits each spin box by the other
// value, which would otherwise clamp a bound that moved past the old one (a
// mirrored (0.1, 0.2) becomes (0.8, 0.9)).
void VolumeWidget::showBound(unsigned int axis) {
    using BoundSlot = void (VolumeWidget::*)(double, double);
    // The slot table names this axis's own slot for quietRefresh, so the refresh covers exactly
    // the connection that setter feeds.
    const BoundSlot boundSlots[3] = {&VolumeWidget::onBoundXChanged, &VolumeWidget::onBoundYChanged,
                                &VolumeWidget::onBoundZChanged};
    const MorvaneAlgorithm::VolumeBound& bound = m_ScenePreset->m_MedicalVolumeDataPreset.Bound;
    DoubleRangeFloatSetter* setter = boundSetter(axis);
    quietRefresh(setter, &DoubleRangeFloatSetter::signal_valueChanged, this, boundSlots[axis], [&] {
        setter->setRange(setter->m_Minimum, setter->m_Maximum);
        setter->setLowerValue(bound.start.*kFloatAxis[axis]);
        setter->setUpperValue(bound.end.*kFloatAxis[axis]);
    });
}

// A refused flip or permutation (an invalid bound, logged by the volume block)
// leaves bound, placement and pending reordering as they were; the page still
// shows the bound and raises the flag, and the update then changes nothing.
// Each click adds its step to the reordering pending for the render loop under
// the edit lock, so clicks within one pass reach the voxels together, in order.
void VolumeWidget::flip(unsigned int axis) {
    // For axis 1 the request is (0, 1, 0): the flipped axis is 1 and the other two are 0.
    uint3 request = make_uint3(0, 0, 0);
    request.*kUIntAxis[axis] = 1;
    editPreset(*m_ScenePreset, g_RenderingStatus.m_VolumeFlipChanged,
               [&] { m_ScenePreset->m_MedicalVolumeDataPreset.ApplyFlip(request); });
    // Only the flipped axis's setter is reloaded from the stored bound; a permutation reloads all
    // three.
    showBound(axis);
}

void VolumeWidget::permute(unsigned int first, unsigned int second, unsigned int third) {
    editPreset(*m_ScenePreset, g_RenderingStatus.m_VolumePermuteChanged,
               [&] { m_ScenePreset->m_MedicalVolumeDataPreset.ApplyPermute(make_uint3(first, second, third)); });
    // All three bound setters are reloaded from the stored bound after ApplyPermute, since the
    // triple reorders the axes.
    for (unsigned int axis = 0; axis < 3; ++axis) showBound(axis);
}

// Each triple keeps one of 0, 1, 2 in its place and swaps the other two: X-Y keeps 2, Y-Z keeps 0
// and X-Z keeps 1.
void VolumeWidget::onPermuteXYChanged() { permute(1, 0, 2); }
void VolumeWidget::onPermuteYZChanged() { permute(0, 2, 1); }
void VolumeWidget::onPermuteXZChanged() { permute(2, 1, 0); }

void VolumeWidget::onFlipXChanged() { flip(0); }
void VolumeWidget::onFlipYChanged() { flip(1); }
void VolumeWidget::onFlipZChanged() { flip(2); }

// ---- perturbation and requests ----

void VolumeWidget::setPerturbation(unsigned int index, double value) {
    // The index comes only from the four fixed slots below, so it stays within 0 to 3; all four
    // share m_VolumePerturbationChanged.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_MedicalVolumeDataPreset.Perturbation[index], value,
                  g_RenderingStatus.m_VolumePerturbationChanged);
}

void VolumeWidget::onPreturbation_s0_Changed(double value) { setPerturbation(0, value); }
void VolumeWidget::onPreturbation_s1_Changed(double value) { setPerturbation(1, value); }
void VolumeWidget::onPreturbation_s2_Changed(double value) { setPerturbation(2, value); }
void VolumeWidget::onPreturbation_s3_Changed(double value) { setPerturbation(3, value); }

// These four buttons write nothing to the preset and go through no editPreset; each only raises
// its request flag for the render loop to act on.
void VolumeWidget::onSaveMask1Data() { g_RenderingStatus.m_SaveMask1.raise(); }
void VolumeWidget::onSaveMask2Data() { g_RenderingStatus.m_SaveMask2.raise(); }
void VolumeWidget::onCreateGeneratedVolume() { g_RenderingStatus.m_CreateGeneratedVolume.raise(); }
void VolumeWidget::onDestroyGeneratedVolume() { g_RenderingStatus.m_DestroyGeneratedVolume.raise(); }

}  // namespace MorvaneGUI
