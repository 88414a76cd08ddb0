// Axis grid, histogram and property bars of the transfer-function graph: geometry,
// what they paint, gradient stops and property colours.
#include <gtest/gtest.h>

#include <QLinearGradient>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneGUI/DataMapper/SLTF_GraphItems.h"
#include "PaintRecorder.h"
#include "support/LogCapture.h"

namespace MorvaneGUI {
namespace {

using MorvaneAlgorithm::SLTF_Preset;
using MorvaneAlgorithm::SltfHas;
using MorvaneAlgorithm::SltfShading;
using Bars = SLTF_ParameterGradientBarManager;

// In a 585 by 290 rect the box starts at left 75 with step 50, so right is 75 + 10 * 50 = 575, and
// starts at top 15 with step 26, so bottom is 15 + 10 * 26 = 275.
TEST(SLTF_AxisGridTest, ElevenLinesEachWayAndPercentLabels) {
    SLTF_AxisGrid grid;
    grid.layout(585, 290);
    EXPECT_EQ(grid.m_Left, 75);
    EXPECT_EQ(grid.m_Dx, 50);
    EXPECT_EQ(grid.m_Right, 575);
    EXPECT_EQ(grid.m_Top, 15);
    EXPECT_EQ(grid.m_Dy, 26);
    EXPECT_EQ(grid.m_Bottom, 275);
    EXPECT_EQ(grid.rect(), QRectF(0, 0, 585, 290));

    MorvaneTest::PaintRecorder recorder;
    MorvaneTest::RecordPaint(grid, recorder);

    std::vector<QLineF> vertical, horizontal;
    // Lines with equal x ends count as vertical and all others as horizontal; each group keeps its
    // drawing order.
    for (const QLineF& line : recorder.lines()) (line.x1() == line.x2() ? vertical : horizontal).push_back(line);
    ASSERT_EQ(vertical.size(), 11u);
    ASSERT_EQ(horizontal.size(), 11u);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(vertical[i], QLineF(75 + 50 * i, 15, 75 + 50 * i, 275));
        // Each horizontal line starts at x 73, two pixels left of the box, while each vertical
        // line spans exactly top to bottom.
        EXPECT_EQ(horizontal[i], QLineF(73, 15 + 26 * i, 575, 15 + 26 * i));
    }

