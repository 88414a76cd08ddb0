// The light dock and its three list editors: the frame and the switches, the
// setters of each kind, adding and deleting lights with the list flag, value edits
// with the light index and the edit flag, selecting a light without writing it,
// and the list resizes under the scene's edit lock; each driven as the user
// drives it.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Light/LightDockWidget.h"
#include "MorvaneGUI/Light/Vis_DirectionalLightWidget.h"
#include "MorvaneGUI/Light/Vis_PointLightWidget.h"
#include "MorvaneGUI/Light/Vis_QuadAreaLightWidget.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/LogCapture.h"
#include "support/PanelTestSupport.h"
#include "support/ScopedDialogHooks.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::ScenePreset;
using MorvaneAlgorithm::Vis_DirectionalLightPreset;
using MorvaneAlgorithm::Vis_PointLightPreset;
using MorvaneAlgorithm::Vis_QuadAreaLightPreset;
using Flags = std::vector<std::string>;
using Names = std::vector<std::string>;
using Values = std::vector<float>;

namespace {

// Every field of a record, flattened: radiance r, g, b, scale, then the kind's
// position fields.
Values flatten(const Vis_PointLightPreset& l) {
    // The order here is the one LightKind::fields positions and LightKind::defaults refer to:
    // radiance 0–2, scale 3, then the kind's own fields.
    return {l.radiance.x, l.radiance.y, l.radiance.z, l.scale, l.radius, l.distance, l.latitude, l.longitude};
}
Values flatten(const Vis_DirectionalLightPreset& l) {
    return {l.radiance.x, l.radiance.y, l.radiance.z, l.scale, l.latitude, l.longitude};
}
Values flatten(const Vis_QuadAreaLightPreset& l) {
    return {l.radiance.x, l.radiance.y, l.radiance.z, l.scale, l.Size.x, l.Size.y, l.distance, l.latitude, l.longitude};
}

// What tells the three editors apart in these tests.
struct LightKind {
    const char* name;
    // Builds the kind's editor over the given scene; tests reach it only through the
    // Vis_LightWidget base.
    std::function<std::unique_ptr<Vis_LightWidget>(std::shared_ptr<ScenePreset>)> make;
    const char* title;
    const char* itemLabel;
    const char* editFlag;
    const char* listFlag;
    // Selects the kind's LightEditIndex inside the global g_RenderingStatus, where an edit stores
    // the light index and its edited mark.
    LightEditIndex RenderingStatus::*index;
    Names interaction;                                   // labels in order
    std::vector<std::pair<std::string, size_t>> fields;  // setter label -> position in flatten()
    Values defaults;                                     // flatten() of a new light
    std::function<size_t(const ScenePreset&)> count;
    std::function<Values(const ScenePreset&, size_t)> record;
    // Appends a light whose flattened fields are `values`.
    std::function<void(ScenePreset&, const Values&)> append;
    std::function<bool(const QListWidgetItem*)> isKindItem;
};

// Fixing the editor type here lets each kind keep its constructor in a std::function. A null
// parent makes the editor a top-level window owned by the returned unique_ptr.
template <class Editor>
std::unique_ptr<Vis_LightWidget> makeEditor(std::shared_ptr<ScenePreset> scene) {
    return std::make_unique<Editor>(nullptr, std::move(scene));
}

// The table is built once and shared by every test. Its order is point, directional, quad area,
// and tests take kinds()[0] as the point kind. For example, the point defaults read radiance
// 1,1,1, scale 4, radius 0.05, distance 100, latitude 86, longitude 279, the record Add must
// create.
const std::vector<LightKind>& kinds() {
    static const std::vector<LightKind> all = {
        {"point", makeEditor<Vis_PointLightWidget>, "Vis Point Light", "Point Light", "m_PointLightChanged",
         "m_PointLightListChanged", &RenderingStatus::m_PointLightIndex,
         {"latitude", "longitude", "radius", "distance"},
         {{"Scale", 3}, {"radius", 4}, {"distance", 5}, {"latitude", 6}, {"longitude", 7}},
         {1, 1, 1, 4, 0.05f, 100, 86, 279},
         [](const ScenePreset& s) { return s.m_VisLightManagerPreset.PointLights.size(); },
         [](const ScenePreset& s, size_t i) { return flatten(s.m_VisLightManagerPreset.PointLights.at(i)); },
         [](ScenePreset& s, const Values& v) {
             // The aggregate initialiser must follow the record's member order, the same order
             // flatten() reads back.
             s.m_VisLightManagerPreset.PointLights.push_back(
                 {make_float3(v[0], v[1], v[2]), v[3], v[4], v[5], v[6], v[7]});
         },
         [](const QListWidgetItem* item) { return dynamic_cast<const Vis_PointLightSetItem*>(item) != nullptr; }},
        {"directional", makeEditor<Vis_DirectionalLightWidget>, "Vis Directional Light", "Directional Light",
         "m_DirectionalLightChanged", "m_DirectionalLightListChanged", &RenderingStatus::m_DirectionalLightIndex,
         {"latitude", "longitude"},
         {{"Scale", 3}, {"latitude", 4}, {"longitude", 5}},
         {1, 1, 1, 5, 86, 279},
         [](const ScenePreset& s) { return s.m_VisLightManagerPreset.DirectionalLights.size(); },
         [](const ScenePreset& s, size_t i) { return flatten(s.m_VisLightManagerPreset.DirectionalLights.at(i)); },
         [](ScenePreset& s, const Values& v) {
             s.m_VisLightManagerPreset.DirectionalLights.push_back({make_float3(v[0], v[1], v[2]), v[3], v[4], v[5]});
         },
         [](const QListWidgetItem* item) {
             return dynamic_cast<const Vis_DirectionalLightSetItem*>(item) != nullptr;
         }},
        {"quad area", makeEditor<Vis_QuadAreaLightWidget>, "Vis Quad Area Light", "Quad Area Light",
         "m_QuadAreaLightChanged", "m_QuadAreaLightListChanged", &RenderingStatus::m_QuadAreaLightIndex,
         {"latitude", "longitude", "Size-X", "Size-Y", "distance"},
         {{"Scale", 3}, {"Size-X", 4}, {"Size-Y", 5}, {"distance", 6}, {"latitude", 7}, {"longitude", 8}},
         {1, 1, 1, 10, 5.3f, 5.3f, 100, 86, 279},
         [](const ScenePreset& s) { return s.m_VisLightManagerPreset.QuadAreaLights.size(); },
         [](const ScenePreset& s, size_t i) { return flatten(s.m_VisLightManagerPreset.QuadAreaLights.at(i)); },
         [](ScenePreset& s, const Values& v) {
             // The quad record takes its two sizes as one float2, in flatten() positions 4 and 5.
             s.m_VisLightManagerPreset.QuadAreaLights.push_back(
                 {make_float3(v[0], v[1], v[2]), v[3], make_float2(v[4], v[5]), v[6], v[7], v[8]});
         },
         [](const QListWidgetItem* item) { return dynamic_cast<const Vis_QuadAreaLightSetItem*>(item) != nullptr; }},
    };
    return all;
}

// A light of the kind whose fields all differ from the defaults and from each
// other light made with another `seed`, and lie within the setters' ranges.
Values distinctLight(const LightKind& kind, float seed) {
    // Worked example, point kind with seed 1: radiance 0.3, 0.5, 0.25; scale 4·0.5+1 = 3; radius
    // 1.025; distance 51; latitude 44; longitude 140.5.
    Values v = kind.defaults;
    v[0] = 0.2f + 0.1f * seed;
    v[1] = 0.5f;
    v[2] = 0.25f * seed;
    for (size_t i = 3; i < v.size(); ++i) v[i] = v[i] * 0.5f + seed;
    return v;
}

// Lights are appended in order, so record i of the kind is lights[i].
std::shared_ptr<ScenePreset> sceneWith(const LightKind& kind, const std::vector<Values>& lights) {
    auto scene = std::make_shared<ScenePreset>();
    for (const Values& light : lights) kind.append(*scene, light);
    return scene;
}

// g_RenderingStatus is global, so edited marks left by an earlier test are dropped for all three
// kinds before a new editor is made.
void clearEditedLights() {
    g_RenderingStatus.m_PointLightIndex.clearEdited();
    g_RenderingStatus.m_DirectionalLightIndex.clearEdited();
    g_RenderingStatus.m_QuadAreaLightIndex.clearEdited();
}

// The lights marked edited since the last take.
std::vector<int32_t> editedLights(LightEditIndex& index) {
    // takeEdited reports each marked index through the callback. It must return true even when
    // nothing is marked, because several tests expect an empty result here.
    std::vector<int32_t> edited;
    EXPECT_TRUE(index.takeEdited([&](int32_t i) { edited.push_back(i); }));
    return edited;
}

Names itemTexts(const QListWidget& list) {
    Names texts;
    for (int row = 0; row < list.count(); ++row) texts.push_back(list.item(row)->text().toStdString());
    return texts;
}

// Only the group's direct children are returned, in its child order, so setters nested deeper or
// in the other group are not counted.
std::vector<FloatSetter*> floatSetters(const QGroupBox* group) {
    const QList<FloatSetter*> found = group->findChildren<FloatSetter*>(Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

Names setterLabels(const QGroupBox* group) {
    Names labels;
    for (const FloatSetter* setter : floatSetters(group)) labels.push_back(setter->m_NameButton.text().toStdString());
    return labels;
}

// The interaction group is searched first, then emission, and the first setter with the label
// wins. On no match a non-fatal failure is recorded and nullptr returned.
FloatSetter* setterNamed(const Vis_LightWidget& editor, const std::string& label) {
    for (QGroupBox* group : {editor.m_InteractionGroup, editor.m_EmissionGroup}) {
        for (FloatSetter* setter : floatSetters(group)) {
            if (setter->m_NameButton.text().toStdString() == label) return setter;
        }
    }
    ADD_FAILURE() << "no setter " << label;
    return nullptr;
}

// What the setters show, in flatten() order of the kind.
Values shownValues(const LightKind& kind, const Vis_LightWidget& editor) {
    // Radiance fills positions 0–2 and kind.fields covers every later position, so no entry keeps
    // its starting zero.
    Values shown(kind.defaults.size(), 0.0f);
    for (size_t c = 0; c < 3; ++c) shown[c] = editor.m_RadianceSetter->m_RGB[c];
    for (const auto& [label, position] : kind.fields) {
        shown[position] = static_cast<float>(setterNamed(editor, label)->m_SpinBox.value());
    }
    return shown;
}

// A size mismatch ends only this helper, because ASSERT returns from the void function and the
// calling test carries on.
void expectNear(const Values& actual, const Values& expected, float tolerance = 1e-5f) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "field " << i;
}

// The click lands in the viewport at the item's centre, so selection goes through the list's own
// mouse handling, as a user's click would.
void clickItem(QListWidget& list, int row) {
    QListWidgetItem* item = list.item(row);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(item).center());
}

// An editor of one kind over a scene, shown, built with every flag lowered.
struct EditorUnderTest {
    // Flags and edited marks are cleared before construction, so the check after it sees only what
    // building raised. The editor is shown and exposed so that clicks reach it. It is declared
    // after `scene`, so it is destroyed first while the scene still exists.
    EditorUnderTest(const LightKind& kind, std::shared_ptr<ScenePreset> s) : scene(std::move(s)) {
        MorvaneTest::LowerAllFlags();
        clearEditedLights();
        editor = kind.make(scene);
        editor->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{}) << "building the editor raised a flag";
    }
    std::shared_ptr<ScenePreset> scene;
    std::unique_ptr<Vis_LightWidget> editor;
};

}  // namespace

