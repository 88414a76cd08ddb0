#pragma once
// What the two boards of the introduction window share: the group-box title,
// the style sheet "./Resources/QSS/DomainAndAuthorBoard.qss" (used only when it
// opens; otherwise Qt's default look, unreported), a 24-point font and a
// vertical layout for the contents.
#include <QString>

class QGroupBox;
class QVBoxLayout;

namespace MorvaneGUI {

// Sets up `board` and returns its new vertical layout.
QVBoxLayout* setUpIntroductionBoard(QGroupBox* board, const QString& title);

}  // namespace MorvaneGUI
