// The renderer page: the dock it lives in, what it shows for each kind of scene,
// the renderer switch with its mode list and groups, and the field and flag of
// every control, each driven as the user drives it.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Visualizer/VisualizerDockWidget.h"
#include "MorvaneGUI/Visualizer/VisualizerWidget.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::ScenePreset;
using MorvaneAlgorithm::VisualizerPreset;
using MorvaneAlgorithm::VisualizerType;
using Flags = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

// The eight offline renderer names in the order the type combo box lists them; the tests expect
// each item's text and its data to be the same string.
const Names kOfflineNames{"RayCasting",          "NullScattering",  "IsoSurface",
                          "NonPhotorealisticRenderer", "VolumePhotonMapping", "MeshPathTracing",
                          "VolumeMeshPathTracing",     "FullScenePathTracing"};

using MorvaneTest::ChooseItem;
using MorvaneTest::Click;
using MorvaneTest::CurrentText;
using MorvaneTest::ItemData;
using MorvaneTest::ItemTexts;
using MorvaneTest::TypeInto;

// Gives a fresh scene whose only change is the renderer type; the parameter is an int32_t, so
// VisualizerType enumerators arrive as plain integers.
std::shared_ptr<ScenePreset> sceneOfType(int32_t type) {
    auto scene = std::make_shared<ScenePreset>();
    scene->m_VisualizerPreset.VisualizerType = type;
    return scene;
}

// Visible-and-enabled state of the groups that depend on the renderer, in the
// order ambient occlusion, gradient shading, slice, macro cell, iso surface.
std::vector<bool> shownGroups(const VisualizerWidget& page) {
    std::vector<bool> shown;
    for (const QGroupBox* group : {page.m_AmbientOcclusionGroup, page.m_GradientShadingGroup, page.m_SliceGroup,
                                   page.m_MacroCellGroup, page.m_IsoSurfaceGroup}) {
        // A group must be hidden exactly when it is disabled, so a group shown but disabled, or
        // hidden but enabled, fails here under its title; the returned vector then needs to record
        // visibility only.
        EXPECT_EQ(group->isHidden(), !group->isEnabled()) << group->title().toStdString();
        shown.push_back(!group->isHidden());
    }
    return shown;
}

using VisualizerPage = MorvaneTest::PanelPageTest<VisualizerWidget>;

}  // namespace

// The dock's style sheet is expected to equal the text MorvaneTest::StyleSheetText gives for the
// same name while the sheets object is in scope, and flags are lowered first so the last check
// proves construction raises none.
TEST(VisualizerDockTest, BuildsTheFrameAroundThePage) {
    MorvaneTest::StyleSheetFolder sheets{"VisualizerDockWidget"};
    MorvaneTest::LowerAllFlags();

    VisualizerDockWidget dock(nullptr, std::make_shared<ScenePreset>());

    EXPECT_EQ(dock.windowTitle(), "Visualizer Settings");
    EXPECT_EQ(dock.minimumWidth(), 220);
    EXPECT_EQ(dock.styleSheet().toStdString(), MorvaneTest::StyleSheetText("VisualizerDockWidget"));
    EXPECT_EQ(dock.features(), kDisplayDockFeatures);
    // The page is expected anywhere below the scroll area's widget, not necessarily as its direct
    // child, hence isAncestorOf.
    auto* scroll = qobject_cast<QScrollArea*>(dock.widget());
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(dock.m_VisualizerWidget, nullptr);
    EXPECT_TRUE(scroll->widget()->isAncestorOf(dock.m_VisualizerWidget));
    EXPECT_EQ(dock.m_VisualizerWidget->title(), "Visualizer");
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
}

