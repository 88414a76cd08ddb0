#include "MorvaneAlgorithm/Volume/DicomFileCheck.h"

#include <gdcmMediaStorage.h>
#include <gdcmPhotometricInterpretation.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "MorvaneAlgorithm/Utility/FileBytes.h"

namespace MorvaneAlgorithm {
namespace {

constexpr size_t kPreambleSize = 128;
constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;
constexpr uint16_t kItemGroup = 0xFFFE;
constexpr uint16_t kItem = 0xE000;
constexpr uint16_t kItemDelimiter = 0xE00D;
constexpr uint16_t kSequenceDelimiter = 0xE0DD;
// An inflated data set may not grow beyond this (the library would inflate it too).
constexpr size_t kMaxInflatedSize = size_t{1} << 30;

const char* const kImplicitLittle = "1.2.840.10008.1.2";
const char* const kExplicitBig = "1.2.840.10008.1.2.2";
const char* const kDeflated = "1.2.840.10008.1.2.1.99";
const char* const kRleLossless = "1.2.840.10008.1.2.5";

// The value representations the library knows; the second group has a 32-bit
// length after two reserved bytes.
const char* const kShortFormVRs[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                     "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
const char* const kLongFormVRs[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};

enum class VRForm { Unknown, Short, Long };

VRForm formOf(const char* vr) {
    for (const char* known : kShortFormVRs) {
        if (vr[0] == known[0] && vr[1] == known[1]) return VRForm::Short;
    }
    for (const char* known : kLongFormVRs) {
        if (vr[0] == known[0] && vr[1] == known[1]) return VRForm::Long;
    }
    return VRForm::Unknown;
}

std::string tagText(uint16_t group, uint16_t element) {
    char text[16];
    std::snprintf(text, sizeof(text), "(%04X,%04X)", group, element);
    return text;
}

// One element of a data set as the walk found it.
struct ElementRecord {
    uint16_t group = 0;
    uint16_t element = 0;
    char vr[2] = {0, 0};  // zero in implicit VR
    size_t offset = 0;    // of the value
    uint32_t length = 0;  // kUndefinedLength for an undefined length
    bool sequence = false;
    size_t fragments = 0;  // encapsulated pixel data: fragments after the offset table
};
using ElementRecords = std::vector<ElementRecord>;

// Walks one data set encoding (implicit or explicit VR, byte order) over a byte
// range; positions in messages count from the start of that range plus `m_Base`.
class Walker {
public:
    Walker(const uint8_t* data, size_t size, bool explicitVR, bool bigEndian, size_t base)
        : m_Data(data), m_Size(size), m_Explicit(explicitVR), m_BigEndian(bigEndian), m_Base(base) {}

    // The top-level data set: elements up to the end of the range, at least one.
    // Its elements go to `topLevel`, those of the first icon item to `icon`.
    bool walkTopLevel(ElementRecords& topLevel, ElementRecords& icon, std::string& problem) {
        if (m_Size < 8) {
            problem = "it ends before its data set begins";
            return false;
        }
        size_t pos = 0;
        m_Icon = &icon;
        return walkDataSet(pos, m_Size, false, 0, &topLevel, problem);
    }

    // The header alone: the top-level walk ends before Pixel Data (7FE0,0010) or
    // any later element, whose value it leaves unread; headerEnd() says where.
    void stopAtPixelData() { m_StopAtPixelData = true; }
    bool reachedPixelData() const { return m_HeaderEnd != kNoEnd; }
    size_t headerEnd() const { return m_HeaderEnd; }

    bool explicitVR() const { return m_Explicit; }
    size_t base() const { return m_Base; }
    const uint8_t* data() const { return m_Data; }

    uint16_t read16(size_t pos) const {
        const uint8_t* p = m_Data + pos;
        return m_BigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    uint32_t read32(size_t pos) const {
        const uint8_t* p = m_Data + pos;
        return m_BigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                           : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    }

private:
    // Item tags keep the data set's byte order.
    bool isItemTag(size_t pos, uint16_t element) const {
        return read16(pos) == kItemGroup && read16(pos + 2) == element;
    }

    std::string where(uint16_t group, uint16_t element, size_t pos) const {
        return "the element " + tagText(group, element) + " at byte " + std::to_string(m_Base + pos);
    }

    bool fail(std::string& problem, std::string text) const {
        problem = std::move(text);
        return false;
    }

    // A delimiter has no value; the library would allocate and read one of the
    // length the field gives.
    bool delimiterEmpty(size_t pos, std::string& problem) const {
        const uint32_t length = read32(pos + 4);
        if (length == 0) return true;
        return fail(problem, "the delimiter " + tagText(read16(pos), read16(pos + 2)) + " at byte " +
                                 std::to_string(m_Base + pos) + " declares a value of " + std::to_string(length) +
                                 " bytes");
    }

    // Elements from `pos` up to `end`. With `untilItemDelimiter` the run must end
    // with an item delimiter (an item of undefined length), which is consumed.
    bool walkDataSet(size_t& pos, size_t end, bool untilItemDelimiter, int depth, ElementRecords* records,
                     std::string& problem) {
        while (pos < end) {
            if (end - pos < 8) {
                return fail(problem, "the element header at byte " + std::to_string(m_Base + pos) +
                                         " runs past the end of " + container(untilItemDelimiter, depth));
            }
            const uint16_t group = read16(pos);
            const uint16_t element = read16(pos + 2);
            if (group == kItemGroup) {
                if (element == kItemDelimiter && untilItemDelimiter) {
                    if (!delimiterEmpty(pos, problem)) return false;
                    pos += 8;
                    return true;
                }
                return fail(problem, "the item tag " + tagText(group, element) + " at byte " +
                                         std::to_string(m_Base + pos) + " stands outside a sequence");
            }
            size_t header = 8;
            uint32_t length = 0;
            bool sequence = false;
            bool implicitItems = !m_Explicit;
            if (m_Explicit) {
                const char vr[2] = {static_cast<char>(m_Data[pos + 4]), static_cast<char>(m_Data[pos + 5])};
                const VRForm form = formOf(vr);
                if (form == VRForm::Unknown) {
                    return fail(problem, where(group, element, pos) + " has no valid value representation");
                }
                if (form == VRForm::Long) {
                    if (end - pos < 12) {
                        return fail(problem, "the element header at byte " + std::to_string(m_Base + pos) +
                                                 " runs past the end of " + container(untilItemDelimiter, depth));
                    }
                    header = 12;
                    length = read32(pos + 8);
                } else {
                    length = read16(pos + 6);
                }
                sequence = vr[0] == 'S' && vr[1] == 'Q';
                // An undefined-length UN element is a sequence in implicit VR little endian.
                if (vr[0] == 'U' && vr[1] == 'N' && length == kUndefinedLength) {
                    sequence = true;
                    implicitItems = true;
                }
            } else {
                length = read32(pos + 4);
            }
            const bool pixelData = group == 0x7FE0 && element == 0x0010;
            if (m_StopAtPixelData && depth == 0 && !untilItemDelimiter && 
                (group > 0x7FE0 || (group == 0x7FE0 && element >= 0x0010))) {
                m_HeaderEnd = pos;
                if (pixelData && records != nullptr) {
                    ElementRecord pixels;
                    pixels.group = group;
                    pixels.element = element;
                    pixels.offset = pos + header;
                    pixels.length = length;
                    records->push_back(pixels);
                }
                return true;
            }
            const size_t valueStart = pos + header;
            ElementRecord record;
            record.group = group;
            record.element = element;
            if (m_Explicit) {
                record.vr[0] = static_cast<char>(m_Data[pos + 4]);
                record.vr[1] = static_cast<char>(m_Data[pos + 5]);
            }
            record.offset = valueStart;
            record.length = length;
            // The elements of the first item of an icon image sequence are kept too.
            ElementRecords* firstItem = records != nullptr && group == 0x0088 && element == 0x0200 ? m_Icon : nullptr;
            if (length == kUndefinedLength) {
                if (pixelData) {
                    pos = valueStart;
                    if (!walkFragments(pos, end, record.fragments, problem)) return false;
                    if (records != nullptr) records->push_back(record);
                    continue;
                }
                if (!sequence && m_Explicit) {
                    return fail(problem, where(group, element, pos) + " has an undefined length");
                }
                pos = valueStart;
                if (!walkSequence(pos, end, true, implicitItems, depth, firstItem, problem)) return false;
                record.sequence = true;
                if (records != nullptr) records->push_back(record);
                continue;
            }
            if (length > end - valueStart) {
                return fail(problem, where(group, element, pos) + " declares " + std::to_string(length) +
                                         " bytes, but only " + std::to_string(end - valueStart) + " follow");
            }
            const size_t valueEnd = valueStart + length;
            // A defined-length value that opens with an item is read as a sequence in
            // implicit VR and in an explicit UN element (whose items are implicit VR),
            // and so is every SQ element.
            const bool opensWithItem = length >= 8 && isItemTag(valueStart, kItem);
            if (!sequence && opensWithItem && m_Explicit && m_Data[pos + 4] == 'U' && m_Data[pos + 5] == 'N') {
                sequence = true;
                implicitItems = true;
            }
            if (sequence || (!m_Explicit && opensWithItem)) {
                size_t inner = valueStart;
                if (!walkSequence(inner, valueEnd, false, implicitItems, depth, firstItem, problem)) return false;
                record.sequence = true;
            }
            if (records != nullptr) records->push_back(record);
            pos = valueEnd;
        }
        if (untilItemDelimiter) {
            return fail(problem, "an item of undefined length has no delimiter before the end of " +
                                     container(false, depth));
        }
        return true;
    }

    // Items from `pos`: up to `end` for a defined length, up to the sequence
    // delimiter (inside `end`) for an undefined one.
    bool walkSequence(size_t& pos, size_t end, bool undefinedLength, bool implicitItems, int depth,
                      ElementRecords* firstItem, std::string& problem) {
        if (depth + 1 > kMaxDicomNesting) {
            return fail(problem, "the sequence at byte " + std::to_string(m_Base + pos) + " is nested more than " +
                                     std::to_string(kMaxDicomNesting) + " deep");
        }
        // Items of an undefined-length UN element are implicit VR; the walker of the
        // outer data set is reused with that encoding.
        Walker items(m_Data, m_Size, !implicitItems && m_Explicit, m_BigEndian, m_Base);
        ElementRecords* records = firstItem;
        while (true) {
            if (pos >= end) {
                if (!undefinedLength) return true;
                return fail(problem, "a sequence of undefined length has no delimiter before the end of the file");
            }
            if (end - pos < 8) {
                return fail(problem, "the item header at byte " + std::to_string(m_Base + pos) +
                                         " runs past the end of its sequence");
            }
            if (undefinedLength && isItemTag(pos, kSequenceDelimiter)) {
                if (!delimiterEmpty(pos, problem)) return false;
                pos += 8;
                return true;
            }
            if (!isItemTag(pos, kItem)) {
                return fail(problem, "the sequence at byte " + std::to_string(m_Base + pos) + " holds " +
                                         tagText(read16(pos), read16(pos + 2)) + " where an item should be");
            }
            const uint32_t length = read32(pos + 4);
            pos += 8;
            if (length == kUndefinedLength) {
                if (!items.walkDataSet(pos, end, true, depth + 1, records, problem)) return false;
                records = nullptr;
                continue;
            }
            if (length > end - pos) {
                return fail(problem, "the item at byte " + std::to_string(m_Base + pos - 8) + " declares " +
                                         std::to_string(length) + " bytes, but only " + std::to_string(end - pos) +
                                         " follow");
            }
            size_t inner = pos;
            if (!items.walkDataSet(inner, pos + length, false, depth + 1, records, problem)) return false;
            records = nullptr;
            pos += length;
        }
    }

    // Encapsulated pixel data: the offset table item, at least one fragment, each
    // of defined length, then the sequence delimiter.
    bool walkFragments(size_t& pos, size_t end, size_t& fragments, std::string& problem) {
        size_t items = 0;
        while (true) {
            if (end - pos < 8) {
                return fail(problem, "the encapsulated pixel data run past the end of the file");
            }
            if (isItemTag(pos, kSequenceDelimiter)) {
                if (!delimiterEmpty(pos, problem)) return false;
                pos += 8;
                break;
            }
            if (!isItemTag(pos, kItem)) {
                return fail(problem, "the encapsulated pixel data hold " + tagText(read16(pos), read16(pos + 2)) +
                                         " at byte " + std::to_string(m_Base + pos) + " where a fragment should be");
            }
            const uint32_t length = read32(pos + 4);
            if (length == kUndefinedLength || length > end - pos - 8) {
                return fail(problem, "the pixel data fragment at byte " + std::to_string(m_Base + pos) +
                                         " declares " + std::to_string(length) + " bytes, but only " +
                                         std::to_string(end - pos - 8) + " follow");
            }
            pos += 8 + length;
            ++items;
        }
        if (items < 2) return fail(problem, "the encapsulated pixel data hold no fragment");
        fragments = items - 1;
        return true;
    }

    std::string container(bool inItem, int depth) const {
        if (inItem || depth > 0) return "its item";
        return "the file";
    }

    static constexpr size_t kNoEnd = static_cast<size_t>(-1);

    const uint8_t* m_Data;
    size_t m_Size;
    bool m_Explicit;
    bool m_BigEndian;
    size_t m_Base;
    ElementRecords* m_Icon = nullptr;
    bool m_StopAtPixelData = false;
    size_t m_HeaderEnd = kNoEnd;
};

// ---- The image module ----
//
// The library's image reader asserts on values it does not expect rather than
// refusing the file. These rules refuse, before it runs, every value that would
// reach one of those assertions; a file that follows the standard meets them all.

// Value representations an element must have in an explicit-VR file.
struct FixedVR {
    uint16_t group;
    uint16_t element;
    const char* vrs;  // allowed representations, two letters each
};
const FixedVR kFixedVRs[] = {
    {0x0008, 0x0016, "UI"}, {0x0018, 0x0050, "DS"}, {0x0018, 0x0088, "DS"}, {0x0018, 0x1164, "DS"},
    {0x0020, 0x0032, "DS"}, {0x0020, 0x0037, "DS"}, {0x0020, 0x1041, "DS"}, {0x0028, 0x0002, "US"},
    {0x0028, 0x0004, "CS"}, {0x0028, 0x0006, "US"}, {0x0028, 0x0008, "IS"}, {0x0028, 0x0010, "US"},
    {0x0028, 0x0011, "US"}, {0x0028, 0x0030, "DS"}, {0x0028, 0x0100, "US"}, {0x0028, 0x0101, "US"},
    {0x0028, 0x0102, "US"}, {0x0028, 0x0103, "US"}, {0x0028, 0x0120, "USSS"}, {0x0028, 0x1050, "DS"},
    {0x0028, 0x1051, "DS"}, {0x0028, 0x1052, "DS"}, {0x0028, 0x1053, "DS"}, {0x0028, 0x1101, "USSS"},
    {0x0028, 0x1102, "USSS"}, {0x0028, 0x1103, "USSS"}, {0x0028, 0x1201, "OW"}, {0x0028, 0x1202, "OW"},
    {0x0028, 0x1203, "OW"}, {0x0028, 0x1221, "OW"}, {0x0028, 0x1222, "OW"}, {0x0028, 0x1223, "OW"},
};

class ImageModule {
public:
    ImageModule(const Walker& walker, const ElementRecords& elements) : m_Walker(walker), m_Elements(elements) {}

    const ElementRecord* find(uint16_t group, uint16_t element) const {
        for (const ElementRecord& e : m_Elements) {
            if (e.group == group && e.element == element) return &e;
        }
        return nullptr;
    }

    // A present element with a byte value (not a sequence, not of undefined length).
    bool hasValue(uint16_t group, uint16_t element) const {
        const ElementRecord* e = find(group, element);
        return e != nullptr && !e->sequence && e->length != kUndefinedLength;
    }

    // The text of an element without its padding; empty when absent.
    std::string text(uint16_t group, uint16_t element) const {
        if (!hasValue(group, element)) return {};
        const ElementRecord* e = find(group, element);
        std::string value(reinterpret_cast<const char*>(m_Walker.data() + e->offset), e->length);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
        const size_t first = value.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : value.substr(first);
    }

    // The value of a one-value unsigned short element: false with the problem when
    // it is present but not two bytes (or a sequence); `value` stays as given when absent.
    bool unsignedShort(uint16_t group, uint16_t element, uint16_t& value, std::string& problem) const {
        const ElementRecord* e = find(group, element);
        if (e == nullptr) return true;
        if (e->sequence || e->length != 2) {
            problem = "its element " + tagText(group, element) + " does not hold one unsigned 16-bit value";
            return false;
        }
        value = m_Walker.read16(e->offset);
        return true;
    }

    // Palette colour: for each of red, green and blue a descriptor of three values
    // (entries, 0 meaning 65536; first value mapped; 8 or 16 bits per entry) and a
    // table of exactly that size, or a segmented table; 8- or 16-bit indices.
    bool paletteFits(uint16_t bitsAllocated, std::string& problem) const {
        if (bitsAllocated != 8 && bitsAllocated != 16) {
            problem = "is a palette-colour image with " + std::to_string(bitsAllocated) + "-bit indices";
            return false;
        }
        for (uint16_t c = 0; c < 3; ++c) {
            const uint16_t descriptorTag = static_cast<uint16_t>(0x1101 + c);
            const ElementRecord* descriptor = find(0x0028, descriptorTag);
            if (descriptor == nullptr || descriptor->sequence || descriptor->length != 6) {
                problem = "has no sound palette descriptor " + tagText(0x0028, descriptorTag);
                return false;
            }
            const uint64_t entries = m_Walker.read16(descriptor->offset);
            const uint16_t bits = m_Walker.read16(descriptor->offset + 4);
            if (bits != 8 && bits != 16) {
                problem = "has a palette descriptor of " + std::to_string(bits) + " bits per entry";
                return false;
            }
            const ElementRecord* table = find(0x0028, static_cast<uint16_t>(0x1201 + c));
            const ElementRecord* segmented = find(0x0028, static_cast<uint16_t>(0x1221 + c));
            const ElementRecord* data = table != nullptr ? table : segmented;
            if (data == nullptr || data->sequence || data->length == kUndefinedLength) {
                problem = "has no palette table for " + tagText(0x0028, descriptorTag);
                return false;
            }
            if (table != nullptr && table->length != (entries == 0 ? 65536 : entries) * bits / 8) {
                problem = "has a palette table of " + std::to_string(table->length) +
                          " bytes that its descriptor does not describe";
                return false;
            }
        }
        return true;
    }

    bool representationsFit(std::string& problem) const {
        for (const ElementRecord& e : m_Elements) {
            if (e.sequence && (e.group == 0x0028 || e.group == 0x0008 || e.group == 0x0018 || e.group == 0x0020)) {
                for (const FixedVR& f : kFixedVRs) {
                    if (f.group == e.group && f.element == e.element) {
                        problem = "its element " + tagText(e.group, e.element) + " is a sequence";
                        return false;
                    }
                }
            }
            if (!m_Walker.explicitVR()) continue;
            for (const FixedVR& f : kFixedVRs) {
                if (f.group != e.group || f.element != e.element) continue;
                bool allowed = false;
                for (const char* vr = f.vrs; *vr != '\0'; vr += 2) allowed = allowed || (vr[0] == e.vr[0] && vr[1] == e.vr[1]);
                if (!allowed) {
                    problem = "its element " + tagText(e.group, e.element) + " has the value representation \"" +
                              std::string(e.vr, 2) + "\" instead of \"" + std::string(f.vrs, 2) + "\"";
                    return false;
                }
            }
        }
        return true;
    }

private:
    const Walker& m_Walker;
    const ElementRecords& m_Elements;
};

// Whether a DICOM identifier names a storage class the library knows.
bool knownStorageClass(const std::string& uid) {
    return !uid.empty() && gdcm::MediaStorage::GetMSType(uid.c_str()) != gdcm::MediaStorage::MS_END;
}

// The pixel description of one data set (the file's, or an icon's). With
// `headerOnly` the fragments of compressed pixel data were not walked, and
// whether they hold every frame is left to the check of the whole file.
bool pixelModuleFits(const ImageModule& module, bool icon, bool headerOnly, std::string& problem) {
    if (!module.representationsFit(problem)) return false;
    const char* what = icon ? "its icon image" : "its image";
    // The readers take these six without looking whether they are there (an
    // absent one reads as 0); the standard requires them of every image.
    for (uint16_t element : {0x0010, 0x0011, 0x0100, 0x0101, 0x0102, 0x0103}) {
        if (!module.hasValue(0x0028, uint16_t(element))) {
            problem = std::string(what) + " lacks " + tagText(0x0028, uint16_t(element));
            return false;
        }
    }
    uint16_t rows = 1, columns = 1, samples = 1, bitsAllocated = 8, bitsStored = 0, highBit = 0,
             representation = 0, planar = 0;
    if (!module.unsignedShort(0x0028, 0x0010, rows, problem) ||
        !module.unsignedShort(0x0028, 0x0011, columns, problem) ||
        !module.unsignedShort(0x0028, 0x0002, samples, problem) ||
        !module.unsignedShort(0x0028, 0x0100, bitsAllocated, problem) ||
        !module.unsignedShort(0x0028, 0x0101, bitsStored, problem) ||
        !module.unsignedShort(0x0028, 0x0102, highBit, problem) ||
        !module.unsignedShort(0x0028, 0x0103, representation, problem) ||
        !module.unsignedShort(0x0028, 0x0006, planar, problem)) {
        return false;
    }
    const auto refuse = [&](const std::string& text) {
        problem = std::string(what) + " " + text;
        return false;
    };
    // An image without rows or columns is the series reader's to report, except
    // with encapsulated pixel data, whose size the library would then take from the
    // compressed stream, asserting that it matches the transfer syntax.
    const ElementRecord* pixelData = module.find(0x7FE0, 0x0010);
    const bool encapsulated = pixelData != nullptr && pixelData->length == kUndefinedLength;
    if ((rows == 0 || columns == 0) && (icon || encapsulated)) return refuse("has no rows or no columns");
    if (!pixelFormatFits(samples, bitsAllocated, bitsStored, highBit, representation, problem)) return refuse(problem);
    if (planar > 1) return refuse("has the planar configuration " + std::to_string(planar));

    // Photometric interpretation: a known term; without one, a single sample.
    const std::string photometric = module.text(0x0028, 0x0004);
    if (module.find(0x0028, 0x0004) == nullptr || photometric.empty()) {
        if (icon) return refuse("has no photometric interpretation");
        if (samples != 1) return refuse("has several samples per pixel and no photometric interpretation");
    } else {
        const auto pi = gdcm::PhotometricInterpretation::GetPIType(photometric.c_str());
        if (pi == gdcm::PhotometricInterpretation::UNKNOWN ||
            pi == gdcm::PhotometricInterpretation::PI_END) {
            return refuse("has the unknown photometric interpretation \"" + photometric + "\"");
        }
        if (pi == gdcm::PhotometricInterpretation::PALETTE_COLOR) {
            if (icon) return refuse("is a palette-colour icon");
            if (!module.paletteFits(bitsAllocated, problem)) return refuse(problem);
        }
    }

    // Number of frames: a positive decimal; no more frames than the pixel data hold.
    uint64_t frames = 1;
    if (module.find(0x0028, 0x0008) != nullptr) {
        const std::string text = module.text(0x0028, 0x0008);
        const bool digits = !text.empty() && text.size() <= 9 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoull(text) == 0) return refuse("gives the number of frames as \"" + text + "\"");
        frames = std::stoull(text);
    }
    // The decoded pixels must fit the reader's limits: the library decodes every
    // frame into one buffer, and the series becomes a float volume of the slice size.
    const uint64_t frameBytes = uint64_t{rows} * columns * samples * std::max<uint64_t>(1, bitsAllocated / 8);
    if (uint64_t{rows} * columns > kMaxDicomSlicePixels || frames * frameBytes > kMaxDicomPixelBytes ||
        frames > kMaxDicomFrames) {
        return refuse("declares " + std::to_string(frames) + " frames of " + std::to_string(columns) + " x " +
                      std::to_string(rows) + " pixels, more than the reader accepts (" +
                      std::to_string(kMaxDicomSlicePixels) + " pixels a frame, " + std::to_string(kMaxDicomFrames) +
                      " frames, " + std::to_string(kMaxDicomPixelBytes) + " bytes in all)");
    }
    const ElementRecord* pixels = pixelData;
    if (pixels != nullptr && frames > 1 && !(headerOnly && pixels->length == kUndefinedLength)) {
        const uint64_t frameBits = uint64_t{rows} * columns * samples * bitsAllocated;
        const bool fits = pixels->length == kUndefinedLength
                              ? frames <= pixels->fragments
                              : frames * frameBits <= (uint64_t{pixels->length} + 1) * 8;
        if (!fits) return refuse("declares " + std::to_string(frames) + " frames, more than its pixel data hold");
    }
    return true;
}

// The fragments of encapsulated pixel data after the offset table, as offsets
// into the walker's range and lengths (the structure walk has bounded them).
struct Fragment {
    size_t offset;
    uint32_t length;
};

std::vector<Fragment> fragmentsOf(const Walker& walker, const ElementRecord& pixels) {
    std::vector<Fragment> fragments;
    size_t pos = pixels.offset;
    for (size_t item = 0;; ++item) {
        if (walker.read16(pos) == kItemGroup && walker.read16(pos + 2) == kSequenceDelimiter) return fragments;
        const uint32_t length = walker.read32(pos + 4);
        pos += 8;
        if (item > 0) fragments.push_back({pos, length});
        pos += length;
    }
}

// RLE-compressed frames: one fragment each, a 64-byte header of the number of
// segments (one per byte of a sample; at most 15) and their offsets (the first 64,
// then rising, each inside the fragment, the unused ones 0). The library's RLE
// decoder takes the header as it comes and reads out of the fragment otherwise.
bool rleFragmentsFit(const Walker& walker, const std::vector<Fragment>& fragments, uint32_t segmentsPerFrame,
                     std::string& problem) {
    for (const Fragment& fragment : fragments) {
        const auto word = [&](size_t i) {
            const uint8_t* p = walker.data() + fragment.offset + 4 * i;
            return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        };
        bool fits = fragment.length >= 64 && word(0) == segmentsPerFrame && segmentsPerFrame >= 1 &&
                    segmentsPerFrame <= 15 && word(1) == 64;
        for (uint32_t i = 1; fits && i <= 15; ++i) {
            const uint32_t offset = word(i);
            fits = i <= segmentsPerFrame ? offset < fragment.length && (i == 1 || offset > word(i - 1)) : offset == 0;
        }
        if (!fits) {
            problem = "its RLE fragment at byte " + std::to_string(walker.base() + fragment.offset - 8) +
                      " has a header that does not describe " + std::to_string(segmentsPerFrame) +
                      " segments inside its " + std::to_string(fragment.length) + " bytes";
            return false;
        }
    }
    return true;
}

// The header of a JPEG stream (start of image up to the end of the first scan
// header) as the library's JPEG decoders need it. They read it from the stream's
// first fragment alone, with warnings that end in an assertion: bytes between
// segments, a header that ends early (also where it goes on in the next fragment),
// a JFIF version other than 1, an Adobe colour transform of 3 components other
// than 0 or 1; and they assert on a precision outside 8 and 12 for the DCT
// processes, or on a number of components that is not 1 or 3. Only the frame types
// these decoders take are accepted (baseline, extended, progressive, lossless;
// Huffman coding), and only header segments that a DICOM JPEG stream holds.
bool jpegHeaderFits(const uint8_t* data, size_t size, uint16_t samples, std::string& problem) {
    const auto fail = [&](const std::string& text) {
        problem = "its JPEG stream " + text;
        return false;
    };
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return fail("does not begin with a start-of-image marker");
    size_t pos = 2;
    bool haveFrame = false;
    uint8_t components = 0;
    int adobeTransform = -1;
    while (true) {
        if (pos >= size) return fail("ends in its header");
        if (data[pos] != 0xFF) return fail("has bytes that are no marker at byte " + std::to_string(pos) + " of its header");
        while (pos < size && data[pos] == 0xFF) ++pos;
        if (size - pos < 3) return fail("ends in its header");
        const uint8_t marker = data[pos++];
        const size_t length = size_t{data[pos]} << 8 | data[pos + 1];
        if (length < 2) return fail("has a segment of length " + std::to_string(length) + " in its header");
        if (length > size - pos) {
            return fail("ends in its header (the segment at byte " + std::to_string(pos - 2) + " declares " +
                        std::to_string(length) + " bytes)");
        }
        const uint8_t* segment = data + pos + 2;  // after the length
        const size_t bytes = length - 2;
        if (marker >= 0xC0 && marker <= 0xC3) {
            if (haveFrame) return fail("has a second frame header");
            if (bytes < 6 || bytes != 6 + 3 * size_t{segment[5]}) return fail("has a frame header of the wrong length");
            const int precision = segment[0];
            components = segment[5];
            if (components != samples || (components != 1 && components != 3)) {
                return fail("has " + std::to_string(components) + " components for " + std::to_string(samples) +
                            " samples per pixel");
            }
            const bool fits = marker == 0xC3 ? precision >= 2 && precision <= 16 : precision == 8 || precision == 12;
            if (!fits) return fail("has the precision " + std::to_string(precision) + " for its process");
            haveFrame = true;
        } else if (marker == 0xDA) {
            if (!haveFrame) return fail("begins a scan before its frame header");
            if (components == 3 && adobeTransform > 1) {
                return fail("has the Adobe colour transform " + std::to_string(adobeTransform));
            }
            return true;
        } else if (marker == 0xE0) {
            if (bytes >= 14 && std::memcmp(segment, "JFIF", 5) == 0 && segment[5] != 1) {
                return fail("has the JFIF version " + std::to_string(segment[5]) + "." + std::to_string(segment[6]));
            }
        } else if (marker == 0xEE) {
            if (bytes >= 12 && std::memcmp(segment, "Adobe", 5) == 0) adobeTransform = segment[11];
        } else if (marker != 0xC4 && marker != 0xDB && marker != 0xDD && marker != 0xFE &&
                   !(marker >= 0xE1 && marker <= 0xEF)) {
            char text[8];
            std::snprintf(text, sizeof(text), "FF%02X", marker);
            return fail("has the marker " + std::string(text) + " at byte " + std::to_string(pos - 2) +
                        " of its header, which the decoder does not take there");
        }
        pos += length;
    }
}

// JPEG transfer syntaxes decoded by the library's JPEG decoders (baseline to
// lossless, 1.2.840.10008.1.2.4.50 to .70).
bool isJpegSyntax(const std::string& syntax) {
    const std::string prefix = "1.2.840.10008.1.2.4.";
    if (syntax.rfind(prefix, 0) != 0 || syntax.size() != prefix.size() + 2) return false;
    const int number = std::atoi(syntax.c_str() + prefix.size());
    return number >= 50 && number <= 70;
}

// The compressed frames of an image, where the transfer syntax has a decoder that
// trusts them: the RLE headers of every fragment, the JPEG header of every stream
// (the first fragment and each later one that starts a stream).
bool compressedFramesFit(const Walker& walker, const ImageModule& module, const std::string& transferSyntax,
                         std::string& problem) {
    const ElementRecord* pixels = module.find(0x7FE0, 0x0010);
    if (pixels == nullptr || pixels->length != kUndefinedLength) return true;
    uint16_t samples = 1, bitsAllocated = 8;
    if (!module.unsignedShort(0x0028, 0x0002, samples, problem) ||
        !module.unsignedShort(0x0028, 0x0100, bitsAllocated, problem)) {
        return false;
    }
    const std::vector<Fragment> fragments = fragmentsOf(walker, *pixels);
    if (transferSyntax == kRleLossless) {
        return rleFragmentsFit(walker, fragments, uint32_t{samples} * std::max(1, bitsAllocated / 8), problem);
    }
    if (!isJpegSyntax(transferSyntax)) return true;
    for (size_t i = 0; i < fragments.size(); ++i) {
        const uint8_t* start = walker.data() + fragments[i].offset;
        const bool startsStream = fragments[i].length >= 2 && start[0] == 0xFF && start[1] == 0xD8;
        if (i > 0 && !startsStream) continue;
        if (!jpegHeaderFits(start, fragments[i].length, samples, problem)) {
            problem += " (fragment at byte " + std::to_string(walker.base() + fragments[i].offset - 8) + ")";
            return false;
        }
    }
    return true;
}

bool imageModuleFits(const Walker& walker, const ElementRecords& topLevel, const ElementRecords& icon,
                     const std::string& mediaStorage, const std::string& transferSyntax, bool headerOnly,
                     std::string& problem) {
    const ImageModule module(walker, topLevel);
    // The storage class decides which reader the library takes; an unknown one
    // sends it down paths for files of the 1980s that assert on what they find.
    const std::string sopClass = module.text(0x0008, 0x0016);
    const bool haveSopClass = module.find(0x0008, 0x0016) != nullptr;
    if (mediaStorage.empty() && !haveSopClass) {
        problem = "it names no storage class";
        return false;
    }
    if ((!mediaStorage.empty() && !knownStorageClass(mediaStorage)) || (haveSopClass && !knownStorageClass(sopClass))) {
        problem = "its storage class \"" + (haveSopClass ? sopClass : mediaStorage) + "\" is unknown";
        return false;
    }
    // Recognition Code, an element of the standard's predecessor: the library
    // expects one of the values that standard defined.
    if (module.find(0x0008, 0x0010) != nullptr) {
        const std::string code = module.text(0x0008, 0x0010);
        if (!code.empty() && code.rfind("ACR-NEMA", 0) != 0 && code.rfind("ACRNEMA", 0) != 0 &&
            code.rfind("MIPS 2.0", 0) != 0) {
            problem = "its recognition code (0008,0010) is \"" + code + "\"";
            return false;
        }
    }
    // Rescale Intercept and Rescale Slope come as a pair; the library's reading of
    // an intercept without a slope (or with an empty one) ends in an assertion.
    const ElementRecord* slope = module.find(0x0028, 0x1053);
    if (module.find(0x0028, 0x1052) != nullptr && (slope == nullptr || slope->length == 0)) {
        problem = "its rescale intercept (0028,1052) comes without a rescale slope (0028,1053)";
        return false;
    }
    if (!pixelModuleFits(module, false, headerOnly, problem) ||
        (!headerOnly && !compressedFramesFit(walker, module, transferSyntax, problem))) {
        return false;
    }
    if (const ElementRecord* iconSequence = module.find(0x0088, 0x0200)) {
        if (!iconSequence->sequence || icon.empty()) {
            problem = "its icon image sequence (0088,0200) holds no icon";
            return false;
        }
        const ImageModule iconModule(walker, icon);
        if (!pixelModuleFits(iconModule, true, headerOnly, problem) ||
            !compressedFramesFit(walker, iconModule, transferSyntax, problem)) {
            return false;
        }
    }
    return true;
}

// Inflates a deflated data set (raw deflate, as the transfer syntax stores it).
bool inflateDataSet(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& problem) {
    constexpr size_t kChunk = size_t{1} << 30;  // what one zlib call may take or give
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        problem = "its deflated data set cannot be inflated";
        return false;
    }
    size_t consumed = 0;
    size_t produced = 0;
    int status = Z_OK;
    try {
        out.resize(std::min(std::max<size_t>(size * 4, 4096), kMaxInflatedSize));
        while (true) {
            if (stream.avail_in == 0 && consumed < size) {
                const size_t chunk = std::min(size - consumed, kChunk);
                stream.next_in = const_cast<Bytef*>(data + consumed);
                stream.avail_in = static_cast<uInt>(chunk);
                consumed += chunk;
            }
            if (produced == out.size()) {
                if (out.size() >= kMaxInflatedSize) {
                    status = Z_MEM_ERROR;
                    break;
                }
                out.resize(std::min(out.size() * 2, kMaxInflatedSize));
            }
            const size_t room = std::min(out.size() - produced, kChunk);
            stream.next_out = out.data() + produced;
            stream.avail_out = static_cast<uInt>(room);
            status = inflate(&stream, Z_NO_FLUSH);
            produced += room - stream.avail_out;
            if (status == Z_STREAM_END) break;
            if (status != Z_OK && status != Z_BUF_ERROR) break;
            // No progress although output room was left: the input is used up.
            if (stream.avail_out != 0 && stream.avail_in == 0 && consumed == size) break;
        }
    } catch (const std::bad_alloc&) {
        status = Z_MEM_ERROR;
    }
    inflateEnd(&stream);
    if (status == Z_MEM_ERROR) {
        problem = "its deflated data set inflates to more than " + std::to_string(kMaxInflatedSize) +
                  " bytes or does not fit in memory";
        return false;
    }
    if (status != Z_STREAM_END) {
        problem = "its deflated data set is damaged or cut short";
        return false;
    }
    out.resize(produced);
    return true;
}

// One run of the check over `size` bytes. For the header alone, `complete` says
// whether the bytes are the whole file; the outputs say what was found.
struct StructureCheck {
    bool headerOnly = false;
    bool complete = true;
    DicomHeaderLayout layout;
    bool reachedPixelData = false;  // the header ended before Pixel Data or a later element
    size_t headerEnd = 0;           // where, in the bytes given
    bool needsWholeFile = false;    // a deflated data set: its header is known only inflated
    size_t inflatedBytes = 0;       // the size of a deflated data set once inflated
};

// The walk of the top-level data set and the image description, after the meta
// group; for the header alone, the image description only where pixel data follow.
bool checkDataSet(Walker& walker, const std::string& mediaStorage, const std::string& transferSyntax,
                  StructureCheck& check, std::string& problem) {
    ElementRecords topLevel, icon;
    // The library reads a deflated data set whole, past its pixel data: so is it walked.
    if (check.headerOnly && check.inflatedBytes == 0) walker.stopAtPixelData();
    if (!walker.walkTopLevel(topLevel, icon, problem)) return false;
    // Bytes that end with the meta group leave the library's meta reader at the
    // end of its stream, where it asserts instead of stopping.
    if (walker.reachedPixelData() && walker.headerEnd() == 0) {
        problem = "its data set holds no element before " +
                  tagText(walker.read16(0), walker.read16(2)) + " at byte " + std::to_string(walker.base());
        return false;
    }
    check.reachedPixelData = walker.reachedPixelData();
    check.headerEnd = walker.reachedPixelData() ? walker.base() + walker.headerEnd() : 0;
    const auto pixels = std::find_if(topLevel.begin(), topLevel.end(), [](const ElementRecord& e) {
        return e.group == 0x7FE0 && e.element == 0x0010;
    });
    check.layout.hasPixelData = pixels != topLevel.end();
    if (check.layout.hasPixelData) {
        check.layout.encapsulated = pixels->length == kUndefinedLength;
        check.layout.pixelDataBytes = check.layout.encapsulated ? 0 : pixels->length;
    }
    // A file without pixel data holds no image: only a reader of images needs the rest.
    if (check.headerOnly && !check.layout.hasPixelData) return true;
    return imageModuleFits(walker, topLevel, icon, mediaStorage, transferSyntax, check.headerOnly, problem);
}

bool checkStructure(const char* bytes, size_t size, StructureCheck& check, std::string& problem) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes);
    if (size < kPreambleSize + 4 || std::memcmp(data + kPreambleSize, "DICM", 4) != 0) {
        problem = "it lacks the 128-byte preamble and the \"DICM\" prefix of a DICOM file";
        check.layout.notDicom = true;
        return false;
    }
    // Meta group: explicit VR little endian whatever the data set uses.
    size_t pos = kPreambleSize + 4;
    size_t metaElements = 0;
    std::string transferSyntax;
    std::string mediaStorage;
    bool haveTransferSyntax = false;
    while (size - pos >= 4 && (data[pos] | data[pos + 1] << 8) == 0x0002) {
        const uint16_t element = static_cast<uint16_t>(data[pos + 2] | data[pos + 3] << 8);
        const std::string name = "the meta element " + tagText(0x0002, element) + " at byte " + std::to_string(pos);
        if (size - pos < 8) {
            problem = name + " is cut short";
            return false;
        }
        const char vr[2] = {static_cast<char>(data[pos + 4]), static_cast<char>(data[pos + 5])};
        const VRForm form = formOf(vr);
        if (form == VRForm::Unknown) {
            problem = name + " has no valid value representation";
            return false;
        }
        if (vr[0] == 'S' && vr[1] == 'Q') {
            problem = name + " is a sequence, which the meta group cannot hold";
            return false;
        }
        size_t header = 8;
        uint32_t length = static_cast<uint32_t>(data[pos + 6] | data[pos + 7] << 8);
        if (form == VRForm::Long) {
            if (size - pos < 12) {
                problem = name + " is cut short";
                return false;
            }
            header = 12;
            length = uint32_t{data[pos + 8]} | uint32_t{data[pos + 9]} << 8 | uint32_t{data[pos + 10]} << 16 |
                     uint32_t{data[pos + 11]} << 24;
            if (length == kUndefinedLength) {
                problem = name + " has an undefined length";
                return false;
            }
        }
        if (length > size - pos - header) {
            problem = name + " declares " + std::to_string(length) + " bytes, but only " +
                      std::to_string(size - pos - header) + " follow";
            return false;
        }
        if (element == 0x0010 || element == 0x0002) {
            std::string& value = element == 0x0010 ? transferSyntax : mediaStorage;
            value.assign(bytes + pos + header, length);
            while (!value.empty() && (value.back() == '\0' || value.back() == ' ')) value.pop_back();
            if (element == 0x0010) haveTransferSyntax = !transferSyntax.empty();
        }
        pos += header + length;
        ++metaElements;
    }
    if (metaElements == 0) {
        problem = "it has no file meta information";
        return false;
    }
    if (!haveTransferSyntax) {
        problem = "its file meta information names no transfer syntax";
        return false;
    }
    if (size - pos < 4) {
        problem = "it ends before its data set begins";
        return false;
    }
    if (transferSyntax == kDeflated) {
        if (!check.complete) {
            check.needsWholeFile = true;
            problem = "its deflated data set is read whole";
            return false;
        }
        std::vector<uint8_t> inflated;
        if (!inflateDataSet(data + pos, size - pos, inflated, problem)) return false;
        check.inflatedBytes = inflated.size();
        Walker walker(inflated.data(), inflated.size(), true, false, 0);
        if (!checkDataSet(walker, mediaStorage, transferSyntax, check, problem)) return false;
        // The library inflates the file itself: it gets all of it.
        check.reachedPixelData = true;
        check.headerEnd = size;
        return true;
    }
    const bool explicitVR = transferSyntax != kImplicitLittle;
    const bool bigEndian = transferSyntax == kExplicitBig;
    Walker walker(data + pos, size - pos, explicitVR, bigEndian, pos);
    return checkDataSet(walker, mediaStorage, transferSyntax, check, problem);
}

