/*
 * Makes a folder on demand and opens it in the desktop's file browser; a failure is reported
 * through a log line and a modal error box.
 */
#include "MorvaneGUI/Utility/FolderOpening.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Utility/FolderOpening";

}  // namespace

bool openFolderMakingIt(const QString& folder, const QString& title, const QString& message) {
    // mkpath answers true for a folder that exists already.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        MV_GUI_ERROR(message.toStdString());
        ErrorMessageBox box(nullptr, title, message);
        execDialog(box);
        return false;
    }
    // The path is resolved against the working directory first, so the URL names the same folder
    // that mkpath just made.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(folder).absolutePath()));
    return true;
}

}  // namespace MorvaneGUI
