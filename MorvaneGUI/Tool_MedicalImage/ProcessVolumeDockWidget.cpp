/*
 * Drives one MorvaneAlgorithm::LoadVolume: a read (a folder of .dcm files or a .info header) fills
 * it and publishes its size and spacing to g_VolumeProcessStatus; Get Statistics computes its
 * range, publishes it, enables the view controls and shows a first slice; later control changes
 * redraw the slice from the controls' current state; the write buttons export raw data, PNG slices
 * or an XML description. m_DataLoaded and m_StatisticsComputed gate statistics and the writes in
 * that order. The view gets a pointer into the volume's slice buffer, so steps that may free it
 * send a new image or a null one.
 */
#include "MorvaneGUI/Tool_MedicalImage/ProcessVolumeDockWidget.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Parser/XmlConventions.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDescriptionXml.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/OutputTarget.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Tool_MedicalImage/ProcessVolumeDockWidget";

using MorvaneAlgorithm::StorageType;

// Shared texts: kNotLoaded for requireLoadedData, kNotProcessed for requireStatistics, kNoImage
// for a failed slice draw.
const QString kNotLoaded = QStringLiteral("Not loaded the data.");
const QString kNotProcessed = QStringLiteral("Not processed the data.");
const QString kNoImage = QStringLiteral("Unable to generate the image.");

// The "Output Format" radios in grid order, with their storage codes.
struct FormatChoice {
    const char* label;
    int32_t storageType;
};
// The index is the radio's place: addRadio puts entry i at row i / 2, pair i % 2, and
// outputStorageType maps a checked radio back through the same index, so reordering moves both the
// button and its code. Origin passes StorageType::AsLoaded.
constexpr FormatChoice kFormats[8] = {
    {"Char", StorageType::Char},   {"UChar", StorageType::UChar}, {"Short", StorageType::Short},
    {"UShort", StorageType::UShort}, {"Int", StorageType::Int},     {"UInt", StorageType::UInt},
    {"Float", StorageType::Float}, {"Origin", StorageType::AsLoaded},
};
// Index of the Float entry in kFormats, the format checked at start; it has to follow that entry
// if the table changes.
constexpr int kFloatFormat = 6;

// Only the box; no log line, unlike refuse.
void showError(const QString& title, const QString& text) {
    ErrorMessageBox box(nullptr, title, text);
    execDialog(box);
}

// A refusal the panel also logs, with the box's text.
void refuse(const QString& title, const QString& text) {
    MV_GUI_ERROR(text.toStdString());
    showError(title, text);
}

// A box for successful steps; nothing is logged.
void inform(const QString& title, const QString& text) {
    InfoMessageBox box(nullptr, title, text);
    execDialog(box);
}

QPushButton* makeButton(const QString& text, const QString& styleSheet) {
    auto* button = new QPushButton(text);
    button->setStyleSheet(styleSheet);
    return button;
}

// A titled group with a grid of its own, added to `page`.
QGridLayout* addGridGroup(QVBoxLayout* page, QGroupBox*& group, const QString& title, const QString& styleSheet) {
    // The box takes the style sheet, the grid is installed on it, and adding the box to page puts
    // it under the page's widget.
    group = new QGroupBox(title);
    group->setStyleSheet(styleSheet);
    auto* grid = new QGridLayout(group);
    page->addWidget(group);
    return grid;
}

// A label and its radio button (without text) at (row, 2·column) of `grid`.
QRadioButton* addRadio(QGridLayout* grid, int row, int column, const QString& label, QButtonGroup* group) {
    // Made without text; the label has its own grid cell, so column 1 fills grid columns 2 and 3.
    auto* radio = new QRadioButton;
    grid->addWidget(new QLabel(label), row, 2 * column);
    grid->addWidget(radio, row, 2 * column + 1);
    // The button group, not the layout, decides which radios exclude each other, so two groups can
    // share one grid, as the display-mode and mask rows do.
    group->addButton(radio);
    return radio;
}

// Six significant digits: 0.48828125 shows as 0.488281, 1234567 as 1.23457e+06.
QString generalNumber(double value) { return QString::number(value, 'g', 6); }

