/*
 * Holds the installed warning notifier in a function-local static that starts as the modal message
 * box; notifyWarning calls it and setWarningNotifier swaps it.
 */
#include "MorvaneGUI/Utility/WarningNotifier.h"

#include <utility>

#include "MorvaneGUI/Utility/MessageBoxes.h"

namespace MorvaneGUI {
namespace {

void showWarningBox(const QString& title, const QString& text) {
    WarningMessageBox box(nullptr, title, text);
    box.exec();
}

WarningNotifier& installedNotifier() {
    static WarningNotifier notifier = showWarningBox;
    return notifier;
}

}  // namespace

void notifyWarning(const QString& title, const QString& text) { installedNotifier()(title, text); }

WarningNotifier setWarningNotifier(WarningNotifier notifier) {
    // An empty function is turned back into the message box, so the installed notifier is never
    // empty when notifyWarning calls it.
    if (!notifier) notifier = showWarningBox;
    return std::exchange(installedNotifier(), std::move(notifier));
}

}  // namespace MorvaneGUI
