// The rendering thread on the Visible Human head CT: a scene whose description
// lists the DICOM folder renders frames on its own thread and publishes the
// volume's figures when its loop starts; the folder dropped on a running view
// replaces the volume and is announced.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <string>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/FrameHandOff.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "support/FlagBlock.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

using namespace MorvaneGUI;
using namespace MorvaneAlgorithm;

namespace {

std::string rowValue(const QSignalSpy& rows, const QString& name) {
    for (const QList<QVariant>& args : rows) {
        if (args[1].toString() == name) return args[2].toString().toStdString();
    }
    return std::string();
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
    auto preset = std::make_shared<ScenePreset>();
    preset->m_FilmPreset.width = 64;
    preset->m_FilmPreset.height = 48;
    ASSERT_TRUE(preset->Inspect());
    auto scene = Scene_morvane::Create();
    ASSERT_TRUE(scene->Initialize(*preset));
    ASSERT_EQ(scene->m_Volume.m_VolumeInfo.m_Resolution.x, 20u);

    // Both signals come from the render thread, which is already running: they are
    // counted on this thread (queued to the view), not by a spy the render thread
    // would write while this one reads it.
    int frames = 0;
    int reloaded = 0;
    DisplayWidget view;
    view.m_ScenePreset = preset;
    view.m_Scene_morvane = scene;
    view.startRendering();
    ASSERT_NE(view.renderingThread(), nullptr);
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