// The scene holds two point lights, no directional light and one quad light, so both a filled list
// and an empty list are checked.
TEST(LightDockTest, BuildsTheFrameTheThreeEditorsAndTheSwitchesWithoutRaisingAFlag) {
    MorvaneTest::StyleSheetFolder sheets{"LightDockWidget", "LightWidget", "LightWidget_QPushButton"};
    auto scene = std::make_shared<ScenePreset>();
    scene->m_VisLightManagerPreset.PointLights.resize(2);
    scene->m_VisLightManagerPreset.QuadAreaLights.resize(1);
    MorvaneTest::LowerAllFlags();

    LightDockWidget dock(nullptr, scene);

    EXPECT_EQ(dock.windowTitle(), "Light Settings");
    EXPECT_EQ(dock.minimumWidth(), 220);
    EXPECT_EQ(dock.styleSheet().toStdString(), MorvaneTest::StyleSheetText("LightDockWidget"));
    EXPECT_EQ(dock.features(), kDisplayDockFeatures);
    auto* scroll = qobject_cast<QScrollArea*>(dock.widget());
    ASSERT_NE(scroll, nullptr);
    const QWidget* editors[] = {dock.m_PointLightWidget, dock.m_DirectionalLightWidget, dock.m_QuadAreaLightWidget,
                                dock.m_ShowLightSetter, dock.m_UseLightSetter};
    // Grid column 0 holds, in rows 0 to 4, the three editors and then the Show Light and Use Light
    // switches.
    for (int row = 0; row < 5; ++row) {
        ASSERT_NE(editors[row], nullptr);
        EXPECT_TRUE(scroll->widget()->isAncestorOf(editors[row]));
        EXPECT_EQ(dock.m_Layout->itemAtPosition(row, 0)->widget(), editors[row]) << row;
    }
    EXPECT_EQ(dock.m_ShowLightSetter->m_NameButton.text(), "Show Light");
    EXPECT_EQ(dock.m_UseLightSetter->m_NameButton.text(), "Use Light");

    for (const Vis_LightWidget* editor :
         {static_cast<const Vis_LightWidget*>(dock.m_PointLightWidget),
          static_cast<const Vis_LightWidget*>(dock.m_DirectionalLightWidget),
          static_cast<const Vis_LightWidget*>(dock.m_QuadAreaLightWidget)}) {
        EXPECT_EQ(editor->styleSheet().toStdString(), MorvaneTest::StyleSheetText("LightWidget"));
        for (const QPushButton* button : {editor->m_AddButton, editor->m_DeleteButton}) {
            EXPECT_EQ(button->styleSheet().toStdString(), MorvaneTest::StyleSheetText("LightWidget_QPushButton"));
        }
    }
    // List labels number the lights from 1, so record 0 reads "[1]".
    EXPECT_EQ(itemTexts(*dock.m_PointLightWidget->m_LightList), (Names{"Point Light[1]", "Point Light[2]"}));
    EXPECT_EQ(dock.m_DirectionalLightWidget->m_LightList->count(), 0);
    EXPECT_EQ(itemTexts(*dock.m_QuadAreaLightWidget->m_LightList), (Names{"Quad Area Light[1]"}));
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
}

