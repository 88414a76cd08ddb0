/*
 * Runs the shared close question: a modal Yes/No box decides whether the close event is accepted.
 */
#include "MorvaneGUI/Utility/CloseQuestion.h"

#include <QCloseEvent>
#include <QMessageBox>

#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/StatusReports.h"

namespace MorvaneGUI {

bool confirmWindowClose(QWidget* window, QCloseEvent* event, const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("close"), question, QMessageBox::Yes | QMessageBox::No,
                    window);
    if (execDialog(box) != QMessageBox::Yes) {
        event->ignore();
        return false;
    }
    // Runs only on Yes, before the event is accepted.
    reportMemoryUse();
    event->accept();
    return true;
}

}  // namespace MorvaneGUI
