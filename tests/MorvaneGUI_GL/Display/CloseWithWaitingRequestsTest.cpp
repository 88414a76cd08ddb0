// Closing the display window while requests wait: a save, a full EXR and a
// trajectory clicked during a pass that would take a minute, with the window
// closed 0.15 s later, are all written before the close returns, from the last
// whole frame (the image the view showed, not what the stopped frame drew), and
// answered in one box once the window has gone. Saves clicked before any frame
// was rendered, or after a new film size before a frame of it has finished, are
// named by the close question, dropped only on Yes and named again in the box
// after the close; no box claims a save that was not written. Without a close, a
// save clicked after a new film size waits through a cancelled frame and is
// written from the first whole frame of the new size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Camera/DisplayConversion.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneGUI/Camera/CameraDockWidget.h"
#include "MorvaneGUI/Camera/FilmWidget.h"
#include "MorvaneGUI/DeepLearning/DL_DenoisingDataWidget.h"
#include "MorvaneGUI/DeepLearning/DeepLearningDockWidget.h"
#include "MorvaneGUI/Display/DisplayWindowTestSupport.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "support/WindowTestSupport.h"

using namespace MorvaneGUI;
using DisplayTest::kWaitMs;
using DisplayTest::SceneSpec;
using DisplayTest::ShownBox;
using DisplayTest::waitForSamples;

namespace {

// A close must not wait for the frame in progress, which here takes about a
// minute on eight cores (several on two, ten times that under a sanitizer);
// writing the saves takes seconds on a loaded or sanitized run, so the bound
// only tells the two apart. How fast a close is, bench_gui_render_loop measures.
constexpr qint64 kCloseBoundMs = 10000;
constexpr int kLongFrameSamples = 16384;

class CloseWithWaitingRequests : public DisplayTest::DisplayWindowFixture {
protected:
    CloseWithWaitingRequests() { std::filesystem::create_directories(folder() / "Save" / "RenderedImages"); }