    // Characters by baseline: one label per row line, read left to right.
    std::map<int, std::map<int, QString>> rows;
    // Text is keyed by integer baseline y, then x, so the pieces of each row sort left to right;
    // pieces drawn at the same point are concatenated.
    for (const auto& t : recorder.texts()) rows[int(t.baseline.y())][int(t.baseline.x())] += t.text;
    ASSERT_EQ(rows.size(), 11u);
    for (int i = 0; i <= 10; ++i) {
        SCOPED_TRACE(i);
        // Each label's baseline sits 5 pixels below its grid line, so row 0 ("100%") is at y 20
        // and row 10 ("0%") is at y 285.
        const auto& row = rows[15 + 26 * i + 5];
        QString label;
        for (const auto& [x, text] : row) label += text;
        // Labels count down from 100% on the top line to 0% on the bottom line.
        EXPECT_EQ(label, QString::number(100 - 10 * i) + "%");
        EXPECT_EQ(row.rbegin()->first, 75 - 19);  // "%" ends at the box
    }
    EXPECT_EQ(rows[20].begin()->first, 75 - 37);  // the "1" of "100%"
}

// The plot box is 500 pixels wide, which gives one point for each column x = 75 to 574, plus the
// two bottom corners that close the polygon: 502 points.
TEST(SLTF_HistogramItemTest, OnePointPerPixelColumnScaledByTheMaximum) {
    SLTF_HistogramItem item;
    item.setPlotBox(75, 575, 15, 275);
    EXPECT_TRUE(item.polygonItem()->polygon().isEmpty());  // nothing before data arrives

    std::vector<float> bins(255);
    for (int i = 0; i < 255; ++i) bins[i] = static_cast<float>(i);
    bins[254] = 127.0f;  // the last bin stands out
    // With 255 bins and a maximum of 254, bin i has height i, except that the last bin is lowered
    // to 127 so the end of the polygon can be told apart.
    item.setHistogram(bins.data(), 254.0f, 255);
    const QPolygonF polygon = item.polygonItem()->polygon();
    // The polygon starts at the bottom-right corner, then the bottom-left corner, and then one
    // point per column from left to right.
    ASSERT_EQ(polygon.size(), 2 + 500);
    EXPECT_EQ(polygon[0], QPointF(575, 275));
    EXPECT_EQ(polygon[1], QPointF(75, 275));
    EXPECT_EQ(polygon[2], QPointF(75, 275));  // bin 0 is empty
    // x = 325: f = 127.5, halfway between bins 127 and 128.
    EXPECT_EQ(polygon[2 + 250].x(), 325);
    // Column 325 lies 250 of 500 pixels in, so f = 250 * 255 / 500 = 127.5, and interpolating bins
    // 127 and 128 gives a height of 127.5.
    EXPECT_NEAR(polygon[2 + 250].y(), 275 - 260 * (127.5 / 254), 1e-3);
    // The last column falls on the last bin (f = 254.49) and takes its value.
    EXPECT_EQ(polygon.last().x(), 574);
    // Column 574 gives f = 499 * 255 / 500 = 254.49, which is past the last bin index, so the
    // value of bin 254 (127) is used.
    EXPECT_NEAR(polygon.last().y(), 275 - 260 * (127.0 / 254), 1e-3);

    // The fill runs from transparent red at the box bottom to opaque red at the box top.
    const QBrush brush = item.polygonItem()->brush();
    ASSERT_NE(brush.gradient(), nullptr);
    const auto* gradient = static_cast<const QLinearGradient*>(brush.gradient());
    EXPECT_EQ(gradient->start(), QPointF(75, 275));
    EXPECT_EQ(gradient->finalStop(), QPointF(75, 15));
    ASSERT_EQ(gradient->stops().size(), 2);
    EXPECT_EQ(gradient->stops()[0].second, QColor(255, 0, 0, 0));
    EXPECT_EQ(gradient->stops()[1].second, QColor(255, 0, 0, 255));
}

// Every bin is 20 against a maximum of 100, so every column is 260 * 20 / 100 = 52 pixels high:
// the lower fifth of the box.
TEST(SLTF_HistogramItemTest, FlatDefaultFillsTheLowerFifthAndBadInputKeepsTheLast) {
    SLTF_HistogramItem item;
    item.setPlotBox(75, 575, 15, 275);
    const std::vector<float> flat(256, 20.0f);
    item.setHistogram(flat.data(), 100.0f, 256);
    const QPolygonF polygon = item.polygonItem()->polygon();
    ASSERT_EQ(polygon.size(), 502);
    for (int i = 2; i < polygon.size(); ++i) ASSERT_NEAR(polygon[i].y(), 275 - 52, 1e-3) << i;

    // No bins: the previous histogram stays.
    item.setHistogram(flat.data(), 100.0f, 0);
    item.setHistogram(nullptr, 100.0f, 10);
    EXPECT_EQ(item.binCount(), 256);
    EXPECT_EQ(item.polygonItem()->polygon(), polygon);

    // A histogram without a positive maximum lies on the bottom line.
    item.setHistogram(flat.data(), 0.0f, 256);
    for (const QPointF& p : item.polygonItem()->polygon()) ASSERT_EQ(p.y(), 275);
}

// A record whose shown properties are exactly `shown` (plus Opacity); every
// property present.
SLTF_Preset presetShowing(std::initializer_list<int> shown) {
    SLTF_Preset preset(MorvaneAlgorithm::VolumeType::Intensity);
    std::fill(std::begin(preset.usedByShading), std::end(preset.usedByShading), false);
    preset.usedByShading[SltfShading::Opacity] = true;
    for (int s : shown) preset.usedByShading[s] = true;
    return preset;
}

// Returns an empty list when the bar's brush has no gradient, so a caller can compare sizes
// without a null check.
std::vector<std::pair<double, QColor>> stopsOf(const SLTF_ParameterGradientBar& bar) {
    std::vector<std::pair<double, QColor>> stops;
    if (bar.brush().gradient() == nullptr) return stops;
    for (const QGradientStop& s : bar.brush().gradient()->stops()) stops.emplace_back(s.first, s.second);
    return stops;
}

// The tested heights match 22 pixels per shown bar minus 2: three bars give 64, two give 42, and
// offsets step by 22 starting at 10.
TEST(SLTF_ParameterGradientBarManagerTest, OffsetsHeightLayoutAndLabelsOfShownBars) {
    SLTF_Preset preset = presetShowing({SltfShading::Emission, SltfShading::Diffuse, SltfShading::DensityScale});
    Bars band(nullptr, &preset);
    band.updateHeight();
    EXPECT_EQ(band.bandHeight(), 64);
    EXPECT_EQ(band.barOffset(Bars::Emission), 10);
    EXPECT_EQ(band.barOffset(Bars::Diffuse), 32);
    EXPECT_EQ(band.barOffset(Bars::DensityScale), 54);
    // Every slot gets a bar, whether or not it is shown, because every property is present.
    for (int slot = 0; slot < Bars::BarCount; ++slot) EXPECT_NE(band.bar(Bars::BarSlot(slot)), nullptr);

    // The left margin is set by hand here because no view lays out the band.
    band.m_Margin.left = 75;
    // Arguments are left, top and right: Diffuse lands at y 290 + 32 = 322, 500 wide and 15 high,
    // and Emission's top is 290 + 10 = 300.
    band.layoutBars(75, 290, 575);
    EXPECT_EQ(band.bar(Bars::Diffuse)->rect(), QRectF(75, 290 + 32, 500, 15));
    EXPECT_TRUE(band.bar(Bars::Diffuse)->isVisible());
    // Roughness has a bar but is not shown, so it stays hidden.
    EXPECT_FALSE(band.bar(Bars::Roughness)->isVisible());
    EXPECT_EQ(band.bar(Bars::Emission)->m_TopY, 300);

    MorvaneTest::PaintRecorder recorder;
    MorvaneTest::RecordPaint(band, recorder);
    // Only the shown bars get labels, drawn in slot order at x 3 with the baseline 13 below each
    // bar's offset: 10 + 13 = 23, 32 + 13 = 45, 54 + 13 = 67.
    ASSERT_EQ(recorder.texts().size(), 3u);
    const std::pair<const char*, int> labels[] = {{"Emission", 23}, {"Diffuse", 45}, {"DensityScale", 67}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.texts()[i].text, labels[i].first);
        EXPECT_EQ(recorder.texts()[i].baseline, QPointF(3, labels[i].second));
    }

