// The "DeepLearning Data" dock driven as the user drives it: what it shows of the
// training-data block, the folders a mode or request creates and the location it
// stores, the replay refused for a film without G-buffers, the question before an
// export replaces a motion file, the value setters, the save-folder button and
// the opacity-volume request.
#include <gtest/gtest.h>

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/DeepLearning/DL_DenoisingDataWidget.h"
#include "MorvaneGUI/DeepLearning/DeepLearningDockWidget.h"
#include "MorvaneGUI/DeepLearning/GenerateCommonDataWidget.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/LogCapture.h"
#include "support/PanelTestSupport.h"
#include "support/WindowTestSupport.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::DL_GenerateImageDataPreset;
using MorvaneAlgorithm::FilmType;
using MorvaneAlgorithm::ScenePreset;
using MorvaneAlgorithm::TrainingDataMode;
using MorvaneAlgorithm::TrainingDataRequest;
using MorvaneAlgorithm::VisualizerType;
using Names = std::vector<std::string>;

namespace {

namespace fs = std::filesystem;

// The refusal texts are compared word for word with the message box, its text and the GUI error
// log.
const std::string kNoGBuffersExr =
    "Cannot save G-Buffers, because there is no G-Buffers exists. Please change the Film's type in the preset file.";
const std::string kNoGBuffersColmap =
    "Cannot save Colmap 3D Points, because there is no G-Buffers exists. Please change the Film's type in the preset "
    "file.";

// The option of the mode setter that is checked: "Demo", "WriteMotion",
// "ReadAndRender", or "" when none is.
std::string checkedMode(const ThreeChooseOneSetter& setter) {
    // Checked in order, so if more than one option were checked the first would be the one
    // reported.
    if (setter.m_RadioButton1.isChecked()) return "Demo";
    if (setter.m_RadioButton2.isChecked()) return "WriteMotion";
    if (setter.m_RadioButton3.isChecked()) return "ReadAndRender";
    return "";
}

// The dock over a scene description with a G-buffer film, in a temporary working
// folder, with every flag lowered; building must raise none.
class DeepLearningDock : public ::testing::Test {
protected:
    void SetUp() override {
        MorvaneTest::LowerAllFlags();
        // A G-buffer film by default, so a replay passes the film check unless a case changes it.
        scene->m_FilmPreset.type = FilmType::GBuffers;
    }
    void TearDown() override { MorvaneTest::LowerAllFlags(); }

    void build() {
        // Lowered again just before construction, so the assertion below sees only what building
        // raised.
        MorvaneTest::LowerAllFlags();
        dock = std::make_unique<DeepLearningDockWidget>(nullptr, scene);
        // The page belongs to the dock; this pointer is only valid while dock lives.
        page = dock->m_DL_DenoisingDataWidget;
        dock->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.get()));
        ASSERT_EQ(MorvaneTest::RaisedFlags(), Names{}) << "building the dock raised a flag";
    }
    // Sets the text directly, without key events; the page reads the line edits only when a mode
    // or request is clicked.
    void type(SingleLineTextWidget* line, const QString& text) { line->m_LineEdit.setText(text); }
    void location(const QString& save, const QString& project) {
        type(page->m_SavePathSetter, save);
        type(page->m_ProjectNameSetter, project);
    }
    // Read through the shared scene, so it always reflects what the dock has stored.
    const DL_GenerateImageDataPreset& block() const { return scene->m_DL_GenerateImageDataPreset; }

    // Declared first, so it is destroyed last, after the dock and any files it made under the
    // temporary folder.
    MorvaneTest::InTempWorkingFolder folder{false};
    // Shared with the dock; tests that replace it before build hand the new scene to the next
    // dock.
    std::shared_ptr<ScenePreset> scene = std::make_shared<ScenePreset>();
    std::unique_ptr<DeepLearningDockWidget> dock;
    DL_DenoisingDataWidget* page = nullptr;
};

}  // namespace

