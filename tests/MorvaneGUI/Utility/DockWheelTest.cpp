// The mouse wheel over a settings dock: it scrolls the dock, and changes the
// value of a spin box, slider or list only where the user put the focus. The
// wheel is delivered as the window system delivers it: to the dock's window,
// spontaneous, at the middle of the control, so that Qt's own rules (focus by
// wheel, propagation of an ignored wheel to the parents) take part.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Volume/VolumeDockWidget.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::ScenePreset;
using Flags = std::vector<std::string>;

namespace {

// One notch of the wheel (down when `notches` is negative) over the middle of
// `control`, sent to its window as the window system sends it.
void wheelOver(QWidget& control, int notches) {
    QWidget* top = control.window();
    const QPoint middle = control.rect().center();
    const QPointF at = control.mapTo(top, middle);
    QWheelEvent wheel(at, control.mapToGlobal(QPointF(middle)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(top->windowHandle(), &wheel);
}

class DockWheel : public ::testing::Test {
protected:
    void SetUp() override {
        // An octree volume: its page has lists with several items ("DDA Level").
        auto scene = std::make_shared<ScenePreset>();
        scene->m_MedicalVolumeDataPreset.Structure = MorvaneAlgorithm::VolumeStructure::Octree;
        scene->m_MedicalVolumeDataPreset.OctreeAttribute.topLevel = 6;
        MorvaneTest::LowerAllFlags();
        dock = std::make_unique<VolumeDockWidget>(nullptr, scene);
        dock->resize(380, 300);  // far shorter than the page: the dock scrolls
        dock->show();
        dock->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dock.get(); }));
        scroll = qobject_cast<QScrollArea*>(dock->widget());
        ASSERT_NE(scroll, nullptr);
        page = dock->m_VolumeWidget;
    }
    void TearDown() override { MorvaneTest::LowerAllFlags(); }

    std::unique_ptr<VolumeDockWidget> dock;
    QScrollArea* scroll = nullptr;
    VolumeWidget* page = nullptr;
};

}  // namespace

// Unfocused, each kind of control lets the wheel through to the dock, which
// scrolls; nothing changes and no flag goes up. Once the user has clicked into
// a control (or tabbed to it) the wheel steps its value as before, and the dock
// stays where it is. The number setters' double sliders never take the focus,
// so the wheel over them always scrolls the dock.
TEST_F(DockWheel, OnlyAFocusedControlTakesTheWheel) {
    struct Case {
        const char* name;
        QWidget* control;
        std::function<double()> value;
        int focusedNotches;  // a step that is inside the range; 0: never takes the focus
    };
    QDoubleSpinBox& rotate = page->m_RotateXSetter->m_SpinBox;
    QSlider& translate = page->m_TranslateXSetter->m_Slider;
    QSpinBox& grid = page->m_GridXSetter->m_SpinBox;
    QSlider& thickness = page->m_GridThicknessSetter->m_Slider;
    QDoubleSpinBox& bound = page->m_BoundXSetter->m_UpperSpinBox;
    QComboBox& level = page->m_DDALevelSetter->m_ComboBox;
    const std::vector<Case> cases = {
        {"Rotate-X spin box", &rotate, [&] { return rotate.value(); }, -1},
        {"Translate-X slider", &translate, [&] { return translate.value(); }, 0},
        {"Grid-X spin box", &grid, [&] { return grid.value(); }, 1},
        {"Grid Thickness slider", &thickness, [&] { return thickness.value(); }, 1},
        {"Bound-x upper spin box", &bound, [&] { return bound.value(); }, -1},
        {"DDA Level list", &level, [&] { return level.currentIndex(); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->setFocus();  // nothing of the page's controls has the focus
        ASSERT_FALSE(c.control->hasFocus());
        scroll->ensureWidgetVisible(c.control, 0, 0);
        QScrollBar& bar = *scroll->verticalScrollBar();
        ASSERT_GT(bar.maximum(), 0);
        const int notches = bar.value() < bar.maximum() ? -1 : 1;
        const int scrolled = bar.value();
        const double before = c.value();

        wheelOver(*c.control, notches);
        EXPECT_EQ(c.value(), before);
        EXPECT_NE(bar.value(), scrolled) << "the dock scrolls";
        EXPECT_FALSE(c.control->hasFocus()) << "the wheel gives no focus";
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
        if (c.focusedNotches == 0) continue;

        // With the focus the wheel steps the value; the dock stays.
        scroll->ensureWidgetVisible(c.control, 0, 0);
        c.control->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(c.control->hasFocus());
        const int kept = bar.value();
        wheelOver(*c.control, c.focusedNotches);
        EXPECT_NE(c.value(), before);
        EXPECT_EQ(bar.value(), kept);
        MorvaneTest::LowerAllFlags();
    }
}
