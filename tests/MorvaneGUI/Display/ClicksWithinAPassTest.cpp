// Panel clicks that land while the render loop is in the middle of a pass, with
// the loop held at its frame (or in a dropped volume's reload) by a gate the test
// controls, on the real scene bindings of both kinds:
//   - two "Flip X" clicks leave the voxels and the volume block as they were;
//   - "Flip X" then "Permute X-Y" give the voxels and block of that order;
//   - a click during a dropped volume's reload is applied once;
//   - two outlier-removal requests, and two opacity-volume requests, made before
//     the loop serves them are both served (equal ones as one);
//   - the film panel's saves clicked within one pass are all written, each
//     answered in turn by the display widget's box.
// "As the block says" is checked against a fresh load of the saved block (the
// scene reopened) and against the file's voxels arranged by the block.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneGUI/Camera/FilmWidget.h"
#include "MorvaneGUI/DeepLearning/GenerateCommonDataWidget.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/FrameHandOff.h"
#include "MorvaneGUI/Display/LoopScene.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Display/SceneBindings.h"
#include "tests/MorvaneGUI/Display/ForwardingScene.h"
#include "MorvaneGUI/Postprocess/PostprocessWidget.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"
#include "support/FlagBlock.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "tests/MorvaneAlgorithm/Scene/SceneUpdateFixture.h"
#include "tests/MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"

using namespace MorvaneGUI;
using namespace MorvaneAlgorithm;
using RS = RenderingStatus;
using Flag = ChangeFlag RenderingStatus::*;

namespace {

constexpr uint3 kFileSize{5, 4, 3};
constexpr const char* kOutlierLine = "Update Radiance From GBuffers";
// The main CT's quick-start placement.
const VolumeReorder kStart{uint3{0, 2, 1}, uint3{1, 0, 0}};

// Holds the loop where it passes through until the test lets it go on.
class Gate {
public:
    // Loop thread.
    void pass() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const int mine = ++m_Arrived;
        m_Changed.notify_all();
        m_Changed.wait(lock, [&] { return m_Through >= mine; });
    }
    // Test thread: until the loop has arrived `count` times in all.
    bool waitArrived(int count) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Arrived >= count; });
    }
    void letThrough() { setThrough(m_Through + 1); }
    void openForGood() { setThrough(1 << 30); }

private:
    void setThrough(int through) {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Through = through;
        m_Changed.notify_all();
    }
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_Arrived = 0;
    int m_Through = 0;
};

// A real binding whose frames (and, when asked, reloads) wait at a gate first.
class HeldScene : public MorvaneTest::ForwardingScene {
public:
    explicit HeldScene(LoopScene& binding) : ForwardingScene(binding) {}
    Gate frames;
    Gate reloads;
    bool holdReloads = false;

    bool reload(bool fullReload) override {
        if (holdReloads) reloads.pass();
        return ForwardingScene::reload(fullReload);
    }
    bool keepRendering() override { return true; }
    bool render() override {
        frames.pass();
        return ForwardingScene::render();
    }
    bool sampleLimitReached() const override { return false; }
    bool trainingFrameStep() override { return false; }
};

// A 5 x 4 x 3 volume of 16-bit voxels that tell their position, in a file.
std::string writeVolume(const MorvaneTest::TempDir& dir, const std::string& name, int16_t offset) {
    std::vector<int16_t> voxels = Volume_rtTest::positionVoxels(kFileSize);
    for (int16_t& v : voxels) v = static_cast<int16_t>(v + offset);
    const std::string path = dir.file(name);
    Volume_rtTest::writeElements(path, voxels);
    return path;
}

// The file's voxels arranged by `placement`, as floats.
std::vector<float> arranged(const std::string& path, const VolumeReorder& placement) {
    std::vector<int16_t> file(voxelCount(kFileSize));
    const std::string bytes = MorvaneTest::ReadFile(path);
    EXPECT_EQ(bytes.size(), file.size() * sizeof(int16_t));
    std::memcpy(file.data(), bytes.data(), std::min(bytes.size(), file.size() * sizeof(int16_t)));
    int16_t* data = new int16_t[file.size()];
    std::copy(file.begin(), file.end(), data);
    EXPECT_TRUE(reorderVolumeData(data, kFileSize, placement.permute, placement.flip));
    std::vector<float> out(data, data + file.size());
    delete[] data;
    return out;
}

template <typename T>
std::vector<float> voxelsOf(const T* data, const uint3& resolution) {
    return std::vector<float>(data, data + voxelCount(resolution));
}

