/*
 * Asks the series reader what a folder's headers yield before any load: the slice count and the
 * patient axes. Both entry points list the folder, call readSeries and pass the poses of the kept
 * slices to stackAxes. They differ only in their SeriesLog: findDicomSeries holds the reader's
 * lines and writes them only on refusal, while readDicomSeriesAxes stays quiet.
 */
#include "MorvaneAlgorithm/Volume/DicomSeriesCount.h"

#include <vector>

#include "MorvaneAlgorithm/Utility/LoadProgress.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/DicomSeries.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/LoadVolume";

// Plural by a bare trailing "s": counted(1, "slice") gives "1 slice" and counted(3, "slice") gives
// "3 slices".
std::string counted(size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

bool axesOf(const SeriesRead& read, PatientAxes& axes) {
    std::vector<const SlicePose*> sorted;
    // Poses are taken in read.order, so stackAxes sees the slices as the reader sorted them, not
    // in file order.
    for (size_t k : read.order) sorted.push_back(read.slices[k].pose);
    return stackAxes(sorted, read.orientation, axes.x, axes.y, axes.z);
}

}  // namespace

bool findDicomSeries(const std::string& folder, DicomFolderSeries& series) {
    // Reset first, so a refused folder leaves zero slices and no axes.
    series = DicomFolderSeries{};
    std::vector<std::string> files;
    listDicomFiles(folder, files);
    if (files.empty()) {
        MV_LOG_ERROR("No dcm files found");
        return false;
    }
    reportLoadStep(dicomHeaderStep(files.size()));
    // The reader's lines are held: a series found is read again by the load,
    // which writes the same lines; a folder refused is said why in them.
    SeriesLog log;
    log.hold = true;
    SeriesRead read;
    if (readSeries(files, read, log)) {
        series.slices = read.order.size();
        series.hasAxes = axesOf(read, series.axes);
        return true;
    }
    log.writeHeld();
    return false;
}

bool readDicomSeriesAxes(const std::string& folder, PatientAxes& axes) {
    std::vector<std::string> files;
    listDicomFiles(folder, files);
    SeriesLog quiet;
    quiet.quiet = true;
    SeriesRead read;
    return readSeries(files, read, quiet) && axesOf(read, axes);
}

std::string dicomHeaderStep(size_t files) { return "Reading the headers of " + counted(files, "DICOM file"); }

std::string slicesFoundAndNeeded(size_t found, size_t needed) {
    return counted(found, "slice") + " found, at least " + std::to_string(needed) + " needed";
}

}  // namespace MorvaneAlgorithm
