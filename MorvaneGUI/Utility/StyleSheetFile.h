#pragma once
// Style sheets of the windows, docks and widgets: one file each below
// "Resources/qss/", read whole at construction.
#include <QString>

namespace MorvaneGUI {

// The whole file as Latin-1 text; empty (Qt's default look) when it cannot be read.
QString readStyleSheet(const QString& path);

}  // namespace MorvaneGUI
