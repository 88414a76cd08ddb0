/*
 * showPicture records the pixel pointer and size and sets m_Reload. The next repaint's
 * bindPictureTexture uploads them into the texture made by initializeGL, and the subclass's
 * paintGL draws the quad from m_HalfExtent and the pan offset. Drags change the pan and the wheel
 * scales the half-extent, each followed by update(). The texture exists only after initializeGL,
 * so uploads wait for a paint with the context current.
 */
#include "MorvaneGUI/Utility/ToolImageView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Utility/ToolImageView";

// Normalised device units per pixel of a left drag.
constexpr float kPanPerPixel = 0.002f;

}  // namespace

// A notch up (y 120) gives 15 degrees, and 15 / 15 = 1, so 1.1; a notch down (y -120) gives -1, so
// 0.9; half a notch up (y 60) gives 8 degrees (7.5 rounded), and 8 / 15 = 0, so 0.9.
std::optional<float> wheelZoomFactor(QPoint angleDelta) {
    const long dx = std::lround(angleDelta.x() * 0.125);
    const long dy = std::lround(angleDelta.y() * 0.125);
    if (dx == 0 && dy == 0) return std::nullopt;
    return dy / 15 > 0 ? 1.1f : 0.9f;
}

ToolImageView::ToolImageView(QWidget* parent) : QOpenGLWidget(parent) {
    setMinimumSize(800, 800);
    setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/DisplayWindow.qss")));
}

ToolImageView::~ToolImageView() {
    if (m_Texture == 0) return;  // never initialised: no context, no texture
    makeCurrent();
    glDeleteTextures(1, &m_Texture);
    doneCurrent();
}

void ToolImageView::loadStartPicture(const QString& path, bool bottomUp) {
    // Byte order R, G, B, A whatever the file's own format, as the upload expects.
    QImage picture(path);
    // A null image is left as it is, so a missing file stays 0 × 0 and hasPicture stays false.
    if (!picture.isNull()) picture.convertTo(QImage::Format_RGBA8888);
    // Flips vertically only: rows are reversed, columns stay.
    if (bottomUp) picture.mirror(false, true);
    m_StartPicture = picture;
}

bool ToolImageView::showPicture(const uchar* pixels, int width, int height, int channels) {
    if (channels != 4) {
        MV_GUI_ERROR("The displayed image needs to be 4-channel: RGBA.");
        return false;
    }
    m_ShowsStartPicture = pixels == nullptr;
    if (m_ShowsStartPicture) {
        // Points into m_StartPicture's own buffer, so it stays usable only while that image is not
        // replaced.
        m_Pixels = m_StartPicture.isNull() ? nullptr : m_StartPicture.constBits();
        m_PixelWidth = m_StartPicture.width();
        m_PixelHeight = m_StartPicture.height();
    } else {
        m_Pixels = pixels;
        m_PixelWidth = width;
        m_PixelHeight = height;
    }
    // The texture is not filled here, since the context may not be current; paintGL's call to
    // bindPictureTexture does the upload.
    m_Reload = true;
    update();
    return true;
}

void ToolImageView::bindPictureTexture() {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_Texture);
    // Without a new picture the texture already holds the pixels, so repaints for pan or zoom skip
    // the upload.
    if (!m_Reload) return;
    // Rows are packed: 4 bytes per pixel need no row padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_PixelWidth, m_PixelHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_Pixels);
    m_Reload = false;
}

void ToolImageView::initializeGL() {
    initializeOpenGLFunctions();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glGenTextures(1, &m_Texture);
    glBindTexture(GL_TEXTURE_2D, m_Texture);
    // A linear minification filter keeps this single-level texture complete; the default filter
    // expects mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glDisable(GL_TEXTURE_2D);
}

void ToolImageView::mousePressEvent(QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton:
            m_LeftHeld = true;
            break;
        case Qt::RightButton:
            m_RightHeld = true;
            break;
        case Qt::MiddleButton:
            m_MiddleHeld = true;
            break;
        default:
            return;
    }
    // Only the three tracked buttons set the drag reference; other buttons leave it.
    m_LastPosition = event->position().toPoint();
}

void ToolImageView::mouseReleaseEvent(QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton:
            m_LeftHeld = false;
            break;
        case Qt::RightButton:
            m_RightHeld = false;
            break;
        case Qt::MiddleButton:
            m_MiddleHeld = false;
            break;
        default:
            break;
    }
}

void ToolImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_LeftHeld && !m_RightHeld && !m_MiddleHeld) {
        event->ignore();
        return;
    }
    const QPoint position = event->position().toPoint();
    // Right and middle drags only move the reference point. A drag of 100 pixels right and 50 down
    // pans by +0.2 and -0.1; y is flipped because widget rows grow downwards.
    if (m_LeftHeld) {
        m_PanX += static_cast<float>(position.x() - m_LastPosition.x()) * kPanPerPixel;
        m_PanY -= static_cast<float>(position.y() - m_LastPosition.y()) * kPanPerPixel;
    }
    m_LastPosition = position;
    m_CurrentPosition = position;
    event->accept();
    update();
}

void ToolImageView::wheelEvent(QWheelEvent* event) {
    const std::optional<float> factor = wheelZoomFactor(event->angleDelta());
    if (!factor) {
        event->ignore();
        return;
    }
    m_HalfExtent *= *factor;
    event->accept();
    update();
}

void ToolImageView::keyPressEvent(QKeyEvent* /*event*/) {}

void ToolImageView::keyReleaseEvent(QKeyEvent* /*event*/) {}

}  // namespace MorvaneGUI
