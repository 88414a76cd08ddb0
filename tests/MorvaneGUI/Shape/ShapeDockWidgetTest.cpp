// The shape dock: which pages and groups a scene gets, the mesh group and
// instance selection that only shows, every edit with the record it writes, the
// changed mark and the one flag it raises, the two "Show Sphere" boxes that follow
// each other, and a mesh group without instances; driven as the user drives it.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Shape/MedicalShapeWidget.h"
#include "MorvaneGUI/Shape/SceneShapeWidget.h"
#include "MorvaneGUI/Shape/ShapeDockWidget.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/LogCapture.h"
#include "support/PanelTestSupport.h"
#include "support/ScopedDialogHooks.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::MedicalMeshDataPresetGroup;
using MorvaneAlgorithm::MedicalSphereArrayDataPreset;
using MorvaneAlgorithm::MedicalSphereDataPreset;
using MorvaneAlgorithm::MedicalSphereDataPresetGroup;
using MorvaneAlgorithm::ScenePreset;
using MorvaneAlgorithm::SurfaceInitialTransform;
using MorvaneTest::ChooseItem;
using MorvaneTest::CurrentText;
using MorvaneTest::ItemData;
using MorvaneTest::ItemTexts;
using Flags = std::vector<std::string>;
using Names = std::vector<std::string>;
using T = MedicalShapeWidget::TransformComponent;

namespace {

// A placement whose six values differ from any other seed's and lie within the
// setters' ranges.
SurfaceInitialTransform placement(float seed) {
    // Each seed moves every one of the six values by a different factor. For example, seed 12
    // gives RotateXY (41, -53), Translate (121, -242, 363) and Scale 13.5, still inside the ±180,
    // ±500 and 0.01–100 ranges.
    SurfaceInitialTransform t;
    t.RotateXY = make_float2(5.0f + 3.0f * seed, -5.0f - 4.0f * seed);
    t.Translate = make_float3(1.0f + 10.0f * seed, -2.0f - 20.0f * seed, 3.0f + 30.0f * seed);
    t.Scale = make_float3(1.5f + seed, 1.5f + seed, 1.5f + seed);
    return t;
}

// Instance i gets placement(seed * 10 + i), so groups with different seeds never share a value.
// For example, seed 1 with three instances uses seeds 10, 11 and 12. The edge width comes out as
// 2.5 + seed. The group is shown only for even whole seeds: seed 0 is shown, seed 1 is hidden.
MedicalMeshDataPresetGroup meshGroup(size_t instances, float seed, const std::string& mode = "OnlyMesh") {
    MedicalMeshDataPresetGroup group;
    for (size_t i = 0; i < instances; ++i) group.initialTransform.push_back(placement(seed * 10.0f + float(i)));
    group.renderingMeshEdgeMode = mode;
    group.edgeColor = make_float3(0.1f * seed, 0.5f, 1.0f - 0.1f * seed);
    group.edgeWidth = 2.5f + seed;
    group.show = static_cast<int>(seed) % 2 == 0;
    return group;
}

// Every sphere group gets the same placement(7), which is Translate (71, -142, 213). Its spheres
// and sphere arrays are default-constructed entries, present only to be counted.
MedicalSphereDataPresetGroup sphereGroup(size_t spheres, size_t arrays) {
    MedicalSphereDataPresetGroup group;
    group.initialTransform = placement(7.0f);
    group.MedicalSphereData.resize(spheres);
    group.MedicalSphereArrayData.resize(arrays);
    return group;
}

// Nine significant digits print two different floats as different text, so a mismatch in describe
// shows the exact value.
std::string text(const float3& v) {
    std::ostringstream out;
    out << std::setprecision(9) << v.x << "," << v.y << "," << v.z;
    return out.str();
}

// Every field the page can write, as text, so that a difference names itself.
std::string describe(const SurfaceInitialTransform& t) {
    // RotateXY is padded with a zero z so that it can go through the same float3 printer.
    return "T(" + text(t.Translate) + ") R(" + text(make_float3(t.RotateXY.x, t.RotateXY.y, 0.0f)) + ") S(" +
           text(t.Scale) + ")";
}
// Lists every placement, then the mode, colour, width, show and changed mark. Comparing two
// descriptions therefore catches a write to any field the page can touch.
std::string describe(const MedicalMeshDataPresetGroup& g) {
    std::string s;
    for (const SurfaceInitialTransform& t : g.initialTransform) s += describe(t) + " ";
    return s + "mode " + g.renderingMeshEdgeMode + " colour " + text(g.edgeColor) + " width " +
           std::to_string(g.edgeWidth) + " show " + std::to_string(g.show) + " changed " + std::to_string(g.changed);
}
// The spheres' own visible flags are left out: only the group's placement, show and changed mark
// are described.
std::string describe(const MedicalSphereDataPresetGroup& g) {
    return describe(g.initialTransform) + " show " + std::to_string(g.show) + " changed " + std::to_string(g.changed);
}

// Only group boxes that are direct children of the page are collected, so boxes nested inside them
// are not counted.
Names groupTitles(const QWidget& page) {
    Names titles;
    for (const QGroupBox* group : page.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        titles.push_back(group->title().toStdString());
    }
    return titles;
}

// The values six transform setters show.
std::vector<double> shown(const MedicalShapeWidget::TransformSetters& setters) {
    // Reads the spin boxes in the order the setters are held.
    std::vector<double> values;
    for (const FloatSetter* setter : setters) values.push_back(setter->m_SpinBox.value());
    return values;
}
// Follows the setters' order (Rotate-X, Rotate-Y, Translate-X/Y/Z, Scale). Scale.x alone stands
// for the scale, because one setter writes all three axes.
std::vector<double> values(const SurfaceInitialTransform& t) {
    return {t.RotateXY.x, t.RotateXY.y, t.Translate.x, t.Translate.y, t.Translate.z, t.Scale.x};
}
// The tolerance absorbs the spin box's rounding of the stored float. Each setter must also be
// enabled and show text, the opposite of what an instance-less group leaves.
void expectShows(const MedicalShapeWidget::TransformSetters& setters, const SurfaceInitialTransform& t) {
    const std::vector<double> expected = values(t);
    const std::vector<double> actual = shown(setters);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 0.006) << "setter " << i;
        EXPECT_TRUE(setters[i]->isEnabled()) << "setter " << i;
        EXPECT_FALSE(setters[i]->m_SpinBox.text().isEmpty()) << "setter " << i;
    }
}

