#include "MorvaneGUI/Parser/XmlConventions.h"

#include <QDomNamedNodeMap>
#include <QDomNodeList>
#include <QDomProcessingInstruction>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <string>
#include <stdexcept>

#include "MorvaneAlgorithm/DataMapper/DataMapperFiles.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Parser/XmlConventions";

// Qt's number conversions of QString use the "C" locale whatever the process
// locale is; a result that is not finite is treated like text without a number.
float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// What a list item must be besides a finite float.
enum class ListItems {
    Floats,
    // Read as a float and truncated toward zero by the caller: an item that would
    // truncate below zero is no unsigned value and is refused like text without a
    // number ("-0.5" still reads, as 0).
    UnsignedIntegers,
};

std::vector<float> parseList(const QString& text, ListItems items) {
    const std::string utf8 = text.toStdString();
    std::vector<float> values;
    size_t begin = 0;
    while (begin < utf8.size()) {
        size_t comma = utf8.find(',', begin);
        if (comma == std::string::npos) comma = utf8.size();
        const std::string item = utf8.substr(begin, comma - begin);
        begin = comma + 1;
        try {
            const float value = MorvaneAlgorithm::parseFloat(item);
            if (!std::isfinite(value)) throw std::invalid_argument("not a finite number");
            if (items == ListItems::UnsignedIntegers && std::trunc(value) < 0.0f) {
                throw std::invalid_argument("a negative unsigned integer");
            }
            values.push_back(value);
        } catch (const std::out_of_range&) {
            MV_GUI_ERROR("conversion exceeds the representable range of data");
        } catch (const std::invalid_argument&) {
            MV_GUI_ERROR("invalid argument for converting string into float value");
        }
    }
    return values;
}

// Reads a list attribute and checks its count.
ListRead readList(const QDomElement& element, const char* name, size_t count, std::vector<float>& values,
                  ListItems items = ListItems::Floats) {
    QString text;
    if (!attributeText(element, name, text)) return ListRead::Absent;
    values = parseList(text, items);
    if (values.size() != count) {
        MV_GUI_ERROR("Incorrect number of data loads");
        return ListRead::WrongCount;
    }
    return ListRead::Ok;
}

// The items of the document's XML declaration with its encoding as UTF-8, when
// the declaration names another encoding; empty otherwise.
QString utf8Declaration(const QDomDocument& document) {
    const QDomProcessingInstruction declaration = document.firstChild().toProcessingInstruction();
    if (declaration.isNull() || declaration.target() != QLatin1String("xml")) return QString();
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
    const QRegularExpressionMatch named = encoding.match(declaration.data());
    if (!named.hasMatch()) return QString();
    const QString name = named.captured(1) + named.captured(2);  // one of them is empty
    if (name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0) return QString();
    QString data = declaration.data();
    return data.replace(named.capturedStart(), named.capturedLength(), QStringLiteral("encoding=\"UTF-8\""));
}

}  // namespace

bool hasAttributeNoCase(const QDomElement& element, const QString& name) {
    return !attributeNoCase(element, name).isEmpty();
}

QString attributeNoCase(const QDomElement& element, const QString& name) {
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QString attributeName = attributes.item(i).toAttr().name();
        if (attributeName.compare(name, Qt::CaseInsensitive) == 0) return attributeName;
    }
    return QString();
}

QString fileNameFromPath(const QString& path) {
    const qsizetype separator = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return separator < 0 ? path : path.mid(separator + 1);
}

std::vector<float> parseFloatList(const QString& text) { return parseList(text, ListItems::Floats); }

QString tagOf(const QDomNode& node) { return node.isElement() ? node.toElement().tagName() : QString(); }

bool tagIs(const QString& tag, const char* name) {
    return MorvaneAlgorithm::stringEquals(tag.toStdString(), name, false);
}

bool attributeText(const QDomElement& element, const char* name, QString& text) {
    const QString written = attributeNoCase(element, QString::fromUtf8(name));
    if (written.isEmpty()) return false;
    text = element.attribute(written, QString());
    return true;
}

bool findFileReference(const QDomNodeList& children, const char* tag, QString& fileName) {
    bool found = false;
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        if (tagIs(tagOf(element), tag) && attributeText(element, "value", fileName)) found = true;
    }
    return found;
}

float textToFloat(const QString& text) { return finiteOrZero(text.toFloat()); }
int32_t textToInt(const QString& text) { return text.toInt(nullptr, 10); }
uint32_t textToUInt(const QString& text) { return text.toUInt(nullptr, 10); }
uint64_t textToUInt64(const QString& text) { return text.toULongLong(nullptr, 10); }
bool textToSwitch(const QString& text) { return text.compare(QStringLiteral("on"), Qt::CaseInsensitive) == 0; }

