#pragma once
// A label clipped to a rectangle with rounded corners (radius 10 pixels). The
// clip follows the label's size: it is renewed at every paint.
#include <QLabel>

class QPaintEvent;

namespace MorvaneGUI {

class RoundedLabel : public QLabel {
    Q_OBJECT
public:
    explicit RoundedLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace MorvaneGUI
