#pragma once
// The control dock of the volume-data tool ("Process Volume"). It drives one
// LoadVolume through the user's whole flow, one step per button, each ending in
// a modal message box: read a DICOM folder or a raw volume with its ".info"
// header, publish resolution and spacing, compute statistics, show single slices
// in the tool's slice view, clamp, fuse the label mask, and write the loaded or
// processed voxels as raw data, every slice as a PNG picture, or a volume
// description for scene files.
//
// Until statistics have run (and again from the start of every read) only the
// input paths, "Get Statistics" and the clamp and fusion buttons are enabled.
// The slice image sent to the view points into the LoadVolume's buffer; the dock
// sends a null image before anything can free that buffer, and sends the buffer
// again whenever it may have moved, so the view never holds a stale pointer.
//
// A failed read leaves the earlier volume in the LoadVolume, while the controls
// wait for new statistics.
#include <QDockWidget>

#include <array>

#include "MorvaneAlgorithm/Volume/LoadVolume.h"

class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace MorvaneGUI {

class DirPathSetWidget;
class DoubleRangeFloatSetter;
class FilePathSetWidget;
class IntSetter;
class SingleLineTextWidget;

class ProcessVolumeDockWidget : public QDockWidget {
    Q_OBJECT

public:
    ProcessVolumeDockWidget();

    // The StorageType code of the checked "Output Format" radio (Origin: AsLoaded).
    int outputStorageType() const;
    // The checked "Select Axis" radio: 0 X, 1 Y, 2 Z.
    int selectedAxis() const;

    MorvaneAlgorithm::LoadVolume m_LoadVolume;
    bool m_DataLoaded = false;
    bool m_StatisticsComputed = false;
    bool m_UseMask = false;

    QGridLayout* m_Layout = nullptr;

    QGroupBox* m_InputPathsGroup = nullptr;
    DirPathSetWidget* m_InputDirSetter = nullptr;
    QPushButton* m_ReadDicomsButton = nullptr;
    FilePathSetWidget* m_InputFileSetter = nullptr;
    QPushButton* m_ReadRawDataButton = nullptr;

    QGroupBox* m_ProcessGroup = nullptr;
    QPushButton* m_GetStatisticsButton = nullptr;
    DoubleRangeFloatSetter* m_DataRangeSetter = nullptr;
    QGroupBox* m_SelectAxisGroup = nullptr;
    std::array<QRadioButton*, 3> m_AxisRadios{};  // X, Y, Z
    QButtonGroup* m_AxisButtonGroup = nullptr;
    QGroupBox* m_DisplayModeGroup = nullptr;
    QRadioButton* m_Mode0Radio = nullptr;
    QRadioButton* m_Mode1Radio = nullptr;
    QButtonGroup* m_ModeButtonGroup = nullptr;
    QRadioButton* m_ActiveMaskRadio = nullptr;
    QRadioButton* m_InactiveMaskRadio = nullptr;
    QButtonGroup* m_MaskButtonGroup = nullptr;
    QGroupBox* m_SliceSelectGroup = nullptr;
    std::array<IntSetter*, 3> m_SliceSetters{};  // "X-axis", "Y-axis", "Z-axis"
    QGroupBox* m_ProcessDataGroup = nullptr;
    QPushButton* m_ClampButton = nullptr;
    QPushButton* m_MaskFusionButton = nullptr;

    QGroupBox* m_OutputPathsGroup = nullptr;
    QGroupBox* m_OutputFormatGroup = nullptr;
    // Char, UChar, Short, UShort, Int, UInt, Float, Origin.
    std::array<QRadioButton*, 8> m_FormatRadios{};
    QButtonGroup* m_FormatButtonGroup = nullptr;
    DirPathSetWidget* m_OutputDirSetter = nullptr;
    SingleLineTextWidget* m_OutputFileSetter = nullptr;
    QPushButton* m_WriteOriginalRawButton = nullptr;
    QPushButton* m_WriteProcessedRawButton = nullptr;
    QPushButton* m_WritePngsButton = nullptr;
    QPushButton* m_WriteTransparentButton = nullptr;
    QPushButton* m_WriteXmlButton = nullptr;
    QPushButton* m_WriteXmlMaskButton = nullptr;

signals:
    // The slice image (RGBA8, channels 4) with its pixel and physical size, or a
    // null image that sends the view back to its start picture.
    void setDisplayImage(uchar* img, int width, int height, int channels, float real_width = 1.0f,
                         float real_height = 1.0f);

public slots:
    void onReadDicomData();
    void onReadRawData();
    void onGetStatisticsData();
    void onDataRangeChanged(double lower, double upper);
    void onAxisChangedToX();
    void onAxisChangedToY();
    void onAxisChangedToZ();
    void onDisplayModeChangedTo0();
    void onDisplayModeChangedTo1();
    void onUsingMaskChangedToActive();
    void onUsingMaskChangedToInactive();
    void onAxisXNumberChanged(int value);
    void onAxisYNumberChanged(int value);
    void onAxisZNumberChanged(int value);
    void onClampData();
    void onMaskFusionData();
    void onSaveOriginalRawData();
    void onSaveProcessedRawData();
    void onSaveToPngs();
    void onSaveToTransparentPngs();
    void onSaveXmlFormat();
    void onSaveXml_MaskFormat();

private:
    void buildInputPaths();
    void buildProcess();
    void buildOutputPaths();
    void connectControls();
    // Enables or disables the controls that need statistics.
    void setStatisticsControlsEnabled(bool enabled);

    // The start of every read: controls off, null image to the view, tree cleared.
    void beginRead();
    void publishGeometry();
    void publishStatistics();

    // Draws a slice of the loaded data and sends it to the view; false after the
    // "Unable to generate the image." refusal.
    bool showSlice(int axis, unsigned slice, bool clipAbove, float lower, float upper);
    // Redraws the slice the controls select.
    void redrawSlice();
    // Redraws when `axis` is the selected one.
    void redrawSliceOfAxis(int axis);

    // The refusals of the save steps; false after the error box.
    bool requireLoadedData();
    bool requireStatistics();
    void saveRawData(bool processed);
    void saveSlices(bool transparent);

    QString outputFolder() const;
    QString outputName() const;
};

}  // namespace MorvaneGUI
