#pragma once
// The one way the scene-file code shows a warning to the user. By default a
// modal WarningMessageBox is built and run with exec(); a program without a
// user at the screen (a test, a batch tool) installs its own notifier instead,
// for example one that records the warnings, so that nothing waits in a dialog
// loop. GUI thread only.
#include <QString>

#include <functional>

namespace MorvaneGUI {

using WarningNotifier = std::function<void(const QString& title, const QString& text)>;

// Shows the warning through the installed notifier.
void notifyWarning(const QString& title, const QString& text);

// Installs `notifier` and returns the one it replaces; an empty function puts the
// message box back.
WarningNotifier setWarningNotifier(WarningNotifier notifier);

}  // namespace MorvaneGUI
