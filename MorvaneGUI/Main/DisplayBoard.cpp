/*
 * Builds the introduction window: a scroll area fills it and holds one dark content widget that
 * stacks the MorvaneBoard above the DomainAndAuthorBoard. Because the scroll area resizes its
 * widget, the boards follow the window's width. Closing goes through confirmWindowClose, and
 * windowClosed() is emitted only when it returns true.
 */
#include "MorvaneGUI/Main/DisplayBoard.h"

#include <QCloseEvent>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

#include "MorvaneGUI/Main/DomainAndAuthorBoard.h"
#include "MorvaneGUI/Main/MorvaneBoard.h"
#include "MorvaneGUI/Utility/CloseQuestion.h"

namespace MorvaneGUI {

DisplayBoard::DisplayBoard(QWidget* parent) : QWidget(parent) {
    setWindowIcon(QIcon(QStringLiteral("Resources/Icons/sIcon.png")));
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("A Brief Introduction about Morvane"));
    setMinimumSize(1000, 700);

    auto* layout = new QVBoxLayout(this);
    m_ScrollArea = new QScrollArea(this);
    m_ScrollArea->setWidgetResizable(true);
    m_ScrollArea->setMinimumWidth(300);
    layout->addWidget(m_ScrollArea);

    // Unparented here; setWidget below makes the scroll area its owner.
    auto* content = new QWidget;
    QPalette palette = content->palette();
    // Only the content's palette changes, so the dark colour covers the boards and not the frame
    // around the scroll area.
    palette.setColor(QPalette::All, QPalette::Window, QColor(QStringLiteral("#353535")));
    content->setPalette(palette);
    content->setAutoFillBackground(true);
    auto* contentLayout = new QVBoxLayout(content);
    m_MorvaneBoard = new MorvaneBoard;
    contentLayout->addWidget(m_MorvaneBoard);
    m_DomainAndAuthorBoard = new DomainAndAuthorBoard;
    contentLayout->addWidget(m_DomainAndAuthorBoard);
    m_ScrollArea->setWidget(content);
}

void DisplayBoard::closeEvent(QCloseEvent* event) {
    if (confirmWindowClose(this, event, QStringLiteral("Really close the introduction to Morvane?"))) {
        emit windowClosed();
    }
}

}  // namespace MorvaneGUI
