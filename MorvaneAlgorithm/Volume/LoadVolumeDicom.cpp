// DICOM series reader of LoadVolume and the two listing functions built on it.
//
// Every file is read into memory once and its structure checked (DicomFileCheck.h)
// before GDCM parses the same bytes: a damaged file is refused with the reason
// instead of reaching GDCM's assertions or its allocations from declared lengths.
// The files are read and decoded in parallel (one GDCM reader per file, so no
// reader is shared between threads), each straight into its own slot of one
// staging buffer. Messages of the per-file checks
// are collected per file and written afterwards in list order, so the log reads
// the same whatever the thread count. Slices are ordered by Slice Location, or by
// their position along the slice normal when Slice Location is missing, with a
// stable sort, and each slice is rescaled with its own slope and intercept.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/DicomFileCheck.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeStorageType.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/LoadVolume";

// A log line kept back until the parallel pass is over.
struct PendingLog {
    enum Level { Error, Warning } level;
    std::string text;
    int line;
};

void writeLogs(const std::vector<PendingLog>& logs) {
    for (const PendingLog& log : logs) {
        if (log.level == PendingLog::Error) {
            logAlgorithmError(log.text, kLogSource, log.line);
        } else {
            logAlgorithmWarning(log.text, kLogSource, log.line);
        }
    }
}

// Values of a decimal-string (DS) element, read independently of the process
// locale. Parsing stops at the first value that is not a finite number.
std::vector<double> readDecimals(const gdcm::DataSet& ds, const gdcm::Tag& tag) {
    std::vector<double> values;
    if (!ds.FindDataElement(tag)) return values;
    const gdcm::DataElement& de = ds.GetDataElement(tag);
    const gdcm::ByteValue* bv = de.IsEmpty() ? nullptr : de.GetByteValue();
    if (bv == nullptr || bv->GetPointer() == nullptr) return values;
    const char* p = bv->GetPointer();
    const char* end = p + bv->GetLength();
    while (p < end) {
        const char* stop = std::find(p, end, '\\');
        const char* a = p;
        const char* b = stop;
        while (a < b && (*a == ' ' || *a == '\0')) ++a;
        while (b > a && (b[-1] == ' ' || b[-1] == '\0')) --b;
        if (a < b && *a == '+') ++a;
        double v = 0.0;
        const auto result = std::from_chars(a, b, v);
        if (a == b || result.ec != std::errc() || result.ptr != b || !std::isfinite(v)) break;
        values.push_back(v);
        p = stop == end ? end : stop + 1;
    }
    return values;
}

// First value of an unsigned short (US) element, little endian; 0 when the
// element is missing or shorter than two bytes. Read from the bytes directly, so
// that an element written with an unexpected value representation is not fatal.
uint16_t readUS(const gdcm::DataSet& ds, const gdcm::Tag& tag) {
    if (!ds.FindDataElement(tag)) return 0;
    const gdcm::DataElement& de = ds.GetDataElement(tag);
    const gdcm::ByteValue* bv = de.IsEmpty() ? nullptr : de.GetByteValue();
    if (bv == nullptr || bv->GetPointer() == nullptr || bv->GetLength() < 2) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bv->GetPointer());
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// The header elements the reader uses; 0 or empty where a file lacks them.
struct DicomHeader {
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t bitsAllocated = 0;
    float thickness = 0.0f;
    float rowSpacing = 0.0f;     // first Pixel Spacing value: between rows (y)
    float columnSpacing = 0.0f;  // second value: between columns (x); the first when only one is given
    bool hasLocation = false;
    double location = 0.0;
    std::vector<double> position;     // Image Position (Patient)
    std::vector<double> orientation;  // Image Orientation (Patient)
};

DicomHeader readHeader(const gdcm::DataSet& ds) {
    DicomHeader h;
    h.rows = readUS(ds, gdcm::Tag(0x0028, 0x0010));
    h.columns = readUS(ds, gdcm::Tag(0x0028, 0x0011));
    h.bitsAllocated = readUS(ds, gdcm::Tag(0x0028, 0x0100));
    const std::vector<double> thickness = readDecimals(ds, gdcm::Tag(0x0018, 0x0050));
    if (!thickness.empty()) h.thickness = static_cast<float>(thickness[0]);
    const std::vector<double> pixelSpacing = readDecimals(ds, gdcm::Tag(0x0028, 0x0030));
    if (!pixelSpacing.empty()) {
        h.rowSpacing = static_cast<float>(pixelSpacing[0]);
        h.columnSpacing = static_cast<float>(pixelSpacing.size() > 1 ? pixelSpacing[1] : pixelSpacing[0]);
    }
    const std::vector<double> location = readDecimals(ds, gdcm::Tag(0x0020, 0x1041));
    if (!location.empty()) {
        h.hasLocation = true;
        h.location = location[0];
    }
    h.position = readDecimals(ds, gdcm::Tag(0x0020, 0x0032));
    h.orientation = readDecimals(ds, gdcm::Tag(0x0020, 0x0037));
    return h;
}

