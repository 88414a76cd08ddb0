// The volume page: the dock it lives in, the groups a volume gets, the field and
// flag of every control, interpolation per channel, the octree node display, and
// permutations and flips with the bounds they show; each driven as the user
// drives it.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Volume/VolumeDockWidget.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"
#include "support/LogCapture.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::MedicalVolumeDataPreset;
using MorvaneAlgorithm::ScenePreset;
using MorvaneAlgorithm::VolumeStructure;
using MorvaneAlgorithm::VolumeType;
using MorvaneTest::ChooseItem;
using MorvaneTest::Click;
using MorvaneTest::CurrentText;
using MorvaneTest::ItemData;
using MorvaneTest::ItemTexts;
using MorvaneTest::TypeInto;
using Flags = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

// A loaded-looking volume: the given channels present, the given structure.
std::shared_ptr<ScenePreset> volumeScene(std::initializer_list<int32_t> channels, int32_t structure,
                                         uint32_t topLevel = 6) {
    // Builds a scene without loading any file: only the present marks of the listed channels, the
    // structure and the octree top level are set, which is what the page reads to choose its
    // groups and level lists; every other field keeps the preset's defaults.
    auto scene = std::make_shared<ScenePreset>();
    MedicalVolumeDataPreset& volume = scene->m_MedicalVolumeDataPreset;
    for (int32_t channel : channels) volume.ChannelFiles[static_cast<size_t>(channel)].present = true;
    volume.Structure = structure;
    // The top level fixes both level lists: with the default 6 they show seven items, 0 to 6.
    volume.OctreeAttribute.topLevel = topLevel;
    return scene;
}

// The usual subject of these tests: Intensity only, stored as an octree, so the page also builds
// the octree node group.
std::shared_ptr<ScenePreset> octreeScene() {
    return volumeScene({VolumeType::Intensity}, VolumeStructure::Octree);
}

// Only direct child group boxes are listed, in child order, so groups nested inside another group
// are left out and the comparison sees the page's top-level layout.
Names groupTitles(const VolumeWidget& page) {
    Names titles;
    for (const QGroupBox* group : page.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        titles.push_back(group->title().toStdString());
    }
    return titles;
}

// Level names from 0 through top inclusive; levels(4) gives the five names 0, 1, 2, 3 and 4.
Names levels(int top) {
    Names names;
    for (int level = 0; level <= top; ++level) names.push_back(std::to_string(level));
    return names;
}

// What a bound setter shows, and what it reports as its values.
void expectShows(const DoubleRangeFloatSetter* setter, float lower, float upper) {
    // Spin boxes, both slider handles and the setter's stored pair must all agree; the shown
    // values are doubles and get a small tolerance, while the stored floats must match to float
    // precision.
    EXPECT_NEAR(setter->m_LowerSpinBox.value(), lower, 1e-6);
    EXPECT_NEAR(setter->m_UpperSpinBox.value(), upper, 1e-6);
    EXPECT_NEAR(setter->m_Slider.lowerValue(), lower, 1e-6);
    EXPECT_NEAR(setter->m_Slider.upperValue(), upper, 1e-6);
    EXPECT_FLOAT_EQ(setter->m_LowerValue, lower);
    EXPECT_FLOAT_EQ(setter->m_UpperValue, upper);
}

using VolumePage = MorvaneTest::PanelPageTest<VolumeWidget>;

}  // namespace

TEST(VolumeDockTest, BuildsTheFrameAroundThePageAndStylesEveryButton) {
    // Stylesheet texts are supplied under these two names for the length of the test, and the
    // checks below compare against the same texts.
    MorvaneTest::StyleSheetFolder sheets{"VolumeDockWidget", "QPushButtonInVolumeWidget"};
    MorvaneTest::LowerAllFlags();

    VolumeDockWidget dock(nullptr, octreeScene());

    EXPECT_EQ(dock.windowTitle(), "Volume Settings");
    EXPECT_EQ(dock.minimumWidth(), 220);
    EXPECT_EQ(dock.styleSheet().toStdString(), MorvaneTest::StyleSheetText("VolumeDockWidget"));
    // The dock carries the same feature set as the other display docks.
    EXPECT_EQ(dock.features(), kDisplayDockFeatures);
    // The page sits inside a scroll area, not directly in the dock.
    auto* scroll = qobject_cast<QScrollArea*>(dock.widget());
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(dock.m_VolumeWidget, nullptr);
    // isAncestorOf lets the page sit at any depth below the scroll area's widget.
    EXPECT_TRUE(scroll->widget()->isAncestorOf(dock.m_VolumeWidget));
    EXPECT_EQ(dock.m_VolumeWidget->title(), "Volume");
    const QList<QPushButton*> buttons = dock.m_VolumeWidget->findChildren<QPushButton*>(
        QString(), Qt::FindChildrenRecursively);
    // Counts only buttons whose sheet equals the button sheet exactly; the octree scene's page has
    // ten of them.
    int styled = 0;
    for (const QPushButton* button : buttons) {
        if (button->styleSheet().toStdString() == MorvaneTest::StyleSheetText("QPushButtonInVolumeWidget")) ++styled;
    }
    EXPECT_EQ(styled, 10);  // permute 3, flip 3, requests 4
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
}

