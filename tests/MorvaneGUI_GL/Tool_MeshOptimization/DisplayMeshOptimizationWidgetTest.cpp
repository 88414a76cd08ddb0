// The mesh tools' picture view on a real GL context, read back from its
// framebuffer: the start picture upright on the stretched quad, panning, zooming
// and refused pictures. The model tool's view is the same view.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/Tool_MeshOptimization/DisplayMeshOptimizationWidget.h"
#include "support/FrameProbe.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
namespace fs = std::filesystem;

namespace {

// The box of framebuffer pixels that differ from the grey background (0.3).
std::optional<QRect> PictureBounds(const QImage& frame) { return MorvaneTest::PictureBounds(frame, 77); }

using MorvaneTest::IsBlue;
using MorvaneTest::IsRed;

// Pixel bounds of a square quad of half size s at pan (px, py) in an 800 × 800
// view whose viewport is 799 × 799 pixels from the lower-left corner.
QRect ExpectedBounds(double s, double px = 0.0, double py = 0.0) {
    // Edges map NDC onto the 799-pixel viewport, and ceil(edge − 0.5) is the first pixel whose
    // centre lies at or past an edge, minus one on the far sides. For s = 0.8: column(−0.8) = 79.9
    // gives left 80, column(0.8) = 719.1 gives right 718, row(0.8) = 80.9 gives top 81 and
    // row(−0.8) = 720.1 gives bottom 719.
    const double side = 799.0;
    const auto column = [&](double ndc) { return (ndc + 1.0) * side / 2.0; };
    // The viewport sits on the bottom edge, so NDC y = 1 lands on row 1 and y = −1 on row 800.
    const auto row = [&](double ndc) { return 800.0 - (ndc + 1.0) * side / 2.0; };  // from the top
    const int left = static_cast<int>(std::ceil(column(px - s) - 0.5));
    const int right = static_cast<int>(std::ceil(column(px + s) - 0.5)) - 1;
    const int top = static_cast<int>(std::ceil(row(py + s) - 0.5));
    const int bottom = static_cast<int>(std::ceil(row(py - s) - 0.5)) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Each edge may be one pixel off, which allows for rasterisation rounding; a background-only frame
// fails the ASSERT, which returns from this helper only.
void ExpectNear(const std::optional<QRect>& actual, const QRect& expected) {
    ASSERT_TRUE(actual);
    EXPECT_LE(std::abs(actual->left() - expected.left()), 1) << actual->left() << " vs " << expected.left();
    EXPECT_LE(std::abs(actual->right() - expected.right()), 1) << actual->right() << " vs " << expected.right();
    EXPECT_LE(std::abs(actual->top() - expected.top()), 1) << actual->top() << " vs " << expected.top();
    EXPECT_LE(std::abs(actual->bottom() - expected.bottom()), 1) << actual->bottom() << " vs " << expected.bottom();
}

// A working directory whose start picture is red above blue.
class MeshViewTest : public ::testing::Test {
protected:
    // Rows 0 to 31 of the start picture are red and the rest blue, so an upright picture shows red
    // above blue; the working directory moves into the temporary folder before makeView builds the
    // view.
    void SetUp() override {
        fs::create_directories(dir.path() / "Resources/Icons");
        QImage start(64, 64, QImage::Format_RGB32);
        start.fill(Qt::blue);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) start.setPixelColor(x, y, Qt::red);
        }
        ASSERT_TRUE(start.save(QString::fromStdString(dir.file("Resources/Icons/Morvane-Initial.png"))));
        cwd = std::make_unique<MorvaneTest::ScopedWorkingDirectory>(dir.path());
        makeView();
    }

    // Replacing the pointer destroys any earlier view, so each table case starts with no pan or
    // zoom; ExpectedBounds assumes the 800 × 800 size checked here.
    void makeView() {
        view = std::make_unique<DisplayMeshOptimizationWidget>();
        view->resize(800, 800);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_EQ(view->size(), QSize(800, 800));
    }

    QImage frame() { return view->grabFramebuffer(); }

    // Members are destroyed in reverse order: the view first, then the working directory is
    // restored, and only then does the temporary folder go.
    MorvaneTest::TempDir dir;
    std::unique_ptr<MorvaneTest::ScopedWorkingDirectory> cwd;
    std::unique_ptr<DisplayMeshOptimizationWidget> view;
};

}  // namespace

