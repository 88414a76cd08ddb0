// The mesh-optimisation window: its parts and style sheets, and controls that do
// nothing whatever their paths hold. (The close question, the life cycle and the
// view run on a display: the view is an OpenGL widget.)
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QPushButton>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/Tool_MeshOptimization/DisplayMeshOptimizationWidget.h"
#include "MorvaneGUI/Tool_MeshOptimization/MeshOptimizationDockWidget.h"
#include "MorvaneGUI/Tool_MeshOptimization/MeshOptimizationMainWindow.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/ControlListing.h"
#include "support/LogCapture.h"
#include "support/MessageBoxRecorder.h"
#include "support/PanelTestSupport.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
namespace fs = std::filesystem;

// Only the four sheets named here are provided; the loop at the end compares each part's style
// sheet with the text of one of them.
TEST(MeshOptimizationMainWindow, HoldsTheViewAndTheDockEachWithItsStyleSheet) {
    MorvaneTest::StyleSheetFolder sheets{"DisplayMainWindow", "DisplayWindow", "ProcessVolumeDockWidget",
                                         "QPushButtonInProcessVolumeDockWidget"};
    QWidget someParent;
    // A parent is passed in, yet the window is expected to report none, so it stands as a
    // top-level window.
    MeshOptimizationMainWindow window(&someParent);
    EXPECT_EQ(window.parent(), nullptr);
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_EQ(window.minimumSize(), QSize(350, 200));
    // The view is not itself the central widget but a child of m_CentralWidget.
    EXPECT_EQ(window.m_DisplayWidget->parentWidget(), window.m_CentralWidget);
    EXPECT_EQ(window.dockWidgetArea(window.m_Dock), Qt::LeftDockWidgetArea);

    const MeshOptimizationDockWidget& dock = *window.m_Dock;
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Mesh Optimization"));
    // Only movable: the dock is expected to be neither closable nor floatable.
    EXPECT_EQ(dock.features(), QDockWidget::DockWidgetMovable);
    std::vector<std::string> lines;
    // Going by the expected lines, ListControls writes a group title as '== title', a field as its
    // label with its text in quotes, and a button in brackets.
    MorvaneTest::ListControls(dock.m_Parts.layout, lines);
    const std::vector<std::string> expected = {
        "== Input Paths",  "Input File Path ''",          "[Read Model]",
        "== Output Paths", "Output Dir 'Save/MeshData'", "Output File Path 'sample'",
        "[Write to OBJs]",
    };
    EXPECT_EQ(lines, expected);

    // The part name only labels a failing comparison.
    struct Case {
        const char* part;
        const QWidget* widget;
        const char* sheet;
    };
    const Case cases[] = {
        {"window", &window, "DisplayMainWindow"},
        {"view", window.m_DisplayWidget, "DisplayWindow"},
        {"dock", &dock, "ProcessVolumeDockWidget"},
        {"Read Model", dock.m_Parts.readButton, "QPushButtonInProcessVolumeDockWidget"},
        {"Write to OBJs", dock.m_WriteObjsButton, "QPushButtonInProcessVolumeDockWidget"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.widget->styleSheet().toStdString(), MorvaneTest::StyleSheetText(c.sheet)) << c.part;
    }
}

TEST(MeshOptimizationMainWindow, ItsButtonsDoNothing) {
    MorvaneTest::TempDir dir;
    // The working directory moves into the temporary folder, so a relative default output folder
    // such as Save/MeshData would appear there and be seen by the listing below.
    MorvaneTest::ScopedWorkingDirectory cwd(dir.path());
    MorvaneTest::WriteFile(dir.file("triangle.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    MorvaneTest::BoxRecorder recorder;
    MeshOptimizationMainWindow window;
    MeshOptimizationDockWidget& dock = *window.m_Dock;
    int picturesSent = 0;
    // Counts every picture the dock sends to the view; it must stay zero.
    QObject::connect(&dock, &MeshOptimizationDockWidget::setDisplayImage, [&] { ++picturesSent; });

    dock.m_Parts.inputFile->m_LineEdit.setText(QString::fromStdString(dir.file("triangle.obj")));
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] {
        // Two rounds, so that a click finding files left by the first round is also tried.
        for (int round = 0; round < 2; ++round) {
            dock.m_Parts.readButton->click();
            dock.m_WriteObjsButton->click();
        }
    });
    EXPECT_TRUE(log.text.empty()) << log.text;
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(picturesSent, 0);
    std::vector<std::string> files;
    // Only the input file may remain: no mesh files and no Save folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"triangle.obj"});
    // The view's half extent is expected to be 0.8 after the clicks, so nothing read was framed in
    // it.
    EXPECT_EQ(window.m_DisplayWidget->halfExtent(), 0.8f);
}
