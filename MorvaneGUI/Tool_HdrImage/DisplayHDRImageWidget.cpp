/*
 * Keeps the shown picture as a pixmap beside a scene rectangle of the same size: placePicture
 * sizes and centres that rectangle, and drawBackground paints the pixmap at its top-left corner.
 * The constructor and PaintBuffer both go through placePicture with the pixmap's own size, so
 * rectangle and picture stay matched. Only wheelEvent changes the zoom after construction.
 */
#include "MorvaneGUI/Tool_HdrImage/DisplayHDRImageWidget.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <optional>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/ToolImageView.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Tool_HdrImage/DisplayHDRImageWidget";

}  // namespace

DisplayHDRImageWidget::DisplayHDRImageWidget(QWidget* parent) : QGraphicsView(parent) {
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(800, 800);
    setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/DisplayWindow.qss")));

    // A missing file leaves an empty picture and an empty scene at the origin.
    m_Picture.load(QStringLiteral("Resources/Icons/Morvane-Initial.png"));
    placePicture(m_Picture.width(), m_Picture.height());
    setCacheMode(QGraphicsView::CacheBackground);
    // m_ZoomFactor is still 1 here, so this leaves the view unscaled.
    scale(static_cast<double>(m_ZoomFactor), static_cast<double>(m_ZoomFactor));
}

void DisplayHDRImageWidget::placePicture(int width, int height) {
    m_PictureWidth = width;
    m_PictureHeight = height;
    // For a 801 × 600 picture the rectangle starts at (-400, -300) and reaches one pixel further
    // right than left.
    m_SceneLeft = -width / 2;
    m_SceneTop = -height / 2;
    m_Scene.setSceneRect(m_SceneLeft, m_SceneTop, width, height);
    m_Scene.setBackgroundBrush(QBrush(QColor(0, 0, 0, 255)));
    setScene(&m_Scene);
}

void DisplayHDRImageWidget::PaintBuffer(uchar* buffer, int width, int height, int channals) {
    QImage::Format format = QImage::Format_Invalid;
    if (channals == 4) format = QImage::Format_ARGB32;
    if (channals == 3) format = QImage::Format_RGB888;
    if (format == QImage::Format_Invalid || buffer == nullptr || width <= 0 || height <= 0) {
        MV_GUI_ERROR("The painted buffer needs 3 or 4 channels and at least one pixel.");
        return;
    }
    // The wrapped image reads the caller's memory without copying, each row channals × width bytes
    // with no padding, e.g. 300 bytes for 100 RGB pixels.
    const QImage wrapped(buffer, width, height, static_cast<qsizetype>(channals) * width, format);
    // rgbSwapped returns a new image and fromImage converts that to a pixmap, so nothing refers to
    // buffer afterwards.
    m_Picture = QPixmap::fromImage(wrapped.rgbSwapped());
    placePicture(width, height);
    // Leaves the zoom as it was; the new background is drawn at once.
    resetCachedContent();
    scale(0.5, 0.5);
    scale(2.0, 2.0);
}

void DisplayHDRImageWidget::wheelEvent(QWheelEvent* event) {
    m_ZoomFactor = wheelZoomFactor(event->angleDelta()).value_or(m_ZoomFactor);
    scale(static_cast<double>(m_ZoomFactor), static_cast<double>(m_ZoomFactor));
    event->accept();
}

void DisplayHDRImageWidget::drawBackground(QPainter* painter, const QRectF& /*rect*/) {
    painter->drawPixmap(sceneRect().topLeft(), m_Picture);
}

void DisplayHDRImageWidget::mousePressEvent(QMouseEvent* /*event*/) {}

void DisplayHDRImageWidget::mouseReleaseEvent(QMouseEvent* /*event*/) {}

void DisplayHDRImageWidget::mouseMoveEvent(QMouseEvent* /*event*/) {}

}  // namespace MorvaneGUI
