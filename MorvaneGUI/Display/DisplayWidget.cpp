#include "MorvaneGUI/Display/DisplayWidget.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStringList>
#include <QUrl>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageDataPreset.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Display/FrameHandOff.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Utility/BusyCursor.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {

namespace {

constexpr const char* kLogSource = "MorvaneGUI/Display/DisplayWidget";
constexpr float kPanPerPixel = 0.002f;
constexpr int kWaitPollMs = 200;

// Runs a message box modally (through the dialog hooks, which tests replace).
template <class Box>
void showBox(const QString& title, const QString& text) {
    Box box(nullptr, title, text);
    execDialog(box);
}

// How the view answers a request the loop served: a box titled and worded by
// the request and its result.
struct AnswerTexts {
    const char* doneTitle;
    const char* done;
    const char* failedTitle;
    const char* failed;
};
constexpr AnswerTexts kSaveAnswers{"Save Successfully", "Successfully save rendered buffers.", "Save Error",
                                   "Failed to save rendered buffers."};
constexpr AnswerTexts kTrajectoryAnswers{"Save Successfully", "Successfully save the trajectory.", "Save Error",
                                         "Failed to save trajectory."};
constexpr AnswerTexts kCommonDataAnswers{"Generate Successfully", "Successfully Generate Volume File.",
                                         "Generate Error", "Failed to Generate Volume File."};

constexpr AnswerTexts kOutlierAnswers{"Outlier Removal", "Outlier removal carried out.", "Outlier Removal Error",
                                      "Outlier removal failed."};
constexpr AnswerTexts kMaskAnswers{"Save Successfully", "Successfully save the mask volume.", "Save Error",
                                   "Failed to save the mask volume."};
constexpr AnswerTexts kReplayAnswers{"Replay Finished", "The replay saved every frame.", "Replay Stopped",
                                     "The replay stopped before its end."};
constexpr AnswerTexts kRecordingAnswers{"Recording Ended", "The recording of camera poses ended.", "Recording Error",
                                        "The recording of camera poses failed."};

const AnswerTexts& answerTexts(RenderingThread::Request request) {
    switch (request) {
        case RenderingThread::Request::Save: return kSaveAnswers;
        case RenderingThread::Request::Trajectory: return kTrajectoryAnswers;
        case RenderingThread::Request::Outliers: return kOutlierAnswers;
        case RenderingThread::Request::MaskSave: return kMaskAnswers;
        case RenderingThread::Request::Replay: return kReplayAnswers;
        case RenderingThread::Request::Recording: return kRecordingAnswers;
        case RenderingThread::Request::CommonData: break;
    }
    return kCommonDataAnswers;
}

// The box of one answer; `note` (what the log said, or why it was not written)
// follows the answer's own text. A success with a note is a warning.
void showAnswer(const AnswerTexts& texts, bool ok, const QString& note = QString()) {
    QString text = QLatin1String(ok ? texts.done : texts.failed);
    if (!note.isEmpty()) text += QStringLiteral("\n\n") + note;
    const QString title = QLatin1String(ok ? texts.doneTitle : texts.failedTitle);
    if (!ok) {
        showBox<ErrorMessageBox>(title, text);
    } else if (!note.isEmpty()) {
        showBox<WarningMessageBox>(title, text);
    } else {
        showBox<InfoMessageBox>(title, text);
    }
}

// One line of the box that gives the answers at the end: what was served, with
// its result, what it wrote and what the log said, or what was not carried out,
// and why.
QString answerLine(const RenderingThread::Answer& answer) {
    if (!answer.carriedOut) return QString::fromStdString(RenderingThread::droppedLine(answer));
    const AnswerTexts& texts = answerTexts(answer.request);
    QString line = QLatin1String(answer.ok ? texts.done : texts.failed);
    if (!answer.what.empty()) line += QStringLiteral(" (%1)").arg(QString::fromStdString(answer.what));
    if (!answer.note.empty()) {
        line += QStringLiteral(": ") + QString::fromStdString(answer.note).replace(QChar('\n'), QStringLiteral("; "));
    }
    return line;
}

// The answers of the requests a loop ended with: served on its way out (each
// logged) or not carried out (logged by the loop), all in one box once the window
// that asked has gone (the close that stopped the loop has finished by then).
// `heading` says when they were served. When the program ends with that window,
// the log has them.
void giveAnswersAtEnd(const std::vector<RenderingThread::Answer>& answers, const QString& heading) {
    if (answers.empty()) return;
    bool allDone = true;
    QStringList served;
    QStringList dropped;
    for (const RenderingThread::Answer& answer : answers) {
        allDone = allDone && answer.ok;
        if (!answer.carriedOut) {
            dropped.append(answerLine(answer));
            continue;
        }
        const AnswerTexts& texts = answerTexts(answer.request);
        if (answer.ok) {
            MV_GUI_INFO(texts.done);
        } else {
            MV_GUI_ERROR(texts.failed);
        }
        served.append(answerLine(answer));
    }
    QStringList parts;
    if (!served.isEmpty()) parts.append(heading + QStringLiteral("\n\n") + served.join(QChar('\n')));
    if (!dropped.isEmpty()) parts.append(QStringLiteral("Not carried out:\n\n") + dropped.join(QChar('\n')));
    const QString text = parts.join(QStringLiteral("\n\n"));
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return;
    QTimer::singleShot(0, application, [allDone, text] {
        if (allDone) {
            showInfoBox(QStringLiteral("Saved Before Closing"), text);
        } else {
            showErrorBox(QStringLiteral("Save Error"), text);
        }
    });
}

// The mask saves waiting for the progressive loop, named for the user.
QStringList maskSaveNames() {
    QStringList names;
    const RenderingStatus& status = g_RenderingStatus;
    const bool raised[] = {status.m_SaveMask1.isRaised(), status.m_SaveMask2.isRaised()};
    for (int32_t mask = 1; mask <= 2; ++mask) {
        if (!raised[mask - 1]) continue;
        names.append(QStringLiteral("\"%1\"").arg(QString::fromStdString(MorvaneAlgorithm::MaskSaveFiles(mask))));
    }
    return names;
}

// The replay or recording in progress, for the close question; empty when none
// runs.
QString trainingParagraph(const MorvaneAlgorithm::TrainingRun& run) {
    const QString where = QString::fromStdString(run.where);
    if (run.mode == MorvaneAlgorithm::TrainingDataMode::ReadAndRender) {
        const uint32_t left = run.total > run.done ? run.total - run.done : 0;
        return QStringLiteral("A replay into \"%1\" is running: %2 of %3 frames saved. Closing stops it, and the "
                              "other %4 frames are not saved.")
            .arg(where)
            .arg(run.done)
            .arg(run.total)
            .arg(left);
    }
    if (run.mode == MorvaneAlgorithm::TrainingDataMode::WriteMotion) {
        return QStringLiteral("A recording into \"%1\" is running (%2 poses so far). Closing ends it.")
            .arg(where)
            .arg(run.done);
    }
    return QString();
}

// The requests waiting in `waiting` that read the film (saves and outlier
// removals), named for the user; the files in quotes unless `quoted` is false.
QStringList filmRequestNames(const MorvaneAlgorithm::ScenePreset::Requests& waiting, bool quoted = true) {
    QStringList names;
    for (const MorvaneAlgorithm::FilmSaveRequest& request : waiting.saves) {
        const QString file = QString::fromStdString(MorvaneAlgorithm::SaveRequestFiles(request));
        const QString name = quoted ? QStringLiteral("\"%1\"").arg(file) : file;
        if (!names.contains(name)) names.append(name);
    }
    if (!waiting.outliers.empty()) names.append(QStringLiteral("the outlier removal"));
    return names;
}

// Every request waiting in `waiting`, named for the user.
QStringList requestNames(const MorvaneAlgorithm::ScenePreset::Requests& waiting) {
    QStringList names;
    for (const MorvaneAlgorithm::DL_GenerateImageDataPreset& request : waiting.trainingData) {
        const QString name = QStringLiteral("the trajectory or export of \"%1\"")
                                 .arg(QString::fromStdString(MorvaneAlgorithm::TrainingRequestFolder(request)));
        if (!names.contains(name)) names.append(name);
    }
    names.append(maskSaveNames());
    if (!waiting.commonData.empty()) names.append(QStringLiteral("the opacity volume"));
    names.append(filmRequestNames(waiting));
    return names;
}

// The committed film size, which the render loop writes under the edit lock when
// it takes a new resolution; 1 while the height is 0.
float filmAspect(const MorvaneAlgorithm::ScenePreset& preset) {
    return MorvaneAlgorithm::WithEditLock(preset, [&] {
        const MorvaneAlgorithm::FilmPreset& film = preset.m_FilmPreset;
        return film.height > 0 ? static_cast<float>(film.width) / static_cast<float>(film.height) : 1.0f;
    });
}

}  // namespace

