// The volume description document: element order, attribute values and the
// written text (declaration, indentation), for a CT-sized volume.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "MorvaneGUI/Tool_MedicalImage/VolumeDescriptionXml.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;

namespace {

// Lists the tag names of the direct child elements in document order. Text and comment nodes are
// skipped, and a leaf gives an empty vector.
std::vector<std::string> ChildTags(const QDomElement& element) {
    std::vector<std::string> tags;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        tags.push_back(child.tagName().toStdString());
    }
    return tags;
}

}  // namespace

TEST(VolumeDescriptionXml, DescribesTheVolumeForSceneFiles) {
    VolumeDescription volume;
    volume.baseName = QStringLiteral("sample");
    volume.dataType = QStringLiteral("float");
    volume.intensityMin = -1024.0f;
    volume.intensityMax = 3071.0f;
    volume.resolution = uint3{512, 512, 300};
    volume.spacing = float3{0.5f, 0.5f, 1.0f};
    // Written and read back, as a scene reader sees it.
    QDomDocument document;
    // Written with four-space indentation and parsed back. ASSERT, since every check below reads
    // the parsed tree.
    ASSERT_TRUE(document.setContent(buildVolumeDescription(volume).toByteArray(4)));

    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("MedicalVolumeData"));
    // The root holds one child with the same tag, MedicalVolumeData, nested inside it.
    EXPECT_EQ(ChildTags(root), std::vector<std::string>{"MedicalVolumeData"});
    const QDomElement block = root.firstChildElement();
    // The order of the six blocks is checked, not just their presence.
    EXPECT_EQ(ChildTags(block),
              (std::vector<std::string>{"DataFile", "IntensityClamp", "SDF", "DataDim", "Transform", "Structure"}));
    const QDomElement transform = block.firstChildElement(QStringLiteral("Transform"));
    EXPECT_EQ(ChildTags(transform),
              (std::vector<std::string>{"Bound", "Permute", "Flip", "RotateXY", "Translate"}));

    struct Attribute {
        QDomElement element;
        const char* name;
        const char* value;
    };
    // Both lambdas return a null element for a missing tag; the loop's ASSERT_FALSE catches that.
    const auto in = [&](const char* tag) { return block.firstChildElement(QString::fromLatin1(tag)); };
    const auto inTransform = [&](const char* tag) { return transform.firstChildElement(QString::fromLatin1(tag)); };
    // filePath joins the base name "sample" and ".raw" under a fixed relative folder. The clamp is
    // written in the shortest form (-1024, 3071), while spacing uses six decimals (0.500000).
    const Attribute expected[] = {
        {in("DataFile"), "type", "Intensity"},
        {in("DataFile"), "interpolation", "triLinear"},
        {in("DataFile"), "pathType", "Relative"},
        {in("DataFile"), "filePath", "SceneGeometry/VolumeData-Medical/sample.raw"},
        {in("DataFile"), "fileType", "raw"},
        {in("DataFile"), "datatype", "float"},
        {in("IntensityClamp"), "min", "-1024"},
        {in("IntensityClamp"), "max", "3071"},
        {in("SDF"), "type", "KroesScattering"},
        {in("DataDim"), "Resolution", "512,512,300"},
        {in("DataDim"), "VoxelSpacing", "0.500000,0.500000,1.000000"},
        {inTransform("Bound"), "start", "0,0,0"},
        {inTransform("Bound"), "end", "1,1,1"},
        {inTransform("Permute"), "Axis", "0,1,2"},
        {inTransform("Flip"), "Axis", "0,0,0"},
        {inTransform("RotateXY"), "X", "0"},
        {inTransform("RotateXY"), "Y", "0"},
        {inTransform("Translate"), "X", "0"},
        {inTransform("Translate"), "Y", "0"},
        {inTransform("Translate"), "Z", "0"},
        {in("Structure"), "type", "Texture3D"},
    };
    for (const Attribute& a : expected) {
        // Each failure is labelled with its tag and attribute name.
        SCOPED_TRACE(a.element.tagName().toStdString() + " " + a.name);
        // Stops before reading an attribute from a null element.
        ASSERT_FALSE(a.element.isNull());
        EXPECT_EQ(a.element.attribute(QString::fromLatin1(a.name)).toStdString(), a.value);
    }
    // Exactly six attributes, so DataFile carries nothing beyond those listed.
    EXPECT_EQ(in("DataFile").attributes().count(), 6);
    // A double, in the XML library's own number form.
    EXPECT_EQ(in("DataDim").attribute(QStringLiteral("SpacingScale")).toDouble(), 0.1);
}

TEST(VolumeDescriptionXml, TextHasTheDeclarationAndFourSpaceIndentation) {
    // Numbers do not follow the user's locale.
    MorvaneTest::CommaDecimalLocale comma;
    VolumeDescription volume;
    volume.baseName = QStringLiteral("ct");
    volume.dataType = QStringLiteral("short");
    volume.resolution = uint3{4, 4, 3};
    volume.spacing = float3{0.488281f, 0.488281f, 2.5f};
    const std::string text = buildVolumeDescription(volume).toByteArray(4).toStdString();
    // rfind from position 0 only matches at the start, so this checks a prefix. It covers the
    // declaration, both MedicalVolumeData levels, and DataFile at eight spaces.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MedicalVolumeData>\n    <MedicalVolumeData>\n"
                         "        <DataFile ",
                         0),
              0u)
        << text;
    // Bound sits at twelve spaces, one level deeper than Transform.
    EXPECT_NE(text.find("        <Transform>\n            <Bound "), std::string::npos) << text;
    // The spacing keeps a decimal point and six places: 2.5 becomes 2.500000.
    EXPECT_NE(text.find("VoxelSpacing=\"0.488281,0.488281,2.500000\""), std::string::npos) << text;
}
