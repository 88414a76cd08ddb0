/*
 * Converts volume file entries between their members and JSON, and checks them before loading.
 * Validate runs its checks in a fixed order and stops at the first fault it logs; only raw entries
 * go on to the resolution, size and data-format checks. FromJson overlays only the keys present
 * with string values, converting each through its name parser, and ToJson writes every member back
 * as a string. AssignRawFile and Clear fill and empty the per-channel slot that the loader reads.
 */
#include "MorvaneAlgorithm/Volume/VolumeFile.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume";

// Copies block[key] into target when it is present and holds a string.
template <typename Apply>
void applyString(const nlohmann::json& block, const char* key, Apply apply) {
    // For a block that is not an object, find returns end(), so nothing is applied.
    const auto it = block.find(key);
    if (it != block.end() && it->is_string()) apply(it->get<std::string>());
}

}  // namespace

int32_t interpolationFromName(const std::string& name) {
    // Matching ignores letter case, as the header states, so "nearest" and "NEAREST" also give
    // Nearest.
    return stringEquals(name, "Nearest", false) ? InterpolationType::Nearest : InterpolationType::TriLinear;
}

std::string interpolationToName(int32_t value) {
    return value == InterpolationType::TriLinear ? "TriLinear" : "Nearest";
}

std::string volumeFileTypeToName(int32_t value) {
    switch (value) {
        case VolumeFileType::raw: return "raw";
        case VolumeFileType::info: return "info";
        case VolumeFileType::dcms: return "dcms";
        case VolumeFileType::nii: return "nii";
        default: return "none";
    }
}

std::string acceptedDataFormatNames() {
    std::string names;
    for (int32_t format = DataFormat::UChar; format < DataFormat::None; ++format) {
        // The separator goes before every name but the first: ", " normally, and " and " when the
        // name about to be added is the last one before None. This gives "..., Int and Float".
        if (!names.empty()) names += format + 1 == DataFormat::None ? " and " : ", ";
        names += dataFormatToName(format);
    }
    return names;
}

bool VolumeFile::Validate() const {
    // An info entry skips this check. Any other entry must name Intensity, Mask1 or Mask2, so
    // GradientMagnitude and None are refused.
    if (fileType != VolumeFileType::info && volumeType != VolumeType::Intensity &&
        volumeType != VolumeType::Mask1 && volumeType != VolumeType::Mask2) {
        MV_LOG_ERROR("Invalid VolumeType");
        return false;
    }
    if (fileType == VolumeFileType::none) {
        MV_LOG_ERROR("fileType cannot be none");
        return false;
    }
    if (pathType == PathType::None) {
        MV_LOG_ERROR("pathType cannot be none");
        return false;
    }
    // Only raw entries carry their own resolution and format; every other file type ends here as
    // valid.
    if (fileType != VolumeFileType::raw) return true;
    if (resolution.x == 0 || resolution.y == 0 || resolution.z == 0) {
        MV_LOG_ERROR("invalid resolution_load in VolumeFile, some dims is zero:[" + formatUInt3(resolution) + "]");
        return false;
    }
    // Each factor is below 2^32, so the product of two fits in 64 bits; the
    // third factor is compared by division to stay clear of overflow.
    const uint64_t xy = uint64_t{resolution.x} * resolution.y;
    // Example: 2048 × 1024 gives xy = 2^21, so z may be at most 2^31 / 2^21 = 1024. That makes
    // exactly 2^31 voxels, which passes; z = 1025 fails.
    if (xy > kMaxVolumeSize || resolution.z > kMaxVolumeSize / xy) {
        MV_LOG_ERROR("invalid resolution_load in VolumeFile: exceeding the MaxVolumeSize range");
        return false;
    }
    if (dataFormat == DataFormat::None) {
        MV_LOG_ERROR("dataFormat cannot be none: a raw file is read as one of " + acceptedDataFormatNames());
        return false;
    }
    return true;
}

nlohmann::json VolumeFile::ToJson() const {
    nlohmann::json block = nlohmann::json::object();
    block["pathType"] = pathTypeToName(pathType);
    block["filePath"] = filePath;
    block["resolution"] = formatUInt3(resolution);
    block["volumeType"] = volumeTypeToName(volumeType);
    block["interpolation"] = interpolationToName(interpolation);
    block["fileType"] = volumeFileTypeToName(fileType);
    block["dataFormat"] = dataFormatToName(dataFormat);
    // Without its folder a DICOM entry could not be loaded back.
    if (fileType == VolumeFileType::dcms) block["fileDir"] = fileDir;
    return block;
}

bool VolumeFile::FromJson(const nlohmann::json& block) {
    // A conversion that throws, such as parseUInt3 on a malformed resolution, ends the sequence.
    // Keys applied before it keep their new values.
    try {
        applyString(block, "pathType", [&](const std::string& s) { pathType = pathTypeFromName(s); });
        applyString(block, "filePath", [&](const std::string& s) { filePath = s; });
        // fileDir is read for any file type, though ToJson writes it only for DICOM entries.
        applyString(block, "fileDir", [&](const std::string& s) { fileDir = s; });
        applyString(block, "resolution", [&](const std::string& s) { resolution = parseUInt3(s); });
        applyString(block, "volumeType", [&](const std::string& s) { volumeType = volumeTypeFromName(s); });
        applyString(block, "interpolation", [&](const std::string& s) { interpolation = interpolationFromName(s); });
        applyString(block, "fileType", [&](const std::string& s) { fileType = volumeFileTypeFromName(s); });
        applyString(block, "dataFormat", [&](const std::string& s) { dataFormat = dataFormatFromName(s); });
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Load VolumeFile json block error: ") + e.what());
        return false;
    }
    return true;
}

bool VolumeChannelFile::AssignRawFile(const VolumeFile& file) {
    // Checked before any member is written, so a refused entry leaves the slot untouched.
    if (file.fileType != VolumeFileType::raw) return false;
    fileType = VolumeFileType::raw;
    interpolation = file.interpolation;
    dataFormat = file.dataFormat;
    resolution = file.resolution;
    present = true;
    // volumeType, pathType and fileDir are not taken from the entry; fileDir keeps whatever the
    // slot held.
    filePath = file.filePath;
    return true;
}

void VolumeChannelFile::Clear() {
    // present = false is what marks the slot empty; fileType and interpolation still hold their
    // last values.
    present = false;
    resolution = uint3{0, 0, 0};
    filePath.clear();
    fileDir.clear();
    dataFormat = DataFormat::None;
}

}  // namespace MorvaneAlgorithm
