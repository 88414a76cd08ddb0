/*
 * Parses a whitespace-separated ".info" volume description into VolumeFile entries and a voxel
 * spacing. readVolumeInfoFile reads tag tokens in a loop, storing the resolution, the spacing and
 * the name, format and interpolation tags of the intensity and mask channels. Once the input is
 * exhausted, it checks the resolution, falls back to a default spacing, and turns each channel
 * that has both a name and a format into an entry through appendEntry. The free helpers match
 * tags, read a file name to the end of its line, skip the numbers after an unknown tag, and build
 * the error texts.
 */
#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"

#include <charconv>
#include <fstream>
#include <locale>

#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume";

// Name and format of one channel as the description gives them.
struct ChannelTags {
    std::string name;
    std::string nameTag;  // the name tag as written
    std::string format;
    std::string formatTag;  // the format tag as written
    std::string interpolation;
    bool hasName = false;
    bool hasFormat = false;
    bool hasInterpolation = false;
};

// Builds the entry of one channel; false (after its message) when the tag names
// no file, the file is missing or the format names no element type.
bool appendEntry(const ChannelTags& tags, int32_t volumeType, int32_t defaultInterpolation, const std::string& path,
                 const std::string& baseFolder, const uint3& resolution, std::vector<VolumeFile>& files) {
    // Without a name the path would be the description's own folder.
    if (isBlankInfoFileName(tags.name)) {
        MV_LOG_ERROR(emptyInfoFileNameMessage(tags.nameTag, path));
        return false;
    }
    VolumeFile entry;
    entry.volumeType = volumeType;
    entry.fileType = VolumeFileType::raw;
    entry.pathType = PathType::Absolute;
    // The name is joined to the description's folder, and the result is recorded as an absolute
    // path.
    entry.filePath = baseFolder + "/" + tags.name;
    entry.resolution = resolution;
    entry.dataFormat = dataFormatFromName(tags.format);
    // A channel without an interpolation tag takes the default passed by the caller: trilinear for
    // intensity, nearest for the mask.
    entry.interpolation = tags.hasInterpolation ? interpolationFromName(tags.interpolation) : defaultInterpolation;
    if (!FileExists(entry.filePath)) {
        MV_LOG_ERROR(entry.filePath + " is not exists.");
        return false;
    }
    if (entry.dataFormat == DataFormat::None) {
        MV_LOG_ERROR(unknownDataFormatMessage(tags.format, tags.formatTag, path));
        MV_LOG_ERROR("Error volume data format");
        return false;
    }
    files.push_back(entry);
    return true;
}

}  // namespace

bool readVolumeInfoFile(const std::string& path, std::vector<VolumeFile>& files, float3& spacing) {
    // A file that cannot be opened yields no tokens, so reading ends at the resolution check.
    std::ifstream in(path);
    in.imbue(std::locale::classic());
    uint3 resolution{0, 0, 0};
    float3 described{0.0f, 0.0f, 0.0f};
    ChannelTags intensity;
    ChannelTags mask;
    bool unknownTag = false;
    // Channel file names are resolved against the folder that holds the description.
    const std::string baseFolder = GetParentDirectory(path);

    // A number that fails to parse ends the reading and refuses the description.
    std::string token;
    while (in >> token) {
        if (isInfoTag(token, "resolution")) {
            if (!(in >> resolution.x >> resolution.y >> resolution.z)) {
                MV_LOG_ERROR(unreadableInfoValuesMessage(token, path));
                return false;
            }
        } else if (isInfoTag(token, "spacing")) {
            if (!(in >> described.x >> described.y >> described.z)) {
                MV_LOG_ERROR(unreadableInfoValuesMessage(token, path));
                return false;
            }
        } else if (isInfoTag(token, "data") || isInfoTag(token, "intensity")) {
            intensity.name = readInfoRestOfLine(in);
            intensity.nameTag = token;
            intensity.hasName = true;
        } else if (isInfoTag(token, "dataformat") || isInfoTag(token, "intensityformat")) {
            in >> intensity.format;
            intensity.formatTag = token;
            intensity.hasFormat = true;
        } else if (isInfoTag(token, "dataInterpolation") || isInfoTag(token, "intensityInterpolation")) {
            in >> intensity.interpolation;
            intensity.hasInterpolation = true;
        } else if (isInfoTag(token, "mask")) {
            mask.name = readInfoRestOfLine(in);
            mask.nameTag = token;
            mask.hasName = true;
        } else if (isInfoTag(token, "maskformat")) {
            in >> mask.format;
            mask.formatTag = token;
            mask.hasFormat = true;
        } else if (isInfoTag(token, "maskInterpolation")) {
            in >> mask.interpolation;
            mask.hasInterpolation = true;
        } else {
            // The unknown tag is logged and its numeric values are skipped so that reading
            // continues at the next tag; the result is false only at the very end.
            MV_LOG_ERROR(unknownInfoTagMessage(token, path));
            skipInfoValues(in);
            unknownTag = true;
        }
    }

    if (resolution.x == 0 || resolution.y == 0 || resolution.z == 0) {
        MV_LOG_ERROR("No resolution set in the volume info file");
        return false;
    }
    // The negated comparisons also catch NaN. One missing or non-positive component replaces all
    // three with 0.5.
    if (!(described.x > 0.0f) || !(described.y > 0.0f) || !(described.z > 0.0f)) {
        MV_LOG_WARNING("No correct voxel spacing set in the volume info file");
        described = float3{0.5f, 0.5f, 0.5f};
    }
    // A channel is described by its name and its format; repeating either tag
    // replaces the earlier value.
    if (intensity.hasName && intensity.hasFormat &&
        !appendEntry(intensity, VolumeType::Intensity, InterpolationType::TriLinear, path, baseFolder, resolution,
                     files)) {
        return false;
    }
    if (mask.hasName && mask.hasFormat &&
        !appendEntry(mask, VolumeType::Mask1, InterpolationType::Nearest, path, baseFolder, resolution, files)) {
        return false;
    }
    // Entries are appended to files, so any entries the caller passed in are validated too.
    for (const VolumeFile& file : files) {
        if (!file.Validate()) {
            MV_LOG_ERROR("Invalid volume file");
            return false;
        }
    }
    // Files and spacing are already filled when an unknown tag makes the result false.
    spacing = described;
    return !unknownTag;
}

