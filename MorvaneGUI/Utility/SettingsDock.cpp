/*
 * Builds the frame shared by every settings dock: buildSettingsDockFrame sets the title, minimum
 * width, style sheet and features, then calls installSettingsScrollArea for the scroll area and
 * its painted inner widget, and finally puts a grid layout on that inner widget for the caller to
 * fill.
 */
#include "MorvaneGUI/Utility/SettingsDock.h"

#include <QGridLayout>
#include <QPalette>
#include <QScrollArea>

#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {

QWidget* installSettingsScrollArea(QDockWidget* dock) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(300);

    auto* inner = new QWidget;
    QPalette palette = inner->palette();
    // Every colour group gets the same window brush, so the background keeps its colour when the
    // dock is inactive or disabled.
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor("#353535")));
    inner->setPalette(palette);
    inner->setAutoFillBackground(true);

    scroll->setWidget(inner);
    dock->setWidget(scroll);
    dock->setAutoFillBackground(true);
    return inner;
}

QGridLayout* buildSettingsDockFrame(QDockWidget* dock, const QString& title, const QString& styleSheetPath,
                                    QDockWidget::DockWidgetFeatures features) {
    dock->setWindowTitle(title);
    dock->setMinimumWidth(220);
    dock->setStyleSheet(readStyleSheet(styleSheetPath));
    dock->setFeatures(features);

    QWidget* inner = installSettingsScrollArea(dock);
    auto* grid = new QGridLayout(inner);
    grid->setAlignment(Qt::AlignTop);
    grid->setSpacing(10);
    return grid;
}

}  // namespace MorvaneGUI
