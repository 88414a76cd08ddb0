// The scene-geometry document and its texture and material groups.
//
//   <SceneGeometry>
//       <Texture><Tex name="white" type="Constant" channel="3" value="1,1,1"/>...</Texture>
//       <Material><Mat name="m" type="Lambertian" diffTexName="white" .../>...</Material>
//       <MedicalVolumeData> ... </MedicalVolumeData>
//       <MedicalSurfaceData> ... </MedicalSurfaceData>
//       <VisLight> ... </VisLight>
//       <SceneLight> ... </SceneLight>
//   </SceneGeometry>
//
// In a scene document the element may instead name a separate document of the
// same form with GeometryFileName.
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Parser/XmlConventions.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Parser/ParserGeometry";
constexpr const char* kUnwantedTag = "Unwanted tag name while parsering Scene Xml: ";

using namespace MorvaneAlgorithm;

// How reading one Tex or Mat entry ended.
enum class Entry { Keep, KeepFailed, Stop };

// Reads one Tex element into `texture`. Name, type and channel are required, and a missing one
// stops the group. A Map texture then needs pathType and filePath, takes mapAlbedoScale if
// present, and ignores value. Any other type needs value, read as one float for channel 1 or as a
// three-float list for channel 3; any other channel stops the group.
Entry readTex(const QDomElement& element, TexturePreset& texture) {
    QString text;
    if (!attributeText(element, "name", text)) {
        MV_GUI_ERROR("Tex should have a name attribute");
        return Entry::Stop;
    }
    texture.name = text.toStdString();
    if (!attributeText(element, "type", text)) {
        MV_GUI_ERROR("Tex should have a type attribute");
        return Entry::Stop;
    }
    texture.type = textureTypeFromName(text.toStdString());
    if (!attributeText(element, "channel", text)) {
        MV_GUI_ERROR("Tex should have a channel attribute");
        return Entry::Stop;
    }
    // The channel text is read as unsigned and cast to int32_t; only 1 and 3 lead to a value being
    // read below.
    texture.channel = static_cast<int32_t>(textToUInt(text));

    if (texture.type == TextureType::Map) {
        if (!attributeText(element, "pathType", text)) {
            MV_GUI_ERROR("Tex should have a pathType attribute");
            return Entry::Stop;
        }
        texture.pathType = pathTypeFromName(text.toStdString());
        if (!readString(element, "filePath", texture.filePath)) {
            MV_GUI_ERROR("Tex should have a filePath attribute");
            return Entry::Stop;
        }
        readFloat(element, "mapAlbedoScale", texture.mapAlbedoScale);
        return Entry::Keep;
    }
    if (!attributeText(element, "value", text)) {
        // The entry stays with its default value.
        MV_GUI_ERROR("Tex should have a value attribute");
        return Entry::KeepFailed;
    }
    if (texture.channel == 1) {
        texture.scalarValue = textToFloat(text);
        return Entry::Keep;
    }
    if (texture.channel == 3) {
        // A list that readFloat3 does not report as ListRead::Ok stops the group instead of
        // keeping the entry.
        return readFloat3(element, "value", texture.colorValue) == ListRead::Ok ? Entry::Keep : Entry::Stop;
    }
    MV_GUI_ERROR("Value should be 1 or 3 channel");
    return Entry::Stop;
}

// Reads one Mat element, where only name and type are required. Each texture-name attribute is
// optional, and its has flag records whether it was there. writeMaterial checks those flags, so
// the attributes written back are the ones read. This reader never returns KeepFailed.
Entry readMat(const QDomElement& element, MaterialPreset& material) {
    QString text;
    if (!readString(element, "name", material.name)) {
        MV_GUI_ERROR("Mat should have a name attribute");
        return Entry::Stop;
    }
    if (!attributeText(element, "type", text)) {
        MV_GUI_ERROR("Mat should have a type attribute");
        return Entry::Stop;
    }
    material.type = materialTypeFromName(text.toStdString());
    material.hasDiffTex = readString(element, "diffTexName", material.diffTexName);
    material.hasSpecTex = readString(element, "specTexName", material.specTexName);
    material.hasRoughnessTex = readString(element, "roughnessTexName", material.roughnessTexName);
    material.hasMetallicTex = readString(element, "metallicTexName", material.metallicTexName);
    material.hasAlphaTex = readString(element, "alphaTexName", material.alphaTexName);
    // The eta pair is taken only whole.
    if (hasAttributeNoCase(element, "etaInTexName") && hasAttributeNoCase(element, "etaOutTexName")) {
        readString(element, "etaInTexName", material.etaInTexName);
        readString(element, "etaOutTexName", material.etaOutTexName);
        material.hasEtaTex = true;
    }
    return Entry::Keep;
}

