/*
 * Checks run before output is written. makeOutputFolder accepts a directory that exists or can be
 * created, and refuseExistingOutput accepts a file name not yet taken. Each refusal logs a line,
 * shows a modal error box through execDialog and returns false, so the caller stops.
 */
#include "MorvaneGUI/Utility/OutputTarget.h"

#include <QDir>
#include <QFileInfo>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Utility/OutputTarget";

const QString kNoOverwrite = QStringLiteral("It is mandatory not to overwrite file with the same name");

}  // namespace

bool makeOutputFolder(const QString& folder) {
    // A directory that exists passes at once; otherwise only a non-empty name is handed to mkpath.
    if (QFileInfo(folder).isDir() || (!folder.isEmpty() && QDir().mkpath(folder))) return true;
    MV_GUI_ERROR("Folder creation failed.");
    ErrorMessageBox box(nullptr, QStringLiteral("Output Error"), QStringLiteral("Input Folder does not exist."));
    execDialog(box);
    return false;
}

bool refuseExistingOutput(const QString& folder, const QString& fileName) {
    if (!QFileInfo::exists(folder + QLatin1Char('/') + fileName)) return true;
    // Example: fileName "a.obj" gives "[a.obj].", which ends both the log line and the box text.
    const QString bracketed = QLatin1Char('[') + fileName + QStringLiteral("].");
    MV_GUI_ERROR((kNoOverwrite + QStringLiteral(": ") + bracketed).toStdString());
    ErrorMessageBox box(nullptr, QStringLiteral("Input Folder"), kNoOverwrite + QLatin1Char('.') + bracketed);
    execDialog(box);
    return false;
}

}  // namespace MorvaneGUI
