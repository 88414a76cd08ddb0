// The training-data dock, its change flags, the render loop that serves them on a
// real device scene, and the writers: every trajectory and export request ends in
// the display widget's success box with its files; a motion file kept by answering
// No is what the export reads; recording and replay run pass by pass; a real-time
// scene leaves the requests unanswered.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "tests/MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneGUI/DeepLearning/DL_DenoisingDataWidget.h"
#include "MorvaneGUI/DeepLearning/DeepLearningDockWidget.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/FrameHandOff.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Display/SceneBindings.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "tests/MorvaneGUI/Display/ForwardingScene.h"
#include "support/LogCapture.h"
#include "support/PanelTestSupport.h"
#include "support/WindowTestSupport.h"
#include "tests/MorvaneAlgorithm/DeepLearning/TrainingDataTestSupport.h"
#include "tests/MorvaneAlgorithm/Scene/SceneUpdateFixture.h"

using namespace MorvaneGUI;
using namespace MorvaneAlgorithm;
using Names = std::vector<std::string>;
using Files = std::set<std::string>;

namespace {

namespace fs = std::filesystem;

// The files (not folders) below `folder`, as paths relative to it.
Files FilesBelow(const std::string& folder) {
    Files names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) names.insert(fs::relative(e.path(), folder).string());
    return names;
}

// A progressive device scene with an 8 x 6 G-buffer film, the null-scattering
// renderer (the one that draws G-buffers), one transfer function, the default camera and the placeholder
// volume, inside a Visualizer, in a temporary working folder.
struct DeviceScene {
    MorvaneTest::TempDir dir;
    MorvaneTest::ScopedWorkingDirectory cwd{dir.path()};
    ScenePreset preset;
    Visualizer v;

    bool Build() {
        preset.m_FilmPreset.width = 8;
        preset.m_FilmPreset.height = 6;
        preset.m_FilmPreset.type = FilmType::GBuffers;
        preset.m_VisualizerPreset.device = "GPU";
        preset.m_VisualizerPreset.VisualizerType = VisualizerType::NullScattering;
        preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
        v.m_Scene_morvane = Scene_morvane::Create();
        v.m_VisualizerType = preset.m_VisualizerPreset.VisualizerType;
        bool ok = false;
        const auto log = MorvaneTest::CaptureLog([&] {
            ok = preset.m_DataMapperPreset.m_CltfManagerPreset.Inspect() && v.m_Scene_morvane->Initialize(preset) &&
                 v.Initialize(preset);
        });
        EXPECT_TRUE(ok) << log.text;
        return ok;
    }
    Scene_morvane& scene() { return *v.m_Scene_morvane; }
};

// Forwards every step to a scene binding and ends the loop when `stop` says so
// at the end of a pass (the progressive loop) or after a frame (the real-time
// loop, which has no training step).
class StoppingScene : public MorvaneTest::ForwardingScene {
public:
    StoppingScene(LoopScene& binding, RenderingThread& thread) : ForwardingScene(binding), m_Thread(thread) {}

    std::function<bool()> stop = [] { return true; };
    std::function<void()> afterFrame;
    int passes = 0;

    bool render() override {
        const bool ok = ForwardingScene::render();
        if (afterFrame) afterFrame();
        return ok;
    }
    bool trainingFrameStep() override {
        const bool moved = ForwardingScene::trainingFrameStep();
        ++passes;
        if (stop()) m_Thread.requestStop();
        return moved;
    }

private:
    RenderingThread& m_Thread;
};

// The small device scene of the request tests (8 x 6 G-buffer film, placeholder
// volume, described as a 64 x 64 x 93 volume of 3.2 x 3.2 x 1.5 for the exports'
// normalisation), its render loop with the display widget that answers, and the
// dock over it.
class TrainingRequestLoop : public ::testing::Test {
protected:
    void SetUp() override {
        MorvaneTest::LowerAllFlags();
        ASSERT_TRUE(s.Build());
        s.scene().SetEnable(true);
        binding = std::make_unique<ProgressiveSceneBinding>(s.scene(), s.v, s.preset);
        s.preset.m_MedicalVolumeDataPreset.LoadedResolution = uint3{64, 64, 93};
        s.preset.m_MedicalVolumeDataPreset.LoadedSpacing = float3{3.2f, 3.2f, 1.5f};
        thread.m_ScenePreset = preset;
        thread.m_FrameHandOff = std::make_shared<FrameHandOff>();
        QObject::connect(&thread, &RenderingThread::finishSaveTrajectory, &view,
                         &DisplayWidget::onSaveTrajectoryFinished);
        dock = std::make_unique<DeepLearningDockWidget>(nullptr, preset);
        page = dock->m_DL_DenoisingDataWidget;
    }
    void TearDown() override { MorvaneTest::LowerAllFlags(); }