// A switch shows checked only for a field of exactly 1; a click stores 1 or 0 and
// raises the switch flag.
TEST(LightDockTest, SwitchesShowOnlyOneAsCheckedAndStoreTheUsersChoice) {
    struct Case {
        int32_t stored;
        bool checked;
    };
    // Only a stored 1 shows checked. After a click the field holds 0 if the box was checked and 1
    // otherwise, so a stored 2 or -1 becomes 1.
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.stored);
        auto scene = std::make_shared<ScenePreset>();
        scene->m_VisLightManagerPreset.showVisLight = c.stored;
        scene->m_VisLightManagerPreset.useVisLight = c.stored;
        MorvaneTest::LowerAllFlags();
        LightDockWidget dock(nullptr, scene);
        dock.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dock));
        EXPECT_EQ(dock.m_ShowLightSetter->m_CheckBox.isChecked(), c.checked);
        EXPECT_EQ(dock.m_UseLightSetter->m_CheckBox.isChecked(), c.checked);
        ASSERT_EQ(MorvaneTest::RaisedFlags(), Flags{});

        MorvaneTest::Click(&dock.m_UseLightSetter->m_CheckBox);
        EXPECT_EQ(scene->m_VisLightManagerPreset.useVisLight, c.checked ? 0 : 1);
        // A click on Use Light must leave showVisLight as it was.
        EXPECT_EQ(scene->m_VisLightManagerPreset.showVisLight, c.stored);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_LightSwitchesChanged"});

        // Lowering the flags between clicks makes the second check see only the Show Light click's
        // raise.
        MorvaneTest::LowerAllFlags();
        MorvaneTest::Click(&dock.m_ShowLightSetter->m_CheckBox);
        EXPECT_EQ(scene->m_VisLightManagerPreset.showVisLight, c.checked ? 0 : 1);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_LightSwitchesChanged"});
    }
}

