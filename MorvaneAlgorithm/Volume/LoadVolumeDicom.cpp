// DICOM series reader of LoadVolume and the two listing functions built on it.
//
// Two parallel passes over the files, one GDCM reader per file (no reader is
// shared between threads):
//   1. read: each file is read into memory once, its structure checked
//      (DicomFileCheck.h) and parsed by GDCM from those bytes, the pixel data
//      still compressed. A damaged file is refused with the reason instead of
//      reaching GDCM's assertions or its allocations from declared lengths.
//   2. decode: once the slice order is known, each accepted file is decoded
//      straight into its slice of the result and converted to floats there while
//      the slice is in cache; its reader is released right after.
// Between them the checks against the first file, the sort and the allocation run
// on the calling thread; they take a fraction of a millisecond. Messages are
// written in list order, so the log reads the same whatever the thread count.
// Slices are ordered by Slice Location, or by their position along the slice
// normal when Slice Location is missing, with a stable sort, and each slice is
// rescaled with its own slope and intercept. Only a complete read replaces what
// the object held.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneAlgorithm/Volume/DicomFileCheck.h"
#include "MorvaneAlgorithm/Volume/JpegLosslessDecoder.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeStorageType.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/LoadVolume";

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
    bool hasPadding = false;
    uint16_t paddingBits = 0;  // Pixel Padding Value as stored (US or SS, by the pixel representation)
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
    const gdcm::Tag padding(0x0028, 0x0120);
    if (ds.FindDataElement(padding)) {
        const gdcm::ByteValue* bv = ds.GetDataElement(padding).GetByteValue();
        h.hasPadding = bv != nullptr && bv->GetPointer() != nullptr && bv->GetLength() >= 2;
        h.paddingBits = h.hasPadding ? readUS(ds, padding) : 0;
    }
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

// The message of a file that cannot be read, with the reason when there is one.
std::string unreadableFile(const std::string& path, const std::string& problem) {
    std::string text = "Cannot read dicom File [" + path + "].";
    if (!problem.empty()) text += " The file is refused: " + problem + ".";
    return text;
}

// One file of the list through both passes.
struct SeriesFile {
    // Pass 1.
    std::string problem;                       // why it could not be read (the check's or GDCM's words)
    bool readable = false;                     // GDCM parsed it as a data set
    bool outOfMemory = false;
    std::unique_ptr<gdcm::ImageReader> image;  // parsed as an image; null when the image reader failed
    DicomHeader header;
    // The checks against the series.
    bool accepted = false;
    double slope = 1.0;
    double intercept = 0.0;
    // Pass 2.
    enum class Decode { Pending, Done, Failed, OutOfMemory } decode = Decode::Pending;
};

