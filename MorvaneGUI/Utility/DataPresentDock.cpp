/*
 * Builds the common Data Present dock body and links a status object's reports into its tree.
 */
#include "MorvaneGUI/Utility/DataPresentDock.h"

#include <QDockWidget>
#include <QFrame>
#include <QVBoxLayout>

#include "MorvaneGUI/Utility/DataTreeWidget.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {

DataPresentParts buildDataPresentDock(QDockWidget* dock, const QString& title, const QObject* status) {
    dock->setWindowTitle(title);
    dock->setStyleSheet(readStyleSheet("Resources/qss/DataPresentDock.qss"));

    DataPresentParts parts;
    parts.frame = new QFrame(dock);
    parts.frame->setFrameShape(QFrame::NoFrame);
    parts.layout = new QVBoxLayout(parts.frame);
    parts.tree = new DataTreeWidget(parts.frame);
    parts.layout->addWidget(parts.tree);
    dock->setWidget(parts.frame);

    // String-based connect: signal and slot are matched by signature at run time, so status may be
    // any QObject that declares setDataChanged with five QStrings.
    QObject::connect(status, SIGNAL(setDataChanged(QString, QString, QString, QString, QString)), parts.tree,
                     SLOT(dataChanged(QString, QString, QString, QString, QString)));
    // Clear() is looked up first, so status objects without it are simply not connected instead of
    // making a failed connect.
    if (status->metaObject()->indexOfSignal("Clear()") >= 0) {
        QObject::connect(status, SIGNAL(Clear()), parts.tree, SLOT(Clear()));
    }
    return parts;
}

}  // namespace MorvaneGUI
