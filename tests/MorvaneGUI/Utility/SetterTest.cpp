// Setter widgets: rounding, clamping and the signal rules that decide what reaches
// the scene, driven from code, from the keyboard and with the mouse; the dialogs
// are answered through the dialog hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/LogCapture.h"
#include "support/ScopedDialogHooks.h"
#include "support/TestSupport.h"

namespace MorvaneGUI {
namespace {

using MorvaneTest::ScopedDialogHooks;

// Builds the exact form of a GUI error in the captured log; for example, `guiError("x")` gives
// `Gui-Error: [x]`.
std::string guiError(const std::string& message) { return "Gui-Error: [" + message + "]"; }

// Collects the first argument of every recorded emission, in order and as `double`, so a whole
// sequence of reports compares with one `EXPECT_EQ`.
std::vector<double> firstArgs(const QSignalSpy& spy) {
    std::vector<double> values;
    for (const QList<QVariant>& args : spy) values.push_back(args.at(0).toDouble());
    return values;
}

// ---- FloatSetter ----

TEST(FloatSetterTest, ValuesAreRoundedToHundredthsAndClampedAndReportedOnce) {
    // With no step argument, the single step is expected to be 0.5% of the span: (100 − 0.01) ×
    // 0.005 = 0.49995.
    FloatSetter setter(nullptr, "Scale", 0.01f, 100.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(setter.m_SpinBox.singleStep()), (100.0f - 0.01f) * 0.005f);
    EXPECT_EQ(setter.m_SpinBox.decimals(), 2);
    QSignalSpy spy(&setter, &FloatSetter::signal_valueChanged);

    setter.setValue(12.3456f);
    // Two decimals turn 12.3456 into 12.35. The slider counts in ten-thousandths of a unit, so
    // 12.35 × 10000 = 123500.
    EXPECT_DOUBLE_EQ(setter.m_SpinBox.value(), 12.35);
    EXPECT_EQ(setter.m_Slider.value(), 123500);
    EXPECT_FLOAT_EQ(setter.m_Value, 12.3456f);  // the unrounded value is kept
    // The signal carries the shown, rounded 12.35 rather than the stored input.
    EXPECT_EQ(firstArgs(spy), (std::vector<double>{12.35}));

    spy.clear();
    // 12.35 rounds to what the box already shows, so nothing is emitted.
    setter.setValue(12.35f);  // already shown
    EXPECT_TRUE(spy.isEmpty());

    // 0.001 lies below the minimum 0.01. It is clamped, shown as 0.01 and reported once.
    setter.setValue(0.001f);  // below the minimum
    EXPECT_DOUBLE_EQ(setter.m_SpinBox.value(), 0.01);
    EXPECT_EQ(firstArgs(spy), (std::vector<double>{0.01}));

    // An explicit step of 0.25 replaces the derived one. The slider bounds are the range scaled by
    // 10000: −1 → −10000 and 1 → 10000.
    FloatSetter stepped(nullptr, "Phase", -1.0f, 1.0f, 0.25f);
    EXPECT_DOUBLE_EQ(stepped.m_SpinBox.singleStep(), 0.25);
    EXPECT_DOUBLE_EQ(stepped.m_SpinBox.minimum(), -1.0);
    EXPECT_EQ(stepped.m_Slider.minimum(), -10000);
    EXPECT_EQ(stepped.m_Slider.maximum(), 10000);
}

// Only the four-argument constructor keeps `owner`. `withParent` is deleted with `owner`; the
// parentless five-argument setter needs its own `unique_ptr`.
TEST(FloatSetterTest, ParentIsKeptOnlyByTheFourArgumentConstructor) {
    QWidget owner;
    FloatSetter* withParent = new FloatSetter(&owner, "A", 0.0f, 1.0f);
    std::unique_ptr<FloatSetter> withoutParent(new FloatSetter(&owner, "B", 0.0f, 1.0f, 0.1f));
    EXPECT_EQ(withParent->parentWidget(), &owner);
    EXPECT_EQ(withoutParent->parentWidget(), nullptr);
}

TEST(FloatSetterTest, SliderDragSnapsToTheShownValueWithOneReportPerChange) {
    FloatSetter setter(nullptr, "Roughness", 0.0f, 1.0f, 0.01f);
    setter.resize(900, 60);
    setter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&setter));

