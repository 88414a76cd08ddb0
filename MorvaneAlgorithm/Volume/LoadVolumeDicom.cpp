// DICOM series reader of LoadVolume and the two listing functions built on it.
//
// Two parallel passes over the files, one GDCM reader per file (no reader is
// shared between threads):
//   1. headers (DicomSeries.h): each file is read up to its pixel data, its
//      structure checked (DicomFileCheck.h) and parsed by GDCM from those
//      bytes; the series is chosen, its files checked against its first image
//      and its slices put in order. Nothing of the pixels is read.
//   2. decode: each accepted file is read whole, checked again to its last byte
//      and decoded by GDCM straight into its slices of the result (a file of
//      several frames into one slice per frame), converted to floats while they
//      are in cache; its reader is released right after. A file that fails here
//      is left out with its line, and the slices close up.
// A damaged file is refused with the reason instead of reaching GDCM's
// assertions or its allocations from declared lengths. Messages are written in
// list order, so the log reads the same whatever the thread count. Each slice is
// rescaled with its own slope and intercept. After the decode the slices are put
// where they lie (SliceGeometry.h) when they are uneven or tilted. Only a
// complete read replaces what the object held.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmSequenceOfFragments.h>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/LoadProgress.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneAlgorithm/Volume/DicomFileCheck.h"
#include "MorvaneAlgorithm/Volume/DicomSeries.h"
#include "MorvaneAlgorithm/Volume/DicomSeriesCount.h"
#include "MorvaneAlgorithm/Volume/JpegLosslessDecoder.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/SliceGeometry.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeStorageType.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/LoadVolume";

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

// ---- The decode pass ----

// One accepted file through the decode pass.
struct FileDecode {
    enum class Status { Pending, Done, Refused, NoImage, OtherType, Short, Failed, OutOfMemory } status = Status::Pending;
    std::string problem;  // Refused: why the whole file fails the structure check
    double slope = 1.0;   // as the file gives them
    double intercept = 0.0;
    // A slope of 0 would erase the slice; it stands for "no rescaling".
    double usedSlope() const { return slope == 0.0 ? 1.0 : slope; }
};

// Reads the file whole, checks it and decodes its `targets.size()` frames, frame
// f into the float slice targets[f] (`voxels` floats each): a single frame is
// decoded into the end of its slice and converted in place, several frames (or
// 8-byte values) through a buffer of their own.
void decodeFile(const std::string& path, const SeriesReference& ref, const std::vector<float*>& targets,
                size_t voxels, FileDecode& out) {
    using Status = FileDecode::Status;
    try {
        std::vector<char> bytes;
        if (!readCheckedDicomFile(path, bytes, out.problem)) {
            out.status = Status::Refused;
            return;
        }
        probeDicomRead(path, DicomFileRead::Decode);
        MemoryInputStream stream(bytes.data(), bytes.size());
        gdcm::ImageReader reader;
        reader.SetStream(stream);
        if (!reader.Read()) {
            out.status = Status::NoImage;
            return;
        }
        std::vector<char>().swap(bytes);  // the reader holds its own copy
        const gdcm::Image& image = reader.GetImage();
        if (storageTypeOf(image.GetPixelFormat().GetScalarType()) != ref.storageType) {
            out.status = Status::OtherType;
            return;
        }
        const size_t frames = targets.size();
        const size_t length = image.GetBufferLength();
        if (length / frames < ref.sliceBytes) {
            out.status = Status::Short;
            return;
        }
        out.slope = image.GetSlope();
        out.intercept = image.GetIntercept();
        const double slope = out.usedSlope();
        const size_t elementBytes = ref.sliceBytes / voxels;
        if (frames == 1 && length == ref.sliceBytes && elementBytes <= sizeof(float)) {
            float* slice = targets[0];
            char* target = reinterpret_cast<char*>(slice) + voxels * (sizeof(float) - elementBytes);
            if (!decodeLosslessJpeg(image, ref, target) && !image.GetBuffer(target)) {
                out.status = Status::Failed;
                return;
            }
            withElementType(ref.storageType, [&](auto element) {
                using T = decltype(element);
                if constexpr (sizeof(T) <= sizeof(float)) convertInPlace<T>(slice, voxels, slope, out.intercept);
            });
        } else {
            std::unique_ptr<unsigned char[]> decoded(new (std::nothrow) unsigned char[length]);
            if (!decoded) {
                out.status = Status::OutOfMemory;
                return;
            }
            if (!image.GetBuffer(reinterpret_cast<char*>(decoded.get()))) {
                out.status = Status::Failed;
                return;
            }
            const size_t stride = length / frames;
            for (size_t f = 0; f < frames; ++f) {
                withElementType(ref.storageType, [&](auto element) {
                    convertFrom<decltype(element)>(decoded.get() + stride * f, targets[f], voxels, slope,
                                                   out.intercept);
                });
            }
        }
        out.status = Status::Done;
    } catch (const std::bad_alloc&) {
        out.status = Status::OutOfMemory;
    } catch (...) {
        // Whatever the library throws (its assertions throw a string where it
        // is built without them) must not leave the parallel loop.
        out.status = Status::Failed;
    }
}