TEST(LightEditorTest, EachKindHasItsGroupsAndSetters) {
    struct Range {
        double minimum, maximum, step;
    };
    // Ranges are keyed by setter label and checked only for labels the kind has.
    const std::vector<std::pair<std::string, Range>> ranges = {
        {"latitude", {0, 180, 0.9}}, {"longitude", {0, 360, 1.8}}, {"radius", {0, 10, 0.05}},
        {"distance", {0, 200, 1}},   {"Size-X", {0, 50, 0.25}},    {"Size-Y", {0, 50, 0.25}},
        {"Scale", {0, 100, 0.1}},
    };
    for (const LightKind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        EditorUnderTest t(kind, std::make_shared<ScenePreset>());
        const Vis_LightWidget& editor = *t.editor;
        EXPECT_EQ(editor.title().toStdString(), kind.title);
        Names groups;
        for (const QGroupBox* group : editor.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
            groups.push_back(group->title().toStdString());
        }
        EXPECT_EQ(groups, (Names{"Light List", "Interaction", "Emission"}));
        EXPECT_TRUE(editor.m_LightListGroup->isAncestorOf(editor.m_LightList));
        EXPECT_EQ(editor.m_LightList->minimumHeight(), 100);
        EXPECT_EQ(editor.m_AddButton->text(), "Add");
        EXPECT_EQ(editor.m_DeleteButton->text(), "Delete");
        EXPECT_EQ(setterLabels(editor.m_InteractionGroup), kind.interaction);
        EXPECT_EQ(setterLabels(editor.m_EmissionGroup), Names{"Scale"});
        EXPECT_TRUE(editor.m_EmissionGroup->isAncestorOf(editor.m_RadianceSetter));
        EXPECT_EQ(editor.m_RadianceSetter->m_NameButton.text(), "Radiance");
        for (const auto& [label, range] : ranges) {
            // Scale sits in the emission group of every kind; any other label counts only if it is
            // in the kind's interaction list.
            bool kindHasIt = label == "Scale";
            for (const std::string& name : kind.interaction) kindHasIt = kindHasIt || name == label;
            if (!kindHasIt) continue;
            const FloatSetter* setter = setterNamed(editor, label);
            EXPECT_DOUBLE_EQ(setter->m_SpinBox.minimum(), range.minimum) << label;
            EXPECT_DOUBLE_EQ(setter->m_SpinBox.maximum(), range.maximum) << label;
            EXPECT_NEAR(setter->m_SpinBox.singleStep(), range.step, 1e-6) << label;
        }
        // No light: both setter groups are disabled, the list and buttons are not.
        EXPECT_FALSE(editor.m_InteractionGroup->isEnabled());
        EXPECT_FALSE(editor.m_EmissionGroup->isEnabled());
        EXPECT_TRUE(editor.m_LightListGroup->isEnabled());
        // With no light the radiance setter is expected to show black.
        expectNear(Values(editor.m_RadianceSetter->m_RGB, editor.m_RadianceSetter->m_RGB + 3), {0, 0, 0});
    }
}