// Shows the range 0..last with the value 0, keeping the stored value in step
// even where the new range clamped the shown one to 0 without a report.
void resetSliceSetter(IntSetter* setter, uint32_t count) {
    // The count is capped at INT_MAX before the int cast; 512 slices give 0..511, and a count of 0
    // gives -1, raised to the range 0..0.
    const int last = static_cast<int>(std::min<uint32_t>(count, INT_MAX)) - 1;
    setter->setRange(0, std::max(last, 0));
    setter->m_SpinBox.setValue(0);
    setter->m_Value = 0;
}

}  // namespace

// The builders run before connectControls and before the controls are disabled, since both use the
// pointers the builders set.
ProcessVolumeDockWidget::ProcessVolumeDockWidget() {
    m_Layout = buildSettingsDockFrame(this, QStringLiteral("Process Volume"),
                                      QStringLiteral("Resources/qss/ProcessVolumeDockWidget.qss"), kToolDockFeatures);
    buildInputPaths();
    buildProcess();
    buildOutputPaths();
    connectControls();
    m_Layout->addWidget(m_InputPathsGroup, 0, 0);
    m_Layout->addWidget(m_ProcessGroup, 1, 0);
    m_Layout->addWidget(m_OutputPathsGroup, 2, 0);
    // Axis, range, slices, display mode and all output controls stay off until Get Statistics
    // succeeds; the input group, Get Statistics and the Process Data buttons stay usable.
    setStatisticsControlsEnabled(false);
}

void ProcessVolumeDockWidget::buildInputPaths() {
    const QString buttonSheet = readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInProcessVolumeDockWidget.qss"));
    m_InputPathsGroup = new QGroupBox(QStringLiteral("Input Paths"));
    auto* layout = new QVBoxLayout(m_InputPathsGroup);
    m_InputDirSetter = new DirPathSetWidget(nullptr, QStringLiteral("Input Dir"));
    m_ReadDicomsButton = makeButton(QStringLiteral("Read Dicoms"), buttonSheet);
    m_InputFileSetter = new FilePathSetWidget(nullptr, QStringLiteral("Input File Path"));
    m_ReadRawDataButton = makeButton(QStringLiteral("Read RawData"), buttonSheet);
    layout->addWidget(m_InputDirSetter);
    layout->addWidget(m_ReadDicomsButton);
    layout->addWidget(m_InputFileSetter);
    layout->addWidget(m_ReadRawDataButton);
}