    // Runs the progressive loop until `stop` answers true at the end of a pass.
    void runPasses(const std::function<bool()>& stop) {
        StoppingScene passes(*binding, thread);
        passes.stop = stop;
        thread.m_IsRunning = true;
        thread.runProgressiveLoop(passes);
    }
    void runOnePass() {
        runPasses([] { return true; });
    }
    // The generator's replay has ended, or a pass limit stops a runaway loop.
    void runReplay() {
        int left = 40;
        runPasses([&] { return s.scene().m_DL_GenerateImageData.finished || --left == 0; });
        ASSERT_TRUE(s.scene().m_DL_GenerateImageData.finished) << "the replay did not end";
    }
    void location(const std::string& project) {
        page->m_SavePathSetter->m_LineEdit.setText(QStringLiteral("sets"));
        page->m_ProjectNameSetter->m_LineEdit.setText(QString::fromStdString(project));
    }

    DeviceScene s;
    std::shared_ptr<ScenePreset> preset{std::shared_ptr<void>(), &s.preset};
    RenderingThread thread{nullptr};
    DisplayWidget view;
    std::unique_ptr<ProgressiveSceneBinding> binding;
    std::unique_ptr<DeepLearningDockWidget> dock;
    DL_DenoisingDataWidget* page = nullptr;
};

size_t LineCount(const std::string& path) { return MorvaneTest::FileLines(path).size(); }

}  // namespace

TEST_F(TrainingRequestLoop, EveryRequestEndsInTheSuccessBoxWithItsFiles) {
    struct Case {
        QPushButton* button;
        size_t motionLines;  // lines of the project's Motion.txt afterwards
        Names files;         // further files the writer leaves in the project folder
    };
    const Case cases[] = {
        {page->m_SpiralTrajectoryButton, 121, {}},
        {page->m_360TrajectoryButton, 361, {}},
        {page->m_SelfRotationButton, 360, {}},
        {page->m_GyroTrajectoryButton, 181, {}},
        {page->m_InstantNGPButton, 33, {"transforms_insta ntNGP.json", "transform_matrices_before.txt"}},
        {page->m_3DGSJsonButton, 33,
         {"transforms_train.json", "transforms_test.json", "transform_matrices_before.txt"}},
        {page->m_3DGSColmapButton, 33, {"sparse/0/cameras.bin", "sparse/0/images.bin", "sparse/0/points3D.bin"}},
        {page->m_FullNeRFButton, 0, {"transform_matrices_before.txt", "transforms_[20,20].json", "transforms_[90,90].json"}},
    };
    for (const Case& c : cases) {
        const std::string label = c.button->text().toStdString();
        SCOPED_TRACE(label);
        const std::string project = "sets/" + label;
        location(label);
        MorvaneTest::AnsweredDialogs boxes;
        c.button->click();
        ASSERT_TRUE(g_RenderingStatus.m_SaveTrajectory.isRaised());
        const auto log = MorvaneTest::CaptureLog([&] { runOnePass(); });
        EXPECT_FALSE(g_RenderingStatus.m_SaveTrajectory.isRaised());
        EXPECT_EQ(boxes.titles, Names{"Save Successfully"}) << log.text;
        EXPECT_EQ(boxes.texts, Names{"Successfully save the trajectory."});
        if (c.motionLines > 0) {
            EXPECT_EQ(LineCount(project + "/Motion.txt"), c.motionLines);
        }
        for (const std::string& file : c.files) EXPECT_TRUE(fs::is_regular_file(project + "/" + file)) << file;
    }

    // "To NerfStudio" (disabled: that export writes nothing) asks for nothing, so
    // no pass answers it with success.
    {
        location("nerf");
        MorvaneTest::AnsweredDialogs boxes;
        page->m_NerfStudioButton->click();
        EXPECT_FALSE(g_RenderingStatus.m_SaveTrajectory.isRaised());
        runOnePass();
        EXPECT_EQ(boxes.titles, Names{});
    }

    // A code without a writer: nothing written, success all the same.
    fs::create_directories("sets/unknown");
    DL_GenerateImageDataPreset unknown = CopyTrainingDataBlock(s.preset);
    unknown.saveFolder = "sets/";
    unknown.projectName = "unknown";
    unknown.request = 9;
    s.preset.PostTrainingDataRequest(unknown);
    g_RenderingStatus.m_SaveTrajectory.raise();
    MorvaneTest::AnsweredDialogs boxes;
    runOnePass();
    EXPECT_EQ(boxes.titles, Names{"Save Successfully"});
    EXPECT_EQ(FilesBelow("sets/unknown"), Files{});
}

