#pragma once
// What the series reader finds in a folder from the headers alone (no pixel is
// read): how many slices a load would keep and the patient axes they give. The
// DICOM quick start checks and places its folder with it, and a folder dropped
// on the view is checked with it, before either hands the folder to the load.
// The reader decides, so a folder of one multi-frame file counts its frames, and
// a folder the reader cannot load is refused with the reader's own lines.
#include <cstddef>
#include <string>

#include "MorvaneAlgorithm/Volume/PatientOrientation.h"

namespace MorvaneAlgorithm {

// The series of a folder, as its headers give it.
struct DicomFolderSeries {
    size_t slices = 0;     // the slices a load keeps (a file of several frames gives one per frame)
    bool hasAxes = false;  // the slices' orientation and positions give `axes`
    PatientAxes axes{};    // as readDicomSeriesAxes gives them
};

// Lists the ".dcm" files of `folder` as the load does and reads their headers
// once. True with `series` (at least 1 slice) when the reader finds a series;
// false when it finds nothing to load, after the lines that say why ("No dcm
// files found", or the series reader's own). Reports its step (LoadProgress.h).
bool findDicomSeries(const std::string& folder, DicomFolderSeries& series);

// The load step of reading the headers of `files` DICOM files, as a user sees it.
std::string dicomHeaderStep(size_t files);

// "1 slice found, at least 3 needed": the part of a too-few message that says
// how many slices a folder has and how many it needs.
std::string slicesFoundAndNeeded(size_t found, size_t needed);

}  // namespace MorvaneAlgorithm
