#include "MorvaneGUI/Parser/ParserScene.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "MorvaneAlgorithm/DataMapper/DataMapperFiles.h"
#include "MorvaneAlgorithm/Scene/Scene.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Parser/XmlConventions.h"
#include "MorvaneGUI/Utility/WarningNotifier.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Parser/ParserScene";
constexpr const char* kUnwantedTag = "Unwanted tag name while parsering Scene Xml: ";
constexpr const char* kDataMapperTextPath = "Save/Output/dataMapper.txt";

}  // namespace

ParserScene::ParserScene() : QObject(nullptr), defaultGeometryPath(QStringLiteral("./")) {}

ParserScene::~ParserScene() = default;

void ParserScene::takeSceneFilePath() {
    sceneFileName = fileNameFromPath(sceneFilePath);
    sceneDirectory = QFileInfo(sceneFilePath).absolutePath();
    sceneFilePath = sceneDirectory + "/" + sceneFileName;
}

void ParserScene::prepareNewPreset() {
    scenePreset->m_SceneFilePath = sceneFilePath.toStdString();
    scenePreset->m_SceneFileName = sceneFileName.toStdString();
    scenePreset->m_SceneDir = sceneDirectory.toStdString();
    // A missing or broken path preset leaves the asset root as it was.
    readPathPreset();
    scenePreset->m_SceneGeometryDefaultPath = defaultGeometryPath.toStdString();
}

bool ParserScene::loadSceneXml() { return loadSceneXmlInto(nullptr); }

bool ParserScene::loadSceneXmlInto(std::shared_ptr<MorvaneAlgorithm::ScenePreset> preset) {
    readDocument = QDomDocument();
    if (sceneFilePath.isEmpty()) {
        MV_GUI_ERROR("(filePath == \"\")");
        return false;
    }
    QFile file(sceneFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        MV_GUI_ERROR("Cannot open file " + sceneFilePath.toStdString());
        return false;
    }
    if (!readXmlDocument(file, readDocument)) {
        file.close();
        MV_GUI_ERROR("The format of the Scene XML file is incorrect and please check the file");
        return false;
    }
    file.close();
    takeSceneFilePath();

    if (!preset) {
        try {
            preset = std::make_shared<MorvaneAlgorithm::ScenePreset>();
        } catch (const std::bad_alloc&) {
            MV_GUI_ERROR("Cannot create ScenePreset Object");
            return false;
        }
    }
    scenePreset = std::move(preset);
    prepareNewPreset();

    bool result = readSceneRoot();
    // Every missing path is reported, also after a failed read.
    if (!checkReferencedPaths()) result = false;
    return result;
}

bool ParserScene::readSceneRoot() {
    bool result = true;
    const QDomElement root = readDocument.documentElement();
    // The first child is taken whatever it is (a comment there is an unwanted tag
    // without a name); after it only elements are visited.
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSiblingElement()) {
        const QString tag = tagOf(node);
        const QDomNodeList children = node.childNodes();
        if (tagIs(tag, "Camera")) {
            if (result) result = readCamera(children);
        } else if (tagIs(tag, "Film")) {
            if (result) result = readFilm(children);
        } else if (tagIs(tag, "Visualizer")) {
            if (result) result = readVisualizer(children);
        } else if (tagIs(tag, "SceneGeometry")) {
            if (result) result = readGeometry(children);
        } else if (tagIs(tag, "DataMapper")) {
            if (result) result = readDataMapper(children);
        } else {
            MV_GUI_ERROR(kUnwantedTag + tag.toStdString());
            result = false;
        }
    }
    return result;
}

bool ParserScene::checkReferencedPaths() const {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    scenePreset->CollectReferencedPaths(files, directories);
    bool ok = true;
    for (const std::string& directory : directories) {
        if (!MorvaneAlgorithm::DirectoryExists(directory)) {
            MV_GUI_ERROR("Path [" + directory + "] is not exist.");
            ok = false;
        }
    }
    for (const std::string& file : files) {
        if (!MorvaneAlgorithm::FileExists(file)) {
            MV_GUI_ERROR("File [" + file + "] is not exist.");
            ok = false;
        }
    }
    return ok;
}

bool ParserScene::openSeparateDocument(const QString& fileName, const SeparateDocumentErrors& errors,
                                       QDomDocument& document) {
    if (fileName.isEmpty()) {
        MV_GUI_ERROR(errors.missing);
        return false;
    }
    const QString path = QString::fromStdString(scenePreset->m_SceneDir) + "/" + fileName;
    if (!QFileInfo::exists(path)) {
        MV_GUI_ERROR(errors.missing);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        MV_GUI_ERROR(errors.cannotOpen);
        return false;
    }
    if (!readXmlDocument(file, document)) {
        file.close();
        MV_GUI_ERROR(errors.malformed);
        return false;
    }
    file.close();
    return true;
}

