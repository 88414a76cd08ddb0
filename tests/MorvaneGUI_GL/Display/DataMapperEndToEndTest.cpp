// The data-mapper dock of a running display window: the CT head series dropped on
// the view reaches the Intensity page's histogram once the render loop has taken
// it over, and a node dragged in that page's graph reaches the next rendered
// picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneGUI/Camera/CameraDockWidget.h"
#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/DataMapper/DataMapperDockWidget.h"
#include "MorvaneGUI/DataMapper/SLTF_GraphicsView.h"
#include "MorvaneGUI/DataMapper/SLTF_Widget.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/DisplayWindowTestSupport.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/FlagBlock.h"

using namespace MorvaneGUI;
using DisplayTest::DisplayWindowFixture;
using DisplayTest::kWaitMs;

namespace {

// Facts of the CT head series: 512 × 512 × 245 voxels, stored mean 134.6268 with
// intercept −1024, 30,244,328 voxels of air at HU −1024.
constexpr double kCtVoxels = 512.0 * 512.0 * 245.0;
constexpr double kCtAirVoxels = 30244328.0;
constexpr double kCtMeanHu = 134.6268 - 1024.0;
// The scene's intensity window, over which the 256 bins are spread.
constexpr double kWindowLow = -1024.0;
constexpr double kWindowHigh = 3000.0;

// The height of the histogram column at x, as a fraction of the plot box (1 at
// the top), read from the polygon the page's graph draws.
double columnHeight(const SLTF_HistogramItem& item, int x) {
    const QPolygonF polygon = item.polygonItem()->polygon();
    const int i = 2 + x - item.m_Left;
    if (i < 2 || i >= polygon.size()) return -1.0;
    return (item.m_Bottom - polygon[i].y()) / item.m_PlotHeight;
}

}  // namespace

class DataMapperEndToEnd : public DisplayWindowFixture {
protected:
    void SetUp() override { MorvaneTest::LowerAllFlags(); }
    void TearDown() override { MorvaneTest::LowerAllFlags(); }
};