    std::vector<double> reported;
    QObject::connect(&setter, &FloatSetter::signal_valueChanged, [&](double v) { reported.push_back(v); });

    // The handle rectangle is asked of the style with the slider's own options, so the press lands
    // on the handle and starts a drag.
    QStyleOptionSlider option;
    option.initFrom(&setter.m_Slider);
    option.orientation = Qt::Horizontal;
    option.minimum = setter.m_Slider.minimum();
    option.maximum = setter.m_Slider.maximum();
    option.sliderPosition = option.sliderValue = setter.m_Slider.value();
    const QRect handle =
        setter.m_Slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &setter.m_Slider);
    ASSERT_TRUE(handle.isValid());

    std::vector<double> shown;
    QTest::mousePress(&setter.m_Slider, Qt::LeftButton, {}, handle.center());
    // 120 one-pixel moves. After each move the slider must sit exactly on the shown hundredth
    // times 10000, never between two hundredths.
    for (int dx = 1; dx <= 120; ++dx) {
        QTest::mouseMove(&setter.m_Slider, handle.center() + QPoint(dx, 0));
        const double value = setter.m_SpinBox.value();
        // The slider sits exactly on the shown hundredth.
        ASSERT_EQ(setter.m_Slider.value(), static_cast<int>(value * 10000)) << "at dx " << dx;
        // Records each new shown value. The starting 0.0 is skipped, since staying at the start is
        // no change and is not reported.
        if (shown.empty() ? value != 0.0 : value != shown.back()) shown.push_back(value);
    }
    QTest::mouseRelease(&setter.m_Slider, Qt::LeftButton, {}, handle.center() + QPoint(120, 0));

    // More than ten distinct hundredths proves the drag crossed many steps. `reported` must equal
    // `shown`: one report per change, with no repeats and no gaps.
    ASSERT_GT(shown.size(), 10u);
    EXPECT_EQ(reported, shown);
    EXPECT_FLOAT_EQ(setter.m_Value, static_cast<float>(shown.back()));
}

// A value shown from outside (the pose a render loop hands back) goes into a
// field at once and quietly, but never into the text the user is typing: it
// waits for the end of the edit, and is dropped when the user changed the value
// after it arrived.
TEST(FloatSetterTest, ValuesShownFromOutsideWaitForTheEndOfAnEdit) {
    FloatSetter setter(nullptr, "Rotate X", -90.0f, 90.0f, 0.5f);
    QSignalSpy spy(&setter, &FloatSetter::signal_valueChanged);
    // `showValue` rounds and moves the slider like `setValue` (12.345 → 12.35, slider 123500) but
    // emits nothing.
    setter.showValue(12.345f);
    EXPECT_DOUBLE_EQ(setter.m_SpinBox.value(), 12.35);
    EXPECT_EQ(setter.m_Slider.value(), 123500);
    EXPECT_TRUE(spy.isEmpty());

    setter.show();
    setter.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &setter; }));
    QDoubleSpinBox& box = setter.m_SpinBox;
    QLineEdit* edit = box.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // Moving the focus to the name button by Tab ends the spin box's edit, and the setter then
    // applies any held value.
    const auto leave = [&] {
        setter.m_NameButton.setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(box.hasFocus());
    };

    // Held while the user types; the end of the edit shows the latest one.
    box.setFocus(Qt::MouseFocusReason);
    box.selectAll();
    // The key replaces the selected text with "4". Both values shown afterwards are held, so the
    // text being typed stays "4".
    QTest::keyClick(edit, '4');
    setter.showValue(4.0f);
    setter.showValue(7.25f);
    EXPECT_EQ(edit->text(), QStringLiteral("4"));
    ASSERT_NO_FATAL_FAILURE(leave());
    // Leaving the field applies the latest held value, 7.25 (slider 72500). The spy holds only the
    // 4 the user typed, since `showValue` never emits.
    EXPECT_DOUBLE_EQ(box.value(), 7.25);
    EXPECT_EQ(setter.m_Slider.value(), 72500);
    EXPECT_EQ(firstArgs(spy), (std::vector<double>{4.0}));

    // A value that arrived before the user's last key is stale: "4.5" stays.
    spy.clear();
    box.setFocus(Qt::MouseFocusReason);
    box.selectAll();
    QTest::keyClick(edit, '4');
    // This 4.0 arrives before ".5" is typed, so it is older than the user's last key and is
    // dropped. The spy records the typed 4 and 4.5.
    setter.showValue(4.0f);
    QTest::keyClicks(edit, ".5");
    EXPECT_EQ(edit->text(), QStringLiteral("4.5"));
    ASSERT_NO_FATAL_FAILURE(leave());
    EXPECT_DOUBLE_EQ(box.value(), 4.5);
    EXPECT_EQ(firstArgs(spy), (std::vector<double>{4.0, 4.5}));

    // Return ends the edit too; the field keeps the focus.
    box.setFocus(Qt::MouseFocusReason);
    // The box has the focus, so −3 is held and the box still shows 4.5 until Return ends the edit.
    setter.showValue(-3.0f);
    EXPECT_DOUBLE_EQ(box.value(), 4.5);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box.value(), -3.0);
    EXPECT_TRUE(box.hasFocus());
}

