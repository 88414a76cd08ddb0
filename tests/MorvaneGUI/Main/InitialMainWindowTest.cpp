// The launcher window: what it shows at start, the output folders it makes, the
// example-type switch, the folder actions, the default geometry path, and the
// life cycle of the introduction window and of the launcher itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenuBar>
#include <QUrl>

#include <filesystem>
#include <string>
#include <vector>

#include "LauncherTestSupport.h"
#include "MorvaneGUI/Main/DataPresentDockWidget.h"
#include "MorvaneGUI/Main/DisplayBoard.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Utility/DataTreeWidget.h"

using namespace MorvaneGUI;
using MorvaneTest::Entries;
using MorvaneTest::LauncherTest;
using MorvaneTest::LauncherWithoutResourcesTest;
using Texts = std::vector<std::string>;

namespace {

// The five folders the launcher makes at start. With Save as a plain file, all five fail, which
// gives the five warnings expected below.
const char* const kSaveFolders[] = {"Save/RenderedImages", "Save/TestInfo", "Save/NewExamples", "Save/VolumeData",
                                    "Save/Output"};
// The launcher's start-up warning. Its wording is not the same as the message DemoMainWindow logs
// for the Save folder.
const std::string kSaveWarning = "Fail to create Save directory. Unable to successfully save the rendered image files.";

// QDir::absolutePath never contains "." or ".." parts, so the folder "." compares equal to the
// working folder itself.
QString absolute(const std::filesystem::path& folder, const std::string& relative) {
    return QDir(QString::fromStdString((folder / relative).string())).absolutePath();
}

// Only the column-0 text of the top-level items is taken. Child rows are ignored.
Texts groupNames(const QTreeWidget& tree) {
    Texts names;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) names.push_back(tree.topLevelItem(i)->text(0).toStdString());
    return names;
}

}  // namespace

