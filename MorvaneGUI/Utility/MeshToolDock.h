#pragma once
// The control dock body the mesh tools (model processing, mesh optimisation)
// share: a settings dock (movable only, style sheet
// "Resources/qss/ProcessVolumeDockWidget.qss") holding two groups, one above the
// other:
//   "Input Paths":  a file setter "Input File Path" (empty) and the button
//                   "Read Model";
//   "Output Paths": a folder setter "Output Dir" ("Save/MeshData"), a text
//                   "Output File Path" ("sample") and the tool's own buttons.
// Every button takes "Resources/qss/QPushButtonInProcessVolumeDockWidget.qss".
// The tools connect the buttons and read the setters' line edits.
#include <QString>

#include <initializer_list>
#include <vector>

class QDockWidget;
class QGridLayout;
class QGroupBox;
class QPushButton;

namespace MorvaneGUI {

class DirPathSetWidget;
class FilePathSetWidget;
class SingleLineTextWidget;

struct MeshToolDockParts {
    QGridLayout* layout = nullptr;  // the dock's top-aligned grid
    QGroupBox* inputGroup = nullptr;
    FilePathSetWidget* inputFile = nullptr;
    QPushButton* readButton = nullptr;
    QGroupBox* outputGroup = nullptr;
    DirPathSetWidget* outputDir = nullptr;
    SingleLineTextWidget* outputName = nullptr;
    std::vector<QPushButton*> outputButtons;  // in the order of their labels
};

// Builds the dock titled `title` with the output buttons labelled `outputButtons`.
MeshToolDockParts buildMeshToolDock(QDockWidget* dock, const QString& title,
                                    std::initializer_list<QString> outputButtons);

}  // namespace MorvaneGUI
