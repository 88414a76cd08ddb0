#pragma once
// The four message boxes that user-started actions show: an error, a piece of
// information, a warning, and a yes/no question. Each is a QMessageBox with the
// program's window icon, a 64 × 64 picture, a minimum size of 300 × 200 and its
// buttons preset; callers create one on the stack and run exec(). The parent
// argument is accepted for the callers' convenience and not used: the boxes are
// top-level windows. A missing picture file leaves the box without its icon.
#include <QMessageBox>
#include <QString>

class QWidget;

namespace MorvaneGUI {

// Ok, default Ok, error picture.
class ErrorMessageBox : public QMessageBox {
    Q_OBJECT
public:
    ErrorMessageBox(QWidget* parent, const QString& title, const QString& text);
};

// Ok, default Ok, information picture.
class InfoMessageBox : public QMessageBox {
    Q_OBJECT
public:
    InfoMessageBox(QWidget* parent, const QString& title, const QString& text);
};

// Ok, default Ok, warning picture.
class WarningMessageBox : public QMessageBox {
    Q_OBJECT
public:
    WarningMessageBox(QWidget* parent, const QString& title, const QString& text);
};

// Yes and No, default No (so Return right after opening refuses), information
// picture. Callers treat any result but QMessageBox::Yes as a refusal.
class SelectMessageBox : public QMessageBox {
    Q_OBJECT
public:
    SelectMessageBox(QWidget* parent, const QString& title, const QString& text);
};

}  // namespace MorvaneGUI
