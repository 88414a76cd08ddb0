/*
 * Builds and drives the transfer-function graph. The view owns a scene holding the axis grid, the
 * histogram, the node display region and the property band, and relayoutScene recomputes their
 * geometry from the widget size. The display item turns the preset's node arrays into node discs
 * and connecting lines, and each disc gets a drag box derived from its neighbours. Dragging a disc
 * goes through itemChange, which clamps the point and stores it into the preset under the edit
 * lock; the display's signal object then makes the view redraw the lines and emit
 * setSLTFChangedInView. Clicks handled by the view insert or remove nodes, and the items are then
 * rebuilt from the preset.
 */
#include "MorvaneGUI/DataMapper/SLTF_GraphicsView.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"

namespace MorvaneGUI {
namespace {

using MorvaneAlgorithm::SltfHas;

// Runs `edit` under the edit mutex when there is one.
template <typename Edit>
auto underEditLock(std::mutex* mutex, Edit&& edit) {
    // Without a mutex the edit runs unguarded. In both branches the lambda's result, such as the
    // index from InsertNode or RemoveNode, is passed through.
    if (mutex == nullptr) return edit();
    std::lock_guard<std::mutex> lock(*mutex);
    return edit();
}

}  // namespace

// ---- SLTF_NodeDisplayItem ----

SLTF_NodeDisplayItem::SLTF_NodeDisplayItem(MorvaneAlgorithm::SLTF_Preset* preset, SLTF_NodeSignals* nodeSignals,
                                           std::mutex* editMutex)
    : m_Preset(preset), m_Signals(nodeSignals), m_EditMutex(editMutex) {
    // A translucent fill over the plot region. At z 5 it sits above the histogram (z 2) and below
    // the lines (95) and nodes (100), so the histogram shows through.
    setBrush(QBrush(QColor(100, 190, 210, 50)));
}

SLTF_NodeDisplayItem::~SLTF_NodeDisplayItem() {
    // The node and line items are top-level scene items rather than children, so this item removes
    // and deletes them itself.
    deleteNodes();
    deleteLigatures();
}

// Only stores the values. The node items read the margin and plot size in their constructors, so
// rebuildNodes must run after this for the new geometry to take effect.
void SLTF_NodeDisplayItem::setGeometry(int width, int height, const Margin& margin, int plotWidth, int plotHeight) {
    m_Width = width;
    m_Height = height;
    setRect(0, 0, width, height);
    m_Margin.copyFrom(margin);
    m_PlotWidth = plotWidth;
    m_PlotHeight = plotHeight;
}

void SLTF_NodeDisplayItem::deleteNodes() {
    for (SLTF_NodeGraphicsItem* item : m_NodeItems) {
        // The item is removed from the scene first, so the scene keeps no pointer to the deleted
        // item.
        if (item->scene() != nullptr) item->scene()->removeItem(item);
        delete item;
    }
    m_NodeItems.clear();
}

void SLTF_NodeDisplayItem::deleteLigatures() {
    for (SLTF_LigatureGraphicsItem* item : m_LigatureItems) {
        if (item->scene() != nullptr) item->scene()->removeItem(item);
        delete item;
    }
    m_LigatureItems.clear();
}

bool SLTF_NodeDisplayItem::hasOpacity() const { return m_Preset->hasProperty[SltfHas::Opacity]; }

double SLTF_NodeDisplayItem::nodeOpacity(int node) const {
    // A preset without opacity, or an index beyond the Opacity array, gives 0, which places the
    // node on the bottom line of the plot box.
    if (!hasOpacity() || node < 0 || node >= static_cast<int>(m_Preset->Opacity.size())) return 0.0;
    return m_Preset->Opacity[static_cast<size_t>(node)];
}

QPointF SLTF_NodeDisplayItem::scenePoint(double position, double opacity) const {
    // Example: left margin 75, top margin 15, plot 500 x 200, position 0.5 and opacity 0.75 give x
    // = 75 + 250 = 325 and y = 15 + 200 x 0.25 = 65; both are truncated to whole pixels.
    const double x = m_Margin.left + m_PlotWidth * position;
    const double y = m_Margin.top + m_PlotHeight * (1.0 - opacity);
    return QPointF(static_cast<int>(x), static_cast<int>(y));
}

void SLTF_NodeDisplayItem::rebuildNodes() {
    deleteNodes();
    const std::vector<float>& positions = m_Preset->NormalizedIntensity;
    const int n = static_cast<int>(positions.size());
    for (int i = 0; i < n; ++i) {
        double lower = 0.0;
        double position = 0.0;
        double upper = 0.0;
        // Node 0 gets position and limits 0, and the last node (when there are at least two) gets
        // 1, so both ends are pinned sideways. An inner node's range runs from the previous item's
        // position to the next preset position: positions 0, 0.3, 0.6, 1 give node 1 the range 0
        // to 0.6.
        if (i > 0 && i == n - 1) {
            lower = position = upper = 1.0;
        } else if (i > 0) {
            lower = m_NodeItems[i - 1]->position();
            position = positions[static_cast<size_t>(i)];
            upper = positions[static_cast<size_t>(i) + 1];
        }
        // Each item computes its drag box in its constructor from the display's current geometry.
        m_NodeItems.append(new SLTF_NodeGraphicsItem(this, m_Signals, i, lower, position, upper, nodeOpacity(i)));
    }
    for (SLTF_NodeGraphicsItem* item : m_NodeItems) {
        // The current node paints with the focus pen. setPos runs before addItem, so itemChange
        // sees no scene and stores nothing back into the preset.
        item->setCurrent(item->nodeIndex() == m_CurrentNodeIndex);
        item->setPos(scenePoint(item->position(), item->opacity()));
        item->setZValue(100);
        if (scene() != nullptr) scene()->addItem(item);
    }
}

void SLTF_NodeDisplayItem::rebuildLigatures() {
    deleteLigatures();
    setBrush(QBrush(QColor(100, 190, 210, 50)));
    const std::vector<float>& positions = m_Preset->NormalizedIntensity;
    // Lines are drawn from the preset's positions. The count is capped by both the item list and
    // the array, so no index runs past either.
    const int count = std::min(static_cast<int>(m_NodeItems.size()), static_cast<int>(positions.size()));
    for (int i = 0; i + 1 < count; ++i) {
        const QPointF from = scenePoint(positions[static_cast<size_t>(i)], nodeOpacity(i));
        const QPointF to = scenePoint(positions[static_cast<size_t>(i) + 1], nodeOpacity(i + 1));
        auto* line = new SLTF_LigatureGraphicsItem(QLineF(from, to));
        line->setPen(QPen(QColor(0, 120, 220), 3));
        // The lines sit below the nodes (z 100), so the discs cover the line ends.
        line->setZValue(95);
        m_LigatureItems.append(line);
        if (scene() != nullptr) scene()->addItem(line);
    }
}

void SLTF_NodeDisplayItem::storeNodePosition(int node, const QPointF& scenePos) {
    // A zero plot size would divide by zero, so nothing is stored before the first layout.
    if (m_PlotWidth <= 0 || m_PlotHeight <= 0) return;
    // This is the inverse of scenePoint. With left 75, top 15 and a 500 x 200 plot, the point
    // (325, 65) gives position 250/500 = 0.5 and opacity (215 - 65)/200 = 0.75.
    const float position = static_cast<float>((scenePos.x() - m_Margin.left) / m_PlotWidth);
    const float opacity = static_cast<float>((m_Margin.top + m_PlotHeight - scenePos.y()) / m_PlotHeight);
    // The preset is written under the edit mutex because the render loop reads the same arrays.
    underEditLock(m_EditMutex, [&] { return m_Preset->SetNode(node, position, opacity); });
    // The view answers this signal by redrawing the lines and announcing the change.
    emit m_Signals->setCurrentNodePosChanged();
}

// ---- SLTF_NodeGraphicsItem ----

SLTF_NodeGraphicsItem::SLTF_NodeGraphicsItem(SLTF_NodeDisplayItem* display, SLTF_NodeSignals* nodeSignals, int index,
                                             double lower, double position, double upper, double opacity)
    : QGraphicsEllipseItem(-5, -5, 10, 10),
      m_LowerLimit(lower),
      m_Position(position),
      m_UpperLimit(upper),
      m_Opacity(opacity),
      m_Display(display),
      m_Signals(nodeSignals),
      m_NodeIndex(index),
      m_Brush(QColor(0, 210, 217)),
      m_NormalPen(QColor(Qt::red), 2),
      m_FocusPen(QColor(255, 255, 0), 2) {
    setZValue(100);
    setBrush(m_Brush);
    // ItemSendsGeometryChanges makes Qt call itemChange with ItemPositionChange, which clamps and
    // stores drags. Nodes are movable but not selectable.
    setFlags(ItemIsMovable | ItemIsFocusable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);

    const Margin& margin = display->margin();
    const int pw = display->plotWidth();
    const int ph = display->plotHeight();
    // Example: a plot width of 500, a left margin of 75 and limits 0.2 and 0.6 give a sideways
    // range of 175 to 375 pixels. Vertically the box spans the whole plot height.
    m_XMin = static_cast<int>(pw * lower + margin.left);
    m_XMax = static_cast<int>(pw * upper + margin.left);
    m_YMin = margin.top;
    m_YMax = ph + margin.top;
    // Without opacity values a node lies on the bottom line and moves sideways only.
    if (!display->hasOpacity()) m_YMin = m_YMax;
}

void SLTF_NodeGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
    // The outline is yellow while focused (during a left-button drag) or when the node is current,
    // and red otherwise. The fill is set here rather than taken from m_Brush.
    painter->setPen(hasFocus() || m_Current ? m_FocusPen : m_NormalPen);
    painter->setBrush(QBrush(QColor(0, 190, 27)));
    painter->drawEllipse(QRectF(-4, -4, 8, 8));
}

