#pragma once
// Style sheets of windows, docks and widgets live one per file below
// "Resources/qss/" (relative to the working directory). They are optional: a file
// that is missing or cannot be read gives an empty sheet, which leaves Qt's default
// look, and nothing is reported.
#include <QString>

namespace MorvaneGUI {

// The whole content of "Resources/qss/<name>.qss", taken as Latin-1 text.
QString readStyleSheet(const QString& name);

}  // namespace MorvaneGUI
