// The display window on screen, with its render view: the docks' areas, tabs and
// View rules, the view rendering into the middle while the "Data Present" dock
// fills in, the close question that stops rendering only on Yes, and the CT head
// series opened from a scene written by the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneGUI/Camera/CameraDockWidget.h"
#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/DataMapper/DataMapperDockWidget.h"
#include "MorvaneGUI/Display/DisplayDataPresentDockWidget.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/DisplayWindowTestSupport.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Light/HdrEnvironmentLightDockWidget.h"
#include "MorvaneGUI/Light/LightDockWidget.h"
#include "MorvaneGUI/Scene/SceneDockWidget.h"
#include "MorvaneGUI/DeepLearning/DeepLearningDockWidget.h"
#include "MorvaneGUI/Shape/ShapeDockWidget.h"
#include "MorvaneGUI/Utility/DataTreeWidget.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Visualizer/VisualizerDockWidget.h"
#include "MorvaneGUI/Volume/VolumeDockWidget.h"
#include "support/WindowTestSupport.h"

using namespace MorvaneGUI;
using DisplayTest::DisplayWindowFixture;
using DisplayTest::kWaitMs;
using DisplayTest::presentRow;
using DisplayTest::shownSamples;
using DisplayTest::waitForSamples;
using DisplayTest::SceneSpec;
using DisplayTest::ShownBox;
using Texts = std::vector<std::string>;

namespace {

// A renderer that adds samples frame by frame.
constexpr const char* kSamplingRenderer = "IsoSurface";

// The dock of every View action, in menu order.
struct DockView {
    const char* name;
    QDockWidget* dock;
    QAction* action;
};

std::vector<DockView> dockViews(DisplayMainWindow& w) {
    return {{"data mapper", w.m_DataMapperDockWidget, w.m_DataMapperDockAction},
            {"light", w.m_LightDockWidget, w.m_LightDockAction},
            {"environment", w.m_HdrEnvironmentLightDockWidget, w.m_HdrEnvironmentLightDockAction},
            {"camera", w.m_CameraDockWidget, w.m_CameraDockAction},
            {"renderer", w.m_VisualizerDockWidget, w.m_VisualizerDockAction},
            {"volume", w.m_VolumeDockWidget, w.m_VolumeDockAction},
            {"shape", w.m_ShapeDockWidget, w.m_ShapeDockAction},
            {"training data", w.m_DeepLearningDockWidget, w.m_DeepLearningDockAction},
            {"data present", w.m_DisplayDataPresentDockWidget, w.m_DataPresentDockAction}};
}

// The title of the dock in front of the tab group that holds `dock`.
std::string frontTab(QMainWindow& window, const QDockWidget* dock) {
    for (const QTabBar* bar : window.findChildren<QTabBar*>()) {
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == dock->windowTitle()) return bar->tabText(bar->currentIndex()).toStdString();
        }
    }
    return "(not tabbed)";
}

std::vector<QDockWidget*> shownDocks(DisplayMainWindow& w) {
    std::vector<QDockWidget*> shown;
    for (QDockWidget* dock : w.leftDocks()) {
        if (!dock->isHidden()) shown.push_back(dock);
    }
    for (QDockWidget* dock : w.rightDocks()) {
        if (!dock->isHidden()) shown.push_back(dock);
    }
    return shown;
}

// Memory-report rows published on the GUI thread while alive (the render loop
// publishes its own from its thread; those are not counted). Made before the
// window starts its rendering thread, so that the thread's start orders the
// connection before every call the thread makes through it.
class GuiThreadMemoryRows {
public:
    GuiThreadMemoryRows() {
        QObject::connect(
            &g_GuiStatus, &GuiStatus::setDataChanged, &m_Context,
            [this](const QString& group, const QString&, const QString&, const QString&, const QString&) {
                if (QThread::currentThread() == m_Context.thread() && group == "CPU Memory Use") ++count;
            },
            Qt::DirectConnection);
    }
    int count = 0;

private:
    QObject m_Context;
};

}  // namespace

class DisplayWindowView : public DisplayWindowFixture {};