TEST(LightEditorTest, AddCreatesADefaultLightUpToFiveAndRefusesTheSixth) {
    for (const LightKind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        EditorUnderTest t(kind, std::make_shared<ScenePreset>());
        Vis_LightWidget& editor = *t.editor;

        // The first Add must create exactly the default record, label it "[1]", make it current in
        // both the editor and the list, enable the setter groups, show the defaults and raise only
        // the list flag.
        MorvaneTest::Click(editor.m_AddButton);
        ASSERT_EQ(kind.count(*t.scene), 1u);
        expectNear(kind.record(*t.scene, 0), kind.defaults);
        EXPECT_EQ(itemTexts(*editor.m_LightList), Names{std::string(kind.itemLabel) + "[1]"});
        EXPECT_TRUE(kind.isKindItem(editor.m_LightList->item(0)));
        EXPECT_EQ(editor.currentIndex(), 0);
        EXPECT_EQ(editor.m_LightList->currentRow(), 0);
        EXPECT_TRUE(editor.m_InteractionGroup->isEnabled());
        EXPECT_TRUE(editor.m_EmissionGroup->isEnabled());
        expectNear(shownValues(kind, editor), kind.defaults);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{kind.listFlag});

        // Four more clicks bring the count to five, and the current index follows the newest light
        // to 4.
        for (int i = 2; i <= 5; ++i) MorvaneTest::Click(editor.m_AddButton);
        ASSERT_EQ(kind.count(*t.scene), 5u);
        EXPECT_EQ(editor.currentIndex(), 4);
        EXPECT_EQ(editor.m_LightList->currentRow(), 4);
        EXPECT_EQ(itemTexts(*editor.m_LightList).back(), std::string(kind.itemLabel) + "[5]");

        // Flags are lowered first so that the refused sixth Add is seen to raise nothing.
        // CaptureLog collects the GUI error it logs.
        MorvaneTest::LowerAllFlags();
        const MorvaneTest::CapturedLog log =
            MorvaneTest::CaptureLog([&] { MorvaneTest::Click(editor.m_AddButton); });
        EXPECT_EQ(log.guiErrors, Names{"Index out of range, unable to add a new light"});
        EXPECT_EQ(kind.count(*t.scene), 5u);
        EXPECT_EQ(editor.m_LightList->count(), 5);
        EXPECT_EQ(editor.currentIndex(), 4);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
    }
}

// A scene file may hold more lights of a kind than the renderer takes: the editor
// lists them all and adds none.
TEST(LightEditorTest, AListLongerThanFiveIsShownWholeAndTakesNoMore) {
    const LightKind& point = kinds()[0];
    EditorUnderTest t(point, sceneWith(point, std::vector<Values>(7, point.defaults)));
    EXPECT_EQ(t.editor->m_LightList->count(), 7);
    // addNewLight is called directly, and it refuses even though the scene already holds more than
    // five lights.
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { t.editor->addNewLight(); });
    EXPECT_EQ(log.guiErrors, Names{"Index out of range, unable to add a new light"});
    EXPECT_EQ(point.count(*t.scene), 7u);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
}

