// The data-mapper document: the mode with its fetch mode, the shading model and
// the scalar transfer functions with their nodes.
//
//   <DataMapper>
//       <DataMapperMode value="DM_Mode_CLTF" CLTF_FETCH_MODE="OnlyIntensity"/>
//       <ScalarLinearTF_Attributes><SDF value="KroesScattering"/></ScalarLinearTF_Attributes>
//       <ScalarLinearTF>
//           <Type value="Intensity"/>
//           <GlobalProperties><GlobalDensityScale value="3"/></GlobalProperties>
//           <OneNodeProperties><DensityScale/><Opacity/>...</OneNodeProperties>
//           <NodesPropertiesArray>
//               <Node><NormalizedIntensity value="0"/><Opacity value="0"/>...</Node>
//           </NodesPropertiesArray>
//       </ScalarLinearTF>
//   </DataMapper>
//
// In a scene document the element may instead name a separate document of the
// same form with DataMapperFileName.
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Parser/XmlConventions.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Parser/ParserDataMapper";
constexpr const char* kUnwantedTag = "Unwanted tag name while parsering Scene Xml: ";

using namespace MorvaneAlgorithm;

// The ten node properties in their writing order, with their presence flag.
struct NodeProperty {
    const char* name;
    int flag;  // SltfHas index
};
// One table serves both directions. readOneNodeProperties looks tag names up in it, and
// writeOneNodeProperties writes the flagged ones in its order. readNode and
// writeNodesPropertiesArray name the same ten properties by hand, so a new property belongs here,
// in NodeValues, in readNode and in writeNodesPropertiesArray.
constexpr NodeProperty kNodeProperties[] = {
    {"DensityScale", SltfHas::DensityScale}, {"Opacity", SltfHas::Opacity},     {"Emission", SltfHas::Emission},
    {"Absorption", SltfHas::Absorption},     {"Scattering", SltfHas::Scattering}, {"Diffuse", SltfHas::Diffuse},
    {"Specular", SltfHas::Specular},         {"Roughness", SltfHas::Roughness}, {"Metallic", SltfHas::Metallic},
    {"HG_Phase", SltfHas::HG_Phase},
};

// The values of one node while it is read; a node that lacks an element keeps
// these defaults.
struct NodeValues {
    float position = 0.0f;
    // A node without a DensityScale element scales by 1; every other property defaults to 0.
    float densityScale = 1.0f;
    float opacity = 0.0f;
    float3 emission{0.0f, 0.0f, 0.0f};
    float3 absorption{0.0f, 0.0f, 0.0f};
    float3 scattering{0.0f, 0.0f, 0.0f};
    float3 diffuse{0.0f, 0.0f, 0.0f};
    float3 specular{0.0f, 0.0f, 0.0f};
    float roughness = 0.0f;
    float metallic = 0.0f;
    float phase = 0.0f;
};

// Logs the shared error for a tag that is not expected where it stands; each caller sets its own
// result to false.
void unwanted(const QString& tag) { MV_GUI_ERROR(kUnwantedTag + tag.toStdString()); }

}  // namespace

// Takes the data mapper from one of two places. If a DataMapperFileName child is present, it reads
// the separate document it names and ignores the inline children. Otherwise it reads the inline
// children. The file name is kept both on the parser and in the scene preset.
bool ParserScene::readDataMapper(const QDomNodeList& children) {
    QString fileName;
    if (findFileReference(children, "DataMapperFileName", fileName)) {
        dataMapperFileName = fileName;
        scenePreset->m_DataMapperFileName = fileName.toStdString();
        // These are the three messages handed to openSeparateDocument for its failures; being
        // static, they are built once and shared by every call.
        static const SeparateDocumentErrors errors{
            "No scene dataMapper file", "Cannot open dataMapper file",
            "The format of the DataMapper XML file is incorrect and please check the file"};
        QDomDocument document;
        if (!openSeparateDocument(fileName, errors, document)) return false;
        // Reading starts at the first child of the separate document's root element, so the root's
        // own tag is never checked here.
        return readDataMapperNodes(document.documentElement().firstChild());
    }
    // An element with no children is not an error: the preset keeps its data mapper as it was and
    // the scene goes on being read.
    if (children.isEmpty()) {
        MV_GUI_WARNING("No datamaper exits!");
        return true;
    }
    // Starts at the first child; readDataMapperNodes then steps on from element to element.
    return readDataMapperNodes(children.item(0));
}

