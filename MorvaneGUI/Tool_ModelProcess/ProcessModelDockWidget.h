#pragma once
// The control dock of the model tool ("Process Model"). "Read Model" imports the
// model file named in "Input File Path" into the dock's ModelData, which writes
// one OBJ file per mesh and the alpha images beside the model; the two "To Xml"
// buttons then write the model's description (absolute or relative paths) as
// <Output Dir>/<Output File Path>.xml, creating the folder when needed and never
// replacing an existing file. Each refusal is one GUI error line and a modal
// error box; a written description ends in a "Save Successfully" box.
//
// "Output Paths" is disabled until a read of an existing file, and disabled
// again by a read whose file does not exist. A file the importer cannot read, or
// one without meshes, is reported with "Load Error" / "Model not loaded
// correctly." (its description would list nothing).
#include <QDockWidget>
#include <QString>

#include "MorvaneAlgorithm/Shape/ModelLoading.h"
#include "MorvaneGUI/Utility/MeshToolDock.h"

namespace MorvaneGUI {

class ProcessModelDockWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit ProcessModelDockWidget(QWidget* parent = nullptr);

    // The model last read.
    MorvaneAlgorithm::ModelData m_ModelData;

    MeshToolDockParts m_Parts;
    QPushButton* m_SaveAbsoluteButton = nullptr;  // "To Xml (Absolute)"
    QPushButton* m_SaveRelativeButton = nullptr;  // "To Xml (Relative)"

signals:
    // Declared for a picture of the model; nothing sends it yet.
    void setDisplayImage(uchar* img, int width, int height, int channels);

private slots:
    void onReadModelData();
    void onSaveToXml_Path(bool pathTypeAbs);
    void onSaveToXml_AbsolutePath();
    void onSaveToXml_RelativePath();

private:
    // The folder exists (made when missing) and <name>.xml does not: the
    // refusals have been shown when it answers false.
    bool prepareOutputFile(const QString& folder, const QString& fileName);
};

}  // namespace MorvaneGUI