// StorageType of a GDCM scalar type; -1 for any other.
int32_t storageTypeOf(gdcm::PixelFormat::ScalarType type) {
    switch (type) {
        case gdcm::PixelFormat::UINT8: return StorageType::UChar;
        case gdcm::PixelFormat::INT8: return StorageType::Char;
        case gdcm::PixelFormat::UINT16: return StorageType::UShort;
        case gdcm::PixelFormat::INT16: return StorageType::Short;
        case gdcm::PixelFormat::UINT32: return StorageType::UInt;
        case gdcm::PixelFormat::INT32: return StorageType::Int;
        case gdcm::PixelFormat::FLOAT32: return StorageType::Float;
        case gdcm::PixelFormat::FLOAT64: return StorageType::Double;
        default: return -1;
    }
}

// What every file of the series must share with the first one.
struct SeriesReference {
    uint16_t rows;
    uint16_t columns;
    uint16_t bitsAllocated;
    float thickness;
    float rowSpacing;
    float columnSpacing;
    int32_t storageType;
    size_t sliceBytes;  // X·Y·bytes per voxel
};

// Result of reading one file of the list.
struct FileOutcome {
    std::vector<PendingLog> logs;
    bool loaded = false;
    bool outOfMemory = false;
    DicomHeader header;
    double slope = 1.0;
    double intercept = 0.0;
};

#define MV_DEFER_ERROR(outcome, text) (outcome).logs.push_back({PendingLog::Error, (text), __LINE__})

// The message of a file that cannot be read, with the reason when there is one.
std::string unreadableFile(const std::string& path, const std::string& problem) {
    std::string text = "Cannot read dicom File [" + path + "].";
    if (!problem.empty()) text += " The file is refused: " + problem + ".";
    return text;
}

