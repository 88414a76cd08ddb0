/*
 * Holds the renderer block of the scene description: defaults in Reset, checks in Inspect, and
 * reading and writing as JSON. Each renderer type's mode is stored as an index. modeNamesOf gives
 * the name table for a type, and modeIndex turns a name back into an index. GetVisualizerModeName
 * and SetVisualizerMode work through the current VisualizerType, so the type must be set before
 * the mode. FromJson keeps that order.
 */
#include "MorvaneAlgorithm/Visualizer/VisualizerPreset.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/PresetJson.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Visualizer/VisualizerPreset";

// The member VisualizerType hides the enumeration inside the class.
using RendererType = ::MorvaneAlgorithm::VisualizerType;

// Only three types have their own table; every other type shares the one-entry table, so its only
// mode is "Normal". The tables are function-local statics, so the returned references stay valid.
const std::vector<std::string>& modeNamesOf(int32_t type) {
    static const std::vector<std::string> rayCasting{"Normal", "EmissionAbsorption", "SingleScattering"};
    static const std::vector<std::string> nullScattering{"Normal", "RayMarching", "KroesRayMarching",
                                                         "NullScattering"};
    static const std::vector<std::string> isoSurface{"Normal", "IsoValue", "Mask"};
    static const std::vector<std::string> normalOnly{"Normal"};
    switch (type) {
        case RendererType::RayCasting: return rayCasting;
        case RendererType::NullScattering: return nullScattering;
        case RendererType::IsoSurface: return isoSurface;
        default: return normalOnly;
    }
}

// Index of `name` in `names` (equal length, letter case ignored); 0 when absent.
int32_t modeIndex(const std::vector<std::string>& names, const std::string& name) {
    // The first match wins. For NullScattering, "raymarching" gives 1, and an unmatched name such
    // as "Ray" gives 0, the same as "Normal".
    for (size_t i = 0; i < names.size(); ++i) {
        if (stringEquals(name, names[i], false)) return static_cast<int32_t>(i);
    }
    return 0;
}

// NaN fails the comparison and infinities fail isfinite. For example, 0, -1, NaN and infinity are
// all rejected and 0.25 passes.
bool positiveFinite(float v) { return v > 0.0f && std::isfinite(v); }

}  // namespace

void VisualizerPreset::Reset() {
    VisualizerType = RendererType::RayCasting;
    device = "GPU";
    // Unit benchmark, sampling and shadow steps make both step ratios in the renderer parameters
    // come out as 1.
    StepLengthBenchMark = 1.0f;
    sampling = 1.0f;
    shadow = 1.0f;
    maxScattering = 1;
    SppOneFrame = 1;
    rayMarchingJittering = true;
    RayCastingMode = 0;
    NullScatteringMode = 0;
    ExtraMode1 = 0;
    ExtraMode2 = 0;
    ExtraMode3 = 0;
    IsoSurfaceMode = 0;
    RealTimeMode = 0;
    usingAmbientOcclusion = false;
    AmbientOcclusionMode = ::MorvaneAlgorithm::AmbientOcclusionMode::Spherical;
    usingGradientBasedShading = false;
    isShowSlice = false;
    Axis = 2;
    Interval = 2;
    ShowMacroCellMaxDensity = false;
    MaxDensityScale = 0.1f;
}

bool VisualizerPreset::Inspect() const {
    // Checks do not stop at the first failure, so one call logs every problem in the block.
    bool ok = true;
    // The device is matched by name with letter case ignored: "gpu" passes, and any other name
    // fails.
    if (!stringEquals(device, "CPU", false) && !stringEquals(device, "GPU", false)) {
        MV_LOG_ERROR("invalid device in VisualizerPreset");
        ok = false;
    }
    if (!positiveFinite(StepLengthBenchMark)) {
        MV_LOG_ERROR("invalid Step Length BenchMark in VisualizerPreset");
        ok = false;
    }
    if (!positiveFinite(sampling) || !positiveFinite(shadow)) {
        MV_LOG_ERROR("invalid Step Length in VisualizerPreset");
        ok = false;
    }
    // The unsigned cast lets one comparison reject negatives too: -1 becomes 4294967295, which is
    // above 2.
    if (static_cast<uint32_t>(Axis) > 2u) {
        MV_LOG_ERROR("invalid showSliceAxis in VisualizerPreset");
        ok = false;
    }
    return ok;
}

bool VisualizerPreset::FromJson(const nlohmann::json& j) {
    using namespace PresetJson;
    // Fields are assigned as they are read, so if an exception stops the read, the keys read
    // before it keep their new values and false is returned.
    try {
        std::string text;
        // The type changes only when the key's string is read; otherwise the current type stays.
        if (ReadString(j, "VisualizerType", text)) VisualizerType = visualizerTypeFromName(text);
        ReadInt32(j, "maxScattering", maxScattering);
        ReadString(j, "device", device);
        ReadInt32(j, "SppOneFrame", SppOneFrame);
        // The mode is applied after the type above. Example: type "IsoSurface" with mode
        // "IsoValue" sets IsoSurfaceMode to 1.
        if (ReadString(j, "VisualizerMode", text)) SetVisualizerMode(text);
        if (ReadString(j, "AmbientOcclusion", text)) AmbientOcclusionMode = ambientOcclusionModeFromName(text);
        ReadBool(j, "usingAmbientOcclusion", usingAmbientOcclusion);
        ReadBool(j, "usingGradientBasedShading", usingGradientBasedShading);
        // showSlice and StepLength are read only when they are JSON objects; any other form is
        // skipped without error.
        if (const nlohmann::json* slice = Find(j, "showSlice"); slice != nullptr && slice->is_object()) {
            ReadBool(*slice, "isShowSlice", isShowSlice);
            ReadInt32(*slice, "Axis", Axis);
            ReadInt32(*slice, "Interval", Interval);
        }
        ReadBool(j, "ShowMacroCellMaxDensity", ShowMacroCellMaxDensity);
        ReadFloat(j, "StepLengthBenchMark", StepLengthBenchMark);
        if (const nlohmann::json* step = Find(j, "StepLength"); step != nullptr && step->is_object()) {
            ReadFloat(*step, "sampling", sampling);
            ReadFloat(*step, "shadow", shadow);
        }
        ReadBool(j, "rayMarchingJittering", rayMarchingJittering);
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Load Visualizer json block error: ") + e.what());
        return false;
    }
    return true;
}

