#include "MorvaneGUI/Tool_MedicalImage/DisplayMedicalImageWidget.h"

#include <cmath>

namespace MorvaneGUI {
namespace {

// Width over height of a physical size; 1 for a size that gives no ratio, so a
// sender's zero never turns the quad into infinities.
float aspectOf(float width, float height) {
    const float r = width / height;
    return std::isfinite(r) && r > 0.0f ? r : 1.0f;
}

}  // namespace

DisplayMedicalImageWidget::DisplayMedicalImageWidget(QWidget* parent) : ToolImageView(parent) {
    // Slice images come with their first row at the top, and so is the quad
    // drawn; the start picture is kept top-down as well so that it shows upright.
    loadStartPicture(QStringLiteral("Resources/Icons/Morvane-Initial.png"), false);
    onDisplayImage(nullptr, 0, 0, 4, 1.0f, 1.0f);
}

void DisplayMedicalImageWidget::onDisplayImage(uchar* img, int width, int height, int channels, float real_width,
                                               float real_height) {
    if (!showPicture(img, width, height, channels)) return;
    if (showsStartPicture()) {
        m_RealWidth = 1.0f;
        m_RealHeight = 1.0f;
    } else {
        m_RealWidth = real_width;
        m_RealHeight = real_height;
    }
}

void DisplayMedicalImageWidget::resizeGL(int w, int h) {
    const float r = aspectOf(m_RealWidth, m_RealHeight);
    int vh = static_cast<int>(static_cast<float>(w) / r);
    int vw = w;
    if (h < vh) {
        vh = h;
        vw = static_cast<int>(static_cast<float>(h) * r);
    }
    glViewport((w - vw) / 2, (h - vh) / 2, vw, vh);
}

void DisplayMedicalImageWidget::paintGL() {
    glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without a picture (no start picture file) the view stays empty.
    if (!hasPicture()) return;
    bindPictureTexture();

    const float a = width() > 0 ? aspectOf(m_RealWidth, m_RealHeight) * static_cast<float>(height()) /
                                      static_cast<float>(width())
                                : 1.0f;
    const float s = m_HalfExtent;
    const float x = m_PanX;
    const float y = m_PanY;
    // Texture row 0 (the image's first row) along the top edge.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(x - s * a, y + s, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(x + s * a, y + s, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(x + s * a, y - s, -1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(x - s * a, y - s, -1.0f);
    glEnd();

    glDisable(GL_TEXTURE_2D);
}

}  // namespace MorvaneGUI
