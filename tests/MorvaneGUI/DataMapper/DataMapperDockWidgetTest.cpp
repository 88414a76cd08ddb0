// The "Data Mapper" dock built over a scene description: when it has content,
// which pages and buttons it builds, what its combos write and raise, the export,
// the questions of the absent channels, the histogram reload after a volume drop
// (with the real CT) and the records every page points at.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DataMapperTestSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/DataMapper/DataMapperDockWidget.h"
#include "MorvaneGUI/DataMapper/SLTF_GraphicsView.h"
#include "MorvaneGUI/DataMapper/SLTF_Widget.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/ScopedDialogHooks.h"
#include "support/TestSupport.h"

namespace MorvaneGUI {
namespace {

using MorvaneAlgorithm::CltfManagerPreset;
using MorvaneAlgorithm::DataMapperMode;
using MorvaneAlgorithm::SLTF_Preset;
using MorvaneAlgorithm::SltfHas;
using MorvaneAlgorithm::VolumeType;
using Strings = std::vector<std::string>;

namespace fs = std::filesystem;

// A message box the dock ran: its kind, title and text.
struct ShownBox {
    // Filled by the fixture's dialog hook from the box's class; a box of none of the three classes
    // is recorded as "other".
    std::string kind;  // "error", "info", "select"
    std::string title;
    std::string text;
};

// Returns the visible texts of a combo in item order, and checks along the way that each item
// carries its own text as its data.
Strings comboItems(const ComboBoxSetWidget* combo) {
    Strings items;
    for (int i = 0; i < combo->m_ComboBox.count(); ++i) {
        // A mismatch only fails the expectation: the loop goes on and the text is still collected,
        // so the returned list stays complete.
        EXPECT_EQ(combo->m_ComboBox.itemText(i), combo->m_ComboBox.itemData(i).toString());
        items.push_back(combo->m_ComboBox.itemText(i).toStdString());
    }
    return items;
}

// Gui-Info and Gui-Error lines of captured output.
Strings guiLines(const std::string& out, const std::string& kind) {
    // Collects the bracketed payload of every "Gui-<kind>: [" marker in order; for example
    // "Gui-Info: [Create mask1 SLTF]" with kind "Info" gives {"Create mask1 SLTF"}, and output
    // with no marker gives an empty list.
    Strings lines;
    const std::string prefix = "Gui-" + kind + ": [";
    // Each search resumes past the prefix just consumed, so two markers on one line are both
    // found.
    for (size_t pos = out.find(prefix); pos != std::string::npos; pos = out.find(prefix, pos)) {
        pos += prefix.size();
        // If no ']' follows, find returns npos, the length becomes huge, and substr takes
        // everything to the end of the output.
        lines.push_back(out.substr(pos, out.find(']', pos) - pos));
    }
    return lines;
}

// Each test gets a parser with its own fresh scene, a dialog hook that answers every message box
// without blocking, and at most one dock at a time; the dock reads the parser's scene when it is
// built.
class DataMapperDockTest : public testing::Test {
public:
    void SetUp() override {
        // The change flags live in the process-wide g_RenderingStatus, so they are lowered before
        // and after each test to stop one test's flags from showing up in another.
        MorvaneTest::lowerAllChangeFlags();
        parser.scenePreset = std::make_shared<MorvaneAlgorithm::ScenePreset>();
    }
    void TearDown() override {
        // The dock goes first, so any flag raised while it is torn down is lowered by the next
        // line.
        dock.reset();
        MorvaneTest::lowerAllChangeFlags();
    }

    // Dereferences scenePreset, so it must not be called after a case has reset the scene.
    CltfManagerPreset& cltf() { return parser.scenePreset->m_DataMapperPreset.m_CltfManagerPreset; }

    // One record per channel, checked as a scene reader does (which sets the
    // channel flags and the shading of every record).
    void setChannels(const std::vector<int32_t>& channels, const char* model = "KroesScattering") {
        // The manager's shading model is set to the same model that every record gets.
        cltf().SDF_type = model;
        for (int32_t c : channels) cltf().m_SLTF_Preset.push_back(MorvaneTest::fiveNodeSLTF(c, model));
        // An ASSERT in a void helper only returns from this helper: the calling test goes on, but
        // the failure is still recorded.
        ASSERT_TRUE(cltf().Inspect());
    }

