/*
 * Draws a transfer-function page's graphics items: an axis grid with percentage labels, a
 * histogram polygon fitted into a plot box, and a manager of gradient bars, one for each property,
 * coloured from the node values of one SLTF_Preset. The grid's layout yields the plot box, which
 * the histogram receives through setPlotBox; the manager stacks its bars at offsets set by which
 * properties the preset has and uses for shading. kBandOrder fixes a single order that offsets,
 * layout, refresh and labels all follow. The manager only reads the preset.
 */
#include "MorvaneGUI/DataMapper/SLTF_GraphItems.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstring>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/DataMapper/SLTF_GraphItems";

using MorvaneAlgorithm::SltfHas;
using MorvaneAlgorithm::SltfShading;
using Bars = SLTF_ParameterGradientBarManager;

// The properties that can have a bar, in the order the band walks them.
struct BandProperty {
    const char* name;
    Bars::BarSlot slot;
    int has;      // index into SLTF_Preset::hasProperty
    int shading;  // index into SLTF_Preset::usedByShading
};

// A position in this table is the band index that isShown and the loops use; slot selects the bar
// and its offset.
constexpr BandProperty kBandOrder[] = {
    {"Emission", Bars::Emission, SltfHas::Emission, SltfShading::Emission},
    {"Absorption", Bars::Absorption, SltfHas::Absorption, SltfShading::Absorption},
    {"Scattering", Bars::Scattering, SltfHas::Scattering, SltfShading::Scattering},
    {"Diffuse", Bars::Diffuse, SltfHas::Diffuse, SltfShading::Diffuse},
    {"Specular", Bars::Specular, SltfHas::Specular, SltfShading::Specular},
    {"Roughness", Bars::Roughness, SltfHas::Roughness, SltfShading::Roughness},
    {"Metallic", Bars::Metallic, SltfHas::Metallic, SltfShading::Metallic},
    {"DensityScale", Bars::DensityScale, SltfHas::DensityScale, SltfShading::DensityScale},
    {"HG_Phase", Bars::HG_Phase, SltfHas::HG_Phase, SltfShading::HG_Phase},
};

// Case-insensitive, so "emission" matches "Emission".
bool sameName(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// A colour component: the product truncated toward zero, clamped into 0..255.
int component(float scaled) { return std::clamp(MorvaneAlgorithm::SaturateToInt32(scaled), 0, 255); }

}  // namespace

// ---- SLTF_AxisGrid ----

SLTF_AxisGrid::SLTF_AxisGrid() { setBrush(QBrush(QColor(30, 30, 70, 100))); }

// Integer division makes every cell the same size, and the leftover pixels stay outside the grid:
// with width 300, left and right margins of 40 and 20, and 10 columns, m_Dx is 24 and m_Right is
// 280.
void SLTF_AxisGrid::layout(int width, int height) {
    m_Width = width;
    m_Height = height;
    m_Left = m_Margin.left;
    m_Dx = (width - m_Margin.right - m_Margin.left) / m_Columns;
    m_Right = m_Left + m_Columns * m_Dx;
    m_Top = m_Margin.top;
    m_Dy = (height - m_Margin.bottom - m_Margin.top) / m_Rows;
    m_Bottom = m_Top + m_Rows * m_Dy;
    setRect(0, 0, width, height);
}

