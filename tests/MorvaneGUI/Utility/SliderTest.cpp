// One-handle double slider and the two two-handle sliders: value scaling and
// signals, handle geometry, clicks beside the handles, drags, range changes and
// painting, driven through synthetic mouse events.
#include <gtest/gtest.h>

#include <QImage>
#include <QMetaType>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "MorvaneGUI/Utility/QDoubleSlider.h"
#include "MorvaneGUI/Utility/QRangeSlider.h"

namespace {

// Collects the first argument of every emission the spy recorded, in emission order, so a whole
// sequence of emitted values can be compared with one vector.
std::vector<double> doubles(const QSignalSpy& spy) {
    std::vector<double> values;
    for (const QList<QVariant>& args : spy) values.push_back(args.at(0).toDouble());
    return values;
}

// The numbers fit a scale of 10000 positions per value unit with truncation: 0.12345 becomes
// position 1234 (1234.5 truncated), which is reported as 0.1234 before the exact value follows as
// a second emission.
TEST(QDoubleSliderTest, SetValueReportsPositionThenExactValueUnlessBlocked) {
    QDoubleSlider slider;
    slider.setMinimum(0.0);
    slider.setMaximum(1.0);
    QSignalSpy spy(&slider, qOverload<double>(&QDoubleSlider::valueChanged));

    slider.setValue(0.12345);
    EXPECT_EQ(slider.value(), 1234);
    EXPECT_EQ(doubles(spy), (std::vector<double>{0.1234, 0.12345}));

    // The same position again: only the exact value is reported.
    spy.clear();
    // 0.12349 × 10000 = 1234.9 truncates to the current position 1234, so the emission derived
    // from the position is skipped.
    slider.setValue(0.12349);
    EXPECT_EQ(doubles(spy), (std::vector<double>{0.12349}));

    spy.clear();
    // A true second argument suppresses both emissions while the position still moves to 0.5 ×
    // 10000 = 5000, and the slider ends with signals unblocked.
    slider.setValue(0.5, true);
    EXPECT_EQ(slider.value(), 5000);
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_FALSE(slider.signalsBlocked());

    // Signals blocked by someone else are unblocked too.
    slider.blockSignals(true);
    // Even with false as the second argument, the block set just above is lifted, so a caller's
    // own blockSignals does not survive setValue.
    slider.setValue(0.25, false);
    EXPECT_FALSE(slider.signalsBlocked());
}

// Each bound setter emits rangeChanged once, so two emissions are expected, and the second carries
// both bounds in value units; minimum() and maximum() return positions, e.g. -2.5 × 10000 =
// -25000.
TEST(QDoubleSliderTest, RangeIsScaledAndReportedInValueUnits) {
    QDoubleSlider slider;
    QSignalSpy spy(&slider, qOverload<double, double>(&QDoubleSlider::rangeChanged));
    slider.setMinimum(-2.5);
    slider.setMaximum(7.25);
    EXPECT_EQ(slider.minimum(), -25000);
    EXPECT_EQ(slider.maximum(), 72500);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_DOUBLE_EQ(spy.at(1).at(0).toDouble(), -2.5);
    EXPECT_DOUBLE_EQ(spy.at(1).at(1).toDouble(), 7.25);

    // Beyond +-214748 the position saturates instead of overflowing.
    slider.setMaximum(1e9);
    EXPECT_EQ(slider.maximum(), 2147483647);
    slider.setMinimum(-1e9);
    EXPECT_EQ(slider.minimum(), -2147483647 - 1);
}

// A shown two-handle slider of the given size, range and handles.
std::unique_ptr<QDoubleSliderDoubleRange> makeRangeSlider(int handles, double minimum, double maximum, double lower,
                                                          double upper, QSize size = QSize(300, 20),
                                                          Qt::Orientation orientation = Qt::Horizontal) {
    // The widget is resized before the range and values are set, so handle rectangles read
    // afterwards use the requested size; handles goes straight to the constructor as the handle
    // options.
    auto slider = std::make_unique<QDoubleSliderDoubleRange>(orientation, handles);
    slider->resize(size);
    slider->setRange(minimum, maximum);
    slider->setLowerValue(lower);
    slider->setUpperValue(upper);
    return slider;
}

TEST(QDoubleSliderDoubleRangeTest, HandleGeometry) {
    struct Case {
        int handles;
        Qt::Orientation orientation;
        QSize size;
        double lower, upper;
        QRect lowerRect, upperRect;
    };
    // The rectangles fit left = trunc(available × (value − minimum) / (maximum − minimum)) + 1,
    // plus 11 for the upper handle when the lower one is drawn, with available = 300 − 2 × 11 − 2
    // = 276 for both handles and 300 − 11 − 2 = 287 for one: 50 over 276 gives 139, 100 gives 277
    // + 11 = 288, and across the groove the 11-pixel handle sits at (20 − 11) / 2 = 4 or (21 − 11)
    // / 2 = 5.
    const Case cases[] = {
        // Both handles, 300 wide: available length 276.
        {3, Qt::Horizontal, {300, 20}, 50, 100, {139, 4, 11, 11}, {288, 4, 11, 11}},
        {3, Qt::Horizontal, {300, 20}, 0, 0, {1, 4, 11, 11}, {12, 4, 11, 11}},
        // One handle: available length 287; the upper position is shifted by a
        // handle width only when the lower handle exists.
        {1, Qt::Horizontal, {300, 20}, 50, 100, {144, 4, 11, 11}, {299, 4, 11, 11}},
        {2, Qt::Horizontal, {300, 20}, 0, 50, {1, 4, 11, 11}, {144, 4, 11, 11}},
        // Vertical: the same along the height, centred across the width.
        {3, Qt::Vertical, {21, 300}, 50, 100, {5, 139, 11, 11}, {5, 288, 11, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handles " << c.handles << " lower " << c.lower << " upper " << c.upper);
        auto slider = makeRangeSlider(c.handles, 0, 100, c.lower, c.upper, c.size, c.orientation);
        EXPECT_EQ(slider->lowerHandleRect(), c.lowerRect);
        EXPECT_EQ(slider->upperHandleRect(), c.upperRect);
    }
    // A default widget asks for 2 × 11 + 2 = 24 pixels along the groove, the same margin that
    // leaves 276 of 300 above, and one handle height across.
    EXPECT_EQ(QDoubleSliderDoubleRange().minimumSizeHint(), QSize(24, 11));
}

// The cases fit a step of the interval divided by ten, truncated to an integer and at least 1,
// applied to the handle nearest the click and clamped to the range: 0..25 steps by 2 so 10 becomes
// 8, and 0..0.5 steps by 1 so 0.25 − 1 clamps to 0. The quoted positions are trunc(276 × 0.3) + 1
// = 83 and trunc(276 × 0.7) + 1 + 11 = 205.
TEST(QDoubleSliderDoubleRangeTest, ClickBesideHandlesStepsByATenthOfTheRange) {
    struct Case {
        const char* what;
        double minimum, maximum, lower, upper;
        QPoint click;
        double expectLower, expectUpper;
    };
    // 300 x 20, both handles. With 0..100, lower 30 and upper 70 the handles sit at
    // x = 83 and x = 205.
    const Case cases[] = {
        {"left of the lower handle", 0, 100, 50, 100, {50, 10}, 40, 100},
        {"left of the lower handle, small range clamps", 0, 0.5, 0.25, 0.5, {20, 10}, 0, 0.5},
        {"between, nearer the lower handle", 0, 100, 30, 70, {110, 10}, 40, 70},
        {"between, nearer the upper handle", 0, 100, 30, 70, {190, 10}, 30, 60},
        {"right of the upper handle", 0, 100, 30, 70, {250, 10}, 30, 80},
        {"on the lower handle", 0, 100, 30, 70, {88, 10}, 30, 70},
        {"on the upper handle", 0, 100, 30, 70, {210, 10}, 30, 70},
        {"off the groove across", 0, 100, 30, 70, {50, 1}, 30, 70},
        {"step truncated to an integer", 0, 25, 10, 20, {20, 10}, 8, 20},
    };
    // Clicks at x = 110 and 190 fall either side of the middle of the gap from the lower handle's
    // right edge 93 to the upper handle's left edge 205; a click inside a handle rectangle (83..93
    // or 205..215), or at y = 1 above the rows 4..14 the handles cover, changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh slider, so a step taken in one case never shifts the handles of
        // the next.
        auto slider = makeRangeSlider(3, c.minimum, c.maximum, c.lower, c.upper);
        // Press and release go to the same point, so nothing moves between them and only the click
        // rule applies.
        QTest::mousePress(slider.get(), Qt::LeftButton, {}, c.click);
        QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, c.click);
        EXPECT_DOUBLE_EQ(slider->lowerValue(), c.expectLower);
        EXPECT_DOUBLE_EQ(slider->upperValue(), c.expectUpper);
    }
}

// Only the left button acts: a right click at a point where a left click would step the lower
// value from 50 to 40 leaves it there and emits nothing.
TEST(QDoubleSliderDoubleRangeTest, RightButtonDoesNothing) {
    auto slider = makeRangeSlider(3, 0, 100, 50, 100);
    QSignalSpy lower(slider.get(), &QDoubleSliderDoubleRange::lowerValueChanged);
    QTest::mousePress(slider.get(), Qt::RightButton, {}, QPoint(50, 10));
    QTest::mouseRelease(slider.get(), Qt::RightButton, {}, QPoint(50, 10));
    EXPECT_DOUBLE_EQ(slider->lowerValue(), 50);
    EXPECT_TRUE(lower.isEmpty());
}

TEST(QDoubleSliderDoubleRangeTest, DraggedHandleFollowsTheMouseAndNeverPassesTheOther) {
    auto slider = makeRangeSlider(3, 0, 100, 20, 60);
    QSignalSpy lowerSpy(slider.get(), &QDoubleSliderDoubleRange::lowerValueChanged);
    // The grab point is the centre of the lower handle, so the press starts a drag of that handle
    // rather than a step.
    const QPoint grab = slider->lowerHandleRect().center();

    QTest::mousePress(slider.get(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(slider.get(), grab + QPoint(27, 0));
    // The handle's left edge (trunc(276 x 0.2) + 1 = 56) moved by 27 pixels.
    EXPECT_NEAR(slider->lowerValue(), (55 + 27) * 100.0 / 276, 1e-9);
    EXPECT_LT(slider->lowerValue(), slider->upperValue());

    // Far beyond the upper handle: the two values meet, in every position on the way.
    for (int dx = 60; dx <= 200; dx += 1) {
        QTest::mouseMove(slider.get(), grab + QPoint(dx, 0));
        ASSERT_LE(slider->lowerValue(), slider->upperValue()) << "at dx " << dx;
    }
    EXPECT_DOUBLE_EQ(slider->lowerValue(), 60);
    EXPECT_DOUBLE_EQ(slider->upperValue(), 60);

    // The release reports the final value once more.
    const qsizetype before = lowerSpy.size();
    // The release emits lowerValueChanged exactly once more, carrying the clamped value 60 rather
    // than one derived from the release point 200 pixels away.
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, grab + QPoint(200, 0));
    ASSERT_EQ(lowerSpy.size(), before + 1);
    EXPECT_DOUBLE_EQ(lowerSpy.last().at(0).toDouble(), 60);

    // The upper handle dragged left stops at the lower value.
    slider->setLowerValue(40);
    slider->setUpperValue(80);
    const QPoint upperGrab = slider->upperHandleRect().center();
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, upperGrab);
    // The upper handle is dragged 250 pixels left, well past the lower handle at 40; it stops at
    // 40 and the lower value stays put.
    for (int dx = 0; dx <= 250; dx += 1) {
        QTest::mouseMove(slider.get(), upperGrab - QPoint(dx, 0));
        ASSERT_GE(slider->upperValue(), slider->lowerValue()) << "at dx " << dx;
    }
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, upperGrab - QPoint(250, 0));
    EXPECT_DOUBLE_EQ(slider->upperValue(), 40);
    EXPECT_DOUBLE_EQ(slider->lowerValue(), 40);
}

