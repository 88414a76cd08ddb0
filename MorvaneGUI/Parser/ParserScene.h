#pragma once
// ParserScene turns scene files into a ScenePreset and writes a ScenePreset back
// as XML. Every way of opening a scene passes through it: the display window
// loads the scene file it was opened on, the launcher loads a template copy or a
// scene JSON file and saves it as XML, and the window's menu saves the scene (or
// only its geometry or data mapper) and renames its files.
//
// A scene document has the root "Scene" (any name is read) with the children
// Camera, Film, Visualizer, SceneGeometry and DataMapper. The geometry and the
// data mapper stand inline or, when the document names them with
// GeometryFileName / DataMapperFileName, in files of their own in the scene
// directory. saveAll always writes both inline; saveGeometry and saveDataMapper
// write the separate files. Relative data paths resolve against the asset root
// that the path preset "Resources/Preset/PathPreset.xml" (relative to the working
// directory) names.
//
// Every element reader takes the child-node list of its element and returns
// false on the first problem it reports; every element writer returns a new,
// unattached element of writeDocument built from scenePreset. The reading and
// writing rules they share are in XmlConventions.h. GUI thread only.
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace MorvaneAlgorithm {
struct ScenePreset;
struct Scene;
struct SLTF_Preset;
}  // namespace MorvaneAlgorithm

namespace MorvaneGUI {

// Declared here to be a friend of ParserScene; described below.
bool loadSceneXmlFile(const QString& path, MorvaneAlgorithm::ScenePreset& preset);

class ParserScene : public QObject {
    Q_OBJECT
public:
    ParserScene();
    ~ParserScene() override;

    // The description made by the last load; empty until a load. Every load makes
    // a new one; whoever holds the previous one keeps it.
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset;
    // The render scene of each scene kind (0 to 3), stored here by the display
    // window; the parser only releases them.
    std::array<std::shared_ptr<MorvaneAlgorithm::Scene>, 4> renderScenes;
    QString sceneFileName;       // file name of the scene document, no directory
    QString geometryFileName;    // separate geometry document in sceneDirectory
    QString dataMapperFileName;  // separate data-mapper document in sceneDirectory
    QString defaultGeometryPath; // root of "Relative" data paths; "./" until the path preset is read
    QDomDocument readDocument;   // the scene document of the last load
    QDomDocument writeDocument;  // the document the savers build
    QString sceneFilePath;       // the scene file to load, set by the caller
    QString sceneDirectory;      // absolute folder of the scene file; every save writes there

    // Loads sceneFilePath into a new ScenePreset, then checks that every data file
    // and folder it refers to exists. False after logging when the file cannot be
    // read, an element fails or a referenced path is missing; the new, partly
    // filled preset stays in scenePreset.
    bool loadSceneXml();
    // Fills a new ScenePreset from the scene JSON document at `jsonPath`; the scene
    // is to be saved as XML at sceneFilePath afterwards (saveAll).
    bool loadSceneJson(const QString& jsonPath);
    // The whole scene, geometry and data mapper inline, to sceneDirectory/sceneFileName.
    bool saveAll();
    // The separate documents sceneDirectory/geometryFileName (root "SceneGeometry")
    // and sceneDirectory/dataMapperFileName (root "DataMapper").
    bool saveGeometry();
    bool saveDataMapper();
    // Asked before a rename replaces other files of the scene folder (their
    // names); true lets it replace them.
    using ReplaceQuestion = std::function<bool(const QStringList& names)>;
    // Renames the scene's files in sceneDirectory and saves the scene under its
    // new name. Only the documents kept in files of their own are renamed: a scene
    // whose geometry and data mapper stand inline (the quick starts write such
    // scenes) renames its scene file alone, and the other two names are ignored.
    // Only what changes is touched: a document whose name stays is neither
    // checked nor moved, whatever its name (a geometry "sub/geo.xml" below the
    // scene folder, say). A new name is a bare file name, so a renamed document
    // lands in the scene's folder; a document whose file lies outside that folder
    // ("../common/geo.xml", which other scenes may name too) is copied there
    // under its new name and the original stays. A rename that cannot be done
    // says why in a warning and touches no file: a new name that is no bare file
    // name, nothing to change, a current file missing, two documents on one name
    // or on the name of another of the scene's files, a new name that something
    // other than a file of the folder has (a folder). New names that other files
    // of the folder already have are put to `mayReplace`; its yes replaces those
    // files, each in one step with the rename (or the finished copy) onto it, so
    // that a rename that fails leaves the file it would have replaced as it was;
    // its no ends the rename quietly, and without it the rename is refused with a
    // warning. A single file rename or copy that fails shows a warning and the
    // others go on; a save that fails shows one and gives false.
    bool renameScene(const QString& newSceneFileName, const QString& newGeometryFileName,
                     const QString& newDataMapperFileName, const ReplaceQuestion& mayReplace = {});
    // The data mapper in its text format to "Save/Output/dataMapper.txt".
    bool saveDataMapperText();

    // The path preset document: reading sets defaultGeometryPath (true when the file
    // was read, whatever it held); writing replaces the file with it.
    bool readPathPreset();
    bool writePathPreset();

