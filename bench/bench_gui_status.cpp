// What the render loop spends on the status objects in every pass: the flag phase
// when nothing changed, the memory report (with and without a dock listening on
// another thread), and what one pass's rows cost the GUI thread's data tree.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>

#include "MorvaneGUI/Utility/DataTreeWidget.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StatusReports.h"

using namespace MorvaneGUI;

static void BM_FlagPhaseIdle(benchmark::State& state) {
    RenderingStatus status;
    int applied = 0;
    for (auto _ : state) {
        for (const ChangeFlagInfo& info : kChangeFlags) applied += status.apply(info.flag, [] {});
        const auto none = [] {};
        const auto one = [](int32_t) {};
        applied += status.applyPointLights(none, one);
        applied += status.applyDirectionalLights(none, one);
        applied += status.applyQuadAreaLights(none, one);
        benchmark::DoNotOptimize(applied);
    }
}
BENCHMARK(BM_FlagPhaseIdle);

static void BM_QueryProcessMemory(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(queryProcessMemory());
}
BENCHMARK(BM_QueryProcessMemory);

static void BM_ReportMemoryUse(benchmark::State& state) {
    for (auto _ : state) reportMemoryUse();
}
BENCHMARK(BM_ReportMemoryUse);

// The rows go queued to a listener on another thread, as from the render loop to
// the dock.
static void BM_ReportMemoryUseQueued(benchmark::State& state) {
    QThread listenerThread;
    QObject listener;
    listener.moveToThread(&listenerThread);
    QObject::connect(&g_GuiStatus, &GuiStatus::setDataChanged, &listener,
                     [](const QString&, const QString&, const QString&, const QString&, const QString&) {});
    listenerThread.start();
    for (auto _ : state) reportMemoryUse();
    listenerThread.quit();
    listenerThread.wait();
    QObject::disconnect(&g_GuiStatus, nullptr, &listener, nullptr);
}
BENCHMARK(BM_ReportMemoryUseQueued);

// One progressive pass's rows (performance, status, memory) into a tree that
// already shows the launcher-sized set of groups.
static void BM_DataTreeOnePass(benchmark::State& state) {
    DataTreeWidget tree;
    for (const char* group : {"Volume", "Third-Party Libs", "GPU[0]"}) {
        for (int i = 0; i < 6; ++i) tree.dataChanged(group, QString("row %1").arg(i), "x", "", "");
    }
    int frame = 0;
    for (auto _ : state) {
        const QString n = QString::number(++frame);
        tree.dataChanged("Performance", "Render one frame(ms)", n, "ms", "");
        tree.dataChanged("Performance", "Render one frame(s)", n, "s", "");
        tree.dataChanged("Performance", "Frames per second(fps)", n, "fps", "");
        tree.dataChanged("Performance", "Average fps", n, "fps", "");
        tree.dataChanged("Status", "Current SPP", n, "", "");
        tree.dataChanged("Status", "Frame Time", n, "", "");
        for (const char* name : {"WorkingSetSize", "PeakWorkingSetSize", "PagefileUsage", "PeakPagefileUsage"})
            tree.dataChanged("CPU Memory Use", name, n, "MB", "");
        for (const char* name : {"Total Memory", "Used Memory", "Free Memory", "Use Rate"})
            tree.dataChanged("GPU Memory Use", name, n, "MB (GB)", "");
    }
}
BENCHMARK(BM_DataTreeOnePass);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
