#pragma once
// The transfer-function graph: the nodes of one SLTF_Preset as points in the plane
// position (left to right, 0 to 1) x opacity (bottom to top, 0 to 1), joined by
// lines, over the axis grid and the channel's histogram, with the property bars
// below. The user selects nodes with the left button, drags them, inserts one with
// a click on empty space inside the plot box and removes an inner one with the
// right button. Every change is written into the preset at once and announced
// through two signals.
//
// Node insertion and removal resize the preset's arrays, which the render loop
// reads; they, and the stores of a dragged node, run under the edit mutex of the
// scene description that owns the preset (pass it at construction; without one,
// no lock is taken).
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QList>
#include <QObject>
#include <QPen>

#include <mutex>

#include "MorvaneGUI/DataMapper/SLTF_GraphItems.h"

class QGraphicsScene;

namespace MorvaneAlgorithm {
struct SLTF_Preset;
}

namespace MorvaneGUI {

// Carries a node item's move to the view.
class SLTF_NodeSignals : public QObject {
    Q_OBJECT

signals:
    void setCurrentNodePropertyChanged();
    void setCurrentNodePosChanged();
};

class SLTF_NodeGraphicsItem;
class SLTF_LigatureGraphicsItem;

// The plot region (behind the nodes) and the container of the node and line items,
// which it creates and deletes.
class SLTF_NodeDisplayItem : public QGraphicsRectItem {
public:
    SLTF_NodeDisplayItem(MorvaneAlgorithm::SLTF_Preset* preset, SLTF_NodeSignals* nodeSignals, std::mutex* editMutex);
    ~SLTF_NodeDisplayItem() override;
    SLTF_NodeDisplayItem(const SLTF_NodeDisplayItem&) = delete;
    SLTF_NodeDisplayItem& operator=(const SLTF_NodeDisplayItem&) = delete;

    // Region size, plot margin and plot size for the next rebuild.
    void setGeometry(int width, int height, const Margin& margin, int plotWidth, int plotHeight);
    // New node items from the preset, each with its drag box.
    void rebuildNodes();
    // New lines between consecutive nodes, from the preset.
    void rebuildLigatures();

    // Scene point of a node: (trunc(left + pw p), trunc(top + ph (1 - o))).
    QPointF scenePoint(double position, double opacity) const;
    // The opacity a node is drawn with: 0 when the preset has no opacity for it.
    double nodeOpacity(int node) const;
    bool hasOpacity() const;
    // Stores a node item's scene position into its node (position and, when the
    // preset has opacity, opacity), then reports the move.
    void storeNodePosition(int node, const QPointF& scenePos);

    int currentNodeIndex() const { return m_CurrentNodeIndex; }
    void setCurrentNodeIndex(int index) { m_CurrentNodeIndex = index; }
    const QList<SLTF_NodeGraphicsItem*>& nodeItems() const { return m_NodeItems; }
    const QList<SLTF_LigatureGraphicsItem*>& ligatureItems() const { return m_LigatureItems; }
    const Margin& margin() const { return m_Margin; }
    int plotWidth() const { return m_PlotWidth; }
    int plotHeight() const { return m_PlotHeight; }
    MorvaneAlgorithm::SLTF_Preset* preset() const { return m_Preset; }
    std::mutex* editMutex() const { return m_EditMutex; }

private:
    void deleteNodes();
    void deleteLigatures();

    QList<SLTF_NodeGraphicsItem*> m_NodeItems;
    QList<SLTF_LigatureGraphicsItem*> m_LigatureItems;
    MorvaneAlgorithm::SLTF_Preset* m_Preset;
    SLTF_NodeSignals* m_Signals;
    int m_CurrentNodeIndex = 0;
    int m_Width = 0;
    int m_Height = 0;
    Margin m_Margin;
    int m_PlotWidth = 0;
    int m_PlotHeight = 0;
    std::mutex* m_EditMutex;
};

// One node: a small disc that can be dragged within its drag box (sideways between
// its neighbours, up and down within the plot box). Nodes are not selectable, so a
// drag always moves exactly the node under the mouse and stores into that node.
class SLTF_NodeGraphicsItem : public QGraphicsEllipseItem {
public:
    SLTF_NodeGraphicsItem(SLTF_NodeDisplayItem* display, SLTF_NodeSignals* nodeSignals, int index, double lower,
                          double position, double upper, double opacity);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    int nodeIndex() const { return m_NodeIndex; }
    bool isCurrent() const { return m_Current; }
    void setCurrent(bool current) { m_Current = current; }
    double lowerLimit() const { return m_LowerLimit; }
    double position() const { return m_Position; }
    double upperLimit() const { return m_UpperLimit; }
    double opacity() const { return m_Opacity; }
    // Drag box in scene coordinates: x minimum, y minimum, x maximum, y maximum.
    QRect dragBox() const { return QRect(QPoint(m_XMin, m_YMin), QPoint(m_XMax, m_YMax)); }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    double m_LowerLimit;
    double m_Position;
    double m_UpperLimit;
    double m_Opacity;
    int m_XMin = 0;
    int m_YMin = 0;
    int m_XMax = 0;
    int m_YMax = 0;
    SLTF_NodeDisplayItem* m_Display;
    SLTF_NodeSignals* m_Signals;
    bool m_Current = false;
    int m_NodeIndex;
    QBrush m_Brush;
    QPen m_NormalPen;
    QPen m_FocusPen;
};

// The line between two consecutive nodes.
class SLTF_LigatureGraphicsItem : public QGraphicsLineItem {
public:
    using QGraphicsLineItem::QGraphicsLineItem;
};

class SLTF_GraphicsView : public QGraphicsView {
    Q_OBJECT

public:
    // `preset` must outlive the view; `editMutex` guards its arrays against the
    // render loop (the owning scene description's edit mutex), or null.
    SLTF_GraphicsView(QWidget* parent, MorvaneAlgorithm::SLTF_Preset* preset, std::mutex* editMutex = nullptr);
    ~SLTF_GraphicsView() override;

    // Recomputes the whole geometry from the widget's size and the band height.
    void relayoutScene();
    // Hands a histogram (count bins, scaled by maximum) to the histogram item.
    void setHistogram(const float* values, float maximum, int count);

    int currentNodeIndex() const { return m_NodeDisplayItem->currentNodeIndex(); }
    SLTF_NodeSignals* nodeSignals() const { return m_NodeSignals; }
    SLTF_AxisGrid* axisGrid() const { return m_AxisGrid; }
    SLTF_NodeDisplayItem* nodeDisplayItem() const { return m_NodeDisplayItem; }
    SLTF_ParameterGradientBarManager* barManager() const { return m_BarManager; }
    SLTF_HistogramItem* histogramItem() const { return m_HistogramItem; }

signals:
    void setSLTFChangedInView();
    void setCurrentNodeIndexChangedInView(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void updateForChangedNodePos();

private:
    void finishNodeListChange();

    SLTF_NodeSignals* m_NodeSignals;
    SLTF_AxisGrid* m_AxisGrid;
    SLTF_NodeDisplayItem* m_NodeDisplayItem;
    SLTF_ParameterGradientBarManager* m_BarManager;
    SLTF_HistogramItem* m_HistogramItem;
    QGraphicsScene* m_Scene;
    MorvaneAlgorithm::SLTF_Preset* m_Preset;
    std::mutex* m_EditMutex;
};

}  // namespace MorvaneGUI