TEST_F(DisplayWindowView, DocksSitInTheirAreasTabbedInOrder) {
    auto window = open(DisplayTest::withContent(true, true));
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    const std::vector<QDockWidget*> left = {w.m_DataMapperDockWidget, w.m_LightDockWidget,
                                            w.m_HdrEnvironmentLightDockWidget};
    const std::vector<QDockWidget*> right = {w.m_CameraDockWidget, w.m_VisualizerDockWidget, w.m_SceneDockWidget,
                                             w.m_VolumeDockWidget, w.m_ShapeDockWidget,
                                             w.m_DeepLearningDockWidget, w.m_DisplayDataPresentDockWidget};
    EXPECT_EQ(w.leftDocks(), left);
    EXPECT_EQ(w.rightDocks(), right);
    for (QDockWidget* dock : left) EXPECT_EQ(w.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    for (QDockWidget* dock : right) EXPECT_EQ(w.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    // One tab group per area: each dock is tabbed with all others of its area.
    for (const auto* area : {&left, &right}) {
        for (QDockWidget* dock : *area) {
            EXPECT_EQ(w.tabifiedDockWidgets(dock).size(), static_cast<qsizetype>(area->size() - 1))
                << dock->windowTitle().toStdString();
            EXPECT_EQ(dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                            QDockWidget::DockWidgetFloatable);
            EXPECT_EQ(dock->parent(), &w);
        }
    }
    // The first dock of each area is in front.
    EXPECT_EQ(frontTab(w, w.m_LightDockWidget), "Data Mapper");
    EXPECT_EQ(frontTab(w, w.m_DisplayDataPresentDockWidget), "Camera Settings");
    // With an intensity file and shapes every dock is open.
    EXPECT_EQ(shownDocks(w).size(), left.size() + right.size());

    // A View action brings its dock to the front.
    w.m_DataPresentDockAction->trigger();
    EXPECT_EQ(frontTab(w, w.m_CameraDockWidget), "Data Present");
    w.m_LightDockAction->trigger();
    EXPECT_EQ(frontTab(w, w.m_DataMapperDockWidget), "Light Settings");
}

TEST_F(DisplayWindowView, ViewActionsFollowTheIntensityAndShapeRules) {
    struct Case {
        const char* what;
        SceneSpec spec;
        std::vector<std::string> closed;  // docks closed at start, never shown again
    };
    const std::vector<Case> cases = {
        {"intensity and shapes", DisplayTest::withContent(true, true), {}},
        {"no intensity", DisplayTest::withContent(false, true), {"data mapper", "volume"}},
        {"no shapes", DisplayTest::withContent(true, false), {"shape"}},
        {"neither", DisplayTest::withContent(false, false), {"data mapper", "volume", "shape"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = open(c.spec);
        ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
        DisplayMainWindow& w = *window;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        const auto isClosedKind = [&](const std::string& name) {
            return std::find(c.closed.begin(), c.closed.end(), name) != c.closed.end();
        };

        for (const DockView& view : dockViews(w)) {
            EXPECT_EQ(view.dock->isHidden(), isClosedKind(view.name)) << view.name << " at start";
        }
        // "Close All" closes all of them.
        w.m_CloseAllDockAction->trigger();
        EXPECT_EQ(shownDocks(w), std::vector<QDockWidget*>{});
        // Each View action shows its dock, unless the rule keeps it closed.
        for (const DockView& view : dockViews(w)) {
            view.action->trigger();
            EXPECT_EQ(view.dock->isHidden(), isClosedKind(view.name)) << view.name << " after its View action";
            if (!isClosedKind(view.name)) {
                EXPECT_EQ(frontTab(w, view.dock), view.dock->windowTitle().toStdString()) << view.name;
            }
        }
        // "Show All" after "Close All" opens all but the ruled-out ones.
        w.m_CloseAllDockAction->trigger();
        w.m_ShowAllDockAction->trigger();
        for (const DockView& view : dockViews(w)) {
            EXPECT_EQ(view.dock->isHidden(), isClosedKind(view.name)) << view.name << " after Show All";
        }
        EXPECT_FALSE(w.m_SceneDockWidget->isHidden());
    }
}

// The view sits in the middle with the window's description and scene and
// renders; its frame times reach the "Data Present" dock, and for the
// progressive scene also its sample count.
TEST_F(DisplayWindowView, RendersTheSceneInTheMiddle) {
    for (const bool realTime : {false, true}) {
        SCOPED_TRACE(realTime ? "real-time" : "progressive");
        SceneSpec spec = DisplayTest::withContent(true, false);
        spec.visualizer = realTime ? "RealTimeRealisticDVR" : kSamplingRenderer;
        auto window = open(spec);
        ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
        DisplayMainWindow& w = *window;
        DisplayWidget* view = w.m_DisplayWidget;
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->parentWidget(), w.centralWidget());
        EXPECT_EQ(w.m_CentralLayout->indexOf(view), 0);
        EXPECT_EQ(w.m_CentralLayout->alignment(), Qt::AlignCenter);
        EXPECT_EQ(view->m_ScenePreset, w.m_ParserScene.scenePreset);
        EXPECT_EQ(view->m_Scene_morvane, w.m_Scene_morvane);
        EXPECT_EQ(view->m_Scene_realtime, w.m_Scene_realtime);
        ASSERT_NE(view->renderingThread(), nullptr);
        EXPECT_TRUE(view->renderingThread()->isRunning());

        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return presentRow(w, "Performance", "Render one frame(ms)").has_value(); }, kWaitMs));
        if (!realTime) {
            EXPECT_TRUE(waitForSamples(w, 2));
        }
        // The view takes the middle: wider than its minimum, between the docks.
        EXPECT_GE(view->width(), view->minimumWidth());
        EXPECT_GT(view->height(), 200);
    }
}

