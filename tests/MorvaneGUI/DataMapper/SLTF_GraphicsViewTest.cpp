// The transfer-function graph view driven with synthetic mouse events on its
// viewport: layout, node mapping, drags within the drag boxes, selection, removal
// and insertion, and the lock around resizing the node arrays.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneGUI/DataMapper/SLTF_GraphicsView.h"

namespace MorvaneGUI {
namespace {

using MorvaneAlgorithm::SLTF_Preset;
using MorvaneAlgorithm::SltfHas;
using MorvaneAlgorithm::SltfShading;

// Five nodes; Opacity, Emission, Diffuse, Specular and Roughness shown, which makes
// a band of 108 pixels.
SLTF_Preset fivePointPreset() {
    // Starts from Phong shading and turns Emission on as well; Inspect must accept the five-node
    // arrays.
    SLTF_Preset preset(MorvaneAlgorithm::VolumeType::Intensity);
    preset.SetShadingModel("PhongShading");
    preset.usedByShading[SltfShading::Emission] = true;
    preset.NormalizedIntensity = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    preset.Opacity = {0.2f, 0.5f, 0.8f, 0.4f, 0.1f};
    EXPECT_TRUE(preset.Inspect());
    return preset;
}

// Each test gets a fresh preset, mutex and view; the view is shown and exposed so that synthetic
// mouse events reach its viewport.
class GraphViewTest : public testing::Test {
protected:
    void SetUp() override { makeView(); }