// Which groups a volume gets is decided by its channels and its structure.
TEST_F(VolumePage, GroupsFollowChannelsAndStructure) {
    // Groups common to every volume sit between the channel groups and the optional octree group;
    // the tail always closes the page.
    const Names common{"Volume Value Set", "Volume Sampling", "Bound", "Transform", "Interaction Parameters"};
    const Names tail{"Contour", "Permute", "Flip", "Grid", "Preturb", "Save Volume"};
    struct Case {
        const char* name;
        std::shared_ptr<ScenePreset> scene;
        Names channels;
        Names ways;
        int topLevel;
        bool octreeGroup;
    };
    // From texture to octree the sampling ways grow from one to three; the last case shows that a
    // top level of 4 shortens both level lists to five items.
    const Case cases[] = {
        {"intensity only, 3-D texture", volumeScene({VolumeType::Intensity}, VolumeStructure::Texture3D),
         {"Intensity"}, {"Traversal_Voxel"}, 6, false},
        {"with gradient and mask, octree",
         volumeScene({VolumeType::Intensity, VolumeType::GradientMagnitude, VolumeType::Mask1},
                     VolumeStructure::Octree),
         {"Intensity", "GradientMagnitude", "Mask1"}, {"Traversal_Voxel", "Traversal_3D_DDA", "Traversal_Octree"}, 6,
         true},
        {"all four channels, octree of level 4",
         volumeScene({VolumeType::Intensity, VolumeType::GradientMagnitude, VolumeType::Mask1, VolumeType::Mask2},
                     VolumeStructure::Octree, 4),
         {"Intensity", "GradientMagnitude", "Mask1", "Mask2"},
         {"Traversal_Voxel", "Traversal_3D_DDA", "Traversal_Octree"}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a new page on its own scene, replacing the page of the case before.
        build(c.scene);
        // Expected order: one group per present channel, then the common groups, then Octree Node
        // for an octree only, then the tail.
        Names expected = c.channels;
        expected.insert(expected.end(), common.begin(), common.end());
        if (c.octreeGroup) expected.push_back("Octree Node");
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(groupTitles(*m_Page), expected);

        // There are four channel slots; an absent channel has no interpolation setter, so its null
        // slot is skipped, and every present one offers the same two items and starts at
        // TriLinear.
        for (int32_t channel = 0; channel < 4; ++channel) {
            const ComboBoxSetWidget* setter = m_Page->m_InterpolationSetters[static_cast<size_t>(channel)];
            if (setter == nullptr) continue;
            EXPECT_EQ(ItemTexts(setter), (Names{"Nearest", "TriLinear"}));
            EXPECT_EQ(CurrentText(setter), "TriLinear");
        }
        // Items carry their own text as their data.
        EXPECT_EQ(ItemTexts(m_Page->m_VolumeSamplingSetter), c.ways);
        EXPECT_EQ(ItemData(m_Page->m_VolumeSamplingSetter), c.ways);
        // The DDA level selector exists even for a 3-D texture and starts at level 0.
        EXPECT_EQ(ItemTexts(m_Page->m_DDALevelSetter), levels(c.topLevel));
        EXPECT_EQ(CurrentText(m_Page->m_DDALevelSetter), "0");
        EXPECT_EQ(m_Page->m_OctreeGroup != nullptr, c.octreeGroup);
        if (c.octreeGroup) {
            EXPECT_EQ(ItemTexts(m_Page->m_NodeLevelSetter), levels(c.topLevel));
            for (const IntSetter* index : {m_Page->m_NodeXIndexSetter, m_Page->m_NodeYIndexSetter,
                                           m_Page->m_NodeZIndexSetter}) {
                EXPECT_EQ(index->m_SpinBox.maximum(), 0);  // opens up with the first level choice
            }
        }
    }
}

// Setters start from the stored values, except the sampling selectors, the grid
// and the block look, which start from their first item or fixed value.
TEST_F(VolumePage, SettersShowTheStoredValuesAndTheFixedStarts) {
    // Every field gets a non-default value so a setter that shows its default instead of the
    // stored value would be caught.
    auto scene = octreeScene();
    MedicalVolumeDataPreset& v = scene->m_MedicalVolumeDataPreset;
    v.ChannelFiles[VolumeType::Intensity].interpolation = 0;
    v.GradientClamp = 1500.0f;
    // Way 2 and level 4 are stored, yet both selectors below still show their first item.
    v.VolumeSamplingWay = 2;
    v.DDALevel = 4;
    v.Bound = {make_float3(0.1f, 0.2f, 0.3f), make_float3(0.9f, 0.8f, 0.7f)};
    v.RotateXY = make_float2(-45.5f, 90.0f);
    v.Translate = make_float3(10.0f, -20.5f, 300.0f);
    v.RotateScale = 0.3f;
    v.UseRotateMomentum = false;
    v.MomentumScale = 1.25f;
    v.OctreeAttribute.showValidOctreeNodes = true;
    v.ContourScale = 6.5f;
    // Grid, thickness and block resolution are stored too, but the page shows 0, 1 and 1 for them.
    v.Grid = make_uint3(3, 4, 5);
    v.GridThickness = 7;
    v.BlockResolution = 4;
    v.Perturbation = {0.5f, 1.0f, 2.25f, 19.0f};
    build(scene);

    const VolumeWidget& p = *m_Page;
    // Interpolation 0 in the Intensity slot shows as Nearest.
    EXPECT_EQ(CurrentText(p.m_InterpolationSetters[VolumeType::Intensity]), "Nearest");
    EXPECT_DOUBLE_EQ(p.m_MaxGradientMagnitudeSetter->m_SpinBox.value(), 1500.0);
    EXPECT_EQ(CurrentText(p.m_VolumeSamplingSetter), "Traversal_Voxel");
    EXPECT_EQ(CurrentText(p.m_DDALevelSetter), "0");
    expectShows(p.m_BoundXSetter, 0.1f, 0.9f);
    expectShows(p.m_BoundYSetter, 0.2f, 0.8f);
    expectShows(p.m_BoundZSetter, 0.3f, 0.7f);
    EXPECT_DOUBLE_EQ(p.m_RotateXSetter->m_SpinBox.value(), -45.5);
    EXPECT_DOUBLE_EQ(p.m_RotateYSetter->m_SpinBox.value(), 90.0);
    EXPECT_DOUBLE_EQ(p.m_TranslateXSetter->m_SpinBox.value(), 10.0);
    EXPECT_DOUBLE_EQ(p.m_TranslateYSetter->m_SpinBox.value(), -20.5);
    EXPECT_DOUBLE_EQ(p.m_TranslateZSetter->m_SpinBox.value(), 300.0);
    EXPECT_DOUBLE_EQ(p.m_RotateScaleSetter->m_SpinBox.value(), 0.3);
    EXPECT_FALSE(p.m_UseRotateMomentumSetter->m_CheckBox.isChecked());
    EXPECT_DOUBLE_EQ(p.m_MomentumScaleSetter->m_SpinBox.value(), 1.25);
    // The node switch stays unticked because only showValidOctreeNodes was set.
    EXPECT_FALSE(p.m_ShowAOctreeNodeSetter->m_CheckBox.isChecked());
    EXPECT_TRUE(p.m_ShowValidOctreeNodesSetter->m_CheckBox.isChecked());
    EXPECT_DOUBLE_EQ(p.m_ContourScaleSetter->m_SpinBox.value(), 6.5);
    for (const IntSetter* grid : {p.m_GridXSetter, p.m_GridYSetter, p.m_GridZSetter}) {
        EXPECT_EQ(grid->m_SpinBox.value(), 0);
    }
    EXPECT_EQ(p.m_GridThicknessSetter->m_SpinBox.value(), 1);
    EXPECT_EQ(p.m_ResolutionSetter->m_SpinBox.value(), 1);
    const double perturbation[4] = {0.5, 1.0, 2.25, 19.0};
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(p.m_PerturbationSetters[i]->m_SpinBox.value(), perturbation[i]);
    // Seven types with short names as item data; the selector starts on the last one, float.
    EXPECT_EQ(ItemTexts(p.m_SaveFormatSetter), (Names{"unsigned char", "char", "unsigned short", "short",
                                                      "unsigned int", "int", "float"}));
    EXPECT_EQ(ItemData(p.m_SaveFormatSetter), (Names{"uchar", "char", "ushort", "short", "uint", "int", "float"}));
    EXPECT_EQ(CurrentText(p.m_SaveFormatSetter), "float");
}

// Each control writes its field and raises its topic's flag; the interaction
// values raise none, and the request buttons write nothing.
TEST_F(VolumePage, EachControlStoresItsFieldAndRaisesItsFlag) {
    using V = const MedicalVolumeDataPreset&;
    // Each case names one user edit, a predicate over the stored preset, and the exact flag list
    // it must raise; an empty list means the value is stored without any flag.
    struct Case {
        const char* name;
        std::function<void(VolumeWidget&)> edit;
        std::function<bool(V)> stored;
        Flags flags;
    };
    // Sampling way and DDA level are independent: choosing Traversal_Octree stores way 2 and
    // leaves level 0, and choosing level 5 leaves way 0. The bound cases also show the default
    // bound is 0 to 1 per axis, since the untouched end stays 1.0 or the untouched start 0.0.
    const Case cases[] = {
        {"Interpolation", [](VolumeWidget& p) { ChooseItem(p.m_InterpolationSetters[0], "Nearest"); },
         [](V v) { return v.ChannelFiles[VolumeType::Intensity].interpolation == 0; },
         {"m_VolumeInterpolationChanged"}},
        {"Max Gradient Mag", [](VolumeWidget& p) { TypeInto(p.m_MaxGradientMagnitudeSetter->m_SpinBox, "1234"); },
         [](V v) { return v.GradientClamp == 1234.0f; }, {"m_GradientParametersChanged"}},
        {"Volume Sampling Way", [](VolumeWidget& p) { ChooseItem(p.m_VolumeSamplingSetter, "Traversal_Octree"); },
         [](V v) { return v.VolumeSamplingWay == 2 && v.DDALevel == 0; }, {"m_VolumeSamplingChanged"}},
        {"DDA Level", [](VolumeWidget& p) { ChooseItem(p.m_DDALevelSetter, "5"); },
         [](V v) { return v.VolumeSamplingWay == 0 && v.DDALevel == 5; }, {"m_VolumeSamplingChanged"}},
        {"Bound-x lower", [](VolumeWidget& p) { TypeInto(p.m_BoundXSetter->m_LowerSpinBox, "0.25"); },
         [](V v) { return v.Bound.start.x == 0.25f && v.Bound.end.x == 1.0f; }, {"m_VolumeBoundChanged"}},
        {"Bound-y upper", [](VolumeWidget& p) { TypeInto(p.m_BoundYSetter->m_UpperSpinBox, "0.6"); },
         [](V v) { return v.Bound.start.y == 0.0f && v.Bound.end.y == 0.6f; }, {"m_VolumeBoundChanged"}},
        {"Bound-z lower", [](VolumeWidget& p) { TypeInto(p.m_BoundZSetter->m_LowerSpinBox, "0.4"); },
         [](V v) { return v.Bound.start.z == 0.4f && v.Bound.end.z == 1.0f; }, {"m_VolumeBoundChanged"}},
        {"Rotate-X", [](VolumeWidget& p) { TypeInto(p.m_RotateXSetter->m_SpinBox, "45.5"); },
         [](V v) { return v.RotateXY.x == 45.5f; }, {"m_VolumeRotationChanged"}},
        {"Rotate-Y", [](VolumeWidget& p) { TypeInto(p.m_RotateYSetter->m_SpinBox, "-30"); },
         [](V v) { return v.RotateXY.y == -30.0f; }, {"m_VolumeRotationChanged"}},
        {"Translate-X", [](VolumeWidget& p) { TypeInto(p.m_TranslateXSetter->m_SpinBox, "12.5"); },
         [](V v) { return v.Translate.x == 12.5f; }, {"m_VolumeTranslationChanged"}},
        {"Translate-Y", [](VolumeWidget& p) { TypeInto(p.m_TranslateYSetter->m_SpinBox, "-7"); },
         [](V v) { return v.Translate.y == -7.0f; }, {"m_VolumeTranslationChanged"}},
        {"Translate-Z", [](VolumeWidget& p) { TypeInto(p.m_TranslateZSetter->m_SpinBox, "300"); },
         [](V v) { return v.Translate.z == 300.0f; }, {"m_VolumeTranslationChanged"}},
        {"Grid-X", [](VolumeWidget& p) { TypeInto(p.m_GridXSetter->m_SpinBox, "4"); },
         [](V v) { return v.Grid.x == 4u; }, {"m_VolumeGridChanged"}},
        {"Grid-Y", [](VolumeWidget& p) { TypeInto(p.m_GridYSetter->m_SpinBox, "5"); },
         [](V v) { return v.Grid.y == 5u; }, {"m_VolumeGridChanged"}},
        {"Grid-Z", [](VolumeWidget& p) { TypeInto(p.m_GridZSetter->m_SpinBox, "6"); },
         [](V v) { return v.Grid.z == 6u; }, {"m_VolumeGridChanged"}},
        {"Grid Thickness", [](VolumeWidget& p) { TypeInto(p.m_GridThicknessSetter->m_SpinBox, "3"); },
         [](V v) { return v.GridThickness == 3; }, {"m_VolumeGridChanged"}},
        {"Resolution", [](VolumeWidget& p) { TypeInto(p.m_ResolutionSetter->m_SpinBox, "8"); },
         [](V v) { return v.BlockResolution == 8; }, {"m_VolumeResolutionChanged"}},
        {"Rotate Scale", [](VolumeWidget& p) { TypeInto(p.m_RotateScaleSetter->m_SpinBox, "0.25"); },
         [](V v) { return v.RotateScale == 0.25f; }, {}},
        {"Use Rotate Momentum", [](VolumeWidget& p) { Click(&p.m_UseRotateMomentumSetter->m_CheckBox); },
         [](V v) { return !v.UseRotateMomentum; }, {}},
        {"Momentum Scale", [](VolumeWidget& p) { TypeInto(p.m_MomentumScaleSetter->m_SpinBox, "1.5"); },
         [](V v) { return v.MomentumScale == 1.5f; }, {}},
        {"Contour Scale", [](VolumeWidget& p) { TypeInto(p.m_ContourScaleSetter->m_SpinBox, "6.5"); },
         [](V v) { return v.ContourScale == 6.5f; }, {"m_GradientParametersChanged"}},
        {"Preturb-0", [](VolumeWidget& p) { TypeInto(p.m_PerturbationSetters[0]->m_SpinBox, "0.5"); },
         [](V v) { return v.Perturbation[0] == 0.5f; }, {"m_VolumePerturbationChanged"}},
        {"Preturb-1", [](VolumeWidget& p) { TypeInto(p.m_PerturbationSetters[1]->m_SpinBox, "1.25"); },
         [](V v) { return v.Perturbation[1] == 1.25f; }, {"m_VolumePerturbationChanged"}},
        {"Preturb-2", [](VolumeWidget& p) { TypeInto(p.m_PerturbationSetters[2]->m_SpinBox, "7"); },
         [](V v) { return v.Perturbation[2] == 7.0f; }, {"m_VolumePerturbationChanged"}},
        {"Preturb-3", [](VolumeWidget& p) { TypeInto(p.m_PerturbationSetters[3]->m_SpinBox, "19.75"); },
         [](V v) { return v.Perturbation[3] == 19.75f; }, {"m_VolumePerturbationChanged"}},
    };
    // Each case starts from a fresh octree scene and page, so its edit is judged against the
    // defaults alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(octreeScene());
        c.edit(*m_Page);
        // The predicate reads the fixture's scene, the one the page was built on, so it sees what
        // the page wrote.
        EXPECT_TRUE(c.stored(m_Scene->m_MedicalVolumeDataPreset));
        EXPECT_EQ(MorvaneTest::RaisedFlags(), c.flags);
    }
}