TEST_F(DeepLearningDock, ShowsTheBlockAndRaisesNothingWhenBuilt) {
    DL_GenerateImageDataPreset& b = scene->m_DL_GenerateImageDataPreset;
    // All values are set before build, so they show that the widget reads the block at
    // construction.
    b.saveFolder = "data/";
    b.projectName = "head";
    b.saveSpp = 7;
    b.startFrame = 12;
    b.gbuffersToExr = false;
    b.colmapPoints3D = false;
    b.spiralScale = 42.0f;
    b.maxPointsPerVoxel = 9;
    scene->m_CameraPreset.NeRFLatitudeStep = 45;
    scene->m_CameraPreset.NeRFLongitudeStep = 90;
    ASSERT_NO_FATAL_FAILURE(build());
    EXPECT_EQ(dock->windowTitle().toStdString(), "DeepLearning Data");
    EXPECT_EQ(dock->m_GenerateCommonDataWidget->title().toStdString(), "Common Data");
    EXPECT_TRUE(page->m_ModeSetter->m_RadioButton1.isChecked()) << "Demo";
    EXPECT_EQ(page->m_SavePathSetter->m_LineEdit.text().toStdString(), "data/");
    EXPECT_EQ(page->m_ProjectNameSetter->m_LineEdit.text().toStdString(), "head");
    EXPECT_EQ(page->m_SaveSppSetter->m_SpinBox.value(), 7);
    EXPECT_EQ(page->m_StartFrameSetter->m_SpinBox.value(), 12);
    EXPECT_FALSE(page->m_GBuffersToExrSetter->m_CheckBox.isChecked());
    // Not set above; the check shows the block's own default for PNG renderings.
    EXPECT_TRUE(page->m_RenderingsToPngSetter->m_CheckBox.isChecked());
    EXPECT_FALSE(page->m_ToColmap3DSetter->m_CheckBox.isChecked());
    EXPECT_DOUBLE_EQ(page->m_SpiralScaleSetter->m_SpinBox.value(), 42.0);
    EXPECT_EQ(page->m_PointsPerVoxelSetter->m_SpinBox.value(), 9);
    EXPECT_EQ(MorvaneTest::CurrentText(page->m_LatitudeIncSetter), "45");
    EXPECT_EQ(MorvaneTest::CurrentText(page->m_LongitudeIncSetter), "90");
    EXPECT_EQ(MorvaneTest::ItemData(page->m_LatitudeIncSetter), (Names{"10", "20", "30", "45", "60", "90"}));
}

TEST_F(DeepLearningDock, ModesCreateTheFoldersAndStoreTheTypedLocation) {
    // A replay of what the null-scattering renderer draws on the device.
    scene->m_VisualizerPreset.VisualizerType = VisualizerType::NullScattering;
    scene->m_VisualizerPreset.device = "GPU";
    ASSERT_NO_FATAL_FAILURE(build());
    struct Case {
        QRadioButton* option;
        int32_t mode;
        QString save;
    };
    // The three options run in turn on one dock: recording and replay store the location and
    // create save/proj, while Demo creates nothing.
    const Case cases[] = {
        {&page->m_ModeSetter->m_RadioButton2, TrainingDataMode::WriteMotion, QStringLiteral("out/a/b")},
        {&page->m_ModeSetter->m_RadioButton3, TrainingDataMode::ReadAndRender, QStringLiteral("other")},
        {&page->m_ModeSetter->m_RadioButton1, TrainingDataMode::Demo, QStringLiteral("not/made")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        MorvaneTest::LowerAllFlags();
        // Kept for the Demo case, which must leave the stored folder as it was.
        const std::string before = block().saveFolder;
        location(c.save, QStringLiteral("proj"));
        c.option->click();
        // The mode flag is raised for every option, Demo included.
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{"m_TrainingDataModeChanged"});
        EXPECT_EQ(block().mode, c.mode);
        const bool stores = c.mode != TrainingDataMode::Demo;
        EXPECT_EQ(fs::is_directory(c.save.toStdString() + "/proj"), stores);
        // A trailing slash is added to what was typed: "out/a/b" is stored as "out/a/b/".
        EXPECT_EQ(block().saveFolder, stores ? c.save.toStdString() + "/" : before);
        if (stores) {
            EXPECT_EQ(block().projectName, "proj");
        }
    }
}