FrameQuad frameQuad(float aspect, int width, int height, float zoom, float panX, float panY) {
    const float d = static_cast<float>(height) * aspect / static_cast<float>(width);
    return FrameQuad{panX - zoom * d, panX + zoom * d, panY + zoom, panY - zoom};
}

QRect aspectViewport(float aspect, int width, int height) {
    int w = width;
    int h = static_cast<int>(static_cast<float>(width) / aspect);
    if (h > height) {
        h = height;
        w = static_cast<int>(static_cast<float>(height) * aspect);
    }
    return QRect((width - w) / 2, (height - h) / 2, w, h);
}

DisplayWidget::DisplayWidget() : m_FrameHandOff(std::make_shared<FrameHandOff>()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAcceptDrops(true);
    setStyleSheet(readStyleSheet("Resources/qss/DisplayWindow.qss"));
    // The picture's 32-bit pixels in R, G, B, A byte order, as frames come.
    m_InitialImage = QImage("Resources/Icons/Morvane-Initial.png").convertToFormat(QImage::Format_RGBA8888);
    m_DisplayBuffer = m_InitialImage.constBits();
    m_BufferWidth = m_InitialImage.width();
    m_BufferHeight = m_InitialImage.height();
    m_NewFrame = true;
    m_LoadLine = new QLabel(this);
    m_LoadLine->setObjectName(QStringLiteral("LoadLine"));
    m_LoadLine->setStyleSheet(QStringLiteral(
        "QLabel#LoadLine { background: rgba(0, 0, 0, 170); color: white; padding: 4px 8px; border-radius: 3px; }"));
    m_LoadLine->hide();
    m_WaitLine = new QLabel(this);
    m_WaitLine->setObjectName(QStringLiteral("WaitLine"));
    m_WaitLine->setStyleSheet(QStringLiteral(
        "QLabel#WaitLine { background: rgba(0, 0, 0, 170); color: white; padding: 4px 8px; border-radius: 3px; }"));
    m_WaitLine->hide();
    // A save can wait for minutes while the first frame of a new film renders;
    // the line follows what waits, looked at a few times a second.
    m_WaitPoll = new QTimer(this);
    m_WaitPoll->setInterval(kWaitPollMs);
    connect(m_WaitPoll, &QTimer::timeout, this, &DisplayWidget::showWaitingSaves);
}

