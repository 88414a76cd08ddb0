// The environment-light dock: its frame, the twelve controls in order with their
// ranges and starting values, and the field and the one flag each control writes,
// driven as the user drives it.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Light/HDREnvironmentLightWidget.h"
#include "MorvaneGUI/Light/HdrEnvironmentLightDockWidget.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/PanelTestSupport.h"
#include "support/ScopedDialogHooks.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::HdrEnvironmentLightPreset;
using MorvaneAlgorithm::ScenePreset;
using Flags = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

// The name of a setter as shown on its button.
std::string setterName(const QWidget* widget) {
    // Each of the three setter kinds carries its name on m_NameButton. Any other widget, a plain
    // QGroupBox included, yields "?", and controlPaths relies on that to tell a group from a
    // setter.
    if (const auto* f = qobject_cast<const FloatSetter*>(widget)) return f->m_NameButton.text().toStdString();
    if (const auto* c = qobject_cast<const RGBSetter*>(widget)) return c->m_NameButton.text().toStdString();
    if (const auto* s = qobject_cast<const SingleSelectedSetter*>(widget)) return s->m_NameButton.text().toStdString();
    return "?";
}

// "group/name" of every control in layout order; controls outside the groups
// have no group part.
Names controlPaths(const HDREnvironmentLightWidget& page) {
    Names paths;
    for (const QWidget* child : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A direct child is expanded as a group only if it casts to QGroupBox and is none of the
        // setter kinds. Each setter directly inside it then gives one "title/name" path. A setter
        // that also casts to QGroupBox is listed as a single control instead.
        if (const auto* group = qobject_cast<const QGroupBox*>(child);
            group != nullptr && setterName(group) == "?") {
            for (const QWidget* setter : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                paths.push_back(group->title().toStdString() + "/" + setterName(setter));
            }
        } else {
            // A setter placed straight on the page, such as "Using Background Rotate", gives its
            // name with no group part. Any other non-group child shows up as "?" and fails the
            // comparison.
            paths.push_back(setterName(child));
        }
    }
    return paths;
}

// Every call returns a fresh scene, so each case starts from the same values. Each value is
// distinct so that a control writing the wrong field shows up. The ones outside the controls'
// ranges are there to check that showing them clamps the display but not the record.
std::shared_ptr<ScenePreset> environmentScene() {
    auto scene = std::make_shared<ScenePreset>();
    HdrEnvironmentLightPreset& e = scene->m_HdrEnvironmentLightPreset;
    e.IlluminRadianceScale = 2.5f;
    e.BackgroundRadianceScale = 0.75f;
    e.ConstIlluminRadiance = make_float3(0.2f, 0.4f, 0.6f);
    e.ConstBackgroundRadiance = make_float3(1.5f, 0.0f, 0.5f);  // shown clamped
    e.RotateXY = make_float2(-30.0f, 400.0f);                   // y shown as 360
    e.BackgroundRotateXY = make_float2(12.5f, 90.25f);
    e.usingIllumin = 1;
    e.illuminMode = 0;
    e.backgroundMode = 2;  // not 1: unchecked
    e.backgroundRotate = 1;
    return scene;
}

// Every field the page edits, in table order (the switches as stored numbers).
std::vector<float> editedFields(const HdrEnvironmentLightPreset& e) {
    // Flattening into sixteen floats lets one EXPECT_EQ compare every edited field and report a
    // difference by its position. The integer switches are cast to float, and small integers
    // convert exactly, so the exact comparison holds.
    return {e.IlluminRadianceScale,
            e.BackgroundRadianceScale,
            e.ConstIlluminRadiance.x,
            e.ConstIlluminRadiance.y,
            e.ConstIlluminRadiance.z,
            e.ConstBackgroundRadiance.x,
            e.ConstBackgroundRadiance.y,
            e.ConstBackgroundRadiance.z,
            e.RotateXY.x,
            e.RotateXY.y,
            static_cast<float>(e.usingIllumin),
            static_cast<float>(e.illuminMode),
            static_cast<float>(e.backgroundMode),
            e.BackgroundRotateXY.x,
            e.BackgroundRotateXY.y,
            static_cast<float>(e.backgroundRotate)};
}

