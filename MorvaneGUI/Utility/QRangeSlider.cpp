/*
 * Implements a two-handle range slider once, as a template over the value type, instantiated for
 * double and int and wrapped by thin public classes. The state is the minimum, maximum, interval
 * and the two handle values; pixel positions are recomputed from these on demand. A press grabs a
 * handle or steps a value by about a tenth of the range, a move drags the grabbed handle without
 * letting it pass the other, and a release clamps again and notifies. Every value change goes
 * through applyLowerValue or applyUpperValue, which clamp, notify and repaint.
 */
#include "MorvaneGUI/Utility/QRangeSlider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "MorvaneAlgorithm/Utility/SaturatingCast.h"

namespace RangeSliderDetail {
namespace {

// a + b without overflow: int values saturate at the int range.
template <typename T>
T addSaturated(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        return a + b;
    } else {
        // Widened to 64 bits before clamping, so for int INT_MAX + 1 gives INT_MAX instead of
        // wrapping negative.
        const int64_t sum = static_cast<int64_t>(a) + b;
        return static_cast<T>(std::clamp<int64_t>(sum, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
}

// Pixel coordinate of a handle: trunc(available x fraction + 1 + extra). The double
// slider rounds the fraction to single precision and multiplies in double; the int
// slider computes everything in single precision. An empty range puts every value
// at the start.
template <typename T>
int handleCoordinate(int available, T value, T minimum, T interval, int extra) {
    if constexpr (std::is_floating_point_v<T>) {
        // Example: available 100, value 3 on [0, 10], extra 0: the fraction is 0.3f, 100 × 0.3 + 1
        // ≈ 31.000001, truncated to 31.
        const float fraction = interval != 0 ? static_cast<float>((value - minimum) / interval) : 0.0f;
        return MorvaneAlgorithm::SaturateDoubleToInt32(available * static_cast<double>(fraction) + 1 + extra);
    } else {
        // The difference is taken in 64 bits, so value - minimum cannot overflow int before the
        // float division.
        const float fraction =
            interval != 0 ? static_cast<float>(static_cast<int64_t>(value) - minimum) / static_cast<float>(interval)
                          : 0.0f;
        return MorvaneAlgorithm::SaturateToInt32(static_cast<float>(available) * fraction + 1.0f +
                                                 static_cast<float>(extra));
    }
}

// Click step: max(1, interval / 10), truncated to an integer.
template <typename T>
T clickStep(T interval) {
    if constexpr (std::is_floating_point_v<T>) {
        return std::trunc(std::max<T>(1, interval / 10));
    } else {
        // Example: an interval of 25 steps by 2, and any interval of 9 or less steps by 1; the
        // double version gives trunc(max(1, 2.5)) = 2 for 25.
        return interval > 9 ? interval / 10 : 1;
    }
}

}  // namespace

template <typename T>
RangeSliderBase<T>::RangeSliderBase(Qt::Orientation orientation, int handleOptions, QWidget* parent)
    : QWidget(parent), m_Orientation(orientation), m_HandleOptions(handleOptions) {
    // Moves then arrive without a pressed button too; mouseMoveEvent drops those by testing the
    // left button itself.
    setMouseTracking(true);
}

template <typename T>
int RangeSliderBase<T>::availableLength() const {
    // The length over which a handle's leading corner can travel. The upper handle is shifted one
    // handle width further (upperPosition), so at equal values the two squares touch but never
    // overlap.
    const bool both = hasLower() && hasUpper();
    return length() - (both ? 2 * kHandleSize + 2 * kGrooveMargin : kHandleSize + 2 * kGrooveMargin);
}

template <typename T>
int RangeSliderBase<T>::lowerPosition() const {
    return handleCoordinate<T>(availableLength(), m_LowerValue, m_Minimum, m_Interval, 0);
}

template <typename T>
int RangeSliderBase<T>::upperPosition() const {
    return handleCoordinate<T>(availableLength(), m_UpperValue, m_Minimum, m_Interval, hasLower() ? kHandleSize : 0);
}

template <typename T>
QRect RangeSliderBase<T>::handleRect(int position) const {
    // The handle square is centred across the slider, with its leading edge at the computed
    // position along it.
    if (horizontal()) return QRect(position, (height() - kHandleSize) / 2, kHandleSize, kHandleSize);
    return QRect((width() - kHandleSize) / 2, position, kHandleSize, kHandleSize);
}

template <typename T>
QRect RangeSliderBase<T>::lowerHandleRect() const {
    return handleRect(lowerPosition());
}

template <typename T>
QRect RangeSliderBase<T>::upperHandleRect() const {
    return handleRect(upperPosition());
}

template <typename T>
QRect RangeSliderBase<T>::grooveRect() const {
    if (horizontal()) {
        return QRect(kGrooveMargin, (height() - kGrooveThickness) / 2, width() - 2 * kGrooveMargin, kGrooveThickness);
    }
    return QRect((width() - kGrooveThickness) / 2, kGrooveMargin, kGrooveThickness, height() - 2 * kGrooveMargin);
}

template <typename T>
T RangeSliderBase<T>::clamped(T value) const {
    return std::clamp(value, m_Minimum, m_Maximum);
}

// The value whose handle lies `offset` pixels into the available length.
template <typename T>
T RangeSliderBase<T>::valueAt(double offset) const {
    // Inverse of handleCoordinate without the +1. Example: offset 30 of an available 100 on [0,
    // 10] gives 3; the int version truncates toward zero and saturates.
    const int available = availableLength();
    if constexpr (std::is_floating_point_v<T>) {
        return offset / available * m_Interval + m_Minimum;
    } else {
        return MorvaneAlgorithm::SaturateDoubleToInt32(m_Interval * (offset / available) + m_Minimum);
    }
}

template <typename T>
void RangeSliderBase<T>::applyLowerValue(T value) {
    m_LowerValue = clamped(value);
    // During a drag with tracking off, notification is held back until mouseReleaseEvent; the
    // stored value and the repaint still follow the mouse.
    if (m_Tracking || !m_LowerPressed) notifyLowerValue(m_LowerValue);
    update();
}

template <typename T>
void RangeSliderBase<T>::applyUpperValue(T value) {
    m_UpperValue = clamped(value);
    if (m_Tracking || !m_UpperPressed) notifyUpperValue(m_UpperValue);
    update();
}

template <typename T>
void RangeSliderBase<T>::applyMinimum(T value) {
    // A minimum above the current maximum swaps roles. Example: range [0, 10] with a new minimum
    // of 15 becomes [10, 15].
    if (value <= m_Maximum) {
        m_Minimum = value;
    } else {
        m_Minimum = m_Maximum;
        m_Maximum = value;
    }
    // Saturated, so an int range such as [-2e9, 2e9] stores INT_MAX instead of wrapping negative.
    m_Interval = addSaturated<T>(m_Maximum, -m_Minimum);
    update();
    notifyRange(m_Minimum, m_Maximum);
}

template <typename T>
void RangeSliderBase<T>::applyMaximum(T value) {
    if (value >= m_Minimum) {
        m_Maximum = value;
    } else {
        m_Maximum = m_Minimum;
        m_Minimum = value;
    }
    m_Interval = addSaturated<T>(m_Maximum, -m_Minimum);
    update();
    notifyRange(m_Minimum, m_Maximum);
}

template <typename T>
void RangeSliderBase<T>::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect groove = grooveRect();

    painter.setPen(QPen(Qt::gray, 0.8, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QBrush(QColor(208, 208, 208)));
    // Drawn in order: the groove, then the handles with antialiasing, then the range bar without
    // it.
    painter.drawRoundedRect(groove, 1, 1);

    painter.setPen(QPen(Qt::darkGray, 0));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(QBrush(QColor(250, 250, 250)));
    const QRectF lower = lowerHandleRect();
    const QRectF upper = upperHandleRect();
    if (hasLower()) painter.drawRoundedRect(lower, 2, 2);
    if (hasUpper()) painter.drawRoundedRect(upper, 2, 2);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // The range bar runs between the handles (or to the groove's ends where a
    // handle does not exist).
    QRectF bar = groove;
    if (horizontal()) {
        bar.setLeft(hasLower() ? lower.right() + 0.5 : bar.left() + 0.5);
        bar.setRight(hasUpper() ? upper.left() - 0.5 : bar.right() - 0.5);
    } else {
        bar.setTop(hasLower() ? lower.bottom() + 0.5 : bar.top() + 0.5);
        bar.setBottom(hasUpper() ? upper.top() - 0.5 : bar.bottom() - 0.5);
    }
    painter.setBrush(QBrush(m_CurrentColor));
    painter.drawRect(bar);
}

template <typename T>
void RangeSliderBase<T>::mousePressEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint pos = event->position().toPoint();
    const int along = horizontal() ? pos.x() : pos.y();
    const int across = horizontal() ? pos.y() : pos.x();
    const int lowerPos = lowerPosition();
    const int upperPos = upperPosition();

    // The upper handle wins where the squares overlap.
    m_UpperPressed = upperHandleRect().contains(pos);
    m_LowerPressed = !m_UpperPressed && lowerHandleRect().contains(pos);
    if (m_LowerPressed) {
        // Kept as the pointer's distance from the grabbed handle's leading edge, less 5. Later
        // moves subtract it, so a drag follows the pointer's travel instead of jumping the handle
        // to it. A press off both handles leaves the old offset.
        m_PressOffset = static_cast<T>(along - lowerPos - 5);
    } else if (m_UpperPressed) {
        m_PressOffset = static_cast<T>(along - upperPos - 5);
    }

    const int thickness = horizontal() ? height() : width();
    // A press within 2 pixels of either long side does no stepping, though a handle grab set above
    // still counts.
    if (across < 2 || across > thickness - 2) return;

    // Off a handle, a click before the lower handle lowers the lower value, one past the upper
    // handle raises the upper value, and one between them moves a handle inward. Example on [0,
    // 100]: the step is 10, and a between-click near a lower handle at 20 moves it to 30.
    const T step = clickStep<T>(m_Interval);
    if (along < lowerPos) {
        applyLowerValue(addSaturated<T>(m_LowerValue, -step));
        return;
    }
    if ((along <= lowerPos + kHandleSize && hasLower()) || (along >= upperPos && hasUpper())) {
        if (along <= upperPos + kHandleSize) return;  // on a handle: only its drag starts
        applyUpperValue(addSaturated<T>(m_UpperValue, step));
        return;
    }
    // Each inward step stops at the other handle's value, so one click can make the handles meet
    // but never cross.
    const T raisedLower = std::min(addSaturated<T>(m_LowerValue, step), m_UpperValue);
    const T loweredUpper = std::max(addSaturated<T>(m_UpperValue, -step), m_LowerValue);
    if (hasLower() && hasUpper()) {
        // The gap is measured from the lower handle's trailing edge: a click in its first half
        // moves the lower handle, a click in the rest moves the upper.
        if ((along - lowerPos - kHandleSize) < (upperPos - lowerPos - kHandleSize) / 2) {
            applyLowerValue(raisedLower);
        } else {
            applyUpperValue(loweredUpper);
        }
    } else if (hasLower()) {
        applyLowerValue(raisedLower);
    } else if (hasUpper()) {
        applyUpperValue(loweredUpper);
    }
}

template <typename T>
void RangeSliderBase<T>::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // Without a positive track length, valueAt would divide by zero or reverse direction, so such
    // moves are ignored.
    if (availableLength() <= 0) return;
    const QPoint pos = event->position().toPoint();
    const double along = horizontal() ? pos.x() : pos.y();
    const double dragged = along - static_cast<double>(m_PressOffset);
    const bool both = hasLower() && hasUpper();

