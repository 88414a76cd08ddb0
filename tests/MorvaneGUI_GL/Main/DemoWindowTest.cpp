// The program's window end to end on a real OpenGL context: the demo scene shows
// its background within three frames, a dropped demo head renders within three
// frames of its reload, the tool bar saves the image into the folder that only
// "Open Save Dir" creates, and closing asks first. Each test runs in a temporary
// working folder whose Resources/ is the repository's, so that Save/ lands there.
//
// The pictures are judged with the iso-surface renderer, chosen the way the
// renderer panel does (renderer type, then its change flag), so that they show
// what a renderer with a kernel draws whatever the demo starts with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Main/DemoAssets.h"
#include "MorvaneGUI/Main/DemoMainWindow.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "support/FlagBlock.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::AnsweredDialogs;
using MorvaneTest::InTempWorkingFolder;
using MorvaneTest::OpenedUrls;

namespace {

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    return QTest::qWaitFor(condition, milliseconds);
}

QImage viewImage(DisplayWidget& view) { return view.grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

// Share of the view's pixels (sampled) that differ from `colour` by more than `tolerance`.
double shareUnlike(const QImage& image, QRgb colour, int tolerance) {
    int differ = 0, total = 0;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            const QRgb p = image.pixel(x, y);
            ++total;
            if (std::abs(qRed(p) - qRed(colour)) > tolerance || std::abs(qGreen(p) - qGreen(colour)) > tolerance ||
                std::abs(qBlue(p) - qBlue(colour)) > tolerance) {
                ++differ;
            }
        }
    }
    return total == 0 ? 0.0 : double(differ) / double(total);
}

// Counts a signal of another thread on this one: the connection's context object
// lives here, so every announcement arrives queued and only this thread touches the
// count (a signal spy would be appended to by the rendering thread itself).
class QueuedCount {
public:
    template <typename Sender, typename Signal>
    QueuedCount(Sender* sender, Signal signal) {
        QObject::connect(sender, signal, &m_Context, [this] { ++m_Count; });
    }
    int count() const { return m_Count; }

private:
    QObject m_Context;
    int m_Count = 0;
};

class DemoWindow : public ::testing::Test {
protected:
    void SetUp() override { MorvaneTest::LowerAllFlags(); }
    void TearDown() override { MorvaneTest::LowerAllFlags(); }

    // Opens the demo window and waits until it has shown `frames` frames.
    std::unique_ptr<DemoMainWindow> open(int frames) {
        auto window = std::make_unique<DemoMainWindow>();
        window->resize(900, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        DisplayWidget* view = window->displayWidget();
        if (view == nullptr || view->renderingThread() == nullptr) return window;
        QueuedCount shown(view->renderingThread(), &RenderingThread::finishRenderAFrame);
        EXPECT_TRUE(waitFor([&] { return shown.count() >= frames; }, 60000)) << shown.count();
        QApplication::processEvents();
        return window;
    }

    // Switches the running demo to the iso-surface renderer through the change
    // flag and waits for three frames; the first of them may still be the old
    // renderer's.
    static void useIsoSurface(DemoMainWindow& window) {
        DisplayWidget* view = window.displayWidget();
        ASSERT_NE(view->renderingThread(), nullptr);
        QueuedCount shown(view->renderingThread(), &RenderingThread::finishRenderAFrame);
        window.scenePreset()->m_VisualizerPreset.VisualizerType = MorvaneAlgorithm::VisualizerType::IsoSurface;
        g_RenderingStatus.m_VisualizerTypeChanged.raise();
        ASSERT_TRUE(waitFor([&] { return shown.count() >= 3; }, 60000));
        QApplication::processEvents();
    }

    InTempWorkingFolder folder;
};

}  // namespace

TEST_F(DemoWindow, ShowsItsBackgroundWithinThreeFrames) {
    std::unique_ptr<DemoMainWindow> window = open(1);
    DisplayWidget* view = window->displayWidget();
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(useIsoSurface(*window));
    const QImage image = viewImage(*view);
    // The frame fills the view's height, centred: the red start frame is gone and
    // the placeholder scene's constant grey background fills the whole frame.
    const QImage frame = image.copy(image.width() / 2 - image.height() / 2 + 4, 4, image.height() - 8,
                                    image.height() - 8);
    const QRgb background = frame.pixel(frame.width() / 2, frame.height() / 2);
    EXPECT_NEAR(qRed(background), qGreen(background), 2) << std::hex << background;
    EXPECT_NEAR(qGreen(background), qBlue(background), 2) << std::hex << background;
    EXPECT_GT(qRed(background), 40);
    EXPECT_LT(shareUnlike(frame, background, 6), 0.01);
    AnsweredDialogs yes(QMessageBox::Yes);
    window->close();
}

