#pragma once
// The body shared by the "Data Present" docks of the launcher, the display window
// and the tool windows: a frameless frame with a vertical layout holding one
// DataTreeWidget, fed by one status object. Each dock adds its own features,
// width, close handling and memory report.
#include <QString>

class QDockWidget;
class QFrame;
class QObject;
class QVBoxLayout;

namespace MorvaneGUI {

class DataTreeWidget;

struct DataPresentParts {
    QVBoxLayout* layout = nullptr;
    QFrame* frame = nullptr;
    DataTreeWidget* tree = nullptr;
};

// Gives `dock` its title and the style sheet "Resources/qss/DataPresentDock.qss",
// sets the frame holding the tree as its widget, and connects `status`'s
// setDataChanged (and its Clear(), when it has one) to the tree with Qt's
// automatic connection type, so that reports from a rendering thread arrive
// queued on the GUI thread.
DataPresentParts buildDataPresentDock(QDockWidget* dock, const QString& title, const QObject* status);

}  // namespace MorvaneGUI
