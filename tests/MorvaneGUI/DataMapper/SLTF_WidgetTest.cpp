// The transfer-function editor page: what it shows for a record and a shading
// model, what each edit writes and marks, that showing a node's values writes
// nothing back, the shading-model follow-up, the histogram it hands to the graph
// (with a real CT) and the edit mutex around its writes.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DataMapperTestSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/DataMapper/SLTF_GraphicsView.h"
#include "MorvaneGUI/DataMapper/SLTF_Widget.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/ScopedDialogHooks.h"
#include "support/TestSupport.h"

namespace MorvaneGUI {
namespace {

using MorvaneAlgorithm::MedicalVolumeDataPreset;
using MorvaneAlgorithm::SLTF_Preset;
using MorvaneAlgorithm::SltfDirty;
using MorvaneAlgorithm::SltfHas;
using MorvaneAlgorithm::VolumeType;
using Bars = SLTF_ParameterGradientBarManager;
using Strings = std::vector<std::string>;

// The change flags every node or global edit raises, in the order raisedChangeFlags reports them;
// the tests compare whole vectors, so both names and order must match.
const Strings kEditFlags = {"m_ResetAccumulation", "m_TransferFunctionChanged"};

// Reads the name-button text of a FloatSetter or an RGBSetter; any other widget gives "?", so an
// unexpected setter type shows up as a wrong label in the compared lists instead of a crash.
std::string setterLabel(const QWidget* setter) {
    if (const auto* f = qobject_cast<const FloatSetter*>(setter)) return f->m_NameButton.text().toStdString();
    if (const auto* c = qobject_cast<const RGBSetter*>(setter)) return c->m_NameButton.text().toStdString();
    return "?";
}

// The dirty flags that are set, by their index, and whether the all-dirty one is.
std::vector<int> dirtyFlags(const SLTF_Preset& sltf) {
    std::vector<int> set;
    // Indices come out in ascending order, so a single edit compares equal to a one-element
    // vector; allDirty is not in this list and the tests check it on its own.
    for (int i = 0; i < SltfDirty::Count; ++i) {
        if (sltf.propertyDirty[i]) set.push_back(i);
    }
    return set;
}

// The node values a page may write, in one comparable record.
struct NodeValues {
    // Positions and the scalar arrays are copied whole, so a change in length as well as in value
    // breaks equality.
    std::vector<float> positions, opacity, density, roughness, metallic, phase;
    std::vector<float> colours;  // every colour array, flattened
    float global;
    // The defaulted comparison goes member by member, so any differing float, array size or the
    // global scale fails it.
    bool operator==(const NodeValues&) const = default;
};

// The brace list must follow the field order of NodeValues: positions come from
// NormalizedIntensity, colours start empty and are filled below, and global comes last.
NodeValues valuesOf(const SLTF_Preset& s) {
    NodeValues v{s.NormalizedIntensity, s.Opacity, s.DensityScale, s.Roughness, s.Metallic, s.HG_Phase, {},
                 s.GlobalDensityScale};
    // The fixed order Emission, Absorption, Scattering, Diffuse, Specular, each as x, y, z, fixes
    // the flat layout; five nodes give 5 × 5 × 3 = 75 floats.
    for (const auto* array : {&s.Emission, &s.Absorption, &s.Scattering, &s.Diffuse, &s.Specular}) {
        for (const float3& c : *array) v.colours.insert(v.colours.end(), {c.x, c.y, c.z});
    }
    return v;
}

// The page gets pointers to the record, the volume and the mutex held here; page is declared last,
// so it is destroyed before any of the objects it points at.
class SLTFWidgetTest : public testing::Test {
public:
    // Every test starts with no change flag raised, so each one sees only what its own actions
    // raise.
    void SetUp() override { MorvaneTest::lowerAllChangeFlags(); }
    void TearDown() override {
        // The page goes first so that anything its destruction raises is lowered as well.
        page.reset();
        MorvaneTest::lowerAllChangeFlags();
    }

