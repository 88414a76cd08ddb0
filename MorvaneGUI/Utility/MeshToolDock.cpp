/*
 * Builds the mesh-tool dock body and returns every widget in a MeshToolDockParts, so the caller
 * can connect buttons and read fields. The frame and its grid come from buildSettingsDockFrame,
 * and two group boxes go into rows 0 and 1 of that grid. Each group has its own vertical layout,
 * which holds that group's setters and buttons. Widgets are created without parents and get their
 * parent through the layout they are added to.
 */
#include "MorvaneGUI/Utility/MeshToolDock.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {

MeshToolDockParts buildMeshToolDock(QDockWidget* dock, const QString& title,
                                    std::initializer_list<QString> outputButtons) {
    MeshToolDockParts parts;
    parts.layout = buildSettingsDockFrame(dock, title, QStringLiteral("Resources/qss/ProcessVolumeDockWidget.qss"),
                                          kToolDockFeatures);
    // Read once and passed to every button, so the file is not reread per button.
    const QString buttonSheet = readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInProcessVolumeDockWidget.qss"));

    // The two groups fill the dock's grid, one per row.
    parts.inputGroup = new QGroupBox(QStringLiteral("Input Paths"));
    auto* input = new QVBoxLayout(parts.inputGroup);
    parts.inputFile = new FilePathSetWidget(nullptr, QStringLiteral("Input File Path"));
    parts.readButton = makeStyledButton(QStringLiteral("Read Model"), buttonSheet);
    input->addWidget(parts.inputFile);
    input->addWidget(parts.readButton);

    parts.layout->addWidget(parts.inputGroup, 0, 0);

    parts.outputGroup = new QGroupBox(QStringLiteral("Output Paths"));
    auto* output = new QVBoxLayout(parts.outputGroup);
    parts.outputDir = new DirPathSetWidget(nullptr, QStringLiteral("Output Dir"));
    // Preset defaults: an untouched dock names the folder Save/MeshData and the file sample.
    parts.outputDir->m_LineEdit.setText(QStringLiteral("Save/MeshData"));
    parts.outputName = new SingleLineTextWidget(nullptr, QStringLiteral("Output File Path"));
    parts.outputName->m_LineEdit.setText(QStringLiteral("sample"));
    output->addWidget(parts.outputDir);
    output->addWidget(parts.outputName);
    // Buttons are added in label order, so outputButtons[i] belongs to the i-th label; an empty
    // list leaves the group with only its two setters.
    for (const QString& label : outputButtons) {
        parts.outputButtons.push_back(makeStyledButton(label, buttonSheet));
        output->addWidget(parts.outputButtons.back());
    }
    parts.layout->addWidget(parts.outputGroup, 1, 0);
    return parts;
}

}  // namespace MorvaneGUI
