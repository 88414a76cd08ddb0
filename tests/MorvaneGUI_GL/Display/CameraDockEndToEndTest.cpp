// The "Camera Settings" dock of a running display window: "To PNG" writes the
// picture the window renders into "Save/RenderedImages/" and the view reports the
// result, also after a resolution reset on the fly; the film type switched to
// G-buffers lets the G-buffer save write its eight images; an exposure edit
// re-maps the shown picture while the samples keep adding up; the sample limit
// stops the loop until it is switched off; an outlier-removal request is served
// without a restart.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneGUI/Camera/CameraDockWidget.h"
#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/Camera/FilmWidget.h"
#include "MorvaneGUI/Display/DisplayWindowTestSupport.h"
#include "MorvaneGUI/Postprocess/PostprocessWidget.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Visualizer/VisualizerDockWidget.h"
#include "MorvaneGUI/Visualizer/VisualizerWidget.h"
#include "support/FlagBlock.h"

using namespace MorvaneGUI;
using DisplayTest::DisplayWindowFixture;
using DisplayTest::PublishedSamples;
using DisplayTest::kWaitMs;
using DisplayTest::ShownBox;

namespace {

const ShownBox kSaved{"MorvaneGUI::InfoMessageBox", "Save Successfully", "Successfully save rendered buffers."};
const ShownBox kSaveFailedNoFolder{"MorvaneGUI::ErrorMessageBox", "Save Error",
                                   "Failed to save rendered buffers.\n\nFailed to save png file"};
const ShownBox kLimitReached{"MorvaneGUI::InfoMessageBox", "Finished rendering", "The set spp has been completed."};

// The grey level of the picture's surroundings, and the pixels darker than it:
// where the little volume lies.
struct VolumePixels {
    int background = 0;
    std::vector<QPoint> volume;
};

VolumePixels volumePixels(const QImage& picture) {
    VolumePixels found;
    found.background = qGray(picture.pixel(0, 0));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (found.background - qGray(picture.pixel(x, y)) > 20) found.volume.push_back({x, y});
        }
    }
    return found;
}

// Counts the render loop's passes while this lives: each pass ends with a memory
// report, which arrives queued (nothing else reports memory while a test waits).
class LoopPasses {
public:
    LoopPasses() {
        QObject::connect(&g_GuiStatus, &GuiStatus::setDataChanged, &m_Context,
                         [this](const QString& group, const QString& name, const QString&, const QString&,
                                const QString&) {
                             if (group == "CPU Memory Use" && name == "WorkingSetSize") ++m_Reports;
                         });
    }
    // Waits (handling events) until `passes` more passes have ended.
    bool waitFor(int passes) {
        const int until = m_Reports + passes;
        return QTest::qWaitFor([&] { return m_Reports >= until; }, kWaitMs);
    }

private:
    int m_Reports = 0;
    QObject m_Context;
};

double meanGrey(const QImage& picture, const std::vector<QPoint>& pixels) {
    double sum = 0.0;
    for (const QPoint& p : pixels) sum += qGray(picture.pixel(p));
    return pixels.empty() ? 0.0 : sum / static_cast<double>(pixels.size());
}

}  // namespace

class CameraDockEndToEnd : public DisplayWindowFixture {
protected:
    void SetUp() override { MorvaneTest::LowerAllFlags(); }
    void TearDown() override { MorvaneTest::LowerAllFlags(); }

    // A running window on the little ramp volume, seen from close by so that it
    // fills the middle of the picture; answers the first picture after the move.
    QImage openCloseUp() {
        DisplayTest::SceneSpec spec = DisplayTest::withContent(true, false);
        spec.visualizer = "RayCasting";  // absorption only: the volume darkens the grey surroundings
        spec.width = 64;
        spec.height = 48;
        window = open(spec);
        EXPECT_EQ(log.guiErrors, std::vector<std::string>{}) << log.text;
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(DisplayTest::waitForSamples(*window, 1));
        camera().m_TranslateZSetter->m_SpinBox.setValue(-12.0);
        return DisplayTest::frameAfterServed(*window, g_RenderingStatus.m_CameraTransformChanged);
    }

    CameraWidget& camera() const { return *window->m_CameraDockWidget->m_CameraWidget; }
    FilmWidget& film() const { return *window->m_CameraDockWidget->m_FilmWidget; }

