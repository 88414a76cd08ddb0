// The launcher's scene-opening actions up to the scene they open: the dialogs
// they ask, the quick-start templates copied, filled with the user's DICOM
// folder or raw volume and saved, each failure with its line, the raw quick
// start's volume description rules, the scene JSON conversion, and the files a
// user saved under the quick starts' names, which are kept.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "LauncherTestSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneGUI/Camera/CameraDockWidget.h"
#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/Display/DisplayMainWindow.h"
#include "MorvaneGUI/Display/DisplayWindowTestSupport.h"
#include "MorvaneGUI/Display/ReNameSceneDialog.h"
#include "MorvaneGUI/Main/WorkingCopies.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Parser/XmlConventions.h"
#include "MorvaneGUI/Scene/SceneDockWidget.h"
#include "MorvaneGUI/Scene/SceneWidget.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Volume/VolumeDockWidget.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"
#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

using namespace MorvaneAlgorithm;
using namespace MorvaneGUI;
using MorvaneTest::LauncherTest;
using Texts = std::vector<std::string>;

namespace {

const char* const kParts[] = {"Scene", "SceneGeometry", "DataMapper"};

std::string workingCopy(const std::string& kind, const std::string& part) {
    return "Save/NewExamples/Default-" + kind + "-" + part + ".xml";
}

// The scene description a document holds, read with a fresh reader. Files it
// names need not exist: the description is filled all the same.
std::shared_ptr<ScenePreset> readScene(const std::string& path) {
    ParserScene parser;
    parser.sceneFilePath = QString::fromStdString(path);
    MorvaneTest::CaptureLog([&] { parser.loadSceneXml(); });
    return parser.scenePreset;
}

// The GUI error lines of `log` without the path preset's "Cannot open file"
// (the repository ships no path preset, and every scene load says so) and
// without what the display window's own set-up reports about a scene whose
// volume files do not exist (most tests name volumes they never write).
Texts errorsOf(const MorvaneTest::CapturedLog& log) {
    const auto fromDisplayWindow = [](const std::string& line) {
        return line == "Scene file reading unsuccessful!" || line == "Scene file checking unsuccessful!" ||
               line == "Scene Initialize unsuccessful!" ||
               (line.rfind("File [", 0) == 0 && line.find("] is not exist.") != std::string::npos);
    };
    Texts errors;
    for (const std::string& line : log.guiErrors) {
        if (line != "Cannot open file" && !fromDisplayWindow(line)) errors.push_back(line);
    }
    return errors;
}

std::vector<std::string> infoLines(const std::string& text) {
    return MorvaneTest::BracketedMessages(text, "Gui-Info: [", "]\x1b[m in ");
}

}  // namespace

class QuickStartTest : public LauncherTest {
protected:
    explicit QuickStartTest(bool withResources = true) : LauncherTest(withResources) {}
    void SetUp() override { open(); }

    // A folder below the working folder holding `count` links to real CT slices
    // and whatever `extra` names (files; a name ending in "/" is a folder).
    std::string dicomFolder(const std::string& name, int count, const Texts& extra = {}) {
        const std::filesystem::path dir = folder() / name;
        std::filesystem::create_directories(dir);
        for (int i = 0; i < count; ++i) {
            const std::string slice = "vhm.10" + std::to_string(10 + i) + ".dcm";
            std::filesystem::create_symlink(MorvaneTest::SharedData("ct_vhp_male_head_jpegll/" + slice), dir / slice);
        }
        for (const std::string& entry : extra) {
            if (entry.back() == '/') {
                std::filesystem::create_directories(dir / entry);
            } else {
                MorvaneTest::WriteFile((dir / entry).string(), "");
            }
        }
        return std::filesystem::canonical(dir).string();
    }

    // Writes a volume description into the folder "volume" and returns its path.
    std::string description(const std::string& text, const std::string& name = "head.info") {
        std::filesystem::create_directories(folder() / "volume");
        const std::string path = std::filesystem::canonical(folder() / "volume").string() + "/" + name;
        MorvaneTest::WriteFile(path, text);
        return path;
    }

    // Answers the next file question with `path` and triggers `action`. A display
    // window the action opened is closed again (the launcher holds one at a time),
    // its scene file (made absolute by the window) kept in `opened`; `opened` is
    // empty when none opened.
    // The message boxes the action showed are kept in `shown`. With `inspect`,
    // the open window is handed to it before it is closed.
    void choose(QAction* action, const std::string& path,
                const std::function<void(DisplayMainWindow&)>& inspect = nullptr) {
        dialogs.nextFile = QString::fromStdString(path);
        dialogs.boxes.clear();
        trigger(action);
        shown = dialogs.boxes;
        opened.clear();
        if (!launcher->m_DisplayMainWindow.open) return;
        auto* window = qobject_cast<DisplayMainWindow*>(launcher->m_DisplayMainWindow.window);
        ASSERT_NE(window, nullptr);
        opened = window->m_ParserScene.sceneFilePath.toStdString();
        if (inspect) inspect(*window);
        const QMessageBox::StandardButton answer = dialogs.answer;
        dialogs.answer = QMessageBox::Yes;
        MorvaneTest::CaptureLog([&] { window->close(); });
        dialogs.answer = answer;
        MorvaneTest::RunDeferredDeletes();
        ASSERT_FALSE(launcher->m_DisplayMainWindow.open);
    }

    std::string opened;
    Texts shown;  // "<class> <title>: <text>" of each message box

    std::string volumeFolder() const { return std::filesystem::canonical(folder() / "volume").string(); }

    // A raw volume of unsigned bytes (a ramp) in the folder "volume", and a
    // description of it beside it.
    void writeVolume(const std::string& name, int x, int y, int z) {
        std::filesystem::create_directories(folder() / "volume");
        std::string bytes(size_t(x * y * z), '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 256);
        MorvaneTest::WriteFile(file("volume/" + name), bytes);
    }
    std::string volumeDescription(const std::string& raw, int x, int y, int z) {
        return description("resolution " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) +
                               "\nspacing 1 1 1\ndataformat uchar\ndata " + raw + "\n",
                           raw + ".info");
    }