    // A shading model that uses fewer properties: the band shrinks, the bars move up.
    preset.usedByShading[SltfShading::Emission] = false;
    // Offsets are recomputed before the height, so Diffuse moves up to the first offset, 10, and
    // two bars give 22 * 2 - 2 = 42.
    band.computeBarOffsets();
    band.updateHeight();
    EXPECT_EQ(band.bandHeight(), 42);
    EXPECT_EQ(band.barOffset(Bars::Diffuse), 10);

    // Nothing shown at all: an empty band, not a negative height.
    std::fill(std::begin(preset.usedByShading), std::end(preset.usedByShading), false);
    // With no bar shown, the formula would give -2; the height is clamped to 0 and the band's rect
    // follows.
    band.updateHeight();
    EXPECT_EQ(band.bandHeight(), 0);
    EXPECT_EQ(band.rect().height(), 0);
}

// Absent properties leave their slots null, and refreshing by the name of a missing bar, or all
// bars, must skip those slots; the test passes by not crashing.
TEST(SLTF_ParameterGradientBarManagerTest, OnlyPresentPropertiesGetBars) {
    SLTF_Preset preset = presetShowing({SltfShading::Emission, SltfShading::Roughness});
    preset.hasProperty[SltfHas::Roughness] = false;
    preset.hasProperty[SltfHas::Metallic] = false;
    Bars band(nullptr, &preset);
    EXPECT_EQ(band.bar(Bars::Roughness), nullptr);
    EXPECT_EQ(band.bar(Bars::Metallic), nullptr);
    EXPECT_NE(band.bar(Bars::Emission), nullptr);
    band.layoutBars(75, 100, 575);
    band.refreshBars("Roughness");  // no bar: nothing happens
    band.refreshBars("all");
}

