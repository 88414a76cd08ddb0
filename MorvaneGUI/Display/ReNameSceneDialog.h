#pragma once
// The dialog of the display window's "Rename Scene": line edits for the new
// file names of the scene document, its geometry document and its data-mapper
// document. The geometry and data-mapper rows are there only for a scene that
// keeps those documents in files of their own (showNames); a scene with both
// inline asks for its scene file name alone. OK accepts only filled, pairwise
// different names (exact comparison) and copies them to the caller's strings
// (a row that is not there gives an empty name); otherwise a warning says what
// is wrong and the dialog stays open. Cancel rejects and leaves the caller's
// strings as they were.
#include <QDialog>
#include <QString>

class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace MorvaneGUI {

class ReNameSceneDialog : public QDialog {
    Q_OBJECT

public:
    // The three strings receive the accepted names; they must outlive the dialog.
    ReNameSceneDialog(QString& sceneFileName, QString& geometryFileName, QString& dataMapperFileName,
                      QWidget* parent = nullptr);

    QVBoxLayout* m_Layout = nullptr;
    QGridLayout* m_GridLayout = nullptr;
    QPushButton* m_SceneFileLabel = nullptr;
    QPushButton* m_GeometryFileLabel = nullptr;
    QPushButton* m_DataMapperFileLabel = nullptr;
    QLineEdit* m_SceneFileEdit = nullptr;
    QLineEdit* m_GeometryFileEdit = nullptr;
    QLineEdit* m_DataMapperFileEdit = nullptr;
    QHBoxLayout* m_ButtonLayout = nullptr;
    QPushButton* m_OkButton = nullptr;
    QPushButton* m_CancelButton = nullptr;

    // Shows the current names; a geometry or data-mapper name that is empty
    // (the document stands inline) takes its row away.
    void showNames(const QString& sceneFileName, const QString& geometryFileName, const QString& dataMapperFileName);
    // Whether the dialog asks for the geometry and data-mapper names.
    bool asksGeometry() const;
    bool asksDataMapper() const;

public slots:
    void onOkClicked();

private:
    // A modal warning on the dialog, run through execDialog.
    void warn(const QString& text);

    QString& m_SceneFileName;
    QString& m_GeometryFileName;
    QString& m_DataMapperFileName;
};

}  // namespace MorvaneGUI
