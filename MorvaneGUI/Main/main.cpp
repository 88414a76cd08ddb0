// Entry point: starts the Qt application and opens the demo window, which lives
// until the process ends; "--launcher" opens the launcher instead (StartWindow.h).
#include <QApplication>

#include "MorvaneGUI/Main/StartWindow.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    MorvaneGUI::openStartWindow(QApplication::arguments());
    return app.exec();
}
