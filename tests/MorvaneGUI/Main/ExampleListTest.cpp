// The example lists: how a list file is read, what the example chooser shows
// for it and when it shows nothing, and the demo lists the repository ships.
#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QListWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LauncherTestSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneGUI/Parser/ParserScene.h"

using namespace MorvaneGUI;
using MorvaneTest::LauncherWithoutResourcesTest;
using Texts = std::vector<std::string>;

namespace {

// Converts to std::string so that EXPECT_EQ can compare whole lists and print readable differences
// when they fail.
Texts toTexts(const QStringList& list) {
    Texts texts;
    for (const QString& text : list) texts.push_back(text.toStdString());
    return texts;
}

// What the chooser showed: its list's items and settings.
struct ShownChooser {
    QWidget* parent = nullptr;
    Texts titles;
    // One flag per row, true where the row's icon is not null. This shows which titles found a
    // matching png.
    std::vector<bool> withIcon;
    std::vector<QFont> fonts;
    // The colour of each row's background brush.
    std::vector<QColor> backgrounds;
    QSize iconSize;
    QSize minimumSize;
    int spacing = 0;
};

}  // namespace

// Worked through the cases: after a keyword exactly one separator character is dropped and the
// rest of the line is kept. So "XmlFile  Brain.xml" becomes "RC/ Brain.xml" with the second blank,
// a tab counts as that character, trailing blanks stay, and only the CR LF ending is removed.
// Reading stops at the first line that begins with another word. Names and files are paired by
// their order, not by being next to each other.
TEST(ExampleList, ReadsKeywordsAndTheRestOfTheirLines) {
    MorvaneTest::TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        Texts scenes;  // after the leading empty entry
        Texts titles;  // after "Not selected"
    };
    const Case cases[] = {
        {"one entry", "XmlFile Brain.xml\nName Brain CT\n", {"RC/Brain.xml"}, {"Brain CT"}},
        {"keywords in any letter case", "xmlFILE Brain.xml\nNAME Brain CT\n", {"RC/Brain.xml"}, {"Brain CT"}},
        {"two blanks keep one", "XmlFile  Brain.xml\nName  Brain CT\n", {"RC/ Brain.xml"}, {" Brain CT"}},
        {"a tab is the dropped character", "XmlFile\tBrain.xml\nName\tBrain CT", {"RC/Brain.xml"}, {"Brain CT"}},
        {"trailing blanks stay, CR LF does not", "XmlFile Brain.xml \r\nName Brain CT  \r\n", {"RC/Brain.xml "},
         {"Brain CT  "}},
        {"a lone keyword", "XmlFile\nName\r\n", {"RC/"}, {""}},
        {"blank lines and indentation", "\n\n   XmlFile A.xml\n\n\t Name A\n\n", {"RC/A.xml"}, {"A"}},
        {"names before files", "Name A\nName B\nXmlFile a.xml\nXmlFile b.xml\n", {"RC/a.xml", "RC/b.xml"},
         {"A", "B"}},
        {"another word ends the list", "XmlFile a.xml\nName A\n# XmlFile b.xml\nXmlFile b.xml\nName B\n",
         {"RC/a.xml"}, {"A"}},
        {"a misspelt keyword ends it too", "XmlFiles a.xml\nName A\n", {}, {}},
        {"an empty file", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("Examples_RC.preset");
        MorvaneTest::WriteFile(path, c.text);
        // Starts with stale entries. The expected lists contain none of them, which shows that
        // reading replaces what the list held instead of appending to it.
        ExampleList list{{"stale"}, {"stale"}};
        InitialMainWindow::readExampleList(QString::fromStdString(path), QStringLiteral("RC/"), list);
        Texts scenes{""};
        scenes.insert(scenes.end(), c.scenes.begin(), c.scenes.end());
        Texts titles{"Not selected"};
        titles.insert(titles.end(), c.titles.begin(), c.titles.end());
        EXPECT_EQ(toTexts(list.scenes), scenes);
        EXPECT_EQ(toTexts(list.titles), titles);
    }

    // A file that does not exist is not an error. It leaves only the leading "" scene and the "Not
    // selected" title.
    ExampleList missing;
    InitialMainWindow::readExampleList(QString::fromStdString(dir.file("missing.preset")), QStringLiteral("NS/"),
                                       missing);
    EXPECT_EQ(toTexts(missing.scenes), Texts{""});
    EXPECT_EQ(toTexts(missing.titles), Texts{"Not selected"});
}