// Reads the sibling elements from `start` onwards into the preset's data mapper. An unknown tag
// logs an error and makes the result false, but the walk continues, so every unknown tag gets
// reported. Once the result is false, transfer functions and their attributes are no longer read,
// while a DataMapperMode element still is.
bool ParserScene::readDataMapperNodes(const QDomNode& start) {
    DataMapperPreset& dataMapper = scenePreset->m_DataMapperPreset;
    bool result = true;
    for (QDomNode node = start; !node.isNull(); node = node.nextSiblingElement()) {
        const QDomElement element = node.toElement();
        const QString tag = tagOf(node);
        QString text;
        if (tagIs(tag, "DataMapperMode")) {
            // The mode and its fetch mode apply even after a failure.
            if (attributeText(element, "value", text)) dataMapper.DataMapperMode = dataMapperModeFromName(text.toStdString());
            // Which fetch-mode attribute is read depends on the mode as it stands after the line
            // above. A missing value attribute therefore keeps the preset's earlier mode and reads
            // that mode's attribute.
            switch (dataMapper.DataMapperMode) {
                case DataMapperMode::DM_Mode_CLTF:
                    if (attributeText(element, "CLTF_FETCH_MODE", text)) {
                        dataMapper.m_CltfManagerPreset.CLTF_FetchMode = cltfFetchModeFromName(text.toStdString());
                    }
                    break;
                case DataMapperMode::DM_Mode_DPMCLTF:
                    // Its only fetch mode is Mask1AsMask.
                    if (attributeText(element, "DPMCLTF_FETCH_MODE", text)) dataMapper.dpmCltf.fetchMode = 0;
                    break;
                case DataMapperMode::DM_Mode_PCMCLTF:
                    if (attributeText(element, "PCMCLTF_FETCH_MODE", text)) {
                        dataMapper.pcmCltfFetchMode = pcmCltfFetchModeFromName(text.toStdString());
                    }
                    break;
                default: break;
            }
        } else if (tagIs(tag, "ScalarLinearTF_Attributes")) {
            // The result of this reader is not looked at, since it always returns true.
            if (result) readScalarLinearTFAttributes(node.childNodes(), dataMapper.m_CltfManagerPreset.SDF_type);
        } else if (tagIs(tag, "ScalarLinearTF") || tagIs(tag, "ScalarTransferFunction")) {
            // Each ScalarLinearTF or ScalarTransferFunction element adds at most one transfer
            // function. readScalarLinearTF keeps it only when the mode is DM_Mode_CLTF at that
            // moment, so a DataMapperMode element placed after the transfer functions leaves them
            // out.
            if (result) result = readScalarLinearTF(node.childNodes());
        } else {
            unwanted(tag);
            result = false;
        }
    }
    return result;
}

// Only SDF children are read, and any other child is passed over without an error; with several
// SDF children the last one read wins.
bool ParserScene::readScalarLinearTFAttributes(const QDomNodeList& children, std::string& sdfType) {
    // The name is checked when the scene is inspected.
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        if (tagIs(tagOf(element), "SDF")) readString(element, "value", sdfType);
    }
    return true;
}

