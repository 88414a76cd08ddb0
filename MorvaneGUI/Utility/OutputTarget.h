#pragma once
// The checks the tools run before they write an output file: the output folder
// is made when missing, and an existing file is never replaced. Each refusal is
// one GUI error line plus a modal error box (run through execDialog).
#include <QString>

namespace MorvaneGUI {

// Makes `folder` with every missing parent (relative to the working directory).
// When that fails: logs "Folder creation failed.", shows "Output Error" / "Input
// Folder does not exist." and answers false.
bool makeOutputFolder(const QString& folder);

// When folder/fileName exists: logs "It is mandatory not to overwrite file with
// the same name: [fileName].", shows the box "Input Folder" / "It is mandatory
// not to overwrite file with the same name.[fileName]." and answers false.
// Answers true when the name is free.
bool refuseExistingOutput(const QString& folder, const QString& fileName);

}  // namespace MorvaneGUI