// Requests clicked before one pass are all served in that pass, in the order of
// the clicks, each with the location typed at its click and each answered: the
// spiral (121 poses) and then the 360 trajectory (361) into one project leave the
// 360 one; the gyro trajectory goes to the project typed after them.
TEST_F(TrainingRequestLoop, RequestsClickedBeforeAPassAreAllServedInOrder) {
    location("both");
    page->m_SpiralTrajectoryButton->click();
    page->m_360TrajectoryButton->click();
    location("later");
    page->m_GyroTrajectoryButton->click();
    MorvaneTest::AnsweredDialogs boxes;
    const auto log = MorvaneTest::CaptureLog([&] { runOnePass(); });
    EXPECT_EQ(boxes.titles, (Names{"Save Successfully", "Save Successfully", "Save Successfully"})) << log.text;
    EXPECT_EQ(LineCount("sets/both/Motion.txt"), 361u) << "the 360 trajectory, written last";
    EXPECT_EQ(LineCount("sets/later/Motion.txt"), 181u);
    EXPECT_EQ(s.preset.m_DL_GenerateImageDataPreset.request, TrainingDataRequest::GyroTrajectory)
        << "the block keeps the last click";
}

TEST_F(TrainingRequestLoop, ExportAnsweredNoReadsTheMotionFileThatIsThere) {
    location("kept");
    const std::string motion = "sets/kept/Motion.txt";
    fs::create_directories("sets/kept");
    const std::string text = "CameraRotateXY 0 0 CameraTranslate 0 0 -120 CurrentImageName front \r\n"
                             "CameraRotateXY 0 180 CameraTranslate 0 0 120 CurrentImageName back \r\n"
                             "CameraRotateXY 0 0 CameraTranslate 0 0 -120 \r\n";
    MorvaneTest::WriteFile(motion, text);
    {
        MorvaneTest::AnsweredDialogs boxes(QMessageBox::No);
        page->m_3DGSJsonButton->click();
        runOnePass();
        EXPECT_EQ(boxes.titles, (Names{"Motion file exists", "Save Successfully"}));
    }
    EXPECT_EQ(MorvaneTest::ReadFile(motion), text) << "kept unchanged";
    const nlohmann::json train = nlohmann::json::parse(MorvaneTest::ReadFile("sets/kept/transforms_train.json"));
    ASSERT_EQ(train["frames"].size(), 2u) << "every pose but the last";
    EXPECT_NE(train["frames"][0]["file_path"].get<std::string>().find("front"), std::string::npos);

    MorvaneTest::AnsweredDialogs boxes(QMessageBox::Yes);
    page->m_3DGSJsonButton->click();
    runOnePass();
    EXPECT_EQ(LineCount(motion), 33u) << "replaced by the sphere grid";
}