// The request buttons raise their flag and write nothing; under the real-time
// scene too, whose loop leaves these requests raised.
TEST_F(VolumePage, RequestButtonsRaiseTheirFlagAndWriteNothing) {
    // Each case reaches its button through a pointer to member, so one loop covers all four along
    // with the label each must carry.
    struct Case {
        const char* name;
        QPushButton* VolumeWidget::*button;
        const char* flag;
    };
    const Case cases[] = {
        {"Save Mask1", &VolumeWidget::m_SaveMask1Button, "m_SaveMask1"},
        {"Save Mask2", &VolumeWidget::m_SaveMask2Button, "m_SaveMask2"},
        {"Create GenVolume", &VolumeWidget::m_CreateGeneratedVolumeButton, "m_CreateGeneratedVolume"},
        {"Destroy GenVolume", &VolumeWidget::m_DestroyGeneratedVolumeButton, "m_DestroyGeneratedVolume"},
    };
    // Every button is tried under NullScattering and under RealTimeRealisticDVR and must behave
    // the same under both.
    for (const int32_t renderer : {MorvaneAlgorithm::VisualizerType::NullScattering,
                                   MorvaneAlgorithm::VisualizerType::RealTimeRealisticDVR}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " with renderer " + std::to_string(renderer));
            auto scene = volumeScene({VolumeType::Intensity, VolumeType::Mask1}, VolumeStructure::Texture3D);
            scene->m_VisualizerPreset.VisualizerType = renderer;
            build(scene);
            // The label doubles as the case name, so a button with another label fails here.
            EXPECT_EQ((m_Page.get()->*c.button)->text().toStdString(), c.name);
            // The whole volume preset is serialised before and after the click; equal JSON shows
            // the click wrote none of its fields.
            const nlohmann::json before = scene->m_MedicalVolumeDataPreset.ToJson();
            Click(m_Page.get()->*c.button);
            EXPECT_EQ(scene->m_MedicalVolumeDataPreset.ToJson(), before);
            EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{c.flag});
        }
    }
}