// Reads the entries `entryTag` of one group element with `readEntry`. An unknown
// child fails the group and the walk goes on; an entry that stops the read is
// dropped and ends it. The group is appended to `groups` in every case.
template <typename Preset, typename Group, typename Reader>
bool readGroup(const QDomNodeList& children, const char* entryTag, Reader readEntry, std::vector<Group>& groups,
               std::vector<Preset> Group::*entries) {
    // One group is built per group element, so each Texture or Material element of the document
    // becomes its own group, and writeGeometry writes each group back as its own element.
    Group group;
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QString tag = tagOf(children.item(i));
        if (!tagIs(tag, entryTag)) {
            MV_GUI_ERROR(kUnwantedTag + tag.toStdString());
            result = false;
            continue;
        }
        // Each entry starts from a default-constructed preset, so any value a reader skips keeps
        // that default.
        Preset entry;
        const Entry outcome = readEntry(children.item(i).toElement(), entry);
        // Example: in entries A, B and C where B lacks its type, only A is kept. B is dropped, C
        // is never read, and the group of one is still appended with the result false.
        if (outcome == Entry::Stop) {
            result = false;
            break;
        }
        if (outcome == Entry::KeepFailed) result = false;
        (group.*entries).push_back(entry);
    }
    groups.push_back(group);
    return result;
}

// Appends `child` unless it is null (a writer with nothing to write).
QDomElement appendIfPresent(QDomElement& parent, const QDomElement& child) {
    // The group writers return a null element for an index out of range, which adds nothing here.
    if (!child.isNull()) parent.appendChild(child);
    return child;
}

}  // namespace

// Works like readDataMapper, but for geometry. A GeometryFileName child sends reading to that
// separate document, with the file name kept on the parser and in the preset. An element with no
// children is only warned about.
bool ParserScene::readGeometry(const QDomNodeList& children) {
    QString fileName;
    if (findFileReference(children, "GeometryFileName", fileName)) {
        // The inline children are then ignored altogether.
        geometryFileName = fileName;
        scenePreset->m_GeometryFileName = fileName.toStdString();
        static const SeparateDocumentErrors errors{
            "No scene geometry file", "Cannot open geometry file",
            "The format of the Geometry XML file is incorrect and please check the file"};
        QDomDocument document;
        if (!openSeparateDocument(fileName, errors, document)) return false;
        // The walk starts at the root's first child, so the separate document's root tag is never
        // checked.
        return readGeometryNodes(document.documentElement().firstChild());
    }
    if (children.isEmpty()) {
        MV_GUI_WARNING("No scene geometry exits!");
        return true;
    }
    return readGeometryNodes(children.item(0));
}

// Dispatches each sibling element to its section reader through a member pointer, with two pairs
// of tags accepted as the same section. After the first failure no further section is read, but
// unknown tags are still logged to the end of the walk.
bool ParserScene::readGeometryNodes(const QDomNode& start) {
    bool result = true;
    for (QDomNode node = start; !node.isNull(); node = node.nextSiblingElement()) {
        const QString tag = tagOf(node);
        bool (ParserScene::*reader)(const QDomNodeList&) = nullptr;
        if (tagIs(tag, "Texture")) {
            reader = &ParserScene::readTexture;
        } else if (tagIs(tag, "Material")) {
            reader = &ParserScene::readMaterial;
        } else if (tagIs(tag, "MedicalVolumeData")) {
            reader = &ParserScene::readMedicalVolumeData;
        } else if (tagIs(tag, "MedicalShapeData") || tagIs(tag, "MedicalSurfaceData")) {
            reader = &ParserScene::readMedicalSurfaceData;
        } else if (tagIs(tag, "VisLight")) {
            reader = &ParserScene::readVisLight;
        } else if (tagIs(tag, "SceneShapeData") || tagIs(tag, "SceneSurfaceData")) {
            reader = &ParserScene::readSceneShapeData;
        } else if (tagIs(tag, "SceneLight")) {
            reader = &ParserScene::readSceneLight;
        }
        if (reader == nullptr) {
            MV_GUI_ERROR(kUnwantedTag + tag.toStdString());
            result = false;
        } else if (result) {
            result = (this->*reader)(node.childNodes());
        }
    }
    return result;
}