// Builds one transfer function in a local SLTF_Preset and hands it to the preset only when every
// child was read. The order of the children matters: readNode adds a property's value only if
// OneNodeProperties has already flagged it. With OneNodeProperties after NodesPropertiesArray, the
// flagged properties end up with no values at all.
bool ParserScene::readScalarLinearTF(const QDomNodeList& children) {
    SLTF_Preset sltf;
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode node = children.item(i);
        const QDomElement element = node.toElement();
        const QString tag = tagOf(node);
        QString text;
        if (tagIs(tag, "Type")) {
            if (attributeText(element, "value", text)) sltf.volumeType = volumeTypeFromName(text.toStdString());
        } else if (tagIs(tag, "GlobalProperties")) {
            if (result) readGlobalProperties(node.childNodes(), sltf);
        } else if (tagIs(tag, "OneNodeProperties")) {
            if (result) result = readOneNodeProperties(node.childNodes(), sltf);
        } else if (tagIs(tag, "NodesPropertiesArray")) {
            // Every child of the array must be a Node. A stray child is logged and fails the
            // function, but the remaining children are still checked and logged.
            const QDomNodeList nodes = node.childNodes();
            for (int j = 0; j < nodes.count(); ++j) {
                const QString nodeTag = tagOf(nodes.item(j));
                if (tagIs(nodeTag, "Node")) {
                    if (result) result = readNode(nodes.item(j).childNodes(), sltf);
                } else {
                    unwanted(nodeTag);
                    result = false;
                }
            }
        } else {
            unwanted(tag);
            result = false;
        }
    }
    // A failure anywhere drops the whole transfer function, so the preset never receives a
    // half-read one from here.
    if (!result) return false;
    DataMapperPreset& dataMapper = scenePreset->m_DataMapperPreset;
    // In any other mode the function is read and checked but then discarded, and the call still
    // succeeds.
    if (dataMapper.DataMapperMode == DataMapperMode::DM_Mode_CLTF) {
        dataMapper.m_CltfManagerPreset.m_SLTF_Preset.push_back(sltf);
    }
    return true;
}

// Only GlobalDensityScale is taken, and other children are passed over silently. Its presence flag
// is set before, and regardless of, reading its value attribute.
bool ParserScene::readGlobalProperties(const QDomNodeList& children, SLTF_Preset& sltf) {
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        if (!tagIs(tagOf(element), "GlobalDensityScale")) continue;
        sltf.hasProperty[SltfHas::GlobalDensityScale] = true;
        readFloat(element, "value", sltf.GlobalDensityScale);
    }
    return true;
}

// Each child is an empty element naming a property that the nodes carry; its attributes and
// content are not looked at. A repeated name sets the same flag again. An unknown name is logged
// and fails the call while the remaining names are still read.
bool ParserScene::readOneNodeProperties(const QDomNodeList& children, SLTF_Preset& sltf) {
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QString tag = tagOf(children.item(i));
        bool known = false;
        for (const NodeProperty& property : kNodeProperties) {
            if (tagIs(tag, property.name)) {
                // Flags are only ever set here.
                sltf.hasProperty[property.flag] = true;
                known = true;
                break;
            }
        }
        if (!known) {
            unwanted(tag);
            result = false;
        }
    }
    return result;
}

