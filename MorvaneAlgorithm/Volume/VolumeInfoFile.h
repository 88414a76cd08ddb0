#pragma once
// Reader of the scene's volume description file (".info"): a short text of
// whitespace-separated tags that names a raw intensity file, an optional raw
// mask file, their element types and interpolation, the resolution and the
// voxel spacing. Log lines name "MorvaneAlgorithm/Volume/Volume".
//
// Tags (any case, any order; a later value replaces an earlier one):
//   resolution X Y Z            spacing x y z
//   data | intensity <name>     dataformat | intensityformat <DataFormat name>
//   dataInterpolation | intensityInterpolation <Nearest|TriLinear>
//   mask <name>                 maskformat <DataFormat name>
//   maskInterpolation <Nearest|TriLinear>
// A file name is the rest of its line after one separator, so it may hold
// blanks; it is always taken relative to the folder of the description.
#include <iosfwd>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Volume/VolumeFile.h"

namespace MorvaneAlgorithm {

// Appends an Intensity entry (when both a data name and a data format were
// given) and a Mask1 entry (likewise for the mask) to `files`, validates every
// entry of `files`, and writes the spacing ((0.5, 0.5, 0.5) with a warning when
// an element is not positive). False after any fault, including an unknown tag
// (the entries are still built then); entries appended before a fault stay, and
// `spacing` is written only when the entries were built and validated.
bool readVolumeInfoFile(const std::string& path, std::vector<VolumeFile>& files, float3& spacing);

// Shared by the readers of both ".info" dialects (this one and the volume tool's).
// A tag matches without regard to case.
bool isInfoTag(const std::string& token, const char* tag);
// The rest of the current line without its first character (the separator after
// the tag) and without the carriage return of a CR LF line end; further blanks
// belong to the name.
std::string readInfoRestOfLine(std::istream& in);

}  // namespace MorvaneAlgorithm