TEST_F(DisplayWindowView, CloseAsksAndOnlyYesStopsRendering) {
    SceneSpec spec = DisplayTest::withContent(true, false);
    spec.visualizer = kSamplingRenderer;
    GuiThreadMemoryRows memoryRows;
    auto window = open(spec);
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QSignalSpy closed(&w, &DisplayMainWindow::windowClosed);
    const ShownBox question{"QMessageBox", "close", "Really close Display Window?"};
    QWidget* questionParent = nullptr;
    QMessageBox::StandardButton answer = QMessageBox::No;
    onDialog = [&](QDialog& dialog) {
        questionParent = dialog.parentWidget();
        return int(answer);
    };
    ASSERT_TRUE(waitForSamples(w, 1));

    // No: the window stays and keeps rendering.
    const int rowsBeforeClose = memoryRows.count;
    EXPECT_FALSE(w.close());
    EXPECT_EQ(boxes, std::vector<ShownBox>{question});
    EXPECT_EQ(questionParent, &w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(memoryRows.count, rowsBeforeClose);
    ASSERT_NE(w.m_DisplayWidget->renderingThread(), nullptr);
    const long long afterNo = shownSamples(w);
    EXPECT_TRUE(waitForSamples(w, afterNo + 2)) << "rendering stopped after No";

    // Yes: memory report, thread stopped and gone, the window closed and announced.
    answer = QMessageBox::Yes;
    EXPECT_TRUE(w.close());
    EXPECT_EQ(boxes, (std::vector<ShownBox>{question, question}));
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_GT(memoryRows.count, rowsBeforeClose);
    EXPECT_EQ(w.m_DisplayWidget->renderingThread(), nullptr);
    // No frame comes after the stop: the shown count stays once the queue is empty.
    QCoreApplication::processEvents();
    const long long atStop = shownSamples(w);
    QTest::qWait(3 * RenderingThread::kPassMilliseconds);
    EXPECT_EQ(shownSamples(w), atStop);
    onDialog = nullptr;
}

// A frame that would take about 30 s (a 1024 x 1024 film at 2048 samples per
// pixel and frame on 8 cores, longer on fewer): a panel edit that restarts
// accumulation is taken within a tile round, not at the end of the frame, and
// closing returns to the event loop with the window gone long before the frame
// could have ended (the bound leaves room for a loaded or sanitized run; how
// fast a close is, bench_gui_render_loop measures). The cancelled frames add no
// samples and are no render failure.
TEST_F(DisplayWindowView, EditAndCloseDuringALongFrameDoNotWaitForIt) {
    SceneSpec spec = DisplayTest::withContent(true, false);
    spec.width = 1024;
    spec.height = 1024;
    spec.sppOneFrame = 2048;
    auto window = open(spec);
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_NE(w.m_DisplayWidget->renderingThread(), nullptr);
    QSignalSpy closed(&w, &DisplayMainWindow::windowClosed);
    onDialog = [](QDialog&) { return int(QMessageBox::Yes); };
    testing::internal::CaptureStdout();

    ASSERT_TRUE(MorvaneTest::WaitForProcessorTime(1.0, kWaitMs));
    CameraWidget& camera = *w.m_CameraDockWidget->m_CameraWidget;
    camera.m_FovSetter->setValue(camera.m_FovSetter->m_SpinBox.value() + 5.0);
    ChangeFlag& projection = g_RenderingStatus.m_CameraProjectionChanged;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !projection.isRaised(); }, 5000)) << "the edit waits for the frame";
    ASSERT_TRUE(MorvaneTest::WaitForProcessorTime(1.0, kWaitMs)) << "the next frame runs";

    QElapsedTimer closing;
    closing.start();
    EXPECT_TRUE(w.close());
    const qint64 closeMs = closing.elapsed();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_LT(closeMs, 5000) << "closing waited for the frame";
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(w.m_DisplayWidget->renderingThread(), nullptr);
    EXPECT_EQ(w.m_Scene_morvane->m_Film.spp, 0u) << "the cancelled frames added no samples";
    QCoreApplication::processEvents();
    EXPECT_EQ(shownSamples(w), -1) << "no frame was finished";
    EXPECT_EQ(printed.find("Run Rendering Error."), std::string::npos) << printed;
    onDialog = nullptr;
}

