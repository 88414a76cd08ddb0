/*
 * Maps a double-valued slider onto QSlider's integer positions at a scale of 10000. The setters
 * scale values in, and QSlider's integer valueChanged is reconnected to the int setValue slot,
 * which emits positions again as doubles.
 */
#include "MorvaneGUI/Utility/QDoubleSlider.h"

#include "MorvaneAlgorithm/Utility/SaturatingCast.h"

QDoubleSlider::QDoubleSlider(QWidget* parent) : QSlider(parent) {
    connect(this, qOverload<int>(&QAbstractSlider::valueChanged), this, qOverload<int>(&QDoubleSlider::setValue));
    setSingleStep(1);
    setOrientation(Qt::Horizontal);
    // With NoFocus the slider never takes keyboard focus, so arrow keys cannot move it.
    setFocusPolicy(Qt::NoFocus);
}

int QDoubleSlider::toPosition(double value) { return MorvaneAlgorithm::SaturateDoubleToInt32(value * kScaleFactor); }

void QDoubleSlider::setMinimum(double value) {
    QSlider::setMinimum(toPosition(value));
    // The bounds are read back from QSlider after the store. Example: setMinimum(0.5) stores 5000
    // and emits rangeChanged(0.5, maximum() / 10000).
    emit rangeChanged(minimum() / kScaleFactor, maximum() / kScaleFactor);
}

void QDoubleSlider::setMaximum(double value) {
    QSlider::setMaximum(toPosition(value));
    emit rangeChanged(minimum() / kScaleFactor, maximum() / kScaleFactor);
}

void QDoubleSlider::setValue(int value) { emit valueChanged(value / kScaleFactor); }

void QDoubleSlider::setValue(double Value, bool BlockSignals) {
    blockSignals(BlockSignals);
    QSlider::setValue(toPosition(Value));
    if (!BlockSignals) emit valueChanged(Value);
    blockSignals(false);
}
