/*
 * Gives a group box the look both introduction boards share, in order: title, the style sheet when
 * it can be read, an enlarged font, then a new vertical layout.
 */
#include "MorvaneGUI/Main/IntroductionBoard.h"

#include <QFile>
#include <QFont>
#include <QGroupBox>
#include <QTextStream>
#include <QVBoxLayout>

namespace MorvaneGUI {

QVBoxLayout* setUpIntroductionBoard(QGroupBox* board, const QString& title) {
    board->setTitle(title);
    QFile styleSheet(QStringLiteral("./Resources/QSS/DomainAndAuthorBoard.qss"));
    if (styleSheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&styleSheet);
        board->setStyleSheet(stream.readAll());
    }
    QFont font = board->font();
    font.setPointSize(24);
    board->setFont(font);
    // Because the board is its parent, this layout becomes the board's own layout.
    return new QVBoxLayout(board);
}

}  // namespace MorvaneGUI
