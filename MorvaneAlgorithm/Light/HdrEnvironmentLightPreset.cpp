/*
 * Validates, resets and converts to and from JSON the environment-light block of a scene. Reset
 * sets the defaults, and FromJson overlays only the keys it finds onto the current values. Inspect
 * must then run to normalise and check the block before a scene is built from it. ToJson writes
 * the same nested layout that FromJson reads. Sampling-type names are translated here, and the
 * other enumerations go through the shared name helpers.
 */
#include "MorvaneAlgorithm/Light/HdrEnvironmentLightPreset.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/PresetJson.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Light/HdrEnvironmentLightPreset";

using nlohmann::json;

// A radiance channel or scale must be a number of at least 0: a NaN or an infinity
// would spread into every pixel that sees the environment.
bool validAmount(float v) { return v >= 0.0f && std::isfinite(v); }

// All three channels must pass, so one bad channel rejects the whole radiance.
bool validRadiance(const float3& v) { return validAmount(v.x) && validAmount(v.y) && validAmount(v.z); }

// Letter case is ignored, so "Square" passes. Any other text, including an empty string, makes
// Inspect fail.
bool knownWeight(const std::string& w) { return stringEquals(w, "equation", false) || stringEquals(w, "square", false); }

}  // namespace

// Names are tested in order. Empty or misspelt text gives Constant (0) rather than an error, which
// turns the images off.
int32_t environmentSamplingTypeFromName(const std::string& name) {
    if (stringEquals(name, "SphericalSampling", false)) return EnvironmentSamplingType::SphericalSampling;
    if (stringEquals(name, "DirectionalSampling", false)) return EnvironmentSamplingType::DirectionalSampling;
    return EnvironmentSamplingType::Constant;
}

// This is the inverse of the reader for the two known values. An out-of-range value such as 7 is
// written as "Constant", so it reads back as 0.
std::string environmentSamplingTypeToName(int32_t value) {
    switch (value) {
        case EnvironmentSamplingType::SphericalSampling: return "SphericalSampling";
        case EnvironmentSamplingType::DirectionalSampling: return "DirectionalSampling";
        default: return "Constant";
    }
}

// The defaults are a constant light with both scales at 0.1, unit constant radiances, no files,
// absolute path types and no rotation. The constructor calls this, so a new preset has every
// member set.
void HdrEnvironmentLightPreset::Reset() {
    samplingType = EnvironmentSamplingType::Constant;
    backgroundMode = EnvironmentMapMode::Constant;
    illuminMode = EnvironmentMapMode::Constant;
    usingIllumin = Switch::Off;
    BackgroundRadianceScale = 0.1f;
    IlluminRadianceScale = 0.1f;
    ConstBackgroundRadiance = make_float3(1.0f, 1.0f, 1.0f);
    ConstIlluminRadiance = make_float3(1.0f, 1.0f, 1.0f);
    filePath.clear();
    lightPathType = PathType::Absolute;
    weight = "equation";
    backgroundFilePath.clear();
    backgroundPathType = PathType::Absolute;
    backgroundWeight = "equation";
    RotateXY = make_float2(0.0f, 0.0f);
    backgroundRotate = Switch::Off;
    BackgroundRotateXY = make_float2(0.0f, 0.0f);
}

bool HdrEnvironmentLightPreset::Inspect() {
    // A Constant light is handled in two places. Its modes are forced first, and after the
    // radiance and scale checks it returns before any file check, so it needs no file.
    const bool constant = samplingType == EnvironmentSamplingType::Constant;
    if (constant) {
        if (backgroundMode != EnvironmentMapMode::Constant) {
            MV_LOG_WARNING("Constant HdrEnvironmentLight must use const mode.");
            backgroundMode = EnvironmentMapMode::Constant;
        }
        if (illuminMode != EnvironmentMapMode::Constant) {
            MV_LOG_WARNING("Constant HdrEnvironmentLight must use const mode.");
            illuminMode = EnvironmentMapMode::Constant;
        }
    }
    // These checks hold for every sampling type. A NaN fails v >= 0 and an infinity fails
    // isfinite, and both are logged with the negative-value message.
    if (!validRadiance(ConstBackgroundRadiance)) {
        MV_LOG_ERROR("There are negative values in the channels of radiance for ConstantBackground.");
        return false;
    }
    if (!validRadiance(ConstIlluminRadiance)) {
        MV_LOG_ERROR("There are negative values in the channels of radiance for ConstantIllumination.");
        return false;
    }
    if (!validAmount(BackgroundRadianceScale) || !validAmount(IlluminRadianceScale)) {
        MV_LOG_ERROR("There are negative scale values in HdrEnvironmentLight.");
        return false;
    }
    if (constant) return true;

    // Only image-based sampling types reach the file and weight checks below.
    if (lightPathType == PathType::None) {
        MV_LOG_ERROR("lightPathType cannot be none");
        return false;
    }
    if (filePath.empty()) {
        MV_LOG_ERROR("invalid backgroundFilePath (null string).");
        return false;
    }
    // The fallback happens before the weight checks, so the copied background file stays in the
    // preset even if Inspect fails later. The copied path type has already passed the None check
    // above; only an explicitly given background path has its own type checked.
    if (backgroundFilePath.empty()) {
        backgroundFilePath = filePath;
        backgroundPathType = lightPathType;
    } else if (backgroundPathType == PathType::None) {
        MV_LOG_ERROR("backgroundPathType cannot be none");
        return false;
    }
    if (!knownWeight(weight)) {
        MV_LOG_ERROR("Unknown HdrEnvironmentLight lightWeight.");
        return false;
    }
    if (!knownWeight(backgroundWeight)) {
        MV_LOG_ERROR("Unknown HdrEnvironmentLight backgroundWeight.");
        return false;
    }
    return true;
}