// Each setter emits rangeChanged exactly once with the final pair; a new minimum above the
// maximum, or a new maximum below the minimum, swaps the two, as 150 against 100 gives 100..150,
// and the handle values 30 and 70 are left as they are even when they then lie outside the range.
TEST(QDoubleSliderDoubleRangeTest, RangeSettersSwapWhenCrossedAndLeaveValues) {
    struct Case {
        bool setMinimum;
        double value;
        double expectMinimum, expectMaximum;
    };
    const Case cases[] = {
        {true, 150, 100, 150},
        {true, 20, 20, 100},
        {false, -5, -5, 0},
        {false, 40, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.setMinimum ? "setMinimum " : "setMaximum ") << c.value);
        auto slider = makeRangeSlider(3, 0, 100, 30, 70);
        QSignalSpy spy(slider.get(), &QDoubleSliderDoubleRange::rangeChanged);
        c.setMinimum ? slider->setMinimum(c.value) : slider->setMaximum(c.value);
        EXPECT_DOUBLE_EQ(slider->minimum(), c.expectMinimum);
        EXPECT_DOUBLE_EQ(slider->maximum(), c.expectMaximum);
        ASSERT_EQ(spy.size(), 1);
        EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), c.expectMinimum);
        EXPECT_DOUBLE_EQ(spy.at(0).at(1).toDouble(), c.expectMaximum);
        EXPECT_DOUBLE_EQ(slider->lowerValue(), 30);
        EXPECT_DOUBLE_EQ(slider->upperValue(), 70);
    }

    // The value setters clamp into the range, not against each other.
    auto slider = makeRangeSlider(3, 0, 100, 30, 70);
    // 90 exceeds the upper value 70 yet is kept, since only the range bounds apply; −10 and 1000
    // are clamped to 0 and 100.
    slider->setLowerValue(90);
    EXPECT_DOUBLE_EQ(slider->lowerValue(), 90);
    slider->setLowerValue(-10);
    EXPECT_DOUBLE_EQ(slider->lowerValue(), 0);
    slider->setUpperValue(1000);
    EXPECT_DOUBLE_EQ(slider->upperValue(), 100);

    // An empty range paints and clicks without dividing by zero.
    slider->setRange(5, 5);
    EXPECT_EQ(slider->lowerHandleRect().x(), 1);
    EXPECT_FALSE(slider->grab().isNull());
}

