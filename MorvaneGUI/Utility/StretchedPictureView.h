#pragma once
// The picture view of the mesh tools (model processing, mesh optimisation): a
// tool view (ToolImageView) whose quad is square in normalised device
// coordinates, so the picture is stretched to the view's aspect ratio, on a
// grey background. Pictures come with their rows bottom-up, as OpenGL reads
// them: texture row 0 lies along the quad's lower edge. The start picture
// "Resources/Icons/Morvane-Initial.png" is mirrored on loading so that it shows
// upright.
//
// No part of the program sends pictures to these views yet; they show the start
// picture, pan and zoom.
#include "MorvaneGUI/Utility/ToolImageView.h"

namespace MorvaneGUI {

class StretchedPictureView : public ToolImageView {
    Q_OBJECT

public:
    explicit StretchedPictureView(QWidget* parent = nullptr);

public slots:
    // Shows `img` (width × height RGBA8 pixels, rows bottom-up, not copied: the
    // sender keeps them until its next picture); a null `img` brings back the
    // start picture. Other than 4 channels: logged and refused, the view keeps
    // what it showed.
    void onDisplayImage(uchar* img, int width, int height, int channels);

protected:
    // Viewport (0, 0, w - 1, h - 1).
    void resizeGL(int w, int h) override;
    void paintGL() override;
};

}  // namespace MorvaneGUI