TEST(LightEditorTest, DeleteRemovesTheCurrentLightAndSelectsTheOneBefore) {
    struct Case {
        const char* name;
        int lights;
        // With no click, current is 0 after building, so the first light is the one deleted.
        int selectRow;  // clicked before the delete; -1: none
        int remaining;
        int current;      // index after the delete
        int shownSeed;    // seed of the light shown after the delete
    };
    // Trace of "last of three": row 2 is deleted, light 1 becomes current and shows seed 1. In
    // "first of three" the old second light moves to index 0, so seed 1 is shown at index 0.
    const Case cases[] = {
        {"first of three", 3, -1, 2, 0, 1},
        {"last of three", 3, 2, 2, 1, 1},
        {"middle of three", 3, 1, 2, 0, 0},
        {"the only light", 1, -1, 0, 0, 0},
    };
    for (const LightKind& kind : kinds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            std::vector<Values> lights;
            for (int i = 0; i < c.lights; ++i) lights.push_back(distinctLight(kind, static_cast<float>(i)));
            EditorUnderTest t(kind, sceneWith(kind, lights));
            Vis_LightWidget& editor = *t.editor;
            if (c.selectRow >= 0) clickItem(*editor.m_LightList, c.selectRow);

            MorvaneTest::Click(editor.m_DeleteButton);

            ASSERT_EQ(kind.count(*t.scene), static_cast<size_t>(c.remaining));
            const int deleted = c.selectRow >= 0 ? c.selectRow : 0;
            // `kept` walks the surviving records, so each must equal its original light, in order,
            // with the deleted one skipped.
            size_t kept = 0;
            for (int i = 0; i < c.lights; ++i) {
                if (i == deleted) continue;
                expectNear(kind.record(*t.scene, kept++), lights[static_cast<size_t>(i)]);
            }
            Names labels;
            // The remaining items are renumbered from "[1]" rather than keeping their old labels.
            for (int i = 1; i <= c.remaining; ++i) labels.push_back(kind.itemLabel + ("[" + std::to_string(i) + "]"));
            EXPECT_EQ(itemTexts(*editor.m_LightList), labels);
            EXPECT_EQ(editor.currentIndex(), c.current);
            EXPECT_EQ(editor.m_InteractionGroup->isEnabled(), c.remaining > 0);
            EXPECT_EQ(editor.m_EmissionGroup->isEnabled(), c.remaining > 0);
            // The list row is checked only when lights remain, since with none the list has no
            // current item to compare.
            if (c.remaining > 0) {
                EXPECT_EQ(editor.m_LightList->currentRow(), c.current);
            }
            // The only light's values stay on the disabled setters.
            expectNear(shownValues(kind, editor), distinctLight(kind, static_cast<float>(c.shownSeed)), 0.006f);
            EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{kind.listFlag});
        }
    }
}

// With no light, Delete must only log; the record list, the item list and the flags all stay
// untouched.
TEST(LightEditorTest, DeleteWithoutALightLogsAndChangesNothing) {
    for (const LightKind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        EditorUnderTest t(kind, std::make_shared<ScenePreset>());
        const MorvaneTest::CapturedLog log =
            MorvaneTest::CaptureLog([&] { MorvaneTest::Click(t.editor->m_DeleteButton); });
        EXPECT_EQ(log.guiErrors, Names{"Index out of range, unable to delete current light"});
        EXPECT_EQ(kind.count(*t.scene), 0u);
        EXPECT_EQ(t.editor->m_LightList->count(), 0);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
    }
}

// Each setter writes its field of the current light (the second of two) and
// nothing else, stores index 1 and raises the kind's edit flag.
TEST(LightEditorTest, AValueEditWritesTheCurrentLightItsIndexAndTheEditFlag) {
    // One text per label across all kinds; each kind uses only the labels it has.
    const std::vector<std::pair<std::string, const char*>> typed = {
        {"latitude", "45.5"}, {"longitude", "123.25"}, {"radius", "2.75"}, {"distance", "150"},
        {"Size-X", "7.5"},    {"Size-Y", "12.25"},     {"Scale", "33.3"},
    };
    const QColor picked(51, 102, 204);
    MorvaneTest::ScopedDialogHooks hooks(DialogHooks{[&](QDialog& dialog) {
                                                         dynamic_cast<QColorDialog&>(dialog).setCurrentColor(picked);
                                                         return static_cast<int>(QDialog::Accepted);
                                                     },
                                                     {},
                                                     {}});
    for (const LightKind& kind : kinds()) {
        const Values first = distinctLight(kind, 0.0f);
        const Values second = distinctLight(kind, 1.0f);
        // Each edit gets a fresh editor. Row 1 is selected by a click, and that selection must
        // raise nothing. After the edit only record 1 may change, and only at the changed field.
        // The edit flag alone is raised, the index holds 1 and the edited marks are exactly {1}.
        const auto editSecond = [&](const std::string& what, const std::function<void(Vis_LightWidget&)>& edit,
                                    const std::function<void(Values&)>& change) {
            SCOPED_TRACE(std::string(kind.name) + ", " + what);
            EditorUnderTest t(kind, sceneWith(kind, {first, second}));
            clickItem(*t.editor->m_LightList, 1);
            ASSERT_EQ(t.editor->currentIndex(), 1);
            ASSERT_EQ(MorvaneTest::RaisedFlags(), Flags{});

            edit(*t.editor);

            Values expected = second;
            change(expected);
            expectNear(kind.record(*t.scene, 1), expected);
            expectNear(kind.record(*t.scene, 0), first);
            EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{kind.editFlag});
            LightEditIndex& index = g_RenderingStatus.*kind.index;
            EXPECT_EQ(index.load(), 1);
            EXPECT_EQ(editedLights(index), std::vector<int32_t>{1});
        };
        // The label's flatten() position is looked up; labels the kind lacks, such as radius for a
        // directional light, are skipped.
        for (const auto& [label, text] : typed) {
            size_t position = 0;
            bool kindHasIt = false;
            for (const auto& [name, at] : kind.fields) {
                if (name == label) {
                    position = at;
                    kindHasIt = true;
                }
            }
            if (!kindHasIt) continue;
            editSecond(
                label,
                [&, label = label, text = text](Vis_LightWidget& e) {
                    MorvaneTest::TypeInto(setterNamed(e, label)->m_SpinBox, text);
                },
                [&, position = position, text = text](Values& v) { v[position] = std::stof(text); });
        }
        editSecond(
            "Radiance", [](Vis_LightWidget& e) { MorvaneTest::Click(&e.m_RadianceSetter->m_NameButton); },
            [&](Values& v) {
                // Expected channels are byte times about 1/255: 51, 102 and 204 give about 0.2,
                // 0.4 and 0.8.
                v[0] = static_cast<float>(picked.red()) * 0.003921569f;
                v[1] = static_cast<float>(picked.green()) * 0.003921569f;
                v[2] = static_cast<float>(picked.blue()) * 0.003921569f;
            });
    }
}