// Row lines start 2 pixels left of the box, which leaves a small tick by each label.
void SLTF_AxisGrid::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
    painter->setPen(QPen(QColor(0, 25, 25, 100), 1));
    for (int i = 0; i <= m_Columns; ++i) {
        const int x = m_Left + i * m_Dx;
        painter->drawLine(x, m_Top, x, m_Bottom);
    }
    for (int i = 0; i <= m_Rows; ++i) {
        const int y = m_Top + i * m_Dy;
        painter->drawLine(m_Left - 2, y, m_Right, y);
    }
    // Labels "100%" at the top line down to "0%", right-aligned against the box,
    // one character at a time.
    for (int i = 0; i <= m_Rows; ++i) {
        // Row i is labelled 100 - 10 i; for i = 3 this gives 70, whose tens digit (70 % 100) / 10
        // = 7 is drawn before "0%". For i = 0 the digit is 0 and a leading "1" makes "100%", and
        // for i = 10 only "0%" is drawn.
        const int percent = 100 - 10 * i;
        const int baseline = m_Top + i * m_Dy + 5;
        painter->drawText(QPoint(m_Left - 19, baseline), QStringLiteral("%"));
        painter->drawText(QPoint(m_Left - 25, baseline), QStringLiteral("0"));
        if (percent != 0) painter->drawText(QPoint(m_Left - 31, baseline), QString::number((percent % 100) / 10));
        if (percent == 100) painter->drawText(QPoint(m_Left - 37, baseline), QStringLiteral("1"));
    }
}

// ---- SLTF_HistogramItem ----

SLTF_HistogramItem::SLTF_HistogramItem() : m_Polygon(new QGraphicsPolygonItem(this)) {}

void SLTF_HistogramItem::setHistogram(const float* values, float maximum, int count) {
    // A null or empty input is ignored, and the previous bins stay in place.
    if (values == nullptr || count < 1) return;
    m_Maximum = maximum;
    m_Bins.assign(values, values + count);
    updatePolygon();
    update();
}

void SLTF_HistogramItem::setPlotBox(int left, int right, int top, int bottom) {
    m_Left = left;
    m_Right = right;
    m_Top = top;
    m_Bottom = bottom;
    m_PlotWidth = right - left;
    m_PlotHeight = bottom - top;
    updatePolygon();
}

// Builds the polygon from bottom-right to bottom-left and then one point per pixel column, left to
// right. Each column maps to a fractional bin f = bins × (x − left) / width and interpolates
// between bin j and j + 1, holding the last bin flat; with 256 bins across 512 pixels, column 3
// lies halfway between bins 1 and 2. A bin above m_Maximum reaches above the top line.
void SLTF_HistogramItem::updatePolygon() {
    // Without bins or a positive width, the existing polygon is kept.
    if (m_Bins.empty() || m_PlotWidth <= 0) return;
    const int nb = static_cast<int>(m_Bins.size());
    // A histogram without a positive maximum has nothing to scale by: flat.
    const float scale = m_Maximum > 0.0f ? 1.0f / m_Maximum : 0.0f;

    QPolygonF polygon;
    polygon.reserve(2 + m_PlotWidth);
    polygon << QPointF(m_Right, m_Bottom) << QPointF(m_Left, m_Bottom);
    for (int x = m_Left; x < m_Right; ++x) {
        const float f = static_cast<float>(nb) * (static_cast<float>(x - m_Left) / static_cast<float>(m_PlotWidth));
        const int j = static_cast<int>(f);
        const float v =
            j < nb - 1 ? m_Bins[j] + (m_Bins[j + 1] - m_Bins[j]) * (f - static_cast<float>(j)) : m_Bins[nb - 1];
        const float y = static_cast<float>(m_Bottom) - static_cast<float>(m_PlotHeight) * (v * scale);
        polygon << QPointF(x, y);
    }

    // Vertical gradient from transparent red at the bottom to opaque red at the top.
    QLinearGradient gradient(m_Left, m_Bottom, m_Left, m_Top);
    gradient.setColorAt(0, QColor(255, 0, 0, 0));
    gradient.setColorAt(1, QColor(255, 0, 0, 255));
    m_Polygon->setPolygon(polygon);
    m_Polygon->setBrush(QBrush(gradient));
    m_Polygon->setPen(QPen(QColor(255, 0, 0, 50)));
}

// Nothing is drawn here; the child polygon item paints itself.
void SLTF_HistogramItem::paint(QPainter* /*painter*/, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
}

// ---- SLTF_ParameterGradientBar ----

SLTF_ParameterGradientBar::SLTF_ParameterGradientBar() { setBrush(QBrush(QColor(220, 30, 30, 50))); }

