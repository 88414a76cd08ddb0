#pragma once
// `LoadVolume`: the loader and processor behind the volume-data tool. It holds
// the loaded voxels as 32-bit floats (for DICOM after rescaling), a processed
// working copy, an optional label mask with its label colours, and the last
// slice image. It reads DICOM series (LoadVolumeDicom.cpp) and raw volumes with
// the tool's ".info" header (LoadVolumeRaw.cpp), computes statistics, clamps,
// normalises and fuses a mask into the processed copy (LoadVolumeProcess.cpp),
// draws and exports slice images (LoadVolumeSlices.cpp) and saves raw files. The
// scene's DICOM readers reach the series reader through listDicomFilesFloat and
// listDicomFilesShort. Log lines name "MorvaneAlgorithm/Volume/LoadVolume".
//
// Every voxel buffer holds X·Y·Z elements, x fastest, then y, then z; counts and
// byte sizes are 64-bit. Every operation reports failure by a log line and a
// false result.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Volume/PatientOrientation.h"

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
    // sets storage type, resolution, spacing, slope, intercept and the patient
    // geometry. One series is read, found from the files' headers (DicomSeries.h):
    // files that are not DICOM, cannot be read or hold no image, localizer
    // images, images of another Series Instance UID than the one most images
    // carry, and images whose orientation differs from the series' by more than
    // kSamePlaneDegrees are left out wherever they sort, each with a line saying
    // why; so are files that fail a check against the series' first image, and
    // files whose read throws. A file of several frames gives a slice per frame.
    // Every slice is measured in the series' orientation, the one most of its
    // images share. The read fails only when
    // no image is left, with a line that says why. On failure the object keeps
    // what it held before the call.
    // The spacing is the series' Pixel Spacing in the slice plane and the mean
    // distance between neighbouring slices along their normal (the Slice Location
    // step, then the Slice Thickness, where the slices have no positions).
    // Slices that lie farther than a tenth of that spacing from their even places
    // along the normal, or whose origins are shifted in their plane by more than a
    // quarter of a pixel (a gantry tilt), are resampled into their true places on
    // even planes as close as the smallest gap between two slices (no closer than
    // half the mean gap), on a slice grid grown so that nothing is cut
    // (placeSeries in LoadVolumeDicom.cpp, SliceGeometry.h), with one line saying
    // what was corrected. Other series are read as they are stored.
    bool ReadDicomSeries(const std::vector<std::string>& files);

    // ---- Storage types and raw files ----

    // Name of a StorageType code; AsLoaded gives the name of m_StorageType, any
    // other code outside 0-7 "ErrorFormat".
    std::string GetDataFormatName(int32_t storageType) const;
    // Bytes per element of a StorageType code (AsLoaded: of m_StorageType); 0 for
    // any other code outside 0-7.
    unsigned ElementSize(int32_t storageType) const;

    // Reads the header folder + "/" + fileName (tags "resolution", "spacing",
    // "dataformat", "data", and "mask" with "maskformat" for a mask, any case, any
    // order) and the raw files it names, relative to `folder`, into m_OriginalData
    // and, when both mask tags are given, m_MaskData. Tags the header lacks keep
    // the values of the previous load. A file shorter than the header's size is
    // refused. Only a complete read replaces what the object held.
    bool ReadRawData(std::string folder, std::string fileName);

    // Writes the X·Y·Z values of `data` as a headerless raw file of the given
    // StorageType (AsLoaded: m_StorageType). The buffer, the type and the range of
    // the values (char -128..127, uchar 0..255, short -32768..32767, ushort
    // 0..65535, uint not below 0) are checked before the file is opened, so a
    // refused save leaves an existing file as it was.
    bool SaveRawFile(std::string path, const float* data, int32_t storageType);
    // Save m_OriginalData (or m_ProcessedData) as folder/baseName.raw with the
    // four-line header folder/baseName.info. Nothing is written when the data
    // cannot be saved in that type; a raw file that fails to write takes its
    // header with it.
    bool SaveOriginalRawData(std::string folder, std::string baseName, int32_t storageType);
    bool SaveProcessedRawData(std::string folder, std::string baseName, int32_t storageType);

    // ---- Processing and statistics (the loaded data never change) ----

    // Fills m_ProcessedData (allocated on first use) from m_OriginalData.
    bool CopyOriginalToProcessed();
    // Clamps m_ProcessedData to [min, max] (NaN stays); min must be below max.
    bool ClampProcessed(float min, float max);
    // Copy, then clamp, in one pass. With min not below max the processed copy is
    // left equal to the loaded data and the call fails.
    bool ClampData(float min, float max);
    // Maps m_ProcessedData linearly from its own [min, max] (kept in
    // m_ProcessedMin and m_ProcessedMax) onto [newMin, newMax]. A copy whose
    // values are all equal (or all NaN) has no range and is refused unchanged.
    bool Normalize(float newMin, float newMax);
    // m_DataMin and m_DataMax of the loaded data (NaN ignored), then the label
    // count when a mask is loaded.
    bool ComputeStatistics();
    // Rebuilds m_LabelColors: every distinct mask value (NaN excepted) in
    // ascending order, label i with colour i of m_ColorTable. More labels than
    // colours fail with "Mask has too many labels" and clear m_HasMask.
    bool CountMaskLabels();
    // Clamp to [min, max], count labels, normalise onto [0, 1000], then add
    // 1000·k to the voxels of the k-th label (k from 1, ascending values). A failed
    // step leaves the processed copy as the last completed step left it.
    bool FuseMask(float min, float max);

    // ---- Slice images ----

    // Draws slice `sliceIndex` across `axis` (0 X: Y across, Z down; 1 Y: X
    // across, Z down; any other: Z, X across, Y down) of the loaded data into
    // m_Image (RGBA8) and sets its pixel and physical size. A voxel v gets
    // t = (v - windowMin) / (windowMax - windowMin) (a width of 0 or less counts
    // as 1): black below 0, grey t·255.9 inside, above 1 black when clipAbove is
    // set and white otherwise, each channel times the colour of the voxel's mask
    // label when useMask is set and a mask is loaded (black for a value without a
    // label). Alpha is 255, or with alphaFromValue t·255.9 with t clamped to [0, 1].
    bool GenerateSliceImage(int axis, unsigned sliceIndex, bool clipAbove, float windowMin, float windowMax,
                            bool useMask, bool alphaFromValue);
    // Draws every slice across `axis` and writes it as folder/baseName-[i].png.
    // Slices that cannot be drawn or written are logged and skipped; the result is
    // true when every slice was written. m_Image holds the last slice afterwards.
    bool SaveSlicesToPng(std::string folder, std::string baseName, int axis, bool clipAbove, float windowMin,
                         float windowMax, bool useMask, bool alphaFromValue);

    int32_t m_StorageType = -1;  // StorageType code 0-7 of the loaded data; -1 before any load
    uint3 m_Resolution{0, 0, 0};
    float3 m_Spacing{0.01f, 0.01f, 0.01f};
    std::unique_ptr<float[]> m_OriginalData;
    double m_RescaleSlope = 1.0;      // of the first slice of the last DICOM load
    double m_RescaleIntercept = 0.0;  // likewise
    // Where the last DICOM load lies in the patient frame: the directions of its
    // x, y and z axes (along the rows, down the columns, along the slice normal
    // toward the last slice) and the patient position of voxel (0, 0, 0), mm.
    // False for a series without orientation or positions, and after a raw load.
    bool m_HasPatientGeometry = false;
    PatientAxes m_PatientAxes{};
    double m_PatientOrigin[3] = {0.0, 0.0, 0.0};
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