// A drag of "distance" to 150 while the second point light is current stores into
// that light alone.
TEST(LightEditorTest, MovingTheDistanceSliderStoresIntoTheSecondPointLight) {
    const LightKind& point = kinds()[0];
    // All three lights start at the default distance of 100, so any stray write to lights 0 or 2
    // would change that value.
    EditorUnderTest t(point, sceneWith(point, {point.defaults, point.defaults, point.defaults}));
    auto& editor = dynamic_cast<Vis_PointLightWidget&>(*t.editor);
    clickItem(*editor.m_LightList, 1);

    editor.m_DistanceSetter->m_Slider.setValue(150.0);

    EXPECT_FLOAT_EQ(t.scene->m_VisLightManagerPreset.PointLights[1].distance, 150.0f);
    EXPECT_FLOAT_EQ(t.scene->m_VisLightManagerPreset.PointLights[0].distance, 100.0f);
    EXPECT_FLOAT_EQ(t.scene->m_VisLightManagerPreset.PointLights[2].distance, 100.0f);
    EXPECT_EQ(g_RenderingStatus.m_PointLightIndex.load(), 1);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_PointLightChanged"});
}

// Showing a light never writes it: values beyond the setters' ranges (a distance
// of 500, a radiance above 1) are shown limited but stay in the record through
// building, clicks, additions and deletions; only a user edit writes.
TEST(LightEditorTest, SelectingAddingAndDeletingShowLightsWithoutWritingThemBack) {
    const LightKind& point = kinds()[0];
    // Red 2.0, blue 1.5, scale 150, radius 20 and distance 500 lie beyond their ranges, and
    // latitude 86.123 carries a third decimal.
    const Values wide = {2.0f, 0.5f, 1.5f, 150.0f, 20.0f, 500.0f, 86.123f, 279.0f};
    const Values other = {0.1f, 0.2f, 0.3f, 1.0f, 0.5f, 60.0f, 10.0f, 20.0f};
    EditorUnderTest t(point, sceneWith(point, {wide, other}));
    Vis_LightWidget& editor = *t.editor;
    // The same values shown clamped or rounded: radiance 1, 0.5, 1, scale 100, radius 10, distance
    // 200, latitude 86.12.
    expectNear(shownValues(point, editor), {1.0f, 0.5f, 1.0f, 100.0f, 10.0f, 200.0f, 86.12f, 279.0f});

    clickItem(*editor.m_LightList, 1);
    expectNear(shownValues(point, editor), other);
    clickItem(*editor.m_LightList, 0);
    clickItem(*editor.m_LightList, 0);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});

    MorvaneTest::Click(editor.m_AddButton);  // shows the new light, then the first again
    clickItem(*editor.m_LightList, 2);
    MorvaneTest::Click(editor.m_DeleteButton);  // back to the second
    clickItem(*editor.m_LightList, 0);
    // After building, clicks, an Add and a Delete, both records must still hold their exact stored
    // values.
    expectNear(point.record(*t.scene, 0), wide);
    expectNear(point.record(*t.scene, 1), other);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_PointLightListChanged"});
    // Adding and deleting raised only the list flag and left no edited mark, since no value was
    // edited.
    EXPECT_TRUE(editedLights(g_RenderingStatus.m_PointLightIndex).empty());

    MorvaneTest::LowerAllFlags();
    MorvaneTest::TypeInto(dynamic_cast<Vis_PointLightWidget&>(editor).m_DistanceSetter->m_SpinBox, "180");
    // Typing distance 180 stores the distance alone; the radius keeps its stored 20 rather than
    // the 10 the setter shows.
    EXPECT_FLOAT_EQ(t.scene->m_VisLightManagerPreset.PointLights[0].distance, 180.0f);
    EXPECT_FLOAT_EQ(t.scene->m_VisLightManagerPreset.PointLights[0].radius, 20.0f);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_PointLightChanged"});
}

