/*
 * Builds the medical-shape page from the scene description's mesh and sphere group lists and
 * carries edits back into them. The constructor builds the mesh part, then the sphere part; each
 * part shows its stored values before it connects any slot, so building writes nothing back.
 * Selection slots only refresh the controls quietly from selectedMeshGroup and the current
 * instance index. Value slots go through editMeshGroup or editSphereGroup, which write through
 * editPreset, set the group's changed mark and raise one rendering flag. The six transform slots
 * of each part sit in two static tables in enum order, so index i of a setter array, of a slot
 * table and of TransformComponent all name the same component.
 */
#include "MorvaneGUI/Shape/MedicalShapeWidget.h"

#include <QVBoxLayout>

#include <initializer_list>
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

using MorvaneAlgorithm::MedicalMeshDataPresetGroup;
using MorvaneAlgorithm::MedicalSphereDataPresetGroup;
using MorvaneAlgorithm::SurfaceInitialTransform;

// The edge-mode button of a stored mode: "OnlyEdge" 1 and "MeshAndEdge" 2 in any
// letter case, anything else "OnlyMesh" 0.
int edgeModeIndex(const std::string& mode) {
    if (MorvaneAlgorithm::stringEquals(mode, "OnlyEdge", false)) return 1;
    if (MorvaneAlgorithm::stringEquals(mode, "MeshAndEdge", false)) return 2;
    // Unknown or empty modes fall back to 0, so the index always lies in 0..2 and can index the
    // three-button array in showEdgeMode.
    return 0;
}

// Inverse of edgeModeIndex for the button index the edge-mode setter reports; any other state
// writes "OnlyMesh", so a stored mode written here is always one of the three names.
const char* edgeModeName(int state) {
    switch (state) {
        case 1: return "OnlyEdge";
        case 2: return "MeshAndEdge";
        default: return "OnlyMesh";
    }
}

// prefix + "0", prefix + "1", ...: one item per entry.
QList<QString> numberedNames(const QString& prefix, size_t count) {
    QList<QString> names;
    // A count of 0 gives an empty list; a count of 3 with prefix "MedicalMesh" gives MedicalMesh0,
    // MedicalMesh1, MedicalMesh2.
    for (size_t i = 0; i < count; ++i) names.push_back(prefix + QString::number(i));
    return names;
}

// Reads the stored value that a component's setter shows; only x and y of the rotation are kept.
float component(const SurfaceInitialTransform& t, MedicalShapeWidget::TransformComponent c) {
    switch (c) {
        case MedicalShapeWidget::RotateX: return t.RotateXY.x;
        case MedicalShapeWidget::RotateY: return t.RotateXY.y;
        case MedicalShapeWidget::TranslateX: return t.Translate.x;
        case MedicalShapeWidget::TranslateY: return t.Translate.y;
        case MedicalShapeWidget::TranslateZ: return t.Translate.z;
        case MedicalShapeWidget::Scale: break;
    }
    // Scale, and any value outside the enum, returns Scale.x, which stands for the uniform scale
    // that setComponent writes.
    return t.Scale.x;
}

// The scale is uniform: one value sets all three components.
void setComponent(SurfaceInitialTransform& t, MedicalShapeWidget::TransformComponent c, float v) {
    // Edits one component in place; a value outside the enum changes nothing. Example: Scale with
    // 2.5 stores (2.5, 2.5, 2.5).
    switch (c) {
        case MedicalShapeWidget::RotateX: t.RotateXY.x = v; return;
        case MedicalShapeWidget::RotateY: t.RotateXY.y = v; return;
        case MedicalShapeWidget::TranslateX: t.Translate.x = v; return;
        case MedicalShapeWidget::TranslateY: t.Translate.y = v; return;
        case MedicalShapeWidget::TranslateZ: t.Translate.z = v; return;
        case MedicalShapeWidget::Scale: t.Scale = make_float3(v, v, v); return;
    }
}

}  // namespace

// Indexed by TransformComponent. Entry i is connected to the i-th mesh transform setter and kept
// quiet on it, so this order must match the enum and the names in buildTransformGroup.
const std::array<MedicalShapeWidget::ValueSlot, 6> MedicalShapeWidget::kMeshTransformSlots = {
    &MedicalShapeWidget::onMedicalMeshRotateXChanged,    &MedicalShapeWidget::onMedicalMeshRotateYChanged,
    &MedicalShapeWidget::onMedicalMeshTranslateXChanged, &MedicalShapeWidget::onMedicalMeshTranslateYChanged,
    &MedicalShapeWidget::onMedicalMeshTranslateZChanged, &MedicalShapeWidget::onMedicalMeshScaleChanged};