void SLTF_NodeGraphicsItem::hoverEnterEvent(QGraphicsSceneHoverEvent* /*event*/) { setToolTip(QStringLiteral("Node")); }

void SLTF_NodeGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    QGraphicsEllipseItem::mousePressEvent(event);
    // Only the left button gives focus, and the release clears it again.
    if (event->button() == Qt::LeftButton) setFocus(Qt::OtherFocusReason);
}

void SLTF_NodeGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    QGraphicsEllipseItem::mouseReleaseEvent(event);
    clearFocus();
}

QVariant SLTF_NodeGraphicsItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Other changes, and moves made before the item is in a scene, pass to the base class
    // unchanged.
    if (change != ItemPositionChange || scene() == nullptr) return QGraphicsEllipseItem::itemChange(change, value);
    QPointF pos = value.toPointF();
    // Clamping to the drag box keeps the node between its neighbours and inside the plot. The
    // clamped point is both stored and returned, so the item really moves there.
    pos.setX(std::clamp<qreal>(pos.x(), m_XMin, m_XMax));
    pos.setY(std::clamp<qreal>(pos.y(), m_YMin, m_YMax));
    m_Display->storeNodePosition(m_NodeIndex, pos);
    return pos;
}

// ---- SLTF_GraphicsView ----

