#pragma once
// The close protocol of the windows the launcher opens (tool windows, display
// window, introduction window): the window's closeEvent asks before it goes, and
// only a confirmed close publishes the memory report and lets the window emit
// its windowClosed(), after which the launcher releases it.
#include <QString>

class QCloseEvent;
class QWidget;

namespace MorvaneGUI {

// Asks with a question box on `window`, titled "close", with `question` and the
// buttons Yes and No (no default button), run through execDialog. Yes: publishes
// the memory report, accepts `event` and answers true; the caller then emits its
// windowClosed(). Any other answer ignores `event` and answers false.
bool confirmWindowClose(QWidget* window, QCloseEvent* event, const QString& question);

}  // namespace MorvaneGUI