    // Builds the dock; the message boxes it runs are recorded and answered with
    // `answer`.
    void makeDock() {
        // The dock builds its pages from the scene as it stands, so records, flags and fetch mode
        // must be in place before this call.
        dock = std::make_unique<DataMapperDockWidget>(nullptr, &parser);
        dock->resize(400, 1200);
        dock->show();
        // Clicks and page layout below need a mapped window, so the helper waits until the dock is
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.get()));
    }

    // Only the first of the three hooks is used: it records each message box and returns `answer`
    // as the box's result, so no box waits for a user; a dialog that is not a QMessageBox makes
    // the reference dynamic_cast throw std::bad_cast.
    MorvaneTest::ScopedDialogHooks hooks{DialogHooks{[this](QDialog& dialog) {
                                                         auto& box = dynamic_cast<QMessageBox&>(dialog);
                                                         // The first class that matches decides the kind,
                                                         // tried in the order error, info, select.
                                                         const char* kind = dynamic_cast<ErrorMessageBox*>(&box) ? "error"
                                                                            : dynamic_cast<InfoMessageBox*>(&box)
                                                                                ? "info"
                                                                            : dynamic_cast<SelectMessageBox*>(&box)
                                                                                ? "select"
                                                                                : "other";
                                                         boxes.push_back({kind, box.windowTitle().toStdString(),
                                                                          box.text().toStdString()});
                                                         // `answer` is read when the box runs, not when the
                                                         // hook is made, so a test can change it after
                                                         // makeDock, as the No test does.
                                                         return static_cast<int>(answer);
                                                     },
                                                     {},
                                                     {}}};
    // Boxes accumulate across cases and clicks; tests clear this list before the action they
    // check.
    std::vector<ShownBox> boxes;
    // Yes by default, so an absent channel's question is accepted unless a test sets otherwise.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    ParserScene parser;
    // Declared last, so it is destroyed before the parser it was built over, even without
    // TearDown.
    std::unique_ptr<DataMapperDockWidget> dock;
};