// Pass 1 for one file: read, check and parse it.
void readSeriesFile(const std::string& path, SeriesFile& file) {
    try {
        std::vector<char> bytes;
        if (!readCheckedDicomFile(path, bytes, file.problem)) return;
        MemoryInputStream imageStream(bytes.data(), bytes.size());
        auto image = std::make_unique<gdcm::ImageReader>();
        image->SetStream(imageStream);
        if (image->Read()) {
            file.header = readHeader(image->GetFile().GetDataSet());
            file.readable = true;
            file.image = std::move(image);
            return;
        }
        // A file the image reader refuses may still be a readable data set; read
        // it plainly to tell the two faults apart.
        image.reset();
        MemoryInputStream plainStream(bytes.data(), bytes.size());
        gdcm::Reader plain;
        plain.SetStream(plainStream);
        if (!plain.Read()) return;
        file.header = readHeader(plain.GetFile().GetDataSet());
        file.readable = true;
    } catch (const std::bad_alloc&) {
        file.outOfMemory = true;
    } catch (const std::exception& e) {
        file.readable = false;
        file.image.reset();
        file.problem = e.what();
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

// Checks one read file against the series (in list order, on the calling thread).
// A file that fails a check is left out with a message naming it; inconsistent
// slice thickness or pixel spacing is only reported.
void checkSeriesFile(const std::string& path, const SeriesReference& ref, SeriesFile& file) {
    if (!file.readable) {
        MV_LOG_ERROR(unreadableFile(path, file.problem));
        return;
    }
    const DicomHeader& h = file.header;
    if (h.rows != ref.rows) {
        MV_LOG_ERROR("The height of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (h.columns != ref.columns) {
        MV_LOG_ERROR("The width of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (h.thickness != ref.thickness) {
        MV_LOG_ERROR("The slice spacing of the image sequence is inconsistent in File [" + path + "].");
    }
    if (h.rowSpacing != ref.rowSpacing || h.columnSpacing != ref.columnSpacing) {
        MV_LOG_ERROR("The pixel spacing of the image sequence is inconsistent in File [" + path + "].");
    }
    if (h.bitsAllocated != ref.bitsAllocated) {
        MV_LOG_ERROR("The bits perPixel of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (!file.image) {
        MV_LOG_ERROR("Unable to read image data from File [" + path + "].");
        return;
    }
    const gdcm::Image& image = file.image->GetImage();
    const int32_t storageType = storageTypeOf(image.GetPixelFormat().GetScalarType());
    if (storageType < 0) MV_LOG_ERROR("Unknown pixel data type in File [" + path + "].");
    if (storageType != ref.storageType) {
        MV_LOG_ERROR("The value representation is inconsistent in File [" + path + "].");
        return;
    }
    // Native pixel data shorter than one frame would be copied only in part (the
    // rest undefined): refuse it, as any decoded buffer shorter than rows × columns.
    const gdcm::ByteValue* nativeData = image.GetDataElement().GetByteValue();
    if (image.GetBufferLength() < ref.sliceBytes ||
        (nativeData != nullptr && nativeData->GetLength() < ref.sliceBytes)) {
        MV_LOG_ERROR("The image data is shorter than its rows and columns require in File [" + path + "].");
        return;
    }
    file.slope = image.GetSlope();
    file.intercept = image.GetIntercept();
    file.accepted = true;
}

// ---- Decoding into the slice ----

// Converts the `count` values of type T that end the float slice `slice` (where
// the decoder wrote them) into rescaled floats of the same slice, front to back:
// each block of values is read before the floats written for it reach it.
template <typename T>
void convertInPlace(float* slice, size_t count, double slope, double intercept) {
    static_assert(sizeof(T) <= sizeof(float));
    const unsigned char* source = reinterpret_cast<const unsigned char*>(slice) + count * (sizeof(float) - sizeof(T));
    constexpr size_t kBlock = 256;
    T block[kBlock];
    // Integers of up to 16 bits with slope 1 and an integral intercept give exact
    // integers below 2^24: the float sum is the rounded double result.
    const bool exactIntegers = std::is_integral_v<T> && sizeof(T) <= 2 && slope == 1.0 &&
                               intercept == std::trunc(intercept) && std::fabs(intercept) <= 8388608.0;
    const int32_t integralIntercept = exactIntegers ? static_cast<int32_t>(intercept) : 0;
    for (size_t first = 0; first < count; first += kBlock) {
        const size_t n = std::min(kBlock, count - first);
        std::memcpy(block, source + first * sizeof(T), n * sizeof(T));
        float* out = slice + first;
        if (exactIntegers) {
            for (size_t k = 0; k < n; ++k) out[k] = static_cast<float>(static_cast<int32_t>(block[k]) + integralIntercept);
        } else {
            for (size_t k = 0; k < n; ++k) out[k] = static_cast<float>(static_cast<double>(block[k]) * slope + intercept);
        }
    }
}

// Converts `count` values of type T at `source` (a separate buffer) into `slice`.
template <typename T>
void convertFrom(const unsigned char* source, float* slice, size_t count, double slope, double intercept) {
    for (size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, source + i * sizeof(T), sizeof(T));
        slice[i] = static_cast<float>(static_cast<double>(v) * slope + intercept);
    }
}

// Calls f with a value of the element type of a storage type (0-7).
template <typename F>
void withElementType(int32_t storageType, F f) {
    switch (storageType) {
        case StorageType::Char: f(int8_t{}); break;
        case StorageType::UChar: f(uint8_t{}); break;
        case StorageType::Short: f(int16_t{}); break;
        case StorageType::UShort: f(uint16_t{}); break;
        case StorageType::Int: f(int32_t{}); break;
        case StorageType::UInt: f(uint32_t{}); break;
        case StorageType::Float: f(float{}); break;
        case StorageType::Double: f(double{}); break;
        default: break;
    }
}

// Decodes a single-frame lossless JPEG image of 16-bit samples with the project's
// own decoder into `target` (X·Y samples); false when the image is of another
// kind (or its stream one the decoder declines), and GDCM decodes it instead.
bool decodeLosslessJpeg(const gdcm::Image& image, const SeriesReference& ref, char* target) {
    const gdcm::TransferSyntax& syntax = image.GetTransferSyntax();
    if (syntax != gdcm::TransferSyntax::JPEGLosslessProcess14 &&
        syntax != gdcm::TransferSyntax::JPEGLosslessProcess14_1) {
        return false;
    }
    const gdcm::PixelFormat& format = image.GetPixelFormat();
    // The stream holds the stored bits as they are: signed samples only when they
    // fill all 16 bits, so that no sign has to be extended.
    if (format.GetSamplesPerPixel() != 1 || format.GetBitsAllocated() != 16 || image.GetBufferLength() != ref.sliceBytes ||
        (format.GetPixelRepresentation() != 0 && format.GetBitsStored() != 16) || image.AreOverlaysInPixelData()) {
        return false;
    }
    const gdcm::SequenceOfFragments* fragments = image.GetDataElement().GetSequenceOfFragments();
    if (fragments == nullptr || fragments->GetNumberOfFragments() == 0) return false;
    // The fragments of the one frame, joined when there are several.
    std::vector<uint8_t> joined;
    const uint8_t* stream = nullptr;
    size_t streamBytes = 0;
    for (size_t i = 0; i < fragments->GetNumberOfFragments(); ++i) {
        const gdcm::ByteValue* bytes = fragments->GetFragment(static_cast<unsigned>(i)).GetByteValue();
        if (bytes == nullptr || bytes->GetPointer() == nullptr) return false;
        const auto* p = reinterpret_cast<const uint8_t*>(bytes->GetPointer());
        if (fragments->GetNumberOfFragments() == 1) {
            stream = p;
            streamBytes = bytes->GetLength();
        } else {
            joined.insert(joined.end(), p, p + bytes->GetLength());
        }
    }
    if (stream == nullptr) {
        stream = joined.data();
        streamBytes = joined.size();
    }
    return decodeJpegLossless(stream, streamBytes, ref.columns, ref.rows, static_cast<int>(format.GetBitsStored()),
                              reinterpret_cast<uint16_t*>(target));
}

// Pass 2 for one accepted file: decodes its first frame into the end of `slice`
// (X·Y floats) and converts it in place, or, for a multi-frame image or 8-byte
// values, through a buffer of its own.
void decodeSlice(SeriesFile& file, const SeriesReference& ref, float* slice, size_t voxels) {
    const gdcm::Image& image = file.image->GetImage();
    const size_t length = image.GetBufferLength();
    try {
        const size_t elementBytes = ref.sliceBytes / voxels;
        if (length == ref.sliceBytes && elementBytes <= sizeof(float)) {
            char* target = reinterpret_cast<char*>(slice) + voxels * (sizeof(float) - elementBytes);
            if (!decodeLosslessJpeg(image, ref, target) && !image.GetBuffer(target)) {
                file.decode = SeriesFile::Decode::Failed;
                return;
            }
            withElementType(ref.storageType, [&](auto element) {
                using T = decltype(element);
                if constexpr (sizeof(T) <= sizeof(float)) convertInPlace<T>(slice, voxels, file.slope, file.intercept);
            });
        } else {
            // Only the first frame of a multi-frame image is used.
            std::unique_ptr<unsigned char[]> frames(new (std::nothrow) unsigned char[length]);
            if (!frames) {
                file.decode = SeriesFile::Decode::OutOfMemory;
                return;
            }
            if (!image.GetBuffer(reinterpret_cast<char*>(frames.get()))) {
                file.decode = SeriesFile::Decode::Failed;
                return;
            }
            withElementType(ref.storageType, [&](auto element) {
                convertFrom<decltype(element)>(frames.get(), slice, voxels, file.slope, file.intercept);
            });
        }
        file.decode = SeriesFile::Decode::Done;
    } catch (const std::bad_alloc&) {
        file.decode = SeriesFile::Decode::OutOfMemory;
    } catch (const std::exception&) {
        file.decode = SeriesFile::Decode::Failed;
    }
}

// ---- Slice order ----

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// `v` scaled to unit length; false when it is (nearly) zero or not finite.
bool unitVector(const double* v, double out[3]) {
    const double length = std::sqrt(dot3(v, v));
    if (!(length > 1e-6)) return false;
    for (int i = 0; i < 3; ++i) out[i] = v[i] / length;
    return true;
}

// Unit normal of the slice plane from Image Orientation (Patient) (row direction
// × column direction); false when the orientation is missing or degenerate.
bool sliceNormal(const std::vector<double>& o, double n[3]) {
    if (o.size() < 6) return false;
    const double cross[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
    return unitVector(cross, n);
}

// Sort keys of the slices (in list order): Slice Location when every slice has
// one; otherwise the position along the first slice's normal when every slice
// has a position and the first an orientation; otherwise all equal (list order,
// which `report` says in a warning).
std::vector<double> sliceKeys(const std::vector<const DicomHeader*>& slices, bool report) {
    std::vector<double> keys(slices.size(), 0.0);
    const bool allLocated =
        std::all_of(slices.begin(), slices.end(), [](const DicomHeader* h) { return h->hasLocation; });
    if (allLocated) {
        for (size_t i = 0; i < slices.size(); ++i) keys[i] = slices[i]->location;
        return keys;
    }
    double n[3];
    const bool allPositioned =
        std::all_of(slices.begin(), slices.end(), [](const DicomHeader* h) { return h->position.size() >= 3; });
    if (allPositioned && sliceNormal(slices.front()->orientation, n)) {
        for (size_t i = 0; i < slices.size(); ++i) {
            const std::vector<double>& p = slices[i]->position;
            keys[i] = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
        }
        return keys;
    }
    if (report && slices.size() > 1) {
        MV_LOG_WARNING("The slices carry neither Slice Location nor Image Position (Patient) with Image "
                       "Orientation (Patient); they keep the order of the file list.");
    }
    return keys;
}

// Slice order by ascending key, equal keys in list order: order[d] is the
// position in `keys` of slice d.
std::vector<size_t> sliceOrder(const std::vector<double>& keys) {
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    return order;
}

// ---- Slice geometry ----

// The patient-frame directions of the volume axes that a sorted series fills:
// x along a row (first Image Orientation triplet), y down a column (second
// triplet), z along the slice normal, turned toward where the last slice lies.
// False when the first slice has no usable orientation or a slice has no position.
bool stackAxes(const std::vector<const DicomHeader*>& sorted, double row[3], double column[3], double stack[3]) {
    const std::vector<double>& o = sorted.front()->orientation;
    if (!sliceNormal(o, stack) || !unitVector(&o[0], row) || !unitVector(&o[3], column)) return false;
    for (const DicomHeader* h : sorted) {
        if (h->position.size() < 3) return false;
    }
    const std::vector<double>& first = sorted.front()->position;
    const std::vector<double>& last = sorted.back()->position;
    const double step[3] = {last[0] - first[0], last[1] - first[1], last[2] - first[2]};
    if (dot3(step, stack) < 0.0) {
        for (int i = 0; i < 3; ++i) stack[i] = -stack[i];
    }
    return true;
}

// Where the slices of a sorted series lie in the frame of the first slice
// (origin at its first pixel, axes as stackAxes gives them), in millimetres.
struct StackFrame {
    double row[3], column[3], stack[3];
    std::vector<double> along;         // distance from the first slice along `stack`
    std::vector<double> rowOffset;     // offset of the slice's origin along `row`
    std::vector<double> columnOffset;  // offset of the slice's origin along `column`
};

// False when the frame cannot be measured: a slice without position, slices of
// different orientation, or slices that do not follow one another along the
// normal (two in one place, or the slice order against their positions).
bool measureStack(const std::vector<const DicomHeader*>& sorted, StackFrame& f) {
    if (!stackAxes(sorted, f.row, f.column, f.stack)) return false;
    const std::vector<double>& o = sorted.front()->orientation;
    const std::vector<double>& origin = sorted.front()->position;
    for (const DicomHeader* h : sorted) {
        if (h->orientation.size() < 6) return false;
        for (int i = 0; i < 6; ++i) {
            if (std::fabs(h->orientation[size_t(i)] - o[size_t(i)]) > 1e-4) return false;
        }
        const double d[3] = {h->position[0] - origin[0], h->position[1] - origin[1], h->position[2] - origin[2]};
        f.along.push_back(dot3(d, f.stack));
        f.rowOffset.push_back(dot3(d, f.row));
        f.columnOffset.push_back(dot3(d, f.column));
        if (!std::isfinite(f.along.back()) || !std::isfinite(f.rowOffset.back()) ||
            !std::isfinite(f.columnOffset.back())) {
            return false;
        }
        if (f.along.size() > 1 && !(f.along.back() > f.along[f.along.size() - 2])) return false;
    }
    return true;
}

// How far the slices are from an even, untilted stack with the mean spacing.
struct StackDeviation {
    double spacing = 0.0;  // mean distance between neighbouring slices along the normal
    double largest = 0.0;  // largest distance of a slice's origin from its even, untilted place (mm)
    double tilt = 0.0;     // angle between the normal and the line through the first and last origins (degrees)
    bool even = true;      // every slice within 1 % of the spacing of its place
};

StackDeviation measureDeviation(const StackFrame& f) {
    StackDeviation d;
    const size_t n = f.along.size();
    d.spacing = f.along.back() / static_cast<double>(n - 1);
    for (size_t k = 0; k < n; ++k) {
        const double off = f.along[k] - d.spacing * static_cast<double>(k);
        d.largest = std::max(d.largest, std::sqrt(off * off + f.rowOffset[k] * f.rowOffset[k] +
                                                  f.columnOffset[k] * f.columnOffset[k]));
    }
    d.even = d.largest <= 0.01 * d.spacing;
    const double offAxis = std::hypot(f.rowOffset.back(), f.columnOffset.back());
    d.tilt = std::atan2(offAxis, f.along.back()) * 180.0 / 3.14159265358979323846;
    return d;
}

// Row j of a slice shifted in its plane by (dx, dy) pixels: output pixel i takes
// the slice at (i - dx, j - dy), bilinearly; positions outside the slice take
// `padding` (a shift of more than the slice's size, all of them). A whole-pixel
// shift copies the values unchanged.
void shiftedRow(const float* slice, uint32_t X, uint32_t Y, uint32_t j, double dx, double dy, float padding,
                float* out) {
    const double y = static_cast<double>(j) - dy;
    if (!(y >= 0.0 && y <= static_cast<double>(Y - 1)) || !(std::fabs(dx) <= static_cast<double>(X))) {
        std::fill(out, out + X, padding);
        return;
    }
    const uint32_t y0 = static_cast<uint32_t>(y);
    const uint32_t y1 = std::min(y0 + 1, Y - 1);
    const float fy = static_cast<float>(y - y0);
    // Output pixels [begin, end) fall inside the row: 0 <= i - dx <= X - 1.
    const double first = std::ceil(dx);
    const double last = std::floor(dx + static_cast<double>(X - 1));
    const uint32_t begin = first <= 0.0 ? 0u : std::min(static_cast<uint32_t>(first), X);
    const uint32_t end = last < 0.0 ? 0u : std::min(static_cast<uint32_t>(last) + 1u, X);
    std::fill(out, out + begin, padding);
    if (end > begin) {
        const double whole = std::floor(-dx);
        const float fx = static_cast<float>(-dx - whole);
        const int64_t offset = static_cast<int64_t>(whole);  // x0 = i + offset, within [0, X - 1]
        const float* r0 = slice + size_t{X} * y0;
        const float* r1 = slice + size_t{X} * y1;
        const size_t from = static_cast<size_t>(int64_t{begin} + offset);
        if (fx == 0.0f && fy == 0.0f) {
            std::copy(r0 + from, r0 + from + (end - begin), out + begin);
        } else {
            // Every pixel but one at the last column has its right neighbour.
            const size_t count = end - begin;
            const size_t paired = std::min(count, size_t{X} - 1 - from);
            const float* a0 = r0 + from;
            const float* a1 = r1 + from;
            float* o = out + begin;
#pragma omp simd
            for (size_t i = 0; i < paired; ++i) {
                const float top = a0[i] + fx * (a0[i + 1] - a0[i]);
                const float bottom = a1[i] + fx * (a1[i + 1] - a1[i]);
                o[i] = top + fy * (bottom - top);
            }
            if (paired < count) o[paired] = a0[paired] + fy * (a1[paired] - a0[paired]);
        }
    }
    std::fill(out + std::max(begin, end), out + X, padding);
}

// Shifts a slice in its plane by (dx, dy) pixels, in place (see shiftedRow).
// Rows are visited so that each is written only after every row that reads it:
// from the bottom when the content moves down, from the top when it moves up.
void shiftSlice(float* slice, uint32_t X, uint32_t Y, double dx, double dy, float padding, float* row) {
    if (dx == 0.0 && dy == 0.0) return;
    for (uint32_t n = 0; n < Y; ++n) {
        const uint32_t j = dy < 0.0 ? n : Y - 1 - n;
        shiftedRow(slice, X, Y, j, dx, dy, padding, row);
        std::copy(row, row + X, slice + size_t{X} * j);
    }
}

// Resamples the Z slices of `in` (in slice order, placed as `f` says) onto Z
// slices of `out`, `spacing` apart along the normal, where the untilted stack
// puts them: each slice of `in` is first shifted in its plane by its origin's
// offset from the first slice's (which overwrites `in`), then each slice of
// `out` is interpolated linearly between the two shifted slices around it.
void resampleStack(float* in, float* out, uint32_t X, uint32_t Y, uint32_t Z, const StackFrame& f, float xSpacing,
                   float ySpacing, double spacing, float padding) {
    const size_t sliceVoxels = size_t{X} * Y;
#pragma omp parallel
    {
        std::vector<float> row(X);
#pragma omp for schedule(dynamic, 1)
        for (int64_t s = 1; s < int64_t{Z}; ++s) {
            shiftSlice(in + sliceVoxels * size_t(s), X, Y, f.rowOffset[size_t(s)] / xSpacing,
                       f.columnOffset[size_t(s)] / ySpacing, padding, row.data());
        }
    }
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t m = 0; m < int64_t{Z}; ++m) {
        const double w = m + 1 == int64_t{Z} ? f.along.back() : spacing * static_cast<double>(m);
        size_t k = static_cast<size_t>(std::upper_bound(f.along.begin(), f.along.end(), w) - f.along.begin());
        k = std::min(k == 0 ? 0 : k - 1, size_t{Z} - 2);
        double t = (w - f.along[k]) / (f.along[k + 1] - f.along[k]);
        if (t < 1e-9) t = 0.0;
        if (t > 1.0 - 1e-9) t = 1.0;
        const float* below = in + sliceVoxels * k;
        const float* above = below + sliceVoxels;
        float* target = out + sliceVoxels * size_t(m);
        if (t == 0.0 || t == 1.0) {
            const float* source = t == 0.0 ? below : above;
            std::copy(source, source + sliceVoxels, target);
            continue;
        }
        const float weight = static_cast<float>(t);
#pragma omp simd
        for (size_t i = 0; i < sliceVoxels; ++i) target[i] = below[i] + weight * (above[i] - below[i]);
    }
}

// The value of voxels outside the slices: the reference file's Pixel Padding
// Value, rescaled like its pixels, or else the lowest value of the series.
float paddingValue(const SeriesFile& reference, int32_t storageType, const float* voxels, size_t count) {
    if (reference.header.hasPadding) {
        const bool isSigned =
            storageType == StorageType::Char || storageType == StorageType::Short || storageType == StorageType::Int;
        const double stored = isSigned ? static_cast<double>(static_cast<int16_t>(reference.header.paddingBits))
                                       : static_cast<double>(reference.header.paddingBits);
        return static_cast<float>(stored * reference.slope + reference.intercept);
    }
    float lowest = 0.0f, highest = 0.0f;
    findVolumeMinMax(voxels, count, lowest, highest);
    return lowest;
}

// Puts every slice of the sorted series where it lies: when a slice's origin is
// farther than 1 % of the mean spacing from its place in an even stack along the
// normal (uneven gaps, or origins shifted in the slice plane by a gantry tilt),
// the Z slices are resampled onto Z slices of the mean spacing along the normal,
// which becomes the z spacing; voxels outside the slices take the padding value
// of `reference`; one line says what was corrected. An even, untilted series and
// one whose geometry cannot be measured stay as they were read. False only when
// memory runs out (after its message).
bool placeSlices(const std::vector<const DicomHeader*>& sorted, const SeriesFile& reference, int32_t storageType,
                 uint32_t X, uint32_t Y, float3& spacing, std::unique_ptr<float[]>& voxels) {
    StackFrame frame;
    if (!measureStack(sorted, frame)) return true;
    const StackDeviation deviation = measureDeviation(frame);
    if (deviation.even) return true;
    const uint32_t Z = static_cast<uint32_t>(sorted.size());
    std::unique_ptr<float[]> placed = allocateVoxels<float>(size_t{X} * Y * Z);
    if (!placed) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    const float padding = paddingValue(reference, storageType, voxels.get(), size_t{X} * Y * Z);
    resampleStack(voxels.get(), placed.get(), X, Y, Z, frame, spacing.x, spacing.y, deviation.spacing, padding);
    voxels = std::move(placed);
    spacing.z = static_cast<float>(deviation.spacing);
    MV_LOG_INFO("Slices placed where they lie: the series deviated from even, untilted slices by up to " +
                formatFixed(deviation.largest, 2) + " mm (tilt " + formatFixed(deviation.tilt, 2) +
                " degrees); resampled onto " + std::to_string(Z) + " slices " + formatFixed(deviation.spacing, 2) +
                " mm apart along the slice normal.");
    return true;
}

// What the series takes from its first file; false after the message that says
// why it cannot be read.
bool readFirstFile(const std::string& path, const SeriesFile& first, int32_t& storageType) {
    if (!first.readable) {
        if (!first.problem.empty()) MV_LOG_ERROR(unreadableFile(path, first.problem));
        MV_LOG_ERROR("The first image was read incorrectly and the overall information cannot be determined.");
        return false;
    }
    MV_LOG_INFO("Checking information of Dicoms");
    if (first.header.columns == 0 || first.header.rows == 0) {
        MV_LOG_ERROR("The width or height of the image cannot be 0.");
        return false;
    }
    if (!first.image) {
        MV_LOG_ERROR("Unable to read image data from File [" + path + "].");
        return false;
    }
    storageType = storageTypeOf(first.image->GetImage().GetPixelFormat().GetScalarType());
    return true;
}

}  // namespace

bool LoadVolume::ReadDicomSeries(const std::vector<std::string>& files) {
    MV_LOG_INFO("Loading Dicoms - Determine the overall information");
    if (files.empty()) {
        MV_LOG_ERROR("The first image was read incorrectly and the overall information cannot be determined.");
        return false;
    }
    prepareAllocatorForImageDecoding();
    std::vector<SeriesFile> series(files.size());
    const int64_t fileCount = static_cast<int64_t>(files.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t i = 0; i < fileCount; ++i) readSeriesFile(files[size_t(i)], series[size_t(i)]);
    if (std::any_of(series.begin(), series.end(), [](const SeriesFile& f) { return f.outOfMemory; })) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }

    int32_t storageType = -1;
    if (!readFirstFile(files.front(), series.front(), storageType)) return false;
    const DicomHeader& first = series.front().header;
    const uint32_t X = first.columns;
    const uint32_t Y = first.rows;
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
    const SeriesReference ref{first.rows,       first.columns,       first.bitsAllocated, first.thickness,
                              first.rowSpacing, first.columnSpacing, storageType,         size_t{X} * Y * bytes};
    std::vector<size_t> accepted;  // list indices
    for (size_t i = 0; i < files.size(); ++i) {
        checkSeriesFile(files[i], ref, series[i]);
        if (series[i].accepted) accepted.push_back(i);
    }
    if (accepted.empty()) {
        MV_LOG_ERROR("No suitable DCM images to load");
        return false;
    }

    MV_LOG_INFO("Loading Dicoms - Loading images' data");
    const SeriesFile& firstAccepted = series[accepted.front()];
    for (size_t k = 1; k < accepted.size(); ++k) {
        if (series[accepted[k]].slope != firstAccepted.slope) MV_LOG_WARNING("The slop of the image sequence is inconsistent");
        if (series[accepted[k]].intercept != firstAccepted.intercept) {
            MV_LOG_WARNING("The intercept of the image sequence is inconsistent");
        }
    }
    // A slope of 0 would erase the slice; it stands for "no rescaling".
    for (size_t i : accepted) {
        if (series[i].slope == 0.0) series[i].slope = 1.0;
    }
    std::vector<const DicomHeader*> acceptedHeaders;
    for (size_t i : accepted) acceptedHeaders.push_back(&series[i].header);
    const std::vector<double> keys = sliceKeys(acceptedHeaders, true);

    MV_LOG_INFO("Loading Dicoms - sort and convert to Float format");
    // order[d]: the position in `accepted` of slice d.
    const std::vector<size_t> order = sliceOrder(keys);
    const size_t sliceVoxels = size_t{X} * Y;
    std::unique_ptr<float[]> voxels = allocateVoxels<float>(sliceVoxels * order.size());
    if (!voxels) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    const int64_t sliceCount = static_cast<int64_t>(order.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t d = 0; d < sliceCount; ++d) {
        SeriesFile& file = series[accepted[order[size_t(d)]]];
        decodeSlice(file, ref, voxels.get() + sliceVoxels * size_t(d), sliceVoxels);
        file.image.reset();
    }
    bool outOfMemory = false;
    for (size_t i : accepted) {
        if (series[i].decode == SeriesFile::Decode::Failed) {
            MV_LOG_ERROR("Unable to decode image data from File [" + files[i] + "].");
        }
        outOfMemory = outOfMemory || series[i].decode == SeriesFile::Decode::OutOfMemory;
    }
    if (outOfMemory) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    // Slices whose file failed to decode leave the volume; the rest close up.
    std::vector<size_t> kept;  // positions in `accepted`, in slice order
    for (size_t d = 0; d < order.size(); ++d) {
        if (series[accepted[order[d]]].decode != SeriesFile::Decode::Done) continue;
        if (kept.size() != d) {
            std::memmove(voxels.get() + sliceVoxels * kept.size(), voxels.get() + sliceVoxels * d,
                         sliceVoxels * sizeof(float));
        }
        kept.push_back(order[d]);
    }
    if (kept.empty()) {
        MV_LOG_ERROR("No suitable DCM images to load");
        return false;
    }
    const uint32_t Z = static_cast<uint32_t>(kept.size());
    if (kept.size() >= 3) {
        const float dz = static_cast<float>(std::fabs(keys[kept.back()] - keys[kept.front()]) / (kept.size() - 1));
        if (dz > 0.0f) spacing.z = dz;
    }
    // The series' slope and intercept are those of the first accepted file.
    const SeriesFile& reference = series[accepted[*std::min_element(kept.begin(), kept.end())]];
    if (Z >= 3) {
        std::vector<const DicomHeader*> sorted;
        for (size_t k : kept) sorted.push_back(acceptedHeaders[k]);
        if (!placeSlices(sorted, reference, storageType, X, Y, spacing, voxels)) return false;
    }

    // Only a complete load replaces what the object held.
    ReleaseData();
    m_StorageType = storageType;
    m_Resolution = uint3{X, Y, Z};
    m_Spacing = spacing;
    m_RescaleSlope = reference.slope;
    m_RescaleIntercept = reference.intercept;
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

namespace {

// The header of one file, without its pixel data; false when it cannot be read.
bool readSeriesHeader(const std::string& path, DicomHeader& header) {
    try {
        std::vector<char> bytes;
        std::string problem;
        if (!readCheckedDicomFile(path, bytes, problem)) return false;
        MemoryInputStream stream(bytes.data(), bytes.size());
        gdcm::Reader reader;
        reader.SetStream(stream);
        if (!reader.ReadUpToTag(gdcm::Tag(0x7fe0, 0x0010))) return false;
        header = readHeader(reader.GetFile().GetDataSet());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool readDicomSeriesAxes(const std::string& folder, PatientAxes& axes) {
    std::vector<std::string> files;
    ListFilesWithSuffix(folder, files, ".dcm", 0);
    std::vector<DicomHeader> headers(files.size());
    std::vector<char> readable(files.size(), 0);
    const int64_t fileCount = static_cast<int64_t>(files.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t i = 0; i < fileCount; ++i) readable[size_t(i)] = readSeriesHeader(files[size_t(i)], headers[size_t(i)]);
    // The slices of the first readable file's size, in the reader's order.
    std::vector<const DicomHeader*> slices;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!readable[i]) continue;
        if (!slices.empty() &&
            (headers[i].rows != slices.front()->rows || headers[i].columns != slices.front()->columns)) {
            continue;
        }
        slices.push_back(&headers[i]);
    }
    if (slices.empty()) return false;
    std::vector<const DicomHeader*> sorted;
    for (size_t k : sliceOrder(sliceKeys(slices, false))) sorted.push_back(slices[k]);
    return stackAxes(sorted, axes.x, axes.y, axes.z);
}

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