    // A 512 x 512 null-scattering scene of the raw volume, at `samples` per
    // frame, with the camera so close that the volume fills the view.
    std::unique_ptr<DisplayMainWindow> openScene(int samples) {
        SceneSpec spec = DisplayTest::withContent(true, false);
        spec.width = 512;
        spec.height = 512;
        spec.sppOneFrame = samples;
        std::string scene = DisplayTest::sceneDocument(spec);
        const std::string far = "translate=\"0,0,-100\"";
        scene.replace(scene.find(far), far.size(), "translate=\"0,0,-5\"");
        MorvaneTest::WriteFile((folder() / "scene.xml").string(), scene);
        auto window = openFile(path("scene.xml"));
        EXPECT_EQ(log.guiErrors, std::vector<std::string>{}) << log.text;
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    static FilmWidget& film(DisplayMainWindow& w) { return *w.m_CameraDockWidget->m_FilmWidget; }

    // Frames of `samples` samples from the next pass on (a restart).
    static void setFrameSamples(DisplayMainWindow& w, int samples) {
        MorvaneAlgorithm::ScenePreset& preset = *w.m_ParserScene.scenePreset;
        MorvaneAlgorithm::WithEditLock(preset, [&] { preset.m_VisualizerPreset.SppOneFrame = samples; });
        g_RenderingStatus.m_VisualizerParametersChanged.raise();
    }

    // After a whole frame, minute-long frames and "Reset Resolution" with the
    // width 384, taken by the loop: the film has been rebuilt and the first frame
    // of it has begun.
    static bool beginTheFirstFrameOfANewSize(DisplayMainWindow& w) {
        if (!waitForSamples(w, 1)) return false;
        setFrameSamples(w, kLongFrameSamples);
        film(w).m_WidthSetter->m_SpinBox.setValue(384);
        film(w).m_ResetResolutionButton->click();
        return QTest::qWaitFor([] { return !g_RenderingStatus.m_FilmResolutionChanged.isRaised(); }, kWaitMs);
    }

    std::string saved(const std::string& file) const { return (folder() / "Save" / "RenderedImages" / file).string(); }
};

}  // namespace

TEST_F(CloseWithWaitingRequests, SavesClickedDuringALongPassAreWrittenFromTheLastWholeFrame) {
    auto window = openScene(1);
    DisplayMainWindow& w = *window;
    ASSERT_NE(w.m_DisplayWidget->renderingThread(), nullptr);
    ASSERT_TRUE(waitForSamples(w, 2));

    // The next frames take a minute each: the edit restarts the accumulation, so
    // a stopped frame that kept what it drew would leave a film of two images.
    setFrameSamples(w, kLongFrameSamples);
    ASSERT_TRUE(QTest::qWaitFor([] { return !g_RenderingStatus.m_VisualizerParametersChanged.isRaised(); }, kWaitMs));
    ASSERT_TRUE(MorvaneTest::WaitForProcessorTime(1.0, kWaitMs)) << "the long frame is under way";

    film(w).m_SaveFinalResultPngButton->click();
    film(w).m_SaveFinalResultFullExrButton->click();
    w.m_DeepLearningDockWidget->m_DL_DenoisingDataWidget->m_SpiralTrajectoryButton->click();
    QTest::qWait(150);
    // The cursor while the loop writes them (looked at from the loop's thread,
    // which the close has let go only after it set the cursor).
    std::optional<Qt::CursorShape> cursorWhileWriting;
    w.m_DisplayWidget->renderingThread()->m_OnServingAtEnd = [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        cursorWhileWriting = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
    };

    onDialog = [](QDialog&) { return int(QMessageBox::Yes); };
    QElapsedTimer closing;
    closing.start();
    EXPECT_TRUE(w.close());
    const qint64 closeMs = closing.elapsed();
    EXPECT_LT(closeMs, kCloseBoundMs) << "closing waited for the frame";
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.m_DisplayWidget->renderingThread(), nullptr);
    // The long frame was stopped, not waited for: it added no sample to the
    // accumulation its restart had begun.
    EXPECT_EQ(w.m_Scene_morvane->m_Film.spp, 0u);
    EXPECT_EQ(cursorWhileWriting, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is back once the close is over";
    const std::vector<ShownBox> asked = boxes;

    // Written before the close returned.
    ASSERT_TRUE(std::filesystem::is_regular_file(saved("Image.png")));
    ASSERT_TRUE(std::filesystem::is_regular_file(saved("Image.exr")));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder() / "Save/RenderedImages/DLData/project1/Motion.txt"));

    // The PNG is the frame the view showed last, and not blank.
    const MorvaneAlgorithm::Film_morvane& f = w.m_Scene_morvane->m_Film;
    const size_t pixels = size_t{f.width} * f.height;
    unsigned width = 0, height = 0;
    const auto png = MorvaneAlgorithm::LoadImageRGBA8(saved("Image.png"), width, height);
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(size_t{width} * height, pixels);
    EXPECT_EQ(std::memcmp(png.get(), f.displayBuffer_host, pixels * 4), 0);
    size_t unlike = 0;
    for (size_t i = 0; i < pixels; ++i) unlike += std::memcmp(png.get() + 4 * i, png.get(), 3) != 0;
    EXPECT_GT(unlike, pixels / 4) << "the saved image shows the volume";

    // The EXR holds the accumulation of that same frame: shown through the
    // display conversion it gives the PNG's colours in every pixel, also in the
    // rows the stopped frame had reached.
    unsigned exrWidth = 0, exrHeight = 0;
    const auto exr = MorvaneAlgorithm::LoadExrImageRGBA32F(saved("Image.exr"), exrWidth, exrHeight, 4096, 4096);
    ASSERT_NE(exr, nullptr);
    ASSERT_EQ(size_t{exrWidth} * exrHeight, pixels);
    std::vector<MorvaneAlgorithm::Spectrum4> radiance(pixels);
    for (size_t i = 0; i < pixels; ++i) radiance[i] = float4{exr[i].x, exr[i].y, exr[i].z, 1.0f};
    std::vector<uchar4> shown(pixels);
    MorvaneAlgorithm::ConvertDisplayPixels(radiance.data(), shown.data(), int(f.width), int(f.width), int(f.height),
                                           MorvaneAlgorithm::ToneScale(f.exposure), false);
    size_t differing = 0;
    for (size_t i = 0; i < pixels; ++i) differing += std::memcmp(&shown[i], png.get() + 4 * i, 3) != 0;
    EXPECT_EQ(differing, 0u);

    // One box, once the close is over, with each answer in the order served.
    EXPECT_EQ(asked.size(), 1u) << "only the close question during the close";
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes.back(),
              (ShownBox{"MorvaneGUI::InfoMessageBox", "Saved Before Closing",
                        "Served before the window closed:\n\n"
                        "Successfully save the trajectory. (Save/RenderedImages/DLData/project1)\n"
                        "Successfully save rendered buffers. (Save/RenderedImages/Image.png)\n"
                        "Successfully save rendered buffers. (Save/RenderedImages/Image.exr)"}));
    onDialog = nullptr;
}

