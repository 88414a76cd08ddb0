/*
 * Reads a style sheet by its full path; a file that cannot be opened gives an empty string.
 */
#include "MorvaneGUI/Utility/StyleSheetFile.h"

#include <QFile>

namespace MorvaneGUI {

QString readStyleSheet(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(file.readAll());
}

}  // namespace MorvaneGUI