TEST_F(DeepLearningDock, ReplayNeedsAFilmWithGBuffersForWhatItSaves) {
    struct Case {
        const char* label;
        int32_t film;
        bool exr, colmap;
        std::string refusal;  // empty: accepted
        int32_t renderer = VisualizerType::NullScattering;
        const char* device = "GPU";
    };
    const std::string rayCaster = " because the RayCasting renderer draws no G-Buffers. Only the NullScattering "
                                  "renderer on the GPU device draws them: choose it in the Visualizer settings.";
    // When EXR and point files are both asked from an RGB film, the EXR refusal is the one shown.
    const Case cases[] = {
        {"G-buffer EXR from an RGB film", FilmType::RGB, true, false, kNoGBuffersExr},
        {"both from an RGB film", FilmType::RGB, true, true, kNoGBuffersExr},
        {"point files alone from an RGB film", FilmType::RGB, false, true, kNoGBuffersColmap},
        {"only images from an RGB film", FilmType::RGB, false, false, ""},
        {"everything from a G-buffer film", FilmType::GBuffers, true, true, ""},
        // The film keeps G-buffers, but the renderer draws none into it.
        {"G-buffer EXR from the ray caster", FilmType::GBuffers, true, false, "Cannot save G-Buffers," + rayCaster,
         VisualizerType::RayCasting},
        {"point files from the ray caster", FilmType::GBuffers, false, true,
         "Cannot save Colmap 3D Points," + rayCaster, VisualizerType::RayCasting},
        {"only images from the ray caster", FilmType::GBuffers, false, false, "", VisualizerType::RayCasting},
        {"G-buffers from null scattering on the CPU", FilmType::GBuffers, true, false,
         "Cannot save G-Buffers, because the NullScattering renderer on the CPU device draws no G-Buffers. Only the "
         "NullScattering renderer on the GPU device draws them: choose it in the Visualizer settings.",
         VisualizerType::NullScattering, "CPU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new scene per case, because build hands the current scene to the new dock.
        scene = std::make_shared<ScenePreset>();
        scene->m_FilmPreset.type = c.film;
        scene->m_VisualizerPreset.VisualizerType = c.renderer;
        scene->m_VisualizerPreset.device = c.device;
        // Removed first, so the check after a refusal shows that the refused replay made no
        // folder.
        fs::remove_all("Save");
        ASSERT_NO_FATAL_FAILURE(build());
        page->m_GBuffersToExrSetter->m_CheckBox.setChecked(c.exr);
        page->m_ToColmap3DSetter->m_CheckBox.setChecked(c.colmap);
        MorvaneTest::AnsweredDialogs boxes;
        QSignalSpy modes(page->m_ModeSetter, &ThreeChooseOneSetter::signal_valueChanged);
        const auto log = MorvaneTest::CaptureLog([&] { page->m_ModeSetter->m_RadioButton3.click(); });
        // The one signal is the click itself; putting the setter back must not emit a second one.
        EXPECT_EQ(modes.count(), 1) << "the setter is put back without a second choice";
        if (c.refusal.empty()) {
            EXPECT_EQ(checkedMode(*page->m_ModeSetter), "ReadAndRender");
            EXPECT_EQ(boxes.titles, Names{});
            EXPECT_EQ(block().mode, TrainingDataMode::ReadAndRender);
            EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{"m_TrainingDataModeChanged"});
        } else {
            // The setter shows the mode in force, not the replay that did not start.
            EXPECT_EQ(checkedMode(*page->m_ModeSetter), "Demo");
            EXPECT_EQ(boxes.titles, Names{"No G-Buffers"});
            EXPECT_EQ(boxes.texts, Names{c.refusal});
            EXPECT_EQ(log.guiErrors, Names{c.refusal});
            EXPECT_EQ(block().mode, TrainingDataMode::Demo);
            EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{});
            EXPECT_FALSE(fs::exists("Save")) << "no folder is made for a refused replay";
        }
    }
}

