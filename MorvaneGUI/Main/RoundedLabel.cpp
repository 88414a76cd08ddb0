/*
 * Paints the label as usual, then clips the widget to a rounded outline of its current rectangle.
 */
#include "MorvaneGUI/Main/RoundedLabel.h"

#include <QPainterPath>
#include <QPolygon>
#include <QRegion>

namespace MorvaneGUI {

RoundedLabel::RoundedLabel(QWidget* parent) : QLabel(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void RoundedLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainterPath outline;
    // AbsoluteSize keeps the corner radius at 10 pixels, whatever the label's size.
    outline.addRoundedRect(rect(), 10, 10, Qt::AbsoluteSize);
    setMask(QRegion(outline.toFillPolygon().toPolygon(), Qt::OddEvenFill));
}

}  // namespace MorvaneGUI