// Reads the button and group style sheets itself; each builder loads the files it uses.
void ProcessVolumeDockWidget::buildProcess() {
    const QString buttonSheet = readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInProcessVolumeDockWidget.qss"));
    const QString groupSheet =
        readStyleSheet(QStringLiteral("Resources/qss/OutputFormatGroupInProcessVolumeDockWidget.qss"));
    m_ProcessGroup = new QGroupBox(QStringLiteral("Process"));
    auto* layout = new QVBoxLayout(m_ProcessGroup);

    m_GetStatisticsButton = makeButton(QStringLiteral("Get Statistics"), buttonSheet);
    layout->addWidget(m_GetStatisticsButton);
    // The range -1000..1000 is a start value only; onGetStatisticsData replaces range and both
    // ends with the data's minimum and maximum.
    m_DataRangeSetter = new DoubleRangeFloatSetter(nullptr, QStringLiteral("DataRange"), -1000.0f, 1000.0f, 1.0f);
    m_DataRangeSetter->setLowerValue(-1000.0f);
    m_DataRangeSetter->setUpperValue(1000.0f);
    layout->addWidget(m_DataRangeSetter);

    QGridLayout* axis = addGridGroup(layout, m_SelectAxisGroup, QStringLiteral("Select Axis"), groupSheet);
    // Parented to its box, so it lives with the box; it keeps the three axis radios exclusive.
    m_AxisButtonGroup = new QButtonGroup(m_SelectAxisGroup);
    m_AxisRadios[0] = addRadio(axis, 0, 0, QStringLiteral("Axis-X"), m_AxisButtonGroup);
    m_AxisRadios[1] = addRadio(axis, 0, 1, QStringLiteral("Axis-Y"), m_AxisButtonGroup);
    m_AxisRadios[2] = addRadio(axis, 0, 2, QStringLiteral("Axis-Z"), m_AxisButtonGroup);
    // Z is the starting axis, the same one selectedAxis falls back to and onGetStatisticsData
    // first shows.
    m_AxisRadios[2]->setChecked(true);

    QGridLayout* mode = addGridGroup(layout, m_DisplayModeGroup, QStringLiteral("Display Mode"), groupSheet);
    m_ModeButtonGroup = new QButtonGroup(m_DisplayModeGroup);
    m_Mode0Radio = addRadio(mode, 0, 0, QStringLiteral("Mode 0"), m_ModeButtonGroup);
    m_Mode1Radio = addRadio(mode, 0, 1, QStringLiteral("Mode 1"), m_ModeButtonGroup);
    m_Mode0Radio->setChecked(true);
    // A second group in the same box: mode and mask are chosen independently, one of each.
    m_MaskButtonGroup = new QButtonGroup(m_DisplayModeGroup);
    m_ActiveMaskRadio = addRadio(mode, 1, 0, QStringLiteral("Active Mask"), m_MaskButtonGroup);
    m_InactiveMaskRadio = addRadio(mode, 1, 1, QStringLiteral("Inactive Mask"), m_MaskButtonGroup);
    // m_UseMask is changed only by the two mask slots, not by this starting check.
    m_InactiveMaskRadio->setChecked(true);

    QVBoxLayout* slices = addGroupBox(layout, m_SliceSelectGroup, QStringLiteral("Slice Select"));
    const QString names[3] = {QStringLiteral("X-axis"), QStringLiteral("Y-axis"), QStringLiteral("Z-axis")};
    for (int i = 0; i < 3; ++i) {
        // Setter i belongs to axis i, and redrawSlice relies on that index. The 0..256 range holds
        // until resetSliceSetter sets it from the resolution.
        m_SliceSetters[static_cast<size_t>(i)] = new IntSetter(nullptr, names[i], 0, 256, 1);
        slices->addWidget(m_SliceSetters[static_cast<size_t>(i)]);
    }

    m_ProcessDataGroup = new QGroupBox(QStringLiteral("Process Data"));
    auto* process = new QGridLayout(m_ProcessDataGroup);
    // Clamp and MaskFusion both pass the range control's current ends to the volume.
    m_ClampButton = addStyledButton(process, QStringLiteral("Clamp"), buttonSheet, 0, 0);
    m_MaskFusionButton = addStyledButton(process, QStringLiteral("MaskFusion"), buttonSheet, 0, 1);
    layout->addWidget(m_ProcessDataGroup);
}

void ProcessVolumeDockWidget::buildOutputPaths() {
    const QString buttonSheet = readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInProcessVolumeDockWidget.qss"));
    const QString groupSheet =
        readStyleSheet(QStringLiteral("Resources/qss/OutputFormatGroupInProcessVolumeDockWidget.qss"));
    m_OutputPathsGroup = new QGroupBox(QStringLiteral("Output Paths"));
    auto* layout = new QVBoxLayout(m_OutputPathsGroup);

    QGridLayout* formats = addGridGroup(layout, m_OutputFormatGroup, QStringLiteral("Output Format"), groupSheet);
    m_FormatButtonGroup = new QButtonGroup(m_OutputFormatGroup);
    // Eight radios in four rows of two pairs; i = 5 (UInt) lands in row 2, grid columns 2 and 3.
    for (int i = 0; i < 8; ++i) {
        m_FormatRadios[static_cast<size_t>(i)] =
            addRadio(formats, i / 2, i % 2, QString::fromLatin1(kFormats[i].label), m_FormatButtonGroup);
    }
    m_FormatRadios[kFloatFormat]->setChecked(true);

    m_OutputDirSetter = new DirPathSetWidget(nullptr, QStringLiteral("Output Dir"));
    // A relative path, not checked until a write needs it.
    m_OutputDirSetter->m_LineEdit.setText(QStringLiteral("Save/VolumeData"));
    m_OutputFileSetter = new SingleLineTextWidget(nullptr, QStringLiteral("Output File Path"));
    // With this name the outputs are sample.info and sample.raw, or sample.xml.
    m_OutputFileSetter->m_LineEdit.setText(QStringLiteral("sample"));
    layout->addWidget(m_OutputDirSetter);
    layout->addWidget(m_OutputFileSetter);

    // Two buttons per row.
    auto* buttons = new QGridLayout;
    m_WriteOriginalRawButton = addStyledButton(buttons, QStringLiteral("Write Original Data to Raw"), buttonSheet, 0, 0);
    m_WriteProcessedRawButton =
        addStyledButton(buttons, QStringLiteral("Write Processed Data to Raw"), buttonSheet, 0, 1);
    m_WritePngsButton = addStyledButton(buttons, QStringLiteral("Write to PNGs"), buttonSheet, 1, 0);
    m_WriteTransparentButton = addStyledButton(buttons, QStringLiteral("Write to Transparent"), buttonSheet, 1, 1);
    m_WriteXmlButton = addStyledButton(buttons, QStringLiteral("Write to Xml Format"), buttonSheet, 2, 0);
    m_WriteXmlMaskButton =
        addStyledButton(buttons, QStringLiteral("Write to Xml Format with Mask"), buttonSheet, 2, 1);
    layout->addLayout(buttons);
}