// Checks one file against the series and decodes its first frame into `slot`
// (sliceBytes long). A file that fails a check is left out with a message naming
// it; inconsistent slice thickness or pixel spacing is only reported.
void readSeriesFile(const std::string& path, const SeriesReference& ref, uint8_t* slot, FileOutcome& out) {
    std::vector<char> bytes;
    std::string problem;
    if (!readCheckedDicomFile(path, bytes, problem)) {
        MV_DEFER_ERROR(out, unreadableFile(path, problem));
        return;
    }
    MemoryInputStream imageStream(bytes.data(), bytes.size());
    gdcm::ImageReader imageReader;
    imageReader.SetStream(imageStream);
    const bool imageRead = imageReader.Read();
    // A file the image reader refuses may still be a readable data set; read it
    // plainly to tell the two faults apart.
    std::optional<MemoryInputStream> plainStream;
    std::optional<gdcm::Reader> plainReader;
    const gdcm::DataSet* ds = nullptr;
    if (imageRead) {
        ds = &imageReader.GetFile().GetDataSet();
    } else {
        plainStream.emplace(bytes.data(), bytes.size());
        plainReader.emplace();
        plainReader->SetStream(*plainStream);
        if (!plainReader->Read()) {
            MV_DEFER_ERROR(out, unreadableFile(path, ""));
            return;
        }
        ds = &plainReader->GetFile().GetDataSet();
    }
    out.header = readHeader(*ds);
    const DicomHeader& h = out.header;
    if (h.rows != ref.rows) {
        MV_DEFER_ERROR(out, "The height of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (h.columns != ref.columns) {
        MV_DEFER_ERROR(out, "The width of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (h.thickness != ref.thickness) {
        MV_DEFER_ERROR(out, "The slice spacing of the image sequence is inconsistent in File [" + path + "].");
    }
    if (h.rowSpacing != ref.rowSpacing || h.columnSpacing != ref.columnSpacing) {
        MV_DEFER_ERROR(out, "The pixel spacing of the image sequence is inconsistent in File [" + path + "].");
    }
    if (h.bitsAllocated != ref.bitsAllocated) {
        MV_DEFER_ERROR(out, "The bits perPixel of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (!imageRead) {
        MV_DEFER_ERROR(out, "Unable to read image data from File [" + path + "].");
        return;
    }
    const gdcm::Image& image = imageReader.GetImage();
    const int32_t storageType = storageTypeOf(image.GetPixelFormat().GetScalarType());
    if (storageType < 0) MV_DEFER_ERROR(out, "Unknown pixel data type in File [" + path + "].");
    if (storageType != ref.storageType) {
        MV_DEFER_ERROR(out, "The value representation is inconsistent in File [" + path + "].");
        return;
    }
    // Native pixel data shorter than one frame would be copied only in part (the
    // rest undefined): refuse it, as any decoded buffer shorter than rows × columns.
    const gdcm::ByteValue* nativeData = image.GetDataElement().GetByteValue();
    const size_t length = image.GetBufferLength();
    if (length < ref.sliceBytes || (nativeData != nullptr && nativeData->GetLength() < ref.sliceBytes)) {
        MV_DEFER_ERROR(out, "The image data is shorter than its rows and columns require in File [" + path + "].");
        return;
    }
    // Only the first frame of a multi-frame image is used.
    std::unique_ptr<uint8_t[]> frames;
    if (length > ref.sliceBytes) {
        frames.reset(new (std::nothrow) uint8_t[length]);
        if (!frames) {
            out.outOfMemory = true;
            return;
        }
    }
    if (!image.GetBuffer(reinterpret_cast<char*>(frames ? frames.get() : slot))) {
        MV_DEFER_ERROR(out, "Unable to decode image data from File [" + path + "].");
        return;
    }
    if (frames) std::memcpy(slot, frames.get(), ref.sliceBytes);
    out.slope = image.GetSlope();
    out.intercept = image.GetIntercept();
    out.loaded = true;
}

// One loaded slice: its decoded pixels, sort key and rescale values.
struct DicomSlice {
    const uint8_t* data = nullptr;
    double location = 0.0;
    double slope = 1.0;
    double intercept = 0.0;
};

template <typename T>
void convertSlice(const uint8_t* src, float* dst, size_t count, double slope, double intercept) {
    for (size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, src + i * sizeof(T), sizeof(T));
        dst[i] = static_cast<float>(static_cast<double>(v) * slope + intercept);
    }
}

void convertSliceOf(int32_t storageType, const uint8_t* src, float* dst, size_t count, double slope,
                    double intercept) {
    switch (storageType) {
        case StorageType::Char: convertSlice<int8_t>(src, dst, count, slope, intercept); break;
        case StorageType::UChar: convertSlice<uint8_t>(src, dst, count, slope, intercept); break;
        case StorageType::Short: convertSlice<int16_t>(src, dst, count, slope, intercept); break;
        case StorageType::UShort: convertSlice<uint16_t>(src, dst, count, slope, intercept); break;
        case StorageType::Int: convertSlice<int32_t>(src, dst, count, slope, intercept); break;
        case StorageType::UInt: convertSlice<uint32_t>(src, dst, count, slope, intercept); break;
        case StorageType::Float: convertSlice<float>(src, dst, count, slope, intercept); break;
        case StorageType::Double: convertSlice<double>(src, dst, count, slope, intercept); break;
        default: break;
    }
}

// Unit normal of the slice plane from Image Orientation (Patient) (row direction
// × column direction); false when the orientation is missing or degenerate.
bool sliceNormal(const std::vector<double>& o, double n[3]) {
    if (o.size() < 6) return false;
    n[0] = o[1] * o[5] - o[2] * o[4];
    n[1] = o[2] * o[3] - o[0] * o[5];
    n[2] = o[0] * o[4] - o[1] * o[3];
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 1e-6)) return false;
    for (int i = 0; i < 3; ++i) n[i] /= length;
    return true;
}

// Sort keys of the loaded slices (in list order): Slice Location when every slice
// has one; otherwise the position along the first slice's normal when every slice
// has a position and the first an orientation; otherwise all equal (list order).
std::vector<double> sliceKeys(const std::vector<const FileOutcome*>& loaded) {
    std::vector<double> keys(loaded.size(), 0.0);
    const bool allLocated =
        std::all_of(loaded.begin(), loaded.end(), [](const FileOutcome* f) { return f->header.hasLocation; });
    if (allLocated) {
        for (size_t i = 0; i < loaded.size(); ++i) keys[i] = loaded[i]->header.location;
        return keys;
    }
    double n[3];
    const bool allPositioned =
        std::all_of(loaded.begin(), loaded.end(), [](const FileOutcome* f) { return f->header.position.size() >= 3; });
    if (allPositioned && sliceNormal(loaded.front()->header.orientation, n)) {
        for (size_t i = 0; i < loaded.size(); ++i) {
            const std::vector<double>& p = loaded[i]->header.position;
            keys[i] = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
        }
        return keys;
    }
    if (loaded.size() > 1) {
        MV_LOG_WARNING("The slices carry neither Slice Location nor Image Position (Patient) with Image "
                       "Orientation (Patient); they keep the order of the file list.");
    }
    return keys;
}

}  // namespace

