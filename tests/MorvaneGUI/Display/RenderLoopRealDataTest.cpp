// The rendering thread on the Visible Human head CT: a scene whose description
// lists the DICOM folder renders frames on its own thread and publishes the
// volume's figures when its loop starts; the folder dropped on a running view
// replaces the volume and is announced, or is refused by the series reader,
// with the view busy while the loop loads it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/FrameHandOff.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "support/FlagBlock.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

using namespace MorvaneGUI;
using namespace MorvaneAlgorithm;

namespace {

std::string rowValue(const QSignalSpy& rows, const QString& name) {
    for (const QList<QVariant>& args : rows) {
        if (args[1].toString() == name) return args[2].toString().toStdString();
    }
    return std::string();
}

// A scene with no volume listed, which renders its placeholder, shown on `view`
// with its loop running.
void startPlaceholderScene(DisplayWidget& view, std::shared_ptr<ScenePreset>& preset,
                           std::shared_ptr<Scene_morvane>& scene) {
    preset = std::make_shared<ScenePreset>();
    preset->m_FilmPreset.width = 64;
    preset->m_FilmPreset.height = 48;
    ASSERT_TRUE(preset->Inspect());
    scene = Scene_morvane::Create();
    ASSERT_TRUE(scene->Initialize(*preset));
    view.m_ScenePreset = preset;
    view.m_Scene_morvane = scene;
    view.startRendering();
    ASSERT_NE(view.renderingThread(), nullptr);
}

}  // namespace

TEST(RenderLoopRealData, HeadCtSceneRendersAndReportsItsVolume) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::LowerAllFlags();
    MorvaneTest::InTempWorkingFolder folder(false);
    std::filesystem::create_directories("Save/TestInfo");

    auto preset = std::make_shared<ScenePreset>();
    VolumeFile series;
    series.volumeType = VolumeType::Intensity;
    series.fileType = VolumeFileType::dcms;
    series.pathType = PathType::Absolute;
    series.fileDir = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    preset->m_MedicalVolumeDataPreset.DataFiles.push_back(series);
    preset->m_FilmPreset.width = 64;
    preset->m_FilmPreset.height = 48;
    ASSERT_TRUE(preset->Inspect());
    auto scene = Scene_morvane::Create();
    ASSERT_TRUE(scene->Initialize(*preset));
    scene->SetEnable(true);

    RenderingThread thread(nullptr);
    auto handOff = std::make_shared<FrameHandOff>();
    thread.m_ScenePreset = preset;
    thread.m_Scene_morvane = scene;
    thread.m_FrameHandOff = handOff;
    QSignalSpy rows(&g_RenderingStatus, &RenderingStatus::setDataChanged);
    QSignalSpy frames(&thread, &RenderingThread::finishRenderAFrame);
    ASSERT_TRUE(thread.initialize(preset));
    thread.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames.count() >= 2; }, 60000));
    thread.requestStop();
    ASSERT_TRUE(thread.wait(30000));

    EXPECT_EQ(rowValue(rows, "Resolution"), "512,512,245");
    EXPECT_EQ(rowValue(rows, "Voxel Space"), "0.100000,0.100000,0.100000");
    // The stored range, −1024 … 3617, within the default clamp window −2000 … 3000.
    EXPECT_EQ(rowValue(rows, "Intensity Range"), "[-1024,3000]");
    FrameHandOff::Frame frame;
    ASSERT_TRUE(handOff->takeNewest(frame));
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    MorvaneTest::LowerAllFlags();
}

TEST(RenderLoopRealData, SeriesDroppedOnARunningViewReplacesThePlaceholder) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::LowerAllFlags();
    const QString series = QString::fromStdString(MorvaneTest::SharedData("ct_vhp_male_head_jpegll"));
    MorvaneTest::InTempWorkingFolder folder(false);
    std::filesystem::create_directories("Save/TestInfo");

    // No volume listed: the scene renders its placeholder.
    DisplayWidget view;
    std::shared_ptr<ScenePreset> preset;
    std::shared_ptr<Scene_morvane> scene;
    ASSERT_NO_FATAL_FAILURE(startPlaceholderScene(view, preset, scene));
    ASSERT_EQ(scene->m_Volume.m_VolumeInfo.m_Resolution.x, 20u);

    // Both signals come from the render thread, which is already running: they are
    // counted on this thread (queued to the view), not by a spy the render thread
    // would write while this one reads it.
    int frames = 0;
    int reloaded = 0;
    QObject::connect(view.renderingThread(), &RenderingThread::finishRenderAFrame, &view, [&] { ++frames; },
                     Qt::QueuedConnection);
    QObject::connect(&g_RenderingStatus, &RenderingStatus::volumeDataReload, &view, [&] { ++reloaded; },
                     Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 1; }, 30000));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(series)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded == 1; }, 60000));
    frames = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 1; }, 30000)) << "renders on after the reload";
    view.stopRendering();

    const uint3 size = scene->m_Volume.m_VolumeInfo.m_Resolution;
    EXPECT_EQ(size.x, 512u);
    EXPECT_EQ(size.y, 512u);
    EXPECT_EQ(size.z, 245u);
    EXPECT_TRUE(scene->KeepRendering()) << "the reload succeeded";
    MorvaneTest::LowerAllFlags();
}

