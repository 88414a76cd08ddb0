// The HDR-image viewer: the start picture's place on the scene, the wheel rule,
// and buffers shown with PaintBuffer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/Tool_HdrImage/DisplayHDRImageWidget.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
namespace fs = std::filesystem;

namespace {

// A wheel turn over the view's picture area, where the user's wheel lands.
void Turn(DisplayHDRImageWidget& view, QPoint angleDelta) {
    // Lands at 400,400, inside the 800 x 800 minimum view, with no pixel delta, buttons or
    // modifiers, and not inverted. sendEvent delivers it at once, so the zoom has been applied
    // when Turn returns.
    QWheelEvent wheel(QPointF(400, 400), QPointF(400, 400), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
}

}  // namespace

// The picture is placed at minus half its size using integer halves. For 65 x 33, 65 / 2 = 32 and
// 33 / 2 = 16, so the scene rect starts at (-32, -16). Without a file the picture is empty and so
// is the rect.
TEST(DisplayHDRImageWidget, CentresTheStartPictureOnTheSceneOrigin) {
    struct Case {
        const char* what;
        QSize picture;  // 0 x 0: no file
        QRectF sceneRect;
    };
    const Case cases[] = {
        {"odd sizes truncate toward zero", {65, 33}, {-32, -16, 65, 33}},
        {"no start picture", {0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder. The start picture is looked up under Resources/Icons
        // relative to the working directory, so the directory change must come before the view is
        // built.
        MorvaneTest::TempDir dir;
        if (!c.picture.isEmpty()) {
            fs::create_directories(dir.path() / "Resources/Icons");
            QImage picture(c.picture, QImage::Format_RGB32);
            picture.fill(Qt::green);
            ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("Resources/Icons/Morvane-Initial.png"))));
        }
        MorvaneTest::ScopedWorkingDirectory cwd(dir.path());
        DisplayHDRImageWidget view;
        EXPECT_EQ(view.sceneRect(), c.sceneRect);
        EXPECT_EQ(view.picture().size(), c.picture);
        EXPECT_EQ(view.transform(), QTransform());
        EXPECT_EQ(view.scene()->backgroundBrush().color(), QColor(0, 0, 0, 255));
        EXPECT_EQ(view.minimumSize(), QSize(800, 800));
    }
}

TEST(DisplayHDRImageWidget, WheelZoomsByWholeForwardNotchesAndRepeatsOnATinyTurn) {
    // The expected scales are the float factors widened to double, which are the values the view's
    // transform ends up with, so EXPECT_DOUBLE_EQ can compare exactly.
    const double in = static_cast<double>(1.1f);
    const double out = static_cast<double>(0.9f);
    struct Case {
        const char* what;
        std::vector<QPoint> turns;  // angle deltas in eighths of a degree, in order
        float factor;               // the stored zoom factor afterwards
        double scale;               // the view's accumulated scale
    };
    // 120 eighths is one 15-degree notch. One forward notch zooms in by 1.1, and two at once still
    // multiply by 1.1 only once. 8 degrees forward, a backward turn or a horizontal turn zooms out
    // by 0.9. A tiny turn applies the stored factor again, which is 1.0 before any zoom.
    const Case cases[] = {
        {"one notch forward", {{0, 120}}, 1.1f, in},
        {"one notch back", {{0, -120}}, 0.9f, out},
        {"8 degrees forward", {{0, 64}}, 0.9f, out},
        {"purely horizontal", {{120, 0}}, 0.9f, out},
        {"a tiny turn before any zoom", {{2, -3}}, 1.0f, 1.0},
        {"a tiny turn repeats the last factor", {{0, 120}, {0, 3}}, 1.1f, in * in},
        {"zoom accumulates", {{0, 120}, {0, -120}, {0, 240}}, 1.1f, in * out * in},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayHDRImageWidget view;
        for (const QPoint& turn : c.turns) Turn(view, turn);
        EXPECT_EQ(view.zoomFactor(), c.factor);
        EXPECT_DOUBLE_EQ(view.transform().m11(), c.scale);
        EXPECT_DOUBLE_EQ(view.transform().m22(), c.scale);
    }
}

