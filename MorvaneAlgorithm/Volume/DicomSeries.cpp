#include "MorvaneAlgorithm/Volume/DicomSeries.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <new>
#include <numeric>

#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneAlgorithm/Volume/DicomFileCheck.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeStorageType.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/LoadVolume";

// ---- Header elements ----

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

// The data set of item `index` (from 0) of sequence `tag` in `ds`; null when
// there is none.
const gdcm::DataSet* itemOf(const gdcm::DataSet& ds, const gdcm::Tag& tag, size_t index) {
    if (!ds.FindDataElement(tag)) return nullptr;
    const gdcm::DataElement& de = ds.GetDataElement(tag);
    if (de.IsEmpty()) return nullptr;
    const auto* items = dynamic_cast<const gdcm::SequenceOfItems*>(&de.GetValue());
    if (items == nullptr || index >= items->GetNumberOfItems()) return nullptr;
    return &items->GetItem(index + 1).GetNestedDataSet();
}

// The first item of sequence `inner` within `group` (a functional group item):
// the macro that holds one kind of value.
const gdcm::DataSet* macroOf(const gdcm::DataSet* group, const gdcm::Tag& inner) {
    return group == nullptr ? nullptr : itemOf(*group, inner, 0);
}

// Where the frames of a file lie. A multi-frame image gives them in its
// functional groups: Plane Orientation (0020,9116) and Pixel Measures
// (0028,9110) shared by all frames or given per frame, Plane Position
// (0020,9113) per frame. Values the file gives at the top level stand.
void readFrames(const gdcm::DataSet& ds, DicomHeader& h) {
    const gdcm::Tag shared(0x5200, 0x9229), perFrame(0x5200, 0x9230);
    const gdcm::Tag planeOrientation(0x0020, 0x9116), planePosition(0x0020, 0x9113), pixelMeasures(0x0028, 0x9110);
    const gdcm::Tag orientationTag(0x0020, 0x0037), positionTag(0x0020, 0x0032);
    const gdcm::DataSet* sharedGroup = itemOf(ds, shared, 0);
    const gdcm::DataSet* firstFrame = itemOf(ds, perFrame, 0);
    // Values common to every frame: from the top level, else the shared group,
    // else the first frame's group.
    const auto common = [&](const gdcm::Tag& macro, const gdcm::Tag& tag) {
        for (const gdcm::DataSet* group : {sharedGroup, firstFrame}) {
            if (const gdcm::DataSet* values = macroOf(group, macro)) {
                std::vector<double> found = readDecimals(*values, tag);
                if (!found.empty()) return found;
            }
        }
        return std::vector<double>{};
    };
    if (h.pose.orientation.size() < 6) h.pose.orientation = common(planeOrientation, orientationTag);
    if (h.rowSpacing == 0.0f && h.columnSpacing == 0.0f) {
        const std::vector<double> spacing = common(pixelMeasures, gdcm::Tag(0x0028, 0x0030));
        if (!spacing.empty()) {
            h.rowSpacing = static_cast<float>(spacing[0]);
            h.columnSpacing = static_cast<float>(spacing.size() > 1 ? spacing[1] : spacing[0]);
        }
    }
    if (h.thickness == 0.0f) {
        const std::vector<double> thickness = common(pixelMeasures, gdcm::Tag(0x0018, 0x0050));
        if (!thickness.empty()) h.thickness = static_cast<float>(thickness[0]);
    }
    if (h.frames == 1) {
        if (h.pose.position.size() < 3) {
            if (const gdcm::DataSet* position = macroOf(firstFrame, planePosition)) {
                h.pose.position = readDecimals(*position, positionTag);
            }
        }
        return;
    }
    // Each frame: its own orientation where its group gives one, and its own
    // position. The file's Image Position (Patient) and Slice Location are
    // those of one frame, not of the others: frames without a position of
    // their own have none.
    h.framePoses.assign(h.frames, SlicePose{h.pose.orientation, {}});
    for (uint32_t f = 0; f < h.frames; ++f) {
        const gdcm::DataSet* group = itemOf(ds, perFrame, f);
        if (const gdcm::DataSet* position = macroOf(group, planePosition)) {
            h.framePoses[f].position = readDecimals(*position, positionTag);
        }
        if (const gdcm::DataSet* orientation = macroOf(group, planeOrientation)) {
            std::vector<double> own = readDecimals(*orientation, orientationTag);
            if (own.size() >= 6) h.framePoses[f].orientation = std::move(own);
        }
    }
}