    // Scene document elements.
    bool readCamera(const QDomNodeList& children);
    bool readFilm(const QDomNodeList& children);
    bool readVisualizer(const QDomNodeList& children);
    QDomElement writeCamera();
    QDomElement writeFilm();
    QDomElement writeVisualizer();

    // Data-mapper document: the DataMapper element, inline or in the file its
    // DataMapperFileName names, with its transfer functions. A transfer function is
    // stored only in mode DM_Mode_CLTF; one that fails is dropped.
    bool readDataMapper(const QDomNodeList& children);
    bool readScalarLinearTFAttributes(const QDomNodeList& children, std::string& sdfType);
    bool readScalarLinearTF(const QDomNodeList& children);
    bool readGlobalProperties(const QDomNodeList& children, MorvaneAlgorithm::SLTF_Preset& sltf);
    bool readOneNodeProperties(const QDomNodeList& children, MorvaneAlgorithm::SLTF_Preset& sltf);
    bool readNode(const QDomNodeList& children, MorvaneAlgorithm::SLTF_Preset& sltf);
    QDomElement writeDataMapper();
    QDomElement writeScalarLinearTF(const MorvaneAlgorithm::SLTF_Preset& sltf);
    QDomElement writeOneNodeProperties(const MorvaneAlgorithm::SLTF_Preset& sltf);
    QDomElement writeNodesPropertiesArray(const MorvaneAlgorithm::SLTF_Preset& sltf);

    // Light elements of the geometry: VisLight (point, directional and quad-area
    // lights; its writer gives a null element when there are no lights) and
    // SceneLight (the environment light).
    bool readVisLight(const QDomNodeList& children);
    bool readSceneLight(const QDomNodeList& children);
    QDomElement writeVisLight();
    QDomElement writeSceneLight();

    // Scene-geometry document: the SceneGeometry element, inline or in the file its
    // GeometryFileName names. The walk stops reading at the first element that fails
    // (later unknown tags are still reported). Texture and Material elements give
    // one group each.
    bool readGeometry(const QDomNodeList& children);
    bool readTexture(const QDomNodeList& children);
    bool readMaterial(const QDomNodeList& children);
    QDomElement writeGeometry();
    // Null when the preset has no texture (material) group at all.
    QDomElement writeTexture(size_t group);
    QDomElement writeMaterial(size_t group);

    // The MedicalVolumeData element.
    bool readMedicalVolumeData(const QDomNodeList& children);
    QDomElement writeMedicalVolumeData();

    // Shape elements: a MedicalSurfaceData (or MedicalShapeData) element adds one
    // mesh group when it has a Mesh; spheres and sphere arrays all go to the first
    // sphere group. SceneShapeData is read and discarded.
    bool readMedicalSurfaceData(const QDomNodeList& children);
    bool readSceneShapeData(const QDomNodeList& children);
    // Null when mesh group `group` has no mesh, or when there is no sphere group.
    QDomElement writeMedicalMeshes(size_t group);
    QDomElement writeMedicalSpheres();

private:
    friend bool loadSceneXmlFile(const QString& path, MorvaneAlgorithm::ScenePreset& preset);

    // loadSceneXml into `preset`, or into a new preset when it is empty.
    bool loadSceneXmlInto(std::shared_ptr<MorvaneAlgorithm::ScenePreset> preset);
    // Reads readDocument's root element into scenePreset.
    bool readSceneRoot();
    // Logs every referenced data file and folder that does not exist.
    bool checkReferencedPaths() const;
    // The scene path strings after a load: name, absolute directory, full path.
    void takeSceneFilePath();
    // Copies the path strings into the new preset and reads the path preset.
    void prepareNewPreset();
    // Writes one document with `root` into sceneDirectory/fileName.
    bool saveDocument(const QString& fileName, QDomElement (ParserScene::*buildRoot)());
    QDomElement writeScene();
    // The walks of the data mapper and of the geometry from `start` (its first node
    // is taken whatever it is, then only sibling elements).
    bool readDataMapperNodes(const QDomNode& start);
    bool readGeometryNodes(const QDomNode& start);
    // The messages of a separate document that cannot be read.
    struct SeparateDocumentErrors {
        const char* missing;
        const char* cannotOpen;
        const char* malformed;
    };
    // Reads the document `fileName` of the scene directory; false after logging.
    bool openSeparateDocument(const QString& fileName, const SeparateDocumentErrors& errors,
                              QDomDocument& document);
};

// Runs `load` (a load of a scene through ParserScene, or a look into a volume
// folder) and returns the messages of the error lines it wrote, in order and
// each once, for a box that tells the user why it could not be read. The path
// preset's lines are left out: a missing path preset only leaves relative paths
// at their default root.
QStringList collectLoadErrors(const std::function<void()>& load);

// Loads the scene document at `path` into `preset`, which should be new (the
// readers append to its lists), and checks its referenced paths, as
// ParserScene::loadSceneXml does. Needs no running application; meant for tools
// and fuzzing.
bool loadSceneXmlFile(const QString& path, MorvaneAlgorithm::ScenePreset& preset);

}  // namespace MorvaneGUI
