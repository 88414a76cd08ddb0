// The demo window without a screen: the scene it builds (camera placed for the
// placeholder volume, the mask transfer function), the empty window when the
// transfer function is missing, the names "Save Image" asks for, and the save
// folder that "Open Save Dir" creates or reports.
#include <gtest/gtest.h>

#include <QAction>
#include <QToolBar>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Main/DemoMainWindow.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "support/FlagBlock.h"
#include "support/WindowTestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::AnsweredDialogs;
using MorvaneTest::InTempWorkingFolder;
using MorvaneTest::OpenedUrls;

namespace {

// Calls LowerAllFlags before and after every test, so a flag raised while one test runs, such as
// the save-buffers flag checked below, is never still up when the next test starts.
class DemoMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { MorvaneTest::LowerAllFlags(); }
    void TearDown() override { MorvaneTest::LowerAllFlags(); }

    // A demo window that does not render, so that the flags it raises stay up.
    static std::unique_ptr<DemoMainWindow> openQuiet() {
        auto window = std::make_unique<DemoMainWindow>();
        // The null check covers a window whose scene could not be built: it has no display widget,
        // as MissingTransferFunctionLeavesAnEmptyWindow shows.
        if (window->displayWidget() != nullptr) window->displayWidget()->stopRendering();
        // The flags are lowered only after rendering has stopped, so the flags raised during
        // construction are cleared and a test sees only the flags its own calls raise.
        MorvaneTest::LowerAllFlags();
        return window;
    }
};

// Joins the text of every action on every tool bar, each followed by ';', in the order
// findChildren and actions() return them. A window with no tool bar, or with tool bars but no
// actions, gives the empty string, which is how the empty-window test shows that nothing was
// added.
std::string toolBarTexts(const DemoMainWindow& window) {
    std::string texts;
    for (const QToolBar* bar : window.findChildren<QToolBar*>()) {
        for (const QAction* action : bar->actions()) texts += action->text().toStdString() + ";";
    }
    return texts;
}

}  // namespace

TEST_F(DemoMainWindowTest, BuildsTheDemoSceneAndStartsRendering) {
    InTempWorkingFolder folder;
    // This window is built directly, not through openQuiet, so its rendering thread is running and
    // can be checked. It is stopped by hand at the end.
    DemoMainWindow window;
    EXPECT_EQ(window.windowTitle().toStdString(), "Realistic Visualizer");
    EXPECT_EQ(window.minimumSize(), QSize(800, 750));
    ASSERT_NE(window.displayWidget(), nullptr);
    EXPECT_NE(window.displayWidget()->renderingThread(), nullptr);
    EXPECT_EQ(toolBarTexts(window), "Save Image;Open Save Dir;");

    const MorvaneAlgorithm::ScenePreset& preset = *window.scenePreset();
    // The camera is placed for the placeholder's 10 × 10 × 10 extent seen with a
    // 29° field of view: z = −1.4 · (5 / tan 14.5° + 5).
    const float expectedZ = -1.4f * (5.0f / std::tan(14.5f * 3.14159265f / 180.0f) + 5.0f);
    EXPECT_NEAR(preset.m_CameraPreset.translate.z, expectedZ, 1e-3f);
    // The mask colours the volume.
    EXPECT_EQ(preset.m_DataMapperPreset.m_CltfManagerPreset.CLTF_FetchMode, 2);
    ASSERT_EQ(preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.size(), 1u);
    EXPECT_EQ(preset.m_VisLightManagerPreset.QuadAreaLights.size(), 1u);
    EXPECT_EQ(preset.m_FilmPreset.width, 1024u);
    EXPECT_FALSE(preset.m_FilmPreset.SppNeedLimitation);
    window.displayWidget()->stopRendering();
}