// Any interpolation choice applies the selection of every present channel again,
// to its slot and to the raw and DICOM file entries of that channel.
TEST_F(VolumePage, InterpolationChoiceReappliesEveryPresentChannel) {
    // Intensity comes from a DICOM series and Mask1 from a raw file, so each present channel has a
    // file entry of a different kind that the choice must reach.
    auto scene = volumeScene({VolumeType::Intensity, VolumeType::Mask1}, VolumeStructure::Texture3D);
    MedicalVolumeDataPreset& v = scene->m_MedicalVolumeDataPreset;
    MorvaneAlgorithm::VolumeFile series;
    series.volumeType = VolumeType::Intensity;
    series.fileType = MorvaneAlgorithm::VolumeFileType::dcms;
    MorvaneAlgorithm::VolumeFile mask;
    mask.volumeType = VolumeType::Mask1;
    mask.fileType = MorvaneAlgorithm::VolumeFileType::raw;
    v.DataFiles = {series, mask};
    build(scene);
    // Something else set the mask to nearest after the page was built.
    v.ChannelFiles[VolumeType::Mask1].interpolation = 0;
    v.DataFiles[1].interpolation = 0;

    // Only the Intensity selector is touched, yet each present channel is written from what its
    // own selector shows: Intensity becomes 0 (Nearest) and Mask1 goes back to 1 (TriLinear), in
    // the slot and in the file entry alike.
    ChooseItem(m_Page->m_InterpolationSetters[VolumeType::Intensity], "Nearest");

    EXPECT_EQ(v.ChannelFiles[VolumeType::Intensity].interpolation, 0);
    EXPECT_EQ(v.DataFiles[0].interpolation, 0);
    EXPECT_EQ(v.ChannelFiles[VolumeType::Mask1].interpolation, 1) << "the mask selector shows TriLinear";
    EXPECT_EQ(v.DataFiles[1].interpolation, 1);
    // The whole reapply raises a single flag.
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_VolumeInterpolationChanged"});
}

