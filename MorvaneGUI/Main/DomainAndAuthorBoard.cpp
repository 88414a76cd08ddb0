/*
 * Fills the domain board with one row per entry of a fixed card table, in table order. Each row
 * puts a rounded, scaled picture beside rich text that lists the domain's topics. cardText builds
 * the HTML, and cardPicture reads and shapes the image from Resources/DisplayImages/. The group
 * box and its vertical layout come from setUpIntroductionBoard, and the rows are appended to that
 * layout.
 */
#include "MorvaneGUI/Main/DomainAndAuthorBoard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <initializer_list>

#include "MorvaneGUI/Main/IntroductionBoard.h"

namespace MorvaneGUI {
namespace {

struct Card {
    const char* title;
    // An initializer_list lets each card list any number of topics inline in the table.
    std::initializer_list<const char*> topics;
    const char* picture;
};

QString cardText(const Card& card) {
    // The leading markup makes QLabel show this as rich text; %1 takes the card title.
    QString text = QStringLiteral(
                       "<h1><font color=\"white\">%1</font></h1>"
                       "<p><b><font color=\"#C1C1C1\"><i>Authors: </i>[Morvane]</font></b></p>"
                       "<p><b><font color=\"#C1C1C1\"><i>Research scope: </i></font></b></p><ul>")
                       .arg(QLatin1String(card.title));
    // One list item per topic, in table order.
    for (const char* topic : card.topics) {
        text += QStringLiteral("<li><font color=\"#E14121\">[%1]</font></li>").arg(QLatin1String(topic));
    }
    return text + QStringLiteral("</ul>");
}

}  // namespace

QPixmap DomainAndAuthorBoard::cardPicture(const QString& file) {
    const QPixmap picture(file);
    if (picture.isNull()) return QPixmap();
    // Drawn onto a transparent canvas of the same size, so the area outside the rounded clip stays
    // see-through.
    QPixmap rounded(picture.size());
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // The 50-pixel radius applies at the image's own size, before scaling: a 1600 × 1200 image
    // scaled to 400 × 300 ends with corners of about 12.5 pixels.
    clip.addRoundedRect(0, 0, picture.width(), picture.height(), 50, 50, Qt::AbsoluteSize);
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, picture);
    painter.end();
    // KeepAspectRatio fits the picture inside the box, so an 800 × 400 image becomes 400 × 200.
    return rounded.scaled(400, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

DomainAndAuthorBoard::DomainAndAuthorBoard(QWidget* parent) : QGroupBox(parent) {
    QVBoxLayout* layout = setUpIntroductionBoard(this, QStringLiteral("Domains and Managers"));

    const Card cards[] = {
        {"Realistic Medical Visualization",
         {"Realistic Rendering", "Real-time Path Tracing", "Global Illumination", "Visualization Framework"},
         "RealisticDVR.png"},
        {"Neural Rendering",
         {"Neural Denoising", "Differentiable Rendering", "Super-resolution", "Neural Rendering", "3D Reconstruction"},
         "NeuralRendering.png"},
        {"Image Analysis", {"Object Detection", "Segmentation", "Registration", "Image Optimization"},
         "ImageAnalysis.png"},
        {"Geometry Processing", {"Mesh Reconstruction", "Mesh Optimization"}, "GeometryProcessing.png"},
        {"Data Analysis and Server", {"Statistical Analysis", "Server Management", "Data Mining"}, "DataAnalysis.png"},
        {"Games Engine", {"Game Engine Integration"}, "GamesEngine.png"},
        {"Mixed Reality", {"Mixed Reality", "Foveated Rendering", "Fusion of Virtual and Real"}, "MixedReality.png"},
        {"Large Scale Data Visualization", {"Level of Details", "Data Compress"}, "LargeScaleVis.png"},
    };
    for (const Card& card : cards) {
        auto* row = new QHBoxLayout;
        auto* picture = new QLabel(this);
        picture->setMinimumSize(430, 260);
        picture->setAlignment(Qt::AlignCenter);
        picture->setPixmap(cardPicture(QStringLiteral("Resources/DisplayImages/") + QLatin1String(card.picture)));
        auto* text = new QLabel(cardText(card), this);
        text->setAlignment(Qt::AlignCenter);
        row->addWidget(picture);
        row->addWidget(text);
        layout->addLayout(row);
    }
}

}  // namespace MorvaneGUI