// Every Texture element appends one TexturePresetGroup to the preset, even when reading it failed
// part-way.
bool ParserScene::readTexture(const QDomNodeList& children) {
    return readGroup<TexturePreset>(children, "Tex", readTex, scenePreset->m_TexturePresetGroups,
                                    &TexturePresetGroup::m_TexturePresets);
}

bool ParserScene::readMaterial(const QDomNodeList& children) {
    return readGroup<MaterialPreset>(children, "Mat", readMat, scenePreset->m_MaterialPresetGroups,
                                     &MaterialPresetGroup::m_MaterialPresets);
}

// Writes the texture groups first, then the material groups, the medical volume data, the medical
// mesh groups, the spheres and the two lights. Any writer that returns a null element is skipped.
QDomElement ParserScene::writeGeometry() {
    QDomElement element = writeDocument.createElement(QStringLiteral("SceneGeometry"));
    for (size_t g = 0; g < scenePreset->m_TexturePresetGroups.size(); ++g) appendIfPresent(element, writeTexture(g));
    for (size_t g = 0; g < scenePreset->m_MaterialPresetGroups.size(); ++g) appendIfPresent(element, writeMaterial(g));
    appendIfPresent(element, writeMedicalVolumeData());
    for (size_t g = 0; g < scenePreset->m_MedicalMeshDataPresetGroups.size(); ++g) {
        appendIfPresent(element, writeMedicalMeshes(g));
    }
    appendIfPresent(element, writeMedicalSpheres());
    appendIfPresent(element, writeVisLight());
    appendIfPresent(element, writeSceneLight());
    return element;
}

// Any type other than Map is written as Constant. The value attribute is written only for channels
// 1 and 3, the two cases readTex can read back.
QDomElement ParserScene::writeTexture(size_t group) {
    if (group >= scenePreset->m_TexturePresetGroups.size()) return QDomElement();
    QDomElement element = writeDocument.createElement(QStringLiteral("Texture"));
    for (const TexturePreset& texture : scenePreset->m_TexturePresetGroups[group].m_TexturePresets) {
        QDomElement tex = writeDocument.createElement(QStringLiteral("Tex"));
        writeString(tex, "name", texture.name);
        writeString(tex, "type", texture.type == TextureType::Map ? "Map" : "Constant");
        // The channel is written unsigned, matching readTex, which reads it back with textToUInt.
        tex.setAttribute(QStringLiteral("channel"), uint(texture.channel));
        if (texture.type == TextureType::Map) {
            writeString(tex, "pathType", pathTypeToName(texture.pathType));
            writeString(tex, "filePath", texture.filePath);
            writeFloat(tex, "mapAlbedoScale", texture.mapAlbedoScale);
        } else if (texture.channel == 1) {
            writeFloat(tex, "value", texture.scalarValue);
        } else if (texture.channel == 3) {
            writeString(tex, "value", formatFloat3(texture.colorValue));
        }
        element.appendChild(tex);
    }
    return element;
}

// Texture-name attributes are written only when their has flag is set, and the eta pair only
// together, which is the shape readMat accepts.
QDomElement ParserScene::writeMaterial(size_t group) {
    if (group >= scenePreset->m_MaterialPresetGroups.size()) return QDomElement();
    QDomElement element = writeDocument.createElement(QStringLiteral("Material"));
    for (const MaterialPreset& material : scenePreset->m_MaterialPresetGroups[group].m_MaterialPresets) {
        QDomElement mat = writeDocument.createElement(QStringLiteral("Mat"));
        writeString(mat, "name", material.name);
        writeString(mat, "type", materialTypeToName(material.type));
        if (material.hasDiffTex) writeString(mat, "diffTexName", material.diffTexName);
        if (material.hasSpecTex) writeString(mat, "specTexName", material.specTexName);
        if (material.hasRoughnessTex) writeString(mat, "roughnessTexName", material.roughnessTexName);
        if (material.hasMetallicTex) writeString(mat, "metallicTexName", material.metallicTexName);
        if (material.hasAlphaTex) writeString(mat, "alphaTexName", material.alphaTexName);
        if (material.hasEtaTex) {
            writeString(mat, "etaInTexName", material.etaInTexName);
            writeString(mat, "etaOutTexName", material.etaOutTexName);
        }
        element.appendChild(mat);
    }
    return element;
}

}  // namespace MorvaneGUI