TEST_F(LauncherTest, StartsWithItsTitleMenusToolBarsAndDock) {
    InitialMainWindow& w = open();
    EXPECT_EQ(w.windowTitle().toStdString(), "Morvane: A Modern Medical Visualization Tool with Cinematic Rendering.");
    // Fixed size: 693 high, and at least 631 wide, wider where the labelled tool
    // bars need it.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.minimumSize().height(), 693);
    EXPECT_GE(w.minimumSize().width(), 631);
    EXPECT_TRUE(w.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(w.parent(), nullptr);

    // In these entry lists '>' marks a submenu and '---' a separator.
    EXPECT_EQ(Entries(w.menuBar()), (Texts{"File>", "Process>", "Examples>", "View>", "Help>"}));
    EXPECT_EQ(Entries(w.m_FileMenu),
              (Texts{"Open Folders>", "---", "Run Scene XML", "Run Scene Json", "---", "Run DVR>", "---", "Preset>",
                     "---"}));
    EXPECT_EQ(Entries(w.m_OpenFoldersMenu),
              (Texts{"Open Scene Dir", "Open Example Dir", "Open Save Dir", "Open Output Dir"}));
    EXPECT_EQ(Entries(w.m_RunDVRMenu), (Texts{"Run RC using DCM", "Run RC using Raw", "---", "Run NS using DCM",
                                              "Run NS using Raw", "---"}));
    EXPECT_EQ(Entries(w.m_PresetMenu), Texts{"Default Geometry Path"});
    EXPECT_EQ(Entries(w.m_ProcessMenu),
              (Texts{"Process VolumeData", "Process HDR", "Process Model", "Mesh Optimization"}));
    EXPECT_EQ(Entries(w.m_ExamplesMenu),
              (Texts{"Demo", "---", "Run RC Examples", "---", "Run NS Examples", "---", "Run NRR Examples", "---",
                     "Run MPT Examples", "---", "Run VMPT Examples", "---", "Run FSPT Examples", "---",
                     "Run RTR Examples", "---", "Run Medical Examples", "Run SegR3D Examples",
                     "Run Paper Used Examples", "---"}));
    EXPECT_EQ(Entries(w.m_ViewMenu), Texts{"Show DataPresent"});
    EXPECT_EQ(Entries(w.m_HelpMenu), (Texts{"Help", "About Morvane"}));
    // The actions belong to the launcher without being its Qt children.
    for (const QAction* action : {w.m_OpenSceneDirAction, w.m_ExamplesTypeAction, w.m_AboutAction}) {
        EXPECT_EQ(action->parent(), nullptr) << action->text().toStdString();
    }

    // Three tool bars: file actions and examples at the top on their own rows,
    // the tools on the left.
    EXPECT_EQ(w.toolBarArea(w.m_FileToolBar), Qt::TopToolBarArea);
    EXPECT_EQ(w.toolBarArea(w.m_ProcessToolBar), Qt::LeftToolBarArea);
    EXPECT_EQ(w.toolBarArea(w.m_ExamplesToolBar), Qt::TopToolBarArea);
    // The break puts the examples bar on its own row below the file tool bar, though both sit in
    // the top area.
    EXPECT_TRUE(w.toolBarBreak(w.m_ExamplesToolBar));
    EXPECT_EQ(Entries(w.m_FileToolBar),
              (Texts{"Open Scene Dir", "Open Example Dir", "Open Save Dir", "Open Output Dir", "---", "Run Scene XML",
                     "Run Scene Json", "---", "Run RC using DCM", "Run RC using Raw", "Run NS using DCM",
                     "Run NS using Raw"}));
    EXPECT_EQ(Entries(w.m_ProcessToolBar),
              (Texts{"Process VolumeData", "Process HDR", "Process Model", "Mesh Optimization"}));
    EXPECT_EQ(Entries(w.m_ExamplesToolBar),
              (Texts{"Run RC Examples", "---", "Run NS Examples", "---", "Run NRR Examples", "---",
                     "Run MPT Examples", "---", "Run VMPT Examples", "---", "Run FSPT Examples", "---",
                     "Run RTR Examples", "---", "Run Medical Examples", "Run SegR3D Examples",
                     "Run Paper Used Examples", "---"}));

    // The start dock shows the process statistics published at start.
    ASSERT_NE(w.m_DataPresentDock, nullptr);
    EXPECT_EQ(w.dockWidgetArea(w.m_DataPresentDock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w.m_DataPresentDock->windowTitle().toStdString(), "Data Present");
    EXPECT_EQ(w.m_DataPresentDock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                                   QDockWidget::DockWidgetFloatable);
    const Texts groups = groupNames(*w.m_DataPresentDock->m_DataTree);
    for (const char* group : {"CPU Memory Use", "GPU Memory Use", "Third-Party Libs"}) {
        // Only checks that these groups are present. Their order and any other groups are not
        // checked.
        EXPECT_NE(std::find(groups.begin(), groups.end(), group), groups.end()) << group;
    }
}

// Starting creates the five output folders with their parents; starting again
// finds them and warns about nothing; a folder that cannot be made is one
// warning line and the launcher opens all the same.
TEST_F(LauncherTest, CreatesTheOutputFoldersAtStart) {
    open();
    EXPECT_EQ(startLog.guiWarnings, Texts{});
    for (const char* folder : kSaveFolders) EXPECT_TRUE(std::filesystem::is_directory(file(folder))) << folder;
    // The launcher is deleted so the next open() starts a new one, which makes the folders again
    // or finds them.
    delete launcher.data();

    open();
    EXPECT_EQ(startLog.guiWarnings, Texts{});
    delete launcher.data();

    std::filesystem::remove_all(file("Save"));
    std::filesystem::create_directory(file("Save"));
    // A file named TestInfo blocks only that one folder.
    MorvaneTest::WriteFile(file("Save/TestInfo"), "a file where a folder belongs");
    open();
    EXPECT_EQ(startLog.guiWarnings, Texts{kSaveWarning});
    // Folders after the blocked one are still made: one failure does not stop the others.
    EXPECT_TRUE(std::filesystem::is_directory(file("Save/Output")));
    EXPECT_FALSE(launcher.isNull());
}

TEST_F(LauncherTest, NoOutputFolderCanBeMadeUnderAFileNamedSave) {
    // With Save as a file, no folder below it can be made, so each of the five gives one warning.
    MorvaneTest::WriteFile(file("Save"), "");
    open();
    EXPECT_EQ(startLog.guiWarnings, Texts(5, kSaveWarning));
}

TEST_F(LauncherTest, ExampleTypeSwitchesBetweenDemoAndExamples) {
    InitialMainWindow& w = open();
    // The three actions that work only with the full example set: they are disabled while the type
    // is "Demo".
    const std::vector<QAction*> fullOnly = {w.m_RunMedicalExampleAction, w.m_RunSegR3DExampleAction,
                                            w.m_RunPaperUsedExampleAction};
    const auto enabled = [&] {
        std::vector<bool> states;
        for (const QAction* action : fullOnly) states.push_back(action->isEnabled());
        return states;
    };
    EXPECT_EQ(w.m_ExamplesType.toStdString(), "Demo");
    EXPECT_EQ(w.m_ExamplesTypeAction->text().toStdString(), "Demo");
    EXPECT_EQ(enabled(), std::vector<bool>(3, false));

    w.m_ExamplesTypeAction->trigger();
    EXPECT_EQ(w.m_ExamplesType.toStdString(), "Examples");
    EXPECT_EQ(w.m_ExamplesTypeAction->text().toStdString(), "Examples");
    EXPECT_EQ(enabled(), std::vector<bool>(3, true));
    // The folder ends in a slash, so list-file names can be appended to it directly.
    EXPECT_EQ(w.exampleTypeFolder().toStdString(), "Resources/Examples/");

    w.m_ExamplesTypeAction->trigger();
    EXPECT_EQ(w.m_ExamplesTypeAction->text().toStdString(), "Demo");
    EXPECT_EQ(enabled(), std::vector<bool>(3, false));
    EXPECT_EQ(w.exampleTypeFolder().toStdString(), "Resources/Examples-Demo/");
}

// Each folder action makes its folder when missing and hands the folder's
// absolute path to the desktop.
TEST_F(LauncherWithoutResourcesTest, FolderActionsMakeAndOpenTheirFolders) {
    InitialMainWindow& w = open();
    struct Case {
        const char* name;
        QAction* action;
        std::string folder;
        Texts errors;
    };
    const Case cases[] = {
        // No path preset (its reader says so): the default geometry path stays
        // "./", the working folder.
        {"scene", w.m_OpenSceneDirAction, ".", {"Cannot open file"}},
        {"examples (demo)", w.m_OpenExampleDirAction, "Resources/Examples-Demo", {}},
        {"save", w.m_OpenSaveDirAction, "Save", {}},
        {"output", w.m_OpenOutputDirAction, "Save/Output", {}},
    };
    // The empty error lists in the later cases show that log.guiErrors holds only the errors of
    // the latest trigger.
    for (const Case& c : cases) {
        urls.urls.clear();
        trigger(c.action);
        ASSERT_EQ(urls.urls.size(), 1u) << c.name;
        // Compared with the absolute form of each expected folder, relative to the test's working
        // folder.
        EXPECT_EQ(urls.urls[0].toLocalFile(), absolute(folder(), c.folder)) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(file(c.folder))) << c.name;
        EXPECT_EQ(log.guiErrors, c.errors) << c.name;
    }
    // None of the four actions showed a message box, including the scene action whose preset could
    // not be read.
    EXPECT_EQ(dialogs.boxes, Texts{});

    // After switching to "Examples", the example-folder action opens Resources/Examples instead of
    // Examples-Demo.
    w.m_ExamplesTypeAction->trigger();
    urls.urls.clear();
    trigger(w.m_OpenExampleDirAction);
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(urls.urls[0].toLocalFile(), absolute(folder(), "Resources/Examples"));
}

TEST_F(LauncherWithoutResourcesTest, FolderThatCannotBeMadeIsReportedAndNotOpened) {
    InitialMainWindow& w = open();
    // A file where a parent folder belongs puts the folders below it out of reach.
    std::filesystem::remove_all(file("Save"));
    MorvaneTest::WriteFile(file("Save"), "");
    // A file named Resources blocks the example folders, and the file named Save blocks both Save
    // and Save/Output.
    MorvaneTest::WriteFile(file("Resources"), "");
    struct Case {
        QAction* action;
        std::string message;
    };
    const Case cases[] = {
        {w.m_OpenExampleDirAction, "Fail to create Examples directory. Unable to open the Examples directory."},
        {w.m_OpenSaveDirAction, "Fail to create Save directory. Unable to save the Save directory."},
        {w.m_OpenOutputDirAction, "Fail to create Output directory. Unable to save the Output directory."},
    };
    for (const Case& c : cases) {
        // The boxes are cleared for each case, so each case must show exactly its own box.
        dialogs.boxes.clear();
        trigger(c.action);
        EXPECT_EQ(log.guiErrors, Texts{c.message});
        // The recorded box reads as its class, its title "Open Error" and then the same text as
        // the log line.
        EXPECT_EQ(dialogs.boxes, Texts{"MorvaneGUI::ErrorMessageBox Open Error: " + c.message});
    }
    // No case opened anything, so failing to make a folder never reaches the desktop.
    EXPECT_TRUE(urls.urls.empty());
}

TEST_F(LauncherWithoutResourcesTest, SceneFolderComesFromThePathPreset) {
    InitialMainWindow& w = open();
    std::filesystem::create_directories(file("Resources/Preset"));
    // The stored value is relative, and the opened folder is that path under the working folder.
    MorvaneTest::WriteFile(file("Resources/Preset/PathPreset.xml"),
                           "<Path><SceneGeometryDefaultPath value=\"Geometry/Heads\"/></Path>");
    trigger(w.m_OpenSceneDirAction);
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(urls.urls[0].toLocalFile(), absolute(folder(), "Geometry/Heads"));

    // A file where the folder belongs: reported, nothing opened.
    std::filesystem::remove_all(file("Geometry"));
    // The folder is replaced by a file of the same name, so it can no longer be made.
    MorvaneTest::WriteFile(file("Geometry"), "");
    urls.urls.clear();
    trigger(w.m_OpenSceneDirAction);
    const std::string message = "Fail to create SceneGeometry directory. Unable to open the SceneGeometry directory.";
    EXPECT_EQ(log.guiErrors, Texts{message});
    EXPECT_EQ(dialogs.boxes, Texts{"MorvaneGUI::ErrorMessageBox Open Error: " + message});
    EXPECT_TRUE(urls.urls.empty());
}

TEST_F(LauncherWithoutResourcesTest, DefaultGeometryPathIsChosenAndWrittenBack) {
    InitialMainWindow& w = open();
    std::filesystem::create_directories(file("Resources/Preset"));
    std::filesystem::create_directories(file("Heads"));
    const std::string preset = file("Resources/Preset/PathPreset.xml");
    MorvaneTest::WriteFile(preset, "<Path><SceneGeometryDefaultPath value=\"Heads\"/></Path>");
    // The dialog helper records the dialog's option flags in its filter field. The expected text
    // is the integer of ShowDirsOnly combined with DontResolveSymlinks.
    const std::string options =
        std::to_string((QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks).toInt());

    // Cancelled: the preset file stays as it was.
    trigger(w.m_PresetDefaultGeometryPathAction);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].caption, "Select Directory");
    // The dialog opens at the stored folder, made absolute.
    EXPECT_EQ(dialogs.asked[0].directory, absolute(folder(), "Heads").toStdString());
    EXPECT_EQ(dialogs.asked[0].filter, options);
    EXPECT_EQ(MorvaneTest::ReadFile(preset), "<Path><SceneGeometryDefaultPath value=\"Heads\"/></Path>");

    // Chosen: it becomes the default geometry path.
    dialogs.nextFile = QString::fromStdString(file("Chosen"));
    trigger(w.m_PresetDefaultGeometryPathAction);
    ParserScene parser;
    // Reads the preset back through the scene parser to show that the chosen folder was written to
    // the file.
    MorvaneTest::CaptureLog([&] { EXPECT_TRUE(parser.readPathPreset()); });
    EXPECT_EQ(parser.defaultGeometryPath.toStdString(), file("Chosen"));

    // A stored folder that does not exist gives the dialog no start folder.
    std::filesystem::remove_all(file("Heads"));
    MorvaneTest::WriteFile(preset, "<Path><SceneGeometryDefaultPath value=\"Heads\"/></Path>");
    dialogs.nextFile.clear();
    trigger(w.m_PresetDefaultGeometryPathAction);
    // An empty start folder is passed to the dialog, not the stored path that no longer exists.
    EXPECT_EQ(dialogs.asked.back().directory, "");
}