    void makeView() {
        // The view keeps pointers to the preset and the mutex; it is declared after them, so it is
        // destroyed first.
        view = std::make_unique<SLTF_GraphicsView>(nullptr, &preset, &mutex);
        view->resize(585, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_EQ(view->size(), QSize(585, 400));
    }

    QWidget* viewport() const { return view->viewport(); }
    // Events go to the viewport in its pixel coordinates, so scene points are mapped through the
    // view.
    QPoint at(QPointF scenePoint) const { return view->mapFromScene(scenePoint); }
    SLTF_NodeGraphicsItem* node(int i) const { return view->nodeDisplayItem()->nodeItems().at(i); }
    int nodeCount() const { return static_cast<int>(view->nodeDisplayItem()->nodeItems().size()); }
    QPoint nodeAt(int i) const { return at(node(i)->pos()); }

    // A click is a press and a release at the same point with no move in between.
    void click(QPoint p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(viewport(), button, mods, p);
        QTest::mouseRelease(viewport(), button, mods, p);
    }

    SLTF_Preset preset = fivePointPreset();
    std::mutex mutex;
    std::unique_ptr<SLTF_GraphicsView> view;
};

TEST_F(GraphViewTest, LayoutOfA585By400View) {
    // Five shown bars give 22 * 5 - 2 = 108, and the grid takes the remaining 398 - 108 = 290 of
    // the scene's height.
    EXPECT_EQ(view->barManager()->bandHeight(), 108);
    EXPECT_EQ(view->minimumHeight(), 308);
    EXPECT_EQ(view->scene()->sceneRect(), QRectF(0, 0, 585, 398));

    const SLTF_AxisGrid& grid = *view->axisGrid();
    EXPECT_EQ(grid.rect(), QRectF(0, 0, 585, 290));
    EXPECT_EQ(QRect(QPoint(grid.m_Left, grid.m_Top), QPoint(grid.m_Right, grid.m_Bottom)),
              QRect(QPoint(75, 15), QPoint(575, 275)));
    EXPECT_EQ(grid.m_Dx, 50);
    EXPECT_EQ(grid.m_Dy, 26);

    const SLTF_NodeDisplayItem& display = *view->nodeDisplayItem();
    EXPECT_EQ(display.plotWidth(), 500);
    EXPECT_EQ(display.plotHeight(), 260);
    EXPECT_EQ(display.rect(), QRectF(0, 0, 585, 290));

    // The band sits directly below the grid at y 290, and its Emission bar starts 10 lower, at
    // 300.
    EXPECT_EQ(view->barManager()->pos(), QPointF(0, 290));
    EXPECT_EQ(view->barManager()->bar(SLTF_ParameterGradientBarManager::Emission)->rect(), QRectF(75, 300, 500, 15));
    const SLTF_HistogramItem& histogram = *view->histogramItem();
    EXPECT_EQ(QRect(QPoint(histogram.m_Left, histogram.m_Top), QPoint(histogram.m_Right, histogram.m_Bottom)),
              QRect(QPoint(75, 15), QPoint(575, 275)));

    const std::vector<float> flat(256, 20.0f);
    view->setHistogram(flat.data(), 100.0f, 256);
    // 256 bins over 500 columns still give 500 points plus the two corners.
    EXPECT_EQ(histogram.polygonItem()->polygon().size(), 502);
}

// Node 1 (p 0.25, o 0.5) gives x = 75 + 125 = 200 and y = 15 + 130 = 145. The end nodes' boxes are
// a single column; an inner node's box spans its neighbours' x and the full height.
TEST_F(GraphViewTest, NodesMapToTheSceneWithDragBoxesBetweenTheirNeighbours) {
    ASSERT_EQ(nodeCount(), 5);
    struct Expect {
        QPointF pos;
        QRect box;  // x min, y min, x max, y max
    };
    // x = trunc(75 + 500 p), y = trunc(15 + 260 (1 - o)). The stored opacities
    // 0.2, 0.8, 0.4 and 0.1 lie a little above those decimals as floats, so their y
    // truncates to one pixel less than the decimal value gives.
    const Expect expect[] = {
        {{75, 222}, QRect(QPoint(75, 15), QPoint(75, 275))},    {{200, 145}, QRect(QPoint(75, 15), QPoint(325, 275))},
        {{325, 66}, QRect(QPoint(200, 15), QPoint(450, 275))},  {{450, 170}, QRect(QPoint(325, 15), QPoint(575, 275))},
        {{575, 248}, QRect(QPoint(575, 15), QPoint(575, 275))},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(node(i)->pos(), expect[i].pos);
        EXPECT_EQ(node(i)->dragBox(), expect[i].box);
        // Nodes sit above the lines and the histogram, at z 100.
        EXPECT_EQ(node(i)->zValue(), 100);
        EXPECT_EQ(node(i)->isCurrent(), i == 0);
        // Nodes are not selectable, so no selection can gather them into one drag.
        EXPECT_FALSE(node(i)->flags() & QGraphicsItem::ItemIsSelectable);
    }
    const auto& lines = view->nodeDisplayItem()->ligatureItems();
    ASSERT_EQ(lines.size(), 4);
    // Line i joins node i to node i + 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[i]->line(), QLineF(expect[i].pos, expect[i + 1].pos));
}

// Pressing on node 1 makes it current and announces index 1 exactly once.
TEST_F(GraphViewTest, DraggedInnerNodeStopsAtItsNeighboursAndTheBoxEdges) {
    QSignalSpy index(view.get(), &SLTF_GraphicsView::setCurrentNodeIndexChangedInView);
    QSignalSpy changed(view.get(), &SLTF_GraphicsView::setSLTFChangedInView);
    const QPoint start = nodeAt(1);
    const QRect nextBoxBefore = node(2)->dragBox();

    QTest::mousePress(viewport(), Qt::LeftButton, {}, start);
    ASSERT_EQ(index.size(), 1);
    EXPECT_EQ(index.at(0).at(0).toInt(), 1);
    EXPECT_EQ(view->currentNodeIndex(), 1);

    struct Step {
        QPoint offset;
        QPointF pos;
        float position, opacity;
        QPointF line;  // where the lines meet: the stored node, truncated
    };
    // x + 60 gives 260, so (260 - 75) / 500 = 0.37; moves past a neighbour stop at its x; and 250
    // stores 0.35f, which is just below 0.35, so the truncated line point is 249.
    const Step steps[] = {
        {{60, 0}, {260, 145}, 0.37f, 0.5f, {260, 145}},
        {{400, 0}, {325, 145}, 0.5f, 0.5f, {325, 145}},    // the next node's position
        {{-400, 0}, {75, 145}, 0.0f, 0.5f, {75, 145}},     // the previous node's position
        {{50, -400}, {250, 15}, 0.35f, 1.0f, {249, 15}},   // top of the box (0.35f < 0.35)
        {{50, 400}, {250, 275}, 0.35f, 0.0f, {249, 275}},  // bottom of the box
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.offset.x() << "," << s.offset.y());
        const qsizetype before = changed.size();
        QTest::mouseMove(viewport(), start + s.offset);
        EXPECT_EQ(node(1)->pos(), s.pos);
        EXPECT_FLOAT_EQ(preset.NormalizedIntensity[1], s.position);
        EXPECT_EQ(preset.Opacity[1], s.opacity);  // exactly 1 and 0 at the edges
        // Every move emits at least one change signal.
        EXPECT_GT(changed.size(), before);
        // The lines follow the node; the other nodes' boxes wait for the release.
        EXPECT_EQ(view->nodeDisplayItem()->ligatureItems()[0]->line().p2(), s.line);
        EXPECT_EQ(view->nodeDisplayItem()->ligatureItems()[1]->line().p1(), s.line);
        EXPECT_EQ(node(2)->dragBox(), nextBoxBefore);
    }
    // On release node 1 snaps to its truncated stored value, 249, and node 2's box takes that as
    // its left edge.
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, start + QPoint(50, 400));
    EXPECT_EQ(node(2)->dragBox().left(), 249);
    EXPECT_EQ(node(1)->pos(), QPointF(249, 275));
    EXPECT_EQ(node(0)->dragBox().right(), 75);
    EXPECT_TRUE(node(1)->isCurrent());
    // The other nodes kept their values.
    EXPECT_EQ(preset.NormalizedIntensity, (std::vector<float>{0.0f, 0.35f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(preset.Opacity[2], 0.8f);
}

// The end nodes' positions stay pinned at 0 and 1; only their opacity, (275 - y) / 260, follows
// the mouse.
TEST_F(GraphViewTest, EndNodesMoveOnlyUpAndDown) {
    for (int i : {0, 4}) {
        SCOPED_TRACE(i);
        const QPoint start = nodeAt(i);
        const double x = node(i)->pos().x();
        QTest::mousePress(viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(viewport(), start + QPoint(i == 0 ? 80 : -80, -26));
        EXPECT_EQ(node(i)->pos().x(), x);
        EXPECT_EQ(preset.NormalizedIntensity[i], i == 0 ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(preset.Opacity[i], (275 - (node(i)->pos().y())) / 260.0f);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, start + QPoint(i == 0 ? 80 : -80, -26));
    }
    // Node 0 moved from y 222 to 196, and node 4 from 248 to 222.
    EXPECT_FLOAT_EQ(preset.Opacity[0], (275 - (222 - 26)) / 260.0f);
    EXPECT_FLOAT_EQ(preset.Opacity[4], (275 - (248 - 26)) / 260.0f);
}

// Even with every node selected and Control held, only the pressed node moves: 450 - 30 gives (420
// - 75) / 500 = 0.69, and the selection is cleared.
TEST_F(GraphViewTest, OneNodeMovesAtATimeAndKeepsTheOthersValues) {
    // Whatever selects several items (a rubber band, a select-all) must not gather
    // nodes into one drag.
    for (int i = 0; i < 5; ++i) node(i)->setSelected(true);
    const QPointF firstPos = node(1)->pos();
    const QPoint start = nodeAt(3);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::ControlModifier, start);
    QTest::mouseMove(viewport(), start + QPoint(-30, 26));
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::ControlModifier, start + QPoint(-30, 26));

    EXPECT_EQ(node(1)->pos(), firstPos);
    EXPECT_EQ(preset.NormalizedIntensity[1], 0.25f);
    EXPECT_EQ(preset.Opacity[1], 0.5f);
    EXPECT_FLOAT_EQ(preset.NormalizedIntensity[3], 0.69f);
    EXPECT_FLOAT_EQ(preset.Opacity[3], (275 - (170 + 26)) / 260.0f);
    EXPECT_TRUE(view->scene()->selectedItems().isEmpty());
}

// Right click removes inner nodes only; the index is announced before the change signal, and
// removing the current node makes the one before it current.
TEST_F(GraphViewTest, ClicksOnNodesSelectAndRemove) {
    struct Case {
        const char* what;
        int current;  // made current with a left click first
        int clicked;
        Qt::MouseButton button;
        std::vector<float> positions;
        int expectCurrent;
        bool expectChange;
    };
    const std::vector<float> all = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    const Case cases[] = {
        {"left click selects", 0, 3, Qt::LeftButton, all, 3, false},
        {"removing the current node selects the one before",
         2,
         2,
         Qt::RightButton,
         {0.0f, 0.25f, 0.75f, 1.0f},
         1,
         true},
        {"removing a node before the current one", 3, 1, Qt::RightButton, {0.0f, 0.5f, 0.75f, 1.0f}, 2, true},
        {"removing a node after the current one", 1, 3, Qt::RightButton, {0.0f, 0.25f, 0.5f, 1.0f}, 1, true},
        {"the first node stays", 2, 0, Qt::RightButton, all, 2, false},
        {"the last node stays", 2, 4, Qt::RightButton, all, 2, false},
        {"middle click does nothing", 2, 2, Qt::MiddleButton, all, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the preset and rebuilds the view, so earlier cases and their
        // connections do not carry over.
        preset = fivePointPreset();
        makeView();
        click(nodeAt(c.current));
        ASSERT_EQ(view->currentNodeIndex(), c.current);

        std::vector<std::string> order;
        QObject::connect(view.get(), &SLTF_GraphicsView::setCurrentNodeIndexChangedInView,
                         [&](int i) { order.push_back("index " + std::to_string(i)); });
        QObject::connect(view.get(), &SLTF_GraphicsView::setSLTFChangedInView, [&] { order.push_back("changed"); });
        click(nodeAt(c.clicked), c.button);

        EXPECT_EQ(preset.NormalizedIntensity, c.positions);
        EXPECT_EQ(preset.Opacity.size(), c.positions.size());
        EXPECT_EQ(preset.Emission.size(), c.positions.size());
        EXPECT_EQ(view->currentNodeIndex(), c.expectCurrent);
        EXPECT_EQ(nodeCount(), static_cast<int>(c.positions.size()));
        if (c.expectChange) {
            EXPECT_EQ(order, (std::vector<std::string>{"index " + std::to_string(c.expectCurrent), "changed"}));
        } else if (c.button == Qt::LeftButton) {
            EXPECT_EQ(order, (std::vector<std::string>{"index " + std::to_string(c.expectCurrent)}));
        } else {
            EXPECT_TRUE(order.empty());
        }
    }
}

// New nodes take position (x - 75) / 500 and opacity (275 - y) / 260, for example 275, 223 gives
// 0.4 and 52 / 260 = 0.2, and are inserted at the index that keeps positions sorted.
TEST_F(GraphViewTest, ClicksOnEmptySpaceStrictlyInsideTheBoxInsertANode) {
    struct Case {
        const char* what;
        QPointF scene;
        Qt::MouseButton button;
        int expectIndex;  // -1: nothing inserted
        float position, opacity;
    };
    const Case cases[] = {
        {"left click in the box", {275, 223}, Qt::LeftButton, 2, 0.4f, 0.2f},
        {"right click in the box", {100, 67}, Qt::RightButton, 1, 0.05f, 0.8f},
        {"middle click in the box", {550, 145}, Qt::MiddleButton, 4, 0.95f, 0.5f},
        {"on a node's position", {325, 250}, Qt::LeftButton, -1, 0, 0},
        {"on the box's left edge", {75, 100}, Qt::LeftButton, -1, 0, 0},
        {"on the box's top edge", {300, 15}, Qt::LeftButton, -1, 0, 0},
        {"on the labels", {40, 100}, Qt::LeftButton, -1, 0, 0},
        {"on the bar band", {300, 307}, Qt::LeftButton, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preset = fivePointPreset();
        makeView();
        std::vector<std::string> order;
        // Checks that the node items are still the five old ones when the index is announced,
        // since they are rebuilt afterwards.
        QObject::connect(view.get(), &SLTF_GraphicsView::setCurrentNodeIndexChangedInView, [&](int i) {
            order.push_back("index " + std::to_string(i));
            // The node items are rebuilt after the index is announced.
            EXPECT_EQ(nodeCount(), 5);
        });
        QObject::connect(view.get(), &SLTF_GraphicsView::setSLTFChangedInView, [&] { order.push_back("changed"); });
        click(at(c.scene), c.button);

        if (c.expectIndex < 0) {
            EXPECT_EQ(preset.NodeCount(), 5);
            EXPECT_TRUE(order.empty());
            EXPECT_EQ(view->currentNodeIndex(), 0);
            continue;
        }
        ASSERT_EQ(preset.NodeCount(), 6);
        EXPECT_FLOAT_EQ(preset.NormalizedIntensity[c.expectIndex], c.position);
        EXPECT_FLOAT_EQ(preset.Opacity[c.expectIndex], c.opacity);
        EXPECT_EQ(view->currentNodeIndex(), c.expectIndex);
        EXPECT_EQ(nodeCount(), 6);
        EXPECT_TRUE(node(c.expectIndex)->isCurrent());
        EXPECT_EQ(order, (std::vector<std::string>{"index " + std::to_string(c.expectIndex), "changed"}));
    }
}

// Without opacity every node lies on the bottom line and only moves sideways; the band loses one
// bar, so the grid is taller.
TEST_F(GraphViewTest, WithoutOpacityNodesLieOnTheBottomLineAndMoveSideways) {
    preset = fivePointPreset();
    preset.hasProperty[SltfHas::Opacity] = false;
    preset.Opacity.clear();
    makeView();
    // One property fewer is shown, so the band is smaller and the plot taller.
    const int bottom = view->axisGrid()->m_Bottom;
    ASSERT_EQ(bottom, 295);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(node(i)->pos().y(), bottom) << i;
    for (const auto* line : view->nodeDisplayItem()->ligatureItems()) EXPECT_EQ(line->line().y1(), bottom);

    const QPoint start = nodeAt(2);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport(), start + QPoint(25, -100));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, start + QPoint(25, -100));
    // x + 25 gives 350, so (350 - 75) / 500 = 0.55; the vertical move is ignored.
    EXPECT_EQ(node(2)->pos(), QPointF(350, bottom));
    EXPECT_FLOAT_EQ(preset.NormalizedIntensity[2], 0.55f);
    EXPECT_TRUE(preset.Opacity.empty());

    // Removing a node leaves the absent array alone.
    click(nodeAt(1), Qt::RightButton);
    EXPECT_EQ(preset.NodeCount(), 4);
    EXPECT_EQ(nodeCount(), 4);
}

// A thread holds the mutex for 30 ms while checking the node count; the click on this thread must
// wait for the lock before it resizes the arrays.
TEST_F(GraphViewTest, NodeListChangesWaitForTheEditMutex) {
    struct Case {
        const char* what;
        std::function<QPoint()> where;
        Qt::MouseButton button;
        int expectCount;
    };
    const Case cases[] = {
        {"insertion", [&] { return at(QPointF(275, 100)); }, Qt::LeftButton, 6},
        {"removal", [&] { return nodeAt(2); }, Qt::RightButton, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preset = fivePointPreset();
        makeView();
        // The click point is taken before the reader starts, since it reads the node items on this
        // thread.
        const QPoint where = c.where();

        // A reader holds the mutex, as the render loop does while it copies the
        // arrays; the node count must not change while it does.
        std::atomic<bool> locked{false}, clicking{false}, changedWhileLocked{false};
        std::thread reader([&] {
            std::lock_guard<std::mutex> lock(mutex);
            locked = true;
            while (!clicking) std::this_thread::yield();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
            while (std::chrono::steady_clock::now() < until) {
                if (preset.NormalizedIntensity.size() != 5) changedWhileLocked = true;
            }
        });
        while (!locked) std::this_thread::yield();
        // Setting clicking starts the reader's 30 ms window just before the click is sent.
        clicking = true;
        click(where, c.button);
        // The click waits for the mutex, so the count changes only after the reader releases it;
        // join then makes the final check safe to read.
        reader.join();
        EXPECT_FALSE(changedWhileLocked);
        EXPECT_EQ(preset.NodeCount(), c.expectCount);
    }
}

}  // namespace
}  // namespace MorvaneGUI