// ---- IntSetter ----

TEST(IntSetterTest, LinksSliderAndSpinBoxAndShrinksRangeSilently) {
    IntSetter setter(nullptr, "Samples", 0, 100, 5);
    EXPECT_EQ(setter.m_SpinBox.singleStep(), 5);
    QSignalSpy spy(&setter, &IntSetter::signal_valueChanged);

    // Moving the slider to 50 updates the spin box and `m_Value` and emits once with 50.
    setter.m_Slider.setValue(50);
    EXPECT_EQ(setter.m_SpinBox.value(), 50);
    EXPECT_EQ(setter.m_Value, 50);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 50);

    spy.clear();
    // Shrinking the range to 0..20 clamps both controls to 20 without emitting. `m_Value` keeps 50
    // because no report passed through.
    setter.setRange(0, 20);
    EXPECT_EQ(setter.m_SpinBox.value(), 20);
    EXPECT_EQ(setter.m_Slider.value(), 20);
    EXPECT_EQ(setter.m_Value, 50);
    EXPECT_TRUE(spy.isEmpty());

    // The links work again after the range change.
    setter.m_SpinBox.setValue(7);
    EXPECT_EQ(setter.m_Slider.value(), 7);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 7);
}

// ---- DoubleRangeFloatSetter ----

std::vector<std::pair<double, double>> pairs(const QSignalSpy& spy) {
    // One (lower, upper) pair per emission, in order.
    std::vector<std::pair<double, double>> values;
    for (const QList<QVariant>& args : spy) values.emplace_back(args.at(0).toDouble(), args.at(1).toDouble());
    return values;
}

TEST(DoubleRangeFloatSetterTest, StartsAtTheRangeBounds) {
    DoubleRangeFloatSetter setter(nullptr, "Clamp", -100.0f, 300.0f, 1.0f);
    EXPECT_FLOAT_EQ(setter.m_LowerValue, -100.0f);
    EXPECT_FLOAT_EQ(setter.m_UpperValue, 300.0f);
    EXPECT_DOUBLE_EQ(setter.m_LowerSpinBox.value(), -100.0);
    EXPECT_DOUBLE_EQ(setter.m_UpperSpinBox.value(), 300.0);
    EXPECT_DOUBLE_EQ(setter.m_Slider.lowerValue(), -100.0);
    EXPECT_DOUBLE_EQ(setter.m_Slider.upperValue(), 300.0);
    EXPECT_EQ(setter.m_Slider.handleOptions(), 3);
    EXPECT_GE(setter.minimumWidth(), 400);

    // The first edit reports the other bound as shown, not an unset value.
    QSignalSpy spy(&setter, &DoubleRangeFloatSetter::signal_valueChanged);
    // The first report carries the lower bound set at construction (−100), not an unset value.
    setter.m_UpperSpinBox.setValue(250);
    EXPECT_EQ(pairs(spy), (std::vector<std::pair<double, double>>{{-100, 250}}));
}

