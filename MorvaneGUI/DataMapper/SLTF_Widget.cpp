/*
 * Builds the page for one transfer-function preset: the graph view on top, then a scrolling group
 * of per-node property setters, then a group with the global density scale. Two constant tables
 * describe the colour and scalar properties (presence flag, shading flag, dirty flag, names, value
 * array, slot), and the setters are created, shown, loaded and routed by walking these tables.
 * Every edit, from a setter or from the graph, ends in finishEdit. finishEdit writes the preset
 * and sets dirty flags under the edit lock, refreshes the affected colour bar, raises the
 * rendering status flags and emits setSLTFChanged. The graph's node-index signal picks which node
 * the setters show and edit.
 */
#include "MorvaneGUI/DataMapper/SLTF_Widget.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Volume/MedicalVolumeDataPreset.h"
#include "MorvaneGUI/DataMapper/SLTF_GraphicsView.h"
#include "MorvaneGUI/Utility/QuietRefresh.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {

using MorvaneAlgorithm::SLTF_Preset;
using MorvaneAlgorithm::SltfDirty;
using MorvaneAlgorithm::SltfHas;
using MorvaneAlgorithm::SltfShading;

// The setters in the order they are created and laid out: the colours first.
const SLTF_Widget::ColorProperty SLTF_Widget::kColorProperties[5] = {
    {SltfHas::Emission, SltfShading::Emission, SltfDirty::Emission, "Emission", "Emission", &SLTF_Preset::Emission,
     &SLTF_Widget::onEmissionChanged},
    {SltfHas::Absorption, SltfShading::Absorption, SltfDirty::Absorption, "Absorption", "Absorption",
     &SLTF_Preset::Absorption, &SLTF_Widget::onAbsorptionChanged},
    {SltfHas::Scattering, SltfShading::Scattering, SltfDirty::Scattering, "Scattering", "Scattering",
     &SLTF_Preset::Scattering, &SLTF_Widget::onScatteringChanged},
    {SltfHas::Diffuse, SltfShading::Diffuse, SltfDirty::Diffuse, "Diffuse", "Diffuse", &SLTF_Preset::Diffuse,
     &SLTF_Widget::onDiffuseChanged},
    {SltfHas::Specular, SltfShading::Specular, SltfDirty::Specular, "Specular", "Specular", &SLTF_Preset::Specular,
     &SLTF_Widget::onSpecularChanged},
};

// Each row's minimum, maximum and step set its FloatSetter's range. DensityScale runs from 0 to 10
// in steps of 0.1, HG_Phase from -1 to 1, and the others from 0 to 1 in steps of 0.01.
const SLTF_Widget::ScalarProperty SLTF_Widget::kScalarProperties[4] = {
    {SltfHas::Roughness, SltfShading::Roughness, SltfDirty::Roughness, "Roughness", "Roughness", 0.0f, 1.0f, 0.01f,
     &SLTF_Preset::Roughness, &SLTF_Widget::onRoughnessChanged},
    {SltfHas::Metallic, SltfShading::Metallic, SltfDirty::Metallic, "Metallic", "Metallic", 0.0f, 1.0f, 0.01f,
     &SLTF_Preset::Metallic, &SLTF_Widget::onMetallicChanged},
    {SltfHas::DensityScale, SltfShading::DensityScale, SltfDirty::DensityScale, "DensityScale", "DensityScale", 0.0f,
     10.0f, 0.1f, &SLTF_Preset::DensityScale, &SLTF_Widget::onDensityScaleChanged},
    {SltfHas::HG_Phase, SltfShading::HG_Phase, SltfDirty::HG_Phase, "HG Phase", "HG_Phase", -1.0f, 1.0f, 0.01f,
     &SLTF_Preset::HG_Phase, &SLTF_Widget::onHG_PhaseChanged},
};

namespace {

// Passed to finishEdit as the dirty index to set allDirty instead of one propertyDirty entry.
constexpr int kAllDirty = -1;

// Bins of the flat histogram shown for a channel without one; with the maximum
// 100 they fill a fifth of the plot height.
constexpr int kFlatBinCount = 256;
constexpr float kFlatBinValue = 20.0f;
constexpr float kFlatMaximum = 100.0f;

template <typename Edit>
void underEditLock(std::mutex* mutex, Edit&& edit) {
    // Works like the graph's lock helper but discards the edit's result.
    if (mutex == nullptr) {
        edit();
        return;
    }
    std::lock_guard<std::mutex> lock(*mutex);
    edit();
}

}  // namespace

