#include "MorvaneGUI/Utility/DialogHooks.h"

#include <QDialog>

#include <utility>

namespace MorvaneGUI {
namespace {

DialogHooks& installedHooks() {
    static DialogHooks hooks;
    return hooks;
}

}  // namespace

DialogHooks setDialogHooks(DialogHooks hooks) { return std::exchange(installedHooks(), std::move(hooks)); }

int execDialog(QDialog& dialog) {
    const DialogHooks& hooks = installedHooks();
    return hooks.exec ? hooks.exec(dialog) : dialog.exec();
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
