// The data tree: how reports become rows (keys, order, groups, clearing, icons),
// and the data-present dock body that feeds it from a status object, also from
// another thread.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <string>
#include <thread>
#include <vector>

#include "MorvaneGUI/Utility/DataPresentDock.h"
#include "MorvaneGUI/Utility/DataTreeWidget.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;

namespace {

// The rows as "name|value|unit", two blanks of indent per level, "+" after an
// expanded row.
void dumpRow(const QTreeWidgetItem* row, int depth, std::vector<std::string>& out) {
    out.push_back(std::string(2 * depth, ' ') +
                  (row->text(0) + "|" + row->text(1) + "|" + row->text(2)).toStdString() +
                  (row->isExpanded() ? "+" : ""));
    // Children are visited right after their parent, depth first. The dump therefore lists each
    // group directly followed by its rows in tree order, which is the order the case tables spell
    // out.
    for (int i = 0; i < row->childCount(); ++i) dumpRow(row->child(i), depth + 1, out);
}

// Walks the top-level rows in order, so the comparison checks the order of the groups as well as
// the order of the rows inside each group.
std::vector<std::string> dump(const QTreeWidget& tree) {
    std::vector<std::string> out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) dumpRow(tree.topLevelItem(i), 0, out);
    return out;
}

// Runs the test with a temporary working directory (the tree reads "Icons/" and
// the docks "Resources/qss/" relative to it).
class WorkingDirectory {
public:
    // Saves the current directory before switching, so the destructor can restore it when the
    // scope ends. That also happens when an ASSERT returns early, so later tests in the same
    // process keep their original working directory.
    explicit WorkingDirectory(const std::filesystem::path& dir) : m_Previous(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(dir.string()));
    }
    ~WorkingDirectory() { QDir::setCurrent(m_Previous); }

private:
    QString m_Previous;
};

// Renders the icon at 8x8 and samples the centre pixel. The test icons are solid 8x8 fills, so
// that pixel is the fill colour.
QRgb iconColour(const QTreeWidgetItem* row) {
    return row->icon(0).pixmap(8, 8).toImage().pixel(4, 4);
}

}  // namespace

// Table-driven. Each case feeds its reports in order to a fresh tree, with a null group standing
// for a Clear() call, and then compares the whole dump.
TEST(DataTreeWidget, ReportsBecomeRows) {
    struct Report {
        const char* group;  // nullptr: Clear()
        const char* name;
        const char* value;
        const char* unit;
    };
    struct Case {
        const char* name;
        std::vector<Report> reports;
        std::vector<std::string> rows;
    };
    // In the filed-under case, group "Volume" matches the earlier report row "Volume" under
    // Status. Resolution becomes its child at depth 2, and that row is expanded, giving "
    // Resolution|512,512,245|" below "  Volume|x|+".
    const Case cases[] = {
        {"same group and name update value and unit",
         {{"Status", "Current SPP", "1", "a"}, {"Status", "Current SPP", "2", "b"}},
         {"Status||+", "  Current SPP|2|b"}},
        {"new names go to the end of their group, new groups after the others",
         {{"Performance", "ms", "1", "ms"}, {"Status", "spp", "1", ""}, {"Performance", "fps", "9", "fps"}},
         {"Performance||+", "  ms|1|ms", "  fps|9|fps", "Status||+", "  spp|1|"}},
        {"letter case makes another group",
         {{"Volume", "Type", "Intensity", ""}, {"volume", "Type", "Intensity/Mask1", ""}},
         {"Volume||+", "  Type|Intensity|", "volume||+", "  Type|Intensity/Mask1|"}},
        {"names compare with letter case",
         {{"Volume", "Type", "1", ""}, {"Volume", "type", "2", ""}},
         {"Volume||+", "  Type|1|", "  type|2|"}},
        {"a group named like an earlier report row is filed under that row",
         {{"Status", "Volume", "x", ""}, {"Volume", "Resolution", "512,512,245", ""}},
         {"Status||+", "  Volume|x|+", "    Resolution|512,512,245|"}},
        {"a group row earlier in the tree wins over a later report row",
         {{"Volume", "Type", "1", ""}, {"Status", "Volume", "x", ""}, {"Volume", "Range", "2", ""}},
         {"Volume||+", "  Type|1|", "  Range|2|", "Status||+", "  Volume|x|"}},
        {"after Clear the next report recreates its group",
         {{"Volume", "Type", "1", ""}, {"Status", "spp", "1", ""}, {nullptr, nullptr, nullptr, nullptr}, {"Status", "spp", "2", ""}},
         {"Status||+", "  spp|2|"}},
    };
    // A new tree per case, so rows from one case never leak into the next.
    for (const Case& c : cases) {
        DataTreeWidget tree;
        for (const Report& r : c.reports) {
            if (r.group == nullptr) {
                tree.Clear();
            } else {
                // The empty fifth argument names no icon.
                tree.dataChanged(r.group, r.name, r.value, r.unit, QString());
            }
        }
        EXPECT_EQ(dump(tree), c.rows) << c.name;
    }
}