// SetUp creates the example folders and an icon named after the title "Brain CT" before opening
// the launcher. It then installs a dialog hook that records each chooser and rejects it, so no
// example is ever run.
class ExampleChooserTest : public LauncherWithoutResourcesTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder() / "Resources/Examples-Demo");
        std::filesystem::create_directories(folder() / "Resources/Examples");
        std::filesystem::create_directories(folder() / "Resources/ExampleIcons");
        QImage icon(8, 8, QImage::Format_RGB32);
        icon.fill(Qt::green);
        // The icon is looked up by the entry's title, not its file name, so only the "Brain CT"
        // row should get one.
        ASSERT_TRUE(icon.save(QString::fromStdString(file("Resources/ExampleIcons/Brain CT.png"))));
        open();
        dialogs.onDialog = [this](QDialog& dialog) {
            ShownChooser shown;
            shown.parent = dialog.parentWidget();
            const auto* list = dialog.findChild<QListWidget*>();
            // A dialog without a list widget is rejected without being recorded, so choosers holds
            // only example choosers.
            if (list == nullptr) return static_cast<int>(QDialog::Rejected);
            shown.iconSize = list->iconSize();
            shown.minimumSize = list->minimumSize();
            shown.spacing = list->spacing();
            for (int i = 0; i < list->count(); ++i) {
                const QListWidgetItem* item = list->item(i);
                shown.titles.push_back(item->text().toStdString());
                shown.withIcon.push_back(!item->icon().isNull());
                shown.fonts.push_back(item->font());
                shown.backgrounds.push_back(item->background().color());
            }
            choosers.push_back(shown);
            return static_cast<int>(QDialog::Rejected);
        };
    }

    std::vector<ShownChooser> choosers;
};

