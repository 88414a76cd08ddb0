/*
 * Fills the first introduction board with rich-text labels. The constructor gets the shared look
 * and layout from setUpIntroductionBoard, adds the introduction centred, then adds one
 * left-aligned label for each section. The section helper turns a title and its items into an HTML
 * fragment, which each label shows as rich text.
 */
#include "MorvaneGUI/Main/MorvaneBoard.h"

#include <QLabel>
#include <QVBoxLayout>

#include <initializer_list>

#include "MorvaneGUI/Main/IntroductionBoard.h"

namespace MorvaneGUI {
namespace {

// This is plain ASCII with HTML markup, so the label reads it as rich text and the tags show as
// headings and colours.
const char* const kIntroduction =
    "<h2><font color=\"#C1C1C1\">Morvane: A Modern Medical Visualization Tool with Cinematic Rendering</font></h2>"
    "<h2><font color=\"#C1C1C1\">A modern, fashionable tool for medical visual analysis that supports multiple "
    "visualization modes and AI-based feature extraction tools</font></h2>"
    "<h2><font color=\"#C12131\"><i>In Morvane, every thing is defined by a file</i></font></h2>";

// One section: its title in bold italics, then the items as a bulleted list.
QString section(const char* title, std::initializer_list<const char*> items) {
    // For title "A" and items {"x", "y"}, the result is the bold-italic paragraph "A", then an
    // opened list whose two entries read "  [x]" and "  [y]".
    QString text = QStringLiteral("<p><font color=\"#C13121\" size=\"6\"><b><i>%1</i></b></font></p><ul>")
                       .arg(QLatin1String(title));
    for (const char* item : items) {
        text += QStringLiteral("<li><font color=\"#21D121\" size=\"4\">  [%1]</font></li>").arg(QLatin1String(item));
    }
    // This closes the list opened above; an empty items list gives only the title paragraph and an
    // empty list.
    return text + QStringLiteral("</ul>");
}

}  // namespace

// The layout must exist first, because every label below is added to it.
MorvaneBoard::MorvaneBoard(QWidget* parent) : QGroupBox(parent) {
    QVBoxLayout* layout = setUpIntroductionBoard(this, QStringLiteral("Morvane - Medical Visualizer"));

    // Latin-1 decoding leaves the ASCII text unchanged.
    auto* introduction = new QLabel(QString::fromLatin1(kIntroduction), this);
    introduction->setAlignment(Qt::AlignCenter);
    layout->addWidget(introduction);

    // Sections appear below the introduction in the order of this array.
    const QString sections[] = {
        section("Supporting Features: ",
                {"Realistic Volumetric Visualization", "Neural Radiance Field Rendering",
                 "Geometric Processing and Optimization", "Intelligent Medical Segmentation and Registration",
                 "Mixed Reality and Surgical Navigation"}),
        section("Supports multiple data formats: ",
                {"Volume Data", "Grid Data", "Point Cloud", "Neural Radiation Field", "Gaussian Kernel"}),
        section("Supports up to a dozen renderer modes: ",
                {"Volumetric-Mesh Path Tracing Renderer - Series", "Full Scene Renderer - Series",
                 "Projective Renderer - Series", "Neural Radiance Field Renderer - Series",
                 "Multi-Material Marching Renderer - Series", "Ambient Occlusion Renderer - Series",
                 "Photon Field Renderer - Series"}),
        section("Supports up to dozens of data attribute mapping modes: ",
                {"Multidimensional Continuous Linear Attribute Transfer Function(CLTF) - Series",
                 "Multidimensional Discrete Point Attribute Transfer Function(DPTF) - Series",
                 "Multidimensional Segmented Constant Attribute Transfer Function(PCTF) - Series",
                 "Multidimensional Discrete Point Material Transfer Function(DMTF) - Series",
                 "Multidimensional Segmented Constant Material Transfer Function(PCMTF) - Series",
                 "Complex Mixed Transfer Functions - Series"}),
        section("Supports multiple image preprocessing methods: ",
                {"Medical image data denoising", "Medical imaging data augmentation",
                 "Traditional 3D interactive segmentation", "Small model multi-objective segmentation",
                 "Interactive semantic segmentation with SAM"}),
        section("Support dynamic interactive generation of Mask: ",
                {"Opacity volume to Mask volume", "Interactive segmentation results converted to Mask volume"}),
    };
    for (const QString& text : sections) {
        // The board is each label's parent, so the board deletes it.
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignLeft);
        layout->addWidget(label);
    }
}

}  // namespace MorvaneGUI