TEST_F(MeshViewTest, ShowsTheStartPictureUprightOnASquareQuad) {
    const QImage shot = frame();
    ExpectNear(PictureBounds(shot), ExpectedBounds(0.8));
    // (400, 200) lies in the quad's upper half and (400, 600) in its lower half, so red over blue
    // means the picture is not flipped.
    EXPECT_TRUE(IsRed(shot.pixel(400, 200)));
    EXPECT_TRUE(IsBlue(shot.pixel(400, 600)));
    // Grey 0.3 around the picture.
    const QRgb background = shot.pixel(20, 400);
    // A 0.3 clear colour reads back as 0.3 × 255 = 76.5 per channel.
    for (int channel : {qRed(background), qGreen(background), qBlue(background)}) EXPECT_NEAR(channel, 76.5, 1.0);
}

TEST_F(MeshViewTest, OnlyALeftDragPans) {
    struct Case {
        const char* what;
        Qt::MouseButton button;
        QPoint to;
        double panX;
        double panY;
    };
    // The table implies 0.002 of pan per dragged pixel, with upward motion giving positive panY:
    // 100 px right gives 0.2 and 50 px up gives 0.1, while the other buttons leave zero.
    const Case cases[] = {
        {"left, 100 px right", Qt::LeftButton, {500, 400}, 0.2, 0.0},
        {"left, 50 px up", Qt::LeftButton, {400, 350}, 0.0, 0.1},
        {"right, 100 px right", Qt::RightButton, {500, 400}, 0.0, 0.0},
        {"middle, 100 px right", Qt::MiddleButton, {500, 400}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeView();
        QTest::mousePress(view.get(), c.button, Qt::NoModifier, QPoint(400, 400));
        QTest::mouseMove(view.get(), c.to);
        QTest::mouseRelease(view.get(), c.button, Qt::NoModifier, c.to);
        EXPECT_NEAR(view->panX(), c.panX, 1e-6);
        EXPECT_NEAR(view->panY(), c.panY, 1e-6);
        // At panX 0.2 the left edge is column(−0.6) = 159.8, which is pixel 160, and the right
        // edge reaches pixel 798.
        ExpectNear(PictureBounds(frame()), ExpectedBounds(0.8, c.panX, c.panY));
    }
}

TEST_F(MeshViewTest, WheelZoomsInOnlyByAWholeNotchUp) {
    struct Case {
        const char* what;
        QPoint angleDelta;
        double halfSize;
    };
    // A full notch up (120 eighths of a degree) scales 0.8 by 1.1 to 0.88; half a notch up and a
    // notch down both scale it by 0.9 to 0.72; a delta of 3 changes nothing.
    const Case cases[] = {
        {"one notch up", {0, 120}, 0.88},
        {"half a notch up", {0, 60}, 0.72},
        {"one notch down", {0, -120}, 0.72},
        {"below half a degree", {0, 3}, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeView();
        QWheelEvent wheel(QPointF(400, 400), QPointF(400, 400), QPoint(), c.angleDelta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &wheel);
        ExpectNear(PictureBounds(frame()), ExpectedBounds(c.halfSize));
    }
}

TEST_F(MeshViewTest, ShowsRgbaPicturesRefusesOthersAndComesBackToTheStart) {
    // A 2 × 2 picture, rows bottom-up: green below, white above.
    std::vector<uchar> picture = {0, 255, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    // The first buffer row (green) lands at the bottom of the frame and the second row (white) on
    // top.
    view->onDisplayImage(picture.data(), 2, 2, 4);
    QImage shot = frame();
    EXPECT_EQ(shot.pixel(400, 200), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(400, 600), qRgb(0, 255, 0));

    std::vector<uchar> rgb(4 * 4 * 3, 0);
    // A 3-channel buffer is refused with one GUI error, and the frame stays identical to the
    // previous shot.
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { view->onDisplayImage(rgb.data(), 4, 4, 3); });
    EXPECT_EQ(log.guiErrors, std::vector<std::string>{"The displayed image needs to be 4-channel: RGBA."});
    EXPECT_EQ(frame(), shot);

    // A null buffer of zero size brings back the start picture.
    view->onDisplayImage(nullptr, 0, 0, 4);
    shot = frame();
    EXPECT_TRUE(IsRed(shot.pixel(400, 200)));
    EXPECT_TRUE(IsBlue(shot.pixel(400, 600)));
}
