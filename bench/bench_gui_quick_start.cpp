// The launcher's "Run NS using DCM" quick start on a real DICOM series, as a user
// starts it: from the action until the display window stands (templates copied,
// scene saved and read again, the series read, placed and uploaded, the scene
// initialised) and until the first frame has been rendered and handed to the
// view. Each run closes the window before the next one.
//
// Each run also gives the process's resident memory: before the action, its peak
// during the run (the kernel's peak mark, reset before each run) and once the
// first frame stands.
//
// Run from the repository root (the launcher reads "Resources/"), on a display
// (Xvfb will do):
//   build/bench_gui_quick_start [runs] [series folder below the shared data | slice count]
// A number instead of a folder generates a thin-slice head CT of that many
// slices of 512 x 512 (at least 1,000 make the large load) into a temporary
// folder, removed at the end. It prints each run and the medians; the default is
// 7 runs of the main CT.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ThinSliceSeries.h"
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
    const std::string source = argc > 2 ? argv[2] : "ct_vhp_male_head_jpegll";
    const bool generate = !source.empty() && std::all_of(source.begin(), source.end(), [](unsigned char c) {
        return std::isdigit(c) != 0;
    });
    const std::filesystem::path generated =
        std::filesystem::temp_directory_path() / ("morvane-bench-thin-slices-" + std::to_string(getpid()));
    std::string series = MorvaneBench::SharedData(source);
    if (generate) {
        const int slices = std::max(3, std::atoi(source.c_str()));
        std::printf("writing %d slices of 512 x 512 into %s\n", slices, generated.string().c_str());
        if (!MorvaneBench::writeThinSliceSeries(generated, slices)) {
            std::fprintf(stderr, "Cannot write the series into %s\n", generated.string().c_str());
            return 1;
        }
        series = generated.string();
    }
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

    std::vector<double> openMs, frameMs, beforeMB, peakMB, framedMB;
    const auto mb = [](uint64_t kib) { return double(kib) / 1024.0; };
    {
        MorvaneBench::QuietStdout quiet;
        auto* launcher = new InitialMainWindow;
        for (int run = 0; run < runs; ++run) {
            malloc_trim(0);
            MorvaneBench::resetPeakResident();
            const uint64_t before = MorvaneBench::statusKiB("VmRSS");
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
            beforeMB.push_back(mb(before));
            peakMB.push_back(mb(MorvaneBench::statusKiB("VmHWM")));
            framedMB.push_back(mb(MorvaneBench::statusKiB("VmRSS")));
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        delete launcher;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    for (size_t i = 0; i < openMs.size(); ++i) {
        std::printf("run %zu: window open %.0f ms, first frame %.0f ms; resident %.0f MB before, peak %.0f MB, "
                    "%.0f MB at the first frame\n",
                    i + 1, openMs[i], frameMs[i], beforeMB[i], peakMB[i], framedMB[i]);
    }
    std::printf("median of %zu runs: window open %.0f ms, first frame %.0f ms, peak resident %.0f MB "
                "(%.0f MB above the resident size before the action)\n",
                openMs.size(), median(openMs), median(frameMs), median(peakMB),
                median(peakMB) - median(beforeMB));
    QDir::setCurrent(QStringLiteral("/"));
    std::filesystem::remove_all(work);
    if (generate) std::filesystem::remove_all(generated);
    return openMs.size() == static_cast<size_t>(runs) ? 0 : 1;
}
