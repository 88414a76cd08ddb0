// The HDR-image window: its parts and style sheets, the status dock's feed, and
// controls that change nothing.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QPushButton>
#include <QTreeWidgetItem>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/Tool_HdrImage/DisplayHDRImageWidget.h"
#include "MorvaneGUI/Tool_HdrImage/HdrImageProcessMainWindow.h"
#include "MorvaneGUI/Tool_HdrImage/HdrPresentDockWidget.h"
#include "MorvaneGUI/Tool_HdrImage/ProcessHDRImageDockWidget.h"
#include "MorvaneGUI/Utility/DataTreeWidget.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/ControlListing.h"
#include "support/LogCapture.h"
#include "support/MessageBoxRecorder.h"
#include "support/PanelTestSupport.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
namespace fs = std::filesystem;

// The named sheets are made available for the window to load, and each part's style sheet must
// equal its sheet's text.
TEST(HdrImageProcessMainWindow, HoldsTheViewBetweenItsDocksEachWithItsStyleSheet) {
    MorvaneTest::StyleSheetFolder sheets{"DisplayMainWindow", "DisplayWindow", "ProcessHDRImageDockWidget",
                                         "QPushButtonInProcessVolumeDockWidget", "DataPresentDock"};
    HdrImageProcessMainWindow window;
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_EQ(window.minimumSize(), QSize(350, 200));
    EXPECT_EQ(window.m_DisplayWidget->parentWidget(), window.m_CentralWidget);
    // Process controls go on the left and status on the right. Both docks can only be moved, since
    // features must equal exactly DockWidgetMovable.
    EXPECT_EQ(window.dockWidgetArea(window.m_ProcessDock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(window.m_PresentDock), Qt::RightDockWidgetArea);
    for (QDockWidget* dock : std::vector<QDockWidget*>{window.m_ProcessDock, window.m_PresentDock}) {
        EXPECT_EQ(dock->features(), QDockWidget::DockWidgetMovable) << dock->windowTitle().toStdString();
    }
    EXPECT_EQ(window.m_ProcessDock->windowTitle(), QStringLiteral("Process HDR Image"));
    EXPECT_EQ(window.m_PresentDock->windowTitle(), QStringLiteral("HDR image Present"));

    const ProcessHDRImageDockWidget& dock = *window.m_ProcessDock;
    std::vector<std::string> lines;
    // The listing gives headings after ==, buttons in brackets, path fields with their quoted
    // text, and the exposure setter's range, step and value.
    MorvaneTest::ListControls(dock.m_Layout, lines);
    const std::vector<std::string> expected = {
        "== Input Paths", "Input Dir ''", "[Read (.exr) images]", "[Read (.hdr) images]", "Input File Path ''",
        "[Read Single Image]",
        "== Process", "exposure 0..1 step 0.01 = 0.75",
        "== Output Paths", "Output Dir ''", "[Write To Png]", "[All Write To Pngs]",
    };
    EXPECT_EQ(lines, expected);
    // The setter's stored value matches the 0.75 shown in the listing.
    EXPECT_FLOAT_EQ(dock.m_ExposureSetter->m_Value, 0.75f);

    struct Case {
        const char* part;
        const QWidget* widget;
        const char* sheet;
    };
    // Both listed buttons share one sheet; the window, the view, the controls and the status dock
    // each have their own.
    const Case cases[] = {
        {"window", &window, "DisplayMainWindow"},
        {"view", window.m_DisplayWidget, "DisplayWindow"},
        {"controls", &dock, "ProcessHDRImageDockWidget"},
        {"status", window.m_PresentDock, "DataPresentDock"},
        {"Read (.exr) images", dock.m_ReadExrButton, "QPushButtonInProcessVolumeDockWidget"},
        {"All Write To Pngs", dock.m_WriteAllPngsButton, "QPushButtonInProcessVolumeDockWidget"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.widget->styleSheet().toStdString(), MorvaneTest::StyleSheetText(c.sheet)) << c.part;
    }

    // The status dock shows what the HDR status object reports.
    emit g_HdrProcessStatus.setDataChanged(QStringLiteral("HDR Image"), QStringLiteral("Width"),
                                           QStringLiteral("1024"));
    // The signal comes from the HDR status object, not the shell's. The tree is read right after
    // the emit, so the update must arrive synchronously.
    const DataTreeWidget& tree = *window.m_PresentDock->m_DataTree;
    // One group with one row, whose value is in column 1.
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    ASSERT_EQ(tree.topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->child(0)->text(1), QStringLiteral("1024"));
}

TEST(HdrImageProcessMainWindow, ItsButtonsAndExposureChangeNothing) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir dir;
    MorvaneTest::ScopedWorkingDirectory cwd(dir.path());
    // A real .hdr file in the working folder and filled-in paths rule out a refusal for missing
    // input as the reason nothing happens.
    fs::copy_file(MorvaneTest::SharedData("envmaps/venice_sunset_1k.hdr"), dir.file("sky.hdr"));
    MorvaneTest::BoxRecorder recorder;
    HdrImageProcessMainWindow window;
    ProcessHDRImageDockWidget& dock = *window.m_ProcessDock;
    const DisplayHDRImageWidget& view = *window.m_DisplayWidget;
    // Snapshot of the view's zoom, shown pixmap and scene rect, compared again after the clicks.
    const QTransform zoom = view.transform();
    const qint64 picture = view.picture().cacheKey();
    const QRectF sceneRect = view.sceneRect();

    dock.m_InputDirSetter->m_LineEdit.setText(QString::fromStdString(dir.path().string()));
    dock.m_InputFileSetter->m_LineEdit.setText(QString::fromStdString(dir.file("sky.hdr")));
    dock.m_OutputDirSetter->m_LineEdit.setText(QString::fromStdString(dir.file("out")));
    // Every button is clicked once and the exposure is moved from 0.75 to 0.2, all inside one log
    // capture.
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] {
        for (QPushButton* button : {dock.m_ReadExrButton, dock.m_ReadHdrButton, dock.m_ReadSingleButton,
                                    dock.m_WritePngButton, dock.m_WriteAllPngsButton}) {
            button->click();
        }
        dock.m_ExposureSetter->setValue(0.2f);
    });
    // No log line and no message box, so the controls did not even refuse.
    EXPECT_TRUE(log.text.empty()) << log.text;
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(view.transform(), zoom);
    EXPECT_EQ(view.picture().cacheKey(), picture);
    EXPECT_EQ(view.sceneRect(), sceneRect);
    EXPECT_EQ(window.m_PresentDock->m_DataTree->topLevelItemCount(), 0);
    std::vector<std::string> files;
    // Only the copied file may be left, so neither the out folder nor any PNG was written.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"sky.hdr"});
}
