/*
 * Draws the tool picture stretched over a square in device coordinates. The constructor loads the
 * mirrored start picture and shows it through showPicture. Each paint clears to grey, binds the
 * texture (uploading it if a new picture waits) and draws the quad.
 */
#include "MorvaneGUI/Utility/StretchedPictureView.h"

namespace MorvaneGUI {

StretchedPictureView::StretchedPictureView(QWidget* parent) : ToolImageView(parent) {
    loadStartPicture(QStringLiteral("Resources/Icons/Morvane-Initial.png"), true);
    // Four channels with null pixels selects the start picture; the texture upload waits for the
    // first paint, once the context exists.
    onDisplayImage(nullptr, 0, 0, 4);
}

void StretchedPictureView::onDisplayImage(uchar* img, int width, int height, int channels) {
    showPicture(img, width, height, channels);
}

void StretchedPictureView::resizeGL(int w, int h) {
    glViewport(0, 0, w - 1, h - 1);
    update();
}

void StretchedPictureView::paintGL() {
    glClearColor(0.3f, 0.3f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without a picture (no start picture file) the view stays empty.
    if (!hasPicture()) return;
    bindPictureTexture();

    // With s 0.8 and no pan, the quad spans -0.8 to 0.8 on both axes.
    const float s = m_HalfExtent;
    const float x = m_PanX;
    const float y = m_PanY;
    // Texture row 0 (the picture's bottom row) along the lower edge.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(x - s, y - s, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(x + s, y - s, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(x + s, y + s, -1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(x - s, y + s, -1.0f);
    glEnd();

    glDisable(GL_TEXTURE_2D);
}

}  // namespace MorvaneGUI
