/*
 * Fits a QMainWindow with its minimum size, icon and style sheet, then builds a central widget
 * around the given view. Returns the widget and layout pointers, which the window owns after
 * setCentralWidget.
 */
#include "MorvaneGUI/Utility/ToolWindowFrame.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMainWindow>

#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {

ToolWindowCentre buildToolWindowFrame(QMainWindow* window, QWidget* view) {
    window->setMinimumSize(350, 200);
    window->setWindowIcon(QIcon(QStringLiteral("Resources/Icons/sIcon.png")));
    window->setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/DisplayMainWindow.qss")));

    ToolWindowCentre centre;
    centre.widget = new QWidget;
    centre.layout = new QHBoxLayout(centre.widget);
    centre.layout->addWidget(view);
    window->setCentralWidget(centre.widget);
    return centre;
}

}  // namespace MorvaneGUI