// ---- SLTF_ParameterGradientBarManager ----

SLTF_ParameterGradientBarManager::SLTF_ParameterGradientBarManager(QGraphicsItem* parent,
                                                                   MorvaneAlgorithm::SLTF_Preset* preset)
    : QGraphicsRectItem(parent), m_Preset(preset) {
    setBrush(QBrush(QColor(160, 160, 160, 170)));
    setZValue(0);
    setRect(0, 0, 50, 50);
    // Bars are created only for properties the preset has.
    for (const BandProperty& p : kBandOrder) {
        if (!m_Preset->hasProperty[p.has]) continue;
        m_Bars[p.slot] = new SLTF_ParameterGradientBar;
        m_Bars[p.slot]->setZValue(0);
    }
    // Offsets reflect the usedByShading flags at this moment; computeBarOffsets has to run again
    // after they change, or bars keep stale positions.
    computeBarOffsets();
}

// The manager owns its bars and deletes each one.
SLTF_ParameterGradientBarManager::~SLTF_ParameterGradientBarManager() {
    for (SLTF_ParameterGradientBar* bar : m_Bars) delete bar;
}

bool SLTF_ParameterGradientBarManager::isShown(int bandIndex) const {
    const BandProperty& p = kBandOrder[bandIndex];
    return m_Preset->hasProperty[p.has] && m_Preset->usedByShading[p.shading];
}

// Shown bands get offsets 10, 10 + spacing and so on, in band order, while hidden ones keep their
// old offset. With a spacing of 20 and Absorption hidden, Emission gets 10 and Scattering 30.
void SLTF_ParameterGradientBarManager::computeBarOffsets() {
    int y = 10;
    for (int i = 0; i < BarCount; ++i) {
        if (!isShown(i)) continue;
        m_Offsets[kBandOrder[i].slot] = y;
        y += m_Spacing;
    }
}

void SLTF_ParameterGradientBarManager::updateHeight() {
    m_Width = 200;
    const int shown = m_Preset->CountShownProperties();
    // For example, 3 shown properties with a spacing of 20 give 20 × 2 + 20 = 60; with none shown
    // the height is 0.
    m_Height = shown > 0 ? m_Spacing * (shown - 1) + 20 : 0;
    setRect(0, 0, m_Width, m_Height);
}

// Each bar used for shading spans x0..x1 at y0 plus its offset, gets its gradient rebuilt, and is
// shown; the others are hidden.
void SLTF_ParameterGradientBarManager::layoutBars(int x0, int y0, int x1) {
    for (int i = 0; i < BarCount; ++i) {
        const BandProperty& p = kBandOrder[i];
        SLTF_ParameterGradientBar* bar = m_Bars[p.slot];
        if (bar == nullptr) continue;
        if (!m_Preset->usedByShading[p.shading]) {
            bar->hide();
            continue;
        }
        bar->m_LeftX = x0;
        bar->m_TopY = y0 + m_Offsets[p.slot];
        bar->m_RightX = x1;
        bar->setRect(x0, bar->m_TopY, x1 - x0, bar->m_BarHeight);
        setBarGradient(bar, QLatin1String(p.name));
        bar->show();
    }
}

void SLTF_ParameterGradientBarManager::refreshBars(const QString& name) {
    // "All" refreshes every shown bar; any other name refreshes that one bar if it exists, whether
    // or not it is used for shading.
    const bool all = sameName(name, "All");
    for (int i = 0; i < BarCount; ++i) {
        const BandProperty& p = kBandOrder[i];
        SLTF_ParameterGradientBar* bar = m_Bars[p.slot];
        if (bar == nullptr) continue;
        if (all ? isShown(i) : sameName(name, p.name)) setBarGradient(bar, QLatin1String(p.name));
    }
}

