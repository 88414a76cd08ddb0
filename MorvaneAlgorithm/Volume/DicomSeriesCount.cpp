#include "MorvaneAlgorithm/Volume/DicomSeriesCount.h"

#include <vector>

#include "MorvaneAlgorithm/Utility/LoadProgress.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/DicomSeries.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/LoadVolume";

std::string counted(size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace

bool countDicomSeriesSlices(const std::string& folder, size_t& slices) {
    slices = 0;
    std::vector<std::string> files;
    listDicomFiles(folder, files);
    if (files.empty()) {
        MV_LOG_ERROR("No dcm files found");
        return false;
    }
    reportLoadStep(dicomHeaderStep(files.size()));
    // Silent, as the load that follows writes the same lines.
    SeriesLog quiet;
    quiet.quiet = true;
    SeriesRead read;
    if (readSeries(files, read, quiet)) {
        slices = read.order.size();
        return true;
    }
    // Nothing to load: the reader's lines say why, so it reads them again aloud.
    SeriesRead again;
    readSeries(files, again, SeriesLog{});
    return false;
}

std::string dicomHeaderStep(size_t files) { return "Reading the headers of " + counted(files, "DICOM file"); }

std::string slicesFoundAndNeeded(size_t found, size_t needed) {
    return counted(found, "slice") + " found, at least " + std::to_string(needed) + " needed";
}

}  // namespace MorvaneAlgorithm
