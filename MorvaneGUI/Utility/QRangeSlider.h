#pragma once
// Two-handle sliders over a range: QDoubleSliderDoubleRange (double values) and
// QRangeSlider (int values). Both are painted and driven entirely here, without a
// Qt style. Geometry: handles are 11-pixel squares on a 5-pixel groove with a
// 1-pixel margin at both ends; with both handles the upper handle sits one handle
// width to the right of (or below) where its value alone would put it, so the two
// never cover each other at equal values.
//
// Handle options: bit 0 the lower handle exists, bit 1 the upper handle exists.
// The one-argument constructors show no handle; DoubleRangeFloatSetter uses
// QDoubleSliderDoubleRange(Qt::Horizontal, kBothHandles).
#include <QColor>
#include <QMetaType>
#include <QRect>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

namespace RangeSliderDetail {

// The logic the two classes share, over the value type T. Not a Qt object: the
// derived classes declare the signals and slots and receive the notifications
// through the three virtual functions.
template <typename T>
class RangeSliderBase : public QWidget {
public:
    static constexpr int kHandleSize = 11;
    static constexpr int kGrooveThickness = 5;
    static constexpr int kGrooveMargin = 1;
    static constexpr int kLowerHandle = 1;
    static constexpr int kUpperHandle = 2;

    T minimum() const { return m_Minimum; }
    T maximum() const { return m_Maximum; }
    T lowerValue() const { return m_LowerValue; }
    T upperValue() const { return m_UpperValue; }
    int handleOptions() const { return m_HandleOptions; }
    Qt::Orientation orientation() const { return static_cast<Qt::Orientation>(m_Orientation); }
    QColor currentColor() const { return m_CurrentColor; }

    // Handle squares in widget coordinates (valid whether or not the handle exists).
    QRect lowerHandleRect() const;
    QRect upperHandleRect() const;

    QSize minimumSizeHint() const override { return QSize(24, kHandleSize); }

protected:
    RangeSliderBase(Qt::Orientation orientation, int handleOptions, QWidget* parent);

    virtual void notifyLowerValue(T value) = 0;
    virtual void notifyUpperValue(T value) = 0;
    virtual void notifyRange(T minimum, T maximum) = 0;

    void applyLowerValue(T value);
    void applyUpperValue(T value);
    void applyMinimum(T value);
    void applyMaximum(T value);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool hasLower() const { return (m_HandleOptions & kLowerHandle) != 0; }
    bool hasUpper() const { return (m_HandleOptions & kUpperHandle) != 0; }
    bool horizontal() const { return m_Orientation == Qt::Horizontal; }
    int length() const { return horizontal() ? width() : height(); }
    int availableLength() const;
    int lowerPosition() const;
    int upperPosition() const;
    QRect handleRect(int position) const;
    QRect grooveRect() const;
    T clamped(T value) const;
    T valueAt(double offsetAlongGroove) const;

    T m_Minimum = 0;
    T m_Maximum = 100;
    T m_LowerValue = 0;
    T m_UpperValue = 100;
    bool m_Tracking = true;
    bool m_LowerPressed = false;
    bool m_UpperPressed = false;
    T m_Interval = 100;
    T m_PressOffset = 0;
    QColor m_EnabledColor{30, 144, 255};
    QColor m_DisabledColor{Qt::darkGray};
    QColor m_CurrentColor{30, 144, 255};
    int m_Orientation = Qt::Horizontal;
    int m_HandleOptions = 0;
};

}  // namespace RangeSliderDetail

class QDoubleSliderDoubleRange : public RangeSliderDetail::RangeSliderBase<double> {
    Q_OBJECT

public:
    static constexpr int kBothHandles = kLowerHandle | kUpperHandle;

    explicit QDoubleSliderDoubleRange(QWidget* parent = nullptr);
    QDoubleSliderDoubleRange(Qt::Orientation orientation, int handleOptions, QWidget* parent = nullptr);

    // setMinimum, then setMaximum: two rangeChanged emissions.
    void setRange(double minimum, double maximum);

signals:
    void lowerValueChanged(double aLowerValue);
    void upperValueChanged(double aUpperValue);
    void rangeChanged(double aMin, double aMax);

public slots:
    // Clamps into the range (not against the other handle) and emits.
    void setLowerValue(double aLowerValue) { applyLowerValue(aLowerValue); }
    void setUpperValue(double aUpperValue) { applyUpperValue(aUpperValue); }
    // A minimum above the maximum makes the old maximum the minimum and the value
    // the maximum (and the mirror for setMaximum). Handle values are not clamped.
    void setMinimum(double aMinimum) { applyMinimum(aMinimum); }
    void setMaximum(double aMaximum) { applyMaximum(aMaximum); }

protected:
    void notifyLowerValue(double value) override { emit lowerValueChanged(value); }
    void notifyUpperValue(double value) override { emit upperValueChanged(value); }
    void notifyRange(double minimum, double maximum) override { emit rangeChanged(minimum, maximum); }
};

// The int twin. It is registered with Qt's meta-type system and created through
// that registration (QMetaType::create), not by program code.
class QRangeSlider : public RangeSliderDetail::RangeSliderBase<int> {
    Q_OBJECT

public:
    explicit QRangeSlider(QWidget* parent = nullptr);

signals:
    void lowerValueChanged(int aLowerValue);
    void upperValueChanged(int aUpperValue);
    void rangeChanged(int aMin, int aMax);

public slots:
    void setLowerValue(int aLowerValue) { applyLowerValue(aLowerValue); }
    void setUpperValue(int aUpperValue) { applyUpperValue(aUpperValue); }
    void setMinimum(int aMinimum) { applyMinimum(aMinimum); }
    void setMaximum(int aMaximum) { applyMaximum(aMaximum); }

protected:
    void notifyLowerValue(int value) override { emit lowerValueChanged(value); }
    void notifyUpperValue(int value) override { emit upperValueChanged(value); }
    void notifyRange(int minimum, int maximum) override { emit rangeChanged(minimum, maximum); }
};

Q_DECLARE_METATYPE(QRangeSlider)