bool readFloat(const QDomElement& element, const char* name, float& value) {
    QString text;
    if (!attributeText(element, name, text)) return false;
    value = textToFloat(text);
    return true;
}

bool readInt(const QDomElement& element, const char* name, int32_t& value) {
    QString text;
    if (!attributeText(element, name, text)) return false;
    value = textToInt(text);
    return true;
}

bool readUInt(const QDomElement& element, const char* name, uint32_t& value) {
    QString text;
    if (!attributeText(element, name, text)) return false;
    value = textToUInt(text);
    return true;
}

bool readUInt64(const QDomElement& element, const char* name, uint64_t& value) {
    QString text;
    if (!attributeText(element, name, text)) return false;
    value = textToUInt64(text);
    return true;
}

bool readSwitch(const QDomElement& element, const char* name, bool& value) {
    QString text;
    if (!attributeText(element, name, text)) return false;
    value = textToSwitch(text);
    return true;
}

bool readString(const QDomElement& element, const char* name, std::string& value) {
    QString text;
    if (!attributeText(element, name, text)) return false;
    value = text.toStdString();
    return true;
}

void readRGB(const QDomElement& element, float3& color) {
    readFloat(element, "R", color.x);
    readFloat(element, "G", color.y);
    readFloat(element, "B", color.z);
}

ListRead readFloat2(const QDomElement& element, const char* name, float2& value) {
    std::vector<float> values;
    const ListRead result = readList(element, name, 2, values);
    if (result == ListRead::Ok) value = float2{values[0], values[1]};
    return result;
}

ListRead readFloat3(const QDomElement& element, const char* name, float3& value) {
    std::vector<float> values;
    const ListRead result = readList(element, name, 3, values);
    if (result == ListRead::Ok) value = float3{values[0], values[1], values[2]};
    return result;
}

ListRead readUInt3(const QDomElement& element, const char* name, uint3& value) {
    std::vector<float> values;
    const ListRead result = readList(element, name, 3, values, ListItems::UnsignedIntegers);
    if (result == ListRead::Ok) {
        using MorvaneAlgorithm::SaturateToUInt32;
        value = uint3{SaturateToUInt32(values[0]), SaturateToUInt32(values[1]), SaturateToUInt32(values[2])};
    }
    return result;
}

QDomElement appendElement(QDomDocument& document, QDomElement& parent, const char* tag) {
    QDomElement child = document.createElement(QString::fromUtf8(tag));
    parent.appendChild(child);
    return child;
}

void writeFloat(QDomElement& element, const char* name, float value) {
    element.setAttribute(QString::fromUtf8(name), value);
}

void writeString(QDomElement& element, const char* name, const std::string& value) {
    element.setAttribute(QString::fromUtf8(name), QString::fromStdString(value));
}

void writeSwitch(QDomElement& element, const char* name, bool on) {
    element.setAttribute(QString::fromUtf8(name), on ? QStringLiteral("on") : QStringLiteral("off"));
}

void writeRGB(QDomElement& element, const float3& color) {
    writeFloat(element, "R", color.x);
    writeFloat(element, "G", color.y);
    writeFloat(element, "B", color.z);
}

bool readXmlDocument(QIODevice& device, QDomDocument& document) {
    // A first pass with the stream reader (linear in the file) measures the depth;
    // it stops at the first element too deep or the first syntax error. Whether
    // the document is well-formed is left to the tree builder, so that every
    // document within the depth reads exactly as it would without this pass.
    QXmlStreamReader stream(&device);
    stream.setNamespaceProcessing(false);
    int depth = 0;
    while (!stream.atEnd()) {
        const QXmlStreamReader::TokenType token = stream.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > kMaxXmlDepth) {
                MV_GUI_ERROR("The XML document nests its elements deeper than " + std::to_string(kMaxXmlDepth) +
                             " levels");
                return false;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (!device.seek(0)) return false;
    return static_cast<bool>(document.setContent(&device));
}

void beginXmlDocument(QDomDocument& document) {
    document = QDomDocument();
    document.appendChild(
        document.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
}

bool writeXmlFile(const QDomDocument& document, const QString& path) {
    // The text is written as UTF-8 whatever the document's declaration says. A
    // document read from a file declared in another encoding (ISO-8859-1) keeps
    // that declaration, under which its text would read back wrongly, so it is
    // written with its declaration naming UTF-8.
    const QString declaration = utf8Declaration(document);
    QByteArray bytes;
    if (declaration.isEmpty()) {
        bytes = document.toByteArray(4);
    } else {
        QDomDocument copy = document.cloneNode(true).toDocument();
        copy.firstChild().toProcessingInstruction().setData(declaration);
        bytes = copy.toByteArray(4);
    }
    std::string error;
    return MorvaneAlgorithm::WriteTextFile(path.toStdString(), bytes.toStdString(), error);
}

}  // namespace MorvaneGUI