// The first read of a header; most headers are a few kilobytes.
constexpr size_t kFirstHeaderRead = size_t{16} << 10;

}  // namespace

bool pixelFormatFits(uint16_t samples, uint16_t bitsAllocated, uint16_t bitsStored, uint16_t highBit,
                     uint16_t representation, std::string& problem) {
    if (samples != 1 && samples != 3 && samples != 4) {
        problem = "has " + std::to_string(samples) + " samples per pixel";
        return false;
    }
    if (bitsAllocated != 1 && bitsAllocated != 8 && bitsAllocated != 12 && bitsAllocated != 16 && bitsAllocated != 32 &&
        bitsAllocated != 64) {
        problem = "allocates " + std::to_string(bitsAllocated) + " bits per sample";
        return false;
    }
    if (bitsStored == 0 || bitsStored > bitsAllocated || highBit + 1 < bitsStored || highBit >= bitsAllocated) {
        problem = "stores " + std::to_string(bitsStored) + " bits with the high bit " + std::to_string(highBit) +
                  " in " + std::to_string(bitsAllocated);
        return false;
    }
    if (representation > 1) {
        problem = "has the pixel representation " + std::to_string(representation);
        return false;
    }
    return true;
}

bool checkDicomStructure(const char* bytes, size_t size, std::string& problem) {
    StructureCheck check;
    return checkStructure(bytes, size, check, problem);
}


