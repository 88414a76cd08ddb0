#pragma once
// The OpenGL view in the middle of the demo and display windows.
//
// It owns the RenderingThread of its scene, receives the thread's finished frames
// through a FrameHandOff and draws the newest one as one textured quad: at zoom 1
// and no pan the image fills the view's height, centred, keeping the frame's
// aspect ratio, so a wider view shows grey at both sides and a narrower one cuts
// the image off at both sides. Until the first frame it shows the initial picture
// (or grey).
//
// Mouse: a left drag turns the volume or orbits the camera (the preset's
// interaction mode), at once or, with the momentum switch on, through the
// thread's pending rotation; pressing a button stops the turn that momentum
// still had to make; a middle drag pans by 0.002 per pixel; the wheel
// zooms in by 1.1 per event of at least one notch up and out by 0.9 for every
// other turn. Keys do nothing. A file or folder dropped on the view becomes the
// volume's reload path (the last non-empty one of a drop) and the render loop
// decides what it holds. While the progressive loop loads a dropped volume the
// view shows the busy cursor and, at its foot, a line naming the step of the
// load (reading the headers, decoding, resampling, ...), until the loop has
// loaded or refused it. The thread's results become message boxes.
//
// The owning window sets m_ScenePreset and the scene of the preset's kind right
// after construction, then calls startRendering(); stopRendering() (or the
// destructor) ends the thread: the frame in progress is cancelled, so it waits
// for a row of that frame's tiles, not for the whole pass, and then for the
// requests still waiting, which the loop serves from the last whole frame on its
// way out (with the wait cursor shown meanwhile); their answers go to the log
// and, once the close is over, into one box that says what was written and what
// was not, and why. The window's close question names every waiting request that
// the close will not carry out and a replay or recording it cuts short
// (closeQuestion). When the loop ends on a render failure, the requests it
// dropped are given in a box the same way. A request answered within the session
// gets its box with what the loop noted about it (requestNote); while film saves
// wait for a whole frame a line at the view's foot says which.
//
// Log lines name "MorvaneGUI/Display/DisplayWidget".
#include <QImage>
#include <QOpenGLFunctions_1_1>
#include <QOpenGLWidget>
#include <QPoint>
#include <QRect>

#include <map>
#include <memory>

class QLabel;
class QTimer;

namespace MorvaneAlgorithm {
struct ScenePreset;
struct Scene_morvane;
struct Scene_realtime;
}  // namespace MorvaneAlgorithm

namespace MorvaneGUI {

class FrameHandOff;
class RenderingThread;

// Where the frame goes, in normalised device coordinates.
struct FrameQuad {
    float left, right, top, bottom;
};

// The quad of a frame of aspect ratio `aspect` (width / height) in a view of
// width × height pixels at `zoom` and pan (panX, panY): the frame's full height
// fills the view's at zoom 1, its width follows the aspect ratio.
FrameQuad frameQuad(float aspect, int width, int height, float zoom, float panX, float panY);
// The largest rectangle of that aspect ratio centred in the view.
QRect aspectViewport(float aspect, int width, int height);

class DisplayWidget : public QOpenGLWidget, protected QOpenGLFunctions_1_1 {
    Q_OBJECT
public:
    DisplayWidget();
    ~DisplayWidget() override;

    // Set by the owning window before the view is shown.
    std::shared_ptr<MorvaneAlgorithm::Scene_morvane> m_Scene_morvane;
    std::shared_ptr<MorvaneAlgorithm::Scene_realtime> m_Scene_realtime;
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;

    void startRendering();
    void stopRendering();
    // `question`, and, when requests wait that a close would not carry out, a
    // paragraph naming them: the film's saves while the film holds no whole frame
    // (none rendered yet, or a new size or film type whose first frame has not
    // finished, or is still to be applied), and every request when no loop will
    // serve it (the real-time scene's loop, or a loop that has ended).
    QString closeQuestion(const QString& question) const;

    float zoom() const { return m_Zoom; }
    float panX() const { return m_PanX; }
    float panY() const { return m_PanY; }
    // Null when no thread exists.
    RenderingThread* renderingThread() const { return m_RenderingThread; }
    // Where the rendering thread hands its frames to this view.
    FrameHandOff& frameHandOff() { return *m_FrameHandOff; }
    // Whether a dropped volume is being loaded (busy cursor and step line shown).
    bool loadingDroppedVolume() const { return m_LoadingDrop; }
    // The line that names the step of that load.
    const QLabel* loadLine() const { return m_LoadLine; }
    // The line that says which saves wait for a whole frame (hidden when none).
    const QLabel* waitLine() const { return m_WaitLine; }

public slots:
    void onFinishRenderSetSpp();
    void onFinishRenderAFrame();
    void onFinishRenderingThread();
    void onSaveRenderedBuffers(bool ok);
    void onSaveTrajectoryFinished(bool ok);
    void onGenerateDataStatus(bool ok);
    void onVolumeLoadStep(const QString& step);
    void onDroppedVolumeHandled(bool loaded);
    // The note for the next answer of `request` (RenderingThread::Request).
    void onRequestNote(int request, const QString& note);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    // Width / height of what is drawn: the frame on screen once the thread has
    // handed one over, the preset's film before.
    float frameAspect() const;
    // Shows `text` on the step line at the view's foot.
    void showLoadLine(const QString& text);
    // Back to the normal cursor, without the step line.
    void endDropLoad();
    // The shown lines at the view's foot, placed anew.
    void placeLines();
    // The line naming the film's saves that wait for a whole frame, shown or hidden.
    void showWaitingSaves();
    // The note waiting for the answer of `request`, taken (empty when none).
    QString takeNote(int request);

    QImage m_InitialImage;
    unsigned int m_TextureId = 0;
    bool m_GLReady = false;
    bool m_HasTexture = false;
    bool m_NewFrame = false;
    const unsigned char* m_DisplayBuffer = nullptr;
    int m_BufferWidth = 0;
    int m_BufferHeight = 0;
    // Size of the last frame taken from the hand-off (0 until the first).
    int m_FrameWidth = 0;
    int m_FrameHeight = 0;
    float m_PanX = 0.0f;
    float m_PanY = 0.0f;
    float m_Zoom = 1.0f;
    QPoint m_LastMousePos;
    QPoint m_MousePos;
    bool m_LeftButtonDown = false;
    bool m_RightButtonDown = false;
    bool m_MiddleButtonDown = false;
    std::shared_ptr<FrameHandOff> m_FrameHandOff;
    RenderingThread* m_RenderingThread = nullptr;
    QLabel* m_LoadLine = nullptr;  // child, hidden but while a dropped volume loads
    QLabel* m_WaitLine = nullptr;  // child, hidden but while film saves wait for a whole frame
    QTimer* m_WaitPoll = nullptr;  // child, refreshes m_WaitLine while the thread runs
    bool m_LoadingDrop = false;
    std::map<int, QString> m_Notes;  // by RenderingThread::Request
};

}  // namespace MorvaneGUI