DisplayWidget::~DisplayWidget() {
    stopRendering();
    if (m_TextureId != 0 && context() != nullptr) {
        makeCurrent();
        glDeleteTextures(1, &m_TextureId);
        doneCurrent();
    }
    m_ScenePreset.reset();
    m_Scene_realtime.reset();
}

void DisplayWidget::startRendering() {
    if (!m_ScenePreset) {
        MV_GUI_ERROR("The display widget has no scene description.");
        return;
    }
    MorvaneAlgorithm::ScenePreset& preset = *m_ScenePreset;
    setMinimumSize(static_cast<int>(filmAspect(preset) * 200.0f), 200);

    m_RenderingThread = new RenderingThread(this);
    connect(m_RenderingThread, SIGNAL(finishRenderSetSpp()), this, SLOT(onFinishRenderSetSpp()));
    connect(m_RenderingThread, SIGNAL(finishRenderAFrame()), this, SLOT(onFinishRenderAFrame()));
    connect(m_RenderingThread, SIGNAL(finishRenderingThread()), this, SLOT(onFinishRenderingThread()));
    connect(m_RenderingThread, SIGNAL(saveRenderedBuffers(bool)), this, SLOT(onSaveRenderedBuffers(bool)));
    connect(m_RenderingThread, SIGNAL(finishSaveTrajectory(bool)), this, SLOT(onSaveTrajectoryFinished(bool)));
    connect(m_RenderingThread, SIGNAL(generateDataStatus(bool)), this, SLOT(onGenerateDataStatus(bool)));
    connect(m_RenderingThread, &RenderingThread::volumeLoadStep, this, &DisplayWidget::onVolumeLoadStep);
    connect(m_RenderingThread, &RenderingThread::droppedVolumeHandled, this, &DisplayWidget::onDroppedVolumeHandled);
    connect(m_RenderingThread, &RenderingThread::requestNote, this, &DisplayWidget::onRequestNote);
    connect(m_RenderingThread, &RenderingThread::displayRetoned, this, &DisplayWidget::onFinishRenderAFrame);
    // A loop that ends leaves no drop to wait for.
    connect(m_RenderingThread, &QThread::finished, this, &DisplayWidget::endDropLoad);
    m_RenderingThread->m_ScenePreset = m_ScenePreset;
    m_RenderingThread->m_FrameHandOff = m_FrameHandOff;

    if (preset.SceneKind() == MorvaneAlgorithm::SceneKindCode::Morvane) {
        if (m_Scene_morvane) {
            m_Scene_morvane->SetEnable(true);
            // Opaque red until the first frame, in the film too (a save before the
            // first frame writes what is shown).
            MorvaneAlgorithm::Film_morvane& film = m_Scene_morvane->m_Film;
            if (film.displayBuffer_host != nullptr) {
                const size_t pixels = size_t{film.width} * size_t{film.height};
                for (size_t i = 0; i < pixels; ++i) film.displayBuffer_host[i] = uchar4{255, 0, 0, 255};
                m_FrameHandOff->publish(reinterpret_cast<const uint8_t*>(film.displayBuffer_host),
                                        static_cast<int>(film.width), static_cast<int>(film.height));
                m_NewFrame = true;
                update();
            }
            m_RenderingThread->m_Scene_morvane = m_Scene_morvane;
        } else {
            MV_GUI_ERROR("m_Scene_morvane is a nullptr");
        }
    } else if (preset.SceneKind() == MorvaneAlgorithm::SceneKindCode::RealTime) {
        if (m_Scene_realtime) {
            m_Scene_realtime->SetEnable(true);
            const MorvaneAlgorithm::Film_rt& film = m_Scene_realtime->m_Film;
            m_FrameHandOff->publish(reinterpret_cast<const uint8_t*>(film.displayBuffer_host),
                                    static_cast<int>(film.width), static_cast<int>(film.height));
            m_NewFrame = true;
            update();
            m_RenderingThread->m_Scene_realtime = m_Scene_realtime;
        } else {
            MV_GUI_ERROR("m_Scene_realtime is a nullptr");
        }
    }

    if (m_RenderingThread->initialize(m_ScenePreset)) {
        m_RenderingThread->start(QThread::InheritPriority);
        m_WaitPoll->start();
    } else {
        MV_GUI_ERROR("Failed to initialize Visualizer");
    }
}