// Radios use clicked, which a programmatic setChecked does not emit, so the builders' starting
// checks draw nothing; clicking the radio that is already checked still redraws.
void ProcessVolumeDockWidget::connectControls() {
    using Self = ProcessVolumeDockWidget;
    connect(m_ReadDicomsButton, &QPushButton::clicked, this, &Self::onReadDicomData);
    connect(m_ReadRawDataButton, &QPushButton::clicked, this, &Self::onReadRawData);
    connect(m_GetStatisticsButton, &QPushButton::clicked, this, &Self::onGetStatisticsData);
    // Any change of either end redraws the current slice with the new range.
    connect(m_DataRangeSetter, &DoubleRangeFloatSetter::signal_valueChanged, this, &Self::onDataRangeChanged);
    connect(m_AxisRadios[0], &QRadioButton::clicked, this, &Self::onAxisChangedToX);
    connect(m_AxisRadios[1], &QRadioButton::clicked, this, &Self::onAxisChangedToY);
    connect(m_AxisRadios[2], &QRadioButton::clicked, this, &Self::onAxisChangedToZ);
    connect(m_Mode0Radio, &QRadioButton::clicked, this, &Self::onDisplayModeChangedTo0);
    connect(m_Mode1Radio, &QRadioButton::clicked, this, &Self::onDisplayModeChangedTo1);
    connect(m_ActiveMaskRadio, &QRadioButton::clicked, this, &Self::onUsingMaskChangedToActive);
    connect(m_InactiveMaskRadio, &QRadioButton::clicked, this, &Self::onUsingMaskChangedToInactive);
    // Each slice setter redraws only while its own axis is selected; see redrawSliceOfAxis.
    connect(m_SliceSetters[0], &IntSetter::signal_valueChanged, this, &Self::onAxisXNumberChanged);
    connect(m_SliceSetters[1], &IntSetter::signal_valueChanged, this, &Self::onAxisYNumberChanged);
    connect(m_SliceSetters[2], &IntSetter::signal_valueChanged, this, &Self::onAxisZNumberChanged);
    connect(m_ClampButton, &QPushButton::clicked, this, &Self::onClampData);
    connect(m_MaskFusionButton, &QPushButton::clicked, this, &Self::onMaskFusionData);
    connect(m_WriteOriginalRawButton, &QPushButton::clicked, this, &Self::onSaveOriginalRawData);
    connect(m_WriteProcessedRawButton, &QPushButton::clicked, this, &Self::onSaveProcessedRawData);
    connect(m_WritePngsButton, &QPushButton::clicked, this, &Self::onSaveToPngs);
    connect(m_WriteTransparentButton, &QPushButton::clicked, this, &Self::onSaveToTransparentPngs);
    connect(m_WriteXmlButton, &QPushButton::clicked, this, &Self::onSaveXmlFormat);
    connect(m_WriteXmlMaskButton, &QPushButton::clicked, this, &Self::onSaveXml_MaskFormat);
}

// m_OutputFormatGroup lies inside m_OutputPathsGroup and is switched as well; the slice setters
// are switched one by one, not their group box.
void ProcessVolumeDockWidget::setStatisticsControlsEnabled(bool enabled) {
    m_SelectAxisGroup->setEnabled(enabled);
    m_DataRangeSetter->setEnabled(enabled);
    for (IntSetter* setter : m_SliceSetters) setter->setEnabled(enabled);
    m_DisplayModeGroup->setEnabled(enabled);
    m_OutputFormatGroup->setEnabled(enabled);
    m_OutputPathsGroup->setEnabled(enabled);
}

