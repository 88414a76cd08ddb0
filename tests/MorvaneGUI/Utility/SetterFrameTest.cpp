// What every panel shares with the setters: the style-sheet file of each setter, the
// settings-dock frame and the quiet refresh of a setter.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <string>

#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/Utility/QuietRefresh.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/TestSupport.h"

namespace MorvaneGUI {
namespace {

// A working directory with a "Resources/qss" folder holding the given sheets.
class StyleSheetFolder {
public:
    // Creates the `Resources/qss` tree inside the temporary directory. `add` writes `<name>.qss`
    // there. Setters find their sheet relative to the working directory, so the tests point the
    // working directory at `path()`.
    StyleSheetFolder() { std::filesystem::create_directories(m_Temp.path() / "Resources" / "qss"); }
    void add(const std::string& name, const std::string& bytes) {
        MorvaneTest::WriteFile((m_Temp.path() / "Resources" / "qss" / (name + ".qss")).string(), bytes);
    }
    const std::filesystem::path& path() const { return m_Temp.path(); }

private:
    MorvaneTest::TempDir m_Temp;
};

TEST(StyleSheetTest, EachSetterReadsItsOwnFile) {
    const char* names[] = {"FloatSetter",        "IntSetter",        "RGBSetter",
                           "SingleSelectSetter", "NChooseOneSetter", "SingleLineTextWidget",
                           "PathSetWidget",      "ComboBoxSetWidget"};
    StyleSheetFolder folder;
    for (const char* name : names) folder.add(name, std::string("/* ") + name + " */");
    MorvaneTest::ScopedWorkingDirectory cwd(folder.path());

    const float black[3] = {0, 0, 0};
    struct Case {
        std::function<QGroupBox*()> make;
        const char* sheet;
    };
    const Case cases[] = {
        {[] { return new FloatSetter(nullptr, "a", 0, 1); }, "FloatSetter"},
        {[] { return new IntSetter(nullptr, "a", 0, 1, 1); }, "IntSetter"},
        {[] { return new DoubleRangeFloatSetter(nullptr, "a", 0, 1, 0.1f); }, "FloatSetter"},
        {[&] { return new RGBSetter(nullptr, "a", black, 3); }, "RGBSetter"},
        {[] { return new SingleSelectedSetter(nullptr, "a", false); }, "SingleSelectSetter"},
        {[] { return new TwoChooseOneSetter(nullptr, "a", "b"); }, "NChooseOneSetter"},
        {[] { return new ThreeChooseOneSetter(nullptr, "a", "b", "c"); }, "NChooseOneSetter"},
        {[] { return new SingleLineTextWidget(nullptr, "a"); }, "SingleLineTextWidget"},
        {[] { return new DirPathSetWidget(nullptr, "a"); }, "PathSetWidget"},
        {[] { return new FilePathSetWidget(nullptr, "a"); }, "PathSetWidget"},
        {[] { return new ComboBoxSetWidget(nullptr, "a", {"a"}, {"a"}, "a"); }, "ComboBoxSetWidget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        // `make` returns a parentless widget built with `new`. The `unique_ptr` owns it, so each
        // iteration deletes its setter before the next is built.
        std::unique_ptr<QGroupBox> setter(c.make());
        EXPECT_EQ(setter->styleSheet(), QString("/* %1 */").arg(c.sheet));
        // Every setter kind is expected to have a minimum height of 50 and an empty group-box
        // title.
        EXPECT_EQ(setter->minimumHeight(), 50);
        EXPECT_TRUE(setter->title().isEmpty());
    }
}

TEST(SettingsDockTest, FrameOfADisplayDockAndOfAToolDock) {
    StyleSheetFolder folder;
    folder.add("LightDockWidget", "QDockWidget { color: white; }");
    MorvaneTest::ScopedWorkingDirectory cwd(folder.path());

    QDockWidget dock;
    // The returned grid is the layout of the scroll area's inner widget, the one a panel fills
    // with its setters.
    QGridLayout* grid =
        buildSettingsDockFrame(&dock, "Light Settings", "Resources/qss/LightDockWidget.qss", kDisplayDockFeatures);
    EXPECT_EQ(dock.windowTitle(), "Light Settings");
    EXPECT_EQ(dock.minimumWidth(), 220);
    EXPECT_EQ(dock.styleSheet(), "QDockWidget { color: white; }");
    EXPECT_EQ(dock.features(),
              QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    EXPECT_TRUE(dock.autoFillBackground());

    auto* scroll = qobject_cast<QScrollArea*>(dock.widget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->widgetResizable());
    EXPECT_EQ(scroll->minimumWidth(), 300);
    QWidget* inner = scroll->widget();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->autoFillBackground());
    // The window colour is checked in all three colour groups, so the dark background holds when
    // the dock is inactive or disabled as well.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(inner->palette().color(group, QPalette::Window), QColor("#353535"));
    }
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(inner->layout(), grid);
    EXPECT_EQ(grid->alignment(), Qt::AlignTop);
    EXPECT_EQ(grid->spacing(), 10);

    QDockWidget tool;
    // A sheet path that names no file leaves the style sheet empty; building the frame goes on
    // regardless.
    buildSettingsDockFrame(&tool, "Process Volume", "Resources/qss/Missing.qss", kToolDockFeatures);
    // The tool-dock flags give only Movable, while the display-dock flags also allow closing and
    // floating.
    EXPECT_EQ(tool.features(), QDockWidget::DockWidgetMovable);
    EXPECT_TRUE(tool.styleSheet().isEmpty());
}

// A panel slot that counts what reaches it.
class CountingPanel : public QObject {
public:
    // Counts every call and keeps the last value, so a test can tell whether a signal reached this
    // slot and how many times.
    void onScale(double value) {
        ++calls;
        last = value;
    }
    int calls = 0;
    double last = 0;
};

TEST(QuietRefreshTest, SetterShowsTheValueWithoutReachingThePanel) {
    FloatSetter setter(nullptr, "Scale", 0.0f, 10.0f);
    CountingPanel panel;
    QObject::connect(&setter, &FloatSetter::signal_valueChanged, &panel, &CountingPanel::onScale);

    // During the lambda the setter's signal must not reach the panel. The setter's own links must
    // still run, so the slider follows: 3.5 × 10000 = 35000.
    quietRefresh(&setter, &FloatSetter::signal_valueChanged, &panel, &CountingPanel::onScale,
                 [&] { setter.setValue(3.5f); });
    EXPECT_EQ(panel.calls, 0);
    EXPECT_DOUBLE_EQ(setter.m_SpinBox.value(), 3.5);
    EXPECT_EQ(setter.m_Slider.value(), 35000);  // internal links kept working

    // Connected again, exactly once.
    setter.m_SpinBox.setValue(4.0);
    // One call, not two: afterwards the pair is connected exactly once, with no doubled
    // connection.
    EXPECT_EQ(panel.calls, 1);
    EXPECT_DOUBLE_EQ(panel.last, 4.0);

    // A refresh of a setter that was not connected adds no connection.
    FloatSetter lone(nullptr, "Lone", 0.0f, 10.0f);
    // `lone` was never connected to the panel. After the refresh its change must still not reach
    // the panel, so `calls` stays at 1.
    quietRefresh(&lone, &FloatSetter::signal_valueChanged, &panel, &CountingPanel::onScale,
                 [&] { lone.setValue(1.0f); });
    lone.m_SpinBox.setValue(2.0);
    EXPECT_EQ(panel.calls, 1);
}

}  // namespace
}  // namespace MorvaneGUI
