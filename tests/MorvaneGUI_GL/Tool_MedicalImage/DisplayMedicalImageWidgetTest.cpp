// The volume tool's slice view on a real GL context, read back from its
// framebuffer: where the picture lands (aspect, zoom, pan), which way up it
// shows, the start picture, and refused pictures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/Tool_MedicalImage/DisplayMedicalImageWidget.h"
#include "support/FrameProbe.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;

namespace {

// An RGBA8 picture whose upper half is red and lower half blue (rows top-down).
std::vector<uchar> RedOverBlue(int width, int height) {
    // The size is widened to size_t before multiplying; 512 × 300 gives 614400 bytes.
    std::vector<uchar> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // With height 300, rows 0 to 149 are red and rows 150 to 299 are blue; an odd height
            // puts the extra row in the blue half.
            const bool upper = y < height / 2;
            p[0] = upper ? 255 : 0;
            p[1] = 0;
            p[2] = upper ? 0 : 255;
            p[3] = 255;
        }
    }
    return pixels;
}

// The box of framebuffer pixels that differ from the grey background.
std::optional<QRect> PictureBounds(const QImage& frame) { return MorvaneTest::PictureBounds(frame, 64); }

using MorvaneTest::IsBlue;
using MorvaneTest::IsRed;

// Pixel bounds of a quad of half-extents (hx, hy) at pan (px, py) in an 800 × 800 view.
QRect ExpectedBounds(double hx, double hy, double px = 0.0, double py = 0.0) {
    // Normalised device coordinates from −1 to 1 map onto 0 to 800 pixels, so 0 lands at 400.
    const auto toPixel = [](double ndc) { return (ndc + 1.0) * 400.0; };
    // A pixel counts when its centre (i + 0.5) lies inside the edge, so the first is ceil(edge −
    // 0.5) and the last is one less than that of the far edge; for hx ≈ 0.683 this gives left 127
    // and right 672.
    const int left = static_cast<int>(std::ceil(toPixel(px - hx) - 0.5));
    const int right = static_cast<int>(std::ceil(toPixel(px + hx) - 0.5)) - 1;
    // Device y points up while framebuffer rows go down, so the top edge comes from −(py + hy);
    // for hy = 0.8 that is row 80, and the bottom is row 719.
    const int top = static_cast<int>(std::ceil(toPixel(-(py + hy)) - 0.5));
    const int bottom = static_cast<int>(std::ceil(toPixel(-(py - hy)) - 0.5)) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Each edge may miss by one pixel either way, which covers rounding at the quad's edges.
void ExpectNear(const QRect& actual, const QRect& expected) {
    EXPECT_LE(std::abs(actual.left() - expected.left()), 1) << actual.left() << " vs " << expected.left();
    EXPECT_LE(std::abs(actual.right() - expected.right()), 1) << actual.right() << " vs " << expected.right();
    EXPECT_LE(std::abs(actual.top() - expected.top()), 1) << actual.top() << " vs " << expected.top();
    EXPECT_LE(std::abs(actual.bottom() - expected.bottom()), 1) << actual.bottom() << " vs " << expected.bottom();
}

class SliceViewTest : public ::testing::Test {
protected:
    void SetUp() override { makeView(); }

    // A new shown 800 × 800 view holding a 512 × 300 picture of physical size 256 × 300.
    void makeView() {
        // Replacing the pointer destroys any earlier view, so each case starts from the default
        // zoom and pan.
        view = std::make_unique<DisplayMedicalImageWidget>();
        view->resize(800, 800);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The expected bounds assume exactly 800 × 800, so a refused resize stops the test here.
        ASSERT_EQ(view->size(), QSize(800, 800));
        // Four channels, and the 512-pixel width is shown at the physical 256 × 300 rather than at
        // the pixel ratio.
        view->onDisplayImage(picture.data(), 512, 300, 4, 256.0f, 300.0f);
    }

    QImage frame() { return view->grabFramebuffer(); }

    std::vector<uchar> picture = RedOverBlue(512, 300);
    std::unique_ptr<DisplayMedicalImageWidget> view;
    // About 0.853: at the default half-height of 0.8, the picture's half-width is about 0.683.
    static constexpr double kAspect = 256.0 / 300.0;
};

}  // namespace

TEST_F(SliceViewTest, KeepsThePhysicalAspectAndShowsTheFirstRowAtTheTop) {
    const QImage shot = frame();
    const std::optional<QRect> bounds = PictureBounds(shot);
    ASSERT_TRUE(bounds);
    ExpectNear(*bounds, ExpectedBounds(0.8 * kAspect, 0.8));
    // The picture's halves meet at screen row 400, so row 100 lies in its first (red) rows and row
    // 700 in the blue ones.
    EXPECT_TRUE(IsRed(shot.pixel(400, 100)));
    EXPECT_TRUE(IsBlue(shot.pixel(400, 700)));
    // Grey around the picture.
    EXPECT_EQ(shot.pixel(20, 400), qRgb(64, 64, 64));
}