TEST(SLTF_ParameterGradientBarManagerTest, GradientStopsSitAtNodePositions) {
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
    struct Case {
        const char* what;
        std::vector<float> positions;
        std::vector<std::pair<double, QColor>> stops;
    };
    // Stops sit at node positions with the node's colour. Two inner nodes at 0.5 give the second a
    // stop at 0.51, and two nodes at 1.0 give the single stop of the earlier node (blue).
    const Case cases[] = {
        {"distinct nodes", {0.0f, 0.3f, 1.0f}, {{0.0, red}, {0.3, green}, {1.0, blue}}},
        {"two inner nodes at one position",
         {0.0f, 0.5f, 0.5f, 1.0f},
         {{0.0, red}, {0.5, green}, {0.51, blue}, {1.0, red}}},
        {"last two nodes at one position", {0.0f, 0.4f, 1.0f, 1.0f}, {{0.0, red}, {0.4, green}, {1.0, blue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SLTF_Preset preset = presetShowing({SltfShading::Emission});
        preset.NormalizedIntensity = c.positions;
        preset.Emission.clear();
        // Colours cycle red, green, blue, red; components 0 to 1 map to 0 to 255.
        const float3 colours[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        for (size_t i = 0; i < c.positions.size(); ++i) preset.Emission.push_back(colours[i]);

        Bars band(nullptr, &preset);
        // The gradient runs horizontally along the Emission bar's top line, y 290 + 10 = 300, from
        // the box left (75) to its right (575).
        band.layoutBars(75, 290, 575);
        const SLTF_ParameterGradientBar& bar = *band.bar(Bars::Emission);
        const auto* gradient = static_cast<const QLinearGradient*>(bar.brush().gradient());
        ASSERT_NE(gradient, nullptr);
        EXPECT_EQ(gradient->start(), QPointF(75, 300));
        EXPECT_EQ(gradient->finalStop(), QPointF(575, 300));
        const auto stops = stopsOf(bar);
        ASSERT_EQ(stops.size(), c.stops.size());
        for (size_t i = 0; i < stops.size(); ++i) {
            EXPECT_NEAR(stops[i].first, c.stops[i].first, 1e-6) << i;
            EXPECT_EQ(stops[i].second, c.stops[i].second) << i;
        }
    }
}

// Names match in any case; "All" rebuilds only the shown bars, so Metallic, present but hidden,
// keeps its plain brush, and Opacity or an unknown name changes no bar.
TEST(SLTF_ParameterGradientBarManagerTest, RefreshRebuildsOnlyTheNamedBars) {
    SLTF_Preset preset = presetShowing({SltfShading::Emission, SltfShading::Roughness});
    Bars band(nullptr, &preset);
    band.layoutBars(75, 290, 575);
    const QBrush plain(Qt::black);
    struct Case {
        const char* name;
        bool emission, roughness, metallic;
    };
    const Case cases[] = {
        {"All", true, true, false},  // Metallic is present but not shown
        {"roughness", false, true, false},
        {"Opacity", false, false, false},
        {"Unknown", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first resets the three brushes to plain black, so a brush that differs
        // afterwards shows that its bar was rebuilt.
        for (Bars::BarSlot s : {Bars::Emission, Bars::Roughness, Bars::Metallic}) band.bar(s)->setBrush(plain);
        band.refreshBars(c.name);
        EXPECT_EQ(band.bar(Bars::Emission)->brush() != plain, c.emission);
        EXPECT_EQ(band.bar(Bars::Roughness)->brush() != plain, c.roughness);
        EXPECT_EQ(band.bar(Bars::Metallic)->brush() != plain, c.metallic);
    }
}

TEST(SLTF_ParameterGradientBarManagerTest, PropertyColours) {
    SLTF_Preset preset = presetShowing({});
    preset.NormalizedIntensity = {0.0f, 0.5f, 1.0f};
    preset.DensityScale = {5.0f, 10.0f, 12.0f};
    preset.HG_Phase = {-1.0f, 1.0f, 0.0f};
    preset.Roughness = {0.5f, 1.0f, -0.5f};
    preset.Diffuse = {float3{0.2f, 0.4f, 1.2f}, float3{-0.1f, 0.0f, 1.0f}, float3{0.5f, 0.5f, 0.5f}};
    Bars band(nullptr, &preset);

    struct Case {
        const char* name;
        int node;
        QColor expect;
    };
    const Case cases[] = {
        {"DensityScale", 0, QColor(127, 127, 127)},
        {"DensityScale", 1, QColor(255, 255, 255)},
        {"DensityScale", 2, QColor(255, 255, 255)},  // above the setter's range: clamped
        {"HG_Phase", 0, QColor(0, 0, 0)},
        {"HG_Phase", 1, QColor(255, 255, 255)},
        {"HG_Phase", 2, QColor(127, 127, 127)},
        {"Roughness", 0, QColor(127, 127, 127)},
        {"roughness", 2, QColor(0, 0, 0)},  // any case; negative clamped
        {"Diffuse", 0, QColor(51, 102, 255)},
        {"DIFFUSE", 1, QColor(0, 0, 255)},
        {"Diffuse", 7, QColor(0, 0, 0)},  // no such node
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.node);
        QColor colour;
        // CaptureLog collects the log output of the call; no valid name or out-of-range node may
        // log an error.
        const std::string out = MorvaneTest::CaptureLog([&] { colour = band.propertyColor(c.name, c.node); }).text;
        EXPECT_EQ(colour, c.expect);
        EXPECT_EQ(colour.alpha(), 255);
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    }

    QColor colour;
    // Opacity has no colour here: the result is black and an error line is logged.
    const std::string out = MorvaneTest::CaptureLog([&] { colour = band.propertyColor("Opacity", 0); }).text;
    EXPECT_EQ(colour, QColor(0, 0, 0));
    EXPECT_NE(out.find("Gui-Error: [Error Parameter]"), std::string::npos) << out;
}

}  // namespace
}  // namespace MorvaneGUI