// The pixel module of an image: its pixel type and its frames. False, with the
// reason, for values the library or the reader must not be given: a pixel
// description the library's pixel format asserts on (it aborts the process, or
// throws where it is built without assertions), or more frames than the file's
// bytes can hold (each frame's records would be allocated before any pixel is
// read). Only files with pixel data come here: a report may carry any of these
// elements with any value.
bool readPixelModule(const gdcm::DataSet& ds, const DicomHeaderLayout& layout, DicomHeader& h, std::string& problem) {
    const uint16_t samples = std::max<uint16_t>(1, readUS(ds, gdcm::Tag(0x0028, 0x0002)));
    const uint16_t bitsStored = readUS(ds, gdcm::Tag(0x0028, 0x0101));
    const uint16_t highBit = readUS(ds, gdcm::Tag(0x0028, 0x0102));
    const uint16_t representation = readUS(ds, gdcm::Tag(0x0028, 0x0103));
    std::string why;
    if (!pixelFormatFits(samples, h.bitsAllocated, bitsStored, highBit, representation, why)) {
        problem = "its image " + why;
        return false;
    }
    // The pixel type as the image reader derives it from the pixel module.
    const gdcm::PixelFormat format(samples, h.bitsAllocated, bitsStored, highBit, representation);
    h.storageType = storageTypeOf(format.GetScalarType());
    // The structure check has made sure that a given number is 1 to kMaxDicomFrames.
    std::string text = readText(ds, gdcm::Tag(0x0028, 0x0008));
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    uint32_t frames = 1;
    if (std::from_chars(text.data(), text.data() + text.size(), frames).ec != std::errc() || frames == 0) frames = 1;
    // Native frames lie one after the other in the pixel data; each compressed
    // frame takes at least one fragment, of an 8-byte item header at least.
    const uint64_t frameBits = std::max<uint64_t>(1, uint64_t{h.rows} * h.columns * samples * h.bitsAllocated);
    const uint64_t room = layout.encapsulated ? layout.dataBytes / 8 : layout.dataBytes * 8 / frameBits;
    if (frames > 1 && frames > room) {
        problem = "its image declares " + std::to_string(frames) + " frames, more than its " +
                  std::to_string(layout.dataBytes) + " bytes can hold";
        return false;
    }
    h.frames = frames;
    return true;
}

// The header elements of a file; of an image also its pixel module and where its
// frames lie. False, with the reason, when its pixel module cannot be read.
bool readHeader(const gdcm::DataSet& ds, const DicomHeaderLayout& layout, DicomHeader& h, std::string& problem) {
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
    if (!layout.hasPixelData) return true;
    const gdcm::Tag padding(0x0028, 0x0120);
    if (ds.FindDataElement(padding)) {
        const gdcm::ByteValue* bv = ds.GetDataElement(padding).GetByteValue();
        h.hasPadding = bv != nullptr && bv->GetPointer() != nullptr && bv->GetLength() >= 2;
        h.paddingBits = h.hasPadding ? readUS(ds, padding) : 0;
    }
    if (!readPixelModule(ds, layout, h, problem)) return false;
    h.encapsulated = layout.encapsulated;
    h.pixelDataBytes = layout.pixelDataBytes;
    readFrames(ds, h);
    return true;
}