// Renders the whole widget and samples column x at mid-height, the row both the bar and the
// handles cross.
QColor barColor(QWidget& slider, int x) {
    const QImage image = slider.grab().toImage();
    return image.pixelColor(x, slider.height() / 2);
}

TEST(QDoubleSliderDoubleRangeTest, RangeBarColourFollowsEnabledState) {
    auto slider = makeRangeSlider(3, 0, 100, 20, 80);
    // Lower 20 spans 56..66 and upper 80 starts at trunc(276 × 0.8) + 1 + 11 = 232, so the sampled
    // column (66 + 232) / 2 = 149 lies on the bar between them.
    const int between = (slider->lowerHandleRect().right() + slider->upperHandleRect().left()) / 2;
    EXPECT_EQ(barColor(*slider, between), QColor(30, 144, 255));
    // The bar colour follows the enabled state each time the widget paints, switching to darkGray
    // and back.
    slider->setEnabled(false);
    EXPECT_EQ(barColor(*slider, between), QColor(Qt::darkGray));
    slider->setEnabled(true);
    EXPECT_EQ(barColor(*slider, between), QColor(30, 144, 255));
    // A handle is painted light grey over the groove.
    EXPECT_EQ(barColor(*slider, slider->lowerHandleRect().center().x()), QColor(250, 250, 250));
}