// Returns the code of the first checked format radio, e.g. Origin gives StorageType::AsLoaded;
// Float when none is checked.
int ProcessVolumeDockWidget::outputStorageType() const {
    for (size_t i = 0; i < m_FormatRadios.size(); ++i) {
        if (m_FormatRadios[i]->isChecked()) return kFormats[i].storageType;
    }
    return StorageType::Float;
}

// Z whenever neither X nor Y is checked.
int ProcessVolumeDockWidget::selectedAxis() const {
    if (m_AxisRadios[0]->isChecked()) return 0;
    if (m_AxisRadios[1]->isChecked()) return 1;
    return 2;
}

// The text as typed, untrimmed; an empty field is passed on as is.
QString ProcessVolumeDockWidget::outputFolder() const { return m_OutputDirSetter->m_LineEdit.text(); }

QString ProcessVolumeDockWidget::outputName() const { return m_OutputFileSetter->m_LineEdit.text(); }

// ---- reading ----

void ProcessVolumeDockWidget::beginRead() {
    // The slice controls go off for the new volume until its statistics are computed again.
    setStatisticsControlsEnabled(false);
    // The read frees the buffer the view shows: let go of it first.
    emit setDisplayImage(nullptr, 0, 0, 4, 1.0f, 1.0f);
    // Emits the status object's Clear signal before the new volume's rows are published.
    emit g_VolumeProcessStatus.Clear();
}

// Publishes resolution and spacing as two groups of three rows each; spacing is shown with six
// significant digits.
void ProcessVolumeDockWidget::publishGeometry() {
    const uint3& r = m_LoadVolume.m_Resolution;
    const float3& s = m_LoadVolume.m_Spacing;
    const QString resolution = QStringLiteral("Volume Resolution");
    emit g_VolumeProcessStatus.setDataChanged(resolution, QStringLiteral("Res-X"), QString::number(r.x));
    emit g_VolumeProcessStatus.setDataChanged(resolution, QStringLiteral("Res-Y"), QString::number(r.y));
    emit g_VolumeProcessStatus.setDataChanged(resolution, QStringLiteral("Res-Z"), QString::number(r.z));
    const QString spacing = QStringLiteral("Voxel Spacing");
    emit g_VolumeProcessStatus.setDataChanged(spacing, QStringLiteral("Spacing-X"), generalNumber(s.x));
    emit g_VolumeProcessStatus.setDataChanged(spacing, QStringLiteral("Spacing-Y"), generalNumber(s.y));
    emit g_VolumeProcessStatus.setDataChanged(spacing, QStringLiteral("Spacing-Z"), generalNumber(s.z));
}

void ProcessVolumeDockWidget::publishStatistics() {
    const QString statistics = QStringLiteral("Volume Statistics");
    emit g_VolumeProcessStatus.setDataChanged(statistics, QStringLiteral("Intensity-Max"),
                                              generalNumber(m_LoadVolume.m_DataMax));
    emit g_VolumeProcessStatus.setDataChanged(statistics, QStringLiteral("Intensity-Min"),
                                              generalNumber(m_LoadVolume.m_DataMin));
    const QString mask = QStringLiteral("Volume Mask");
    const bool hasMask = m_LoadVolume.m_HasMask;
    // Exactly one of the keys Has Mask or No Mask, with an empty value.
    emit g_VolumeProcessStatus.setDataChanged(mask, hasMask ? QStringLiteral("Has Mask") : QStringLiteral("No Mask"),
                                              QString());
    // The mask count is the number of label colours, and 0 when there is no mask.
    emit g_VolumeProcessStatus.setDataChanged(
        mask, QStringLiteral("Mask Count"),
        QString::number(hasMask ? static_cast<qulonglong>(m_LoadVolume.m_LabelColors.size()) : 0));
}

