/*
 * Builds the four preset message boxes. Each constructor passes its picture path, button set and
 * default button to one shared helper, which configures the QMessageBox in place. The boxes differ
 * only in those three settings.
 */
#include "MorvaneGUI/Utility/MessageBoxes.h"

#include <QIcon>
#include <QPixmap>

namespace MorvaneGUI {
namespace {

// Edge length in pixels of the square picture, taken from the icon in normal mode and off state.
constexpr int kIconSide = 64;

// Everything the four boxes share, in the order they are set up: window icon,
// minimum size, title, text, picture, buttons, default button.
void setUpBox(QMessageBox& box, const QString& title, const QString& text, const char* picture,
              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    box.setWindowIcon(QIcon(QStringLiteral("Resources/Icons/sIcon.png")));
    box.setMinimumSize(300, 200);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIconPixmap(QIcon(QString::fromUtf8(picture)).pixmap(kIconSide, kIconSide, QIcon::Normal, QIcon::Off));
    box.setStandardButtons(buttons);
    // Set after the buttons, because the box resolves a standard default button among the buttons
    // it already holds.
    box.setDefaultButton(defaultButton);
}

}  // namespace

ErrorMessageBox::ErrorMessageBox(QWidget* /*parent*/, const QString& title, const QString& text) : QMessageBox() {
    setUpBox(*this, title, text, "Resources/Icons/QMessageBox-Error.png", QMessageBox::Ok, QMessageBox::Ok);
}

InfoMessageBox::InfoMessageBox(QWidget* /*parent*/, const QString& title, const QString& text) : QMessageBox() {
    setUpBox(*this, title, text, "Resources/Icons/QMessageBox-Info.png", QMessageBox::Ok, QMessageBox::Ok);
}

WarningMessageBox::WarningMessageBox(QWidget* /*parent*/, const QString& title, const QString& text)
    : QMessageBox() {
    setUpBox(*this, title, text, "Resources/Icons/QMessageBox-Warning.png", QMessageBox::Ok, QMessageBox::Ok);
}

SelectMessageBox::SelectMessageBox(QWidget* /*parent*/, const QString& title, const QString& text)
    : QMessageBox() {
    // The only box with two buttons, and the only one whose default is not its sole button.
    setUpBox(*this, title, text, "Resources/Icons/QMessageBox-Info.png", QMessageBox::Yes | QMessageBox::No,
             QMessageBox::No);
}

}  // namespace MorvaneGUI
