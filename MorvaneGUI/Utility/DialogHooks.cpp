/*
 * Sends the program's modal dialogs through one process-wide DialogHooks set. Each function looks
 * up the installed set and calls the matching hook when that member is non-empty; otherwise it
 * opens the real Qt dialog. setDialogHooks swaps in the whole set and hands back the old one, so a
 * caller can put it back afterwards.
 */
#include "MorvaneGUI/Utility/DialogHooks.h"

#include <QCursor>
#include <QDialog>
#include <QGuiApplication>

#include <utility>

namespace MorvaneGUI {
namespace {

// A function-local static, built on first use with every member empty, so every call opens the
// real dialog until setDialogHooks is called.
DialogHooks& installedHooks() {
    static DialogHooks hooks;
    return hooks;
}

}  // namespace

DialogHooks setDialogHooks(DialogHooks hooks) { return std::exchange(installedHooks(), std::move(hooks)); }

int execDialog(QDialog& dialog) {
    // A dialog opened while the program shows the wait cursor (BusyCursor) takes
    // input: it shows the normal cursor until it closes.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    // Pushes the arrow onto Qt's override-cursor stack; the matching restore pops only that entry,
    // so the wait cursor comes back when the dialog closes.
    if (busy) QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const DialogHooks& hooks = installedHooks();
    const int result = hooks.exec ? hooks.exec(dialog) : dialog.exec();
    if (busy) QGuiApplication::restoreOverrideCursor();
    return result;
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter) {
    const DialogHooks& hooks = installedHooks();
    if (hooks.openFileName) return hooks.openFileName(parent, caption, directory, filter);
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory,
                             QFileDialog::Options options) {
    const DialogHooks& hooks = installedHooks();
    if (hooks.existingDirectory) return hooks.existingDirectory(parent, caption, directory, options);
    return QFileDialog::getExistingDirectory(parent, caption, directory, options);
}

}  // namespace MorvaneGUI
