#pragma once
// Helpers of the launcher tests: a launcher built in a temporary working folder
// (which sees the repository's Resources/ unless told otherwise), the entries of
// its menus and tool bars as texts, the dialogs its actions run answered by the
// test, and the windows it holds.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QToolBar>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneGUI/Main/InitialMainWindow.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

namespace MorvaneTest {

// The entries of a menu or tool bar: action texts, "---" for a separator and
// "<title>>" for a sub-menu.
inline std::vector<std::string> Entries(const QWidget* bar) {
    std::vector<std::string> entries;
    for (const QAction* action : bar->actions()) {
        if (action->isSeparator()) {
            entries.emplace_back("---");
        } else if (action->menu() != nullptr) {
            entries.push_back(action->text().toStdString() + ">");
        } else {
            entries.push_back(action->text().toStdString());
        }
    }
    return entries;
}

// Lets deferred deletions run (the launcher and its windows release that way).
inline void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The shape of the application's override cursor, -1 when none is set.
inline int OverrideCursorShape() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor == nullptr ? -1 : static_cast<int>(cursor->shape());
}

// One file-open question an action asked.
struct AskedFile {
    std::string caption;
    std::string directory;
    std::string filter;
};

// While alive, every dialog run through execDialog is handed to `onDialog`
// (answering No to questions by default) and every file-open question is
// answered with `nextFile` (empty: cancelled); the questions are recorded.
class LauncherDialogs {
public:
    LauncherDialogs() {
        MorvaneGUI::DialogHooks hooks;
        hooks.exec = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                boxes.push_back(std::string(box->metaObject()->className()) + " " + box->windowTitle().toStdString() +
                                ": " + box->text().toStdString());
                boxCursors.push_back(OverrideCursorShape());
                return static_cast<int>(answer);
            }
            return onDialog ? onDialog(dialog) : static_cast<int>(QDialog::Rejected);
        };
        hooks.openFileName = [this](QWidget*, const QString& caption, const QString& directory,
                                    const QString& filter) {
            asked.push_back({caption.toStdString(), directory.toStdString(), filter.toStdString()});
            return nextFile;
        };
        hooks.existingDirectory = [this](QWidget*, const QString& caption, const QString& directory,
                                         QFileDialog::Options options) {
            asked.push_back({caption.toStdString(), directory.toStdString(), std::to_string(options.toInt())});
            return nextFile;
        };
        m_Previous = MorvaneGUI::setDialogHooks(std::move(hooks));
    }
    ~LauncherDialogs() { MorvaneGUI::setDialogHooks(std::move(m_Previous)); }
    LauncherDialogs(const LauncherDialogs&) = delete;
    LauncherDialogs& operator=(const LauncherDialogs&) = delete;

    QMessageBox::StandardButton answer = QMessageBox::No;
    QString nextFile;
    std::function<int(QDialog&)> onDialog;
    std::vector<std::string> boxes;  // "<class> <title>: <text>"
    std::vector<int> boxCursors;     // the application's override cursor while each box was shown
    std::vector<AskedFile> asked;

private:
    MorvaneGUI::DialogHooks m_Previous;
};

// An answer to the example chooser: makes the item titled `title` current (when
// the list has one) and accepts the dialog.
inline std::function<int(QDialog&)> ChooseExample(const QString& title) {
    return [title](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>();
        const QList<QListWidgetItem*> items =
            list != nullptr ? list->findItems(title, Qt::MatchExactly) : QList<QListWidgetItem*>();
        if (!items.isEmpty()) list->setCurrentItem(items.front());
        return static_cast<int>(QDialog::Accepted);
    };
}

// A launcher in a temporary working folder, with folder openings caught and
// dialogs answered. The launcher deletes itself when closed, so it is held
// through a guarded pointer; whatever is left goes at the end of the test.
class LauncherTest : public ::testing::Test {
protected:
    explicit LauncherTest(bool withResources = true) : m_Folder(withResources) {}

    void TearDown() override {
        if (!launcher.isNull()) delete launcher.data();
        RunDeferredDeletes();
    }

    // Builds the launcher; its log goes to `startLog`.
    MorvaneGUI::InitialMainWindow& open() {
        startLog = CaptureLog([&] { launcher = new MorvaneGUI::InitialMainWindow; });
        return *launcher;
    }

    // Triggers `action` with the log captured into `log`.
    void trigger(QAction* action) {
        log = CaptureLog([&] { action->trigger(); });
    }

    std::filesystem::path folder() const { return m_Folder.path(); }
    std::string file(const std::string& relative) const { return (m_Folder.path() / relative).string(); }

    InTempWorkingFolder m_Folder;
    OpenedUrls urls;
    LauncherDialogs dialogs;
    QPointer<MorvaneGUI::InitialMainWindow> launcher;
    CapturedLog startLog;
    CapturedLog log;
};

// The same in a working folder without Resources/.
class LauncherWithoutResourcesTest : public LauncherTest {
protected:
    LauncherWithoutResourcesTest() : LauncherTest(false) {}
};

}  // namespace MorvaneTest
