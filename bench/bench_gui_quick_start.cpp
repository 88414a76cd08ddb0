// The launcher's "Run NS using DCM" quick start on a real DICOM series, as a user
// starts it: from the action until the display window stands (templates copied,
// scene saved and read again, the series read, placed and uploaded, the scene
// initialised) and until the first frame has been rendered and handed to the
// view. Each run closes the window before the next one.
//
// Run from the repository root (the launcher reads "Resources/"), on a display
// (Xvfb will do):
//   build/bench_gui_quick_start [runs] [series folder below the shared data]
// It prints each run and the medians; the default is 7 runs of the main CT.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MorvaneGUI/Display/DisplayMainWindow.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Main/InitialMainWindow.h"
#include "MorvaneGUI/Utility/DialogHooks.h"

using namespace MorvaneGUI;

namespace {

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The first ".dcm" file of a folder, in name order.
std::string firstDicomFile(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".dcm") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files.empty() ? std::string() : files.front();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string series = MorvaneBench::SharedData(argc > 2 ? argv[2] : "ct_vhp_male_head_jpegll");
    const std::string chosen = firstDicomFile(series);
    if (chosen.empty() || !std::filesystem::is_directory("Resources")) {
        std::fprintf(stderr, "Run from the repository root; no DICOM files in %s?\n", series.c_str());
        return 1;
    }

    // A working folder of its own: the quick start writes "Save/NewExamples/".
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("morvane-bench-quick-start-" + std::to_string(getpid()));
    std::filesystem::create_directories(work / "Save" / "NewExamples");
    std::filesystem::create_directory_symlink(std::filesystem::absolute("Resources"), work / "Resources");
    QDir::setCurrent(QString::fromStdString(work.string()));

    DialogHooks hooks;
    hooks.openFileName = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString(chosen);
    };
    hooks.exec = [](QDialog& dialog) {
        // The close question is answered yes; error boxes are reported.
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (box != nullptr && box->icon() == QMessageBox::Critical) {
            std::fprintf(stderr, "box: %s\n", box->text().toLocal8Bit().constData());
        }
        return static_cast<int>(QMessageBox::Yes);
    };
    setDialogHooks(hooks);

    std::vector<double> openMs, frameMs;
    {
        MorvaneBench::QuietStdout quiet;
        auto* launcher = new InitialMainWindow;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            launcher->m_RunNS_DicomAction->trigger();
            const double opened = double(clock.nsecsElapsed()) * 1e-6;
            auto* window = qobject_cast<DisplayMainWindow*>(launcher->m_DisplayMainWindow.window);
            if (window == nullptr || window->m_DisplayWidget == nullptr ||
                window->m_DisplayWidget->renderingThread() == nullptr) {
                break;
            }
            double framed = -1.0;
            QEventLoop wait;
            QObject::connect(window->m_DisplayWidget->renderingThread(), &RenderingThread::finishRenderAFrame, &wait,
                             [&] {
                                 if (framed < 0.0) framed = double(clock.nsecsElapsed()) * 1e-6;
                                 wait.quit();
                             });
            QTimer::singleShot(120000, &wait, &QEventLoop::quit);
            wait.exec();
            openMs.push_back(opened);
            frameMs.push_back(framed);
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        delete launcher;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    for (size_t i = 0; i < openMs.size(); ++i) {
        std::printf("run %zu: window open %.0f ms, first frame %.0f ms\n", i + 1, openMs[i], frameMs[i]);
    }
    std::printf("median of %zu runs: window open %.0f ms, first frame %.0f ms\n", openMs.size(), median(openMs),
                median(frameMs));
    QDir::setCurrent(QStringLiteral("/"));
    std::filesystem::remove_all(work);
    return openMs.size() == static_cast<size_t>(runs) ? 0 : 1;
}