TEST_F(DataMapperEndToEnd, DroppedCtReachesTheHistogramAndANodeDragTheNextPicture) {
    MORVANE_REQUIRE_SHARED_DATA();
    DisplayTest::SceneSpec spec = DisplayTest::withContent(true, false);
    spec.visualizer = "RayCasting";  // absorption only: the head darkens the grey surroundings
    spec.width = 64;
    spec.height = 48;
    auto window = open(spec);
    ASSERT_EQ(log.guiErrors, std::vector<std::string>{}) << log.text;
    DisplayMainWindow& w = *window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(DisplayTest::waitForSamples(w, 1));

    ASSERT_EQ(w.m_DataMapperDockWidget->pageCount(), 1);
    SLTF_Widget& page = *w.m_DataMapperDockWidget->page(0);
    const SLTF_HistogramItem& histogram = *page.graphicsView()->histogramItem();
    ASSERT_GT(histogram.m_PlotWidth, 0);
    // The little ramp volume the scene lists: one voxel in the first bin.
    EXPECT_LT(columnHeight(histogram, histogram.m_Left), 0.9);

    // The CT dropped on the running view: the loop takes it over and announces it,
    // and the page redraws its histogram from the reloaded volume.
    QObject context;
    int reloads = 0;  // counted here, as the announcement arrives queued
    QObject::connect(&g_RenderingStatus, &RenderingStatus::volumeDataReload, &context, [&] { ++reloads; });
    const float rampMaximum = histogram.maximum();
    DisplayTest::dropOnView(*w.m_DisplayWidget, MorvaneTest::SharedData("ct_vhp_male_head_jpegll"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloads == 1; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return histogram.maximum() != rampMaximum; }, kWaitMs));

    const MorvaneAlgorithm::VolumeHistogram& loaded = w.m_ParserScene.scenePreset->m_MedicalVolumeDataPreset.Histogram;
    const float* bins = loaded.ChannelBins(MorvaneAlgorithm::VolumeType::Intensity);
    ASSERT_NE(bins, nullptr);
    ASSERT_EQ(loaded.BinCount, 256u);
    // All 256 bins reach the graph, scaled by the channel's maximum.
    EXPECT_EQ(histogram.binCount(), 256);
    EXPECT_EQ(histogram.maximum(), loaded.Max[MorvaneAlgorithm::VolumeType::Intensity]);
    // The bins count every voxel of the CT, and their mean is the CT's mean (within
    // half a bin, 7.9 HU): a histogram shifted by a bin or stretched breaks it.
    double voxels = 0.0, sumHu = 0.0;
    const double binWidth = (kWindowHigh - kWindowLow) / 256.0;
    for (int j = 0; j < 256; ++j) {
        const double count = std::exp2(static_cast<double>(bins[j])) - 1.0;
        voxels += count;
        sumHu += count * (kWindowLow + (j + 0.5) * binWidth);
    }
    EXPECT_NEAR(voxels, kCtVoxels, kCtVoxels * 1e-5);
    EXPECT_NEAR(sumHu / voxels, kCtMeanHu, binWidth / 2);
    // Air fills the first bin, the largest: its column, drawn from the graph's own
    // copy of the bins, reaches the top 5 % of the box and counts at least the
    // CT's air voxels.
    const double first = columnHeight(histogram, histogram.m_Left);
    EXPECT_GE(first, 0.95);
    EXPECT_GE(std::exp2(first * histogram.maximum()) - 1.0, kCtAirVoxels);
    for (int j = 1; j < 256; ++j) EXPECT_LT(bins[j], bins[0]) << j;

    // Frame the head from 1000 units away (the CT is 512 units wide), then take a
    // picture rendered after the move.
    w.m_CameraDockWidget->m_CameraWidget->m_TranslateZSetter->m_SpinBox.setValue(-1000.0);
    const QImage before = DisplayTest::frameAfterServed(w, g_RenderingStatus.m_CameraTransformChanged);
    ASSERT_FALSE(before.isNull());
    const QRgb background = before.pixel(0, 0);
    std::vector<QPoint> head, surroundings;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            const int darker = qGray(background) - qGray(before.pixel(x, y));
            if (darker > 40) head.push_back({x, y});
            if (darker == 0) surroundings.push_back({x, y});
        }
    }
    ASSERT_GT(head.size(), before.width() * before.height() / 10) << "the head fills part of the picture";
    ASSERT_GT(surroundings.size(), before.width() * before.height() / 10);

    // The top node dragged to the bottom of the box: every node is transparent now.
    // The loop re-bakes the table, and the next picture shows the surroundings
    // alone, where the head was too.
    SLTF_GraphicsView& graph = *page.graphicsView();
    const SLTF_NodeGraphicsItem* top = graph.nodeDisplayItem()->nodeItems().last();
    const QPoint start = graph.mapFromScene(top->pos());
    const QPoint end = start + QPoint(0, graph.nodeDisplayItem()->plotHeight());
    QTest::mousePress(graph.viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(graph.viewport(), end);
    QTest::mouseRelease(graph.viewport(), Qt::LeftButton, {}, end);
    const MorvaneAlgorithm::SLTF_Preset& record = *page.preset();
    ASSERT_EQ(record.Opacity.back(), 0.0f);
    const QImage after = DisplayTest::frameAfterServed(w, g_RenderingStatus.m_TransferFunctionChanged);
    ASSERT_FALSE(after.isNull());
    EXPECT_FALSE(record.allDirty) << "the loop re-baked the tables and cleared the marks";

    const auto differsFromBackground = [&](const std::vector<QPoint>& pixels) {
        int count = 0;
        for (const QPoint& p : pixels) count += std::abs(qGray(after.pixel(p)) - qGray(background)) > 3 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(differsFromBackground(head), 0) << "the head is gone";
    EXPECT_EQ(differsFromBackground(surroundings), 0);
}
