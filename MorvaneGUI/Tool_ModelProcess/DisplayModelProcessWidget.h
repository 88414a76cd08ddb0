#pragma once
// The picture view of the model tool. Nothing sends it a picture: it shows the
// start picture for the window's whole life, and pans and zooms like every tool
// view (StretchedPictureView).
#include "MorvaneGUI/Utility/StretchedPictureView.h"

namespace MorvaneGUI {

class DisplayModelProcessWidget : public StretchedPictureView {
    Q_OBJECT

public:
    using StretchedPictureView::StretchedPictureView;
};

}  // namespace MorvaneGUI