// The sphere counterpart, in the same order.
const std::array<MedicalShapeWidget::ValueSlot, 6> MedicalShapeWidget::kSphereTransformSlots = {
    &MedicalShapeWidget::onMedicalSphereRotateXChanged,    &MedicalShapeWidget::onMedicalSphereRotateYChanged,
    &MedicalShapeWidget::onMedicalSphereTranslateXChanged, &MedicalShapeWidget::onMedicalSphereTranslateYChanged,
    &MedicalShapeWidget::onMedicalSphereTranslateZChanged, &MedicalShapeWidget::onMedicalSphereScaleChanged};

MedicalShapeWidget::MedicalShapeWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    setTitle(QStringLiteral("Medical Shape"));
    m_MainLayout = new QVBoxLayout(this);
    // The mesh part comes first, so its groups sit above the sphere groups in m_MainLayout. Each
    // part adds nothing when the description has no data for it.
    buildMeshGroups();
    buildSphereGroups();
}

// ---- building: every control shows its value before it is connected ----

MedicalShapeWidget::TransformSetters MedicalShapeWidget::buildTransformGroup(QGroupBox*& group) {
    // Adds the group to m_MainLayout, so it lands below whatever was added before it.
    QVBoxLayout* layout = addGroupBox(m_MainLayout, group, QStringLiteral("Transform"));
    const QString names[6] = {QStringLiteral("Rotate-X"),    QStringLiteral("Rotate-Y"),
                              QStringLiteral("Translate-X"), QStringLiteral("Translate-Y"),
                              QStringLiteral("Translate-Z"), QStringLiteral("Scale")};
    // Ranges in enum order: rotations ±180, translations ±500, scale from 0.01 to 100, so the
    // lowest scale offered is 0.01.
    const float minimum[6] = {-180.0f, -180.0f, -500.0f, -500.0f, -500.0f, 0.01f};
    const float maximum[6] = {180.0f, 180.0f, 500.0f, 500.0f, 500.0f, 100.0f};
    TransformSetters setters{};
    for (size_t i = 0; i < setters.size(); ++i) {
        setters[i] = new FloatSetter(nullptr, names[i], minimum[i], maximum[i], 0.5f);
        layout->addWidget(setters[i]);
    }
    return setters;
}

void MedicalShapeWidget::connectTransformSetters(const TransformSetters& setters,
                                                 const std::array<ValueSlot, 6>& valueSlots) {
    // Called after the setters have been shown, so the first displayed values never reach the
    // slots.
    for (size_t i = 0; i < setters.size(); ++i) connect(setters[i], &FloatSetter::signal_valueChanged, this, valueSlots[i]);
}

