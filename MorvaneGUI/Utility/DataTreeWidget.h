#pragma once
// The three-column tree ("Property", "Value", "Unit") of every "Data Present"
// dock. It owns no data source: a dock connects one status object's
// setDataChanged(Group, Name, Value, Unit, Icon) to dataChanged, and every report
// updates the row of that name in its group or adds one.
//
// Rows come in two levels: a group row at top level (its name only) and report
// rows below it. Rows keep the order of their first report. A row's icon is the
// file "Icons/" + icon name + ".png" below the working directory, taken when the
// row is created and never changed; without that file the row has no icon.
#include <QString>
#include <QTreeWidget>

class QTreeWidgetItem;

namespace MorvaneGUI {

class DataTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit DataTreeWidget(QWidget* parent = nullptr);

    // A new row under `parent` (appended at top level without one) with the three
    // texts and the icon of `icon`.
    QTreeWidgetItem* addItem(QTreeWidgetItem* parent, const QString& name, const QString& value,
                             const QString& unit, const QString& icon);

public slots:
    // Sets Value and Unit of every row named Name directly below the first row
    // named Group (searched at every depth, depth first, exact text); without such
    // a row it appends one to the group, without the group a new group row at top
    // level. The group row is expanded.
    void dataChanged(const QString& Group, const QString& Name, const QString& Value, const QString& Unit,
                     const QString& Icon);
    // Removes every row.
    void Clear();

private:
    void updateItem(const QString& group, const QString& name, const QString& value, const QString& unit,
                    const QString& icon);
};

}  // namespace MorvaneGUI