// The introduction window exists once; its close question decides whether it
// goes, and after it went the action opens a new one.
TEST_F(LauncherTest, IntroductionWindowIsOpenedOnceAndReleasedAfterYes) {
    InitialMainWindow& w = open();
    trigger(w.m_AboutAction);
    ASSERT_TRUE(w.m_DisplayBoard.open);
    QPointer<QWidget> first = w.m_DisplayBoard.window;
    ASSERT_NE(qobject_cast<DisplayBoard*>(first.data()), nullptr);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_TRUE(first->isVisible());

    trigger(w.m_AboutAction);
    // A second trigger while the window is open reuses the same window.
    EXPECT_EQ(w.m_DisplayBoard.window, first.data()) << "a second introduction window";

    dialogs.answer = QMessageBox::No;
    // Answering No refuses the close: the window stays visible and still counts as open.
    EXPECT_FALSE(first->close());
    EXPECT_TRUE(w.m_DisplayBoard.open);
    EXPECT_TRUE(first->isVisible());

    dialogs.answer = QMessageBox::Yes;
    EXPECT_TRUE(first->close());
    EXPECT_FALSE(w.m_DisplayBoard.open);
    // The window is destroyed through a deferred delete, so pending deletes are run before the
    // QPointer is checked.
    MorvaneTest::RunDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    // One question box for each of the two close attempts.
    EXPECT_EQ(dialogs.boxes.size(), 2u);

    // With the first window gone, the action makes a new one.
    trigger(w.m_AboutAction);
    EXPECT_TRUE(w.m_DisplayBoard.open);
    EXPECT_NE(w.m_DisplayBoard.window, nullptr);
}