TEST(QDoubleSliderDoubleRangeTest, WithoutHandlesOnlyAPressBeforeTheLowerValueActs) {
    // A default-constructed slider has handle options 0 and values 0 and 100; its handle
    // rectangles are still computed and serve here only as sampling points.
    QDoubleSliderDoubleRange slider;
    slider.resize(300, 20);
    EXPECT_EQ(slider.handleOptions(), 0);
    EXPECT_DOUBLE_EQ(slider.lowerValue(), 0);
    EXPECT_DOUBLE_EQ(slider.upperValue(), 100);
    // No handle is painted: the bar covers the whole groove.
    EXPECT_EQ(barColor(slider, slider.lowerHandleRect().center().x()), QColor(30, 144, 255));
    EXPECT_EQ(barColor(slider, slider.upperHandleRect().center().x()), QColor(30, 144, 255));

    slider.setLowerValue(50);  // lower position 144
    QSignalSpy lower(&slider, &QDoubleSliderDoubleRange::lowerValueChanged);
    QSignalSpy upper(&slider, &QDoubleSliderDoubleRange::upperValueChanged);
    // A press where a handle would be starts no drag.
    const QPoint onLower = slider.lowerHandleRect().center();
    // The press lands at the handle rectangle's centre, right of the lower position 144, and the
    // 40-pixel move drags nothing, so the value stays 50.
    QTest::mousePress(&slider, Qt::LeftButton, {}, onLower);
    QTest::mouseMove(&slider, onLower + QPoint(40, 0));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, onLower + QPoint(40, 0));
    EXPECT_DOUBLE_EQ(slider.lowerValue(), 50);
    // Right of the lower position: nothing.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(220, 10));
    EXPECT_DOUBLE_EQ(slider.lowerValue(), 50);
    EXPECT_DOUBLE_EQ(slider.upperValue(), 100);
    EXPECT_TRUE(upper.isEmpty());
    // Left of it: one step down.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_DOUBLE_EQ(slider.lowerValue(), 40);
}

