#pragma once
// The picture viewer of the HDR-image tool: a graphics view whose scene is the
// shown picture, centred on the scene origin and drawn as the view's background
// (the scene's own black background is never painted). The wheel zooms; the
// mouse buttons and moves do nothing, not even the view's default item handling.
//
// It starts with "Resources/Icons/Morvane-Initial.png"; PaintBuffer shows a
// caller's buffer instead. No part of the program calls PaintBuffer yet.
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPixmap>

namespace MorvaneGUI {

class DisplayHDRImageWidget : public QGraphicsView {
    Q_OBJECT

public:
    explicit DisplayHDRImageWidget(QWidget* parent = nullptr);

    float zoomFactor() const { return m_ZoomFactor; }
    const QPixmap& picture() const { return m_Picture; }

public slots:
    // Shows `buffer`, width × height pixels of `channals` bytes with rows
    // top-down: 4 channels as 32-bit ARGB words, 3 as R, G, B bytes, red and blue
    // then swapped. The picture is copied, so the buffer may go once this returns.
    // Other channel counts, a null buffer or an empty size are logged and
    // refused; the view keeps what it showed.
    void PaintBuffer(uchar* buffer, int width, int height, int channals);

protected:
    // The wheel rule of the tool views (ToolImageView.h): one whole notch upwards
    // zooms in by 1.1, any other turn out by 0.9; a turn that rounds to no whole
    // degree repeats the last factor (1 before the first zoom). Zoom accumulates
    // without a limit.
    void wheelEvent(QWheelEvent* event) override;
    // Draws the picture with its top-left corner at the scene rectangle's.
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Centres a picture of the given size on the scene origin and shows the scene.
    void placePicture(int width, int height);

    int m_SceneTop = 0;   // -height / 2, truncated toward zero
    int m_SceneLeft = 0;  // -width / 2, truncated toward zero
    int m_PictureWidth = 0;
    int m_PictureHeight = 0;
    float m_ZoomFactor = 1.0f;  // the last factor the wheel applied
    QGraphicsScene m_Scene;
    QPixmap m_Picture;
};

}  // namespace MorvaneGUI