// Checks the folder, lists its .dcm files and builds full paths before the read starts, so a
// refused folder leaves the current volume, view and status untouched.
void ProcessVolumeDockWidget::onReadDicomData() {
    const QString folder = m_InputDirSetter->m_LineEdit.text();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        MV_GUI_ERROR("Fatal: Dir does not exist!");
        showError(QStringLiteral("Input Error"), QStringLiteral("Input Folder does not exist."));
        return;
    }
    // Plain files only, symbolic links left out, sorted by name ignoring case: IM10.dcm comes
    // before IM2.dcm, and that order is the order passed to ReadDicomSeries.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.dcm")}, QDir::Files | QDir::NoSymLinks,
                                                     QDir::Name | QDir::IgnoreCase);
    if (names.isEmpty()) {
        refuse(QStringLiteral("Input Error"), QStringLiteral("No .dcm file exists"));
        return;
    }
    // Adds a slash only where it is missing: C:/scan and C:/scan/ both give C:/scan/IM1.dcm.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    std::vector<std::string> files;
    files.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) files.push_back((prefix + name).toStdString());

    beginRead();
    // On failure the controls stay disabled and no geometry is published.
    if (!m_LoadVolume.ReadDicomSeries(files)) {
        showError(QStringLiteral("Load Error"), QStringLiteral("DCM images not loaded correctly."));
        return;
    }
    publishGeometry();
    inform(QStringLiteral("Load Successfully"), QStringLiteral("DCM images loaded Successfully."));
    // Set only after a successful read and the success box.
    m_DataLoaded = true;
}

// The suffix test ignores case (scan.INFO passes) and comes before the file test; the header's
// absolute folder and its file name are passed to ReadRawData separately.
void ProcessVolumeDockWidget::onReadRawData() {
    const QString path = m_InputFileSetter->m_LineEdit.text();
    if (!path.endsWith(QStringLiteral(".info"), Qt::CaseInsensitive)) {
        refuse(QStringLiteral("Input Error"), QStringLiteral("Suffix does not meet the requirements for input files."));
        return;
    }
    const QFileInfo header(path);
    if (!header.isFile()) {
        refuse(QStringLiteral("Input Error"), QStringLiteral("Input Folder does not exist."));
        return;
    }
    const QString folder = header.absolutePath();
    const QString name = header.fileName();
    MV_GUI_INFO(folder.toStdString());
    MV_GUI_INFO(name.toStdString());

    beginRead();
    if (!m_LoadVolume.ReadRawData(folder.toStdString(), name.toStdString())) {
        showError(QStringLiteral("Load Error"), QStringLiteral("Volume not loaded correctly."));
        return;
    }
    publishGeometry();
    inform(QStringLiteral("Load Successfully"), QStringLiteral("Volume loaded Successfully."));
    m_DataLoaded = true;
}

// ---- statistics and the slice view ----

void ProcessVolumeDockWidget::onGetStatisticsData() {
    // Statistics need a loaded volume; the refusal is logged as well as shown.
    if (!m_DataLoaded) {
        refuse(QStringLiteral("Process Error"), QStringLiteral("Not loaded the data available for processing."));
        return;
    }
    if (!m_LoadVolume.ComputeStatistics()) {
        showError(QStringLiteral("Process Error"), QStringLiteral("Failed to obtain statistical data."));
        return;
    }
    // The flag is set before the controls are reset, so the writes that need statistics are
    // allowed from here on.
    m_StatisticsComputed = true;
    publishStatistics();
    setStatisticsControlsEnabled(true);

    const uint3& r = m_LoadVolume.m_Resolution;
    // A 512 × 512 × 120 volume gives slice ranges 0..511, 0..511 and 0..119, each at slice 0.
    resetSliceSetter(m_SliceSetters[0], r.x);
    resetSliceSetter(m_SliceSetters[1], r.y);
    resetSliceSetter(m_SliceSetters[2], r.z);
    const float lo = m_LoadVolume.m_DataMin;
    const float hi = m_LoadVolume.m_DataMax;
    // The range control now spans exactly the data, with both ends at its limits.
    m_DataRangeSetter->setRange(lo, hi);
    m_DataRangeSetter->setLowerValue(lo);
    m_DataRangeSetter->setUpperValue(hi);
    // Draws slice 0 along Z, clipAbove false, over the whole data range.
    showSlice(2, 0, false, lo, hi);
}

