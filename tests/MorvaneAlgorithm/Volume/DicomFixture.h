#pragma once
// Writes small single-frame CT DICOM files for the series-reader tests: explicit
// VR little endian, one sample per pixel, with exactly the header elements a test
// asks for (absent optional fields are left out of the file). Also joins a real
// series into one multi-frame file, as enhanced exports store it.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gdcmAttribute.h>
#include <gdcmFile.h>
#include <gdcmItem.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

namespace MorvaneTest {

struct DicomSliceSpec {
    uint16_t rows = 2;
    uint16_t columns = 3;
    uint16_t bitsAllocated = 16;
    uint16_t pixelRepresentation = 1;  // 1 signed, 0 unsigned
    std::vector<uint8_t> pixelBytes;   // little-endian pixel data as stored
    std::string thickness = "1.0";
    std::string pixelSpacing = "0.5\\0.5";
    std::optional<std::string> sliceLocation;
    std::optional<std::string> position;     // Image Position (Patient), e.g. "0\\0\\5"
    std::optional<std::string> orientation;  // Image Orientation (Patient)
    std::string slope = "1";
    std::string intercept = "0";
    std::optional<int16_t> padding;  // Pixel Padding Value, SS for signed pixels, else US
    std::optional<std::string> seriesUid;  // Series Instance UID
    std::optional<std::string> imageType;  // Image Type, e.g. "ORIGINAL\\PRIMARY\\LOCALIZER"
};

template <typename T>
std::vector<uint8_t> PixelBytes(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// rows × columns pixels, all `value`.
inline std::vector<uint8_t> UniformShorts(const DicomSliceSpec& s, int16_t value) {
    return PixelBytes(std::vector<int16_t>(size_t{s.rows} * s.columns, value));
}

inline void PutString(gdcm::DataSet& ds, uint16_t group, uint16_t element, gdcm::VR vr, std::string text) {
    if (text.size() % 2 != 0) text += (vr == gdcm::VR::UI ? '\0' : ' ');
    gdcm::DataElement de(gdcm::Tag(group, element));
    de.SetVR(vr);
    de.SetByteValue(text.data(), static_cast<uint32_t>(text.size()));
    ds.Replace(de);
}

template <uint16_t Group, uint16_t Element>
void PutUS(gdcm::DataSet& ds, uint16_t value) {
    gdcm::Attribute<Group, Element> at;
    at.SetValue(value);
    ds.Replace(at.GetAsDataElement());
}

inline bool WriteDicomSlice(const std::string& path, const DicomSliceSpec& s) {
    gdcm::Writer writer;
    gdcm::File& file = writer.GetFile();
    file.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    gdcm::DataSet& ds = file.GetDataSet();
    gdcm::UIDGenerator uid;
    PutString(ds, 0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.2");
    PutString(ds, 0x0008, 0x0018, gdcm::VR::UI, uid.Generate());
    PutString(ds, 0x0008, 0x0060, gdcm::VR::CS, "CT");
    if (s.imageType) PutString(ds, 0x0008, 0x0008, gdcm::VR::CS, *s.imageType);
    if (s.seriesUid) PutString(ds, 0x0020, 0x000e, gdcm::VR::UI, *s.seriesUid);
    PutString(ds, 0x0018, 0x0050, gdcm::VR::DS, s.thickness);
    if (s.position) PutString(ds, 0x0020, 0x0032, gdcm::VR::DS, *s.position);
    if (s.orientation) PutString(ds, 0x0020, 0x0037, gdcm::VR::DS, *s.orientation);
    if (s.sliceLocation) PutString(ds, 0x0020, 0x1041, gdcm::VR::DS, *s.sliceLocation);
    PutUS<0x0028, 0x0002>(ds, 1);
    PutString(ds, 0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2");
    PutUS<0x0028, 0x0010>(ds, s.rows);
    PutUS<0x0028, 0x0011>(ds, s.columns);
    PutString(ds, 0x0028, 0x0030, gdcm::VR::DS, s.pixelSpacing);
    PutUS<0x0028, 0x0100>(ds, s.bitsAllocated);
    PutUS<0x0028, 0x0101>(ds, s.bitsAllocated);
    PutUS<0x0028, 0x0102>(ds, static_cast<uint16_t>(s.bitsAllocated - 1));
    PutUS<0x0028, 0x0103>(ds, s.pixelRepresentation);
    if (s.padding) {
        gdcm::DataElement padding(gdcm::Tag(0x0028, 0x0120));
        padding.SetVR(s.pixelRepresentation == 1 ? gdcm::VR::SS : gdcm::VR::US);
        padding.SetByteValue(reinterpret_cast<const char*>(&*s.padding), 2);
        ds.Replace(padding);
    }
    PutString(ds, 0x0028, 0x1052, gdcm::VR::DS, s.intercept);
    PutString(ds, 0x0028, 0x1053, gdcm::VR::DS, s.slope);
    std::vector<uint8_t> pixels = s.pixelBytes;
    if (pixels.size() % 2 != 0) pixels.push_back(0);
    gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
    pixelData.SetVR(s.bitsAllocated == 8 ? gdcm::VR::OB : gdcm::VR::OW);
    pixelData.SetByteValue(reinterpret_cast<const char*>(pixels.data()), static_cast<uint32_t>(pixels.size()));
    ds.Replace(pixelData);
    writer.SetFileName(path.c_str());
    return writer.Write();
}

// A sequence of items holding the given data sets.
inline gdcm::DataElement SequenceOf(const gdcm::Tag& tag, const std::vector<gdcm::DataSet>& items) {
    gdcm::SmartPointer<gdcm::SequenceOfItems> sequence = new gdcm::SequenceOfItems;
    sequence->SetLengthToUndefined();
    for (const gdcm::DataSet& values : items) {
        gdcm::Item item;
        item.SetVLToUndefined();
        item.SetNestedDataSet(values);
        sequence->AddItem(item);
    }
    gdcm::DataElement element(tag);
    element.SetVR(gdcm::VR::SQ);
    element.SetValue(*sequence);
    element.SetVLToUndefined();
    return element;
}

// One data set holding one element of decimals.
inline gdcm::DataSet Decimals(uint16_t group, uint16_t element, const std::string& text) {
    gdcm::DataSet values;
    PutString(values, group, element, gdcm::VR::DS, text);
    return values;
}

// The text of a string element without its padding.
inline std::string TextOf(const gdcm::DataSet& ds, uint16_t group, uint16_t element) {
    const gdcm::ByteValue* bytes = ds.GetDataElement(gdcm::Tag(group, element)).GetByteValue();
    if (bytes == nullptr) return {};
    std::string text(bytes->GetPointer(), bytes->GetLength());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// The single-frame files of a series (`files`, in slice order) as one enhanced
// CT file of as many frames, stored last slice first: Pixel Spacing, Slice
// Thickness (4.0) and Image Orientation shared by all frames in the functional
// groups and, with `framePositions`, each frame's Image Position in its own
// group; without them the frames carry no position at all. False when a file
// cannot be read or the result written.
inline bool WriteMultiFrame(const std::vector<std::string>& files, const std::string& target,
                            bool framePositions = true) {
    if (files.empty()) return false;
    std::vector<gdcm::DataSet> perFrame;
    std::string pixels;
    for (size_t k = files.size(); k-- > 0;) {
        gdcm::Reader reader;
        reader.SetFileName(files[k].c_str());
        if (!reader.Read()) return false;
        const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
        const gdcm::ByteValue* frame = ds.GetDataElement(gdcm::Tag(0x7fe0, 0x0010)).GetByteValue();
        if (frame == nullptr) return false;
        pixels.append(frame->GetPointer(), frame->GetLength());
        gdcm::DataSet group;
        if (framePositions) {
            group.Replace(SequenceOf(gdcm::Tag(0x0020, 0x9113), {Decimals(0x0020, 0x0032, TextOf(ds, 0x0020, 0x0032))}));
        }
        perFrame.push_back(group);
    }
    gdcm::Reader first;
    first.SetFileName(files[0].c_str());
    if (!first.Read()) return false;
    gdcm::DataSet& ds = first.GetFile().GetDataSet();
    gdcm::DataSet measures = Decimals(0x0028, 0x0030, TextOf(ds, 0x0028, 0x0030));
    PutString(measures, 0x0018, 0x0050, gdcm::VR::DS, "4.0");
    gdcm::DataSet shared;
    shared.Replace(SequenceOf(gdcm::Tag(0x0028, 0x9110), {measures}));
    shared.Replace(SequenceOf(gdcm::Tag(0x0020, 0x9116), {Decimals(0x0020, 0x0037, TextOf(ds, 0x0020, 0x0037))}));
    ds.Replace(SequenceOf(gdcm::Tag(0x5200, 0x9229), {shared}));
    ds.Replace(SequenceOf(gdcm::Tag(0x5200, 0x9230), perFrame));
    for (const gdcm::Tag& tag : {gdcm::Tag(0x0020, 0x0032), gdcm::Tag(0x0020, 0x0037), gdcm::Tag(0x0020, 0x1041),
                                gdcm::Tag(0x0018, 0x0050), gdcm::Tag(0x0028, 0x0030)}) {
        ds.Remove(tag);
    }
    PutString(ds, 0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.2.1");
    gdcm::UIDGenerator uid;
    PutString(ds, 0x0008, 0x0018, gdcm::VR::UI, uid.Generate());
    PutString(ds, 0x0028, 0x0008, gdcm::VR::IS, std::to_string(files.size()));
    gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
    pixelData.SetVR(gdcm::VR::OW);
    pixelData.SetByteValue(pixels.data(), static_cast<uint32_t>(pixels.size()));
    ds.Replace(pixelData);
    gdcm::Writer writer;
    writer.SetFile(first.GetFile());
    writer.SetFileName(target.c_str());
    return writer.Write();
}

}  // namespace MorvaneTest
