#pragma once
// One page of the "Data Mapper" dock: the editor of the transfer function of one
// data channel. Top to bottom: the graph of the nodes over the channel's histogram
// with the property bars, "Node Properties" with one setter per property of the
// current node, and "Global Properties" with the record-wide density scale.
//
// Every edit is written at once into the SLTF_Preset, marks what changed in its
// dirty flags, refreshes the matching bar, raises the transfer-function and
// accumulation-restart flags and emits setSLTFChanged(); the render loop re-bakes
// the dirty tables and clears the flags. Selecting a node only shows its values:
// the setters are refreshed quietly, so showing a value never writes it back.
//
// The page edits the record in place: it must stay at its address while the page
// exists. Writes to the record run under the edit mutex of the scene description
// that owns it (pass it at construction; without one, no lock is taken).
#include <QGroupBox>

#include <mutex>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

class QScrollArea;
class QVBoxLayout;

namespace MorvaneAlgorithm {
struct SLTF_Preset;
struct MedicalVolumeDataPreset;
}  // namespace MorvaneAlgorithm

namespace MorvaneGUI {

class FloatSetter;
class RGBSetter;
class SLTF_GraphicsView;

class SLTF_Widget : public QGroupBox {
    Q_OBJECT

public:
    // Neither record is owned; both must outlive the page. The histograms are read
    // from `volumePreset`.
    SLTF_Widget(QWidget* parent, MorvaneAlgorithm::SLTF_Preset* preset,
                MorvaneAlgorithm::MedicalVolumeDataPreset* volumePreset, std::mutex* editMutex = nullptr);

    // Hands the channel's histogram to the graph (all bins, with the channel's
    // maximum), or a flat default at 20 % of the plot height when the channel has
    // none.
    void reloadHistogram();
    // Follows changed used-by-shading flags: shows or hides setters and bars,
    // re-lays the graph and marks the whole record dirty. Raises no change flag;
    // the dock raises one after all pages are done.
    void applyShadingModel();
    // Shows the setters of the present properties the shading model uses and hides
    // the others; "Node Properties" gets 25 pixels of minimum height per shown
    // property.
    void updatePropertySetters();
    // Shows the values of the current node in every present property's setter,
    // without writing anything back.
    void loadNodeValues();

    MorvaneAlgorithm::SLTF_Preset* preset() const { return m_Preset; }
    SLTF_GraphicsView* graphicsView() const { return m_View; }
    int currentNodeIndex() const { return m_CurrentNodeIndex; }
    QGroupBox* nodePropertiesGroup() const { return m_NodeGroup; }
    QGroupBox* globalPropertiesGroup() const { return m_GlobalGroup; }
    // The setter of a property (an SltfHas index), or null when the record has no
    // such property or it is not a number (colour) property.
    FloatSetter* scalarSetter(int hasIndex) const;
    RGBSetter* colorSetter(int hasIndex) const;
    // "Density Scale", or null for a record without a global density scale.
    FloatSetter* globalDensityScaleSetter() const { return m_GlobalDensityScaleSetter; }
    // The setters of "Node Properties" in the order they are laid out.
    QList<QWidget*> propertySetters() const;

signals:
    void setSLTFChanged();

private slots:
    void onSLTFChangedInView();
    void onCurrentNodeIndexChangedInView(int index);
    void onDensityScaleChanged(double value);
    void onOpacityChanged(double value);
    void onRoughnessChanged(double value);
    void onMetallicChanged(double value);
    void onHG_PhaseChanged(double value);
    void onScatteringChanged(const float* vec);
    void onEmissionChanged(const float* vec);
    void onAbsorptionChanged(const float* vec);
    void onDiffuseChanged(const float* vec);
    void onSpecularChanged(const float* vec);
    void onGlobalDensityScaleChanged(double value);

private:
    // One number property of the nodes: its slots in the three flag arrays, its
    // setter, its bar name and its slot.
    struct ScalarProperty {
        int has;
        int shading;
        int dirty;
        const char* label;
        const char* bar;
        float minimum;
        float maximum;
        float step;
        std::vector<float> MorvaneAlgorithm::SLTF_Preset::*values;
        void (SLTF_Widget::*slot)(double);
    };
    // One colour property of the nodes.
    struct ColorProperty {
        int has;
        int shading;
        int dirty;
        const char* label;
        const char* bar;
        std::vector<float3> MorvaneAlgorithm::SLTF_Preset::*values;
        void (SLTF_Widget::*slot)(const float*);
    };
    static const ColorProperty kColorProperties[5];
    static const ScalarProperty kScalarProperties[4];

    // Builds a titled group holding a resizable scroll area (maximum height 500)
    // whose content widget has a vertical layout, which is returned.
    QVBoxLayout* addScrollGroup(const QString& title, QGroupBox*& group);
    void buildPropertySetters();
    void buildGlobalProperties();

    // The common end of every edit: `write` runs under the edit mutex together with
    // setting the dirty flag `dirty` (-1: the all-dirty flag), then the bar `bar`
    // is refreshed (none when null), the two change flags are raised and
    // setSLTFChanged() is emitted.
    template <typename Write>
    void finishEdit(Write&& write, int dirty, const char* bar);
    // Writes the current node's value of one property array and finishes the edit.
    void editNodeValue(std::vector<float>& values, int dirty, const char* bar, double value);
    void editNodeColor(std::vector<float3>& values, int dirty, const char* bar, const float* rgb);
    // The same for a property of the setter tables (an SltfHas index).
    void editScalar(int has, double value);
    void editColor(int has, const float* rgb);

    SLTF_GraphicsView* m_View = nullptr;
    QGroupBox* m_NodeGroup = nullptr;
    QVBoxLayout* m_NodeContentLayout = nullptr;
    QGroupBox* m_GlobalGroup = nullptr;
    QVBoxLayout* m_GlobalContentLayout = nullptr;
    MorvaneAlgorithm::SLTF_Preset* m_Preset;
    MorvaneAlgorithm::MedicalVolumeDataPreset* m_VolumePreset;
    std::mutex* m_EditMutex;
    int m_CurrentNodeIndex = 0;
    QVBoxLayout* m_Layout = nullptr;
    RGBSetter* m_ColorSetters[5] = {};
    FloatSetter* m_ScalarSetters[4] = {};
    FloatSetter* m_GlobalDensityScaleSetter = nullptr;
};

}  // namespace MorvaneGUI