TEST_F(DeepLearningDock, FolderThatCannotBeMadeRefusesTheSlot) {
    ASSERT_NO_FATAL_FAILURE(build());
    // The file "blocker" stands where a folder is needed, so "blocker/sub" and the project
    // "blocker" under "." cannot be made; "saves/taken/sparse" blocks the Colmap folder.
    MorvaneTest::WriteFile("blocker", "a file where a folder should go");
    fs::create_directories("saves/taken");
    MorvaneTest::WriteFile("saves/taken/sparse", "a file where the model folder should go");
    struct Case {
        const char* label;
        QString save, project;
        std::function<void()> click;
        std::string error;
    };
    // Each case fails at a different level: the save folder, the project folder, or the model
    // folder that only the Colmap export makes.
    const Case cases[] = {
        {"save folder", QStringLiteral("blocker/sub"), QStringLiteral("p"),
         [&] { page->m_ModeSetter->m_RadioButton2.click(); },
         "Fail to create Save directory. Unable to successfully save the rendered image files."},
        {"project folder", QStringLiteral("."), QStringLiteral("blocker"), [&] { page->m_360TrajectoryButton->click(); },
         "Fail to create Project directory. Unable to successfully save the rendered image files."},
        {"model folder", QStringLiteral("saves"), QStringLiteral("taken"), [&] { page->m_3DGSColmapButton->click(); },
         "Fail to create Colmap directory. Unable to successfully save the 3D Points with Colmap format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        location(c.save, c.project);
        MorvaneTest::AnsweredDialogs boxes;
        const auto log = MorvaneTest::CaptureLog(c.click);
        EXPECT_EQ(log.guiErrors, Names{c.error});
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{});
        // The default folder is still stored, so nothing of the typed location was kept.
        EXPECT_EQ(block().saveFolder, "Save/RenderedImages/DLData/");
        EXPECT_EQ(block().mode, TrainingDataMode::Demo);
        EXPECT_EQ(checkedMode(*page->m_ModeSetter), "Demo");
        EXPECT_EQ(boxes.titles, Names{});
    }
}

