// The launcher's example actions: each reads one example list file and shows the
// example chooser, a modal list of the collection's titles; the example that is
// current when the chooser ends opens in a display window.
//
// Example list file: whitespace-separated keywords, each followed by a value
// that runs to the end of its line (the one character after the keyword is
// dropped, whatever it is):
//
//   XmlFile Brain.xml
//   Name Brain CT
//
// "XmlFile" names a scene file in the collection's sub-folder, "Name" its title;
// the n-th XmlFile and the n-th Name form the n-th example. Any other token ends
// the list; there is no comment syntax.
#include <QBrush>
#include <QColor>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QListWidget>
#include <QVBoxLayout>

#include <fstream>
#include <string>

#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"
#include "MorvaneGUI/Main/InitialMainWindow.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {
namespace {

const QString kNotSelected = QStringLiteral("Not selected");

}  // namespace

void InitialMainWindow::readExampleList(const QString& path, const QString& prefix, ExampleList& list) {
    list.scenes = QStringList{QString()};
    list.titles = QStringList{kNotSelected};

    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::string token;
    while (in >> token) {
        if (MorvaneAlgorithm::stringEquals(token, "XmlFile", false)) {
            list.scenes.append(prefix + QString::fromStdString(MorvaneAlgorithm::readInfoRestOfLine(in)));
        } else if (MorvaneAlgorithm::stringEquals(token, "Name", false)) {
            list.titles.append(QString::fromStdString(MorvaneAlgorithm::readInfoRestOfLine(in)));
        } else {
            break;
        }
    }
}

void InitialMainWindow::chooseExample(const ExampleList& list) {
    if (m_DisplayMainWindow.open) return;

    QDialog dialog(this);
    auto* layout = new QVBoxLayout(&dialog);
    auto* examples = new QListWidget(&dialog);
    examples->setIconSize(QSize(75, 75));
    examples->setMinimumSize(400, 300);
    examples->setSpacing(3);
    examples->setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/ExamplesQListWidget.qss")));
    layout->addWidget(examples);

    QFont font;
    font.setBold(true);
    font.setPointSize(12);
    const qsizetype count = qMin(list.scenes.size(), list.titles.size());
    for (qsizetype i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(list.titles[i], examples);
        const QString picture = QStringLiteral("Resources/ExampleIcons/") + list.titles[i] + QStringLiteral(".png");
        if (QFile::exists(picture)) item->setIcon(QIcon(picture));
        item->setFont(font);
        item->setBackground(QBrush(QColor(173, 216, 230, 255)));
    }
    connect(examples, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);

    // However the chooser ends, the current item decides.
    execDialog(dialog);
    const QListWidgetItem* current = examples->currentItem();
    if (current == nullptr || current->text().compare(kNotSelected, Qt::CaseInsensitive) == 0) return;
    const qsizetype position = list.titles.indexOf(current->text());
    if (position < 0 || position >= count) return;
    openDisplayWindow(exampleTypeFolder() + list.scenes[position]);
}

void InitialMainWindow::runExamples(const QString& listFile, const QString& prefix, ExampleList& list) {
    readExampleList(listFile, prefix, list);
    chooseExample(list);
}

void InitialMainWindow::RunRayCastingExample() {
    runExamples(exampleTypeFolder() + "Examples_RC.preset", "RC/", m_RayCastingExamples);
}

void InitialMainWindow::RunNullScatteringExample() {
    runExamples(exampleTypeFolder() + "Examples_NS.preset", "NS/", m_NullScatteringExamples);
}

void InitialMainWindow::RunNonPhotorealisticRendererExample() {
    runExamples(exampleTypeFolder() + "Examples_NRR.preset", "NRR/", m_NonPhotorealisticRendererExamples);
}

void InitialMainWindow::RunMPTExample() {
    runExamples(exampleTypeFolder() + "Examples_MPT.preset", "MPT/", m_MPTExamples);
}

void InitialMainWindow::RunVolumeMeshPathTracingExample() {
    runExamples(exampleTypeFolder() + "Examples_VMPT.preset", "VMPT/", m_VolumeMeshPathTracingExamples);
}

void InitialMainWindow::RunFullScenePathTracingExample() {
    runExamples(exampleTypeFolder() + "Examples_FSPT.preset", "FSPT/", m_FullScenePathTracingExamples);
}

void InitialMainWindow::RunRealTimeRealisticDVRExample() {
    runExamples(exampleTypeFolder() + "Examples_RTR.preset", "RTR/", m_RealTimeRealisticDVRExamples);
}

// The last three collections exist only in the full example folder.
void InitialMainWindow::RunMedicalExample() {
    runExamples("Resources/Examples/Examples_QZ_Medical.preset", "QZ_Med/", m_MedicalExamples);
}

void InitialMainWindow::RunSegR3DExample() {
    runExamples("Resources/Examples/Examples_QZ_SegR3D.preset", "QZ_SegR3D/", m_SegR3DExamples);
}

void InitialMainWindow::RunPaperUsedExample() {
    runExamples("Resources/Examples/Examples_QZ_Paper.preset", "QZ_Paper/", m_PaperUsedExamples);
}

}  // namespace MorvaneGUI
