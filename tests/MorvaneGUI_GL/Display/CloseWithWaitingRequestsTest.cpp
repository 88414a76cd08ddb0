// Closing the display window while requests wait: a save, a full EXR and a
// trajectory clicked during a pass that would take a minute, with the window
// closed 0.15 s later, are all written before the close returns, from the last
// whole frame (the image the view showed, not what the stopped frame drew), and
// answered in one box once the window has gone. Saves clicked before any frame
// was rendered are named by the close question and dropped only on Yes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <memory>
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
    MorvaneAlgorithm::ScenePreset& preset = *w.m_ParserScene.scenePreset;
    MorvaneAlgorithm::WithEditLock(preset, [&] { preset.m_VisualizerPreset.SppOneFrame = kLongFrameSamples; });
    g_RenderingStatus.m_VisualizerParametersChanged.raise();
    ASSERT_TRUE(QTest::qWaitFor([] { return !g_RenderingStatus.m_VisualizerParametersChanged.isRaised(); }, kWaitMs));
    ASSERT_TRUE(MorvaneTest::WaitForProcessorTime(1.0, kWaitMs)) << "the long frame is under way";

    film(w).m_SaveFinalResultPngButton->click();
    film(w).m_SaveFinalResultFullExrButton->click();
    w.m_DeepLearningDockWidget->m_DL_DenoisingDataWidget->m_SpiralTrajectoryButton->click();
    QTest::qWait(150);

    onDialog = [](QDialog&) { return int(QMessageBox::Yes); };
    QElapsedTimer closing;
    closing.start();
    EXPECT_TRUE(w.close());
    const qint64 closeMs = closing.elapsed();
    EXPECT_LT(closeMs, kCloseBoundMs) << "closing waited for the frame";
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.m_DisplayWidget->renderingThread(), nullptr);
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
    EXPECT_EQ(boxes.back(), (ShownBox{"MorvaneGUI::InfoMessageBox", "Saved Before Closing",
                                      "Served before the window closed:\n\nSuccessfully save the trajectory.\n"
                                      "Successfully save rendered buffers.\nSuccessfully save rendered buffers."}));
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
              "asked for (\"first\"): closing now drops it.");
    EXPECT_TRUE(w.isVisible());

    answer = QMessageBox::Yes;
    QElapsedTimer closing;
    closing.start();
    const MorvaneTest::CapturedLog closed = MorvaneTest::CaptureLog([&] { EXPECT_TRUE(w.close()); });
    EXPECT_LT(closing.elapsed(), kCloseBoundMs) << "closing waited for the frame";
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(std::filesystem::exists(saved("first.png")));
    EXPECT_NE(closed.text.find("1 save request was not served: the rendering ended first."), std::string::npos)
        << closed.text;
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.size(), 2u) << "no answer box";
    onDialog = nullptr;
}