using EnvironmentPage = MorvaneTest::PanelPageTest<HDREnvironmentLightWidget>;

}  // namespace

// LowerAllFlags runs before the dock is built, so the closing RaisedFlags check shows that
// construction alone raised no flag.
TEST(EnvironmentLightDockTest, BuildsTheFrameAroundThePage) {
    MorvaneTest::StyleSheetFolder sheets{"LightDockWidget", "LightWidget"};
    MorvaneTest::LowerAllFlags();

    HdrEnvironmentLightDockWidget dock(nullptr, environmentScene());

    EXPECT_EQ(dock.windowTitle(), "Environment Light Settings");
    EXPECT_EQ(dock.minimumWidth(), 220);
    EXPECT_EQ(dock.styleSheet().toStdString(), MorvaneTest::StyleSheetText("LightDockWidget"));
    EXPECT_EQ(dock.features(), kDisplayDockFeatures);
    // The dock's widget must be a scroll area. The page only has to lie somewhere inside its
    // content widget (isAncestorOf), not be its direct child.
    auto* scroll = qobject_cast<QScrollArea*>(dock.widget());
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(dock.m_HDREnvironmentLightWidget, nullptr);
    EXPECT_TRUE(scroll->widget()->isAncestorOf(dock.m_HDREnvironmentLightWidget));
    EXPECT_EQ(dock.m_HDREnvironmentLightWidget->title(), "HDR Environment Light");
    EXPECT_EQ(dock.m_HDREnvironmentLightWidget->styleSheet().toStdString(), MorvaneTest::StyleSheetText("LightWidget"));
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
}

TEST_F(EnvironmentPage, ShowsTheTwelveControlsInOrderWithTheStoredValues) {
    build(environmentScene());
    const HDREnvironmentLightWidget& p = *m_Page;

    EXPECT_EQ(controlPaths(p), (Names{"Scale/Illumination", "Scale/Background", "Constant/Illumination",
                                      "Constant/Background", "Light Rotate/Rotate-X", "Light Rotate/Rotate-Y",
                                      "Light Setter/Using EnvironmentLight", "Light Setter/Using Map Illumination",
                                      "Light Setter/Using Map Background", "BackgroundRotate/Rotate-X",
                                      "BackgroundRotate/Rotate-Y", "Using Background Rotate"}));

    // `shown` is the spin box value expected after clamping: Rotate-Y is stored as 400 but the
    // range ends at 360, so 360 is expected.
    struct Range {
        const FloatSetter* setter;
        double minimum, maximum, step, shown;
    };
    const Range ranges[] = {
        {p.m_IlluminRadianceScaleSetter, 0, 100, 0.1, 2.5},    {p.m_BackgroundRadianceScaleSetter, 0, 100, 0.1, 0.75},
        {p.m_RotateXSetter, -180, 180, 0.25, -30},              {p.m_RotateYSetter, 0, 360, 0.25, 360},
        {p.m_BackgroundRotateXSetter, -180, 180, 0.25, 12.5},   {p.m_BackgroundRotateYSetter, 0, 360, 0.25, 90.25},
    };
    // The trace is built from the parent group's "title" property, so a failing row reads like
    // "Light Rotate/Rotate-Y".
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.setter->parentWidget()->property("title").toString().toStdString() + "/" +
                     setterName(r.setter));
        EXPECT_DOUBLE_EQ(r.setter->m_SpinBox.minimum(), r.minimum);
        EXPECT_DOUBLE_EQ(r.setter->m_SpinBox.maximum(), r.maximum);
        EXPECT_NEAR(r.setter->m_SpinBox.singleStep(), r.step, 1e-6);
        EXPECT_DOUBLE_EQ(r.setter->m_SpinBox.value(), r.shown);
    }
    // The slider must sit at the clamped position too, the one QDoubleSlider::toPosition gives for
    // 360, not for 400.
    EXPECT_EQ(p.m_RotateYSetter->m_Slider.value(), QDoubleSlider::toPosition(360.0));
    // Showing the limited value wrote nothing back.
    EXPECT_FLOAT_EQ(m_Scene->m_HdrEnvironmentLightPreset.RotateXY.y, 400.0f);

    // The stored background red of 1.5 is expected on the colour setter as 1.0, while every other
    // channel is shown unchanged.
    const float illumin[3] = {0.2f, 0.4f, 0.6f};
    const float background[3] = {1.0f, 0.0f, 0.5f};
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(p.m_ConstIlluminRadianceSetter->m_RGB[c], illumin[c]);
        EXPECT_FLOAT_EQ(p.m_ConstBackgroundRadianceSetter->m_RGB[c], background[c]);
    }
    // The stored switches were usingIllumin 1, illuminMode 0, backgroundMode 2 and
    // backgroundRotate 1; the value 2 is expected to show unchecked.
    EXPECT_TRUE(p.m_UsingEnvironmentLightSetter->m_CheckBox.isChecked());
    EXPECT_FALSE(p.m_UsingMapIlluminSetter->m_CheckBox.isChecked());
    EXPECT_FALSE(p.m_UsingMapBackgroundSetter->m_CheckBox.isChecked());
    EXPECT_TRUE(p.m_BackgroundRotateModeSetter->m_CheckBox.isChecked());
}