// The line of a file that failed the decode pass; empty for one that did not.
std::string decodeMessage(const std::string& path, const FileDecode& decode) {
    using Status = FileDecode::Status;
    switch (decode.status) {
        case Status::Refused: return unreadableFile(path, decode.problem);
        case Status::NoImage: return "Unable to read image data from File [" + path + "].";
        case Status::OtherType: return "The value representation is inconsistent in File [" + path + "].";
        case Status::Short: return "The image data is shorter than its rows and columns require in File [" + path + "].";
        case Status::Failed: return "Unable to decode image data from File [" + path + "].";
        case Status::Pending:
        case Status::Done:
        case Status::OutOfMemory: break;
    }
    return {};
}

// ---- Placing the slices ----

// The value of voxels outside the slices: the reference file's Pixel Padding
// Value, rescaled like its pixels, or else the lowest value of the series.
float paddingValue(const DicomHeader& reference, const FileDecode& rescale, int32_t storageType, const float* voxels,
                   size_t count) {
    if (reference.hasPadding) {
        const bool isSigned =
            storageType == StorageType::Char || storageType == StorageType::Short || storageType == StorageType::Int;
        const double stored = isSigned ? static_cast<double>(static_cast<int16_t>(reference.paddingBits))
                                       : static_cast<double>(reference.paddingBits);
        return static_cast<float>(stored * rescale.usedSlope() + rescale.intercept);
    }
    float lowest = 0.0f, highest = 0.0f;
    findVolumeMinMax(voxels, count, lowest, highest);
    return lowest;
}

// The decoded stack, in stack order, as the placement takes it.
struct DecodedStack {
    std::vector<const SlicePose*> sorted;  // the pose of each slice
    std::vector<double> keys;              // its sort key
    std::vector<const std::string*> files; // the file it came from
    KeySource keySource = KeySource::ListOrder;
    std::vector<double> orientation;         // the series' orientation, which every slice is measured in
    const DicomHeader* reference = nullptr;  // the series' first decoded image
    const FileDecode* rescale = nullptr;     // and its slope and intercept
    std::vector<const std::string*> otherThickness;  // files whose Slice Thickness differs, list order
    size_t fileCount = 0;
};

// The loaded stack as placed: its size, its spacing and where it lies in the
// patient frame.
struct SeriesPlacement {
    uint32_t X = 0, Y = 0, Z = 0;
    float3 spacing{0.0f, 0.0f, 0.0f};
    bool hasGeometry = false;
    PatientAxes axes{};
    double origin[3] = {0.0, 0.0, 0.0};
};