// A new node level starts at node (0, 0, 0) with 2^level nodes per axis; the flag
// goes up only while one of the display switches is ticked, and an index edit
// only while "Show a Node" is.
TEST_F(VolumePage, NodeLevelAndIndexFollowTheDisplaySwitches) {
    struct Case {
        const char* name;
        bool showNode, showValid;
        Flags levelFlags, indexFlags;
    };
    // Only the flag lists differ between cases: a level change is announced under either switch,
    // an index edit only under Show a Node.
    const Flags octree{"m_OctreeDisplayChanged"};
    const Case cases[] = {
        {"nothing ticked", false, false, {}, {}},
        {"Show a Node ticked", true, false, octree, octree},
        {"Show Valid Nodes ticked", false, true, octree, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = octreeScene();
        auto& attribute = scene->m_MedicalVolumeDataPreset.OctreeAttribute;
        attribute.showAOctreeNode = c.showNode;
        attribute.showValidOctreeNodes = c.showValid;
        // A non-zero starting index makes the reset on a level choice visible.
        attribute.nodeIndex = make_uint3(5, 6, 7);
        build(scene);
        IntSetter* const indices[3] = {m_Page->m_NodeXIndexSetter, m_Page->m_NodeYIndexSetter,
                                       m_Page->m_NodeZIndexSetter};

        // Level 3 gives 2^3 = 8 nodes per axis, so each index ranges 0 to 7 and is reset to 0 both
        // in the store and on screen.
        ChooseItem(m_Page->m_NodeLevelSetter, "3");
        EXPECT_EQ(attribute.showOctreeNodeLevel, 3);
        EXPECT_EQ(attribute.nodeIndex.x, 0u);
        EXPECT_EQ(attribute.nodeIndex.y, 0u);
        EXPECT_EQ(attribute.nodeIndex.z, 0u);
        for (const IntSetter* index : indices) {
            EXPECT_EQ(index->m_SpinBox.minimum(), 0);
            EXPECT_EQ(index->m_SpinBox.maximum(), 7);
            EXPECT_EQ(index->m_Slider.maximum(), 7);
            EXPECT_EQ(index->m_SpinBox.value(), 0);
        }
        EXPECT_EQ(MorvaneTest::RaisedFlags(), c.levelFlags);

        MorvaneTest::LowerAllFlags();
        // Typed indices go straight into nodeIndex; 5 and 7 lie within 0 to 7.
        TypeInto(indices[0]->m_SpinBox, "5");
        TypeInto(indices[2]->m_SpinBox, "7");
        EXPECT_EQ(attribute.nodeIndex.x, 5u);
        EXPECT_EQ(attribute.nodeIndex.z, 7u);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), c.indexFlags);

        // A smaller level resets the shown indices without writing them back.
        MorvaneTest::LowerAllFlags();
        // Level 1 gives 2 nodes per axis, so the maximum drops to 1 and the typed 5 and 7 return
        // to 0 in the setters, while the level choice itself stores (0, 0, 0).
        ChooseItem(m_Page->m_NodeLevelSetter, "1");
        EXPECT_EQ(indices[0]->m_SpinBox.value(), 0);
        EXPECT_EQ(indices[0]->m_Value, 0);
        EXPECT_EQ(indices[2]->m_Slider.value(), 0);
        EXPECT_EQ(indices[2]->m_SpinBox.maximum(), 1);
        EXPECT_EQ(attribute.nodeIndex.x, 0u);
        EXPECT_EQ(attribute.nodeIndex.z, 0u);
        EXPECT_EQ(attribute.showOctreeNodeLevel, 1);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), c.levelFlags);
    }
}

