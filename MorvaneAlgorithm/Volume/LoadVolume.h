#pragma once
// `LoadVolume`: the loader and processor behind the volume-data tool. It holds
// the loaded voxels as 32-bit floats (for DICOM after rescaling), a processed
// working copy, an optional label mask with its label colours, and the last
// slice image. This file gives the object and its DICOM series reader; the
// scene's DICOM readers reach the series reader through listDicomFilesFloat and
// listDicomFilesShort. Log lines name "MorvaneAlgorithm/Volume/LoadVolume".
//
// Every voxel buffer holds X·Y·Z elements, x fastest, then y, then z.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// Element type of the volume tool's raw files and of loaded DICOM pixels. These
// codes are not the scene's DataFormat codes and are never mixed with them.
struct StorageType {
    enum : int32_t {
        Char = 0,
        UChar = 1,
        Short = 2,
        UShort = 3,
        Int = 4,
        UInt = 5,
        Float = 6,
        Double = 7,
        AsLoaded = 8,  // the type the loaded data had
    };
};

// Number of label colours, and so the largest number of mask labels.
constexpr size_t kLabelColorCount = 127;

class LoadVolume {
public:
    // Defaults of every field and the label colour table: white, red, green,
    // blue, yellow, magenta, cyan, then 120 colours from the host generator.
    LoadVolume();
    ~LoadVolume();
    LoadVolume(const LoadVolume&) = delete;
    LoadVolume& operator=(const LoadVolume&) = delete;

    // Frees the original, processed, image and mask buffers and clears the mask
    // flag; sizes, types, rescale values, statistics and labels stay.
    void ReleaseData();

    // Reads the listed files as one series into m_OriginalData (rescaled with each
    // slice's own slope and intercept, slices ordered along the slice normal) and
    // sets storage type, resolution, spacing, slope and intercept. Files that fail
    // a check are left out with a message naming them. On failure the object keeps
    // what it held before the call.
    bool ReadDicomSeries(const std::vector<std::string>& files);

    int32_t m_StorageType = -1;  // StorageType code 0-7 of the loaded data; -1 before any load
    uint3 m_Resolution{0, 0, 0};
    float3 m_Spacing{0.01f, 0.01f, 0.01f};
    std::unique_ptr<float[]> m_OriginalData;
    double m_RescaleSlope = 1.0;      // of the first slice of the last DICOM load
    double m_RescaleIntercept = 0.0;  // likewise
    float m_DataMin = 0.0f;
    float m_DataMax = 0.0f;
    std::unique_ptr<float[]> m_ProcessedData;
    float m_ProcessedMin = 0.0f;
    float m_ProcessedMax = 0.0f;
    int32_t m_MaskStorageType = -1;
    bool m_HasMask = false;  // true only while m_MaskData holds the mask of the loaded data
    std::unique_ptr<float[]> m_MaskData;
    std::map<float, float3> m_LabelColors;
    std::vector<float3> m_ColorTable;
    std::unique_ptr<uint8_t[]> m_Image;  // RGBA8
    uint32_t m_ImageWidth = 0;
    uint32_t m_ImageHeight = 0;
    float m_ImagePhysicalWidth = 0.0f;
    float m_ImagePhysicalHeight = 0.0f;
};

// List the ".dcm" files directly in `folder`, read them as one series into
// `volume` (a temporary object) and hand an array of its voxels to the caller,
// with the resolution and the spacing ((0.5, 0.5, 0.5) when an element is not
// positive). The float form moves the loaded voxels out of `volume` instead of
// copying them. On failure the outputs are left untouched.
bool listDicomFilesFloat(LoadVolume& volume, std::string folder, uint3& resolution, float3& spacing,
                         std::unique_ptr<float[]>& data);
// Likewise with signed 16-bit voxels: each value truncated toward zero and
// saturated to [-32768, 32767].
bool listDicomFilesShort(LoadVolume& volume, std::string folder, uint3& resolution, float3& spacing,
                         std::unique_ptr<int16_t[]>& data);

}  // namespace MorvaneAlgorithm