    // Builds the page over the fixture's record, volume and mutex, and waits until it is exposed
    // so node positions and mouse clicks land on laid-out items. A failed ASSERT here returns only
    // from this helper.
    void makePage() {
        page = std::make_unique<SLTF_Widget>(nullptr, &sltf, &volume, &mutex);
        page->resize(600, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    // A fresh record (assignment alone keeps the shading and dirty state).
    void resetSLTF(const char* model) {
        // Assignment replaces the whole record, so any overrides a test makes have to come after
        // this call.
        sltf = MorvaneTest::fiveNodeSLTF(VolumeType::Intensity, model);
        sltf.SetShadingModel(model);
        // Cleared last, so the record starts with no dirty flag whatever the two calls before set.
        sltf.ClearDirtyFlags();
    }

    SLTF_GraphicsView* view() const { return page->graphicsView(); }
    QPoint nodeAt(int i) const {
        // QTest mouse events take viewport coordinates, so the node item's scene position is
        // mapped through the view.
        return view()->mapFromScene(view()->nodeDisplayItem()->nodeItems().at(i)->pos());
    }
    void clickNode(int i) {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, nodeAt(i));
        // Asserting the selection here makes every later edit in a test go to the node the test
        // names.
        ASSERT_EQ(page->currentNodeIndex(), i);
    }
    QPolygonF histogramPolygon() const { return view()->histogramItem()->polygonItem()->polygon(); }

    // The default record is the five-node Kroes intensity one; tests that need another model or a
    // clean dirty state call resetSLTF.
    SLTF_Preset sltf = MorvaneTest::fiveNodeSLTF(VolumeType::Intensity, "KroesScattering");
    // Default-constructed; only the histogram test fills its Histogram channels.
    MedicalVolumeDataPreset volume;
    // The lock the page takes around its writes; the mutex test holds it from another thread to
    // prove that.
    std::mutex mutex;
    std::unique_ptr<SLTF_Widget> page;
};

TEST_F(SLTFWidgetTest, ShowsTheChannelAndThePresentPropertiesTheShadingModelUses) {
    // The order the setters are created in, which the created lists below are compared against.
    const Strings allNine = {"Emission", "Absorption", "Scattering", "Diffuse",    "Specular",
                             "Roughness", "Metallic",  "DensityScale", "HG Phase"};
    struct Case {
        const char* what;
        int32_t channel;
        const char* model;
        std::vector<int> absent;  // SltfHas properties the record lacks
        const char* title;
        Strings created;
        Strings shown;
        // In these cases the height grows by 25 for each shown setter: one shown gives 50, two
        // give 75, three give 100.
        int minimumHeight;
        bool globalScale;
    };
    // The unknown channel 9 falls back to the Intensity title; the Mask1 case drops Specular and
    // Metallic from both the created and the shown lists.
    const Case cases[] = {
        {"Intensity, Kroes", VolumeType::Intensity, "KroesScattering", {},
         "Intensity Constant Linear Transfer Function", allNine, {"Diffuse", "Specular", "Roughness"}, 100, true},
        {"GradientMagnitude, no shading", VolumeType::GradientMagnitude, "None", {},
         "GradientMagnitude Constant Linear Transfer Function", allNine, {"Emission"}, 50, false},
        {"Mask1 without Specular and Metallic", VolumeType::Mask1, "PhongShading",
         {SltfHas::Specular, SltfHas::Metallic}, "Mask1 Constant Linear Transfer Function",
         {"Emission", "Absorption", "Scattering", "Diffuse", "Roughness", "DensityScale", "HG Phase"},
         {"Diffuse", "Roughness"}, 75, false},
        {"Mask2", VolumeType::Mask2, "Lambertian", {}, "Mask2 Constant Linear Transfer Function", allNine,
         {"Diffuse"}, 50, false},
        {"channel None", VolumeType::None, "Lambertian", {}, "None Constant Linear Transfer Function", allNine,
         {"Diffuse"}, 50, false},
        {"unknown channel", 9, "Lambertian", {}, "Intensity Constant Linear Transfer Function", allNine,
         {"Diffuse"}, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the record first, because the overrides below would otherwise be lost
        // to the assignment inside resetSLTF.
        resetSLTF(c.model);
        sltf.volumeType = c.channel;
        sltf.hasProperty[SltfHas::GlobalDensityScale] = c.globalScale;
        // 4.2 lies inside the global setter's range of 0.1 to 10, so the spin box shows it without
        // clamping.
        sltf.GlobalDensityScale = 4.2f;
        for (int p : c.absent) sltf.hasProperty[p] = false;
        // Taken before the page is built, so any value written during construction shows up as a
        // difference.
        const NodeValues before = valuesOf(sltf);
        makePage();

        EXPECT_EQ(page->title().toStdString(), c.title);
        Strings created, shown;
        for (const QWidget* setter : page->propertySetters()) {
            created.push_back(setterLabel(setter));
            // isHidden reports whether the setter itself was hidden, regardless of its parents.
            if (!setter->isHidden()) shown.push_back(setterLabel(setter));
        }
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(page->nodePropertiesGroup()->minimumHeight(), c.minimumHeight);

        EXPECT_EQ(page->nodePropertiesGroup()->title(), "Node Properties");
        EXPECT_EQ(page->globalPropertiesGroup()->title(), "Global Properties");
        const FloatSetter* global = page->globalDensityScaleSetter();
        // The global setter exists only when the record has GlobalDensityScale, and then it is the
        // one group box in the global group.
        EXPECT_EQ(global != nullptr, c.globalScale);
        EXPECT_EQ(page->globalPropertiesGroup()->findChildren<QGroupBox*>().size(), c.globalScale ? 1 : 0);
        if (global != nullptr) {
            EXPECT_EQ(global->m_NameButton.text(), "Density Scale");
            EXPECT_DOUBLE_EQ(global->m_SpinBox.value(), 4.2);
            EXPECT_DOUBLE_EQ(global->m_SpinBox.minimum(), 0.1);
            EXPECT_DOUBLE_EQ(global->m_SpinBox.maximum(), 10.0);
        }

        // The first node is current and shown; building wrote and raised nothing.
        EXPECT_EQ(page->currentNodeIndex(), 0);
        // Compared with a tolerance, because the spin box holds a double rounded to its decimals,
        // not the record's float.
        EXPECT_NEAR(page->scalarSetter(SltfHas::Roughness)->m_SpinBox.value(), 0.11, 1e-9);
        EXPECT_FLOAT_EQ(page->colorSetter(SltfHas::Emission)->m_RGB[2], sltf.Emission[0].z);
        EXPECT_EQ(valuesOf(sltf), before);
        EXPECT_TRUE(dirtyFlags(sltf).empty());
        EXPECT_FALSE(sltf.allDirty);
        EXPECT_TRUE(MorvaneTest::raisedChangeFlags().empty());
        // Destroyed before the next case rewrites the record, so only one page is ever built over
        // it.
        page.reset();
    }
}

TEST_F(SLTFWidgetTest, SetterRangesAndSteps) {
    makePage();
    struct Case {
        int property;
        double minimum, maximum, step;
    };
    const Case cases[] = {
        {SltfHas::Roughness, 0, 1, 0.01},
        {SltfHas::Metallic, 0, 1, 0.01},
        {SltfHas::DensityScale, 0, 10, 0.1},
        {SltfHas::HG_Phase, -1, 1, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        const FloatSetter* setter = page->scalarSetter(c.property);
        ASSERT_NE(setter, nullptr);
        EXPECT_DOUBLE_EQ(setter->m_SpinBox.minimum(), c.minimum);
        EXPECT_DOUBLE_EQ(setter->m_SpinBox.maximum(), c.maximum);
        // A tolerance allows a step that was stored from a float rather than an exact double.
        EXPECT_NEAR(setter->m_SpinBox.singleStep(), c.step, 1e-7);
    }
}

TEST_F(SLTFWidgetTest, AnEditWritesTheCurrentNodeMarksOnlyItsPropertyAndRaisesTheEditFlags) {
    // A colour dialog that passes through one colour.
    const QColor picked(51, 102, 204);
    // Every dialog the page opens is treated as a colour dialog, set to the picked colour and
    // accepted without being shown; a dialog of any other type makes the reference dynamic_cast
    // throw std::bad_cast.
    MorvaneTest::ScopedDialogHooks hooks(DialogHooks{[&](QDialog& dialog) {
                                                         dynamic_cast<QColorDialog&>(dialog).setCurrentColor(picked);
                                                         return static_cast<int>(QDialog::Accepted);
                                                     },
                                                     {},
                                                     {}});
    // The colour as the dialog reports it.
    const auto dialogColour = [&] {
        // NodeValues compares floats exactly, so each channel must be scaled by this same float
        // constant; for red that is 51 * k.
        const float k = 0.003921569f;
        return float3{static_cast<float>(picked.red()) * k, static_cast<float>(picked.green()) * k,
                      static_cast<float>(picked.blue()) * k};
    };
    struct Case {
        const char* what;
        std::function<void(SLTF_Widget&)> edit;
        std::function<void(SLTF_Preset&)> expect;  // the same change on a copy of the record
        int dirty;
        int bar;  // the one bar rebuilt (hidden or not), or -1
    };
    const auto spin = [](int property, double v) {
        // Setting the value on the spin box is what triggers the page's edit, just as a user
        // change would.
        return [=](SLTF_Widget& p) { p.scalarSetter(property)->m_SpinBox.setValue(v); };
    };
    const auto colour = [](int property) {
        // Clicking the name button opens the colour dialog, which the hooks above answer.
        return [=](SLTF_Widget& p) { p.colorSetter(property)->m_NameButton.click(); };
    };
    // Each case edits node 3, the one clickNode selects below; Metallic and Emission are hidden
    // under Kroes and still write. The global case rebuilds no bar.
    const Case cases[] = {
        {"Roughness", spin(SltfHas::Roughness, 0.37), [](SLTF_Preset& s) { s.Roughness[3] = 0.37f; },
         SltfDirty::Roughness, Bars::Roughness},
        {"Metallic (hidden setter)", spin(SltfHas::Metallic, 0.66), [](SLTF_Preset& s) { s.Metallic[3] = 0.66f; },
         SltfDirty::Metallic, Bars::Metallic},
        {"DensityScale", spin(SltfHas::DensityScale, 7.5), [](SLTF_Preset& s) { s.DensityScale[3] = 7.5f; },
         SltfDirty::DensityScale, Bars::DensityScale},
        {"HG Phase", spin(SltfHas::HG_Phase, -0.25), [](SLTF_Preset& s) { s.HG_Phase[3] = -0.25f; },
         SltfDirty::HG_Phase, Bars::HG_Phase},
        {"Diffuse", colour(SltfHas::Diffuse), [&](SLTF_Preset& s) { s.Diffuse[3] = dialogColour(); },
         SltfDirty::Diffuse, Bars::Diffuse},
        {"Specular", colour(SltfHas::Specular), [&](SLTF_Preset& s) { s.Specular[3] = dialogColour(); },
         SltfDirty::Specular, Bars::Specular},
        {"Emission (hidden setter)", colour(SltfHas::Emission),
         [&](SLTF_Preset& s) { s.Emission[3] = dialogColour(); }, SltfDirty::Emission, Bars::Emission},
        {"Absorption", colour(SltfHas::Absorption), [&](SLTF_Preset& s) { s.Absorption[3] = dialogColour(); },
         SltfDirty::Absorption, Bars::Absorption},
        {"Scattering", colour(SltfHas::Scattering), [&](SLTF_Preset& s) { s.Scattering[3] = dialogColour(); },
         SltfDirty::Scattering, Bars::Scattering},
        {"global Density Scale", [](SLTF_Widget& p) { p.globalDensityScaleSetter()->m_SpinBox.setValue(4.5); },
         [](SLTF_Preset& s) { s.GlobalDensityScale = 4.5f; }, SltfDirty::GlobalDensityScale, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetSLTF("KroesScattering");
        makePage();
        clickNode(3);
        // Copied after the click, so whatever the selection itself does is in both records and
        // only the edit differs.
        SLTF_Preset expected = sltf;
        c.expect(expected);

        // Every bar gets a plain brush: only the edited property's bar may get a
        // gradient again, shown or hidden.
        const QBrush plain(Qt::black);
        // Every bar that exists is painted plain, so afterwards any brush other than plain marks a
        // bar the edit rebuilt.
        for (int b = 0; b < Bars::BarCount; ++b) {
            if (auto* bar = view()->barManager()->bar(static_cast<Bars::BarSlot>(b))) bar->setBrush(plain);
        }
        // Lowered after building and selecting, so the flags checked below are the edit's alone.
        MorvaneTest::lowerAllChangeFlags();
        Strings flagsAtSignal;
        int emitted = 0;
        // The connection lives as long as the page; the page is destroyed at the end of each
        // iteration, before the captured locals go out of scope.
        QObject::connect(page.get(), &SLTF_Widget::setSLTFChanged, [&] {
            ++emitted;
            // Captured inside the slot, this shows that the flags are already raised when
            // setSLTFChanged is emitted.
            flagsAtSignal = MorvaneTest::raisedChangeFlags();
        });

        c.edit(*page);

        EXPECT_EQ(valuesOf(sltf), valuesOf(expected));
        EXPECT_EQ(dirtyFlags(sltf), std::vector<int>{c.dirty});
        EXPECT_FALSE(sltf.allDirty);
        EXPECT_EQ(emitted, 1);
        EXPECT_EQ(flagsAtSignal, kEditFlags);
        EXPECT_EQ(MorvaneTest::raisedChangeFlags(), kEditFlags);
        for (int b = 0; b < Bars::BarCount; ++b) {
            const auto* bar = view()->barManager()->bar(static_cast<Bars::BarSlot>(b));
            if (bar != nullptr) {
                // Only the edited property's bar may differ from plain; for the global case (-1),
                // no bar may.
                EXPECT_EQ(bar->brush() != plain, b == c.bar) << "bar " << b;
            }
        }
        page.reset();
    }
}

TEST_F(SLTFWidgetTest, TheRoughnessBarFollowsTheEditedNode) {
    makePage();
    clickNode(3);
    page->scalarSetter(SltfHas::Roughness)->m_SpinBox.setValue(1.0);
    const auto* gradient = view()->barManager()->bar(Bars::Roughness)->brush().gradient();
    ASSERT_NE(gradient, nullptr);
    const QGradientStops stops = gradient->stops();
    // Five stops, one per node; stop 3 is node 3's, at 0.75 and white for the maximum roughness of
    // 1.0.
    ASSERT_EQ(stops.size(), 5);
    EXPECT_DOUBLE_EQ(stops[3].first, 0.75);
    EXPECT_EQ(stops[3].second, QColor(255, 255, 255));
}

TEST_F(SLTFWidgetTest, SelectingANodeShowsItsValuesAndWritesNothingBack) {
    makePage();
    const NodeValues before = valuesOf(sltf);
    QSignalSpy changed(page.get(), &SLTF_Widget::setSLTFChanged);

    clickNode(2);

    // The setters show node 2, rounded and clamped as their spin boxes show values...
    EXPECT_DOUBLE_EQ(page->scalarSetter(SltfHas::DensityScale)->m_SpinBox.value(), 10.0);
    EXPECT_NEAR(page->scalarSetter(SltfHas::Roughness)->m_SpinBox.value(), 0.33, 1e-9);
    // Metallic shows two decimals, so the shown value may lie up to half a step (0.005) from the
    // stored float.
    EXPECT_NEAR(page->scalarSetter(SltfHas::Metallic)->m_SpinBox.value(), sltf.Metallic[2], 0.005 + 1e-9);
    EXPECT_NEAR(page->scalarSetter(SltfHas::HG_Phase)->m_SpinBox.value(), 0.0, 1e-9);
    for (int property : {SltfHas::Emission, SltfHas::Absorption, SltfHas::Scattering, SltfHas::Diffuse,
                         SltfHas::Specular}) {
        SCOPED_TRACE(property);
        const RGBSetter* setter = page->colorSetter(property);
        // Picks node 2's colour of the property being checked, in the same order as the loop list.
        const float3 node2 = property == SltfHas::Emission     ? sltf.Emission[2]
                             : property == SltfHas::Absorption ? sltf.Absorption[2]
                             : property == SltfHas::Scattering ? sltf.Scattering[2]
                             : property == SltfHas::Diffuse    ? sltf.Diffuse[2]
                                                               : sltf.Specular[2];
        // Exact equality: the colour setter holds the node's floats as they are, with no rounding.
        EXPECT_EQ(setter->m_RGB[0], node2.x);
        EXPECT_EQ(setter->m_RGB[1], node2.y);
        EXPECT_EQ(setter->m_RGB[2], node2.z);
    }
    // ...but nothing went back into the record: no value, no dirty flag, no change flag.
    EXPECT_EQ(valuesOf(sltf), before);
    // The raw 12.345 is still there, so the clamped 10 the spin box shows was never written back.
    EXPECT_FLOAT_EQ(sltf.DensityScale[2], 12.345f);
    EXPECT_TRUE(dirtyFlags(sltf).empty());
    EXPECT_FALSE(sltf.allDirty);
    EXPECT_TRUE(MorvaneTest::raisedChangeFlags().empty());
    EXPECT_EQ(changed.size(), 0);

    // The user's own edit still goes through, to the selected node.
    page->scalarSetter(SltfHas::DensityScale)->m_SpinBox.setValue(9.0);
    // 9.0 is inside the range, so it reaches node 2 unchanged, marks only DensityScale and emits
    // once.
    EXPECT_FLOAT_EQ(sltf.DensityScale[2], 9.0f);
    EXPECT_EQ(dirtyFlags(sltf), std::vector<int>{SltfDirty::DensityScale});
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(SLTFWidgetTest, GraphChangesMarkTheWholeRecord) {
    struct Case {
        const char* what;
        std::function<void(SLTFWidgetTest&)> act;
        int nodes;
    };
    const Case cases[] = {
        {"drag",
         [](SLTFWidgetTest& t) {
             // Node 1 is dragged by (10, -20) in a single move: the node count stays five while
             // the record is still wholly marked.
             const QPoint start = t.nodeAt(1);
             QWidget* viewport = t.view()->viewport();
             QTest::mousePress(viewport, Qt::LeftButton, {}, start);
             QTest::mouseMove(viewport, start + QPoint(10, -20));
             QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(10, -20));
         },
         5},
        {"removal", [](SLTFWidgetTest& t) { QTest::mouseClick(t.view()->viewport(), Qt::RightButton, {}, t.nodeAt(2)); },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetSLTF("KroesScattering");
        makePage();
        QSignalSpy changed(page.get(), &SLTF_Widget::setSLTFChanged);
        c.act(*this);
        EXPECT_EQ(sltf.NodeCount(), c.nodes);
        EXPECT_TRUE(sltf.allDirty);
        // A graph change marks the whole record through allDirty, not by single property flags.
        EXPECT_TRUE(dirtyFlags(sltf).empty());
        EXPECT_EQ(MorvaneTest::raisedChangeFlags(), kEditFlags);
        // At least one signal, since a drag may emit on each move as well as on release.
        EXPECT_GE(changed.size(), 1);
        page.reset();
        // Lowered between cases, since TearDown runs only once at the end of the test.
        MorvaneTest::lowerAllChangeFlags();
    }
}

TEST_F(SLTFWidgetTest, ShadingModelChangeShowsHidesAndRelaysOut) {
    struct Case {
        const char* model;
        Strings shown;
        std::vector<int> bars;  // shown bars
    };
    const Case cases[] = {
        {"Lambertian", {"Diffuse"}, {Bars::Diffuse}},
        {"None", {"Emission"}, {Bars::Emission}},
        {"PhongShading", {"Diffuse", "Specular", "Roughness"}, {Bars::Diffuse, Bars::Specular, Bars::Roughness}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        resetSLTF("KroesScattering");
        makePage();
        QSignalSpy changed(page.get(), &SLTF_Widget::setSLTFChanged);

        // The record's model is changed directly; applyShadingModel is the follow-up that makes
        // the page match it.
        sltf.SetShadingModel(c.model);
        page->applyShadingModel();

        Strings shown;
        for (const QWidget* setter : page->propertySetters()) {
            if (!setter->isHidden()) shown.push_back(setterLabel(setter));
        }
        EXPECT_EQ(shown, c.shown);
        const int n = sltf.CountShownProperties();
        EXPECT_EQ(page->nodePropertiesGroup()->minimumHeight(), 25 * n);
        const Bars& band = *view()->barManager();
        // 22 per shown bar after the first, plus 20: three shown bars give 22 × 2 + 20 = 64.
        EXPECT_EQ(band.bandHeight(), 22 * (n - 1) + 20);
        for (int b = 0; b < Bars::BarCount; ++b) {
            const bool expectShown = std::find(c.bars.begin(), c.bars.end(), b) != c.bars.end();
            EXPECT_EQ(band.bar(static_cast<Bars::BarSlot>(b))->isVisible(), expectShown) << "bar " << b;
        }
        // The plot region takes the height the band gave up.
        EXPECT_EQ(view()->axisGrid()->m_Height, view()->height() - (band.bandHeight() + 2));
        // The record is wholly marked, yet no change flag is raised and no signal is emitted by
        // this follow-up.
        EXPECT_TRUE(sltf.allDirty);
        EXPECT_TRUE(MorvaneTest::raisedChangeFlags().empty());
        EXPECT_EQ(changed.size(), 0);
        page.reset();
    }
}

TEST_F(SLTFWidgetTest, HistogramOfTheChannelOrAFlatDefault) {
    // Only the top bin is filled: drawn with all 256 bins, the right end of the
    // plot reaches the top of the box.
    std::vector<float> topBin(256, 0.0f);
    // With a maximum of 8, bin 255 is at the full height and every other bin is at zero.
    topBin[255] = 8.0f;
    // Every mask bin is 1 against a maximum of 4, so the mask plot is flat at a quarter of the
    // box.
    std::vector<float> mask(256, 1.0f);
    struct Case {
        const char* what;
        int32_t channel;
        bool intensityBins, maskBins;
        const char* expect;  // "top bin", "mask", "flat"
    };
    const Case cases[] = {
        {"intensity bins", VolumeType::Intensity, true, false, "top bin"},
        {"mask channel takes its own", VolumeType::Mask1, true, true, "mask"},
        {"channel without bins", VolumeType::GradientMagnitude, true, true, "flat"},
        {"channel None", VolumeType::None, true, true, "flat"},
        {"no histogram at all", VolumeType::Intensity, false, false, "flat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Released each case, so channels set by an earlier case cannot leak into this one.
        volume.Histogram.Release();
        if (c.intensityBins) volume.Histogram.SetChannel(topBin.data(), 8.0f, VolumeType::Intensity);
        if (c.maskBins) volume.Histogram.SetChannel(mask.data(), 4.0f, VolumeType::Mask1);
        resetSLTF("KroesScattering");
        sltf.volumeType = c.channel;
        makePage();
        // The histogram is read again from the volume after the record's channel was set.
        page->reloadHistogram();

        const SLTF_HistogramItem& item = *view()->histogramItem();
        EXPECT_EQ(item.binCount(), 256);
        const QPolygonF polygon = histogramPolygon();
        // Two points more than the plot's columns; the column points start at index 2, which is
        // why the checks below begin there.
        ASSERT_EQ(polygon.size(), 2 + item.m_PlotWidth);
        const double bottom = item.m_Bottom;
        const double height = item.m_PlotHeight;
        if (std::string(c.expect) == "top bin") {
            // The last column is the top bin, at the maximum, so it touches the top of the box.
            EXPECT_EQ(polygon.last().y(), item.m_Top);
            EXPECT_EQ(polygon[2].y(), bottom);
        } else {
            // Mask bins are 1 of 4, giving 0.25; the flat default drawn for every other case sits
            // at 0.2.
            const double level = std::string(c.expect) == "mask" ? 0.25 : 0.2;
            for (int i = 2; i < polygon.size(); ++i) ASSERT_NEAR(polygon[i].y(), bottom - level * height, 1e-3) << i;
        }
        page.reset();
    }
}

TEST_F(SLTFWidgetTest, RealCtHistogramPeaksAtAir) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneAlgorithm::ScenePreset scene;
    ASSERT_TRUE(MorvaneTest::loadRealCtIntensity(scene));

    // This page uses the scene's volume and the scene's edit mutex, not the fixture's.
    page = std::make_unique<SLTF_Widget>(nullptr, &sltf, &scene.m_MedicalVolumeDataPreset, &scene.m_EditMutex);
    page->resize(600, 900);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->reloadHistogram();

    // About 30.2 of the 64.2 million voxels are air (HU -1024): the first bin nearly
    // reaches the maximum, so the first column lies in the top 5 % of the box.
    const SLTF_HistogramItem& item = *view()->histogramItem();
    const QPolygonF polygon = histogramPolygon();
    ASSERT_EQ(polygon.size(), 2 + item.m_PlotWidth);
    // The first column starts at the plot's left edge; larger y lies lower in the box.
    EXPECT_EQ(polygon[2].x(), item.m_Left);
    EXPECT_LE(polygon[2].y(), item.m_Top + 0.05 * item.m_PlotHeight);
    // Soft tissue and bone lie well below the peak.
    EXPECT_GT(polygon[2 + item.m_PlotWidth / 2].y(), item.m_Top + 0.05 * item.m_PlotHeight);
    page.reset();
}

TEST_F(SLTFWidgetTest, EditsWaitForTheEditMutex) {
    makePage();
    std::atomic<bool> locked{false}, editing{false}, changedWhileLocked{false};
    const float before = sltf.Roughness[0];
    // The reader holds the lock from before the edit starts until 30 ms after it, polling node 0's
    // roughness and dirty flag the whole time.
    std::thread reader([&] {
        std::lock_guard<std::mutex> lock(mutex);
        locked = true;
        while (!editing) std::this_thread::yield();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (sltf.Roughness[0] != before || sltf.propertyDirty[SltfDirty::Roughness]) changedWhileLocked = true;
        }
    });
    while (!locked) std::this_thread::yield();
    editing = true;
    // Node 0 is the current node after building, so this edit writes Roughness[0]; the call
    // returns only after the reader lets go of the lock.
    page->scalarSetter(SltfHas::Roughness)->m_SpinBox.setValue(0.9);
    reader.join();
    EXPECT_FALSE(changedWhileLocked);
    // After the lock is released the edit goes through in full.
    EXPECT_FLOAT_EQ(sltf.Roughness[0], 0.9f);
}

}  // namespace
}  // namespace MorvaneGUI
