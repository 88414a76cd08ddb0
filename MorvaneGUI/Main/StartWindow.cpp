/*
 * Chooses the start window from the command-line arguments and shows it.
 */
#include "MorvaneGUI/Main/StartWindow.h"

#include <QMainWindow>

#include "MorvaneGUI/Main/DemoMainWindow.h"
#include "MorvaneGUI/Main/InitialMainWindow.h"

namespace MorvaneGUI {

bool launcherRequested(const QStringList& arguments) {
    // The search starts at index 1 to skip the program name: {"morvane", "--launcher"} gives 1, so
    // true; {"morvane"} gives -1, so false.
    return arguments.indexOf(QStringLiteral("--launcher"), 1) >= 1;
}

QMainWindow* openStartWindow(const QStringList& arguments) {
    QMainWindow* window = nullptr;
    if (launcherRequested(arguments)) {
        window = new InitialMainWindow;
    } else {
        window = new DemoMainWindow;
    }
    window->show();
    return window;
}

}  // namespace MorvaneGUI