// Keys absent from j keep the current values, so Reset or the constructor supplies the defaults.
// Nothing is validated here, so Inspect must follow.
bool HdrEnvironmentLightPreset::FromJson(const json& j) {
    using namespace PresetJson;
    try {
        ReadFloat(j, "IlluminRadianceScale", IlluminRadianceScale);
        ReadFloat(j, "BackgroundRadianceScale", BackgroundRadianceScale);
        ReadFloat2(j, "RotateXY", RotateXY);
        ReadFloat2(j, "BackgroundRotateXY", BackgroundRotateXY);
        ReadFloat3(j, "ConstBackgroundRadiance", ConstBackgroundRadiance);
        ReadFloat3(j, "ConstIlluminRadiance", ConstIlluminRadiance);
        // One buffer serves every enumerated key. Each member is assigned only when its ReadString
        // call succeeds, so a text left over from an earlier key is never applied.
        std::string name;
        // A sub-object that is missing, or is not an object, is skipped whole, and all of its keys
        // keep their values.
        if (const json* type = Find(j, "EnvironmentLightType"); type != nullptr && type->is_object()) {
            if (ReadString(*type, "illuminMode", name)) illuminMode = environmentMapModeFromName(name);
            if (ReadString(*type, "samplingType", name)) samplingType = environmentSamplingTypeFromName(name);
            if (ReadString(*type, "usingIllumin", name)) usingIllumin = switchFromName(name);
            if (ReadString(*type, "backgroundMode", name)) backgroundMode = environmentMapModeFromName(name);
            if (ReadString(*type, "backgroundRotate", name)) backgroundRotate = switchFromName(name);
        }
        if (const json* file = Find(j, "EnvironmentLightFile"); file != nullptr && file->is_object()) {
            if (ReadString(*file, "lightPathType", name)) lightPathType = pathTypeFromName(name);
            ReadString(*file, "filePath", filePath);
            ReadString(*file, "weight", weight);
        }
        if (const json* file = Find(j, "EnvironmentBackgroundFile"); file != nullptr && file->is_object()) {
            if (ReadString(*file, "backgroundPathType", name)) backgroundPathType = pathTypeFromName(name);
            ReadString(*file, "backgroundFilePath", backgroundFilePath);
            ReadString(*file, "backgroundWeight", backgroundWeight);
        }
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Load EnvironmentLight json block error: ") + e.what());
        return false;
    }
    return true;
}

// Every member is written: enumerations as names and vectors as text. Because the nested layout is
// the one FromJson reads, the output can be fed back to it.
json HdrEnvironmentLightPreset::ToJson() const {
    json j = json::object();
    j["IlluminRadianceScale"] = IlluminRadianceScale;
    j["BackgroundRadianceScale"] = BackgroundRadianceScale;
    j["RotateXY"] = formatFloat2(RotateXY);
    j["BackgroundRotateXY"] = formatFloat2(BackgroundRotateXY);
    j["ConstBackgroundRadiance"] = formatFloat3(ConstBackgroundRadiance);
    j["ConstIlluminRadiance"] = formatFloat3(ConstIlluminRadiance);
    j["EnvironmentLightType"] = {
        {"illuminMode", environmentMapModeToName(illuminMode)},
        {"samplingType", environmentSamplingTypeToName(samplingType)},
        {"usingIllumin", switchToName(usingIllumin)},
        {"backgroundMode", environmentMapModeToName(backgroundMode)},
        {"backgroundRotate", switchToName(backgroundRotate)},
    };
    j["EnvironmentLightFile"] = {
        {"lightPathType", pathTypeToName(lightPathType)},
        {"filePath", filePath},
        {"weight", weight},
    };
    j["EnvironmentBackgroundFile"] = {
        {"backgroundPathType", pathTypeToName(backgroundPathType)},
        {"backgroundFilePath", backgroundFilePath},
        {"backgroundWeight", backgroundWeight},
    };
    return j;
}

}  // namespace MorvaneAlgorithm
