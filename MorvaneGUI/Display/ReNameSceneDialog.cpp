/*
 * Builds and runs the rename dialog. The constructor lays out three rows, each a label button with
 * a line edit, and then OK and Cancel. showNames fills the edits and hides the optional rows whose
 * name is empty. onOkClicked checks only the rows still shown and writes the caller's strings
 * before accepting. asksGeometry and asksDataMapper read the visibility that showNames set, so
 * call showNames before the dialog runs if the optional rows should drop out.
 */
#include "MorvaneGUI/Display/ReNameSceneDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {

ReNameSceneDialog::ReNameSceneDialog(QString& sceneFileName, QString& geometryFileName, QString& dataMapperFileName,
                                     QWidget* parent)
    : QDialog(parent),
      m_SceneFileName(sceneFileName),
      m_GeometryFileName(geometryFileName),
      m_DataMapperFileName(dataMapperFileName) {
    setWindowIcon(QIcon(QStringLiteral("Resources/Icons/sIcon.png")));
    setMinimumWidth(600);

    m_Layout = new QVBoxLayout(this);
    m_GridLayout = new QGridLayout;
    m_Layout->addLayout(m_GridLayout);

    // Disabled buttons serve as the row labels, styled like the program's other name buttons.
    const QString labelStyle = readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInReNameSceneDialog.qss"));
    // The buttons and edits are created without a parent; adding them to the grid, which sits in
    // the dialog's layout, makes the dialog their parent and owner.
    const auto addRow = [&](int row, const QString& label, QPushButton*& button, QLineEdit*& edit) {
        button = new QPushButton(label);
        button->setEnabled(false);
        button->setStyleSheet(labelStyle);
        edit = new QLineEdit;
        m_GridLayout->addWidget(button, row, 0);
        m_GridLayout->addWidget(edit, row, 1);
    };
    addRow(0, QStringLiteral("Scene File"), m_SceneFileLabel, m_SceneFileEdit);
    addRow(1, QStringLiteral("SceneGeometry File"), m_GeometryFileLabel, m_GeometryFileEdit);
    addRow(2, QStringLiteral("DataMapper File"), m_DataMapperFileLabel, m_DataMapperFileEdit);

    m_ButtonLayout = new QHBoxLayout;
    m_OkButton = new QPushButton(QStringLiteral("OK"));
    m_CancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_ButtonLayout->addWidget(m_OkButton);
    m_ButtonLayout->addWidget(m_CancelButton);
    m_Layout->addLayout(m_ButtonLayout);

    connect(m_OkButton, &QPushButton::clicked, this, &ReNameSceneDialog::onOkClicked);
    connect(m_CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ReNameSceneDialog::showNames(const QString& sceneFileName, const QString& geometryFileName,
                                  const QString& dataMapperFileName) {
    m_SceneFileEdit->setText(sceneFileName);
    m_GeometryFileEdit->setText(geometryFileName);
    m_DataMapperFileEdit->setText(dataMapperFileName);
    // Each optional row hides its label button together with its edit; the scene row is always
    // shown.
    m_GeometryFileLabel->setVisible(!geometryFileName.isEmpty());
    m_GeometryFileEdit->setVisible(!geometryFileName.isEmpty());
    m_DataMapperFileLabel->setVisible(!dataMapperFileName.isEmpty());
    m_DataMapperFileEdit->setVisible(!dataMapperFileName.isEmpty());
}

// isHidden rather than isVisible, so the answer is right before the dialog is shown, when
// isVisible is false for every child.
bool ReNameSceneDialog::asksGeometry() const { return !m_GeometryFileEdit->isHidden(); }

bool ReNameSceneDialog::asksDataMapper() const { return !m_DataMapperFileEdit->isHidden(); }

void ReNameSceneDialog::onOkClicked() {
    // Only shown rows are checked: a scene named "a" with both optional rows hidden gives just
    // {"a"}.
    QStringList names{m_SceneFileEdit->text()};
    if (asksGeometry()) names.append(m_GeometryFileEdit->text());
    if (asksDataMapper()) names.append(m_DataMapperFileEdit->text());
    // QString compares by content, so a field with no text matches QString() here.
    if (names.contains(QString())) {
        warn(QStringLiteral("All fields must be filled."));
        return;
    }
    // removeDuplicates returns how many entries it removed. For example, "a", "b", "a" removes 1,
    // so OK is refused; the comparison is case-sensitive.
    if (names.removeDuplicates() > 0) {
        warn(QStringLiteral("Cannot be set with the same name."));
        return;
    }
    // The caller's strings change only after both checks pass; the edits are read again rather
    // than taken from the list.
    m_SceneFileName = m_SceneFileEdit->text();
    m_GeometryFileName = asksGeometry() ? m_GeometryFileEdit->text() : QString();
    m_DataMapperFileName = asksDataMapper() ? m_DataMapperFileEdit->text() : QString();
    accept();
}

// The box lives on the stack and is run modally through execDialog, so it is destroyed when this
// returns.
void ReNameSceneDialog::warn(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok, this);
    execDialog(box);
}

}  // namespace MorvaneGUI