// Before the first frame the film has no image: the question names the save, No
// keeps the window, Yes closes at once and the save is dropped with a log line.
TEST_F(CloseWithWaitingRequests, WithNoFrameYetTheQuestionNamesTheSaveAndYesDropsIt) {
    auto window = openScene(kLongFrameSamples);
    DisplayMainWindow& w = *window;
    ASSERT_NE(w.m_DisplayWidget->renderingThread(), nullptr);
    ASSERT_TRUE(MorvaneTest::WaitForProcessorTime(1.0, kWaitMs)) << "the first frame is under way";
    film(w).m_SaveFileNameSetter->m_LineEdit.setText(QStringLiteral("first"));
    film(w).m_SaveFinalResultPngButton->click();

    QMessageBox::StandardButton answer = QMessageBox::No;
    onDialog = [&](QDialog&) { return int(answer); };
    EXPECT_FALSE(w.close());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "close");
    EXPECT_EQ(boxes[0].text,
              "Really close Display Window?\n\nNo frame has been rendered yet, so there is no image for the save you "
              "asked for (\"Save/RenderedImages/first.png\"): closing now drops it.");
    EXPECT_TRUE(w.isVisible());

    answer = QMessageBox::Yes;
    QElapsedTimer closing;
    closing.start();
    const MorvaneTest::CapturedLog closed = MorvaneTest::CaptureLog([&] { EXPECT_TRUE(w.close()); });
    EXPECT_LT(closing.elapsed(), kCloseBoundMs) << "closing waited for the frame";
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(std::filesystem::exists(saved("first.png")));
    EXPECT_EQ(w.m_Scene_morvane->m_Film.spp, 0u) << "the first frame was stopped";
    EXPECT_EQ(closed.guiWarnings, std::vector<std::string>{"Not written: Save/RenderedImages/first.png (no frame had "
                                                           "been rendered yet)."})
        << closed.text;
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes.back(), (ShownBox{"MorvaneGUI::ErrorMessageBox", "Save Error",
                                      "Not carried out:\n\nNot written: Save/RenderedImages/first.png (no frame had "
                                      "been rendered yet)."}));
    onDialog = nullptr;
}

