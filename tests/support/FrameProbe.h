#pragma once
// Reading back what an OpenGL view drew: where the picture lies on its plain
// grey background, and the two marker colours the view tests paint.
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace MorvaneTest {

// The box of framebuffer pixels that differ from the grey background of level
// `grey` (0-255 in each channel); none when the frame is background only.
inline std::optional<QRect> PictureBounds(const QImage& frame, int grey) {
    int left = frame.width(), right = -1, top = frame.height(), bottom = -1;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb p = frame.pixel(x, y);
            if (std::abs(qRed(p) - grey) + std::abs(qGreen(p) - grey) + std::abs(qBlue(p) - grey) < 30) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

inline bool IsRed(QRgb p) { return qRed(p) > 200 && qBlue(p) < 50; }
inline bool IsBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 50; }

}  // namespace MorvaneTest