    // Presses a save button and waits for the view's answer.
    ShownBox pressAndWait(QPushButton* button) {
        const size_t shown = boxes.size();
        button->click();
        if (!QTest::qWaitFor([&] { return boxes.size() > shown; }, kWaitMs)) return {};
        return boxes.back();
    }

    std::unique_ptr<DisplayMainWindow> window;
};

TEST_F(CameraDockEndToEnd, ToPngWritesTheRenderedPictureAtTheWindowsSize) {
    const QImage shown = openCloseUp();
    ASSERT_FALSE(shown.isNull());
    film().m_SaveFileNameSetter->m_LineEdit.setText("shot");
    const std::filesystem::path shot = folder() / "Save" / "RenderedImages" / "shot.png";

    // The folder is made by the launcher; without it the save fails and says so.
    EXPECT_EQ(pressAndWait(film().m_SaveFinalResultPngButton), kSaveFailedNoFolder);
    EXPECT_FALSE(std::filesystem::exists(shot));

    std::filesystem::create_directories(shot.parent_path());
    EXPECT_EQ(pressAndWait(film().m_SaveFinalResultPngButton), kSaved);
    QImage saved(QString::fromStdString(shot.string()));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(64, 48));
    const int surroundings = qGray(shown.pixel(0, 0));
    EXPECT_EQ(saved.pixel(0, 0), qRgba(surroundings, surroundings, surroundings, 255))
        << "the surroundings as the view shows them, opaque";
    const VolumePixels inSaved = volumePixels(saved);
    EXPECT_GT(inSaved.volume.size(), 64u * 48u / 10u) << "the volume in the middle";
    EXPECT_LT(inSaved.volume.size(), 64u * 48u * 9u / 10u);

    // A new size, set on the running window: the next shot has it.
    film().m_WidthSetter->m_SpinBox.setValue(120);
    film().m_HeightSetter->m_SpinBox.setValue(100);
    film().m_ResetResolutionButton->click();
    ASSERT_FALSE(DisplayTest::frameAfterServed(*window, g_RenderingStatus.m_FilmResolutionChanged).isNull());
    EXPECT_EQ(pressAndWait(film().m_SaveFinalResultPngButton), kSaved);
    EXPECT_EQ(QImage(QString::fromStdString(shot.string())).size(), QSize(120, 100));

    // An empty name is passed on as typed: the file's whole name is ".png".
    film().m_SaveFileNameSetter->m_LineEdit.clear();
    EXPECT_EQ(pressAndWait(film().m_SaveFinalResultPngButton), kSaved);
    EXPECT_EQ(QImage(QString::fromStdString((shot.parent_path() / ".png").string())).size(), QSize(120, 100));
}

// A G-buffer film chosen on the running window: the ray caster draws no G-buffers,
// so their save is refused with a box that says why and which renderer draws
// them, and writes nothing; once the null-scattering renderer has drawn a frame,
// the same button writes the eight images.
TEST_F(CameraDockEndToEnd, GBufferFilmChosenOnTheFlySavesItsEightImages) {
    ASSERT_FALSE(openCloseUp().isNull());
    std::filesystem::create_directories(folder() / "Save" / "RenderedImages");
    film().m_SaveFileNameSetter->m_LineEdit.setText("shot");
    const std::filesystem::path images = folder() / "Save" / "RenderedImages";

    QComboBox& type = film().m_FilmTypeSetter->m_ComboBox;
    type.setCurrentIndex(type.findText("GBuffers"));
    ASSERT_FALSE(DisplayTest::frameAfterServed(*window, g_RenderingStatus.m_FilmTypeChanged).isNull());
    const ShownBox refused = pressAndWait(film().m_SaveGBuffersPngButton);
    EXPECT_EQ(refused.title, "Save Error");
    EXPECT_NE(refused.text.find("drawn by the RayCasting renderer, which draws no G-Buffers"), std::string::npos)
        << refused.text;
    EXPECT_NE(refused.text.find("Only the NullScattering renderer"), std::string::npos) << refused.text;
    EXPECT_FALSE(std::filesystem::exists(images / "shot_GBuffer_Sdf.png")) << "no file of zeros";

    QComboBox& renderer = window->m_VisualizerDockWidget->m_VisualizerWidget->m_VisualizerTypeSetter->m_ComboBox;
    renderer.setCurrentIndex(renderer.findText("NullScattering"));
    ASSERT_FALSE(DisplayTest::frameAfterServed(*window, g_RenderingStatus.m_VisualizerTypeChanged).isNull());
    EXPECT_EQ(pressAndWait(film().m_SaveGBuffersPngButton), kSaved);
    for (const char* suffix : {"_GBuffer_Sdf.png", "_GBuffer_Illumination.png", "_GBuffer_SingleScatteringRadiance.png",
                               "_GBuffer_MultipleScatteringRadiance.png", "_GBuffer_Background.png",
                               "_GBuffer_Alpha.png", "_GBuffer_Pos.png", "_GBuffer_Normal.png"}) {
        const std::filesystem::path file = images / ("shot" + std::string(suffix));
        EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), QSize(64, 48)) << suffix;
    }
}