// create() needs QRangeSlider registered with the meta-type system and default-constructible; the
// deleter destroys through the same meta type, pairing with create(). A created slider is expected
// to have the range 0..100, no handles and mouse tracking on.
TEST(QRangeSliderTest, CreatedThroughItsMetaTypeAndStepsInIntegers) {
    const QMetaType type = QMetaType::fromType<QRangeSlider>();
    ASSERT_TRUE(type.isValid());
    std::unique_ptr<QRangeSlider, void (*)(QRangeSlider*)> slider(
        static_cast<QRangeSlider*>(type.create()),
        [](QRangeSlider* s) { QMetaType::fromType<QRangeSlider>().destroy(s); });
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->handleOptions(), 0);
    EXPECT_TRUE(slider->hasMouseTracking());

    slider->resize(300, 20);
    slider->setMaximum(25);  // step 25 / 10 = 2 in integer division
    slider->setLowerValue(10);
    QSignalSpy spy(slider.get(), &QRangeSlider::lowerValueChanged);
    // With 0..25 and no handles the lower value 10 sits at trunc(287 × 0.4) + 1 = 115, so x = 20
    // is left of it and steps by 2, giving one emission with the int 8.
    QTest::mouseClick(slider.get(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(slider->lowerValue(), 8);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 8);

    slider->setMaximum(5);  // intervals below 10 step by 1
    slider->setLowerValue(3);
    // Lower 3 of 0..5 sits at trunc(287 × 0.6) + 1 = 173, so x = 5 steps it down by 1 to 2.
    QTest::mouseClick(slider.get(), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(slider->lowerValue(), 2);
}

}  // namespace
