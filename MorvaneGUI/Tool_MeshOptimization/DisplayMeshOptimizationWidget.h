#pragma once
// The picture view of the mesh-optimisation tool. Nothing sends it a picture: it
// shows the start picture, and pans and zooms like every tool view
// (StretchedPictureView).
#include "MorvaneGUI/Utility/StretchedPictureView.h"

namespace MorvaneGUI {

class DisplayMeshOptimizationWidget : public StretchedPictureView {
    Q_OBJECT

public:
    using StretchedPictureView::StretchedPictureView;
};

}  // namespace MorvaneGUI
