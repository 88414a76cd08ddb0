#pragma once
// The one series a list of DICOM files is read as, found from the files'
// headers alone.
//
// Each file is read only up to its pixel data (readCheckedDicomHeader) and
// parsed by GDCM from those bytes, in parallel. Files that are no image of the
// series are left out, each with a line saying why, wherever they sort: files
// that are not DICOM, cannot be read or hold no image (a dose report beside the
// slices), localizers, images of another series than the one most images
// belong to, and images whose plane differs from the series' by more than
// kSamePlaneDegrees. The series' orientation is the one most of its images
// share, so that one image written a little off, wherever it sorts, turns
// nothing. The series' first image is the reference that the others are checked
// against (rows, columns, bits, pixel type); a file that fails a check is left
// out too. A file of several frames gives one slice per frame, as many as its
// bytes can hold. The slices are then put in order along the stack.
//
// Whatever a file's read throws (the DICOM library's assertions throw a string
// when it is built without them) stays within that file: it is left out with
// its line, and the other files are read on.
//
// The load (LoadVolumeDicom.cpp) decodes the slices found here, and the quick
// start's placement query takes their axes, so both keep exactly the same
// slices, and the query reads no pixel.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gdcmPixelFormat.h>

#include "MorvaneAlgorithm/Volume/SliceGeometry.h"

namespace MorvaneAlgorithm {

// The header elements the reader uses; 0 or empty where a file lacks them.
struct DicomHeader {
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t bitsAllocated = 0;
    int32_t storageType = -1;  // StorageType of the pixels the header describes; -1 for any other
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
    // Frames: Number of Frames, and for a file of several, where each lies
    // (its orientation, and its position where the file gives one per frame).
    uint32_t frames = 1;
    std::vector<SlicePose> framePoses;
    // The pixel data as the header declares them.
    bool encapsulated = false;
    uint64_t pixelDataBytes = 0;  // native pixel data
};

// One file of the list.
struct SeriesFile {
    enum class Kind { NotDicom, Unreadable, NoImage, Image } kind = Kind::Unreadable;
    std::string problem;  // why it is not DICOM or cannot be read (the check's or GDCM's words)
    bool outOfMemory = false;
    DicomHeader header;
    // The choice of the series and the checks against it.
    enum class LeftOut { No, Localizer, OtherSeries, OtherOrientation } leftOut = LeftOut::No;
    double orientationAngle = 0.0;  // from the series' orientation, degrees (OtherOrientation)
    bool accepted = false;
    bool thicknessDiffers = false;  // its Slice Thickness is not the reference's
};

// What every file of the series must share with the first one.
struct SeriesReference {
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t bitsAllocated = 0;
    float thickness = 0.0f;
    float rowSpacing = 0.0f;
    float columnSpacing = 0.0f;
    int32_t storageType = -1;
    size_t sliceBytes = 0;  // X·Y·bytes per voxel: one frame
};

// One slice: a frame of an accepted file.
struct SeriesSlice {
    size_t file = 0;  // list index
    uint32_t frame = 0;
    const SlicePose* pose = nullptr;
    bool hasLocation = false;  // Slice Location, which a file of one frame gives
    double location = 0.0;
};

// What the slices are ordered by.
enum class KeySource {
    Location,   // Slice Location, which every slice gives
    Position,   // the position along the series' normal
    ListOrder,  // neither: the order of the file list
};

// The files after the header pass, the choice of the series, the checks
// against its first image and the slice order.
struct SeriesRead {
    std::vector<SeriesFile> files;  // one per listed path, list order
    size_t reference = 0;           // list index of the series' first image
    SeriesReference ref;
    std::vector<size_t> accepted;       // list indices of the files that passed, list order
    std::vector<SeriesSlice> slices;    // their frames, list order, frames in file order
    std::vector<double> keys;           // sort keys of `slices`
    KeySource keySource = KeySource::ListOrder;
    std::vector<size_t> order;          // order[d]: the position in `slices` of slice d
    // The series' Image Orientation (Patient): the one most of its images share.
    // Every slice is measured in it. Empty when no image gives a usable one.
    std::vector<double> orientation;
};

// The log lines of the series. Silent where the folder is only inspected for
// its geometry (readDicomSeriesAxes), which must not repeat the load's lines;
// holding them where the caller decides after the read whether they are said
// (findDicomSeries says them only for a folder it refuses).
struct SeriesLog {
    enum class Level { Error, Warning, Info };
    struct Line {
        Level level;
        std::string text;
    };

    bool quiet = false;  // says nothing, holds nothing
    bool hold = false;   // keeps each line in `held` instead of writing it
    mutable std::vector<Line> held;

    void error(const std::string& message) const;
    void warning(const std::string& message) const;
    void info(const std::string& message) const;
    // Stops holding and writes the held lines in order, each through the
    // method of its level, as they would have been written at once.
    void writeHeld();
};

// Reads the headers of `paths` and finds their series. False after the message
// that says why nothing can be loaded.
bool readSeries(const std::vector<std::string>& paths, SeriesRead& read, const SeriesLog& log);

// The two reads of a file: its header (readSeries) and its pixels (the load's decode).
enum class DicomFileRead { Header, Decode };

// When set, called on the reading thread as each file's header is parsed and as
// each file is decoded; what it throws is taken as a fault of the DICOM library
// in that file. It lets a test make the library fail on chosen files (its
// assertions abort or throw) and see that the fault stays within them. Unset in
// the program.
using DicomReadProbe = void (*)(const std::string& path, DicomFileRead read);
void setDicomReadProbe(DicomReadProbe probe);
// Calls the probe, if one is set.
void probeDicomRead(const std::string& path, DicomFileRead read);

// The reason a file's read ended in the exception being handled (call it only
// from a catch block): the text of a standard exception or of a thrown string,
// on one line.
std::string thrownReason();

// StorageType of a GDCM scalar type; -1 for any other.
int32_t storageTypeOf(gdcm::PixelFormat::ScalarType type);

// The message of a file that cannot be read, with the reason when there is one.
std::string unreadableFile(const std::string& path, const std::string& problem);

}  // namespace MorvaneAlgorithm