bool readCheckedDicomFile(const std::string& path, std::vector<char>& bytes, std::string& problem) {
    if (!readFileBytes(path, bytes, problem)) return false;
    return checkDicomStructure(bytes.data(), bytes.size(), problem);
}

bool readCheckedDicomHeader(const std::string& path, std::vector<char>& bytes, DicomHeaderLayout& layout,
                            std::string& problem) {
    size_t wanted = kFirstHeaderRead;
    while (true) {
        size_t fileSize = 0;
        if (!readFileHead(path, wanted, bytes, fileSize, problem)) return false;
        StructureCheck check;
        check.headerOnly = true;
        check.complete = bytes.size() >= fileSize;
        std::string found;
        const bool passed = checkStructure(bytes.data(), bytes.size(), check, found);
        layout = check.layout;
        layout.dataBytes = check.inflatedBytes != 0 ? check.inflatedBytes : fileSize;
        if (passed && (check.reachedPixelData || check.complete)) {
            if (check.reachedPixelData) bytes.resize(check.headerEnd);
            return true;
        }
        // A fault in the part read so far may be only where the read stopped;
        // the missing prefix of a DICOM file is a fault wherever the file ends.
        if (check.complete || check.layout.notDicom) {
            problem = found;
            return false;
        }
        wanted = check.needsWholeFile ? fileSize : std::max(wanted * 4, wanted + 1);
    }
}

MemoryInputStream::Buffer::Buffer(const char* data, size_t size) {
    char* begin = const_cast<char*>(data);
    setg(begin, begin, begin + size);
}

std::streambuf::pos_type MemoryInputStream::Buffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                            std::ios_base::openmode which) {
    if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
    off_type origin = 0;
    if (direction == std::ios_base::cur) origin = gptr() - eback();
    if (direction == std::ios_base::end) origin = egptr() - eback();
    const off_type target = origin + offset;
    if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

std::streambuf::pos_type MemoryInputStream::Buffer::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

MemoryInputStream::MemoryInputStream(const char* data, size_t size) : std::istream(nullptr), m_Buffer(data, size) {
    rdbuf(&m_Buffer);
}

}  // namespace MorvaneAlgorithm
