#pragma once
// Helpers of the model tool tests: a written model description read back as
// three lists of attribute maps (one per element of each section), and the dock
// driven as the user drives it.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "MorvaneGUI/Tool_ModelProcess/ProcessModelDockWidget.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneTest {

using Attributes = std::map<std::string, std::string>;

struct ModelDescription {
    std::vector<Attributes> textures;   // Texture/Tex
    std::vector<Attributes> materials;  // Material/Mat
    std::vector<Attributes> meshes;     // MedicalShapeData/Mesh
};

inline Attributes AttributesOf(const QDomElement& element) {
    Attributes attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        attributes[attribute.name().toStdString()] = attribute.value().toStdString();
    }
    return attributes;
}

// The children of `section`, each required to be an element named `tag`.
inline std::vector<Attributes> SectionEntries(const QDomElement& section, const QString& tag) {
    std::vector<Attributes> entries;
    for (QDomNode node = section.firstChild(); !node.isNull(); node = node.nextSibling()) {
        EXPECT_EQ(node.toElement().tagName(), tag);
        entries.push_back(AttributesOf(node.toElement()));
    }
    return entries;
}

// Reads the description at `path`; the root must be "ModelData" holding exactly
// "Texture", "Material" and "MedicalShapeData", in this order.
inline ModelDescription ReadModelDescription(const std::string& path) {
    ModelDescription description;
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    QDomDocument document;
    EXPECT_TRUE(document.setContent(&file)) << path;
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("ModelData"));
    std::vector<QString> sections;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) sections.push_back(e.tagName());
    EXPECT_EQ(sections, (std::vector<QString>{"Texture", "Material", "MedicalShapeData"}));
    description.textures = SectionEntries(root.firstChildElement(QStringLiteral("Texture")), QStringLiteral("Tex"));
    description.materials = SectionEntries(root.firstChildElement(QStringLiteral("Material")), QStringLiteral("Mat"));
    description.meshes =
        SectionEntries(root.firstChildElement(QStringLiteral("MedicalShapeData")), QStringLiteral("Mesh"));
    return description;
}

// Reads the model at `path` with "Read Model".
inline void ReadModel(MorvaneGUI::ProcessModelDockWidget& dock, const std::string& path) {
    dock.m_Parts.inputFile->m_LineEdit.setText(QString::fromStdString(path));
    dock.m_Parts.readButton->click();
}

// Writes the description to folder/name.xml with one of the two "To Xml" buttons.
inline void SaveDescription(MorvaneGUI::ProcessModelDockWidget& dock, const std::string& folder,
                            const std::string& name, bool absolute) {
    dock.m_Parts.outputDir->m_LineEdit.setText(QString::fromStdString(folder));
    dock.m_Parts.outputName->m_LineEdit.setText(QString::fromStdString(name));
    (absolute ? dock.m_SaveAbsoluteButton : dock.m_SaveRelativeButton)->click();
}

}  // namespace MorvaneTest