std::vector<float> heldVoxels(const Scene_morvane& s) {
    return voxelsOf(s.m_Volume.m_VolumeInfo.m_Intensity.data, s.m_Volume.m_VolumeInfo.m_Resolution);
}
std::vector<float> heldVoxels(const Scene_realtime& s) {
    return voxelsOf(s.m_Volume.m_Intensity.data, s.m_Volume.m_Resolution);
}

// The intensity a fresh load of `block`, saved and read back, gives for the
// intensity file `path`.
std::vector<float> reopenedVoxels(const MedicalVolumeDataPreset& block, const std::string& path) {
    const nlohmann::json saved = block.ToJson();
    ScenePreset reopened;
    Volume_rtTest::setRawSlot(reopened, VolumeType::Intensity, path, kFileSize);
    reopened.m_MedicalVolumeDataPreset.IntensityClamp = float2{-40000.0f, 40000.0f};
    EXPECT_TRUE(reopened.m_MedicalVolumeDataPreset.FromJson(saved));
    VolumeInfoTest::ScopedVolume fresh(false);
    bool loaded = false;
    MorvaneTest::CaptureLog([&] { loaded = fresh.info.InitializeData(reopened); });
    EXPECT_TRUE(loaded);
    return voxelsOf(fresh.info.m_Intensity.data, fresh.info.m_Resolution);
}

bool same(const uint3& a, const uint3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A scene of either kind on the 5 x 4 x 3 volume placed like the main CT, its
// Visualizer, its binding held by the gates, the volume panel on its preset, and
// the render loop on a thread of its own.
template <typename SceneT, typename Binding>
class HeldLoop {
public:
    explicit HeldLoop(int32_t renderer, int32_t filmType = FilmType::RGB) {
        MorvaneTest::LowerAllFlags();
        SceneUpdateTest::smallScene(*preset, dir, renderer);
        preset->m_FilmPreset.type = filmType;
        volumeFile = writeVolume(dir, "volume.raw", 0);
        Volume_rtTest::setRawSlot(*preset, VolumeType::Intensity, volumeFile, kFileSize);
        preset->m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Mask1].Clear();
        preset->m_MedicalVolumeDataPreset.Resolution = kFileSize;
        preset->m_MedicalVolumeDataPreset.Permute = kStart.permute;
        preset->m_MedicalVolumeDataPreset.Flip = kStart.flip;
        SceneUpdateTest::initialize(*scene, *preset);
        if constexpr (std::is_same_v<SceneT, Scene_morvane>) {
            visualizer.m_Scene_morvane = scene;
        } else {
            visualizer.m_Scene_realtime = scene;
        }
        ready = visualizer.Initialize(*preset);
        panel = std::make_unique<VolumeWidget>(nullptr, preset);
        thread.m_ScenePreset = preset;
        thread.m_FrameHandOff = std::make_shared<FrameHandOff>();
    }
    ~HeldLoop() {
        stop();
        MorvaneTest::LowerAllFlags();
    }

    void start() {
        runner = std::thread([this] {
            if constexpr (std::is_same_v<SceneT, Scene_morvane>) {
                thread.runProgressiveLoop(held);
            } else {
                thread.runRealtimeLoop(held);
            }
        });
    }
    void stop() {
        if (!runner.joinable()) return;
        thread.requestStop();
        held.frames.openForGood();
        held.reloads.openForGood();
        runner.join();
    }
    MedicalVolumeDataPreset& block() { return preset->m_MedicalVolumeDataPreset; }
    // With the loop held, the block's placement as one copy.
    VolumeReorder placement() {
        const std::lock_guard<std::mutex> lock(preset->m_EditMutex);
        return block().Placement();
    }

    MorvaneTest::TempDir dir;
    MorvaneTest::ScopedWorkingDirectory cwd{dir.path()};
    std::string volumeFile;
    std::shared_ptr<ScenePreset> preset = std::make_shared<ScenePreset>();
    std::shared_ptr<SceneT> scene = SceneT::Create();
    Visualizer visualizer;
    bool ready = false;
    Binding binding{*scene, visualizer, *preset};
    HeldScene held{binding};
    std::unique_ptr<VolumeWidget> panel;
    RenderingThread thread{nullptr};
    std::thread runner;
};

template <typename Pair>
class ClicksWithinAPass : public ::testing::Test {};

struct ProgressivePair {
    using Scene = Scene_morvane;
    using Binding = ProgressiveSceneBinding;
    static constexpr int32_t kRenderer = VisualizerType::RayCasting;
};
struct RealtimePair {
    using Scene = Scene_realtime;
    using Binding = RealtimeSceneBinding;
    static constexpr int32_t kRenderer = VisualizerType::RealTimeRealisticDVR;
};
using Pairs = ::testing::Types<ProgressivePair, RealtimePair>;
TYPED_TEST_SUITE(ClicksWithinAPass, Pairs);

}  // namespace

