/*
 * Reads a sheet by name: the name "FloatSetter" opens "Resources/qss/FloatSetter.qss", and an
 * unopenable file gives an empty string.
 */
#include "MorvaneGUI/Utility/StyleSheet.h"

#include <QFile>

namespace MorvaneGUI {

QString readStyleSheet(const QString& name) {
    QFile file(QStringLiteral("Resources/qss/") + name + QStringLiteral(".qss"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(file.readAll());
}

}  // namespace MorvaneGUI
