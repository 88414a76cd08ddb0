/*
 * A paint device that keeps the lines and text items a QPainter sends it and drops pixmaps, paths,
 * polygons and rectangles, so a test can compare what an item draws with expected coordinates.
 * metric() reports a fixed 2000 by 2000 pixel surface at 96 dpi. The engine is a mutable member so
 * that the const paintEngine() override can hand it out, and lines() and texts() read its vectors
 * directly. RecordPaint opens a painter on the recorder for one paint() call, and painting ends
 * when that painter goes out of scope.
 */
#pragma once
// Records what an item's paint() draws: its lines and its text items with their
// baseline points (in the painter's coordinates; the recorder adds no transform).
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QString>

#include <vector>

namespace MorvaneTest {

struct RecordedText {
    QPointF baseline;
    QString text;
};

class PaintRecorder : public QPaintDevice {
public:
    PaintRecorder() = default;
    // paintEngine() is const but must return a non-const engine, which is why m_Engine is declared
    // mutable.
    QPaintEngine* paintEngine() const override { return &m_Engine; }

    const std::vector<QLineF>& lines() const { return m_Engine.lines; }
    const std::vector<RecordedText>& texts() const { return m_Engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
            case PdmHeight:
                return 2000;
            case PdmWidthMM:
            case PdmHeightMM:
                return 500;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // Lines are appended in the order the painter emits them, and the tests index them by that
        // order.
        void drawLines(const QLineF* l, int count) override { lines.insert(lines.end(), l, l + count); }
        void drawLines(const QLine* l, int count) override {
            // Integer lines are widened to QLineF, so both overloads end up in the one vector.
            for (int i = 0; i < count; ++i) lines.emplace_back(l[i]);
        }
        // A single label may arrive as several text items, each with its own baseline point, which
        // is why the axis test joins the pieces by x.
        void drawTextItem(const QPointF& p, const QTextItem& item) override { texts.push_back({p, item.text()}); }
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        Type type() const override { return QPaintEngine::User; }

        std::vector<QLineF> lines;
        std::vector<RecordedText> texts;
    };
    mutable Engine m_Engine;
};

// Runs `item.paint` on a recorder and returns it.
template <typename Item>
void RecordPaint(Item& item, PaintRecorder& recorder) {
    // The painter's destructor ends painting on the recorder, so the recorded data is complete
    // once this function returns.
    QPainter painter(&recorder);
    item.paint(&painter, nullptr, nullptr);
}

}  // namespace MorvaneTest
