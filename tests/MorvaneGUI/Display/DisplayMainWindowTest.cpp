// The display window's set-up, menus, file actions, rename dialog and
// data-present dock over small scene documents written by the test. The windows
// here are never shown: their render view needs a real display, so the tests of
// the window on screen (dock tabs, View rules, rendering, closing) run on X with
// the OpenGL tests.
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolBar>
#include <QTreeWidgetItem>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DisplayWindowTestSupport.h"
#include "support/WindowTestSupport.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneGUI/Camera/CameraDockWidget.h"
#include "MorvaneGUI/DataMapper/DataMapperDockWidget.h"
#include "MorvaneGUI/Display/DisplayDataPresentDockWidget.h"
#include "MorvaneGUI/Display/ReNameSceneDialog.h"
#include "MorvaneGUI/Light/HdrEnvironmentLightDockWidget.h"
#include "MorvaneGUI/Light/LightDockWidget.h"
#include "MorvaneGUI/Scene/SceneDockWidget.h"
#include "MorvaneGUI/Shape/ShapeDockWidget.h"
#include "MorvaneGUI/Visualizer/VisualizerDockWidget.h"
#include "MorvaneGUI/Volume/VolumeDockWidget.h"
#include "MorvaneGUI/Utility/DataTreeWidget.h"
#include "MorvaneGUI/Utility/StatusObjects.h"

using namespace MorvaneGUI;
using DisplayTest::DisplayWindowFixture;
using DisplayTest::SceneSpec;
using DisplayTest::ShownBox;
using Texts = std::vector<std::string>;

namespace {

// The yellow success lines of a log.
Texts messageLines(const std::string& text) { return MorvaneTest::BracketedMessages(text, "\x1b[1;33m[", "]"); }

// The names of the ".xml" files in `folder`, sorted.
Texts xmlFiles(const std::filesystem::path& folder) {
    // Bare names without folders, so that a test can compare the listing with a literal list such
    // as {"Brain.xml", "DataMapper.xml", "SceneGeometry.xml"}.
    Texts names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // extension() keeps the dot and the letter case, so "Brain.scene.xml" is listed and
        // "Brain.XML" is not.
        if (entry.path().extension() == ".xml") names.push_back(entry.path().filename().string());
    }
    // directory_iterator yields entries in no set order; sorting makes the result comparable with
    // a literal, sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

// Texts of a menu's or tool bar's actions; "" for a separator.
Texts actionTexts(const QList<QAction*>& actions) {
    Texts texts;
    // A separator becomes "", so an expected list shows where each group of entries ends.
    for (const QAction* action : actions) texts.push_back(action->isSeparator() ? "" : action->text().toStdString());
    return texts;
}

}  // namespace

// Every test below runs on the shared window fixture: its log of the last set-up, the boxes it
// records, the onDialog handler that answers dialogs, and its folder() and path() helpers.
class DisplayWindow : public DisplayWindowFixture {};

// Each renderer is checked in turn, because the scene object the window builds depends on the
// visualizer named in the scene document.
TEST_F(DisplayWindow, SuccessfulSetUpLogsThreeYellowLines) {
    // The renderer decides which scene object the window makes and shares with its parser.
    for (const bool realTime : {false, true}) {
        SCOPED_TRACE(realTime ? "real-time" : "progressive");
        SceneSpec spec = DisplayTest::withContent(true, false);
        // Naming this visualizer makes set-up build the real-time scene; the checks below show
        // which scene pointer is then filled.
        if (realTime) spec.visualizer = "RealTimeRealisticDVR";
        auto window = open(spec);
        // The three success lines must appear in exactly this order: read, check, initialise.
        EXPECT_EQ(messageLines(log.text), (Texts{"Scene file reading successful!", "Scene file checking successful!",
                                                 "Scene Initialize successful!"}));
        EXPECT_EQ(log.guiErrors, Texts{}) << log.text;
        // renderScenes is indexed by renderer: slot 0 holds the progressive scene and slot 3 the
        // real-time one, and the slot of the other renderer stays null.
        const auto& scenes = window->m_ParserScene.renderScenes;
        if (realTime) {
            EXPECT_EQ(window->m_Scene_morvane, nullptr);
            ASSERT_NE(window->m_Scene_realtime, nullptr);
            // Comparing raw pointers after the upcast to the base Scene proves that the parser
            // holds the same object the window owns, not a second scene.
            EXPECT_EQ(scenes[3].get(), static_cast<MorvaneAlgorithm::Scene*>(window->m_Scene_realtime.get()));
            EXPECT_EQ(scenes[0], nullptr);
        } else {
            ASSERT_NE(window->m_Scene_morvane, nullptr);
            EXPECT_EQ(window->m_Scene_realtime, nullptr);
            EXPECT_EQ(scenes[0].get(), static_cast<MorvaneAlgorithm::Scene*>(window->m_Scene_morvane.get()));
            EXPECT_EQ(scenes[3], nullptr);
        }
        // The same minimum size holds for both renderers.
        EXPECT_EQ(window->minimumSize(), QSize(1200, 750));
        EXPECT_TRUE(window->windowTitle().isEmpty());
    }
}