// Each control writes its own field and raises its one flag: the rotations the
// rotation flag, everything else (also the background rotate switch) the
// parameter flag.
TEST_F(EnvironmentPage, EachControlWritesItsFieldAndRaisesItsFlag) {
    // Through the hook, every QColorDialog the page opens takes this colour and returns Accepted
    // without being shown. The other two hook members stay empty.
    const QColor picked(255, 51, 0);
    MorvaneTest::ScopedDialogHooks hooks(DialogHooks{[&](QDialog& dialog) {
                                                         dynamic_cast<QColorDialog&>(dialog).setCurrentColor(picked);
                                                         return static_cast<int>(QDialog::Accepted);
                                                     },
                                                     {},
                                                     {}});
    const float3 pickedRgb = make_float3(1.0f, 51 * 0.003921569f, 0.0f);
    const std::string parameter = "m_EnvironmentLightChanged";
    const std::string rotation = "m_EnvironmentLightRotationChanged";
    struct Case {
        const char* control;
        std::function<void(HDREnvironmentLightWidget&)> edit;
        std::function<void(HdrEnvironmentLightPreset&)> expect;  // the same change on a copy
        std::string flag;
    };
    // The helpers take pointers to members, so a case can name its setter before any page exists.
    // Each lambda resolves the member on whichever freshly built page it is handed.
    const auto type = [](FloatSetter* HDREnvironmentLightWidget::*setter, const char* text) {
        return [=](HDREnvironmentLightWidget& p) { MorvaneTest::TypeInto((p.*setter)->m_SpinBox, text); };
    };
    const auto click = [](SingleSelectedSetter* HDREnvironmentLightWidget::*setter) {
        return [=](HDREnvironmentLightWidget& p) { MorvaneTest::Click(&(p.*setter)->m_CheckBox); };
    };
    const auto pick = [](RGBSetter* HDREnvironmentLightWidget::*setter) {
        return [=](HDREnvironmentLightWidget& p) { MorvaneTest::Click(&(p.*setter)->m_NameButton); };
    };
    using W = HDREnvironmentLightWidget;
    // The cases follow the layout order. Each expect lambda applies the single change its control
    // should make: usingIllumin 1→0, illuminMode 0→1, backgroundMode 2→1 and backgroundRotate 1→0.
    const Case cases[] = {
        {"Scale/Illumination", type(&W::m_IlluminRadianceScaleSetter, "7.3"),
         [](HdrEnvironmentLightPreset& e) { e.IlluminRadianceScale = 7.3f; }, parameter},
        {"Scale/Background", type(&W::m_BackgroundRadianceScaleSetter, "99.9"),
         [](HdrEnvironmentLightPreset& e) { e.BackgroundRadianceScale = 99.9f; }, parameter},
        {"Constant/Illumination", pick(&W::m_ConstIlluminRadianceSetter),
         [&](HdrEnvironmentLightPreset& e) { e.ConstIlluminRadiance = pickedRgb; }, parameter},
        {"Constant/Background", pick(&W::m_ConstBackgroundRadianceSetter),
         [&](HdrEnvironmentLightPreset& e) { e.ConstBackgroundRadiance = pickedRgb; }, parameter},
        {"Light Rotate/Rotate-X", type(&W::m_RotateXSetter, "-90"),
         [](HdrEnvironmentLightPreset& e) { e.RotateXY.x = -90.0f; }, rotation},
        {"Light Rotate/Rotate-Y", type(&W::m_RotateYSetter, "45.25"),
         [](HdrEnvironmentLightPreset& e) { e.RotateXY.y = 45.25f; }, rotation},
        {"Using EnvironmentLight", click(&W::m_UsingEnvironmentLightSetter),
         [](HdrEnvironmentLightPreset& e) { e.usingIllumin = 0; }, parameter},
        {"Using Map Illumination", click(&W::m_UsingMapIlluminSetter),
         [](HdrEnvironmentLightPreset& e) { e.illuminMode = 1; }, parameter},
        {"Using Map Background", click(&W::m_UsingMapBackgroundSetter),
         [](HdrEnvironmentLightPreset& e) { e.backgroundMode = 1; }, parameter},
        {"BackgroundRotate/Rotate-X", type(&W::m_BackgroundRotateXSetter, "170"),
         [](HdrEnvironmentLightPreset& e) { e.BackgroundRotateXY.x = 170.0f; }, rotation},
        {"BackgroundRotate/Rotate-Y", type(&W::m_BackgroundRotateYSetter, "0.5"),
         [](HdrEnvironmentLightPreset& e) { e.BackgroundRotateXY.y = 0.5f; }, rotation},
        {"Using Background Rotate", click(&W::m_BackgroundRotateModeSetter),
         [](HdrEnvironmentLightPreset& e) { e.backgroundRotate = 0; }, parameter},
    };
    // Every case rebuilds the scene and page, so edits do not pile up. `expected` is copied before
    // the edit, so only the intended field may differ. RaisedFlags must equal exactly one name,
    // which fails any edit that raises both flags.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        build(environmentScene());
        HdrEnvironmentLightPreset expected = m_Scene->m_HdrEnvironmentLightPreset;
        c.expect(expected);

        c.edit(*m_Page);

        EXPECT_EQ(editedFields(m_Scene->m_HdrEnvironmentLightPreset), editedFields(expected));
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{c.flag});
    }
}

// A map switch stores exactly 1 or 0, whatever the field held before.
TEST_F(EnvironmentPage, AMapSwitchStoresOneThenZero) {
    // The first click on an unchecked switch stores 1, not 3 or a toggled bit, and the second
    // stores 0. After both raises the list names the flag once.
    build(environmentScene());  // backgroundMode 2: unchecked
    MorvaneTest::Click(&m_Page->m_UsingMapBackgroundSetter->m_CheckBox);
    EXPECT_EQ(m_Scene->m_HdrEnvironmentLightPreset.backgroundMode, 1);
    MorvaneTest::Click(&m_Page->m_UsingMapBackgroundSetter->m_CheckBox);
    EXPECT_EQ(m_Scene->m_HdrEnvironmentLightPreset.backgroundMode, 0);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_EnvironmentLightChanged"});
}