QString DisplayWidget::closeQuestion(const QString& question) const {
    if (!m_ScenePreset) return question;
    const bool realtime = m_Scene_realtime != nullptr;
    const bool looping = m_RenderingThread != nullptr && m_RenderingThread->isRunning();
    // A replay or recording that the close cuts short.
    const QString training = looping ? trainingParagraph(m_RenderingThread->trainingRun()) : QString();
    const QString asked = training.isEmpty() ? question : question + QStringLiteral("\n\n") + training;
    // Nothing will carry out what waits: the real-time loop serves no request,
    // and an ended loop serves nothing more.
    const bool nothingServes = realtime || !looping;
    const MorvaneAlgorithm::ScenePreset::Requests waiting = m_ScenePreset->WaitingRequests();
    if (waiting.Empty() && !(nothingServes && !maskSaveNames().isEmpty())) return asked;
    QString paragraph;
    if (nothingServes) {
        const QStringList names = requestNames(waiting);
        paragraph = (realtime ? QStringLiteral("The real-time renderer carries out no saves or exports, so nothing "
                                               "carries out what you asked for (%1): closing now drops it.")
                              : QStringLiteral("The rendering has ended, so nothing carries out what you asked for "
                                               "(%1): closing now drops it."))
                        .arg(names.join(QStringLiteral(", ")));
    } else {
        // The loop serves everything on its way out, but what reads the film only
        // while the film holds a whole frame: none before the first frame, nor
        // after a new size or film type until the first frame of it finishes.
        // The flags first: the loop says the film holds no frame before it takes
        // a rebuild's flag.
        if (m_RenderingThread->filmServesSaves()) return asked;
        const QStringList names = filmRequestNames(waiting);
        if (names.isEmpty()) return asked;
        const QString what = names.size() == 1 ? QStringLiteral("the save you asked for (%1): closing now drops it.")
                                               : QStringLiteral("the saves you asked for (%1): closing now drops them.");
        paragraph = (m_RenderingThread->hasShownAFrame()
                         ? QStringLiteral("The film is being rebuilt for a new size or type and holds no finished "
                                          "frame yet, so there is no image for ")
                         : QStringLiteral("No frame has been rendered yet, so there is no image for ")) +
                    what.arg(names.join(QStringLiteral(", ")));
    }
    return asked + QStringLiteral("\n\n") + paragraph;
}

