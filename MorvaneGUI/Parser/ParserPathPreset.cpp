// The path preset document: one setting kept across runs, the asset root against
// which "Relative" data paths resolve.
//
//   <Path>
//       <SceneGeometryDefaultPath value="..."/>
//   </Path>
//
// Any root name is read. The attribute name "value" is matched exactly here.
#include <QFile>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Parser/XmlConventions.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Parser/ParserPathPreset";
constexpr const char* kPathPresetFile = "Resources/Preset/PathPreset.xml";

}  // namespace

bool ParserScene::readPathPreset() {
    QFile file(QString::fromUtf8(kPathPresetFile));
    if (!file.open(QIODevice::ReadOnly)) {
        MV_GUI_ERROR("Cannot open file");
        return false;
    }
    QDomDocument document;
    if (!readXmlDocument(file, document)) {
        file.close();
        MV_GUI_ERROR("The format of the Preset Path XML file is incorrect and please check the file");
        return false;
    }
    file.close();

    const QDomElement root = document.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSiblingElement()) {
        const QString tag = tagOf(node);
        if (tagIs(tag, "SceneGeometryDefaultPath")) {
            const QDomElement element = node.toElement();
            if (element.hasAttribute(QStringLiteral("value"))) {
                defaultGeometryPath = element.attribute(QStringLiteral("value"));
            }
        } else {
            MV_GUI_ERROR("Unwanted tag name while parsering Preset Path: " + tag.toStdString());
        }
    }
    return true;
}

bool ParserScene::writePathPreset() {
    QDomDocument document;
    beginXmlDocument(document);
    QDomElement root = document.createElement(QStringLiteral("Path"));
    QDomElement path = document.createElement(QStringLiteral("SceneGeometryDefaultPath"));
    path.setAttribute(QStringLiteral("value"), defaultGeometryPath);
    root.appendChild(path);
    document.appendChild(root);
    // The folder is not created: it belongs to the installation.
    return writeXmlFile(document, QString::fromUtf8(kPathPresetFile));
}

}  // namespace MorvaneGUI
