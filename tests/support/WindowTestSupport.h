#pragma once
// Helpers for tests of whole windows: a temporary working folder that sees the
// repository's Resources/ (windows read Resources/ and write Save/ relative to the
// working folder), modal dialogs answered at once, and folder openings caught
// before they reach the desktop.
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTest>
#include <QUrl>

#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneGUI/Utility/DialogHooks.h"
#include "support/TestSupport.h"

namespace MorvaneTest {

// Makes a fresh folder the working folder while alive. Its Resources/ links to the
// repository's (the working folder when the test starts), unless `withResources`
// is false.
class InTempWorkingFolder {
public:
    explicit InTempWorkingFolder(bool withResources = true) : m_Previous(QDir::currentPath()) {
        if (withResources) {
            std::filesystem::create_directory_symlink(std::filesystem::absolute("Resources"),
                                                      m_Dir.path() / "Resources");
        }
        QDir::setCurrent(QString::fromStdString(m_Dir.path().string()));
    }
    ~InTempWorkingFolder() { QDir::setCurrent(m_Previous); }
    InTempWorkingFolder(const InTempWorkingFolder&) = delete;
    InTempWorkingFolder& operator=(const InTempWorkingFolder&) = delete;

    const std::filesystem::path& path() const { return m_Dir.path(); }
    // The repository folder the test started in.
    std::filesystem::path repository() const { return std::filesystem::path(m_Previous.toStdString()); }

private:
    TempDir m_Dir;
    QString m_Previous;
};

// While alive, every dialog run through execDialog returns `answer` at once; the
// titles and texts of the message boxes are kept in order.
class AnsweredDialogs {
public:
    explicit AnsweredDialogs(int answer = QMessageBox::Ok) {
        MorvaneGUI::DialogHooks hooks;
        hooks.exec = [this, answer](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                kinds.push_back(box->metaObject()->className());
                titles.push_back(box->windowTitle().toStdString());
                texts.push_back(box->text().toStdString());
            }
            return answer;
        };
        m_Previous = MorvaneGUI::setDialogHooks(std::move(hooks));
    }
    ~AnsweredDialogs() { MorvaneGUI::setDialogHooks(std::move(m_Previous)); }
    AnsweredDialogs(const AnsweredDialogs&) = delete;
    AnsweredDialogs& operator=(const AnsweredDialogs&) = delete;

    std::vector<std::string> kinds, titles, texts;

private:
    MorvaneGUI::DialogHooks m_Previous;
};

// While alive, the "file" URLs that QDesktopServices::openUrl is asked to open are
// kept here instead of starting the desktop's file browser.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }

    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// Waits (handling events) until the process has spent `seconds` of processor
// time from now on: a frame that keeps every core busy is then under way.
inline bool WaitForProcessorTime(double seconds, int milliseconds) {
    const auto spent = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    const double start = spent();
    return QTest::qWaitFor([&] { return spent() - start >= seconds; }, milliseconds);
}

}  // namespace MorvaneTest
