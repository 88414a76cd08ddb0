// The introduction window with its two boards, the card pictures with rounded
// corners, the rounded label, and the launcher's start dock.
#include <gtest/gtest.h>

#include <QColor>
#include <QDockWidget>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPixmap>
#include <QScrollArea>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneGUI/Main/DataPresentDockWidget.h"
#include "MorvaneGUI/Main/DisplayBoard.h"
#include "MorvaneGUI/Main/DomainAndAuthorBoard.h"
#include "MorvaneGUI/Main/MorvaneBoard.h"
#include "MorvaneGUI/Main/RoundedLabel.h"
#include "MorvaneGUI/Utility/DataTreeWidget.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "support/LogCapture.h"
#include "support/WindowTestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::InTempWorkingFolder;

namespace {

// A picture of the given size, opaque red, written as PNG.
void writePicture(const std::filesystem::path& path, int width, int height) {
    // QImage::save does not create folders, so the nested Resources paths the tests pass need
    // their parent folders made first.
    std::filesystem::create_directories(path.parent_path());
    // An opaque ARGB32 image lets the rounding tests tell cut corners (alpha 0) from kept pixels
    // (alpha 255).
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(200, 20, 20, 255));
    // A failed ASSERT here returns only from this helper; the calling test goes on and fails later
    // on the missing picture.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
}

std::vector<QLabel*> labelsOf(const QGroupBox& board) {
    // Only labels placed directly in the group box are taken, and the tests index them by
    // position, so the order of this list matters to every caller.
    const QList<QLabel*> labels = board.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return std::vector<QLabel*>(labels.begin(), labels.end());
}

}  // namespace

TEST(DisplayBoard, ScrollablePageWithBothBoards) {
    // The working folder has no Resources here, so the boards are built without picture or
    // style-sheet files.
    InTempWorkingFolder folder(false);
    DisplayBoard board(nullptr);
    EXPECT_EQ(board.windowTitle().toStdString(), "A Brief Introduction about Morvane");
    EXPECT_EQ(board.minimumSize(), QSize(1000, 700));
    EXPECT_TRUE(board.isWindow());
    ASSERT_NE(board.m_ScrollArea, nullptr);
    EXPECT_TRUE(board.m_ScrollArea->widgetResizable());
    EXPECT_EQ(board.m_ScrollArea->minimumWidth(), 300);

    const QWidget* content = board.m_ScrollArea->widget();
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->autoFillBackground());
    // All three colour groups are checked so the dark page stays dark when the window is inactive
    // or disabled, not only when active.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(content->palette().color(group, QPalette::Window), QColor("#353535")) << group;
    }
    // The Morvane board above the domain board.
    ASSERT_EQ(board.m_MorvaneBoard->parentWidget(), content);
    ASSERT_EQ(board.m_DomainAndAuthorBoard->parentWidget(), content);
    // A lower layout index means the Morvane board comes first on the page.
    EXPECT_LT(content->layout()->indexOf(board.m_MorvaneBoard),
              content->layout()->indexOf(board.m_DomainAndAuthorBoard));
    EXPECT_EQ(board.m_MorvaneBoard->title().toStdString(), "Morvane - Medical Visualizer");
    EXPECT_EQ(board.m_DomainAndAuthorBoard->title().toStdString(), "Domains and Managers");
    for (const QGroupBox* b : std::vector<const QGroupBox*>{board.m_MorvaneBoard, board.m_DomainAndAuthorBoard}) {
        EXPECT_EQ(b->font().pointSize(), 24);
    }
}

