#pragma once
// The slice view of the volume-data tool: shows the slice image that the
// processing dock sends (or the start picture) upright, with the image's
// physical aspect ratio, as a quad that fills 0.8 of the view's height at zoom 1.
// Panning, zooming and the texture handling are those of every tool view
// (ToolImageView).
#include "MorvaneGUI/Utility/ToolImageView.h"

namespace MorvaneGUI {

class DisplayMedicalImageWidget : public ToolImageView {
    Q_OBJECT

public:
    // Loads the start picture "Resources/Icons/Morvane-Initial.png" and shows it
    // (physical size 1 × 1).
    explicit DisplayMedicalImageWidget(QWidget* parent = nullptr);

    float realWidth() const { return m_RealWidth; }
    float realHeight() const { return m_RealHeight; }

public slots:
    // Shows `img` (width × height RGBA8 pixels, rows top-down, not copied: the
    // sender keeps them until its next image) with its physical size, which gives
    // the aspect ratio. A null `img` brings back the start picture. Other than 4
    // channels: logged and refused, the view keeps what it showed.
    void onDisplayImage(uchar* img, int width, int height, int channels, float real_width, float real_height);

protected:
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    float m_RealWidth = 1.0f;
    float m_RealHeight = 1.0f;
};

}  // namespace MorvaneGUI