// A refused mode puts the setter back on the mode in force, whichever it is, and
// only shows it: no flag, no second call of the mode slot (which would log, ask
// or store again), the block as it was.
TEST_F(DeepLearningDock, RefusedModeShowsTheModeInForceAgain) {
    struct Case {
        const char* label;
        int32_t film;
        // The option indices 0 to 2 equal the TrainingDataMode codes, as the check after the first
        // click relies on.
        int inForce;  // option clicked first, accepted: 1 WriteMotion, 2 ReadAndRender
        int refused;  // option clicked then
        QString save;  // the save folder typed before the refused click
        std::string error;
        Names boxes;
    };
    const QString blocked = QStringLiteral("blocker/sub");
    const std::string noFolder = "Fail to create Save directory. Unable to successfully save the rendered image files.";
    const Case cases[] = {
        {"replay without G-buffers while recording", FilmType::RGB, 1, 2, QStringLiteral("sets"), kNoGBuffersExr,
         Names{"No G-Buffers"}},
        {"replay into a folder that cannot be made while recording", FilmType::GBuffers, 1, 2, blocked, noFolder, {}},
        {"recording into a folder that cannot be made while replaying", FilmType::GBuffers, 2, 1, blocked, noFolder,
         {}},
    };
    const char* const names[] = {"Demo", "WriteMotion", "ReadAndRender"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        scene = std::make_shared<ScenePreset>();
        scene->m_FilmPreset.type = c.film;
        scene->m_VisualizerPreset.VisualizerType = VisualizerType::NullScattering;  // draws G-buffers
        scene->m_VisualizerPreset.device = "GPU";
        ASSERT_NO_FATAL_FAILURE(build());
        // Written after build, in the working folder the fixture set up for this test.
        MorvaneTest::WriteFile("blocker", "a file where a folder should go");
        QRadioButton* const options[] = {&page->m_ModeSetter->m_RadioButton1, &page->m_ModeSetter->m_RadioButton2,
                                         &page->m_ModeSetter->m_RadioButton3};
        // The option in force: a replay of an RGB film saves no G-buffers.
        page->m_GBuffersToExrSetter->m_CheckBox.setChecked(false);
        page->m_ToColmap3DSetter->m_CheckBox.setChecked(false);
        location(QStringLiteral("sets"), QStringLiteral("p"));
        options[c.inForce]->click();
        ASSERT_EQ(block().mode, c.inForce);

        // EXR output is now asked, which is what makes a replay from the RGB film refused.
        page->m_GBuffersToExrSetter->m_CheckBox.setChecked(true);
        location(c.save, QStringLiteral("p"));
        // The whole block is copied so the refused click can be checked to change none of it.
        const DL_GenerateImageDataPreset inForce = block();
        MorvaneTest::LowerAllFlags();
        MorvaneTest::AnsweredDialogs boxes;
        QSignalSpy modes(page->m_ModeSetter, &ThreeChooseOneSetter::signal_valueChanged);
        const auto log = MorvaneTest::CaptureLog([&] { options[c.refused]->click(); });
        EXPECT_EQ(checkedMode(*page->m_ModeSetter), names[c.inForce]);
        EXPECT_EQ(modes.count(), 1);
        EXPECT_EQ(log.guiErrors, Names{c.error});
        EXPECT_EQ(boxes.titles, c.boxes);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{});
        // Compared with the block's own operator==, so every field must be as it was.
        EXPECT_EQ(block(), inForce);
    }
}