// Reads one Node into a fresh NodeValues and appends its values to the parallel arrays of `sltf`.
// Elements may come in any order, and a repeated one overwrites the earlier value. A property
// element not flagged in OneNodeProperties is read here but dropped below.
bool ParserScene::readNode(const QDomNodeList& children, SLTF_Preset& sltf) {
    NodeValues v;
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        const QString tag = tagOf(children.item(i));
        if (tagIs(tag, "NormalizedIntensity")) {
            readFloat(element, "value", v.position);
        } else if (tagIs(tag, "DensityScale")) {
            readFloat(element, "value", v.densityScale);
        } else if (tagIs(tag, "Opacity")) {
            readFloat(element, "value", v.opacity);
        } else if (tagIs(tag, "Emission")) {
            readRGB(element, v.emission);
        } else if (tagIs(tag, "Absorption")) {
            readRGB(element, v.absorption);
        } else if (tagIs(tag, "Scattering")) {
            readRGB(element, v.scattering);
        } else if (tagIs(tag, "Diffuse")) {
            readRGB(element, v.diffuse);
        } else if (tagIs(tag, "Specular")) {
            readRGB(element, v.specular);
        } else if (tagIs(tag, "Roughness")) {
            readFloat(element, "value", v.roughness);
        } else if (tagIs(tag, "Metallic")) {
            readFloat(element, "value", v.metallic);
        } else if (tagIs(tag, "HG_Phase")) {
            // The phase sits in "g"; files of older versions carry it in "value".
            if (!readFloat(element, "g", v.phase)) readFloat(element, "value", v.phase);
        } else {
            unwanted(tag);
            result = false;
        }
    }
    // Appended also after a failure: the caller then drops the whole record.
    sltf.NormalizedIntensity.push_back(v.position);
    // Each flagged array gets one value per node, either the one read or the default, which keeps
    // it as long as NormalizedIntensity. Example: with DensityScale and Opacity flagged, a Node
    // holding only NormalizedIntensity 0.5 appends 0.5, 1 and 0 to NormalizedIntensity,
    // DensityScale and Opacity.
    if (sltf.hasProperty[SltfHas::DensityScale]) sltf.DensityScale.push_back(v.densityScale);
    if (sltf.hasProperty[SltfHas::Opacity]) sltf.Opacity.push_back(v.opacity);
    if (sltf.hasProperty[SltfHas::Emission]) sltf.Emission.push_back(v.emission);
    if (sltf.hasProperty[SltfHas::Absorption]) sltf.Absorption.push_back(v.absorption);
    if (sltf.hasProperty[SltfHas::Scattering]) sltf.Scattering.push_back(v.scattering);
    if (sltf.hasProperty[SltfHas::Diffuse]) sltf.Diffuse.push_back(v.diffuse);
    if (sltf.hasProperty[SltfHas::Specular]) sltf.Specular.push_back(v.specular);
    if (sltf.hasProperty[SltfHas::Roughness]) sltf.Roughness.push_back(v.roughness);
    if (sltf.hasProperty[SltfHas::Metallic]) sltf.Metallic.push_back(v.metallic);
    if (sltf.hasProperty[SltfHas::HG_Phase]) sltf.HG_Phase.push_back(v.phase);
    return result;
}

// Writes the mode element with the fetch-mode attribute the reader looks for in that mode, then
// the CLTF shading model and transfer functions.
QDomElement ParserScene::writeDataMapper() {
    const DataMapperPreset& dataMapper = scenePreset->m_DataMapperPreset;
    QDomElement element = writeDocument.createElement(QStringLiteral("DataMapper"));
    QDomElement mode = writeDocument.createElement(QStringLiteral("DataMapperMode"));
    writeString(mode, "value", dataMapperModeToName(dataMapper.DataMapperMode));
    switch (dataMapper.DataMapperMode) {
        case DataMapperMode::DM_Mode_CLTF:
            writeString(mode, "CLTF_FETCH_MODE", CLTF_FetchModeToString(dataMapper.m_CltfManagerPreset.CLTF_FetchMode));
            break;
        // The reader turns any text of this attribute into fetch mode 0, so this fixed name reads
        // back to the same mode.
        case DataMapperMode::DM_Mode_DPMCLTF: writeString(mode, "DPMCLTF_FETCH_MODE", "Mask1AsMask"); break;
        case DataMapperMode::DM_Mode_PCMCLTF:
            writeString(mode, "PCMCLTF_FETCH_MODE", pcmCltfFetchModeToName(dataMapper.pcmCltfFetchMode));
            break;
        default: break;
    }
    element.appendChild(mode);

    // Only mode DM_Mode_CLTF has a shading model and transfer functions.
    const CltfManagerPreset& manager = dataMapper.m_CltfManagerPreset;
    // The SDF element is written only together with at least one transfer function, and only in
    // mode DM_Mode_CLTF.
    if (dataMapper.DataMapperMode != DataMapperMode::DM_Mode_CLTF || manager.m_SLTF_Preset.empty()) return element;
    QDomElement attributes = writeDocument.createElement(QStringLiteral("ScalarLinearTF_Attributes"));
    QDomElement sdf = writeDocument.createElement(QStringLiteral("SDF"));
    writeString(sdf, "value", manager.SDF_type);
    attributes.appendChild(sdf);
    element.appendChild(attributes);
    for (const SLTF_Preset& sltf : manager.m_SLTF_Preset) element.appendChild(writeScalarLinearTF(sltf));
    return element;
}