// Both boards take their look from the one style sheet, when it is there.
TEST(DisplayBoard, BoardsShareTheirStyleSheetWhenItExists) {
    InTempWorkingFolder folder(false);
    {
        // These boards are built and destroyed before the sheet file exists, covering the case
        // where no style sheet is found.
        MorvaneBoard morvane;
        DomainAndAuthorBoard domains;
        EXPECT_EQ(morvane.styleSheet(), QString());
        EXPECT_EQ(domains.styleSheet(), QString());
    }
    std::filesystem::create_directories(folder.path() / "Resources" / "QSS");
    const std::string sheet = "QGroupBox { color: #C1C1C1; }\n";
    MorvaneTest::WriteFile((folder.path() / "Resources" / "QSS" / "DomainAndAuthorBoard.qss").string(), sheet);
    MorvaneBoard morvane;
    DomainAndAuthorBoard domains;
    EXPECT_EQ(morvane.styleSheet().toStdString(), sheet);
    EXPECT_EQ(domains.styleSheet().toStdString(), sheet);
}

TEST(DisplayBoard, MorvaneBoardHoldsTheIntroductionAndSixSections) {
    MorvaneBoard board;
    const std::vector<QLabel*> labels = labelsOf(board);
    // One introduction label plus the six section labels listed in firstItems.
    ASSERT_EQ(labels.size(), 7u);
    EXPECT_EQ(labels[0]->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(labels[0]->text().contains("Morvane"));
    const char* const firstItems[] = {"  [Realistic Volumetric Visualization]", "  [Volume Data]",
                                      "  [Volumetric-Mesh Path Tracing Renderer - Series]",
                                      "  [Multidimensional Continuous Linear Attribute Transfer Function(CLTF) - Series]",
                                      "  [Medical image data denoising]", "  [Opacity volume to Mask volume]"};
    for (size_t i = 1; i < labels.size(); ++i) {
        // Only the horizontal bits are compared, so a vertical alignment flag set alongside
        // AlignLeft still passes.
        EXPECT_EQ(labels[i]->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft) << i;
        // Label 0 is the introduction, so section label i matches firstItems[i - 1].
        EXPECT_TRUE(labels[i]->text().contains(firstItems[i - 1])) << labels[i]->text().toStdString();
    }
}

// Eight cards, each a picture (rounded, fitted in 400 x 300) beside its text;
// a card without its picture file keeps an empty picture label.
TEST(DisplayBoard, DomainCardsShowTheirPicturesWhenPresent) {
    InTempWorkingFolder folder(false);
    // Only card 1's picture exists; at 800 x 400 it is scaled by 0.5 to fit 400 x 300, giving 400
    // x 200.
    writePicture(folder.path() / "Resources" / "DisplayImages" / "NeuralRendering.png", 800, 400);
    DomainAndAuthorBoard board;
    const std::vector<QLabel*> labels = labelsOf(board);
    ASSERT_EQ(labels.size(), 16u);
    for (size_t card = 0; card < 8; ++card) {
        const QLabel* picture = labels[2 * card];
        const QLabel* text = labels[2 * card + 1];
        EXPECT_EQ(picture->minimumSize(), QSize(430, 260)) << card;
        EXPECT_EQ(picture->alignment(), Qt::AlignCenter) << card;
        EXPECT_EQ(text->alignment(), Qt::AlignCenter) << card;
        EXPECT_TRUE(text->text().contains("[Morvane]")) << card;
        // Every card except card 1 keeps a null pixmap because its file is absent.
        EXPECT_EQ(picture->pixmap().isNull(), card != 1) << card;
    }
    EXPECT_TRUE(labels[3]->text().contains("Neural Rendering"));
    EXPECT_EQ(labels[2]->pixmap().size(), QSize(400, 200));
}

TEST(DisplayBoard, CardPictureIsRoundedAndFittedWithinItsBox) {
    InTempWorkingFolder folder(false);
    struct Case {
        int width, height;
        QSize shown;
    };
    // 800 x 400 is width-bound (scale 0.5, 400 x 200); 300 x 600 is height-bound (scale 0.5, 150 x
    // 300); 400 x 300 already fits and keeps its size.
    const Case cases[] = {{800, 400, {400, 200}}, {300, 600, {150, 300}}, {400, 300, {400, 300}}};
    for (const Case& c : cases) {
        // The file name carries only the width, which differs in each case, so no case overwrites
        // another's picture.
        const std::filesystem::path path = folder.path() / ("card" + std::to_string(c.width) + ".png");
        writePicture(path, c.width, c.height);
        const QImage shown = DomainAndAuthorBoard::cardPicture(QString::fromStdString(path.string())).toImage();
        ASSERT_EQ(shown.size(), c.shown) << c.width << "x" << c.height;
        // Corners cut away, the middle and the edge centres kept.
        for (const QPoint corner : {QPoint(0, 0), QPoint(shown.width() - 1, 0), QPoint(0, shown.height() - 1),
                                    QPoint(shown.width() - 1, shown.height() - 1)}) {
            EXPECT_EQ(qAlpha(shown.pixel(corner)), 0) << c.width << " corner " << corner.x() << "," << corner.y();
        }
        // The edge centres stay opaque, showing that the rounding removes only the corners and
        // does not inset the whole outline.
        for (const QPoint inside : {QPoint(shown.width() / 2, shown.height() / 2), QPoint(shown.width() / 2, 0),
                                    QPoint(0, shown.height() / 2)}) {
            EXPECT_EQ(qAlpha(shown.pixel(inside)), 255) << c.width << " at " << inside.x() << "," << inside.y();
        }
    }
    // A file that does not exist yields a null pixmap rather than an error.
    EXPECT_TRUE(DomainAndAuthorBoard::cardPicture(QString::fromStdString((folder.path() / "none.png").string()))
                    .isNull());
}

TEST(RoundedLabel, MaskFollowsTheRoundedOutlineAtEveryPaint) {
    RoundedLabel label;
    EXPECT_TRUE(label.testAttribute(Qt::WA_TranslucentBackground));
    label.resize(100, 60);
    // The mask is checked only after the label is shown, exposed and repainted, since the test
    // expects it to be set while painting.
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    label.repaint();
    QRegion mask = label.mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(99, 59)));
    EXPECT_TRUE(mask.contains(QPoint(50, 30)));
    EXPECT_TRUE(mask.contains(QPoint(50, 0)));
    // At a width of 100 the point x = 150 lies outside the label, so it is outside the mask.
    EXPECT_FALSE(mask.contains(QPoint(150, 30)));

    // After the resize a new paint must rebuild the mask; a mask left from the 100-wide label
    // would still exclude x = 150.
    label.resize(200, 60);
    label.repaint();
    mask = label.mask();
    EXPECT_TRUE(mask.contains(QPoint(150, 30)));
    // The new top-right corner is cut, so the outline follows the current width rather than the
    // old one.
    EXPECT_FALSE(mask.contains(QPoint(199, 0)));
}

TEST(DataPresentDockWidget, ShowsWhatGuiStatusPublishes) {
    DataPresentDockWidget dock;
    EXPECT_EQ(dock.windowTitle().toStdString(), "Data Present");
    EXPECT_EQ(dock.minimumWidth(), 400);
    EXPECT_EQ(dock.features(),
              QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // The frame is the dock's only content widget, and the data tree sits inside it.
    EXPECT_EQ(dock.widget(), dock.m_Frame);
    // The memory report of its construction is already there.
    ASSERT_GE(dock.m_DataTree->topLevelItemCount(), 1);
    EXPECT_EQ(dock.m_DataTree->topLevelItem(0)->text(0).toStdString(), "CPU Memory Use");

    // The tree is checked straight after the emit, with no event loop run between them, so the
    // update has to happen within the signal call itself.
    emit g_GuiStatus.setDataChanged("Launcher", "Example", "1", "x");
    // The match is recursive because each row sits under a group item named by the first argument,
    // here "Launcher".
    const QList<QTreeWidgetItem*> rows = dock.m_DataTree->findItems("Example", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->text(1).toStdString(), "1");
    EXPECT_EQ(rows[0]->parent()->text(0).toStdString(), "Launcher");
}