TEST(DoubleRangeFloatSetterTest, TypedLowerValueBoundsTheUpperBox) {
    DoubleRangeFloatSetter setter(nullptr, "Range", 0.0f, 100.0f, 1.0f);
    setter.setLowerValue(0.0f);
    setter.setUpperValue(80.0f);
    QSignalSpy spy(&setter, &DoubleRangeFloatSetter::signal_valueChanged);

    setter.m_LowerSpinBox.selectAll();
    // After `selectAll`, typing "3" gives 3 and then "0" gives 30. Each keystroke emits with the
    // upper value 80.
    QTest::keyClicks(&setter.m_LowerSpinBox, "30");
    // Keyboard tracking reports every keystroke that changes the value.
    EXPECT_EQ(pairs(spy), (std::vector<std::pair<double, double>>{{3, 80}, {30, 80}}));
    EXPECT_DOUBLE_EQ(setter.m_Slider.lowerValue(), 30.0);
    // The upper box's minimum follows the lower value, so the upper bound cannot be set below the
    // lower one.
    EXPECT_DOUBLE_EQ(setter.m_UpperSpinBox.minimum(), 30.0);

    spy.clear();
    setter.m_UpperSpinBox.setValue(10.0);
    // 10 is below the upper box's minimum of 30, so it is clamped to 30 and reported as (30, 30).
    // The lower box's maximum follows the upper value down to 30.
    EXPECT_DOUBLE_EQ(setter.m_UpperSpinBox.value(), 30.0);
    EXPECT_EQ(pairs(spy), (std::vector<std::pair<double, double>>{{30, 30}}));
    EXPECT_DOUBLE_EQ(setter.m_LowerSpinBox.maximum(), 30.0);
}