SLTF_Widget::SLTF_Widget(QWidget* parent, SLTF_Preset* preset, MorvaneAlgorithm::MedicalVolumeDataPreset* volumePreset,
                         std::mutex* editMutex)
    : QGroupBox(parent), m_Preset(preset), m_VolumePreset(volumePreset), m_EditMutex(editMutex) {
    // The title names the preset's volume type.
    setTitle(QString::fromStdString(MorvaneAlgorithm::volumeTypeToName(preset->volumeType)) +
             QStringLiteral(" Constant Linear Transfer Function"));
    setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/SLTFWidget.qss")));
    m_Layout = new QVBoxLayout(this);

    // The view is created without a parent; adding it to the layout gives it this widget as
    // parent.
    m_View = new SLTF_GraphicsView(nullptr, preset, editMutex);
    m_Layout->addWidget(m_View);
    connect(m_View, &SLTF_GraphicsView::setSLTFChangedInView, this, &SLTF_Widget::onSLTFChangedInView);
    connect(m_View, &SLTF_GraphicsView::setCurrentNodeIndexChangedInView, this,
            &SLTF_Widget::onCurrentNodeIndexChangedInView);

    // The calls to addScrollGroup stack the graph, the node group and the global group in this
    // order.
    m_NodeContentLayout = addScrollGroup(QStringLiteral("Node Properties"), m_NodeGroup);
    buildPropertySetters();
    // A negative spacing leaves the spacing to the style.
    m_NodeContentLayout->setSpacing(-50);
    // Visibility is set after all setters exist, from the preset's shading flags.
    updatePropertySetters();

    m_GlobalContentLayout = addScrollGroup(QStringLiteral("Global Properties"), m_GlobalGroup);
    buildGlobalProperties();

    // Node 0 is shown first, and the setters hold its values after this call.
    m_CurrentNodeIndex = 0;
    loadNodeValues();
}

QVBoxLayout* SLTF_Widget::addScrollGroup(const QString& title, QGroupBox*& group) {
    group = new QGroupBox(title);
    auto* groupLayout = new QVBoxLayout(group);
    auto* scroll = new QScrollArea;
    // Each group holds a resizable scroll area, capped at 500 pixels, around a content widget. The
    // returned content layout receives the setters, and the group pointer is written into the
    // caller's member.
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(500);
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    scroll->setWidget(content);
    groupLayout->addWidget(scroll);
    m_Layout->addWidget(group);
    return contentLayout;
}

void SLTF_Widget::buildPropertySetters() {
    // Each setter starts hidden; updatePropertySetters shows the used ones.
    for (size_t i = 0; i < std::size(kColorProperties); ++i) {
        const ColorProperty& p = kColorProperties[i];
        // Absent properties get no setter, and later loops skip their null entries.
        if (!m_Preset->hasProperty[p.has]) continue;
        const float black[3] = {0.0f, 0.0f, 0.0f};
        const std::vector<float3>& values = m_Preset->*p.values;
        // Each colour setter starts at node 0's colour, or at black when the array is empty.
        const float first[3] = {values.empty() ? 0.0f : values[0].x, values.empty() ? 0.0f : values[0].y,
                                values.empty() ? 0.0f : values[0].z};
        auto* setter = new RGBSetter(this, QString::fromLatin1(p.label), values.empty() ? black : first, 3);
        m_NodeContentLayout->addWidget(setter);
        // The row's slot receives every change of this setter.
        connect(setter, &RGBSetter::signal_valueChanged, this, p.slot);
        setter->setVisible(false);
        m_ColorSetters[i] = setter;
    }
    for (size_t i = 0; i < std::size(kScalarProperties); ++i) {
        const ScalarProperty& p = kScalarProperties[i];
        if (!m_Preset->hasProperty[p.has]) continue;
        auto* setter = new FloatSetter(this, QString::fromLatin1(p.label), p.minimum, p.maximum, p.step);
        m_NodeContentLayout->addWidget(setter);
        connect(setter, &FloatSetter::signal_valueChanged, this, p.slot);
        setter->setVisible(false);
        m_ScalarSetters[i] = setter;
    }
}

void SLTF_Widget::buildGlobalProperties() {
    // Only a preset with a global density scale gets this setter; otherwise the global group stays
    // empty.
    if (!m_Preset->hasProperty[SltfHas::GlobalDensityScale]) return;
    m_GlobalDensityScaleSetter = new FloatSetter(this, QStringLiteral("Density Scale"), 0.1f, 10.0f, 0.1f);
    // The value is shown before the setter is connected, so showing it writes nothing.
    m_GlobalDensityScaleSetter->setValue(m_Preset->GlobalDensityScale);
    m_GlobalContentLayout->addWidget(m_GlobalDensityScaleSetter);
    connect(m_GlobalDensityScaleSetter, &FloatSetter::signal_valueChanged, this,
            &SLTF_Widget::onGlobalDensityScaleChanged);
}

