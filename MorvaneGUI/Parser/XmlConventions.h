#pragma once
// Reading and writing rules shared by every scene-file document (scene,
// geometry, data mapper, path preset):
//
// - Element and attribute names match without regard to ASCII case. A node that
//   is not an element (a comment, a processing instruction, text) has an empty tag.
// - An absent attribute leaves the field it would set alone. Attribute text that
//   is no number reads as 0 without a message; so does text giving a number that
//   is not finite ("nan", "inf", "1e40"), so no document can put one into a preset.
// - Vectors are comma lists; an item without a finite number is logged and left
//   out, and the reader then checks the count ("Incorrect number of data loads").
// - A switch is on exactly when its text is "on" in any letter case.
// - Numbers are read and written independently of the process locale.
// - Documents are written with the declaration version="1.0" encoding="UTF-8",
//   indented by 4, and a file is replaced only once its new content is complete.
//
// Messages are GUI error lines.
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QDomNodeList>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneGUI {

// True when some attribute of `element` has the name `name` ignoring case.
bool hasAttributeNoCase(const QDomElement& element, const QString& name);
// The name, spelt as in the element, of the first attribute whose name equals
// `name` ignoring case; empty when there is none.
QString attributeNoCase(const QDomElement& element, const QString& name);
// The text after the last '\' or '/'; the whole text when it has neither.
QString fileNameFromPath(const QString& path);
// The numbers of a comma-separated text, in order. Items are split at every
// comma ("" gives nothing, a trailing comma adds no item, a leading one an empty
// first item); each item is white space, a decimal number and anything after
// it. An item without a number is logged "invalid argument for converting string
// into float value", one outside the float range "conversion exceeds the
// representable range of data"; either is left out. "nan" and "inf" count as no
// number.
std::vector<float> parseFloatList(const QString& text);

// The tag of an element node, "" for every other node.
QString tagOf(const QDomNode& node);
// `tag` equals `name` ignoring ASCII case (same length, same bytes in UTF-8).
bool tagIs(const QString& tag, const char* name);

// The value of the attribute `name` (matched ignoring case) in `text`; false,
// with `text` untouched, when the element has no such attribute.
bool attributeText(const QDomElement& element, const char* name, QString& text);

// Conversions of attribute text; text that is no (finite) number gives 0.
float textToFloat(const QString& text);
int32_t textToInt(const QString& text);
uint32_t textToUInt(const QString& text);
uint64_t textToUInt64(const QString& text);
// True exactly for "on" in any letter case.
bool textToSwitch(const QString& text);

// Each reads the attribute `name` into `value` when present and returns whether it
// was; an absent attribute leaves `value` alone.
bool readFloat(const QDomElement& element, const char* name, float& value);
bool readInt(const QDomElement& element, const char* name, int32_t& value);
bool readUInt(const QDomElement& element, const char* name, uint32_t& value);
bool readUInt64(const QDomElement& element, const char* name, uint64_t& value);
bool readSwitch(const QDomElement& element, const char* name, bool& value);
bool readString(const QDomElement& element, const char* name, std::string& value);

// Looks among `children` for elements `tag` with a "value" attribute (the
// reference to a separate document); true with the last one's value in
// `fileName` when there is one.
bool findFileReference(const QDomNodeList& children, const char* tag, QString& fileName);

// A colour in the three attributes "R", "G" and "B"; each one present is read.
void readRGB(const QDomElement& element, float3& color);

// Result of reading a vector attribute.
enum class ListRead { Absent, Ok, WrongCount };

// Reads a float list of exactly 2 or 3 values. A wrong count logs "Incorrect
// number of data loads" and leaves `value` alone.
ListRead readFloat2(const QDomElement& element, const char* name, float2& value);
ListRead readFloat3(const QDomElement& element, const char* name, float3& value);
// Reads an unsigned-integer list of exactly 3 values: each item is read as a
// float and truncated toward zero, values beyond the range giving its largest
// value. An item that truncates below zero ("-1", not "-0.5") is logged like an
// item without a number and left out, so the list fails the count rule below.
ListRead readUInt3(const QDomElement& element, const char* name, uint3& value);

// Creates the element `tag` in `document` and appends it to `parent`.
QDomElement appendElement(QDomDocument& document, QDomElement& parent, const char* tag);

// Attribute writers: Qt's float form, "%f" lists joined by ",", "on"/"off".
void writeFloat(QDomElement& element, const char* name, float value);
void writeString(QDomElement& element, const char* name, const std::string& value);
void writeSwitch(QDomElement& element, const char* name, bool on);
void writeRGB(QDomElement& element, const float3& color);

// Deepest element nesting a document may have; scene documents need fewer than ten.
constexpr int kMaxXmlDepth = 256;
// Reads the whole of `device` into `document`. A document whose elements nest
// deeper than kMaxXmlDepth is refused before the tree is built, with the message
// "The XML document nests its elements deeper than 256 levels": building and
// releasing the tree of a deeply nested file takes time quadratic in the depth and
// recurses once per level, so a hostile file would hang or crash the program.
// False as well, without a message, for a document that is not well-formed (the
// caller names the document in its own message).
bool readXmlDocument(QIODevice& device, QDomDocument& document);

// Starts a document for writing: clears `document` and appends the declaration.
void beginXmlDocument(QDomDocument& document);
// Writes `document`, indented by 4, to `path` as UTF-8. A declaration naming
// another encoding (kept from a file read in it) is written naming UTF-8, so the
// text reads back as it was read. The file is replaced only once the whole text
// is written; false, without a message, when that fails.
bool writeXmlFile(const QDomDocument& document, const QString& path);

}  // namespace MorvaneGUI
