#pragma once
// Small pieces the settings pages are built from: a titled group box with its own
// vertical layout, added to the page's layout, a styled push button in a grid, and
// the switch that shows and enables a group or hides and disables it.
#include <QGridLayout>
#include <QGroupBox>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace MorvaneGUI {

// A new group box titled `title` at the end of `page`, with a vertical layout of
// its own, which is returned for the group's controls.
inline QVBoxLayout* addGroupBox(QVBoxLayout* page, QGroupBox*& group, const QString& title) {
    group = new QGroupBox(title);
    auto* layout = new QVBoxLayout(group);
    page->addWidget(group);
    return layout;
}

// A push button with the given style sheet at (row, column) of `grid`.
inline QPushButton* addStyledButton(QGridLayout* grid, const QString& text, const QString& styleSheet, int row,
                                    int column) {
    auto* button = new QPushButton(text);
    button->setStyleSheet(styleSheet);
    grid->addWidget(button, row, column);
    return button;
}

// A group the current settings do not use is disabled and hidden; one they use is
// enabled and shown.
inline void showGroup(QGroupBox* group, bool shown) {
    group->setDisabled(!shown);
    group->setVisible(shown);
}

// The names as Qt strings (UTF-8), in order: item texts and data of a list setter.
inline QList<QString> toQStringList(const std::vector<std::string>& names) {
    QList<QString> list;
    list.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) list.push_back(QString::fromStdString(name));
    return list;
}

}  // namespace MorvaneGUI