void DisplayWidget::stopRendering() {
    m_WaitPoll->stop();
    if (m_RenderingThread != nullptr) {
        // A stop that still has requests to end them shows the wait cursor while
        // it writes (the cursor only: nothing queued for this view may run in the
        // middle of its close).
        std::optional<BusyCursor> busy;
        if (m_ScenePreset && !m_ScenePreset->WaitingRequests().Empty()) busy.emplace(BusyCursor::CursorOnly);
        m_RenderingThread->stopAndWait();
        giveAnswersAtEnd(m_RenderingThread->takeAnswersAtEnd(), QStringLiteral("Served before the window closed:"));
        delete m_RenderingThread;
        m_RenderingThread = nullptr;
    }
    showWaitingSaves();
    m_Scene_morvane.reset();
}

// ---- thread results ----

void DisplayWidget::onFinishRenderAFrame() {
    m_NewFrame = true;
    update();
}

void DisplayWidget::onFinishRenderSetSpp() {
    showBox<InfoMessageBox>(QStringLiteral("Finished rendering"), QStringLiteral("The set spp has been completed."));
}

void DisplayWidget::onFinishRenderingThread() {
    m_WaitPoll->stop();
    if (m_RenderingThread == nullptr) return;
    m_RenderingThread->stopAndWait();
    // The requests that waited when the rendering failed.
    giveAnswersAtEnd(m_RenderingThread->takeAnswersAtEnd(), QStringLiteral("Served when the rendering ended:"));
    delete m_RenderingThread;
    m_RenderingThread = nullptr;
    showWaitingSaves();
}

void DisplayWidget::onSaveRenderedBuffers(bool ok) {
    showAnswer(kSaveAnswers, ok, takeNote(static_cast<int>(RenderingThread::Request::Save)));
}

void DisplayWidget::onSaveTrajectoryFinished(bool ok) {
    showAnswer(kTrajectoryAnswers, ok, takeNote(static_cast<int>(RenderingThread::Request::Trajectory)));
}

void DisplayWidget::onGenerateDataStatus(bool ok) {
    showAnswer(kCommonDataAnswers, ok, takeNote(static_cast<int>(RenderingThread::Request::CommonData)));
}

void DisplayWidget::onRequestNote(int request, const QString& note) { m_Notes[request] = note; }

QString DisplayWidget::takeNote(int request) {
    const auto found = m_Notes.find(request);
    if (found == m_Notes.end()) return QString();
    const QString note = found->second;
    m_Notes.erase(found);
    return note;
}

void DisplayWidget::showWaitingSaves() {
    // The film's saves wait while the loop runs and its film serves none (a new
    // size or type without a whole frame yet, or no frame at all).
    QStringList names;
    const bool looping = m_RenderingThread != nullptr && m_RenderingThread->isRunning() && m_Scene_morvane;
    if (looping && m_ScenePreset && !m_RenderingThread->filmServesSaves()) {
        names = filmRequestNames(m_ScenePreset->WaitingRequests(), false);
    }
    const QString text = names.isEmpty()
                             ? QString()
                             : QStringLiteral("Waiting for the first whole frame of the film to write ") +
                                   names.join(QStringLiteral(", "));
    if (text == m_WaitLine->text() && m_WaitLine->isVisible() == !text.isEmpty()) return;
    m_WaitLine->setText(text);
    m_WaitLine->setVisible(!text.isEmpty());
    placeLines();
}

