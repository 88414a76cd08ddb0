// Entry point: starts the Qt application and opens the demo window, which lives
// until the process ends. The program defines no command-line options of its own.
#include <QApplication>

#include "MorvaneGUI/Main/DemoMainWindow.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    auto* window = new MorvaneGUI::DemoMainWindow();
    window->show();
    return app.exec();
}