bool ParserScene::loadSceneJson(const QString& jsonPath) {
    readDocument = QDomDocument();
    if (sceneFilePath.isEmpty()) {
        MV_GUI_ERROR("(filePath == \"\")");
        return false;
    }
    takeSceneFilePath();
    try {
        scenePreset = std::make_shared<MorvaneAlgorithm::ScenePreset>();
    } catch (const std::bad_alloc&) {
        MV_GUI_ERROR("Cannot create ScenePreset Object");
        return false;
    }
    prepareNewPreset();
    if (!scenePreset->LoadFromJsonFile(jsonPath.toStdString(), std::string())) {
        MV_GUI_ERROR("Error found when load scene preset from json!");
        return false;
    }
    return true;
}

// The document is built under the preset's edit lock, since a render loop may
// write what it found (the committed film size, a reloaded volume's histograms)
// meanwhile; the file is written after the lock is let go.
bool ParserScene::saveDocument(const QString& fileName, QDomElement (ParserScene::*buildRoot)()) {
    if (!scenePreset || fileName.isEmpty() || sceneDirectory.isEmpty()) return false;
    if (!QDir().mkpath(sceneDirectory)) return false;
    beginXmlDocument(writeDocument);
    writeDocument.appendChild(MorvaneAlgorithm::WithEditLock(*scenePreset, [&] { return (this->*buildRoot)(); }));
    return writeXmlFile(writeDocument, sceneDirectory + "/" + fileName);
}

QDomElement ParserScene::writeScene() {
    QDomElement root = writeDocument.createElement(QStringLiteral("Scene"));
    root.appendChild(writeCamera());
    root.appendChild(writeFilm());
    root.appendChild(writeVisualizer());
    root.appendChild(writeGeometry());
    root.appendChild(writeDataMapper());
    return root;
}

bool ParserScene::saveAll() { return saveDocument(sceneFileName, &ParserScene::writeScene); }

bool ParserScene::saveGeometry() { return saveDocument(geometryFileName, &ParserScene::writeGeometry); }

bool ParserScene::saveDataMapper() { return saveDocument(dataMapperFileName, &ParserScene::writeDataMapper); }

namespace {

// One of the scene's documents that has a file of its own, and its new name.
struct RenamedFile {
    const char* kind;  // "Scene", "Geometry", "DataMapper"
    QString current;   // as the scene names it: relative to the scene folder
    QString renamed;   // a bare file name when it differs from `current`
    QString* name;     // the parser's name of the document
    bool changes() const { return renamed != current; }
};

// The file a document name means, as the readers find it: the scene folder, "/"
// and the name.
QString fileInFolder(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// Whether `path` lies in `folder` or a folder below it, links resolved. A file
// elsewhere (a geometry that "../common/geo.xml" names) may be shared with other
// scenes.
bool insideFolder(const QString& folder, const QString& path) {
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(path).absoluteDir().canonicalPath();
    return !root.isEmpty() && (parent == root || parent.startsWith(root + QLatin1Char('/')));
}

// Why the rename cannot be done, or an empty text; `replaced` receives the other
// files of the scene folder that the new names would replace. Only the documents
// whose names change are examined.
QString renameProblem(const QString& folder, const std::vector<RenamedFile>& files, QStringList& replaced) {
    for (const RenamedFile& file : files) {
        // A bare file name: a renamed document lands in the scene's folder.
        if (file.changes() && (file.renamed.isEmpty() || file.renamed == "." || file.renamed == ".." ||
                               file.renamed.contains('/') || file.renamed.contains('\\'))) {
            return QStringLiteral("Cannot rename %1 file: \"%2\" is not a file name.").arg(file.kind, file.renamed);
        }
    }
    if (std::none_of(files.begin(), files.end(), [](const RenamedFile& f) { return f.changes(); })) {
        return QStringLiteral("Nothing to rename: the new names are the current ones.");
    }
    for (const RenamedFile& file : files) {
        if (file.changes() && !QFileInfo(fileInFolder(folder, file.current)).isFile()) {
            return QStringLiteral("Cannot rename %1 file: %2 does not exist in the scene folder.")
                .arg(file.kind, file.current);
        }
    }
    for (const RenamedFile& file : files) {
        if (!file.changes()) continue;
        for (const RenamedFile& other : files) {
            if (&other == &file) continue;
            // Two documents cannot share one file, nor can one take another's.
            if (QDir::cleanPath(other.current) == file.renamed) {
                return QStringLiteral("Cannot rename %1 file: %2 is the scene's %3 file.")
                    .arg(file.kind, file.renamed, other.kind);
            }
            if (other.renamed == file.renamed) {
                return QStringLiteral("Cannot rename %1 file: %2 is also the new %3 file name.")
                    .arg(file.kind, file.renamed, other.kind);
            }
        }
        // A taken name is replaced only where it is a file.
        const QFileInfo taken(fileInFolder(folder, file.renamed));
        if (taken.exists() && !taken.isFile()) {
            return QStringLiteral("Cannot rename %1 file: %2 exists and is not a file.").arg(file.kind, file.renamed);
        }
        if (taken.exists()) replaced.append(file.renamed);
    }
    return {};
}

// Renames `from` to `to` in one step, replacing a file `to` names: a rename that
// fails leaves both as they were.
bool renameReplacing(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), error);
    return !error;
}