TEST_F(TrainingRequestLoop, RecordedViewsReplayIntoOneSavedFramePerPose) {
    location("rec");
    page->m_ToColmap3DSetter->m_CheckBox.setChecked(false);
    CameraPreset& camera = s.preset.m_CameraPreset;
    fs::create_directories("sets/rec");
    MorvaneTest::WriteFile("sets/rec/Motion.txt", "CameraTranslate 0 0 -200 \r\n");

    // Record: the view the mode starts from, then a moved camera; a still pass adds nothing.
    page->m_ModeSetter->m_RadioButton2.click();
    runOnePass();
    camera.translate = float3{10.0f, 0.0f, -120.0f};
    g_RenderingStatus.m_CameraTransformChanged.raise();
    runOnePass();
    runOnePass();
    const auto lines = MorvaneTest::FileLines("sets/rec/Motion.txt");
    ASSERT_EQ(lines.size(), 3u) << "appended to the line already there";
    EXPECT_NE(lines[1].find("CameraTranslate 0.000000 0.000000 -120.000000"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("CameraTranslate 10.000000 0.000000 -120.000000"), std::string::npos) << lines[2];

    // Demo puts the view back where recording started.
    page->m_ModeSetter->m_RadioButton1.click();
    runOnePass();
    EXPECT_EQ(camera.translate.x, 0.0f);

    // Replay: every pose saved once, with more than saveSpp samples.
    page->m_ModeSetter->m_RadioButton3.click();
    ASSERT_NO_FATAL_FAILURE(runReplay());
    EXPECT_EQ(FilesBelow("sets/rec"),
              (Files{"Motion.txt", "img_0.png", "img_0_GBuffers.exr", "img_1.png", "img_1_GBuffers.exr", "img_2.png",
                     "img_2_GBuffers.exr"}));
    EXPECT_EQ(s.scene().m_Camera.Camera2World.m[0][3], 10.0f) << "the last pose is in place";
}

TEST_F(TrainingRequestLoop, ReplayOfAnRgbFilmWithPointFilesIsRefusedBeforeTheLoop) {
    s.preset.m_FilmPreset.type = FilmType::RGB;
    location("rgb");
    page->m_GBuffersToExrSetter->m_CheckBox.setChecked(false);
    MorvaneTest::AnsweredDialogs boxes;
    page->m_ModeSetter->m_RadioButton3.click();
    EXPECT_EQ(boxes.titles, Names{"No G-Buffers"});
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Names{});
    runOnePass();
    EXPECT_EQ(s.scene().m_DL_GenerateImageData.mode, TrainingDataMode::Demo);
}

TEST(TrainingRequestRealtime, RealtimeSceneLeavesTheRequestUnanswered) {
    MorvaneTest::LowerAllFlags();
    MorvaneTest::InTempWorkingFolder folder(false);
    MorvaneTest::TempDir dir;
    auto preset = std::make_shared<ScenePreset>();
    ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::smallScene(*preset, dir, VisualizerType::RealTimeRealisticDVR));
    auto scene = Scene_realtime::Create();
    ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::initialize(*scene, *preset));
    Visualizer visualizer;
    visualizer.m_Scene_realtime = scene;
    ASSERT_TRUE(visualizer.Initialize(*preset));
    RealtimeSceneBinding binding(*scene, visualizer, *preset);

    DeepLearningDockWidget dock(nullptr, preset);
    dock.m_DL_DenoisingDataWidget->m_360TrajectoryButton->click();
    g_RenderingStatus.m_SaveMask1.raise();  // "Save Mask1", which only the progressive loop serves
    RenderingThread thread(nullptr);
    thread.m_ScenePreset = preset;
    thread.m_FrameHandOff = std::make_shared<FrameHandOff>();
    QSignalSpy answers(&thread, &RenderingThread::finishSaveTrajectory);
    StoppingScene pass(binding, thread);
    bool raisedAfterFrame = false;
    pass.afterFrame = [&] {
        raisedAfterFrame = g_RenderingStatus.m_SaveTrajectory.isRaised();
        thread.requestStop();
    };
    thread.runRealtimeLoop(pass);
    EXPECT_TRUE(raisedAfterFrame) << "the pass does not take the request";
    EXPECT_EQ(answers.count(), 0);
    EXPECT_FALSE(fs::exists("Save/RenderedImages/DLData/project1/Motion.txt"));
    // The close answers both as not carried out, and why.
    const std::string why = "the real-time renderer carries out no saves or exports";
    std::vector<std::string> lines;
    for (const RenderingThread::Answer& a : thread.takeAnswersAtEnd()) lines.push_back(RenderingThread::droppedLine(a));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Not written: the trajectory or export of Save/RenderedImages/DLData/project1 (" + why + ").",
                         "Not written: Save/Output/Mask1.info (" + why + ")."}));
    EXPECT_FALSE(fs::exists("Save/Output/Mask1.info"));
    MorvaneTest::LowerAllFlags();
}