    // The names of the ".xml" files of a folder below the working folder, sorted.
    Texts xmlFiles(const std::string& relative) const {
        Texts names;
        for (const auto& entry : std::filesystem::directory_iterator(folder() / relative)) {
            if (entry.path().extension() == ".xml") names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The text of a scene the user saved under the ray-casting quick start's
    // name: the template's with Fov 44, naming its geometry and data mapper as
    // `geometry` and `dataMapper` spell them.
    static std::string userScene(const std::string& geometry = "Default-RC-SceneGeometry.xml",
                                 const std::string& dataMapper = "Default-RC-DataMapper.xml") {
        std::string text = MorvaneTest::ReadFile("Resources/preset/Default-RC-Scene.xml");
        replace(text, "<Fov value=\"29\"/>", "<Fov value=\"44\"/>");
        replace(text, "\"Default-RC-SceneGeometry.xml\"", "\"" + geometry + "\"");
        replace(text, "\"Default-RC-DataMapper.xml\"", "\"" + dataMapper + "\"");
        return text;
    }
    static void replace(std::string& text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }

    // Writes `scene` and the user's own geometry (Contour scale 7) and data
    // mapper (GlobalDensityScale 5) under the ray-casting quick start's names.
    void writeUserDocuments(const std::string& scene) {
        std::string geometry = MorvaneTest::ReadFile("Resources/preset/Default-RC-SceneGeometry.xml");
        replace(geometry, "<Contour scale=\"4\"/>", "<Contour scale=\"7\"/>");
        std::string dataMapper = MorvaneTest::ReadFile("Resources/preset/Default-RC-DataMapper.xml");
        replace(dataMapper, "<GlobalDensityScale value=\"3\"/>", "<GlobalDensityScale value=\"5\"/>");
        MorvaneTest::WriteFile(file(workingCopy("RC", "Scene")), scene);
        MorvaneTest::WriteFile(file(workingCopy("RC", "SceneGeometry")), geometry);
        MorvaneTest::WriteFile(file(workingCopy("RC", "DataMapper")), dataMapper);
    }

    // Whether the scene document `name` of "Save/NewExamples" opens as the user
    // saved it: with its own Fov, the user's geometry and the user's data mapper.
    ::testing::AssertionResult opensAsSaved(const std::string& name) const {
        const std::shared_ptr<ScenePreset> scene = readScene(file("Save/NewExamples/" + name));
        if (!scene) return ::testing::AssertionFailure() << name << " does not load";
        const std::vector<SLTF_Preset>& functions = scene->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset;
        const float fov = scene->m_CameraPreset.Fov;
        const float contour = scene->m_MedicalVolumeDataPreset.ContourScale;
        const float density = functions.empty() ? 0.0f : functions[0].GlobalDensityScale;
        if (fov == 44.0f && contour == 7.0f && density == 5.0f) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " opens with Fov " << fov << ", Contour scale " << contour
                                             << ", GlobalDensityScale " << density;
    }

    // Empties "Save/NewExamples" (its record too).
    void emptyExamples() {
        std::filesystem::remove_all(file("Save/NewExamples"));
        std::filesystem::create_directories(file("Save/NewExamples"));
    }
};

// Each action asks its own question; cancelling leaves the start folders, the
// working copies and the windows as they were; a choice moves the start folder
// to the chosen file's folder.
TEST_F(QuickStartTest, DialogsAndTheirStartFolders) {
    InitialMainWindow& w = *launcher;
    struct Case {
        QAction* action;
        std::string caption;
        std::string filter;
        QString InitialMainWindow::*startFolder;
        std::string start;
    };
    const Case cases[] = {
        // The scene dialogs start where the quick starts and the display window save.
        {w.m_RunSceneXmlAction, "Open XML File", "XML files (*.xml)", &InitialMainWindow::m_SceneDir,
         "Save/NewExamples/"},
        {w.m_RunSceneJsonAction, "Open Json File", "Json files (*.json)", &InitialMainWindow::m_SceneJsonDir,
         "Save/Output/"},
        {w.m_RunRC_DicomAction, "Choosing DICOM file", "DICOM Files (*.[dD][cC][mM]);;All Files (*)",
         &InitialMainWindow::m_DicomDir, "Resources/"},
        {w.m_RunNS_DicomAction, "Choosing DICOM file", "DICOM Files (*.[dD][cC][mM]);;All Files (*)",
         &InitialMainWindow::m_DicomDir, "Resources/"},
        {w.m_RunRC_RawAction, "Open Info File", "Volume files (*.info)", &InitialMainWindow::m_InfoDir, "Resources/"},
        {w.m_RunNS_RawAction, "Open Info File", "Volume files (*.info)", &InitialMainWindow::m_InfoDir, "Resources/"},
    };
    const std::string elsewhere = std::filesystem::canonical(folder()).string() + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    for (const Case& c : cases) {
        dialogs.asked.clear();
        choose(c.action, "");
        ASSERT_EQ(dialogs.asked.size(), 1u) << c.caption;
        EXPECT_EQ(dialogs.asked[0].caption, c.caption);
        EXPECT_EQ(dialogs.asked[0].filter, c.filter) << c.caption;
        EXPECT_EQ(dialogs.asked[0].directory, c.start) << c.caption;
        EXPECT_EQ((w.*c.startFolder).toStdString(), c.start) << c.caption;
        EXPECT_EQ(errorsOf(log), Texts{}) << c.caption;
    }
    EXPECT_TRUE(std::filesystem::is_empty(file("Save/NewExamples")));
    EXPECT_FALSE(w.m_DisplayMainWindow.open);

    // The DICOM filter shows ".dcm" files in any letter case, as the reader takes
    // them, also where file names are matched with case (the first filter's
    // patterns, matched as the dialog matches them).
    const std::string filter = cases[2].filter;
    const QStringList patterns = QString::fromStdString(filter.substr(filter.find('(') + 1, filter.find(')') - filter.find('(') - 1))
                                     .split(QLatin1Char(' '));
    for (const char* name : {"a.dcm", "b.DCM", "c.Dcm", "d.txt", "e.dcm.txt"}) MorvaneTest::WriteFile(elsewhere + "/" + name, "");
    EXPECT_EQ(QDir(QString::fromStdString(elsewhere)).entryList(patterns, QDir::Files | QDir::CaseSensitive, QDir::Name),
              (QStringList{"a.dcm", "b.DCM", "c.Dcm"}));

    // A chosen file moves the start folder, even when the action then stops.
    choose(w.m_RunRC_DicomAction, elsewhere + "/one.dcm");
    EXPECT_EQ(w.m_DicomDir.toStdString(), elsewhere);
    choose(w.m_RunNS_RawAction, elsewhere + "/missing.info");
    EXPECT_EQ(w.m_InfoDir.toStdString(), elsewhere);
    choose(w.m_RunSceneJsonAction, elsewhere + "/missing.json");
    EXPECT_EQ(w.m_SceneJsonDir.toStdString(), elsewhere);
    EXPECT_EQ(w.m_SceneDir.toStdString(), "Save/NewExamples/");
    choose(w.m_RunSceneXmlAction, elsewhere + "/missing.xml");
    EXPECT_EQ(w.m_SceneDir.toStdString(), elsewhere);
}

// The series reader decides what a folder holds: at least three slices are
// needed before anything is copied, a file of several frames giving one slice
// per frame (with or without a position of its own), and folders, other files and
// the suffix's letter case count as the reader takes them.
TEST_F(QuickStartTest, DicomFolderNeedsASeriesOfThreeSlices) {
    MORVANE_REQUIRE_SHARED_DATA();
    const auto tooFew = [](const std::string& found) {
        return "The number of Dcm slices is too small to call the renderer: " + found + " found, at least 3 needed";
    };
    const std::string two = dicomFolder("two", 2, {"notes.txt", "more.dcm/"});
    std::vector<std::string> ge;
    ListFilesWithSuffix(MorvaneTest::SharedData("ct_ge_head_tilt"), ge, ".dcm", 0);
    std::sort(ge.begin(), ge.end());
    ASSERT_EQ(ge.size(), 28u);
    const std::string one = (std::filesystem::canonical(folder()) / "one").string();
    std::filesystem::create_directories(one);
    std::filesystem::create_symlink(ge[0], one + "/01.dcm");
    struct TooFew {
        std::string chosen;
        std::string found;
    };
    for (const TooFew& c : {TooFew{two + "/vhm.1010.dcm", "2 slices"}, TooFew{one + "/01.dcm", "1 slice"}}) {
        SCOPED_TRACE(c.chosen);
        const std::string& chosen = c.chosen;
        const std::string message = tooFew(c.found);
        choose(launcher->m_RunRC_DicomAction, chosen);
        EXPECT_EQ(errorsOf(log), Texts{message});
        EXPECT_EQ(shown, Texts{"MorvaneGUI::ErrorMessageBox Load Error: Unable to load " +
                               chosen.substr(0, chosen.rfind('/')) + ".\n\n" + message});
        EXPECT_EQ(opened, "");
        EXPECT_TRUE(std::filesystem::is_empty(file("Save/NewExamples")));
    }

    const std::string enough = dicomFolder("three", 2, {});
    std::filesystem::create_symlink(MorvaneTest::SharedData("ct_vhp_male_head_jpegll/vhm.1012.dcm"), enough + "/THIRD.DCM");
    choose(launcher->m_RunRC_DicomAction, enough + "/THIRD.DCM");
    EXPECT_EQ(errorsOf(log), Texts{});
    EXPECT_EQ(shown, Texts{});
    EXPECT_EQ(opened, file(workingCopy("RC", "Scene")));

    // The GE series as one file of 28 frames opens as the 28 files do: placed
    // where its frames lie (55 planes on a grid of 512 x 611), or, without a
    // position per frame, as the 28 slices in their stored order.
    struct Case {
        const char* name;
        bool framePositions;
        size_t voxels;
    };
    const Case cases[] = {{"positioned frames", true, size_t{512} * 611 * 55},
                          {"frames without positions", false, size_t{512} * 512 * 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string frames = (std::filesystem::canonical(folder()) / c.name).string();
        std::filesystem::create_directories(frames);
        ASSERT_TRUE(MorvaneTest::WriteMultiFrame(ge, frames + "/series.dcm", c.framePositions));
        size_t loaded = 0;
        choose(launcher->m_RunNS_DicomAction, frames + "/series.dcm", [&](DisplayMainWindow& window) {
            ASSERT_TRUE(window.m_Scene_morvane);
            const uint3 r = window.m_Scene_morvane->m_Volume.m_VolumeInfo.m_Resolution;
            loaded = size_t{r.x} * r.y * r.z;
        });
        EXPECT_EQ(shown, Texts{});
        EXPECT_EQ(opened, file(workingCopy("NS", "Scene")));
        EXPECT_EQ(loaded, c.voxels);
        EXPECT_NE(log.text.find(c.framePositions ? "resampled from 28 slices onto 55 slices"
                                                 : "they keep the order of the file list"),
                  std::string::npos);
    }
}

// The DICOM quick start of either kind: the three working copies side by side,
// the scene saved again as one document with the series as its only volume.
TEST_F(QuickStartTest, DicomQuickStartSavesTheSceneAroundTheSeries) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::string series = dicomFolder("series", 3);
    struct Case {
        QAction* action;
        std::string kind;
        int32_t renderer;
    };
    const Case cases[] = {{launcher->m_RunRC_DicomAction, "RC", VisualizerType::RayCasting},
                          {launcher->m_RunNS_DicomAction, "NS", VisualizerType::NullScattering}};
    for (const Case& c : cases) {
        choose(c.action, series + "/vhm.1011.dcm");
        EXPECT_EQ(errorsOf(log), Texts{}) << c.kind;
        EXPECT_EQ(opened, file(workingCopy(c.kind, "Scene")));
        for (const char* part : {"SceneGeometry", "DataMapper"}) {
            EXPECT_EQ(MorvaneTest::ReadFile(file(workingCopy(c.kind, part))),
                      MorvaneTest::ReadFile("Resources/preset/Default-" + c.kind + "-" + part + ".xml"))
                << c.kind << " " << part;
        }
        const std::string scene = MorvaneTest::ReadFile(file(workingCopy(c.kind, "Scene")));
        EXPECT_EQ(scene.find("GeometryFileName"), std::string::npos) << "geometry not inline";
        EXPECT_EQ(scene.find("DataMapperFileName"), std::string::npos) << "data mapper not inline";

        const std::shared_ptr<ScenePreset> saved = readScene(file(workingCopy(c.kind, "Scene")));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->m_VisualizerPreset.VisualizerType, c.renderer);
        EXPECT_EQ(saved->m_DataMapperPreset.DataMapperMode, DataMapperMode::DM_Mode_CLTF);
        const MedicalVolumeDataPreset& volume = saved->m_MedicalVolumeDataPreset;
        EXPECT_FLOAT_EQ(volume.SpacingScale, 0.1f);
        ASSERT_EQ(volume.DataFiles.size(), 1u) << c.kind;
        const VolumeFile& entry = volume.DataFiles[0];
        EXPECT_EQ(entry.volumeType, VolumeType::Intensity);
        EXPECT_EQ(entry.interpolation, InterpolationType::TriLinear);
        EXPECT_EQ(entry.dataFormat, DataFormat::None);
        EXPECT_EQ(entry.fileType, VolumeFileType::dcms);
        EXPECT_EQ(entry.pathType, PathType::Absolute);
        EXPECT_EQ(entry.fileDir, series + "/");
        EXPECT_EQ(entry.filePath, "");
        // The scene passes the check the display window runs.
        bool inspected = false;
        const MorvaneTest::CapturedLog check = MorvaneTest::CaptureLog([&] { inspected = saved->Inspect(); });
        EXPECT_TRUE(inspected) << c.kind << check.text;
    }
}

// "Save Scene XML" in a quick start's window writes the working copy; the next
// quick start of that kind keeps it under a numbered name, says so, and the kept
// scene opens as it was saved. A quick start over its own untouched files moves
// nothing.
TEST_F(QuickStartTest, SavedQuickStartSceneIsKeptUnderANumberedName) {
    writeVolume("first.raw", 4, 4, 8);
    writeVolume("second.raw", 8, 8, 8);
    const std::string scene = file(workingCopy("RC", "Scene"));
    const std::string kept = file("Save/NewExamples/Default-RC-Scene-1.xml");

    choose(launcher->m_RunRC_RawAction, volumeDescription("first.raw", 4, 4, 8), [&](DisplayMainWindow& window) {
        ScenePreset& preset = *window.m_ParserScene.scenePreset;
        WithEditLock(preset, [&] { preset.m_CameraPreset.Fov = 33.0f; });
        dialogs.boxes.clear();
        window.SaveAll();
        EXPECT_EQ(dialogs.boxes, Texts{"MorvaneGUI::InfoMessageBox Save Info: Successfully saved the Scene.\n" + scene});
    });
    ASSERT_EQ(opened, scene) << log.text;
    const std::string saved = MorvaneTest::ReadFile(scene);

    choose(launcher->m_RunRC_RawAction, volumeDescription("second.raw", 8, 8, 8));
    EXPECT_EQ(errorsOf(log), Texts{});
    EXPECT_EQ(shown, Texts{"MorvaneGUI::InfoMessageBox Scene Files Kept: Saved files in " + file("Save/NewExamples") +
                           " that would have been replaced were moved to new names:\n\n"
                           "Default-RC-Scene.xml \u2192 Default-RC-Scene-1.xml"});
    EXPECT_EQ(opened, scene);
    EXPECT_EQ(MorvaneTest::ReadFile(kept), saved);
    EXPECT_EQ(readScene(scene)->m_MedicalVolumeDataPreset.Resolution.x, 8u) << "the new quick start's scene";
    // The scene stands inline: the launcher's geometry and data-mapper copies
    // were replaced, not kept.
    EXPECT_EQ(xmlFiles("Save/NewExamples"), (Texts{"Default-RC-DataMapper.xml", "Default-RC-Scene-1.xml",
                                                   "Default-RC-Scene.xml", "Default-RC-SceneGeometry.xml"}));

    choose(launcher->m_RunSceneXmlAction, kept, [&](DisplayMainWindow& window) {
        ASSERT_TRUE(window.sceneReady());
        const ScenePreset& preset = *window.m_ParserScene.scenePreset;
        EXPECT_EQ(preset.m_CameraPreset.Fov, 33.0f);
        ASSERT_EQ(preset.m_MedicalVolumeDataPreset.DataFiles.size(), 1u);
        EXPECT_EQ(preset.m_MedicalVolumeDataPreset.DataFiles[0].filePath, volumeFolder() + "/first.raw");
    });
    EXPECT_EQ(opened, kept);

    // Untouched since the quick start wrote them: replaced, nothing moved.
    choose(launcher->m_RunRC_RawAction, volumeDescription("first.raw", 4, 4, 8));
    EXPECT_EQ(shown, Texts{});
    EXPECT_EQ(opened, scene);
    EXPECT_EQ(readScene(scene)->m_MedicalVolumeDataPreset.Resolution.x, 4u);
    EXPECT_EQ(xmlFiles("Save/NewExamples"), (Texts{"Default-RC-DataMapper.xml", "Default-RC-Scene-1.xml",
                                                   "Default-RC-Scene.xml", "Default-RC-SceneGeometry.xml"}));
}

// Which files a quick start moves aside: each file the launcher did not write
// (an edited document alone, a scene saved again even with the same text, all
// three when the record is gone), and with a
// scene document that names its geometry and data mapper, those two, whoever
// wrote them; the kept scene then names them by their new names. Files moved
// together share the first number free for all three names.
TEST_F(QuickStartTest, OnlyFilesTheLauncherWroteAreReplaced) {
    // The volume is not there: the scene is written and no window opens (a box
    // says why, after the box of the kept files).
    const std::string info = volumeDescription("missing.raw", 4, 4, 4);
    const auto numbered = [](const std::string& part, int number) {
        return "Default-NS-" + part + "-" + std::to_string(number) + ".xml";
    };
    const std::string templateScene = MorvaneTest::ReadFile("Resources/preset/Default-NS-Scene.xml");
    struct Case {
        const char* name;
        std::function<void()> touch;  // after a quick start, before the next
        Texts moved;                  // the parts moved, in the box's order
        int number;
        bool rewritten = false;       // the kept scene names the kept documents
    };
    const Case cases[] = {
        {"an edited data mapper", [&] { MorvaneTest::WriteFile(file(workingCopy("NS", "DataMapper")), "<DataMapper/>"); },
         {"DataMapper"}, 1},
        // "Save Scene XML" of an unchanged scene writes the same text again.
        {"a scene saved again unchanged",
         [&] {
             const std::string path = file(workingCopy("NS", "Scene"));
             MorvaneTest::WriteFile(path, MorvaneTest::ReadFile(path));
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
         },
         {"Scene"}, 2},
        {"a saved scene naming its documents",
         [&] {
             std::string text = templateScene;
             const std::string fov = "<Fov value=\"";
             ASSERT_NE(text.find(fov), std::string::npos);
             const size_t value = text.find(fov) + fov.size();
             text.replace(value, text.find('"', value) - value, "44");
             MorvaneTest::WriteFile(file(workingCopy("NS", "Scene")), text);
         },
         {"Scene", "SceneGeometry", "DataMapper"}, 3, true},
        {"files older than the record", [&] { std::filesystem::remove(file("Save/NewExamples/.launcher-files")); },
         {"Scene", "SceneGeometry", "DataMapper"}, 4},
    };
    choose(launcher->m_RunNS_RawAction, info);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.touch();
        std::vector<std::string> before;
        for (const std::string& part : c.moved) before.push_back(MorvaneTest::ReadFile(file(workingCopy("NS", part))));
        choose(launcher->m_RunNS_RawAction, info);
        EXPECT_EQ(errorsOf(log), Texts{});
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].rfind("MorvaneGUI::InfoMessageBox Scene Files Kept: ", 0), 0u) << shown[0];
        std::string list;
        for (const std::string& part : c.moved) {
            list += "\nDefault-NS-" + part + ".xml \u2192 " + numbered(part, c.number);
        }
        EXPECT_EQ(shown[0].substr(shown[0].find(":\n") + 2), list);
        for (size_t i = 0; i < c.moved.size(); ++i) {
            const std::string kept = MorvaneTest::ReadFile(file("Save/NewExamples/" + numbered(c.moved[i], c.number)));
            if (c.rewritten && c.moved[i] == "Scene") {
                EXPECT_NE(kept.find("\"" + numbered("SceneGeometry", c.number) + "\""), std::string::npos) << kept;
            } else {
                EXPECT_EQ(kept, before[i]) << c.moved[i];
            }
        }
    }

    // The scene kept with its documents reads them under their new names.
    ParserScene parser;
    parser.sceneFilePath = QString::fromStdString(file("Save/NewExamples/" + numbered("Scene", 3)));
    bool loaded = false;
    const MorvaneTest::CapturedLog load = MorvaneTest::CaptureLog([&] { loaded = parser.loadSceneXml(); });
    ASSERT_TRUE(loaded) << load.text;
    EXPECT_EQ(parser.geometryFileName.toStdString(), numbered("SceneGeometry", 3));
    EXPECT_EQ(parser.dataMapperFileName.toStdString(), numbered("DataMapper", 3));
    EXPECT_EQ(parser.scenePreset->m_CameraPreset.Fov, 44.0f);
}