// Appends the files directly in `folder` whose names end in ".dcm", in any letter
// case (".DCM" as CD exports name them), in name order: the files a folder is
// read from. Files without the suffix are not read.
void listDicomFiles(const std::string& folder, std::vector<std::string>& files);

// List the ".dcm" files directly in `folder` (listDicomFiles), read them as one
// series into `volume` (a temporary object) and hand an array of its voxels to
// the caller, with the resolution and the spacing ((0.5, 0.5, 0.5) when an
// element is not positive). The float form moves the loaded voxels out of `volume` instead of
// copying them. On failure the outputs are left untouched.
bool listDicomFilesFloat(LoadVolume& volume, std::string folder, uint3& resolution, float3& spacing,
                         std::unique_ptr<float[]>& data);
// Likewise with signed 16-bit voxels: each value truncated toward zero and
// saturated to [-32768, 32767].
bool listDicomFilesShort(LoadVolume& volume, std::string folder, uint3& resolution, float3& spacing,
                         std::unique_ptr<int16_t[]>& data);

// The patient-frame directions of the axes of the volume that the series reader
// makes of the ".dcm" files directly in `folder` (x along the rows, y down the
// columns, z along the slice normal toward the last slice): the reader's own
// first pass over the files' headers, which reads no pixel, so that the axes are
// those of exactly the slices a load keeps. Nothing is logged. False when
// nothing can be read or the series lacks Image Orientation (Patient) or Image
// Position (Patient).
bool readDicomSeriesAxes(const std::string& folder, PatientAxes& axes);

}  // namespace MorvaneAlgorithm
