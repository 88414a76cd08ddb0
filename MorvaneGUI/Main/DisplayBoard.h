#pragma once
// The introduction window, opened by the launcher's "About Morvane": a dark,
// scrollable page with the MorvaneBoard above the DomainAndAuthorBoard. Its
// close handler asks first; on Yes it publishes the memory report and emits
// windowClosed(), after which the launcher releases it.
#include <QWidget>

class QCloseEvent;
class QScrollArea;

namespace MorvaneGUI {

class DomainAndAuthorBoard;
class MorvaneBoard;

class DisplayBoard : public QWidget {
    Q_OBJECT
public:
    explicit DisplayBoard(QWidget* parent);

    QScrollArea* m_ScrollArea = nullptr;
    MorvaneBoard* m_MorvaneBoard = nullptr;
    DomainAndAuthorBoard* m_DomainAndAuthorBoard = nullptr;

signals:
    void windowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace MorvaneGUI