TEST_F(DisplayWindow, FailedSetUpLogsTheRemainingStepsAndLeavesAnEmptyWindow) {
    // One row per way set-up can fail, each leaving the window empty.
    struct Case {
        const char* what;
        // Runs before the window opens, so that the file or the device plan is already in place
        // when set-up starts.
        std::function<QString()> prepare;  // writes what is needed, answers the scene path
        Texts errorsAtTheEnd;              // the last GUI error lines, in order
        Texts successes;
    };
    // Writes the given document as scene.xml in the test folder and answers its full path.
    const auto writeScene = [this](const std::string& document) {
        MorvaneTest::WriteFile((folder() / "scene.xml").string(), document);
        return path("scene.xml");
    };
    // A missing file fails at the first step, and the later steps are still logged as
    // unsuccessful, so none of the yellow lines appears.
    const std::vector<Case> cases = {
        {"missing file", [this] { return path("none.xml"); },
         {"Scene file reading unsuccessful!", "Scene file checking unsuccessful!", "Scene Initialize unsuccessful!"},
         {}},
        // Two textures of one name pass the reader and fail the check.
        {"check fails",
         [&] {
             // The reader accepts both Tex entries; the second "a" fails only the check that
             // follows, so reading still counts as a success.
             return writeScene(
                 "<Scene><Film><Resolution width=\"8\" height=\"8\"/></Film><SceneGeometry><Texture>"
                 "<Tex name=\"a\" type=\"Constant\" channel=\"1\" value=\"1\"/>"
                 "<Tex name=\"a\" type=\"Constant\" channel=\"1\" value=\"1\"/></Texture></SceneGeometry></Scene>");
         },
         {"Scene file checking unsuccessful!", "Scene Initialize unsuccessful!"},
         {"Scene file reading successful!"}},
        // The first device allocation of the scene object fails.
        {"initialisation fails",
         [&] {
             // The plan makes the first device allocation fail. It is set before the window opens,
             // so the scene's initialisation is the step that meets it.
             DevFaultPlan plan;
             plan.failAllocationAt = 1;
             devSetFaultPlan(plan);
             // A default SceneSpec gives a document that passes reading and checking, so
             // initialisation is the only step that can fail.
             return writeScene(DisplayTest::sceneDocument(SceneSpec{}));
         },
         {"Scene Initialize unsuccessful!"},
         {"Scene file reading successful!", "Scene file checking successful!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // prepare runs before openFile, so its file or plan exists when the window starts set-up.
        const QString scenePath = c.prepare();
        auto window = openFile(scenePath);
        // Cleared straight after opening, so later allocations, the close below and later cases
        // all run without the planned failure.
        devClearFaultPlan();

        // The ASSERT guards the iterator arithmetic on the next line: stepping back more lines
        // than the log holds would pass begin().
        ASSERT_GE(log.guiErrors.size(), c.errorsAtTheEnd.size()) << log.text;
        // Only the tail of the log is compared, so error lines logged before the step summaries do
        // not change the result.
        EXPECT_EQ(Texts(log.guiErrors.end() - static_cast<std::ptrdiff_t>(c.errorsAtTheEnd.size()), log.guiErrors.end()),
                  c.errorsAtTheEnd);
        // Each case lists exactly the yellow lines it expects, so a step that failed must not also
        // log success.
        EXPECT_EQ(messageLines(log.text), c.successes);

        // Empty: no menus, no tool bar, no docks; the central widget is there.
        EXPECT_EQ(window->m_MenuBar, nullptr);
        // Both the stored pointers and the widget tree are checked: there is no tool bar member
        // and no QToolBar or dock child at all.
        EXPECT_EQ(window->m_ToolBar, nullptr);
        EXPECT_TRUE(window->findChildren<QDockWidget*>().isEmpty());
        EXPECT_TRUE(window->findChildren<QToolBar*>().isEmpty());
        EXPECT_NE(window->centralWidget(), nullptr);

        // It still closes through the question.
        QSignalSpy closed(window.get(), &DisplayMainWindow::windowClosed);
        // Cleared so that the only box recorded is the close question.
        boxes.clear();
        // Yes to the question lets the close go through.
        onDialog = [](QDialog&) { return int(QMessageBox::Yes); };
        window->show();
        EXPECT_TRUE(window->close());
        // The close signal is emitted exactly once.
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(boxes, (std::vector<ShownBox>{{"QMessageBox", "close", "Really close Display Window?"}}));
        // Reset so that no later dialog is answered by this handler.
        onDialog = nullptr;
    }
}

TEST_F(DisplayWindow, MenusAndToolBarHoldTheirEntriesInOrder) {
    auto window = open(SceneSpec{});
    ASSERT_NE(window->m_MenuBar, nullptr);
    // m_MenuBar is the bar the window installs as its own, not a separate bar.
    EXPECT_EQ(window->menuBar(), window->m_MenuBar);
    EXPECT_EQ(actionTexts(window->m_MenuBar->actions()), (Texts{"File", "View"}));
    // Each "" marks a separator between groups of entries.
    EXPECT_EQ(actionTexts(window->m_FileMenu->actions()),
              (Texts{"Open Example Dir", "Open Save Dir", "", "Save DataMapper XML", "Save Geometry XML",
                     "Save Scene XML", "", "Save Scene Json", "Save Scene Jsons", "", "Rename Scene", "",
                     "Locate Scene File", "Locate SceneGeometry File", "Locate DataMapper File"}));
    EXPECT_EQ(actionTexts(window->m_ViewMenu->actions()),
              (Texts{"Show All", "Close All", "", "DataMapper Settings", "VisLight Settings", "SceneLight Settings",
                     "Camera Settings", "Visualizer Settings", "Volume Settings", "Shape Settings",
                     "DeepLearning Settings", "Rendering Data"}));
    ASSERT_NE(window->m_ToolBar, nullptr);
    EXPECT_EQ(window->toolBarArea(window->m_ToolBar), Qt::TopToolBarArea);
    // The tool bar carries a subset of the File menu, in the menu's order, with its own
    // separators.
    EXPECT_EQ(actionTexts(window->m_ToolBar->actions()),
              (Texts{"Open Example Dir", "Open Save Dir", "", "Save Scene XML", "", "Save Scene Json", "",
                     "Rename Scene", "", "Locate Scene File"}));
    // The window keeps its actions; the tool bar shares the menu's.
    EXPECT_EQ(window->m_SaveAllAction->parent(), window.get());
    // The tool bar holds the very action object the window owns, so enabling it or connecting to
    // it affects menu and tool bar alike.
    EXPECT_TRUE(window->m_ToolBar->actions().contains(window->m_SaveAllAction));
    // File actions carry an icon, View actions none.
    EXPECT_FALSE(window->m_SaveAllAction->icon().isNull());
    EXPECT_TRUE(window->m_ShowAllDockAction->icon().isNull());
}

TEST_F(DisplayWindow, DataPresentDockShowsTheRenderingReports) {
    // A dock built on its own with no parent; it still gets its title and layout.
    DisplayDataPresentDockWidget dock;
    EXPECT_EQ(dock.windowTitle(), "Data Present");
    EXPECT_EQ(dock.minimumWidth(), 400);
    EXPECT_EQ(dock.parent(), nullptr);
    // The dock's widget is a frameless frame, and the data tree sits inside that frame.
    EXPECT_EQ(dock.widget(), dock.m_Frame);
    EXPECT_EQ(dock.m_Frame->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(dock.m_DataTree->parentWidget(), dock.m_Frame);

    // The dock groups each report under its first argument, names the row after the second and
    // shows the third in column 1. Example: "Volume", then "Status", then "Volume" again gives two
    // top-level items, and the second Volume report joins the existing item.
    emit g_RenderingStatus.setDataChanged("Volume", "Resolution", "4,4,3", "", "");
    emit g_RenderingStatus.setDataChanged("Status", "Current SPP", "1", "", "");
    emit g_RenderingStatus.setDataChanged("Volume", "Type", "Intensity", "", "");
    // The launcher's figures go elsewhere.
    emit g_GuiStatus.setDataChanged("CPU Memory Use", "WorkingSetSize", "1", "MB", "");
    // Items keep the order in which their first report arrived: Volume at 0, Status at 1.
    ASSERT_EQ(dock.m_DataTree->topLevelItemCount(), 2);
    const QTreeWidgetItem* volume = dock.m_DataTree->topLevelItem(0);
    EXPECT_EQ(volume->text(0), "Volume");
    // Children also keep arrival order: Resolution first, then Type.
    ASSERT_EQ(volume->childCount(), 2);
    EXPECT_EQ(volume->child(0)->text(1), "4,4,3");
    EXPECT_EQ(volume->child(1)->text(0), "Type");
    EXPECT_EQ(dock.m_DataTree->topLevelItem(1)->text(0), "Status");
}

namespace {

// Builds the box a successful save shows: class name, title, text.
ShownBox info(const std::string& text) { return {"MorvaneGUI::InfoMessageBox", "Save Info", text}; }
// Builds an error box with the given title and text.
ShownBox error(const char* title, const char* text) { return {"MorvaneGUI::ErrorMessageBox", title, text}; }

}  // namespace

// A save's box names the file it wrote, in full.
TEST_F(DisplayWindow, XmlSavesShowTheirOutcome) {
    // The full path of a file in the test folder, as the save boxes print it.
    const auto written = [this](const char* name) { return path(name).toStdString(); };
    struct Case {
        const char* what;
        bool separateFiles;
        bool sceneFileBlocked;  // a folder stands where the scene file is written
        // A pointer to the save slot, so that one loop drives SaveAll, SaveGeometry and
        // SaveDataMapper.
        void (DisplayMainWindow::*save)();
        ShownBox box;
        Texts errors;
    };
    // Inline cases expect an error box and an error line that name the part that could not be
    // saved.
    const std::vector<Case> cases = {
        {"scene", false, false, &DisplayMainWindow::SaveAll, info("Successfully saved the Scene.\n" + written("scene.xml")), {}},
        {"scene blocked", false, true, &DisplayMainWindow::SaveAll,
         error("Save Error", "Failed to save the Scene."), {"Failed to save the Scene."}},
        {"geometry", true, false, &DisplayMainWindow::SaveGeometry,
         info("Successfully saved the Geometry.\n" + written("SceneGeometry.xml")), {}},
        // Inline geometry has no document of its own to write.
        {"geometry inline", false, false, &DisplayMainWindow::SaveGeometry,
         error("Save Error", "Failed to save the Geometry."), {"Failed to save the Geometry."}},
        {"data mapper", true, false, &DisplayMainWindow::SaveDataMapper,
         info("Successfully saved the DataMapper.\n" + written("DataMapper.xml")), {}},
        {"data mapper inline", false, false, &DisplayMainWindow::SaveDataMapper,
         error("Save Error", "Failed to save the DataMapper."), {"Failed to save the DataMapper."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneSpec spec;
        spec.separateFiles = c.separateFiles;
        auto window = open(spec);
        ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
        // The files set-up wrote are removed, so a file found after the save was written by that
        // save.
        std::filesystem::remove(folder() / "SceneGeometry.xml");
        std::filesystem::remove(folder() / "DataMapper.xml");
        std::filesystem::remove(folder() / "scene.xml");
        // A directory named scene.xml keeps the save from writing a file at that path.
        if (c.sceneFileBlocked) std::filesystem::create_directory(folder() / "scene.xml");

        boxes.clear();
        // The save's own log is captured apart from the set-up log the fixture keeps.
        const MorvaneTest::CapturedLog saved = MorvaneTest::CaptureLog([&] { ((*window).*c.save)(); });
        // Each save shows exactly one box, and the success text ends with the file's full path.
        EXPECT_EQ(boxes, std::vector<ShownBox>{c.box});
        EXPECT_EQ(saved.guiErrors, c.errors);
        if (c.errors.empty()) {
            // The document written reads back.
            const std::string file = c.save == &DisplayMainWindow::SaveAll        ? "scene.xml"
                                     : c.save == &DisplayMainWindow::SaveGeometry ? "SceneGeometry.xml"
                                                                                  : "DataMapper.xml";
            // The file must contain an XML declaration, which shows it was written as an XML
            // document.
            EXPECT_NE(MorvaneTest::ReadFile((folder() / file).string()).find("<?xml"), std::string::npos) << file;
        }
        // The window is destroyed first; remove_all then clears scene.xml whether it is a file or
        // the blocking directory, so the next case starts clean.
        window.reset();
        std::filesystem::remove_all(folder() / "scene.xml");
    }
}

TEST_F(DisplayWindow, JsonSavesNameTheFileAfterTheScene) {
    struct Case {
        std::string sceneFile;
        bool separateDataMapper;
        // Relative to the Save/Output folder.
        Texts written;  // below Save/Output
    };
    // The JSON name is the scene file name with a trailing lower-case ".xml" replaced: "Brain.xml"
    // becomes "Brain.json", while "Brain.scene.xml" loses only its last extension and becomes
    // "Brain.scene.json".
    const std::vector<Case> cases = {
        {"Brain.xml", false, {"Brain.json"}},
        // Only a lower-case extension is dropped.
        {"Brain.XML", false, {"Brain.XML.json"}},
        {"Brain.scene.xml", false, {"Brain.scene.json"}},
        {"Brain.xml", true, {"Brain.json", "Brain_DataMapper.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sceneFile + (c.separateDataMapper ? " (Jsons)" : " (Json)"));
        // A fresh, empty output folder for each case, so the listing below holds only this case's
        // files.
        std::filesystem::remove_all(folder() / "Save" / "Output");
        std::filesystem::create_directories(folder() / "Save" / "Output");
        // The scene file is written under the case's name, so the JSON name is derived from it.
        auto window = open(SceneSpec{}, c.sceneFile);
        ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
        boxes.clear();
        const MorvaneTest::CapturedLog saved = MorvaneTest::CaptureLog(
            [&] { c.separateDataMapper ? window->SaveSceneToJsons() : window->SaveSceneToJson(); });
        EXPECT_EQ(saved.guiErrors, Texts{});
        std::string names;
        // The box lists each written path on its own line after the header. Example for Jsons:
        // header, then ".../Save/Output/Brain.json", then ".../Save/Output/Brain_DataMapper.json".
        for (const std::string& name : c.written) names += "\n" + (folder() / "Save/Output" / name).string();
        EXPECT_EQ(boxes, std::vector<ShownBox>{info("Successfully saved the Scene Json." + names)});
        Texts written;
        for (const auto& entry : std::filesystem::directory_iterator(folder() / "Save" / "Output")) {
            written.push_back(entry.path().filename().string());
        }
        // Sorted to match c.written, which each row already lists in sorted order.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written);

        // The data mapper is in the scene document unless it has its own.
        const auto scene = nlohmann::json::parse(MorvaneTest::ReadFile((folder() / "Save/Output" / c.written[0]).string()));
        // The scene JSON has a "DataMapper" key exactly when no separate data-mapper file was
        // written.
        EXPECT_EQ(scene.contains("DataMapper"), !c.separateDataMapper);
        if (c.separateDataMapper) {
            const auto dataMapper =
                nlohmann::json::parse(MorvaneTest::ReadFile((folder() / "Save/Output" / c.written[1]).string()));
            EXPECT_FALSE(dataMapper.empty());
        }
    }
}

TEST_F(DisplayWindow, JsonSaveFailureLogsTheJsonAndShowsTheScene) {
    // Set-up runs first, while the folder it may need still exists.
    auto window = open(SceneSpec{}, "Brain.xml");
    // The launcher makes the output folder; without it nothing can be written.
    std::filesystem::remove_all(folder() / "Save");
    // Both JSON slots are expected to fail the same way.
    for (void (DisplayMainWindow::*save)() : {&DisplayMainWindow::SaveSceneToJson, &DisplayMainWindow::SaveSceneToJsons}) {
        boxes.clear();
        const MorvaneTest::CapturedLog saved = MorvaneTest::CaptureLog([&] { ((*window).*save)(); });
        // The log line names the Scene Json, while the box says only "Failed to save the Scene."
        EXPECT_EQ(saved.guiErrors, Texts{"Failed to save the Scene Json."});
        EXPECT_EQ(boxes, std::vector<ShownBox>{error("Save Error", "Failed to save the Scene.")});
    }
    // A failed save does not create the Save folder again.
    EXPECT_FALSE(std::filesystem::exists(folder() / "Save"));
}

TEST_F(DisplayWindow, RenameDialogAcceptsOnlyThreeDifferentFilledNames) {
    struct Case {
        Texts names;
        const char* warning;  // null: accepted
    };
    // Empty fields are tested before duplicates: three empty names give the fill message, not the
    // same-name one.
    const std::vector<Case> cases = {
        {{"", "g.xml", "d.xml"}, "All fields must be filled."},
        {{"s.xml", "g.xml", ""}, "All fields must be filled."},
        // Empty beats equal.
        {{"", "", ""}, "All fields must be filled."},
        {{"s.xml", "s.xml", "d.xml"}, "Cannot be set with the same name."},
        {{"s.xml", "g.xml", "s.xml"}, "Cannot be set with the same name."},
        {{"s.xml", "d.xml", "d.xml"}, "Cannot be set with the same name."},
        // Names that differ in letter case are different names.
        {{"s.xml", "S.xml", "d.xml"}, nullptr},
        {{"s.xml", "g.xml", "d.xml"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[0] + "|" + c.names[1] + "|" + c.names[2]);
        // The dialog writes accepted names back into these strings; "old" shows whether they were
        // touched.
        QString scene = "old";
        QString geometry = "old";
        QString dataMapper = "old";
        ReNameSceneDialog dialog(scene, geometry, dataMapper);
        dialog.m_SceneFileEdit->setText(QString::fromStdString(c.names[0]));
        dialog.m_GeometryFileEdit->setText(QString::fromStdString(c.names[1]));
        dialog.m_DataMapperFileEdit->setText(QString::fromStdString(c.names[2]));
        boxes.clear();
        QWidget* warningParent = nullptr;
        // Records the parent of the warning box and closes it with Ok.
        onDialog = [&](QDialog& box) {
            warningParent = box.parentWidget();
            return int(QMessageBox::Ok);
        };
        // Clicking OK runs the dialog's validation on the three texts.
        dialog.m_OkButton->click();
        onDialog = nullptr;
        if (c.warning != nullptr) {
            EXPECT_EQ(boxes, (std::vector<ShownBox>{{"QMessageBox", "Warning", c.warning}}));
            // The warning is parented to the rename dialog itself.
            EXPECT_EQ(warningParent, &dialog);
            // A refused OK leaves the dialog unaccepted and the caller's strings unchanged.
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            EXPECT_EQ((Texts{scene.toStdString(), geometry.toStdString(), dataMapper.toStdString()}),
                      (Texts{"old", "old", "old"}));
        } else {
            EXPECT_EQ(boxes, std::vector<ShownBox>{});
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            // On acceptance the texts are copied back as typed, including names that differ only
            // in letter case.
            EXPECT_EQ((Texts{scene.toStdString(), geometry.toStdString(), dataMapper.toStdString()}), c.names);
        }
    }
}

TEST_F(DisplayWindow, RenameSceneRenamesTheThreeFilesOnlyWhenConfirmed) {
    SceneSpec spec;
    spec.separateFiles = true;
    // Three separate files, with the scene file named Brain.xml.
    auto window = open(spec, "Brain.xml");
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    const auto files = [this] { return xmlFiles(folder()); };
    const Texts before = files();
    ASSERT_EQ(before, (Texts{"Brain.xml", "DataMapper.xml", "SceneGeometry.xml"}));

    // The dialog shows the current names; Cancel touches no file.
    Texts shown;
    // The first run reads the names the dialog offers, types a new name and presses Cancel.
    onDialog = [&](QDialog& dialog) {
        auto& rename = dynamic_cast<ReNameSceneDialog&>(dialog);
        shown = {rename.m_SceneFileEdit->text().toStdString(), rename.m_GeometryFileEdit->text().toStdString(),
                 rename.m_DataMapperFileEdit->text().toStdString()};
        // The dialog has no parent and is at least 600 wide.
        EXPECT_EQ(rename.parent(), nullptr);
        EXPECT_EQ(rename.minimumWidth(), 600);
        // The name is typed before Cancel, so the check below proves that a cancelled edit is not
        // applied.
        rename.m_SceneFileEdit->setText("Head.xml");
        rename.m_CancelButton->click();
        return rename.result();
    };
    window->RenameScene();
    // The dialog lists scene, geometry and data mapper in that order, unlike the sorted folder
    // listing.
    EXPECT_EQ(shown, (Texts{"Brain.xml", "SceneGeometry.xml", "DataMapper.xml"}));
    EXPECT_EQ(files(), before);

    // A refused OK keeps the dialog open; the corrected names are taken.
    onDialog = [&](QDialog& dialog) {
        // Message boxes shown during the run are answered Ok; every other dialog is the rename
        // dialog.
        if (qobject_cast<QMessageBox*>(&dialog) != nullptr) return int(QMessageBox::Ok);
        auto& rename = dynamic_cast<ReNameSceneDialog&>(dialog);
        rename.m_SceneFileEdit->setText("Head.xml");
        rename.m_GeometryFileEdit->setText("Head.xml");
        // Equal scene and geometry names are refused, and the dialog stays unaccepted, so a second
        // OK in the same run can succeed.
        rename.m_OkButton->click();
        EXPECT_NE(rename.result(), QDialog::Accepted);
        rename.m_GeometryFileEdit->setText("Head_Geometry.xml");
        rename.m_DataMapperFileEdit->setText("Head_DataMapper.xml");
        rename.m_OkButton->click();
        return rename.result();
    };
    boxes.clear();
    window->RenameScene();
    onDialog = nullptr;
    // Only the refused OK produced a box; the accepted rename shows none.
    EXPECT_EQ(boxes, (std::vector<ShownBox>{{"QMessageBox", "Warning", "Cannot be set with the same name."}}));
    EXPECT_EQ(files(), (Texts{"Head.xml", "Head_DataMapper.xml", "Head_Geometry.xml"}));
    // The parser's file names follow the rename, so later saves and locates use the new names.
    EXPECT_EQ(window->m_ParserScene.sceneFileName, "Head.xml");
    EXPECT_EQ(window->m_ParserScene.geometryFileName, "Head_Geometry.xml");
    EXPECT_EQ(window->m_ParserScene.dataMapperFileName, "Head_DataMapper.xml");
    EXPECT_TRUE(warnings.warnings.empty());
    // The renamed scene opens again.
    auto again = openFile(path("Head.xml"));
    EXPECT_EQ(log.guiErrors, Texts{}) << log.text;
    // Three yellow lines mean reading, checking and initialisation all succeeded on the renamed
    // files.
    EXPECT_EQ(messageLines(log.text).size(), 3u);
}

// "Rename Scene", one row per kind of scene and obstacle: the dialog asks for
// the names of the files the scene has (its scene file alone when geometry and
// data mapper stand inline); the scene is renamed, saved under the new name,
// opens again and "Save Scene XML" then writes the new file; or a box says why
// not; a name that another file has is asked about first.
TEST_F(DisplayWindow, RenameSceneRenamesTheFilesTheSceneHasOrSaysWhyNot) {
    struct Case {
        const char* name;
        bool separateFiles;
        // Typed in order: scene, then geometry, then data mapper; inline rows type only the scene
        // name.
        Texts typed;                  // into the dialog's rows: scene[, geometry, data mapper]
        // Written with the content "precious" before the rename, so a kept file can be recognised.
        const char* taken = nullptr;  // a file of the folder that already has a new name
        // The answer the handler gives to the replace question.
        QMessageBox::StandardButton answer = QMessageBox::No;  // to the question
        // Removes SceneGeometry.xml after set-up, so the rename meets a missing file.
        bool geometryMissing = false;
        Texts after;                  // the folder's scene files afterwards
        std::vector<ShownBox> question{};
        const char* warning = nullptr;
    };
    // The question asked before an existing file is replaced.
    const ShownBox replaceHead{"MorvaneGUI::SelectMessageBox", "Rename Scene",
                               "Head.xml already exists in the scene folder. Replace it?"};
    // "a name taken, kept": the answer No leaves scene.xml in place and Head.xml still holding
    // "precious". "a file missing": a warning stops the rename and leaves DataMapper.xml and
    // scene.xml.
    const std::vector<Case> cases = {
        {"inline scene", false, {"Head.xml"}, nullptr, QMessageBox::No, false, {"Head.xml"}},
        {"three files", true, {"Head.xml", "Head_Geometry.xml", "Head_DataMapper.xml"}, nullptr, QMessageBox::No,
         false, {"Head.xml", "Head_DataMapper.xml", "Head_Geometry.xml"}},
        {"a name taken, replaced", false, {"Head.xml"}, "Head.xml", QMessageBox::Yes, false, {"Head.xml"},
         {replaceHead}},
        {"a name taken, kept", false, {"Head.xml"}, "Head.xml", QMessageBox::No, false, {"Head.xml", "scene.xml"},
         {replaceHead}},
        {"a file missing", true, {"Head.xml", "Head_Geometry.xml", "Head_DataMapper.xml"}, nullptr,
         QMessageBox::No, true, {"DataMapper.xml", "scene.xml"}, {},
         "Cannot rename Geometry file: SceneGeometry.xml does not exist in the scene folder."},
    };
    const auto sceneFiles = [this] { return xmlFiles(folder()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes every XML file, Head.xml included, so each case starts from the files its own
        // set-up writes.
        for (const std::string& file : sceneFiles()) std::filesystem::remove(folder() / file);
        SceneSpec spec;
        spec.separateFiles = c.separateFiles;
        auto window = open(spec);
        ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
        // Written after the window opened, so the name is taken only when the rename runs.
        if (c.taken != nullptr) MorvaneTest::WriteFile((folder() / c.taken).string(), "precious");
        if (c.geometryMissing) std::filesystem::remove(folder() / "SceneGeometry.xml");

        Texts rows;
        onDialog = [&](QDialog& dialog) {
            if (qobject_cast<QMessageBox*>(&dialog) != nullptr) return int(c.answer);
            auto& rename = dynamic_cast<ReNameSceneDialog&>(dialog);
            rows = {rename.m_SceneFileEdit->text().toStdString()};
            // The dialog asks for geometry and data mapper only when the scene has them as
            // separate files.
            if (rename.asksGeometry()) rows.push_back(rename.m_GeometryFileEdit->text().toStdString());
            if (rename.asksDataMapper()) rows.push_back(rename.m_DataMapperFileEdit->text().toStdString());
            // Indexes line up with the order of c.typed.
            QLineEdit* edits[] = {rename.m_SceneFileEdit, rename.m_GeometryFileEdit, rename.m_DataMapperFileEdit};
            for (size_t i = 0; i < c.typed.size(); ++i) edits[i]->setText(QString::fromStdString(c.typed[i]));
            rename.m_OkButton->click();
            return rename.result();
        };
        boxes.clear();
        warnings.warnings.clear();
        window->RenameScene();
        onDialog = nullptr;

        EXPECT_EQ(rows, c.separateFiles ? (Texts{"scene.xml", "SceneGeometry.xml", "DataMapper.xml"})
                                        : Texts{"scene.xml"});
        EXPECT_EQ(boxes, c.question);
        if (c.warning != nullptr) {
            ASSERT_EQ(warnings.warnings.size(), 1u);
            EXPECT_EQ(warnings.warnings[0].second.toStdString(), c.warning);
        } else {
            EXPECT_TRUE(warnings.warnings.empty());
        }
        EXPECT_EQ(sceneFiles(), c.after);
        // With no question, the rename happens unless a warning stopped it; with a question, only
        // a Yes renames. Example: "a name taken, kept" asked and got No, so the scene keeps
        // "scene.xml".
        const bool renamed = c.question.empty() ? c.warning == nullptr : c.answer == QMessageBox::Yes;
        EXPECT_EQ(window->m_ParserScene.sceneFileName, renamed ? "Head.xml" : "scene.xml");
        if (c.taken != nullptr && !renamed) {
            EXPECT_EQ(MorvaneTest::ReadFile((folder() / c.taken).string()), "precious");
        }
        if (renamed) {
            // "Save Scene XML" writes the renamed file; the renamed scene opens again.
            std::filesystem::remove(folder() / "Head.xml");
            window->SaveAll();
            EXPECT_EQ(sceneFiles(), c.after);
            auto again = openFile(path("Head.xml"));
            EXPECT_EQ(log.guiErrors, Texts{}) << log.text;
            // The reopened window finishes set-up on the renamed files.
            EXPECT_TRUE(again->sceneReady());
        }
    }
}

namespace {

// The local paths of opened URLs, for comparison with expected path strings.
std::vector<std::string> localFiles(const std::vector<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

}  // namespace

TEST_F(DisplayWindow, FolderActionsMakeTheFolderAndOpenIt) {
    SceneSpec spec;
    spec.separateFiles = true;
    auto window = open(spec, "Brain.xml");
    // The expected paths start from the canonical folder, so the window must open absolute paths
    // with links resolved.
    const std::string root = std::filesystem::canonical(folder()).string();
    struct Case {
        const char* what;
        void (DisplayMainWindow::*open)();
        std::string opened;
    };
    const std::vector<Case> cases = {
        {"examples", &DisplayMainWindow::OpenExamplesDir, root + "/Resources/Examples"},
        {"save", &DisplayMainWindow::OpenSaveDir, root + "/Save"},
        {"scene file", &DisplayMainWindow::onLocateSceneFile, root + "/Brain.xml"},
        {"geometry file", &DisplayMainWindow::onLocateSceneGeometryFile, root + "/SceneGeometry.xml"},
        {"data-mapper file", &DisplayMainWindow::onLocateDataMapperFile, root + "/DataMapper.xml"},
    };
    // Save is removed, so OpenSaveDir has to create it; the checks after the loop confirm that it
    // did.
    std::filesystem::remove_all(folder() / "Save");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Records the URLs the window asks to open during this case only.
        MorvaneTest::OpenedUrls urls;
        boxes.clear();
        ((*window).*c.open)();
        // Each action opens exactly one URL: the folder, or the scene file it locates.
        EXPECT_EQ(localFiles(urls.urls), std::vector<std::string>{c.opened});
        // Success shows no box.
        EXPECT_EQ(boxes, std::vector<ShownBox>{});
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder() / "Resources" / "Examples"));
    EXPECT_TRUE(std::filesystem::is_directory(folder() / "Save"));
}

TEST_F(DisplayWindow, FolderThatCannotBeMadeIsReportedAndNotOpened) {
    auto window = open(SceneSpec{});
    // Files stand where the folders would go.
    std::filesystem::remove_all(folder() / "Save");
    // Files stand where the Save and Examples folders belong, so neither folder can be created.
    MorvaneTest::WriteFile((folder() / "Save").string(), "");
    MorvaneTest::WriteFile((folder() / "Resources" / "Examples").string(), "");
    MorvaneTest::OpenedUrls urls;
    const MorvaneTest::CapturedLog opened = MorvaneTest::CaptureLog([&] {
        window->OpenExamplesDir();
        window->OpenSaveDir();
    });
    // No URL is opened when its folder could not be made.
    EXPECT_EQ(urls.urls, std::vector<QUrl>{});
    const char* examples = "Fail to create Examples directory. Unable to open the Examples directory.";
    const char* save = "Fail to create Save directory. Unable to save the rendered image files.";
    // One error per action, in call order, each both logged and shown in a box whose title matches
    // the action.
    EXPECT_EQ(opened.guiErrors, (Texts{examples, save}));
    EXPECT_EQ(boxes, (std::vector<ShownBox>{error("Open Error", examples), error("Save Error", save)}));
}

