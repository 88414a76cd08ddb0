#pragma once
// The control dock of the HDR-image tool ("Process HDR Image"): paths to read
// ".exr" and ".hdr" pictures from, an exposure, and a folder to write PNG files
// to. The tool does no processing yet: the five buttons and the exposure setter
// are connected to nothing; the path setters' browse buttons fill their paths.
#include <QDockWidget>

class QGridLayout;
class QGroupBox;
class QPushButton;

namespace MorvaneGUI {

class DirPathSetWidget;
class FilePathSetWidget;
class FloatSetter;

class ProcessHDRImageDockWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit ProcessHDRImageDockWidget(QWidget* parent = nullptr);

    QGridLayout* m_Layout = nullptr;

    QGroupBox* m_InputPathsGroup = nullptr;
    DirPathSetWidget* m_InputDirSetter = nullptr;
    QPushButton* m_ReadExrButton = nullptr;
    QPushButton* m_ReadHdrButton = nullptr;
    FilePathSetWidget* m_InputFileSetter = nullptr;
    QPushButton* m_ReadSingleButton = nullptr;

    QGroupBox* m_ProcessGroup = nullptr;
    FloatSetter* m_ExposureSetter = nullptr;

    QGroupBox* m_OutputPathsGroup = nullptr;
    DirPathSetWidget* m_OutputDirSetter = nullptr;
    QPushButton* m_WritePngButton = nullptr;
    QPushButton* m_WriteAllPngsButton = nullptr;
};

}  // namespace MorvaneGUI