void SLTF_Widget::updatePropertySetters() {
    for (size_t i = 0; i < std::size(kColorProperties); ++i) {
        if (m_ColorSetters[i] != nullptr) {
            // A setter is shown exactly when the shading model uses its property; present but
            // unused properties stay hidden.
            m_ColorSetters[i]->setVisible(m_Preset->usedByShading[kColorProperties[i].shading]);
        }
    }
    for (size_t i = 0; i < std::size(kScalarProperties); ++i) {
        if (m_ScalarSetters[i] != nullptr) {
            m_ScalarSetters[i]->setVisible(m_Preset->usedByShading[kScalarProperties[i].shading]);
        }
    }
    // The node group gets 25 pixels per shown property, as counted by the preset.
    m_NodeGroup->setMinimumHeight(m_Preset->CountShownProperties() * 25);
}

void SLTF_Widget::loadNodeValues() {
    // A negative index loads nothing.
    if (m_CurrentNodeIndex < 0) return;
    const auto node = static_cast<size_t>(m_CurrentNodeIndex);
    // Every present property, shown or not. A node without a value in an array
    // keeps the setter as it is.
    for (size_t i = 0; i < std::size(kColorProperties); ++i) {
        RGBSetter* setter = m_ColorSetters[i];
        const std::vector<float3>& values = m_Preset->*kColorProperties[i].values;
        if (setter == nullptr || node >= values.size()) continue;
        const float rgb[3] = {values[node].x, values[node].y, values[node].z};
        setter->setValue(rgb);  // reports nothing
    }
    for (size_t i = 0; i < std::size(kScalarProperties); ++i) {
        FloatSetter* setter = m_ScalarSetters[i];
        const std::vector<float>& values = m_Preset->*kScalarProperties[i].values;
        if (setter == nullptr || node >= values.size()) continue;
        // The spin box rounds and clamps what it shows; with the page's slot cut
        // off, that shown value never goes back into the record.
        const float value = values[node];
        quietRefresh(setter, &FloatSetter::signal_valueChanged, this, kScalarProperties[i].slot,
                     [&] { setter->setValue(value); });
    }
}

// The bins are copied under the edit lock: the render loop writes a reloaded
// volume's histograms into the block under it.
void SLTF_Widget::reloadHistogram() {
    // The preset's volume type serves as the histogram channel index.
    const int channel = m_Preset->volumeType;
    std::vector<float> bins;
    float maximum = 0.0f;
    underEditLock(m_EditMutex, [&] {
        const MorvaneAlgorithm::VolumeHistogram& histogram = m_VolumePreset->Histogram;
        const float* stored = histogram.ChannelBins(channel);
        // A channel without stored bins leaves bins empty.
        if (stored == nullptr) return;
        bins.assign(stored, stored + histogram.BinCount);
        maximum = histogram.Max[static_cast<size_t>(channel)];
    });
    // Empty bins, from a missing channel or a zero bin count, fall back to the flat histogram.
    if (!bins.empty()) {
        m_View->setHistogram(bins.data(), maximum, static_cast<int>(bins.size()));
        return;
    }
    const std::vector<float> flat(kFlatBinCount, kFlatBinValue);
    m_View->setHistogram(flat.data(), kFlatMaximum, kFlatBinCount);
}

void SLTF_Widget::applyShadingModel() {
    // Order matters here. Offsets and height come before relayoutScene, which reads the band
    // height to size the plot region, and the gradients are rebuilt after the bars are laid out.
    updatePropertySetters();
    SLTF_ParameterGradientBarManager* band = m_View->barManager();
    band->computeBarOffsets();
    band->updateHeight();
    m_View->relayoutScene();
    band->refreshBars(QStringLiteral("All"));
    // The whole preset is marked for upload, under the lock like every flag write.
    underEditLock(m_EditMutex, [&] { m_Preset->allDirty = true; });
}

// Returns null for an index not in the table or for a property the preset lacks.
FloatSetter* SLTF_Widget::scalarSetter(int hasIndex) const {
    for (size_t i = 0; i < std::size(kScalarProperties); ++i) {
        if (kScalarProperties[i].has == hasIndex) return m_ScalarSetters[i];
    }
    return nullptr;
}

RGBSetter* SLTF_Widget::colorSetter(int hasIndex) const {
    for (size_t i = 0; i < std::size(kColorProperties); ++i) {
        if (kColorProperties[i].has == hasIndex) return m_ColorSetters[i];
    }
    return nullptr;
}