// Typing goes through the numeric boxes keystroke by keystroke: the box must keep
// the text being typed (a decimal needs its "."), the slider must follow, and a
// value confirmed outside the range is clamped to the nearest bound.
TEST(NumericSetterTypingTest, TypedDecimalsArriveAndOutOfRangeValuesClampOnEnter) {
    FloatSetter scale(nullptr, "Scale", 0.01f, 100.0f, 0.1f);
    scale.setValue(1.0f);
    IntSetter count(nullptr, "SPP", 1, 100, 1);
    count.m_SpinBox.setValue(5);
    DoubleRangeFloatSetter bound(nullptr, "Bound-x", 0.0f, 1.0f, 0.01f);
    bound.setLowerValue(0.0f);
    bound.setUpperValue(1.0f);

    struct Case {
        const char* name;
        QAbstractSpinBox* box;
        const char* typed;
        std::function<double()> shown;
        std::function<double()> reported;  // what the setter stored for its owner
        std::function<double()> slider;    // slider position in value units
        double expected;
    };
    // Each row types into one box, presses Return and compares the box, the stored value and the
    // slider in value units. "0.005" in 0.01..100 clamps to 0.01, and "0" in 1..100 clamps to 1.
    // The 1e-4 tolerance allows one slider unit.
    const Case cases[] = {
        {"decimal", &scale.m_SpinBox, "2.5", [&] { return scale.m_SpinBox.value(); },
         [&] { return double{scale.m_Value}; }, [&] { return scale.m_Slider.value() / 10000.0; }, 2.5},
        {"below the minimum", &scale.m_SpinBox, "0.005", [&] { return scale.m_SpinBox.value(); },
         [&] { return double{scale.m_Value}; }, [&] { return scale.m_Slider.value() / 10000.0; }, 0.01},
        {"integer below the minimum", &count.m_SpinBox, "0", [&] { return double(count.m_SpinBox.value()); },
         [&] { return double(count.m_Value); }, [&] { return double(count.m_Slider.value()); }, 1.0},
        {"lower bound decimal", &bound.m_LowerSpinBox, "0.35", [&] { return bound.m_LowerSpinBox.value(); },
         [&] { return double{bound.m_LowerValue}; }, [&] { return bound.m_Slider.lowerValue(); }, 0.35},
        {"upper bound decimal", &bound.m_UpperSpinBox, "0.8", [&] { return bound.m_UpperSpinBox.value(); },
         [&] { return double{bound.m_UpperValue}; }, [&] { return bound.m_Slider.upperValue(); }, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selecting first makes the typed text replace the old value instead of joining it.
        c.box->selectAll();
        QTest::keyClicks(c.box, c.typed);
        QTest::keyClick(c.box, Qt::Key_Return);
        EXPECT_NEAR(c.shown(), c.expected, 1e-6);
        EXPECT_NEAR(c.reported(), c.expected, 1e-6);
        EXPECT_NEAR(c.slider(), c.expected, 1e-4);
    }
}

TEST(DoubleRangeFloatSetterTest, SliderClicksReachTheSpinBoxesAndSetRangeIsSilent) {
    DoubleRangeFloatSetter setter(nullptr, "Range", 0.0f, 100.0f, 1.0f);
    setter.setLowerValue(50.0f);
    setter.setUpperValue(100.0f);
    setter.m_Slider.resize(300, 20);
    QSignalSpy spy(&setter, &DoubleRangeFloatSetter::signal_valueChanged);

    // A click at x = 50 on the 300-pixel slider falls left of the lower handle. It is expected to
    // move the lower value from 50 to 40 and report (40, 100) once.
    QTest::mouseClick(&setter.m_Slider, Qt::LeftButton, {}, QPoint(50, 10));  // left of the lower handle
    EXPECT_DOUBLE_EQ(setter.m_LowerSpinBox.value(), 40.0);
    EXPECT_FLOAT_EQ(setter.m_LowerValue, 40.0f);
    EXPECT_EQ(pairs(spy), (std::vector<std::pair<double, double>>{{40, 100}}));

    spy.clear();
    // `setRange` emits nothing. The upper box clamps its display to 60 while `m_UpperValue` keeps
    // 100, which is what the next report carries.
    setter.setRange(-10.0f, 60.0f);
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_DOUBLE_EQ(setter.m_UpperSpinBox.value(), 60.0);  // clamped by the box
    EXPECT_FLOAT_EQ(setter.m_UpperValue, 100.0f);           // stored value not clamped
    EXPECT_DOUBLE_EQ(setter.m_Slider.minimum(), -10.0);
    EXPECT_DOUBLE_EQ(setter.m_Slider.maximum(), 60.0);

    // Links are back after the range change.
    setter.m_LowerSpinBox.setValue(5.0);
    EXPECT_EQ(pairs(spy), (std::vector<std::pair<double, double>>{{5, 100}}));
}

// ---- RGBSetter ----

TEST(RGBSetterTest, StoresAndPaintsClampedColours) {
    const float start[3] = {0.2f, 0.4f, 0.6f};
    // With a last argument of 3, `m_SpareLabel` sits at layout index 2; with 1, it is absent
    // (index −1). Channels are painted at × 255: 0.2 → 51, 0.4 → 102, 0.6 → 153.
    RGBSetter setter(nullptr, "Diffuse", start, 3);
    // The constructor's colour is stored, not only painted.
    EXPECT_FLOAT_EQ(setter.m_RGB[0], 0.2f);
    EXPECT_FLOAT_EQ(setter.m_RGB[1], 0.4f);
    EXPECT_FLOAT_EQ(setter.m_RGB[2], 0.6f);
    EXPECT_EQ(setter.m_Swatch.palette().color(QPalette::Window), QColor(51, 102, 153));
    EXPECT_EQ(setter.m_Layout.indexOf(&setter.m_SpareLabel), 2);

    QSignalSpy spy(&setter, &RGBSetter::signal_valueChanged);
    const float outside[3] = {1.5f, -0.2f, 0.5f};
    // Channels outside [0, 1] are clamped before storing and painting: 1.5 → 1 (255), −0.2 → 0,
    // and 0.5 → 127.5 painted as 127. `setValue` emits nothing.
    setter.setValue(outside);
    EXPECT_FLOAT_EQ(setter.m_RGB[0], 1.0f);
    EXPECT_FLOAT_EQ(setter.m_RGB[1], 0.0f);
    EXPECT_FLOAT_EQ(setter.m_RGB[2], 0.5f);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(setter.m_Swatch.palette().color(group, QPalette::Window), QColor(255, 0, 127));
    }
    EXPECT_TRUE(spy.isEmpty());

    const float tooBright[3] = {3.0f, 2.0f, -1.0f};
    RGBSetter clamped(nullptr, "Emission", tooBright, 1);
    EXPECT_EQ(clamped.m_Swatch.palette().color(QPalette::Window), QColor(255, 255, 0));
    EXPECT_FLOAT_EQ(clamped.m_RGB[0], 1.0f);
    EXPECT_EQ(clamped.m_Layout.indexOf(&clamped.m_SpareLabel), -1);
}

