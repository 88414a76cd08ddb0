#pragma once
// QDoubleSlider: a one-handle slider over a double range. The integer position is
// the value times 10000, truncated toward zero, so a value range must lie within
// +-214748 to fit a 32-bit position.
#include <QSlider>

class QDoubleSlider : public QSlider {
    Q_OBJECT

public:
    explicit QDoubleSlider(QWidget* parent = nullptr);

    // Integer bound := value x 10000 (truncated); then rangeChanged with both bounds
    // in value units.
    void setMinimum(double value);
    void setMaximum(double value);

    static constexpr double kScaleFactor = 10000.0;
    // The integer position of a value: value x 10000, truncated toward zero
    // (saturating at the int range).
    static int toPosition(double value);

signals:
    void valueChanged(double Value);
    void rangeChanged(double Min, double Max);

public slots:
    // Emits valueChanged(value / 10000); connected to the slider's own integer
    // valueChanged, so every position change is reported in value units.
    void setValue(int value);
    // Moves to Value x 10000 (truncated) and emits valueChanged(Value) unless
    // BlockSignals is set. A changed position is reported first through the integer
    // path, so listeners see position / 10000 and then Value. Signals are always
    // unblocked on return.
    void setValue(double Value, bool BlockSignals = false);
};