TEST_F(DemoWindow, DroppedDemoHeadRendersWithinThreeFramesOfTheReload) {
    std::unique_ptr<DemoMainWindow> window = open(1);
    DisplayWidget* view = window->displayWidget();
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(useIsoSurface(*window));
    const QImage before = viewImage(*view);
    // Top middle of the view: inside the frame, which fills the view's height.
    const QRgb background = before.pixel(before.width() / 2, 5);
    const auto middleOf = [](const QImage& image) {
        return image.copy(image.width() / 4, image.height() / 4, image.width() / 2, image.height() / 2);
    };
    ASSERT_LT(shareUnlike(middleOf(before), background, 12), 0.01) << "only background before the drop";

    QueuedCount reloaded(&g_RenderingStatus, &RenderingStatus::volumeDataReload);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((folder.path() / "Resources" / kDemoHeadInfo).string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    ASSERT_TRUE(waitFor([&] { return reloaded.count() == 1; }, 60000));

    QueuedCount shown(view->renderingThread(), &RenderingThread::finishRenderAFrame);
    ASSERT_TRUE(waitFor([&] { return shown.count() >= 3; }, 60000));
    QApplication::processEvents();
    const QImage after = viewImage(*view);
    // The head covers a good part of the middle of the view, away from the background.
    EXPECT_GT(shareUnlike(middleOf(after), background, 12), 0.3);
    AnsweredDialogs yes(QMessageBox::Yes);
    window->close();
}

TEST_F(DemoWindow, SaveImageWritesIntoTheFolderOpenSaveDirCreates) {
    std::unique_ptr<DemoMainWindow> window = open(1);
    ASSERT_NE(window->displayWidget(), nullptr);
    RenderingThread* thread = window->displayWidget()->renderingThread();
    AnsweredDialogs dialogs;

    // Before the folder exists the save fails and says so.
    QObject context;
    std::vector<bool> saved;
    QObject::connect(thread, &RenderingThread::saveRenderedBuffers, &context, [&](bool ok) { saved.push_back(ok); });
    window->SaveImage();
    ASSERT_TRUE(waitFor([&] { return saved.size() == 1; }, 30000));
    EXPECT_FALSE(saved[0]);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Save"));

    OpenedUrls opened;
    window->OpenSaveDir();
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), (folder.path() / "Save" / "RenderedImages").string());

    window->SaveImage();
    ASSERT_TRUE(waitFor([&] { return saved.size() == 2; }, 30000));
    EXPECT_TRUE(saved[1]);
    const std::filesystem::path image = folder.path() / "Save" / "RenderedImages" / "image.png";
    EXPECT_TRUE(std::filesystem::exists(image));
    EXPECT_FALSE(QImage(QString::fromStdString(image.string())).isNull());
    QApplication::processEvents();
    ASSERT_EQ(dialogs.titles.size(), 2u);
    EXPECT_EQ(dialogs.titles[0], "Save Error");
    EXPECT_EQ(dialogs.texts[0], "Failed to save rendered buffers.\n\nFailed to save png file") << "with the writer's reason";
    EXPECT_EQ(dialogs.titles[1], "Save Successfully");

    AnsweredDialogs yes(QMessageBox::Yes);
    window->close();
}

TEST_F(DemoWindow, ClosingAsksAndOnlyYesStopsRendering) {
    std::unique_ptr<DemoMainWindow> window = open(1);
    DisplayWidget* view = window->displayWidget();
    ASSERT_NE(view, nullptr);
    {
        AnsweredDialogs no(QMessageBox::No);
        EXPECT_FALSE(window->close());
        ASSERT_EQ(no.titles.size(), 1u);
        EXPECT_EQ(no.titles[0], "close");
        EXPECT_EQ(no.texts[0], "Really close Demo Window?");
    }
    ASSERT_NE(view->renderingThread(), nullptr);
    QueuedCount shown(view->renderingThread(), &RenderingThread::finishRenderAFrame);
    EXPECT_TRUE(waitFor([&] { return shown.count() >= 1; }, 30000)) << "still rendering";

    AnsweredDialogs yes(QMessageBox::Yes);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(view->renderingThread(), nullptr);
}

// The demo scene at 2048 samples per frame (about a minute a frame on 8 cores):
// closing during such a frame returns long before the frame could have ended.
// The bound leaves room for a loaded or sanitized run; bench_gui_render_loop
// measures how fast a close is.
TEST_F(DemoWindow, ClosingDuringALongFrameDoesNotWaitForIt) {
    std::unique_ptr<DemoMainWindow> window = open(1);
    DisplayWidget* view = window->displayWidget();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->renderingThread(), nullptr);
    MorvaneAlgorithm::ScenePreset& preset = *window->scenePreset();
    MorvaneAlgorithm::WithEditLock(preset, [&] { preset.m_VisualizerPreset.SppOneFrame = 2048; });
    g_RenderingStatus.m_VisualizerParametersChanged.raise();
    ASSERT_TRUE(waitFor([] { return !g_RenderingStatus.m_VisualizerParametersChanged.isRaised(); }, 60000));
    ASSERT_TRUE(MorvaneTest::WaitForProcessorTime(1.0, 60000)) << "the long frame is under way";
    const std::shared_ptr<MorvaneAlgorithm::Scene_morvane> scene = view->m_Scene_morvane;
    ASSERT_NE(scene, nullptr);

    AnsweredDialogs yes(QMessageBox::Yes);
    QElapsedTimer closing;
    closing.start();
    EXPECT_TRUE(window->close());
    EXPECT_LT(closing.elapsed(), 5000) << "closing waited for the frame";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(view->renderingThread(), nullptr);
    // Stopped, not waited for, whatever the machine's speed: the long frame added
    // no sample to the accumulation its restart had begun.
    EXPECT_EQ(scene->m_Film.spp, 0u);
}