TEST_F(DeepLearningDock, RequestButtonsStoreTheirCodeAndAskBeforeAnExportReplacesTheMotionFile) {
    ASSERT_NO_FATAL_FAILURE(build());
    struct Case {
        QPushButton* button;
        int32_t code;
        bool asks;  // an existing motion file is offered for keeping
    };
    const Case cases[] = {
        {page->m_SpiralTrajectoryButton, TrainingDataRequest::SpiralTrajectory, false},
        {page->m_360TrajectoryButton, TrainingDataRequest::Trajectory360, false},
        {page->m_SelfRotationButton, TrainingDataRequest::SelfRotation, false},
        {page->m_GyroTrajectoryButton, TrainingDataRequest::GyroTrajectory, false},
        {page->m_InstantNGPButton, TrainingDataRequest::InstantNGP, true},
        {page->m_3DGSJsonButton, TrainingDataRequest::GaussianSplattingJson, true},
        {page->m_3DGSColmapButton, TrainingDataRequest::GaussianSplattingColmap, true},
        {page->m_FullNeRFButton, TrainingDataRequest::FullNeRFTrajectory, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->text().toStdString());
        // No motion file: nothing is asked and the export writes a new one.
        const QString project = QStringLiteral("p") + QString::number(c.code);
        location(QStringLiteral("sets"), project);
        {
            MorvaneTest::LowerAllFlags();
            // Lowered first, so what the click stores shows which buttons set the overwrite switch
            // when no file exists.
            scene->m_DL_GenerateImageDataPreset.overwriteMotion = false;
            // A No is ready should a question be asked; none is expected in this block.
            MorvaneTest::AnsweredDialogs boxes(QMessageBox::No);
            c.button->click();
            EXPECT_EQ(boxes.titles, Names{});
            EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{"m_SaveTrajectory"});
            EXPECT_EQ(block().request, c.code);
            EXPECT_EQ(block().saveFolder, "sets/");
            EXPECT_EQ(block().projectName, project.toStdString());
            EXPECT_EQ(block().overwriteMotion, c.asks) << "only exports set the overwrite switch";
            // The queue holds exactly one request, equal to the block as it was stored.
            EXPECT_EQ(scene->TakeTrainingDataRequests(), std::vector<DL_GenerateImageDataPreset>{block()})
                << "the block as stored is what the loop serves";
            // Only the Colmap export creates the sparse/0 folder under the project.
            EXPECT_EQ(fs::is_directory("sets/" + project.toStdString() + "/sparse/0"),
                      c.code == TrainingDataRequest::GaussianSplattingColmap);
        }
        // With a motion file: exports ask; Yes replaces it, No (the default) keeps it.
        MorvaneTest::WriteFile("sets/" + project.toStdString() + "/Motion.txt", "kept \r\n");
        for (const int answer : {QMessageBox::Yes, QMessageBox::No}) {
            MorvaneTest::LowerAllFlags();
            // Starts opposite to the value a no-question click would leave, so for exports only
            // the answer can set it.
            scene->m_DL_GenerateImageDataPreset.overwriteMotion = !c.asks;
            MorvaneTest::AnsweredDialogs boxes(answer);
            c.button->click();
            EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{"m_SaveTrajectory"});
            EXPECT_EQ(scene->TakeTrainingDataRequests(), std::vector<DL_GenerateImageDataPreset>{block()});
            if (c.asks) {
                // Exports ask through the page's own SelectMessageBox, not a plain QMessageBox.
                EXPECT_EQ(boxes.kinds, Names{"MorvaneGUI::SelectMessageBox"});
                EXPECT_EQ(boxes.titles, Names{"Motion file exists"});
                EXPECT_EQ(boxes.texts, Names{"Want to overwrite existing Motion.txt?"});
                EXPECT_EQ(block().overwriteMotion, answer == QMessageBox::Yes);
            } else {
                EXPECT_EQ(boxes.titles, Names{});
            }
        }
    }
}

// The NerfStudio export writes nothing, so its button is disabled and says why;
// clicking it stores no request, raises no flag, asks nothing and makes no folder.
TEST_F(DeepLearningDock, NerfStudioIsOfferedDisabledWithItsReason) {
    ASSERT_NO_FATAL_FAILURE(build());
    QPushButton* button = page->m_NerfStudioButton;
    EXPECT_EQ(button->text().toStdString(), "To NerfStudio");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip().toStdString(), "The NerfStudio export is not available: it writes no files.");
    for (QPushButton* other : {page->m_InstantNGPButton, page->m_3DGSJsonButton, page->m_3DGSColmapButton,
                               page->m_FullNeRFButton}) {
        EXPECT_TRUE(other->isEnabled()) << other->text().toStdString();
    }

    location(QStringLiteral("sets"), QStringLiteral("nerf"));
    MorvaneTest::WriteFile("sets/nerf/Motion.txt", "kept \r\n");
    const int32_t request = block().request;
    MorvaneTest::AnsweredDialogs boxes(QMessageBox::Yes);
    const auto log = MorvaneTest::CaptureLog([&] {
        // A real mouse click and a programmatic click, and a disabled button ignores both.
        QTest::mouseClick(button, Qt::LeftButton);
        button->click();
    });
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{});
    EXPECT_EQ(boxes.titles, Names{});
    EXPECT_EQ(log.guiErrors, Names{});
    EXPECT_EQ(block().request, request);
    // Still the default, so the typed location was not stored.
    EXPECT_EQ(block().saveFolder, "Save/RenderedImages/DLData/");
}

