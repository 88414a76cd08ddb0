#pragma once
// The modal dialogs the setters open (colour, file, directory) go through these
// functions. A program runs the real dialogs; a test installs hooks that answer at
// once, so no test ever waits on a dialog.
#include <QFileDialog>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace MorvaneGUI {

struct DialogHooks {
    // Runs a dialog that the caller built and connected; returns its result code.
    std::function<int(QDialog& dialog)> exec;
    // Answers a file-open question; an empty text means cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)>
        openFileName;
    // Answers a directory question; an empty text means cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& directory,
                          QFileDialog::Options options)>
        existingDirectory;
};

// Installs hooks (empty members keep the real dialog) and returns the previous set.
DialogHooks setDialogHooks(DialogHooks hooks);

// QDialog::exec, or the installed hook; while the program is busy (BusyCursor)
// the dialog shows the normal cursor.
int execDialog(QDialog& dialog);
// QFileDialog::getOpenFileName, or the installed hook.
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter);
// QFileDialog::getExistingDirectory, or the installed hook.
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory,
                             QFileDialog::Options options);

}  // namespace MorvaneGUI