// After one whole pass the film gets a new size, and "To PNG" and "To Full Exr"
// are clicked while its first frame (of a minute) runs; the window is closed
// 0.15 s later. There is no whole image of the new size: the question names both
// files, neither is written (not the old frame read at the new width, not the
// empty new film), and the box after the close names them as not written.
TEST_F(CloseWithWaitingRequests, SavesAfterANewFilmSizeAreNamedAndNotWrittenWhenItsFirstFrameIsStopped) {
    auto window = openScene(1);
    DisplayMainWindow& w = *window;
    ASSERT_TRUE(beginTheFirstFrameOfANewSize(w));
    film(w).m_SaveFinalResultPngButton->click();
    film(w).m_SaveFinalResultFullExrButton->click();
    QTest::qWait(150);

    onDialog = [](QDialog&) { return int(QMessageBox::Yes); };
    QElapsedTimer closing;
    closing.start();
    EXPECT_TRUE(w.close());
    EXPECT_LT(closing.elapsed(), kCloseBoundMs) << "closing waited for the frame";
    EXPECT_EQ(w.m_Scene_morvane->m_Film.spp, 0u) << "the first frame of the new size was stopped";
    EXPECT_EQ(w.m_Scene_morvane->m_Film.width, 384u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Really close Display Window?\n\nThe film is being rebuilt for a new size or type and holds no "
              "finished frame yet, so there is no image for the saves you asked for (\"Save/RenderedImages/Image.png\", "
              "\"Save/RenderedImages/Image.exr\"): closing now drops them.");
    EXPECT_FALSE(std::filesystem::exists(saved("Image.png")));
    EXPECT_FALSE(std::filesystem::exists(saved("Image.exr")));

    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 2u);
    const std::string why = " (the film had been rebuilt for a new size or type and no frame of it had finished).";
    EXPECT_EQ(boxes.back(), (ShownBox{"MorvaneGUI::ErrorMessageBox", "Save Error",
                                      "Not carried out:\n\nNot written: Save/RenderedImages/Image.png" + why +
                                          "\nNot written: Save/RenderedImages/Image.exr" + why}));
    for (const ShownBox& box : boxes) EXPECT_EQ(box.text.find("Successfully"), std::string::npos) << box.text;
    onDialog = nullptr;
}

// Within a session: "To PNG" clicked after a new film size, while the first
// frame of that size runs, waits through an edit that stops that frame, and is
// written from the first whole frame of the new size (the sample limit of 1
// keeps that frame on the film to compare with).
TEST_F(CloseWithWaitingRequests, ASaveAfterANewFilmSizeWaitsForItsFirstWholeFrame) {
    auto window = openScene(1);
    DisplayMainWindow& w = *window;
    ASSERT_TRUE(beginTheFirstFrameOfANewSize(w));
    film(w).m_SaveFinalResultPngButton->click();
    // While it waits the view says so, and nothing is served from the new, empty film.
    const QLabel& waiting = *w.m_DisplayWidget->waitLine();
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.isVisible(); }, kWaitMs)) << "the view says the save waits";
    EXPECT_EQ(waiting.text().toStdString(),
              "Waiting for the first whole frame of the film to write Save/RenderedImages/Image.png");
    EXPECT_LE(waiting.geometry().right(), w.m_DisplayWidget->width()) << "the whole line inside the view";
    EXPECT_TRUE(boxes.empty());

    // The edit: one-sample frames, and stop after the first.
    MorvaneAlgorithm::ScenePreset& preset = *w.m_ParserScene.scenePreset;
    MorvaneAlgorithm::WithEditLock(preset, [&] {
        preset.m_FilmPreset.SppNeedLimitation = true;
        preset.m_FilmPreset.SppLimitationNum = 1;
    });
    g_RenderingStatus.m_FilmOptionsChanged.raise();
    setFrameSamples(w, 1);
    const auto answered = [&] {
        for (const ShownBox& box : boxes)
            if (box.title == "Save Successfully") return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(answered, kWaitMs)) << "the save was answered";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !waiting.isVisible(); }, kWaitMs)) << "nothing waits any longer";

    unsigned width = 0, height = 0;
    const auto png = MorvaneAlgorithm::LoadImageRGBA8(saved("Image.png"), width, height);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(width, 384u);
    EXPECT_EQ(height, 512u);
    const MorvaneAlgorithm::Film_morvane& f = w.m_Scene_morvane->m_Film;
    // Rendering stopped at the limit: the film still shows the frame the save wrote.
    ASSERT_TRUE(QTest::qWaitFor([&] { return DisplayTest::shownSamples(w) == 1; }, kWaitMs));
    EXPECT_EQ(std::memcmp(png.get(), f.displayBuffer_host, size_t{width} * height * 4), 0);
    size_t unlike = 0;
    for (size_t i = 0; i < size_t{width} * height; ++i) unlike += std::memcmp(png.get() + 4 * i, png.get(), 3) != 0;
    EXPECT_GT(unlike, size_t{width} * height / 10) << "the saved image shows the volume, not a blank film";
    onDialog = [](QDialog&) { return int(QMessageBox::Yes); };
    EXPECT_TRUE(w.close());
    onDialog = nullptr;
}