// The header pass for one file: read it up to its pixel data, check and parse
// it. Nothing it throws leaves it (it runs in a parallel loop): the file is
// then left out as unreadable, with the reason; only running out of memory is
// the series' failure.
void readSeriesFile(const std::string& path, SeriesFile& file) {
    try {
        std::vector<char> bytes;
        DicomHeaderLayout layout;
        if (!readCheckedDicomHeader(path, bytes, layout, file.problem)) {
            file.kind = layout.notDicom ? SeriesFile::Kind::NotDicom : SeriesFile::Kind::Unreadable;
            return;
        }
        probeDicomRead(path, DicomFileRead::Header);
        MemoryInputStream stream(bytes.data(), bytes.size());
        gdcm::Reader reader;
        reader.SetStream(stream);
        if (!reader.Read() || !readHeader(reader.GetFile().GetDataSet(), layout, file.header, file.problem)) {
            file.kind = SeriesFile::Kind::Unreadable;
            return;
        }
        file.kind = layout.hasPixelData ? SeriesFile::Kind::Image : SeriesFile::Kind::NoImage;
    } catch (const std::bad_alloc&) {
        file.outOfMemory = true;
    } catch (...) {
        file.kind = SeriesFile::Kind::Unreadable;
        file.problem = "reading its header failed: " + thrownReason();
    }
}

// ---- The one series of the folder ----

// A group of files whose keys are alike, and how many images they hold (a file
// of several frames counts each).
struct FileGroup {
    std::vector<SeriesFile*> files;
    uint64_t images = 0;
};

// `files` grouped, each with the first earlier file whose key `same` calls
// alike (groups in the order of their first file).
template <class KeyOf, class Same>
std::vector<FileGroup> groupsOf(const std::vector<SeriesFile*>& files, KeyOf keyOf, Same same) {
    std::vector<FileGroup> groups;
    for (SeriesFile* f : files) {
        const auto it = std::find_if(groups.begin(), groups.end(),
                                     [&](const FileGroup& g) { return same(keyOf(*g.files.front()), keyOf(*f)); });
        FileGroup& group = it == groups.end() ? groups.emplace_back() : *it;
        group.files.push_back(f);
        group.images += f->header.frames;
    }
    return groups;
}

// The group of most images; on a tie, the earlier one. `groups` is not empty.
const FileGroup& largestGroup(const std::vector<FileGroup>& groups) {
    return *std::max_element(groups.begin(), groups.end(),
                             [](const FileGroup& a, const FileGroup& b) { return a.images < b.images; });
}

// Orientations this close are one: the same direction cosines as a scanner
// writes them for every slice of a series, give or take their last digit.
constexpr double kSameOrientationDegrees = 0.01;

