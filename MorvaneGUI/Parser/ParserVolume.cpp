// The MedicalVolumeData element of the scene geometry: the volume's files, its
// clamps, dimensions, storage structure and placement.
//
//   <MedicalVolumeData>
//       <DataFile fileType="raw" pathType="Relative" filePath="..." datatype="UShort"
//                 resolution="256,256,128" type="Intensity" interpolation="TriLinear"/>
//       <IntensityClamp min="-1000" max="3000"/>  <GradientClamp max="2000"/>
//       <Contour scale="4"/>
//       <DataDim Resolution="0,0,0" VoxelSpacing="0.5,0.5,0.5" SpacingScale="0.1"/>
//       <Structure type="Texture3D"/>  <OctreeAttribute topLevel="6"/>
//       <Transform> Bound, Permute, Flip, RotateXY, Translate, ResizeScale </Transform>
//   </MedicalVolumeData>
//
// Values are not range-checked here; the volume block's own check does that.
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Parser/XmlConventions.h"

namespace MorvaneGUI {
namespace {

// Source name for the log lines this file writes.
constexpr const char* kLogSource = "MorvaneGUI/Parser/ParserVolume";
// Prefix for an unknown child of MedicalVolumeData, used at the end of readMedicalVolumeData; an
// unknown child of Transform builds its own message instead.
constexpr const char* kUnwantedTag = "Unwanted tag name while parsering Scene Xml: ";

using namespace MorvaneAlgorithm;

// Reads one DataFile; false (after the count message) for a malformed resolution.
bool readDataFile(const QDomElement& element, VolumeFile& file) {
    // One buffer serves every enum attribute; each conversion runs only when its attribute is
    // present, so an absent attribute keeps the field's existing value.
    QString text;
    if (attributeText(element, "type", text)) file.volumeType = volumeTypeFromName(text.toStdString());
    if (attributeText(element, "fileType", text)) file.fileType = volumeFileTypeFromName(text.toStdString());
    if (attributeText(element, "pathType", text)) file.pathType = pathTypeFromName(text.toStdString());
    readString(element, "filePath", file.filePath);
    readString(element, "fileDir", file.fileDir);
    if (attributeText(element, "datatype", text)) file.dataFormat = dataFormatFromName(text.toStdString());
    if (attributeText(element, "interpolation", text)) file.interpolation = interpolationFromName(text.toStdString());
    // An absent resolution still counts as success; only a wrong item count fails. By then the
    // other fields of `file` are already set, but the caller drops the whole file on false.
    return readUInt3(element, "resolution", file.resolution) != ListRead::WrongCount;
}

// Reads the children of Transform; a malformed list ends it early. False when
// anything failed.
bool readTransform(const QDomElement& transform, MedicalVolumeDataPreset& volume) {
    // Cleared by an unknown tag, which does not stop the loop; a malformed list returns at once
    // instead.
    bool result = true;
    const QDomNodeList children = transform.childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        // A child whose tag matches none of the branches goes to the last one, including a
        // non-element node, whose tag is empty.
        const QString tag = tagOf(children.item(i));
        // Stays true for branches whose reads cannot fail, such as RotateXY, Translate and
        // ResizeScale.
        bool wellFormed = true;
        if (tagIs(tag, "Permute")) {
            wellFormed = readUInt3(element, "Axis", volume.Permute) != ListRead::WrongCount;
        } else if (tagIs(tag, "Bound")) {
            // The `&&` skips "end" when "start" has the wrong count. If "start" reads and "end"
            // fails, Bound.start is already overwritten when the function returns false.
            wellFormed = readFloat3(element, "start", volume.Bound.start) != ListRead::WrongCount &&
                         readFloat3(element, "end", volume.Bound.end) != ListRead::WrongCount;
        } else if (tagIs(tag, "Flip")) {
            wellFormed = readUInt3(element, "Axis", volume.Flip) != ListRead::WrongCount;
        } else if (tagIs(tag, "RotateXY")) {
            // These fill the preset's RotateXY and Translate fields. The writer takes the same
            // values from the pose instead, so what is read here is not what gets written back.
            readFloat(element, "X", volume.RotateXY.x);
            readFloat(element, "Y", volume.RotateXY.y);
        } else if (tagIs(tag, "Translate")) {
            readFloat(element, "X", volume.Translate.x);
            readFloat(element, "Y", volume.Translate.y);
            readFloat(element, "Z", volume.Translate.z);
        } else if (tagIs(tag, "ResizeScale")) {
            readFloat(element, "value", volume.ResizeScale);
            readSwitch(element, "ReCalculateVoxelSpacing", volume.ReCalculateVoxelSpacing);
        } else {
            // The message joins the child's tag and "while" without a blank.
            MV_GUI_ERROR("Unwanted tag name " + tag.toStdString() + "while parsering Scene Xml: " +
                         transform.tagName().toStdString());
            result = false;
        }
        // The children after a malformed Permute, Bound or Flip are never read.
        if (!wellFormed) return false;
    }
    return result;
}

// Writes only the attributes each file type uses. A raw file needs its format, resolution and
// type. A dcms file is a directory without format or resolution.
void writeDataFile(QDomElement& element, const VolumeFile& file) {
    writeString(element, "fileType", volumeFileTypeToName(file.fileType));
    writeString(element, "pathType", pathTypeToName(file.pathType));
    switch (file.fileType) {
        case VolumeFileType::raw:
            writeString(element, "filePath", file.filePath);
            writeString(element, "datatype", dataFormatToName(file.dataFormat));
            writeString(element, "resolution", formatUInt3(file.resolution));
            writeString(element, "type", volumeTypeToName(file.volumeType));
            writeString(element, "interpolation", interpolationToName(file.interpolation));
            break;
        case VolumeFileType::info:
            // Everything else comes from the description file.
            writeString(element, "filePath", file.filePath);
            break;
        case VolumeFileType::dcms:
            writeString(element, "type", volumeTypeToName(file.volumeType));
            writeString(element, "fileDir", file.fileDir);
            writeString(element, "interpolation", interpolationToName(file.interpolation));
            break;
        // The element keeps only fileType and pathType for any other file type.
        default: MV_GUI_ERROR("Unsupported VolumeDataFileType"); break;
    }
}

}  // namespace