// Stop positions come from NormalizedIntensity along a horizontal gradient across the bar. For p =
// {0, 0.5, 0.5, 1} the stops fall at 0, 0.5, 0.51 and 1; a nudged stop past 1 is dropped. The last
// node is compared with the raw p[n - 2], not the nudged one.
void SLTF_ParameterGradientBarManager::setBarGradient(SLTF_ParameterGradientBar* bar, const QString& name) {
    const std::vector<float>& p = m_Preset->NormalizedIntensity;
    const int n = static_cast<int>(p.size());
    QLinearGradient gradient(bar->m_LeftX, bar->m_TopY, bar->m_RightX, bar->m_TopY);
    // Stops outside [0, 1] are left out, as the gradient itself would.
    auto addStop = [&](double position, int node) {
        if (position >= 0.0 && position <= 1.0) gradient.setColorAt(position, propertyColor(name, node));
    };
    if (n >= 1) {
        addStop(p[0], 0);
        // Nodes at one position would replace each other's stop: each later one is
        // put a hundredth after the previous stop.
        double previous = p[0];
        for (int i = 1; i <= n - 2; ++i) {
            const double position = previous >= p[i] ? previous + 0.01 : static_cast<double>(p[i]);
            addStop(position, i);
            previous = position;
        }
        if (n >= 2 && p[n - 1] != p[n - 2]) addStop(p[n - 1], n - 1);
    }
    bar->setBrush(QBrush(gradient));
}

// Colour properties map each component to its value × 255, truncated and clamped to 0..255.
// Roughness and Metallic map v × 255 to grey, DensityScale maps v × 25.5 so that 10 is white, and
// HG_Phase maps −1..1 onto 0..255, so 0 gives 127. A node past the end of the list, or an unknown
// name, gives black.
QColor SLTF_ParameterGradientBarManager::propertyColor(const QString& name, int node) const {
    const QColor black(0, 0, 0, 255);
    auto colourOf = [&](const std::vector<float3>& values) {
        if (node < 0 || node >= static_cast<int>(values.size())) return black;
        const float3& c = values[static_cast<size_t>(node)];
        return QColor(component(c.x * 255.0f), component(c.y * 255.0f), component(c.z * 255.0f), 255);
    };
    auto greyOf = [&](const std::vector<float>& values, float (*scale)(float)) {
        if (node < 0 || node >= static_cast<int>(values.size())) return black;
        const int g = component(scale(values[static_cast<size_t>(node)]));
        return QColor(g, g, g, 255);
    };
    const MorvaneAlgorithm::SLTF_Preset& s = *m_Preset;
    if (sameName(name, "Emission")) return colourOf(s.Emission);
    if (sameName(name, "Absorption")) return colourOf(s.Absorption);
    if (sameName(name, "Scattering")) return colourOf(s.Scattering);
    if (sameName(name, "Diffuse")) return colourOf(s.Diffuse);
    if (sameName(name, "Specular")) return colourOf(s.Specular);
    if (sameName(name, "Roughness")) return greyOf(s.Roughness, [](float v) { return v * 255.0f; });
    if (sameName(name, "Metallic")) return greyOf(s.Metallic, [](float v) { return v * 255.0f; });
    if (sameName(name, "DensityScale")) return greyOf(s.DensityScale, [](float v) { return v * 0.1f * 255.0f; });
    if (sameName(name, "HG_Phase")) return greyOf(s.HG_Phase, [](float v) { return (v + 1.0f) * 255.0f * 0.5f; });
    MV_GUI_ERROR("Error Parameter");
    return black;
}

// Draws labels only for shown bands, 72 pixels left of the margin and 13 below the bar's offset.
void SLTF_ParameterGradientBarManager::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/,
                                             QWidget* /*widget*/) {
    for (int i = 0; i < BarCount; ++i) {
        if (!isShown(i)) continue;
        const BandProperty& p = kBandOrder[i];
        painter->drawText(QPoint(m_Margin.left - 72, m_Offsets[p.slot] + 13), QLatin1String(p.name));
    }
}

}  // namespace MorvaneGUI