TYPED_TEST(ClicksWithinAPass, TwoFlipsCancelAndFlipThenPermuteKeepTheirOrder) {
    using Loop = HeldLoop<typename TypeParam::Scene, typename TypeParam::Binding>;
    Loop loop(TypeParam::kRenderer);
    ASSERT_TRUE(loop.ready);
    const std::vector<float> start = heldVoxels(*loop.scene);
    ASSERT_EQ(start, arranged(loop.volumeFile, kStart));
    loop.start();
    ASSERT_TRUE(loop.held.frames.waitArrived(1));

    // Two "Flip X" within the pass.
    loop.panel->m_FlipXButton->click();
    loop.panel->m_FlipXButton->click();
    loop.held.frames.letThrough();
    ASSERT_TRUE(loop.held.frames.waitArrived(2));
    EXPECT_EQ(heldVoxels(*loop.scene), start);
    VolumeReorder placement = loop.placement();
    EXPECT_TRUE(same(placement.permute, kStart.permute) && same(placement.flip, kStart.flip));

    // "Flip X" (which undoes the CT's x mirror), then "Permute X-Y"; served the
    // other way round, the mirror would land on y.
    loop.panel->m_FlipXButton->click();
    loop.panel->m_PermuteXYButton->click();
    loop.held.frames.letThrough();
    ASSERT_TRUE(loop.held.frames.waitArrived(3));
    placement = loop.placement();
    const VolumeReorder expected =
        kStart.Then(VolumeReorder::Mirror(uint3{1, 0, 0})).Then(VolumeReorder::Permutation(uint3{1, 0, 2}));
    EXPECT_TRUE(same(placement.permute, expected.permute) && same(placement.flip, expected.flip));
    EXPECT_TRUE(same(placement.permute, uint3{2, 0, 1}) && same(placement.flip, uint3{0, 0, 0}));
    const std::vector<float> shown = heldVoxels(*loop.scene);
    EXPECT_EQ(shown, arranged(loop.volumeFile, placement));
    EXPECT_EQ(shown, reopenedVoxels(loop.block(), loop.volumeFile));
    loop.stop();
}

// The drop is read while a "Flip X" click waits: the reload loads the files
// placed with the click, and the flip update that follows in the same pass
// finds nothing left to do.
TEST(ClicksWithinAPass, ClickDuringADroppedReloadIsAppliedOnce) {
    HeldLoop<Scene_morvane, ProgressiveSceneBinding> loop(VisualizerType::RayCasting);
    ASSERT_TRUE(loop.ready);
    const std::string dropped = writeVolume(loop.dir, "dropped.raw", 5);
    MorvaneTest::WriteFile(loop.dir.file("dropped.info"),
                           "resolution 5 4 3\nspacing 1 1 1\ndata dropped.raw\ndataformat short\n");
    loop.held.holdReloads = true;
    loop.start();
    ASSERT_TRUE(loop.held.frames.waitArrived(1));
    {
        const std::lock_guard<std::mutex> lock(loop.preset->m_EditMutex);
        loop.block().ReloadPath = loop.dir.file("dropped.info");
    }
    g_RenderingStatus.m_VolumeFileDropped.raise();
    loop.held.frames.letThrough();
    ASSERT_TRUE(loop.held.reloads.waitArrived(1));
    loop.panel->m_FlipXButton->click();
    loop.held.reloads.letThrough();
    ASSERT_TRUE(loop.held.frames.waitArrived(2));

    const VolumeReorder placement = loop.placement();
    EXPECT_TRUE(same(placement.flip, uint3{0, 0, 0})) << "the CT's x mirror, undone by the click";
    const std::vector<float> shown = heldVoxels(*loop.scene);
    EXPECT_EQ(shown, arranged(dropped, placement));
    EXPECT_EQ(shown, reopenedVoxels(loop.block(), dropped));
    loop.stop();
}

