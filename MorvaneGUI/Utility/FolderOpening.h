#pragma once
// Opening one of the program's working folders in the desktop's file manager,
// as the windows' "Open ... Dir" actions do.
#include <QString>

namespace MorvaneGUI {

// Makes `folder` (relative to the working directory) with every missing parent.
// When that fails: logs `failure` as a GUI error line, shows it in a modal error
// box titled `boxTitle` (run through execDialog) and answers false. Otherwise
// hands the folder's absolute path to QDesktopServices::openUrl, whose own
// result is not looked at, and answers true.
bool openFolderInFileManager(const QString& folder, const QString& failure, const QString& boxTitle);

}  // namespace MorvaneGUI