// Draws one slice into the volume's image buffer and hands the view a pointer to it as 4-channel
// pixels with the slice's physical size; on failure it refuses with kNoImage and returns false.
bool ProcessVolumeDockWidget::showSlice(int axis, unsigned slice, bool clipAbove, float lower, float upper) {
    MorvaneAlgorithm::LoadVolume& v = m_LoadVolume;
    if (!v.GenerateSliceImage(axis, slice, clipAbove, lower, upper, m_UseMask, false)) {
        // A failed draw may have freed the buffer the view still points at.
        if (!v.m_Image) emit setDisplayImage(nullptr, 0, 0, 4, 1.0f, 1.0f);
        refuse(QStringLiteral("Process Error"), kNoImage);
        return false;
    }
    // The buffer stays owned by m_LoadVolume; the view reads it until the next image arrives.
    emit setDisplayImage(v.m_Image.get(), static_cast<int>(v.m_ImageWidth), static_cast<int>(v.m_ImageHeight), 4,
                         v.m_ImagePhysicalWidth, v.m_ImagePhysicalHeight);
    return true;
}

// Reads every input afresh from the controls: the selected axis, that axis's slice (a negative
// value becomes 0), Mode 1 as clipAbove, and the range setter's two ends.
void ProcessVolumeDockWidget::redrawSlice() {
    const int axis = selectedAxis();
    const int slice = m_SliceSetters[static_cast<size_t>(axis)]->m_Value;
    showSlice(axis, static_cast<unsigned>(std::max(slice, 0)), m_Mode1Radio->isChecked(),
              m_DataRangeSetter->m_LowerValue, m_DataRangeSetter->m_UpperValue);
}

// With Z selected, moving the X slice draws nothing; the new X value is used once X is selected.
void ProcessVolumeDockWidget::redrawSliceOfAxis(int axis) {
    if (selectedAxis() == axis) redrawSlice();
}

// The arguments are ignored; redrawSlice reads the setter's stored ends.
void ProcessVolumeDockWidget::onDataRangeChanged(double /*lower*/, double /*upper*/) { redrawSlice(); }

// clicked comes after the check state has changed, so selectedAxis already sees the new axis.
void ProcessVolumeDockWidget::onAxisChangedToX() { redrawSlice(); }

void ProcessVolumeDockWidget::onAxisChangedToY() { redrawSlice(); }

void ProcessVolumeDockWidget::onAxisChangedToZ() { redrawSlice(); }

// Mode 0 and Mode 1 differ only in the clipAbove flag redrawSlice passes.
void ProcessVolumeDockWidget::onDisplayModeChangedTo0() { redrawSlice(); }

void ProcessVolumeDockWidget::onDisplayModeChangedTo1() { redrawSlice(); }

// m_UseMask must change before the redraw, since showSlice passes it to GenerateSliceImage.
void ProcessVolumeDockWidget::onUsingMaskChangedToActive() {
    m_UseMask = true;
    redrawSlice();
}

void ProcessVolumeDockWidget::onUsingMaskChangedToInactive() {
    m_UseMask = false;
    redrawSlice();
}

void ProcessVolumeDockWidget::onAxisXNumberChanged(int /*value*/) { redrawSliceOfAxis(0); }

void ProcessVolumeDockWidget::onAxisYNumberChanged(int /*value*/) { redrawSliceOfAxis(1); }

void ProcessVolumeDockWidget::onAxisZNumberChanged(int /*value*/) { redrawSliceOfAxis(2); }

// ---- processing ----

void ProcessVolumeDockWidget::onClampData() {
    // Clamps with the range control's two ends and reports the result in a box.
    if (m_LoadVolume.ClampData(m_DataRangeSetter->m_LowerValue, m_DataRangeSetter->m_UpperValue)) {
        inform(QStringLiteral("Clamp Successfully"), QStringLiteral("Clamp data correctly."));
    } else {
        showError(QStringLiteral("Clamp Error"), QStringLiteral("Does not Clamp correctly."));
    }
}

void ProcessVolumeDockWidget::onMaskFusionData() {
    // Fuses the mask using the same two ends.
    if (m_LoadVolume.FuseMask(m_DataRangeSetter->m_LowerValue, m_DataRangeSetter->m_UpperValue)) {
        inform(QStringLiteral("Fusion Successfully"), QStringLiteral("Fused data with mask correctly."));
    } else {
        showError(QStringLiteral("Fusion Error"), QStringLiteral("Does not fused correctly."));
    }
}

// ---- writing ----

bool ProcessVolumeDockWidget::requireLoadedData() {
    if (m_DataLoaded) return true;
    refuse(QStringLiteral("Save Error"), kNotLoaded);
    return false;
}

// Second gate, for the PNG and XML writes only; raw output needs no statistics.
bool ProcessVolumeDockWidget::requireStatistics() {
    if (m_StatisticsComputed) return true;
    refuse(QStringLiteral("Save Error"), kNotProcessed);
    return false;
}