TEST(RGBSetterTest, EveryDialogColourIsAppliedAndCancelKeepsTheLast) {
    const float start[3] = {0.0f, 0.0f, 1.0f};
    RGBSetter setter(nullptr, "Specular", start, 3);
    std::vector<std::vector<float>> reported;
    QObject::connect(&setter, &RGBSetter::signal_valueChanged, [&](const float* c) {
        // The signal passes a pointer to the setter's own `m_RGB` array, which is already updated
        // when the slot runs.
        EXPECT_EQ(c, setter.m_RGB);
        reported.push_back({c[0], c[1], c[2]});
    });

    QColor initial;
    bool hadParent = true;
    // The first hook stands in for running the colour dialog. It records the start colour and the
    // parent, picks two colours, then rejects. Each pick must be applied and reported; the
    // rejection keeps the last pick (0, 128, 0) rather than restoring blue.
    ScopedDialogHooks hooks(DialogHooks{[&](QDialog& dialog) {
                                            auto& colours = dynamic_cast<QColorDialog&>(dialog);
                                            initial = colours.currentColor();
                                            hadParent = colours.parentWidget() != nullptr;
                                            colours.setCurrentColor(QColor(255, 0, 0));
                                            colours.setCurrentColor(QColor(0, 128, 0));
                                            return static_cast<int>(QDialog::Rejected);
                                        },
                                        {},
                                        {}});
    QTest::mouseClick(&setter.m_NameButton, Qt::LeftButton);

    // The dialog opens at the stored colour: (0, 0, 1) → (0, 0, 255), with no parent widget.
    EXPECT_EQ(initial, QColor(0, 0, 255));
    EXPECT_FALSE(hadParent);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NEAR(reported[0][0], 1.0f, 1e-6);
    EXPECT_NEAR(reported[1][1], 128 / 255.0f, 1e-6);
    EXPECT_EQ(setter.m_Color, QColor(0, 128, 0));
    EXPECT_EQ(setter.m_Swatch.palette().color(QPalette::Window), QColor(0, 128, 0));
    EXPECT_NEAR(setter.m_RGB[1], 128 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(setter.m_RGB[0], 0.0f);
}

// ---- Switch and choices ----

TEST(SingleSelectedSetterTest, ReportsLaterChangesOnly) {
    SingleSelectedSetter setter(nullptr, "Shadow", true);
    EXPECT_TRUE(setter.m_CheckBox.isChecked());
    QSignalSpy spy(&setter, &SingleSelectedSetter::signal_valueChanged);
    // A change made from code also emits (false); the user's click emits true. Only the
    // constructor's initial state goes unreported.
    setter.m_CheckBox.setChecked(false);
    setter.m_CheckBox.click();  // as the user does
    ASSERT_EQ(spy.size(), 2);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    EXPECT_TRUE(spy.at(1).at(0).toBool());
}

TEST(ChooseOneSetterTest, EveryClickReportsItsIndexAndCodeReportsNothing) {
    TwoChooseOneSetter two(nullptr, "Camera", "Volume");
    ThreeChooseOneSetter three(nullptr, "X", "Y", "Z");
    EXPECT_EQ(two.m_Label2.text(), "Volume");
    EXPECT_EQ(three.m_Label3.text(), "Z");
    EXPECT_TRUE(two.m_RadioButton1.text().isEmpty());

    struct Case {
        QGroupBox* setter;
        QRadioButton* button;
        int index;
    };
    const Case cases[] = {
        {&two, &two.m_RadioButton1, 0},     {&two, &two.m_RadioButton2, 1},     {&three, &three.m_RadioButton1, 0},
        {&three, &three.m_RadioButton2, 1}, {&three, &three.m_RadioButton3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The table holds `QGroupBox` pointers, so the spy uses the string-based signal name,
        // which both setter types share.
        QSignalSpy spy(c.setter, SIGNAL(signal_valueChanged(int)));
        c.button->resize(20, 20);
        // The button is resized so that (8, 8) lies inside it. A second click on an already
        // checked button still reports its index again.
        QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(8, 8));
        EXPECT_TRUE(c.button->isChecked());
        QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(8, 8));  // already checked
        ASSERT_EQ(spy.size(), 2);
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.index);
        EXPECT_EQ(spy.at(1).at(0).toInt(), c.index);
    }

    QSignalSpy spy(&three, &ThreeChooseOneSetter::signal_valueChanged);
    // Checking a button from code reports nothing. The buttons form one exclusive group, so
    // checking button 1 clears button 3.
    three.m_RadioButton1.setChecked(true);
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_FALSE(three.m_RadioButton3.isChecked());  // one exclusive group
}

