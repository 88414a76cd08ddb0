#pragma once
// The window the program starts with. Without arguments of its own the program
// opens the demo window; "morvane --launcher" opens the launcher instead, the
// start window for real work (scene files, examples, quick starts, tools).
#include <QStringList>

class QMainWindow;

namespace MorvaneGUI {

// True when an argument after the program name is "--launcher".
bool launcherRequested(const QStringList& arguments);

// Creates the launcher (launcherRequested) or the demo window, without parent,
// and shows it. The launcher deletes itself when closed; the demo window lives
// until the process ends.
QMainWindow* openStartWindow(const QStringList& arguments);

}  // namespace MorvaneGUI