// A replay running when the window is closed: the question says how far it has
// got and that closing stops it; after Yes the box says where it stopped and
// which frames it did not save.
TEST_F(CloseWithWaitingRequests, AReplayCutShortByACloseIsNamedAndSaysWhereItStopped) {
    const std::filesystem::path project = folder() / "Save" / "RenderedImages" / "DLData" / "project1";
    std::filesystem::create_directories(project);
    std::string motion;
    for (int k = 0; k < 400; ++k) motion += "CameraRotateXY 0 " + std::to_string(k % 360) + " CameraTranslate 0 0 -5 \r\n";
    MorvaneTest::WriteFile((project / "Motion.txt").string(), motion);
    auto window = openScene(1);
    DisplayMainWindow& w = *window;
    DL_DenoisingDataWidget& page = *w.m_DeepLearningDockWidget->m_DL_DenoisingDataWidget;
    page.m_GBuffersToExrSetter->m_CheckBox.setChecked(false);
    page.m_ToColmap3DSetter->m_CheckBox.setChecked(false);
    page.m_RenderingsToPngSetter->m_CheckBox.setChecked(true);
    page.m_SaveSppSetter->m_SpinBox.setValue(1);
    page.m_ModeSetter->m_RadioButton3.click();
    const RenderingThread& loop = *w.m_DisplayWidget->renderingThread();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loop.trainingRun().done >= 2; }, kWaitMs)) << "two frames saved";

    onDialog = [](QDialog&) { return int(QMessageBox::Yes); };
    EXPECT_TRUE(w.close());
    ASSERT_GE(boxes.size(), 1u);
    const std::string question = boxes[0].text;
    const std::string asked = "Really close Display Window?\n\nA replay into \"Save/RenderedImages/DLData/project1\" "
                              "is running: ";
    ASSERT_EQ(question.rfind(asked, 0), 0u) << question;
    const int savedWhenAsked = std::stoi(question.substr(asked.size()));
    EXPECT_GE(savedWhenAsked, 2);
    EXPECT_NE(question.find(" of 400 frames saved. Closing stops it, and the other "), std::string::npos) << question;

    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 2u);
    const ShownBox& after = boxes.back();
    EXPECT_EQ(after.title, "Save Error");
    const std::string stopped = "Not carried out:\n\nNot finished: the replay into Save/RenderedImages/DLData/project1 "
                                "(the rendering stopped after ";
    ASSERT_EQ(after.text.rfind(stopped, 0), 0u) << after.text;
    const int saved = std::stoi(after.text.substr(stopped.size()));
    EXPECT_GE(saved, savedWhenAsked);
    EXPECT_NE(after.text.find(" of 400 frames; " + std::to_string(400 - saved) + " not saved: img_" +
                              std::to_string(saved) + " ... img_399)."),
              std::string::npos)
        << after.text;
    EXPECT_TRUE(std::filesystem::exists(project / ("img_" + std::to_string(saved - 1) + ".png")));
    EXPECT_FALSE(std::filesystem::exists(project / ("img_" + std::to_string(saved) + ".png")));
    onDialog = nullptr;
}