void MedicalShapeWidget::buildMeshGroups() {
    const std::vector<MedicalMeshDataPresetGroup>& groups = m_ScenePreset->m_MedicalMeshDataPresetGroups;
    // Without mesh groups the page gets no mesh controls. Every mesh pointer stays null, and
    // selectedMeshGroup then returns null.
    if (groups.empty()) return;
    // The first group is current after building, matching groupNames.front() as the combo's
    // current item.
    const MedicalMeshDataPresetGroup& first = groups.front();

    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_MeshSettingGroup, QStringLiteral("Medical Mesh Setting"));
    const QList<QString> groupNames = numberedNames(QStringLiteral("MedicalMesh"), groups.size());
    m_MedicalMeshNumberSetter = new ComboBoxSetWidget(nullptr, QStringLiteral("Medical Mesh Number"), groupNames,
                                                      groupNames, groupNames.front());
    // Built over one blank item, which showInstanceItems replaces: a list setter
    // cannot be built empty without reporting a missing current item.
    m_MedicalInstantiationSetter = new ComboBoxSetWidget(nullptr, QStringLiteral("Medical Instantiation"),
                                                         {QString()}, {QString()}, QString());
    // Fills the instance list from the first group while nothing is connected yet.
    showInstanceItems(first.initialTransform.size());
    m_EdgeModeSetter = new ThreeChooseOneSetter(nullptr, QStringLiteral("Only Mesh"), QStringLiteral("Only Edge"),
                                                QStringLiteral("Mesh And Edge"));
    showEdgeMode(first);
    const float edgeColor[3] = {first.edgeColor.x, first.edgeColor.y, first.edgeColor.z};
    m_EdgeColorSetter = new RGBSetter(nullptr, QStringLiteral("Edge Color"), edgeColor, 3);
    // Edge width is offered from 1 to 100.
    m_EdgeWidthSetter = new FloatSetter(nullptr, QStringLiteral("Edge Width"), 1.0f, 100.0f);
    m_EdgeWidthSetter->setValue(first.edgeWidth);
    m_ShowMeshSetter = new SingleSelectedSetter(nullptr, QStringLiteral("Show Mesh"), first.show);
    for (QWidget* setter : std::initializer_list<QWidget*>{m_MedicalMeshNumberSetter, m_MedicalInstantiationSetter,
                                                           m_EdgeModeSetter, m_EdgeColorSetter, m_EdgeWidthSetter,
                                                           m_ShowMeshSetter}) {
        layout->addWidget(setter);
    }

    // Built after the settings group so it appears below it. showMeshInstance needs these setters
    // and the filled instance list, so both must exist before the call.
    m_MeshTransformSetters = buildTransformGroup(m_MeshTransformGroup);
    showMeshInstance();

    // Connections come last so that the initial values shown above reach no slot.
    connect(m_MedicalMeshNumberSetter, &ComboBoxSetWidget::onComboBoxChanged, this,
            &MedicalShapeWidget::onMedicalMeshNumberSelectChanged);
    connect(m_MedicalInstantiationSetter, &ComboBoxSetWidget::onComboBoxChanged, this,
            &MedicalShapeWidget::onMedicalMeshInstantiationNumberSelectChanged);
    connect(m_EdgeModeSetter, &ThreeChooseOneSetter::signal_valueChanged, this,
            &MedicalShapeWidget::onRenderingMedicalMeshEdgeModeChanged);
    connect(m_EdgeColorSetter, &RGBSetter::signal_valueChanged, this, &MedicalShapeWidget::onEdgeColorChanged);
    connect(m_EdgeWidthSetter, &FloatSetter::signal_valueChanged, this, &MedicalShapeWidget::onEdgeWidthChanged);
    connect(m_ShowMeshSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &MedicalShapeWidget::onShowMedicalMeshChanged);
    connectTransformSetters(m_MeshTransformSetters, kMeshTransformSlots);
}

void MedicalShapeWidget::buildSphereGroups() {
    // Only the first sphere group is shown and edited; without any sphere group the page has no
    // sphere part.
    const MedicalSphereDataPresetGroup* group = firstSphereGroup();
    if (group == nullptr) return;
    if (!group->MedicalSphereData.empty()) {
        QVBoxLayout* layout =
            addGroupBox(m_MainLayout, m_SphereSettingGroup, QStringLiteral("Medical Sphere Setting"));
        // The box opens at the first single sphere's visible value, while a press writes the
        // group's show (see showSpheres).
        m_ShowSphereSetter = new SingleSelectedSetter(nullptr, QStringLiteral("Show Sphere"),
                                                      group->MedicalSphereData.front().visible);
        layout->addWidget(m_ShowSphereSetter);
        connect(m_ShowSphereSetter, &SingleSelectedSetter::signal_valueChanged, this,
                &MedicalShapeWidget::onShowMedicalSphereChanged);
    }
    if (!group->MedicalSphereArrayData.empty()) {
        QVBoxLayout* layout =
            addGroupBox(m_MainLayout, m_SphereArraySettingGroup, QStringLiteral("Medical Sphere Array Setting"));
        m_ShowSphereArraySetter = new SingleSelectedSetter(nullptr, QStringLiteral("Show Sphere"),
                                                           group->MedicalSphereArrayData.front().visible);
        layout->addWidget(m_ShowSphereArraySetter);
        connect(m_ShowSphereArraySetter, &SingleSelectedSetter::signal_valueChanged, this,
                &MedicalShapeWidget::onShowMedicalSphereArrayChanged);
    }
    // With neither list filled there is no transform group, and m_SphereTransformSetters stay
    // null; no sphere slot is connected then.
    if (m_ShowSphereSetter == nullptr && m_ShowSphereArraySetter == nullptr) return;
    m_SphereTransformSetters = buildTransformGroup(m_SphereTransformGroup);
    // The group's own transform always exists, so these setters are shown enabled.
    showTransform(m_SphereTransformSetters, kSphereTransformSlots, &group->initialTransform);
    connectTransformSetters(m_SphereTransformSetters, kSphereTransformSlots);
}