TEST_F(SliceViewTest, WheelZoomsByWholeUpwardNotchesOnly) {
    struct Case {
        const char* what;
        QPoint angleDelta;
        bool accepted;
        double halfExtent;
    };
    // A whole upward notch (120 eighths of a degree) scales the half-extent from 0.8 to 0.88; the
    // other accepted deltas, even half a notch up or a horizontal one, scale it to 0.72; 3 eighths
    // is refused and leaves 0.8.
    const Case cases[] = {
        {"one notch up", {0, 120}, true, 0.88},
        {"half a notch up", {0, 60}, true, 0.72},
        {"one notch down", {0, -120}, true, 0.72},
        {"purely horizontal", {120, 0}, true, 0.72},
        {"below half a degree", {0, 3}, false, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeView();
        // The event is sent at the view's centre with an empty pixel delta, so only the angle
        // delta decides the case.
        QWheelEvent wheel(QPointF(400, 400), QPointF(400, 400), QPoint(), c.angleDelta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &wheel);
        EXPECT_EQ(wheel.isAccepted(), c.accepted);
        const std::optional<QRect> bounds = PictureBounds(frame());
        ASSERT_TRUE(bounds);
        ExpectNear(*bounds, ExpectedBounds(c.halfExtent * kAspect, c.halfExtent));
    }
}

TEST_F(SliceViewTest, OnlyALeftDragPans) {
    struct Case {
        const char* what;
        Qt::MouseButton button;
        QPoint to;
        double panX;
        double panY;
    };
    // Each case expects 0.002 of pan per pixel dragged: 100 px right moves the picture by 0.2,
    // which is 80 framebuffer pixels, and a downward drag lowers the pan.
    const Case cases[] = {
        {"left, 100 px right", Qt::LeftButton, {500, 400}, 0.2, 0.0},
        {"left, 50 px down", Qt::LeftButton, {400, 450}, 0.0, -0.1},
        {"right, 100 px right", Qt::RightButton, {500, 400}, 0.0, 0.0},
        {"middle, 100 px right", Qt::MiddleButton, {500, 400}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeView();
        QTest::mousePress(view.get(), c.button, Qt::NoModifier, QPoint(400, 400));
        QTest::mouseMove(view.get(), c.to);
        QTest::mouseRelease(view.get(), c.button, Qt::NoModifier, c.to);
        const std::optional<QRect> bounds = PictureBounds(frame());
        ASSERT_TRUE(bounds);
        ExpectNear(*bounds, ExpectedBounds(0.8 * kAspect, 0.8, c.panX, c.panY));
        // After the release, moving pans no more.
        QTest::mouseMove(view.get(), QPoint(100, 100));
        ExpectNear(*PictureBounds(frame()), ExpectedBounds(0.8 * kAspect, 0.8, c.panX, c.panY));
    }
}

TEST_F(SliceViewTest, RefusesPicturesThatAreNotRgba) {
    const QImage before = frame();
    ASSERT_TRUE(IsRed(before.pixel(400, 100))) << "the picture is shown before the refused one";
    // Three channels are refused: the error is logged, the frame stays as it was, and the physical
    // width stays at the earlier picture's 256.
    std::vector<uchar> rgb(16 * 16 * 3, 255);
    const MorvaneTest::CapturedLog log =
        MorvaneTest::CaptureLog([&] { view->onDisplayImage(rgb.data(), 16, 16, 3, 1.0f, 1.0f); });
    EXPECT_EQ(log.guiErrors, std::vector<std::string>{"The displayed image needs to be 4-channel: RGBA."});
    EXPECT_EQ(frame(), before);
    EXPECT_FLOAT_EQ(view->realWidth(), 256.0f);
}

TEST(SliceViewStartPicture, ShowsUprightAndComesBackForANullImage) {
    MorvaneTest::TempDir temp;
    std::filesystem::create_directories(temp.path() / "Resources" / "Icons");
    std::vector<uchar> start = RedOverBlue(64, 64);
    ASSERT_TRUE(QImage(start.data(), 64, 64, QImage::Format_RGBA8888)
                    .save(QString::fromStdString((temp.path() / "Resources/Icons/Morvane-Initial.png").string())));
    // The start picture is looked up under the working directory, so the view is made inside the
    // temporary folder that holds it.
    MorvaneTest::ScopedWorkingDirectory cwd(temp.path());

    DisplayMedicalImageWidget view;
    view.resize(800, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto expectStartPicture = [&] {
        const QImage shot = view.grabFramebuffer();
        const std::optional<QRect> bounds = PictureBounds(shot);
        ASSERT_TRUE(bounds);
        ExpectNear(*bounds, ExpectedBounds(0.8, 0.8));  // physical size 1 × 1
        // At 0.8 the picture spans rows 80 to 719 and its halves meet at row 400, so red at row
        // 150 and blue at row 650 mean it is upright.
        EXPECT_TRUE(IsRed(shot.pixel(400, 150)));
        EXPECT_TRUE(IsBlue(shot.pixel(400, 650)));
    };
    expectStartPicture();

    std::vector<uchar> slice(32 * 32 * 4, 255);
    // A white slice of physical size 1 × 2 covers rows 80 to 719 and columns 240 to 559, so pixel
    // (400, 150) turns white.
    view.onDisplayImage(slice.data(), 32, 32, 4, 1.0f, 2.0f);
    EXPECT_EQ(view.grabFramebuffer().pixel(400, 150), qRgb(255, 255, 255));
    // A null picture of zero size brings the start picture back.
    view.onDisplayImage(nullptr, 0, 0, 4, 1.0f, 1.0f);
    expectStartPicture();
}

TEST(SliceViewStartPicture, MissingFileLeavesTheViewEmpty) {
    MorvaneTest::TempDir temp;
    MorvaneTest::ScopedWorkingDirectory cwd(temp.path());
    DisplayMedicalImageWidget view;
    view.resize(800, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // With no start file, nothing differs from the grey background, so there is no box at all.
    EXPECT_EQ(PictureBounds(view.grabFramebuffer()), std::nullopt);
}
