#include "MorvaneGUI/Utility/FolderOpening.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Utility/FolderOpening";

}  // namespace

bool openFolderInFileManager(const QString& folder, const QString& failure, const QString& boxTitle) {
    // mkpath answers true for a folder that exists already; a file of that name fails.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        MV_GUI_ERROR(failure.toStdString());
        ErrorMessageBox box(nullptr, boxTitle, failure);
        execDialog(box);
        return false;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(folder).absolutePath()));
    return true;
}

}  // namespace MorvaneGUI
