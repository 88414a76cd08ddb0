#include "MorvaneGUI/Utility/BusyCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>

namespace MorvaneGUI {

BusyCursor::BusyCursor(Show show) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The work blocks the event loop: send the cursor and the pending repaints now.
    if (show == RepaintsFirst) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace MorvaneGUI