void ProcessVolumeDockWidget::saveRawData(bool processed) {
    if (!requireLoadedData()) return;
    const QString folder = outputFolder();
    const QString name = outputName();
    if (!makeOutputFolder(folder) || !refuseExistingOutput(folder, name + QStringLiteral(".info")) ||
        !refuseExistingOutput(folder, name + QStringLiteral(".raw"))) {
        // Show the user the files that stand in the way.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()))) {
            MV_GUI_ERROR("Cannot open the output dir.");
        }
        return;
    }
    const std::string d = folder.toStdString();
    const std::string n = name.toStdString();
    // Origin passes AsLoaded; the same code serves both the original and the processed write.
    const int32_t type = outputStorageType();
    const bool saved = processed ? m_LoadVolume.SaveProcessedRawData(d, n, type)
                                 : m_LoadVolume.SaveOriginalRawData(d, n, type);
    if (saved) {
        inform(QStringLiteral("Save Successfully"), QStringLiteral("Raw data saved Successfully."));
    } else {
        showError(QStringLiteral("Save Error"), QStringLiteral("Raw data not saved correctly."));
    }
}

void ProcessVolumeDockWidget::onSaveOriginalRawData() { saveRawData(false); }

void ProcessVolumeDockWidget::onSaveProcessedRawData() { saveRawData(true); }

// Needs both flags; creates the folder but, unlike the raw and XML writes, does not refuse
// existing files. The export uses the view's current axis, mode, range and mask.
void ProcessVolumeDockWidget::saveSlices(bool transparent) {
    if (!requireLoadedData() || !requireStatistics()) return;
    const QString folder = outputFolder();
    if (!makeOutputFolder(folder)) return;
    const bool saved = m_LoadVolume.SaveSlicesToPng(
        folder.toStdString(), outputName().toStdString(), selectedAxis(), m_Mode1Radio->isChecked(),
        m_DataRangeSetter->m_LowerValue, m_DataRangeSetter->m_UpperValue, m_UseMask, transparent);
    // The export draws into the slice buffer and may have replaced it: show the
    // selected slice again, so that the view never reads a freed buffer.
    redrawSlice();
    // If the redraw failed, its own error box comes before this one.
    if (saved) {
        inform(QStringLiteral("Save Successfully"), QStringLiteral("Pngs saved Successfully."));
    } else {
        showError(QStringLiteral("Save Error"), QStringLiteral("Pngs not saved correctly."));
    }
}

void ProcessVolumeDockWidget::onSaveToPngs() { saveSlices(false); }

void ProcessVolumeDockWidget::onSaveToTransparentPngs() { saveSlices(true); }

// Writes name.xml into the folder, e.g. Save/VolumeData/sample.xml, refusing an existing file. The
// intensity bounds are the range control's current ends, not the data's minimum and maximum;
// resolution and spacing come from the volume.
void ProcessVolumeDockWidget::onSaveXmlFormat() {
    if (!requireLoadedData() || !requireStatistics()) return;
    const QString folder = outputFolder();
    const QString name = outputName();
    if (!makeOutputFolder(folder)) return;
    const QString fileName = name + QStringLiteral(".xml");
    if (!refuseExistingOutput(folder, fileName)) return;

    VolumeDescription volume;
    volume.baseName = name;
    // The data-type name follows the selected output format.
    volume.dataType = QString::fromStdString(m_LoadVolume.GetDataFormatName(outputStorageType()));
    volume.intensityMin = m_DataRangeSetter->m_LowerValue;
    volume.intensityMax = m_DataRangeSetter->m_UpperValue;
    volume.resolution = m_LoadVolume.m_Resolution;
    volume.spacing = m_LoadVolume.m_Spacing;
    // On a write failure the message is logged and shown; nothing else changes.
    if (!writeXmlFile(buildVolumeDescription(volume), folder + QLatin1Char('/') + fileName)) {
        refuse(QStringLiteral("Save Error"), QStringLiteral("Cannot write to xml file."));
        return;
    }
    inform(QStringLiteral("Save Successfully"), QStringLiteral("Xml saved Successfully."));
}

void ProcessVolumeDockWidget::onSaveXml_MaskFormat() {}

}  // namespace MorvaneGUI