// ---- Paths ----

TEST(PathSetWidgetTest, CancelKeepsThePathAndAnAnswerReplacesIt) {
    MorvaneTest::TempDir temp;
    const std::string file = temp.file("volume.raw");
    MorvaneTest::WriteFile(file, "x");

    struct Asked {
        QWidget* parent = nullptr;
        QString caption, directory, filter;
        QFileDialog::Options options;
    } asked;
    QString answer;
    ScopedDialogHooks hooks(DialogHooks{
        {},
        [&](QWidget* parent, const QString& caption, const QString& directory, const QString& filter) {
            asked = {parent, caption, directory, filter, {}};
            return answer;
        },
        [&](QWidget* parent, const QString& caption, const QString& directory, QFileDialog::Options options) {
            asked = {parent, caption, directory, QString(), options};
            return answer;
        }});

    FilePathSetWidget filePath(nullptr, "Volume File");
    filePath.m_LineEdit.setText(QString::fromStdString(file));
    // An empty answer from the hook leaves the line edit unchanged.
    answer.clear();
    QTest::mouseClick(&filePath.m_NameButton, Qt::LeftButton);
    EXPECT_EQ(filePath.m_LineEdit.text(), QString::fromStdString(file));
    EXPECT_EQ(asked.parent, &filePath);
    EXPECT_EQ(asked.caption, "Open File");
    EXPECT_EQ(asked.filter, "files (*)");
    // The file dialog starts in the folder that holds the current file.
    EXPECT_EQ(asked.directory, QString::fromStdString(temp.path().string()));

    answer = "/data/other.raw";
    QTest::mouseClick(&filePath.m_NameButton, Qt::LeftButton);
    EXPECT_EQ(filePath.m_LineEdit.text(), answer);
    // A path that names no file starts the dialog nowhere in particular.
    QTest::mouseClick(&filePath.m_NameButton, Qt::LeftButton);
    EXPECT_TRUE(asked.directory.isEmpty());

    DirPathSetWidget dirPath(nullptr, "Save Folder");
    dirPath.m_LineEdit.setText(QString::fromStdString(temp.path().string()));
    answer.clear();
    QTest::mouseClick(&dirPath.m_NameButton, Qt::LeftButton);
    EXPECT_EQ(dirPath.m_LineEdit.text(), QString::fromStdString(temp.path().string()));
    // Unlike the file dialog, the folder dialog is given no parent.
    EXPECT_EQ(asked.parent, nullptr);
    EXPECT_EQ(asked.caption, "Select Directory");
    EXPECT_EQ(asked.directory, QString::fromStdString(temp.path().string()));
    EXPECT_EQ(asked.options, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);

    answer = "/data/out";
    QTest::mouseClick(&dirPath.m_NameButton, Qt::LeftButton);
    EXPECT_EQ(dirPath.m_LineEdit.text(), answer);
}