// Returns the index 0–2 of the ticked edge-mode button, or -1 when none is ticked.
int checkedEdgeMode(const MedicalShapeWidget& page) {
    const QRadioButton* buttons[3] = {&page.m_EdgeModeSetter->m_RadioButton1, &page.m_EdgeModeSetter->m_RadioButton2,
                                      &page.m_EdgeModeSetter->m_RadioButton3};
    for (int i = 0; i < 3; ++i) {
        if (buttons[i]->isChecked()) return i;
    }
    return -1;
}

// Two mesh groups (two and three instances) and a sphere group with a sphere and a
// sphere array.
std::shared_ptr<ScenePreset> shapeScene() {
    // The first group is stored as "MeshAndEdge" and is shown (seed 0). The second is stored in
    // lower case as "onlyedge" and is hidden (seed 1). The first sphere group has one sphere and
    // one array; the second has only a sphere.
    auto scene = std::make_shared<ScenePreset>();
    scene->m_MedicalMeshDataPresetGroups = {meshGroup(2, 0.0f, "MeshAndEdge"), meshGroup(3, 1.0f, "onlyedge")};
    scene->m_MedicalSphereDataPresetGroups = {sphereGroup(1, 1), sphereGroup(1, 0)};
    return scene;
}

using ShapePage = MorvaneTest::PanelPageTest<MedicalShapeWidget>;

}  // namespace