// The two display switches exclude each other: ticking one unticks the other.
TEST_F(VolumePage, NodeDisplaySwitchesExcludeEachOther) {
    // Starts with only Show Valid Nodes ticked.
    auto scene = octreeScene();
    auto& attribute = scene->m_MedicalVolumeDataPreset.OctreeAttribute;
    attribute.showValidOctreeNodes = true;
    build(scene);
    const Flags octree{"m_OctreeDisplayChanged"};

    // Ticking Show a Node clears both the stored valid-nodes switch and its box, with one octree
    // flag.
    Click(&m_Page->m_ShowAOctreeNodeSetter->m_CheckBox);
    EXPECT_TRUE(attribute.showAOctreeNode);
    EXPECT_FALSE(attribute.showValidOctreeNodes);
    EXPECT_FALSE(m_Page->m_ShowValidOctreeNodesSetter->m_CheckBox.isChecked());
    EXPECT_EQ(MorvaneTest::RaisedFlags(), octree);

    MorvaneTest::LowerAllFlags();
    // The same holds the other way round.
    Click(&m_Page->m_ShowValidOctreeNodesSetter->m_CheckBox);
    EXPECT_FALSE(attribute.showAOctreeNode);
    EXPECT_TRUE(attribute.showValidOctreeNodes);
    EXPECT_FALSE(m_Page->m_ShowAOctreeNodeSetter->m_CheckBox.isChecked());
    EXPECT_EQ(MorvaneTest::RaisedFlags(), octree);

    // Unticking leaves the other switch alone and still announces the change.
    MorvaneTest::LowerAllFlags();
    Click(&m_Page->m_ShowValidOctreeNodesSetter->m_CheckBox);
    EXPECT_FALSE(attribute.showAOctreeNode);
    EXPECT_FALSE(attribute.showValidOctreeNodes);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), octree);
}