// Outlier removals of two modes pressed within one pass are both served, each
// with its own mode (each logs its line on the device); two opacity-volume
// presses ask for the same file from the same voxels, which one run writes.
TEST(ClicksWithinAPass, RequestsMadeBeforeTheLoopServesThemAreAllServed) {
    HeldLoop<Scene_morvane, ProgressiveSceneBinding> loop(VisualizerType::RayCasting);
    ASSERT_TRUE(loop.ready);
    std::filesystem::create_directories("Save/Output");
    loop.preset->m_FilmPreset.type = FilmType::GBuffers;
    PostprocessWidget postprocess(nullptr, loop.preset);
    GenerateCommonDataWidget commonData(nullptr, loop.preset);
    QSignalSpy generated(&loop.thread, &RenderingThread::generateDataStatus);

    MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] {
        loop.start();
        ASSERT_TRUE(loop.held.frames.waitArrived(1));
        postprocess.m_SdfButton->click();
        postprocess.m_AllButton->click();
        commonData.m_OpacityVolumeButton->click();
        commonData.m_OpacityVolumeButton->click();
        loop.held.frames.letThrough();
        ASSERT_TRUE(loop.held.frames.waitArrived(2));
    });
    loop.stop();
    size_t served = 0;
    for (size_t at = log.text.find(kOutlierLine); at != std::string::npos; at = log.text.find(kOutlierLine, at + 1))
        ++served;
    EXPECT_EQ(served, 2u) << log.text;
    EXPECT_EQ(loop.preset->m_FilterPreset.OutlierMode, 4) << "the block keeps the last press";
    ASSERT_EQ(generated.count(), 1);
    EXPECT_TRUE(generated.at(0).at(0).toBool()) << log.text;
    EXPECT_TRUE(std::filesystem::exists("Save/Output/sample.raw"));
    EXPECT_TRUE(loop.preset->TakeOutlierRequests().empty());
    EXPECT_TRUE(loop.preset->TakeCommonDataRequests().empty());
}

// "To PNG", "To Full Exr", the G-buffer "To PNG" and a "To Half Exr" whose
// folder does not exist, clicked on the film panel while the loop is held in its
// frame: after that frame every one is served, in the order of the clicks, and
// the display widget answers each with its own box, which says why a save
// failed: the ray caster draws no G-buffers (so none are written, not even
// empty ones), and the folder is missing.
TEST(ClicksWithinAPass, EverySaveClickedWithinAPassIsWrittenAndAnswered) {
    HeldLoop<Scene_morvane, ProgressiveSceneBinding> loop(VisualizerType::RayCasting, FilmType::GBuffers);
    ASSERT_TRUE(loop.ready);
    std::filesystem::create_directories("Save/RenderedImages");
    FilmWidget film(nullptr, loop.preset);
    DisplayWidget view;
    QObject::connect(&loop.thread, &RenderingThread::requestNote, &view, &DisplayWidget::onRequestNote);
    QObject::connect(&loop.thread, &RenderingThread::saveRenderedBuffers, &view,
                     &DisplayWidget::onSaveRenderedBuffers);
    MorvaneTest::AnsweredDialogs boxes;
    const auto click = [&](QPushButton* button, const char* name) {
        film.m_SaveFileNameSetter->m_LineEdit.setText(QString::fromLatin1(name));
        button->click();
    };

    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] {
        loop.start();
        ASSERT_TRUE(loop.held.frames.waitArrived(1));
        click(film.m_SaveFinalResultPngButton, "shot");
        click(film.m_SaveFinalResultFullExrButton, "shot");
        click(film.m_SaveGBuffersPngButton, "shot");
        click(film.m_SaveFinalResultHalfExrButton, "no/such/folder/shot");
        loop.held.frames.letThrough();
        ASSERT_TRUE(loop.held.frames.waitArrived(2));
    });
    loop.stop();
    QApplication::processEvents();  // the answers, queued from the loop's thread

    for (const char* file : {"shot.png", "shot.exr"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::string("Save/RenderedImages/") + file)) << file;
    }
    EXPECT_FALSE(std::filesystem::exists("Save/RenderedImages/shot_GBuffer_Sdf.png"));
    EXPECT_EQ(boxes.titles,
              (std::vector<std::string>{"Save Successfully", "Save Successfully", "Save Error", "Save Error"}))
        << log.text;
    ASSERT_EQ(boxes.texts.size(), 4u);
    EXPECT_EQ(boxes.texts[0], "Successfully save rendered buffers.");
    EXPECT_NE(boxes.texts[2].find("drawn by the RayCasting renderer, which draws no G-Buffers"), std::string::npos)
        << boxes.texts[2];
    EXPECT_NE(boxes.texts[2].find("Only the NullScattering renderer"), std::string::npos) << boxes.texts[2];
    EXPECT_EQ(boxes.texts[3].rfind("Failed to save rendered buffers.\n\n", 0), 0u) << boxes.texts[3];
    EXPECT_GT(boxes.texts[3].size(), std::string("Failed to save rendered buffers.\n\n").size())
        << "the writer's reason follows";
    EXPECT_TRUE(loop.preset->TakeSaveRequests().empty());
}