nlohmann::json VisualizerPreset::ToJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["VisualizerType"] = visualizerTypeToName(VisualizerType);
    j["maxScattering"] = maxScattering;
    j["device"] = device;
    j["SppOneFrame"] = SppOneFrame;
    // Only the current type's mode is written as a name. The other types' mode fields,
    // RealTimeMode, the extra modes, MaxDensityScale and IsoSurfaceValue are not written.
    j["VisualizerMode"] = GetVisualizerModeName();
    // Any value other than 1 or 2 is written as "Spherical". For example, a stored 5 saves as
    // "Spherical" and reloads as whatever that name maps to.
    j["AmbientOcclusion"] = AmbientOcclusionMode == 1   ? "GradientHalfSpherical"
                            : AmbientOcclusionMode == 2 ? "LightShading"
                                                        : "Spherical";
    j["usingAmbientOcclusion"] = usingAmbientOcclusion;
    j["usingGradientBasedShading"] = usingGradientBasedShading;
    j["showSlice"] = {{"isShowSlice", isShowSlice}, {"Axis", Axis}, {"Interval", Interval}};
    j["ShowMacroCellMaxDensity"] = ShowMacroCellMaxDensity;
    j["StepLengthBenchMark"] = StepLengthBenchMark;
    j["StepLength"] = {{"shadow", shadow}, {"sampling", sampling}};
    j["rayMarchingJittering"] = rayMarchingJittering;
    return j;
}

// Example: RayCasting with RayCastingMode 2 gives "SingleScattering", while RayCastingMode 7 or -1
// gives "Normal".
std::string VisualizerPreset::GetVisualizerModeName() const {
    int32_t mode = 0;
    switch (VisualizerType) {
        case RendererType::RayCasting: mode = RayCastingMode; break;
        case RendererType::NullScattering: mode = NullScatteringMode; break;
        case RendererType::IsoSurface: mode = IsoSurfaceMode; break;
        default: return "Normal";
    }
    const std::vector<std::string>& names = modeNamesOf(VisualizerType);
    if (mode < 0 || static_cast<size_t>(mode) >= names.size()) return "Normal";
    return names[static_cast<size_t>(mode)];
}

void VisualizerPreset::SetVisualizerMode(const std::string& name) {
    switch (VisualizerType) {
        case RendererType::RayCasting: RayCastingMode = modeIndex(modeNamesOf(VisualizerType), name); break;
        case RendererType::NullScattering:
            NullScatteringMode = modeIndex(modeNamesOf(VisualizerType), name);
            break;
        case RendererType::IsoSurface: IsoSurfaceMode = modeIndex(modeNamesOf(VisualizerType), name); break;
        // The real-time renderer has only "Normal", so the name is ignored and its mode is reset
        // to 0.
        case RendererType::RealTimeRealisticDVR: RealTimeMode = 0; break;
        default: break;
    }
}

// Appends without clearing, so entries already in `names` stay in front.
void VisualizerPreset::GetVisualizerModeNames(std::vector<std::string>& names) const {
    const std::vector<std::string>& modes = modeNamesOf(VisualizerType);
    names.insert(names.end(), modes.begin(), modes.end());
}

// Example: RealTimeRealisticDVR gives one name, NullScattering gives all eight offline names, and
// IsoSurface gives none.
void VisualizerPreset::GetVisualizerTypeNames(std::vector<std::string>& names) const {
    switch (VisualizerType) {
        case RendererType::RealTimeRealisticDVR: names.push_back("RealTimeRealisticDVR"); break;
        case RendererType::RayCasting:
        case RendererType::NullScattering:
        case RendererType::NonPhotorealisticRenderer:
        case RendererType::VolumePhotonMapping:
        case RendererType::MeshPathTracing:
        case RendererType::VolumeMeshPathTracing:
        case RendererType::FullScenePathTracing: GetOfflineVisualizerTypeNames(names); break;
        default: break;  // IsoSurface and values outside the table offer nothing
    }
}

// Static and independent of the current type; it appends the eight names in the order listed.
void VisualizerPreset::GetOfflineVisualizerTypeNames(std::vector<std::string>& names) {
    for (const char* n : {"RayCasting", "NullScattering", "IsoSurface", "NonPhotorealisticRenderer",
                          "VolumePhotonMapping", "MeshPathTracing", "VolumeMeshPathTracing", "FullScenePathTracing"}) {
        names.emplace_back(n);
    }
}

}  // namespace MorvaneAlgorithm
