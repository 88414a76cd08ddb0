/*
 * Builds three group boxes, each with its own vertical layout, fills them top to bottom with path
 * setters, buttons and the exposure setter, and places them in rows 0, 1 and 2 of the grid
 * returned by buildSettingsDockFrame. Every control is kept in a public member, so other code
 * reaches them through the dock.
 */
#include "MorvaneGUI/Tool_HdrImage/ProcessHDRImageDockWidget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {

ProcessHDRImageDockWidget::ProcessHDRImageDockWidget(QWidget* parent) : QDockWidget(parent) {
    m_Layout = buildSettingsDockFrame(this, QStringLiteral("Process HDR Image"),
                                      QStringLiteral("Resources/qss/ProcessHDRImageDockWidget.qss"), kToolDockFeatures);
    // Read once and given to all five buttons, so one file styles them all.
    const QString buttonSheet = readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInProcessVolumeDockWidget.qss"));

    m_InputPathsGroup = new QGroupBox(QStringLiteral("Input Paths"));
    // The layout is installed on its group box; widgets added to it become the box's children, the
    // parentless path setters included.
    auto* input = new QVBoxLayout(m_InputPathsGroup);
    m_InputDirSetter = new DirPathSetWidget(nullptr, QStringLiteral("Input Dir"));
    m_ReadExrButton = makeStyledButton(QStringLiteral("Read (.exr) images"), buttonSheet);
    m_ReadHdrButton = makeStyledButton(QStringLiteral("Read (.hdr) images"), buttonSheet);
    m_InputFileSetter = new FilePathSetWidget(nullptr, QStringLiteral("Input File Path"));
    m_ReadSingleButton = makeStyledButton(QStringLiteral("Read Single Image"), buttonSheet);
    input->addWidget(m_InputDirSetter);
    input->addWidget(m_ReadExrButton);
    input->addWidget(m_ReadHdrButton);
    input->addWidget(m_InputFileSetter);
    input->addWidget(m_ReadSingleButton);

    m_ProcessGroup = new QGroupBox(QStringLiteral("Process"));
    auto* process = new QVBoxLayout(m_ProcessGroup);
    m_ExposureSetter = new FloatSetter(nullptr, QStringLiteral("exposure"), 0.0f, 1.0f, 0.01f);
    m_ExposureSetter->setValue(0.75f);
    process->addWidget(m_ExposureSetter);

    m_OutputPathsGroup = new QGroupBox(QStringLiteral("Output Paths"));
    auto* output = new QVBoxLayout(m_OutputPathsGroup);
    m_OutputDirSetter = new DirPathSetWidget(nullptr, QStringLiteral("Output Dir"));
    m_WritePngButton = makeStyledButton(QStringLiteral("Write To Png"), buttonSheet);
    m_WriteAllPngsButton = makeStyledButton(QStringLiteral("All Write To Pngs"), buttonSheet);
    output->addWidget(m_OutputDirSetter);
    output->addWidget(m_WritePngButton);
    output->addWidget(m_WriteAllPngsButton);

    // Adding the groups to the grid makes them children of the frame the grid belongs to.
    m_Layout->addWidget(m_InputPathsGroup, 0, 0);
    m_Layout->addWidget(m_ProcessGroup, 1, 0);
    m_Layout->addWidget(m_OutputPathsGroup, 2, 0);
}

}  // namespace MorvaneGUI
