#pragma once
// The medical-shape page of the "Shape Settings" dock: how the medical mesh groups
// and the first medical sphere group are drawn and placed while the scene renders.
//
// Mesh groups: "Medical Mesh Number" picks the group and "Medical Instantiation"
// one of its instances (placements); the edge mode, edge colour, edge width and
// show switch apply to the group, the six "Transform" setters to the instance.
// Spheres: the two "Show Sphere" boxes (single spheres, sphere array) switch the
// whole group and follow each other; the sphere "Transform" places the group.
//
// An edit writes the record under the scene's edit lock, marks the group changed
// (the scene updates apply only changed groups) and raises one flag: transforms
// m_MedicalShapeTransformChanged, mesh display m_MedicalMeshDisplayChanged, sphere
// display m_MedicalSphereDisplayChanged. Choosing a group or an instance only shows
// its values, by quiet refresh; it writes and raises nothing. A selected group
// without instances leaves the six mesh transform setters empty and disabled.
//
// Which groups the page has is decided when it is built; later changes of the
// scene's lists are not shown.
#include <QGroupBox>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

class QVBoxLayout;

namespace MorvaneAlgorithm {
struct MedicalMeshDataPresetGroup;
struct MedicalSphereDataPresetGroup;
struct ScenePreset;
struct SurfaceInitialTransform;
}  // namespace MorvaneAlgorithm

namespace MorvaneGUI {

class ChangeFlag;
class ComboBoxSetWidget;
class FloatSetter;
class RGBSetter;
class RenderingStatus;
class SingleSelectedSetter;
class ThreeChooseOneSetter;

class MedicalShapeWidget : public QGroupBox {
    Q_OBJECT

public:
    MedicalShapeWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    // The six setters of a "Transform" group, in layout order.
    enum TransformComponent : size_t { RotateX, RotateY, TranslateX, TranslateY, TranslateZ, Scale };
    using TransformSetters = std::array<FloatSetter*, 6>;

    QVBoxLayout* m_MainLayout = nullptr;

    // Null without mesh groups.
    QGroupBox* m_MeshSettingGroup = nullptr;
    ComboBoxSetWidget* m_MedicalMeshNumberSetter = nullptr;
    ComboBoxSetWidget* m_MedicalInstantiationSetter = nullptr;
    ThreeChooseOneSetter* m_EdgeModeSetter = nullptr;
    RGBSetter* m_EdgeColorSetter = nullptr;
    FloatSetter* m_EdgeWidthSetter = nullptr;
    SingleSelectedSetter* m_ShowMeshSetter = nullptr;
    QGroupBox* m_MeshTransformGroup = nullptr;
    TransformSetters m_MeshTransformSetters{};

    // Null unless the first sphere group has a sphere, a sphere array, either.
    QGroupBox* m_SphereSettingGroup = nullptr;
    SingleSelectedSetter* m_ShowSphereSetter = nullptr;
    QGroupBox* m_SphereArraySettingGroup = nullptr;
    SingleSelectedSetter* m_ShowSphereArraySetter = nullptr;
    QGroupBox* m_SphereTransformGroup = nullptr;
    TransformSetters m_SphereTransformSetters{};

private slots:
    void onMedicalMeshNumberSelectChanged();
    void onMedicalMeshInstantiationNumberSelectChanged();
    void onMedicalMeshRotateXChanged(double value);
    void onMedicalMeshRotateYChanged(double value);
    void onMedicalMeshTranslateXChanged(double value);
    void onMedicalMeshTranslateYChanged(double value);
    void onMedicalMeshTranslateZChanged(double value);
    void onMedicalMeshScaleChanged(double value);
    void onRenderingMedicalMeshEdgeModeChanged(int state);
    void onEdgeColorChanged(const float* color);
    void onEdgeWidthChanged(double value);
    void onShowMedicalMeshChanged(bool show);
    void onShowMedicalSphereChanged(bool show);
    void onShowMedicalSphereArrayChanged(bool show);
    void onMedicalSphereRotateXChanged(double value);
    void onMedicalSphereRotateYChanged(double value);
    void onMedicalSphereTranslateXChanged(double value);
    void onMedicalSphereTranslateYChanged(double value);
    void onMedicalSphereTranslateZChanged(double value);
    void onMedicalSphereScaleChanged(double value);

private:
    using ValueSlot = void (MedicalShapeWidget::*)(double);
    static const std::array<ValueSlot, 6> kMeshTransformSlots;
    static const std::array<ValueSlot, 6> kSphereTransformSlots;

    void buildMeshGroups();
    void buildSphereGroups();
    // A "Transform" group with its six setters, not yet showing a value.
    TransformSetters buildTransformGroup(QGroupBox*& group);
    void connectTransformSetters(const TransformSetters& setters, const std::array<ValueSlot, 6>& valueSlots);

    // The selected mesh group, the first sphere group; null when there is none.
    MorvaneAlgorithm::MedicalMeshDataPresetGroup* selectedMeshGroup() const;
    MorvaneAlgorithm::MedicalSphereDataPresetGroup* firstSphereGroup() const;

    // Quiet refreshes of the mesh page from the selected group and instance.
    void showEdgeMode(const MorvaneAlgorithm::MedicalMeshDataPresetGroup& group);
    void showInstanceItems(size_t count);
    void showMeshInstance();
    // Shows `transform` in the six setters; a null transform leaves them empty and
    // disabled.
    void showTransform(const TransformSetters& setters, const std::array<ValueSlot, 6>& valueSlots,
                       const MorvaneAlgorithm::SurfaceInitialTransform* transform);

    // Writes the selected mesh group (and, for an instance edit, its selected
    // instance, skipping the edit when there is none), marks it changed under the
    // edit lock and raises `flag`.
    void editMeshGroup(const std::function<void(MorvaneAlgorithm::MedicalMeshDataPresetGroup&)>& write,
                       ChangeFlag RenderingStatus::*flag);
    void editMeshInstance(TransformComponent component, double value);
    // The same for the first sphere group; nothing without one.
    void editSphereGroup(const std::function<void(MorvaneAlgorithm::MedicalSphereDataPresetGroup&)>& write,
                         ChangeFlag RenderingStatus::*flag);
    void editSphereTransform(TransformComponent component, double value);
    void showSpheres(bool show);

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
