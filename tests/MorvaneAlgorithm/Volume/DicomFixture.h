#pragma once
// Writes small single-frame CT DICOM files for the series-reader tests: explicit
// VR little endian, one sample per pixel, with exactly the header elements a test
// asks for (absent optional fields are left out of the file).
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gdcmAttribute.h>
#include <gdcmFile.h>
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

}  // namespace MorvaneTest