TEST_F(DemoMainWindowTest, MissingTransferFunctionLeavesAnEmptyWindow) {
    // The folder is filled by hand below. Each resource directory is linked from the repository,
    // while Preset is made as an empty directory, so the transfer-function file is the only thing
    // missing.
    InTempWorkingFolder folder(false);
    // Everything but the transfer-function file.
    const std::filesystem::path repository = folder.repository() / "Resources";
    std::filesystem::create_directories(folder.path() / "Resources" / "Preset");
    for (const char* sub : {"SceneGeometry-Demo", "Icons", "qss"}) {
        std::filesystem::create_directory_symlink(repository / sub, folder.path() / "Resources" / sub);
    }

    // The errors are printed to standard output with a "Gui-Error: [...]" prefix, so construction
    // runs inside a stdout capture.
    testing::internal::CaptureStdout();
    DemoMainWindow window;
    const std::string log = testing::internal::GetCapturedStdout();

    const size_t checking = log.find("Gui-Error: [Scene file checking unsuccessful!]");
    const size_t initialize = log.find("Gui-Error: [Scene Initialize unsuccessful!]");
    ASSERT_NE(checking, std::string::npos) << log;
    ASSERT_NE(initialize, std::string::npos) << log;
    // The checking error must come before the initialize error, which shows that the failed file
    // check is what stops initialization.
    EXPECT_LT(checking, initialize);
    // Construction does not throw. It leaves a window with no display widget and no tool-bar
    // actions.
    EXPECT_EQ(window.displayWidget(), nullptr);
    EXPECT_EQ(toolBarTexts(window), "");
}

// The image is named after the dropped file without its last extension, or
// "image"; the save request goes to the render loop.
TEST_F(DemoMainWindowTest, SaveImageNamesTheImageAfterTheDroppedFile) {
    InTempWorkingFolder folder;
    std::unique_ptr<DemoMainWindow> window = openQuiet();
    MorvaneAlgorithm::ScenePreset& preset = *window->scenePreset();
    // Cases for the save name. An empty reload path gives "image". "head.v2.info" loses only
    // ".info". A backslash path gives "knee", so backslashes count as separators. A name without
    // an extension is kept whole.
    struct Case {
        const char* dropped;
        const char* name;
    };
    const Case cases[] = {
        {"", "image"},
        {"/data/DemoHead.info", "DemoHead"},
        {"/data/head.v2.info", "head.v2"},
        {"C:\\data\\knee.info", "knee"},
        {"/data/dicom-series", "dicom-series"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        // Lowered again for each case, so the raised flag checked at the end of the case comes
        // from this case's SaveImage call only.
        MorvaneTest::LowerAllFlags();
        preset.m_MedicalVolumeDataPreset.ReloadPath = c.dropped;
        // The code is read before the call. SaveImage must leave it as it is and pass the same
        // value in the request.
        const int32_t saveCode = preset.m_FilmPreset.SaveCode;
        window->SaveImage();
        EXPECT_EQ(preset.m_FilmPreset.SaveName, c.name);
        EXPECT_EQ(preset.m_FilmPreset.SaveCode, saveCode);
        // Each case expects exactly one request. That only holds if the previous case's
        // TakeSaveRequests removed the request that case made.
        EXPECT_EQ(preset.TakeSaveRequests(),
                  (std::vector<MorvaneAlgorithm::FilmSaveRequest>{{saveCode, c.name}}));
        EXPECT_TRUE(g_RenderingStatus.m_SaveRenderedBuffers.isRaised());
    }
}

TEST_F(DemoMainWindowTest, OpenSaveDirCreatesTheFolderOrSaysWhyNot) {
    InTempWorkingFolder folder;
    std::unique_ptr<DemoMainWindow> window = openQuiet();
    {
        // Each OpenedUrls lives in its own block, so the second check starts with no recorded
        // URLs.
        OpenedUrls opened;
        window->OpenSaveDir();
        EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Save" / "RenderedImages"));
        ASSERT_EQ(opened.urls.size(), 1u);
        // Compared with the canonical path: the URL handed to the desktop has to match the created
        // folder with every link resolved.
        EXPECT_EQ(std::filesystem::path(opened.urls[0].toLocalFile().toStdString()),
                  std::filesystem::canonical(folder.path() / "Save" / "RenderedImages"));
    }
    std::filesystem::remove_all(folder.path() / "Save");
    // A plain file named Save makes it impossible to create Save/RenderedImages, which drives the
    // failure branch.
    MorvaneTest::WriteFile((folder.path() / "Save").string(), "a file where the folder goes");
    {
        OpenedUrls opened;
        AnsweredDialogs dialogs;
        testing::internal::CaptureStdout();
        window->OpenSaveDir();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(opened.urls.empty());
        // The same text must appear both in the log line and in the error box, under the title
        // "Save Error".
        const std::string text = "Fail to create Save directory. Unable to save the rendered image files.";
        EXPECT_NE(log.find("Gui-Error: [" + text + "]"), std::string::npos) << log;
        ASSERT_EQ(dialogs.titles.size(), 1u);
        EXPECT_EQ(dialogs.kinds[0], "MorvaneGUI::ErrorMessageBox");
        EXPECT_EQ(dialogs.titles[0], "Save Error");
        EXPECT_EQ(dialogs.texts[0], text);
    }
}