TEST(ShapeDockTest, PagesAndGroupsFollowTheScenesShapes) {
    MorvaneTest::StyleSheetFolder sheets{"ShapeDockWidget"};
    // The groups a single mesh group adds, reused by two cases.
    const Names mesh{"Medical Mesh Setting", "Transform"};
    struct Case {
        const char* name;
        std::function<void(ScenePreset&)> fill;
        bool medicalPage;
        Names medicalGroups;
        bool scenePage;
    };
    // The two sphere-group cases that expect no groups show that the page goes by the first sphere
    // group. When that group is empty, no sphere groups appear, even though the second group has
    // spheres. Scene-level shapes produce a scene page with an empty layout.
    const Case cases[] = {
        {"no shapes", [](ScenePreset&) {}, false, {}, false},
        {"one mesh group", [](ScenePreset& s) { s.m_MedicalMeshDataPresetGroups = {meshGroup(1, 0)}; }, true, mesh,
         false},
        {"spheres only", [](ScenePreset& s) { s.m_MedicalSphereDataPresetGroups = {sphereGroup(2, 0)}; }, true,
         {"Medical Sphere Setting", "Transform"}, false},
        {"a sphere array only", [](ScenePreset& s) { s.m_MedicalSphereDataPresetGroups = {sphereGroup(0, 1)}; }, true,
         {"Medical Sphere Array Setting", "Transform"}, false},
        {"meshes, spheres and an array",
         [](ScenePreset& s) {
             s.m_MedicalMeshDataPresetGroups = {meshGroup(1, 0)};
             s.m_MedicalSphereDataPresetGroups = {sphereGroup(1, 1)};
         },
         true,
         {"Medical Mesh Setting", "Transform", "Medical Sphere Setting", "Medical Sphere Array Setting", "Transform"},
         false},
        {"an empty sphere group", [](ScenePreset& s) { s.m_MedicalSphereDataPresetGroups = {sphereGroup(0, 0)}; },
         true, {}, false},
        {"only the second sphere group has spheres",
         [](ScenePreset& s) { s.m_MedicalSphereDataPresetGroups = {sphereGroup(0, 0), sphereGroup(1, 1)}; }, true,
         {}, false},
        {"scene meshes", [](ScenePreset& s) { s.m_SceneMeshDataPresetGroups.resize(1); }, false, {}, true},
        {"scene spheres and a mesh group",
         [](ScenePreset& s) {
             s.m_SceneSphereDataPresetGroups.resize(2);
             s.m_MedicalMeshDataPresetGroups = {meshGroup(1, 0)};
         },
         true, mesh, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = std::make_shared<ScenePreset>();
        c.fill(*scene);
        // Lowered before the dock is built, so that the last check proves building raises no flag.
        MorvaneTest::LowerAllFlags();

        ShapeDockWidget dock(nullptr, scene);

        EXPECT_EQ(dock.windowTitle(), "Shape Settings");
        EXPECT_EQ(dock.minimumWidth(), 220);
        EXPECT_EQ(dock.styleSheet().toStdString(), MorvaneTest::StyleSheetText("ShapeDockWidget"));
        EXPECT_EQ(dock.features(), kDisplayDockFeatures);
        auto* scroll = qobject_cast<QScrollArea*>(dock.widget());
        ASSERT_NE(scroll, nullptr);
        // These are asserts because the checks below dereference whichever pages exist.
        ASSERT_EQ(dock.m_MedicalShapeWidget != nullptr, c.medicalPage);
        ASSERT_EQ(dock.m_SceneShapeWidget != nullptr, c.scenePage);
        // The medical page takes the first row when present, and the scene page comes after it.
        int row = 0;
        if (c.medicalPage) {
            EXPECT_EQ(dock.m_Layout->itemAtPosition(row++, 0)->widget(), dock.m_MedicalShapeWidget);
            EXPECT_EQ(dock.m_MedicalShapeWidget->title(), "Medical Shape");
            EXPECT_EQ(groupTitles(*dock.m_MedicalShapeWidget), c.medicalGroups);
        }
        if (c.scenePage) {
            EXPECT_EQ(dock.m_Layout->itemAtPosition(row++, 0)->widget(), dock.m_SceneShapeWidget);
            EXPECT_EQ(dock.m_SceneShapeWidget->title(), "Scene Shape");
            EXPECT_EQ(dock.m_SceneShapeWidget->m_MainLayout->count(), 0);
        }
        // The layout holds nothing beyond the pages counted in row.
        EXPECT_EQ(dock.m_Layout->count(), row);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
    }
}

TEST_F(ShapePage, ShowsTheFirstMeshGroupItsFirstInstanceAndTheFirstSphereGroup) {
    auto scene = shapeScene();
    // Hiding the first group and the first sphere makes the initial box states differ from the
    // defaults.
    scene->m_MedicalMeshDataPresetGroups[0].show = false;
    scene->m_MedicalSphereDataPresetGroups[0].MedicalSphereData[0].visible = false;
    build(scene);
    const MedicalShapeWidget& p = *m_Page;
    const MedicalMeshDataPresetGroup& first = scene->m_MedicalMeshDataPresetGroups[0];

    EXPECT_EQ(ItemTexts(p.m_MedicalMeshNumberSetter), (Names{"MedicalMesh0", "MedicalMesh1"}));
    EXPECT_EQ(ItemData(p.m_MedicalMeshNumberSetter), (Names{"MedicalMesh0", "MedicalMesh1"}));
    EXPECT_EQ(CurrentText(p.m_MedicalMeshNumberSetter), "MedicalMesh0");
    EXPECT_EQ(ItemTexts(p.m_MedicalInstantiationSetter), (Names{"Instantiation0", "Instantiation1"}));
    EXPECT_EQ(ItemData(p.m_MedicalInstantiationSetter), (Names{"Instantiation0", "Instantiation1"}));
    EXPECT_EQ(CurrentText(p.m_MedicalInstantiationSetter), "Instantiation0");
    EXPECT_EQ(p.m_EdgeModeSetter->m_Label1.text(), "Only Mesh");
    EXPECT_EQ(p.m_EdgeModeSetter->m_Label2.text(), "Only Edge");
    EXPECT_EQ(p.m_EdgeModeSetter->m_Label3.text(), "Mesh And Edge");
    // Index 2 is "Mesh And Edge", matching the first group's stored "MeshAndEdge".
    EXPECT_EQ(checkedEdgeMode(p), 2);
    EXPECT_EQ(p.m_EdgeColorSetter->m_NameButton.text(), "Edge Color");
    EXPECT_EQ(text(make_float3(p.m_EdgeColorSetter->m_RGB[0], p.m_EdgeColorSetter->m_RGB[1],
                               p.m_EdgeColorSetter->m_RGB[2])),
              text(first.edgeColor));
    EXPECT_EQ(p.m_EdgeWidthSetter->m_NameButton.text(), "Edge Width");
    // 2.5 is the first group's width, 2.5 + seed 0.
    EXPECT_DOUBLE_EQ(p.m_EdgeWidthSetter->m_SpinBox.value(), 2.5);
    EXPECT_DOUBLE_EQ(p.m_EdgeWidthSetter->m_SpinBox.minimum(), 1.0);
    EXPECT_DOUBLE_EQ(p.m_EdgeWidthSetter->m_SpinBox.maximum(), 100.0);
    EXPECT_NEAR(p.m_EdgeWidthSetter->m_SpinBox.singleStep(), 0.495, 1e-6);
    EXPECT_EQ(p.m_ShowMeshSetter->m_NameButton.text(), "Show Mesh");
    EXPECT_FALSE(p.m_ShowMeshSetter->m_CheckBox.isChecked());
    expectShows(p.m_MeshTransformSetters, first.initialTransform[0]);

    EXPECT_EQ(p.m_ShowSphereSetter->m_NameButton.text(), "Show Sphere");
    // The sphere box follows the first sphere's visible flag, cleared above. The array's box stays
    // ticked.
    EXPECT_FALSE(p.m_ShowSphereSetter->m_CheckBox.isChecked());
    EXPECT_EQ(p.m_ShowSphereArraySetter->m_NameButton.text(), "Show Sphere");
    EXPECT_TRUE(p.m_ShowSphereArraySetter->m_CheckBox.isChecked());
    expectShows(p.m_SphereTransformSetters, scene->m_MedicalSphereDataPresetGroups[0].initialTransform);

    struct Range {
        const char* label;
        double minimum, maximum;
    };
    // One table serves both setter sets, in component order, because the mesh and sphere
    // transforms share labels, ranges and a 0.5 step.
    const Range ranges[6] = {{"Rotate-X", -180, 180},    {"Rotate-Y", -180, 180},    {"Translate-X", -500, 500},
                             {"Translate-Y", -500, 500}, {"Translate-Z", -500, 500}, {"Scale", 0.01, 100}};
    for (const auto* setters : {&p.m_MeshTransformSetters, &p.m_SphereTransformSetters}) {
        for (size_t i = 0; i < 6; ++i) {
            const FloatSetter* setter = (*setters)[i];
            EXPECT_EQ(setter->m_NameButton.text().toStdString(), ranges[i].label);
            EXPECT_DOUBLE_EQ(setter->m_SpinBox.minimum(), ranges[i].minimum) << ranges[i].label;
            EXPECT_DOUBLE_EQ(setter->m_SpinBox.maximum(), ranges[i].maximum) << ranges[i].label;
            EXPECT_DOUBLE_EQ(setter->m_SpinBox.singleStep(), 0.5) << ranges[i].label;
        }
    }
}

// A stored mode starts its button in any letter case; anything else starts on
// "Only Mesh".
TEST_F(ShapePage, TheStoredEdgeModeTicksItsButtonInAnyLetterCase) {
    // The match ignores letter case. "Wireframe" and the empty string fall back to the first
    // button.
    const std::pair<const char*, int> cases[] = {{"OnlyMesh", 0},    {"OnlyEdge", 1},  {"onlyedge", 1},
                                                 {"MESHANDEDGE", 2}, {"Wireframe", 0}, {"", 0}};
    for (const auto& [mode, button] : cases) {
        SCOPED_TRACE(mode);
        auto scene = std::make_shared<ScenePreset>();
        scene->m_MedicalMeshDataPresetGroups = {meshGroup(1, 0, mode)};
        build(scene);
        EXPECT_EQ(checkedEdgeMode(*m_Page), button);
        // Building only ticks a button: the stored text keeps its original spelling.
        EXPECT_EQ(scene->m_MedicalMeshDataPresetGroups[0].renderingMeshEdgeMode, mode);
    }
}

// Choosing a group or an instance shows it and writes and raises nothing.
TEST_F(ShapePage, ChoosingAGroupAndAnInstanceOnlyShowsThem) {
    auto scene = shapeScene();
    build(scene);
    // Captured before any choice, to prove afterwards that choosing wrote nothing.
    const std::string before0 = describe(scene->m_MedicalMeshDataPresetGroups[0]);
    const std::string before1 = describe(scene->m_MedicalMeshDataPresetGroups[1]);
    const MedicalMeshDataPresetGroup& second = scene->m_MedicalMeshDataPresetGroups[1];

    ChooseItem(m_Page->m_MedicalMeshNumberSetter, "MedicalMesh1");

    // The instance list is rebuilt for the three-instance group, and the selection goes back to
    // the first instance.
    EXPECT_EQ(ItemTexts(m_Page->m_MedicalInstantiationSetter),
              (Names{"Instantiation0", "Instantiation1", "Instantiation2"}));
    EXPECT_EQ(CurrentText(m_Page->m_MedicalInstantiationSetter), "Instantiation0");
    expectShows(m_Page->m_MeshTransformSetters, second.initialTransform[0]);
    EXPECT_EQ(checkedEdgeMode(*m_Page), 1);  // "onlyedge"
    EXPECT_EQ(text(make_float3(m_Page->m_EdgeColorSetter->m_RGB[0], m_Page->m_EdgeColorSetter->m_RGB[1],
                               m_Page->m_EdgeColorSetter->m_RGB[2])),
              text(second.edgeColor));
    // The second group's width is 2.5 + seed 1. Its odd seed leaves it hidden, so Show Mesh is
    // unticked.
    EXPECT_DOUBLE_EQ(m_Page->m_EdgeWidthSetter->m_SpinBox.value(), 3.5);
    EXPECT_FALSE(m_Page->m_ShowMeshSetter->m_CheckBox.isChecked());

    ChooseItem(m_Page->m_MedicalInstantiationSetter, "Instantiation2");
    expectShows(m_Page->m_MeshTransformSetters, second.initialTransform[2]);

    ChooseItem(m_Page->m_MedicalMeshNumberSetter, "MedicalMesh0");
    // Returning to the first group rebuilds its two-instance list and shows its own mode and
    // ticked Show Mesh.
    EXPECT_EQ(ItemTexts(m_Page->m_MedicalInstantiationSetter), (Names{"Instantiation0", "Instantiation1"}));
    expectShows(m_Page->m_MeshTransformSetters, scene->m_MedicalMeshDataPresetGroups[0].initialTransform[0]);
    EXPECT_EQ(checkedEdgeMode(*m_Page), 2);
    EXPECT_TRUE(m_Page->m_ShowMeshSetter->m_CheckBox.isChecked());

    EXPECT_EQ(describe(scene->m_MedicalMeshDataPresetGroups[0]), before0);
    EXPECT_EQ(describe(scene->m_MedicalMeshDataPresetGroups[1]), before1);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
}

// With the second group's third instance selected, each control writes its field
// of that group (or instance), marks only that group changed and raises its flag.
TEST_F(ShapePage, EachMeshEditWritesTheSelectedGroupAndInstance) {
    // The hook stands in for the colour dialog: it sets this colour and accepts, so clicking Edge
    // Color writes it without user input.
    const QColor picked(0, 255, 51);
    MorvaneTest::ScopedDialogHooks hooks(DialogHooks{[&](QDialog& dialog) {
                                                         dynamic_cast<QColorDialog&>(dialog).setCurrentColor(picked);
                                                         return static_cast<int>(QDialog::Accepted);
                                                     },
                                                     {},
                                                     {}});
    // The six transform setters raise the first flag. Edge mode, colour, width and Show Mesh raise
    // the second.
    const std::string transform = "m_MedicalShapeTransformChanged";
    const std::string display = "m_MedicalMeshDisplayChanged";
    struct Case {
        const char* control;
        std::function<void(MedicalShapeWidget&)> edit;
        std::function<void(MedicalMeshDataPresetGroup&)> expect;  // applied to a copy of the second group
        std::string flag;
    };
    // Makes an edit that types the given text into one transform component's spin box.
    const auto type = [](T component, const char* value) {
        return [=](MedicalShapeWidget& p) { MorvaneTest::TypeInto(p.m_MeshTransformSetters[component]->m_SpinBox, value); };
    };
    // The selected instance is the third placement, index 2, so the transform expectations change
    // only that one.
    const auto instance = [](std::function<void(SurfaceInitialTransform&)> change) {
        return [=](MedicalMeshDataPresetGroup& g) { change(g.initialTransform[2]); };
    };
    // Makes an edit that clicks one of the three edge-mode buttons.
    const auto radio = [](int button) {
        return [=](MedicalShapeWidget& p) {
            QRadioButton* buttons[3] = {&p.m_EdgeModeSetter->m_RadioButton1, &p.m_EdgeModeSetter->m_RadioButton2,
                                        &p.m_EdgeModeSetter->m_RadioButton3};
            MorvaneTest::Click(buttons[button]);
        };
    };
    // "Only Edge again" clicks the button that is already ticked. It still rewrites the stored
    // lowercase "onlyedge" as "OnlyEdge", marks the group and raises the flag. For the colour,
    // green 255 becomes 1.0 and blue 51 becomes 51 × 0.003921569, about 0.2. Show Mesh starts
    // unticked because the second group is hidden, so the click stores true.
    const Case cases[] = {
        {"Rotate-X", type(T::RotateX, "-170.5"), instance([](SurfaceInitialTransform& t) { t.RotateXY.x = -170.5f; }),
         transform},
        {"Rotate-Y", type(T::RotateY, "33"), instance([](SurfaceInitialTransform& t) { t.RotateXY.y = 33.0f; }),
         transform},
        {"Translate-X", type(T::TranslateX, "450"), instance([](SurfaceInitialTransform& t) { t.Translate.x = 450.0f; }),
         transform},
        {"Translate-Y", type(T::TranslateY, "-12.5"),
         instance([](SurfaceInitialTransform& t) { t.Translate.y = -12.5f; }), transform},
        {"Translate-Z", type(T::TranslateZ, "0"), instance([](SurfaceInitialTransform& t) { t.Translate.z = 0.0f; }),
         transform},
        {"Scale", type(T::Scale, "2.5"),
         instance([](SurfaceInitialTransform& t) { t.Scale = make_float3(2.5f, 2.5f, 2.5f); }), transform},
        {"Only Mesh", radio(0), [](MedicalMeshDataPresetGroup& g) { g.renderingMeshEdgeMode = "OnlyMesh"; }, display},
        {"Only Edge again", radio(1), [](MedicalMeshDataPresetGroup& g) { g.renderingMeshEdgeMode = "OnlyEdge"; },
         display},
        {"Mesh And Edge", radio(2), [](MedicalMeshDataPresetGroup& g) { g.renderingMeshEdgeMode = "MeshAndEdge"; },
         display},
        {"Edge Color", [](MedicalShapeWidget& p) { MorvaneTest::Click(&p.m_EdgeColorSetter->m_NameButton); },
         [](MedicalMeshDataPresetGroup& g) { g.edgeColor = make_float3(0.0f, 1.0f, 51 * 0.003921569f); }, display},
        {"Edge Width", [](MedicalShapeWidget& p) { MorvaneTest::TypeInto(p.m_EdgeWidthSetter->m_SpinBox, "12.5"); },
         [](MedicalMeshDataPresetGroup& g) { g.edgeWidth = 12.5f; }, display},
        {"Show Mesh", [](MedicalShapeWidget& p) { MorvaneTest::Click(&p.m_ShowMeshSetter->m_CheckBox); },
         [](MedicalMeshDataPresetGroup& g) { g.show = true; }, display},
    };
    // Each case gets a fresh scene and page, so no edit carries over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        auto scene = shapeScene();
        build(scene);
        ChooseItem(m_Page->m_MedicalMeshNumberSetter, "MedicalMesh1");
        ChooseItem(m_Page->m_MedicalInstantiationSetter, "Instantiation2");
        // Choosing the group and instance must not raise anything, so the flag check after the
        // edit counts only the edit.
        ASSERT_EQ(MorvaneTest::RaisedFlags(), Flags{});
        const std::string untouched = describe(scene->m_MedicalMeshDataPresetGroups[0]);
        const std::string spheres = describe(scene->m_MedicalSphereDataPresetGroups[0]);
        // The expectation starts as a copy of the second group, gets the case's change and is
        // marked changed. Comparing full descriptions then also catches stray writes to other
        // instances or fields.
        MedicalMeshDataPresetGroup expected = scene->m_MedicalMeshDataPresetGroups[1];
        c.expect(expected);
        expected.changed = true;

        c.edit(*m_Page);

        EXPECT_EQ(describe(scene->m_MedicalMeshDataPresetGroups[1]), describe(expected));
        EXPECT_EQ(describe(scene->m_MedicalMeshDataPresetGroups[0]), untouched);
        // Mesh edits must leave the sphere group alone as well.
        EXPECT_EQ(describe(scene->m_MedicalSphereDataPresetGroups[0]), spheres);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{c.flag});
    }
}

