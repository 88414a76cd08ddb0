// Entry point: hands the command line to the Qt application object, shows the
// start window and runs the event loop until the last window closes.
#include <QApplication>

#include "MorvaneGUI/Main/StartWindow.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    MorvaneGUI::openStartWindow(QApplication::arguments());
    return app.exec();
}