bool isInfoTag(const std::string& token, const char* tag) { return stringEquals(token, tag, false); }

// Called just after the tag has been read. Example: for "data volume.raw\r\n", getline yields "
// volume.raw\r". The CR is dropped, then the separating character, leaving "volume.raw".
std::string readInfoRestOfLine(std::istream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    return rest.empty() ? rest : rest.substr(1);
}

// True for an empty name or one made only of spaces, tabs, vertical tabs, form feeds or CRs.
bool isBlankInfoFileName(const std::string& name) { return name.find_first_not_of(" \t\v\f\r") == std::string::npos; }

void skipInfoValues(std::istream& in) {
    while (true) {
        // The position is kept so that the first non-number can be put back and read as the next
        // tag.
        const std::streampos before = in.tellg();
        std::string token;
        if (!(in >> token)) return;
        // from_chars rejects a leading '+', so it is stepped over. Example: "1 2 +3 mask" skips
        // three numbers and stops before "mask".
        const char* first = token.data() + (token[0] == '+' ? 1 : 0);
        const char* last = token.data() + token.size();
        double value = 0.0;
        const auto read = std::from_chars(first, last, value);
        // A token that is not a complete number is not consumed: the stream is rewound to just
        // before it.
        if (read.ec != std::errc() || read.ptr != last) {
            in.clear();
            in.seekg(before);
            return;
        }
    }
}

std::string unknownInfoTagMessage(const std::string& tag, const std::string& path) {
    return "Unknown tag [" + tag + "] in volume data file [" + path + "].";
}

std::string unreadableInfoValuesMessage(const std::string& tag, const std::string& path) {
    return "Unable to read the values of tag [" + tag + "] in volume data file [" + path + "].";
}

// The message lists every accepted format name so that the description can be corrected.
std::string unknownDataFormatMessage(const std::string& word, const std::string& tag, const std::string& path) {
    return "Unknown data format [" + word + "] of tag [" + tag + "] in volume data file [" + path +
           "]; the accepted names are " + acceptedDataFormatNames() + ", in any letter case.";
}

std::string unopenableInfoFileMessage(const std::string& path) {
    return "Unable to open volume data file [" + path + "].";
}

std::string missingInfoTagMessage(const std::string& tag, const std::string& path) {
    return "Missing tag [" + tag + "] in volume data file [" + path + "].";
}

std::string emptyInfoResolutionMessage(const uint3& resolution, const std::string& tag, const std::string& path) {
    return "No voxels in resolution [" + std::to_string(resolution.x) + " " + std::to_string(resolution.y) + " " +
           std::to_string(resolution.z) + "] of tag [" + tag + "] in volume data file [" + path + "].";
}

std::string emptyInfoFileNameMessage(const std::string& tag, const std::string& path) {
    return "No file name in tag [" + tag + "] in volume data file [" + path + "].";
}

}  // namespace MorvaneAlgorithm
