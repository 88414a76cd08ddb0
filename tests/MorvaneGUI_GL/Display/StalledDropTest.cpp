// A dropped volume description that cannot be read yet, as on a stalled disk or
// share (here a FIFO named ".info" whose writer sends nothing): while the render
// loop waits in that read, a panel edit and the view's paint, which both take
// the scene's edit lock, return at once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/DisplayWindowTestSupport.h"
#include "MorvaneGUI/Display/LoopSceneFixture.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Display/SceneBindings.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "support/FlagBlock.h"
#include "support/LogCapture.h"

using namespace MorvaneGUI;

namespace {

// Holds the FIFO's writing end, which the loop's read waits on, and closes it (the
// read then ends) when told or at the latest after `limit`, so that a loop that
// kept the lock across its read cannot hang the test.
class StalledWriter {
public:
    StalledWriter(int fd, std::chrono::seconds limit)
        : m_Fd(fd), m_Guard([this, limit] {
              std::unique_lock<std::mutex> lock(m_Mutex);
              m_Wake.wait_for(lock, limit, [this] { return m_Release; });
              ::close(m_Fd);
          }) {}
    ~StalledWriter() {
        release();
        m_Guard.join();
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Release = true;
        }
        m_Wake.notify_all();
    }

private:
    int m_Fd;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Release = false;
    std::thread m_Guard;
};

// The writing end of `fifo`, opened as soon as a reader waits on it (-1 when no
// reader came within ten seconds).
int openOnceReaderWaits(const std::string& fifo) {
    for (int tries = 0; tries < 10000; ++tries) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

}  // namespace

TEST(StalledDrop, PanelEditAndPaintDoNotWaitForTheRead) {
    MorvaneTest::LowerAllFlags();
    LoopSceneTest::LoopScene fixture;
    ASSERT_NO_FATAL_FAILURE(fixture.build(MorvaneAlgorithm::VisualizerType::IsoSurface));
    const uint3 resolution = fixture.scene->m_Volume.m_VolumeInfo.m_Resolution;
    const std::string fifo = (fixture.dir.path() / "stalled.info").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // The view has no frame yet, so its paint asks the preset for the film's aspect.
    DisplayWidget view;
    view.m_ScenePreset = fixture.preset;
    view.resize(240, 160);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    CameraWidget panel(nullptr, fixture.preset);

    RenderingThread loop(nullptr);
    loop.m_ScenePreset = fixture.preset;
    ProgressiveSceneBinding binding(*fixture.scene, fixture.visualizer, *fixture.preset);
    testing::internal::CaptureStdout();
    std::thread running([&] { loop.runProgressiveLoop(binding); });
    DisplayTest::dropOnView(view, fifo);

    const int writer = openOnceReaderWaits(fifo);
    qint64 editMs = -1, paintMs = -1;
    if (writer >= 0) {
        StalledWriter stalled(writer, std::chrono::seconds(10));
        QElapsedTimer timer;
        timer.start();
        panel.m_FovSetter->setValue(panel.m_FovSetter->m_SpinBox.value() + 3.0);
        editMs = timer.restart();
        view.repaint();
        paintMs = timer.elapsed();
    }
    // The read has ended (nothing came): the description is refused.
    ASSERT_TRUE(QTest::qWaitFor([] { return !g_RenderingStatus.m_VolumeFileDropped.isRaised(); }, 10000));
    loop.requestStop();
    running.join();
    const std::string printed = testing::internal::GetCapturedStdout();

    ASSERT_GE(writer, 0) << "the loop never opened the dropped file";
    EXPECT_LT(editMs, 2000) << "the panel edit waited for the read";
    EXPECT_LT(paintMs, 2000) << "the paint waited for the read";
    EXPECT_NE(printed.find("Info file load error! Still rendering with previous data."), std::string::npos)
        << printed;
    EXPECT_EQ(fixture.scene->m_Volume.m_VolumeInfo.m_Resolution.x, resolution.x) << "the old volume stays";
    MorvaneTest::LowerAllFlags();
}