// A folder dropped on a running view is judged by the series reader: the GE
// series as one file of 28 frames replaces the volume, placed where its frames
// lie when each has a position (55 planes on a grid of 512 x 611) and as its 28
// slices when none has; a folder of one single-frame file is refused with the
// count of its slices, and the volume stays. While the loop takes a drop over,
// the view shows the busy cursor and a line naming each step of the load; both
// go once the volume is loaded or refused.
TEST(RenderLoopRealData, DroppedFolderIsJudgedByTheSeriesReader) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::LowerAllFlags();
    std::vector<std::string> ge;
    MorvaneAlgorithm::ListFilesWithSuffix(MorvaneTest::SharedData("ct_ge_head_tilt"), ge, ".dcm", 0);
    std::sort(ge.begin(), ge.end());
    ASSERT_EQ(ge.size(), 28u);
    MorvaneTest::InTempWorkingFolder folder(false);
    std::filesystem::create_directories("Save/TestInfo");
    for (const char* name : {"positioned", "plain", "one"}) std::filesystem::create_directories(name);
    ASSERT_TRUE(MorvaneTest::WriteMultiFrame(ge, "positioned/series.dcm", true));
    ASSERT_TRUE(MorvaneTest::WriteMultiFrame(ge, "plain/series.dcm", false));
    std::filesystem::create_symlink(ge[0], "one/01.dcm");

    DisplayWidget view;
    std::shared_ptr<ScenePreset> preset;
    std::shared_ptr<Scene_morvane> scene;
    ASSERT_NO_FATAL_FAILURE(startPlaceholderScene(view, preset, scene));
    // What the view showed at each step, as the loop announced them.
    struct Step {
        std::string text;
        bool busy;
        bool lineShown;
        std::string line;
    };
    std::vector<Step> steps;
    int handled = 0;
    bool loaded = false;
    QObject::connect(view.renderingThread(), &RenderingThread::volumeLoadStep, &view, [&](const QString& step) {
        steps.push_back({step.toStdString(), view.cursor().shape() == Qt::BusyCursor, !view.loadLine()->isHidden(),
                         view.loadLine()->text().toStdString()});
    }, Qt::QueuedConnection);
    QObject::connect(view.renderingThread(), &RenderingThread::droppedVolumeHandled, &view, [&](bool ok) {
        ++handled;
        loaded = ok;
    }, Qt::QueuedConnection);

    const std::string headers = "Reading the headers of 1 DICOM file";
    struct Case {
        const char* folder;
        bool loads;
        uint3 resolution;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"positioned", true, {512, 611, 55},
         {headers, headers, "Decoding 28 slices", "Resampling 28 slices onto 55 planes",
          "Preparing the volume for rendering"}},
        {"plain", true, {512, 512, 28}, {headers, headers, "Decoding 28 slices", "Preparing the volume for rendering"}},
        {"one", false, {512, 512, 28}, {headers}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        steps.clear();
        handled = 0;
        bool busyAtDrop = false;
        std::string lineAtDrop;
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QDir::current().absoluteFilePath(c.folder))});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &enter);
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &drop);
            busyAtDrop = view.cursor().shape() == Qt::BusyCursor && view.loadingDroppedVolume();
            lineAtDrop = !view.loadLine()->isHidden() ? view.loadLine()->text().toStdString() : "";
            ASSERT_TRUE(QTest::qWaitFor([&] { return handled == 1; }, 60000));
        });
        EXPECT_TRUE(busyAtDrop);
        EXPECT_EQ(lineAtDrop, std::string("Loading ") + c.folder);
        EXPECT_EQ(loaded, c.loads);
        std::vector<std::string> texts;
        for (const Step& step : steps) {
            texts.push_back(step.text);
            EXPECT_TRUE(step.busy) << step.text;
            EXPECT_TRUE(step.lineShown) << step.text;
            EXPECT_EQ(step.line, step.text);
        }
        EXPECT_EQ(texts, c.steps);
        EXPECT_FALSE(view.loadingDroppedVolume());
        EXPECT_NE(view.cursor().shape(), Qt::BusyCursor);
        EXPECT_TRUE(view.loadLine()->isHidden());
        const uint3 size = scene->m_Volume.m_VolumeInfo.m_Resolution;
        EXPECT_EQ(size.x, c.resolution.x);
        EXPECT_EQ(size.y, c.resolution.y);
        EXPECT_EQ(size.z, c.resolution.z);
        if (!c.loads) {
            EXPECT_EQ(log.errors, std::vector<std::string>{"There are not enough dcm slices available (1 slice found, at "
                                                           "least 2 needed), still rendering with previous data"});
        }
    }
    // Read once the loop has ended: the loop writes the film's count every pass.
    view.stopRendering();
    EXPECT_TRUE(scene->KeepRendering()) << "the refused drop left the volume rendering";
    MorvaneTest::LowerAllFlags();
}