SLTF_GraphicsView::SLTF_GraphicsView(QWidget* parent, MorvaneAlgorithm::SLTF_Preset* preset, std::mutex* editMutex)
    : QGraphicsView(parent), m_Preset(preset), m_EditMutex(editMutex) {
    setMinimumSize(200, 100);
    setFrameShadow(QFrame::Sunken);

    m_Scene = new QGraphicsScene;
    m_Scene->setBackgroundBrush(QBrush(QColor(225, 255, 255)));
    setScene(m_Scene);
    setRenderHint(QPainter::Antialiasing, true);
    // With the scroll bars off, the scene rect relayoutScene sets from the width and height is
    // exactly what is shown.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_AxisGrid = new SLTF_AxisGrid;
    m_AxisGrid->setZValue(0);
    m_Scene->addItem(m_AxisGrid);

    m_NodeSignals = new SLTF_NodeSignals;
    m_NodeDisplayItem = new SLTF_NodeDisplayItem(preset, m_NodeSignals, editMutex);
    m_NodeDisplayItem->setZValue(5);
    m_Scene->addItem(m_NodeDisplayItem);
    // A drag's store reaches the view through this connection.
    connect(m_NodeSignals, &SLTF_NodeSignals::setCurrentNodePosChanged, this,
            &SLTF_GraphicsView::updateForChangedNodePos);

    // The manager has no parent item, so it and its bars are top-level scene items and each bar is
    // added separately below. Slots of absent properties hold null.
    m_BarManager = new SLTF_ParameterGradientBarManager(nullptr, preset);
    m_BarManager->setZValue(0);
    m_Scene->addItem(m_BarManager);
    // The band height is needed now to set the minimum widget height.
    m_BarManager->updateHeight();
    for (int slot = 0; slot < SLTF_ParameterGradientBarManager::BarCount; ++slot) {
        SLTF_ParameterGradientBar* bar =
            m_BarManager->bar(static_cast<SLTF_ParameterGradientBarManager::BarSlot>(slot));
        if (bar != nullptr) m_Scene->addItem(bar);
    }

    m_HistogramItem = new SLTF_HistogramItem;
    m_HistogramItem->setZValue(2);
    m_Scene->addItem(m_HistogramItem);

    // This leaves room for the band plus 200 pixels of plot.
    setMinimumHeight(m_BarManager->bandHeight() + 200);
}

SLTF_GraphicsView::~SLTF_GraphicsView() {
    // The items that own other items go first, while the scene still holds them.
    delete m_NodeDisplayItem;
    delete m_BarManager;
    // Deleting the scene deletes the items still in it, the axis grid and the histogram.
    delete m_Scene;
    // The signal object goes last, after every node item that points at it.
    delete m_NodeSignals;
}