namespace {

// What the series takes from its first file.
struct FirstFile {
    DicomHeader header;
    int32_t storageType = -1;
};

// Reads the first file of the series: its header, and its pixel format through the
// image reader. False after the message that says why.
bool readFirstFile(const std::string& path, FirstFile& first) {
    std::vector<char> bytes;
    std::string problem;
    const bool checked = readCheckedDicomFile(path, bytes, problem);
    if (!checked) MV_LOG_ERROR(unreadableFile(path, problem));
    try {
        MemoryInputStream stream(bytes.data(), bytes.size());
        gdcm::Reader reader;
        reader.SetStream(stream);
        if (!checked || !reader.Read()) {
            MV_LOG_ERROR("The first image was read incorrectly and the overall information cannot be determined.");
            return false;
        }
        first.header = readHeader(reader.GetFile().GetDataSet());
        MV_LOG_INFO("Checking information of Dicoms");
        if (first.header.columns == 0 || first.header.rows == 0) {
            MV_LOG_ERROR("The width or height of the image cannot be 0.");
            return false;
        }
        MemoryInputStream imageStream(bytes.data(), bytes.size());
        gdcm::ImageReader imageReader;
        imageReader.SetStream(imageStream);
        if (!imageReader.Read()) {
            MV_LOG_ERROR("Unable to read image data from File [" + path + "].");
            return false;
        }
        first.storageType = storageTypeOf(imageReader.GetImage().GetPixelFormat().GetScalarType());
        return true;
    } catch (const std::bad_alloc&) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
    } catch (const std::exception& e) {
        MV_LOG_ERROR(unreadableFile(path, e.what()));
    }
    return false;
}

}  // namespace

bool LoadVolume::ReadDicomSeries(const std::vector<std::string>& files) {
    MV_LOG_INFO("Loading Dicoms - Determine the overall information");
    FirstFile firstFile;
    if (files.empty()) {
        MV_LOG_ERROR("The first image was read incorrectly and the overall information cannot be determined.");
        return false;
    }
    if (!readFirstFile(files.front(), firstFile)) return false;
    const DicomHeader& first = firstFile.header;
    const uint32_t X = first.columns;
    const uint32_t Y = first.rows;
    const int32_t storageType = firstFile.storageType;
    if (storageType < 0) MV_LOG_ERROR("Unknown image format.");
    float3 spacing{first.columnSpacing, first.rowSpacing, first.thickness};
    if (spacing.x == 0.0f || spacing.y == 0.0f || spacing.z == 0.0f) {
        MV_LOG_WARNING("The spacing of the image cannot be 0.");
        spacing = float3{0.5f, 0.5f, 0.5f};
    }
    const unsigned bytes = storageTypeSize(storageType);
    if (bytes == 0 || first.bitsAllocated != bytes * 8) {
        MV_LOG_ERROR("The image data format is inconsistent with the number of digits.");
        return false;
    }

    MV_LOG_INFO("Loading Dicoms - Counting the number of legitimate images");
    prepareAllocatorForImageDecoding();
    const SeriesReference ref{first.rows,       first.columns,       first.bitsAllocated, first.thickness,
                              first.rowSpacing, first.columnSpacing, storageType,         size_t{X} * Y * bytes};
    // One slot per listed file; the files that fail their checks leave theirs unused.
    std::unique_ptr<uint8_t[]> staging = allocateVoxels<uint8_t>(files.size() * ref.sliceBytes);
    if (!staging) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    std::vector<FileOutcome> outcomes(files.size());
    const int64_t fileCount = static_cast<int64_t>(files.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t i = 0; i < fileCount; ++i) {
        try {
            readSeriesFile(files[static_cast<size_t>(i)], ref, staging.get() + ref.sliceBytes * static_cast<size_t>(i),
                           outcomes[static_cast<size_t>(i)]);
        } catch (const std::bad_alloc&) {
            outcomes[static_cast<size_t>(i)].outOfMemory = true;
        } catch (const std::exception& e) {
            MV_DEFER_ERROR(outcomes[static_cast<size_t>(i)],
                           "Cannot read dicom File [" + files[static_cast<size_t>(i)] + "]. " + e.what());
        }
    }
    std::vector<const FileOutcome*> loaded;
    std::vector<const uint8_t*> slots;
    bool outOfMemory = false;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        writeLogs(outcomes[i].logs);
        outOfMemory = outOfMemory || outcomes[i].outOfMemory;
        if (outcomes[i].loaded) {
            loaded.push_back(&outcomes[i]);
            slots.push_back(staging.get() + ref.sliceBytes * i);
        }
    }
    if (outOfMemory) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    if (loaded.empty()) {
        MV_LOG_ERROR("No suitable DCM images to load");
        return false;
    }

    MV_LOG_INFO("Loading Dicoms - Loading images' data");
    const double seriesSlope = loaded.front()->slope;
    const double seriesIntercept = loaded.front()->intercept;
    std::vector<DicomSlice> slices(loaded.size());
    const std::vector<double> keys = sliceKeys(loaded);
    for (size_t k = 0; k < loaded.size(); ++k) {
        if (k > 0 && loaded[k]->slope != seriesSlope) MV_LOG_WARNING("The slop of the image sequence is inconsistent");
        if (k > 0 && loaded[k]->intercept != seriesIntercept) {
            MV_LOG_WARNING("The intercept of the image sequence is inconsistent");
        }
        // A slope of 0 would erase the slice; it stands for "no rescaling".
        slices[k] = DicomSlice{slots[k], keys[k], loaded[k]->slope == 0.0 ? 1.0 : loaded[k]->slope,
                               loaded[k]->intercept};
    }

    MV_LOG_INFO("Loading Dicoms - sort and convert to Float format");
    std::stable_sort(slices.begin(), slices.end(),
                     [](const DicomSlice& a, const DicomSlice& b) { return a.location < b.location; });
    const uint32_t Z = static_cast<uint32_t>(slices.size());
    const size_t sliceVoxels = size_t{X} * Y;
    std::unique_ptr<float[]> voxels = allocateVoxels<float>(sliceVoxels * Z);
    if (!voxels) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