// Chooses the series that the image files are read as, marks the others left
// out and returns the series' orientation: localizers are left out (unless every
// image is one); then images of another Series Instance UID than the one most
// images carry (on a tie, the one whose first file comes first in the list).
// Of the rest, those whose orientations lie within kSamePlaneDegrees of the
// first file of their group are one plane; the plane of most images (ties
// likewise) is the series'. Its orientation is the one most of its images share
// (a slice written a little off, wherever it sorts, is not the series' frame),
// and where the images lie in several planes, those farther than
// kSamePlaneDegrees from it are left out. Images without a usable orientation
// stay. Some image always stays; a folder of one series loses nothing. The
// orientation is empty when no image gives a usable one.
std::vector<double> chooseSeries(std::vector<SeriesFile>& files) {
    std::vector<SeriesFile*> candidates;
    for (SeriesFile& f : files) {
        if (f.kind == SeriesFile::Kind::Image) candidates.push_back(&f);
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

    // The series most images belong to.
    const auto uidOf = [](const SeriesFile& f) -> const std::string& { return f.header.seriesUid; };
    const std::vector<FileGroup> series = groupsOf(candidates, uidOf, std::equal_to<std::string>());
    if (series.size() > 1) {
        const std::string chosen = uidOf(*largestGroup(series).files.front());
        leaveOut(SeriesFile::LeftOut::OtherSeries, [&](const SeriesFile& f) { return uidOf(f) != chosen; });
    }

    // The plane most of the rest lie in, and the orientation most of its images
    // share; files without a usable orientation join no group.
    const auto planeOf = [](const SeriesFile& f) -> const std::vector<double>& { return f.header.pose.orientation; };
    std::vector<SeriesFile*> oriented;
    for (SeriesFile* f : candidates) {
        if (orientationAngle(planeOf(*f), planeOf(*f)) >= 0.0) oriented.push_back(f);
    }
    if (oriented.empty()) return {};
    const auto within = [](double degrees) {
        return [degrees](const std::vector<double>& a, const std::vector<double>& b) {
            return orientationAngle(a, b) <= degrees;
        };
    };
    const std::vector<FileGroup> planes = groupsOf(oriented, planeOf, within(kSamePlaneDegrees));
    const FileGroup& plane = largestGroup(planes);
    const std::vector<double> chosen =
        planeOf(*largestGroup(groupsOf(plane.files, planeOf, within(kSameOrientationDegrees))).files.front());
    if (planes.size() > 1) {
        for (SeriesFile* f : oriented) f->orientationAngle = orientationAngle(chosen, planeOf(*f));
        leaveOut(SeriesFile::LeftOut::OtherOrientation,
                 [&](const SeriesFile& f) { return f.orientationAngle > kSamePlaneDegrees; });
    }
    return chosen;
}

// The line that says why a file is not part of the series loaded; empty for a
// file that stays in the choice (it may still fail a check).
std::string leftOutMessage(const std::string& path, const SeriesFile& file) {
    const std::string named = ": File [" + path + "].";
    switch (file.kind) {
        case SeriesFile::Kind::NotDicom: return "Not a DICOM file, left out" + named;
        case SeriesFile::Kind::NoImage:
            return "DICOM file without an image (no Pixel Data, such as a report) left out" + named;
        case SeriesFile::Kind::Unreadable:
        case SeriesFile::Kind::Image: break;
    }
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

// "1 file is ..." / "3 files are ...": a count with its noun and verb.
std::string counted(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Why a list holds no image to load: how many of its files are not DICOM,
// cannot be read or hold no image.
std::string nothingToLoad(const std::vector<SeriesFile>& files) {
    size_t notDicom = 0, unreadable = 0, noImage = 0;
    for (const SeriesFile& f : files) {
        notDicom += f.kind == SeriesFile::Kind::NotDicom;
        unreadable += f.kind == SeriesFile::Kind::Unreadable;
        noImage += f.kind == SeriesFile::Kind::NoImage;
    }
    const std::string head = "No DICOM image to load: ";
    const size_t n = files.size();
    if (n == 1) {
        return head + "the file " +
               (notDicom ? "is not a DICOM file." : unreadable ? "cannot be read." : "holds no image.");
    }
    if (notDicom == n) return head + "none of the " + std::to_string(n) + " files is a DICOM file.";
    if (unreadable == n) return head + "none of the " + std::to_string(n) + " files can be read.";
    if (noImage == n) return head + "none of the " + std::to_string(n) + " files holds an image.";
    std::vector<std::string> parts;
    if (notDicom) parts.push_back(counted(notDicom, "is not a DICOM file", "are not DICOM files"));
    if (unreadable) parts.push_back(counted(unreadable, "cannot be read", "cannot be read"));
    if (noImage) parts.push_back(counted(noImage, "holds no image", "hold no image"));
    std::string text = head + "of the " + std::to_string(n) + " files, " + parts[0];
    for (size_t i = 1; i < parts.size(); ++i) text += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text + ".";
}

// Checks one image against the series (in list order, on the calling thread).
// A file that fails a check is left out with a message naming it; an
// inconsistent pixel spacing is only reported, and an inconsistent slice
// thickness is noted for the placement to report.
void checkSeriesFile(const std::string& path, const SeriesReference& ref, SeriesFile& file, const SeriesLog& log) {
    const DicomHeader& h = file.header;
    if (h.rows != ref.rows) {
        log.error("The height of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (h.columns != ref.columns) {
        log.error("The width of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    file.thicknessDiffers = h.thickness != ref.thickness;
    if (h.rowSpacing != ref.rowSpacing || h.columnSpacing != ref.columnSpacing) {
        log.error("The pixel spacing of the image sequence is inconsistent in File [" + path + "].");
    }
    if (h.bitsAllocated != ref.bitsAllocated) {
        log.error("The bits perPixel of the image sequence is inconsistent in File [" + path + "].");
        return;
    }
    if (h.storageType < 0) log.error("Unknown pixel data type in File [" + path + "].");
    if (h.storageType != ref.storageType) {
        log.error("The value representation is inconsistent in File [" + path + "].");
        return;
    }
    // Native pixel data shorter than its frames would be copied only in part
    // (the rest undefined): refuse it. Compressed frames are measured when
    // they are decoded.
    if (!h.encapsulated && h.pixelDataBytes < uint64_t{h.frames} * ref.sliceBytes) {
        log.error("The image data is shorter than its rows and columns require in File [" + path + "].");
        return;
    }
    file.accepted = true;
}

// What the series takes from its first image; false after the message that
// says why it cannot be read.
bool checkReference(const SeriesFile& first, SeriesReference& ref, const SeriesLog& log) {
    log.info("Checking information of Dicoms");
    const DicomHeader& h = first.header;
    if (h.columns == 0 || h.rows == 0) {
        log.error("The width or height of the image cannot be 0.");
        return false;
    }
    if (h.storageType < 0) log.error("Unknown image format.");
    const unsigned bytes = storageTypeSize(h.storageType);
    if (bytes == 0 || h.bitsAllocated != bytes * 8) {
        log.error("The image data format is inconsistent with the number of digits.");
        return false;
    }
    ref = SeriesReference{h.rows,          h.columns,          h.bitsAllocated, h.thickness,
                          h.rowSpacing,    h.columnSpacing,    h.storageType,   size_t{h.columns} * h.rows * bytes};
    return true;
}

// ---- Slice order ----

// The slices of the accepted files: a file of one frame is one slice at its
// pose and Slice Location; a file of several gives each frame at its own pose.
std::vector<SeriesSlice> slicesOf(const std::vector<SeriesFile>& files, const std::vector<size_t>& accepted) {
    std::vector<SeriesSlice> slices;
    for (size_t i : accepted) {
        const DicomHeader& h = files[i].header;
        if (h.frames == 1) {
            slices.push_back(SeriesSlice{i, 0, &h.pose, h.hasLocation, h.location});
            continue;
        }
        for (uint32_t f = 0; f < h.frames; ++f) slices.push_back(SeriesSlice{i, f, &h.framePoses[f], false, 0.0});
    }
    return slices;
}

// Sort keys of the slices: Slice Location when every slice has one; otherwise
// the position along the normal of the series' orientation when every slice has
// a position and the series an orientation; otherwise all equal (list order,
// which the log says in a warning).
std::vector<double> sliceKeys(const std::vector<SeriesSlice>& slices, const std::vector<double>& orientation,
                              KeySource& source, const SeriesLog& log) {
    std::vector<double> keys(slices.size(), 0.0);
    const bool allLocated =
        std::all_of(slices.begin(), slices.end(), [](const SeriesSlice& s) { return s.hasLocation; });
    if (allLocated) {
        for (size_t i = 0; i < slices.size(); ++i) keys[i] = slices[i].location;
        source = KeySource::Location;
        return keys;
    }
    double n[3];
    const bool allPositioned = std::all_of(slices.begin(), slices.end(),
                                           [](const SeriesSlice& s) { return s.pose->position.size() >= 3; });
    if (allPositioned && sliceNormal(orientation, n)) {
        for (size_t i = 0; i < slices.size(); ++i) keys[i] = dot3(slices[i].pose->position.data(), n);
        source = KeySource::Position;
        return keys;
    }
    source = KeySource::ListOrder;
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

}  // namespace

void SeriesLog::error(const std::string& message) const {
    if (quiet) return;
    if (hold) {
        held.push_back({Level::Error, message});
    } else {
        MV_LOG_ERROR(message);
    }
}
void SeriesLog::warning(const std::string& message) const {
    if (quiet) return;
    if (hold) {
        held.push_back({Level::Warning, message});
    } else {
        MV_LOG_WARNING(message);
    }
}
void SeriesLog::info(const std::string& message) const {
    if (quiet) return;
    if (hold) {
        held.push_back({Level::Info, message});
    } else {
        MV_LOG_INFO(message);
    }
}

void SeriesLog::writeHeld() {
    hold = false;
    const std::vector<Line> lines = std::move(held);
    held.clear();
    for (const Line& line : lines) {
        switch (line.level) {
            case Level::Error: error(line.text); break;
            case Level::Warning: warning(line.text); break;
            case Level::Info: info(line.text); break;
        }
    }
}

namespace {
std::atomic<DicomReadProbe> g_ReadProbe{nullptr};
}  // namespace

void setDicomReadProbe(DicomReadProbe probe) { g_ReadProbe.store(probe); }

void probeDicomRead(const std::string& path, DicomFileRead read) {
    if (const DicomReadProbe probe = g_ReadProbe.load()) probe(path, read);
}

std::string thrownReason() {
    std::string text;
    try {
        throw;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (const std::string& thrown) {
        text = thrown;
    } catch (const char* thrown) {
        if (thrown != nullptr) text = thrown;
    } catch (...) {
    }
    // One line: runs of white space (the library's assertion texts end in blank
    // lines) become one space.
    std::string line;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line.empty() ? "an exception without a message" : line;
}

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

std::string unreadableFile(const std::string& path, const std::string& problem) {
    std::string text = "Cannot read dicom File [" + path + "].";
    if (!problem.empty()) text += " The file is refused: " + problem + ".";
    return text;
}

bool readSeries(const std::vector<std::string>& paths, SeriesRead& read, const SeriesLog& log) {
    log.info("Loading Dicoms - Determine the overall information");
    if (paths.empty()) {
        log.error("The first image was read incorrectly and the overall information cannot be determined.");
        return false;
    }
    read.files.resize(paths.size());
    const int64_t fileCount = static_cast<int64_t>(paths.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t i = 0; i < fileCount; ++i) readSeriesFile(paths[size_t(i)], read.files[size_t(i)]);
    std::vector<SeriesFile>& files = read.files;
    if (std::any_of(files.begin(), files.end(), [](const SeriesFile& f) { return f.outOfMemory; })) {
        log.error("Unable to request sufficient amount of memory!");
        return false;
    }

    read.orientation = chooseSeries(files);
    const auto first = std::find_if(files.begin(), files.end(), [](const SeriesFile& f) {
        return f.kind == SeriesFile::Kind::Image && f.leftOut == SeriesFile::LeftOut::No;
    });
    if (first == files.end()) {
        // Nothing but files that are no image: each says why, then the sum.
        for (size_t i = 0; i < paths.size(); ++i) {
            if (files[i].kind == SeriesFile::Kind::Unreadable) {
                log.error(unreadableFile(paths[i], files[i].problem));
            } else {
                log.warning(leftOutMessage(paths[i], files[i]));
            }
        }
        log.error(nothingToLoad(files));
        return false;
    }
    read.reference = static_cast<size_t>(first - files.begin());
    if (!checkReference(*first, read.ref, log)) return false;

    log.info("Loading Dicoms - Counting the number of legitimate images");
    for (size_t i = 0; i < paths.size(); ++i) {
        if (files[i].kind == SeriesFile::Kind::Unreadable) {
            log.error(unreadableFile(paths[i], files[i].problem));
            continue;
        }
        const std::string leftOut = leftOutMessage(paths[i], files[i]);
        if (!leftOut.empty()) {
            log.warning(leftOut);
            continue;
        }
        checkSeriesFile(paths[i], read.ref, files[i], log);
        if (files[i].accepted) read.accepted.push_back(i);
    }
    if (read.accepted.empty()) {
        log.error("No suitable DCM images to load");
        return false;
    }
    read.slices = slicesOf(files, read.accepted);
    read.keys = sliceKeys(read.slices, read.orientation, read.keySource, log);
    read.order = sliceOrder(read.keys);
    return true;
}

}  // namespace MorvaneAlgorithm
