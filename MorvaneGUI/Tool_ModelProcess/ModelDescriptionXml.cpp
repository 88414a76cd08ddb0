/*
 * Turns a loaded ModelData into a Qt DOM document. buildModelDescription writes the xml
 * declaration and a ModelData root, then fills the Texture, Material and MedicalShapeData sections
 * in that order, with one helper per element. Materials and meshes are matched by index: both
 * loops walk model.meshes, and materialName gives mesh i and its material the same name. Texture
 * and mesh file paths both go through writeFilePath, so one flag decides absolute or relative
 * paths for the whole document.
 */
#include "MorvaneGUI/Tool_ModelProcess/ModelDescriptionXml.h"

#include <QDomElement>
#include <QString>

#include <string>

#include "MorvaneAlgorithm/Shape/ModelLoading.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneGUI/Parser/XmlConventions.h"

namespace MorvaneGUI {
namespace {

using MorvaneAlgorithm::ModelData;
using MorvaneAlgorithm::ModelMesh;
using MorvaneAlgorithm::ModelTexture;

// Prefix of every relative path; it ends in a slash, so the file name is appended directly.
const QString kRelativeFolder = QStringLiteral("SceneGeometry/MedicalShapeData/");

// Case-insensitive whole-string comparison, so "Const" and "CONST" also match "const".
bool sameText(const std::string& text, const char* expected) {
    return QString::fromStdString(text).compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// pathType and filePath of a file that lies in the model's folder.
void writeFilePath(QDomElement& element, const ModelData& model, const std::string& file, bool absolutePaths) {
    // Absolute: the directory, a "/" and the file, e.g. directory "/models/heart" with "mesh0.obj"
    // gives "/models/heart/mesh0.obj".
    if (absolutePaths) {
        element.setAttribute(QStringLiteral("pathType"), QStringLiteral("Absolute"));
        element.setAttribute(QStringLiteral("filePath"), QString::fromStdString(model.directory + "/" + file));
    } else {
        element.setAttribute(QStringLiteral("pathType"), QStringLiteral("Relative"));
        element.setAttribute(QStringLiteral("filePath"), kRelativeFolder + QString::fromStdString(file));
    }
}

void appendTexture(QDomDocument& document, QDomElement& section, const ModelData& model, const ModelTexture& texture,
                   bool absolutePaths) {
    QDomElement tex = appendElement(document, section, "Tex");
    // A kind that is neither "const" nor "map" still gets name, type "map" and channel, but no
    // value and no file path.
    const bool constant = sameText(texture.kind, "const");
    const bool alpha = sameText(texture.type, "texture_alpha");
    tex.setAttribute(QStringLiteral("name"), QString::fromStdString(texture.name));
    tex.setAttribute(QStringLiteral("type"), constant ? QStringLiteral("value") : QStringLiteral("map"));
    // Alpha textures are written as one channel, all others as three.
    tex.setAttribute(QStringLiteral("channel"), alpha ? 1 : 3);
    if (constant) {
        // An alpha holds its value in every component: the first one is written
        // as a plain number ("1"); colours as "%f" triples.
        tex.setAttribute(QStringLiteral("value"),
                         alpha ? QString::number(static_cast<double>(texture.color.x))
                               : QString::fromStdString(MorvaneAlgorithm::formatFloat3(texture.color)));
    } else if (sameText(texture.kind, "map")) {
        writeFilePath(tex, model, texture.path, absolutePaths);
    }
}

// E.g. model "heart" with mesh 2 gives "heart_mat_2"; appendMesh calls this too, so each mesh
// names its own material.
QString materialName(const ModelData& model, size_t mesh) {
    return QString::fromStdString(model.name + "_mat_" + std::to_string(mesh));
}

void appendMaterial(QDomDocument& document, QDomElement& section, const ModelData& model, size_t index) {
    const ModelMesh& mesh = model.meshes[index];
    QDomElement mat = appendElement(document, section, "Mat");
    mat.setAttribute(QStringLiteral("name"), materialName(model, index));
    // The type depends on which textures the mesh has: both give DifSpecMixed, diffuse only gives
    // Lambertian, specular only gives Mirror. With neither, the Mat gets no type attribute.
    if (mesh.hasDiffuseTex && mesh.hasSpecularTex) {
        mat.setAttribute(QStringLiteral("type"), QStringLiteral("DifSpecMixed"));
        mat.setAttribute(QStringLiteral("diffTexName"), QString::fromStdString(mesh.diffTexName));
        mat.setAttribute(QStringLiteral("specTexName"), QString::fromStdString(mesh.specTexName));
    } else if (mesh.hasDiffuseTex) {
        mat.setAttribute(QStringLiteral("type"), QStringLiteral("Lambertian"));
        mat.setAttribute(QStringLiteral("diffTexName"), QString::fromStdString(mesh.diffTexName));
    } else if (mesh.hasSpecularTex) {
        mat.setAttribute(QStringLiteral("type"), QStringLiteral("Mirror"));
        mat.setAttribute(QStringLiteral("specTexName"), QString::fromStdString(mesh.specTexName));
    }
    // Written for every mesh, whatever alphaTexName holds.
    mat.setAttribute(QStringLiteral("alphaTexName"), QString::fromStdString(mesh.alphaTexName));
}

void appendMesh(QDomDocument& document, QDomElement& section, const ModelData& model, size_t index,
                bool absolutePaths) {
    QDomElement mesh = appendElement(document, section, "Mesh");
    writeFilePath(mesh, model, model.meshes[index].fileName, absolutePaths);
    mesh.setAttribute(QStringLiteral("material"), materialName(model, index));
}

}  // namespace

QDomDocument buildModelDescription(const ModelData& model, bool absolutePaths) {
    QDomDocument document;
    beginXmlDocument(document);
    QDomElement root = document.createElement(QStringLiteral("ModelData"));
    document.appendChild(root);

    // Each section element is appended even when its loop adds nothing.
    QDomElement textures = appendElement(document, root, "Texture");
    for (const ModelTexture& texture : model.loadedTextures) {
        appendTexture(document, textures, model, texture, absolutePaths);
    }
    QDomElement materials = appendElement(document, root, "Material");
    // This loop and the mesh loop below both run over model.meshes, so Material and
    // MedicalShapeData entries correspond one to one by position.
    for (size_t i = 0; i < model.meshes.size(); ++i) appendMaterial(document, materials, model, i);
    QDomElement meshes = appendElement(document, root, "MedicalShapeData");
    for (size_t i = 0; i < model.meshes.size(); ++i) appendMesh(document, meshes, model, i, absolutePaths);
    return document;
}

}  // namespace MorvaneGUI
