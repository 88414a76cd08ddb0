#pragma once
// The passive items of the transfer-function graph: the axis grid with its
// percentage labels, the histogram of the page's data channel behind the nodes,
// and the band below the plot with one colour bar per shown property. The graph
// view creates them and sets their geometry at every layout.
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QObject>
#include <QString>

#include <vector>

namespace MorvaneAlgorithm {
struct SLTF_Preset;
}

namespace MorvaneGUI {

// The space left around the plot box, in pixels.
class Margin : public QObject {
    Q_OBJECT

public:
    Margin() = default;
    Margin(int leftMargin, int rightMargin, int topMargin, int bottomMargin)
        : left(leftMargin), right(rightMargin), top(topMargin), bottom(bottomMargin) {}
    void copyFrom(const Margin& other) {
        left = other.left;
        right = other.right;
        top = other.top;
        bottom = other.bottom;
    }

    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Grid lines over the plot box (10 columns, 10 rows) and the labels "100%" to "0%"
// at the left of the row lines. Only lines and labels are painted.
class SLTF_AxisGrid : public QGraphicsRectItem {
public:
    SLTF_AxisGrid();

    // Lays the plot box into a region of the given size: left and top from the
    // margin, whole columns and rows of dx x dy pixels (divisions truncate).
    void layout(int width, int height);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    Margin m_Margin{75, 10, 15, 10};
    int m_Width = 0;
    int m_Height = 0;
    int m_Left = 0;
    int m_Dx = 0;
    int m_Right = 0;
    int m_Top = 0;
    int m_Dy = 0;
    int m_Bottom = 0;
    int m_Rows = 10;
    int m_Columns = 10;
};

// The histogram, drawn as a child polygon filling the plot box from the bottom up
// to value / maximum of the plot height, resampled linearly to one point per pixel
// column, red fading to transparent towards the bottom.
class SLTF_HistogramItem : public QGraphicsRectItem {
public:
    SLTF_HistogramItem();

    // Copies `count` bins; ignored when there are none.
    void setHistogram(const float* values, float maximum, int count);
    void setPlotBox(int left, int right, int top, int bottom);

    // The polygon follows data and geometry; the item itself paints nothing.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    const QGraphicsPolygonItem* polygonItem() const { return m_Polygon; }
    int binCount() const { return static_cast<int>(m_Bins.size()); }
    float maximum() const { return m_Maximum; }

    int m_Left = 0;
    int m_Right = 0;
    int m_Top = 0;
    int m_Bottom = 0;
    int m_PlotWidth = 0;
    int m_PlotHeight = 0;

private:
    void updatePolygon();

    std::vector<float> m_Bins;
    float m_Maximum = 0.0f;
    QGraphicsPolygonItem* m_Polygon;  // child item, deleted with this one
};

// One property's colour bar: 15 pixels high between the plot box's left and right
// x, with a horizontal gradient whose stops sit at the node positions.
class SLTF_ParameterGradientBar : public QGraphicsRectItem {
public:
    SLTF_ParameterGradientBar();

    int m_BarHeight = 15;
    int m_LeftX = 0;
    int m_TopY = 0;
    int m_RightX = 0;
};

// The band below the plot: creates one bar per present property, spaces the bars
// of the shown ones (present and used by the shading model) 22 pixels apart and
// labels each at its left. Owns its bars; the view adds them to the scene.
class SLTF_ParameterGradientBarManager : public QGraphicsRectItem {
public:
    // Slots of the bar and offset arrays.
    enum BarSlot {
        Emission,
        Diffuse,
        Specular,
        DensityScale,
        HG_Phase,
        Absorption,
        Scattering,
        Roughness,
        Metallic,
        BarCount
    };

    SLTF_ParameterGradientBarManager(QGraphicsItem* parent, MorvaneAlgorithm::SLTF_Preset* preset);
    ~SLTF_ParameterGradientBarManager() override;
    SLTF_ParameterGradientBarManager(const SLTF_ParameterGradientBarManager&) = delete;
    SLTF_ParameterGradientBarManager& operator=(const SLTF_ParameterGradientBarManager&) = delete;

    // Band height from the number of shown properties: 22 (n - 1) + 20, and 0 when
    // none is shown.
    void updateHeight();
    // Offsets 10, 32, 54, ... for the shown properties in band order.
    void computeBarOffsets();
    // Places the shown bars below y0 between x0 and x1, with fresh gradients; hides
    // the bars of present properties that are not used.
    void layoutBars(int x0, int y0, int x1);
    // "All" (any case) rebuilds every shown bar's gradient, a property name that bar
    // only; any other name does nothing.
    void refreshBars(const QString& name);
    void setBarGradient(SLTF_ParameterGradientBar* bar, const QString& name);
    // The colour of a property at a node, components clamped to 0..255; an unknown
    // name logs "Error Parameter" and gives black, as does a node without a value.
    QColor propertyColor(const QString& name, int node) const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    int bandHeight() const { return m_Height; }
    SLTF_ParameterGradientBar* bar(BarSlot slot) const { return m_Bars[slot]; }
    int barOffset(BarSlot slot) const { return m_Offsets[slot]; }

    Margin m_Margin;
    int m_Width = 0;
    int m_Height = 0;
    int m_Spacing = 22;

private:
    bool isShown(int bandIndex) const;

    int m_Offsets[BarCount] = {};
    SLTF_ParameterGradientBar* m_Bars[BarCount] = {};
    MorvaneAlgorithm::SLTF_Preset* m_Preset;
};

}  // namespace MorvaneGUI
