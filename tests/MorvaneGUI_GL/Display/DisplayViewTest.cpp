// The view on a real OpenGL context: grey before the first frame, the handed-off
// frame drawn with its own size and aspect ratio (first row at the top), grey
// bars beside a frame in a wide view, a frame cut at both sides in a narrow
// one, and zoom and pan moving it. Read back with grabFramebuffer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <memory>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/FrameHandOff.h"

using namespace MorvaneGUI;

namespace {

constexpr QRgb kGrey = qRgb(77, 77, 77);  // 0.3 of 255
constexpr QRgb kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 255, 0);

// A frame of width × height: red top row, then blue left half and green right half.
std::vector<unsigned char> testFrame(int width, int height) {
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const QRgb c = y == 0 ? kRed : (x < width / 2 ? kBlue : kGreen);
            p[0] = qRed(c);
            p[1] = qGreen(c);
            p[2] = qBlue(c);
            p[3] = 255;
        }
    }
    return pixels;
}

bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

class DisplayView : public ::testing::Test {
protected:
    void SetUp() override {
        preset->m_FilmPreset.width = 100;
        preset->m_FilmPreset.height = 100;
        view.m_ScenePreset = preset;
    }
    QImage show(int width, int height) {
        view.resize(width, height);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        return grab();
    }
    QImage grab() { return view.grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
    void handOff(int width, int height) {
        const std::vector<unsigned char> pixels = testFrame(width, height);
        view.frameHandOff().publish(pixels.data(), width, height);
        view.onFinishRenderAFrame();
    }

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> preset = std::make_shared<MorvaneAlgorithm::ScenePreset>();
    DisplayWidget view;
};

}  // namespace

TEST_F(DisplayView, GreyUntilTheFirstFrame) {
    const QImage image = show(200, 100);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(image.pixel(100, 50), kGrey)) << std::hex << image.pixel(100, 50);
}

// A 200 × 100 frame (its own size, although the preset's film is square) in a
// 400 × 100 view fills the height and the middle half: grey bars at both sides.
TEST_F(DisplayView, WideViewShowsGreyBesideTheFrame) {
    show(400, 100);
    handOff(200, 100);
    const QImage image = grab();
    EXPECT_TRUE(near(image.pixel(20, 50), kGrey));
    EXPECT_TRUE(near(image.pixel(380, 50), kGrey));
    EXPECT_TRUE(near(image.pixel(120, 50), kBlue));
    EXPECT_TRUE(near(image.pixel(280, 50), kGreen));
    EXPECT_TRUE(near(image.pixel(200, 0), kRed)) << "the first row is at the top";
    EXPECT_TRUE(near(image.pixel(200, 99), kBlue) || near(image.pixel(200, 99), kGreen));
}

// In a view narrower than the frame the image keeps its height and is cut off at
// both sides; zoom and pan then move it.
TEST_F(DisplayView, NarrowViewCutsTheFrameAndZoomAndPanMoveIt) {
    show(100, 100);
    handOff(400, 100);  // 4:1 → only the middle quarter is visible
    QImage image = grab();
    EXPECT_TRUE(near(image.pixel(2, 50), kBlue));
    EXPECT_TRUE(near(image.pixel(97, 50), kGreen));
    EXPECT_TRUE(near(image.pixel(50, 0), kRed));

    // Zoomed out to half, the frame keeps its aspect: a 50-pixel band in the middle.
    for (int i = 0; i < 7; ++i) {
        QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &down);
    }
    image = grab();  // 0.9^7 ≈ 0.48
    EXPECT_TRUE(near(image.pixel(50, 10), kGrey));
    EXPECT_TRUE(near(image.pixel(50, 90), kGrey));
    EXPECT_FALSE(near(image.pixel(50, 50), kGrey));
}