TEST_F(DeepLearningDock, ValueSettersStoreWithoutAFlag) {
    ASSERT_NO_FATAL_FAILURE(build());
    // Typed the way a user types, so the spin boxes commit through their own edit handling.
    MorvaneTest::TypeInto(page->m_SaveSppSetter->m_SpinBox, "64");
    MorvaneTest::TypeInto(page->m_StartFrameSetter->m_SpinBox, "5");
    MorvaneTest::TypeInto(page->m_SpiralScaleSetter->m_SpinBox, "120");
    MorvaneTest::TypeInto(page->m_PointsPerVoxelSetter->m_SpinBox, "0");
    // Each click toggles the box, so the three options that were on by default end up off.
    page->m_GBuffersToExrSetter->m_CheckBox.click();
    page->m_RenderingsToPngSetter->m_CheckBox.click();
    page->m_ToColmap3DSetter->m_CheckBox.click();
    MorvaneTest::ChooseItem(page->m_LongitudeIncSetter, QStringLiteral("20"));
    EXPECT_EQ(block().saveSpp, 64u);
    EXPECT_EQ(block().startFrame, 5u);
    EXPECT_EQ(block().spiralScale, 120.0f);
    EXPECT_EQ(block().maxPointsPerVoxel, 0);
    EXPECT_FALSE(block().gbuffersToExr);
    EXPECT_FALSE(block().renderingsToPng);
    EXPECT_FALSE(block().colmapPoints3D);
    EXPECT_EQ(scene->m_CameraPreset.NeRFLongitudeStep, 20);
    // Choosing a longitude stores the latitude's shown item too, which is 30 here.
    EXPECT_EQ(scene->m_CameraPreset.NeRFLatitudeStep, 30);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{});
    // Typed texts reach the block only with a mode or request.
    location(QStringLiteral("typed"), QStringLiteral("name"));
    // Still the default name: the typed one is stored only when a mode or request is clicked.
    EXPECT_EQ(block().projectName, "project1");
}

TEST_F(DeepLearningDock, UnlistedGridStepShowsTheFirstItemUntilOneIsChosen) {
    // 25 is not among the latitude options 10, 20, 30, 45, 60 and 90.
    scene->m_CameraPreset.NeRFLatitudeStep = 25;
    const auto log = MorvaneTest::CaptureLog([&] { build(); });
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(log.guiErrors, Names{"Error occurs when find item 25 in Latitude Inc"});
    EXPECT_EQ(MorvaneTest::CurrentText(page->m_LatitudeIncSetter), "10");
    // The record keeps 25 although the combo box shows 10.
    EXPECT_EQ(scene->m_CameraPreset.NeRFLatitudeStep, 25);
    MorvaneTest::ChooseItem(page->m_LongitudeIncSetter, QStringLiteral("45"));
    // The first choice writes both steps, so the shown 10 replaces the stored 25.
    EXPECT_EQ(scene->m_CameraPreset.NeRFLatitudeStep, 10);
    EXPECT_EQ(scene->m_CameraPreset.NeRFLongitudeStep, 45);
}

TEST_F(DeepLearningDock, SavePathButtonCreatesAndOpensTheFolder) {
    ASSERT_NO_FATAL_FAILURE(build());
    // Captures the URL the button asks to open instead of opening it.
    MorvaneTest::OpenedUrls opened;
    type(page->m_SavePathSetter, QStringLiteral("look/here"));
    page->m_SavePathSetter->m_NameButton.click();
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_TRUE(fs::is_directory("look/here"));
    // Canonical paths are compared, so relative and absolute spellings of the folder match.
    EXPECT_EQ(fs::canonical(opened.urls[0].toLocalFile().toStdString()), fs::canonical("look/here"));
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{});
}

TEST_F(DeepLearningDock, OpacityVolumeRequestsCommonDataCodeOne) {
    ASSERT_NO_FATAL_FAILURE(build());
    // Reset first, so the 1 below can only come from the button.
    scene->m_CommonDataRequest = 0;
    dock->m_GenerateCommonDataWidget->m_OpacityVolumeButton->click();
    EXPECT_EQ(scene->m_CommonDataRequest, 1);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{"m_GenerateCommonData"});
}
