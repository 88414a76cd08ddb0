#pragma once
// The folder-opening actions of the windows ("Open Save Dir", "Open Example
// Dir", ...): the folder is made when missing and handed to the desktop's file
// browser. GUI thread only.
#include <QString>

namespace MorvaneGUI {

// Makes `folder` (relative to the working directory) with every missing parent,
// then opens its absolute path with QDesktopServices::openUrl, whose result is
// not checked. When the folder cannot be made: logs `message` as a GUI error
// line, shows it in a modal ErrorMessageBox titled `title` (run through
// execDialog) and answers false.
bool openFolderMakingIt(const QString& folder, const QString& title, const QString& message);

}  // namespace MorvaneGUI