// ---- the selected records ----

MedicalMeshDataPresetGroup* MedicalShapeWidget::selectedMeshGroup() const {
    // Null when buildMeshGroups found no groups.
    if (m_MedicalMeshNumberSetter == nullptr) return nullptr;
    std::vector<MedicalMeshDataPresetGroup>& groups = m_ScenePreset->m_MedicalMeshDataPresetGroups;
    // The combo index may be -1 (no current item), so it is range-checked before use.
    const int index = m_MedicalMeshNumberSetter->m_CurrentIndex;
    if (index < 0 || static_cast<size_t>(index) >= groups.size()) return nullptr;
    // Points into the vector, so it stays valid only while the list is not resized.
    return &groups[static_cast<size_t>(index)];
}

MedicalSphereDataPresetGroup* MedicalShapeWidget::firstSphereGroup() const {
    std::vector<MedicalSphereDataPresetGroup>& groups = m_ScenePreset->m_MedicalSphereDataPresetGroups;
    return groups.empty() ? nullptr : &groups.front();
}

// ---- quiet refreshes ----

void MedicalShapeWidget::showEdgeMode(const MedicalMeshDataPresetGroup& group) {
    // Order matches edgeModeIndex: 0 Only Mesh, 1 Only Edge, 2 Mesh And Edge.
    QRadioButton* const buttons[3] = {&m_EdgeModeSetter->m_RadioButton1, &m_EdgeModeSetter->m_RadioButton2,
                                      &m_EdgeModeSetter->m_RadioButton3};
    QRadioButton* button = buttons[edgeModeIndex(group.renderingMeshEdgeMode)];
    // Checked quietly so that showing a stored mode does not write it back through
    // onRenderingMedicalMeshEdgeModeChanged.
    quietRefresh(m_EdgeModeSetter, &ThreeChooseOneSetter::signal_valueChanged, this,
                 &MedicalShapeWidget::onRenderingMedicalMeshEdgeModeChanged, [button] { button->setChecked(true); });
}

// "Instantiation0", "Instantiation1", ... with the first current; an empty list
// for a group without instances.
void MedicalShapeWidget::showInstanceItems(size_t count) {
    ComboBoxSetWidget* setter = m_MedicalInstantiationSetter;
    const QList<QString> names = numberedNames(QStringLiteral("Instantiation"), count);
    // Kept quiet so that refilling the list does not run the instance slot; the callers show the
    // instance themselves afterwards.
    quietRefresh(setter, &ComboBoxSetWidget::onComboBoxChanged, this,
                 &MedicalShapeWidget::onMedicalMeshInstantiationNumberSelectChanged, [&] {
                     // setItems would report the missing first item of an empty list.
                     if (names.isEmpty()) {
                         setter->m_ComboBox.clear();
                     } else {
                         setter->setItems(names, names, names.front());
                     }
                 });
}

void MedicalShapeWidget::showTransform(const TransformSetters& setters, const std::array<ValueSlot, 6>& valueSlots,
                                       const SurfaceInitialTransform* transform) {
    for (size_t i = 0; i < setters.size(); ++i) {
        FloatSetter* setter = setters[i];
        // No instance: each value is cleared quietly and the setter disabled, so no edit can
        // target a missing instance.
        if (transform == nullptr) {
            quietRefresh(setter, &FloatSetter::signal_valueChanged, this, valueSlots[i],
                         [setter] { setter->m_SpinBox.clear(); });
            setter->setEnabled(false);
            continue;
        }
        // The cast relies on i following TransformComponent order; valueSlots[i] is kept from
        // writing the shown value back.
        showQuietly(setter, this, valueSlots[i], component(*transform, static_cast<TransformComponent>(i)));
        setter->setEnabled(true);
    }
}

void MedicalShapeWidget::showMeshInstance() {
    const MedicalMeshDataPresetGroup* group = selectedMeshGroup();
    const int index = m_MedicalInstantiationSetter->m_CurrentIndex;
    const SurfaceInitialTransform* instance = nullptr;
    // An empty instance list gives index -1, and a group without instances fails the size check;
    // both leave instance null, and the setters end up empty and disabled.
    if (group != nullptr && index >= 0 && static_cast<size_t>(index) < group->initialTransform.size()) {
        instance = &group->initialTransform[static_cast<size_t>(index)];
    }
    showTransform(m_MeshTransformSetters, kMeshTransformSlots, instance);
}