// "Really close Morvane?": No keeps the launcher and what it holds; Yes deletes
// the launcher, which destroys its windows without asking them.
TEST_F(LauncherTest, ClosingTheLauncherAsksOnceAndTakesItsWindowsAlong) {
    InitialMainWindow& w = open();
    w.show();
    trigger(w.m_AboutAction);
    QPointer<QWidget> board = w.m_DisplayBoard.window;
    ASSERT_FALSE(board.isNull());

    dialogs.answer = QMessageBox::No;
    // No refuses the close: after pending deletes the launcher, its visibility and the
    // introduction window are all unchanged.
    EXPECT_FALSE(w.close());
    MorvaneTest::RunDeferredDeletes();
    ASSERT_FALSE(launcher.isNull());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(board.isNull());
    // Only the launcher's question was shown. The introduction window was not asked.
    EXPECT_EQ(dialogs.boxes, Texts{"QMessageBox close: Really close Morvane?"});

    dialogs.answer = QMessageBox::Yes;
    EXPECT_TRUE(launcher->close());
    MorvaneTest::RunDeferredDeletes();
    EXPECT_TRUE(launcher.isNull());
    // Once the launcher is deleted, the introduction window it opened is gone too.
    EXPECT_TRUE(board.isNull());
    // Two boxes in all: the refused close and this one.
    EXPECT_EQ(dialogs.boxes.size(), 2u) << "the introduction window was asked as well";
}

TEST_F(LauncherTest, HelpDoesNothing) {
    InitialMainWindow& w = open();
    const QWidgetList before = QApplication::topLevelWidgets();
    trigger(w.m_HelpAction);
    // Help opens no window, shows no box, opens no URL and logs nothing.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before.size());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(urls.urls.empty());
    EXPECT_EQ(log.text, "");
}

TEST_F(LauncherTest, ClosedDataPresentDockComesBackWithItsRows) {
    InitialMainWindow& w = open();
    w.show();
    DataPresentDockWidget* dock = w.m_DataPresentDock;
    ASSERT_TRUE(dock->isVisible());
    const int rows = dock->m_DataTree->topLevelItemCount();
    ASSERT_GT(rows, 0);

    // Closing the dock only hides it: the launcher keeps the same dock object.
    EXPECT_TRUE(dock->close());
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(w.m_DataPresentDock, dock);

    w.m_ShowDataPresentAction->trigger();
    EXPECT_TRUE(dock->isVisible());
    // Shown again, the dock has the same number of rows, so closing it did not clear them.
    EXPECT_EQ(dock->m_DataTree->topLevelItemCount(), rows);
}