// ---- ComboBoxSetWidget ----

TEST(ComboBoxSetWidgetTest, FillsSelectsByTextAndReportsUserChangesOnly) {
    struct Case {
        const char* what;
        QList<QString> items, data;
        QString current;
        int expectIndex;
        int expectCount;
        std::string expectError;  // empty: nothing logged
    };
    // Row 2: "y" is found only in the data, not in the item texts, so the lookup by text fails,
    // index 0 is selected and an error is logged. Row 3: the lists differ in length, so no items
    // are added and the index is −1.
    const Case cases[] = {
        {"current text found", {"A", "B", "C"}, {"x", "y", "z"}, "B", 1, 3, ""},
        {"current text only among the data",
         {"A", "B"},
         {"x", "y"},
         "y",
         0,
         2,
         "Error occurs when find item y in Mode"},
        {"unequal lists", {"A", "B"}, {"x"}, "A", -1, 0, "Inconsistent number of items and names in ComboBoxSetWidget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ComboBoxSetWidget> combo;
        // Captures everything logged while the constructor runs, so its errors can be searched.
        const std::string out = MorvaneTest::CaptureLog([&] {
                                    combo.reset(new ComboBoxSetWidget(nullptr, "Mode", c.items, c.data, c.current));
                                }).text;
        if (c.expectError.empty()) {
            EXPECT_EQ(out.find("Gui-Error"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(guiError(c.expectError)), std::string::npos) << out;
        }
        EXPECT_EQ(combo->m_CurrentIndex, c.expectIndex);
        EXPECT_EQ(combo->m_ComboBox.currentIndex(), c.expectIndex);
        EXPECT_EQ(combo->m_ComboBox.count(), c.expectCount);
    }

    ComboBoxSetWidget combo(nullptr, "SDF", {"None", "Emission"}, {"n", "e"}, "None");
    EXPECT_EQ(combo.m_ComboBox.itemData(1, Qt::UserRole).toString(), "e");
    QSignalSpy spy(&combo, &ComboBoxSetWidget::onComboBoxChanged);

    const std::string out = MorvaneTest::CaptureLog([&] {
                                // "S" is not among the new items, so an error is logged and index
                                // 0 is selected. Neither `setItems` call emits.
                                combo.setItems({"P", "Q", "R"}, {"p", "q", "r"}, "S");
                            }).text;
    EXPECT_NE(out.find(guiError("Error occurs when find item S in SDF")), std::string::npos) << out;
    EXPECT_EQ(combo.m_ComboBox.count(), 3);
    EXPECT_EQ(combo.m_CurrentIndex, 0);
    combo.setItems({"P", "Q", "R"}, {"p", "q", "r"}, "R");
    EXPECT_EQ(combo.m_CurrentIndex, 2);
    EXPECT_TRUE(spy.isEmpty());

    // Changing the inner box's index emits once and updates `m_CurrentIndex` to 1.
    combo.m_ComboBox.setCurrentIndex(1);
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(combo.m_CurrentIndex, 1);
}

}  // namespace
}  // namespace MorvaneGUI
