#pragma once
// The frame of the tool windows the launcher opens (volume data, HDR images,
// mesh optimisation, model processing): minimum size 350 × 200, the window icon
// "Resources/Icons/sIcon.png", the style sheet
// "Resources/qss/DisplayMainWindow.qss", no window title of its own, and a plain
// central widget whose horizontal layout holds the tool's view. The docks are
// the tool's own.
class QHBoxLayout;
class QMainWindow;
class QWidget;

namespace MorvaneGUI {

struct ToolWindowCentre {
    QWidget* widget = nullptr;
    QHBoxLayout* layout = nullptr;
};

// Sets up `window` and puts `view` into its new central widget.
ToolWindowCentre buildToolWindowFrame(QMainWindow* window, QWidget* view);

}  // namespace MorvaneGUI
