#pragma once
// The second board of the introduction window: eight research-domain cards,
// each a picture with rounded corners beside a description of the domain's
// research topics. Pictures come from "Resources/DisplayImages/"; a missing
// picture leaves its label empty.
#include <QGroupBox>
#include <QPixmap>
#include <QString>

namespace MorvaneGUI {

class DomainAndAuthorBoard : public QGroupBox {
    Q_OBJECT
public:
    explicit DomainAndAuthorBoard(QWidget* parent = nullptr);

    // The picture of a card: the file drawn with corners rounded by 50 pixels,
    // then scaled to fit within 400 x 300 keeping its aspect ratio. A file that
    // cannot be read gives a null picture.
    static QPixmap cardPicture(const QString& file);
};

}  // namespace MorvaneGUI
