// Entry point: hands the command line to the Qt application object, shows the
// start window and runs the event loop until the last window closes.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Morvane");
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
