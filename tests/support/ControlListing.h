#pragma once
// A page's controls as lines of text, in the order its layouts place them, so a
// test states a whole group (titles, labels, ranges, steps, shown values, button
// positions) as one table:
//   "== Movement"                        a plain group box, followed by its contents
//   "Rotate X -90..90 step 0.5 = 0"      number setter: range, step, shown value
//   "Limitation on"                      switch
//   "Film Type [RGB|GBuffers] = RGB"     list setter: item texts, current text
//   "Save File Name 'Image'"             line of text, or a folder or file path
//   "Bound X 0..1 step 0.01 = 0..1"      range setter: range, step, shown lower and upper
//   "Axis-X" "(o)"                       label; radio button, "( )" when not checked
//   "[To PNG] 0,1"                       push button, with its grid cell if in a grid
//   "(spacing 1)"                        fixed spacing
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QString>

#include <string>
#include <vector>

#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneTest {

inline std::string NumberText(double value) { return QString::number(value, 'g', 6).toStdString(); }

// A setter's name and the text of its line edit.
inline std::string NameAndText(const QPushButton& name, const QLineEdit& line) {
    return name.text().toStdString() + " '" + line.text().toStdString() + "'";
}

template <class Box>
std::string DescribeRange(const std::string& name, const Box& box) {
    return name + " " + NumberText(box.minimum()) + ".." + NumberText(box.maximum()) + " step " +
           NumberText(box.singleStep()) + " = " + NumberText(box.value());
}

inline void ListControls(const QLayout* layout, std::vector<std::string>& lines);

inline void ListWidget(QWidget* widget, const QLayout* owner, int index, std::vector<std::string>& lines) {
    using namespace MorvaneGUI;
    if (auto* f = qobject_cast<FloatSetter*>(widget)) {
        lines.push_back(DescribeRange(f->m_NameButton.text().toStdString(), f->m_SpinBox));
    } else if (auto* i = qobject_cast<IntSetter*>(widget)) {
        lines.push_back(DescribeRange(i->m_NameButton.text().toStdString(), i->m_SpinBox));
    } else if (auto* s = qobject_cast<SingleSelectedSetter*>(widget)) {
        lines.push_back(s->m_NameButton.text().toStdString() + (s->m_CheckBox.isChecked() ? " on" : " off"));
    } else if (auto* c = qobject_cast<ComboBoxSetWidget*>(widget)) {
        std::string items;
        for (int k = 0; k < c->m_ComboBox.count(); ++k) {
            items += (k ? "|" : "") + c->m_ComboBox.itemText(k).toStdString();
        }
        lines.push_back(c->m_NameButton.text().toStdString() + " [" + items + "] = " +
                        c->m_ComboBox.currentText().toStdString());
    } else if (auto* t = qobject_cast<SingleLineTextWidget*>(widget)) {
        lines.push_back(NameAndText(t->m_NameButton, t->m_LineEdit));
    } else if (auto* d = qobject_cast<DirPathSetWidget*>(widget)) {
        lines.push_back(NameAndText(d->m_NameButton, d->m_LineEdit));
    } else if (auto* p = qobject_cast<FilePathSetWidget*>(widget)) {
        lines.push_back(NameAndText(p->m_NameButton, p->m_LineEdit));
    } else if (auto* r = qobject_cast<DoubleRangeFloatSetter*>(widget)) {
        lines.push_back(r->m_NameButton.text().toStdString() + " " + NumberText(r->m_Minimum) + ".." +
                        NumberText(r->m_Maximum) + " step " + NumberText(r->m_LowerSpinBox.singleStep()) + " = " +
                        NumberText(r->m_LowerSpinBox.value()) + ".." + NumberText(r->m_UpperSpinBox.value()));
    } else if (auto* l = qobject_cast<QLabel*>(widget)) {
        lines.push_back(l->text().toStdString());
    } else if (auto* o = qobject_cast<QRadioButton*>(widget)) {
        lines.push_back(o->isChecked() ? "(o)" : "( )");
    } else if (auto* b = qobject_cast<QPushButton*>(widget)) {
        std::string line = "[" + b->text().toStdString() + "]";
        if (auto* grid = qobject_cast<const QGridLayout*>(owner)) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            line += " " + std::to_string(row) + "," + std::to_string(column);
        }
        lines.push_back(line);
    } else if (auto* g = qobject_cast<QGroupBox*>(widget)) {
        lines.push_back("== " + g->title().toStdString());
        ListControls(g->layout(), lines);
    } else {
        lines.push_back("? " + std::string(widget->metaObject()->className()));
    }
}

inline void ListControls(const QLayout* layout, std::vector<std::string>& lines) {
    if (layout == nullptr) return;
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (QWidget* widget = item->widget()) {
            ListWidget(widget, layout, index, lines);
        } else if (const QLayout* inner = item->layout()) {
            ListControls(inner, lines);
        } else if (QSpacerItem* spacer = item->spacerItem()) {
            lines.push_back("(spacing " + std::to_string(spacer->sizeHint().height()) + ")");
        }
    }
}

// The controls of a page (a group box with its own layout), title first.
inline std::vector<std::string> ListControls(const QGroupBox& page) {
    std::vector<std::string> lines{"== " + page.title().toStdString()};
    ListControls(page.layout(), lines);
    return lines;
}

}  // namespace MorvaneTest