// ---- selection: shows the record, writes nothing ----

void MedicalShapeWidget::onMedicalMeshNumberSelectChanged() {
    const MedicalMeshDataPresetGroup* group = selectedMeshGroup();
    // A missing group leaves the controls as they are.
    if (group == nullptr) return;
    showEdgeMode(*group);
    showInstanceItems(group->initialTransform.size());
    // Called directly because showInstanceItems refreshed the list quietly. This puts the new
    // group's first instance, or empty disabled setters, into the transform group.
    onMedicalMeshInstantiationNumberSelectChanged();
    const float edgeColor[3] = {group->edgeColor.x, group->edgeColor.y, group->edgeColor.z};
    // The colour goes in as a pointer to three floats, the form onEdgeColorChanged receives.
    showQuietly(m_EdgeColorSetter, this, &MedicalShapeWidget::onEdgeColorChanged, &edgeColor[0]);
    showQuietly(m_EdgeWidthSetter, this, &MedicalShapeWidget::onEdgeWidthChanged, group->edgeWidth);
    quietRefresh(m_ShowMeshSetter, &SingleSelectedSetter::signal_valueChanged, this,
                 &MedicalShapeWidget::onShowMedicalMeshChanged,
                 [&] { m_ShowMeshSetter->m_CheckBox.setChecked(group->show); });
}

// Only re-reads the selection: it takes no lock and raises no flag.
void MedicalShapeWidget::onMedicalMeshInstantiationNumberSelectChanged() { showMeshInstance(); }

// ---- edits: record and changed mark under the edit lock, then the flag ----

void MedicalShapeWidget::editMeshGroup(const std::function<void(MedicalMeshDataPresetGroup&)>& write,
                                       ChangeFlag RenderingStatus::*flag) {
    // The group comes from the selection at the moment of the edit, taken before editPreset runs.
    MedicalMeshDataPresetGroup* group = selectedMeshGroup();
    if (group == nullptr) return;
    // The write and the changed mark share one lambda, so they happen together under the lock and
    // a reader of the mark finds the new value with it.
    editPreset(*m_ScenePreset, g_RenderingStatus.*flag, [&] {
        write(*group);
        group->changed = true;
    });
}

void MedicalShapeWidget::editMeshInstance(TransformComponent component, double value) {
    const MedicalMeshDataPresetGroup* group = selectedMeshGroup();
    const int index = m_MedicalInstantiationSetter->m_CurrentIndex;
    // Checked before editMeshGroup, so a missing instance skips the edit entirely: no write, no
    // changed mark, no flag.
    if (group == nullptr || index < 0 || static_cast<size_t>(index) >= group->initialTransform.size()) return;
    editMeshGroup(
        [&](MedicalMeshDataPresetGroup& g) {
            // The spin box's double is stored as a float into the instance selected at the check
            // above.
            setComponent(g.initialTransform[static_cast<size_t>(index)], component, static_cast<float>(value));
        },
        &RenderingStatus::m_MedicalShapeTransformChanged);
}

void MedicalShapeWidget::editSphereGroup(const std::function<void(MedicalSphereDataPresetGroup&)>& write,
                                         ChangeFlag RenderingStatus::*flag) {
    MedicalSphereDataPresetGroup* group = firstSphereGroup();
    if (group == nullptr) return;
    // Same pattern as editMeshGroup, applied to the first sphere group.
    editPreset(*m_ScenePreset, g_RenderingStatus.*flag, [&] {
        write(*group);
        group->changed = true;
    });
}

void MedicalShapeWidget::editSphereTransform(TransformComponent component, double value) {
    // Edits the group's single transform; the spheres have no placement of their own here.
    editSphereGroup(
        [&](MedicalSphereDataPresetGroup& g) { setComponent(g.initialTransform, component, static_cast<float>(value)); },
        &RenderingStatus::m_MedicalShapeTransformChanged);
}