// A kept scene names its documents in whatever spelling the scene reader
// follows to them, from the scene's folder: each spelling is rewritten to the
// document's new name, and the kept scene opens the user's own geometry and
// data mapper, not the quick start's fresh ones.
TEST_F(QuickStartTest, KeptSceneNamesItsDocumentsInAnySpelling) {
    const std::string info = volumeDescription("missing.raw", 4, 4, 4);
    struct Case {
        std::string geometry;
        std::string dataMapper;
    };
    const Case cases[] = {
        {"../NewExamples/Default-RC-SceneGeometry.xml", "./Default-RC-DataMapper.xml"},
        {"./Default-RC-SceneGeometry.xml", "../NewExamples/./Default-RC-DataMapper.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        emptyExamples();
        writeUserDocuments(userScene(c.geometry, c.dataMapper));
        choose(launcher->m_RunRC_RawAction, info);
        EXPECT_EQ(errorsOf(log), Texts{});
        EXPECT_TRUE(opensAsSaved("Default-RC-Scene-1.xml"));
        const std::string kept = MorvaneTest::ReadFile(file("Save/NewExamples/Default-RC-Scene-1.xml"));
        EXPECT_NE(kept.find("<GeometryFileName value=\"Default-RC-SceneGeometry-1.xml\"/>"), std::string::npos) << kept;
        EXPECT_NE(kept.find("<DataMapperFileName value=\"Default-RC-DataMapper-1.xml\"/>"), std::string::npos) << kept;
    }
}

namespace {

struct ScopedWorkingCopyFault {
    explicit ScopedWorkingCopyFault(WorkingCopyFault fault) { setWorkingCopyFault(std::move(fault)); }
    ~ScopedWorkingCopyFault() { setWorkingCopyFault(nullptr); }
};

// A step of a move-aside as a text: its kind and the name it makes or removes.
std::string stepText(WorkingCopyStep step, const QString& path) {
    const char* kind = step == WorkingCopyStep::HardLink     ? "hard link"
                       : step == WorkingCopyStep::Copy       ? "copy"
                       : step == WorkingCopyStep::CopyLink   ? "copy link"
                       : step == WorkingCopyStep::WriteScene ? "write scene"
                                                             : "remove";
    return std::string(kind) + " " + QFileInfo(path).fileName().toStdString();
}

}  // namespace

// A move-aside gives the documents their new names beside the old ones, then
// writes the rewritten scene under its new name, and only then removes the old
// names, the scene's first. Whichever step fails, every scene left in the folder
// opens the user's geometry and data mapper and the quick start stops; a
// failure before the old names go leaves nothing of the move behind. A hard link
// the file system refuses is made a copy; a document that is a link is
// duplicated as a link.
TEST_F(QuickStartTest, EveryStepOfAMoveAsideCanFail) {
    const std::string info = volumeDescription("missing.raw", 4, 4, 4);
    const std::string outside = file("elsewhere/geometry.xml");
    std::filesystem::create_directories(file("elsewhere"));
    // The user's files, the geometry a link to a file outside the folder when `linked`.
    const auto userFiles = [&](bool linked) {
        emptyExamples();
        writeUserDocuments(userScene());
        if (!linked) return;
        const std::string geometry = file(workingCopy("RC", "SceneGeometry"));
        std::filesystem::rename(geometry, outside);
        std::filesystem::create_symlink(outside, geometry);
    };

    Texts steps;
    userFiles(false);
    {
        const ScopedWorkingCopyFault record([&](WorkingCopyStep step, const QString& path) {
            steps.push_back(stepText(step, path));
            return false;
        });
        choose(launcher->m_RunRC_RawAction, info);
    }
    EXPECT_EQ(steps, (Texts{"hard link Default-RC-SceneGeometry-1.xml", "hard link Default-RC-DataMapper-1.xml",
                            "write scene Default-RC-Scene-1.xml", "remove Default-RC-Scene.xml",
                            "remove Default-RC-SceneGeometry.xml", "remove Default-RC-DataMapper.xml"}));
    EXPECT_TRUE(opensAsSaved("Default-RC-Scene-1.xml"));

    const Texts originals{"Default-RC-DataMapper.xml", "Default-RC-Scene.xml", "Default-RC-SceneGeometry.xml"};
    const Texts all{"Default-RC-DataMapper-1.xml", "Default-RC-DataMapper.xml", "Default-RC-Scene-1.xml",
                    "Default-RC-Scene.xml", "Default-RC-SceneGeometry-1.xml", "Default-RC-SceneGeometry.xml"};
    struct Case {
        const char* name;
        bool linked;
        Texts failing;  // the steps that fail
        bool stops;     // after the clearing line; else the quick start goes on
        Texts left;     // the folder's documents afterwards
    };
    const Case cases[] = {
        {"no hard link, a copy", false, {"hard link Default-RC-SceneGeometry-1.xml"}, false, all},
        {"geometry not duplicated", false,
         {"hard link Default-RC-SceneGeometry-1.xml", "copy Default-RC-SceneGeometry-1.xml"}, true, originals},
        {"data mapper not duplicated", false,
         {"hard link Default-RC-DataMapper-1.xml", "copy Default-RC-DataMapper-1.xml"}, true, originals},
        {"linked geometry not duplicated", true, {"copy link Default-RC-SceneGeometry-1.xml"}, true, originals},
        {"scene not written", false, {"write scene Default-RC-Scene-1.xml"}, true, originals},
        {"old scene not removed", false, {"remove Default-RC-Scene.xml"}, true, all},
        {"old geometry not removed", false, {"remove Default-RC-SceneGeometry.xml"}, true,
         {"Default-RC-DataMapper-1.xml", "Default-RC-DataMapper.xml", "Default-RC-Scene-1.xml",
          "Default-RC-SceneGeometry-1.xml", "Default-RC-SceneGeometry.xml"}},
        {"old data mapper not removed", false, {"remove Default-RC-DataMapper.xml"}, true,
         {"Default-RC-DataMapper-1.xml", "Default-RC-DataMapper.xml", "Default-RC-Scene-1.xml",
          "Default-RC-SceneGeometry-1.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        userFiles(c.linked);
        const std::string outsideText = c.linked ? MorvaneTest::ReadFile(outside) : "";
        {
            const ScopedWorkingCopyFault fail([&](WorkingCopyStep step, const QString& path) {
                const std::string text = stepText(step, path);
                return std::find(c.failing.begin(), c.failing.end(), text) != c.failing.end();
            });
            choose(launcher->m_RunRC_RawAction, info);
        }
        const Texts clearing{"Unable to clear existing scene files, please manually clear"};
        EXPECT_EQ(errorsOf(log), c.stops ? clearing : Texts{});
        EXPECT_EQ(xmlFiles("Save/NewExamples"), c.left);
        // Every scene left opens as saved (the one at the fixed name is the new
        // quick start's when it went on).
        int scenes = 0;
        for (const std::string& name : c.left) {
            if (name.rfind("Default-RC-Scene", 0) != 0 || name.rfind("Default-RC-SceneGeometry", 0) == 0) continue;
            if (!c.stops && name == "Default-RC-Scene.xml") continue;
            EXPECT_TRUE(opensAsSaved(name));
            ++scenes;
        }
        EXPECT_GE(scenes, 1);
        if (c.linked) {
            EXPECT_EQ(MorvaneTest::ReadFile(outside), outsideText);
        }
    }
}

// A link is never written through. A saved scene that is a link to a file
// outside the folder is kept rewritten as a file of its own (the link goes), or
// unchanged as a link to the same file; the file it leads to stays byte for
// byte. A link that leads nowhere keeps its numbered name taken, and one at a
// fixed name is removed, not written through.
TEST_F(QuickStartTest, LinksAreNeverWrittenThrough) {
    const std::string info = volumeDescription("missing.raw", 4, 4, 4);
    choose(launcher->m_RunRC_RawAction, info);
    // The quick start's scene, geometry and data mapper inline, saved again with a change.
    const std::string inlineScene = MorvaneTest::ReadFile(file(workingCopy("RC", "Scene"))) + "<!-- saved -->\n";
    std::filesystem::create_directories(file("elsewhere"));
    struct Case {
        const char* name;
        std::string scene;
        bool rewritten;  // it names its documents, which move with it
    };
    const Case cases[] = {{"naming its documents", userScene(), true}, {"inline", inlineScene, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyExamples();
        writeUserDocuments(c.scene);
        const std::string scene = file(workingCopy("RC", "Scene"));
        const std::string outside = file(std::string("elsewhere/") + c.name + ".xml");
        std::filesystem::rename(scene, outside);
        std::filesystem::create_symlink(outside, scene);
        const std::string ghost = file("elsewhere/ghost.xml");
        std::filesystem::create_symlink(ghost, file("Save/NewExamples/Default-RC-Scene-1.xml"));
        if (!c.rewritten) {
            // The inline scene names no data mapper: the fixed name holds a link to nothing.
            std::filesystem::remove(file(workingCopy("RC", "DataMapper")));
            std::filesystem::create_symlink(ghost, file(workingCopy("RC", "DataMapper")));
        }

        choose(launcher->m_RunRC_RawAction, info);
        EXPECT_EQ(errorsOf(log), Texts{});
        EXPECT_EQ(MorvaneTest::ReadFile(outside), c.scene);
        EXPECT_FALSE(std::filesystem::exists(ghost));
        std::error_code notALink;
        EXPECT_EQ(std::filesystem::read_symlink(file("Save/NewExamples/Default-RC-Scene-1.xml"), notALink).string(),
                  ghost);
        const std::string kept = file("Save/NewExamples/Default-RC-Scene-2.xml");
        if (c.rewritten) {
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(kept)));
            EXPECT_TRUE(opensAsSaved("Default-RC-Scene-2.xml"));
        } else {
            ASSERT_TRUE(std::filesystem::is_symlink(kept));
            EXPECT_EQ(std::filesystem::read_symlink(kept).string(), outside);
        }
        for (const char* part : kParts) {
            const std::filesystem::file_status copy = std::filesystem::symlink_status(file(workingCopy("RC", part)));
            EXPECT_TRUE(std::filesystem::is_regular_file(copy)) << part;
        }
    }
}

// A scene saved in ISO-8859-1 reads back with the same letters once it is kept
// and rewritten.
TEST_F(QuickStartTest, KeptSceneKeepsItsLettersInAnyEncoding) {
    std::string scene = userScene();
    replace(scene, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    replace(scene, "<!-- Quick-start scene", "<!-- Dr. M\xfcller's scene");
    replace(scene, "<Scene>", "<Scene author=\"Dr. M\xfcller\">");
    writeUserDocuments(scene);
    choose(launcher->m_RunRC_RawAction, volumeDescription("missing.raw", 4, 4, 4));
    EXPECT_EQ(errorsOf(log), Texts{});
    EXPECT_TRUE(opensAsSaved("Default-RC-Scene-1.xml"));

    QFile kept(QString::fromStdString(file("Save/NewExamples/Default-RC-Scene-1.xml")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(readXmlDocument(kept, document));
    const QString name = QStringLiteral("Dr. M\u00fcller");
    EXPECT_EQ(document.documentElement().attribute(QStringLiteral("author")).toStdString(), name.toStdString());
    QString comment;
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isComment()) comment = node.toComment().data();
    }
    EXPECT_TRUE(comment.contains(name + QStringLiteral("'s scene"))) << comment.toStdString();
}

// The other scenes of the folder that name a moved document by its old name,
// in any spelling, are left as they are and named in the box with the name the
// user's document now has.
TEST_F(QuickStartTest, OtherScenesNamingAMovedDocumentAreListed) {
    writeUserDocuments(userScene());
    const std::string examples = file("Save/NewExamples") + "/";
    const std::vector<std::pair<std::string, std::string>> others = {
        {"MyScene.xml", userScene()},
        {"Another.xml", userScene("../NewExamples/Default-RC-SceneGeometry.xml", "Elsewhere-DataMapper.xml")},
        {"Unrelated.xml", userScene("Elsewhere-SceneGeometry.xml", "Elsewhere-DataMapper.xml")},
    };
    for (const auto& [name, text] : others) MorvaneTest::WriteFile(examples + name, text);

    choose(launcher->m_RunRC_RawAction, volumeDescription("missing.raw", 4, 4, 4));
    EXPECT_EQ(errorsOf(log), Texts{});
    ASSERT_EQ(shown.size(), 2u);
    const auto stillNames = [](const std::string& scene, const std::string& part) {
        return "\n" + scene + " still names Default-RC-" + part +
               ".xml, which will hold the new quick start's document; your saved version is now Default-RC-" + part +
               "-1.xml.";
    };
    EXPECT_EQ(shown[0], "MorvaneGUI::InfoMessageBox Scene Files Kept: Saved files in " + file("Save/NewExamples") +
                            " that would have been replaced were moved to new names:\n\n"
                            "Default-RC-Scene.xml \u2192 Default-RC-Scene-1.xml\n"
                            "Default-RC-SceneGeometry.xml \u2192 Default-RC-SceneGeometry-1.xml\n"
                            "Default-RC-DataMapper.xml \u2192 Default-RC-DataMapper-1.xml\n\n"
                            "These other scenes were left as they are and will open the new files:\n" +
                            stillNames("Another.xml", "SceneGeometry") + stillNames("MyScene.xml", "SceneGeometry") +
                            stillNames("MyScene.xml", "DataMapper"));
    for (const auto& [name, text] : others) EXPECT_EQ(MorvaneTest::ReadFile(examples + name), text) << name;
}

// A description the raw quick start refuses ends it before the working copies
// are touched: a scene the user saved under the quick start's name stays where
// it is, no window opens, and the only box is the refusal's, with the error
// lines of the description's faults. A description is refused when it cannot
// be opened, when a value is not the number its tag expects, when a format
// word names no data format, and when it gives no volume: no data file (no
// tag, or one with no name after it; likewise for a mask it takes), no
// resolution or a resolution without voxels.
TEST_F(QuickStartTest, RefusedDescriptionLeavesTheWorkingCopiesAlone) {
    std::filesystem::create_directories(folder() / "volume");
    const std::string volume = volumeFolder();
    // Paths that no user can open as a file: a folder, and a link to nothing.
    std::filesystem::create_directories(volume + "/folder.info");
    std::filesystem::create_symlink(volume + "/gone.info", volume + "/dangling.info");
    const auto in = [&](const std::string& name) { return " in volume data file [" + volume + "/" + name + "]."; };
    struct Case {
        const char* name;
        std::string info;
        Texts reasons;  // the box's lines after its first, and the log's error lines
    };
    const Case cases[] = {
        {"a value that is no number",
         description("resolution 4 4 x\nspacing 1 1 1\ndataformat uchar\ndata a.raw\n", "unreadable.info"),
         {"Unable to read the values of tag [resolution]" + in("unreadable.info")}},
        {"an unknown data format",
         description("resolution 4 4 4\nspacing 1 1 1\ndataformat int16\ndata a.raw\n", "int16.info"),
         {"Unknown data format [int16] of tag [dataformat] in volume data file [" + volume +
          "/int16.info]; the accepted names are UChar, Char, UShort, Short, UInt, Int and Float, in any letter case."}},
        {"a folder", volume + "/folder.info", {"Unable to open volume data file [" + volume + "/folder.info]."}},
        {"a link to nothing", volume + "/dangling.info",
         {"Unable to open volume data file [" + volume + "/dangling.info]."}},
        {"no data tag", description("resolution 4 4 4\nspacing 1 1 1\ndataformat uchar\n", "nodata.info"),
         {"Missing tag [data]" + in("nodata.info")}},
        // The faults found before the refusal are given with it.
        {"no resolution tag",
         description("window 40 400\nspacing 1 1 1\ndataformat uchar\ndata a.raw\n", "nosize.info"),
         {"Unknown tag [window]" + in("nosize.info"), "Missing tag [resolution]" + in("nosize.info")}},
        {"an empty description", description("", "empty.info"),
         {"Missing tag [resolution]" + in("empty.info"), "Missing tag [data]" + in("empty.info")}},
        {"a zero in the resolution",
         description("Resolution 4 0 4\nspacing 1 1 1\ndataformat uchar\ndata a.raw\n", "zero.info"),
         {"No voxels in resolution [4 0 4] of tag [Resolution]" + in("zero.info")}},
        // Blanks after the tag name no file; the next line is still read.
        {"a data tag with blanks only",
         description("spacing 1 1 1\ndataformat uchar\ndata \t \r\nresolution 4 4 4\n", "blankdata.info"),
         {"No file name in tag [data]" + in("blankdata.info")}},
        {"a data tag ending the file", description("resolution 4 4 4\ndataformat uchar\nData", "lastdata.info"),
         {"No file name in tag [Data]" + in("lastdata.info")}},
        // A mask taken (two mask tags) needs its file name as much.
        {"a mask tag with blanks only",
         description("resolution 4 4 4\ndataformat uchar\ndata a.raw\nmaskformat uchar\nMask  \n", "blankmask.info"),
         {"No file name in tag [Mask]" + in("blankmask.info")}},
        {"a mask format given twice and no mask tag",
         description("resolution 4 4 4\ndataformat uchar\ndata a.raw\nmaskformat uchar\nmaskformat uchar\n",
                     "nomask.info"),
         {"Missing tag [mask]" + in("nomask.info")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyExamples();
        writeUserDocuments(userScene());
        Texts saved;
        for (const char* part : kParts) saved.push_back(MorvaneTest::ReadFile(file(workingCopy("RC", part))));
        choose(launcher->m_RunRC_RawAction, c.info);
        std::string box = "MorvaneGUI::ErrorMessageBox Load Error: Unable to load " + c.info + ".\n";
        for (const std::string& reason : c.reasons) box += "\n" + reason;
        EXPECT_EQ(shown, Texts{box});
        EXPECT_EQ(errorsOf(log), c.reasons);
        EXPECT_EQ(opened, "");
        EXPECT_EQ(xmlFiles("Save/NewExamples"),
                  (Texts{"Default-RC-DataMapper.xml", "Default-RC-Scene.xml", "Default-RC-SceneGeometry.xml"}));
        for (size_t i = 0; i < saved.size(); ++i) {
            const bool kept = MorvaneTest::ReadFile(file(workingCopy("RC", kParts[i]))) == saved[i];
            EXPECT_TRUE(kept) << kParts[i] << " was rewritten";
        }
    }
}

// Each step's failure is its own line and ends the action; copies already made stay.
TEST_F(QuickStartTest, ClearingThatFailsStopsTheQuickStart) {
    const std::string info = description("resolution 4 4 4\nspacing 1 1 1\ndataformat uchar\ndata a.raw\n");
    // A folder that is not empty cannot be removed like a file.
    std::filesystem::create_directories(file(workingCopy("NS", "SceneGeometry")) + "/inside");
    MorvaneTest::WriteFile(file(workingCopy("NS", "Scene")), "old");
    choose(launcher->m_RunNS_RawAction, info);
    EXPECT_EQ(errorsOf(log), Texts{"Unable to clear existing scene files, please manually clear"});
    EXPECT_EQ(opened, "");
    EXPECT_FALSE(std::filesystem::exists(file(workingCopy("NS", "Scene"))));
    EXPECT_FALSE(std::filesystem::exists(file(workingCopy("NS", "DataMapper"))));
}

TEST_F(QuickStartTest, LoadingThatFailsStopsTheQuickStart) {
    // The templates of the working folder's own Resources/: a scene document the
    // reader refuses.
    std::filesystem::remove(folder() / "Resources");
    std::filesystem::create_directories(folder() / "Resources" / "preset");
    for (const char* part : kParts) {
        MorvaneTest::WriteFile(file(std::string("Resources/preset/Default-RC-") + part + ".xml"), "<Scene><Oops/></Scene>");
    }
    choose(launcher->m_RunRC_RawAction, description("resolution 4 4 4\ndata a.raw\n"));
    // The reader's own line first, then the quick start's.
    EXPECT_EQ(errorsOf(log), (Texts{"Unwanted tag name while parsering Scene Xml: Oops",
                                    "Failed to load default scene, stop subsequent operations"}));
    EXPECT_EQ(opened, "");
    // The copies stay; the scene was not saved again.
    EXPECT_EQ(MorvaneTest::ReadFile(file(workingCopy("RC", "Scene"))), "<Scene><Oops/></Scene>");
}

class QuickStartWithoutTemplatesTest : public QuickStartTest {
protected:
    QuickStartWithoutTemplatesTest() : QuickStartTest(false) {}
};

TEST_F(QuickStartWithoutTemplatesTest, CopyingThatFailsStopsTheQuickStart) {
    const std::string info = description("resolution 4 4 4\ndata a.raw\n");
    for (QAction* action : {launcher->m_RunRC_RawAction, launcher->m_RunNS_RawAction}) {
        choose(action, info);
        EXPECT_EQ(errorsOf(log), Texts{"Unable to create default file for startup"}) << action->text().toStdString();
    }
    // Only the scene template there: its copy is made and stays.
    std::filesystem::create_directories(file("Resources/preset"));
    MorvaneTest::WriteFile(file("Resources/preset/Default-RC-Scene.xml"), "<Scene/>");
    choose(launcher->m_RunRC_RawAction, info);
    EXPECT_EQ(errorsOf(log), Texts{"Unable to create default file for startup"});
    EXPECT_EQ(MorvaneTest::ReadFile(file(workingCopy("RC", "Scene"))), "<Scene/>");
    EXPECT_FALSE(std::filesystem::exists(file(workingCopy("RC", "DataMapper"))));
}

// The raw quick start's volume description: what the saved scene's volume
// block holds for each description.
TEST_F(QuickStartTest, RawDescriptionRules) {
    struct Entry {
        int32_t type;
        int32_t format;
        int32_t interpolation;
        std::string file;  // below the description's folder
    };
    struct Case {
        const char* name;
        std::string text;
        uint3 resolution;
        float3 spacing;
        std::vector<Entry> entries;
        Texts errors;
    };
    const Entry head{VolumeType::Intensity, DataFormat::Short, InterpolationType::TriLinear, "head.raw"};
    const Entry mask{VolumeType::Mask1, DataFormat::UChar, InterpolationType::Nearest, "head-mask.raw"};
    std::filesystem::create_directories(folder() / "volume");
    const Case cases[] = {
        {"plain", "resolution 512 512 300\nspacing 0.7 0.7 1.0\ndataformat short\ndata head.raw\n", {512, 512, 300},
         {0.7f, 0.7f, 1.0f}, {head}, {}},
        {"with mask", "resolution 4 4 4\nspacing 1 2 3\ndataformat short\ndata head.raw\nmask head-mask.raw\nmaskformat uchar\n",
         {4, 4, 4}, {1, 2, 3}, {head, mask}, {}},
        {"mask format alone", "resolution 4 4 4\ndataformat short\ndata head.raw\nmaskformat uchar\n", {4, 4, 4},
         {0, 0, 0}, {head}, {}},
        {"any letter case, any order, CR LF",
         "DATA head.raw\r\nMaskFormat UCHAR\r\nSpacing 1 1 1\r\nDataFormat SHORT\r\nMASK head-mask.raw\r\nRESOLUTION 2 2 2\r\n",
         {2, 2, 2}, {1, 1, 1}, {head, mask}, {}},
        // One line for the tag and its values, naming both the tag and the file.
        {"unknown tag with numbers", "resolution 4 4 4\nwindow 40 400\ndataformat short\ndata head.raw\n", {4, 4, 4},
         {0, 0, 0}, {head}, {"Unknown tag [window] in volume data file [" + volumeFolder() + "/head.info]."}},
        {"last value wins", "resolution 1 1 1\ndataformat float\ndata old.raw\nresolution 3 4 5\ndataformat short\ndata head.raw\n",
         {3, 4, 5}, {0, 0, 0}, {head}, {}},
        {"a blank inside the name", "resolution 4 4 4\ndataformat short\ndata my head.raw\n", {4, 4, 4}, {0, 0, 0},
         {{VolumeType::Intensity, DataFormat::Short, InterpolationType::TriLinear, "my head.raw"}}, {}},
        // One mask tag takes no mask, so a mask line without a name refuses nothing.
        {"a lone mask tag without a name", "resolution 4 4 4\ndataformat short\ndata head.raw\nmask\n", {4, 4, 4},
         {0, 0, 0}, {head}, {}},
        // A missing format is the scene check's to report, with the names it accepts.
        {"no data format", "resolution 4 4 4\ndata head.raw\n", {4, 4, 4}, {0, 0, 0},
         {{VolumeType::Intensity, DataFormat::None, InterpolationType::TriLinear, "head.raw"}}, {}},
    };
    const std::shared_ptr<ScenePreset> templateScene = readScene("Resources/preset/Default-RC-Scene.xml");
    ASSERT_TRUE(templateScene);
    const size_t templateFunctions = templateScene->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.size();
    for (const Case& c : cases) {
        choose(launcher->m_RunRC_RawAction, description(c.text));
        EXPECT_EQ(errorsOf(log), c.errors) << c.name;
        // The files named do not exist: the scene is saved, but it does not load,
        // which a box says instead of an empty display window.
        EXPECT_EQ(opened, "") << c.name;
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(shown[0].rfind("MorvaneGUI::ErrorMessageBox Load Error: Unable to load " + volumeFolder() + "/head.info.", 0), 0u)
            << shown[0];
        EXPECT_EQ(infoLines(log.text), Texts{}) << c.name;
        const std::shared_ptr<ScenePreset> saved = readScene(file(workingCopy("RC", "Scene")));
        ASSERT_TRUE(saved) << c.name;
        const MedicalVolumeDataPreset& volume = saved->m_MedicalVolumeDataPreset;
        EXPECT_EQ(volume.Resolution.x, c.resolution.x) << c.name;
        EXPECT_EQ(volume.Resolution.y, c.resolution.y) << c.name;
        EXPECT_EQ(volume.Resolution.z, c.resolution.z) << c.name;
        EXPECT_FLOAT_EQ(volume.VoxelSpacing.x, c.spacing.x) << c.name;
        EXPECT_FLOAT_EQ(volume.VoxelSpacing.y, c.spacing.y) << c.name;
        EXPECT_FLOAT_EQ(volume.VoxelSpacing.z, c.spacing.z) << c.name;
        EXPECT_FLOAT_EQ(volume.SpacingScale, 0.1f) << c.name;
        ASSERT_EQ(volume.DataFiles.size(), c.entries.size()) << c.name;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const VolumeFile& entry = volume.DataFiles[i];
            EXPECT_EQ(entry.volumeType, c.entries[i].type) << c.name << " " << i;
            EXPECT_EQ(entry.dataFormat, c.entries[i].format) << c.name << " " << i;
            EXPECT_EQ(entry.interpolation, c.entries[i].interpolation) << c.name << " " << i;
            EXPECT_EQ(entry.fileType, VolumeFileType::raw) << c.name << " " << i;
            EXPECT_EQ(entry.pathType, PathType::Absolute) << c.name << " " << i;
            EXPECT_EQ(entry.filePath, volumeFolder() + "/" + c.entries[i].file) << c.name << " " << i;
            EXPECT_EQ(entry.fileDir, "") << c.name << " " << i;
        }
        // A mask brings its own transfer function.
        const std::vector<SLTF_Preset>& functions = saved->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset;
        const bool withMask = c.entries.size() == 2;
        ASSERT_EQ(functions.size(), templateFunctions + (withMask ? 1 : 0)) << c.name;
        if (withMask) {
            EXPECT_EQ(functions.back().volumeType, VolumeType::Mask1) << c.name;
        }
        EXPECT_EQ(saved->m_DataMapperPreset.DataMapperMode, DataMapperMode::DM_Mode_CLTF);
    }
}

// The null-scattering raw quick start also reports its transfer functions and
// lights the scene with the preset environment map; the ray-casting one keeps
// the template's environment.
TEST_F(QuickStartTest, NullScatteringRawQuickStartTakesTheEnvironmentMap) {
    const std::string info = description(
        "resolution 4 4 4\nspacing 1 1 1\ndataformat short\ndata head.raw\nmask head-mask.raw\nmaskformat uchar\n");
    choose(launcher->m_RunNS_RawAction, info);
    EXPECT_EQ(errorsOf(log), Texts{});
    const Texts info1 = infoLines(log.text);
    ASSERT_EQ(info1.size(), 3u);
    EXPECT_EQ(info1[0], "parser.m_ScenePreset->m_CltfManagerPreset.m_SLTF_Preset: 2");
    const std::shared_ptr<ScenePreset> saved = readScene(file(workingCopy("NS", "Scene")));
    ASSERT_TRUE(saved);
    std::vector<SLTF_Preset> functions = saved->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset;
    ASSERT_EQ(functions.size(), 2u);
    EXPECT_EQ(info1[1], functions[0].ToString());
    EXPECT_EQ(info1[2], functions[1].ToString());

    const HdrEnvironmentLightPreset& environment = saved->m_HdrEnvironmentLightPreset;
    const std::string map = QFileInfo("Resources/Preset/PaperMillE2000.hdr").absoluteFilePath().toStdString();
    EXPECT_EQ(environment.filePath, map);
    EXPECT_EQ(environment.backgroundFilePath, map);
    EXPECT_EQ(environment.lightPathType, PathType::Absolute);
    EXPECT_EQ(environment.backgroundPathType, PathType::Absolute);
    EXPECT_EQ(environment.illuminMode, EnvironmentMapMode::Map);
    EXPECT_EQ(environment.backgroundMode, EnvironmentMapMode::Map);

    choose(launcher->m_RunRC_RawAction, info);
    EXPECT_EQ(infoLines(log.text), Texts{});
    const std::shared_ptr<ScenePreset> rayCasting = readScene(file(workingCopy("RC", "Scene")));
    const std::shared_ptr<ScenePreset> rcTemplate = readScene("Resources/preset/Default-RC-Scene.xml");
    ASSERT_TRUE(rayCasting && rcTemplate);
    EXPECT_EQ(rayCasting->m_HdrEnvironmentLightPreset.filePath, rcTemplate->m_HdrEnvironmentLightPreset.filePath);
    EXPECT_EQ(rayCasting->m_HdrEnvironmentLightPreset.illuminMode,
              rcTemplate->m_HdrEnvironmentLightPreset.illuminMode);
}

// A quick start whose volume cannot be loaded shows one error box that names
// the chosen file and gives the log's reasons, opens no display window, and
// leaves the launcher working; so does a scene file opened from the launcher.
// A damaged volume description is the first reason given, with its file.
TEST_F(QuickStartTest, FailedLoadsAreShownInOneBoxAndOpenNoWindow) {
    std::filesystem::create_directories(folder() / "volume");
    std::string bytes(128, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i);
    MorvaneTest::WriteFile(file("volume/short.raw"), bytes.substr(0, 20));
    MorvaneTest::WriteFile(file("volume/good.raw"), bytes);
    const std::string noDicoms = (std::filesystem::canonical(folder()) / "no-dicoms").string();
    std::filesystem::create_directories(noDicoms);
    MorvaneTest::WriteFile(noDicoms + "/notes.txt", "");
    // Three ".dcm" files that are text: no image to load.
    const std::string strays = (std::filesystem::canonical(folder()) / "strays").string();
    std::filesystem::create_directories(strays);
    for (const char* name : {"a.dcm", "b.dcm", "c.dcm"}) MorvaneTest::WriteFile(strays + "/" + name, "notes\n");
    struct Case {
        const char* name;
        QAction* action;
        std::string chosen;  // the file the dialog answers
        std::string named;   // the file or folder the box names
        std::string reason;  // a line of the box after the first
        std::string logged;  // the log's line of that reason, when it differs
        bool first;          // the reason comes before the load's own
        std::string exact;   // the whole box after its first line, where a row pins it
    };
    const std::string volume = volumeFolder();
    const std::string unreadable = "Unable to read the values of tag [resolution] in volume data file [" + volume +
                                   "/garbled.info].";
    const std::string badSpacing =
        "Unable to read the values of tag [spacing] in volume data file [" + volume + "/bad.info].";
    const std::string noImage = "No DICOM image to load: none of the 3 files is a DICOM file.";
    const std::string unknownFormat = "Unknown data format [int16] of tag [DataFormat] in volume data file [" + volume +
                                      "/int16.info]; the accepted names are UChar, Char, UShort, Short, UInt, Int "
                                      "and Float, in any letter case.";
    const Case cases[] = {
        {"truncated description", launcher->m_RunRC_RawAction,
         description("resolution 4 4 4\nspacing 1 1 1\ndataformat short\nda", "cut.info"), volume + "/cut.info",
         "Unknown tag [da] in volume data file [" + volume + "/cut.info].", "", true, ""},
        // A description cut short by a value that is no number: its fault alone,
        // not the data file it never named.
        {"garbage after the resolution", launcher->m_RunNS_RawAction,
         description(std::string("resolution 64 6\x01\xfe\x7f") + '\0' + "garbage\x9c\nspacing 1 1 1\ndata a.raw\n",
                     "garbled.info"),
         volume + "/garbled.info", unreadable, "", true, unreadable},
        {"a spacing that is no number", launcher->m_RunRC_RawAction,
         description("resolution 4 4 8\nspacing 3.2 abc 1.5\ndataformat uchar\ndata good.raw\n", "bad.info"),
         volume + "/bad.info", badSpacing, "", true, badSpacing},
        {"raw file shorter than its description", launcher->m_RunNS_RawAction,
         description("resolution 4 4 4\nspacing 1 1 1\ndataformat short\ndata short.raw\n", "short.info"),
         volume + "/short.info",
         "The raw file " + volume + "/short.raw holds 20 bytes, fewer than the 128 bytes its resolution and data "
         "format need.",
         "", false, ""},
        {"missing raw file", launcher->m_RunRC_RawAction,
         description("resolution 4 4 4\nspacing 1 1 1\ndataformat short\ndata gone.raw\n", "gone.info"),
         volume + "/gone.info", "File [" + volume + "/gone.raw] is not exist.", "", false, ""},
        // The series reader's own reason, before any scene is made.
        {"folder without DICOM files", launcher->m_RunNS_DicomAction, noDicoms + "/notes.txt", noDicoms,
         "No dcm files found", "", true, "No dcm files found"},
        {"folder of stray files", launcher->m_RunRC_DicomAction, strays + "/a.dcm", strays, noImage, "", true, noImage},
        // A format word that names no data format: the word and the names it may
        // take, and no line about a format that was never given.
        {"unknown data format", launcher->m_RunRC_RawAction,
         description("resolution 4 4 8\nspacing 1 1 1\nDataFormat int16\ndata good.raw\n", "int16.info"),
         volume + "/int16.info", unknownFormat, "", true, unknownFormat},
    };
    for (const Case& c : cases) {
        choose(c.action, c.chosen);
        EXPECT_EQ(opened, "") << c.name;
        EXPECT_FALSE(launcher->m_DisplayMainWindow.open) << c.name;
        ASSERT_EQ(shown.size(), 1u) << c.name;
        const std::string head = "MorvaneGUI::ErrorMessageBox Load Error: Unable to load " + c.named + ".\n\n";
        EXPECT_EQ(shown[0].rfind(head, 0), 0u) << c.name << ": " << shown[0];
        EXPECT_NE(shown[0].find("\n" + c.reason), std::string::npos) << c.name << ": " << shown[0];
        if (c.first) {
            EXPECT_EQ(shown[0].rfind(head + c.reason, 0), 0u) << c.name << ": " << shown[0];
        }
        if (!c.exact.empty()) {
            EXPECT_EQ(shown[0], head + c.exact) << c.name;
        }
        // The log keeps its lines.
        EXPECT_NE(log.text.find(c.logged.empty() ? c.reason : c.logged), std::string::npos) << c.name;
    }

    // A scene file opened from the launcher: the box names it.
    const std::string scene = file("failed-scene.xml");
    std::filesystem::copy_file(file(workingCopy("RC", "Scene")), scene);
    choose(launcher->m_RunSceneXmlAction, scene);
    EXPECT_EQ(opened, "");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("MorvaneGUI::ErrorMessageBox Load Error: Unable to load " + scene + ".", 0), 0u) << shown[0];

    // The launcher goes on working: a volume that loads opens its window.
    choose(launcher->m_RunRC_RawAction,
           description("resolution 4 4 8\nspacing 1 1 1\ndataformat uchar\ndata good.raw\n", "good.info"));
    EXPECT_EQ(shown, Texts{});
    EXPECT_EQ(opened, file(workingCopy("RC", "Scene")));
}

// From the chosen file until the display window stands, or until the error box
// of a load that failed, the program shows the wait cursor (seen here by a call
// that was waiting when the action started: the launcher serves what is due,
// its repaints, before the work); the box shows the normal cursor, and nothing
// of either is left afterwards.
TEST_F(QuickStartTest, WaitCursorFromTheChoiceUntilTheWindowOrTheBox) {
    std::filesystem::create_directories(folder() / "volume");
    std::string voxels(128, '\0');
    for (size_t i = 0; i < voxels.size(); ++i) voxels[i] = char(i);
    MorvaneTest::WriteFile(file("volume/good.raw"), voxels);
    const std::string strays = (std::filesystem::canonical(folder()) / "strays").string();
    std::filesystem::create_directories(strays);
    MorvaneTest::WriteFile(strays + "/a.dcm", "notes\n");
    struct Case {
        const char* name;
        QAction* action;
        std::string chosen;
        bool opens;
    };
    const Case cases[] = {
        {"a volume that opens", launcher->m_RunRC_RawAction,
         description("resolution 4 4 8\nspacing 1 1 1\ndataformat uchar\ndata good.raw\n", "good.info"), true},
        {"a volume that fails to load", launcher->m_RunNS_RawAction,
         description("resolution 4 4 8\nspacing 1 1 1\ndataformat uchar\ndata gone.raw\n", "gone.info"), false},
        {"a description refused", launcher->m_RunRC_RawAction,
         description("resolution 4 4 8\nspacing 1 1 1\ndataformat int16\ndata good.raw\n", "int16.info"), false},
        {"a folder the series reader refuses", launcher->m_RunRC_DicomAction, strays + "/a.dcm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> during;
        QMetaObject::invokeMethod(
            qApp, [&] { during.push_back(MorvaneTest::OverrideCursorShape()); }, Qt::QueuedConnection);
        dialogs.boxCursors.clear();
        choose(c.action, c.chosen);
        EXPECT_EQ(during, std::vector<int>{Qt::WaitCursor});
        EXPECT_EQ(opened.empty(), !c.opens);
        // The boxes of the action (not the close question of the window it opened).
        ASSERT_GE(dialogs.boxCursors.size(), shown.size());
        EXPECT_EQ(std::vector<int>(dialogs.boxCursors.begin(), dialogs.boxCursors.begin() + shown.size()),
                  c.opens ? std::vector<int>{} : std::vector<int>{Qt::ArrowCursor});
        EXPECT_EQ(MorvaneTest::OverrideCursorShape(), -1);
    }
}

namespace {

// The display direction of the volume file's axis `axis` (0 x, 1 y, 2 z) as the
// window placed it: the block's Permute made it loaded axis k (Permute[k] is
// `axis`), its Flip may mirror it, and the volume's turn takes it to display space.
float3 fileAxisOnDisplay(const MedicalVolumeDataPreset& block, const VolumeInfo& info, unsigned axis) {
    const unsigned permute[3] = {block.Permute.x, block.Permute.y, block.Permute.z};
    const unsigned flip[3] = {block.Flip.x, block.Flip.y, block.Flip.z};
    for (unsigned k = 0; k < 3; ++k) {
        if (permute[k] != axis) continue;
        const float sign = flip[k] != 0 ? -1.0f : 1.0f;
        return info.m_VolumeToVisSpace.ApplyToVector(
            float3{k == 0 ? sign : 0.0f, k == 1 ? sign : 0.0f, k == 2 ? sign : 0.0f});
    }
    ADD_FAILURE() << "no loaded axis is file axis " << axis;
    return float3{0, 0, 0};
}

// A head series as the window shows it: upright (of the end slices of the loaded
// axis that runs up the display, the lower one holds more of the head, which is
// wider at the skull base and shoulders than at the vertex), the stored slices
// stacked upward, the rows (face to back of the head) pointing away from the
// camera and the columns (the patient's right to left) to the image's right.
void expectUprightFacingTheCamera(const MedicalVolumeDataPreset& block, const VolumeInfo& info, float tissue) {
    EXPECT_GT(fileAxisOnDisplay(block, info, 2).y, 0.9f) << "slices upward";
    EXPECT_GT(fileAxisOnDisplay(block, info, 1).z, 0.9f) << "rows away from the camera";
    EXPECT_LT(fileAxisOnDisplay(block, info, 0).x, -0.9f) << "columns to the image's right";
    const uint3 r = info.m_Resolution;
    const unsigned size[3] = {r.x, r.y, r.z};
    unsigned up = 0;
    float upness = 0.0f;
    for (unsigned k = 0; k < 3; ++k) {
        const float y = info.m_VolumeToVisSpace
                            .ApplyToVector(float3{k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f})
                            .y;
        if (std::abs(y) > std::abs(upness)) {
            up = k;
            upness = y;
        }
    }
    // Voxels of the head in slice `index` across that axis.
    const auto count = [&](unsigned index) {
        const unsigned a = (up + 1) % 3, b = (up + 2) % 3;
        unsigned at[3];
        at[up] = index;
        size_t n = 0;
        for (at[a] = 0; at[a] < size[a]; ++at[a]) {
            for (at[b] = 0; at[b] < size[b]; ++at[b]) {
                if (info.m_Intensity.data[at[0] + size_t{r.x} * (at[1] + size_t{r.y} * at[2])] > tissue) ++n;
            }
        }
        return n;
    };
    const size_t first = count(0), last = count(size[up] - 1);
    const size_t lower = upness > 0 ? first : last, upper = upness > 0 ? last : first;
    EXPECT_GT(lower, upper + upper / 3) << lower << " in the lower end slice, " << upper << " in the upper";
}

}  // namespace

// The real series through "Run RC using DCM": each stands upright facing the
// camera, and its placement's quarter turns are done by Permute and Flip, so
// that RotateXY holds only the series' own obliquity. A horizontal drag turns
// the CT head about the display's vertical axis: the vertex stays up while the
// face turns to the side. "Reset" in the scene dock then gives back the pose
// the scene opened in (the obliquity included), standing again, and the volume
// and camera docks show it.
TEST_F(QuickStartTest, RealSeriesStandUprightFacingTheCamera) {
    MORVANE_REQUIRE_SHARED_DATA();
    struct Case {
        const char* series;
        const char* chosen;
        float tissue;  // values above belong to the head
        float2 turn;   // RotateXY of the placement: the gantry tilt, the oblique MR plane
        bool upright;  // the drag's turn about the vertical keeps the vertex up
    };
    const Case cases[] = {{"ct_vhp_male_head_jpegll", "vhm.1001.dcm", -500.0f, {0.0f, 0.0f}, true},
                          {"ct_ge_head_tilt", "01.dcm", -500.0f, {18.5f, 0.0f}, false},
                          {"mr_ge_brain_pd", "brain_001.dcm", 100.0f, {-7.71f, 0.0f}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        bool inspected = false;
        choose(launcher->m_RunRC_DicomAction, MorvaneTest::SharedData(c.series) + "/" + c.chosen,
               [&](DisplayMainWindow& window) {
                   ASSERT_TRUE(window.m_Scene_morvane);
                   ScenePreset& preset = *window.m_ParserScene.scenePreset;
                   const MedicalVolumeDataPreset& block = preset.m_MedicalVolumeDataPreset;
                   EXPECT_NEAR(block.RotateXY.x, c.turn.x, 0.01f);
                   EXPECT_NEAR(block.RotateXY.y, c.turn.y, 0.01f);
                   const VolumeInfo& info = window.m_Scene_morvane->m_Volume.m_VolumeInfo;
                   ASSERT_NE(info.m_Intensity.data, nullptr);
                   {
                       SCOPED_TRACE("as placed");
                       expectUprightFacingTheCamera(block, info, c.tissue);
                   }
                   const ScenePose opening = preset.m_PoseEdits.Read();

                   // Hidden, the window's render loop runs on (events for a shown
                   // OpenGL view cannot be served on the offscreen platform).
                   window.hide();
                   // A drag of 900 pixels to the right, as RotateByMouse applies it.
                   preset.m_PoseEdits.Post({{PoseEdit::Kind::VolumeDrag, 0.0f, 900.0f}});
                   g_RenderingStatus.m_VolumeRotationChanged.raise();
                   ASSERT_TRUE(DisplayTest::waitUntilServed(window, &RenderingStatus::m_VolumeRotationChanged));
                   EXPECT_NEAR(preset.m_PoseEdits.Read().volumeRotateXY.y, c.turn.y + 90.0f, 1e-3f);
                   if (c.upright) {
                       EXPECT_GT(fileAxisOnDisplay(block, info, 2).y, 0.999f) << "the vertex stays up";
                       EXPECT_GT(std::abs(fileAxisOnDisplay(block, info, 1).x), 0.999f) << "the face turned sideways";
                   }

                   window.m_SceneDockWidget->m_SceneWidget->m_ResetButton->click();
                   ASSERT_TRUE(DisplayTest::waitUntilServed(window, &RenderingStatus::m_VolumeRotationChanged));
                   const ScenePose reset = preset.m_PoseEdits.Read();
                   {
                       SCOPED_TRACE("after Reset");
                       EXPECT_EQ(DisplayTest::poseNumbers(reset), DisplayTest::poseNumbers(opening));
                       EXPECT_NEAR(reset.volumeRotateXY.x, c.turn.x, 0.01f);
                       expectUprightFacingTheCamera(block, info, c.tissue);
                   }
                   EXPECT_TRUE(DisplayTest::docksShow(window, reset))
                       << ::testing::PrintToString(DisplayTest::dockedPoseNumbers(window));
                   inspected = true;
               });
        EXPECT_EQ(shown, Texts{});
        EXPECT_TRUE(inspected);
    }
}

// A DICOM quick start renamed in its display window: the dialog asks for the
// scene file alone (the quick start keeps geometry and data mapper inline), the
// scene is saved under the new name as the window shows it, "Save Scene XML"
// writes that file, and the next quick start, which replaces its working
// copies, leaves it alone; it then opens with the view it was saved with.
TEST_F(QuickStartTest, RenamedQuickStartSceneSurvivesTheNextQuickStart) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::string slice = MorvaneTest::SharedData("ct_ge_head_tilt") + "/01.dcm";
    ScenePose renamed;
    choose(launcher->m_RunRC_DicomAction, slice, [&](DisplayMainWindow& window) {
        ScenePreset& preset = *window.m_ParserScene.scenePreset;
        window.hide();
        preset.m_PoseEdits.Post({{PoseEdit::Kind::VolumeDrag, 0.0f, 300.0f}});
        g_RenderingStatus.m_VolumeRotationChanged.raise();
        ASSERT_TRUE(DisplayTest::waitUntilServed(window, &RenderingStatus::m_VolumeRotationChanged));
        renamed = preset.m_PoseEdits.Read();

        bool asksGeometry = true;
        dialogs.onDialog = [&](QDialog& dialog) {
            auto& rename = dynamic_cast<ReNameSceneDialog&>(dialog);
            asksGeometry = rename.asksGeometry() || rename.asksDataMapper();
            rename.m_SceneFileEdit->setText("GE-Head.xml");
            rename.m_OkButton->click();
            return rename.result();
        };
        dialogs.boxes.clear();
        window.RenameScene();
        window.SaveAll();
        dialogs.onDialog = nullptr;
        EXPECT_FALSE(asksGeometry);
        EXPECT_EQ(window.m_ParserScene.sceneFileName, "GE-Head.xml");
        EXPECT_EQ(dialogs.boxes, Texts{"MorvaneGUI::InfoMessageBox Save Info: Successfully saved the Scene.\n" +
                                       file("Save/NewExamples/GE-Head.xml")});
    });
    const std::string kept = file("Save/NewExamples/GE-Head.xml");
    ASSERT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(file(workingCopy("RC", "Scene")))) << "renamed, not copied";
    const std::string text = MorvaneTest::ReadFile(kept);

    choose(launcher->m_RunRC_DicomAction, slice);
    EXPECT_EQ(errorsOf(log), Texts{});
    EXPECT_EQ(opened, file(workingCopy("RC", "Scene")));
    ASSERT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(MorvaneTest::ReadFile(kept), text);

    choose(launcher->m_RunSceneXmlAction, kept, [&](DisplayMainWindow& window) {
        ASSERT_TRUE(window.sceneReady());
        const std::vector<float> reopened =
            DisplayTest::poseNumbers(window.m_ParserScene.scenePreset->m_PoseEdits.Read());
        const std::vector<float> saved = DisplayTest::poseNumbers(renamed);
        for (size_t i = 0; i < saved.size(); ++i) EXPECT_NEAR(reopened[i], saved[i], 1e-3f) << i;
    });
}

// A scene JSON file becomes "Save/NewExamples/New-Scene-From-Json.xml"; a file
// the reader refuses writes nothing, and a target that cannot be written stops.
TEST_F(QuickStartTest, SceneJsonIsConvertedToTheSceneXml) {
    const std::string target = file("Save/NewExamples/New-Scene-From-Json.xml");
    const std::shared_ptr<ScenePreset> source = readScene("Resources/preset/Default-NS-Scene.xml");
    ASSERT_TRUE(source);
    const std::string json = file("scene.json");
    ASSERT_TRUE(source->SaveToJsonFile(json, ""));

    std::filesystem::create_directories(target + "/inside");
    choose(launcher->m_RunSceneJsonAction, json);
    EXPECT_EQ(errorsOf(log), Texts{"Failed to save scene xml, stop subsequent operations"});
    EXPECT_EQ(opened, "");
    std::filesystem::remove_all(target);

    choose(launcher->m_RunSceneJsonAction, json);
    EXPECT_EQ(errorsOf(log), Texts{});
    EXPECT_EQ(opened, target);
    const std::shared_ptr<ScenePreset> converted = readScene(target);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->m_VisualizerPreset.VisualizerType, VisualizerType::NullScattering);
    EXPECT_EQ(converted->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.size(),
              source->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.size());
    EXPECT_EQ(converted->m_VisLightManagerPreset.QuadAreaLights.size(), 1u);

    // A conversion the user saved under that name is kept by the next one.
    MorvaneTest::WriteFile(target, MorvaneTest::ReadFile(target) + "<!-- saved -->\n");
    const std::string saved = MorvaneTest::ReadFile(target);
    choose(launcher->m_RunSceneJsonAction, json);
    EXPECT_EQ(errorsOf(log), Texts{});
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(MorvaneTest::ReadFile(file("Save/NewExamples/New-Scene-From-Json-1.xml")), saved);
    EXPECT_EQ(opened, target);
    EXPECT_NE(MorvaneTest::ReadFile(target), saved);
}

// A scene JSON file that cannot be read gives one error box that names it with
// the reader's reasons; nothing is written and no window opens.
TEST_F(QuickStartTest, UnreadableSceneJsonIsShownInOneBox) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // the start of the box's first reason
    };
    const std::string valid = [&] {
        const std::shared_ptr<ScenePreset> source = readScene("Resources/preset/Default-RC-Scene.xml");
        const std::string json = file("valid.json");
        EXPECT_TRUE(source->SaveToJsonFile(json, ""));
        return MorvaneTest::ReadFile(json);
    }();
    const Case cases[] = {
        {"truncated", valid.substr(0, valid.size() / 2), "Load json error[json.exception.parse_error"},
        {"empty", "", "Load json error[json.exception.parse_error"},
        {"wrong type", "[1, 2, 3]", "The JSON block of Visualizer is missing or null!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = file(std::string(c.name) + ".json");
        MorvaneTest::WriteFile(json, c.text);
        choose(launcher->m_RunSceneJsonAction, json);
        ASSERT_EQ(shown.size(), 1u);
        const std::string head = "MorvaneGUI::ErrorMessageBox Load Error: Unable to load " + json + ".\n\n";
        EXPECT_EQ(shown[0].rfind(head + c.reason, 0), 0u) << shown[0];
        EXPECT_NE(shown[0].find("\nError found when load scene preset from json!"), std::string::npos) << shown[0];
        EXPECT_EQ(errorsOf(log).back(), "Failed to get scene from json, stop subsequent operations");
        EXPECT_EQ(opened, "");
        EXPECT_FALSE(std::filesystem::exists(file("Save/NewExamples/New-Scene-From-Json.xml")));
    }
}

// The real head volume through "Run NS using Raw": a description written beside
// a link to the raw file gives a scene that a fresh reader loads (every file it
// names exists, the environment map included) and the display window's check
// accepts.
TEST_F(QuickStartTest, RealRawHeadThroughTheNullScatteringQuickStart) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::string info = description("resolution 64 64 93\nspacing 3.2 3.2 1.5\ndataformat short\ndata headsq.raw\n");
    std::filesystem::create_symlink(MorvaneTest::SharedData("raw_vtk_headsq/headsq_64x64x93_int16le.raw"),
                                    folder() / "volume" / "headsq.raw");
    choose(launcher->m_RunNS_RawAction, info);
    EXPECT_EQ(errorsOf(log), Texts{});

    ParserScene parser;
    parser.sceneFilePath = QString::fromStdString(file(workingCopy("NS", "Scene")));
    bool loaded = false;
    const MorvaneTest::CapturedLog load = MorvaneTest::CaptureLog([&] { loaded = parser.loadSceneXml(); });
    ASSERT_TRUE(loaded) << load.text;
    ScenePreset& scene = *parser.scenePreset;
    ASSERT_EQ(scene.m_MedicalVolumeDataPreset.DataFiles.size(), 1u);
    const VolumeFile& entry = scene.m_MedicalVolumeDataPreset.DataFiles[0];
    EXPECT_EQ(entry.volumeType, VolumeType::Intensity);
    EXPECT_EQ(entry.dataFormat, DataFormat::Short);
    EXPECT_EQ(entry.filePath, volumeFolder() + "/headsq.raw");
    EXPECT_EQ(scene.m_MedicalVolumeDataPreset.Resolution.z, 93u);
    EXPECT_FLOAT_EQ(scene.m_MedicalVolumeDataPreset.VoxelSpacing.x, 3.2f);
    const std::string map = QFileInfo("Resources/Preset/PaperMillE2000.hdr").absoluteFilePath().toStdString();
    EXPECT_EQ(scene.m_HdrEnvironmentLightPreset.filePath, map);
    EXPECT_EQ(scene.m_HdrEnvironmentLightPreset.backgroundFilePath, map);
    bool inspected = false;
    const MorvaneTest::CapturedLog check = MorvaneTest::CaptureLog([&] { inspected = scene.Inspect(); });
    EXPECT_TRUE(inspected) << check.text;

    // Placed as the template's RotateXY X 90 placed it, with that quarter turn
    // done by Permute and Flip: the head's first slice, its top, up the display
    // and the rows away from the camera. RotateXY is 0, the front view.
    const MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    EXPECT_EQ(block.RotateXY.x, 0.0f);
    EXPECT_EQ(block.RotateXY.y, 0.0f);
    choose(launcher->m_RunNS_RawAction, info, [&](DisplayMainWindow& window) {
        ASSERT_TRUE(window.m_Scene_morvane);
        const MedicalVolumeDataPreset& placed = window.m_ParserScene.scenePreset->m_MedicalVolumeDataPreset;
        const VolumeInfo& volume = window.m_Scene_morvane->m_Volume.m_VolumeInfo;
        EXPECT_GT(fileAxisOnDisplay(placed, volume, 0).x, 0.999f);
        EXPECT_GT(fileAxisOnDisplay(placed, volume, 1).z, 0.999f);
        EXPECT_LT(fileAxisOnDisplay(placed, volume, 2).y, -0.999f);
    });
    EXPECT_NE(opened, "");
}
