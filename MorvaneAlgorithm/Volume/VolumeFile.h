#pragma once
// Volume file entries of a scene: `VolumeFile` names one raw voxel file, one
// ".info" volume description or one DICOM folder and says which channel it
// feeds, how its path resolves and how its voxels are stored and sampled.
// `VolumeChannelFile` is the resolved file of one channel, which the volume
// loader reads. Log lines of this unit name "MorvaneAlgorithm/Volume/Volume".
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"

namespace MorvaneAlgorithm {

// Sampling of a channel's 3-D texture.
struct InterpolationType {
    enum : int32_t { Nearest = 0, TriLinear = 1 };
};

// "Nearest" (any case) gives Nearest; every other text, the empty one included, TriLinear.
int32_t interpolationFromName(const std::string& name);
// TriLinear gives "TriLinear"; every other value "Nearest".
std::string interpolationToName(int32_t value);
// "raw", "info", "dcms", "nii"; any other value "none".
std::string volumeFileTypeToName(int32_t value);
// The data format names a raw file may be given (read in any letter case), as
// a message lists them: "UChar, Char, UShort, Short, UInt, Int and Float".
std::string acceptedDataFormatNames();

// Largest element count of a raw volume (2^31; equality passes).
constexpr uint64_t kMaxVolumeSize = uint64_t{1} << 31;

struct VolumeFile {
    int32_t volumeType = VolumeType::None;
    int32_t interpolation = InterpolationType::TriLinear;
    int32_t dataFormat = DataFormat::None;
    int32_t fileType = VolumeFileType::none;
    int32_t pathType = PathType::None;
    std::string filePath;
    uint3 resolution{0, 0, 0};
    std::string fileDir;

    // Checks the entry; logs the first fault and returns false.
    bool Validate() const;

    // Every value a string. A DICOM entry also carries its folder as "fileDir".
    nlohmann::json ToJson() const;
    // Applies each key present with a string value onto this entry; missing keys
    // leave members as they are. A malformed "resolution" logs and returns false
    // (members read before it keep their new values).
    bool FromJson(const nlohmann::json& block);
};

struct VolumeChannelFile {
    int32_t fileType = VolumeFileType::none;
    bool present = false;
    int32_t dataFormat = DataFormat::None;
    int32_t interpolation = InterpolationType::TriLinear;
    std::string filePath;
    uint3 resolution{0, 0, 0};
    std::string fileDir;

    // Takes a raw entry (path as written, unresolved); any other entry is refused
    // and leaves the slot unchanged.
    bool AssignRawFile(const VolumeFile& file);
    // Empties the slot; fileType and interpolation keep their values.
    void Clear();
};

}  // namespace MorvaneAlgorithm
