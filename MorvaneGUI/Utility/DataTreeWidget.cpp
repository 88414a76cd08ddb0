/*
 * Maintains the statistics tree. dataChanged forwards to updateItem, which finds or creates the
 * group row, then updates or appends the named row under it through addItem. Group rows are
 * searched at every depth, but report names are matched only among the group's direct children.
 */
#include "MorvaneGUI/Utility/DataTreeWidget.h"

#include <QFileInfo>
#include <QIcon>
#include <QStringList>
#include <QTreeWidgetItem>

#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {

namespace {

// The first row, depth first from the top, whose first column reads `text`.
QTreeWidgetItem* findRow(QTreeWidgetItem* row, const QString& text) {
    // The row itself is checked before its children, so a match higher up wins, and a nested row
    // whose text equals a group name is found as that group.
    if (row->text(0) == text) return row;
    for (int i = 0; i < row->childCount(); ++i) {
        if (QTreeWidgetItem* found = findRow(row->child(i), text)) return found;
    }
    return nullptr;
}

}  // namespace

DataTreeWidget::DataTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setStyleSheet(readStyleSheet("Resources/qss/DataTreeWidget.qss"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setToolTip("Statistics");
    setColumnCount(3);
    setHeaderLabels(QStringList{"Property", "Value", "Unit"});
    setColumnWidth(0, 200);
    setColumnWidth(1, 100);
    setColumnWidth(2, 100);
}

QTreeWidgetItem* DataTreeWidget::addItem(QTreeWidgetItem* parent, const QString& name, const QString& value,
                                         const QString& unit, const QString& icon) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, name);
    item->setText(1, value);
    item->setText(2, unit);
    // E.g. icon "cpu" looks for Icons/cpu.png relative to the working directory.
    const QString iconFile = "Icons/" + icon + ".png";
    if (QFileInfo(iconFile).isFile()) item->setIcon(0, QIcon(iconFile));
    return item;
}

void DataTreeWidget::dataChanged(const QString& Group, const QString& Name, const QString& Value,
                                 const QString& Unit, const QString& Icon) {
    updateItem(Group, Name, Value, Unit, Icon);
}

void DataTreeWidget::Clear() { clear(); }

void DataTreeWidget::updateItem(const QString& group, const QString& name, const QString& value,
                                const QString& unit, const QString& icon) {
    QTreeWidgetItem* groupRow = nullptr;
    // Stops at the first top-level row whose subtree contains the group name.
    for (int i = 0; i < topLevelItemCount() && groupRow == nullptr; ++i) {
        groupRow = findRow(topLevelItem(i), group);
    }
    if (groupRow == nullptr) {
        // A new group gets its first report row at once and returns, so the name search below is
        // skipped.
        groupRow = addItem(nullptr, group, QString(), QString(), QString());
        addItem(groupRow, name, value, unit, icon);
        groupRow->setExpanded(true);
        return;
    }
    bool matched = false;
    // There is no break: every direct child with that name is updated, and the icons of existing
    // rows are left as they were.
    for (int i = 0; i < groupRow->childCount(); ++i) {
        QTreeWidgetItem* row = groupRow->child(i);
        if (row->text(0) != name) continue;
        row->setText(1, value);
        row->setText(2, unit);
        matched = true;
    }
    if (!matched) addItem(groupRow, name, value, unit, icon);
    groupRow->setExpanded(true);
}

}  // namespace MorvaneGUI
