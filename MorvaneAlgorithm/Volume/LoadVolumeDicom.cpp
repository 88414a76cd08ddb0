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
// Between them, on the calling thread: the choice of the one series to load (a
// folder may also hold localizers or other series of the scan), the checks
// against that series' first file, the sort and the allocation; they take a
// fraction of a millisecond. Messages are written in list order, so the log
// reads the same whatever the thread count. Slices are ordered by Slice
// Location, or by their position along the slice normal when Slice Location is
// missing, with a stable sort, and each slice is rescaled with its own slope and
// intercept. After the decode the slices are put where they lie (SliceGeometry.h)
// when they are uneven or tilted. Only a complete read replaces what the object
// held.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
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
#include "MorvaneAlgorithm/Volume/SliceGeometry.h"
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

// Text of a string element without its padding (trailing spaces or NUL), empty
// when the element is missing or empty.
std::string readText(const gdcm::DataSet& ds, const gdcm::Tag& tag) {
    if (!ds.FindDataElement(tag)) return {};
    const gdcm::DataElement& de = ds.GetDataElement(tag);
    const gdcm::ByteValue* bv = de.IsEmpty() ? nullptr : de.GetByteValue();
    if (bv == nullptr || bv->GetPointer() == nullptr) return {};
    std::string text(bv->GetPointer(), bv->GetLength());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// Whether Image Type (a multi-valued code string) holds the value LOCALIZER:
// a scout image, not a slice of the series.
bool isLocalizer(const std::string& imageType) {
    size_t p = 0;
    while (p <= imageType.size()) {
        const size_t stop = std::min(imageType.find('\\', p), imageType.size());
        std::string value = imageType.substr(p, stop - p);
        value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
        while (!value.empty() && value.back() == ' ') value.pop_back();
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (value == "LOCALIZER") return true;
        p = stop + 1;
    }
    return false;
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
    SlicePose pose;          // Image Orientation (Patient) and Image Position (Patient)
    std::string seriesUid;   // Series Instance UID
    bool localizer = false;  // Image Type holds LOCALIZER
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
    h.pose.position = readDecimals(ds, gdcm::Tag(0x0020, 0x0032));
    h.pose.orientation = readDecimals(ds, gdcm::Tag(0x0020, 0x0037));
    h.seriesUid = readText(ds, gdcm::Tag(0x0020, 0x000e));
    h.localizer = isLocalizer(readText(ds, gdcm::Tag(0x0008, 0x0008)));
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
    // The choice of the series and the checks against it.
    enum class LeftOut { No, Localizer, OtherSeries, OtherOrientation } leftOut = LeftOut::No;
    double orientationAngle = 0.0;  // from the series' orientation, degrees (OtherOrientation)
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

// The log lines of the series checks; silent where the folder is only inspected
// for its geometry (readDicomSeriesAxes), which must not repeat the load's lines.
struct SeriesLog {
    bool quiet = false;
    void error(const std::string& message) const {
        if (!quiet) MV_LOG_ERROR(message);
    }
    void warning(const std::string& message) const {
        if (!quiet) MV_LOG_WARNING(message);
    }
    void info(const std::string& message) const {
        if (!quiet) MV_LOG_INFO(message);
    }
};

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
void checkSeriesFile(const std::string& path, const SeriesReference& ref, SeriesFile& file, const SeriesLog& log) {
    if (!file.readable) {
        log.error(unreadableFile(path, file.problem));
        return;
    }
    const DicomHeader& h = file.header;
    if (h.rows != ref.rows) {
        log.error("The height of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (h.columns != ref.columns) {
        log.error("The width of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (h.thickness != ref.thickness) {
        log.error("The slice spacing of the image sequence is inconsistent in File [" + path + "].");
    }
    if (h.rowSpacing != ref.rowSpacing || h.columnSpacing != ref.columnSpacing) {
        log.error("The pixel spacing of the image sequence is inconsistent in File [" + path + "].");
    }
    if (h.bitsAllocated != ref.bitsAllocated) {
        log.error("The bits perPixel of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (!file.image) {
        log.error("Unable to read image data from File [" + path + "].");
        return;
    }
    const gdcm::Image& image = file.image->GetImage();
    const int32_t storageType = storageTypeOf(image.GetPixelFormat().GetScalarType());
    if (storageType < 0) log.error("Unknown pixel data type in File [" + path + "].");
    if (storageType != ref.storageType) {
        log.error("The value representation is inconsistent in File [" + path + "].");
        return;
    }
    // Native pixel data shorter than one frame would be copied only in part (the
    // rest undefined): refuse it, as any decoded buffer shorter than rows × columns.
    const gdcm::ByteValue* nativeData = image.GetDataElement().GetByteValue();
    if (image.GetBufferLength() < ref.sliceBytes ||
        (nativeData != nullptr && nativeData->GetLength() < ref.sliceBytes)) {
        log.error("The image data is shorter than its rows and columns require in File [" + path + "].");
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

// Sort keys of the slices (in list order): Slice Location when every slice has
// one; otherwise the position along the first slice's normal when every slice
// has a position and the first an orientation; otherwise all equal (list order,
// which the log says in a warning).
std::vector<double> sliceKeys(const std::vector<const DicomHeader*>& slices, const SeriesLog& log) {
    std::vector<double> keys(slices.size(), 0.0);
    const bool allLocated =
        std::all_of(slices.begin(), slices.end(), [](const DicomHeader* h) { return h->hasLocation; });
    if (allLocated) {
        for (size_t i = 0; i < slices.size(); ++i) keys[i] = slices[i]->location;
        return keys;
    }
    double n[3];
    const bool allPositioned = std::all_of(slices.begin(), slices.end(),
                                           [](const DicomHeader* h) { return h->pose.position.size() >= 3; });
    if (allPositioned && sliceNormal(slices.front()->pose.orientation, n)) {
        for (size_t i = 0; i < slices.size(); ++i) keys[i] = dot3(slices[i]->pose.position.data(), n);
        return keys;
    }
    if (slices.size() > 1) {
        log.warning("The slices carry neither Slice Location nor Image Position (Patient) with Image "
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

// ---- The one series of the folder ----

// Images whose orientation differs from the series' by more than this are not
// slices of it (another reconstruction plane, a localizer without its type).
constexpr double kSameOrientationDegrees = 1.0;

// Chooses the series that the readable files are read as, and marks the others
// left out: localizers (unless every readable file is one); then files of another
// Series Instance UID than the one most files carry (on a tie, the one whose
// first file comes first in the list); then files whose orientation differs from
// the one most of the rest share (ties likewise) by more than
// kSameOrientationDegrees. Files without a usable orientation stay. Some
// readable file always stays; a folder of one series loses nothing.
// Of `files`, grouped with the first earlier file whose key `same` calls alike
// (groups in the order of their first file), the first file of the largest group;
// on a tie, of the earlier group. Null when the files form fewer than two groups.
template <class KeyOf, class Same>
const SeriesFile* largestGroup(const std::vector<SeriesFile*>& files, KeyOf keyOf, Same same) {
    std::vector<std::pair<const SeriesFile*, size_t>> groups;  // first file, size
    for (const SeriesFile* f : files) {
        const auto it = std::find_if(groups.begin(), groups.end(),
                                     [&](const auto& g) { return same(keyOf(*g.first), keyOf(*f)); });
        if (it == groups.end()) {
            groups.emplace_back(f, 1);
        } else {
            ++it->second;
        }
    }
    if (groups.size() < 2) return nullptr;
    return std::max_element(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
           })->first;
}

void chooseSeries(std::vector<SeriesFile>& files) {
    std::vector<SeriesFile*> candidates;
    for (SeriesFile& f : files) {
        if (f.readable) candidates.push_back(&f);
    }
    const bool anySlice = std::any_of(candidates.begin(), candidates.end(),
                                      [](const SeriesFile* f) { return !f->header.localizer; });
    const auto leaveOut = [&](SeriesFile::LeftOut why, auto&& test) {
        std::vector<SeriesFile*> kept;
        for (SeriesFile* f : candidates) {
            if (test(*f)) {
                f->leftOut = why;
            } else {
                kept.push_back(f);
            }
        }
        candidates = std::move(kept);
    };
    leaveOut(SeriesFile::LeftOut::Localizer, [&](const SeriesFile& f) { return anySlice && f.header.localizer; });

    // The series most files belong to.
    const auto uidOf = [](const SeriesFile& f) -> const std::string& { return f.header.seriesUid; };
    if (const SeriesFile* most = largestGroup(candidates, uidOf, std::equal_to<std::string>())) {
        const std::string chosen = uidOf(*most);
        leaveOut(SeriesFile::LeftOut::OtherSeries, [&](const SeriesFile& f) { return uidOf(f) != chosen; });
    }

    // The orientation most of the rest share, within the tolerance of the first
    // file of its group; files without a usable orientation join no group.
    const auto planeOf = [](const SeriesFile& f) -> const std::vector<double>& { return f.header.pose.orientation; };
    std::vector<SeriesFile*> oriented;
    for (SeriesFile* f : candidates) {
        if (orientationAngle(planeOf(*f), planeOf(*f)) >= 0.0) oriented.push_back(f);
    }
    const auto alike = [](const std::vector<double>& a, const std::vector<double>& b) {
        return orientationAngle(a, b) <= kSameOrientationDegrees;
    };
    if (const SeriesFile* most = largestGroup(oriented, planeOf, alike)) {
        const std::vector<double> chosen = planeOf(*most);
        for (SeriesFile* f : oriented) f->orientationAngle = orientationAngle(chosen, planeOf(*f));
        leaveOut(SeriesFile::LeftOut::OtherOrientation,
                 [&](const SeriesFile& f) { return f.orientationAngle > kSameOrientationDegrees; });
    }
}

// The line that says why a readable file is not part of the series loaded.
std::string leftOutMessage(const std::string& path, const SeriesFile& file) {
    const std::string named = ": File [" + path + "].";
    switch (file.leftOut) {
        case SeriesFile::LeftOut::Localizer: return "Localizer image left out of the series" + named;
        case SeriesFile::LeftOut::OtherSeries: {
            const std::string& uid = file.header.seriesUid;
            return "Image of another series (" + (uid.empty() ? std::string("no Series Instance UID") : uid) +
                   ") left out" + named;
        }
        case SeriesFile::LeftOut::OtherOrientation:
            return "Image whose orientation differs from the series' by " + formatFixed(file.orientationAngle, 2) +
                   " degrees left out" + named;
        case SeriesFile::LeftOut::No: break;
    }
    return {};
}

// The files of a folder after the read pass, the choice of the series and the
// checks against its first file.
struct SeriesRead {
    std::vector<SeriesFile> files;  // one per listed path, list order
    size_t reference = 0;           // list index of the series' first file
    int32_t storageType = -1;
    SeriesReference ref{};
    std::vector<size_t> accepted;  // list indices of the files that passed, list order
    std::vector<double> keys;      // sort keys of `accepted`
    std::vector<size_t> order;     // order[d]: the position in `accepted` of slice d
};

// What the series takes from its first file; false after the message that says
// why it cannot be read.
bool readFirstFile(const std::string& path, const SeriesFile& first, int32_t& storageType, const SeriesLog& log) {
    log.info("Checking information of Dicoms");
    if (first.header.columns == 0 || first.header.rows == 0) {
        log.error("The width or height of the image cannot be 0.");
        return false;
    }
    if (!first.image) {
        log.error("Unable to read image data from File [" + path + "].");
        return false;
    }
    storageType = storageTypeOf(first.image->GetImage().GetPixelFormat().GetScalarType());
    return true;
}

// Reads every listed file (pass 1), chooses the series, checks its files and
// sorts the ones that passed. False after the message that says why nothing
// can be loaded.
bool readSeries(const std::vector<std::string>& paths, SeriesRead& read, const SeriesLog& log) {
    log.info("Loading Dicoms - Determine the overall information");
    const char* const kNoFirst = "The first image was read incorrectly and the overall information cannot be determined.";
    if (paths.empty()) {
        log.error(kNoFirst);
        return false;
    }
    prepareAllocatorForImageDecoding();
    read.files.resize(paths.size());
    const int64_t fileCount = static_cast<int64_t>(paths.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t i = 0; i < fileCount; ++i) readSeriesFile(paths[size_t(i)], read.files[size_t(i)]);
    std::vector<SeriesFile>& files = read.files;
    if (std::any_of(files.begin(), files.end(), [](const SeriesFile& f) { return f.outOfMemory; })) {
        log.error("Unable to request sufficient amount of memory!");
        return false;
    }
    if (!files.front().readable) {
        if (!files.front().problem.empty()) log.error(unreadableFile(paths.front(), files.front().problem));
        log.error(kNoFirst);
        return false;
    }

    chooseSeries(files);
    read.reference = static_cast<size_t>(
        std::find_if(files.begin(), files.end(),
                     [](const SeriesFile& f) { return f.readable && f.leftOut == SeriesFile::LeftOut::No; }) -
        files.begin());
    // The first file is readable, and chooseSeries keeps some readable file.
    const SeriesFile& first = files[read.reference];
    if (!readFirstFile(paths[read.reference], first, read.storageType, log)) return false;
    const DicomHeader& h = first.header;
    if (read.storageType < 0) log.error("Unknown image format.");
    const unsigned bytes = storageTypeSize(read.storageType);
    if (bytes == 0 || h.bitsAllocated != bytes * 8) {
        log.error("The image data format is inconsistent with the number of digits.");
        return false;
    }

    log.info("Loading Dicoms - Counting the number of legitimate images");
    read.ref = SeriesReference{h.rows,          h.columns,          h.bitsAllocated, h.thickness,
                               h.rowSpacing,    h.columnSpacing,    read.storageType,
                               size_t{h.columns} * h.rows * bytes};
    for (size_t i = 0; i < paths.size(); ++i) {
        if (files[i].readable && files[i].leftOut != SeriesFile::LeftOut::No) {
            log.warning(leftOutMessage(paths[i], files[i]));
            continue;
        }
        checkSeriesFile(paths[i], read.ref, files[i], log);
        if (files[i].accepted) read.accepted.push_back(i);
    }
    if (read.accepted.empty()) {
        log.error("No suitable DCM images to load");
        return false;
    }
    std::vector<const DicomHeader*> headers;
    for (size_t i : read.accepted) headers.push_back(&files[i].header);
    read.keys = sliceKeys(headers, log);
    read.order = sliceOrder(read.keys);
    return true;
}

// ---- Placing the slices ----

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

// The loaded stack as placed: its size in the slice plane, its spacing and
// where it lies in the patient frame.
struct SeriesPlacement {
    uint32_t X = 0, Y = 0;
    float3 spacing{0.0f, 0.0f, 0.0f};
    bool hasGeometry = false;
    PatientAxes axes{};
    double origin[3] = {0.0, 0.0, 0.0};
};

// Spacing and geometry of the sorted stack (`sorted`, with the sort keys
// `keys`), and the voxels put where the slices lie when they need it.
//   - x and y are the series' Pixel Spacing (of its first file, `first`);
//   - z is the mean distance between neighbouring slices along their normal
//     wherever the slices have positions; without them the step of the sort
//     keys (Slice Location) for three slices or more, or for two without a Slice
//     Thickness; else the Slice Thickness;
//   - an axis with no value from any of these gets 0.5 mm, with a warning.
// When a slice lies farther than a tenth of the spacing from its even place along
// the normal, or its origin is shifted by more than a quarter of a pixel in its
// plane (a tilted gantry), the stack is resampled onto Z even slices on a grid
// grown so that no shifted slice is cut (SliceGeometry.h); voxels no slice
// covers take the padding value of `reference`, and one line says what was
// corrected. The in-plane shift needs the Pixel Spacing: without it the shift is
// left out, and the line says so. False only when memory runs out (after its
// message).
bool placeSeries(const std::vector<const SlicePose*>& sorted, const std::vector<double>& keys,
                 const DicomHeader& first, const SeriesFile& reference, int32_t storageType, uint32_t X, uint32_t Y,
                 std::unique_ptr<float[]>& voxels, SeriesPlacement& out) {
    const uint32_t Z = static_cast<uint32_t>(sorted.size());
    const double xSpacing = first.columnSpacing;
    const double ySpacing = first.rowSpacing;
    float3 spacing{first.columnSpacing, first.rowSpacing, first.thickness};
    StackFrame frame;
    const bool measured = Z >= 2 && measureStack(sorted, frame);
    StackDeviation deviation;
    if (measured) {
        deviation = measureDeviation(frame, xSpacing, ySpacing);
        spacing.z = static_cast<float>(deviation.spacing);
    } else if (Z >= 3 || (Z == 2 && !(spacing.z > 0.0f))) {
        const float dz = static_cast<float>(std::fabs(keys.back() - keys.front()) / (Z - 1));
        if (dz > 0.0f) spacing.z = dz;
    }
    bool fallback = false;
    for (float* axis : {&spacing.x, &spacing.y, &spacing.z}) {
        if (!(*axis > 0.0f) || !std::isfinite(*axis)) {
            *axis = 0.5f;
            fallback = true;
        }
    }
    if (fallback) MV_LOG_WARNING("The spacing of the image cannot be 0.");
    out.X = X;
    out.Y = Y;
    out.spacing = spacing;
    out.hasGeometry = stackAxes(sorted, out.axes.x, out.axes.y, out.axes.z);
    if (out.hasGeometry) std::copy_n(sorted.front()->position.begin(), 3, out.origin);
    if (!measured || !deviation.resample) return true;

    const StackGrid grid = gridForStack(frame, deviation, X, Y, xSpacing, ySpacing);
    std::unique_ptr<float[]> placed = allocateVoxels<float>(size_t{grid.X} * grid.Y * Z);
    if (!placed) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    const float padding = paddingValue(reference, storageType, voxels.get(), size_t{X} * Y * Z);
    resampleStack(voxels.get(), X, Y, Z, frame, deviation, grid, xSpacing, ySpacing, padding, placed.get());
    voxels = std::move(placed);
    out.X = grid.X;
    out.Y = grid.Y;
    // The first slice's pixel (0, 0) is now grid pixel (left, top): the grid's
    // origin moves back by as much, and the head stays where it is.
    for (int i = 0; i < 3; ++i) {
        out.origin[i] -= grid.left * xSpacing * frame.row[i] + grid.top * ySpacing * frame.column[i];
    }
    std::string line = "Slices placed where they lie: the series deviated from even, untilted slices by up to " +
                       formatFixed(deviation.largest, 2) + " mm (tilt " + formatFixed(deviation.tilt, 2) +
                       " degrees); resampled onto " + std::to_string(Z) + " slices " +
                       formatFixed(deviation.spacing, 2) + " mm apart along the slice normal";
    if (grid.X != X || grid.Y != Y) {
        line += "; the slices grew from " + std::to_string(X) + " x " + std::to_string(Y) + " to " +
                std::to_string(grid.X) + " x " + std::to_string(grid.Y) + " pixels to hold every shifted slice";
    }
    if (grid.cut) line += " (a slice shifted farther than its own size is cut at the grid's edge)";
    if (!deviation.shiftInPlane && deviation.largestShift > 0.0) {
        line += "; the series has no Pixel Spacing, so the slices' shift of up to " +
                formatFixed(deviation.largestShift, 2) + " mm in their plane is left out";
    }
    MV_LOG_INFO(line + ".");
    return true;
}

}  // namespace

bool LoadVolume::ReadDicomSeries(const std::vector<std::string>& files) {
    SeriesRead read;
    const SeriesLog log;
    if (!readSeries(files, read, log)) return false;
    std::vector<SeriesFile>& series = read.files;
    const std::vector<size_t>& accepted = read.accepted;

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

    MV_LOG_INFO("Loading Dicoms - sort and convert to Float format");
    const std::vector<size_t>& order = read.order;
    const uint32_t X = read.ref.columns;
    const uint32_t Y = read.ref.rows;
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
        decodeSlice(file, read.ref, voxels.get() + sliceVoxels * size_t(d), sliceVoxels);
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
    // The series' slope and intercept are those of the first accepted file.
    const SeriesFile& reference = series[accepted[*std::min_element(kept.begin(), kept.end())]];
    std::vector<const SlicePose*> sorted;
    std::vector<double> keys;
    for (size_t k : kept) {
        sorted.push_back(&series[accepted[k]].header.pose);
        keys.push_back(read.keys[k]);
    }
    SeriesPlacement placement;
    if (!placeSeries(sorted, keys, series[read.reference].header, reference, read.storageType, X, Y, voxels,
                     placement)) {
        return false;
    }

    // Only a complete load replaces what the object held.
    ReleaseData();
    m_StorageType = read.storageType;
    m_Resolution = uint3{placement.X, placement.Y, static_cast<uint32_t>(kept.size())};
    m_Spacing = placement.spacing;
    m_RescaleSlope = reference.slope;
    m_RescaleIntercept = reference.intercept;
    m_OriginalData = std::move(voxels);
    m_HasPatientGeometry = placement.hasGeometry;
    m_PatientAxes = placement.axes;
    std::copy_n(placement.origin, 3, m_PatientOrigin);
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

bool readDicomSeriesAxes(const std::string& folder, PatientAxes& axes) {
    std::vector<std::string> files;
    ListFilesWithSuffix(folder, files, ".dcm", 0);
    SeriesRead read;
    SeriesLog quiet;
    quiet.quiet = true;
    if (!readSeries(files, read, quiet)) return false;
    std::vector<const SlicePose*> sorted;
    for (size_t k : read.order) sorted.push_back(&read.files[read.accepted[k]].header.pose);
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