#pragma omp parallel for schedule(static)
    for (int64_t d = 0; d < static_cast<int64_t>(Z); ++d) {
        const DicomSlice& s = slices[static_cast<size_t>(d)];
        convertSliceOf(storageType, s.data, voxels.get() + sliceVoxels * static_cast<size_t>(d), sliceVoxels, s.slope,
                       s.intercept);
    }
    if (slices.size() >= 3) {
        const float dz =
            static_cast<float>(std::fabs(slices.back().location - slices.front().location) / (slices.size() - 1));
        if (dz > 0.0f) spacing.z = dz;
    }

    // Only a complete load replaces what the object held.
    ReleaseData();
    m_StorageType = storageType;
    m_Resolution = uint3{X, Y, Z};
    m_Spacing = spacing;
    m_RescaleSlope = seriesSlope == 0.0 ? 1.0 : seriesSlope;
    m_RescaleIntercept = seriesIntercept;
    m_OriginalData = std::move(voxels);
    return true;
}

namespace {

// Lists the folder and reads the series into `volume`; false (after its message)
// when there is nothing to read or the read fails.
bool readFolder(LoadVolume& volume, const std::string& folder) {
    std::vector<std::string> files;
    ListFilesWithSuffix(folder, files, ".dcm", 0);
    if (files.empty()) {
        MV_LOG_ERROR("No dcm files found");
        return false;
    }
    return volume.ReadDicomSeries(files);
}

float3 usableSpacing(const float3& s) {
    return (s.x > 0.0f && s.y > 0.0f && s.z > 0.0f) ? s : float3{0.5f, 0.5f, 0.5f};
}

}  // namespace

bool listDicomFilesFloat(LoadVolume& volume, std::string folder, uint3& resolution, float3& spacing,
                         std::unique_ptr<float[]>& data) {
    if (!readFolder(volume, folder)) return false;
    // The caller's volume is a temporary: its voxels are handed over, not copied.
    data = std::move(volume.m_OriginalData);
    resolution = volume.m_Resolution;
    spacing = usableSpacing(volume.m_Spacing);
    return true;
}

bool listDicomFilesShort(LoadVolume& volume, std::string folder, uint3& resolution, float3& spacing,
                         std::unique_ptr<int16_t[]>& data) {
    if (!readFolder(volume, folder)) return false;
    const int64_t n = static_cast<int64_t>(voxelCount(volume.m_Resolution));
    std::unique_ptr<int16_t[]> out = allocateVoxels<int16_t>(static_cast<size_t>(n));
    if (!out) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    const float* src = volume.m_OriginalData.get();
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < n; ++i) out[i] = saturateToShort(static_cast<double>(src[i]));
    data = std::move(out);
    resolution = volume.m_Resolution;
    spacing = usableSpacing(volume.m_Spacing);
    return true;
}

}  // namespace MorvaneAlgorithm