// The pose the scene page puts the view back to is shown in the transform
// group without storing or announcing anything; the controls keep working.
TEST_F(VolumePage, ShowPoseShowsTheTransformQuietly) {
    auto scene = volumeScene({VolumeType::Intensity}, VolumeStructure::Texture3D);
    // The stored pose differs from the one shown below, so any write-through would be visible.
    scene->m_MedicalVolumeDataPreset.RotateXY = make_float2(90.0f, 180.0f);
    scene->m_MedicalVolumeDataPreset.Translate = make_float3(1.0f, 2.0f, 3.0f);
    build(scene);

    MorvaneAlgorithm::ScenePose pose;
    pose.volumeRotateXY = make_float2(0.0f, -45.0f);
    pose.volumeTranslate = make_float3(-4.0f, 5.0f, 0.0f);
    pose.cameraRotateXY = make_float2(10.0f, 10.0f);  // not the volume's
    // Only the volume's rotation and translation are shown; the camera part of the pose has no
    // place on this page.
    m_Page->showPose(pose);

    const VolumeWidget& page = *m_Page;
    EXPECT_DOUBLE_EQ(page.m_RotateXSetter->m_SpinBox.value(), 0.0);
    EXPECT_DOUBLE_EQ(page.m_RotateYSetter->m_SpinBox.value(), -45.0);
    EXPECT_DOUBLE_EQ(page.m_TranslateXSetter->m_SpinBox.value(), -4.0);
    EXPECT_DOUBLE_EQ(page.m_TranslateYSetter->m_SpinBox.value(), 5.0);
    EXPECT_DOUBLE_EQ(page.m_TranslateZSetter->m_SpinBox.value(), 0.0);
    const MedicalVolumeDataPreset& volume = scene->m_MedicalVolumeDataPreset;
    // The store still holds the values it had before showPose.
    EXPECT_EQ(volume.RotateXY.x, 90.0f);
    EXPECT_EQ(volume.RotateXY.y, 180.0f);
    EXPECT_EQ(volume.Translate.z, 3.0f);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});

    // One up step from the shown 0 stores 0.5, so the spin box continues from the shown pose
    // rather than the stored 90.
    QTest::keyClick(&m_Page->m_RotateXSetter->m_SpinBox, Qt::Key_Up);
    EXPECT_EQ(volume.RotateXY.x, 0.5f);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_VolumeRotationChanged"});
}