// Only a CLTF-mode scene with at least one record gets content; the other three cases get a dock
// with a title and features but no widget, no combos and no pages.
TEST_F(DataMapperDockTest, EmptyUnlessModeCltfWithATransferFunction) {
    struct Case {
        const char* what;
        std::function<void(DataMapperDockTest&)> set;
        bool content;
    };
    const Case cases[] = {
        {"CLTF with one record", [](DataMapperDockTest& t) { t.setChannels({VolumeType::Intensity}); }, true},
        {"CLTF without records", [](DataMapperDockTest&) {}, false},
        {"another mode",
         [](DataMapperDockTest& t) {
             t.setChannels({VolumeType::Intensity});
             // Set after the records are checked, so the records and their flags are valid and
             // only the mode keeps the dock empty.
             t.parser.scenePreset->m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_PCMCLTF;
         },
         false},
        {"parser without a scene", [](DataMapperDockTest& t) { t.parser.scenePreset.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene for each case, so records from an earlier case do not pile up in the list.
        parser.scenePreset = std::make_shared<MorvaneAlgorithm::ScenePreset>();
        c.set(*this);
        makeDock();
        EXPECT_EQ(dock->windowTitle(), "Data Mapper");
        // The features are the same with or without content.
        EXPECT_EQ(dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                        QDockWidget::DockWidgetFloatable);
        EXPECT_EQ(dock->widget() != nullptr, c.content);
        EXPECT_EQ(dock->modeComboBox() != nullptr, c.content);
        EXPECT_EQ(dock->pageCount(), c.content ? 1 : 0);
        if (c.content) {
            auto* scroll = qobject_cast<QScrollArea*>(dock->widget());
            ASSERT_NE(scroll, nullptr);
            EXPECT_TRUE(scroll->widgetResizable());
            // The scroll area's inner widget carries the dark background colour.
            EXPECT_EQ(scroll->widget()->palette().color(QPalette::Window), QColor("#353535"));
        }
        // An empty dock does not listen for reloads either.
        emit g_RenderingStatus.volumeDataReload();
        // Delivers the emitted reload before the dock is destroyed; the case only needs it to pass
        // without a crash.
        QCoreApplication::processEvents();
        dock.reset();
    }
}

TEST_F(DataMapperDockTest, OnePagePerPresentChannelInChannelOrder) {
    // Style sheets that tell the button kinds apart, read from the working folder.
    MorvaneTest::TempDir dir;
    // The dock reads these three style sheets by relative path, so they are written first and the
    // working folder is switched before makeDock.
    fs::create_directories(dir.path() / "Resources/qss");
    MorvaneTest::WriteFile(dir.file("Resources/qss/QPushButtonInDataMapperDock.qss"), "QPushButton { color: white; }");
    MorvaneTest::WriteFile(dir.file("Resources/qss/QPushButtonInDataMapperDock-NoActivate.qss"),
                           "QPushButton { color: grey; }");
    MorvaneTest::WriteFile(dir.file("Resources/qss/QPushButtonInDataMapperDock-Save.qss"),
                           "QPushButton { color: green; }");
    MorvaneTest::ScopedWorkingDirectory cwd(dir.path());

    // Indexed by channel number: button 0 is Intensity through button 3 Mask2, the same order the
    // pages follow.
    const Strings names = {"Intensity SLTF", "GradientMagnitude SLTF", "Mask1 SLTF", "Mask2 SLTF"};
    const Strings questions = {"", "Want to Create GradientMagnitude SLTF?", "Want to Create Mask1 SLTF?",
                               "Want to Create Mask2 SLTF?"};
    // The log wording differs from the question's, for example "Create mask1 SLTF" against "Want
    // to Create Mask1 SLTF?"; the test expects both exactly.
    const Strings created = {"", "Create GradientMagnitude SLTF", "Create mask1 SLTF", "Create mask2 SLTF"};
    struct Case {
        const char* what;
        std::vector<int32_t> channels;  // in list order
        std::vector<int32_t> pages;     // channel of each page
    };
    // Pages always follow channel order, whatever the list order: the list Mask2, Mask1,
    // Intensity, GradientMagnitude gives pages Intensity, GradientMagnitude, Mask1, Mask2.
    const Case cases[] = {
        {"Intensity only", {VolumeType::Intensity}, {VolumeType::Intensity}},
        {"GradientMagnitude and Mask1", {VolumeType::Mask1, VolumeType::GradientMagnitude},
         {VolumeType::GradientMagnitude, VolumeType::Mask1}},
        {"all four",
         {VolumeType::Mask2, VolumeType::Mask1, VolumeType::Intensity, VolumeType::GradientMagnitude},
         {VolumeType::Intensity, VolumeType::GradientMagnitude, VolumeType::Mask1, VolumeType::Mask2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parser.scenePreset = std::make_shared<MorvaneAlgorithm::ScenePreset>();
        setChannels(c.channels);
        makeDock();

        ASSERT_EQ(dock->pageCount(), static_cast<int>(c.pages.size()));
        ASSERT_EQ(dock->pageStack()->count(), dock->pageCount());
        EXPECT_EQ(dock->pageStack()->currentIndex(), 0);
        for (int p = 0; p < dock->pageCount(); ++p) {
            EXPECT_EQ(dock->pageStack()->widget(p), dock->page(p));
            EXPECT_EQ(dock->page(p)->preset()->volumeType, c.pages[static_cast<size_t>(p)]) << p;
        }
        // When every present channel already has a record, building the dock adds none to the
        // list.
        EXPECT_EQ(cltf().m_SLTF_Preset.size(), c.channels.size());

        QGridLayout* grid = dock->channelButtonLayout();
        ASSERT_NE(grid, nullptr);
        for (int channel = 0; channel < 4; ++channel) {
            SCOPED_TRACE(names[channel]);
            QPushButton* button = dock->channelButton(channel);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text().toStdString(), names[channel]);
            // channelPresent was set by Inspect in setChannels, from the records added there.
            const bool present = cltf().channelPresent[channel];
            EXPECT_EQ(button->styleSheet(), present ? "QPushButton { color: white; }" : "QPushButton { color: grey; }");
            int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
            // The buttons form a 2 by 2 grid: channel 3 (Mask2) sits at row 1, column 1.
            grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
            EXPECT_EQ(row, channel / 2);
            EXPECT_EQ(column, channel % 2);

            // A present channel's button shows its page; an absent one asks (except
            // Intensity, which does nothing) and on Yes only logs.
            boxes.clear();
            // The page shown before the click, so a click that must not switch pages can be
            // checked against it.
            const int before = dock->pageStack()->currentIndex();
            // Gui-Info lines go to stdout, so the click is wrapped in a capture.
            testing::internal::CaptureStdout();
            QTest::mouseClick(button, Qt::LeftButton);
            const std::string out = testing::internal::GetCapturedStdout();
            // The expected page index is the channel's position in c.pages; in the
            // GradientMagnitude and Mask1 case, clicking Mask1 (channel 2) must show page 1.
            const auto page = std::find(c.pages.begin(), c.pages.end(), channel);
            if (page != c.pages.end()) {
                EXPECT_EQ(dock->pageStack()->currentIndex(), page - c.pages.begin());
                EXPECT_TRUE(boxes.empty());
            } else if (channel == VolumeType::Intensity) {
                EXPECT_EQ(dock->pageStack()->currentIndex(), before);
                EXPECT_TRUE(boxes.empty());
                EXPECT_TRUE(out.empty()) << out;
            } else {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].kind, "select");
                EXPECT_EQ(boxes[0].title, "Create SLTF");
                EXPECT_EQ(boxes[0].text, questions[channel]);
                // On Yes exactly one Info line is logged, and the shown page does not change.
                EXPECT_EQ(guiLines(out, "Info"), Strings{created[channel]});
                EXPECT_EQ(dock->pageStack()->currentIndex(), before);
            }
        }
        // The questions created nothing and raised nothing.
        EXPECT_EQ(cltf().m_SLTF_Preset.size(), c.channels.size());
        EXPECT_EQ(dock->pageCount(), static_cast<int>(c.pages.size()));
        // Flags were lowered only in SetUp, so this also covers building the dock and every
        // earlier case in the loop.
        EXPECT_TRUE(MorvaneTest::raisedChangeFlags().empty());
        // The save and recover buttons take the Save style sheet, unlike the channel buttons.
        EXPECT_EQ(dock->saveButton()->styleSheet(), "QPushButton { color: green; }");
        EXPECT_EQ(dock->recoverButton()->styleSheet(), "QPushButton { color: green; }");
        dock.reset();
    }
}

// Mask1 is absent here; with the answer No the question is still asked once but nothing is logged.
TEST_F(DataMapperDockTest, AbsentChannelQuestionAnsweredNoLogsNothing) {
    setChannels({VolumeType::Intensity});
    makeDock();
    // Set after the dock is built, yet in time, since the hook reads it when the box runs.
    answer = QMessageBox::No;
    testing::internal::CaptureStdout();
    QTest::mouseClick(dock->channelButton(VolumeType::Mask1), Qt::LeftButton);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(out.empty()) << out;
}

// The fetch combo shows the item at the scene's index; an index outside the six items, such as 9,
// shows the first item, "OnlyIntensity".
TEST_F(DataMapperDockTest, CombosListTheNamesAndStartAtTheScenesValues) {
    struct Case {
        int32_t fetchMode;
        const char* model;
        const char* expectFetch;
    };
    const Case cases[] = {
        {3, "PhongShading", "ValueMultiplied"},
        {0, "KroesScattering", "OnlyIntensity"},
        {9, "Lambertian", "OnlyIntensity"},  // out of the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectFetch);
        parser.scenePreset = std::make_shared<MorvaneAlgorithm::ScenePreset>();
        setChannels({VolumeType::Intensity}, c.model);
        // Set after setChannels, so Inspect has already run before this value is in place and the
        // dock sees it as given.
        cltf().CLTF_FetchMode = c.fetchMode;
        makeDock();
        EXPECT_EQ(comboItems(dock->modeComboBox()), (Strings{"DM_Mode_CLTF", "DM_Mode_DPMCLTF", "DM_Mode_PCMCLTF"}));
        EXPECT_EQ(comboItems(dock->fetchModeComboBox()),
                  (Strings{"OnlyIntensity", "OnlyGradientMagnitude", "OnlyMask1", "ValueMultiplied", "Mask1Prior",
                           "Mask1AsOpacity"}));
        EXPECT_EQ(comboItems(dock->shadingModelComboBox()),
                  (Strings{"None", "Emission", "PhongShading", "SphereScattering", "Lambertian", "BlinnMicrofacet",
                           "KroesScattering"}));
        EXPECT_EQ(dock->modeComboBox()->m_ComboBox.currentText(), "DM_Mode_CLTF");
        EXPECT_EQ(dock->fetchModeComboBox()->m_ComboBox.currentText(), c.expectFetch);
        EXPECT_EQ(dock->shadingModelComboBox()->m_ComboBox.currentText(), c.model);
        // Showing the scene's values changed none of them.
        EXPECT_EQ(cltf().CLTF_FetchMode, c.fetchMode);
        EXPECT_TRUE(MorvaneTest::raisedChangeFlags().empty());
        dock.reset();
    }
}

// The mode and fetch fields store the chosen item's index: DM_Mode_PCMCLTF is the third item,
// giving 2, and Mask1Prior is the fifth, giving 4; the SDF field stores the item's text.
TEST_F(DataMapperDockTest, EachComboWritesItsFieldAndRaisesOnlyItsFlag) {
    struct Case {
        const char* what;
        std::function<ComboBoxSetWidget*(DataMapperDockWidget&)> combo;
        const char* item;
        std::function<bool(const MorvaneAlgorithm::ScenePreset&)> written;
        Strings flags;
    };
    const Case cases[] = {
        {"Mode", [](DataMapperDockWidget& d) { return d.modeComboBox(); }, "DM_Mode_PCMCLTF",
         [](const MorvaneAlgorithm::ScenePreset& s) { return s.m_DataMapperPreset.DataMapperMode == 2; },
         {"m_DataMapperModeChanged"}},
        {"CLTF Fetch", [](DataMapperDockWidget& d) { return d.fetchModeComboBox(); }, "Mask1Prior",
         [](const MorvaneAlgorithm::ScenePreset& s) {
             return s.m_DataMapperPreset.m_CltfManagerPreset.CLTF_FetchMode == 4;
         },
         {"m_TransferFunctionChanged"}},
        {"SDF", [](DataMapperDockWidget& d) { return d.shadingModelComboBox(); }, "Lambertian",
         [](const MorvaneAlgorithm::ScenePreset& s) {
             return s.m_DataMapperPreset.m_CltfManagerPreset.SDF_type == "Lambertian";
         },
         {"m_TransferFunctionChanged"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parser.scenePreset = std::make_shared<MorvaneAlgorithm::ScenePreset>();
        setChannels({VolumeType::Intensity, VolumeType::Mask1});
        makeDock();
        // Lowered after the dock is built, so only flags raised by the combo change are counted.
        MorvaneTest::lowerAllChangeFlags();

        ComboBoxSetWidget* combo = c.combo(*dock);
        // The change handler runs as soon as the index changes, so the field and flags can be
        // checked right after.
        combo->m_ComboBox.setCurrentIndex(combo->m_ComboBox.findText(c.item));

        EXPECT_TRUE(c.written(*parser.scenePreset));
        EXPECT_EQ(MorvaneTest::raisedChangeFlags(), c.flags);
        // The pages stay whatever the mode.
        EXPECT_EQ(dock->pageCount(), 2);
        EXPECT_EQ(dock->pageStack()->count(), 2);
        dock.reset();
    }
}

TEST_F(DataMapperDockTest, ShadingModelChangeUpdatesEveryPage) {
    setChannels({VolumeType::Intensity, VolumeType::Mask1}, "KroesScattering");
    makeDock();
    // Clearing the dirty flags first means that allDirty seen below can only come from the combo
    // change.
    for (SLTF_Preset& record : cltf().m_SLTF_Preset) record.ClearDirtyFlags();

    auto& combo = dock->shadingModelComboBox()->m_ComboBox;
    // "None" leaves Emission as the only colour in use, so Diffuse's setter and bar are hidden on
    // each page.
    combo.setCurrentIndex(combo.findText("None"));

    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const SLTF_Widget& page = *dock->page(p);
        EXPECT_TRUE(page.preset()->allDirty);
        EXPECT_TRUE(page.preset()->usedByShading[MorvaneAlgorithm::SltfShading::Emission]);
        EXPECT_FALSE(page.colorSetter(SltfHas::Emission)->isHidden());
        EXPECT_TRUE(page.colorSetter(SltfHas::Diffuse)->isHidden());
        const auto& band = *page.graphicsView()->barManager();
        EXPECT_EQ(band.bandHeight(), 42);  // Opacity and Emission
        EXPECT_TRUE(band.bar(SLTF_ParameterGradientBarManager::Emission)->isVisible());
        EXPECT_FALSE(band.bar(SLTF_ParameterGradientBarManager::Diffuse)->isVisible());
    }
    // Both pages are updated, yet a single flag is raised.
    EXPECT_EQ(MorvaneTest::raisedChangeFlags(), Strings{"m_TransferFunctionChanged"});
}

// Clicking recover prints nothing, shows no box, raises no flag and leaves the record's text form
// unchanged.
TEST_F(DataMapperDockTest, RecoverChangesNothing) {
    setChannels({VolumeType::Intensity});
    makeDock();
    const std::string before = cltf().m_SLTF_Preset[0].ToString();
    testing::internal::CaptureStdout();
    QTest::mouseClick(dock->recoverButton(), Qt::LeftButton);
    EXPECT_TRUE(testing::internal::GetCapturedStdout().empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(MorvaneTest::raisedChangeFlags().empty());
    EXPECT_EQ(cltf().m_SLTF_Preset[0].ToString(), before);
}

// The dock writes Save/Output/dataMapper.txt relative to the working folder; without that folder
// the save fails with an error box and an error log line, and no file appears.
TEST_F(DataMapperDockTest, SaveToTxtWritesTheTextFileOrReportsTheFailure) {
    struct Case {
        const char* what;
        bool outputFolder;
        ShownBox box;
        Strings errors;
    };
    const Case cases[] = {
        {"output folder exists", true,
         {"info", "Save Info", "Successfully saved the DataMapper to a TXT File."}, {}},
        {"no output folder", false, {"error", "Save Error", "Failed to save the DataMapper."},
         {"Failed to save the DataMapper."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MorvaneTest::TempDir dir;
        // The folder is created before the working folder is switched; the dock is built after the
        // switch, so it saves inside the temporary folder.
        if (c.outputFolder) fs::create_directories(dir.path() / "Save/Output");
        MorvaneTest::ScopedWorkingDirectory cwd(dir.path());
        parser.scenePreset = std::make_shared<MorvaneAlgorithm::ScenePreset>();
        setChannels({VolumeType::Intensity});
        makeDock();
        boxes.clear();

        testing::internal::CaptureStdout();
        QTest::mouseClick(dock->saveButton(), Qt::LeftButton);
        const std::string out = testing::internal::GetCapturedStdout();

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, c.box.kind);
        EXPECT_EQ(boxes[0].title, c.box.title);
        EXPECT_EQ(boxes[0].text, c.box.text);
        EXPECT_EQ(guiLines(out, "Error"), c.errors);
        const std::string text = MorvaneTest::ReadFile(dir.file("Save/Output/dataMapper.txt"));
        if (c.outputFolder) {
            // rfind with position 0 is a starts-with test: the file must begin with "DataMapper"
            // and a CRLF line ending.
            EXPECT_EQ(text.rfind("DataMapper\r\n", 0), 0u) << text;
            EXPECT_NE(text.find("SLTF_Start"), std::string::npos);
        } else {
            EXPECT_TRUE(text.empty());
        }
        EXPECT_TRUE(MorvaneTest::raisedChangeFlags().empty());
        dock.reset();
    }
}

// Five records with channels i % 4, that is 0, 1, 2, 3, 0; the dock logs the limit error and
// builds neither pages nor channel buttons, but it still builds the combos and the save button and
// leaves the list as it is.
TEST_F(DataMapperDockTest, MoreThanFourTransferFunctionsBuildNoPages) {
    for (int i = 0; i < 5; ++i) cltf().m_SLTF_Preset.push_back(MorvaneTest::fiveNodeSLTF(i % 4, "KroesScattering"));
    // Inspect is not run here, so one channel is flagged present by hand.
    cltf().channelPresent[0] = true;
    testing::internal::CaptureStdout();
    makeDock();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(guiLines(out, "Error"), Strings{"The number of DataMappers exceeds the maximum limit"});
    EXPECT_EQ(dock->pageCount(), 0);
    EXPECT_EQ(dock->pageStack()->count(), 0);
    for (int channel = 0; channel < 4; ++channel) EXPECT_EQ(dock->channelButton(channel), nullptr);
    EXPECT_EQ(dock->channelButtonLayout(), nullptr);
    EXPECT_NE(dock->modeComboBox(), nullptr);
    EXPECT_NE(dock->fetchModeComboBox(), nullptr);
    EXPECT_NE(dock->shadingModelComboBox(), nullptr);
    EXPECT_NE(dock->saveButton(), nullptr);
    EXPECT_EQ(cltf().m_SLTF_Preset.size(), 5u);
}

TEST_F(DataMapperDockTest, PagesPointAtTheListsRecordsWhenChannelsLackOne) {
    // The Intensity record is the only one, in a list with no room to spare, and
    // Mask1 and Mask2 are flagged present without records: their default records
    // are added before any page takes a record, so no page is left pointing at
    // storage the list gave up (under the address sanitizer, a stale pointer
    // fails the edit below).
    setChannels({VolumeType::Intensity});
    // Leaves the list with no spare capacity, so that adding the two default records moves its
    // storage.
    cltf().m_SLTF_Preset.shrink_to_fit();
    cltf().channelPresent[VolumeType::Mask1] = true;
    cltf().channelPresent[VolumeType::Mask2] = true;
    makeDock();

    std::vector<SLTF_Preset>& list = cltf().m_SLTF_Preset;
    ASSERT_EQ(list.size(), 3u);
    ASSERT_EQ(dock->pageCount(), 3);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const SLTF_Preset* record = dock->page(p)->preset();
        // The two bounds place the page's pointer inside the list's storage after the records were
        // added.
        EXPECT_GE(record, list.data());
        EXPECT_LT(record, list.data() + list.size());
        EXPECT_EQ(record->volumeType, p == 0 ? VolumeType::Intensity : p == 1 ? VolumeType::Mask1 : VolumeType::Mask2);
    }
    // An edit on the first page lands in the list's Intensity record.
    dock->page(0)->scalarSetter(SltfHas::Roughness)->m_SpinBox.setValue(0.77);
    EXPECT_FLOAT_EQ(list[0].Roughness[0], 0.77f);
    EXPECT_EQ(list.size(), 3u);
}

TEST_F(DataMapperDockTest, VolumeReloadFromTheRenderingThreadRedrawsEveryPagesHistogram) {
    MORVANE_REQUIRE_SHARED_DATA();
    setChannels({VolumeType::Intensity, VolumeType::Mask1});
    makeDock();
    // The height of a page's histogram at its first column, as a fraction of the
    // plot box from the top; the page is shown first, since only a shown page is
    // laid out.
    const auto firstColumn = [&](int p) {
        dock->pageStack()->setCurrentIndex(p);
        const SLTF_HistogramItem& item = *dock->page(p)->graphicsView()->histogramItem();
        const QPolygonF polygon = item.polygonItem()->polygon();
        EXPECT_GT(polygon.size(), 2);
        // polygon[2] is taken as the first column's point, measured from the plot top; 0.8 from
        // the top means a histogram a fifth of the plot high.
        return polygon.size() > 2 ? (polygon[2].y() - item.m_Top) / item.m_PlotHeight : -1.0;
    };
    // No volume yet: the flat default, a fifth of the plot high.
    for (int p = 0; p < 2; ++p) EXPECT_NEAR(firstColumn(p), 0.8, 1e-3) << p;

    // A dropped CT is loaded on the rendering thread, which then announces it.
    bool loaded = false;
    // The emit comes from another thread, so Qt queues the reload on the GUI thread instead of
    // running it here.
    std::thread renderer([&] {
        loaded = MorvaneTest::loadRealCtIntensity(*parser.scenePreset);
        emit g_RenderingStatus.volumeDataReload();
    });
    renderer.join();
    ASSERT_TRUE(loaded);
    // The announcement arrives queued on the GUI thread.
    EXPECT_NEAR(firstColumn(0), 0.8, 1e-3);
    QCoreApplication::processEvents();

    // About 30.2 of the 64.2 million voxels are air: the Intensity page's first
    // column lies in the top 5 % of the box; the mask page keeps the flat default.
    EXPECT_LE(firstColumn(0), 0.05);
    EXPECT_NEAR(firstColumn(1), 0.8, 1e-3);

    // Outside DM_Mode_CLTF a reload leaves the pages alone.
    const std::vector<float> flat(256, 1.0f);
    parser.scenePreset->m_MedicalVolumeDataPreset.Histogram.SetChannel(flat.data(), 2.0f, VolumeType::Intensity);
    auto& mode = dock->modeComboBox()->m_ComboBox;
    mode.setCurrentIndex(mode.findText("DM_Mode_DPMCLTF"));
    // Emitted on the GUI thread, so the reload runs at once, with no event processing needed.
    emit g_RenderingStatus.volumeDataReload();
    EXPECT_LE(firstColumn(0), 0.05);
}

}  // namespace
}  // namespace MorvaneGUI
