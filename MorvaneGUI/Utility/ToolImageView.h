#pragma once
// The picture view the tool windows share: an OpenGL widget that shows one RGBA8
// picture (4 bytes per pixel, rows one after another) as a textured quad drawn
// with the fixed-function pipeline. The quad has the half-extent s (0.8 at
// start) and the pan offset (x, y), both in normalised device coordinates.
//
// What every tool view does alike lives here: the texture's set-up and release,
// the upload of a new picture at the next repaint, panning with a left drag,
// zooming with the wheel, the start picture, and the refusal of pictures that
// are not RGBA. Each view adds its own paintGL (the quad's corners and the
// background) and resizeGL.
//
// The view does not copy the pixels it is given: the sender keeps them alive
// until it sends the next picture (or a null one, which brings back the start
// picture).
#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPoint>
#include <QString>

#include <optional>

namespace MorvaneGUI {

// The wheel rule of the tool views. The angle delta (eighths of a degree) becomes
// whole degrees on each axis, rounded half away from zero. Both 0: no zoom (the
// event is left alone). Otherwise 1.1 when the vertical degrees hold at least one
// whole notch of 15 degrees upwards, else 0.9, so a turn down, a purely
// horizontal turn and a partial notch upwards all shrink.
std::optional<float> wheelZoomFactor(QPoint angleDelta);

class ToolImageView : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT

public:
    explicit ToolImageView(QWidget* parent = nullptr);
    // Deletes the texture with the widget's context current.
    ~ToolImageView() override;

    float halfExtent() const { return m_HalfExtent; }
    float panX() const { return m_PanX; }
    float panY() const { return m_PanY; }

protected:
    // Reads the start picture as RGBA8 with its rows top-down; `bottomUp`
    // mirrors it so that its last row comes first. A missing file leaves an
    // empty picture (0 × 0).
    void loadStartPicture(const QString& path, bool bottomUp);

    // The common part of a view's display slot: a channel count other than 4 is
    // logged ("The displayed image needs to be 4-channel: RGBA.") and refused
    // with false, changing nothing. Otherwise shows `pixels` (or, when null, the
    // start picture), marks the texture for reload, schedules a repaint and
    // answers true.
    bool showPicture(const uchar* pixels, int width, int height, int channels);
    bool showsStartPicture() const { return m_ShowsStartPicture; }
    // False while the shown picture has no pixels (an empty start picture).
    bool hasPicture() const { return m_Pixels != nullptr && m_PixelWidth > 0 && m_PixelHeight > 0; }

    // Enables 2-D texturing, binds the texture and uploads the shown pixels when
    // a new picture waits.
    void bindPictureTexture();

    // Clear colour black; one 2-D texture, linear filters, clamp-to-edge in both
    // directions; texturing left disabled.
    void initializeGL() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    QImage m_StartPicture;  // RGBA8888
    GLuint m_Texture = 0;
    const uchar* m_Pixels = nullptr;
    int m_PixelWidth = 0;
    int m_PixelHeight = 0;
    bool m_Reload = false;
    float m_HalfExtent = 0.8f;
    float m_PanX = 0.0f;
    float m_PanY = 0.0f;
    QPoint m_LastPosition;
    QPoint m_CurrentPosition;
    bool m_LeftHeld = false;
    bool m_RightHeld = false;
    bool m_MiddleHeld = false;

private:
    bool m_ShowsStartPicture = false;
};

}  // namespace MorvaneGUI