TEST_F(CameraDockEndToEnd, ExposureRemapsTheShownPictureWithoutRestarting) {
    ASSERT_FALSE(openCloseUp().isNull());
    struct Step {
        double exposure;
        bool brighter;
    };
    for (const Step step : {Step{0.95, true}, Step{0.3, false}}) {
        SCOPED_TRACE(step.exposure);
        ASSERT_TRUE(DisplayTest::waitForSamples(*window, DisplayTest::shownSamples(*window) + 2));
        const long long samplesBefore = DisplayTest::shownSamples(*window);
        const QImage before = window->m_DisplayWidget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const VolumePixels pixels = volumePixels(before);
        ASSERT_GT(pixels.volume.size(), static_cast<size_t>(before.width() * before.height() / 20));

        PublishedSamples published;
        camera().m_ExposureSetter->m_SpinBox.setValue(step.exposure);
        const QImage after = DisplayTest::frameAfterServed(*window, g_RenderingStatus.m_ExposureChanged);
        ASSERT_FALSE(after.isNull());
        QCoreApplication::processEvents();
        ASSERT_FALSE(published.counts.empty());
        EXPECT_GE(*std::min_element(published.counts.begin(), published.counts.end()), samplesBefore)
            << "the samples keep adding up";
        const double change = meanGrey(after, pixels.volume) - meanGrey(before, pixels.volume);
        EXPECT_GT(step.brighter ? change : -change, 10.0) << "where the volume is";
        const int surroundings = qGray(after.pixel(0, 0)) - pixels.background;
        EXPECT_GT(step.brighter ? surroundings : -surroundings, 10);
    }
}

TEST_F(CameraDockEndToEnd, SampleLimitStopsTheLoopUntilSwitchedOff) {
    ASSERT_FALSE(openCloseUp().isNull());
    LoopPasses passes;

    // A limit of 6: accumulation restarts and stops at 6 samples, announced once.
    film().m_SppLimitationNumSetter->m_SpinBox.setValue(6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, kWaitMs));
    EXPECT_EQ(boxes, std::vector<ShownBox>{kLimitReached});
    ASSERT_TRUE(passes.waitFor(3));
    QCoreApplication::processEvents();
    EXPECT_EQ(DisplayTest::shownSamples(*window), 6);
    EXPECT_EQ(boxes.size(), 1u) << "announced once";

    // The switch off: rendering goes on past the old limit.
    ASSERT_TRUE(film().m_SppNeedLimitationSetter->m_CheckBox.isChecked());
    film().m_SppNeedLimitationSetter->m_CheckBox.setChecked(false);
    EXPECT_TRUE(DisplayTest::waitForSamples(*window, 9));
    EXPECT_EQ(boxes.size(), 1u);
}

// Outlier removal is a request the loop serves after its frame, without
// restarting accumulation.
TEST_F(CameraDockEndToEnd, OutlierRemovalIsServedWithoutRestarting) {
    ASSERT_FALSE(openCloseUp().isNull());
    ASSERT_TRUE(DisplayTest::waitForSamples(*window, 3));
    const long long samplesBefore = DisplayTest::shownSamples(*window);
    PublishedSamples published;
    window->m_CameraDockWidget->m_PostprocessWidget->m_RadianceButton->click();
    ASSERT_FALSE(DisplayTest::frameAfterServed(*window, g_RenderingStatus.m_UpdateRadianceFromGBuffers).isNull());
    QCoreApplication::processEvents();
    ASSERT_FALSE(published.counts.empty());
    EXPECT_GE(*std::min_element(published.counts.begin(), published.counts.end()), samplesBefore);
    EXPECT_EQ(boxes, std::vector<ShownBox>{});
}