TEST(DisplayHDRImageWidget, PaintBufferShowsTheBufferWithRedAndBlueSwapped) {
    struct Case {
        const char* what;
        int width;
        int height;
        int channels;
        std::vector<uchar> bytes;
        std::vector<QColor> pixels;  // row by row
        QRectF sceneRect;
    };
    // Four-channel bytes are read in R, G, B, A order. With three channels the first byte lands in
    // blue and the third in red, so 10, 20, 30 shows as (30, 20, 10).
    const Case cases[] = {
        {"four channels, 2 x 2", 2, 2, 4,
         {255, 0, 0, 255, /**/ 0, 255, 0, 255, /**/ 0, 0, 255, 255, /**/ 255, 255, 255, 255},
         {Qt::red, Qt::green, Qt::blue, Qt::white}, {-1, -1, 2, 2}},
        {"three channels, 3 x 1", 3, 1, 3, {255, 0, 0, /**/ 0, 0, 255, /**/ 10, 20, 30},
         {Qt::blue, Qt::red, QColor(30, 20, 10)}, {-1, 0, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayHDRImageWidget view;
        view.resize(800, 800);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Zoomed in so that each pixel covers several of the screen's.
        for (int notch = 0; notch < 20; ++notch) Turn(view, {0, 120});
        const double zoom = view.transform().m11();
        std::vector<uchar> buffer = c.bytes;
        view.PaintBuffer(buffer.data(), c.width, c.height, c.channels);
        // The caller's buffer is zeroed after the call, so the pixel checks below pass only if the
        // view kept the bytes it was given.
        std::fill(buffer.begin(), buffer.end(), 0);  // the view keeps its own copy

        // Same centring as the start picture: 3 x 1 gives (-1, 0), since 3 / 2 = 1 and 1 / 2 = 0.
        EXPECT_EQ(view.sceneRect(), c.sceneRect);
        EXPECT_DOUBLE_EQ(view.transform().m11(), zoom) << "the zoom stays";
        const QImage picture = view.picture().toImage();
        ASSERT_EQ(picture.size(), QSize(c.width, c.height));
        // Pixel i sits at column i % width, row i / width.
        for (int i = 0; i < c.width * c.height; ++i) {
            EXPECT_EQ(picture.pixelColor(i % c.width, i / c.width), c.pixels[static_cast<size_t>(i)]) << i;
        }
        // On screen: the first pixel at its place on the scene.
        QCoreApplication::processEvents();
        const QImage shown = view.viewport()->grab().toImage();
        // Half a scene unit in from the corner is the first pixel's centre; mapFromScene turns it
        // into a point in the grabbed viewport.
        const QPoint first = view.mapFromScene(c.sceneRect.topLeft() + QPointF(0.5, 0.5));
        EXPECT_EQ(shown.pixelColor(first), c.pixels[0]);
    }
}

TEST(DisplayHDRImageWidget, PaintBufferRefusesWhatItCannotShow) {
    DisplayHDRImageWidget view;
    std::vector<uchar> pixels(2 * 2 * 4, 255);
    view.PaintBuffer(pixels.data(), 2, 2, 4);
    // cacheKey identifies the pixmap now shown, so an unchanged key means no refused call replaced
    // it.
    const qint64 shown = view.picture().cacheKey();
    struct Case {
        const char* what;
        uchar* buffer;
        int width;
        int height;
        int channels;
    };
    const Case cases[] = {
        {"two channels", pixels.data(), 2, 2, 2},
        {"one channel", pixels.data(), 2, 2, 1},
        {"no buffer", nullptr, 2, 2, 4},
        {"no width", pixels.data(), 0, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MorvaneTest::CapturedLog log =
            MorvaneTest::CaptureLog([&] { view.PaintBuffer(c.buffer, c.width, c.height, c.channels); });
        // Each refusal logs exactly one GUI error, and the view keeps the 2 x 2 picture and its
        // rect.
        EXPECT_EQ(log.guiErrors.size(), 1u);
        EXPECT_EQ(view.picture().cacheKey(), shown);
        EXPECT_EQ(view.sceneRect(), QRectF(-1, -1, 2, 2));
    }
}