// Copies `from` to `to`, replacing a file `to` names only once the copy is whole.
bool copyReplacing(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) return false;
    std::string error;
    return MorvaneAlgorithm::WriteTextFile(QFile::encodeName(to).toStdString(), bytes.toStdString(), error);
}

}  // namespace

bool ParserScene::renameScene(const QString& newSceneFileName, const QString& newGeometryFileName,
                              const QString& newDataMapperFileName, const ReplaceQuestion& mayReplace) {
    // A document the scene holds inline has no file to rename.
    std::vector<RenamedFile> files{{"Scene", sceneFileName, newSceneFileName, &sceneFileName}};
    if (!geometryFileName.isEmpty()) {
        files.push_back({"Geometry", geometryFileName, newGeometryFileName, &geometryFileName});
    }
    if (!dataMapperFileName.isEmpty()) {
        files.push_back({"DataMapper", dataMapperFileName, newDataMapperFileName, &dataMapperFileName});
    }

    QStringList replaced;
    const QString problem = renameProblem(sceneDirectory, files, replaced);
    if (!problem.isEmpty()) {
        notifyWarning(QStringLiteral("Warning"), problem);
        return false;
    }
    if (!replaced.isEmpty() && !mayReplace) {
        notifyWarning(QStringLiteral("Warning"),
                      QStringLiteral("Cannot rename the scene: %1 already exists.").arg(replaced.join(", ")));
        return false;
    }
    if (!replaced.isEmpty() && !mayReplace(replaced)) return false;

    for (const RenamedFile& file : files) {
        if (!file.changes()) continue;
        const QString from = fileInFolder(sceneDirectory, file.current);
        const QString to = fileInFolder(sceneDirectory, file.renamed);
        // A file from outside the scene's folder is copied in: other scenes may
        // name it too.
        if (insideFolder(sceneDirectory, from)) {
            if (!renameReplacing(from, to)) {
                notifyWarning(QStringLiteral("Warning"), QStringLiteral("Cannot rename %1 file.").arg(file.kind));
            }
        } else if (!copyReplacing(from, to)) {
            notifyWarning(QStringLiteral("Warning"), QStringLiteral("Cannot copy %1 file.").arg(file.kind));
        }
        // The new name stands also after a failed rename: the save below writes the
        // scene under it.
        *file.name = file.renamed;
    }
    sceneFilePath = fileInFolder(sceneDirectory, sceneFileName);
    if (scenePreset) {
        scenePreset->m_SceneFileName = sceneFileName.toStdString();
        scenePreset->m_SceneFilePath = sceneFilePath.toStdString();
        scenePreset->m_GeometryFileName = geometryFileName.toStdString();
        scenePreset->m_DataMapperFileName = dataMapperFileName.toStdString();
    }
    if (!saveAll()) {
        notifyWarning(QStringLiteral("Warning"), QStringLiteral("Cannot save the scene as %1.").arg(sceneFileName));
        return false;
    }
    return true;
}

bool ParserScene::saveDataMapperText() {
    return scenePreset && scenePreset->SaveDataMapperText(kDataMapperTextPath);
}

QStringList collectLoadErrors(const std::function<void()>& load) {
    const MorvaneAlgorithm::LogErrorCollector collector;
    load();
    QStringList messages;
    for (const MorvaneAlgorithm::LoggedError& error : collector.errors()) {
        if (error.file == "MorvaneGUI/Parser/ParserPathPreset") continue;
        const QString message = QString::fromStdString(error.message);
        if (!messages.contains(message)) messages.append(message);
    }
    return messages;
}

bool loadSceneXmlFile(const QString& path, MorvaneAlgorithm::ScenePreset& preset) {
    ParserScene parser;
    parser.sceneFilePath = path;
    // The parser shares the caller's preset without owning it.
    return parser.loadSceneXmlInto(std::shared_ptr<MorvaneAlgorithm::ScenePreset>(
        &preset, [](MorvaneAlgorithm::ScenePreset*) {}));
}

}  // namespace MorvaneGUI