// Children are applied in document order, so a repeated element overwrites the earlier values,
// except DataFile, which appends. DataFiles is never cleared here, so files already in the preset
// stay ahead of the new ones. A malformed DataFile or DataDim list returns false at once and
// leaves the later children unread. An unknown tag or a failing Transform only makes the result
// false.
bool ParserScene::readMedicalVolumeData(const QDomNodeList& children) {
    MedicalVolumeDataPreset& volume = scenePreset->m_MedicalVolumeDataPreset;
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        const QString tag = tagOf(children.item(i));
        if (tagIs(tag, "DataFile")) {
            VolumeFile file;
            // A file with a malformed resolution is not appended.
            if (!readDataFile(element, file)) return false;
            volume.DataFiles.push_back(file);
        } else if (tagIs(tag, "PreGenVol")) {
            // Accepted and ignored, with a warning, so older documents still read as success.
            MV_GUI_WARNING("Some legacy issues");
        } else if (tagIs(tag, "IntensityClamp")) {
            readFloat(element, "min", volume.IntensityClamp.x);
            readFloat(element, "max", volume.IntensityClamp.y);
        } else if (tagIs(tag, "GradientClamp")) {
            readFloat(element, "max", volume.GradientClamp);
        } else if (tagIs(tag, "Contour")) {
            readFloat(element, "scale", volume.ContourScale);
        } else if (tagIs(tag, "SDF")) {
            // This value belongs to the data mapper preset, not the volume preset, and
            // writeMedicalVolumeData does not write it back.
            readString(element, "type", scenePreset->m_DataMapperPreset.m_CltfManagerPreset.SDF_type);
        } else if (tagIs(tag, "DataDim")) {
            // A wrong Resolution count returns before VoxelSpacing and SpacingScale are read.
            if (readUInt3(element, "Resolution", volume.Resolution) == ListRead::WrongCount) return false;
            if (readFloat3(element, "VoxelSpacing", volume.VoxelSpacing) == ListRead::WrongCount) return false;
            readFloat(element, "SpacingScale", volume.SpacingScale);
        } else if (tagIs(tag, "Transform")) {
            if (!readTransform(element, volume)) result = false;
        } else if (tagIs(tag, "Structure")) {
            QString text;
            if (attributeText(element, "type", text)) volume.Structure = volumeStructureFromName(text.toStdString());
        } else if (tagIs(tag, "OctreeAttribute")) {
            readUInt(element, "topLevel", volume.OctreeAttribute.topLevel);
        } else {
            MV_GUI_ERROR(kUnwantedTag + tag.toStdString());
            result = false;
        }
    }
    return result;
}