void SLTF_GraphicsView::relayoutScene() {
    const int width = this->width();
    const int height = this->height();
    const int band = m_BarManager->bandHeight();
    // Example: a height of 400 and a band of 64 (three shown bars: 22 x 2 + 20) give a plot region
    // 334 pixels high, and the band is placed at y = 334.
    m_Scene->setSceneRect(0, 0, width, height - 2);
    const int plotRegion = height - (band + 2);

    SLTF_AxisGrid& grid = *m_AxisGrid;
    grid.layout(width, plotRegion);

    // Nodes use the grid's truncated box, so positions 0 and 1 land on the outer grid lines.
    m_NodeDisplayItem->setGeometry(width, plotRegion, grid.m_Margin, grid.m_Right - grid.m_Left,
                                   grid.m_Bottom - grid.m_Top);
    // Rebuilding after setGeometry gives every node a drag box in the new geometry.
    m_NodeDisplayItem->rebuildNodes();
    m_NodeDisplayItem->rebuildLigatures();

    m_BarManager->m_Margin.copyFrom(grid.m_Margin);
    m_BarManager->m_Width = width;
    m_BarManager->setPos(0, plotRegion);
    m_BarManager->setRect(0, 0, width, plotRegion);
    m_BarManager->layoutBars(grid.m_Left, plotRegion, grid.m_Right);

    m_HistogramItem->setRect(0, 0, width, plotRegion);
    m_HistogramItem->setPlotBox(grid.m_Left, grid.m_Right, grid.m_Top, grid.m_Bottom);
}

void SLTF_GraphicsView::setHistogram(const float* values, float maximum, int count) {
    m_HistogramItem->setHistogram(values, maximum, count);
}

// The base class first delivers the press to the item under the mouse, so a node gets focus and
// can start its drag.
void SLTF_GraphicsView::mousePressEvent(QMouseEvent* event) {
    QGraphicsView::mousePressEvent(event);

    const QPointF point = mapToScene(event->position().toPoint());
    // itemAt returns the topmost item, and only a node disc is handled as a node click.
    auto* node = dynamic_cast<SLTF_NodeGraphicsItem*>(m_Scene->itemAt(point, transform()));
    if (node != nullptr) {
        const int k = node->nodeIndex();
        if (event->button() == Qt::LeftButton) {
            m_NodeDisplayItem->setCurrentNodeIndex(k);
            emit setCurrentNodeIndexChangedInView(k);
        } else if (event->button() == Qt::RightButton) {
            // The first and last nodes stay.
            const int last = m_Preset->NodeCount() - 1;
            // A right click on the first or last node returns without a change.
            if (k == 0 || k >= last) return;
            const int current = underEditLock(
                m_EditMutex, [&] { return m_Preset->RemoveNode(m_NodeDisplayItem->currentNodeIndex(), k); });
            m_NodeDisplayItem->setCurrentNodeIndex(current);
            finishNodeListChange();
        }
        return;
    }

    const SLTF_AxisGrid& grid = *m_AxisGrid;
    const double x = point.x();
    const double y = point.y();
    // Clicks on the grid's border lines or outside the plot box do nothing, because the test is
    // strict on all four sides.
    if (!(grid.m_Left < x && x < grid.m_Right && grid.m_Top < y && y < grid.m_Bottom)) return;
    // Example: a box of 75 to 575 by 15 to 215 and a click at (200, 165) give position 125/500 =
    // 0.25 and opacity 50/200 = 0.25.
    const float position = static_cast<float>((x - grid.m_Left) / (grid.m_Right - grid.m_Left));
    const float opacity = static_cast<float>((grid.m_Bottom - y) / (grid.m_Bottom - grid.m_Top));
    const int inserted = underEditLock(m_EditMutex, [&] { return m_Preset->InsertNode(position, opacity); });
    // A result of 0 or less is taken as no insertion; index 0 is the fixed first node.
    if (inserted <= 0) return;
    m_NodeDisplayItem->setCurrentNodeIndex(inserted);
    finishNodeListChange();
}

void SLTF_GraphicsView::finishNodeListChange() {
    // The index goes out first, so the page loads the new current node's values before the graph
    // is rebuilt.
    emit setCurrentNodeIndexChangedInView(m_NodeDisplayItem->currentNodeIndex());
    m_NodeDisplayItem->rebuildNodes();
    m_NodeDisplayItem->rebuildLigatures();
    emit setSLTFChangedInView();
}

void SLTF_GraphicsView::mouseReleaseEvent(QMouseEvent* event) {
    QGraphicsView::mouseReleaseEvent(event);
    // New node items, so that every drag box follows the moved node.
    relayoutScene();
}

void SLTF_GraphicsView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    // Every resize recomputes the layout from the new size.
    relayoutScene();
}

void SLTF_GraphicsView::updateForChangedNodePos() {
    // Only the lines follow a drag; the node items themselves are rebuilt on release.
    m_NodeDisplayItem->rebuildLigatures();
    emit setSLTFChangedInView();
}

}  // namespace MorvaneGUI