// Writes the children in the order readScalarLinearTF needs: OneNodeProperties comes before
// NodesPropertiesArray, so the flags are set before the nodes are read back.
QDomElement ParserScene::writeScalarLinearTF(const SLTF_Preset& sltf) {
    QDomElement element = writeDocument.createElement(QStringLiteral("ScalarLinearTF"));
    QDomElement type = writeDocument.createElement(QStringLiteral("Type"));
    writeString(type, "value", volumeTypeToName(sltf.volumeType));
    element.appendChild(type);
    // GlobalProperties is written even when it is empty; the reader accepts it without children.
    QDomElement global = writeDocument.createElement(QStringLiteral("GlobalProperties"));
    if (sltf.hasProperty[SltfHas::GlobalDensityScale]) {
        QDomElement scale = writeDocument.createElement(QStringLiteral("GlobalDensityScale"));
        writeFloat(scale, "value", sltf.GlobalDensityScale);
        global.appendChild(scale);
    }
    element.appendChild(global);
    element.appendChild(writeOneNodeProperties(sltf));
    element.appendChild(writeNodesPropertiesArray(sltf));
    return element;
}

// Each flagged property becomes an empty element, in table order, which readOneNodeProperties
// turns back into the same flags.
QDomElement ParserScene::writeOneNodeProperties(const SLTF_Preset& sltf) {
    QDomElement element = writeDocument.createElement(QStringLiteral("OneNodeProperties"));
    for (const NodeProperty& property : kNodeProperties) {
        if (sltf.hasProperty[property.flag]) element.appendChild(writeDocument.createElement(property.name));
    }
    return element;
}

// Writes one Node per NormalizedIntensity entry, so that array fixes the node count. The other
// arrays are indexed with the same node index.
QDomElement ParserScene::writeNodesPropertiesArray(const SLTF_Preset& sltf) {
    QDomElement element = writeDocument.createElement(QStringLiteral("NodesPropertiesArray"));
    // A present property holds one value per node; a shorter array (a record
    // edited half-way) leaves the missing values out instead of reading past it.
    auto scalar = [&](QDomElement& node, const char* name, const char* attribute, const std::vector<float>& values,
                      int flag, size_t i) {
        // Example: three intensities but only two opacities write Opacity in the first two nodes
        // only, and reading back gives the third node the default opacity 0.
        if (!sltf.hasProperty[flag] || i >= values.size()) return;
        QDomElement child = writeDocument.createElement(QString::fromUtf8(name));
        writeFloat(child, attribute, values[i]);
        node.appendChild(child);
    };
    auto color = [&](QDomElement& node, const char* name, const std::vector<float3>& values, int flag, size_t i) {
        if (!sltf.hasProperty[flag] || i >= values.size()) return;
        QDomElement child = writeDocument.createElement(QString::fromUtf8(name));
        writeRGB(child, values[i]);
        node.appendChild(child);
    };
    for (size_t i = 0; i < sltf.NormalizedIntensity.size(); ++i) {
        QDomElement node = writeDocument.createElement(QStringLiteral("Node"));
        QDomElement position = writeDocument.createElement(QStringLiteral("NormalizedIntensity"));
        writeFloat(position, "value", sltf.NormalizedIntensity[i]);
        node.appendChild(position);
        scalar(node, "DensityScale", "value", sltf.DensityScale, SltfHas::DensityScale, i);
        scalar(node, "Opacity", "value", sltf.Opacity, SltfHas::Opacity, i);
        color(node, "Emission", sltf.Emission, SltfHas::Emission, i);
        color(node, "Absorption", sltf.Absorption, SltfHas::Absorption, i);
        color(node, "Scattering", sltf.Scattering, SltfHas::Scattering, i);
        color(node, "Diffuse", sltf.Diffuse, SltfHas::Diffuse, i);
        color(node, "Specular", sltf.Specular, SltfHas::Specular, i);
        scalar(node, "Roughness", "value", sltf.Roughness, SltfHas::Roughness, i);
        scalar(node, "Metallic", "value", sltf.Metallic, SltfHas::Metallic, i);
        // "g", the attribute the reader takes the phase from.
        scalar(node, "HG_Phase", "g", sltf.HG_Phase, SltfHas::HG_Phase, i);
        element.appendChild(node);
    }
    return element;
}

}  // namespace MorvaneGUI