// ---- input ----

void DisplayWidget::mousePressEvent(QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton: m_LeftButtonDown = true; break;
        case Qt::RightButton: m_RightButtonDown = true; break;
        case Qt::MiddleButton: m_MiddleButtonDown = true; break;
        default: return;
    }
    m_LastMousePos = event->position().toPoint();
    // Grabbing the view stops the turn that momentum still had to make; a drag
    // that follows turns by its own motion.
    if (m_ScenePreset) m_ScenePreset->m_PoseEdits.Post({{MorvaneAlgorithm::PoseEdit::Kind::StopMotion}});
}

void DisplayWidget::mouseReleaseEvent(QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton: m_LeftButtonDown = false; break;
        case Qt::RightButton: m_RightButtonDown = false; break;
        case Qt::MiddleButton: m_MiddleButtonDown = false; break;
        default: break;
    }
}

void DisplayWidget::mouseMoveEvent(QMouseEvent* event) {
    m_MousePos = event->position().toPoint();
    if (m_LeftButtonDown) {
        // Upwards and rightwards motion are positive.
        const float dx = static_cast<float>(m_MousePos.x() - m_LastMousePos.x());
        const float dy = static_cast<float>(m_LastMousePos.y() - m_MousePos.y());
        if (m_ScenePreset) {
            // Without momentum the drag turns at once, through the pose's owner
            // (the render loop while it runs); with momentum the loop applies it.
            using Edit = MorvaneAlgorithm::PoseEdit;
            MorvaneAlgorithm::ScenePreset& preset = *m_ScenePreset;
            if (preset.m_InteractionMode == 0) {
                if (!preset.m_MedicalVolumeDataPreset.UseRotateMomentum) {
                    preset.m_PoseEdits.Post({{Edit::Kind::VolumeDrag, dy, dx}});
                    g_RenderingStatus.m_VolumeRotationChanged.raise();
                } else if (m_RenderingThread != nullptr) {
                    m_RenderingThread->addPendingRotation(dy, dx);
                }
            } else {
                if (!preset.m_CameraPreset.CameraInertia) {
                    preset.m_PoseEdits.Post({{Edit::Kind::CameraDrag, dy, -dx}});
                    g_RenderingStatus.m_CameraTransformChanged.raise();
                } else if (m_RenderingThread != nullptr) {
                    m_RenderingThread->addPendingRotation(dy, -dx);
                }
            }
        }
        m_LastMousePos = m_MousePos;
    } else if (m_RightButtonDown) {
        m_LastMousePos = m_MousePos;
    } else if (m_MiddleButtonDown) {
        m_PanX += static_cast<float>(m_MousePos.x() - m_LastMousePos.x()) * kPanPerPixel;
        m_PanY -= static_cast<float>(m_MousePos.y() - m_LastMousePos.y()) * kPanPerPixel;
        m_LastMousePos = m_MousePos;
        event->accept();
        update();
    }
}

void DisplayWidget::wheelEvent(QWheelEvent* event) {
    // Eighths of a degree to degrees, each rounded half away from zero.
    const QPoint delta = event->angleDelta();
    const long vertical = std::lround(static_cast<double>(delta.y()) / 8.0);
    const long horizontal = std::lround(static_cast<double>(delta.x()) / 8.0);
    if (vertical == 0 && horizontal == 0) {
        event->ignore();
        return;
    }
    const long steps = vertical / 15;
    m_Zoom *= steps > 0 ? 1.1f : 0.9f;
    event->accept();
    update();
}

void DisplayWidget::keyPressEvent(QKeyEvent*) {}

void DisplayWidget::keyReleaseEvent(QKeyEvent*) {}

void DisplayWidget::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    placeLines();
}

void DisplayWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void DisplayWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void DisplayWidget::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QString dropped;
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString path = url.toLocalFile();
        if (path.isEmpty() || !m_ScenePreset) continue;
        storeInPreset(*m_ScenePreset, m_ScenePreset->m_MedicalVolumeDataPreset.ReloadPath,
                      path.toUtf8().toStdString(), g_RenderingStatus.m_VolumeFileDropped);
        dropped = path;
    }
    event->acceptProposedAction();
    // Only the progressive loop takes a drop over; the busy cursor lasts until it has.
    const bool loopTakesIt = m_Scene_morvane && m_RenderingThread != nullptr && m_RenderingThread->isRunning();
    if (dropped.isEmpty() || !loopTakesIt) return;
    m_LoadingDrop = true;
    setCursor(Qt::BusyCursor);
    showLoadLine(QStringLiteral("Loading ") + QFileInfo(dropped).fileName());
}

void DisplayWidget::showLoadLine(const QString& text) {
    m_LoadLine->setText(text);
    m_LoadLine->show();
    placeLines();
}

void DisplayWidget::placeLines() {
    // From the foot up: the load line, then the waiting saves; a line longer than
    // the view is wrapped (a save's path can be).
    const int margin = 8;
    const int widest = std::max(1, width() - 2 * margin);
    int bottom = height() - margin;
    for (QLabel* line : {m_LoadLine, m_WaitLine}) {
        if (line->isHidden()) continue;
        line->setWordWrap(false);
        line->adjustSize();
        if (line->width() > widest) {
            line->setWordWrap(true);
            line->resize(widest, line->heightForWidth(widest));
        }
        line->move(margin, std::max(0, bottom - line->height()));
        line->raise();
        bottom -= line->height() + margin / 2;
    }
}

void DisplayWidget::endDropLoad() {
    if (!m_LoadingDrop) return;
    m_LoadingDrop = false;
    unsetCursor();
    m_LoadLine->hide();
}

void DisplayWidget::onVolumeLoadStep(const QString& step) {
    if (m_LoadingDrop) showLoadLine(step);
}

void DisplayWidget::onDroppedVolumeHandled(bool) {
    // A drop made during the load waits for its own turn.
    if (!g_RenderingStatus.m_VolumeFileDropped.isRaised()) endDropLoad();
}

// ---- OpenGL ----

float DisplayWidget::frameAspect() const {
    if (m_FrameWidth > 0 && m_FrameHeight > 0) {
        return static_cast<float>(m_FrameWidth) / static_cast<float>(m_FrameHeight);
    }
    return m_ScenePreset ? filmAspect(*m_ScenePreset) : 1.0f;
}

void DisplayWidget::initializeGL() {
    m_GLReady = initializeOpenGLFunctions();
    if (!m_GLReady) {
        MV_GUI_ERROR("The OpenGL context offers no fixed-function pipeline; the view stays empty.");
        return;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &m_TextureId);
    glBindTexture(GL_TEXTURE_2D, m_TextureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glDisable(GL_TEXTURE_2D);
}

void DisplayWidget::resizeGL(int width, int height) {
    if (!m_GLReady) return;
    const QRect viewport = aspectViewport(frameAspect(), width, height);
    glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
}

void DisplayWidget::paintGL() {
    if (!m_GLReady) return;
    glClearColor(0.3f, 0.3f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    FrameHandOff::Frame frame;
    if (m_FrameHandOff->takeNewest(frame)) {
        m_DisplayBuffer = frame.pixels;
        m_BufferWidth = m_FrameWidth = frame.width;
        m_BufferHeight = m_FrameHeight = frame.height;
        m_NewFrame = true;
    }

    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_TextureId);
    if (m_NewFrame && m_DisplayBuffer != nullptr && m_BufferWidth > 0 && m_BufferHeight > 0) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_BufferWidth, m_BufferHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     m_DisplayBuffer);
        m_HasTexture = true;
    }
    m_NewFrame = false;

    if (m_HasTexture) {
        const FrameQuad quad = frameQuad(frameAspect(), width(), height(), m_Zoom, m_PanX, m_PanY);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(quad.left, quad.top, -1.0f);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(quad.right, quad.top, -1.0f);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(quad.right, quad.bottom, -1.0f);
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(quad.left, quad.bottom, -1.0f);
        glEnd();
    }
    glDisable(GL_TEXTURE_2D);
}

}  // namespace MorvaneGUI
