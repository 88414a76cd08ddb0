// The launcher's ways to a display window: the example chooser, a scene file and
// the DICOM quick start on the real CT head, each by the one-window rule.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "MorvaneGUI/Display/DisplayDataPresentDockWidget.h"
#include "MorvaneGUI/Display/DisplayMainWindow.h"
#include "MorvaneGUI/Main/LauncherTestSupport.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeToolTestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::LauncherTest;

namespace {

constexpr int kWaitMs = 60000;

// The display window the launcher holds, or null.
DisplayMainWindow* heldDisplayWindow(InitialMainWindow& w) {
    return w.m_DisplayMainWindow.open ? qobject_cast<DisplayMainWindow*>(w.m_DisplayMainWindow.window) : nullptr;
}

std::optional<std::string> presentRow(DisplayMainWindow& w, const std::string& group, const std::string& name) {
    return MorvaneTest::TreeValue(*w.m_DisplayDataPresentDockWidget->m_DataTree, group, name);
}

}  // namespace

// The chooser's current item when it ends decides: "Not selected" opens
// nothing, an example clicked once opens even when the chooser is
// closed rather than accepted; while that window is open no chooser appears, and
// after Yes to its close question the kind can be opened again.
TEST_F(LauncherTest, ChosenExampleOpensInOneDisplayWindow) {
    InitialMainWindow& w = open();
    std::string pick;
    int choosers = 0;
    dialogs.onDialog = [&](QDialog& dialog) {
        ++choosers;
        auto* list = dialog.findChild<QListWidget*>();
        const QList<QListWidgetItem*> items = list->findItems(QString::fromStdString(pick), Qt::MatchExactly);
        if (!items.isEmpty()) list->setCurrentItem(items.front());
        return static_cast<int>(QDialog::Rejected);
    };
    // The shipped demo lists.
    pick = "Not selected";
    w.m_RunRayCastingExampleAction->trigger();
    EXPECT_EQ(choosers, 1);
    EXPECT_FALSE(w.m_DisplayMainWindow.open);
    pick = "Demo Head (Ray Casting)";
    w.m_RunRayCastingExampleAction->trigger();
    DisplayMainWindow* display = heldDisplayWindow(w);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->parent(), nullptr);
    // The window keeps the path made absolute against the working folder.
    EXPECT_EQ(display->m_ParserScene.sceneFilePath.toStdString(), file("Resources/Examples-Demo/RC/DemoHead-RC.xml"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(display));
    EXPECT_NE(display->m_DisplayWidget, nullptr) << "the example's set-up failed";

    const int shown = choosers;
    w.m_RunNullScatteringExampleAction->trigger();
    EXPECT_EQ(choosers, shown);
    EXPECT_EQ(heldDisplayWindow(w), display);

    QPointer<DisplayMainWindow> first = display;
    dialogs.answer = QMessageBox::No;
    EXPECT_FALSE(first->close());
    EXPECT_TRUE(w.m_DisplayMainWindow.open);
    dialogs.answer = QMessageBox::Yes;
    EXPECT_TRUE(first->close());
    EXPECT_FALSE(w.m_DisplayMainWindow.open);
    MorvaneTest::RunDeferredDeletes();
    EXPECT_TRUE(first.isNull());

    pick = "Demo Head (Null Scattering)";
    w.m_RunNullScatteringExampleAction->trigger();
    ASSERT_NE(heldDisplayWindow(w), nullptr);
    EXPECT_EQ(heldDisplayWindow(w)->m_ParserScene.sceneFilePath.toStdString(),
              file("Resources/Examples-Demo/NS/DemoHead-NS.xml"));
}

// An example whose title reads "Not selected" in another letter case never opens.
TEST_F(LauncherTest, ExampleTitledNotSelectedInAnyCaseOpensNothing) {
    InitialMainWindow& w = open();
    std::filesystem::remove(folder() / "Resources");
    std::filesystem::create_directories(folder() / "Resources/Examples-Demo");
    MorvaneTest::WriteFile(file("Resources/Examples-Demo/Examples_RC.preset"),
                           "XmlFile a.xml\nName NOT SELECTED\nXmlFile b.xml\nName not Selected\n");
    for (int row : {1, 2}) {
        dialogs.onDialog = [row](QDialog& dialog) {
            dialog.findChild<QListWidget*>()->setCurrentRow(row);
            return static_cast<int>(QDialog::Accepted);
        };
        w.m_RunRayCastingExampleAction->trigger();
        EXPECT_FALSE(w.m_DisplayMainWindow.open) << row;
    }
}

// "Run Scene XML" opens the chosen file as the dialog returned it.
TEST_F(LauncherTest, SceneXmlOpensTheChosenFile) {
    InitialMainWindow& w = open();
    const std::string scene = std::filesystem::canonical("Resources/Examples-Demo/RC/DemoHead-RC.xml").string();
    dialogs.nextFile = QString::fromStdString(scene);
    w.m_RunSceneXmlAction->trigger();
    DisplayMainWindow* display = heldDisplayWindow(w);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->m_ParserScene.sceneFilePath.toStdString(), scene);
    // While it is open the action asks nothing.
    dialogs.asked.clear();
    w.m_RunSceneXmlAction->trigger();
    EXPECT_TRUE(dialogs.asked.empty());
}

// "Run RC using DCM" on the CT head: the rewritten quick-start scene opens and
// renders, and the window shows the series' size in the axis order the volume
// is placed in (its 245 slices stacked up the display's y axis).
TEST_F(LauncherTest, DicomQuickStartOpensTheCtHead) {
    MORVANE_REQUIRE_SHARED_DATA();
    InitialMainWindow& w = open();
    const std::string series = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    dialogs.nextFile = QString::fromStdString(series + "/vhm.1001.dcm");
    trigger(w.m_RunRC_DicomAction);
    DisplayMainWindow* display = heldDisplayWindow(w);
    ASSERT_NE(display, nullptr) << log.text;
    EXPECT_EQ(display->m_ParserScene.sceneFilePath.toStdString(), file("Save/NewExamples/Default-RC-Scene.xml"));
    ASSERT_NE(display->m_DisplayWidget, nullptr) << "the quick-start scene's set-up failed";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(display));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presentRow(*display, "Volume", "Resolution").has_value(); }, kWaitMs));
    EXPECT_EQ(presentRow(*display, "Volume", "Resolution"), "512,245,512");
    EXPECT_TRUE(QTest::qWaitFor([&] { return presentRow(*display, "Status", "Current SPP").has_value(); }, kWaitMs));
}
