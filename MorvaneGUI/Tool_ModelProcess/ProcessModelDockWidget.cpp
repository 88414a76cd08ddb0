/*
 * Implements the Process Model dock. Reading fills m_ModelData and enables the output group. The
 * two save slots share onSaveToXml_Path, which checks the output folder and file name before
 * writing the document from buildModelDescription. Output stays disabled until a read finds an
 * existing file, and a read of a missing file disables it again.
 */
#include "MorvaneGUI/Tool_ModelProcess/ProcessModelDockWidget.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Parser/XmlConventions.h"
#include "MorvaneGUI/Tool_ModelProcess/ModelDescriptionXml.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/OutputTarget.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Tool_ModelProcess/ProcessModelDockWidget";

// A refusal: one GUI error line with the box's text, then the box.
void refuse(const QString& title, const QString& text) {
    // Logs before showing the modal box, so the line is written while the box still waits.
    MV_GUI_ERROR(text.toStdString());
    showErrorBox(title, text);
}

}  // namespace

ProcessModelDockWidget::ProcessModelDockWidget(QWidget* /*parent*/)
    : m_Parts(buildMeshToolDock(this, QStringLiteral("Process Model"),
                                {QStringLiteral("To Xml (Absolute)"), QStringLiteral("To Xml (Relative)")})) {
    m_SaveAbsoluteButton = m_Parts.outputButtons[0];
    m_SaveRelativeButton = m_Parts.outputButtons[1];
    m_Parts.outputGroup->setEnabled(false);

    connect(m_Parts.readButton, &QPushButton::clicked, this, &ProcessModelDockWidget::onReadModelData);
    connect(m_SaveAbsoluteButton, &QPushButton::clicked, this, &ProcessModelDockWidget::onSaveToXml_AbsolutePath);
    connect(m_SaveRelativeButton, &QPushButton::clicked, this, &ProcessModelDockWidget::onSaveToXml_RelativePath);
}

void ProcessModelDockWidget::onReadModelData() {
    const QString path = m_Parts.inputFile->m_LineEdit.text();
    const QFileInfo file(path);
    // isFile is false both for a missing path and for a folder, so both are refused here.
    if (!file.isFile()) {
        refuse(QStringLiteral("Input Error"), QStringLiteral("Input Folder does not exist."));
        m_Parts.outputGroup->setEnabled(false);
        return;
    }
    // The reader writes its files into the folder part of the path it is given;
    // a relative path is made absolute so that a bare file name has one too.
    const QString readPath = file.isRelative() ? file.absoluteFilePath() : path;
    // baseName drops everything from the first dot, e.g. "heart.v2.fbx" gives "heart" as the name
    // passed to the reader.
    m_ModelData.ReadModel(readPath.toStdString(), file.baseName().toStdString(), false);
    // Enabled even when the check below reports a failed load, so an empty model can still be
    // saved with empty sections.
    m_Parts.outputGroup->setEnabled(true);
    if (m_ModelData.meshes.empty()) {
        refuse(QStringLiteral("Load Error"), QStringLiteral("Model not loaded correctly."));
    }
}

bool ProcessModelDockWidget::prepareOutputFile(const QString& folder, const QString& fileName) {
    // Short-circuits: when the folder cannot be made, the existing-file check does not run.
    return makeOutputFolder(folder) && refuseExistingOutput(folder, fileName);
}

void ProcessModelDockWidget::onSaveToXml_Path(bool pathTypeAbs) {
    const QString folder = m_Parts.outputDir->m_LineEdit.text();
    // ".xml" is appended to the typed name, so "heart" becomes "heart.xml".
    const QString fileName = m_Parts.outputName->m_LineEdit.text() + QStringLiteral(".xml");
    if (!prepareOutputFile(folder, fileName)) return;
    if (!writeXmlFile(buildModelDescription(m_ModelData, pathTypeAbs), folder + QLatin1Char('/') + fileName)) {
        refuse(QStringLiteral("Save Error"), QStringLiteral("Cannot write to xml file."));
        return;
    }
    showInfoBox(QStringLiteral("Save Successfully"), QStringLiteral("Xml saved Successfully."));
}

void ProcessModelDockWidget::onSaveToXml_AbsolutePath() { onSaveToXml_Path(true); }

void ProcessModelDockWidget::onSaveToXml_RelativePath() { onSaveToXml_Path(false); }

}  // namespace MorvaneGUI