// The CT head series named by an absolute folder: the window loads and renders
// it, the dock shows the loaded volume's figures, and the volume rules open the
// data-mapper and volume docks while the shape dock stays closed.
TEST_F(DisplayWindowView, OpensTheCtHeadSeries) {
    MORVANE_REQUIRE_SHARED_DATA();
    SceneSpec spec;
    spec.volumeFolder = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    spec.visualizer = kSamplingRenderer;
    spec.width = 64;
    spec.height = 48;
    auto window = open(spec);
    ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
    DisplayMainWindow& w = *window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    ASSERT_TRUE(QTest::qWaitFor([&] { return presentRow(w, "Volume", "Resolution").has_value(); }, kWaitMs));
    EXPECT_EQ(presentRow(w, "Volume", "Resolution"), "512,512,245");
    EXPECT_TRUE(waitForSamples(w, 2));
    EXPECT_TRUE(presentRow(w, "Performance", "Average fps").has_value());
    EXPECT_TRUE(presentRow(w, "Status", "Frame Time").has_value());

    EXPECT_FALSE(w.m_DataMapperDockWidget->isHidden());
    EXPECT_FALSE(w.m_VolumeDockWidget->isHidden());
    EXPECT_TRUE(w.m_ShapeDockWidget->isHidden());
    w.m_CloseAllDockAction->trigger();
    w.m_VolumeDockAction->trigger();
    w.m_DataMapperDockAction->trigger();
    w.m_ShapeDockAction->trigger();
    EXPECT_FALSE(w.m_VolumeDockWidget->isHidden());
    EXPECT_FALSE(w.m_DataMapperDockWidget->isHidden());
    EXPECT_TRUE(w.m_ShapeDockWidget->isHidden());

    // The view shows rendered surface (lit, neither black background, grey margin
    // nor the red start picture).
    const QImage frame = w.m_DisplayWidget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    int surface = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb pixel = frame.pixel(x, y);
            const bool grey = std::abs(qRed(pixel) - 77) <= 2 && std::abs(qGreen(pixel) - 77) <= 2;
            const bool red = qRed(pixel) > 200 && qGreen(pixel) < 50;
            if (qGray(pixel) > 20 && !grey && !red) ++surface;
        }
    }
    EXPECT_GT(surface, frame.width() * frame.height() / 100);
}