// What the page offers for each kind of scene: an offline scene lists the eight
// offline renderers (the iso-surface scene too, so it can switch away), a
// real-time scene its one renderer; the groups follow the renderer.
TEST_F(VisualizerPage, ListsRenderersModesAndGroupsOfTheScene) {
    // storedMode is an index into the renderer's mode names; the lambda turns it into the name
    // SetVisualizerMode takes, and the page built from that scene must then show that mode as
    // current.
    struct Case {
        int32_t type;
        int32_t storedMode;
        Names types;
        std::string currentType;
        Names modes;
        std::string currentMode;
        std::vector<bool> groups;
    };
    // The cases fix which groups each renderer shows: RayCasting the first four, IsoSurface only
    // the iso-surface group, and NullScattering, VolumeMeshPathTracing and the real-time renderer
    // none; a real-time scene lists only its own renderer.
    const Case cases[] = {
        {VisualizerType::RayCasting, 2, kOfflineNames, "RayCasting",
         {"Normal", "EmissionAbsorption", "SingleScattering"}, "SingleScattering", {true, true, true, true, false}},
        {VisualizerType::NullScattering, 2, kOfflineNames, "NullScattering",
         {"Normal", "RayMarching", "KroesRayMarching", "NullScattering"}, "KroesRayMarching",
         {false, false, false, false, false}},
        {VisualizerType::IsoSurface, 1, kOfflineNames, "IsoSurface", {"Normal", "IsoValue", "Mask"}, "IsoValue",
         {false, false, false, false, true}},
        {VisualizerType::VolumeMeshPathTracing, 0, kOfflineNames, "VolumeMeshPathTracing", {"Normal"}, "Normal",
         {false, false, false, false, false}},
        {VisualizerType::RealTimeRealisticDVR, 0, {"RealTimeRealisticDVR"}, "RealTimeRealisticDVR", {"Normal"},
         "Normal", {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.currentType);
        auto scene = sceneOfType(c.type);
        scene->m_VisualizerPreset.SetVisualizerMode(
            [&] {
                Names modes;
                scene->m_VisualizerPreset.GetVisualizerModeNames(modes);
                // at() throws for an index beyond the mode list, so a storedMode larger than the
                // renderer's mode count ends the case instead of reading past the end.
                return modes.at(static_cast<size_t>(c.storedMode));
            }());
        // Each case builds the page afresh from its own scene, so nothing shown by the previous
        // case remains.
        build(scene);
        EXPECT_EQ(ItemTexts(m_Page->m_VisualizerTypeSetter), c.types);
        EXPECT_EQ(ItemData(m_Page->m_VisualizerTypeSetter), c.types);
        EXPECT_EQ(CurrentText(m_Page->m_VisualizerTypeSetter), c.currentType);
        EXPECT_EQ(ItemTexts(m_Page->m_ModeSetter), c.modes);
        EXPECT_EQ(ItemData(m_Page->m_ModeSetter), c.modes);
        EXPECT_EQ(CurrentText(m_Page->m_ModeSetter), c.currentMode);
        EXPECT_EQ(shownGroups(*m_Page), c.groups);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
    }
}

// build is called twice on the same scene, first to check a fresh scene's default scale of 0.1,
// then after every field is set, so each setter is expected to read its value when the page is
// built.
TEST_F(VisualizerPage, SettersShowTheStoredValues) {
    auto scene = std::make_shared<ScenePreset>();
    build(scene);
    EXPECT_FLOAT_EQ(m_Page->m_MaxDensityScaleSetter->m_SpinBox.value(), 0.1) << "fresh scene";

    VisualizerPreset& v = scene->m_VisualizerPreset;
    v.StepLengthBenchMark = 2.5f;
    v.sampling = 0.75f;
    v.shadow = 4.0f;
    v.maxScattering = 6;
    v.rayMarchingJittering = false;
    v.SppOneFrame = 9;
    v.usingAmbientOcclusion = true;
    v.AmbientOcclusionMode = 1;
    v.usingGradientBasedShading = true;
    v.isShowSlice = true;
    v.Axis = 1;
    v.Interval = 33;
    v.ShowMacroCellMaxDensity = true;
    v.MaxDensityScale = 0.4f;
    v.IsoSurfaceValue = 512.0f;
    // The iso-value spin box is expected to take its minimum and maximum from the two clamp
    // components, with a single step of 1.
    scene->m_MedicalVolumeDataPreset.IntensityClamp = make_float2(-1024.0f, 3071.0f);
    build(scene);

    const VisualizerWidget& p = *m_Page;
    EXPECT_DOUBLE_EQ(p.m_BenchMarkSetter->m_SpinBox.value(), 2.5);
    EXPECT_DOUBLE_EQ(p.m_SamplingSetter->m_SpinBox.value(), 0.75);
    EXPECT_DOUBLE_EQ(p.m_ShadowSetter->m_SpinBox.value(), 4.0);
    EXPECT_EQ(p.m_MaxScatteringSetter->m_SpinBox.value(), 6);
    EXPECT_FALSE(p.m_RayMarchingJitteringSetter->m_CheckBox.isChecked());
    EXPECT_EQ(p.m_SppSetter->m_SpinBox.value(), 9);
    EXPECT_TRUE(p.m_AmbientOcclusionSetter->m_CheckBox.isChecked());
    // The stored integer 1 is expected to select GradientHalfSpherical in the ambient occlusion
    // combo box.
    EXPECT_EQ(CurrentText(p.m_AmbientOcclusionModeSetter), "GradientHalfSpherical");
    EXPECT_TRUE(p.m_GradientShadingSetter->m_CheckBox.isChecked());
    EXPECT_TRUE(p.m_ShowSliceSetter->m_CheckBox.isChecked());
    EXPECT_EQ(p.m_SliceAxisSetter->m_SpinBox.value(), 1);
    EXPECT_EQ(p.m_SliceIntervalSetter->m_SpinBox.value(), 33);
    EXPECT_TRUE(p.m_ShowMacroCellSetter->m_CheckBox.isChecked());
    EXPECT_DOUBLE_EQ(p.m_MaxDensityScaleSetter->m_SpinBox.value(), 0.4);
    EXPECT_DOUBLE_EQ(p.m_IsoValueSetter->m_SpinBox.value(), 512.0);
    EXPECT_DOUBLE_EQ(p.m_IsoValueSetter->m_SpinBox.minimum(), -1024.0);
    EXPECT_DOUBLE_EQ(p.m_IsoValueSetter->m_SpinBox.maximum(), 3071.0);
    EXPECT_DOUBLE_EQ(p.m_IsoValueSetter->m_SpinBox.singleStep(), 1.0);
}

// Switching renderer stores the type and raises only its flag; the mode list
// follows and shows "Normal" while every stored mode keeps its value until the
// user picks one.
TEST_F(VisualizerPage, SwitchingRendererRefillsModesAndGroupsButKeepsTheStoredMode) {
    // Both RayCastingMode 2 and NullScatteringMode 3 are set so the test can see that switching
    // renderers touches neither stored mode.
    auto scene = sceneOfType(VisualizerType::RayCasting);
    scene->m_VisualizerPreset.RayCastingMode = 2;
    scene->m_VisualizerPreset.NullScatteringMode = 3;
    // The clamp is set before build, so the value typed at the end, 1500, lies inside −1000..2000.
    scene->m_MedicalVolumeDataPreset.IntensityClamp = make_float2(-1000.0f, 2000.0f);
    build(scene);

    // Choosing NullScattering stores the type, refills the mode list with "Normal" selected even
    // though NullScatteringMode stays 3, hides every group and raises only
    // m_VisualizerTypeChanged.
    ChooseItem(m_Page->m_VisualizerTypeSetter, "NullScattering");
    const VisualizerPreset& v = scene->m_VisualizerPreset;
    EXPECT_EQ(v.VisualizerType, VisualizerType::NullScattering);
    EXPECT_EQ(ItemTexts(m_Page->m_ModeSetter), (Names{"Normal", "RayMarching", "KroesRayMarching", "NullScattering"}));
    EXPECT_EQ(CurrentText(m_Page->m_ModeSetter), "Normal");
    EXPECT_EQ(v.NullScatteringMode, 3);
    EXPECT_EQ(v.RayCastingMode, 2);
    EXPECT_EQ(shownGroups(*m_Page), (std::vector<bool>{false, false, false, false, false}));
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_VisualizerTypeChanged"});

    MorvaneTest::LowerAllFlags();
    // The mode combo writes the field of the current renderer: "RayMarching", the second item,
    // stores 1 into NullScatteringMode and raises the parameters flag instead of the type flag.
    ChooseItem(m_Page->m_ModeSetter, "RayMarching");
    EXPECT_EQ(v.NullScatteringMode, 1);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_VisualizerParametersChanged"});

    MorvaneTest::LowerAllFlags();
    // Switching to IsoSurface refills the mode list with the iso-surface modes and shows only the
    // iso-surface group.
    ChooseItem(m_Page->m_VisualizerTypeSetter, "IsoSurface");
    EXPECT_EQ(v.VisualizerType, VisualizerType::IsoSurface);
    EXPECT_EQ(ItemTexts(m_Page->m_ModeSetter), (Names{"Normal", "IsoValue", "Mask"}));
    EXPECT_EQ(shownGroups(*m_Page), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_VisualizerTypeChanged"});

    // The iso value is typed within the intensity clamp read when the page was built.
    MorvaneTest::LowerAllFlags();
    TypeInto(m_Page->m_IsoValueSetter->m_SpinBox, "1500");
    EXPECT_FLOAT_EQ(v.IsoSurfaceValue, 1500.0f);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_VisualizerParametersChanged"});

    MorvaneTest::LowerAllFlags();
    // Back on RayCasting the first four groups return and RayCastingMode is still 2, though the
    // mode list was refilled twice in between.
    ChooseItem(m_Page->m_VisualizerTypeSetter, "RayCasting");
    EXPECT_EQ(shownGroups(*m_Page), (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(ItemTexts(m_Page->m_ModeSetter), (Names{"Normal", "EmissionAbsorption", "SingleScattering"}));
    EXPECT_EQ(v.RayCastingMode, 2);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_VisualizerTypeChanged"});
}

// Each control writes its own field and raises its topic's flag, nothing else.
TEST_F(VisualizerPage, EachControlStoresItsFieldAndRaisesItsFlag) {
    // Edits of controls outside the groups raise the parameters flag; edits inside the ambient
    // occlusion, gradient shading, slice and macro-cell groups raise the shading flag, and the
    // table pairs each control with one of the two.
    const std::string params = "m_VisualizerParametersChanged";
    const std::string shading = "m_VisualizerShadingChanged";
    struct Case {
        const char* name;
        std::function<void(VisualizerWidget&)> edit;
        std::function<bool(const VisualizerPreset&)> stored;
        std::string flag;
    };
    // The Mode case expects RayCastingMode to change, so a fresh scene must offer the RayCasting
    // mode list; each checkbox case expects the opposite of the fresh default, since one click
    // toggles it.
    const Case cases[] = {
        // Two decimals and the range minimum: 0.005 is taken as 0.01.
        {"BenchMark typed below the range", [](VisualizerWidget& p) { TypeInto(p.m_BenchMarkSetter->m_SpinBox, "0.005"); },
         [](const VisualizerPreset& v) { return v.StepLengthBenchMark == 0.01f; }, params},
        {"Sampling", [](VisualizerWidget& p) { TypeInto(p.m_SamplingSetter->m_SpinBox, "2.5"); },
         [](const VisualizerPreset& v) { return v.sampling == 2.5f; }, params},
        {"Shadow", [](VisualizerWidget& p) { TypeInto(p.m_ShadowSetter->m_SpinBox, "3.25"); },
         [](const VisualizerPreset& v) { return v.shadow == 3.25f; }, params},
        {"Mode", [](VisualizerWidget& p) { ChooseItem(p.m_ModeSetter, "EmissionAbsorption"); },
         [](const VisualizerPreset& v) { return v.RayCastingMode == 1; }, params},
        {"Max Scattering", [](VisualizerWidget& p) { TypeInto(p.m_MaxScatteringSetter->m_SpinBox, "7"); },
         [](const VisualizerPreset& v) { return v.maxScattering == 7; }, params},
        {"RayMarching Jittering", [](VisualizerWidget& p) { Click(&p.m_RayMarchingJitteringSetter->m_CheckBox); },
         [](const VisualizerPreset& v) { return !v.rayMarchingJittering; }, params},
        {"SPP", [](VisualizerWidget& p) { TypeInto(p.m_SppSetter->m_SpinBox, "12"); },
         [](const VisualizerPreset& v) { return v.SppOneFrame == 12; }, params},
        {"AO", [](VisualizerWidget& p) { Click(&p.m_AmbientOcclusionSetter->m_CheckBox); },
         [](const VisualizerPreset& v) { return v.usingAmbientOcclusion; }, shading},
        {"AO type", [](VisualizerWidget& p) { ChooseItem(p.m_AmbientOcclusionModeSetter, "LightShading"); },
         [](const VisualizerPreset& v) { return v.AmbientOcclusionMode == 2; }, shading},
        {"GB", [](VisualizerWidget& p) { Click(&p.m_GradientShadingSetter->m_CheckBox); },
         [](const VisualizerPreset& v) { return v.usingGradientBasedShading; }, shading},
        {"Slice Show", [](VisualizerWidget& p) { Click(&p.m_ShowSliceSetter->m_CheckBox); },
         [](const VisualizerPreset& v) { return v.isShowSlice; }, shading},
        {"Axis", [](VisualizerWidget& p) { TypeInto(p.m_SliceAxisSetter->m_SpinBox, "0"); },
         [](const VisualizerPreset& v) { return v.Axis == 0; }, shading},
        {"Interval", [](VisualizerWidget& p) { TypeInto(p.m_SliceIntervalSetter->m_SpinBox, "17"); },
         [](const VisualizerPreset& v) { return v.Interval == 17; }, shading},
        {"Macro Cell Show", [](VisualizerWidget& p) { Click(&p.m_ShowMacroCellSetter->m_CheckBox); },
         [](const VisualizerPreset& v) { return v.ShowMacroCellMaxDensity; }, shading},
        {"Scale", [](VisualizerWidget& p) { TypeInto(p.m_MaxDensityScaleSetter->m_SpinBox, "0.35"); },
         [](const VisualizerPreset& v) { return v.MaxDensityScale == 0.35f; }, shading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case builds the page from a new scene, so an earlier edit or toggled checkbox
        // never carries into the next case.
        build(std::make_shared<ScenePreset>());
        c.edit(*m_Page);
        // Float fields are compared exactly: each typed decimal, converted to float, equals the
        // float literal with the same digits, e.g. 0.35 becomes 0.35f.
        EXPECT_TRUE(c.stored(m_Scene->m_VisualizerPreset));
        // The comparison with a one-name list requires the edit to raise its topic's flag and
        // nothing else.
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{c.flag});
    }
}