// Each value slot forwards its own component; together, in this order, they make up
// kMeshTransformSlots.
void MedicalShapeWidget::onMedicalMeshRotateXChanged(double value) { editMeshInstance(RotateX, value); }
void MedicalShapeWidget::onMedicalMeshRotateYChanged(double value) { editMeshInstance(RotateY, value); }
void MedicalShapeWidget::onMedicalMeshTranslateXChanged(double value) { editMeshInstance(TranslateX, value); }
void MedicalShapeWidget::onMedicalMeshTranslateYChanged(double value) { editMeshInstance(TranslateY, value); }
void MedicalShapeWidget::onMedicalMeshTranslateZChanged(double value) { editMeshInstance(TranslateZ, value); }
void MedicalShapeWidget::onMedicalMeshScaleChanged(double value) { editMeshInstance(Scale, value); }

void MedicalShapeWidget::onRenderingMedicalMeshEdgeModeChanged(int state) {
    // Display edits raise m_MedicalMeshDisplayChanged rather than the transform flag.
    editMeshGroup([&](MedicalMeshDataPresetGroup& g) { g.renderingMeshEdgeMode = edgeModeName(state); },
                  &RenderingStatus::m_MedicalMeshDisplayChanged);
}

void MedicalShapeWidget::onEdgeColorChanged(const float* color) {
    // Reads exactly three floats from color.
    editMeshGroup([&](MedicalMeshDataPresetGroup& g) { g.edgeColor = make_float3(color[0], color[1], color[2]); },
                  &RenderingStatus::m_MedicalMeshDisplayChanged);
}

void MedicalShapeWidget::onEdgeWidthChanged(double value) {
    editMeshGroup([&](MedicalMeshDataPresetGroup& g) { g.edgeWidth = static_cast<float>(value); },
                  &RenderingStatus::m_MedicalMeshDisplayChanged);
}

void MedicalShapeWidget::onShowMedicalMeshChanged(bool show) {
    editMeshGroup([&](MedicalMeshDataPresetGroup& g) { g.show = show; },
                  &RenderingStatus::m_MedicalMeshDisplayChanged);
}

// Both boxes switch the whole group, so each follows the other quietly.
void MedicalShapeWidget::showSpheres(bool show) {
    // Writes the group's show only; the per-entry visible values that the boxes opened at stay as
    // stored.
    editSphereGroup([&](MedicalSphereDataPresetGroup& g) { g.show = show; },
                    &RenderingStatus::m_MedicalSphereDisplayChanged);
}

void MedicalShapeWidget::onShowMedicalSphereChanged(bool show) {
    // Without a sphere group there is nothing to switch.
    if (firstSphereGroup() == nullptr) return;
    if (m_ShowSphereArraySetter != nullptr) {
        // The other box is set quietly, so its slot does not run: there is no second write and no
        // back-and-forth between the two boxes.
        quietRefresh(m_ShowSphereArraySetter, &SingleSelectedSetter::signal_valueChanged, this,
                     &MedicalShapeWidget::onShowMedicalSphereArrayChanged,
                     [&] { m_ShowSphereArraySetter->m_CheckBox.setChecked(show); });
    }
    // One write covers both the single spheres and the sphere array.
    showSpheres(show);
}

void MedicalShapeWidget::onShowMedicalSphereArrayChanged(bool show) {
    // Mirror of onShowMedicalSphereChanged, with the roles of the two boxes swapped.
    if (firstSphereGroup() == nullptr) return;
    if (m_ShowSphereSetter != nullptr) {
        quietRefresh(m_ShowSphereSetter, &SingleSelectedSetter::signal_valueChanged, this,
                     &MedicalShapeWidget::onShowMedicalSphereChanged,
                     [&] { m_ShowSphereSetter->m_CheckBox.setChecked(show); });
    }
    showSpheres(show);
}

// Sphere value slots in kSphereTransformSlots order; each edits the group's transform and raises
// m_MedicalShapeTransformChanged.
void MedicalShapeWidget::onMedicalSphereRotateXChanged(double value) { editSphereTransform(RotateX, value); }
void MedicalShapeWidget::onMedicalSphereRotateYChanged(double value) { editSphereTransform(RotateY, value); }
void MedicalShapeWidget::onMedicalSphereTranslateXChanged(double value) { editSphereTransform(TranslateX, value); }
void MedicalShapeWidget::onMedicalSphereTranslateYChanged(double value) { editSphereTransform(TranslateY, value); }
void MedicalShapeWidget::onMedicalSphereTranslateZChanged(double value) { editSphereTransform(TranslateZ, value); }
void MedicalShapeWidget::onMedicalSphereScaleChanged(double value) { editSphereTransform(Scale, value); }

}  // namespace MorvaneGUI
