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
// blanks; it is always taken relative to the folder of the description. A rest
// of nothing but blanks names no file.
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
// (the entries are still built then; its values are skipped with it); entries
// appended before a fault stay, and `spacing` is written only when the entries
// were built and validated. A value that is not the number its tag expects ends
// the reading, with a line naming the tag, and the description is refused: no
// entry is built from what it did not say.
bool readVolumeInfoFile(const std::string& path, std::vector<VolumeFile>& files, float3& spacing);

// Shared by the readers of both ".info" dialects (this one and the volume tool's).
// A tag matches without regard to case.
bool isInfoTag(const std::string& token, const char* tag);
// The rest of the current line without its first character (the separator after
// the tag) and without the carriage return of a CR LF line end; further blanks
// belong to the name.
std::string readInfoRestOfLine(std::istream& in);
// Skips the values of a tag the reader does not know: the tokens after it that
// read as numbers, so that one unknown line is one fault.
void skipInfoValues(std::istream& in);
// Whether a file name read by readInfoRestOfLine names no file: empty, or
// nothing but blanks.
bool isBlankInfoFileName(const std::string& name);
// The lines of the readers' faults, naming the tag and the description file.
std::string unknownInfoTagMessage(const std::string& tag, const std::string& path);
std::string unreadableInfoValuesMessage(const std::string& tag, const std::string& path);
// The line of a format tag whose word names no data format: the word, the tag as
// written, the file and the names it may take.
std::string unknownDataFormatMessage(const std::string& word, const std::string& tag, const std::string& path);
// The lines of a description that gives no volume: a file that cannot be opened,
// a tag it lacks, a resolution with a zero voxel count (the counts and the
// tag as written), and a file tag whose line gives no file name (the tag as
// written).
std::string unopenableInfoFileMessage(const std::string& path);
std::string missingInfoTagMessage(const std::string& tag, const std::string& path);
std::string emptyInfoResolutionMessage(const uint3& resolution, const std::string& tag, const std::string& path);
std::string emptyInfoFileNameMessage(const std::string& tag, const std::string& path);

}  // namespace MorvaneAlgorithm