    // A dragged handle stops at the other handle's value: it can reach it, never
    // pass it.
    if (m_LowerPressed && hasLower()) {
        // While the dragged position stays short of the upper handle, the value under the pointer
        // is used, capped at the upper value; past that point the lower value equals the upper
        // one.
        if (upperPosition() >= dragged + 5) {
            applyLowerValue(std::min(valueAt(dragged - 6), m_UpperValue));
        } else {
            applyLowerValue(m_UpperValue);
        }
        return;
    }
    if (m_UpperPressed && hasUpper()) {
        // The threshold is 1.5 handle widths past the lower position when both handles exist, else
        // 0.5. The kHandleSize taken off the offset undoes the shift that upperPosition adds when
        // a lower handle exists.
        const double k = both ? 1.5 : 0.5;
        if (dragged >= k * kHandleSize + lowerPosition()) {
            const double offset = both ? dragged - 6 - kHandleSize : dragged - 6;
            applyUpperValue(std::max(valueAt(offset), m_LowerValue));
        } else {
            applyUpperValue(m_LowerValue);
        }
    }
}

template <typename T>
void RangeSliderBase<T>::mouseReleaseEvent(QMouseEvent* /*event*/) {
    if (m_LowerPressed) {
        // Clamps again and always notifies, so with tracking off listeners get the final value
        // here; a release with no handle grabbed only clears the flags.
        m_LowerValue = clamped(m_LowerValue);
        m_LowerPressed = false;
        m_UpperPressed = false;
        notifyLowerValue(m_LowerValue);
        update();
        return;
    }
    m_LowerPressed = false;
    if (m_UpperPressed) {
        m_UpperPressed = false;
        m_UpperValue = clamped(m_UpperValue);
        notifyUpperValue(m_UpperValue);
        update();
    }
}

template <typename T>
void RangeSliderBase<T>::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Only the range bar changes colour; the groove and handles are drawn the same whether
        // enabled or not.
        m_CurrentColor = isEnabled() ? m_EnabledColor : m_DisabledColor;
        update();
    }
}

// Instantiated here for double and int, the bases of the two public slider classes, because the
// member definitions live only in this file.
template class RangeSliderBase<double>;
template class RangeSliderBase<int>;

}  // namespace RangeSliderDetail

QDoubleSliderDoubleRange::QDoubleSliderDoubleRange(QWidget* parent)
    : RangeSliderBase<double>(Qt::Horizontal, 0, parent) {}

QDoubleSliderDoubleRange::QDoubleSliderDoubleRange(Qt::Orientation orientation, int handleOptions, QWidget* parent)
    : RangeSliderBase<double>(orientation, handleOptions, parent) {}

void QDoubleSliderDoubleRange::setRange(double minimum, double maximum) {
    setMinimum(minimum);
    setMaximum(maximum);
}

QRangeSlider::QRangeSlider(QWidget* parent) : RangeSliderBase<int>(Qt::Horizontal, 0, parent) {}
