#pragma once
// How many slices the series reader would load from a folder, found from the
// headers alone (no pixel is read): the check that the DICOM quick start and a
// folder dropped on the view make before they hand the folder to the load. The
// reader decides, so a folder of one multi-frame file counts its frames, and a
// folder the reader cannot load is refused with the reader's own lines.
#include <cstddef>
#include <string>

namespace MorvaneAlgorithm {

// Lists the ".dcm" files of `folder` as the load does and reads their headers.
// True with `slices` (at least 1) when the reader finds a series; false when it
// finds nothing to load, after the lines that say why ("No dcm files found", or
// the series reader's own). Reports its step (LoadProgress.h).
bool countDicomSeriesSlices(const std::string& folder, size_t& slices);

// The load step of reading the headers of `files` DICOM files, as a user sees it.
std::string dicomHeaderStep(size_t files);

// "1 slice found, at least 3 needed": the part of a too-few message that says
// how many slices a folder has and how many it needs.
std::string slicesFoundAndNeeded(size_t found, size_t needed);

}  // namespace MorvaneAlgorithm