TEST(DataTreeWidget, ColumnsAndHeader) {
    DataTreeWidget tree;
    ASSERT_EQ(tree.columnCount(), 3);
    const QTreeWidgetItem* header = tree.headerItem();
    EXPECT_EQ(QStringList({header->text(0), header->text(1), header->text(2)}),
              QStringList({"Property", "Value", "Unit"}));
    EXPECT_EQ(tree.toolTip(), "Statistics");
    EXPECT_EQ(tree.columnWidth(0), 200);
}

// A row keeps the icon of its first report; reports naming no existing icon file
// (and group rows, which name none) show no icon and report nothing.
TEST(DataTreeWidget, RowsKeepTheirFirstIcon) {
    // The tree looks for icons under "Icons/" relative to the working directory, so a temporary
    // directory gets two solid 8x8 PNGs, one red and one blue.
    MorvaneTest::TempDir dir;
    const WorkingDirectory cwd(dir.path());
    ASSERT_TRUE(QDir().mkpath("Icons"));
    for (const auto& [name, colour] : {std::pair{"red", Qt::red}, std::pair{"blue", Qt::blue}}) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(QColor(colour));
        ASSERT_TRUE(image.save(QString("Icons/") + name + ".png"));
    }

    DataTreeWidget tree;
    tree.dataChanged("Status", "spp", "1", "", "red");
    // Same group and name as the previous report, so this updates the existing row's value. The
    // row still shows the red icon from its first report.
    tree.dataChanged("Status", "spp", "2", "", "blue");
    // Names a file that does not exist, so the new row gets a null icon.
    tree.dataChanged("Status", "time", "3", "", "missing");

    const QTreeWidgetItem* group = tree.topLevelItem(0);
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_TRUE(group->icon(0).isNull());
    // The value shows "2" from the second report while the icon below stays red.
    EXPECT_EQ(group->child(0)->text(1), "2");
    EXPECT_EQ(iconColour(group->child(0)), QColor(Qt::red).rgb());
    EXPECT_TRUE(group->child(1)->icon(0).isNull());
}

// The temporary directory has no Icons folder, so neither the group row nor the report row can get
// an icon.
TEST(DataTreeWidget, NoIconFolderNoIcons) {
    MorvaneTest::TempDir dir;
    const WorkingDirectory cwd(dir.path());
    DataTreeWidget tree;
    tree.dataChanged("CPU Memory Use", "WorkingSetSize", "1", "MB", "memory");
    EXPECT_TRUE(tree.topLevelItem(0)->icon(0).isNull());
    EXPECT_TRUE(tree.topLevelItem(0)->child(0)->icon(0).isNull());
}

