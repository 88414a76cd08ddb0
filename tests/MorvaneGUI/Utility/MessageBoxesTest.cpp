/*
 * Checks the four message-box kinds and the warning-notifier hook. A table of factories builds
 * each box with a null parent, then compares its title, text, standard buttons, default button,
 * minimum size and parent. A zero-delay timer presses Return in the modal box once `exec` starts
 * its loop, so each box must answer its default. Swapping notifiers checks that
 * `setWarningNotifier` returns the one it replaces.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/WarningNotifier.h"

using namespace MorvaneGUI;

namespace {

// One table row: a factory, so each box is built fresh inside the loop, and the buttons and
// default button that box must carry.
struct BoxCase {
    const char* name;
    std::function<std::unique_ptr<QMessageBox>()> make;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

}  // namespace

TEST(MessageBoxes, TitleTextButtonsAndSize) {
    const BoxCase cases[] = {
        {"error", [] { return std::make_unique<ErrorMessageBox>(nullptr, "Save Error", "Failed."); }, QMessageBox::Ok,
         QMessageBox::Ok},
        {"info", [] { return std::make_unique<InfoMessageBox>(nullptr, "Save Error", "Failed."); }, QMessageBox::Ok,
         QMessageBox::Ok},
        {"warning", [] { return std::make_unique<WarningMessageBox>(nullptr, "Save Error", "Failed."); },
         QMessageBox::Ok, QMessageBox::Ok},
        {"select", [] { return std::make_unique<SelectMessageBox>(nullptr, "Save Error", "Failed."); },
         QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
    };
    QWidget parent;
    for (const BoxCase& c : cases) {
        const auto box = c.make();
        EXPECT_EQ(box->windowTitle(), "Save Error") << c.name;
        EXPECT_EQ(box->text(), "Failed.") << c.name;
        EXPECT_EQ(box->standardButtons(), c.buttons) << c.name;
        ASSERT_NE(box->defaultButton(), nullptr) << c.name;
        EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton) << c.name;
        EXPECT_EQ(box->minimumSize(), QSize(300, 200)) << c.name;
        EXPECT_EQ(box->parent(), nullptr) << c.name;
    }
    // The parent is not used.
    WarningMessageBox withParent(&parent, "t", "x");
    // The constructor is given a real parent, yet the box is expected to report none.
    EXPECT_EQ(withParent.parent(), nullptr);
}

TEST(MessageBoxes, ReturnRightAfterOpeningAnswersTheDefault) {
    // The test runs from a folder without the pictures: the boxes open all the same.
    auto pressReturn = [] {
        // The timer is queued before `exec`. With a zero delay it fires only once the modal loop
        // runs, when the box is the active modal widget. Return then picks the default button: No
        // for the select box, Ok for the warning.
        QTimer::singleShot(0, [] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, Qt::Key_Return);
        });
    };
    pressReturn();
    SelectMessageBox select(nullptr, "Question", "Go on?");
    EXPECT_EQ(select.exec(), QMessageBox::No);
    pressReturn();
    WarningMessageBox warning(nullptr, "Warning", "Careful.");
    EXPECT_EQ(warning.exec(), QMessageBox::Ok);
}

TEST(WarningNotifier, RecorderReplacesTheDialogAndCanBeRemoved) {
    std::vector<QString> seen;
    // `setWarningNotifier` returns the notifier it displaces; keeping it lets the test put it back
    // so later code gets the usual dialog again.
    WarningNotifier previous = setWarningNotifier([&](const QString& title, const QString& text) {
        seen.push_back(title + "|" + text);
    });
    notifyWarning("Warning", "one");
    // Restoring the old notifier hands back the recorder that was installed, so calling `mine`
    // still appends to `seen`.
    WarningNotifier mine = setWarningNotifier(previous);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Warning|one");
    // The returned notifier is the one that was installed.
    mine("Warning", "two");
    EXPECT_EQ(seen.size(), 2u);
}