// Collects the setters in layout order, hidden ones included; layout items without a widget are
// skipped.
QList<QWidget*> SLTF_Widget::propertySetters() const {
    QList<QWidget*> setters;
    for (int i = 0; i < m_NodeContentLayout->count(); ++i) {
        if (QWidget* w = m_NodeContentLayout->itemAt(i)->widget()) setters.append(w);
    }
    return setters;
}

// ---- edits ----

template <typename Write>
void SLTF_Widget::finishEdit(Write&& write, int dirty, const char* bar) {
    // The value and its dirty flag are set in one locked section, so the render loop never sees
    // one without the other.
    underEditLock(m_EditMutex, [&] {
        write();
        if (dirty == kAllDirty) {
            m_Preset->allDirty = true;
        } else {
            m_Preset->propertyDirty[dirty] = true;
        }
    });
    // The bar refresh runs outside the lock, and a null name leaves the bars alone.
    if (bar != nullptr) m_View->barManager()->refreshBars(QString::fromLatin1(bar));
    // Both flags are raised for every edit, including ones that wrote nothing.
    g_RenderingStatus.m_TransferFunctionChanged.raise();
    g_RenderingStatus.m_ResetAccumulation.raise();
    emit setSLTFChanged();
}

void SLTF_Widget::editNodeValue(std::vector<float>& values, int dirty, const char* bar, double value) {
    // The index is read once here, before the lock is taken.
    const int node = m_CurrentNodeIndex;
    finishEdit(
        [&] {
            // An index outside the array writes nothing, but the property is still marked dirty
            // and the change is still announced.
            if (node >= 0 && static_cast<size_t>(node) < values.size()) {
                values[static_cast<size_t>(node)] = static_cast<float>(value);
            }
        },
        dirty, bar);
}

void SLTF_Widget::editNodeColor(std::vector<float3>& values, int dirty, const char* bar, const float* rgb) {
    const int node = m_CurrentNodeIndex;
    finishEdit(
        [&] {
            // A null colour writes nothing either.
            if (rgb != nullptr && node >= 0 && static_cast<size_t>(node) < values.size()) {
                values[static_cast<size_t>(node)] = float3{rgb[0], rgb[1], rgb[2]};
            }
        },
        dirty, bar);
}

void SLTF_Widget::editScalar(int has, double value) {
    // Every row with this flag is edited. A flag with no row does nothing at all, not even a dirty
    // mark.
    for (const ScalarProperty& p : kScalarProperties) {
        if (p.has == has) editNodeValue(m_Preset->*p.values, p.dirty, p.bar, value);
    }
}

void SLTF_Widget::editColor(int has, const float* rgb) {
    for (const ColorProperty& p : kColorProperties) {
        if (p.has == has) editNodeColor(m_Preset->*p.values, p.dirty, p.bar, rgb);
    }
}

void SLTF_Widget::onSLTFChangedInView() {
    // The view has written the nodes already.
    finishEdit([] {}, kAllDirty, "All");
}

void SLTF_Widget::onCurrentNodeIndexChangedInView(int index) {
    // Only loads the setters; nothing is written.
    m_CurrentNodeIndex = index;
    loadNodeValues();
}

void SLTF_Widget::onDensityScaleChanged(double value) { editScalar(SltfHas::DensityScale, value); }

void SLTF_Widget::onOpacityChanged(double value) {
    // Opacity has no setter (it is the nodes' height in the graph) and no bar.
    editNodeValue(m_Preset->Opacity, SltfDirty::Opacity, "Opacity", value);
}

void SLTF_Widget::onRoughnessChanged(double value) { editScalar(SltfHas::Roughness, value); }

void SLTF_Widget::onMetallicChanged(double value) { editScalar(SltfHas::Metallic, value); }

void SLTF_Widget::onHG_PhaseChanged(double value) { editScalar(SltfHas::HG_Phase, value); }

void SLTF_Widget::onScatteringChanged(const float* vec) { editColor(SltfHas::Scattering, vec); }

void SLTF_Widget::onEmissionChanged(const float* vec) { editColor(SltfHas::Emission, vec); }

void SLTF_Widget::onAbsorptionChanged(const float* vec) { editColor(SltfHas::Absorption, vec); }

void SLTF_Widget::onDiffuseChanged(const float* vec) { editColor(SltfHas::Diffuse, vec); }

void SLTF_Widget::onSpecularChanged(const float* vec) { editColor(SltfHas::Specular, vec); }

void SLTF_Widget::onGlobalDensityScaleChanged(double value) {
    // No bar shows the global density scale, so none is refreshed.
    finishEdit([&] { m_Preset->GlobalDensityScale = static_cast<float>(value); }, SltfDirty::GlobalDensityScale,
               nullptr);
}

}  // namespace MorvaneGUI
