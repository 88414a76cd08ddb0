// Memory given back when a display window the launcher opened is closed: the
// resident size, as the launcher's "Data Present" dock reports it, returns to
// about what it was before the window opened, over repeated cycles of the demo
// head example and after the CT quick start.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "MorvaneGUI/Display/DisplayDataPresentDockWidget.h"
#include "MorvaneGUI/Display/DisplayMainWindow.h"
#include "MorvaneGUI/Display/DisplayWindowTestSupport.h"
#include "MorvaneGUI/Main/DataPresentDockWidget.h"
#include "MorvaneGUI/Main/LauncherTestSupport.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeToolTestSupport.h"
#include "MorvaneGUI/Utility/StatusReports.h"

using namespace MorvaneGUI;
using MorvaneTest::LauncherTest;

namespace {

constexpr double kMB = 1e6;

// A sanitizer brings its own allocator, which holds freed memory in quarantine
// and ignores malloc_trim: there the resident size says nothing about the heap.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif
#else
constexpr bool kSanitizerAllocator = false;
#endif

// The resident size in MB, as the program reads it for its memory report.
double residentMB() { return static_cast<double>(queryProcessMemory().residentBytes) / kMB; }

}  // namespace

class LauncherMemoryTest : public LauncherTest {
protected:
    void SetUp() override {
        if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
    }

    // Opens the display window through `open` (an action of the launcher), waits
    // until it has rendered `samples` samples, and answers Yes to its close
    // question; then lets the deferred deletion and what follows it run. The
    // resident size while the window was open, in MB.
    double openRenderClose(const std::function<void()>& openWindow, long long samples) {
        openWindow();
        auto* display = qobject_cast<DisplayMainWindow*>(launcher->m_DisplayMainWindow.window);
        EXPECT_NE(display, nullptr) << log.text;
        if (display == nullptr) return 0.0;
        EXPECT_NE(display->m_DisplayWidget, nullptr) << "the scene's set-up failed: " << log.text;
        EXPECT_TRUE(DisplayTest::waitForSamples(*display, samples));
        const double open = residentMB();
        dialogs.answer = QMessageBox::Yes;
        EXPECT_TRUE(display->close());
        MorvaneTest::RunDeferredDeletes();
        QCoreApplication::processEvents();  // what the launcher queued for after the destruction
        return open;
    }

    // The resident size the launcher's dock shows, in MB.
    double shownMB() const {
        const auto shown =
            MorvaneTest::TreeValue(*launcher->m_DataPresentDock->m_DataTree, "CPU Memory Use", "WorkingSetSize");
        return shown ? std::stod(*shown) : -1.0;
    }
};

// Five open/close cycles of the demo head example: after every close most of
// what the window took is handed back (its scene, volume and film, which the
// allocator would otherwise keep for later), the resident size does not grow
// from cycle to cycle, and the launcher's dock shows the figure after the close.
TEST_F(LauncherMemoryTest, DemoHeadCyclesLeaveNoMemoryBehind) {
    InitialMainWindow& w = open();
    dialogs.onDialog = MorvaneTest::ChooseExample(QStringLiteral("Demo Head (Null Scattering)"));
    const double before = residentMB();
    double firstClosed = 0.0;
    for (int cycle = 1; cycle <= 5; ++cycle) {
        SCOPED_TRACE(cycle);
        const double open = openRenderClose([&] { trigger(w.m_RunNullScatteringExampleAction); }, 2);
        const double closed = residentMB();
        std::cout << "cycle " << cycle << ": before " << before << " MB, open " << open << " MB, closed " << closed
                  << " MB\n";
        if (cycle == 1) firstClosed = closed;
        // What stays after the first window is loaded once for the process's life
        // (the OpenGL driver, shader and font caches).
        EXPECT_LT(closed - before, (open - before) / 2.0);
        EXPECT_LT(closed, firstClosed + 16.0);
        EXPECT_NEAR(shownMB(), closed, 2.0);
    }
}

// The CT quick start (512 x 512 x 245): after its window has closed, the
// launcher holds at most 150 MB more than before it opened.
TEST_F(LauncherMemoryTest, CtQuickStartGivesItsMemoryBack) {
    MORVANE_REQUIRE_SHARED_DATA();
    InitialMainWindow& w = open();
    dialogs.nextFile = QString::fromStdString(MorvaneTest::SharedData("ct_vhp_male_head_jpegll") + "/vhm.1001.dcm");
    const double before = residentMB();
    const double open = openRenderClose([&] { trigger(w.m_RunRC_DicomAction); }, 1);
    const double closed = residentMB();
    std::cout << "CT quick start: before " << before << " MB, open " << open << " MB, closed " << closed << " MB\n";
    EXPECT_GT(open, before + 500.0) << "the CT was not loaded";
    EXPECT_LT(closed, before + 150.0);
    EXPECT_NEAR(shownMB(), closed, 2.0);
}