// Builds the element in writeDocument but does not attach it; the caller places the returned
// element. Children come in a fixed order, and PreGenVol and SDF are never written.
QDomElement ParserScene::writeMedicalVolumeData() {
    const MedicalVolumeDataPreset& volume = scenePreset->m_MedicalVolumeDataPreset;
    QDomDocument& d = writeDocument;
    QDomElement element = d.createElement(QStringLiteral("MedicalVolumeData"));
    for (const VolumeFile& file : volume.DataFiles) {
        QDomElement dataFile = appendElement(d, element, "DataFile");
        writeDataFile(dataFile, file);
    }
    QDomElement child = appendElement(d, element, "IntensityClamp");
    writeFloat(child, "min", volume.IntensityClamp.x);
    writeFloat(child, "max", volume.IntensityClamp.y);
    child = appendElement(d, element, "GradientClamp");
    writeFloat(child, "max", volume.GradientClamp);
    child = appendElement(d, element, "Contour");
    writeFloat(child, "scale", volume.ContourScale);
    child = appendElement(d, element, "DataDim");
    writeString(child, "Resolution", formatUInt3(volume.Resolution));
    writeString(child, "VoxelSpacing", formatFloat3(volume.VoxelSpacing));
    writeFloat(child, "SpacingScale", volume.SpacingScale);
    child = appendElement(d, element, "Structure");
    // Any structure other than Octree is written as Texture3D.
    writeString(child, "type", volume.Structure == VolumeStructure::Octree ? "Octree" : "Texture3D");
    // OctreeAttribute is written only for an octree, although the reader accepts it with any
    // structure.
    if (volume.Structure == VolumeStructure::Octree) {
        child = appendElement(d, element, "OctreeAttribute");
        // The uint cast selects the unsigned setAttribute overload, so topLevel is written as an
        // integer.
        child.setAttribute(QStringLiteral("topLevel"), uint(volume.OctreeAttribute.topLevel));
    }
    QDomElement transform = appendElement(d, element, "Transform");
    child = appendElement(d, transform, "Bound");
    writeString(child, "start", formatFloat3(volume.Bound.start));
    writeString(child, "end", formatFloat3(volume.Bound.end));
    child = appendElement(d, transform, "Permute");
    writeString(child, "Axis", formatUInt3(volume.Permute));
    child = appendElement(d, transform, "Flip");
    writeString(child, "Axis", formatUInt3(volume.Flip));
    // The render loop may be turning the volume: its pose is read as one copy.
    const ScenePose pose = scenePreset->m_PoseEdits.Read();
    child = appendElement(d, transform, "RotateXY");
    writeFloat(child, "X", pose.volumeRotateXY.x);
    writeFloat(child, "Y", pose.volumeRotateXY.y);
    child = appendElement(d, transform, "Translate");
    writeFloat(child, "X", pose.volumeTranslate.x);
    writeFloat(child, "Y", pose.volumeTranslate.y);
    writeFloat(child, "Z", pose.volumeTranslate.z);
    child = appendElement(d, transform, "ResizeScale");
    // ResizeScale and its switch come from the volume preset, not from the pose copy.
    writeFloat(child, "value", volume.ResizeScale);
    writeSwitch(child, "ReCalculateVoxelSpacing", volume.ReCalculateVoxelSpacing);
    return element;
}

}  // namespace MorvaneGUI