// The edge-mode slot takes any number: only 1 and 2 name the edge modes.
TEST_F(ShapePage, AnyOtherEdgeModeNumberStoresOnlyMesh) {
    // Emits the button setter's signal directly, with numbers no click would send.
    auto scene = shapeScene();
    build(scene);
    for (int state : {7, -1, 0}) {
        // Reset to "OnlyEdge" before each emit, so a missing write would leave a visible
        // difference.
        scene->m_MedicalMeshDataPresetGroups[0].renderingMeshEdgeMode = "OnlyEdge";
        emit m_Page->m_EdgeModeSetter->signal_valueChanged(state);
        EXPECT_EQ(scene->m_MedicalMeshDataPresetGroups[0].renderingMeshEdgeMode, "OnlyMesh") << state;
    }
}

// Sphere transform edits go to the first sphere group. The second group has the same placement, so
// only its description, including the changed mark, reveals a stray write.
TEST_F(ShapePage, EachSphereEditWritesTheFirstSphereGroup) {
    struct Case {
        T component;
        const char* typed;
        std::function<void(SurfaceInitialTransform&)> expect;
    };
    const Case cases[] = {
        {T::RotateX, "90", [](SurfaceInitialTransform& t) { t.RotateXY.x = 90.0f; }},
        {T::RotateY, "-90", [](SurfaceInitialTransform& t) { t.RotateXY.y = -90.0f; }},
        {T::TranslateX, "-499.5", [](SurfaceInitialTransform& t) { t.Translate.x = -499.5f; }},
        {T::TranslateY, "1", [](SurfaceInitialTransform& t) { t.Translate.y = 1.0f; }},
        {T::TranslateZ, "250", [](SurfaceInitialTransform& t) { t.Translate.z = 250.0f; }},
        {T::Scale, "0.5", [](SurfaceInitialTransform& t) { t.Scale = make_float3(0.5f, 0.5f, 0.5f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto scene = shapeScene();
        build(scene);
        const std::string meshes = describe(scene->m_MedicalMeshDataPresetGroups[0]);
        const std::string second = describe(scene->m_MedicalSphereDataPresetGroups[1]);
        MedicalSphereDataPresetGroup expected = scene->m_MedicalSphereDataPresetGroups[0];
        // The same one-field change is applied to a copy, which is then marked changed.
        c.expect(expected.initialTransform);
        expected.changed = true;

        // Only the first sphere group's description may change, and only the transform flag is
        // raised.
        MorvaneTest::TypeInto(m_Page->m_SphereTransformSetters[c.component]->m_SpinBox, c.typed);

        EXPECT_EQ(describe(scene->m_MedicalSphereDataPresetGroups[0]), describe(expected));
        EXPECT_EQ(describe(scene->m_MedicalSphereDataPresetGroups[1]), second);
        EXPECT_EQ(describe(scene->m_MedicalMeshDataPresetGroups[0]), meshes);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_MedicalShapeTransformChanged"});
    }
}

// Both boxes switch the whole sphere group: unticking one unticks the other
// without its slot; the spheres' own visible flags are never written.
TEST_F(ShapePage, TheTwoShowSphereBoxesSwitchTheGroupAndFollowEachOther) {
    auto scene = shapeScene();
    build(scene);
    MedicalSphereDataPresetGroup& group = scene->m_MedicalSphereDataPresetGroups[0];
    int sphereReports = 0;
    // Counts what the sphere box itself emits, apart from the page's handling.
    QObject::connect(m_Page->m_ShowSphereSetter, &SingleSelectedSetter::signal_valueChanged,
                     [&](bool) { ++sphereReports; });

    // Clicking the array's box unticks both boxes, hides the whole group, marks it changed and
    // raises the sphere display flag once.
    MorvaneTest::Click(&m_Page->m_ShowSphereArraySetter->m_CheckBox);

    EXPECT_FALSE(m_Page->m_ShowSphereArraySetter->m_CheckBox.isChecked());
    EXPECT_FALSE(m_Page->m_ShowSphereSetter->m_CheckBox.isChecked());
    EXPECT_EQ(sphereReports, 1);  // the box reports; the page's slot is cut meanwhile
    EXPECT_FALSE(group.show);
    EXPECT_TRUE(group.changed);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_MedicalSphereDisplayChanged"});

    // The flags and the changed mark are cleared, so that the second click must set them again on
    // its own.
    MorvaneTest::LowerAllFlags();
    group.changed = false;
    MorvaneTest::Click(&m_Page->m_ShowSphereSetter->m_CheckBox);
    EXPECT_TRUE(m_Page->m_ShowSphereSetter->m_CheckBox.isChecked());
    EXPECT_TRUE(m_Page->m_ShowSphereArraySetter->m_CheckBox.isChecked());
    EXPECT_TRUE(group.show);
    EXPECT_TRUE(group.changed);
    // Showing the group leaves each sphere's and each array's own visible flag as it was.
    EXPECT_TRUE(group.MedicalSphereData[0].visible);
    EXPECT_TRUE(group.MedicalSphereArrayData[0].visible);
    // Only the first sphere group is switched.
    EXPECT_FALSE(scene->m_MedicalSphereDataPresetGroups[1].changed);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_MedicalSphereDisplayChanged"});
}

// A group without instances has nothing to show in the six mesh transform
// setters: they are empty and disabled, an edit that still reaches them writes
// nothing, and choosing a group with instances brings them back.
TEST_F(ShapePage, AMeshGroupWithoutInstancesLeavesTheTransformSettersEmptyAndDisabled) {
    // The first group has no instances. The third copies the second's placement, so returning to
    // values identical to those last shown must still refill and enable the setters.
    auto scene = std::make_shared<ScenePreset>();
    MedicalMeshDataPresetGroup withInstance = meshGroup(1, 0.0f);
    MedicalMeshDataPresetGroup again = meshGroup(1, 2.0f);
    again.initialTransform = withInstance.initialTransform;  // the same values come back
    scene->m_MedicalMeshDataPresetGroups = {meshGroup(0, 1.0f), withInstance, again};
    // With no instances, the instance list is empty and all six setters are disabled and blank.
    const auto expectEmpty = [&] {
        EXPECT_EQ(m_Page->m_MedicalInstantiationSetter->m_ComboBox.count(), 0);
        for (const FloatSetter* setter : m_Page->m_MeshTransformSetters) {
            EXPECT_FALSE(setter->isEnabled());
            EXPECT_TRUE(setter->m_SpinBox.text().isEmpty()) << setter->m_SpinBox.text().toStdString();
        }
    };

    // Building on a group without instances must log no GUI error.
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { build(scene); });
    EXPECT_TRUE(log.guiErrors.empty()) << log.text;
    expectEmpty();
    // Values set directly on the disabled setters still reach no placement: nothing is raised and
    // the group stays unmarked.
    for (FloatSetter* setter : m_Page->m_MeshTransformSetters) setter->setValue(42.0f);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
    EXPECT_FALSE(scene->m_MedicalMeshDataPresetGroups[0].changed);

    ChooseItem(m_Page->m_MedicalMeshNumberSetter, "MedicalMesh1");
    expectShows(m_Page->m_MeshTransformSetters, withInstance.initialTransform[0]);
    // Switching back to the empty group must log no error either.
    const MorvaneTest::CapturedLog choose =
        MorvaneTest::CaptureLog([&] { ChooseItem(m_Page->m_MedicalMeshNumberSetter, "MedicalMesh0"); });
    EXPECT_TRUE(choose.guiErrors.empty()) << choose.text;
    expectEmpty();
    ChooseItem(m_Page->m_MedicalMeshNumberSetter, "MedicalMesh2");
    expectShows(m_Page->m_MeshTransformSetters, again.initialTransform[0]);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});

    // After the return, typing writes the third group's single placement on every scale axis and
    // raises the transform flag.
    MorvaneTest::TypeInto(m_Page->m_MeshTransformSetters[T::Scale]->m_SpinBox, "3");
    EXPECT_FLOAT_EQ(scene->m_MedicalMeshDataPresetGroups[2].initialTransform[0].Scale.y, 3.0f);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_MedicalShapeTransformChanged"});
}