TEST(DataTreeWidget, StyleSheetFilesAreLatin1AndOptional) {
    MorvaneTest::TempDir dir;
    // A file that does not exist yields an empty string.
    EXPECT_TRUE(readStyleSheet(QString::fromStdString(dir.file("missing.qss"))).isEmpty());
    // The file holds the single byte \xe9. Read as Latin-1, it must come back as the character
    // whose UTF-8 form is the two bytes in the expected string.
    MorvaneTest::WriteFile(dir.file("a.qss"), "QLabel { font-family: \"Caf\xe9\"; }");
    EXPECT_EQ(readStyleSheet(QString::fromStdString(dir.file("a.qss"))),
              QString::fromUtf8("QLabel { font-family: \"Caf\xc3\xa9\"; }"));
}

// Reports emitted on another thread (the render loop) arrive queued on the GUI
// thread, the three-string form with an empty unit.
TEST(DataPresentDock, FeedsTheTreeQueuedFromAnotherThread) {
    MorvaneTest::TempDir dir;
    const WorkingDirectory cwd(dir.path());
    // The dock reads its style sheet from "Resources/qss/" relative to the working directory. The
    // written file must become the dock's styleSheet unchanged.
    ASSERT_TRUE(QDir().mkpath("Resources/qss"));
    MorvaneTest::WriteFile(dir.file("Resources/qss/DataPresentDock.qss"), "QDockWidget { color: red; }");

    RenderingStatus status;
    QDockWidget dock;
    // Builds the frame, layout and tree into the dock and connects the status object's reports to
    // the tree.
    const DataPresentParts parts = buildDataPresentDock(&dock, "Data Present", &status);
    EXPECT_EQ(dock.windowTitle(), "Data Present");
    EXPECT_EQ(dock.styleSheet(), "QDockWidget { color: red; }");
    EXPECT_EQ(dock.widget(), parts.frame);
    EXPECT_EQ(parts.frame->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(parts.tree->parentWidget(), parts.frame);
    EXPECT_EQ(parts.frame->layout(), static_cast<QLayout*>(parts.layout));

    // Emitting from a std::thread makes the delivery to the tree queued. So right after join the
    // tree must still be empty.
    std::thread renderer([&] {
        // The three-string signal, which arrives with an empty unit column.
        emit status.setDataChanged("Status", "Current SPP", "1");
        emit status.setDataChanged("Performance", "Render one frame(ms)", "12", "ms");
    });
    renderer.join();
    EXPECT_EQ(parts.tree->topLevelItemCount(), 0) << "delivered on the emitting thread";
    // Runs the queued calls in the order they were emitted, so Status comes before Performance.
    QCoreApplication::processEvents();
    EXPECT_EQ(dump(*parts.tree),
              (std::vector<std::string>{"Status||+", "  Current SPP|1|", "Performance||+",
                                        "  Render one frame(ms)|12|ms"}));
}

// Two docks with separate status objects stay independent: Clear on the volume status empties only
// its own tree. Emitting on the test thread delivers at once, so no processEvents is needed here.
TEST(DataPresentDock, VolumeToolStatusAlsoClearsTheTree) {
    VolumeProcessStatus volumeStatus;
    GuiStatus guiStatus;
    QDockWidget volumeDock, launcherDock;
    const DataPresentParts volume = buildDataPresentDock(&volumeDock, "VolumeData Present", &volumeStatus);
    const DataPresentParts launcher = buildDataPresentDock(&launcherDock, "Data Present", &guiStatus);

    emit volumeStatus.setDataChanged("Volume", "Resolution", "4,4,3");
    emit guiStatus.setDataChanged("CPU Memory Use", "WorkingSetSize", "1", "MB");
    emit volumeStatus.Clear();
    EXPECT_EQ(volume.tree->topLevelItemCount(), 0);
    EXPECT_EQ(launcher.tree->topLevelItemCount(), 1);
    // After the clear, the next report recreates its group from nothing.
    emit volumeStatus.setDataChanged("Volume", "Resolution", "8,8,8");
    EXPECT_EQ(dump(*volume.tree), (std::vector<std::string>{"Volume||+", "  Resolution|8,8,8|"}));
}