TEST_F(ExampleChooserTest, ShowsEveryExampleWithItsIconOnALightBlueRow) {
    // Orphan.xml has no Name line. It still goes into scenes, but no title is paired with it.
    MorvaneTest::WriteFile(file("Resources/Examples-Demo/Examples_RC.preset"),
                           "XmlFile Brain.xml\nName Brain CT\nXmlFile Knee.xml\nName Knee\nXmlFile Orphan.xml\n");
    launcher->m_RunRayCastingExampleAction->trigger();
    ASSERT_EQ(choosers.size(), 1u);
    const ShownChooser& shown = choosers[0];
    EXPECT_EQ(shown.parent, launcher.data());
    // The file without a title is not offered.
    EXPECT_EQ(shown.titles, (Texts{"Not selected", "Brain CT", "Knee"}));
    // Only "Brain CT" has a png under ExampleIcons. "Not selected" and "Knee" come out without an
    // icon.
    EXPECT_EQ(shown.withIcon, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(shown.iconSize, QSize(75, 75));
    EXPECT_EQ(shown.minimumSize, QSize(400, 300));
    EXPECT_EQ(shown.spacing, 3);
    // Every row, "Not selected" included, gets the same bold 12-point font and the same
    // background.
    for (size_t i = 0; i < shown.titles.size(); ++i) {
        EXPECT_TRUE(shown.fonts[i].bold()) << i;
        EXPECT_EQ(shown.fonts[i].pointSize(), 12) << i;
        EXPECT_EQ(shown.backgrounds[i], QColor(173, 216, 230, 255)) << i;
    }
    // The scene list keeps Orphan.xml even though the chooser does not offer it.
    EXPECT_EQ(toTexts(launcher->m_RayCastingExamples.scenes), (Texts{"", "RC/Brain.xml", "RC/Knee.xml", "RC/Orphan.xml"}));
}

// Each action reads its own list file with its own prefix, again at every
// trigger; the last three read the full example folder whatever the type.
TEST_F(ExampleChooserTest, EachActionReadsItsListAgainAtEveryTrigger) {
    InitialMainWindow& w = *launcher;
    // Each case pairs a slot with the list file it reads, the member list it fills and the prefix
    // put in front of each scene file, so all ten actions run through one loop.
    struct Case {
        void (InitialMainWindow::*slot)();
        const char* listFile;
        ExampleList InitialMainWindow::*list;
        const char* prefix;
    };
    const Case cases[] = {
        {&InitialMainWindow::RunRayCastingExample, "Examples-Demo/Examples_RC.preset",
         &InitialMainWindow::m_RayCastingExamples, "RC/"},
        {&InitialMainWindow::RunNullScatteringExample, "Examples-Demo/Examples_NS.preset",
         &InitialMainWindow::m_NullScatteringExamples, "NS/"},
        {&InitialMainWindow::RunNonPhotorealisticRendererExample, "Examples-Demo/Examples_NRR.preset",
         &InitialMainWindow::m_NonPhotorealisticRendererExamples, "NRR/"},
        {&InitialMainWindow::RunMPTExample, "Examples-Demo/Examples_MPT.preset", &InitialMainWindow::m_MPTExamples,
         "MPT/"},
        {&InitialMainWindow::RunVolumeMeshPathTracingExample, "Examples-Demo/Examples_VMPT.preset",
         &InitialMainWindow::m_VolumeMeshPathTracingExamples, "VMPT/"},
        {&InitialMainWindow::RunFullScenePathTracingExample, "Examples-Demo/Examples_FSPT.preset",
         &InitialMainWindow::m_FullScenePathTracingExamples, "FSPT/"},
        {&InitialMainWindow::RunRealTimeRealisticDVRExample, "Examples-Demo/Examples_RTR.preset",
         &InitialMainWindow::m_RealTimeRealisticDVRExamples, "RTR/"},
        {&InitialMainWindow::RunMedicalExample, "Examples/Examples_QZ_Medical.preset",
         &InitialMainWindow::m_MedicalExamples, "QZ_Med/"},
        {&InitialMainWindow::RunSegR3DExample, "Examples/Examples_QZ_SegR3D.preset",
         &InitialMainWindow::m_SegR3DExamples, "QZ_SegR3D/"},
        {&InitialMainWindow::RunPaperUsedExample, "Examples/Examples_QZ_Paper.preset",
         &InitialMainWindow::m_PaperUsedExamples, "QZ_Paper/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listFile);
        const std::string listFile = file(std::string("Resources/") + c.listFile);
        MorvaneTest::WriteFile(listFile, "XmlFile first.xml\nName First\n");
        // Cleared once per case, so the two calls below must leave exactly two recorded choosers.
        choosers.clear();
        (w.*c.slot)();
        EXPECT_EQ(toTexts((w.*c.list).scenes), (Texts{"", std::string(c.prefix) + "first.xml"}));
        // The list file is rewritten between the calls. The second result shows the file is read
        // again at each trigger rather than kept from the first read.
        MorvaneTest::WriteFile(listFile, "XmlFile second.xml\nName Second\n");
        (w.*c.slot)();
        EXPECT_EQ(toTexts((w.*c.list).scenes), (Texts{"", std::string(c.prefix) + "second.xml"}));
        ASSERT_EQ(choosers.size(), 2u);
        EXPECT_EQ(choosers[1].titles, (Texts{"Not selected", "Second"}));
    }
}

// With a display window open the list is read but no chooser appears.
TEST_F(ExampleChooserTest, NoChooserWhileADisplayWindowIsOpen) {
    MorvaneTest::WriteFile(file("Resources/Examples-Demo/Examples_NS.preset"), "XmlFile a.xml\nName A\n");
    // Marks a display window as open only for the trigger, then resets the flag right away so the
    // launcher is left as it was.
    launcher->m_DisplayMainWindow.open = true;
    launcher->m_RunNullScatteringExampleAction->trigger();
    launcher->m_DisplayMainWindow.open = false;
    EXPECT_TRUE(choosers.empty());
    // The list was still read even though no chooser was shown.
    EXPECT_EQ(toTexts(launcher->m_NullScatteringExamples.scenes), (Texts{"", "NS/a.xml"}));
}

// The demo lists the repository ships name, for ray casting, null scattering,
// the non-photorealistic and the real-time renderer, scenes that the scene
// reader loads, each rendering the generated demo head with its renderer. The
// demo head and its environment map are written by the build; the scene reader
// refuses scenes whose files are missing, so the scenes are loaded only once the
// build has written them.
TEST(ShippedExamples, DemoListsNameScenesOfTheDemoHead) {
    struct Case {
        const char* list;
        const char* prefix;
        int32_t renderer;
    };
    const Case cases[] = {
        {"Examples_RC.preset", "RC/", MorvaneAlgorithm::VisualizerType::RayCasting},
        {"Examples_NS.preset", "NS/", MorvaneAlgorithm::VisualizerType::NullScattering},
        {"Examples_NRR.preset", "NRR/", MorvaneAlgorithm::VisualizerType::NonPhotorealisticRenderer},
        {"Examples_RTR.preset", "RTR/", MorvaneAlgorithm::VisualizerType::RealTimeRealisticDVR},
    };
    std::vector<std::pair<QString, int32_t>> scenes;  // scene file, its renderer
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ExampleList list;
        InitialMainWindow::readExampleList(QStringLiteral("Resources/Examples-Demo/") + QLatin1String(c.list),
                                           QLatin1String(c.prefix), list);
        // At least one entry beyond the leading empty scene. Equal sizes mean every shipped scene
        // has a title.
        ASSERT_GE(list.scenes.size(), 2);
        ASSERT_EQ(list.scenes.size(), list.titles.size());
        // Starts at 1 to skip the leading empty entry. Each scene path, such as "RC/…", is
        // resolved under Examples-Demo.
        for (qsizetype i = 1; i < list.scenes.size(); ++i) {
            const QString scene = QStringLiteral("Resources/Examples-Demo/") + list.scenes[i];
            EXPECT_TRUE(std::filesystem::is_regular_file(scene.toStdString())) << scene.toStdString();
            scenes.emplace_back(scene, c.renderer);
        }
    }
    // The build writes the demo head; without it (a build fault under CI) the
    // scenes cannot be checked.
    MORVANE_REQUIRE_UNDER_CI(std::filesystem::exists("Resources/SceneGeometry-Demo/Volume/DemoHead.raw"),
                             "the build has not written the demo head");
    for (const auto& [file, renderer] : scenes) {
        SCOPED_TRACE(file.toStdString());
        ParserScene parser;
        parser.sceneFilePath = file;
        bool loaded = false;
        // The scene reader's log is captured and printed with the failure if the scene does not
        // load.
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { loaded = parser.loadSceneXml(); });
        ASSERT_TRUE(loaded) << log.text;
        MorvaneAlgorithm::ScenePreset& scene = *parser.scenePreset;
        EXPECT_EQ(scene.m_VisualizerPreset.VisualizerType, renderer);
        const auto& files = scene.m_MedicalVolumeDataPreset.DataFiles;
        // Each demo scene must name exactly one data file: the generated head, under the Demo path
        // type, stored as Short.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].pathType, MorvaneAlgorithm::PathType::Demo);
        EXPECT_EQ(files[0].filePath, "SceneGeometry-Demo/Volume/DemoHead.raw");
        EXPECT_EQ(files[0].dataFormat, MorvaneAlgorithm::DataFormat::Short);
        EXPECT_FALSE(scene.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.empty());
        bool inspected = false;
        // Loading is not enough: the loaded preset must also pass its own Inspect check.
        const MorvaneTest::CapturedLog check = MorvaneTest::CaptureLog([&] { inspected = scene.Inspect(); });
        EXPECT_TRUE(inspected) << check.text;
    }
}