// The line of a stack whose positions cannot be measured: why, at which file,
// and what the spacing comes from instead.
std::string unmeasuredMessage(const DecodedStack& stack, const StackFrame& frame, bool fromKeys) {
    const size_t k = frame.problemSlice;
    std::string text = "The slice positions cannot be measured: at slice " + std::to_string(k + 1) + " of " +
                       std::to_string(stack.sorted.size()) + " (File [" + *stack.files[k] + "]) " + frame.problem +
                       ". The slices are not corrected for tilt or uneven gaps, and their spacing is ";
    if (!fromKeys) return text + "the Slice Thickness.";
    return text + (stack.keySource == KeySource::Location ? "the step of their Slice Locations."
                                                          : "the step of their positions along the slice normal.");
}

// Spacing and geometry of the decoded stack, and the voxels put where the
// slices lie when they need it.
//   - x and y are the series' Pixel Spacing (of its first image);
//   - z is the mean distance between neighbouring slices along their normal
//     wherever the slices have positions; without them the step of the sort
//     keys (Slice Location) for three slices or more, or for two without a Slice
//     Thickness; else the Slice Thickness;
//   - an axis with no value from any of these gets 0.5 mm, with a warning.
// When a slice lies farther than a tenth of the spacing from its even place along
// the normal, or its origin is shifted by more than a quarter of a pixel in its
// plane (a tilted gantry), the stack is resampled onto even planes (as close as
// its smallest gap, no closer than half the mean gap; z is their spacing) on a
// grid grown so that no shifted slice is cut (SliceGeometry.h); voxels no slice
// covers take the padding value, and one line says what was corrected. The
// in-plane shift needs the Pixel Spacing: without it the shift is left out, and
// the line says so. A stack with positions that cannot be measured says why.
// Files whose Slice Thickness differs from the first image's are reported: once
// for the series where the positions place the slices, else one by one. False
// only when memory runs out (after its message).
bool placeSeries(const DecodedStack& stack, const SeriesReference& ref, int32_t storageType,
                 std::unique_ptr<float[]>& voxels, SeriesPlacement& out) {
    const std::vector<const SlicePose*>& sorted = stack.sorted;
    const std::vector<double>& keys = stack.keys;
    const uint32_t X = ref.columns, Y = ref.rows;
    const uint32_t Z = static_cast<uint32_t>(sorted.size());
    const double xSpacing = ref.columnSpacing;
    const double ySpacing = ref.rowSpacing;
    float3 spacing{ref.columnSpacing, ref.rowSpacing, ref.thickness};
    StackFrame frame;
    const bool measured = Z >= 2 && measureStack(sorted, stack.orientation, frame);
    StackDeviation deviation;
    bool fromKeys = false;
    if (measured) {
        deviation = measureDeviation(frame, xSpacing, ySpacing);
        spacing.z = static_cast<float>(deviation.planeSpacing);
    } else if (Z >= 3 || (Z == 2 && !(spacing.z > 0.0f))) {
        const float dz = static_cast<float>(std::fabs(keys.back() - keys.front()) / (Z - 1));
        if (dz > 0.0f) {
            spacing.z = dz;
            fromKeys = true;
        }
    }
    const bool anyPosition = std::any_of(sorted.begin(), sorted.end(), [](const SlicePose* p) {
        return p->position.size() >= 3;
    });
    if (Z >= 2 && !measured && anyPosition) MV_LOG_WARNING(unmeasuredMessage(stack, frame, fromKeys));
    if (!stack.otherThickness.empty()) {
        if (measured) {
            MV_LOG_WARNING("The slice thickness of the image sequence is inconsistent in " +
                           std::to_string(stack.otherThickness.size()) + " of its " + std::to_string(stack.fileCount) +
                           " files; the slices are placed where their positions put them.");
        } else {
            for (const std::string* file : stack.otherThickness) {
                MV_LOG_ERROR("The slice spacing of the image sequence is inconsistent in File [" + *file + "].");
            }
        }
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
    out.Z = Z;
    out.spacing = spacing;
    out.hasGeometry = stackAxes(sorted, stack.orientation, out.axes.x, out.axes.y, out.axes.z);
    if (out.hasGeometry) std::copy_n(sorted.front()->position.begin(), 3, out.origin);
    if (!measured || !deviation.resample) return true;

    reportLoadStep("Resampling " + std::to_string(Z) + " slices onto " + std::to_string(deviation.planes) + " planes");
    const StackGrid grid = gridForStack(frame, deviation, X, Y, xSpacing, ySpacing);
    std::unique_ptr<float[]> placed = allocateVoxels<float>(size_t{grid.X} * grid.Y * deviation.planes);
    if (!placed) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    const float padding = paddingValue(*stack.reference, *stack.rescale, storageType, voxels.get(), size_t{X} * Y * Z);
    resampleStack(voxels.get(), X, Y, Z, frame, deviation, grid, xSpacing, ySpacing, padding, placed.get());
    voxels = std::move(placed);
    out.X = grid.X;
    out.Y = grid.Y;
    out.Z = deviation.planes;
    // The first slice's pixel (0, 0) is now grid pixel (left, top): the grid's
    // origin moves back by as much, and the head stays where it is.
    for (int i = 0; i < 3; ++i) {
        out.origin[i] -= grid.left * xSpacing * frame.row[i] + grid.top * ySpacing * frame.column[i];
    }
    std::string line = "Slices placed where they lie: the series deviated from even, untilted slices by up to " +
                       formatFixed(deviation.largest, 2) + " mm (tilt " + formatFixed(deviation.tilt, 2) +
                       " degrees); resampled from " + std::to_string(Z) + " slices onto " +
                       std::to_string(deviation.planes) + " slices " + formatFixed(deviation.planeSpacing, 2) +
                       " mm apart along the slice normal";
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
    reportLoadStep(dicomHeaderStep(files.size()));
    SeriesRead read;
    const SeriesLog log;
    if (!readSeries(files, read, log)) return false;
    const SeriesReference& ref = read.ref;
    const std::vector<size_t>& accepted = read.accepted;
    const std::vector<SeriesSlice>& slices = read.slices;
    const std::vector<size_t>& order = read.order;

    MV_LOG_INFO("Loading Dicoms - Loading images' data");
    reportLoadStep("Decoding " + std::to_string(slices.size()) + (slices.size() == 1 ? " slice" : " slices"));
    const uint32_t X = ref.columns;
    const uint32_t Y = ref.rows;
    const size_t sliceVoxels = size_t{X} * Y;
    std::unique_ptr<float[]> voxels = allocateVoxels<float>(sliceVoxels * slices.size());
    if (!voxels) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    // Where each accepted file's frames go: slice d of the stack for the slice
    // that order[d] names.
    std::vector<size_t> acceptedIndex(read.files.size(), 0);
    for (size_t a = 0; a < accepted.size(); ++a) acceptedIndex[accepted[a]] = a;
    std::vector<std::vector<float*>> targets(accepted.size());
    for (size_t a = 0; a < accepted.size(); ++a) targets[a].resize(read.files[accepted[a]].header.frames);
    for (size_t d = 0; d < order.size(); ++d) {
        const SeriesSlice& slice = slices[order[d]];
        targets[acceptedIndex[slice.file]][slice.frame] = voxels.get() + sliceVoxels * d;
    }
    prepareAllocatorForImageDecoding();
    std::vector<FileDecode> decodes(accepted.size());
    const int64_t fileCount = static_cast<int64_t>(accepted.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t a = 0; a < fileCount; ++a) {
        decodeFile(files[accepted[size_t(a)]], ref, targets[size_t(a)], sliceVoxels, decodes[size_t(a)]);
    }
    bool outOfMemory = false;
    for (size_t a = 0; a < accepted.size(); ++a) {
        const std::string message = decodeMessage(files[accepted[a]], decodes[a]);
        if (!message.empty()) MV_LOG_ERROR(message);
        outOfMemory = outOfMemory || decodes[a].status == FileDecode::Status::OutOfMemory;
    }
    if (outOfMemory) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    const auto decoded = [&](size_t a) { return decodes[a].status == FileDecode::Status::Done; };
    // The series' slope and intercept are those of its first decoded image;
    // another slope or intercept is reported, and each slice keeps its own.
    const auto firstDecoded = std::find_if(accepted.begin(), accepted.end(),
                                           [&](size_t i) { return decoded(acceptedIndex[i]); });
    if (firstDecoded == accepted.end()) {
        MV_LOG_ERROR("No suitable DCM images to load");
        return false;
    }
    const FileDecode& rescale = decodes[acceptedIndex[*firstDecoded]];
    DecodedStack stack;
    stack.reference = &read.files[*firstDecoded].header;
    stack.rescale = &rescale;
    stack.keySource = read.keySource;
    stack.orientation = read.orientation;
    for (size_t a = 0; a < accepted.size(); ++a) {
        if (!decoded(a)) continue;
        ++stack.fileCount;
        if (read.files[accepted[a]].thicknessDiffers) stack.otherThickness.push_back(&files[accepted[a]]);
        if (&decodes[a] == &rescale) continue;
        if (decodes[a].slope != rescale.slope) MV_LOG_WARNING("The slop of the image sequence is inconsistent");
        if (decodes[a].intercept != rescale.intercept) {
            MV_LOG_WARNING("The intercept of the image sequence is inconsistent");
        }
    }

    MV_LOG_INFO("Loading Dicoms - sort and convert to Float format");
    // Slices whose file failed to decode leave the volume; the rest close up.
    size_t kept = 0;
    for (size_t d = 0; d < order.size(); ++d) {
        const SeriesSlice& slice = slices[order[d]];
        if (!decoded(acceptedIndex[slice.file])) continue;
        if (kept != d) {
            std::memmove(voxels.get() + sliceVoxels * kept, voxels.get() + sliceVoxels * d, sliceVoxels * sizeof(float));
        }
        stack.sorted.push_back(slice.pose);
        stack.keys.push_back(read.keys[order[d]]);
        stack.files.push_back(&files[slice.file]);
        ++kept;
    }
    SeriesPlacement placement;
    if (!placeSeries(stack, ref, ref.storageType, voxels, placement)) return false;

    // Only a complete load replaces what the object held.
    ReleaseData();
    m_StorageType = ref.storageType;
    m_Resolution = uint3{placement.X, placement.Y, placement.Z};
    m_Spacing = placement.spacing;
    m_RescaleSlope = rescale.usedSlope();
    m_RescaleIntercept = rescale.intercept;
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
    listDicomFiles(folder, files);
    if (files.empty()) {
        MV_LOG_ERROR("No dcm files found");
        return false;
    }
    return volume.ReadDicomSeries(files);
}

float3 usableSpacing(const float3& s) {
    return (s.x > 0.0f && s.y > 0.0f && s.z > 0.0f) ? s : float3{0.5f, 0.5f, 0.5f};
}

// Whether a file name ends in ".dcm", in any letter case.
bool hasDicomSuffix(const std::string& name) {
    static const char kSuffix[] = ".dcm";
    const size_t n = sizeof(kSuffix) - 1;
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != kSuffix[i]) return false;
    }
    return true;
}

}  // namespace

void listDicomFiles(const std::string& folder, std::vector<std::string>& files) {
    std::vector<std::string> all;
    ListFilesWithSuffix(folder, all, "", 0);
    for (std::string& file : all) {
        if (hasDicomSuffix(GetFileName(file))) files.push_back(std::move(file));
    }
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