// Permute and flip buttons reorder or mirror the sub-box through the volume block
// and show the new bounds without going through the bound slots (no bound flag).
// A refused request keeps bound, order and mirroring, logs the block's error and
// still raises the flag.
TEST_F(VolumePage, PermuteAndFlipShowTheNewBoundsQuietly) {
    // Each case gives the bound before the click, the bound expected after, the stored Permute and
    // Flip, the requests left for the volume block, the flag, and any logged error.
    struct Case {
        const char* name;
        QPushButton* VolumeWidget::*button;
        float3 startMin, startMax;
        float3 min, max;
        uint3 permute, flip, permuteRequest, flipRequest;
        const char* flag;
        const char* error;  // "" when accepted
    };
    // lo and hi are symmetric around 0.5 on every axis, so flipping Y or Z leaves the bound as it
    // was.
    const float3 lo = make_float3(0.1f, 0.2f, 0.3f);
    const float3 hi = make_float3(0.9f, 0.8f, 0.7f);
    // identity keeps x, y and z in place; a swap exchanges two entries, X-Y giving (1, 0, 2), and
    // a flip marks its axis with 1.
    const uint3 identity = make_uint3(0, 1, 2);
    const uint3 none = make_uint3(0, 0, 0);
    const char* permuted = "m_VolumePermuteChanged";
    const char* flipped = "m_VolumeFlipChanged";
    // A permute swaps the matching start and end components: X-Y on (0.1, 0.2, 0.3)-(0.9, 0.8,
    // 0.7) gives (0.2, 0.1, 0.3)-(0.8, 0.9, 0.7). A flip mirrors one axis about 0.5: x from 0.2 to
    // 0.6 becomes 1 - 0.6 = 0.4 to 1 - 0.2 = 0.8.
    const Case cases[] = {
        {"X-Y", &VolumeWidget::m_PermuteXYButton, lo, hi, make_float3(0.2f, 0.1f, 0.3f),
         make_float3(0.8f, 0.9f, 0.7f), make_uint3(1, 0, 2), none, make_uint3(1, 0, 2), none, permuted, ""},
        {"Y-Z", &VolumeWidget::m_PermuteYZButton, lo, hi, make_float3(0.1f, 0.3f, 0.2f),
         make_float3(0.9f, 0.7f, 0.8f), make_uint3(0, 2, 1), none, make_uint3(0, 2, 1), none, permuted, ""},
        {"X-Z", &VolumeWidget::m_PermuteXZButton, lo, hi, make_float3(0.3f, 0.2f, 0.1f),
         make_float3(0.7f, 0.8f, 0.9f), make_uint3(2, 1, 0), none, make_uint3(2, 1, 0), none, permuted, ""},
        // The x range moves past its old upper bound: the setter must not clamp it.
        {"X-Y moving x beyond its old range", &VolumeWidget::m_PermuteXYButton, make_float3(0.1f, 0.7f, 0.0f),
         make_float3(0.2f, 0.9f, 1.0f), make_float3(0.7f, 0.1f, 0.0f), make_float3(0.9f, 0.2f, 1.0f),
         make_uint3(1, 0, 2), none, make_uint3(1, 0, 2), none, permuted, ""},
        {"flip X", &VolumeWidget::m_FlipXButton, make_float3(0.2f, 0.0f, 0.0f), make_float3(0.6f, 1.0f, 1.0f),
         make_float3(0.4f, 0.0f, 0.0f), make_float3(0.8f, 1.0f, 1.0f), identity, make_uint3(1, 0, 0), identity,
         make_uint3(1, 0, 0), flipped, ""},
        {"flip X past its old range", &VolumeWidget::m_FlipXButton, make_float3(0.1f, 0.0f, 0.0f),
         make_float3(0.2f, 1.0f, 1.0f), make_float3(0.8f, 0.0f, 0.0f), make_float3(0.9f, 1.0f, 1.0f), identity,
         make_uint3(1, 0, 0), identity, make_uint3(1, 0, 0), flipped, ""},
        {"flip Y", &VolumeWidget::m_FlipYButton, lo, hi, make_float3(0.1f, 0.2f, 0.3f), make_float3(0.9f, 0.8f, 0.7f),
         identity, make_uint3(0, 1, 0), identity, make_uint3(0, 1, 0), flipped, ""},
        {"flip Z", &VolumeWidget::m_FlipZButton, lo, hi, make_float3(0.1f, 0.2f, 0.3f), make_float3(0.9f, 0.8f, 0.7f),
         identity, make_uint3(0, 0, 1), identity, make_uint3(0, 0, 1), flipped, ""},
        // Refused: an empty x range. The volume block keeps an identity request so
        // that the update the flag triggers changes nothing.
        {"flip X of an empty range", &VolumeWidget::m_FlipXButton, make_float3(0.5f, 0.0f, 0.0f),
         make_float3(0.5f, 1.0f, 1.0f), make_float3(0.5f, 0.0f, 0.0f), make_float3(0.5f, 1.0f, 1.0f), identity, none,
         identity, none, flipped, "invalid bound in MedicalVolumeDataPreset"},
        {"X-Z of an empty range", &VolumeWidget::m_PermuteXZButton, make_float3(0.0f, 0.4f, 0.0f),
         make_float3(1.0f, 0.4f, 1.0f), make_float3(0.0f, 0.4f, 0.0f), make_float3(1.0f, 0.4f, 1.0f), identity, none,
         identity, none, permuted, "invalid bound in MedicalVolumeDataPreset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = volumeScene({VolumeType::Intensity}, VolumeStructure::Texture3D);
        MedicalVolumeDataPreset& v = scene->m_MedicalVolumeDataPreset;
        // The bound is set before build so the setters start from it.
        v.Bound = {c.startMin, c.startMax};
        build(scene);

        // Only the click runs under capture, so the errors compared come from the permute or flip
        // alone.
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { Click(m_Page.get()->*c.button); });

        EXPECT_FLOAT_EQ(v.Bound.start.x, c.min.x);
        EXPECT_FLOAT_EQ(v.Bound.start.y, c.min.y);
        EXPECT_FLOAT_EQ(v.Bound.start.z, c.min.z);
        EXPECT_FLOAT_EQ(v.Bound.end.x, c.max.x);
        EXPECT_FLOAT_EQ(v.Bound.end.y, c.max.y);
        EXPECT_FLOAT_EQ(v.Bound.end.z, c.max.z);
        EXPECT_EQ(v.Permute.x, c.permute.x);
        EXPECT_EQ(v.Permute.y, c.permute.y);
        EXPECT_EQ(v.Permute.z, c.permute.z);
        EXPECT_EQ(v.Flip.x, c.flip.x);
        EXPECT_EQ(v.Flip.y, c.flip.y);
        EXPECT_EQ(v.Flip.z, c.flip.z);
        EXPECT_EQ(v.PermuteRequest.x, c.permuteRequest.x);
        EXPECT_EQ(v.PermuteRequest.y, c.permuteRequest.y);
        EXPECT_EQ(v.PermuteRequest.z, c.permuteRequest.z);
        EXPECT_EQ(v.FlipRequest.x, c.flipRequest.x);
        EXPECT_EQ(v.FlipRequest.y, c.flipRequest.y);
        EXPECT_EQ(v.FlipRequest.z, c.flipRequest.z);
        expectShows(m_Page->m_BoundXSetter, c.min.x, c.max.x);
        expectShows(m_Page->m_BoundYSetter, c.min.y, c.max.y);
        expectShows(m_Page->m_BoundZSetter, c.min.z, c.max.z);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{c.flag});
        // An empty error string marks an accepted request, which must log no error at all.
        if (*c.error == '\0') {
            EXPECT_TRUE(log.errors.empty()) << log.text;
        } else {
            EXPECT_EQ(log.errors, Names{c.error});
        }

        // After the refresh the bound setters report to the page again.
        MorvaneTest::LowerAllFlags();
        // Typing 0.95 into the z upper box must store it and raise the bound flag, showing that
        // the quiet refresh left the setters connected.
        TypeInto(m_Page->m_BoundZSetter->m_UpperSpinBox, "0.95");
        EXPECT_FLOAT_EQ(v.Bound.end.z, 0.95f);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_VolumeBoundChanged"});
    }
}
