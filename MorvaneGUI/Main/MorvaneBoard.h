#pragma once
// The first board of the introduction window: what Morvane offers, as an
// introduction and six coloured lists (features, data formats, renderer modes,
// data-mapping modes, image preprocessing, mask generation).
#include <QGroupBox>

namespace MorvaneGUI {

class MorvaneBoard : public QGroupBox {
    Q_OBJECT
public:
    explicit MorvaneBoard(QWidget* parent = nullptr);
};

}  // namespace MorvaneGUI