TEST(LightEditorTest, ClickingALightShowsItAndRaisesNothing) {
    for (const LightKind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        std::vector<Values> lights;
        for (int i = 0; i < 3; ++i) lights.push_back(distinctLight(kind, static_cast<float>(i)));
        EditorUnderTest t(kind, sceneWith(kind, lights));
        // After building, the first light is current and shown.
        expectNear(shownValues(kind, *t.editor), lights[0], 0.006f);

        clickItem(*t.editor->m_LightList, 2);

        EXPECT_EQ(t.editor->currentIndex(), 2);
        EXPECT_EQ(t.editor->m_LightList->currentRow(), 2);
        expectNear(shownValues(kind, *t.editor), lights[2], 0.006f);
        for (size_t i = 0; i < 3; ++i) expectNear(kind.record(*t.scene, i), lights[i]);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
        EXPECT_TRUE(editedLights(g_RenderingStatus.*kind.index).empty());
    }
}

// After the last light is deleted the setters still carry its values; an edit that
// still reaches a slot is ignored.
TEST(LightEditorTest, AnEditWithoutALightIsIgnored) {
    for (const LightKind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        EditorUnderTest t(kind, sceneWith(kind, {kind.defaults}));
        MorvaneTest::Click(t.editor->m_DeleteButton);
        MorvaneTest::LowerAllFlags();

        // After the last light is deleted the latitude setter and both radiance slots are driven
        // directly. None of this may create a record, raise a flag or leave an edited mark.
        t.editor->m_LatitudeSetter->setValue(12.0f);
        t.editor->onRadianceScaleChanged(3.0);
        const float red[3] = {1.0f, 0.0f, 0.0f};
        t.editor->onRadianceChanged(red);

        EXPECT_EQ(kind.count(*t.scene), 0u);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
        EXPECT_TRUE(editedLights(g_RenderingStatus.*kind.index).empty());
    }
}

// The render loop copies the light lists under the scene's edit lock: an addition
// or a deletion waits for it, so the loop never sees the list change under it.
TEST(LightEditorTest, AddAndDeleteResizeTheListOnlyUnderTheEditLock) {
    const LightKind& point = kinds()[0];
    const std::pair<const char*, std::function<void(Vis_LightWidget&)>> operations[] = {
        {"add", [](Vis_LightWidget& e) { e.addNewLight(); }},
        {"delete", [](Vis_LightWidget& e) { e.deleteCurrentLight(); }},
    };
    // Each operation runs against a fresh editor with two lights, so a finished resize leaves 3
    // after add or 1 after delete.
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        EditorUnderTest t(point, sceneWith(point, {point.defaults, point.defaults}));
        std::atomic<bool> locked{false};
        std::atomic<bool> started{false};
        size_t seenWhileLocked = 0;
        // The thread stands in for the render loop. It holds m_EditMutex from before the operation
        // starts until after it reads the size.
        std::thread renderLoop([&] {
            std::lock_guard<std::mutex> lock(t.scene->m_EditMutex);
            // Only once `locked` is true does the test thread go on, so the operation can start
            // only while the mutex is already held.
            locked = true;
            while (!started) std::this_thread::yield();
            // Time for an unguarded resize to land.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // This read happens while the lock is still held. An operation that resized without
            // taking the lock would most likely land during the 30 ms sleep and make this 1 or 3.
            seenWhileLocked = t.scene->m_VisLightManagerPreset.PointLights.size();
        });
        while (!locked) std::this_thread::yield();
        started = true;
        // The operation runs on the test thread and must block on the mutex until the thread
        // releases it.
        operation(*t.editor);
        // join orders the thread's write to seenWhileLocked before the read below, so the plain
        // size_t needs no atomic.
        renderLoop.join();
        EXPECT_EQ(seenWhileLocked, 2u);
        // This confirms the operation did resize once the lock was free.
        EXPECT_NE(point.count(*t.scene), 2u);
    }
}
